#pragma once
// DWFContentPresentationModelViewNode: a node standing for a saved view of the 3D model.
#include <map>
#include <memory>

#include "dwf/package/XMLNamespace.h"
#include "dwf/presentation/ContentPresentationReferenceNode.h"
#include "dwf/presentation/ModelScene.h"
#include "ostrel/String.h"

namespace Parvane {

// A reference node that is also the recorded scene of its view. Every change reaching it
// is checked and queued here, keeping the scene's instance elements well nested: a change
// for an instance needs an open instance; a change for the whole view (camera, cutting
// planes, display mode) closes the open instance first and remembers it as suspended, and
// the next change for an instance reopens it. It also carries extra namespaces for the
// user attributes of its changes and reset flags for the consumer of the presentation.
class DWFContentPresentationModelViewNode : public DWFContentPresentationReferenceNode, public DWFModelScene {
public:
    // Note the order: the label first, the id second.
    explicit DWFContentPresentationModelViewNode(const Ostrel::DWFString& zLabel = Ostrel::DWFString(),
                                                 const Ostrel::DWFString& zId = Ostrel::DWFString());
    ~DWFContentPresentationModelViewNode() override {}

    // Queues a handed-over change after checking it. DWFTypeMismatchException "Bad handler
    // observed - this handler cannot modify the scene." for a handler that is no scene
    // change; DWFIllegalStateException "There is no currently instance to receive this
    // change" for a change needing an instance when none is open or suspended (nothing is
    // queued). A change queued already is not queued again. The tag is ignored.
    void notify(BBaseOpcodeHandler* pHandler, int nTag) override;

    // Replays the queued changes into rScene between its open and close; colour, matrix,
    // visibility and cutting plane changes are handed over as copies, so each scene owns
    // its own. DWFTypeMismatchException for a change of an unknown class.
    virtual void getModelSceneChanges(DWFModelScene& rScene);
    virtual unsigned int getResetFlags() const { return _nResetFlags; }
    // Takes over copies of the other node's changes (closing an open instance of this node
    // first) and ORs its reset flags into these. The other node is unchanged.
    virtual void insertSceneChanges(const DWFContentPresentationModelViewNode& rNode);
    virtual void setResetFlags(unsigned int nFlags) { _nResetFlags = nFlags; }

    // Declares an extra namespace, written on the node's element. DWFUnexpectedException
    // "This namespace has already been defined." for a namespace text declared before; the
    // checks of DWFXMLNamespace.
    const Ostrel::DWFXMLNamespaceBase& addNamespace(const Ostrel::DWFString& zNamespace,
                                                    const Ostrel::DWFString& zXMLNS) override;

    using Ostrel::DWFXMLBuildable::parseAttributeList;
    // The reference node's attributes, then the first "resetFlags" (a decimal integer; no
    // digits give 0, values beyond 32 bits are clamped) and the "xmlns:" declarations the
    // node's element carries (the first of each prefix, with a value), as addNamespace.
    void parseAttributeList(const char** ppAttributeList) override;

    // Presentation form: "ModelViewNode" (not opened with eElementOpen) with the namespace
    // declarations, "resetFlags" when not 0, the reference and node attributes, "Nodes" and
    // the "ModelScene". Any other form is the reference node's.
    // (The node's walk; the scene's own serializeXML is not what a node writer means.)
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

protected:
    void _serializeHead(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;
    void _serializeTail(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

    // Checks a change and queues what must come before it (a close marker, or the opener of
    // a suspended instance).
    void _preProcessHandler(DWFModelSceneChangeHandler* pChange);

private:
    // Queues a change that passed _preProcessHandler.
    void _queue(DWFModelSceneChangeHandler* pChange);

    std::map<Ostrel::DWFString, std::unique_ptr<DWFXMLNamespace> > _oNamespaces;
    unsigned int _nResetFlags;
    bool _bInstanceSuspended;
    Ostrel::DWFString _zSuspendedInstanceID;
};

}  // namespace Parvane
