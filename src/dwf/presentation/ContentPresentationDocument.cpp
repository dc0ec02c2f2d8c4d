/*
 * Makes a presentation document both the container of its presentations and the reader that fills
 * it. The reader calls the provide hooks for each presentation, view and node it builds; the
 * document files presentations and records views and nodes under their ids. Before the reader adds
 * an object that replaces a held one with the same id, the replaced object and everything under it
 * is dropped from the lists and indexes. Each record keeps std::list iterators to its own
 * positions, which stay valid while other entries come and go, so forgetting an object erases
 * exactly its entries.
 */
#include "dwf/presentation/ContentPresentationDocument.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "dwf/package/XMLVocabulary.h"
#include "dwf/presentation/ContentPresentation.h"
#include "dwf/presentation/ContentPresentationModelViewNode.h"
#include "dwf/presentation/ContentPresentationNode.h"
#include "dwf/presentation/ContentPresentationReferenceNode.h"
#include "dwf/presentation/ContentPresentationView.h"
#include "ostrel/Exception.h"
#include "ostrel/String.h"
#include "ostrel/VectorIterator.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

namespace {

// Every element an iterator yields; the iterator is deleted.
template <class T>
std::vector<T> drain(DWFIterator<T>* pIterator) {
    // The unique_ptr deletes the iterator even when push_back throws; a null iterator yields an
    // empty vector.
    std::unique_ptr<DWFIterator<T> > oIterator(pIterator);
    std::vector<T> oItems;
    for (; oIterator && oIterator->valid(); oIterator->next()) {
        oItems.push_back(oIterator->get());
    }
    return oItems;
}

}  // namespace

DWFContentPresentationDocument::DWFContentPresentationDocument(DWFPackageReader* pPackageReader)
    : DWFContentPresentationReader(pPackageReader, DWFContentPresentationReader::kProvideAll),
      _oDocumentSerializer(*this),
      _fVersion(1.0f),
      _pPackageReader(pPackageReader) {}

DWFString DWFContentPresentationDocument::_versionText(float fVersion) {
    char zText[64];
    // Two significant digits, and '#' keeps the point and trailing zero: 1.0 is written "1.0", not
    // "1".
    std::snprintf(zText, sizeof(zText), "%#0.2g", double(fVersion));
    // A decimal-comma locale would write "1,0".
    DWFString::RepairDecimalSeparators(zText);
    return DWFString(zText);
}

void DWFContentPresentationDocument::_Serializer::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // Only the presentation form writes the root; every other form writes nothing here.
    if ((nFlags & ePresentation) == 0) {
        return;
    }
    // The element is prefixed only when the descriptor form is requested as well; otherwise the
    // prefix is empty.
    const DWFString zPrefix = (nFlags & eDescriptor) ? namespaceXML(nFlags) : DWFString();
    rSerializer.startElement(DWFXMLVocabulary::Element::ContentPresentation, zPrefix);
    rSerializer.addAttribute(DWFXMLVocabulary::Attribute::version, _versionText(_rDocument._fVersion));
    _rDocument._presentationListSerializer().serializeXML(rSerializer, nFlags);
    rSerializer.endElement();
}

// ---------------------------------------------------------------------------------------------
// Reading

DWFContentPresentationDocument::tNodeIterator* DWFContentPresentationDocument::getNodes() {
    // A snapshot, so nodes read or forgotten later do not disturb an iterator the caller holds.
    const std::vector<DWFContentPresentationNode*> oNodes(_oNodesRead.begin(), _oNodesRead.end());
    return new DWFVectorIterator<DWFContentPresentationNode*>(oNodes);
}

DWFContentPresentationNode* DWFContentPresentationDocument::findNode(const DWFString& zId) const {
    const auto iEntry = _oNodeIndex.find(zId);
    // The last entry is the latest read under the id: with two nodes "n" in different views, the
    // later one is returned.
    return iEntry == _oNodeIndex.end() || iEntry->second.empty() ? nullptr : iEntry->second.back();
}

