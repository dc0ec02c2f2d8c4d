#pragma once
// DWFContentPresentationView: one view of a presentation, with its property references and
// its tree of nodes.
#include "dwf/package/XMLSerializable.h"
#include "dwf/presentation/ContentPresentationNodeContainer.h"
#include "dwf/presentation/PropertyReferenceContainer.h"
#include "ostrel/String.h"
#include "ostrel/XMLBuildable.h"

namespace Parvane {

class DWFContentPresentationViewContainer;

// A view: an id, a label, the property set or property schema its property references are
// taken from (never both), the useDefaultPropertyIfMissing and hidden flags, its owned
// property references and its owned top-level nodes.
class DWFContentPresentationView : public DWFPropertyReferenceContainer,
                                   public DWFContentPresentationNodeContainer,
                                   public Ostrel::DWFXMLBuildable,
                                   public DWFXMLSerializable {
public:
    // Note the order: the label first, the id second.
    explicit DWFContentPresentationView(const Ostrel::DWFString& zLabel = Ostrel::DWFString(),
                                        const Ostrel::DWFString& zId = Ostrel::DWFString());
    ~DWFContentPresentationView() override {}

    // DWFInvalidArgumentException "A null id cannot be assigned to a content presentation
    // view" for an empty id; the old id stays.
    virtual void setID(const Ostrel::DWFString& zId);
    virtual const Ostrel::DWFString& getID() const { return _zId; }
    virtual void setLabel(const Ostrel::DWFString& zLabel) { _zLabel = zLabel; }
    virtual const Ostrel::DWFString& getLabel() const { return _zLabel; }
    // Stores the set id and the flag and empties the schema id. DWFInvalidArgumentException
    // "Property Set ID cannot be NULL" for an empty id, with nothing changed.
    virtual void setPropertySetID(const Ostrel::DWFString& zSetID, bool bUseDefaultPropertyIfMissing = true);
    virtual const Ostrel::DWFString& getPropertySetID() const { return _zSetID; }
    // Stores the schema id and the flag and empties the set id. DWFInvalidArgumentException
    // "Property Schema ID cannot be NULL" for an empty id, with nothing changed.
    virtual void setPropertySchemaID(const Ostrel::DWFString& zSchemaID, bool bUseDefaultPropertyIfMissing = false);
    virtual const Ostrel::DWFString& getPropertySchemaID() const { return _zSchemaID; }
    virtual bool getUseDefaultPropertyIfMissing() const { return _bUseDefaultPropertyIfMissing; }
    virtual void setHidden(bool bHidden) { _bHidden = bHidden; }
    virtual bool getHidden() const { return _bHidden; }
    // The view container (in practice the presentation) holding the view, or null.
    virtual DWFContentPresentationViewContainer* getContainer() const { return _pContainer; }

    using Ostrel::DWFXMLBuildable::parseAttributeList;
    // "id", "label", "hidden" (exactly "true"), then "setId" (flag defaulting to true) and
    // "schemaId" (flag defaulting to false), applied in that order after the list, so with
    // both the schema id remains. Exact names, first occurrence. DWFInvalidArgumentException
    // "No attributes provided" for null, and the setters' failures.
    void parseAttributeList(const char** ppAttributeList) override;

    // Presentation form: "View" with its attributes, then "PropertyReferences" and "Nodes".
    // Any other form is handed to the references and the nodes unchanged.
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

private:
    friend class DWFContentPresentationViewContainer;

    Ostrel::DWFString _zId;
    Ostrel::DWFString _zLabel;
    Ostrel::DWFString _zSetID;
    Ostrel::DWFString _zSchemaID;
    bool _bUseDefaultPropertyIfMissing;
    bool _bHidden;
    DWFContentPresentationViewContainer* _pContainer;
};

}  // namespace Parvane
