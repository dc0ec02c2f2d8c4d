#pragma once
// DWF6PackageWriter: writes a whole DWF 6 package file.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dwf/package/ManifestPresentations.h"
#include "dwf/package/XMLSerializable.h"
#include "dwf/package/writer/PackageWriter.h"
#include "ostrel/OutputStream.h"
#include "ostrel/posix/ReplacedFile.h"

namespace Ostrel {
class DWFReplacedFile;
class DWFXMLSerializer;
}

namespace Parvane {

class DWF6PackageVersionExtension;
class DWFPackageFileDescriptor;
class DWFResource;
class DWFSignatureRequest;

// The version header, then a zip archive of the manifest, the contents, the package
// presentations, one descriptor per section and the bytes of every resource, in the order
// and at the levels the format gives. The package is built in a temporary file beside the
// target and moved into place only when the archive closed cleanly: a write that fails leaves
// neither a broken package nor a damaged earlier file.
class DWF6PackageWriter : public DWFPackageWriter {
public:
    // Stores undeclared members in the package being written.
    class DWF6UndeclaredResourceReceiver : public DWFPackageWriter::UndeclaredResource::Receiver {
    public:
        DWF6UndeclaredResourceReceiver(DWFPackageFileDescriptor& rDescriptor, const Ostrel::DWFString& zPassword,
                                       bool bStandardScheme)
            : _rDescriptor(rDescriptor), _zPassword(zPassword), _bStandardScheme(bStandardScheme) {}
        void receive(const Ostrel::DWFString& zName, Ostrel::DWFInputStream* pStream, int nLevel) override;

    private:
        DWFPackageFileDescriptor& _rDescriptor;
        Ostrel::DWFString _zPassword;
        bool _bStandardScheme;
    };

    // zPassword encrypts every member (empty: none). pExtension (owned, may be null) fixes
    // the version; null lets write choose. bStandardZipScheme false marks members with the
    // package-specific scheme.
    DWF6PackageWriter(const Ostrel::DWFFile& rFile, const Ostrel::DWFString& zPassword = Ostrel::DWFString(),
                      DWF6PackageVersionExtension* pExtension = nullptr, bool bStandardZipScheme = true);
    // Never throws.
    ~DWF6PackageWriter() override;

    // As the base, unless the version extension refuses the section (then nothing happens
    // and the caller keeps it). DWFInvalidArgumentException "No section provided".
    void addSection(DWFSection* pSection, DWFInterface* pInterface = nullptr) override;
    void addGlobalSection(DWFSection* pSection) override;
    // Copies the document's core properties (schema "6B241FB3-E174-4B01-9685-60381F320DA7")
    // into the manifest; the first property met under each known name counts.
    // DWFUnexpectedException "The PropertySet does not have the CoreProperties SchemaID".
    void setCoreProperties(DWFPropertySet* pPropertySet) override;
    // The same for the product properties (schema "6B241FB6-E174-4B01-9685-60381F320DA7").
    void setDWFProperties(DWFPropertySet* pPropertySet) override;
    // Lists every property of the container in the manifest. The manifest keeps copies, so
    // the caller's properties need not outlive the writer.
    void setOtherProperties(DWFPropertyContainer* pPropertyContainer) override;
    // Writes the package. Non-empty product texts become manifest properties; nLevel is the
    // default deflate level. Raises what failed (the target is then left as it was); a
    // second write raises DWFIllegalStateException.
    void write(const Ostrel::DWFString& zSourceProductVendor, const Ostrel::DWFString& zSourceProductName,
               const Ostrel::DWFString& zSourceProductVersion, const Ostrel::DWFString& zDWFProductVendor,
               const Ostrel::DWFString& zDWFProductVersion, int nLevel) override;
    // Signing needs a digest engine, and none is available: a request is refused with
    // DWFNotImplementedException. DWFInvalidArgumentException "Signature request must be
    // specified" for null.
    virtual void addSignatureRequest(DWFSignatureRequest* pRequest);
    // The product properties and "ParvaneVersion" of the manifest.
    virtual void _addPropertiesToManifest(const Ostrel::DWFString& zSourceProductVendor,
                                          const Ostrel::DWFString& zSourceProductName,
                                          const Ostrel::DWFString& zSourceProductVersion,
                                          const Ostrel::DWFString& zDWFProductVendor,
                                          const Ostrel::DWFString& zDWFProductVersion);

