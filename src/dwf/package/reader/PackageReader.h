#pragma once
// DWFPackageReader: opens a package file (or a package held in a stream) for reading.
#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "ostrel/Core.h"
#include "ostrel/File.h"
#include "ostrel/InputStream.h"
#include "ostrel/String.h"
#include "ostrel/ThreadMutex.h"
#include "ostrel/zip/ZipArchiveReader.h"

namespace Ostrel {
class DWFZipFileDescriptor;
}

namespace Parvane {

class DWFManifest;
class DWFManifestReader;
class DWFSectionBuilder;
class DWFXCustomProperties;
class DWFXDWFProperties;
class DWFXFixedPageResourceExtractor;
class OPCCoreProperties;
class OPCPart;

// Identifies a package from its first bytes (and, for zip archives, from its OPC parts),
// reads its manifest, hands out the bytes of its members by name and reads the DWFx property
// parts. The manifests, sections, contents and resources read from a package keep a plain
// pointer to its reader (never owned), come back to it for member bytes, the password and
// the section builder, and must not outlive it.
class DWFPackageReader : virtual public Ostrel::OstrelMemory {
public:
    // What a file is, as identification finds it.
    enum PackageFileKind {
        // "(DWF V" header of version 6.00 or above, followed by a zip archive.
        DwfPackage = 0,
        // As DwfPackage, with an encrypted "manifest.xml".
        DwfPackageEncrypted = 1,
        // "(W2D V" header of version 6.00 or above: a bare 2D graphics stream.
        W2dStream = 2,
        // "(DWF V" header below version 6.00: a single-stream file.
        DwfStream = 3,
        // A zip archive without an OPC root relationships part.
        ZipFile = 4,
        // Anything else, a malformed header version included.
        Unknown = 5,
        // A zip archive with "_rels/.rels".
        DwfxPackage = 6,
        // A DWFx package whose DWF properties mark it password-encrypted.
        DwfxPackageEncrypted = 7
    };

    // The identification of a package.
    struct PackageInfo {
        // Format version times 100 (600 for "(DWF V06.00)"); 0 when not identified.
        unsigned int nVersion = 0;
        PackageFileKind eKind = Unknown;
        // The DWFx package carries a digital signature that is not an XPS signature.
        bool bDWFSigned = false;
    };

    // The package at rFile, whose encrypted members open with zPassword.
    explicit DWFPackageReader(const Ostrel::DWFFile& rFile, const Ostrel::DWFString& zPassword = Ostrel::DWFString());
    // The package held in rStream (lent: it must be seekable and outlive the reader).
    explicit DWFPackageReader(Ostrel::DWFInputStream& rStream, const Ostrel::DWFString& zPassword = Ostrel::DWFString());
    // No file, no stream, no password.
    DWFPackageReader();
    // Deletes the manifest, the cached temporary files (removing them from disk), the section
    // builder, the fixed-page extractors and the property parts. Never throws.
    virtual ~DWFPackageReader();

    DWFPackageReader(const DWFPackageReader&) = delete;
    DWFPackageReader& operator=(const DWFPackageReader&) = delete;

    // Identifies the package on the first call that finds a version and caches it; later
    // calls copy the cache. DWFIOException "Invalid DWF file" / "Invalid DWF stream" for
    // fewer than 12 bytes; DWFUnexpectedException "Unexpected DWFx Package version < 7.00"
    // for a DWFx format version below 7.00 (or negative, or not a finite number), after which
    // the reader keeps the kind and version it has found.
    void getPackageInfo(PackageInfo& rInfo);
    // Classifies a 12-byte header alone: the version and kind of rInfo are written (0 and
    // Unknown when nothing matches), its signed flag is left as it was. A zip archive gives
    // ZipFile, never a DWFx kind.
    static void getPackageInfo(const unsigned char* pBuffer, PackageInfo& rInfo);

    // The manifest (owned by the reader, never null), read and parsed on the first call, when
    // pFilter is handed to it. DWFInvalidPasswordException "Bad password provided" when a
    // password-encrypted DWFx package does not open with the reader's password.
    virtual DWFManifest* getManifest(DWFManifestReader* pFilter = nullptr);

    // The builder that makes the section classes of a manifest (owned by the reader); made on
    // first request.
    virtual DWFSectionBuilder* getSectionBuilder();

