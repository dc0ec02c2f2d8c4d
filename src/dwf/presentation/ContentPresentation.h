#pragma once
// DWFContentPresentation: a named set of views over the package content.
#include "dwf/package/XMLSerializable.h"
#include "dwf/presentation/ContentPresentationViewContainer.h"
#include "ostrel/Ownable.h"
#include "ostrel/String.h"
#include "ostrel/XMLBuildable.h"

namespace Parvane {

class DWFContentPresentationContainer;

// A presentation: an id, a label and its owned views. It can be owned or only observed by
// the presentation container it is added to, and tells its observers when it is deleted.
class DWFContentPresentation : public DWFContentPresentationViewContainer,
                               public Ostrel::DWFXMLBuildable,
                               public DWFXMLSerializable,
                               public Ostrel::DWFOwnable {
public:
    // Note the order: the label first, the id second. An empty id is given one when the
    // presentation is first written.
    explicit DWFContentPresentation(const Ostrel::DWFString& zLabel = Ostrel::DWFString(),
                                    const Ostrel::DWFString& zId = Ostrel::DWFString());
    // Tells the observers other than the owner that it is going, then deletes its views.
    ~DWFContentPresentation() override;

    // DWFInvalidArgumentException "A null id cannot be assigned to a content presentation"
    // for an empty id; the old id stays.
    virtual void setID(const Ostrel::DWFString& zId);
    virtual const Ostrel::DWFString& getID() const { return _zId; }
    virtual void setLabel(const Ostrel::DWFString& zLabel) { _zLabel = zLabel; }
    virtual const Ostrel::DWFString& getLabel() const { return _zLabel; }
    // The presentation container it was added to, or null.
    virtual DWFContentPresentationContainer* getContainer() const { return _pContainer; }

    using Ostrel::DWFXMLBuildable::parseAttributeList;
    // "id" (setID) and "label"; exact names, first occurrence. DWFInvalidArgumentException
    // "No attributes provided" for null.
    void parseAttributeList(const char** ppAttributeList) override;

    // Presentation form: "Presentation" with "id" and "label", then "Views". Any other form
    // is handed to the views unchanged.
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

private:
    friend class DWFContentPresentationContainer;

    Ostrel::DWFString _zId;
    Ostrel::DWFString _zLabel;
    DWFContentPresentationContainer* _pContainer;
};

}  // namespace Parvane
