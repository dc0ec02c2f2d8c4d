// The package reader's DWFx side: identification of OPC packages, their signature, the
// manifest named by the document sequence, parts and fixed-page resources, property parts.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "dwf/dwfx/Constants.h"
#include "dwf/dwfx/CustomProperties.h"
#include "dwf/dwfx/DWFProperties.h"
#include "dwf/dwfx/DocumentSequence.h"
#include "dwf/dwfx/FixedPageResourceExtractor.h"
#include "dwf/opc/Constants.h"
#include "dwf/opc/CoreProperties.h"
#include "dwf/opc/Package.h"
#include "dwf/opc/Part.h"
#include "dwf/opc/PartName.h"
#include "dwf/opc/PhysicalLayer.h"
#include "dwf/opc/RelationshipContainer.h"
#include "dwf/package/reader/PackageReader.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLParser.h"
#include "ostrel/zip/ZipFileDescriptor.h"

using namespace Ostrel;

namespace Parvane {

namespace {

// Root relationships part. In a zip archive its presence makes the package DWFx (version 700); its
// absence makes it a plain ZipFile.
const char* const kRootRelationships = "_rels/.rels";
// Signature origin part. Its presence only marks the package as signed; _isDWFSigned then decides
// whether that signature is a DWF one.
const char* const kSignatureOrigin = "/package/services/digital-signature/origin.psdsor";
// Relationships of the origin part. Their targets name the signature parts that _isDWFSigned looks
// through.
const char* const kSignatureOriginRelationships = "/package/services/digital-signature/_rels/origin.psdsor.rels";
// Extension of a signature part. It is matched case-sensitively against the text after the last
// dot of a relationship target.
const char* const kSignatureExtension = ".psdsxs";
// The root of the XPS schema namespaces: a signature document naming it is an XPS signature.
const char* const kXPSSchemaRoot = "http://schemas.microsoft.com/xps";

// An empty string returns early without calling getUTF8. The buffer getUTF8 fills is freed through
// unique_ptr<char[]>, and the byte count is used rather than a terminator.
std::string Utf8(const DWFString& zText) {
    if (zText.chars() == 0) {
        return std::string();
    }
    char* pText = nullptr;
    const std::size_t nBytes = zText.getUTF8(&pText);
    std::unique_ptr<char[]> oText(pText);
    return std::string(pText, nBytes);
}

// Builds a DWFString from the bytes and byte count of zText, so part names held as std::string can
// be handed back to extract.
DWFString Wide(const std::string& zText) { return DWFString(zText.data(), zText.size()); }

// The part a relationship of the source part zSourceUri names, as UTF-8 (empty when the
// target leaves the package or is malformed).
std::string TargetPart(const char* zSourceUri, OPCRelationship& rRelationship) {
    // Relationships of the package root pass "/" as the source, and signature relationships pass
    // the origin part.
    return Utf8(OPCPartName::resolve(DWFString(zSourceUri), rRelationship.targetUri()));
}

// The DWFx format version text times 100. Text that is not a finite number of 0 or more counts
// as version 0, so it is refused like any version below 7.00; false (version 0) for a value
// beyond 32 bits. Representation error is not allowed to cost a unit ("8.03" is 803, not
// 802.99... cut to 802).
bool ScaledFormatVersion(const DWFString& zText, unsigned int& rVersion) {
    // Set first so that every early return, failure included, leaves version 0.
    rVersion = 0;
    // Read like the C library's conversion of a leading number, but never by the locale.
    const std::string zVersion = Utf8(zText);
    const char* pStart = zVersion.c_str();
    const char* pEnd = pStart + zVersion.size();
    while (pStart < pEnd && (*pStart == ' ' || (*pStart >= '\t' && *pStart <= '\r'))) ++pStart;
    // from_chars takes no leading '+', so one is skipped here. A leading '-' still parses and is
    // then refused as negative.
    if (pStart < pEnd && *pStart == '+') ++pStart;
    double dValue = 0.0;
    // Only a leading number is read and any text after it is ignored, so "7.10 draft" gives 7.1.
    // "inf" and "nan" parse but fail the finiteness test below.
    const std::from_chars_result tRead = std::from_chars(pStart, pEnd, dValue);
    // An unreadable value still reports "in range" with version 0, so the caller refuses it as
    // below 7.00 rather than as an overflow.
    if (tRead.ec != std::errc() || !std::isfinite(dValue) || dValue < 0.0) {
        return true;
    }
    // A value within 1e-9 (relative) of a whole number is snapped to it; otherwise it is
    // truncated. With "8.03", scaling lands just under 803, so trunc would give 802, but it is
    // within tolerance of 803, which is kept. With "7.005", scaling gives 700.5, which is too far
    // from any whole number, so trunc gives 700.
    const double dScaled = dValue * 100.0;
    double dWhole = std::trunc(dScaled);
    const double dNearest = std::nearbyint(dScaled);
    if (std::fabs(dScaled - dNearest) <= 1e-9 * std::max(1.0, dNearest)) {
        dWhole = dNearest;
    }
    // A version such as "50000000" scales to 5e9, which is past 4294967295, so the result is false
    // with rVersion still 0.
    if (dWhole > 4294967295.0) {
        return false;
    }
    rVersion = static_cast<unsigned int>(dWhole);
    return true;
}

// Owns a zip reader over a new archive descriptor until a stream takes the descriptor over.
std::unique_ptr<OPCZipFileReader> MakeZipReader(DWFZipFileDescriptor* pDescriptor) {
    // The reader is allocated with nothrow. If allocation fails, the descriptor is deleted here
    // because no reader took it, and then the exception is raised.
    std::unique_ptr<OPCZipFileReader> pReader(new (std::nothrow) OPCZipFileReader(pDescriptor));
    if (!pReader) {
        delete pDescriptor;
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate OPC zip file reader", "Parvane::DWFPackageReader::extract");
    }
    return pReader;
}

}  // namespace

void DWFPackageReader::_identifyZipArchive(PackageInfo& rInfo) {
    bool bSigned = false;
    {
        // This descriptor lives only for the two lookups and is deleted before extract opens the
        // archive again to read the signature and the properties.
        std::unique_ptr<DWFZipFileDescriptor> pDescriptor(_open());
        if (!pDescriptor->locate(DWFString(kRootRelationships))) {
            // The result is cached in _oInfo, so later identification copies it without reopening
            // the archive.
            rInfo.eKind = ZipFile;
            rInfo.nVersion = 0;
            _oInfo = rInfo;
            return;
        }
        bSigned = pDescriptor->locate(DWFString(kSignatureOrigin));
    }
    rInfo.eKind = DwfxPackage;
    // 700 is assumed until the DWF properties part, if there is one, supplies a format version.
    rInfo.nVersion = 700;
    // The signature and the property parts are read through extract, which goes by the kind.
    _oInfo = rInfo;
    // A failure to read them leaves the package unidentified; only a refused version keeps
    // the kind and version found.
    DWFXDWFProperties* pProperties = nullptr;
    try {
        if (bSigned) {
            _oInfo.bDWFSigned = _isDWFSigned();
        }
        pProperties = getDWFProperties();
    } catch (...) {
        _oInfo = PackageInfo();
        throw;
    }
    if (pProperties != nullptr) {
        // This call is outside the try, so an out-of-range or below-7.00 version throws with
        // _oInfo still holding the kind and the version found.
        _checkDWFXProperties(*pProperties);
    }
    // The caller gets the cached result, which may have been changed to DwfxPackageEncrypted or a
    // new version by the property check.
    rInfo = _oInfo;
}

// The result is true when the origin relationships list at least one relationship. The first
// target ending in the signature extension is then inspected, and the result becomes false only if
// that part is read in full and names the XPS schema root.
bool DWFPackageReader::_isDWFSigned() {
    std::unique_ptr<DWFInputStream> pStream(extract(DWFString(kSignatureOriginRelationships), false));
    // With no origin relationships part, the package counts as not DWF-signed even though an
    // origin part exists.
    if (!pStream) {
        return false;
    }
    OPCRelationshipContainer oRelationships;
    oRelationships.loadRelationships(*pStream);
    pStream.reset();
    // The default follows the count, so a relationship list with no signature-extension target
    // still counts as DWF-signed.
    bool bSigned = oRelationships.relationshipCount() > 0;
    std::unique_ptr<OPCRelationshipIterator> pWalk(oRelationships.relationships());
    for (; pWalk && pWalk->valid(); pWalk->next()) {
        const std::string zTarget = Utf8(pWalk->get()->targetUri());
        const std::size_t nSlash = zTarget.rfind('/');
        const std::size_t nDot = zTarget.rfind('.');
        // A dot counts as an extension only after the last slash, so "a.b/sig" has none.
        const bool bExtension = nDot != std::string::npos && (nSlash == std::string::npos || nDot > nSlash);
        if (!bExtension || zTarget.compare(nDot, std::string::npos, kSignatureExtension) != 0) {
            continue;
        }
        const std::string zPart = TargetPart(kSignatureOrigin, *pWalk->get());
        // A target that resolves outside the package gives no stream, and the signed flag then
        // stays as set.
        std::unique_ptr<DWFInputStream> pSignature(zPart.empty() ? nullptr : extract(Wide(zPart), false));
        if (pSignature) {
            const std::size_t nAvailable = pSignature->available();
            // The text grows with the bytes actually read, whatever the entry claims.
            std::string zText;
            char aBlock[4096];
            // Reads up to the announced size in 4096-byte blocks and stops early when a read
            // returns nothing.
            while (zText.size() < nAvailable) {
                const std::size_t nWant = std::min(sizeof(aBlock), nAvailable - zText.size());
                const std::size_t n = pSignature->read(aBlock, nWant);
                if (n == 0) {
                    break;
                }
                zText.append(aBlock, n);
            }
            // A short read leaves the signature judged as DWF; only complete text containing the
            // XPS root clears the flag.
            if (zText.size() == nAvailable && zText.find(kXPSSchemaRoot) != std::string::npos) {
                bSigned = false;
            }
        }
        // Only the first matching relationship is examined, whether or not its part could be read.
        break;
    }
    return bSigned;
}

void DWFPackageReader::_checkDWFXProperties(DWFXDWFProperties& rProperties) {
    // The marker is lowered for ASCII letters only, so "TRUE" and "True" both mark the package
    // encrypted.
    std::string zMarker = Utf8(rProperties.passwordEncryptedDocument());
    for (char& c : zMarker) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (zMarker == "true") {
        // From here on, the property getters and _getDWFXManifestPart return null, because each of
        // them requires the kind DwfxPackage.
        _oInfo.eKind = DwfxPackageEncrypted;
    }
    const DWFString zVersion = rProperties.dwfFormatVersion();
    // With no version text, the 700 assumed during identification stands.
    if (zVersion.empty()) {
        return;
    }
    // A version that cannot be taken is kept as 0, never wrapped into range and never left at
    // the 700 assumed before: the package then stays unidentified and is refused on every call.
    unsigned int nVersion = 0;
    const bool bInRange = ScaledFormatVersion(zVersion, nVersion);
    // The version is stored before any throw, so the reader keeps it after refusing the package.
    _oInfo.nVersion = nVersion;
    if (!bInRange) {
        OSTREL_THROW(DWFOverflowException, u"DWFx Package version out of range",
                     "Parvane::DWFPackageReader::getPackageInfo");
    }
    // "6.50" gives 650 and is refused here, as is any unreadable text, which gives 0.
    if (nVersion < 700) {
        OSTREL_THROW(DWFUnexpectedException, u"Unexpected DWFx Package version < 7.00",
                     "Parvane::DWFPackageReader::getPackageInfo");
    }
}

// The path is cached after the first success. Until then, each call reads the root relationships,
// opens the first document-sequence relationship's part, and takes the first manifest name the
// sequence lists.
void DWFPackageReader::_findDWFXManifest(DWFString& rFilename) {
    if (!_zDWFXManifestPath.empty()) {
        rFilename = _zDWFXManifestPath;
        return;
    }
    std::string zSequence;
    {
        std::unique_ptr<OPCPackage> pPackage(new (std::nothrow) OPCPackage);
        if (!pPackage) {
            OSTREL_THROW(DWFMemoryException, u"Failed to allocate package",
                         "Parvane::DWFPackageReader::_getManifestFilename");
        }
        {
            // The zip reader is kept only while the root relationships are read.
            std::unique_ptr<OPCZipFileReader> pZip(MakeZipReader(_open()));
            pPackage->readRelationships(pZip.get());
        }
        std::unique_ptr<OPCRelationshipIterator> pFound(
            pPackage->relationshipsByType(DWFString(DWFXXML::kDocumentSequenceRelationshipType)));
        if (pFound && pFound->valid()) {
            // Only the first relationship of the type is used, resolved against the package root.
            zSequence = TargetPart("/", *pFound->get());
        }
    }
    // A missing or unresolvable sequence target gives no stream and ends in the exception below.
    std::unique_ptr<DWFInputStream> pStream(zSequence.empty() ? nullptr : extract(Wide(zSequence), false));
    if (!pStream) {
        OSTREL_THROW(DWFUnexpectedException, u"Unable to locate document sequence part",
                     "Parvane::DWFPackageReader::_getManifestFilename");
    }
    std::unique_ptr<DWFXDWFDocumentSequence> pSequence(new (std::nothrow) DWFXDWFDocumentSequence);
    if (!pSequence) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate document sequence",
                     "Parvane::DWFPackageReader::_getManifestFilename");
    }
    // References are resolved against where the sequence really is.
    const std::size_t nSlash = zSequence.rfind('/');
    // For a sequence at "/a/b.x", the path is "/a" and the name is "b.x".
    pSequence->setPath(Wide(zSequence.substr(0, nSlash)));
    pSequence->setName(Wide(zSequence.substr(nSlash + 1)));
    pSequence->loadSequence(*pStream);
    std::unique_ptr<DWFXStringIterator> pManifests(pSequence->manifestPartNames());
    // An empty first name is refused like a missing one, and later names are never tried.
    if (!pManifests || !pManifests->valid() || pManifests->get().empty()) {
        OSTREL_THROW(DWFUnexpectedException, u"Unable to locate manifest",
                     "Parvane::DWFPackageReader::_getManifestFilename");
    }
    _zDWFXManifestPath = pManifests->get();
    rFilename = _zDWFXManifestPath;
}

