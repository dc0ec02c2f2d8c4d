/*
 * Reads and writes the section that holds a package's signature documents. The descriptor reader
 * tracks element depth: depth 0 is the Section element with its name, version and objectId
 * attributes, depth 1 chooses properties or resources mode, depth 2 builds properties and
 * resources, and depth 4 attaches properties to the resource being built. Each value goes first to
 * the optional filter, whose result goes to the reader's own provide operation; a returned object
 * that differs from the one passed in is deleted by the reader. DWFSignatureSection overrides the
 * provide operations to keep every value as its own state, and reads signature documents from
 * resources of role signature.
 */
#include "dwf/package/signature/SignatureSection.h"

#include <cstring>
#include <memory>
#include <new>

#include "dwf/package/Property.h"
#include "dwf/package/SignatureResource.h"
#include "dwf/package/signature/Signature.h"
#include "ostrel/Exception.h"
#include "ostrel/InputStream.h"
#include "ostrel/XMLParser.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

namespace {

// Strips the first matching known prefix only, so "dwf:Section" gives "Section" while "x:Section"
// stays as is and matches no element name below.
const char* localName(const char* zName) {
    for (const char* zPrefix : {"dwf:", "eCommon:", "Signatures:"}) {
        const std::size_t n = std::strlen(zPrefix);
        if (std::strncmp(zName, zPrefix, n) == 0) {
            return zName + n;
        }
    }
    return zName;
}

bool is(const char* zName, const char* zWanted) { return std::strcmp(zName, zWanted) == 0; }

}  // namespace

// The descriptor reader.

DWFSignatureSectionDescriptorReader::DWFSignatureSectionDescriptorReader(DWFPackageReader* pPackageReader,
                                                                         unsigned int nProviderFlags)
    : DWFSectionDescriptorReader(pPackageReader),
      _nProviderFlags(nProviderFlags),
      _eMode(eNone),
      _pCurrentResource(nullptr),
      _pFilter(nullptr) {}

DWFSignatureSectionDescriptorReader::~DWFSignatureSectionDescriptorReader() { delete _pCurrentResource; }

void DWFSignatureSectionDescriptorReader::notifyStartElement(const char* zName, const char** ppAttributeList) {
    const char* zLocal = localName(zName);
    // Post-increment: nDepth is this element's own depth, with the root at 0, and notifyEndElement
    // decrements before comparing so both sides see the same number.
    const unsigned int nDepth = _nElementDepth++;
    if (nDepth == 0) {
        // A root other than Section clears every flag, so no mode is chosen and nothing is
        // provided until the root closes and notifyEndElement restores eProvideAll.
        if (!is(zLocal, "Section")) {
            _nProviderFlags = 0;
            return;
        }
        if ((_nProviderFlags & (eProvideName | eProvideVersion | eProvideObjectID)) == 0) {
            return;
        }
        bool bVersion = false, bName = false, bObjectID = false;
        // Attributes come as name/value pairs ending at a null name; the loop also stops at a name
        // with no value. The three bools make only the first occurrence of each attribute count,
        // so duplicates are ignored.
        for (const char** pp = ppAttributeList; pp != nullptr && pp[0] != nullptr && pp[1] != nullptr; pp += 2) {
            const char* zAttribute = localName(pp[0]);
            if (!bVersion && (_nProviderFlags & eProvideVersion) && is(zAttribute, "version")) {
                bVersion = true;
                double nVersion = DWFString::StringToDouble(pp[1]);
                // The filter's returned value replaces the parsed one before the section's own
                // operation sees it; that operation's return value is not used.
                if (_pFilter != nullptr) nVersion = _pFilter->provideVersion(nVersion);
                provideVersion(nVersion);
            } else if (!bName && (_nProviderFlags & eProvideName) && is(zAttribute, "name")) {
                bName = true;
                const char* zValue = _pFilter != nullptr ? _pFilter->provideName(pp[1]) : pp[1];
                provideName(zValue);
            } else if (!bObjectID && (_nProviderFlags & eProvideObjectID) && is(zAttribute, "objectId")) {
                bObjectID = true;
                const char* zValue = _pFilter != nullptr ? _pFilter->provideObjectID(pp[1]) : pp[1];
                provideObjectID(zValue);
            }
        }
    } else if (nDepth == 1) {
        // Any other element at depth 1 resets the mode to eNone, so only its own subtree is
        // skipped.
        if (is(zLocal, "Properties") && (_nProviderFlags & eProvideProperties)) {
            _eMode = eProperties;
        } else if (is(zLocal, "Resources") && (_nProviderFlags & eProvideResources)) {
            _eMode = eResources;
        } else {
            _eMode = eNone;
        }
    } else if (nDepth == 2) {
        if (_eMode == eProperties && is(zLocal, "Property")) {
            // Held in a unique_ptr so an unkept property is deleted at the end of this block. If
            // the filter keeps the property and returns null, the reader's own provideProperty
            // then receives null.
            std::unique_ptr<DWFProperty> pProperty(new DWFProperty);
            pProperty->parseAttributeList(ppAttributeList);
            if (_pFilter != nullptr) {
                DWFProperty* pBack = _pFilter->provideProperty(pProperty.get());
                if (pBack != pProperty.get()) {
                    pProperty.release();
                    pProperty.reset(pBack);
                }
            }
            DWFProperty* pBack = provideProperty(pProperty.get());
            if (pBack != pProperty.get()) {
                pProperty.release();
                pProperty.reset(pBack);
            }
        } else if (_eMode == eResources) {
            // Only Resource and SignatureResource become the current resource, replacing and
            // deleting any unfinished one; other names leave the current resource as it was.
            std::unique_ptr<DWFResource> pResource;
            if (is(zLocal, "Resource") && (_nProviderFlags & eProvideResource)) {
                pResource.reset(new DWFResource(descriptorPackageReader()));
            } else if (is(zLocal, "SignatureResource") && (_nProviderFlags & eProvideSignatureResource)) {
                pResource.reset(new DWFSignatureResource(descriptorPackageReader()));
            }
            if (pResource) {
                pResource->parseAttributeList(ppAttributeList);
                delete _pCurrentResource;
                _pCurrentResource = pResource.release();
            }
        }
    } else if (nDepth == 4 && _eMode == eResources && _pCurrentResource != nullptr && is(zLocal, "Property")) {
        std::unique_ptr<DWFProperty> pProperty(new DWFProperty);
        pProperty->parseAttributeList(ppAttributeList);
        _pCurrentResource->addProperty(pProperty.get(), true);
        pProperty.release();
    }
}

