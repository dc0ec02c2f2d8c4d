/*
 * Turns publishables (models, plots, data and other sections) into package sections with their
 * resources, writing through the package writer and graphic resource that a subclass supplies via
 * getPackageWriter and getGraphicResource. Each publishable goes through three stages in order.
 * First a preprocess step makes its section, registers it with the writer and makes it current.
 * Then come object and property visits, which need that current section. Last, a postprocess step
 * adds graphic, metadata, presentation, image and font resources and ends in postprocessSection.
 * The version passed to setVersion decides which visitor pair exists: content elements with a
 * section content resource, or defined objects with two object definition resources. Resources
 * made in preprocessModel stay pending, owned by the publisher, until postprocessModel hands them
 * to the section; the destructor deletes any that are left.
 */
#include "dwf/publisher/impl/PackagePublisher.h"

#include <cstdio>
#include <map>
#include <memory>
#include <new>

#include "dwf/mirrax/W3DCamera.h"
#include "dwf/package/Content.h"
#include "dwf/package/ContentManager.h"
#include "dwf/package/CoordinateSystem.h"
#include "dwf/package/CustomSection.h"
#include "dwf/package/DataSection.h"
#include "dwf/package/EModelSection.h"
#include "dwf/package/EPlotSection.h"
#include "dwf/package/FontResource.h"
#include "dwf/package/GraphicResource.h"
#include "dwf/package/ImageResource.h"
#include "dwf/package/Instance.h"
#include "dwf/package/Object.h"
#include "dwf/package/ObjectDefinitionResource.h"
#include "dwf/package/Property.h"
#include "dwf/package/SectionContentResource.h"
#include "dwf/package/Source.h"
#include "dwf/package/Units.h"
#include "dwf/package/utility/WorkCheck.h"
#include "dwf/package/writer/PackageWriter.h"
#include "dwf/presentation/ContentPresentation.h"
#include "dwf/presentation/ContentPresentationModelViewNode.h"
#include "dwf/presentation/ContentPresentationReferenceNode.h"
#include "dwf/presentation/ContentPresentationResource.h"
#include "dwf/presentation/ContentPresentationView.h"
#include "dwf/publisher/Data.h"
#include "dwf/publisher/Image.h"
#include "dwf/package/PropertyVisitor.h"
#include "dwf/publisher/PublishedDefinedObject.h"
#include "dwf/publisher/model/Model.h"
#include "dwf/publisher/plot/Plot.h"
#include "ostrel/Exception.h"

using namespace Ostrel;

