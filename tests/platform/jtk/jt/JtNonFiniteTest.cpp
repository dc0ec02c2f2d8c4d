// Transforms and boxes that are not finite numbers, or so large that what is
// computed from them overflows, in binary JT files: what they place is left out
// with one warning naming it, and every float the loaded model holds is finite.
// Groups shared inside a part that would make its shape walk keep more node
// placements than kMaxPartPlacements are refused before that walk, at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "platform/jtk/ModelLoader.h"
#include "platform/jtk/jt/ConrodVariants.h"
#include "platform/jtk/jt/JtLoader.h"
#include "platform/jtk/jt/JtMeshFiles.h"
#include "support/TestSupport.h"

namespace {

std::vector<unsigned char> conrod() {
    std::ifstream in(KESTRIN_SAMPLE_DIR "/conrod.jt", std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

#define NEED_CONROD(bytes) \
    if ((bytes).empty()) GTEST_SKIP() << "conrod.jt not available (run scripts/fetch-sample.sh)"

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The values a file may hold where a finite number belongs.
struct Kind {
    const char* name;
    float value;
    bool finite;
};
const Kind kKinds[] = {{"NaN", kNaN, false}, {"+inf", kInf, false}, {"-inf", -kInf, false}, {"3e38", 3e38f, true}};

// Every float of the model, where the importer takes them from.
bool allFinite(const jtk::Model& model) {
    auto finite = [](const auto& values) {
        for (auto v : values) {
            if (!std::isfinite(v)) return false;
        }
        return true;
    };
    for (const jtk::Node& node : model.nodes) {
        if (node.hasBBox && !finite(node.bbox)) return false;
        for (const auto& t : node.transforms) {
            if (!finite(t)) return false;
        }
        if (!jtk::transformFault(node.transforms).empty()) return false;
        if (!jtk::materialFault(node.hasMaterial, node.material).empty()) return false;
        if (node.hasTexture && !jtk::textureMatrixFault(node.texture).empty()) return false;
        for (const jtk::ShapeSet& set : node.shapes) {
            if (!jtk::shapeSetFault(set).empty()) return false;
        }
    }
    return true;
}

std::size_t countWith(const std::vector<std::string>& lines, const std::string& part) {
    std::size_t n = 0;
    for (const std::string& line : lines) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
}

struct Counts {
    std::size_t parts = 0, shapes = 0;
};

Counts counts(const jtk::Model& model) {
    Counts c;
    for (const jtk::Node& node : model.nodes) {
        if (node.type != jtk::kPartType) continue;
        ++c.parts;
        c.shapes += node.shapes.size();
    }
    return c;
}

const char* const kLeftOut = "; it was left out with what it places";

// conrod.jt (JT 8.0): its first transform (on the group that holds the first two
// instances, of the two part kinds) and the root partition's box. A transform
// that is not finite leaves the group out, with the parts it holds; one that is
// finite stays. A box that is not finite is left out; a finite one stays (the
// importer's view checks what it computes from it).
TEST(JtNonFinite, Jt8NodeTransformAndPartitionBox) {
    const std::vector<unsigned char> bytes = conrod();
    NEED_CONROD(bytes);
    const jtk::Model intact = jtk::loadModel(bytes.data(), bytes.size(), nullptr);
    ASSERT_TRUE(intact.warnings.empty());
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const auto transform = conrodvariants::withTransformValue(bytes, 0, kind.value);
        jtk::Model model;
        ASSERT_NO_THROW(model = jtk::loadModel(transform.data(), transform.size(), nullptr));
        EXPECT_TRUE(allFinite(model));
        if (kind.finite) {
            EXPECT_TRUE(model.warnings.empty()) << testing::PrintToString(model.warnings);
            EXPECT_EQ(model.nodes.size(), intact.nodes.size());
        } else {
            ASSERT_EQ(model.warnings.size(), 1u) << testing::PrintToString(model.warnings);
            EXPECT_EQ(model.warnings[0], "'rod-assy4.asm;16;0:': a transform holds a value that is not a finite number" +
                                             std::string(kLeftOut));
            // The group, its two instances and what only they reach: 14 nodes.
            EXPECT_EQ(model.nodes.size(), intact.nodes.size() - 3);
            EXPECT_EQ(model.nodes[model.root].children.size(), intact.nodes[intact.root].children.size());
        }

        for (std::size_t which = 0; which < 6; ++which) {
            const auto box = conrodvariants::withPartitionBoxValue(bytes, which, kind.value);
            ASSERT_NO_THROW(model = jtk::loadModel(box.data(), box.size(), nullptr));
            EXPECT_TRUE(allFinite(model));
            EXPECT_EQ(model.nodes.size(), intact.nodes.size());
            EXPECT_EQ(model.nodes[model.root].hasBBox, kind.finite) << which;
            EXPECT_EQ(model.warnings.size(), kind.finite ? 0u : 1u) << testing::PrintToString(model.warnings);
            if (!kind.finite && !model.warnings.empty()) {
                EXPECT_EQ(model.warnings[0],
                          "'conrod.asm;17;0:': the bounding box holds a value that is not a finite number; it was left out");
            }
        }
    }
}

// A colour of conrod.jt's first material that is not finite: the material is left
// out with a warning naming where it was met, and every shape stays.
TEST(JtNonFinite, Jt8MaterialColour) {
    const std::vector<unsigned char> bytes = conrod();
    NEED_CONROD(bytes);
    const jtk::Model intact = jtk::loadModel(bytes.data(), bytes.size(), nullptr);
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const auto material = conrodvariants::withMaterialValue(bytes, 1, kind.value);
        jtk::Model model;
        ASSERT_NO_THROW(model = jtk::loadModel(material.data(), material.size(), nullptr));
        EXPECT_TRUE(allFinite(model));
        EXPECT_EQ(counts(model).shapes, counts(intact).shapes);
        if (kind.finite) {
            EXPECT_TRUE(model.warnings.empty()) << testing::PrintToString(model.warnings);
            continue;
        }
        ASSERT_FALSE(model.warnings.empty());
        for (const std::string& warning : model.warnings) {
            EXPECT_NE(warning.find(": its material holds a value that is not a finite number; it was left out"),
                      std::string::npos)
                << warning;
        }
    }
}

// Inside a part of conrod.jt, a group scales by the value along x: what is not
// finite leaves the group out (its sibling still places the shapes); a finite
// 3e38 places the vertices beyond the float range, so those copies are left
// out; and two levels of it multiply beyond the range.
TEST(JtNonFinite, Jt8TransformsInsideAPart) {
    const std::vector<unsigned char> bytes = conrod();
    NEED_CONROD(bytes);
    const Counts intact = counts(jtk::loadModel(bytes.data(), bytes.size(), nullptr));
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const auto file = conrodvariants::fanGraph(bytes, 1, 0, kind.value, 1, true);
        jtk::Model model;
        ASSERT_NO_THROW(model = jtk::loadModel(file.data(), file.size(), nullptr));
        EXPECT_TRUE(allFinite(model));
        ASSERT_EQ(model.warnings.size(), 1u) << testing::PrintToString(model.warnings);
        const std::string& warning = model.warnings[0];
        EXPECT_EQ(warning.rfind("part '", 0), 0u) << warning;
        if (kind.finite) {
            EXPECT_NE(warning.find("': a shape was left out: where the part's transforms place it, its vertices "
                                   "hold a value that is not a finite number"),
                      std::string::npos)
                << warning;
        } else {
            EXPECT_NE(warning.find("': node 200001: a transform holds a value that is not a finite number" +
                                   std::string(kLeftOut)),
                      std::string::npos)
                << warning;
        }
        // Only the unscaled copies of the part's two shapes remain.
        EXPECT_EQ(counts(model).shapes, intact.shapes);
    }
    const auto twice = conrodvariants::fanGraph(bytes, 2, 0, 3e38f, 1, false);
    const jtk::Model model = jtk::loadModel(twice.data(), twice.size(), nullptr);
    EXPECT_TRUE(allFinite(model));
    // The scaled group of level 1 under that of level 0; the other paths meet
    // level 2 at the same place (3e38 once), noted as further uses.
    EXPECT_EQ(countWith(model.warnings, "': node 200004: its transforms and those above it in the part multiply to "
                                        "a value that is not a finite number" + std::string(kLeftOut)),
              1u)
        << testing::PrintToString(model.warnings);
    EXPECT_EQ(model.warnings.size(), 2u) << testing::PrintToString(model.warnings);
}