DWFInputStream* DWFPackageReader::_extractDWFXPart(DWFZipFileDescriptor* pDescriptor, const DWFString& zHRef) {
    std::unique_ptr<OPCZipFileReader> pZip(MakeZipReader(pDescriptor));
    const std::string zName = Utf8(zHRef);
    // A name without '?' is read as a whole part. If the part is missing, null goes back to
    // extract, which passes DWFx misses on as null.
    if (zName.find('?') == std::string::npos) {
        DWFInputStream* pStream = pZip->read(zHRef, true);
        if (pStream != nullptr) {
            // The stream owns the descriptor now, and the zip reader goes when it does.
            pZip.release();
        }
        return pStream;
    }
    // The name is split at its first '?', so "p/page.x?r/img.y" asks page "p/page.x" for resource
    // "r/img.y".
    const std::string zPage = zName.substr(0, zName.find('?'));
    const DWFString zResource = Wide(zName.substr(zPage.size() + 1));
    DWFInputStream* pPage = pZip->read(Wide(zPage), true);
    if (pPage == nullptr) {
        return nullptr;
    }
    pZip.release();
    // The extractor owns the page stream, which takes the descriptor and the zip reader with it.
    std::unique_ptr<DWFInputStream> pHeld(pPage);
    std::unique_ptr<DWFXFixedPageResourceExtractor> pExtractor(new (std::nothrow)
                                                                   DWFXFixedPageResourceExtractor(pPage, true));
    if (!pExtractor) {
        OSTREL_THROW(DWFMemoryException, u"Unable to allocate fixed page resource extractor",
                     "Parvane::DWFPackageReader::extract");
    }
    pHeld.release();
    // A page that does not parse is not kept: a later request must not see half its resources.
    pExtractor->parse();
    DWFXFixedPageResourceExtractor* pKept = pExtractor.get();
    // The extractor stays in _oFixedPages until _deleteDWFXParts deletes it.
    _oFixedPages[zPage] = pExtractor.release();
    return pKept->getResourceStream(zResource);
}