namespace Parvane {

namespace {

// Role under which a model's presentation resource is looked up and made, so the navigation and
// views presentations of one model end up in the same resource.
const char* const kContentPresentationRole = "content presentation";
// Fixed ids of the two default presentations, passed as they stand to each presentation this code
// makes.
const char* const kNavigationPresentationID = "mnbIKdssFUOrLj3K7vZWHg";
const char* const kViewsPresentationID = "m3bIKdssFUOrLj3K7vZWHg";
// Message shared by the four preprocess methods when a section cannot be allocated.
const char16_t* const kNewSection = u"Failed to allocate new section";

// Numbers of the hidden model properties: "%.7G" whatever the user's locale.
DWFString numberText(double dValue) {
    // Examples of "%.7G": 1234.56789 gives "1234.568", 0.00001 gives "1E-05" and 12345678 gives
    // "1.234568E+07", because G switches to exponent form beyond seven significant digits or below
    // 1E-4.
    char zText[64];
    // snprintf writes the decimal separator of the current C locale, which is why the text is
    // repaired before it becomes a DWFString.
    std::snprintf(zText, sizeof zText, "%.7G", dValue);
    DWFString::RepairDecimalSeparators(zText);
    return DWFString(zText);
}

DWFString vectorText(double dX, double dY, double dZ) {
    // Three space-separated numbers in the same format and with the same repair, for example (1,
    // 0.5, -2) gives "1 0.5 -2"; 200 bytes hold three of the longest "%.7G" numbers with room to
    // spare.
    char zText[200];
    std::snprintf(zText, sizeof zText, "%.7G %.7G %.7G", dX, dY, dZ);
    DWFString::RepairDecimalSeparators(zText);
    return DWFString(zText);
}

// An object made with new (std::nothrow), or DWFMemoryException with the message.
template <class T>
T* made(T* pObject, const char16_t* zMessage, const char* zFunction) {
    // new (std::nothrow) yields null instead of throwing, so this turns that null into the
    // library's memory exception carrying the caller's name; the template keeps the static type,
    // so callers need no cast.
    if (pObject == nullptr) {
        OSTREL_THROW(DWFMemoryException, zMessage, zFunction);
    }
    return pObject;
}

// The resource role of each image type.
const char* imageRole(int eType) {
    // The table is read by position, so its order must follow the numbering of the image types; a
    // type outside 0..7 throws before any indexing happens.
    static const char* const kRoles[] = {"preview",   "overlay preview", "markup preview", "texture",
                                         "thumbnail", "icon",            "raster overlay", "raster markup"};
    if (eType < 0 || eType > 7) {
        // The function named is postprocessSection, the only caller, so the exception points at
        // the step that was adding images.
        OSTREL_THROW(DWFInvalidArgumentException, u"Unknown image type", "Parvane::DWFPackagePublisher::postprocessSection");
    }
    return kRoles[eType];
}

}  // namespace

// Records every non-null instance the content visitor reports, in creation order; the key is not
// kept. The navigation presentation later reads this list, and preprocessModel clears it for each
// model.
void DWFPublishedContentElementListener::notifyInstanceCreated(DWFPublishedObject::tKey, DWFInstance* pInstance) {
    if (pInstance != nullptr) {
        _oInstances.push_back(pInstance);
    }
}

// Every optional pointer starts null and the section counter at zero, so the first section gets
// plot order 0.
DWFPackagePublisher::DWFPackagePublisher(const DWFString& zSourceProductVendor, const DWFString& zSourceProductName,
                                         const DWFString& zSourceProductVersion, const DWFString& zDWFProductVendor,
                                         const DWFString& zDWFProductVersion)
    : _pCurrentSection(nullptr), _pCurrentParentResource(nullptr), _nSectionCounter(0),
      _zSourceProductVendor(zSourceProductVendor), _zSourceProductName(zSourceProductName),
      _zSourceProductVersion(zSourceProductVersion), _zDWFProductVendor(zDWFProductVendor),
      _zDWFProductVersion(zDWFProductVersion), _pResourceHook(nullptr), _pPublishedObjectVisitor(nullptr),
      _pPropertyVisitor(nullptr), _pListener(nullptr), _nMetaDataVersion(ePublishContentDefinition),
      _bNavigationPresentation(true), _pPendingContentResource(nullptr), _pPendingObjectDefinitions(nullptr),
      _pPendingReferencedDefinitions(nullptr) {
    // _nMetaDataVersion already holds this version, so setVersion deletes nothing and only makes
    // the two content-definition visitors.
    setVersion(ePublishContentDefinition);
}

DWFPackagePublisher::~DWFPackagePublisher() {
    _deleteVisitors();
    // The listener is made lazily by the first content-definition model and reused for later ones.
    delete _pListener;
    // Resources made for a model whose publishing stopped before they reached a section.
    delete _pPendingContentResource;
    delete _pPendingObjectDefinitions;
    delete _pPendingReferencedDefinitions;
}

// Both pointers are nulled so that _makeVisitors afterwards sees empty slots and fills them again.
void DWFPackagePublisher::_deleteVisitors() {
    delete _pPublishedObjectVisitor;
    _pPublishedObjectVisitor = nullptr;
    delete _pPropertyVisitor;
    _pPropertyVisitor = nullptr;
}

// Only empty slots are filled, so calling this again with the same version keeps the existing
// visitors and whatever state they hold.
void DWFPackagePublisher::_makeVisitors(int nMetaDataVersion) {
    if (nMetaDataVersion == ePublishContentDefinition) {
        if (_pPublishedObjectVisitor == nullptr) {
            _pPublishedObjectVisitor = new DWFPublishedContentElement::Visitor();
        }
        if (_pPropertyVisitor == nullptr) {
            // Content elements take their properties while they are visited; the property
            // visitor of this version only passes visits along its chain.
            _pPropertyVisitor = new DWFPropertyVisitor();
        }
    } else {
        if (_pPublishedObjectVisitor == nullptr) {
            _pPublishedObjectVisitor = new DWFPublishedDefinedObject::Visitor();
        }
        if (_pPropertyVisitor == nullptr) {
            _pPropertyVisitor = new DWFDefinedObjectPropertyVisitor();
        }
    }
}

// Fetches both visitors as defined-object types for the object-definition branches; if either was
// made for the content version the cast fails and this throws rather than letting a caller
// dereference null.
void DWFPackagePublisher::_definedObjectVisitors(DWFPublishedDefinedObject::Visitor*& rpObjects,
                                                 DWFDefinedObjectPropertyVisitor*& rpProperties,
                                                 const char* zFunction) const {
    rpObjects = dynamic_cast<DWFPublishedDefinedObject::Visitor*>(_pPublishedObjectVisitor);
    rpProperties = dynamic_cast<DWFDefinedObjectPropertyVisitor*>(_pPropertyVisitor);
    if (rpObjects == nullptr || rpProperties == nullptr) {
        OSTREL_THROW(DWFUnexpectedException, u"The visitors for publishing were incorrectly initialized", zFunction);
    }
}

// Only the two known versions are accepted. A change of version deletes both visitors, whose types
// belong to the old version, and makes a fresh pair; the same version keeps them.
void DWFPackagePublisher::setVersion(int nMetaDataVersion) {
    if (nMetaDataVersion != ePublishContentDefinition && nMetaDataVersion != ePublishObjectDefinition) {
        OSTREL_THROW(DWFUnexpectedException, u"The provided metadata version is not recognized by the package publisher",
                     "Parvane::DWFPackagePublisher::setVersion");
    }
    if (nMetaDataVersion != _nMetaDataVersion) {
        _deleteVisitors();
    }
    _makeVisitors(nMetaDataVersion);
    _nMetaDataVersion = nMetaDataVersion;
}

// Writes the whole package in one call, after all publishables have been processed; the writer
// comes from the subclass, and a missing one throws.
void DWFPackagePublisher::publish() {
    DWFPackageWriter* pWriter = getPackageWriter();
    if (pWriter == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"No package writer", "Parvane::DWFPackagePublisher::publish");
    }
    pWriter->write(_zSourceProductVendor, _zSourceProductName, _zSourceProductVersion, _zDWFProductVendor,
                   _zDWFProductVersion, 9);
}

DWFPublishedObject::Visitor* DWFPackagePublisher::getPublishedObjectVisitor() { return _pPublishedObjectVisitor; }