// JT 9.5 (and 10) files written here: transforms are doubles, so a value beyond
// the float range is one more kind. On the part a transform that is not finite
// leaves the part out, on the root the whole file; on its shape node it leaves
// the shape out, and a finite 3e38 scale places the vertices beyond the float range.
TEST(JtNonFinite, Jt9AndJt10Transforms) {
    struct Value {
        const char* name;
        double value;
        bool finiteAsFloat;
    };
    const Value values[] = {{"NaN", std::nan(""), false},
                            {"+inf", std::numeric_limits<double>::infinity(), false},
                            {"-inf", -std::numeric_limits<double>::infinity(), false},
                            {"1e300", 1e300, false},
                            {"-1e300", -1e300, false},
                            {"3e38", 3e38, true}};
    for (int major : {9, 10}) {
        for (const Value& v : values) {
            SCOPED_TRACE(std::to_string(major) + " " + v.name);
            const auto placedPart = jtmesh::Writer(major).partTransform(12, v.value).file();
            jtk::Model model;
            ASSERT_NO_THROW(model = jtk::loadModel(placedPart.data(), placedPart.size(), nullptr));
            EXPECT_TRUE(allFinite(model));
            EXPECT_EQ(counts(model).parts, v.finiteAsFloat ? 1u : 0u);
            EXPECT_EQ(countWith(model.warnings, "'Plate': a transform holds a value that is not a finite number" +
                                                    std::string(kLeftOut)),
                      v.finiteAsFloat ? 0u : 1u)
                << testing::PrintToString(model.warnings);

            // The root places everything: nothing would be left.
            const auto placedRoot = jtmesh::Writer(major).rootTransform(12, v.value).file();
            try {
                model = jtk::loadModel(placedRoot.data(), placedRoot.size(), nullptr);
                EXPECT_TRUE(v.finiteAsFloat);
                EXPECT_TRUE(allFinite(model));
                EXPECT_EQ(counts(model).parts, 1u);
            } catch (const jtk::ModelError& error) {
                EXPECT_FALSE(v.finiteAsFloat) << error.what();
                EXPECT_EQ(std::string(error.what()),
                          "JT: the root node 0: a transform holds a value that is not a finite number; it places "
                          "the whole model, so nothing is left to import");
            }

            const auto placedShape = jtmesh::Writer(major).shapeTransform(0, v.value).file();
            ASSERT_NO_THROW(model = jtk::loadModel(placedShape.data(), placedShape.size(), nullptr));
            EXPECT_TRUE(allFinite(model));
            ASSERT_EQ(counts(model).parts, 1u);
            EXPECT_EQ(counts(model).shapes, 0u);
            const std::string expected =
                v.finiteAsFloat ? "part 'Plate': a shape was left out: where the part's transforms place it, its "
                                  "vertices hold a value that is not a finite number"
                                : "part 'Plate': node 2: a transform holds a value that is not a finite number" +
                                      std::string(kLeftOut);
            EXPECT_EQ(countWith(model.warnings, expected), 1u) << testing::PrintToString(model.warnings);
        }
    }
}