OPCPart* DWFPackageReader::_getDWFXManifestPart(bool bLoadContent, bool bLoadRelationships) {
    // An encrypted DWFx package also gives null here, so its property parts are never located.
    if (_oInfo.eKind != DwfxPackage) {
        return nullptr;
    }
    DWFString zPath;
    _getManifestFilename(zPath);
    const std::string zManifest = Utf8(zPath);
    const std::size_t nSlash = zManifest.rfind('/');
    // A manifest name with no slash cannot be split into path and name, and it is refused.
    if (nSlash == std::string::npos) {
        OSTREL_THROW(DWFUnexpectedException, u"Unable to parse manifest path",
                     "Parvane::DWFPackageReader::_getDWFXManifestPart");
    }
    std::unique_ptr<OPCPart> pPart(new (std::nothrow) OPCPart);
    if (!pPart) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate part", "Parvane::DWFPackageReader::_getDWFXManifestPart");
    }
    pPart->setPath(Wide(zManifest.substr(0, nSlash)));
    pPart->setName(Wide(zManifest.substr(nSlash + 1)));
    if (bLoadContent) {
        // A missing manifest part leaves the part without content instead of raising.
        if (DWFInputStream* pContent = extract(zPath, false)) {
            pPart->setInputStream(pContent, 0, true);
        }
    }
    if (bLoadRelationships) {
        // A manifest with no relationships part is returned with no relationships loaded.
        std::unique_ptr<DWFInputStream> pRelationships(extract(pPart->relationshipUri(), false));
        if (pRelationships) {
            pPart->loadRelationships(*pRelationships);
        }
    }
    return pPart.release();
}