DWFPropertyVisitor* DWFPackagePublisher::getPropertyVisitor() { return _pPropertyVisitor; }

void DWFPackagePublisher::attachContentManager(DWFContentManager* pManager, bool bManifestOwns) {
    getPackageWriter()->attachContentManager(pManager, bManifestOwns);
}

// Returns null when no content manager is attached to the writer.
DWFContent* DWFPackagePublisher::getContent() {
    DWFContentManager* pManager = getPackageWriter()->getContentManager();
    return pManager != nullptr ? pManager->getContent(DWFString()) : nullptr;
}

// Object visits are only valid between a preprocess step and the postprocess that ends the
// section, since the visitor records into that section's pending resources.
void DWFPackagePublisher::visitPublishedObject(DWFPublishedObject& rObject) {
    if (_pCurrentSection == nullptr) {
        OSTREL_THROW(DWFUnexpectedException, u"No current section", "Parvane::DWFPackagePublisher::visitPublishedObject");
    }
    if (_pPublishedObjectVisitor == nullptr) {
        OSTREL_THROW(DWFUnexpectedException, u"The published object visitor was not allocated",
                     "Parvane::DWFPackagePublisher::visitPublishedObject");
    }
    // The visitor hands the object on along its own chain.
    _pPublishedObjectVisitor->visitPublishedObject(rObject);
}

void DWFPackagePublisher::visitPropertyContainer(DWFPropertyContainer& rContainer) {
    if (_pCurrentSection == nullptr) {
        OSTREL_THROW(DWFUnexpectedException, u"No current section",
                     "Parvane::DWFPackagePublisher::visitPropertyContainer");
    }
    // Unlike object visits, a missing property visitor makes this a silent no-op.
    if (_pPropertyVisitor != nullptr) {
        _pPropertyVisitor->visitPropertyContainer(rContainer);
    }
}

void DWFPackagePublisher::visitEmbeddedFont(DWFEmbeddedFont& rFont) {
    // Fonts gather here until the next postprocessSection, which takes the whole list; the base
    // visitor still sees each font.
    _oEmbeddedFonts.push_back(&rFont);
    DWFEmbeddedFontVisitor::visitEmbeddedFont(rFont);
}

// ---------------------------------------------------------------- sections

void DWFPackagePublisher::_addSection(DWFSection* pSection, DWFPublishableSection& rPublishable) {
    // The section is held from the start, so a throw from rename or setBehavior deletes it.
    std::unique_ptr<DWFSection> pHeld(pSection);
    const DWFString& zObjectID = rPublishable.getObjectID();
    if (!zObjectID.empty()) {
        // The section keeps the publishable's identity: the writer must not rename it.
        pSection->rename(zObjectID);
        DWFSection::tBehavior tFlags = pSection->getBehavior();
        tFlags.bRenameOnPublish = false;
        pSection->setBehavior(tFlags);
    }
    try {
        // On success the section belongs to the writer's manifest.
        getPackageWriter()->addSection(pSection, nullptr);
    } catch (...) {
        // Once the manifest has taken the section it is the manifest's to delete.
        if (pSection->getOwner() != nullptr) {
            pHeld.release();
        }
        throw;
    }
    pHeld.release();
    // The section only becomes current once the writer has accepted it, so a failed add leaves the
    // previous current section in place.
    _pCurrentSection = pSection;
}

// Makes a generic section of the publishable's own type, title and version, with the plot order
// taken from the counter shared by all four preprocess methods; for example, a model, then a plot,
// then a data section get orders 0, 1 and 2.
void DWFPackagePublisher::preprocessSection(DWFPublishableSection* pSection) {
    const DWFSource oSource(pSection->getSourceHRef(), pSection->getSourceProvider(), pSection->getSourceObjectID());
    // The counter advances before the section is made, so a failed allocation still uses up its
    // number.
    const double nPlotOrder = static_cast<double>(_nSectionCounter++);
    DWFSection* pNew = made<DWFSection>(
        new (std::nothrow) DWFCustomSection(pSection->getType(), pSection->getTitle(), DWFString(),
                                            pSection->getVersion(), nPlotOrder, oSource),
        kNewSection, "Parvane::DWFPackagePublisher::preprocessSection");
    _addSection(pNew, *pSection);
}

