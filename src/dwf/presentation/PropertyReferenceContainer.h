#pragma once
// DWFPropertyReferenceContainer: the owned, ordered property references of a view.
#include <cstddef>
#include <vector>

#include "dwf/package/XMLSerializable.h"
#include "ostrel/Iterator.h"

namespace Parvane {

class DWFPropertyReference;

// Holds property references in insertion order; a reference arriving with the non-empty id
// of a held one takes its place and the held one is deleted. Lookups by id walk the list.
// Every held reference is owned and deleted with the container.
class DWFPropertyReferenceContainer {
public:
    typedef Ostrel::DWFIterator<DWFPropertyReference*> tPropertyReferenceIterator;

    DWFPropertyReferenceContainer();
    // Deletes every held reference. Never throws.
    virtual ~DWFPropertyReferenceContainer();

    DWFPropertyReferenceContainer(const DWFPropertyReferenceContainer&) = delete;
    DWFPropertyReferenceContainer& operator=(const DWFPropertyReferenceContainer&) = delete;

    // Appends pReference, or puts it in the place of the first held reference with the same
    // non-empty id. A reference already held stays where it is. DWFInvalidArgumentException
    // "A non-null property reference must be provided".
    virtual void addPropertyReference(DWFPropertyReference* pReference);
    // A new iterator over a copy of the references in order; the caller deletes it.
    virtual tPropertyReferenceIterator* getPropertyReferences();
    // Takes pReference out of the list and deletes it when bDelete is set. A null reference,
    // or one this container does not hold, is ignored.
    virtual void removePropertyReference(DWFPropertyReference* pReference, bool bDelete);

protected:
    // Writes "PropertyReferences" (see DWFWriteList).
    class _Serializer : public DWFXMLSerializable {
    public:
        explicit _Serializer(DWFPropertyReferenceContainer& rContainer) : _rContainer(rContainer) {}
        void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

    private:
        DWFPropertyReferenceContainer& _rContainer;
    };

    DWFXMLSerializable& _propertyReferenceListSerializer() { return _oReferenceSerializer; }

private:
    std::vector<DWFPropertyReference*> _oReferences;
    _Serializer _oReferenceSerializer;
};

}  // namespace Parvane
