#pragma once
// DWFPackagePublisher: turns publishables into sections and resources of a package.
#include <cstdint>
#include <vector>

#include "dwf/publisher/EmbeddedFont.h"
#include "dwf/publisher/PublishedContentElement.h"
#include "dwf/publisher/PublishedDefinedObject.h"
#include "dwf/publisher/Publisher.h"
#include "ostrel/String.h"

namespace Parvane {

class DWFContent;
class DWFContentManager;
class DWFContentPresentationResource;
class DWFData;
class DWFDefinedObjectPropertyVisitor;
class DWFGraphicResource;
class DWFInstance;
class DWFModel;
class DWFObjectDefinitionResource;
class DWFPackageWriter;
class DWFPlot;
class DWFPropertyContainer;
class DWFPublishableSection;
class DWFResource;
class DWFSection;
class DWFSectionContentResource;

// Records, in order, every instance that the content element visitor reports: the navigation
// presentation lists the published objects in the order they were made.
class DWFPublishedContentElementListener : public DWFPublishedContentElement::NotificationSink {
public:
    typedef std::vector<DWFInstance*> tInstanceList;

    void notifyInstanceCreated(DWFPublishedObject::tKey nKey, DWFInstance* pInstance) override;
    const tInstanceList& getInstances() const { return _oInstances; }
    void clear() { _oInstances.clear(); }

private:
    tInstanceList _oInstances;
};

// The package side of publishing. A publishable drives it: preprocess makes the section and
// hands it to the package writer; the visitors record the published objects as content
// elements (metadata version 0) or object definitions (version 1); postprocess fills the
// section with the graphic resource, the model's hidden properties, images, fonts,
// presentations and the content or object definition resource. publish writes the package.
//
// Ownership: the package writer's manifest owns the sections; a section owns the graphic,
// image, font and content resources made for it, and only observes the publishable's own
// resources (a model's content presentation resource stays the model's, so the model must
// outlive publish). What was made but never handed to a section is deleted with the publisher.
class DWFPackagePublisher : public DWFPublisher, public DWFEmbeddedFontVisitor {
public:
    // Offered every resource before it is added to a section; may answer a replacement, which
    // is then added in its place with the same ownership (the hook disposes of the original).
    class ResourceHook {
    public:
        virtual ~ResourceHook() {}
        virtual DWFResource* processResource(DWFSection& rSection, DWFResource* pResource) = 0;
    };

    enum teMetaDataVersion : int {
        ePublishContentDefinition = 0,  // published content elements (the default)
        ePublishObjectDefinition = 1    // published defined objects
    };

    DWFPackagePublisher(const Ostrel::DWFString& zSourceProductVendor = Ostrel::DWFString(),
                        const Ostrel::DWFString& zSourceProductName = Ostrel::DWFString(),
                        const Ostrel::DWFString& zSourceProductVersion = Ostrel::DWFString(),
                        const Ostrel::DWFString& zDWFProductVendor = Ostrel::DWFString(),
                        const Ostrel::DWFString& zDWFProductVersion = Ostrel::DWFString());
    // Deletes the visitors, the listener and whatever was made but not handed to a section.
    ~DWFPackagePublisher() override;

    DWFPackagePublisher(const DWFPackagePublisher&) = delete;
    DWFPackagePublisher& operator=(const DWFPackagePublisher&) = delete;

    // The package writer writes with the five product texts at compression level 9.
    void publish() override;
    DWFPublishedObject::Visitor* getPublishedObjectVisitor() override;
    DWFPropertyVisitor* getPropertyVisitor() override;
    // The publisher itself.
    DWFEmbeddedFontVisitor* getEmbeddedFontVisitor() override { return this; }
    void preprocess(DWFPublishable* pPublishable) override = 0;
    // Clears the current section; with metadata version 1 resets the visitors.
    void postprocess(DWFPublishable* pPublishable) override;
    virtual DWFPackageWriter* getPackageWriter() = 0;
    // The graphic resource of the current section (made by the flavour).
    virtual DWFGraphicResource* getGraphicResource() = 0;

    virtual void preprocessSection(DWFPublishableSection* pSection);
    virtual void postprocessSection(DWFPublishableSection* pSection);
    virtual void preprocessModel(DWFModel* pModel);
    virtual void postprocessModel(DWFModel* pModel);
    virtual void preprocessPlot(DWFPlot* pPlot);
    virtual void postprocessPlot(DWFPlot* pPlot);
    virtual void preprocessData(DWFData* pData);
    virtual void postprocessData(DWFData* pData);

    // 0 or 1; anything else raises DWFUnexpectedException "The provided metadata version is
    // not recognized by the package publisher". Changing it replaces both visitors.
    void setVersion(int nMetaDataVersion);
    int getVersion() const { return _nMetaDataVersion; }

