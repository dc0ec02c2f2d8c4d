#pragma once
// DWFContentPresentationNodeContainer: the owned, ordered nodes of a view or of a parent node.
#include <cstddef>

#include "dwf/package/XMLSerializable.h"
#include "dwf/presentation/utility/IdIndexedList.h"
#include "ostrel/Iterator.h"

namespace Parvane {

class DWFContentPresentationNode;

// Holds nodes in insertion order, indexed by the id each had when it was placed. A node
// arriving with the non-empty id of a held node takes that node's place, and the held node
// is deleted. Every held node is owned and deleted with the container.
class DWFContentPresentationNodeContainer {
public:
    typedef Ostrel::DWFIterator<DWFContentPresentationNode*> tNodeIterator;

    DWFContentPresentationNodeContainer();
    // Deletes every held node. Never throws.
    virtual ~DWFContentPresentationNodeContainer();

    DWFContentPresentationNodeContainer(const DWFContentPresentationNodeContainer&) = delete;
    DWFContentPresentationNodeContainer& operator=(const DWFContentPresentationNodeContainer&) = delete;

    // Appends pNode, or puts it in the place of the held node with the same non-empty id.
    // A node already held stays where it is. DWFInvalidArgumentException
    // "A non-null node must be provided".
    virtual void addNode(DWFContentPresentationNode* pNode);
    // Inserts pNode before the node at nIndex (at the end for the count), replacing a held
    // node with the same non-empty id; a replaced node standing before nIndex lowers it by
    // one. DWFInvalidArgumentException "A non-null node must be provided";
    // DWFUnexpectedException "The insertion index is larger than the vector size" when the
    // adjusted index lies beyond the list, before anything changes.
    virtual void insertAt(DWFContentPresentationNode* pNode, std::size_t nIndex);
    // A new iterator over a copy of the nodes in order; the caller deletes it.
    virtual tNodeIterator* getNodes();
    // Takes pNode out of the list and the index and clears its container; deletes it when
    // bDelete is set. A null node, or one this container does not hold, is ignored.
    virtual void removeNode(DWFContentPresentationNode* pNode, bool bDelete);
    // The node held under the non-empty id zId (the one an add with that id replaces), or
    // null.
    DWFContentPresentationNode* heldNode(const Ostrel::DWFString& zId) const { return _oNodes.heldUnder(zId); }

protected:
    // Writes "Nodes" (see DWFWriteList).
    class _Serializer : public DWFXMLSerializable {
    public:
        explicit _Serializer(DWFContentPresentationNodeContainer& rContainer) : _rContainer(rContainer) {}
        void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

    private:
        DWFContentPresentationNodeContainer& _rContainer;
    };

    // The writer of the node list.
    DWFXMLSerializable& _nodeListSerializer() { return _oNodeSerializer; }
    std::size_t _nodeCount() const { return _oNodes.size(); }
    DWFContentPresentationNode* _nodeAt(std::size_t nIndex) const { return _oNodes.at(nIndex); }

private:
    DWFIdIndexedList<DWFContentPresentationNode> _oNodes;
    _Serializer _oNodeSerializer;
};

}  // namespace Parvane