DWFContentPresentationView* DWFContentPresentationDocument::findView(const DWFString& zId) const {
    const auto iEntry = _oViewIndex.find(zId);
    return iEntry == _oViewIndex.end() || iEntry->second.empty() ? nullptr : iEntry->second.back();
}

DWFContentPresentation* DWFContentPresentationDocument::providePresentation(DWFContentPresentation* pPresentation) {
    if (pPresentation != nullptr) {
        // Filing it deletes a held presentation with the same id, and all read under it.
        DWFContentPresentation* pHeld = heldPresentation(pPresentation->getID());
        // The same pointer handed over again is already held and keeps its place, so nothing is
        // forgotten.
        if (pHeld != nullptr && pHeld != pPresentation) {
            _forgetPresentation(pHeld);
        }
    }
    // Called for null as well, so addPresentation raises its exception.
    addPresentation(pPresentation, true);
    return pPresentation;
}

DWFContentPresentationView* DWFContentPresentationDocument::provideView(DWFContentPresentationView* pView) {
    if (pView == nullptr) {
        return pView;
    }
    // The reader adds the view to the current presentation, which deletes a held view with
    // the same id.
    if (DWFContentPresentation* pPresentation = _currentPresentation()) {
        DWFContentPresentationView* pHeld = pPresentation->heldView(pView->getID());
        if (pHeld != nullptr && pHeld != pView) {
            _forgetTree(pHeld);
        }
    }
    // A view handed over again is first dropped from the index, so it keeps a single entry.
    _forgetViewEntry(pView);
    tViewList& rViews = _oViewIndex[pView->getID()];
    rViews.push_back(pView);
    try {
        _oViewEntries[pView] = _tViewEntry{pView->getID(), std::prev(rViews.end())};
    } catch (...) {
        // Undoes the push_back when the entry map cannot grow, so the index and the entries always
        // match.
        rViews.pop_back();
        throw;
    }
    return pView;
}

DWFContentPresentationNode* DWFContentPresentationDocument::provideNode(DWFContentPresentationNode* pNode) {
    _recordNode(pNode);
    return pNode;
}

DWFContentPresentationReferenceNode* DWFContentPresentationDocument::provideReferenceNode(
    DWFContentPresentationReferenceNode* pNode) {
    _recordNode(pNode);
    return pNode;
}

DWFContentPresentationModelViewNode* DWFContentPresentationDocument::provideModelViewNode(
    DWFContentPresentationModelViewNode* pNode) {
    _recordNode(pNode);
    return pNode;
}

void DWFContentPresentationDocument::_discarding(DWFContentPresentation* pPresentation) {
    _forgetPresentation(pPresentation);
}

void DWFContentPresentationDocument::_discarding(DWFContentPresentationView* pView) { _forgetTree(pView); }

void DWFContentPresentationDocument::_discarding(DWFContentPresentationNode* pNode) { _forgetTree(pNode); }

void DWFContentPresentationDocument::_forgetReplacedNode(DWFContentPresentationNode* pNode) {
    // The container the reader adds pNode to; with none there is nothing it could replace.
    DWFContentPresentationNodeContainer* pParent = _currentContainer();
    if (pParent == nullptr) {
        return;
    }
    DWFContentPresentationNode* pHeld = pParent->heldNode(pNode->getID());
    if (pHeld != nullptr && pHeld != pNode) {
        _forgetTree(pHeld);
    }
}

void DWFContentPresentationDocument::_recordNode(DWFContentPresentationNode* pNode) {
    if (pNode == nullptr) {
        return;
    }
    // Must come before pNode is listed, since the replaced tree's walk forgets every node found
    // under it.
    _forgetReplacedNode(pNode);
    // A node handed over again is listed at its latest place only.
    _forgetNodeEntry(pNode);
    _oNodesRead.push_back(pNode);
    const tNodeList::iterator iRead = std::prev(_oNodesRead.end());
    // Nested undo in reverse order: a throw leaves pNode in neither the reading list nor the
    // index.
    try {
        tNodeList& rIndexed = _oNodeIndex[pNode->getID()];
        rIndexed.push_back(pNode);
        try {
            _oNodeEntries[pNode] = _tNodeEntry{iRead, pNode->getID(), std::prev(rIndexed.end())};
        } catch (...) {
            rIndexed.pop_back();
            throw;
        }
    } catch (...) {
        _oNodesRead.erase(iRead);
        throw;
    }
}

