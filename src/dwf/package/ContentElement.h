#pragma once
// DWFContentElement: the common base of the elements of a content document.
#include <utility>
#include <vector>

#include "dwf/package/PropertySet.h"
#include "ostrel/Iterator.h"
#include "ostrel/String.h"
#include "ostrel/Vector.h"
#include "ostrel/XMLSerializer.h"

namespace Parvane {

class DWFContent;

// A property set with an identifier (its container id) and a content document, whose property
// lookups fall back to its base elements (an object's entity, an entity's classes, a class's
// base classes), breadth first. Each kind writes itself as one element of the content XML and
// reads its references back as unresolved entries that the content resolves later.
//
// The related elements are owned by the content document, never by the element. References
// read from XML can make the base elements cyclic; the walks expand each element once.
class DWFContentElement : public DWFPropertySet {
public:
    typedef std::vector<DWFContentElement*> tElementList;

    DWFContentElement(const Ostrel::DWFString& zId = Ostrel::DWFString(), DWFContent* pContent = nullptr);
    ~DWFContentElement() override;

    // Searches the element's own nested sets (not its base elements) for the set with that
    // schema id / set id, then that set's properties.
    virtual DWFProperty* findPropertyBySchemaID(const Ostrel::DWFString& zSchemaID, const Ostrel::DWFString& zName,
                                                const Ostrel::DWFString& zCategory = Ostrel::DWFString());
    virtual DWFProperty* findPropertyBySetID(const Ostrel::DWFString& zSetID, const Ostrel::DWFString& zName,
                                             const Ostrel::DWFString& zCategory = Ostrel::DWFString());
    // The properties of the set with that schema id / set id, looked for in this element and
    // then its base elements; null when no set matches or it has none.
    virtual Ostrel::DWFIterator<DWFProperty*>* getPropertiesBySchemaID(const Ostrel::DWFString& zSchemaID);
    virtual Ostrel::DWFIterator<DWFProperty*>* getPropertiesBySetID(const Ostrel::DWFString& zSetID);

    using DWFPropertySet::findProperty;
    using DWFPropertySet::getAllProperties;
    // This element's answer as a property set, then each base element's, level by level.
    DWFProperty* findProperty(const Ostrel::DWFString& zName, const Ostrel::DWFString& zCategory,
                              bool bSearchClosed) override;
    // One collection over this element and its base elements: a property of this element
    // hides the same (category, name) on its entity or classes.
    Ostrel::DWFIterator<DWFProperty*>* getAllProperties(const Ostrel::DWFString& zCategory,
                                                        bool bIncludeClosed) override;
    Ostrel::DWFIterator<DWFProperty*>* getAllProperties(bool bIncludeClosed = false) override;
    // The property sets of this element, then those of its base elements (not the base
    // elements themselves).
    Ostrel::DWFIterator<DWFPropertySet*>* getPropertySets(bool bIncludeClosed = false) override;

    using DWFPropertySet::parseAttributeList;
    // The set's attributes, then the kind's reference attributes as unresolved entries.
    // A null list raises DWFInvalidArgumentException "No attributes provided".
    void parseAttributeList(const char** ppAttributeList, tUnresolvedList& rUnresolved) override;

protected:
    // The set findPropertySet finds on this element, else on its base elements level by level.
    virtual DWFPropertySet* _findPropertySetWithBases(const Ostrel::DWFString& zKey, teKeyType eKey);
    // Appends the elements this one inherits properties from.
    virtual void _getBaseElements(tElementList& rBases);

    // Written only in the content document form: the kind's element with its attributes, its
    // properties and nested sets, and (for objects) its child objects.
    void _serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;
    void _serializeAttributes(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

    // The kind's element name.
    virtual const char* _elementName() const;
    // Whether the element is written even when the caller has opened one (every kind but the
    // plain element and the renderable).
    virtual bool _alwaysOwnElement() const { return false; }
    // Written after the properties and nested sets, inside the element.
    virtual void _serializeChildren(Ostrel::DWFXMLSerializer& /*rSerializer*/, unsigned int /*nFlags*/) {}
    // The kind's reference attributes with their unresolved kinds.
    virtual std::vector<std::pair<const char*, int> > _referenceAttributes() const { return {}; }

    // Writes zAttribute as the ids of the elements, each followed by one blank; nothing for none.
    template <class T>
    static void _serializeRefs(Ostrel::DWFXMLSerializer& rSerializer, const char* zAttribute,
                               const Ostrel::DWFOrderedVector<T*>& rElements) {
        Ostrel::DWFString zRefs;
        for (std::size_t i = 0; i < rElements.size(); ++i) {
            zRefs.append(rElements[i]->id());
            zRefs.append(u" ");
        }
        if (!zRefs.empty()) {
            rSerializer.addAttribute(Ostrel::DWFString(zAttribute), zRefs);
        }
    }

private:
    // Visits the base elements breadth first, each reached element once per path but
    // expanded once; stops when fVisit returns true.
    template <class F>
    void _walkBases(F fVisit);
};

// The elements graphics instances can show: features and objects.
class DWFRenderable : public DWFContentElement {
public:
    ~DWFRenderable() override {}

protected:
    DWFRenderable(const Ostrel::DWFString& zId = Ostrel::DWFString(), DWFContent* pContent = nullptr)
        : DWFContentElement(zId, pContent) {}
};

}  // namespace Parvane
