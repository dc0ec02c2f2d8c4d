// Two JT 9.5 assemblies written by CAD exporters (read from ../shared/jt-samples,
// never committed) decode whole: every shape segment to the area its shape node
// declares, with every byte of its data used, the triangle counts the exporters
// record, every instance placed inside the box the root declares. The declared
// figures are read from the files by Python, independently of the loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/jtk/ModelLoader.h"
#include "platform/jtk/jt/JtData.h"
#include "platform/jtk/jt/JtTopoShape.h"
#include "support/TestSupport.h"

namespace {

const std::string kDir = KESTRIN_JT_SAMPLES_DIR;
const std::string kCoffeeMaker = kDir + "/CoffeeMaker.jt";
const std::string kPlate = kDir + "/opening_protection_plate1_jt9.5.jt";

#define NEED_FILE(bytes, path)                                                                     \
    if ((bytes).empty()) GTEST_SKIP() << (path) << " not available (the real JT samples are kept " \
                                                   "outside the repository, in ../shared/jt-samples)"

// The shape segments (offset, length) from the table of contents, and the area
// field of every tri-strip set shape node of the zlib-compressed scene graph.
const char* const kDeclared = R"PY(
import sys, struct, zlib, uuid
raw = open(sys.argv[1], 'rb').read()
assert raw[80] == 0, 'byte order'
toc = struct.unpack_from('<i', raw, 85)[0]
for i in range(struct.unpack_from('<i', raw, toc)[0]):
    sid, offset, length, attributes = struct.unpack_from('<16siII', raw, toc + 4 + 28 * i)
    kind = attributes >> 24
    if 6 <= kind <= 16:
        print('shape', offset, length)
    if kind != 1:
        continue
    flag, packed = struct.unpack_from('<Ii', raw, offset + 24)
    assert flag == 2 and raw[offset + 32] == 2, 'zlib scene graph'
    lsg = zlib.decompress(raw[offset + 33:offset + 32 + packed])
    node = uuid.UUID('10dd1077-2ac8-11d1-9b6b-0080c7bb5997').bytes_le
    at = lsg.find(node)
    while at >= 0:
        body = at + 21  # type, base type, object id
        attributes = struct.unpack_from('<i', lsg, body + 6)[0]
        print('area', repr(struct.unpack_from('<f', lsg, body + 10 + 4 * attributes + 2 + 48)[0]))
        at = lsg.find(node, at + 1)
)PY";

struct Declared {
    std::vector<std::pair<std::size_t, std::size_t>> shapes;
    std::vector<double> areas;
};

Declared declared(const std::string& path) {
    Declared d;
    std::string output;
    EXPECT_EQ(testsupport::runPython(kDeclared, {path}, &output), 0) << output;
    std::istringstream lines(output);
    std::string word;
    while (lines >> word) {
        if (word == "shape") {
            std::size_t offset = 0, length = 0;
            lines >> offset >> length;
            d.shapes.emplace_back(offset, length);
        } else if (word == "area") {
            double area = 0;
            lines >> area;
            d.areas.push_back(area);
        }
    }
    return d;
}

double triangleArea(const float* a, const float* b, const float* c, double normal[3]) {
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    normal[0] = u[1] * v[2] - u[2] * v[1];
    normal[1] = u[2] * v[0] - u[0] * v[2];
    normal[2] = u[0] * v[1] - u[1] * v[0];
    return 0.5 * std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
}

// Triangles, summed area and how the corner normals lie to the triangles.
struct Measure {
    long triangles = 0;
    double area = 0;
    long facingAway = 0;     // triangles whose corner normals point to their back
    long notUnitLength = 0; // corner normals
};

Measure measure(const jtk::ShapeSet& set) {
    Measure m;
    EXPECT_EQ(set.type, jtk::kTriStripSetType);
    EXPECT_EQ(set.normalBinding, 1);
    for (const jtk::Primitive& p : set.primitives) {
        EXPECT_EQ(p.vertices.size(), 9u);  // one triangle each
        EXPECT_EQ(p.normals.size(), p.vertices.size());
        if (p.vertices.size() != 9 || p.normals.size() != 9) continue;
        double n[3];
        ++m.triangles;
        m.area += triangleArea(&p.vertices[0], &p.vertices[3], &p.vertices[6], n);
        double facing = 0;
        for (int c = 0; c < 3; ++c) {
            const float* normal = &p.normals[c * 3];
            facing += n[0] * normal[0] + n[1] * normal[1] + n[2] * normal[2];
            const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
            if (std::fabs(length - 1.0) > 1e-4) ++m.notUnitLength;
        }
        if (facing < 0) ++m.facingAway;
    }
    return m;
}

