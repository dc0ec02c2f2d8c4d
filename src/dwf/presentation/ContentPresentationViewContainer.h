#pragma once
// DWFContentPresentationViewContainer: the owned, ordered views of a presentation.
#include <cstddef>

#include "dwf/package/XMLSerializable.h"
#include "dwf/presentation/utility/IdIndexedList.h"
#include "ostrel/Iterator.h"

namespace Parvane {

class DWFContentPresentationView;

// Holds views in insertion order, indexed by the id each had when it was placed; a view
// arriving with the non-empty id of a held view takes its place and the held view is
// deleted. Every held view is owned and deleted with the container.
class DWFContentPresentationViewContainer {
public:
    typedef Ostrel::DWFIterator<DWFContentPresentationView*> tViewIterator;

    DWFContentPresentationViewContainer();
    // Deletes every held view. Never throws.
    virtual ~DWFContentPresentationViewContainer();

    DWFContentPresentationViewContainer(const DWFContentPresentationViewContainer&) = delete;
    DWFContentPresentationViewContainer& operator=(const DWFContentPresentationViewContainer&) = delete;

    // Appends pView, or puts it in the place of the held view with the same non-empty id;
    // the view's container becomes this one. A view already held stays where it is.
    // DWFInvalidArgumentException "A non-null view must be provided".
    virtual void addView(DWFContentPresentationView* pView);
    // A new iterator over a copy of the views in order; the caller deletes it.
    virtual tViewIterator* getViews();
    // Clears the view's container, takes it out of the list and the index, and deletes it
    // when bDelete is set. A null view, or one this container does not hold, is ignored.
    virtual void removeView(DWFContentPresentationView* pView, bool bDelete);
    // The view held under the non-empty id zId (the one an add with that id replaces), or
    // null.
    DWFContentPresentationView* heldView(const Ostrel::DWFString& zId) const { return _oViews.heldUnder(zId); }

protected:
    // Writes "Views" (see DWFWriteList).
    class _Serializer : public DWFXMLSerializable {
    public:
        explicit _Serializer(DWFContentPresentationViewContainer& rContainer) : _rContainer(rContainer) {}
        void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

    private:
        DWFContentPresentationViewContainer& _rContainer;
    };

    DWFXMLSerializable& _viewListSerializer() { return _oViewSerializer; }

private:
    DWFIdIndexedList<DWFContentPresentationView> _oViews;
    _Serializer _oViewSerializer;
};

}  // namespace Parvane