std::string DWFPackageReader::_propertyPartName(const char* zRelationshipType) {
    // An OPC package that is not DWFx has no manifest, and so no property parts.
    std::unique_ptr<OPCPart> pManifest;
    // Only DWFUnexpectedException is taken as "no manifest"; any other exception reaches the
    // caller.
    try {
        pManifest.reset(_getDWFXManifestPart(false, true));
    } catch (const DWFUnexpectedException&) {
        return std::string();
    }
    if (!pManifest) {
        return std::string();
    }
    std::unique_ptr<OPCRelationshipIterator> pFound(pManifest->relationshipsByType(DWFString(zRelationshipType)));
    if (!pFound || !pFound->valid()) {
        return std::string();
    }
    // The first relationship of the type is used, resolved against the manifest's own URI.
    return Utf8(OPCPartName::resolve(pManifest->uri(), pFound->get()->targetUri()));
}

DWFXDWFProperties* DWFPackageReader::getDWFProperties() {
    // An unidentified reader identifies the package first. During identification the kind is
    // already DwfxPackage when this getter is called, so identification is not started again.
    if (_oInfo.eKind == Unknown) {
        PackageInfo oInfo;
        getPackageInfo(oInfo);
    }
    if (_oInfo.eKind != DwfxPackage) {
        return nullptr;
    }
    if (_pDWFProperties != nullptr) {
        return _pDWFProperties;
    }
    const std::string zPart = _propertyPartName(DWFXXML::kDWFPropertiesRelationshipType);
    // Nothing is cached on a miss, so a later call searches again.
    if (zPart.empty()) {
        return nullptr;
    }
    std::unique_ptr<DWFXDWFProperties> pProperties(new (std::nothrow) DWFXDWFProperties);
    if (!pProperties) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate DWFXDWFProperties",
                     "Parvane::DWFPackageReader::getDWFProperties");
    }
    // If the part is missing, null is returned and the unused properties object is freed.
    std::unique_ptr<DWFInputStream> pStream(extract(Wide(zPart), false));
    if (!pStream) {
        return nullptr;
    }
    // If loading throws, nothing is cached and the next call tries again.
    pProperties->loadProperties(*pStream);
    _pDWFProperties = pProperties.release();
    return _pDWFProperties;
}