// Takes the declared area nearest to `area` off the list; false when none is
// within `tolerance` (relative) of it.
bool takeArea(std::vector<double>& areas, double area, double tolerance) {
    auto best = areas.end();
    for (auto it = areas.begin(); it != areas.end(); ++it) {
        if (best == areas.end() || std::fabs(*it - area) < std::fabs(*best - area)) best = it;
    }
    if (best == areas.end() || std::fabs(*best - area) > tolerance * *best) return false;
    areas.erase(best);
    return true;
}

// Every shape segment, levels of detail the loader does not take included,
// decodes on its own to a mesh of some shape node's declared area, every byte
// of its data used (the reader refuses data left over), its triangles facing
// the way their normals do. Lossless coordinates give the area to single
// precision; quantised ones (9 bits in the plate's coarsest level) within the
// quantisation. Answers the triangle count and area of each, in increasing order.
std::vector<std::pair<long, double>> decodeEveryShape(const std::vector<unsigned char>& bytes, const Declared& d,
                                                      double tolerance) {
    std::vector<double> areas = d.areas;
    std::vector<std::pair<long, double>> shapes;
    for (const auto& segment : d.shapes) {
        SCOPED_TRACE("shape segment at " + std::to_string(segment.first));
        EXPECT_LE(segment.first + segment.second, bytes.size());
        if (segment.first + segment.second > bytes.size()) continue;
        jtk::jt::Cursor in(bytes.data() + segment.first, segment.second, false, "shape segment");
        in.skip(24);  // segment id, type and length
        const std::int32_t length = in.i32();
        jtk::jt::Cursor element = in.take(static_cast<std::size_t>(length));
        EXPECT_EQ(jtk::jt::guidText(element.guid()), "10dd10ab-2ac8-11d1-9b6b-0080c7bb5997");
        element.u8();   // base type
        element.i32();  // object id
        jtk::jt::Budget budget(bytes.size() * 64);
        std::vector<std::string> warnings;
        jtk::ShapeSet set;
        jtk::jt::readTopoTriStripLod(element, 9, budget, [&](const std::string& w) { warnings.push_back(w); }, set);
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        // The mesh's build is charged: every float of the vertices its corners
        // become, and each primitive's own share.
        std::size_t built = 0;
        for (const jtk::Primitive& p : set.primitives) {
            built += jtk::jt::kValuesPerPrimitive + p.vertices.size() + p.normals.size() + p.colors.size() +
                     p.texCoords.size();
        }
        EXPECT_GE(budget.spent(), built);
        const Measure m = measure(set);
        EXPECT_TRUE(takeArea(areas, m.area, tolerance)) << "decoded area " << m.area;
        // Slivers may lie either way; no more than one in a thousand.
        EXPECT_LE(m.facingAway * 1000, m.triangles);
        EXPECT_EQ(m.notUnitLength, 0);
        shapes.emplace_back(m.triangles, m.area);
    }
    EXPECT_TRUE(areas.empty()) << areas.size() << " shape nodes without their mesh";
    std::sort(shapes.begin(), shapes.end());
    return shapes;
}

using Matrix = std::array<double, 16>;

// What a walk over every instance of the model finds.
struct Walk {
    std::map<std::string, long> partTriangles;  // level 0, each part once
    std::map<std::string, int> partUses;
    std::map<std::string, std::string> trianglesProperty;  // _nTrisLODs
    long placed = 0;
    std::array<double, 6> box{1e30, 1e30, 1e30, -1e30, -1e30, -1e30};
};

