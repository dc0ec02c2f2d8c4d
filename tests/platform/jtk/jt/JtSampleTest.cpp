// conrod.jt, a real JT 8.0 file (fetched by scripts/fetch-sample.sh, never
// committed), loads to the tree, the shape instances, the triangle count and
// the bounding box an independent decoding of it found; truncated and damaged
// copies fail cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/jtk/ModelLoader.h"
#include "platform/jtk/jt/ConrodVariants.h"

namespace {

using Matrix = std::array<double, 16>;

std::vector<unsigned char> sample() {
    const char* env = std::getenv("KESTRIN_JT_SAMPLE");
    const std::string path = env != nullptr && *env != 0 ? env : KESTRIN_SAMPLE_DIR "/conrod.jt";
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

#define NEED_SAMPLE(bytes)                                                                       \
    if ((bytes).empty()) GTEST_SKIP() << "conrod.jt not available (run scripts/fetch-sample.sh or " \
                                         "set KESTRIN_JT_SAMPLE)"

Matrix identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

Matrix times(const Matrix& a, const std::array<float, 16>& b) {
    Matrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r[i * 4 + j] += a[i * 4 + k] * b[k * 4 + j];
    return r;
}

// Everything a walk over every instance of the model counts.
struct Tally {
    int shapeInstances = 0;
    long strips = 0;
    long vertices = 0;
    long triangles = 0;
    long twoEqualCorners = 0;
    std::array<double, 6> box{1e30, 1e30, 1e30, -1e30, -1e30, -1e30};
    std::map<std::string, int> partInstances;
};

void walk(const jtk::Model& model, std::size_t index, const Matrix& parent, Tally& tally) {
    const jtk::Node& node = model.nodes[index];
    Matrix local = identity();
    for (const auto& t : node.transforms) local = times(local, t);
    Matrix world{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) world[i * 4 + j] += local[i * 4 + k] * parent[k * 4 + j];
    if (node.type == jtk::kInstanceType) return walk(model, node.original, world, tally);
    for (std::size_t child : node.children) walk(model, child, world, tally);
    if (node.type != jtk::kPartType) return;
    ++tally.partInstances[node.name];
    for (const jtk::ShapeSet& set : node.shapes) {
        ++tally.shapeInstances;
        EXPECT_EQ(set.type, jtk::kTriStripSetType);
        EXPECT_EQ(set.normalBinding, 1);
        for (const jtk::Primitive& p : set.primitives) {
            const long n = static_cast<long>(p.vertices.size() / 3);
            ASSERT_EQ(p.normals.size(), p.vertices.size());
            ++tally.strips;
            tally.vertices += n;
            tally.triangles += std::max(0L, n - 2);
            auto same = [&](long a, long b) {
                return std::equal(&p.vertices[a * 3], &p.vertices[a * 3 + 3], &p.vertices[b * 3]);
            };
            for (long k = 0; k + 2 < n; ++k) {
                if (same(k, k + 1) || same(k + 1, k + 2) || same(k, k + 2)) ++tally.twoEqualCorners;
            }
            for (long v = 0; v < n; ++v) {
                for (int j = 0; j < 3; ++j) {
                    const double w = p.vertices[v * 3] * world[j] + p.vertices[v * 3 + 1] * world[4 + j] +
                                     p.vertices[v * 3 + 2] * world[8 + j] + world[12 + j];
                    tally.box[j] = std::min(tally.box[j], w);
                    tally.box[j + 3] = std::max(tally.box[j + 3], w);
                }
            }
        }
    }
}

TEST(JtSample, LoadsTheTreeTheShapesAndTheBox) {
    const std::vector<unsigned char> bytes = sample();
    NEED_SAMPLE(bytes);
    const jtk::Model model = jtk::loadModel(bytes.data(), bytes.size(), nullptr);
    const jtk::Node& root = model.nodes[model.root];
    EXPECT_EQ(root.type, jtk::kAssemblyType);
    EXPECT_EQ(root.name, "conrod.asm;17;0:");
    ASSERT_TRUE(root.hasBBox);
    const double rootBox[6] = {-84.620, -65.000, -77.853, 67.500, 363.000, 250.082};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(root.bbox[k], rootBox[k], 1e-3) << k;
    ASSERT_EQ(root.children.size(), 1u);
    const jtk::Node& top = model.nodes[root.children[0]];
    EXPECT_EQ(top.units, 2);  // millimetres

    Tally tally;
    walk(model, model.root, identity(), tally);
    EXPECT_EQ(tally.shapeInstances, 29);
    EXPECT_EQ(tally.strips, 2535);
    EXPECT_EQ(tally.vertices, 61739);
    // Strips are kept whole: the zero-area triangles that join runs are counted.
    EXPECT_EQ(tally.triangles, 56669);
    EXPECT_EQ(tally.twoEqualCorners, 7487);
    const double box[6] = {-77.985, -65.000, -77.853, 67.500, 363.000, 250.082};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(tally.box[k], box[k], 2e-3) << k;
    // 8 distinct parts, reached through the shared subtrees 4, 4, 8, 4 and 2 times;
    // conn_rod has two shapes, so 25 part instances hold the 29 shape instances.
    const std::map<std::string, int> parts{{"conn_rod_new_SOLIDS", 4}, {"cyl_1_SOLIDS", 4}, {"cyl_2_SOLIDS", 2},
                                           {"cyl_3_SOLIDS", 1},        {"end_1_SOLIDS", 1}, {"end_2_SOLIDS", 1},
                                           {"lever_SOLIDS", 8},        {"rod-axis_SOLIDS", 4}};
    EXPECT_EQ(tally.partInstances, parts);
}

}  // namespace

namespace {

// Offsets inside each kind of data in conrod.jt: the header, the table of
// contents (105..613), the zlib-compressed scene graph (613..7905), and shape
// segments (from 7905 on) with their packets.
TEST(JtSample, TruncatedCopiesFailCleanly) {
    const std::vector<unsigned char> bytes = sample();
    NEED_SAMPLE(bytes);
    for (std::size_t size : {0ul, 9ul, 80ul, 100ul, 104ul, 200ul, 612ul, 640ul, 4000ul, 7904ul, 7950ul, 12000ul,
                             30000ul, bytes.size() - 1}) {
        SCOPED_TRACE(size);
        EXPECT_THROW(jtk::loadModel(bytes.data(), size, nullptr), jtk::ModelError);
    }
}

TEST(JtSample, DamagedBytesFailCleanlyOrLoad) {
    const std::vector<unsigned char> bytes = sample();
    NEED_SAMPLE(bytes);
    // Each offset is flipped to several values; a load either fails with a
    // ModelError or gives a model that passed validation (damage inside a
    // float, say, is not detectable). The sanitizers catch anything else.
    const std::size_t offsets[] = {8, 80, 85, 89, 105, 109, 125, 133, 137, 300, 613, 629, 633, 637, 641, 645,
                                   700, 3000, 7000, 7900, 7905, 7921, 7925, 7929, 7945, 7960, 7990, 8100, 9000,
                                   15000, 25000, 40000, 61000};
    int failed = 0;
    for (std::size_t offset : offsets) {
        for (unsigned char value : {0x00, 0x7F, 0x80, 0xFF}) {
            std::vector<unsigned char> copy = bytes;
            if (offset >= copy.size() || copy[offset] == value) continue;
            copy[offset] = value;
            SCOPED_TRACE(std::to_string(offset) + " := " + std::to_string(value));
            try {
                jtk::loadModel(copy.data(), copy.size(), nullptr);
            } catch (const jtk::ModelError&) {
                ++failed;
            }
        }
    }
    // Most of these hit counts, lengths, offsets or codes and must be refused.
    EXPECT_GT(failed, 60);
}

std::size_t countWith(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    }));
}

