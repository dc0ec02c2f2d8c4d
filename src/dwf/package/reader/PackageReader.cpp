/*
 * Opens a package from a file or from a caller's stream, identifies its format from a 12-byte
 * header, and extracts archive members as input streams. getPackageInfo classifies the header and
 * caches the result in _oInfo; extract and getManifest call it while the kind is still unknown,
 * and _extractFromArchive then takes a path by that kind. Each extraction opens a new zip
 * descriptor on the shared _oZipIndex, and _open also makes sure the section builder exists before
 * any section is built. extract can keep a temporary copy of a member, filled as the caller reads
 * it through a CachedMemberStream and served from the file only once complete. getManifest parses
 * the manifest once and keeps the result.
 */
#include "dwf/package/reader/PackageReader.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "dwf/package/DataSection.h"
#include "dwf/package/EModelSection.h"
#include "dwf/package/EPlotSection.h"
#include "dwf/package/GlobalSection.h"
#include "dwf/package/Manifest.h"
#include "dwf/package/SectionBuilder.h"
#include "dwf/dwfx/FixedPageResourceExtractor.h"
#include "dwf/package/signature/SignatureSection.h"
#include "ostrel/Exception.h"
#include "ostrel/MonitoredInputStream.h"
#include "ostrel/TempFile.h"
#include "ostrel/XMLParser.h"
#include "ostrel/ansi/StreamFileDescriptor.h"
#include "ostrel/zip/UnzippingInputStream.h"
#include "ostrel/zip/ZipFileDescriptor.h"

using namespace Ostrel;

namespace Parvane {

namespace {

const std::size_t kHeaderSize = 12;
const char* const kManifestName = "manifest.xml";

// An empty string gives an empty result without calling getUTF8; otherwise the unique_ptr frees
// the buffer that getUTF8 filled once it has been copied.
std::string Utf8(const DWFString& zText) {
    if (zText.chars() == 0) {
        return std::string();
    }
    char* pText = nullptr;
    const std::size_t nBytes = zText.getUTF8(&pText);
    std::unique_ptr<char[]> oText(pText);
    return std::string(pText, nBytes);
}

// Reads until nBytes are in or the stream ends; returns the count read.
std::size_t ReadFully(DWFInputStream& rStream, unsigned char* pBuffer, std::size_t nBytes) {
    std::size_t nGot = 0;
    // A short read does not mean the end; only a read of 0 bytes stops the loop.
    while (nGot < nBytes) {
        const std::size_t n = rStream.read(pBuffer + nGot, nBytes - nGot);
        if (n == 0) {
            break;
        }
        nGot += n;
    }
    return nGot;
}

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

// A temporary copy of one member's bytes. The entry is shared by the reader's cache and the
// stream that fills it, so neither may leave the other with a dangling file; it serves later
// requests only once the filling stream has reached the member's end, never a part of it.
struct DWFPackageReader::CacheEntry {
    // The state is Filling while a stream copies into the file, Complete once the stream has
    // reached the member's end, and Abandoned if it stopped before; eState is atomic because the
    // stream sets it without the reader's mutex.
    enum : int { eFilling = 0, eComplete = 1, eAbandoned = 2 };
    std::unique_ptr<DWFTempFile> pFile;
    std::atomic<int> eState{eFilling};
};

// The stream handed out by a caching extract: the member's bytes, each one also written to the
// entry's file as the caller reads it.
class DWFPackageReader::CachedMemberStream : public DWFInputStream {
public:
    // Owns pSource; rCopy is the entry file's writing stream.
    CachedMemberStream(DWFInputStream* pSource, std::shared_ptr<CacheEntry> pEntry, DWFOutputStream& rCopy) noexcept
        : _oMonitor(pSource, true), _pEntry(std::move(pEntry)) {
        // Every byte read through the monitor is also written to rCopy until _stopCopying detaches
        // it.
        _oMonitor.attachOutputStream(&rCopy, false);
    }
    // A member not read to its end leaves an entry that must not be served.
    ~CachedMemberStream() override { _stopCopying(CacheEntry::eAbandoned); }

