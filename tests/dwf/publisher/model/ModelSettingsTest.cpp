// What the model records for its section: settings, views, bounds and resources.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dwf/mirrax/CameraRecords.h"
#include "dwf/mirrax/GeometryRecords.h"
#include "dwf/mirrax/W3DImage.h"
#include "dwf/package/Content.h"
#include "dwf/package/ContentManager.h"
#include "dwf/publisher/Image.h"
#include "dwf/publisher/model/Model.h"
#include "dwf/publisher/model/ModelTestSupport.h"
#include "dwf/publisher/model/IncludeSegment.h"
#include "dwf/publisher/model/Segment.h"
#include "dwf/publisher/model/StyleSegment.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"

using namespace modeltest;
using Parvane::DWFModel;
using Parvane::DWFTexture;

namespace {

// Each test gets its own content, folder and unopened model. finish closes the model and drains
// the stream it serves, so call it only after open and only once. LifeCycleRefusals shows close
// throws when the model was never opened or is already closed.
struct Fixture : ContentAndFolder {
    DWFModel model{u"settings", u"provider", u"source id", u"source href", u"label"};
    Bytes finish() {
        model.close();
        // The stream is owned here and freed once read_all has drained it.
        std::unique_ptr<Ostrel::DWFInputStream> pStream(model.getInputStream());
        return read_all(*pStream);
    }
};

// Builds cameras that differ by base. camera(1) gives the eleven settings 1,2,3,0,0,0,0,1,0,2,3
// checked in the view test, with projection 0 as the last argument.
W3DCamera camera(float fBase) {
    return W3DCamera(fBase, fBase + 1, fBase + 2, 0, 0, 0, 0, 1, 0, fBase * 2, fBase * 3, 0);
}

// Compares only position, field and projection. Two cameras that differ in any other value still
// count as the same here.
void expect_same_camera(const W3DCamera& a, const W3DCamera& b) {
    float ax, ay, az, bx, by, bz;
    a.getPosition(ax, ay, az);
    b.getPosition(bx, by, bz);
    EXPECT_EQ(ax, bx);
    EXPECT_EQ(ay, by);
    EXPECT_EQ(az, bz);
    a.getField(ax, ay);
    b.getField(bx, by);
    EXPECT_EQ(ax, bx);
    EXPECT_EQ(ay, by);
    EXPECT_EQ(a.getProjection(), b.getProjection());
}

TEST(PublisherModelSettings, SectionStringsAndDefaults) {
    Fixture f;
    DWFModel& m = f.model;
    EXPECT_EQ(m.getType(), Ostrel::DWFString(u"com.velmora.dwf.eModel"));
    EXPECT_EQ(m.getMIMEType(), Ostrel::DWFString(u"application/x-w3d"));
    EXPECT_EQ(m.getVersion(), 1.01);
    EXPECT_EQ(m.getTitle(), Ostrel::DWFString(u"settings"));
    EXPECT_EQ(m.getSourceProvider(), Ostrel::DWFString(u"provider"));
    EXPECT_EQ(m.getSourceObjectID(), Ostrel::DWFString(u"source id"));
    EXPECT_EQ(m.getSourceHRef(), Ostrel::DWFString(u"source href"));
    EXPECT_EQ(m.getLabel(), Ostrel::DWFString(u"label"));
    // The object id is 36 characters, and the section name is the type string, an underscore, then
    // that id.
    EXPECT_EQ(m.getObjectID().chars(), 36u);
    Ostrel::DWFString zExpected(u"com.velmora.dwf.eModel_");
    zExpected.append(m.getObjectID());
    EXPECT_EQ(m.getSectionName(), zExpected);

    // The vector starts with a stale value to show that getExtents replaces its contents rather
    // than appending: a fresh model yields exactly four zeros.
    std::vector<double> extents = {9.0};
    m.getExtents(extents);
    EXPECT_EQ(extents, (std::vector<double>{0, 0, 0, 0}));
    // Edge color and north angle start as null pointers, so null, not zero, is what marks them
    // unset.
    EXPECT_EQ(m.getEdgeColor(), nullptr);
    EXPECT_EQ(m.getViewCubeAngleOfNorth(), nullptr);
    EXPECT_EQ(m.getViewCubeShowCompass(), 2);
    EXPECT_EQ(m.getDisplayMode(), 0);
    EXPECT_EQ(m.getCamera(), nullptr);
    EXPECT_EQ(m.getUnits(), 0);
    EXPECT_EQ(m.getPolygonHandedness(), 2);
    EXPECT_TRUE(m.useDefaultLighting());
    EXPECT_TRUE(m.useSilhouetteEdges());
    // Before open the transform is all zeros, and a null destination is accepted without anything
    // being copied.
    double transform[16];
    m.getTransform(transform);
    for (double d : transform) EXPECT_EQ(d, 0.0);
    m.getTransform(nullptr);  // nothing to copy into

    m.setEdgeColor(0.5f, 1.0f, 0.0f);
    ASSERT_NE(m.getEdgeColor(), nullptr);
    EXPECT_EQ(std::vector<float>(m.getEdgeColor(), m.getEdgeColor() + 3), (std::vector<float>{0.5f, 1.0f, 0.0f}));
    // Setting the angle to 0.0 still makes the getter non-null, which separates an explicit zero
    // from no setting.
    m.setViewCubeAngleOfNorth(0.0f);
    ASSERT_NE(m.getViewCubeAngleOfNorth(), nullptr);
    EXPECT_EQ(*m.getViewCubeAngleOfNorth(), 0.0f);
    m.setViewCubeShowCompass(1);
    EXPECT_EQ(m.getViewCubeShowCompass(), 1);
    m.setDisplayMode(3);
    EXPECT_EQ(m.getDisplayMode(), 3);
}

TEST(PublisherModelSettings, OpenStoresItsSettings) {
    Fixture f;
    double given[16];
    // The values 0.5 to 15.5 are all distinct, so any reordering or truncation in the stored copy
    // would show.
    for (int i = 0; i < 16; ++i) given[i] = i + 0.5;
    // Handedness 1 and units 7 come back from their getters. With all three flags false,
    // silhouette edges turn off while default lighting stays on.
    f.model.open(f.content, 1, 7, given, false, false, false);
    EXPECT_EQ(f.model.getUnits(), 7);
    EXPECT_EQ(f.model.getPolygonHandedness(), 1);
    EXPECT_FALSE(f.model.useSilhouetteEdges());
    // No light handed out: default lighting all the same.
    EXPECT_TRUE(f.model.useDefaultLighting());
    double got[16];
    f.model.getTransform(got);
    EXPECT_TRUE(std::equal(got, got + 16, given));
    f.model.close();

    Fixture g;
    // Without a transform argument, open stores the identity. Flat indices 0, 5, 10 and 15 are the
    // diagonal of a 4x4 matrix, which is why i % 5 == 0 picks the ones.
    g.model.open(g.content, 0, 3);
    g.model.getTransform(got);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(got[i], i % 5 == 0 ? 1.0 : 0.0) << i;
    g.model.close();
}

TEST(PublisherModelSettings, BoundsGoToTheStreamAndTheExtents) {
    Fixture f;
    // message_of runs the lambda and returns the message it threw. Neither bound is accepted
    // before open.
    EXPECT_EQ(message_of([&] { f.model.setBoundingCube(0, 0, 0, 1, 2, 3); }), u"Model must be open");
    EXPECT_EQ(message_of([&] { f.model.setBoundingSphere(0, 0, 0, 1); }), u"Model must be open");
    f.model.open(f.content, 2, 0);
    f.model.setBoundingCube(0, 0, 0, 1, 2, 3);
    std::vector<double> extents;
    f.model.getExtents(extents);
    // Each bound is appended after the four leading zeros. The cube adds its six values (10 in
    // all), and the sphere then adds centre and radius 4,5,6,0.5 (14 in all).
    EXPECT_EQ(extents, (std::vector<double>{0, 0, 0, 0, 0, 0, 0, 1, 2, 3}));
    f.model.setBoundingSphere(4, 5, 6, 0.5f);
    f.model.getExtents(extents);
    EXPECT_EQ(extents, (std::vector<double>{0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 0.5}));

    std::vector<std::vector<float>> volumes;
    std::vector<int> types;
    // read_back parses the finished bytes and hands every record to the lambda. Here only bounding
    // records are collected.
    auto seen = read_back(f.finish(), [&](const SeenRecord& r) {
        if (r.opcode != TKE_Bounding_Info) return;
        auto& b = static_cast<TK_Bounding&>(*r.handler);
        types.push_back(b.Type);
        // A sphere carries four values (centre and radius) and a box six (two corners).
        volumes.emplace_back(b.Values, b.Values + (b.Type == TK_Bounding::Sphere_Type ? 4 : 6));
    });
    // opcodes gives one character per record. The two bounding records sit between the opening
    // ";I;IZ" and the closing 'z', in call order.
    EXPECT_EQ(opcodes(seen), ";I;IZBBz");
    EXPECT_EQ(types, (std::vector<int>{TK_Bounding::Box_Type, TK_Bounding::Sphere_Type}));
    EXPECT_EQ(volumes, (std::vector<std::vector<float>>{{0, 0, 0, 1, 2, 3}, {4, 5, 6, 0.5f}}));
}

TEST(PublisherModelSettings, ViewsBeforeTheFirstSegmentAreWrittenByName) {
    Fixture f;
    // Both createView overloads refuse a model that is not open.
    EXPECT_EQ(message_of([&] { f.model.createView(u"x", camera(1)); }), u"Model must be open");
    EXPECT_EQ(message_of([&] { f.model.createView(DWFModel::eDefaultView, u"d", camera(1)); }),
              u"Model must be open");
    f.model.open(f.content, 2, 0);
    // A named view at the top level is written to the stream but does not become the model's
    // camera.
    f.model.createView(u"x", camera(1));
    EXPECT_EQ(f.model.getCamera(), nullptr);
    // A second default view replaces the first. The lookup then fills in "second" and camera(3),
    // overwriting both outputs.
    f.model.createView(DWFModel::eDefaultView, u"first", camera(2));
    f.model.createView(DWFModel::eDefaultView, u"second", camera(3));

    Ostrel::DWFString zName(u"untouched");
    W3DCamera oCamera = camera(9);
    ASSERT_TRUE(f.model.getDefinedView(DWFModel::eDefaultView, zName, oCamera));
    EXPECT_EQ(zName, Ostrel::DWFString(u"second"));
    expect_same_camera(oCamera, camera(3));

    struct View {
        std::string name;
        std::vector<float> settings;
        int projection;
    };
    std::vector<View> views;
    auto seen = read_back(f.finish(), [&](const SeenRecord& r) {
        if (r.opcode != TKE_View) return;
        auto& c = static_cast<TK_Camera&>(*r.handler);
        // A view record may carry no name, which is kept as an empty string.
        views.push_back({c.GetName() ? c.GetName() : "", std::vector<float>(c.Setting, c.Setting + 11), c.Projection});
    });
    // There is one view record per createView call, both default views included. Default views go
    // into the stream under the name "default", not the names given.
    EXPECT_EQ(opcodes(seen), ";I;IZ}}}z");
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(views[0].name, "x");
    EXPECT_EQ(views[0].settings, (std::vector<float>{1, 2, 3, 0, 0, 0, 0, 1, 0, 2, 3}));
    EXPECT_EQ(views[0].projection, 0);
    EXPECT_EQ(views[1].name, "default");
    EXPECT_EQ(views[2].name, "default");
    EXPECT_EQ(views[2].settings[0], 3.0f);
}

TEST(PublisherModelSettings, InsideTheSegmentTreeViewsAndBoundsAreOnlyRecorded) {
    // Any kind of segment ends the top level, even one never opened.
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        Fixture f;
        f.model.open(f.content, 2, 0);
        f.model.createView(u"top", camera(1));
        if (kind == 0) {
            // The plain segment is opened with null and closed at once. The include and style
            // segments are only opened, yet each kind still ends the top level.
            Parvane::DWFSegment segment = f.model.openSegment();
            segment.open(nullptr);
            segment.close();
        } else if (kind == 1) {
            f.model.openIncludeSegment();
        } else {
            f.model.openStyleSegment();
        }
        // Past the top level, createView writes nothing and instead sets the model's camera. Every
        // later call replaces it, whether the view is named or default.
        f.model.createView(u"inside", camera(5));
        ASSERT_NE(f.model.getCamera(), nullptr);
        expect_same_camera(*f.model.getCamera(), camera(5));
        f.model.createView(u"again", camera(6));
        expect_same_camera(*f.model.getCamera(), camera(6));
        f.model.createView(DWFModel::eDefaultView, u"kept", camera(7));
        expect_same_camera(*f.model.getCamera(), camera(7));
        Ostrel::DWFString zName;
        W3DCamera oCamera;
        ASSERT_TRUE(f.model.getDefinedView(DWFModel::eDefaultView, zName, oCamera));
        EXPECT_EQ(zName, Ostrel::DWFString(u"kept"));
        // The cube still adds six values to the extents (10 in all), even though no bounding
        // record is written.
        f.model.setBoundingCube(0, 0, 0, 1, 1, 1);
        std::vector<double> extents;
        f.model.getExtents(extents);
        EXPECT_EQ(extents.size(), 10u);

        std::string names;
        auto seen = read_back(f.finish(), [&](const SeenRecord& r) {
            if (r.opcode == TKE_View) names += static_cast<TK_Camera&>(*r.handler).GetName();
        });
        // Only the view written at the top level is in the stream; no bounding at all.
        EXPECT_EQ(names, "top");
        EXPECT_EQ(opcodes(seen).find('B'), std::string::npos);
        // The single view record is the sixth record, straight after ";I;IZ".
        EXPECT_EQ(opcodes(seen).find('}'), 5u);
    }
}