// A shape that cannot be read is left out of its part, with one warning naming
// the part and the reason; every other shape loads. Only a file none of whose
// shapes can be read is refused.
TEST(JtSample, ADamagedShapeIsLeftOutWithAWarningNamingItsPart) {
    const std::vector<unsigned char> bytes = sample();
    NEED_SAMPLE(bytes);
    const jtk::Model intact = jtk::loadModel(bytes.data(), bytes.size(), nullptr);
    const std::size_t shapeSegments = conrodvariants::shapeSegments(bytes).size();
    ASSERT_EQ(shapeSegments, 9u);
    for (std::size_t which : {0ul, 4ul, 8ul}) {
        SCOPED_TRACE(which);
        const std::vector<unsigned char> copy = conrodvariants::damagedShape(bytes, which);
        const jtk::Model model = jtk::loadModel(copy.data(), copy.size(), nullptr);
        ASSERT_EQ(model.nodes.size(), intact.nodes.size());
        std::vector<std::string> lost;
        for (std::size_t i = 0; i < model.nodes.size(); ++i) {
            const std::size_t before = intact.nodes[i].shapes.size(), after = model.nodes[i].shapes.size();
            if (after != before) {
                EXPECT_EQ(after + 1, before);
                lost.push_back(model.nodes[i].name);
            }
        }
        ASSERT_EQ(lost.size(), 1u);
        ASSERT_EQ(countWith(model.warnings, "a shape was left out"), 1u) << testing::PrintToString(model.warnings);
        EXPECT_EQ(model.warnings.size(), intact.warnings.size() + 1) << testing::PrintToString(model.warnings);
        EXPECT_EQ(countWith(model.warnings, "part '" + lost[0] + "': a shape was left out: JT segment "), 1u)
            << testing::PrintToString(model.warnings);
    }
    std::vector<unsigned char> none = bytes;
    for (std::size_t which = 0; which < shapeSegments; ++which) none = conrodvariants::damagedShape(none, which);
    EXPECT_THROW(jtk::loadModel(none.data(), none.size(), nullptr), jtk::ModelError);
}