    CachedMemberStream(const CachedMemberStream&) = delete;
    CachedMemberStream& operator=(const CachedMemberStream&) = delete;

    size_t available() const override { return _oMonitor.available(); }

    size_t read(void* pBuffer, size_t nBytesToRead) override {
        // Once copying has stopped, reads go straight to the member.
        if (!_bCopying) {
            return _oMonitor.read(pBuffer, nBytesToRead);
        }
        size_t nRead = 0;
        try {
            nRead = _oMonitor.read(pBuffer, nBytesToRead);
        } catch (...) {
            _stopCopying(CacheEntry::eAbandoned);
            throw;
        }
        // The copy is whole when a nonzero request returns nothing, or when data came back and
        // nothing is left; for a 100-byte member read in 64-byte requests, the second read returns
        // 36, and if available() then reports 0 the entry becomes Complete.
        if ((nRead == 0 && nBytesToRead > 0) || (nRead > 0 && _atEnd())) {
            _stopCopying(CacheEntry::eComplete);
        }
        return nRead;
    }

    // The copy would no longer match the member once the stream moves.
    off_t seek(int eOrigin, off_t nOffset) override {
        _stopCopying(CacheEntry::eAbandoned);
        return _oMonitor.seek(eOrigin, nOffset);
    }

private:
    bool _atEnd() const {
        // An error while asking for the remaining count is taken as not at the end, so copying
        // goes on until a read returns 0.
        try {
            return _oMonitor.available() == 0;
        } catch (...) {
            return false;
        }
    }

    void _stopCopying(int eState) noexcept {
        // Only the first stop sets the state; later calls, such as the destructor's after a
        // Complete, change nothing.
        if (!_bCopying) {
            return;
        }
        _bCopying = false;
        _oMonitor.attachOutputStream(nullptr, false);
        _pEntry->eState.store(eState);
    }