// Works like getDWFProperties, with the custom-properties relationship type and its own cache
// pointer.
DWFXCustomProperties* DWFPackageReader::getCustomProperties() {
    if (_oInfo.eKind == Unknown) {
        PackageInfo oInfo;
        getPackageInfo(oInfo);
    }
    if (_oInfo.eKind != DwfxPackage) {
        return nullptr;
    }
    if (_pCustomProperties != nullptr) {
        return _pCustomProperties;
    }
    const std::string zPart = _propertyPartName(DWFXXML::kCustomPropertiesRelationshipType);
    if (zPart.empty()) {
        return nullptr;
    }
    std::unique_ptr<DWFXCustomProperties> pProperties(new (std::nothrow) DWFXCustomProperties);
    if (!pProperties) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate DWFXCustomProperties",
                     "Parvane::DWFPackageReader::getCustomProperties");
    }
    std::unique_ptr<DWFInputStream> pStream(extract(Wide(zPart), false));
    if (!pStream) {
        return nullptr;
    }
    pProperties->loadProperties(*pStream);
    _pCustomProperties = pProperties.release();
    return _pCustomProperties;
}

// Unlike the other two getters, this one finds the part from the package's root relationships
// rather than the manifest, and it raises instead of returning null when no relationship exists.
OPCCoreProperties* DWFPackageReader::getCoreProperties() {
    if (_oInfo.eKind == Unknown) {
        PackageInfo oInfo;
        getPackageInfo(oInfo);
    }
    if (_oInfo.eKind != DwfxPackage) {
        return nullptr;
    }
    if (_pCoreProperties != nullptr) {
        return _pCoreProperties;
    }
    std::unique_ptr<OPCPackage> pPackage(new (std::nothrow) OPCPackage);
    if (!pPackage) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate package", "Parvane::DWFPackageReader::getCoreProperties");
    }
    {
        std::unique_ptr<OPCZipFileReader> pZip(MakeZipReader(_open()));
        pPackage->readRelationships(pZip.get());
    }
    std::unique_ptr<OPCRelationshipIterator> pFound(
        pPackage->relationshipsByType(DWFString(OPCXML::kCorePropertiesRelationshipType)));
    if (!pFound || !pFound->valid()) {
        OSTREL_THROW(DWFUnexpectedException, u"Unable to locate CoreProperties part",
                     "Parvane::DWFPackageReader::getCoreProperties");
    }
    const std::string zTarget = TargetPart("/", *pFound->get());
    // A target outside the package gives null, and nothing is cached.
    if (zTarget.empty()) {
        return nullptr;
    }
    std::unique_ptr<DWFInputStream> pStream(extract(Wide(zTarget), false));
    if (!pStream) {
        return nullptr;
    }
    std::unique_ptr<OPCCoreProperties> pProperties(new (std::nothrow) OPCCoreProperties);
    if (!pProperties) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate OPCCoreProperties",
                     "Parvane::DWFPackageReader::getCoreProperties");
    }
    // The part is parsed as an XML document directly into the properties object.
    DWFXMLParser oParser(pProperties.get());
    oParser.parseDocument(*pStream);
    _pCoreProperties = pProperties.release();
    return _pCoreProperties;
}

// Pointers are reset to null, so a later getter call reads its part again instead of returning a
// deleted object.
void DWFPackageReader::_deleteDWFXParts() noexcept {
    for (auto& rPage : _oFixedPages) {
        delete rPage.second;
    }
    _oFixedPages.clear();
    delete _pDWFProperties;
    _pDWFProperties = nullptr;
    delete _pCustomProperties;
    _pCustomProperties = nullptr;
    delete _pCoreProperties;
    _pCoreProperties = nullptr;
}

}  // namespace Parvane
