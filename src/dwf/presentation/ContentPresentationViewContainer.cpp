/*
 * Owns a presentation's views in order, indexed by the id each had when placed. addView appends a
 * view or puts it in the place of the held view with the same id, deleting that one, and points
 * the view back at this container. removeView undoes the link and deletes on request. The
 * destructor deletes every held view, and _Serializer writes them by position through
 * DWFWriteList.
 */
#include "dwf/presentation/ContentPresentationViewContainer.h"

#include "dwf/package/XMLVocabulary.h"
#include "dwf/presentation/ContentPresentationView.h"
#include "dwf/presentation/utility/ListWriter.h"
#include "ostrel/Exception.h"

using namespace Ostrel;

namespace Parvane {

DWFContentPresentationViewContainer::DWFContentPresentationViewContainer() : _oViewSerializer(*this) {}

DWFContentPresentationViewContainer::~DWFContentPresentationViewContainer() {
    // Each held view is deleted once through the deleter.
    _oViews.clear([](DWFContentPresentationView* pView) { delete pView; });
}

void DWFContentPresentationViewContainer::addView(DWFContentPresentationView* pView) {
    if (pView == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"A non-null view must be provided",
                     "Parvane::DWFContentPresentationViewContainer::addView");
    }
    // Without this return, a held view looked up under its own id below would be deleted and then
    // inserted again.
    if (_oViews.holds(pView)) {
        return;
    }
    const DWFString zId = pView->getID();
    // Defaults to the end. Example: with A, B, C and B under "b", adding a new view with id "b"
    // takes position 1 and deletes B, giving A, new, C.
    std::size_t nPosition = _oViews.size();
    DWFContentPresentationView* pHeld = _oViews.heldUnder(zId);
    if (pHeld != nullptr) {
        nPosition = _oViews.position(pHeld);
        _oViews.remove(pHeld);
        delete pHeld;
    }
    pView->_pContainer = this;
    _oViews.insert(pView, nPosition, zId);
}

DWFContentPresentationViewContainer::tViewIterator* DWFContentPresentationViewContainer::getViews() {
    return _oViews.iterator();
}

void DWFContentPresentationViewContainer::removeView(DWFContentPresentationView* pView, bool bDelete) {
    if (pView == nullptr || !_oViews.remove(pView)) {
        return;
    }
    // Reached only when the view was held, so a foreign view's container is left untouched.
    pView->_pContainer = nullptr;
    if (bDelete) {
        delete pView;
    }
}

void DWFContentPresentationViewContainer::_Serializer::serializeXML(DWFXMLSerializer& rSerializer,
                                                                    unsigned int nFlags) {
    DWFWriteList(rSerializer, nFlags, *this, DWFXMLVocabulary::Element::Views, _rContainer._oViews.size(),
                 [this](std::size_t i) { return _rContainer._oViews.at(i); });
}

}  // namespace Parvane
