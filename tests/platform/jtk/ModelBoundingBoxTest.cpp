// The model check of the nodes' bounding boxes: a box is what the default view is made
// from, so a box holding a value that is not a finite number refuses the model, naming the
// node, whichever node and corner value it is. A node without a box is not looked at, and
// finite extremes pass.
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>

#include "platform/jtk/Model.h"

namespace {

// An assembly "a" over a part "p" with a unit box; both boxes are finite.
jtk::Model assemblyOverPart() {
    jtk::Model model;
    model.nodes.resize(2);
    jtk::Node& assembly = model.nodes[0];
    assembly.type = jtk::kAssemblyType;
    assembly.id = "a";
    assembly.name = "A";
    assembly.children = {1};
    assembly.hasBBox = true;
    assembly.bbox = {0, 0, 0, 1, 1, 1};
    jtk::Node& part = model.nodes[1];
    part.type = jtk::kPartType;
    part.id = "p";
    part.name = "P";
    part.hasBBox = true;
    part.bbox = {0, 0, 0, 1, 1, 1};
    model.root = 0;
    return model;
}

// What the model check says of a model; empty when it passes.
std::string refusal(const jtk::Model& model) {
    try {
        jtk::validateModel(model);
    } catch (const jtk::ModelError& refused) {
        return refused.what();
    }
    return std::string();
}

TEST(ModelBoundingBox, AValueThatIsNotFiniteRefusesTheModelNamingTheNode) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::size_t node;
        std::size_t at;  // index into the box: least x, y, z, greatest x, y, z
        double value;
        bool hasBox;
        const char* error;  // empty when the model passes
    } cases[] = {
        {"NaN as the part's least x", 1, 0, nan, true,
         "node 'p': the bounding box holds a value that is not a finite number"},
        {"infinity as the part's greatest z", 1, 5, infinity, true,
         "node 'p': the bounding box holds a value that is not a finite number"},
        {"minus infinity as the root's least y", 0, 1, -infinity, true,
         "node 'a': the bounding box holds a value that is not a finite number"},
        {"the largest float", 1, 3, std::numeric_limits<float>::max(), true, ""},
        {"the largest double", 0, 4, std::numeric_limits<double>::max(), true, ""},
        {"the lowest double", 1, 2, std::numeric_limits<double>::lowest(), true, ""},
        {"below the smallest normal double", 1, 1, std::numeric_limits<double>::denorm_min(), true, ""},
        {"NaN in a box the part does not have", 1, 0, nan, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        jtk::Model model = assemblyOverPart();
        jtk::Node& node = model.nodes[c.node];
        node.hasBBox = c.hasBox;
        node.bbox[c.at] = c.value;
        EXPECT_EQ(refusal(model), c.error);
    }
}

// Materials and texture matrices reach the stream's colours and texture coordinates: a
// value that is not finite refuses the model too, wherever the material is held.
TEST(ModelBoundingBox, MaterialsAndTextureMatricesThatAreNotFiniteAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const std::string material = "node 'p': its material holds a value that is not a finite number";
    struct Case {
        const char* what;
        void (*change)(jtk::Node& part, float value);
        float value;
        std::string error;
    } cases[] = {
        {"the part's diffuse alpha",
         [](jtk::Node& p, float v) {
             p.hasMaterial = true;
             p.material.diffuse[3] = v;
         },
         nan, material},
        {"the part's specular red, with no material",
         [](jtk::Node& p, float v) { p.material.specular[0] = v; }, nan, ""},
        {"a shape set's emission blue",
         [](jtk::Node& p, float v) {
             p.shapes.emplace_back();
             p.shapes.back().hasMaterial = true;
             p.shapes.back().material.emission[2] = v;
         },
         -infinity, material},
        {"a primitive set's diffuse red",
         [](jtk::Node& p, float v) {
             p.primitiveShapes.emplace_back();
             p.primitiveShapes.back().hasMaterial = true;
             p.primitiveShapes.back().material.diffuse[0] = v;
         },
         infinity, material},
        {"the texture's matrix",
         [](jtk::Node& p, float v) {
             p.hasTexture = true;
             p.texture.hasMatrix = true;
             p.texture.matrix[13] = v;
         },
         nan, "node 'p': its texture's matrix holds a value that is not a finite number"},
        {"the texture's matrix, large but finite",
         [](jtk::Node& p, float v) {
             p.hasTexture = true;
             p.texture.hasMatrix = true;
             p.texture.matrix[0] = v;
         },
         std::numeric_limits<float>::max(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        jtk::Model model = assemblyOverPart();
        c.change(model.nodes[1], c.value);
        EXPECT_EQ(refusal(model), c.error);
    }
}

}  // namespace