// Makes the model section with the model's units, then prepares the metadata resources that the
// visits to the model's objects will fill.
void DWFPackagePublisher::preprocessModel(DWFModel* pModel) {
    const DWFSource oSource(pModel->getSourceHRef(), pModel->getSourceProvider(), pModel->getSourceObjectID());
    const DWFUnits oUnits(pModel->getUnits());
    const double nPlotOrder = static_cast<double>(_nSectionCounter++);
    DWFSection* pNew = made<DWFSection>(
        new (std::nothrow) DWFEModelSection(pModel->getTitle(), DWFString(), nPlotOrder, oSource, &oUnits),
        kNewSection, "Parvane::DWFPackagePublisher::preprocessModel");
    _addSection(pNew, *pModel);

    if (_nMetaDataVersion == ePublishContentDefinition) {
        DWFPublishedContentElement::Visitor* pVisitor =
            dynamic_cast<DWFPublishedContentElement::Visitor*>(_pPublishedObjectVisitor);
        if (pVisitor == nullptr) {
            OSTREL_THROW(DWFUnexpectedException, u"The visitors for publishing were incorrectly initialized",
                         "Parvane::DWFPackagePublisher::preprocessModel");
        }
        // The visitor is pointed at the model's content for the visits that follow.
        DWFContent* pContent = pModel->getContent();
        pVisitor->setContent(pContent);
        // A resource from an earlier model that never reached its section goes now.
        delete _pPendingContentResource;
        _pPendingContentResource = nullptr;
        // The new resource wraps the model's content and is given to the visitor; it stays
        // pending, owned by the publisher, until postprocessModel takes it back.
        _pPendingContentResource = made(new (std::nothrow) DWFSectionContentResource(pContent),
                                        u"Failed to allocate section content resource",
                                        "Parvane::DWFPackagePublisher::preprocessModel");
        pVisitor->setContentResource(_pPendingContentResource);
        if (_pListener == nullptr) {
            _pListener = new DWFPublishedContentElementListener();
        }
        // Cleared for each model, so the navigation presentation only sees instances created while
        // publishing this model.
        _pListener->clear();
        pVisitor->addNotificationSink(_pListener);
    } else if (_nMetaDataVersion == ePublishObjectDefinition) {
        DWFPublishedDefinedObject::Visitor* pObjects = nullptr;
        DWFDefinedObjectPropertyVisitor* pProperties = nullptr;
        _definedObjectVisitors(pObjects, pProperties, "Parvane::DWFPackagePublisher::preprocessModel");
        // Definitions left by an earlier model that never finished are deleted before new ones are
        // made.
        delete _pPendingObjectDefinitions;
        _pPendingObjectDefinitions = nullptr;
        delete _pPendingReferencedDefinitions;
        _pPendingReferencedDefinitions = nullptr;
        // Two resources are made: one for the model's own object definitions and one for
        // referenced definitions. The object visitor gets both, the property visitor only the
        // first.
        _pPendingObjectDefinitions = made(new (std::nothrow) DWFObjectDefinitionResource(
                                              DWFString("SpaceObjectDefinition"), DWFString("object definition")),
                                          u"Failed to allocate object definition resource",
                                          "Parvane::DWFPackagePublisher::preprocessModel");
        _pPendingReferencedDefinitions = made(new (std::nothrow) DWFObjectDefinitionResource(
                                                  DWFString("ReferencedObjectDefinition"), DWFString("Referenced")),
                                              u"Failed to allocate referenced object definition resource",
                                              "Parvane::DWFPackagePublisher::preprocessModel");
        pObjects->setObjectDefinitionResource(_pPendingObjectDefinitions);
        pObjects->setReferencedResource(_pPendingReferencedDefinitions);
        pProperties->setObjectDefinitionResource(_pPendingObjectDefinitions);
    } else {
        OSTREL_THROW(DWFUnexpectedException, u"The metadata version information was not recognized",
                     "Parvane::DWFPackagePublisher::preprocessModel");
    }
}

void DWFPackagePublisher::preprocessPlot(DWFPlot* pPlot) {
    const DWFSource oSource(pPlot->getSourceHRef(), pPlot->getSourceProvider(), pPlot->getSourceObjectID());
    const double nPlotOrder = static_cast<double>(_nSectionCounter++);
    DWFSection* pNew = made<DWFSection>(
        new (std::nothrow) DWFEPlotSection(pPlot->getTitle(), DWFString(), nPlotOrder, oSource, 0, &pPlot->getPaper()),
        kNewSection, "Parvane::DWFPackagePublisher::preprocessPlot");
    _addSection(pNew, *pPlot);
}

void DWFPackagePublisher::preprocessData(DWFData* pData) {
    // A data section takes no source href, only the provider and object id.
    const DWFSource oSource(DWFString(), pData->getSourceProvider(), pData->getSourceObjectID());
    const double nPlotOrder = static_cast<double>(_nSectionCounter++);
    DWFSection* pNew =
        made<DWFSection>(new (std::nothrow) DWFDataSection(pData->getTitle(), DWFString(), nPlotOrder, oSource),
                         kNewSection, "Parvane::DWFPackagePublisher::preprocessData");
    _addSection(pNew, *pData);
}

// Ends the current section, so any later visit throws until the next preprocess. For the
// object-definition version it also resets the object visitor and detaches the property visitor's
// resource, so nothing from this section leaks into the next one.
void DWFPackagePublisher::postprocess(DWFPublishable*) {
    _pCurrentSection = nullptr;
    if (_nMetaDataVersion == ePublishObjectDefinition) {
        DWFPublishedDefinedObject::Visitor* pObjects = nullptr;
        DWFDefinedObjectPropertyVisitor* pProperties = nullptr;
        _definedObjectVisitors(pObjects, pProperties, "Parvane::DWFPackagePublisher::postprocess");
        pObjects->reset();
        pProperties->setObjectDefinitionResource(nullptr);
    }
}

// Data gets no graphic, only the shared section step.
void DWFPackagePublisher::postprocessData(DWFData* pData) { postprocessSection(pData); }

// ---------------------------------------------------------------- resources

DWFResource* DWFPackagePublisher::_offer(DWFResource* pResource) {
    if (_pResourceHook == nullptr || _pCurrentSection == nullptr) {
        return pResource;
    }
    DWFResource* pAnswer = _pResourceHook->processResource(*_pCurrentSection, pResource);
    return pAnswer != nullptr ? pAnswer : pResource;
}