// A shape node's box that is not finite is not the part's: the part takes the
// box of the shape's vertices; a finite box is taken as the file gives it.
TEST(JtNonFinite, AShapeBoxThatIsNotFiniteIsThatOfItsVertices) {
    for (int major : {9, 10}) {
        const std::vector<std::uint8_t> intact = jtmesh::Writer(major).file();
        const jtk::Model model = jtk::loadModel(intact.data(), intact.size(), nullptr);
        const jtk::Node& plate = model.nodes[model.nodes[model.root].children.at(0)];
        ASSERT_TRUE(plate.hasBBox);
        std::array<double, 6> vertexBox{1e30, 1e30, 1e30, -1e30, -1e30, -1e30};
        for (const jtk::ShapeSet& set : plate.shapes) {
            for (const jtk::Primitive& p : set.primitives) {
                for (std::size_t i = 0; i < p.vertices.size(); ++i) {
                    vertexBox[i % 3] = std::min<double>(vertexBox[i % 3], p.vertices[i]);
                    vertexBox[i % 3 + 3] = std::max<double>(vertexBox[i % 3 + 3], p.vertices[i]);
                }
            }
        }
        for (const Kind& kind : kKinds) {
            SCOPED_TRACE(std::to_string(major) + " " + kind.name);
            const std::vector<std::uint8_t> file = jtmesh::Writer(major).shapeBoxMinimumX(kind.value).file();
            jtk::Model changed;
            ASSERT_NO_THROW(changed = jtk::loadModel(file.data(), file.size(), nullptr));
            const jtk::Node& part = changed.nodes[changed.nodes[changed.root].children.at(0)];
            ASSERT_TRUE(part.hasBBox);
            ASSERT_EQ(part.shapes.size(), 1u);
            std::array<double, 6> expected = kind.finite ? plate.bbox : vertexBox;
            if (kind.finite) expected[0] = kind.value;
            EXPECT_EQ(part.bbox, expected);
        }
    }
}

