// The package reader's DWFx side: identification of OPC packages, their signature, the
// manifest named by the document sequence, parts and fixed-page resources, property parts.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "dwf/opc/Constants.h"
#include "dwf/opc/CoreProperties.h"
#include "dwf/opc/Package.h"
#include "dwf/opc/Part.h"
#include "dwf/opc/PhysicalLayer.h"
#include "dwf/opc/RelationshipContainer.h"
#include "dwf/package/reader/PackageReader.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLParser.h"
#include "ostrel/zip/ZipFileDescriptor.h"

using namespace Ostrel;

namespace Parvane {

namespace {

const char* const kRootRelationships = "_rels/.rels";
const char* const kSignatureOrigin = "/package/services/digital-signature/origin.psdsor";
const char* const kSignatureOriginRelationships = "/package/services/digital-signature/_rels/origin.psdsor.rels";
const char* const kSignatureExtension = ".psdsxs";
// The root of the XPS schema namespaces: a signature document naming it is an XPS signature.
const char* const kXPSSchemaRoot = "http://schemas.microsoft.com/xps";

std::string Utf8(const DWFString& zText) {
    if (zText.chars() == 0) {
        return std::string();
    }
    char* pText = nullptr;
    const std::size_t nBytes = zText.getUTF8(&pText);
    std::unique_ptr<char[]> oText(pText);
    return std::string(pText, nBytes);
}

DWFString Wide(const std::string& zText) { return DWFString(zText.data(), zText.size()); }

// A relationship's target as a part name: an absolute target as it is, a relative one taken
// from the source part's folder, "." and ".." segments resolved.
std::string ResolveTarget(const std::string& zSourceFolder, const std::string& zTarget) {
    if (!zTarget.empty() && zTarget[0] == '/') {
        return zTarget;
    }
    const std::string zJoined = zSourceFolder + "/" + zTarget;
    std::vector<std::string> oSegments;
    std::size_t nStart = 0;
    while (nStart <= zJoined.size()) {
        std::size_t nEnd = zJoined.find('/', nStart);
        if (nEnd == std::string::npos) {
            nEnd = zJoined.size();
        }
        const std::string zSegment = zJoined.substr(nStart, nEnd - nStart);
        if (zSegment == "..") {
            if (!oSegments.empty()) {
                oSegments.pop_back();
            }
        } else if (!zSegment.empty() && zSegment != ".") {
            oSegments.push_back(zSegment);
        }
        nStart = nEnd + 1;
    }
    std::string zResolved;
    for (const std::string& zSegment : oSegments) {
        zResolved += "/" + zSegment;
    }
    return zResolved;
}

// Owns a zip reader over a new archive descriptor until a stream takes the descriptor over.
std::unique_ptr<OPCZipFileReader> MakeZipReader(DWFZipFileDescriptor* pDescriptor) {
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
        std::unique_ptr<DWFZipFileDescriptor> pDescriptor(_open());
        if (!pDescriptor->locate(DWFString(kRootRelationships))) {
            rInfo.eKind = ZipFile;
            rInfo.nVersion = 0;
            _oInfo = rInfo;
            return;
        }
        bSigned = pDescriptor->locate(DWFString(kSignatureOrigin));
    }
    rInfo.eKind = DwfxPackage;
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
        _checkDWFXProperties(*pProperties);
    }
    rInfo = _oInfo;
}

bool DWFPackageReader::_isDWFSigned() {
    std::unique_ptr<DWFInputStream> pStream(extract(DWFString(kSignatureOriginRelationships), false));
    if (!pStream) {
        return false;
    }
    OPCRelationshipContainer oRelationships;
    oRelationships.loadRelationships(*pStream);
    pStream.reset();
    bool bSigned = oRelationships.relationshipCount() > 0;
    std::unique_ptr<OPCRelationshipIterator> pWalk(oRelationships.relationships());
    for (; pWalk && pWalk->valid(); pWalk->next()) {
        const std::string zTarget = Utf8(pWalk->get()->targetUri());
        const std::size_t nSlash = zTarget.rfind('/');
        const std::size_t nDot = zTarget.rfind('.');
        const bool bExtension = nDot != std::string::npos && (nSlash == std::string::npos || nDot > nSlash);
        if (!bExtension || zTarget.compare(nDot, std::string::npos, kSignatureExtension) != 0) {
            continue;
        }
        std::unique_ptr<DWFInputStream> pSignature(
            extract(Wide(ResolveTarget("/package/services/digital-signature", zTarget)), false));
        if (pSignature) {
            const std::size_t nAvailable = pSignature->available();
            // The text grows with the bytes actually read, whatever the entry claims.
            std::string zText;
            char aBlock[4096];
            while (zText.size() < nAvailable) {
                const std::size_t nWant = std::min(sizeof(aBlock), nAvailable - zText.size());
                const std::size_t n = pSignature->read(aBlock, nWant);
                if (n == 0) {
                    break;
                }
                zText.append(aBlock, n);
            }
            if (zText.size() == nAvailable && zText.find(kXPSSchemaRoot) != std::string::npos) {
                bSigned = false;
            }
        }
        break;
    }
    return bSigned;
}

void DWFPackageReader::_checkDWFXProperties(DWFXDWFProperties&) {}

void DWFPackageReader::_findDWFXManifest(DWFString& rFilename) {
    if (!_zDWFXManifestPath.empty()) {
        rFilename = _zDWFXManifestPath;
        return;
    }
    OSTREL_THROW(DWFUnexpectedException, u"Unable to locate document sequence part",
                 "Parvane::DWFPackageReader::_getManifestFilename");
}

DWFInputStream* DWFPackageReader::_extractDWFXPart(DWFZipFileDescriptor* pDescriptor, const DWFString& zHRef) {
    std::unique_ptr<OPCZipFileReader> pZip(MakeZipReader(pDescriptor));
    const std::string zName = Utf8(zHRef);
    if (zName.find('?') == std::string::npos) {
        DWFInputStream* pStream = pZip->read(zHRef, true);
        if (pStream != nullptr) {
            // The stream owns the descriptor now, and the zip reader goes when it does.
            pZip.release();
        }
        return pStream;
    }
    return nullptr;
}

OPCPart* DWFPackageReader::_getDWFXManifestPart(bool bLoadContent, bool bLoadRelationships) {
    if (_oInfo.eKind != DwfxPackage) {
        return nullptr;
    }
    DWFString zPath;
    _getManifestFilename(zPath);
    const std::string zManifest = Utf8(zPath);
    const std::size_t nSlash = zManifest.rfind('/');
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
        if (DWFInputStream* pContent = extract(zPath, false)) {
            pPart->setInputStream(pContent, 0, true);
        }
    }
    if (bLoadRelationships) {
        std::unique_ptr<DWFInputStream> pRelationships(extract(pPart->relationshipUri(), false));
        if (pRelationships) {
            pPart->loadRelationships(*pRelationships);
        }
    }
    return pPart.release();
}

DWFXDWFProperties* DWFPackageReader::getDWFProperties() { return nullptr; }

DWFXCustomProperties* DWFPackageReader::getCustomProperties() { return nullptr; }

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
    const std::string zTarget = ResolveTarget("", Utf8(pFound->get()->targetUri()));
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
    DWFXMLParser oParser(pProperties.get());
    oParser.parseDocument(*pStream);
    _pCoreProperties = pProperties.release();
    return _pCoreProperties;
}

void DWFPackageReader::_deleteDWFXParts() noexcept {
    delete _pCoreProperties;
    _pCoreProperties = nullptr;
}

}  // namespace Parvane