// Takes ownership of pResource and adds whatever the hook answers to the current section, which
// must exist, as a resource the section owns, under pParent when one is given. If addResource
// throws, the held resource, original or replacement, is deleted. Callers must use the returned
// pointer, not the argument.
DWFResource* DWFPackagePublisher::_addOwned(DWFResource* pResource, const DWFResource* pParent) {
    std::unique_ptr<DWFResource> pHeld(pResource);
    DWFResource* pOffered = _offer(pResource);
    if (pOffered != pResource) {
        // The hook answered a replacement and disposes of the original itself.
        pHeld.release();
        pHeld.reset(pOffered);
    }
    _pCurrentSection->addResource(pOffered, true, true, true, pParent);
    pHeld.release();
    return pOffered;
}

void DWFPackagePublisher::_moveCoordinateSystems(DWFPublishableSection& rPublishable, DWFGraphicResource& rGraphic) {
    // A null iterator means the publishable has no coordinate systems.
    std::unique_ptr<DWFIterator<DWFCoordinateSystem*> > pSystems(rPublishable.getCoordinateSystems());
    if (!pSystems) {
        return;
    }
    for (; pSystems->valid(); pSystems->next()) {
        DWFCoordinateSystem* pSystem = pSystems->get();
        // The publishable gives each system up before the graphic receives it, so a system is
        // never listed by both.
        rPublishable.removeCoordinateSystem(pSystem, false);
        rGraphic.addCoordinateSystem(pSystem);
    }
}

// Writes the model's view settings onto its graphic resource as properties that all carry
// "hidden". Optional settings are only written when the model has them, in this order: lighting,
// handedness, silhouettes, edge color, compass, north angle, home camera, display mode, camera and
// front camera.
void DWFPackagePublisher::_addModelProperties(DWFModel& rModel, DWFGraphicResource& rGraphic) {
    const DWFString zHidden("hidden");
    // One property object, filled and copied into the resource for each value.
    DWFProperty oProperty(DWFString(), DWFString(), zHidden);
    auto add = [&](const char* zName, const DWFString& zValue) {
        oProperty.setName(DWFString(zName));
        oProperty.setValue(zValue);
        rGraphic.addProperty(&oProperty, false);
    };
    auto addCamera = [&](const char* zPrefix, const W3DCamera& rCamera) {
        const std::string zBase(zPrefix);
        float fX = 0, fY = 0, fZ = 0;
        // A projection of 1 is written as "1"; any other value is written as "0".
        add((zBase + "Projection").c_str(), DWFString(rCamera.getProjection() == 1 ? "1" : "0"));
        rCamera.getPosition(fX, fY, fZ);
        add((zBase + "Position").c_str(), vectorText(fX, fY, fZ));
        rCamera.getTarget(fX, fY, fZ);
        add((zBase + "Target").c_str(), vectorText(fX, fY, fZ));
        rCamera.getUpVector(fX, fY, fZ);
        add((zBase + "UpVector").c_str(), vectorText(fX, fY, fZ));
        // The field has a width and a height; the third number of its three-number form
        // repeats the up vector's third component, as readers of these packages expect.
        const float fUpZ = fZ;
        rCamera.getField(fX, fY);
        add((zBase + "Field").c_str(), vectorText(fX, fY, fUpZ));
    };

    add("_UseDefaultLighting", DWFString(rModel.useDefaultLighting() ? "1" : "0"));
    const int eHandedness = rModel.getPolygonHandedness();
    // Handedness 0 is "left", 1 is "right" and any other value is "none".
    add("_PolygonHandedness", DWFString(eHandedness == 0 ? "left" : (eHandedness == 1 ? "right" : "none")));
    add("_UseSilhouetteEdges", DWFString(rModel.useSilhouetteEdges() ? "1" : "0"));
    if (const float* pColor = rModel.getEdgeColor()) {
        add("_EdgeColor", vectorText(pColor[0], pColor[1], pColor[2]));
    }
    const int nCompass = rModel.getViewCubeShowCompass();
    // The compass flag is only written for 0 or 1; any other value leaves the property out.
    if (nCompass == 0 || nCompass == 1) {
        add("_ViewCubeShowCompass", DWFString(nCompass == 1 ? "on" : "off"));
    }
    if (const float* pAngle = rModel.getViewCubeAngleOfNorth()) {
        add("_ViewCubeAngleOfNorth", numberText(*pAngle));
    }
    DWFString zViewName;
    W3DCamera oCamera;
    // The view name is not used here; only the home view's camera is written, with the
    // "_ViewCubeHomeCamera" prefix on each of its five properties.
    if (rModel.getDefinedView(DWFModel::eViewCubeHomeView, zViewName, oCamera)) {
        addCamera("_ViewCubeHomeCamera", oCamera);
    }
    // Only a positive display mode is written, as plain decimal text; for example, 3 gives "3".
    if (rModel.getDisplayMode() > 0) {
        char zMode[32];
        std::snprintf(zMode, sizeof zMode, "%d", rModel.getDisplayMode());
        add("_DisplayMode", DWFString(zMode));
    }
    if (const W3DCamera* pCamera = rModel.getCamera()) {
        addCamera("_Camera", *pCamera);
    }
    if (rModel.getDefinedView(DWFModel::eFrontView, zViewName, oCamera)) {
        addCamera("_FrontViewCamera", oCamera);
    }
}