    // A new stream (the caller deletes it) over the bytes of the archive member zHRef. With
    // bCache the bytes the caller reads are also copied to a temporary file, which serves
    // later requests of the same name once the member was read to its end. A member of a
    // DWF 6 package that does not exist raises DWFDoesNotExistException "Requested archive
    // not found in DWF package"; a DWFx part that does not exist yields null. A name of the
    // form page?resource asks for a resource held inline by a DWFx fixed page.
    virtual Ostrel::DWFInputStream* extract(const Ostrel::DWFString& zHRef, bool bCache = false);

    // The DWF properties, custom properties and OPC core properties parts of a DWFx package
    // (not encrypted), each read once and owned by the reader; null for other kinds and when
    // the package has no such part.
    DWFXDWFProperties* getDWFProperties();
    DWFXCustomProperties* getCustomProperties();
    // DWFUnexpectedException "Unable to locate CoreProperties part" when the package names none.
    OPCCoreProperties* getCoreProperties();

    // Copies the password into rPassword; returns its size in bytes (its length in
    // characters, doubled unless it is held as 8-bit text).
    virtual std::size_t getPackagePassword(Ostrel::DWFString& rPassword);
    void setPackagePassword(const Ostrel::DWFString& zPassword);

protected:
    // A new descriptor (the caller deletes it) of the package archive, opened for unzipping
    // with the reader's shared entry index. Raises the zip reader's exception when the
    // package is not a zip archive.
    virtual Ostrel::DWFZipFileDescriptor* _open();
    // Makes the section builder once, with the factories of the section kinds read here.
    void _makeSectionBuilder();
    // The archive name of the manifest. DWFUnexpectedException "Not a package file format"
    // for anything but a DWF 6 or DWFx package.
    void _getManifestFilename(Ostrel::DWFString& rFilename);
    // The DWFx manifest as a new part (the caller deletes it), with its bytes and/or its
    // relationships loaded; null for anything but a DWFx package (not encrypted).
    OPCPart* _getDWFXManifestPart(bool bLoadContent, bool bLoadRelationships);

private:
    struct CacheEntry;
    class CachedMemberStream;

    // Reads the first 12 bytes of the package.
    void _readHeader(unsigned char* pBuffer);
    // Identification of the archive kinds and the DWFx property checks (steps past the header).
    void _identifyDWFPackage(PackageInfo& rInfo);
    void _identifyZipArchive(PackageInfo& rInfo);
    // Applies the password marker and the format version of the DWF properties.
    void _checkDWFXProperties(DWFXDWFProperties& rProperties);
    // True when the package's signature is a DWF signature rather than an XPS one.
    bool _isDWFSigned();
    // The member's bytes straight from the archive; bEncrypted says whether its zip entry is
    // encrypted (its bytes must then never be written to disk).
    Ostrel::DWFInputStream* _extractFromArchive(const Ostrel::DWFString& zHRef, bool& bEncrypted);
    // A DWFx part, or a resource held inline by a fixed page; takes pDescriptor over.
    Ostrel::DWFInputStream* _extractDWFXPart(Ostrel::DWFZipFileDescriptor* pDescriptor, const Ostrel::DWFString& zHRef);
    // Deletes the fixed-page extractors and the property parts.
    void _deleteDWFXParts() noexcept;
    // Reads the manifest document named by the DWFx document sequence.
    void _findDWFXManifest(Ostrel::DWFString& rFilename);
    // Checks the password of an encrypted DWFx package on a resource of the manifest's first
    // section.
    void _probePassword(DWFManifest& rManifest);
    // The part (UTF-8) that the DWFx manifest's first relationship of the type names; empty
    // when there is none (an OPC package without a DWFx manifest included).
    std::string _propertyPartName(const char* zRelationshipType);

    // Member name (UTF-8) -> temporary copy of its bytes.
    std::map<std::string, std::shared_ptr<CacheEntry> > _oCache;
    Ostrel::DWFFile _oPackageFile;
    Ostrel::DWFString _zPassword;
    Ostrel::DWFInputStream* _pPackageStream;
    PackageInfo _oInfo;
    DWFManifest* _pManifest;
    DWFSectionBuilder* _pSectionBuilder;
    // Sorted entry index of the archive, filled by the first open and shared by every later one.
    Ostrel::ZipEntryIndex _oZipIndex;
    // Fixed-page part name (UTF-8) -> extractor of the resources the page holds inline.
    std::map<std::string, DWFXFixedPageResourceExtractor*> _oFixedPages;
    Ostrel::DWFString _zDWFXManifestPath;
    DWFXDWFProperties* _pDWFProperties;
    DWFXCustomProperties* _pCustomProperties;
    OPCCoreProperties* _pCoreProperties;
    // Guards extract.
    Ostrel::DWFThreadMutex _oMutex;
};

}  // namespace Parvane