    DWFMonitoredInputStream _oMonitor;
    std::shared_ptr<CacheEntry> _pEntry;
    bool _bCopying = true;
};

DWFPackageReader::DWFPackageReader(const DWFFile& rFile, const DWFString& zPassword)
    : _oPackageFile(rFile), _zPassword(zPassword), _pPackageStream(nullptr), _pManifest(nullptr),
      _pSectionBuilder(nullptr), _pDWFProperties(nullptr), _pCustomProperties(nullptr), _pCoreProperties(nullptr) {
    _oMutex.init();
}

// The stream stays the caller's: the reader seeks in it and reads it, but the destructor does not
// delete it.
DWFPackageReader::DWFPackageReader(DWFInputStream& rStream, const DWFString& zPassword)
    : _zPassword(zPassword), _pPackageStream(&rStream), _pManifest(nullptr), _pSectionBuilder(nullptr),
      _pDWFProperties(nullptr), _pCustomProperties(nullptr), _pCoreProperties(nullptr) {
    _oMutex.init();
}

DWFPackageReader::DWFPackageReader()
    : _pPackageStream(nullptr), _pManifest(nullptr), _pSectionBuilder(nullptr), _pDWFProperties(nullptr),
      _pCustomProperties(nullptr), _pCoreProperties(nullptr) {
    _oMutex.init();
}

DWFPackageReader::~DWFPackageReader() {
    try {
        // Errors while tearing down are swallowed, so the destructor never throws.
        delete _pManifest;
        // A stream still filling an entry keeps its file until it goes.
        _oCache.clear();
        delete _pSectionBuilder;
        _deleteDWFXParts();
        _oMutex.destroy();
    } catch (...) {
    }
}

void DWFPackageReader::getPackageInfo(const unsigned char* pBuffer, PackageInfo& rInfo) {
    if (pBuffer == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"No header provided", "Parvane::DWFPackageReader::getPackageInfo");
    }
    rInfo.nVersion = 0;
    rInfo.eKind = Unknown;
    const bool bDWF = std::memcmp(pBuffer, "(DWF V", 6) == 0;
    const bool bW2D = std::memcmp(pBuffer, "(W2D V", 6) == 0;
    if (bDWF || bW2D) {
        if (IsDigit(pBuffer[6]) && IsDigit(pBuffer[7]) && pBuffer[8] == '.' && IsDigit(pBuffer[9]) &&
            IsDigit(pBuffer[10]) && pBuffer[11] == ')') {
            // The four digits give the version as a number: "(DWF V06.00)" yields 0*1000 + 6*100 +
            // 0*10 + 0 = 600, a DwfPackage; "(DWF V05.50)" yields 550, a DwfStream; and a W2D
            // header below 600 stays Unknown.
            rInfo.nVersion = (pBuffer[6] - '0') * 1000u + (pBuffer[7] - '0') * 100u + (pBuffer[9] - '0') * 10u +
                             (pBuffer[10] - '0');
            if (rInfo.nVersion >= 600) {
                rInfo.eKind = bDWF ? DwfPackage : W2dStream;
            } else {
                rInfo.eKind = bDWF ? DwfStream : Unknown;
            }
        }
        // A DWF or W2D prefix with a malformed version ends here as Unknown with version 0.
        return;
    }
    static const unsigned char kZipMagic[4] = {0x50, 0x4B, 0x03, 0x04};
    if (std::memcmp(pBuffer, kZipMagic, sizeof(kZipMagic)) == 0) {
        rInfo.eKind = ZipFile;
    }
}

void DWFPackageReader::getPackageInfo(PackageInfo& rInfo) {
    // A version of 0, as for an Unknown header, does not count as cached, so such a package is
    // read and classified again on each call.
    if (_oInfo.nVersion != 0) {
        rInfo = _oInfo;
        return;
    }
    // Identification works on its own record and fills the cache only with what it found
    // whole, so a package that fails to open fails again on the next call.
    unsigned char aHeader[kHeaderSize];
    _readHeader(aHeader);
    PackageInfo oFound;
    getPackageInfo(aHeader, oFound);
    if (oFound.eKind == DwfPackage) {
        _identifyDWFPackage(oFound);
        _oInfo = oFound;
    } else if (oFound.eKind == ZipFile) {
        _identifyZipArchive(oFound);
    } else {
        _oInfo = oFound;
    }
    rInfo = _oInfo;
}

void DWFPackageReader::_readHeader(unsigned char* pBuffer) {
    if (_pPackageStream != nullptr) {
        // The stream is rewound first, so the header is read from its start whatever was read
        // before.
        _pPackageStream->seek(SEEK_SET, 0);
        if (ReadFully(*_pPackageStream, pBuffer, kHeaderSize) < kHeaderSize) {
            OSTREL_THROW(DWFIOException, u"Invalid DWF stream", "Parvane::DWFPackageReader::getPackageInfo");
        }
        return;
    }
    std::unique_ptr<DWFStreamFileDescriptor> pFile(new (std::nothrow)
                                                       DWFStreamFileDescriptor(_oPackageFile, DWFString("rb")));
    if (!pFile) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate stream descriptor",
                     "Parvane::DWFPackageReader::getPackageInfo");
    }
    pFile->open();
    std::size_t nGot = 0;
    while (nGot < kHeaderSize) {
        const std::size_t n = pFile->read(pBuffer + nGot, kHeaderSize - nGot);
        if (n == 0) {
            break;
        }
        nGot += n;
    }
    // The file is closed before the short-read check, so a failed identification does not leave it
    // open.
    pFile->close();
    if (nGot < kHeaderSize) {
        OSTREL_THROW(DWFIOException, u"Invalid DWF file", "Parvane::DWFPackageReader::getPackageInfo");
    }
}

void DWFPackageReader::_identifyDWFPackage(PackageInfo& rInfo) {
    std::unique_ptr<DWFZipFileDescriptor> pDescriptor(_open());
    // When the descriptor cannot yet tell the entry kind, the manifest member is located first,
    // and the kind is checked after that.
    if (pDescriptor->entryKind() == DWFZipFileDescriptor::kEntryKindUnknown) {
        pDescriptor->locate(DWFString(kManifestName));
    }
    if (pDescriptor->entryKind() == DWFZipFileDescriptor::kEntryEncrypted) {
        rInfo.eKind = DwfPackageEncrypted;
    }
}