// Needs the model section made by preprocessModel as the current section. It builds the model's
// graphic resource and adds it, makes the views and navigation presentations, adds the pending
// metadata resource under the graphic, and finishes with the shared section step.
void DWFPackagePublisher::postprocessModel(DWFModel* pModel) {
    if (dynamic_cast<DWFEModelSection*>(_pCurrentSection) == nullptr) {
        OSTREL_THROW(DWFUnexpectedException, u"No current section", "Parvane::DWFPackagePublisher::postprocessModel");
    }
    DWFGraphicResource* pGraphic = getGraphicResource();
    if (pGraphic == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"No graphic resource", "Parvane::DWFPackagePublisher::postprocessModel");
    }
    // Until the section takes it, the graphic resource is deleted on any failure here.
    std::unique_ptr<DWFGraphicResource> pHeld(pGraphic);

    double adTransform[16];
    pModel->getTransform(adTransform);
    std::vector<double> oExtents;
    pModel->getExtents(oExtents);
    // The resource reads four numbers; a shorter list is padded with zeros.
    if (!oExtents.empty() && oExtents.size() < 4) {
        // For example, extents {5, 7} become {5, 7, 0, 0}; an empty list passes null instead.
        oExtents.resize(4, 0.0);
    }
    pGraphic->configureGraphic(adTransform, oExtents.empty() ? nullptr : oExtents.data(), nullptr, true, 0, 0, 0);

    _addModelProperties(*pModel, *pGraphic);
    // The model's stream becomes the graphic's data.
    pGraphic->setInputStream(pModel->getInputStream());
    _moveCoordinateSystems(*pModel, *pGraphic);

    // Released first because _addOwned takes ownership itself and deletes on failure; holding it
    // here as well would delete it twice.
    pHeld.release();
    DWFResource* pAdded = _addOwned(pGraphic, nullptr);
    // The resource actually added, which may be the hook's replacement, becomes the parent of the
    // metadata resource and of preview, texture and thumbnail images.
    _pCurrentParentResource = pAdded;

    // The views presentation is made before the navigation one; both go into the same presentation
    // resource of the model.
    _createDefaultViewsPresentation(*pModel);

    if (_nMetaDataVersion == ePublishContentDefinition) {
        DWFPublishedContentElement::Visitor* pVisitor =
            dynamic_cast<DWFPublishedContentElement::Visitor*>(_pPublishedObjectVisitor);
        if (pVisitor == nullptr) {
            OSTREL_THROW(DWFUnexpectedException, u"The visitors for publishing were incorrectly initialized",
                         "Parvane::DWFPackagePublisher::postprocessModel");
        }
        DWFSectionContentResource* pContentResource = pVisitor->getContentResource();
        // The visitor is detached so that later visits cannot write into a resource the section is
        // about to own.
        pVisitor->setContentResource(nullptr);
        if (_bNavigationPresentation) {
            // The hidden instances must be read here, because the reset below clears them.
            _createDefaultModelNavigationPresentation(*pModel, pVisitor->getHiddenInstances());
        }
        // The element map and hidden instances belong to this model's content.
        pVisitor->reset();
        if (pContentResource != nullptr) {
            if (pContentResource == _pPendingContentResource) {
                // Clearing the pending pointer keeps the destructor and the next preprocessModel
                // from deleting a resource the section now owns.
                _pPendingContentResource = nullptr;
            }
            _addOwned(pContentResource, _pCurrentParentResource);
        }
    } else {
        DWFPublishedDefinedObject::Visitor* pObjects = nullptr;
        DWFDefinedObjectPropertyVisitor* pProperties = nullptr;
        _definedObjectVisitors(pObjects, pProperties, "Parvane::DWFPackagePublisher::postprocessModel");
        // The instances nothing shows are not published.
        pObjects->setReferencedResource(nullptr);
        // Deleted only after the visitor is detached, so the visitor is never left holding a
        // deleted resource.
        delete _pPendingReferencedDefinitions;
        _pPendingReferencedDefinitions = nullptr;
        // The definitions leave the pending slot before being added, so ownership passes exactly
        // once.
        DWFObjectDefinitionResource* pDefinitions = _pPendingObjectDefinitions;
        _pPendingObjectDefinitions = nullptr;
        pObjects->setObjectDefinitionResource(nullptr);
        pProperties->setObjectDefinitionResource(nullptr);
        if (pDefinitions != nullptr) {
            _addOwned(pDefinitions, _pCurrentParentResource);
        }
    }

    // The section step comes last, so child images can hang under the graphic set just above.
    postprocessSection(pModel);
}

// A plot without a stream gets no graphic resource, and the parent resource stays as it was when
// this was called; images then go straight under the section.
void DWFPackagePublisher::postprocessPlot(DWFPlot* pPlot) {
    if (pPlot->hasInputStream()) {
        DWFGraphicResource* pGraphic = getGraphicResource();
        if (pGraphic == nullptr) {
            OSTREL_THROW(DWFNullPointerException, u"No graphic resource",
                         "Parvane::DWFPackagePublisher::postprocessPlot");
        }
        std::unique_ptr<DWFGraphicResource> pHeld(pGraphic);
        DWFUUID oIdentifiers;
        // The graphic gets a freshly generated id from a new DWFUUID object.
        pGraphic->setObjectID(oIdentifiers.next(false));

        double adTransform[16];
        pPlot->getTransform(adTransform);
        std::vector<double> oExtents;
        std::vector<double> oClip;
        pPlot->getExtents(oExtents);
        // Plots pass a clip to the graphic; models do not.
        pPlot->getClip(oClip);
        pGraphic->configureGraphic(adTransform, oExtents.empty() ? nullptr : oExtents.data(),
                                   oClip.empty() ? nullptr : oClip.data(), true, 0, 0, 0);
        pGraphic->setInputStream(pPlot->getInputStream());
        _moveCoordinateSystems(*pPlot, *pGraphic);

        pHeld.release();
        // The added graphic becomes the parent of the plot's preview, texture and thumbnail
        // images.
        _pCurrentParentResource = _addOwned(pGraphic, nullptr);
    }
    postprocessSection(pPlot);
}