    // Called before each member is written with the bytes of resources and contents copied
    // so far and false, and once more with true before the finished package is moved into
    // place; an exception from it abandons the write, which then leaves nothing.
    void setMemberCheck(std::function<void(std::uint64_t, bool)> fCheck) { _fMemberCheck = std::move(fCheck); }
    // Called with the replacement once its partial file is made and before a byte goes into
    // it (its path, device and inode, and the empty file the kernel made at the target's name
    // through a link where there is one). The partial file lies beside the file the target
    // names (through the symbolic links the kernel follows, which stay links), named for the
    // target, ".~", this process's id, a random part and ".tmp", the name cut short to fit the
    // file-name limit. It is made private, locked while it is written, and moved into place
    // with the owner, group, mode, access list and extended attributes of the file it
    // replaces; a later write to the same target removes one that no writer holds a lock on.
    // An exception from it abandons the write.
    void setPartialFileMade(std::function<void(const Ostrel::DWFReplacedFile&)> fMade) {
        _fPartialFileMade = std::move(fMade);
    }
    // A file the package must never replace, wherever the target's name leads when the package
    // is written (the input it was made from): the write is then refused and nothing written.
    void setKeptFile(const Ostrel::DWFKeptFile& rFile) {
        _oKeptFile = rFile;
        _bKeptFile = true;
    }

    // The version extension in use (null: version 6.21).
    DWF6PackageVersionExtension* versionExtension() const { return _pExtension; }

    // Chooses the version extension from what the package holds.
    // DWFNullPointerException "Cannot write package - no manifest exists".
    void _determinePackageVersionExtension(const Ostrel::DWFString& zTypeID);
    // Copies a content that is not loaded from its stored bytes.
    void _serializeContent(DWFContent* pContent);
    // Stores a resource's bytes under its package path (or zFolder, "\" and its href).
    void _serializeResource(const Ostrel::DWFString& zFolder, DWFResource* pResource);
    // The digest stream that signature references of pObject want over rStream, or null
    // when none covers it (no references exist in this build).
    // DWFInvalidArgumentException "No initial output stream provided" for null.
    Ostrel::DWFOutputStream* _wrapOutputStreamForReferences(Ostrel::DWFOutputStream* pStream, const void* pObject,
                                                            const Ostrel::DWFString& zURI);

private:
    // Writes a presentations document through the manifest's view of it.
    class _PresentationsDocument : public DWFXMLSerializable {
    public:
        explicit _PresentationsDocument(DWFManifestPresentations& rPresentations) : _rPresentations(rPresentations) {}
        void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override {
            _rPresentations.serializeXML(rSerializer, nFlags);
        }

    private:
        DWFManifestPresentations& _rPresentations;
    };

    // The steps of write from the package descriptor on, into the archive in the open file
    // hFile (named zPath); the five
    // product texts become manifest properties just before the manifest is written.
    void _writeMembers(const Ostrel::DWFString& zTypeID, int nLevel, const Ostrel::DWFString& zPath, int hFile,
                       const Ostrel::DWFString* const* aProductTexts);
    // Runs the member check, when one is set.
    void _checkMember(bool bLast = false);
    // The section's descriptor member, when it publishes one.
    void _writeDescriptor(DWFSection& rSection);
    // Writes rObject in nFlags form into the member zName at the default level.
    void _writeXMLMember(const Ostrel::DWFString& zName, DWFXMLSerializable& rObject, unsigned int nFlags);
    // Copies every byte of rSource into rTarget, refusing a member beyond 32 bits; returns the count.
    static std::uint64_t _copy(Ostrel::DWFInputStream& rSource, Ostrel::DWFOutputStream& rTarget, const char* zFunction);

    Ostrel::DWFString _zPassword;
    DWFPackageFileDescriptor* _pPackageDescriptor;
    Ostrel::DWFXMLSerializer* _pSerializer;
    DWF6PackageVersionExtension* _pExtension;
    std::vector<Ostrel::DWFOutputStream*> _oDigestStreams;
    bool _bWritten;
    std::function<void(std::uint64_t, bool)> _fMemberCheck;
    std::function<void(const Ostrel::DWFReplacedFile&)> _fPartialFileMade;
    Ostrel::DWFKeptFile _oKeptFile;
    bool _bKeptFile = false;
    std::uint64_t _nMemberBytes = 0;
};

}  // namespace Parvane