TEST(PublisherModelSettings, KeptViewsByKind) {
    Fixture f;
    Ostrel::DWFString zName(u"untouched");
    W3DCamera oCamera = camera(9);
    // Home and front views need no open model.
    EXPECT_FALSE(f.model.getDefinedView(DWFModel::eViewCubeHomeView, zName, oCamera));
    // A failed lookup leaves both the name and the camera as they were.
    EXPECT_EQ(zName, Ostrel::DWFString(u"untouched"));
    expect_same_camera(oCamera, camera(9));
    f.model.createView(DWFModel::eViewCubeHomeView, u"home", camera(4));
    f.model.createView(DWFModel::eFrontView, u"front", camera(5));
    // A second front view replaces the first, so the lookup returns "front 2" with camera(6).
    f.model.createView(DWFModel::eFrontView, u"front 2", camera(6));
    ASSERT_TRUE(f.model.getDefinedView(DWFModel::eViewCubeHomeView, zName, oCamera));
    EXPECT_EQ(zName, Ostrel::DWFString(u"home"));
    expect_same_camera(oCamera, camera(4));
    ASSERT_TRUE(f.model.getDefinedView(DWFModel::eFrontView, zName, oCamera));
    EXPECT_EQ(zName, Ostrel::DWFString(u"front 2"));
    expect_same_camera(oCamera, camera(6));
    EXPECT_FALSE(f.model.getDefinedView(DWFModel::eDefaultView, zName, oCamera));

    // -1 and 3 both fall outside the known kinds. createView and getDefinedView report them with
    // different messages, and createView throws DWFInvalidArgumentException.
    for (int eType : {-1, 3}) {
        EXPECT_EQ(message_of([&] { f.model.createView(eType, u"n", camera(1)); }), u"Unknown view type specified");
        EXPECT_EQ(message_of([&] { f.model.getDefinedView(eType, zName, oCamera); }), u"Invalid view type specified");
    }
    EXPECT_THROW(f.model.createView(3, u"n", camera(1)), Ostrel::DWFInvalidArgumentException);
}