// Groups shared inside a part: 2^20 paths reach each shape of the part, but each
// group is walked once and each shape is placed once, so the model is the
// intact file's. Without that this load copies the shapes a million times.
TEST(JtSample, GroupsSharedInsideAPartAreWalkedOnce) {
    const std::vector<unsigned char> bytes = sample();
    NEED_SAMPLE(bytes);
    const jtk::Model intact = jtk::loadModel(bytes.data(), bytes.size(), nullptr);
    const std::vector<unsigned char> diamond = conrodvariants::diamondGraph(bytes, 20);
    const jtk::Model model = jtk::loadModel(diamond.data(), diamond.size(), nullptr);
    ASSERT_EQ(model.nodes.size(), intact.nodes.size());
    Tally before, after;
    walk(intact, intact.root, identity(), before);
    walk(model, model.root, identity(), after);
    EXPECT_EQ(after.shapeInstances, before.shapeInstances);
    EXPECT_EQ(after.triangles, before.triangles);
    EXPECT_EQ(after.partInstances, before.partInstances);
    EXPECT_EQ(countWith(model.warnings, "further uses of its shapes at the same place"), 1u)
        << testing::PrintToString(model.warnings);
}

// A node of a kind no loader knows: with the group base type it is walked
// through its children and nothing is lost; otherwise what it held is left out
// with a warning naming its kind, and the rest of the file loads.
TEST(JtSample, NodesOfUnknownKindsKeepTheirSubtreeOrAreNamed) {
    const std::vector<unsigned char> bytes = sample();
    NEED_SAMPLE(bytes);
    const jtk::Model intact = jtk::loadModel(bytes.data(), bytes.size(), nullptr);
    Tally whole;
    walk(intact, intact.root, identity(), whole);
    const struct {
        unsigned base;
        bool kept;
    } cases[] = {{1, true}, {0, false}, {9, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        const std::vector<unsigned char> copy = conrodvariants::unknownKind(bytes, c.base);
        const jtk::Model model = jtk::loadModel(copy.data(), copy.size(), nullptr);
        Tally tally;
        walk(model, model.root, identity(), tally);
        const std::size_t named = countWith(model.warnings, "7e57ab1e-0000-4000-8000-00000000b0b0");
        if (c.kept) {
            EXPECT_EQ(tally.shapeInstances, whole.shapeInstances);
            EXPECT_EQ(named, 0u) << testing::PrintToString(model.warnings);
        } else {
            EXPECT_LT(tally.shapeInstances, whole.shapeInstances);
            EXPECT_GT(tally.shapeInstances, 0);
            EXPECT_EQ(named, 1u) << testing::PrintToString(model.warnings);
            EXPECT_EQ(countWith(model.warnings, "_SOLIDS'"), 1u) << testing::PrintToString(model.warnings);
        }
    }
}

TEST(JtSample, ProgressRisesAndStops) {
    const std::vector<unsigned char> bytes = sample();
    NEED_SAMPLE(bytes);
    std::vector<int> seen;
    jtk::loadModel(bytes.data(), bytes.size(), [&](int p) { seen.push_back(p); return true; });
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 100);
    int calls = 0;
    EXPECT_THROW(jtk::loadModel(bytes.data(), bytes.size(), [&](int) { return ++calls < 3; }), jtk::LoadStopped);
}

}  // namespace

#include "platform/jtk/JtkToolkit.h"
#include "support/TestSupport.h"

namespace {

// Through the toolkit layer the importer drives: the JT file is picked by its
// first bytes, and a damaged copy answers a null root with the reason kept.
TEST(JtSample, TheToolkitLoadsItAndRefusesADamagedCopy) {
    const std::vector<unsigned char> bytes = sample();
    NEED_SAMPLE(bytes);
    testsupport::TempDir dir;
    std::vector<unsigned char> damaged = bytes;
    damaged.resize(7000);  // the scene graph segment now runs past the end
    testsupport::writeFile(dir.file("conrod.jt"), bytes);
    testsupport::writeFile(dir.file("damaged.jt"), damaged);
    JtkEntityFactory::init(1, 0, nullptr);
    for (const char* name : {"conrod.jt", "damaged.jt"}) {
        JtkCADImporter* importer = JtkEntityFactory::createCADImporter();
        importer->ref();
        JtkHierarchy* root = importer->load(dir.file(name).c_str());
        if (std::string(name) == "conrod.jt") {
            ASSERT_NE(root, nullptr) << JtkStandin::lastLoadError();
            EXPECT_EQ(root->typeID(), 35);
            JtkString rootName;
            root->getName(rootName);
            std::ostringstream text;
            text << rootName;
            EXPECT_EQ(text.str(), "conrod.asm;17;0:");
        } else {
            EXPECT_EQ(root, nullptr);
            EXPECT_NE(JtkStandin::lastLoadError().find("damaged.jt: JT table of contents"), std::string::npos)
                << JtkStandin::lastLoadError();
        }
        importer->unref();
    }
    JtkEntityFactory::fini();
}

}  // namespace