void walk(const jtk::Model& model, std::size_t index, const Matrix& parent, Walk& w) {
    const jtk::Node& node = model.nodes[index];
    Matrix world = parent;
    for (const auto& t : node.transforms) {
        Matrix m{};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 4; ++k) m[i * 4 + j] += t[i * 4 + k] * world[k * 4 + j];
        world = m;
    }
    if (node.type == jtk::kInstanceType) return walk(model, node.original, world, w);
    for (std::size_t child : node.children) walk(model, child, world, w);
    if (node.type != jtk::kPartType || node.shapes.empty()) return;
    ++w.partUses[node.name];
    for (const jtk::Property& p : node.properties)
        if (p.key == "_nTrisLODs") w.trianglesProperty[node.name] = p.text;
    long triangles = 0;
    for (const jtk::ShapeSet& set : node.shapes) {
        if (set.lod != 0) continue;
        for (const jtk::Primitive& p : set.primitives) {
            const std::size_t n = p.vertices.size() / 3;
            triangles += n >= 3 ? static_cast<long>(n) - 2 : 0;
            for (std::size_t v = 0; v < n; ++v) {
                for (int j = 0; j < 3; ++j) {
                    const double x = p.vertices[v * 3] * world[j] + p.vertices[v * 3 + 1] * world[4 + j] +
                                     p.vertices[v * 3 + 2] * world[8 + j] + world[12 + j];
                    w.box[j] = std::min(w.box[j], x);
                    w.box[j + 3] = std::max(w.box[j + 3], x);
                }
            }
        }
    }
    w.partTriangles[node.name] = triangles;
    w.placed += triangles;
}

Walk walkModel(const std::vector<unsigned char>& bytes) {
    const jtk::Model model = jtk::loadModel(bytes.data(), bytes.size(), nullptr);
    EXPECT_TRUE(model.warnings.empty()) << model.warnings.front();
    Walk w;
    walk(model, model.root, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, w);
    // Inside the box the root declares.
    const jtk::Node& root = model.nodes[model.root];
    EXPECT_TRUE(root.hasBBox);
    for (int k = 0; k < 3; ++k) {
        EXPECT_GE(w.box[k], root.bbox[k] - 1e-3) << k;
        EXPECT_LE(w.box[k + 3], root.bbox[k + 3] + 1e-3) << k;
    }
    return w;
}

// The level 0 figure of "COUNT::LOD0::LOD1::...".
long levelZero(const std::string& text) {
    const std::size_t first = text.find("::");
    if (first == std::string::npos) return -1;
    return std::stol(text.substr(first + 2));
}

TEST(JtRealFiles, CoffeeMakerDecodesEveryPartToItsTriangleCount) {
    const std::vector<unsigned char> bytes = testsupport::readFile(kCoffeeMaker);
    NEED_FILE(bytes, kCoffeeMaker);
    const Declared d = declared(kCoffeeMaker);
    EXPECT_EQ(d.shapes.size(), 44u);
    EXPECT_EQ(d.areas.size(), 44u);
    decodeEveryShape(bytes, d, 2e-5);

    const Walk w = walkModel(bytes);
    // This exporter's _nTrisLODs counts mesh triangles: each part holds its figure.
    EXPECT_EQ(w.partTriangles.size(), 44u);
    EXPECT_EQ(w.trianglesProperty.size(), 44u);
    for (const auto& part : w.partTriangles) {
        const auto property = w.trianglesProperty.find(part.first);
        ASSERT_NE(property, w.trianglesProperty.end()) << part.first;
        EXPECT_EQ(part.second, levelZero(property->second)) << part.first;
    }
    EXPECT_EQ(w.placed, 72991);
}

// CoffeeMaker.jt with one 32-bit value of one of its 44 shape segments changed, so
// that shape decodes to coordinates that are not finite numbers (kept with the
// other inputs that showed faults, in ../shared/repro): that shape is left out
// with one warning naming its part, and the other 43 load.
TEST(JtRealFiles, AShapeWithValuesThatAreNotFiniteIsLeftOutAlone) {
    const std::string path = std::string(KESTRIN_REPRO_DIR) + "/coffeemaker-one-shape-not-finite.jt";
    const std::vector<unsigned char> bytes = testsupport::readFile(path);
    if (bytes.empty()) GTEST_SKIP() << path << " not available (kept outside the repository, in ../shared/repro)";
    jtk::Model model;
    ASSERT_NO_THROW(model = jtk::loadModel(bytes.data(), bytes.size(), nullptr));
    ASSERT_EQ(model.warnings.size(), 1u) << testing::PrintToString(model.warnings);
    const std::string& warning = model.warnings[0];
    EXPECT_EQ(warning.rfind("part '", 0), 0u) << warning;
    EXPECT_NE(warning.find("': a shape was left out: JT segment "), std::string::npos) << warning;
    EXPECT_NE(warning.find("hold a value that is not a finite number"), std::string::npos) << warning;
    // The part named lost its only shape; every other part of the 44 keeps its shape.
    std::size_t withShapes = 0, named = 0;
    for (const jtk::Node& node : model.nodes) {
        if (node.type != jtk::kPartType) continue;
        if (!node.shapes.empty()) ++withShapes;
        if (warning.find("part '" + node.name + "'") != std::string::npos) {
            ++named;
            EXPECT_TRUE(node.shapes.empty()) << node.name;
        }
    }
    EXPECT_EQ(withShapes, 43u);
    EXPECT_EQ(named, 1u);
}

