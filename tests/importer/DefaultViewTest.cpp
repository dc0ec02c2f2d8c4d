#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "importer/DefaultView.h"
#include "platform/jtk/JtkToolkit.h"
#include "support/TestSupport.h"

namespace {

struct Camera {
    float position[3], target[3], up[3], field[2];
    int projection;
};

Camera read(const W3DCamera& camera) {
    Camera c;
    camera.getPosition(c.position[0], c.position[1], c.position[2]);
    camera.getTarget(c.target[0], c.target[1], c.target[2]);
    camera.getUpVector(c.up[0], c.up[1], c.up[2]);
    camera.getField(c.field[0], c.field[1]);
    c.projection = camera.getProjection();
    return c;
}

// Loads a one-part model with the given node items and asks for its default camera.
bool cameraOf(const std::string& items, W3DCamera& camera) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("m.jt"), "jtstandin 1\nnode p part \"P\" { " + items + " }\nroot p\n");
    JtkEntityFactory::init(1, 0, nullptr);
    JtkCADImporter* importer = JtkEntityFactory::createCADImporter();
    importer->ref();
    JtkHierarchy* root = importer->load(dir.file("m.jt").c_str());
    EXPECT_NE(root, nullptr);
    bool made = MakeDefaultCamera(root, camera);
    importer->unref();
    JtkEntityFactory::fini();
    return made;
}

TEST(DefaultView, FramesTheBoundingBoxFromAlongZ) {
    W3DCamera camera;
    ASSERT_TRUE(cameraOf("bbox 0 0 0 2 1 0.5", camera));
    Camera c = read(camera);
    const float d = static_cast<float>(std::sqrt(4.0 + 1.0 + 0.25));
    EXPECT_EQ(c.projection, 0);
    EXPECT_FLOAT_EQ(c.target[0], 1.0f);
    EXPECT_FLOAT_EQ(c.target[1], 0.5f);
    EXPECT_FLOAT_EQ(c.target[2], 0.25f);
    EXPECT_FLOAT_EQ(c.position[0], 1.0f);
    EXPECT_FLOAT_EQ(c.position[1], 0.5f);
    EXPECT_FLOAT_EQ(c.position[2], 0.25f + d);
    EXPECT_EQ(c.up[0], 0.0f);
    EXPECT_EQ(c.up[1], 1.0f);
    EXPECT_EQ(c.up[2], 0.0f);
    EXPECT_FLOAT_EQ(c.field[0], d);
    EXPECT_FLOAT_EQ(c.field[1], d);
}

TEST(DefaultView, APointBoxSetsOnlyTheTargetAndNoBoxNoCamera) {
    W3DCamera camera;
    ASSERT_TRUE(cameraOf("bbox 3 -4 5 3 -4 5", camera));
    Camera c = read(camera);
    Camera fresh = read(W3DCamera());
    EXPECT_EQ(c.projection, 0);
    EXPECT_EQ(c.target[0], 3.0f);
    EXPECT_EQ(c.target[1], -4.0f);
    EXPECT_EQ(c.target[2], 5.0f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c.position[i], fresh.position[i]);
        EXPECT_EQ(c.up[i], fresh.up[i]);
    }
    EXPECT_EQ(c.field[0], fresh.field[0]);
    EXPECT_EQ(c.field[1], fresh.field[1]);

    W3DCamera untouched;
    EXPECT_FALSE(cameraOf("", untouched));
    EXPECT_EQ(untouched.getProjection(), W3DCamera().getProjection());
}

// Boxes of finite values so large that the centre, the diagonal or the
// position would not be finite floats give no view; a large box that fits gives
// a camera of finite values.
TEST(DefaultView, ABoxThatOverflowsTheCameraGivesNoView) {
    const struct {
        const char* box;
        bool made;
    } cases[] = {
        {"bbox 0 0 0 1 1 3e38", false},          // position: centre 1.5e38 + diagonal 3e38
        {"bbox -3e38 0 0 3e38 1 1", false},      // diagonal 6e38
        {"bbox 0 0 0 1 1 1e39", false},          // centre 5e38
        {"bbox -1e308 0 0 1e308 1 1", false},    // the difference overflows even a double
        {"bbox 1e308 0 0 1e308 1 1", false},     // a point, but its centre is no float
        {"bbox 0 0 0 1 1 1e38", true},
        {"bbox -9e37 -9e37 -9e37 9e37 9e37 9e37", true},  // diagonal 3.1e38
        {"bbox 3e38 3e38 3e38 3e38 3e38 3e38", true},  // a point: the target only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        W3DCamera camera;
        EXPECT_EQ(cameraOf(c.box, camera), c.made);
        const Camera made = read(camera);
        for (float v : {made.position[0], made.position[1], made.position[2], made.target[0], made.target[1],
                        made.target[2], made.field[0], made.field[1]}) {
            EXPECT_TRUE(std::isfinite(v));
        }
        if (!c.made) {
            EXPECT_EQ(made.target[2], read(W3DCamera()).target[2]);  // untouched
        }
    }
}

}  // namespace