DWFZipFileDescriptor* DWFPackageReader::_open() {
    std::unique_ptr<DWFZipFileDescriptor> pDescriptor(
        _pPackageStream != nullptr
            ? new (std::nothrow) DWFZipFileDescriptor(_pPackageStream)
            : new (std::nothrow) DWFZipFileDescriptor(_oPackageFile, DWFZipFileDescriptor::kModeRead));
    if (!pDescriptor) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate file descriptor", "Parvane::DWFPackageReader::_open");
    }
    // Every open also makes sure the section builder exists, so the sections in the manifest can
    // be built.
    _makeSectionBuilder();
    // All descriptors open against the reader's one _oZipIndex.
    pDescriptor->openIndexed(&_oZipIndex);
    return pDescriptor.release();
}

DWFSectionBuilder* DWFPackageReader::getSectionBuilder() {
    _makeSectionBuilder();
    return _pSectionBuilder;
}

void DWFPackageReader::_makeSectionBuilder() {
    if (_pSectionBuilder != nullptr) {
        return;
    }
    std::unique_ptr<DWFSectionBuilder> pBuilder(new (std::nothrow) DWFSectionBuilder);
    if (!pBuilder) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate section builder",
                     "Parvane::DWFPackageReader::_makeSectionBuilder");
    }
    auto add = [&pBuilder](DWFSection::Factory* pFactory) {
        if (pFactory == nullptr) {
            OSTREL_THROW(DWFMemoryException, u"Failed to allocate section builder",
                         "Parvane::DWFPackageReader::_makeSectionBuilder");
        }
        // Whatever addFactory returns is deleted; if a later factory fails, the unique_ptr deletes
        // the builder made so far.
        delete pBuilder->addFactory(pFactory);
    };
    add(new (std::nothrow) DWFEPlotSection::Factory);
    add(new (std::nothrow) DWFEModelSection::Factory);
    add(new (std::nothrow) DWFDataSection::Factory);
    add(new (std::nothrow) DWFSignatureSection::Factory);
    add(new (std::nothrow) DWFEPlotGlobalSection::Factory);
    add(new (std::nothrow) DWFEModelGlobalSection::Factory);
    _pSectionBuilder = pBuilder.release();
}

void DWFPackageReader::_getManifestFilename(DWFString& rFilename) {
    // The package is identified first when it has not been yet, so the kind below is known.
    if (_oInfo.nVersion == 0) {
        PackageInfo oInfo;
        getPackageInfo(oInfo);
    }
    switch (_oInfo.eKind) {
        case DwfPackage:
        case DwfPackageEncrypted:
            rFilename = DWFString(kManifestName);
            return;
        case DwfxPackage:
        case DwfxPackageEncrypted:
            _findDWFXManifest(rFilename);
            return;
        default:
            OSTREL_THROW(DWFUnexpectedException, u"Not a package file format",
                         "Parvane::DWFPackageReader::_getManifestFilename");
    }
}

DWFManifest* DWFPackageReader::getManifest(DWFManifestReader* pFilter) {
    if (_pManifest != nullptr) {
        return _pManifest;
    }
    // Whatever fails below takes the half-built manifest with it.
    std::unique_ptr<DWFManifest> pManifest(new (std::nothrow) DWFManifest(this));
    if (!pManifest) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate manifest", "Parvane::DWFPackageReader::getManifest");
    }
    if (pFilter != nullptr) {
        pManifest->setFilter(pFilter);
    }
    DWFString zFilename;
    _getManifestFilename(zFilename);
    {
        // The manifest is extracted without caching, and the stream is deleted at the end of this
        // block.
        std::unique_ptr<DWFInputStream> pStream(extract(zFilename, false));
        if (!pStream) {
            OSTREL_THROW(DWFUnexpectedException, u"Unable to locate manifest",
                         "Parvane::DWFPackageReader::getManifest");
        }
        DWFXMLParser oParser(pManifest.get());
        oParser.parseDocument(*pStream);
    }
    // Only an encrypted DWFX package has its password tested here, by reading part of a resource.
    if (_oInfo.eKind == DwfxPackageEncrypted) {
        _probePassword(*pManifest);
    }
    // The manifest is kept only once parsing and the password test have passed, so a failed call
    // is tried again on the next one.
    _pManifest = pManifest.release();
    return _pManifest;
}

