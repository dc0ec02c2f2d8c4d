// The package publisher with a model: the model's hidden properties (also under a
// decimal-comma locale), the W3D storage level, the presentations it makes or leaves out, the
// object definition resource, a failed publish and either order of teardown.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dwf/mirrax/W3DCamera.h"
#include "dwf/package/ContentManager.h"
#include "dwf/package/GraphicResource.h"
#include "dwf/package/ImageResource.h"
#include "dwf/package/PackageTestSupport.h"
#include "dwf/package/Property.h"
#include "dwf/package/Section.h"
#include "dwf/presentation/ContentPresentationResource.h"
#include "dwf/publisher/Data.h"
#include "dwf/publisher/EmbeddedFont.h"
#include "dwf/publisher/Image.h"
#include "dwf/publisher/PublisherTestSupport.h"
#include "dwf/publisher/impl/DWF6PackagePublisher.h"
#include "dwf/publisher/impl/ImplTestSupport.h"
#include "dwf/publisher/model/Model.h"
#include "dwf/publisher/model/ModelTestSupport.h"
#include "dwf/publisher/model/Segment.h"
#include "dwf/publisher/plot/Plot.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"
#include "support/TestSupport.h"

using namespace Parvane;
using Ostrel::DWFString;

namespace {

std::string text(const DWFString& z) { return packagetest::utf8(z); }

W3DCamera camera(float fX, int nProjection) {
    W3DCamera oCamera;
    oCamera.setPosition(fX, 2.5f, 3);
    oCamera.setTarget(0, 0, 0);
    oCamera.setUpVector(0, 0.5f, 1);
    oCamera.setField(4.25f, 3);
    oCamera.setProjection(nProjection);
    return oCamera;
}

// A publisher over a file in a private folder, a content manager and an open model with one
// named segment; the members are declared in the order the importer keeps them.
struct ModelFixture {
    modeltest::ScopedTempFolder oModelFiles;
    testsupport::TempDir oOut;
    DWFContentManager oManager;
    std::unique_ptr<DWF6PackagePublisher> pPublisher;
    std::unique_ptr<DWFModel> pModel;

    ModelFixture() {
        pPublisher.reset(new DWF6PackagePublisher(Ostrel::DWFFile(DWFString(oOut.file("out.dwf").c_str()))));
        pModel.reset(new DWFModel(DWFString("Model")));
    }
    ~ModelFixture() { pModel.reset(); }

    void open() { pModel->open(oManager.getContent(), 2, 0, nullptr, true, false, true, 0, 0); }
    void segmentAndPublish() {
        DWFSegment oSegment = pModel->openSegment();
        oSegment.open(DWFString("Part"));
        oSegment.close();
        pModel->close();
        pModel->publish(*pPublisher);
    }
    // The hidden properties of the graphic resource, by name.
    std::map<std::string, std::string> hidden() {
        std::map<std::string, std::string> oOut;
        DWFGraphicResource* pGraphic = pPublisher->getGraphicResource();
        EXPECT_NE(nullptr, pGraphic);
        if (pGraphic == nullptr) return oOut;
        std::unique_ptr<Ostrel::DWFIterator<DWFProperty*> > pProperties(pGraphic->getPropertiesInOrder());
        for (; pProperties && pProperties->valid(); pProperties->next()) {
            DWFProperty* pProperty = pProperties->get();
            EXPECT_EQ("hidden", text(pProperty->category()));
            oOut[text(pProperty->name())] = text(pProperty->value());
        }
        return oOut;
    }
};

}  // namespace

TEST(PackagePublisher, TheRoadGetsExactlyThreeHiddenPropertiesAndNavigationOnly) {
    ModelFixture f;
    f.open();
    f.segmentAndPublish();
    const std::map<std::string, std::string> oExpected = {
        {"_PolygonHandedness", "none"}, {"_UseDefaultLighting", "1"}, {"_UseSilhouetteEdges", "1"}};
    EXPECT_EQ(oExpected, f.hidden());
    EXPECT_FALSE(f.pPublisher->getGraphicResource()->zipModeSet());
    // One content presentation resource, the model's, holding only the navigation presentation.
    std::unique_ptr<DWFResourceContainer::ResourceIterator> pFound(
        f.pModel->findResourcesByRole(DWFString("content presentation")));
    ASSERT_TRUE(pFound->valid());
    DWFContentPresentationResource* pResource = dynamic_cast<DWFContentPresentationResource*>(pFound->get());
    ASSERT_NE(nullptr, pResource);
    EXPECT_FALSE(pFound->next());
    EXPECT_EQ(1u, pResource->presentationCount());
    EXPECT_EQ(nullptr, f.pPublisher->getCurrentSection());
}

