/*
 * Holds a bookmark tree whose children are owned through raw pointers in each node's list. The
 * destructor flattens the tree into a work list instead of recursing, and addChild refuses null,
 * the node itself and a child it already holds. Reading takes the name and href attributes.
 * Writing emits one "Bookmark" element for the root, without its own name and href, and then walks
 * the descendants. Each descendant's element is opened with its name and href and closed again, so
 * nested bookmarks come out as nested elements.
 */
#include "dwf/package/Bookmark.h"

#include <algorithm>

#include "dwf/package/XMLVocabulary.h"
#include "dwf/package/utility/AttributeList.h"
#include "dwf/package/utility/TreeWalk.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

using A = DWFXMLVocabulary::Attribute;

DWFBookmark::~DWFBookmark() {
    // Level by level rather than recursively: a tree may be nested far deeper than the call
    // stack allows. Each bookmark's children are taken before it is deleted.
    std::vector<DWFBookmark*> oPending;
    // The swap empties this bookmark's own list, so no child is reachable from it twice.
    oPending.swap(_oChildren);
    while (!oPending.empty()) {
        DWFBookmark* pBookmark = oPending.back();
        oPending.pop_back();
        // Children are moved onto the work list before their parent is deleted. For a root with
        // child A, and A with child B: A is popped, B is queued, A is deleted, then B is popped
        // and deleted.
        oPending.insert(oPending.end(), pBookmark->_oChildren.begin(), pBookmark->_oChildren.end());
        // Emptied so that the deleted bookmark's own destructor finds no children and does no
        // further work.
        pBookmark->_oChildren.clear();
        delete pBookmark;
    }
}

void DWFBookmark::addChild(DWFBookmark* pChild) {
    // Taking this bookmark or one already held would delete it twice.
    if (pChild == nullptr || pChild == this ||
        std::find(_oChildren.begin(), _oChildren.end(), pChild) != _oChildren.end()) {
        // A refused child stays the caller's to delete.
        return;
    }
    _oChildren.push_back(pChild);
}

void DWFBookmark::parseAttributeList(const char** ppAttributeList) {
    if (ppAttributeList == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No attributes provided", "Parvane::DWFBookmark::parseAttributeList");
    }
    const DWFAttributeList oAttributes(ppAttributeList, DWFAttributeList::ePackagePrefixes);
    // An attribute that is absent leaves the field as it was.
    if (const char* z = oAttributes.find(A::name)) {
        _zName = DWFAttributeList::Text(z);
    }
    if (const char* z = oAttributes.find(A::href)) {
        _zHRef = DWFAttributeList::Text(z);
    }
}

void DWFBookmark::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // A root without children writes nothing at all, not even an empty element.
    if (_oChildren.empty()) {
        return;
    }
    const DWFString zPrefix = namespaceXML(nFlags);
    rSerializer.startElement(DWFXMLVocabulary::Element::Bookmark, zPrefix);
    _serializeChildren(rSerializer, zPrefix);
    rSerializer.endElement();
}

void DWFBookmark::_serializeChildren(DWFXMLSerializer& rSerializer, const DWFString& zPrefix) const {
    // The first callback opens an element carrying a child's name and href, and the second closes
    // one. Their pairing by the walk nests each child's descendants inside its element.
    walkDescendants(
        this, &DWFBookmark::_oChildren,
        [&](const DWFBookmark* pChild) {
            rSerializer.startElement(DWFXMLVocabulary::Element::Bookmark, zPrefix);
            rSerializer.addAttribute(A::name, pChild->_zName);
            rSerializer.addAttribute(A::href, pChild->_zHRef);
        },
        [&] { rSerializer.endElement(); });
}

}  // namespace Parvane