void DWFPackageReader::_probePassword(DWFManifest& rManifest) {
    std::unique_ptr<DWFManifest::SectionIterator> pSections(rManifest.getSections());
    if (!pSections || !pSections->valid()) {
        return;
    }
    DWFSection* pSection = pSections->get();
    // The roles are tried in order, and the first one found wins; a section with a Rights Document
    // is tested on its XML parts, and one without on its streaming graphics.
    static const char* const kRightsRoles[] = {"object definition", "markup content presentation",
                                               "content definition", "2d graphics extension",
                                               "2d graphics dictionary"};
    static const char* const kGraphicsRoles[] = {"3d streaming graphics", "2d streaming graphics"};
    std::unique_ptr<DWFResourceContainer::ResourceIterator> pRights(
        pSection->findResourcesByRole(DWFString("Rights Document")));
    const bool bRights = pRights && pRights->valid();
    const char* const* pRoles = bRights ? kRightsRoles : kGraphicsRoles;
    const std::size_t nRoles = bRights ? sizeof(kRightsRoles) / sizeof(*kRightsRoles)
                                       : sizeof(kGraphicsRoles) / sizeof(*kGraphicsRoles);
    DWFResource* pPicked = nullptr;
    std::string zRole;
    for (std::size_t i = 0; i < nRoles && pPicked == nullptr; ++i) {
        std::unique_ptr<DWFResourceContainer::ResourceIterator> pFound(
            pSection->findResourcesByRole(DWFString(pRoles[i])));
        if (pFound && pFound->valid()) {
            pPicked = pFound->get();
            zRole = pRoles[i];
        }
    }
    // Without a resource of these roles there is nothing to test the password on.
    if (pPicked == nullptr) {
        return;
    }
    std::string zText;
    try {
        std::unique_ptr<DWFInputStream> pStream(pPicked->getInputStream(false));
        if (!pStream) {
            return;
        }
        unsigned char aBuffer[1024];
        // At most the first 1024 bytes are read; a zlib data error while reading means the
        // password did not decipher the data.
        zText.assign(reinterpret_cast<const char*>(aBuffer), ReadFully(*pStream, aBuffer, sizeof(aBuffer)));
    } catch (const DWFZlibDataException&) {
        OSTREL_THROW(DWFInvalidPasswordException, u"Bad password provided",
                     "Parvane::DWFPackageReader::getManifest");
    }
    bool bPassed = false;
    if (zRole == "3d streaming graphics") {
        bPassed = zText.find("HSF") != std::string::npos;
    } else if (zRole == "2d streaming graphics") {
        // A binary stream has nothing to look for: deciphering and inflating it cleanly is the test.
        bPassed = true;
    } else {
        // An XML part passes when its bytes hold both a '<' and a "/>".
        bPassed = zText.find('<') != std::string::npos && zText.find("/>") != std::string::npos;
    }
    if (!bPassed) {
        OSTREL_THROW(DWFInvalidPasswordException, u"Bad password provided",
                     "Parvane::DWFPackageReader::getManifest");
    }
}

