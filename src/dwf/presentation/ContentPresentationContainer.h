#pragma once
// DWFContentPresentationContainer: the presentations of a presentation document.
#include <cstddef>

#include "dwf/package/XMLSerializable.h"
#include "dwf/presentation/utility/IdIndexedList.h"
#include "ostrel/Iterator.h"
#include "ostrel/Owner.h"

namespace Parvane {

class DWFContentPresentation;

// Holds presentations in insertion order, indexed by the id each had when it was placed. A
// presentation is owned when it was added with ownership; otherwise the container observes
// it and drops it when it is deleted elsewhere.
class DWFContentPresentationContainer : public Ostrel::DWFOwner {
public:
    typedef Ostrel::DWFIterator<DWFContentPresentation*> tPresentationIterator;
    typedef Ostrel::DWFConstIterator<DWFContentPresentation*> tPresentationConstIterator;

    DWFContentPresentationContainer();
    // Deletes the owned presentations and stops observing the others. Never throws.
    ~DWFContentPresentationContainer() override;

    DWFContentPresentationContainer(const DWFContentPresentationContainer&) = delete;
    DWFContentPresentationContainer& operator=(const DWFContentPresentationContainer&) = delete;

    // Nothing to do: ownership changes need no bookkeeping here.
    void onOwnershipLost(Ostrel::DWFOwnable* pOwnable) override;
    // A watched presentation is being deleted: it leaves the list and the index.
    void onOwnableDeleted(Ostrel::DWFOwnable* pOwnable) override;

    // Becomes the presentation's owner (bOwn) or one of its observers, then appends it or
    // puts it in the place of the held presentation with the same non-empty id (deleted when
    // owned, else no longer observed); its container becomes this one. A presentation
    // already held keeps its place. DWFInvalidArgumentException
    // "A non-null presentation must be provided".
    virtual void addPresentation(DWFContentPresentation* pPresentation, bool bOwn = true);
    // New iterators over a copy of the presentations in order; the caller deletes them.
    virtual tPresentationConstIterator* getPresentations() const;
    virtual tPresentationIterator* getPresentations();
    // Takes the presentation out of the list and the index and clears its container; then
    // deletes it (bDelete, owned), releases it (owned) or stops observing it. A null
    // presentation, or one this container does not hold, is ignored.
    virtual void removePresentation(DWFContentPresentation* pPresentation, bool bDelete);
    // The presentation held under the non-empty id zId (the one an add with that id
    // replaces), or null.
    DWFContentPresentation* heldPresentation(const Ostrel::DWFString& zId) const {
        return _oPresentations.heldUnder(zId);
    }

    std::size_t presentationCount() const { return _oPresentations.size(); }

protected:
    // Writes "Presentations" (see DWFWriteList).
    class _Serializer : public DWFXMLSerializable {
    public:
        explicit _Serializer(DWFContentPresentationContainer& rContainer) : _rContainer(rContainer) {}
        void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

    private:
        DWFContentPresentationContainer& _rContainer;
    };

    DWFXMLSerializable& _presentationListSerializer() { return _oPresentationSerializer; }

private:
    // Deletes an owned presentation, or stops observing one that is not.
    void _dispose(DWFContentPresentation* pPresentation);

    DWFIdIndexedList<DWFContentPresentation> _oPresentations;
    _Serializer _oPresentationSerializer;
};

}  // namespace Parvane