// Shared last step of every section: copies the label and label icon id, then adds the
// publishable's images, the fonts gathered since the last section, its own resources by reference,
// and finally its properties.
void DWFPackagePublisher::postprocessSection(DWFPublishableSection* pPublishable) {
    if (_pCurrentSection == nullptr) {
        OSTREL_THROW(DWFUnexpectedException, u"No current section", "Parvane::DWFPackagePublisher::postprocessSection");
    }
    DWFSection& rSection = *_pCurrentSection;
    rSection.setLabel(pPublishable->getLabel());
    // The id names the section's label icon.
    rSection.setLabelIconResourceID(pPublishable->getLabelIconResourceID());

    // Images (textures included) become image resources of the section.
    std::unique_ptr<DWFPublishableSection::ResourceIterator> pResources;
    try {
        // A publishable that does not implement getResources throws DWFNotImplementedException;
        // that leaves the iterator empty and the image loop does nothing.
        pResources.reset(pPublishable->getResources());
    } catch (const DWFNotImplementedException&) {
        // A publishable without extra resources.
    }
    for (; pResources && pResources->valid(); pResources->next()) {
        DWFImage* pImage = dynamic_cast<DWFImage*>(pResources->get());
        // Only images become resources here; other resources are skipped.
        if (pImage == nullptr) {
            continue;
        }
        const int eType = pImage->type();
        const DWFTexture* pTexture = dynamic_cast<const DWFTexture*>(pImage);
        // A texture supplies its name as the first argument; other images supply an empty string.
        // imageRole throws for an unknown type before anything is added.
        std::unique_ptr<DWFImageResource> pImageResource(
            made(new (std::nothrow) DWFImageResource(pTexture != nullptr ? pTexture->name() : DWFString(),
                                                     DWFString(imageRole(eType)), pImage->getMIMEType()),
                 u"Failed to allocate image resource", "Parvane::DWFPackagePublisher::postprocessSection"));
        // For example, a 640 by 480 image gets extents {0, 0, 640, 480}.
        const double adExtents[4] = {0.0, 0.0, pImage->width(), pImage->height()};
        // Images carry no clip of their own.
        pImageResource->configureGraphic(nullptr, adExtents, nullptr, true, 0, 0, 0);
        pImageResource->configureImage(pImage->colorDepth(), false, false, 0, nullptr);
        pImageResource->setInputStream(pImage->getInputStream());
        // Previews, textures and thumbnails hang under the current parent resource, which is null
        // when no graphic was added for this section; other images go straight under the section.
        const bool bChild = eType == DWFImage::ePreview || eType == DWFImage::eTexture || eType == DWFImage::eThumbnail;
        DWFResource* pAdded = _addOwned(pImageResource.release(), bChild ? _pCurrentParentResource : nullptr);
        if (eType == DWFImage::eIcon) {
            // An icon image becomes the section's label icon, using the resource the section
            // actually received.
            rSection.setLabelIconResource(dynamic_cast<DWFImageResource*>(pAdded));
        }
    }

    // The fonts gathered for this section.
    std::vector<DWFEmbeddedFont*> oFonts;
    // The swap empties the publisher's list, so each font is embedded into one section only: the
    // one current when the font was visited.
    oFonts.swap(_oEmbeddedFonts);
    for (DWFEmbeddedFont* pFont : oFonts) {
        // Each font is embedded before its stream is read for the resource.
        pFont->embed();
        std::unique_ptr<DWFFontResource> pFontResource(
            made(new (std::nothrow) DWFFontResource(pFont->getRequest(), pFont->getPrivilege(),
                                                    pFont->getCharacterCode(), pFont->getFaceName(),
                                                    pFont->getLogfontName()),
                 u"Failed to allocate font resource", "Parvane::DWFPackagePublisher::postprocessSection"));
        pFontResource->setInputStream(pFont->getInputStream());
        _addOwned(pFontResource.release(), nullptr);
    }

    // The publishable's own resources stay its own: the section only refers to them.
    std::unique_ptr<DWFResourceContainer::ResourceKVIterator> pOwn(pPublishable->getResourcesByRole());
    for (; pOwn && pOwn->valid(); pOwn->next()) {
        // These resources still pass through the hook, and the section gets whatever the hook
        // answers.
        rSection.addResource(_offer(pOwn->value()), false, true, true, nullptr);
    }

    // Properties are copied last, after every resource has been added.
    rSection.copyProperties(*pPublishable, true, false);
}

// ---------------------------------------------------------------- presentations

DWFContentPresentationResource* DWFPackagePublisher::_presentationResource(DWFModel& rModel, bool& bMade) {
    bMade = false;
    std::unique_ptr<DWFResourceContainer::ResourceIterator> pFound(
        rModel.findResourcesByRole(DWFString(kContentPresentationRole)));
    for (; pFound && pFound->valid(); pFound->next()) {
        if (DWFContentPresentationResource* pResource = dynamic_cast<DWFContentPresentationResource*>(pFound->get())) {
            return pResource;
        }
    }
    bMade = true;
    return new DWFContentPresentationResource(DWFString(kContentPresentationRole));
}

