#pragma once
// DWFContentPresentationReader: turns a stored "ContentPresentation" document back into
// presentations, views, property references, nodes and model scenes.
#include <vector>

#include "dwf/package/reader/XMLElementBuilder.h"
#include "ostrel/XMLCallback.h"

namespace Parvane {

class DWFContentPresentation;
class DWFContentPresentationModelViewNode;
class DWFContentPresentationNode;
class DWFContentPresentationNodeContainer;
class DWFContentPresentationReferenceNode;
class DWFContentPresentationView;
class DWFModelSceneChangeHandler;
class DWFPackageReader;
class DWFPropertyReference;

// An XML callback that builds each element of a presentation document through its element
// builder and hands every finished object to a hook, keeping nothing: a presentation goes to
// providePresentation, a view to provideView and then into its presentation, a property
// reference into its view, a node into its view or parent node. The "ModelScene" of a model
// view node is replayed into that node through the scene's own recording operations, so a
// read scene is checked and queued exactly as a recorded one. An optional filter reader sees
// every object first; what it returns is what this reader's hook receives.
//
// The document is untrusted. When an exception leaves a callback, the objects the reader
// still holds (not yet handed over) are deleted and the reader goes back to its start state
// (depth 0, nothing current); the provider flags and the filter stay. resetReader does the
// same for a parse the parser itself gave up, and should run before a reader that may have
// been left mid-way reads another document.
class DWFContentPresentationReader : public Ostrel::DWFXMLCallback {
public:
    enum : unsigned int {
        kProvideVersion = 0x01,
        kProvidePresentations = 0x02,
        kProvideViews = 0x04,
        kProvidePropertyReferences = 0x08,
        kProvideNodes = 0x10,
        kProvideReferenceNodes = 0x20,
        kProvideModelViewNodes = 0x40,
        kProvideAll = 0xFF
    };

    // Elements nested deeper than this are refused (DWFOverflowException): the node trees
    // they would build are freed and written recursively.
    static const unsigned int kMaxElementDepth = 4096;

    // pPackageReader (not owned, may be null) is kept for deriving classes.
    explicit DWFContentPresentationReader(DWFPackageReader* pPackageReader = nullptr,
                                          unsigned int nProviderFlags = kProvideAll);
    // Deletes what an unfinished document left unhanded. Never throws.
    ~DWFContentPresentationReader() override;

    DWFContentPresentationReader(const DWFContentPresentationReader&) = delete;
    DWFContentPresentationReader& operator=(const DWFContentPresentationReader&) = delete;

    void notifyStartElement(const char* zName, const char** ppAttributeList) override;
    void notifyEndElement(const char* zName) override;
    void notifyStartNamespace(const char*, const char*) override {}
    void notifyEndNamespace(const char*) override {}
    void notifyCharacterData(const char*, int) override {}

    // The hooks. Each receives a finished object (after the filter has seen it) and returns
    // the object the reader goes on with. A presentation belongs to the hook from the call
    // on; a view, property reference or node returned is added to its parent, which owns it.
    virtual double provideVersion(double dVersion) { return dVersion; }
    virtual DWFContentPresentation* providePresentation(DWFContentPresentation* pPresentation) {
        return pPresentation;
    }
    virtual DWFContentPresentationView* provideView(DWFContentPresentationView* pView) { return pView; }
    virtual DWFPropertyReference* providePropertyReference(DWFPropertyReference* pReference) { return pReference; }
    virtual DWFContentPresentationNode* provideNode(DWFContentPresentationNode* pNode) { return pNode; }
    virtual DWFContentPresentationReferenceNode* provideReferenceNode(DWFContentPresentationReferenceNode* pNode) {
        return pNode;
    }
    virtual DWFContentPresentationModelViewNode* provideModelViewNode(DWFContentPresentationModelViewNode* pNode) {
        return pNode;
    }

    DWFContentPresentationReader* getFilter() const { return _pFilter; }
    // The filter (not owned, not deleted) sees every object first.
    void setFilter(DWFContentPresentationReader* pFilter) { _pFilter = pFilter; }
    unsigned int getProviderFlags() const { return _nProviderFlags; }

    // Back to the start state; objects not yet handed over are deleted (each once: a node
    // already added to a parent goes with the parent). Flags and filter stay.
    void resetReader() noexcept;

protected:
    DWFPackageReader* _packageReader() const { return _pPackageReader; }
    // What a finished view is added to, or null.
    DWFContentPresentation* _currentPresentation() const { return _pCurrentPresentation; }
    // What a finished node is added to (its view or parent node), or null. During the node
    // hooks it is already the node's parent.
    DWFContentPresentationNodeContainer* _currentContainer() const;

    // Told just before the reader deletes an object it built but never handed over, with
    // everything added to it so far. Nothing here; a deriving class that indexed parts of
    // it drops them.
    virtual void _discarding(DWFContentPresentation* /*pPresentation*/) {}
    virtual void _discarding(DWFContentPresentationView* /*pView*/) {}
    virtual void _discarding(DWFContentPresentationNode* /*pNode*/) {}

    DWFXMLElementBuilder _oElementBuilder;

private:
    // One open view or node: the container finished nodes go to, and the element depth at
    // which it was opened (so only its own end tag closes it).
    struct _tOpen {
        DWFContentPresentationNodeContainer* pContainer;
        DWFContentPresentationNode* pNode;  // null for the view
        unsigned int nDepth;
    };

    void _startElement(const char* zName, const char** ppAttributeList);
    void _endElement(const char* zName);
    void _startSceneElement(const char* zName, const char** ppAttributeList);
    void _endSceneElement(const char* zName);
    void _endNode();
    void _push(DWFContentPresentationNodeContainer* pContainer, DWFContentPresentationNode* pNode);
    // The innermost open node, or null.
    DWFContentPresentationNode* _currentNode() const;
    DWFContentPresentationModelViewNode* _currentModelViewNode() const;
    // Replaces the current change; one still held and never queued is deleted.
    void _setCurrentChange(DWFModelSceneChangeHandler* pChange);
    void _addUserAttributes(const char** ppAttributeList);
    void _channel(const char** ppAttributeList);

    double _provideVersion(double dVersion);
    DWFContentPresentation* _providePresentation(DWFContentPresentation* pPresentation);
    DWFContentPresentationView* _provideView(DWFContentPresentationView* pView);
    DWFPropertyReference* _providePropertyReference(DWFPropertyReference* pReference);
    DWFContentPresentationNode* _provideNode(DWFContentPresentationNode* pNode);
    DWFContentPresentationReferenceNode* _provideReferenceNode(DWFContentPresentationReferenceNode* pNode);
    DWFContentPresentationModelViewNode* _provideModelViewNode(DWFContentPresentationModelViewNode* pNode);

    DWFPackageReader* _pPackageReader;
    unsigned int _nProviderFlags;
    DWFContentPresentationReader* _pFilter;
    DWFContentPresentation* _pCurrentPresentation;
    DWFContentPresentationView* _pCurrentView;
    DWFPropertyReference* _pCurrentPropertyReference;
    std::vector<_tOpen> _oOpen;
    // Planes of the open "CuttingPlane": at most the announced count, grown as they arrive.
    int _nPlaneCount;
    std::vector<float> _oPlanes;
    DWFModelSceneChangeHandler* _pCurrentChange;
};

}  // namespace Parvane