// A fan of groups inside a part (each level a translated and an untranslated
// group, both holding the next; level i translates by 2^i, so every path ends at
// a place of its own): the walk would keep 4 x 2^k - 1 placements of
// nodes, and two for each of the part's two shapes at the bottom. Past the limit
// that part's shapes are left out before the walk (at 60 levels it would never
// end), with a warning naming the part, the count and the limit, and the other
// parts load with theirs; below it the part loads whole. A fan whose transforms are
// the identity keeps one placement per node however deep, as a chain of groups each
// named twice by one parent does (GroupsSharedInsideAPart...).
TEST(JtNonFinite, APartFanBeyondTheLimitLosesItsShapesBeforeItsWalk) {
    const std::vector<unsigned char> bytes = conrod();
    NEED_CONROD(bytes);
    const struct {
        int levels;
        bool shapes;
        float translation;
        const char* refusedAt;  // the count the warning names; null: loads whole
    } cases[] = {
        {17, false, 1.0f, nullptr},  {18, false, 1.0f, "1048575"}, {18, true, 1.0f, "1572863"},
        {60, false, 1.0f, "4.61e+18"}, {60, true, 0.0f, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.levels) + (c.shapes ? " levels with shapes" : " levels") + " by " +
                     std::to_string(c.translation));
        const auto file = conrodvariants::fanGraph(bytes, c.levels, 12, c.translation, 2, c.shapes);
        jtk::Model model;
        ASSERT_NO_THROW(model = jtk::loadModel(file.data(), file.size(), nullptr));
        if (c.refusedAt == nullptr) {
            // The identity fan meets each next level twice at the same place.
            EXPECT_EQ(countWith(model.warnings, "further uses of its shapes"), c.translation == 0.0f ? 1u : 0u)
                << testing::PrintToString(model.warnings);
            continue;
        }
        EXPECT_EQ(countWith(model.warnings, "): its shapes were left out: the shape walks of the parts would keep " +
                                                std::string(c.refusedAt) +
                                                " placements of nodes, more than the 1000000 a file may have"),
                  1u)
            << testing::PrintToString(model.warnings);
        // Only the fanned part lost its shapes (conrod's first part has two).
        EXPECT_EQ(counts(model).shapes + 2, counts(jtk::loadModel(bytes.data(), bytes.size(), nullptr)).shapes);
    }
    EXPECT_EQ(jtk::kMaxPartPlacements, 1000000);
}

// The same in JT 9 and 10 files written here: the fan between a part and its
// shape node leaves the part's shapes out before the walk, at 18 levels (1,048,573
// placements) as at 60; at 2 levels it loads, with the shape at each of its four places.
TEST(JtNonFinite, APartFanInLaterReleasesLosesItsShapesBeforeItsWalk) {
    for (int major : {9, 10}) {
        SCOPED_TRACE(major);
        const std::vector<std::uint8_t> small = jtmesh::Writer(major).fan(2).file();
        jtk::Model model;
        ASSERT_NO_THROW(model = jtk::loadModel(small.data(), small.size(), nullptr));
        EXPECT_EQ(counts(model).shapes, 4u);
        for (const auto& c : {std::make_pair(18, "1048573"), std::make_pair(60, "4.61e+18")}) {
            const std::vector<std::uint8_t> file = jtmesh::Writer(major).fan(c.first).file();
            jtk::Model fanned;
            ASSERT_NO_THROW(fanned = jtk::loadModel(file.data(), file.size(), nullptr));
            EXPECT_EQ(counts(fanned).shapes, 0u);
            EXPECT_EQ(fanned.warnings, std::vector<std::string>{
                                           "part 'Plate' (node 1): its shapes were left out: the shape walks of the "
                                           "parts would keep " +
                                           std::string(c.second) +
                                           " placements of nodes, more than the 1000000 a file may have"});
        }
    }
}

}  // namespace