TEST(PackagePublisher, ModelSettingsBecomeHiddenPropertiesInAnyLocale) {
    for (bool bComma : {false, true}) {
        packagetest::CommaLocale oLocale;
        if (!bComma) {
            std::setlocale(LC_NUMERIC, "C");
        } else if (!oLocale.ok()) {
            continue;
        }
        ModelFixture f;
        f.open();
        f.pModel->setEdgeColor(0.5f, 1.0f, 0.0f);
        f.pModel->setViewCubeShowCompass(1);
        f.pModel->setViewCubeAngleOfNorth(12.5f);
        f.pModel->setDisplayMode(3);
        f.pModel->createView(DWFModel::eViewCubeHomeView, DWFString("home"), camera(1.5f, 1));
        f.pModel->createView(DWFModel::eFrontView, DWFString("front"), camera(-7, 0));
        {
            DWFSegment oFirst = f.pModel->openSegment();
            oFirst.open(DWFString("First"));
            oFirst.close();
        }
        // After the first segment a view by name only sets the current camera.
        f.pModel->createView(DWFString("current"), camera(100000000, 0));
        f.segmentAndPublish();
        const std::map<std::string, std::string> oExpected = {
            {"_CameraField", "4.25 3 1"},
            {"_CameraPosition", "1E+08 2.5 3"},
            {"_CameraProjection", "0"},
            {"_CameraTarget", "0 0 0"},
            {"_CameraUpVector", "0 0.5 1"},
            {"_DisplayMode", "3"},
            {"_EdgeColor", "0.5 1 0"},
            {"_FrontViewCameraField", "4.25 3 1"},
            {"_FrontViewCameraPosition", "-7 2.5 3"},
            {"_FrontViewCameraProjection", "0"},
            {"_FrontViewCameraTarget", "0 0 0"},
            {"_FrontViewCameraUpVector", "0 0.5 1"},
            {"_PolygonHandedness", "none"},
            {"_UseDefaultLighting", "1"},
            {"_UseSilhouetteEdges", "1"},
            {"_ViewCubeAngleOfNorth", "12.5"},
            {"_ViewCubeHomeCameraField", "4.25 3 1"},
            {"_ViewCubeHomeCameraPosition", "1.5 2.5 3"},
            {"_ViewCubeHomeCameraProjection", "1"},
            {"_ViewCubeHomeCameraTarget", "0 0 0"},
            {"_ViewCubeHomeCameraUpVector", "0 0.5 1"},
            {"_ViewCubeShowCompass", "on"},
        };
        EXPECT_EQ(oExpected, f.hidden()) << (bComma ? "decimal comma" : "C locale");
    }
}

TEST(PackagePublisher, OptionalSettingsOutOfRangeAreLeftOut) {
    ModelFixture f;
    f.pModel->setVertexPrecision(16, -1);
    f.open();
    f.pModel->setViewCubeShowCompass(2);
    f.pModel->setViewCubeAngleOfNorth(0.0f);
    f.pModel->setDisplayMode(0);
    f.segmentAndPublish();
    const std::map<std::string, std::string> oHidden = f.hidden();
    EXPECT_EQ(0u, oHidden.count("_ViewCubeShowCompass"));
    EXPECT_EQ(0u, oHidden.count("_DisplayMode"));
    EXPECT_EQ("0", oHidden.at("_ViewCubeAngleOfNorth"));
    // A compressed stream with reduced vertex precision is stored without a second deflate.
    DWFGraphicResource* pGraphic = f.pPublisher->getGraphicResource();
    EXPECT_TRUE(pGraphic->zipModeSet());
    EXPECT_EQ(0, pGraphic->zipMode());
}

TEST(PackagePublisher, NoPresentationResourceWithoutNavigationOrViews) {
    ModelFixture f;
    f.pPublisher->enableNavigationPresentation(false);
    f.open();
    f.segmentAndPublish();
    std::unique_ptr<DWFResourceContainer::ResourceIterator> pFound(
        f.pModel->findResourcesByRole(DWFString("content presentation")));
    EXPECT_FALSE(pFound->valid());
}

TEST(PackagePublisher, DefinedObjectsGoToOneObjectDefinitionResource) {
    ModelFixture f;
    f.pModel->open(nullptr, 2, 0, nullptr, true, false, true, 0, 1);
    DWFSegment oSegment = f.pModel->openSegment();
    oSegment.open(DWFString("Part"));
    oSegment.addProperty(DWFString("Mass"), DWFString("2"), DWFString("Physical"));
    oSegment.close();
    f.pModel->close();
    DWFSection* pSection = nullptr;
    struct Catch : DWFPackagePublisher::ResourceHook {
        DWFSection** ppSection;
        DWFResource* processResource(DWFSection& rSection, DWFResource* pResource) override {
            *ppSection = &rSection;
            return pResource;
        }
    } oCatch;
    oCatch.ppSection = &pSection;
    f.pPublisher->setResourceHook(&oCatch);
    f.pModel->publish(*f.pPublisher);
    EXPECT_EQ(1, f.pPublisher->getVersion());
    ASSERT_NE(nullptr, pSection);
    EXPECT_EQ((std::vector<std::string>{"3d streaming graphics", "descriptor", "object definition"}), impltest::roles(*pSection));
    // Switching back replaces both visitors.
    f.pPublisher->setVersion(0);
    EXPECT_NE(nullptr, dynamic_cast<DWFPublishedContentElement::Visitor*>(f.pPublisher->getPublishedObjectVisitor()));
}

TEST(PackagePublisher, AFailedPublishLeavesNothingBehind) {
    // A model that was never closed has no stream to serve: publishing fails part-way, after
    // the section and its content resource were made, and everything made is freed (the
    // sanitizer build reports any leak).
    ModelFixture f;
    f.open();
    {
        DWFSegment oSegment = f.pModel->openSegment();
        oSegment.open(DWFString("Part"));
        oSegment.close();
    }
    publishtest::expectThrow<Ostrel::DWFIOException>([&] { f.pModel->publish(*f.pPublisher); },
                                          u"No input stream available for the model");
    EXPECT_EQ(nullptr, f.pPublisher->getGraphicResource());
    f.pModel->close();
}

TEST(PackagePublisher, EitherOrderOfTeardownIsSafe) {
    // The model owns its content presentation resource and the section only observes it;
    // the section content resource owns the content the manager only observes. Going first,
    // the publisher must leave the model nothing to notify; going first, the model must find
    // the section still listening (the sanitizer build checks both).
    for (bool bPublisherFirst : {true, false}) {
        ModelFixture f;
        f.open();
        f.segmentAndPublish();
        f.pPublisher->publish();
        if (bPublisherFirst) {
            f.pPublisher.reset();
            f.pModel.reset();
        } else {
            f.pModel.reset();
            f.pPublisher.reset();
        }
    }
}
