#pragma once
// DWFContentPresentationDocument: a stored "ContentPresentation" document and its presentations.
#include <list>
#include <map>
#include <unordered_map>

#include "dwf/package/XMLSerializable.h"
#include "dwf/presentation/ContentPresentationContainer.h"
#include "dwf/presentation/ContentPresentationReader.h"
#include "ostrel/Iterator.h"
#include "ostrel/String.h"

namespace Parvane {

class DWFPackageReader;

// The presentations of one presentation document (owned when added with ownership), the
// writer of its root element, and the reader that fills it: parsed as a presentation reader,
// the document files every presentation it is handed and indexes the views and nodes read,
// so they can be found by id. The document's version is 1.0 and is always written so.
class DWFContentPresentationDocument : public DWFContentPresentationContainer, public DWFContentPresentationReader {
public:
    typedef Ostrel::DWFIterator<DWFContentPresentationNode*> tNodeIterator;

    // pPackageReader: the package a document being read comes from (not owned; null when
    // writing). The reader part handles every element kind.
    explicit DWFContentPresentationDocument(DWFPackageReader* pPackageReader = nullptr);
    ~DWFContentPresentationDocument() override {}

    float version() const { return _fVersion; }
    DWFPackageReader* packageReader() const { return _pPackageReader; }

    // A new iterator over the nodes read (reference and model view nodes included), in the
    // order their elements ended, so a child comes before its parent; the caller deletes it.
    // A node the reading replaced (a sibling with the same id read later) is no longer
    // listed. The list follows the reading only: a caller who removes a node, view or
    // presentation afterwards must not use what it finds of it here.
    virtual tNodeIterator* getNodes();
    // The node or view read last under zId that is still held, or null.
    virtual DWFContentPresentationNode* findNode(const Ostrel::DWFString& zId) const;
    virtual DWFContentPresentationView* findView(const Ostrel::DWFString& zId) const;

    // The version is offered and not stored.
    double provideVersion(double dVersion) override { return dVersion; }
    // Files the presentation (owned). DWFInvalidArgumentException "A non-null presentation
    // must be provided" for null.
    DWFContentPresentation* providePresentation(DWFContentPresentation* pPresentation) override;
    // Indexes the view under its id.
    DWFContentPresentationView* provideView(DWFContentPresentationView* pView) override;
    // Lists the node and indexes it under its id.
    DWFContentPresentationNode* provideNode(DWFContentPresentationNode* pNode) override;
    DWFContentPresentationReferenceNode* provideReferenceNode(DWFContentPresentationReferenceNode* pNode) override;
    DWFContentPresentationModelViewNode* provideModelViewNode(DWFContentPresentationModelViewNode* pNode) override;

protected:
    // Writes the root in the presentation form only: "ContentPresentation" (prefixed only
    // with the descriptor form as well) with "version", then "Presentations". No XML
    // declaration and no namespace declarations.
    class _Serializer : public DWFXMLSerializable {
    public:
        explicit _Serializer(DWFContentPresentationDocument& rDocument) : _rDocument(rDocument) {}
        void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

    private:
        DWFContentPresentationDocument& _rDocument;
    };

    DWFXMLSerializable& _documentSerializer() { return _oDocumentSerializer; }

    // The version as the document writes it ("%#0.2g", whatever the user's locale).
    static Ostrel::DWFString _versionText(float fVersion);

    // Objects the reader deletes unhanded leave the lists and indexes first.
    void _discarding(DWFContentPresentation* pPresentation) override;
    void _discarding(DWFContentPresentationView* pView) override;
    void _discarding(DWFContentPresentationNode* pNode) override;

    // Deletes every presentation (owned ones) and empties the lists and indexes.
    void _clearDocument();

private:
    typedef std::list<DWFContentPresentationNode*> tNodeList;
    typedef std::list<DWFContentPresentationView*> tViewList;
    struct _tNodeEntry {
        tNodeList::iterator iRead;
        Ostrel::DWFString zId;
        tNodeList::iterator iIndexed;
    };
    struct _tViewEntry {
        Ostrel::DWFString zId;
        tViewList::iterator iIndexed;
    };

    void _recordNode(DWFContentPresentationNode* pNode);
    // Drops a held node with the same id from the container the reader adds pNode to: the
    // add deletes it, with its subtree.
    void _forgetReplacedNode(DWFContentPresentationNode* pNode);
    // Drops the view or node and everything under it from the lists and indexes.
    // (Never throws: when memory runs out, the lists and indexes are emptied instead.)
    void _forgetTree(DWFContentPresentationNodeContainer* pRoot) noexcept;
    void _forgetPresentation(DWFContentPresentation* pPresentation) noexcept;
    void _forgetNodeEntry(const DWFContentPresentationNode* pNode) noexcept;
    void _forgetViewEntry(const DWFContentPresentationView* pView) noexcept;
    void _forgetAll() noexcept;

    _Serializer _oDocumentSerializer;
    float _fVersion;
    DWFPackageReader* _pPackageReader;

    // Nodes in reading order; per id, the nodes and views read under it, the last one last.
    tNodeList _oNodesRead;
    std::unordered_map<const DWFContentPresentationNode*, _tNodeEntry> _oNodeEntries;
    std::map<Ostrel::DWFString, tNodeList> _oNodeIndex;
    std::unordered_map<const DWFContentPresentationView*, _tViewEntry> _oViewEntries;
    std::map<Ostrel::DWFString, tViewList> _oViewIndex;
};

}  // namespace Parvane
