#pragma once
// DWFPublishableSection: a publishable that becomes one section of a package.
#include <cstddef>
#include <vector>

#include "dwf/package/PropertyContainer.h"
#include "dwf/package/ResourceContainer.h"
#include "dwf/publisher/Publishable.h"
#include "ostrel/Iterator.h"
#include "ostrel/String.h"

namespace Parvane {

class DWFCoordinateSystem;
class DWFEmbeddedFont;
class DWFPublisher;

// The publishable side of a section: the strings the publisher gives the section (type,
// title, source, label, object id), the coordinate systems it moves to the section's graphic
// resource, resources of its own (DWFResourceContainer), properties (DWFPropertyContainer),
// and, through a subclass, extra publishable resources and embedded fonts.
class DWFPublishableSection : public DWFPublishable,
                              public DWFResourceContainer,
                              public DWFPropertyContainer {
public:
    // Walks a snapshot of a list of publishable resources; the caller deletes it.
    class ResourceIterator : public Ostrel::DWFIterator<DWFPublishableResource*>,
                             virtual public Ostrel::OstrelMemory {
    public:
        explicit ResourceIterator(const std::vector<DWFPublishableResource*>& rResources)
            : _oResources(rResources), _iCurrent(0) {}
        ~ResourceIterator() override {}

        void reset() override { _iCurrent = 0; }
        bool valid() override { return _iCurrent < _oResources.size(); }
        bool next() override {
            if (!valid()) {
                return false;
            }
            ++_iCurrent;
            return valid();
        }
        // DWFDoesNotExistException "No more elements" past the end.
        DWFPublishableResource*& get() override;

    private:
        std::vector<DWFPublishableResource*> _oResources;
        std::size_t _iCurrent;
    };

    typedef std::vector<DWFCoordinateSystem*> tCoordinateSystemList;

    // Stores the strings; the object id is a fresh identifier (plain form).
    DWFPublishableSection(const Ostrel::DWFString& zType, const Ostrel::DWFString& zTitle,
                          const Ostrel::DWFString& zSourceProvider,
                          const Ostrel::DWFString& zSourceObjectID,
                          const Ostrel::DWFString& zSourceHRef, const Ostrel::DWFString& zLabel);
    // Deletes the coordinate systems still in the list.
    ~DWFPublishableSection() override;

    DWFPublishableSection(const DWFPublishableSection&) = delete;
    DWFPublishableSection& operator=(const DWFPublishableSection&) = delete;

    // Has the publisher make this section and its resources.
    virtual void publish(DWFPublisher& rPublisher) = 0;

    // Takes pFont over. The base refuses with DWFNotImplementedException "Font embedding
    // not supported by this object".
    virtual void embedFont(DWFEmbeddedFont* pFont);
    // Takes pResource over. The base refuses with DWFNotImplementedException "Additional
    // resources are not supported by this object".
    virtual void addResource(DWFPublishableResource* pResource);
    // The extra resources; the caller deletes the iterator. The base refuses as addResource.
    virtual ResourceIterator* getResources();
    // The resource container's own operations stay reachable beside the ones above.
    using DWFResourceContainer::addResource;

    virtual const Ostrel::DWFString& getType() const { return _zType; }
    virtual const Ostrel::DWFString& getTitle() const { return _zTitle; }
    // The version of the section's descriptor.
    virtual double getVersion() const = 0;
    virtual const Ostrel::DWFString& getSourceProvider() const { return _zSourceProvider; }
    virtual const Ostrel::DWFString& getSourceObjectID() const { return _zSourceObjectID; }
    virtual const Ostrel::DWFString& getSourceHRef() const { return _zSourceHRef; }
    virtual void setLabel(const Ostrel::DWFString& zLabel) { _zLabel = zLabel; }
    virtual const Ostrel::DWFString& getLabel() const { return _zLabel; }
    virtual const Ostrel::DWFString& getLabelIconResourceID() const { return _zLabelIconResourceID; }
    virtual void setLabelIconResourceID(const Ostrel::DWFString& zID) { _zLabelIconResourceID = zID; }
    // The type, "_" and the object id (an empty object id first gets a fresh identifier).
    virtual Ostrel::DWFString getSectionName();
    virtual const Ostrel::DWFString& getObjectID() const { return _zObjectID; }
    // A walk over a copy of the coordinate system list; the caller deletes it.
    virtual Ostrel::DWFIterator<DWFCoordinateSystem*>* getCoordinateSystems();
    // Takes pSystem out of the list (deleting it with bDelete); one not held is left alone.
    virtual void removeCoordinateSystem(DWFCoordinateSystem* pSystem, bool bDelete);

protected:
    // Coordinate systems the publisher moves to the graphic resource; owned while listed.
    tCoordinateSystemList _oCoordinateSystems;

private:
    Ostrel::DWFString _zType;
    Ostrel::DWFString _zTitle;
    Ostrel::DWFString _zSourceProvider;
    Ostrel::DWFString _zSourceObjectID;
    Ostrel::DWFString _zSourceHRef;
    Ostrel::DWFString _zLabel;
    Ostrel::DWFString _zLabelIconResourceID;
    Ostrel::DWFString _zObjectID;
};

}  // namespace Parvane