// conrod.jt with one float of a node's transform or of the root partition's box
// set to NaN (in ../shared/repro): the node is left out with what it places, or
// the box is left out, each with one warning naming the node; the rest loads.
// Fans of 20 and 22 levels of groups inside one part (same place) leave that part's
// shapes out before its walk, with one warning giving the count and the limit.
TEST(JtRealFiles, ReproducedTransformsBoxesAndFans) {
    const struct {
        const char* file;
        const char* outcome;  // the warning, or the refusal
        bool refused;
    } cases[] = {
        {"conrod-transform-nan.jt",
         "'conn_rod_new.asm;39;0:': a transform holds a value that is not a finite number; it was left out with "
         "what it places",
         false},
        {"conrod-partition-bbox-nan.jt",
         "'conrod.asm;17;0:': the bounding box holds a value that is not a finite number; it was left out", false},
        {"part-fan-20.jt",
         "part 'conn_rod_new_SOLIDS' (node 14): its shapes were left out: the shape walks of the parts would keep "
         "4194303 placements of nodes, more than the 1000000 a file may have",
         false},
        {"part-fan-22.jt",
         "part 'conn_rod_new_SOLIDS' (node 14): its shapes were left out: the shape walks of the parts would keep "
         "16777215 placements of nodes, more than the 1000000 a file may have",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = std::string(KESTRIN_REPRO_DIR) + "/" + c.file;
        const std::vector<unsigned char> bytes = testsupport::readFile(path);
        if (bytes.empty()) GTEST_SKIP() << path << " not available (kept outside the repository, in ../shared/repro)";
        try {
            const jtk::Model model = jtk::loadModel(bytes.data(), bytes.size(), nullptr);
            EXPECT_FALSE(c.refused);
            EXPECT_EQ(model.warnings, std::vector<std::string>{c.outcome});
        } catch (const jtk::ModelError& error) {
            EXPECT_TRUE(c.refused) << error.what();
            EXPECT_EQ(std::string(error.what()), c.outcome);
        }
    }
}

TEST(JtRealFiles, ThePlateAndItsTwoScrewsDecodeClosed) {
    const std::vector<unsigned char> bytes = testsupport::readFile(kPlate);
    NEED_FILE(bytes, kPlate);
    const Declared d = declared(kPlate);
    EXPECT_EQ(d.shapes.size(), 6u);
    // Three levels of detail of the plate and of the screw. This exporter's
    // _nTrisLODs counts its own strips (214 and 388 at level 0), not the mesh.
    const std::vector<std::pair<long, double>> shapes = decodeEveryShape(bytes, d, 2e-3);
    std::vector<long> triangles;
    for (const auto& shape : shapes) triangles.push_back(shape.first);
    EXPECT_EQ(triangles, (std::vector<long>{76, 104, 104, 152, 172, 314}));
    // Level 0 is lossless: its area is the declared one (given to two decimals).
    ASSERT_EQ(shapes.size(), 6u);
    EXPECT_NEAR(shapes[4].second, 8779.87, 0.02);
    EXPECT_NEAR(shapes[5].second, 1992.48, 0.02);

    const Walk w = walkModel(bytes);
    const std::map<std::string, long> parts{{"opening_protection_plate1_3818.part;1;3818:", 172},
                                            {"shcs_7234.part;27;7234:", 314}};
    EXPECT_EQ(w.partTriangles, parts);
    EXPECT_EQ(w.partUses, (std::map<std::string, int>{{"opening_protection_plate1_3818.part;1;3818:", 1},
                                                      {"shcs_7234.part;27;7234:", 2}}));
    EXPECT_EQ(w.placed, 800);
    // The same box as the assembly exported as JT 8.0.
    const double box[6] = {-15, -40, -20, 15, 40, 25};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(w.box[k], box[k], 1e-3) << k;
}

}  // namespace
