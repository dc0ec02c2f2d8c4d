#include "dwf/presentation/ContentPresentationNodeContainer.h"

#include <vector>

#include "dwf/package/XMLVocabulary.h"
#include "dwf/presentation/ContentPresentationNode.h"
#include "dwf/presentation/utility/IdIndexedList.h"
#include "dwf/presentation/utility/ListWriter.h"
#include "ostrel/Exception.h"

using namespace Ostrel;

namespace Parvane {

namespace {

void requireNode(const DWFContentPresentationNode* pNode, const char* zFunction) {
    if (pNode == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"A non-null node must be provided", zFunction);
    }
}

}  // namespace

DWFContentPresentationNodeContainer::DWFContentPresentationNodeContainer() : _oNodeSerializer(*this) {}

DWFContentPresentationNodeContainer::~DWFContentPresentationNodeContainer() {
    // Each node's children are taken from it before it is deleted, so deleting a tree takes
    // no call per level, however deep the tree is nested. A node whose children could not be
    // listed (no memory) keeps them and deletes them itself.
    std::vector<DWFContentPresentationNode*> oGoing;
    DWFIdIndexedList<DWFContentPresentationNode>* pList = &_oNodes;
    for (std::size_t nAt = 0;; ++nAt) {
        const std::size_t nBefore = oGoing.size();
        try {
            for (std::size_t i = 0; i < pList->size(); ++i) {
                oGoing.push_back(pList->at(i));
            }
            pList->release();
        } catch (...) {
            oGoing.resize(nBefore);
        }
        if (nAt == oGoing.size()) {
            break;
        }
        pList = &oGoing[nAt]->_oNodes;
    }
    for (DWFContentPresentationNode* pNode : oGoing) {
        delete pNode;
    }
    _oNodes.clear([](DWFContentPresentationNode* pNode) { delete pNode; });
}

void DWFContentPresentationNodeContainer::addNode(DWFContentPresentationNode* pNode) {
    requireNode(pNode, "Parvane::DWFContentPresentationNodeContainer::addNode");
    // A node added again keeps its place; disposing of "the held node" would delete it.
    if (_oNodes.holds(pNode)) {
        return;
    }
    const DWFString zId = pNode->getID();
    std::size_t nPosition = _oNodes.size();
    DWFContentPresentationNode* pHeld = _oNodes.heldUnder(zId);
    if (pHeld != nullptr) {
        nPosition = _oNodes.position(pHeld);
        _oNodes.remove(pHeld);
        delete pHeld;
    }
    pNode->_pContainer = this;
    _oNodes.insert(pNode, nPosition, zId);
}

void DWFContentPresentationNodeContainer::insertAt(DWFContentPresentationNode* pNode, std::size_t nIndex) {
    requireNode(pNode, "Parvane::DWFContentPresentationNodeContainer::insertAt");
    if (_oNodes.holds(pNode)) {
        return;
    }
    const DWFString zId = pNode->getID();
    DWFContentPresentationNode* pHeld = _oNodes.heldUnder(zId);
    std::size_t nCountAfter = _oNodes.size();
    if (pHeld != nullptr) {
        if (_oNodes.position(pHeld) < nIndex) {
            --nIndex;
        }
        --nCountAfter;
    }
    // Checked before the held node goes, so a refused insertion loses no node.
    if (nIndex > nCountAfter) {
        OSTREL_THROW(DWFUnexpectedException, u"The insertion index is larger than the vector size",
                     "Parvane::DWFContentPresentationNodeContainer::insertAt");
    }
    if (pHeld != nullptr) {
        _oNodes.remove(pHeld);
        delete pHeld;
    }
    pNode->_pContainer = this;
    _oNodes.insert(pNode, nIndex, zId);
}

DWFContentPresentationNodeContainer::tNodeIterator* DWFContentPresentationNodeContainer::getNodes() {
    return _oNodes.iterator();
}

void DWFContentPresentationNodeContainer::removeNode(DWFContentPresentationNode* pNode, bool bDelete) {
    if (pNode == nullptr || !_oNodes.remove(pNode)) {
        return;
    }
    // Cleared so that a removed node never leads upwards to a container it has left.
    pNode->_pContainer = nullptr;
    if (bDelete) {
        delete pNode;
    }
}

void DWFContentPresentationNodeContainer::_Serializer::serializeXML(DWFXMLSerializer& rSerializer,
                                                                    unsigned int nFlags) {
    DWFWriteList(rSerializer, nFlags, *this, DWFXMLVocabulary::Element::Nodes, _rContainer._oNodes.size(),
                 [this](std::size_t i) { return _rContainer._oNodes.at(i); });
}

}  // namespace Parvane
