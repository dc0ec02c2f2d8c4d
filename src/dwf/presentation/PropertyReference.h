#pragma once
// DWFPropertyReference: a property a view is about, named by set or schema, category and name.
#include "dwf/package/XMLSerializable.h"
#include "ostrel/String.h"
#include "ostrel/XMLBuildable.h"

namespace Parvane {

// Names one property by name and category, optionally narrowed to a property set id or a
// property schema id (never both), with a label for display. Written as an empty
// "PropertyReference" element of a presentation document.
class DWFPropertyReference : public Ostrel::DWFXMLBuildable, public DWFXMLSerializable {
public:
    explicit DWFPropertyReference(const Ostrel::DWFString& zId = Ostrel::DWFString());
    ~DWFPropertyReference() override {}

    using Ostrel::DWFXMLBuildable::parseAttributeList;
    // "id" applies at once; "setId", "schemaId", "name", "category", "label" are applied
    // together at the end (a present "setId" wins over "schemaId"). Exact names, first
    // occurrence. DWFInvalidArgumentException "No attributes provided" for null, and the
    // setters' failures.
    void parseAttributeList(const char** ppAttributeList) override;

    // Any id, the empty one included.
    virtual void setID(const Ostrel::DWFString& zId) { _zId = zId; }
    virtual const Ostrel::DWFString& getID() const { return _zId; }

    // Name, category and label; no set id, no schema id.
    // DWFInvalidArgumentException "A non-null property name must be provided".
    virtual void setReference(const Ostrel::DWFString& zName, const Ostrel::DWFString& zCategory,
                              const Ostrel::DWFString& zLabel = Ostrel::DWFString());
    // As setReference, narrowed to a property set; the schema id is emptied.
    // DWFInvalidArgumentException "A non-null property set id must be provided" first.
    virtual void setReferenceWithSetID(const Ostrel::DWFString& zSetID, const Ostrel::DWFString& zName,
                                       const Ostrel::DWFString& zCategory,
                                       const Ostrel::DWFString& zLabel = Ostrel::DWFString());
    // As setReference, narrowed to a property schema; the set id is emptied.
    // DWFInvalidArgumentException "A non-null property schema id must be provided" first.
    virtual void setReferenceWithSchemaID(const Ostrel::DWFString& zSchemaID, const Ostrel::DWFString& zName,
                                          const Ostrel::DWFString& zCategory,
                                          const Ostrel::DWFString& zLabel = Ostrel::DWFString());

    virtual const Ostrel::DWFString& getName() const { return _zName; }
    virtual const Ostrel::DWFString& getCategory() const { return _zCategory; }
    virtual const Ostrel::DWFString& getSetID() const { return _zSetID; }
    virtual const Ostrel::DWFString& getSchemaID() const { return _zSchemaID; }
    virtual const Ostrel::DWFString& getLabel() const { return _zLabel; }

    // Only the presentation form (ePresentation) writes; an empty id first receives the
    // serializer's next identifier and keeps it. With eElementOpen only the attributes.
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

private:
    Ostrel::DWFString _zId;
    Ostrel::DWFString _zName;
    Ostrel::DWFString _zCategory;
    Ostrel::DWFString _zSetID;
    Ostrel::DWFString _zSchemaID;
    Ostrel::DWFString _zLabel;
};

}  // namespace Parvane