// Builds a tree of reference nodes from the instances the listener recorded for this model,
// skipping the hidden ones passed in rExcluded.
void DWFPackagePublisher::_createDefaultModelNavigationPresentation(
    DWFModel& rModel, const DWFPublishedContentElement::Visitor::tInstanceVector& rExcluded) {
    if (_pListener == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"The published element listener was not set.",
                     "Parvane::DWFPackagePublisher::_createDefaultModelNavigationPresentation");
    }
    bool bMade = false;
    DWFContentPresentationResource* pResource = _presentationResource(rModel, bMade);
    if (pResource == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"The ContentPresentationResource could not be allocated.",
                     "Parvane::DWFPackagePublisher::_createDefaultModelNavigationPresentation");
    }
    // A new resource is held so a throw frees it; an existing one already belongs to the model.
    std::unique_ptr<DWFContentPresentationResource> pNewResource(bMade ? pResource : nullptr);

    std::unique_ptr<DWFContentPresentation> pPresentation(
        new DWFContentPresentation(_zNavigationLabel, DWFString(kNavigationPresentationID)));
    DWFContentPresentationView* pView = new DWFContentPresentationView();
    pPresentation->addView(pView);

    // Each object's node goes under the node of its nearest ancestor object that has one.
    std::map<DWFObject*, DWFContentPresentationReferenceNode*> oNodes;
    // Only nodes of earlier instances can be found as parents, so creation order matters: if the
    // instance of a child object comes before its parent's, the child's node goes at the top of
    // the view.
    for (DWFInstance* pInstance : _pListener->getInstances()) {
        DWFWorkCheck::tick();
        if (rExcluded.count(pInstance) > 0) {
            continue;
        }
        // Instances with nothing to render get no node.
        DWFContentElement* pElement = pInstance->getRenderable();
        if (pElement == nullptr) {
            continue;
        }
        std::unique_ptr<DWFContentPresentationReferenceNode> pNode(new DWFContentPresentationReferenceNode());
        pNode->setContentElement(pElement);
        pNode->setLabel(pElement->getLabel());
        DWFObject* pObject = dynamic_cast<DWFObject*>(pElement);
        // Elements that are not objects go at the top of the view and are never mapped, so they
        // cannot be parents.
        if (pObject == nullptr) {
            pView->addNode(pNode.release());
            continue;
        }
        DWFContentPresentationReferenceNode* pParentNode = nullptr;
        // The walk climbs past ancestors without a node; for example, with A above B above C and B
        // hidden, C's node goes under A's.
        for (DWFObject* pAncestor = pObject->getParent(); pAncestor != nullptr && pParentNode == nullptr;
             pAncestor = pAncestor->getParent()) {
            auto iFound = oNodes.find(pAncestor);
            if (iFound != oNodes.end()) {
                pParentNode = iFound->second;
            }
        }
        DWFContentPresentationReferenceNode* pRaw = pNode.get();
        if (pParentNode != nullptr) {
            pParentNode->addNode(pNode.release());
        } else {
            pView->addNode(pNode.release());
        }
        // Recorded after insertion, so later descendants of this object find its node.
        oNodes[pObject] = pRaw;
    }

    pResource->addPresentation(pPresentation.release(), true);
    if (bMade) {
        rModel.addResource(pNewResource.release(), true, true, true, nullptr);
    }
}

// Adds one model view node for the default view and one for the view cube home view, when the
// model defines them, each named after its view and carrying that view's camera.
void DWFPackagePublisher::_createDefaultViewsPresentation(DWFModel& rModel) {
    std::unique_ptr<DWFContentPresentation> pPresentation(
        new DWFContentPresentation(_zViewsLabel, DWFString(kViewsPresentationID)));
    DWFContentPresentationView* pView = new DWFContentPresentationView();
    pPresentation->addView(pView);

    bool bNodeAdded = false;
    const int aeViews[] = {DWFModel::eDefaultView, DWFModel::eViewCubeHomeView};
    for (int eView : aeViews) {
        DWFString zName;
        W3DCamera oCamera;
        if (!rModel.getDefinedView(eView, zName, oCamera)) {
            continue;
        }
        std::unique_ptr<DWFContentPresentationModelViewNode> pNode(new DWFContentPresentationModelViewNode(zName));
        pNode->setCamera(oCamera);
        pView->addNode(pNode.release());
        bNodeAdded = true;
    }
    // Without a view there is nothing to present: what was made here goes again.
    if (!bNodeAdded) {
        return;
    }
    // The resource is only looked up or made once a node exists, so a model without views gets no
    // new presentation resource.
    bool bMade = false;
    DWFContentPresentationResource* pResource = _presentationResource(rModel, bMade);
    if (pResource == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"The ContentPresentationResource could not be allocated.",
                     "Parvane::DWFPackagePublisher::_createDefaultViewsPresentation");
    }
    std::unique_ptr<DWFContentPresentationResource> pNewResource(bMade ? pResource : nullptr);
    pResource->addPresentation(pPresentation.release(), true);
    if (bMade) {
        rModel.addResource(pNewResource.release(), true, true, true, nullptr);
    }
}

}  // namespace Parvane