void DWFSignatureSectionDescriptorReader::notifyEndElement(const char* zName) {
    // Guards against an unbalanced end tag driving the unsigned depth below zero.
    if (_nElementDepth > 0) {
        --_nElementDepth;
    }
    const char* zLocal = localName(zName);
    if (_nElementDepth == 0) {
        // The root has closed, so flags cleared by a non-Section root are restored for the next
        // document.
        _nProviderFlags = eProvideAll;
    } else if (_nElementDepth == 1) {
        _eMode = eNone;
    } else if (_nElementDepth == 2 && _eMode == eResources && _pCurrentResource != nullptr) {
        // The resource element at depth 2 has closed; the unique_ptr deletes whatever no provide
        // operation kept, including a resource whose end tag matches neither name.
        std::unique_ptr<DWFResource> pResource(_pCurrentResource);
        _pCurrentResource = nullptr;
        if (is(zLocal, "SignatureResource")) {
            // The cast drops a current resource that is not a signature resource instead of
            // passing it on.
            DWFSignatureResource* pSignature = dynamic_cast<DWFSignatureResource*>(pResource.get());
            if (pSignature != nullptr) {
                if (_pFilter != nullptr) {
                    DWFSignatureResource* pBack = _pFilter->provideSignatureResource(pSignature);
                    if (pBack != pSignature) {
                        pResource.release();
                        pResource.reset(pBack);
                        pSignature = pBack;
                    }
                }
                DWFSignatureResource* pBack = provideSignatureResource(pSignature);
                if (pBack != pSignature) {
                    pResource.release();
                    pResource.reset(pBack);
                }
            }
        } else if (is(zLocal, "Resource")) {
            DWFResource* pPlain = pResource.get();
            if (_pFilter != nullptr) {
                DWFResource* pBack = _pFilter->provideResource(pPlain);
                if (pBack != pPlain) {
                    pResource.release();
                    pResource.reset(pBack);
                    pPlain = pBack;
                }
            }
            DWFResource* pBack = provideResource(pPlain);
            if (pBack != pPlain) {
                pResource.release();
                pResource.reset(pBack);
            }
        }
    }
}

// The section.

DWFSection* DWFSignatureSection::Factory::build(const DWFString& zName, const DWFString& zTitle,
                                                DWFPackageReader* pPackageReader) {
    // Allocation failure is reported as DWFMemoryException rather than as a null section.
    DWFSection* pSection = new (std::nothrow) DWFSignatureSection(zName, zTitle, pPackageReader);
    if (pSection == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate new section",
                     "Parvane::DWFSignatureSection::Factory::build");
    }
    return pSection;
}

DWFSignatureSection::DWFSignatureSection(const DWFString& zName, const DWFString& zTitle,
                                         DWFPackageReader* pPackageReader)
    : DWFSection(DWFString(kType), zName, zTitle, pPackageReader), DWFSignatureSectionDescriptorReader(pPackageReader) {
    _setSignatureBehavior();
}