void DWFContentPresentationDocument::_forgetNodeEntry(const DWFContentPresentationNode* pNode) noexcept {
    const auto iEntry = _oNodeEntries.find(pNode);
    if (iEntry == _oNodeEntries.end()) {
        return;
    }
    _oNodesRead.erase(iEntry->second.iRead);
    const auto iIndex = _oNodeIndex.find(iEntry->second.zId);
    if (iIndex != _oNodeIndex.end()) {
        // Erases by the stored position, so other nodes under the same id keep theirs; an emptied
        // id leaves the map.
        iIndex->second.erase(iEntry->second.iIndexed);
        if (iIndex->second.empty()) {
            _oNodeIndex.erase(iIndex);
        }
    }
    _oNodeEntries.erase(iEntry);
}

void DWFContentPresentationDocument::_forgetViewEntry(const DWFContentPresentationView* pView) noexcept {
    const auto iEntry = _oViewEntries.find(pView);
    if (iEntry == _oViewEntries.end()) {
        return;
    }
    const auto iIndex = _oViewIndex.find(iEntry->second.zId);
    if (iIndex != _oViewIndex.end()) {
        iIndex->second.erase(iEntry->second.iIndexed);
        if (iIndex->second.empty()) {
            _oViewIndex.erase(iIndex);
        }
    }
    _oViewEntries.erase(iEntry);
}

void DWFContentPresentationDocument::_forgetTree(DWFContentPresentationNodeContainer* pRoot) noexcept {
    if (pRoot == nullptr) {
        return;
    }
    try {
        // Iterative, so a deep tree costs no stack.
        std::vector<DWFContentPresentationNodeContainer*> oPending(1, pRoot);
        while (!oPending.empty()) {
            DWFContentPresentationNodeContainer* pContainer = oPending.back();
            oPending.pop_back();
            // Nodes and views have separate indexes; any other container is only walked for its
            // children.
            if (const DWFContentPresentationNode* pNode = dynamic_cast<DWFContentPresentationNode*>(pContainer)) {
                _forgetNodeEntry(pNode);
            } else if (const DWFContentPresentationView* pView = dynamic_cast<DWFContentPresentationView*>(pContainer)) {
                _forgetViewEntry(pView);
            }
            // The live tree is walked, so this has to run before the reader or container deletes
            // it.
            for (DWFContentPresentationNode* pChild : drain(pContainer->getNodes())) {
                oPending.push_back(pChild);
            }
        }
    } catch (...) {
        // Without room to walk the tree, nothing found here may be trusted.
        _forgetAll();
    }
}

void DWFContentPresentationDocument::_forgetAll() noexcept {
    _oNodesRead.clear();
    _oNodeEntries.clear();
    _oNodeIndex.clear();
    _oViewEntries.clear();
    _oViewIndex.clear();
}

void DWFContentPresentationDocument::_forgetPresentation(DWFContentPresentation* pPresentation) noexcept {
    if (pPresentation == nullptr) {
        return;
    }
    try {
        // A presentation has no entry of its own; only its views and their nodes are indexed.
        for (DWFContentPresentationView* pView : drain(pPresentation->getViews())) {
            _forgetTree(pView);
        }
    } catch (...) {
        _forgetAll();
    }
}

void DWFContentPresentationDocument::_clearDocument() {
    // drain copies the list first, since removePresentation changes it during the loop.
    for (DWFContentPresentation* pPresentation : drain(getPresentations())) {
        removePresentation(pPresentation, true);
    }
    // Removal leaves the indexes untouched, so they are emptied separately.
    _forgetAll();
}

}  // namespace Parvane
