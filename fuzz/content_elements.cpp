// Content elements, property sets, properties and instances built from the attributes of
// parsed elements, as a content reader builds them, nested as the document nests them, and
// written back in the content document and section content forms.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "dwf/package/Content.h"
#include "dwf/package/ContentManager.h"
#include "dwf/package/reader/PackageReader.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/BufferOutputStream.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLCallback.h"
#include "ostrel/XMLParser.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;
using namespace Parvane;

namespace {

// Returns the part after the last colon, so "dwf:Property" gives "Property" and "a:b:c" gives "c";
// a name without a colon is returned whole. Elements are therefore matched whatever prefix the
// document binds.
const char* localName(const char* zName) {
    const char* zColon = std::strrchr(zName, ':');
    return zColon != nullptr ? zColon + 1 : zName;
}

// Package reader whose extract always returns null and whose password length is 0, so the
// DWFContent built for a Content element has a package but no members to read.
class NoPackage : public DWFPackageReader {
public:
    DWFInputStream* extract(const DWFString&, bool) override { return nullptr; }
    std::size_t getPackagePassword(DWFString&) override { return 0; }
};

// XML callback that builds an object for each recognized element as its start tag arrives. Nesting
// of Properties is kept in _oOpenSets rather than by recursion, so deeply nested documents cost
// only vector growth.
class Builder : public DWFXMLCallback {
public:
    // _pContent is taken from _oManager in the initializer, which works only because _oManager is
    // declared before _pContent. The fixed entity and object give Property, Instance and Object
    // elements something to attach to when the document provides none.
    Builder() : _pContent(_oManager.getContent()) {
        _pEntity = _pContent->addEntity(nullptr, DWFString("fuzz-entity"));
        _pObject = _pContent->addObject(_pEntity, nullptr, DWFString("fuzz-object"));
    }

    void notifyStartElement(const char* zName, const char** ppAttributes) override {
        const char* zLocal = localName(zName);
        try {
            DWFXMLBuildable::tUnresolvedList oUnresolved;
            if (std::strcmp(zLocal, "Property") == 0) {
                // The unique_ptr frees the property if parseAttributeList throws; it is released
                // only when handed to the set.
                std::unique_ptr<DWFProperty> pProperty(new DWFProperty);
                pProperty->parseAttributeList(ppAttributes);
                // A Property goes into the innermost open Properties, or into the fixed object
                // when none is open.
                DWFPropertySet* pSet = _oOpenSets.empty() ? _pObject : _oOpenSets.back();
                pSet->addProperty(pProperty.release(), true);
            } else if (std::strcmp(zLocal, "Properties") == 0) {
                DWFPropertySet* pParent = _oOpenSets.empty() ? _pObject : _oOpenSets.back();
                // The set is pushed before its attributes are parsed, so a throwing parse still
                // leaves one entry for the matching end tag to pop and the stack stays balanced
                // with the document.
                DWFPropertySet* pSet = pParent->addPropertySet(DWFString());
                _oOpenSets.push_back(pSet);
                pSet->parseAttributeList(ppAttributes, oUnresolved);
                return;
            } else if (std::strcmp(zLocal, "Instance") == 0) {
                std::unique_ptr<DWFInstance> pInstance(new DWFInstance);
                pInstance->parseAttributeList(ppAttributes);
                // The instance is bound to the fixed object as its renderable before it is written
                // in the section content form.
                pInstance->setRenderable(_pObject);
                _write(*pInstance, DWFXMLSerializable::eSectionContent);
            } else if (std::strcmp(zLocal, "Content") == 0) {
                // Built over NoPackage; getHRef is read after the attribute parse.
                DWFContent oContent(&_oPackage);
                oContent.parseAttributeList(ppAttributes);
                oContent.getHRef();
            } else {
                std::unique_ptr<DWFContentElement> pElement;
                if (std::strcmp(zLocal, "Class") == 0) {
                    pElement.reset(new DWFClass);
                } else if (std::strcmp(zLocal, "Feature") == 0) {
                    pElement.reset(new DWFFeature);
                } else if (std::strcmp(zLocal, "Entity") == 0) {
                    pElement.reset(new DWFEntity);
                } else if (std::strcmp(zLocal, "Object") == 0) {
                    // An object needs an entity, so each gets the fixed one and the name "o".
                    pElement.reset(new DWFObject(DWFString("o"), _pEntity));
                } else if (std::strcmp(zLocal, "Group") == 0) {
                    pElement.reset(new DWFGroup);
                }
                // Element names not matched above leave pElement empty and are ignored.
                if (pElement) {
                    pElement->parseAttributeList(ppAttributes, oUnresolved);
                    // Each element is written in the content form, then a property lookup runs on
                    // it.
                    _write(pElement->getSerializable(), DWFXMLSerializable::eContent);
                    pElement->findProperty(DWFString("a"), DWFString("b"), true);
                }
            }
        } catch (const DWFException&) {
            // Refused input (an extra attribute without value): the element is dropped.
        }
    }
    void notifyEndElement(const char* zName) override {
        // The empty check keeps an end tag without a pushed start from popping an empty vector.
        if (std::strcmp(localName(zName), "Properties") == 0 && !_oOpenSets.empty()) {
            _oOpenSets.pop_back();
        }
    }
    void notifyStartNamespace(const char*, const char*) override {}
    void notifyEndNamespace(const char*) override {}
    void notifyCharacterData(const char*, int) override {}

