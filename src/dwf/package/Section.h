#pragma once
// DWFSection: one document of a package (a plot page, a model space, a data section...).
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "dwf/package/PropertyContainer.h"
#include "dwf/package/ResourceContainer.h"
#include "dwf/package/Source.h"
#include "dwf/package/XMLSerializable.h"
#include "dwf/package/reader/XMLElementBuilder.h"
#include "ostrel/Core.h"
#include "ostrel/Iterator.h"
#include "ostrel/Ownable.h"
#include "ostrel/String.h"
#include "ostrel/XMLBuildable.h"

namespace Ostrel {
class DWFXMLCallback;
class DWFInputStream;
}  // namespace Ostrel

namespace Parvane {

class DWFContent;
class DWFContentManager;
class DWFContentPresentationReader;
class DWFContentResourceReader;
class DWFImageResource;
class DWFInterface;
class DWFObjectDefinition;
class DWFObjectDefinitionReader;
class DWFPackageReader;
class DWFProperty;

// The common base of sections: the section type, its name (unique within a package), its
// display title, label, object id, descriptor version and plot order, and where its data came
// from. It holds the section's resources and its own properties, and writes the section's
// manifest entry and the common part of its descriptor. When a package is read, it builds
// the resources of its descriptor (as the element builder of its descriptor reader) and reads
// its content definitions, object definitions and content presentations on demand.
class DWFSection : public Ostrel::DWFXMLBuildable,
                   public DWFXMLSerializable,
                   public Ostrel::DWFOwnable,
                   public DWFResourceContainer,
                   public DWFPropertyContainer,
                   public DWFXMLElementBuilder {
public:
    // Contents by the object id of the content definition resource they were read for.
    typedef std::map<Ostrel::DWFString, DWFContent*> tContentMap;

    // A snapshot of contents; the caller deletes it.
    class ContentIterator : public Ostrel::DWFIterator<DWFContent*> {
    public:
        explicit ContentIterator(std::vector<DWFContent*> oContents) : _oContents(oContents), _iCurrent(0) {}
        void reset() override { _iCurrent = 0; }
        bool valid() override { return _iCurrent < _oContents.size(); }
        bool next() override {
            if (valid()) {
                ++_iCurrent;
            }
            return valid();
        }
        // DWFDoesNotExistException "No more elements" past the end.
        DWFContent*& get() override;

    private:
        std::vector<DWFContent*> _oContents;
        std::size_t _iCurrent;
    };

    // The publishing flags, read and written together.
    struct tBehavior {
        bool bRenameOnPublish;   // the package writer gives the section a new name
        bool bPublishDescriptor; // the section has a descriptor member and a plot order
        bool bPublishResourcesToManifest;  // the manifest entry lists the resources
    };

    // Builds sections of one type for the section builder.
    class Factory : virtual public Ostrel::OstrelMemory {
    public:
        explicit Factory(const Ostrel::DWFString& zType) : _zType(zType) {}
        virtual ~Factory() {}
        // A plain section of the given type.
        virtual DWFSection* build(const Ostrel::DWFString& zType, const Ostrel::DWFString& zName,
                                  const Ostrel::DWFString& zTitle, DWFPackageReader* pPackageReader);
        // A section of the factory's type.
        virtual DWFSection* build(const Ostrel::DWFString& zName, const Ostrel::DWFString& zTitle,
                                  DWFPackageReader* pPackageReader);
        const Ostrel::DWFString& type() const { return _zType; }

    protected:
        // pSection as built with new (std::nothrow); DWFMemoryException "Failed to allocate new
        // section" from zFunction when it is null.
        static DWFSection* _allocated(DWFSection* pSection, const char* zFunction);

    private:
        Ostrel::DWFString _zType;
    };

    // Reading: every text empty, version 0, plot order 0.
    explicit DWFSection(DWFPackageReader* pPackageReader = nullptr);
    // Reading from a manifest entry: version 0, plot order -1.
    DWFSection(const Ostrel::DWFString& zType, const Ostrel::DWFString& zName, const Ostrel::DWFString& zTitle,
               DWFPackageReader* pPackageReader);
    // Publishing: no name yet, no package reader; the source is copied.
    DWFSection(const Ostrel::DWFString& zType, const Ostrel::DWFString& zTitle, const Ostrel::DWFString& zObjectID,
               double nVersion, double nPlotOrder, const DWFSource& rSource);
    // Copies the descriptive values and flags; the copy holds no resources and no properties,
    // so it starts with no resource-to-content pairs either.
    DWFSection(const DWFSection& rOther);
    DWFSection& operator=(const DWFSection& rOther);
    // Tells the observers first, then lets the containers release what they hold. Never throws.
    ~DWFSection() override;

    using Ostrel::DWFXMLBuildable::parseAttributeList;
    // "name", "type" and "title" (a leading "dwf:" ignored, the first occurrence counts).
    // DWFInvalidArgumentException "No attributes provided" for null.
    void parseAttributeList(const char** ppAttributeList) override;

    // The name; empty until the section is named.
    virtual const Ostrel::DWFString& name() const { return _zName; }
    // The name becomes the type, "_" and zSuffix.
    virtual void rename(const Ostrel::DWFString& zSuffix);
    virtual const Ostrel::DWFString& title() const { return _zTitle; }
    virtual void setTitle(const Ostrel::DWFString& zTitle) { _zTitle = zTitle; }
    virtual void setLabel(const Ostrel::DWFString& zLabel) { _zLabel = zLabel; }
    virtual const Ostrel::DWFString& label() const { return _zLabel; }
    // The icon's object id is written as the label icon id (given one when it has none).
    virtual void setLabelIconResource(DWFImageResource* pResource) { _pLabelIconResource = pResource; }
    virtual void setLabelIconResourceID(const Ostrel::DWFString& zID) { _zLabelIconResourceID = zID; }
    virtual const Ostrel::DWFString& labelIconResourceID() const { return _zLabelIconResourceID; }
    virtual const Ostrel::DWFString& initialURI() const { return _zInitialURI; }
    virtual void setInitialURI(const Ostrel::DWFString& zURI) { _zInitialURI = zURI; }
    virtual const DWFSource& source() const { return _oSource; }
    virtual void setSource(const DWFSource& rSource) { _oSource = rSource; }
    // The section's document interface, new for the caller; none for a plain section. (The
    // element builder's form, from an "Interface" element's attributes, stays in view.)
    using DWFXMLElementBuilder::buildInterface;
    virtual DWFInterface* buildInterface() { return nullptr; }
    virtual const Ostrel::DWFString& objectID() const { return _zObjectID; }
    virtual double version() const { return _nVersion; }
    virtual double plotOrder() const { return _nPlotOrder; }
    virtual void setPlotOrder(double nPlotOrder) { _nPlotOrder = nPlotOrder; }
    virtual void setContentManager(DWFContentManager* pManager) { _pContentManager = pManager; }
    virtual DWFContentManager* getContentManager() const { return _pContentManager; }

    // Parses pStream as XML with pCallback.
    virtual void _parseDescriptor(Ostrel::DWFXMLCallback& rCallback, Ostrel::DWFInputStream& rStream);
    // Parses pResource's bytes with rCallback (the stream is deleted).
    virtual void readDescriptor(Ostrel::DWFXMLCallback& rCallback, DWFResource& rResource);
    // Parses the section's "descriptor" resource with pCallback and returns that resource.
    // DWFInvalidArgumentException "A section descriptor reader interface must be provided"
    // for null; DWFDoesNotExistException "This section does not have a descriptor".
    virtual DWFResource* readDescriptor(Ostrel::DWFXMLCallback* pCallback = nullptr);

    // Parses a content definition's bytes with rCallback (a content or resource reader that
    // the parse leaves mid-way is reset before the error passes on).
    virtual void _parseContentDefinition(Ostrel::DWFXMLCallback& rCallback, Ostrel::DWFInputStream& rStream);
    // Parses pResource, or with null every "content definition" resource in role order, with
    // rReader told the resource's object id for the parse. DWFIOException "The resource holds
    // no bytes to read" for a resource without bytes.
    virtual void readContentDefinition(DWFContentResourceReader& rReader, DWFResource* pResource = nullptr);
    // Files the content of every content definition resource (see getContentDefinition)
    // under the resource's object id.
    virtual void getContentDefinitions(tContentMap& rContents, DWFContentResourceReader* pFilter = nullptr,
                                       bool bLoad = true);
    // The same contents as a new iterator (the caller deletes it); null when there is none.
    virtual ContentIterator* getContentDefinitions(DWFContentResourceReader* pFilter = nullptr, bool bLoad = true);
    // The content that pResource, a content definition resource, holds the section's part of,
    // with that part read into it (once); null for another resource. With bLoad the content
    // is loaded first; without it a content not loaded gives null. pFilter (not owned) sees
    // the instances first. DWFUnexpectedException "Could not determine the content ID
    // associated with resource." when the section recorded no content id for it, "No
    // content found for the content resource." when the content manager has none.
    virtual DWFContent* getContentDefinition(DWFResource* pResource, DWFContentResourceReader* pFilter = nullptr,
                                             bool bLoad = true);
    // Parses an object definition's bytes with rCallback.
    virtual void _parseObjectDefinition(Ostrel::DWFXMLCallback& rCallback, Ostrel::DWFInputStream& rStream);
    // Parses pResource, or with null every "object definition" and "markup object definition"
    // resource in role order. DWFIOException "The resource holds no bytes to read" for a
    // resource without bytes.
    virtual void readObjectDefinition(Ostrel::DWFXMLCallback& rCallback, DWFResource* pResource = nullptr);
    // A new object definition (the caller deletes it) on the section's package reader, with
    // pFilter (not owned) as its filter, filled from pResource or, with null, from every
    // object definition resource. DWFMemoryException "Failed to allocate instance tree"; a
    // failure to fill deletes it and passes on.
    virtual DWFObjectDefinition* getObjectDefinition(DWFObjectDefinitionReader* pFilter,
                                                     DWFResource* pResource = nullptr);
    virtual DWFObjectDefinition* getObjectDefinition();
    // Parses a presentation document's bytes with rCallback.
    virtual void _parseContentPresentations(Ostrel::DWFXMLCallback& rCallback, Ostrel::DWFInputStream& rStream);
    // Parses pResource, or with null every "content presentation" and "markup content
    // presentation" resource in role order; the same error as readObjectDefinition.
    virtual void readContentPresentations(Ostrel::DWFXMLCallback& rCallback, DWFResource* pResource = nullptr);
    // Reads pResource, a content presentation resource, into itself, with pFilter (not owned)
    // seeing every object first. DWFInvalidArgumentException "The resource must be a content
    // presentation resource" for any other resource.
    virtual void readContentPresentations(DWFContentPresentationReader* pFilter, DWFResource* pResource);
    // Reads every content presentation resource into itself, once per section.
    virtual void loadContentPresentations();

    // Adds one (resource object id, content id) pair per recorded pair.
    virtual void getResourceContentIDs(std::set<std::pair<Ostrel::DWFString, Ostrel::DWFString> >& rPairs) const;
    // Moves a resource from one content id to another (either may be empty).
    // DWFNullPointerException "The resource should not be null." for null.
    virtual void updateResourceContentMapping(DWFResource* pResource, const Ostrel::DWFString& zOldContentID,
                                              const Ostrel::DWFString& zNewContentID);
    // DWFNullPointerException "A resource with the given object ID was not found." when unknown.
    virtual void updateResourceContentMapping(const Ostrel::DWFString& zObjectID, const Ostrel::DWFString& zOldContentID,
                                              const Ostrel::DWFString& zNewContentID);

    virtual tBehavior getBehavior() const { return _tBehavior; }
    // Whether the section's descriptor form is a document with a root of its own. A plain
    // section writes only the properties and resources that go inside one, which alone are no
    // document, so it gets no descriptor member whatever its flags (its kind may be unknown,
    // or a custom section's, read back).
    virtual bool hasDescriptorDocument() const { return false; }
    // The flag to publish a descriptor, for a section that has a document to publish.
    bool publishesDescriptor() const { return getBehavior().bPublishDescriptor && hasDescriptorDocument(); }
    virtual void setBehavior(const tBehavior& rBehavior) { _tBehavior = rBehavior; }

    // Resources built while the descriptor is read: as the plain builder makes them, and a
    // resource the section holds under the same href is removed and deleted.
    DWFResource* buildResource(const char** ppAttributeList, DWFPackageReader* pPackageReader) override;
    DWFFontResource* buildFontResource(const char** ppAttributeList, DWFPackageReader* pPackageReader) override;
    DWFImageResource* buildImageResource(const char** ppAttributeList, DWFPackageReader* pPackageReader) override;
    DWFGraphicResource* buildGraphicResource(const char** ppAttributeList, DWFPackageReader* pPackageReader) override;

    // Records the resource's content ids, then files it.
    DWFResource* addResource(DWFResource* pResource, bool bOwn, bool bReplace = false, bool bDeleteReplaced = false,
                             const DWFResource* pParent = nullptr) override;

    // The manifest entry (eManifest) or the common part of the descriptor (eDescriptor).
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

    const Ostrel::DWFString& type() const { return _zType; }
    DWFPackageReader* packageReader() const { return _pPackageReader; }

protected:
    DWFResource* _removeResource(DWFResource* pResource, bool bDelete) override;

    // The resources of the two roles, in role order.
    std::vector<DWFResource*> _resourcesOfRoles(const char* zFirst, const char* zSecond) const;
    // Parses pResource's bytes with fParse.
    void _parseResource(DWFResource& rResource, Ostrel::DWFXMLCallback& rCallback,
                        void (DWFSection::*fParse)(Ostrel::DWFXMLCallback&, Ostrel::DWFInputStream&),
                        const char* zFunction);

    // The hidden label properties, the "Properties" and the "Resources" of a descriptor.
    void _serializeDescriptorCommon(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags);

    // The version as descriptors write it ("%#0.2g": 1.01 gives "1.0").
    static Ostrel::DWFString _versionText(double nVersion);
    // Keeps a property read from a descriptor (owned); the hidden label properties also set
    // the label, the label icon id or the initial URI.
    DWFProperty* _keepDescriptorProperty(DWFProperty* pProperty, bool bLookAtLabels);
    // Keeps a resource read from a descriptor: owned, replacing one with the same href.
    DWFResource* _keepDescriptorResource(DWFResource* pResource);
    // Removes and deletes a held resource with pResource's href (not pResource itself).
    template <class T>
    T* _replacingHeld(T* pResource);
    // The document interface kinds hand out: name, the viewer page address, object id.
    static DWFInterface* _newInterface(const char* zName, const char* zObjectID);

    void _setVersion(double nVersion) { _nVersion = nVersion; }
    void _setObjectID(const Ostrel::DWFString& zObjectID) { _zObjectID = zObjectID; }
    void _setName(const Ostrel::DWFString& zName) { _zName = zName; }
    void _setType(const Ostrel::DWFString& zType) { _zType = zType; }

private:
    Ostrel::DWFString _zType;
    Ostrel::DWFString _zName;
    Ostrel::DWFString _zTitle;
    Ostrel::DWFString _zLabel;
    Ostrel::DWFString _zLabelIconResourceID;
    DWFImageResource* _pLabelIconResource;
    Ostrel::DWFString _zInitialURI;
    Ostrel::DWFString _zObjectID;
    double _nVersion;
    double _nPlotOrder;
    DWFSource _oSource;
    DWFPackageReader* _pPackageReader;
    DWFContentManager* _pContentManager;
    std::multimap<DWFResource*, Ostrel::DWFString> _oResourceContents;
    tBehavior _tBehavior;
    bool _bContentPresentationsRead;
    // The descriptor resource whose bytes are being read: a descriptor that lists a resource
    // under its href must not delete it under the reader.
    DWFResource* _pReadingDescriptor;
};

}  // namespace Parvane