DWFSignatureSection::DWFSignatureSection(const DWFString& zTitle, const DWFString& zObjectID, double nPlotOrder,
                                         const DWFSource& rSource)
    : DWFSection(DWFString(kType), zTitle, zObjectID, 1.0, nPlotOrder, rSource) {
    _setSignatureBehavior();
}

// Publishes the descriptor and lists the resources in the manifest, without renaming on publish.
void DWFSignatureSection::_setSignatureBehavior() {
    tBehavior tOwn;
    tOwn.bRenameOnPublish = false;
    tOwn.bPublishDescriptor = true;
    tOwn.bPublishResourcesToManifest = true;
    setBehavior(tOwn);
}

DWFInterface* DWFSignatureSection::buildInterface() {
    return _newInterface("Signatures", "22D1F3EE-1178-4C8F-A706-F27E156F7522");
}

DWFResource* DWFSignatureSection::readDescriptor(DWFXMLCallback* pCallback) {
    // A null callback reads with this section itself, so its provide overrides fill the section
    // from the descriptor.
    return DWFSection::readDescriptor(pCallback != nullptr ? pCallback : static_cast<DWFXMLCallback*>(this));
}

DWFSignature* DWFSignatureSection::readSignature(DWFResource* pResource, DWFSignature* pFilter) {
    // Returns null for a null resource or one of another role, without opening any stream.
    if (pResource == nullptr || pResource->role() != DWFString("signature")) {
        return nullptr;
    }
    std::unique_ptr<DWFSignature> pSignature(new DWFSignature);
    if (pFilter != nullptr) {
        pSignature->setFilter(pFilter);
    }
    pSignature->setContextText(pResource->objectID());
    // Declared after pSignature, so on any exit, including a throw, it is destroyed first and
    // clears the context text while the signature still exists.
    struct ClearContext {
        DWFSignature& rSignature;
        ~ClearContext() { rSignature.setContextText(DWFString()); }
    } oClear{*pSignature};
    // A resource without content raises DWFDoesNotExistException; the unique_ptrs then delete the
    // stream and the unfinished signature.
    std::unique_ptr<DWFInputStream> pStream(pResource->getInputStream(false));
    if (!pStream) {
        OSTREL_THROW(DWFDoesNotExistException, u"The signature resource has no content",
                     "Parvane::DWFSignatureSection::readSignature");
    }
    // The parser calls the signature's callbacks; release hands the finished signature to the
    // caller.
    DWFXMLParser oParser(pSignature.get());
    oParser.parseDocument(*pStream);
    return pSignature.release();
}

void DWFSignatureSection::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    if ((nFlags & eDescriptor) == 0) {
        DWFSection::serializeXML(rSerializer, nFlags);
        return;
    }
    // Drops the other section-type flags and adds eSignatures, so the Section element gets the
    // namespace of a signatures section.
    const unsigned int nOwnFlags = (nFlags & ~(eEPlotSection | eEModelSection | eDataSection)) | eSignatures;
    const DWFString zVersion(_versionText(version()));
    DWFString zNamespace("DWF-Signatures:");
    zNamespace.append(zVersion);
    rSerializer.startElement(DWFString("Section"), namespaceXML(nOwnFlags));
    rSerializer.addAttribute(DWFString("Signatures"), zNamespace, DWFString("xmlns:"));
    rSerializer.addAttribute(DWFString("version"), zVersion);
    rSerializer.addAttribute(DWFString("objectId"), objectID());
    rSerializer.addAttribute(DWFString("name"), title());
    _serializeDescriptorCommon(rSerializer, nOwnFlags);
    rSerializer.endElement();
}

const char* DWFSignatureSection::provideName(const char* zName) {
    setTitle(DWFString(zName));
    return zName;
}

const char* DWFSignatureSection::provideObjectID(const char* zObjectID) {
    _setObjectID(DWFString(zObjectID));
    return zObjectID;
}

double DWFSignatureSection::provideVersion(double nVersion) {
    _setVersion(nVersion);
    return nVersion;
}

// Returning null tells the reader the section kept the object, so the reader deletes nothing; the
// same holds for both resource operations below.
DWFProperty* DWFSignatureSection::provideProperty(DWFProperty* pProperty) {
    _keepDescriptorProperty(pProperty, false);
    return nullptr;
}

DWFResource* DWFSignatureSection::provideResource(DWFResource* pResource) {
    _keepDescriptorResource(pResource);
    return nullptr;
}

DWFSignatureResource* DWFSignatureSection::provideSignatureResource(DWFSignatureResource* pResource) {
    _keepDescriptorResource(pResource);
    return nullptr;
}

}  // namespace Parvane