DWFInputStream* DWFPackageReader::extract(const DWFString& zHRef, bool bCache) {
    std::lock_guard<DWFSynchronization> oLock(_oMutex);
    const std::string zKey = Utf8(zHRef);
    auto iEntry = _oCache.find(zKey);
    if (iEntry != _oCache.end()) {
        // A complete copy is served from the temporary file; an abandoned one is dropped and
        // refilled below, and one still filling is left to its stream.
        const int eState = iEntry->second->eState.load();
        if (eState == CacheEntry::eComplete) {
            return iEntry->second->pFile->getInputStream();
        }
        if (eState == CacheEntry::eAbandoned) {
            _oCache.erase(iEntry);
        } else {
            // Another stream is still filling the copy: this caller reads the archive.
            bCache = false;
        }
    }
    // The archive kind must be known before a member can be taken from it.
    if (_oInfo.eKind == Unknown) {
        PackageInfo oInfo;
        getPackageInfo(oInfo);
    }
    bool bEncrypted = false;
    std::unique_ptr<DWFInputStream> pStream(_extractFromArchive(zHRef, bEncrypted));
    // Deciphered bytes of an encrypted entry never go to disk.
    if (!pStream || !bCache || bEncrypted) {
        return pStream.release();
    }
    std::shared_ptr<CacheEntry> pEntry(new (std::nothrow) CacheEntry);
    if (!pEntry) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate stream monitor", "Parvane::DWFPackageReader::extract");
    }
    pEntry->pFile.reset(DWFTempFile::Create(DWFString("_dwfpkgreader_"), true));
    DWFOutputStream& rCopy = pEntry->pFile->getOutputStream();
    // pStream still owns the member until pCaching exists, so a failed allocation deletes it;
    // after that the caching stream owns it.
    CachedMemberStream* pCaching = new (std::nothrow) CachedMemberStream(pStream.get(), pEntry, rCopy);
    if (pCaching == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate stream monitor", "Parvane::DWFPackageReader::extract");
    }
    pStream.release();
    // The entry is shared by the cache and the stream, and either can go first.
    _oCache[zKey] = pEntry;
    return pCaching;
}

DWFInputStream* DWFPackageReader::_extractFromArchive(const DWFString& zHRef, bool& bEncrypted) {
    bEncrypted = false;
    switch (_oInfo.eKind) {
        case DwfPackage:
        case DwfPackageEncrypted: {
            std::unique_ptr<DWFZipFileDescriptor> pDescriptor(_open());
            if (!pDescriptor->locate(zHRef)) {
                OSTREL_THROW(DWFDoesNotExistException, u"Requested archive not found in DWF package",
                             "Parvane::DWFPackageReader::extract");
            }
            // Any kind other than kEntryNotEncrypted counts as encrypted, so such a member is
            // never cached.
            bEncrypted = pDescriptor->entryKind() != DWFZipFileDescriptor::kEntryNotEncrypted;
            std::unique_ptr<DWFUnzippingInputStream> pStream(pDescriptor->unzip(zHRef, _zPassword));
            // The stream owns the descriptor from here on.
            pStream->attach(pDescriptor.release(), true);
            return pStream.release();
        }
        case DwfxPackage:
        case DwfxPackageEncrypted: {
            // A page parsed once answers for all its resources without opening the archive.
            const std::string zName = Utf8(zHRef);
            // A reference such as "p.fpage?r1" names resource "r1" of page "p.fpage"; when that
            // page has been parsed, its own stream answers, and otherwise the part is read from
            // the archive.
            const std::size_t nMark = zName.find('?');
            if (nMark != std::string::npos) {
                auto iPage = _oFixedPages.find(zName.substr(0, nMark));
                if (iPage != _oFixedPages.end()) {
                    return iPage->second->getResourceStream(DWFString(zName.data() + nMark + 1));
                }
            }
            return _extractDWFXPart(_open(), zHRef);
        }
        default:
            OSTREL_THROW(DWFIllegalStateException, u"Not a package format", "Parvane::DWFPackageReader::extract");
    }
}

std::size_t DWFPackageReader::getPackagePassword(DWFString& rPassword) {
    rPassword = _zPassword;
    // Returns the password's length in bytes along with its value.
    return _zPassword.bytes();
}

void DWFPackageReader::setPackagePassword(const DWFString& zPassword) { _zPassword = zPassword; }

}  // namespace Parvane