    // Hands the content manager to the package writer (bManifestOwns: the manifest deletes it).
    void attachContentManager(DWFContentManager* pManager, bool bManifestOwns);
    // The primary content of the writer's content manager.
    DWFContent* getContent();

    // Lets the object visitor visit pObject. DWFUnexpectedException "No current section" /
    // "The published object visitor was not allocated".
    void visitPublishedObject(DWFPublishedObject& rObject);
    // Lets the property visitor visit the container ("No current section" without a section).
    void visitPropertyContainer(DWFPropertyContainer& rContainer);
    // Gathers the font for the current section, then passes it along the chain.
    void visitEmbeddedFont(DWFEmbeddedFont& rFont) override;

    // Not owned; null removes it.
    void setResourceHook(ResourceHook* pHook) { _pResourceHook = pHook; }
    void enableNavigationPresentation(bool bEnable) { _bNavigationPresentation = bEnable; }
    void setNavigationPresentationLabel(const Ostrel::DWFString& zLabel) { _zNavigationLabel = zLabel; }
    void setViewsPresentationLabel(const Ostrel::DWFString& zLabel) { _zViewsLabel = zLabel; }

    // The section made by the last preprocess (null after postprocess).
    DWFSection* getCurrentSection() const { return _pCurrentSection; }
    DWFResource* getCurrentParentResource() const { return _pCurrentParentResource; }
    std::uint32_t getSectionCount() const { return _nSectionCounter; }
    DWFPublishedContentElementListener* getListener() const { return _pListener; }

protected:
    // Adds the section to the writer and makes it current (it is deleted when adding fails).
    void _addSection(DWFSection* pSection, DWFPublishableSection& rPublishable);
    // The resource the hook answers for pResource (pResource itself without a hook).
    DWFResource* _offer(DWFResource* pResource);
    // Adds a resource made here to the current section: owned, replacing an equal one.
    DWFResource* _addOwned(DWFResource* pResource, const DWFResource* pParent);
    void _createDefaultModelNavigationPresentation(DWFModel& rModel,
                                                   const DWFPublishedContentElement::Visitor::tInstanceVector& rExcluded);
    void _createDefaultViewsPresentation(DWFModel& rModel);
    // Moves the coordinate systems of the publishable into the graphic resource.
    static void _moveCoordinateSystems(DWFPublishableSection& rPublishable, DWFGraphicResource& rGraphic);

    void _setCurrentParentResource(DWFResource* pResource) { _pCurrentParentResource = pResource; }
    // Forgets the fonts gathered for a section that will not receive them.
    void _clearEmbeddedFonts() { _oEmbeddedFonts.clear(); }
    DWFSection* _currentSection() const { return _pCurrentSection; }
    void _clearCurrentSection() { _pCurrentSection = nullptr; }

private:
    // The model's content presentation resource, or a new one (bMade tells which).
    static DWFContentPresentationResource* _presentationResource(DWFModel& rModel, bool& bMade);
    void _makeVisitors(int nMetaDataVersion);
    // Both visitors of the defined-object kinds, else DWFUnexpectedException "The visitors for
    // publishing were incorrectly initialized".
    void _definedObjectVisitors(DWFPublishedDefinedObject::Visitor*& rpObjects,
                                DWFDefinedObjectPropertyVisitor*& rpProperties, const char* zFunction) const;
    void _deleteVisitors();
    void _addModelProperties(DWFModel& rModel, DWFGraphicResource& rGraphic);

    DWFSection* _pCurrentSection;
    DWFResource* _pCurrentParentResource;
    std::uint32_t _nSectionCounter;
    Ostrel::DWFString _zSourceProductVendor;
    Ostrel::DWFString _zSourceProductName;
    Ostrel::DWFString _zSourceProductVersion;
    Ostrel::DWFString _zDWFProductVendor;
    Ostrel::DWFString _zDWFProductVersion;
    std::vector<DWFEmbeddedFont*> _oEmbeddedFonts;
    ResourceHook* _pResourceHook;
    DWFPublishedObject::Visitor* _pPublishedObjectVisitor;
    DWFPropertyVisitor* _pPropertyVisitor;
    DWFPublishedContentElementListener* _pListener;
    int _nMetaDataVersion;
    bool _bNavigationPresentation;
    Ostrel::DWFString _zNavigationLabel;
    Ostrel::DWFString _zViewsLabel;
    // Made by preprocessModel and handed to the section by postprocessModel; deleted with the
    // publisher when publishing stopped in between.
    DWFSectionContentResource* _pPendingContentResource;
    DWFObjectDefinitionResource* _pPendingObjectDefinitions;
    DWFObjectDefinitionResource* _pPendingReferencedDefinitions;
};

}  // namespace Parvane