    // Writes the whole content with everything added to it, then creates and deletes an iterator
    // over the fixed object's properties.
    void finish() {
        _write(*_pContent, DWFXMLSerializable::eContent);
        DWFIterator<DWFProperty*>* pAll = _pObject->getAllProperties(true);
        delete pAll;
    }

private:
    // Serializes into a memory buffer with the manager's ID provider; the bytes are discarded,
    // since only the writing path is exercised.
    void _write(DWFXMLSerializableBase& rObject, unsigned int nFlags) {
        DWFBufferOutputStream oMemory(256, -1);
        DWFXMLSerializer oSerializer(_oManager.getIDProvider());
        oSerializer.attach(oMemory);
        rObject.serializeXML(oSerializer, nFlags);
        oSerializer.detach();
    }

    // Declaration order matters: _oManager must be constructed before _pContent is initialized
    // from it.
    NoPackage _oPackage;
    DWFContentManager _oManager;
    DWFContent* _pContent;
    DWFEntity* _pEntity;
    DWFObject* _pObject;
    std::vector<DWFPropertySet*> _oOpenSets;
};

}  // namespace

// Property sets nested deeper than recursion would survive in a sanitized build.
static std::string deepSets(int nLevels) {
    std::string z = "<dwf:Content>";
    // Each level opens a set holding one property; deepSets(3000) gives 3000 nested sets closed in
    // reverse order.
    for (int i = 0; i < nLevels; ++i) z += "<dwf:Properties><dwf:Property name=\"p\" value=\"1\"/>";
    for (int i = 0; i < nLevels; ++i) z += "</dwf:Properties>";
    return z + "</dwf:Content>";
}

// The first seed uses every element kind with prefixed and unknown attributes and reference lists
// ending in a space; the second puts Content and Instance elements with an invalid node and an
// oversized number inside a manifest; the third is the deep nesting.
std::vector<std::string> FuzzSeeds() {
    return {
        "<dwf:Content xmlns:dwf=\"DWF-Content:1.0\" version=\"1.0\"><dwf:SharedProperties>"
        "<dwf:Properties id=\"S\" label=\"l\" setId=\"x\" closed=\"true\" refs=\"a b \">"
        "<dwf:Property name=\"n\" value=\"v\" category=\"c\" type=\"t\" units=\"u\" ns1:extra=\"e\" foo=\"f\" eModel:foo=\"g\"/>"
        "<dwf:Properties id=\"N\"><dwf:Property name=\"m\" value=\"1\"/></dwf:Properties>"
        "</dwf:Properties></dwf:SharedProperties>"
        "<dwf:Classes><dwf:Class id=\"C\" classRefs=\"B \"/></dwf:Classes>"
        "<dwf:Features><dwf:Feature id=\"F\" classRefs=\"C \"/></dwf:Features>"
        "<dwf:Entities><dwf:Entity id=\"E\" entityRefs=\"E2 \" classRefs=\"C \" featureRefs=\"F \"/></dwf:Entities>"
        "<dwf:Objects><dwf:Object id=\"O\" entityRef=\"E\" featureRefs=\"F \"><dwf:Property name=\"p\" value=\"q\"/>"
        "</dwf:Object></dwf:Objects><dwf:Groups><dwf:Group id=\"G\" contentElementRefs=\"O C \"/></dwf:Groups>"
        "</dwf:Content>",
        "<dwf:Manifest><dwf:Content href=\"a.content.xml\" contentId=\"a\"/><dwf:Content dwf:href=\"b.xml\"/>"
        "<dwf:Instances><dwf:Instance id=\"i\" renderableRef=\"O\" node=\"12abc\" visible=\"false\" "
        "transparent=\"true\" geometricVariation=\"99999999999\"/></dwf:Instances></dwf:Manifest>",
        deepSets(3000),
    };
}

// A fresh Builder serves each input. A parse failure is caught and finish still runs, so whatever
// was built before the failure is written too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    Builder oBuilder;
    DWFBufferInputStream oStream(pData, nSize);
    DWFXMLParser oParser(&oBuilder);
    try {
        oParser.parseDocument(oStream);
    } catch (const DWFException&) {
    }
    try {
        oBuilder.finish();
    } catch (const DWFException&) {
    }
    return 0;
}
