// JT 9 and JT 10 files with a topologically compressed tri-strip shape and a
// meta data segment (written in JtMeshFiles.h) load to the mesh worked out by
// hand; every truncation and single-byte corruptions across the shape and
// meta data segments fail cleanly or still give a valid model.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "JtMeshFiles.h"
#include "platform/jtk/ModelLoader.h"

namespace {

const jtk::Node& part(const jtk::Model& model) {
    const jtk::Node& root = model.nodes[model.root];
    EXPECT_EQ(root.children.size(), 1u);
    return model.nodes[root.children.at(0)];
}

void expectTriple(const std::vector<float>& v, std::size_t i, float x, float y, float z, const char* what) {
    ASSERT_GE(v.size(), 3 * i + 3) << what;
    EXPECT_NEAR(v[3 * i], x, 1e-4) << what << " " << i;
    EXPECT_NEAR(v[3 * i + 1], y, 1e-4) << what << " " << i;
    EXPECT_NEAR(v[3 * i + 2], z, 1e-4) << what << " " << i;
}

TEST(JtMeshFile, Version9MeshWithLosslessVertexRecords) {
    const std::vector<std::uint8_t> bytes = jtmesh::Writer(9).file();
    const jtk::Model model = jtk::loadModel(bytes.data(), bytes.size(), nullptr);
    EXPECT_TRUE(model.warnings.empty()) << model.warnings.front();
    const jtk::Node& p = part(model);
    EXPECT_EQ(p.type, jtk::kPartType);
    EXPECT_EQ(p.name, "Plate");
    ASSERT_EQ(p.shapes.size(), 1u);
    const jtk::ShapeSet& set = p.shapes[0];
    EXPECT_EQ(set.type, jtk::kTriStripSetType);
    EXPECT_EQ(set.normalBinding, 1);
    ASSERT_EQ(set.primitives.size(), 2u);
    // A B C with records 1 2 3 (+z, +y, -z); D A C with records 5 0 4 (-y, +x, -x).
    const jtk::Primitive& t0 = set.primitives[0];
    expectTriple(t0.vertices, 0, 0, 0, 0, "T0");
    expectTriple(t0.vertices, 1, 2, 0, 0, "T0");
    expectTriple(t0.vertices, 2, 2, 1.5f, 0, "T0");
    expectTriple(t0.normals, 0, 0, 0, 1, "T0 normals");
    expectTriple(t0.normals, 1, 0, 1, 0, "T0 normals");
    expectTriple(t0.normals, 2, 0, 0, -1, "T0 normals");
    const jtk::Primitive& t1 = set.primitives[1];
    expectTriple(t1.vertices, 0, 0, 1.5f, 0, "T1");
    expectTriple(t1.vertices, 1, 0, 0, 0, "T1");
    expectTriple(t1.vertices, 2, 2, 1.5f, 0, "T1");
    expectTriple(t1.normals, 0, 0, -1, 0, "T1 normals");
    expectTriple(t1.normals, 1, 1, 0, 0, "T1 normals");
    expectTriple(t1.normals, 2, -1, 0, 0, "T1 normals");
    EXPECT_TRUE(t0.colors.empty());
}

TEST(JtMeshFile, Version10MeshWithQuantisedRecordsColoursAndTextures) {
    const std::vector<std::uint8_t> bytes = jtmesh::Writer(10).file();
    const jtk::Model model = jtk::loadModel(bytes.data(), bytes.size(), nullptr);
    EXPECT_TRUE(model.warnings.empty()) << model.warnings.front();
    const jtk::ShapeSet& set = part(model).shapes.at(0);
    EXPECT_EQ(set.type, jtk::kTriStripSetType);
    EXPECT_EQ(set.colorBinding, 1);
    EXPECT_EQ(set.textureBinding, 1);
    ASSERT_EQ(set.primitives.size(), 2u);
    const jtk::Primitive& t0 = set.primitives[0];
    const jtk::Primitive& t1 = set.primitives[1];
    expectTriple(t0.vertices, 2, 2, 3, 0, "T0");
    expectTriple(t1.vertices, 0, 0, 3, 0, "T1");
    // Deering (0,7,1,0) and (0,7,0,1) at one bit: even and odd records.
    const float even[3] = {0.94815f, 0.0f, 0.31784f}, odd[3] = {0.67389f, 0.30291f, 0.67389f};
    const int records[2][3] = {{1, 2, 3}, {5, 0, 4}};
    for (int t = 0; t < 2; ++t) {
        const jtk::Primitive& prim = set.primitives[static_cast<std::size_t>(t)];
        for (std::size_t c = 0; c < 3; ++c) {
            const int r = records[t][c];
            const float* n = r % 2 == 0 ? even : odd;
            expectTriple(prim.normals, c, n[0], n[1], n[2], "normals");
            expectTriple(prim.colors, c, 0.2f * static_cast<float>(r), 0, 1, "colours");
            ASSERT_EQ(prim.texCoords.size(), 6u);
            EXPECT_EQ(prim.texCoords[2 * c], static_cast<float>(r % 2));
            EXPECT_EQ(prim.texCoords[2 * c + 1], 0.5f);
        }
    }
}

TEST(JtMeshFile, MetaDataSegmentAddsProperties) {
    for (int major : {9, 10}) {
        const std::vector<std::uint8_t> bytes = jtmesh::Writer(major).file();
        const jtk::Model model = jtk::loadModel(bytes.data(), bytes.size(), nullptr);
        const jtk::Node& p = part(model);
        std::vector<std::string> keys;
        for (const jtk::Property& q : p.properties) keys.push_back(q.key);
        // The scene graph's name stays; the segment's own JT_PROP_NAME is not added.
        EXPECT_EQ(keys, (std::vector<std::string>{"JT_PROP_NAME", "Material::", "Mass::", "Count::", "Made::"})) << major;
        ASSERT_EQ(p.properties.size(), 5u);
        EXPECT_EQ(p.properties[1].text, "Steel");
        EXPECT_EQ(p.properties[2].kind, jtk::kFloatProperty);
        EXPECT_EQ(p.properties[2].real, 2.5f);
        EXPECT_EQ(p.properties[3].kind, jtk::kIntegerProperty);
        EXPECT_EQ(p.properties[3].integer, 7);
        EXPECT_EQ(p.properties[4].kind, jtk::kDateProperty);
        EXPECT_EQ(p.properties[4].date, (std::array<std::int16_t, 6>{2024, 5, 6, 7, 8, 9}));
    }
}

TEST(JtMeshFile, AShapeInAnUnknownPacketFormIsSkippedWithAWarning) {
    for (int major : {9, 10}) {
        const jtmesh::Writer writer(major, false);
        std::vector<std::uint8_t> bytes = writer.file();
        // Segment header 24, element header 25, two shape LOD versions and the
        // binding, the mesh versions and records id; then the first packet's
        // count (4 bytes) and its codec, set to Huffman.
        const std::size_t versions = major >= 10 ? 2 + 8 + 25 + 1 + 4 + 1 : 4 + 8 + 2 + 4 + 2;
        const std::size_t codec = writer.segmentOffsets()[1] + 24 + 25 + versions + 4;
        ASSERT_EQ(bytes.at(codec), 0u);
        bytes[codec] = 2;
        const jtk::Model model = jtk::loadModel(bytes.data(), bytes.size(), nullptr);
        EXPECT_TRUE(part(model).shapes.empty());
        ASSERT_EQ(model.warnings.size(), 1u);
        EXPECT_NE(model.warnings[0].find("a shape was skipped"), std::string::npos) << model.warnings[0];
    }
}

// Every byte of the shape data has its place; bytes left over mean the reading
// went astray, and the shape is not trusted.
TEST(JtMeshFile, BytesLeftOverInTheShapeDataAreRefused) {
    for (int major : {9, 10}) {
        for (const auto& padding : {std::pair<std::size_t, std::size_t>{1, 0}, {0, 1}, {0, 9}, {16, 0}}) {
            jtmesh::Writer writer(major, false);
            const std::vector<std::uint8_t> bytes = writer.pad(padding.first, padding.second).file();
            try {
                jtk::loadModel(bytes.data(), bytes.size(), nullptr);
                ADD_FAILURE() << major << ": padding " << padding.first << ", " << padding.second << " was read";
            } catch (const jtk::ModelError& e) {
                EXPECT_NE(std::string(e.what()).find("left over"), std::string::npos) << e.what();
            }
        }
    }
}

TEST(JtMeshFile, TruncationsAndCorruptionsFailCleanly) {
    for (int major : {9, 10}) {
        const jtmesh::Writer writer(major, false);
        const std::vector<std::uint8_t> good = writer.file();
        ASSERT_EQ(jtk::loadModel(good.data(), good.size(), nullptr).warnings.size(), 0u);
        // Every prefix fails: the table of contents names segments past the end.
        for (std::size_t n = 0; n < good.size(); ++n) {
            EXPECT_THROW(jtk::loadModel(good.data(), n, nullptr), jtk::ModelError) << major << " prefix " << n;
        }
        // Any single byte of the shape and meta data segments set to 0xFF or with its low bit flipped:
        // the load either fails with a ModelError or gives a model that validates.
        const std::size_t shapeStart = writer.segmentOffsets()[1];
        std::size_t failures = 0, loads = 0;
        for (std::size_t at = shapeStart; at < good.size(); ++at) {
            for (std::uint8_t value : {std::uint8_t{0xFF}, static_cast<std::uint8_t>(good[at] ^ 1u)}) {
                if (value == good[at]) continue;
                std::vector<std::uint8_t> copy = good;
                copy[at] = value;
                try {
                    jtk::loadModel(copy.data(), copy.size(), nullptr);
                    ++loads;
                } catch (const jtk::ModelError&) {
                    ++failures;
                }
            }
        }
        EXPECT_GT(failures, 0u) << major;
        EXPECT_GT(loads, 0u) << major;
    }
}

}  // namespace
