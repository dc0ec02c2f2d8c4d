/*
 * Turns the parse events of an object definition document into property sets, defined objects and
 * instances, and hands them to hooks. The element depth decides what a tag means: 0 is the root, 1
 * a Properties, Objects or Instances list, 2 its items, 3 an object's Properties element and 4
 * that element's Property children. A property set collects its id, reference tokens and
 * properties in the reader's fields until its list closes. An object or instance is held in
 * _pCurrentObject until its own end tag. Each value goes to the filter first and then to this
 * reader's hook, and any exception resets the reader before it passes on.
 */
#include "dwf/package/reader/ObjectDefinitionReader.h"

#include <cstring>
#include <memory>
#include <new>

#include "dwf/package/DefinedObject.h"
#include "dwf/package/Property.h"
#include "ostrel/XMLParser.h"

using namespace Ostrel;

namespace Parvane {

namespace {

// Names are matched without one leading known prefix.
const char* stripPrefix(const char* zName) {
    // Only the first prefix that matches is removed, so "dwf:ePlot:x" becomes "ePlot:x".
    static const char* const kPrefixes[] = {"dwf:", "eCommon:", "ePlot:", "eModel:"};
    for (const char* zPrefix : kPrefixes) {
        std::size_t nLength = std::strlen(zPrefix);
        if (std::strncmp(zName, zPrefix, nLength) == 0) {
            return zName + nLength;
        }
    }
    return zName;
}

bool is(const char* zName, const char* zExpected) { return std::strcmp(zName, zExpected) == 0; }

// Calls fAppend for every blank-separated token of zText.
template <class F>
void forEachToken(const char* zText, F fAppend) {
    // Runs of space, tab, newline and carriage return separate the tokens; for "a  b\tc " the
    // calls get "a", "b" and "c", and the trailing blank yields no empty token.
    const char* zAt = zText;
    while (*zAt != '\0') {
        while (*zAt == ' ' || *zAt == '\t' || *zAt == '\n' || *zAt == '\r') {
            ++zAt;
        }
        const char* zStart = zAt;
        while (*zAt != '\0' && *zAt != ' ' && *zAt != '\t' && *zAt != '\n' && *zAt != '\r') {
            ++zAt;
        }
        if (zAt > zStart) {
            fAppend(DWFString(zStart, static_cast<std::size_t>(zAt - zStart)));
        }
    }
}

// Null is allowed; each property is deleted before the vector that holds it.
void deleteProperties(std::vector<DWFProperty*>* pProperties) noexcept {
    if (pProperties != nullptr) {
        for (DWFProperty* pProperty : *pProperties) {
            delete pProperty;
        }
        delete pProperties;
    }
}

}  // namespace

DWFObjectDefinitionReader::DWFObjectDefinitionReader(DWFPackageReader* pPackageReader, unsigned char nProviderFlags)
    : _pPackageReader(pPackageReader),
      _nInitialFlags(nProviderFlags),
      _nProviderFlags(nProviderFlags),
      _nCurrentList(0),
      _nInstanceCount(0),
      _pCurrentObject(nullptr),
      _pCurrentReferences(nullptr),
      _pCurrentProperties(nullptr),
      _pFilter(nullptr) {}

DWFObjectDefinitionReader::~DWFObjectDefinitionReader() { resetReader(); }

// _nInstanceCount is not reset, so instance numbers keep counting across the documents read by the
// same reader.
void DWFObjectDefinitionReader::resetReader() noexcept {
    delete _pCurrentObject;
    _pCurrentObject = nullptr;
    delete _pCurrentReferences;
    _pCurrentReferences = nullptr;
    deleteProperties(_pCurrentProperties);
    _pCurrentProperties = nullptr;
    _zCurrentSetID = DWFString();
    _nCurrentList = 0;
    _nProviderFlags = _nInitialFlags;
    _nElementDepth = 0;
}

void DWFObjectDefinitionReader::read(DWFInputStream& rStream) {
    // Resetting before, after and on failure means no document sees what another left behind,
    // whatever the parser did.
    resetReader();
    try {
        DWFXMLParser oParser(this);
        oParser.parseDocument(rStream);
    } catch (...) {
        resetReader();
        throw;
    }
    resetReader();
}

void DWFObjectDefinitionReader::providePropertySet(const DWFString&, std::vector<DWFString>*,
                                                   std::vector<DWFProperty*>*) {}

void DWFObjectDefinitionReader::notifyStartElement(const char* zName, const char** ppAttributeList) {
    try {
        _startElement(zName, ppAttributeList);
    } catch (...) {
        resetReader();
        throw;
    }
    // The depth is counted only after a successful start, matching notifyEndElement, which drops
    // end tags once the depth is 0.
    ++_nElementDepth;
}

void DWFObjectDefinitionReader::notifyEndElement(const char*) {
    if (_nElementDepth == 0) {
        return;
    }
    --_nElementDepth;
    try {
        _endElement();
    } catch (...) {
        resetReader();
        throw;
    }
}

void DWFObjectDefinitionReader::_startElement(const char* zName, const char** ppAttributeList) {
    const char* zLocal = stripPrefix(zName);
    const char** ppAttribute = ppAttributeList;
    switch (_nElementDepth) {
        case 0: {
            // A new document: whatever an earlier one turned off applies no more.
            resetReader();
            if (!is(zLocal, "PageObjectDefinition") && !is(zLocal, "SpaceObjectDefinition") &&
                !is(zLocal, "ObjectDefinition") && !is(zLocal, "GlobalObjectDefinition")) {
                // Any other root clears every flag, so nothing in this document is handed over.
                _nProviderFlags = 0;
                return;
            }
            if ((_nProviderFlags & eProvideVersion) != 0 && ppAttribute != nullptr) {
                // Only the first version attribute is read.
                for (; *ppAttribute != nullptr; ppAttribute += 2) {
                    if (is(stripPrefix(ppAttribute[0]), "version")) {
                        _provideVersion(DWFString::StringToDouble(ppAttribute[1]));
                        break;
                    }
                }
            }
            return;
        }
        case 1:
            if ((_nProviderFlags & eProvidePropertySets) != 0 && is(zLocal, "Properties")) {
                // The id and the refs tokens are kept until the list closes; the references vector
                // is made only when a token appears, so a set without refs hands over null
                // references.
                for (; ppAttribute != nullptr && *ppAttribute != nullptr; ppAttribute += 2) {
                    const char* zAttribute = stripPrefix(ppAttribute[0]);
                    if (is(zAttribute, "id")) {
                        _zCurrentSetID = DWFString(ppAttribute[1]);
                    } else if (is(zAttribute, "refs")) {
                        forEachToken(ppAttribute[1], [this](const DWFString& zToken) {
                            if (_pCurrentReferences == nullptr) {
                                _pCurrentReferences = new std::vector<DWFString>;
                            }
                            _pCurrentReferences->push_back(zToken);
                        });
                    }
                }
                // The list is marked even without attributes, so a Properties list still hands
                // over one set when it has no id, refs or Property children.
                _nCurrentList = eProvidePropertySets;
            } else if ((_nProviderFlags & eProvideObjects) != 0 && is(zLocal, "Objects")) {
                _nCurrentList = eProvideObjects;
            } else if ((_nProviderFlags & eProvideInstances) != 0 && is(zLocal, "Instances")) {
                _nCurrentList = eProvideInstances;
            } else {
                // Any other list, or one whose flag is off, leaves the list mode at 0, and its
                // items are skipped.
                _nCurrentList = 0;
            }
            return;
        case 2:
            if (_nCurrentList == eProvidePropertySets && is(zLocal, "Property")) {
                if (_pCurrentProperties == nullptr) {
                    _pCurrentProperties = new std::vector<DWFProperty*>;
                }
                // The unique_ptr deletes the property if push_back throws.
                std::unique_ptr<DWFProperty> pProperty(_oElementBuilder.buildProperty(ppAttributeList));
                _pCurrentProperties->push_back(pProperty.get());
                pProperty.release();
            } else if (_nCurrentList == eProvideObjects && is(zLocal, "Object")) {
                // One object at a time: any object still held is deleted before the next is built.
                delete _pCurrentObject;
                _pCurrentObject = nullptr;
                _pCurrentObject = _oElementBuilder.buildDefinedObject(ppAttributeList);
            } else if (_nCurrentList == eProvideInstances && is(zLocal, "Instance")) {
                delete _pCurrentObject;
                _pCurrentObject = nullptr;
                // The count is incremented first, so the first instance a reader meets is built
                // with number 1.
                ++_nInstanceCount;
                _pCurrentObject = _oElementBuilder.buildDefinedObjectInstance(ppAttributeList, _nInstanceCount);
            }
            return;
        case 3:
            // An object's Properties element adds its refs tokens to the object as property set
            // references; its id is not read.
            if (_pCurrentObject != nullptr && (_nProviderFlags & eProvidePropertySets) != 0 &&
                is(zLocal, "Properties")) {
                for (; ppAttribute != nullptr && *ppAttribute != nullptr; ppAttribute += 2) {
                    if (is(stripPrefix(ppAttribute[0]), "refs")) {
                        forEachToken(ppAttribute[1], [this](const DWFString& zToken) {
                            _pCurrentObject->addPropertySetReference(zToken);
                        });
                    }
                }
            }
            return;
        case 4:
            if (_pCurrentObject != nullptr && is(zLocal, "Property")) {
                DWFProperty* pProperty = _oElementBuilder.buildProperty(ppAttributeList);
                // Property children at depth 4 go straight to the current object.
                _pCurrentObject->addProperty(pProperty, true);
            }
            return;
        default:
            return;
    }
}

void DWFObjectDefinitionReader::_endElement() {
    // After the decrement, 1 means a list has closed and 2 means an item has closed.
    if (_nElementDepth == 1) {
        if (_nCurrentList == eProvidePropertySets) {
            // Handed over before the hooks run, so a failing hook cannot leave them here too.
            std::vector<DWFString>* pReferences = _pCurrentReferences;
            std::vector<DWFProperty*>* pProperties = _pCurrentProperties;
            _pCurrentReferences = nullptr;
            _pCurrentProperties = nullptr;
            DWFString zSetID(_zCurrentSetID);
            _zCurrentSetID = DWFString();
            _nCurrentList = 0;
            if (_pFilter != nullptr) {
                try {
                    // If the filter throws, the reader deletes the set it has just let go of,
                    // since nothing else holds it.
                    _pFilter->providePropertySet(zSetID, pReferences, pProperties);
                } catch (...) {
                    delete pReferences;
                    deleteProperties(pProperties);
                    throw;
                }
            }
            // From here on the hook owns the references and the properties; either may be null.
            providePropertySet(zSetID, pReferences, pProperties);
        }
        _nCurrentList = 0;
    } else if (_nElementDepth == 2 && _pCurrentObject != nullptr) {
        DWFDefinedObject* pObject = _pCurrentObject;
        _pCurrentObject = nullptr;
        if (_nCurrentList == eProvideObjects) {
            _provideDefinedObject(pObject);
        } else if (_nCurrentList == eProvideInstances) {
            _provideDefinedObjectInstance(static_cast<DWFDefinedObjectInstance*>(pObject));
        } else {
            // An object whose list mode does not match is deleted rather than handed over.
            delete pObject;
        }
    }
}

void DWFObjectDefinitionReader::_provideVersion(double nVersion) {
    if (_pFilter != nullptr) {
        // The filter's return value replaces the value the hook receives.
        nVersion = _pFilter->provideVersion(nVersion);
    }
    provideVersion(nVersion);
}

void DWFObjectDefinitionReader::_provideDefinedObject(DWFDefinedObject* pObject) {
    if (_pFilter != nullptr) {
        pObject = _pFilter->provideDefinedObject(pObject);
    }
    provideDefinedObject(pObject);
}

void DWFObjectDefinitionReader::_provideDefinedObjectInstance(DWFDefinedObjectInstance* pInstance) {
    if (_pFilter != nullptr) {
        pInstance = _pFilter->provideDefinedObjectInstance(pInstance);
    }
    provideDefinedObjectInstance(pInstance);
}

}  // namespace Parvane