TEST(PublisherModelSettings, TexturesAreNamedInTheStream) {
    Fixture f;
    f.model.open(f.content, 2, 0);
    // The dimensions 64.9 and 32.2 are written as 64 and 32, and the name is written as UTF-8.
    f.model.addResource(new DWFTexture(u"brick \u00e9.png", u"image/png", 24, 64.9, 32.2));
    // A plain image is kept as a resource but writes no image record.
    f.model.addResource(new Parvane::DWFImage(u"image/jpeg", Parvane::DWFImage::ePreview, 24, 10, 10));
    DWFTexture* pUnnamed = new DWFTexture(u"", u"image/png", 8, 1, 1);
    // The unnamed texture throws, yet it is still kept: it is the third resource walked below.
    EXPECT_EQ(message_of([&] { f.model.addResource(pUnnamed); }), u"Texture images must be named");
    // A null resource is skipped, so three resources are walked, not four.
    f.model.addResource(nullptr);

    // Kept all the same, in the order given.
    std::unique_ptr<DWFModel::ResourceIterator> pFirst(f.model.getResources());
    // Two iterators over the same resources keep separate positions.
    std::unique_ptr<DWFModel::ResourceIterator> pSecond(f.model.getResources());
    std::vector<Parvane::DWFPublishableResource*> walked;
    for (; pFirst->valid(); pFirst->next()) walked.push_back(pFirst->get());
    ASSERT_EQ(walked.size(), 3u);
    EXPECT_EQ(walked[2], pUnnamed);
    // Past the end, next returns false and get throws. reset then goes back to the first resource.
    EXPECT_FALSE(pFirst->next());
    EXPECT_EQ(message_of([&] { pFirst->get(); }), u"No more elements");
    EXPECT_EQ(pSecond->get(), walked[0]);  // the second walk is its own
    pFirst->reset();
    EXPECT_EQ(pFirst->get(), walked[0]);

    struct Image {
        std::string name;
        int width, height, depth;
    };
    std::vector<Image> images;
    auto seen = read_back(f.finish(), [&](const SeenRecord& r) {
        if (r.opcode != TKE_W3D_Image) return;
        auto& i = static_cast<W3D_Image&>(*r.handler);
        images.push_back({i.GetName(), i.GetWidth(), i.GetHeight(), i.GetBitsPerPixel()});
    });
    // Only the named texture produced an image record.
    EXPECT_EQ(opcodes(seen), std::string(";I;IZ\xE0z"));
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].name, "brick \xC3\xA9.png");
    EXPECT_EQ(images[0].width, 64);
    EXPECT_EQ(images[0].height, 32);
    EXPECT_EQ(images[0].depth, 24);
}

TEST(PublisherModelSettings, ResourcesOfAFreshModel) {
    Fixture f;
    std::unique_ptr<DWFModel::ResourceIterator> pEmpty(f.model.getResources());
    // An empty list gives an iterator that is invalid from the start.
    EXPECT_FALSE(pEmpty->valid());
    EXPECT_FALSE(pEmpty->next());
    // A texture needs the open stream to be named in; it is kept all the same.
    EXPECT_EQ(message_of([&] { f.model.addResource(new DWFTexture(u"t", u"image/png", 8, 1, 1)); }),
              u"Model must be open");
    std::unique_ptr<DWFModel::ResourceIterator> pOne(f.model.getResources());
    // The texture refused before open is still in the list.
    EXPECT_TRUE(pOne->valid());
    // An oversized texture cannot be counted in 32 bits.
    f.model.open(f.content, 2, 0);
    // A width of 1e12 cannot fit in a 32-bit count, so DWFOverflowException is thrown.
    EXPECT_THROW(f.model.addResource(new DWFTexture(u"big", u"image/png", 8, 1e12, 1)), Ostrel::DWFOverflowException);
    // Closes the model that was opened above.
    f.finish();
}

}  // namespace
