// A node may name one transform attribute many times and be placed many times:
// its transforms are multiplied once for the node (each product charged on the
// import's meter), not again for each reference to it, and the model holds their
// product as the toolkit composes them. Products that would pass the import's bound
// leave that node out, with what it places, and a warning naming it; the rest loads.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ostrel/WorkMeter.h"
#include "platform/jtk/Model.h"
#include "platform/jtk/ModelLoader.h"
#include "platform/jtk/WorkUnits.h"
#include "platform/jtk/jt/JtMeshFiles.h"

namespace {

using jtmesh::Out;
using Matrix = std::array<float, 16>;

constexpr const char* kLsg = "6a000002-dfdf-11d7-8000-93c131e9c7d7";
constexpr const char* kGroup = "10dd101b-2ac8-11d1-9b6b-0080c7bb5997";
constexpr const char* kTransform = "10dd1083-2ac8-11d1-9b6b-0080c7bb5997";
constexpr std::int32_t kRoot = 1;
constexpr std::int32_t kShared = 2;  // the group that names the transforms
constexpr std::int32_t kOther = 3;   // a group beside it, which always loads
constexpr std::int32_t kFirstTransform = 1000;

// A JT 9.5 file: a root group listing the shared group `listings` times and the other
// group once; the shared group names transforms[k] (attribute 1000 + k) repeats[k] times.
std::vector<std::uint8_t> file(const std::vector<Matrix>& transforms, const std::vector<std::uint32_t>& repeats,
                               std::uint32_t listings) {
    Out graph;
    auto group = [&graph](std::int32_t id, const std::vector<std::int32_t>& attributes,
                          const std::vector<std::int32_t>& children) {
        Out g;
        g.u16(0);  // version
        g.u32(0);  // node flags
        g.u32(static_cast<std::uint32_t>(attributes.size()));
        for (std::int32_t a : attributes) g.i32(a);
        g.u16(0);
        g.u32(static_cast<std::uint32_t>(children.size()));
        for (std::int32_t c : children) g.i32(c);
        jtmesh::element(graph, kGroup, 1, id, g);
    };
    std::vector<std::int32_t> rootChildren(listings, kShared);
    rootChildren.push_back(kOther);
    group(kRoot, {}, rootChildren);
    std::vector<std::int32_t> named;
    for (std::size_t k = 0; k < transforms.size(); ++k) {
        named.insert(named.end(), repeats[k], kFirstTransform + static_cast<std::int32_t>(k));
    }
    group(kShared, named, {});
    group(kOther, {}, {});
    for (std::size_t k = 0; k < transforms.size(); ++k) {
        Out t;
        t.u16(0);       // version
        t.u8(0);        // state flags
        t.u32(0);       // field inhibit flags
        t.u16(0);       // version
        t.u16(0xFFFF);  // every element stored
        for (float v : transforms[k]) {
            const double wide = v;
            std::uint64_t bits;
            std::memcpy(&bits, &wide, 8);
            t.u64(bits);
        }
        jtmesh::element(graph, kTransform, 3, kFirstTransform + static_cast<std::int32_t>(k), t);
    }
    jtmesh::endOfElements(graph);
    jtmesh::endOfElements(graph);  // no atoms
    graph.u16(1);
    graph.u32(0);  // no property tables
    return jtmesh::fileOf(9, {kLsg}, {1}, {jtmesh::segment(kLsg, 1, jtmesh::compressedContent(graph, 9, true))});
}

Matrix identity() {
    Matrix m{};
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    return m;
}

Matrix translation(float x) {
    Matrix m = identity();
    m[12] = x;
    return m;
}

struct Loaded {
    jtk::Model model;
    double spent = 0;
};

Loaded load(const std::vector<std::uint8_t>& bytes, double bound) {
    Ostrel::DWFWorkMeter meter(bound);
    const Ostrel::DWFWorkMeter::Scope scope(meter);
    Loaded out;
    out.model = jtk::loadModel(bytes.data(), bytes.size(), nullptr);
    out.spent = meter.spent();
    return out;
}

// The model node of a graph node (the loader keeps its id), or null.
const jtk::Node* nodeOf(const jtk::Model& model, std::int32_t id) {
    for (const jtk::Node& node : model.nodes) {
        if (node.id == std::to_string(id)) return &node;
    }
    return nullptr;
}

}  // namespace

TEST(JtTransformReferences, ANodesTransformsAreMultipliedOnceHoweverOftenItIsPlaced) {
    constexpr std::uint32_t kRefs = 200000;
    const double unbounded = 1e15;
    Loaded once = load(file({translation(1.0f)}, {kRefs}, 1), unbounded);
    Loaded often = load(file({translation(1.0f)}, {kRefs}, 100), unbounded);
    for (const Loaded* loaded : {&once, &often}) {
        const jtk::Node* shared = nodeOf(loaded->model, kShared);
        ASSERT_NE(shared, nullptr);
        // One matrix, the product of them all: a translation by their count.
        ASSERT_EQ(shared->transforms.size(), 1u);
        EXPECT_EQ(shared->transforms[0], translation(static_cast<float>(kRefs)));
    }
    const double products = 2.0 * kRefs * jtk::kUnitsPerMatrixProduct;
    EXPECT_GE(once.spent, products);
    // 99 more references cost no more products.
    EXPECT_LT(often.spent - once.spent, products / 2);
}

TEST(JtTransformReferences, TheModelHoldsTheProductTheToolkitWouldMake) {
    Matrix scale = identity();
    scale[0] = 3.0f;
    scale[5] = 0.5f;
    Matrix turn{};
    turn[1] = 1.0f, turn[4] = -1.0f, turn[10] = 1.0f, turn[15] = 1.0f;
    const std::vector<Matrix> transforms = {translation(0.1f), scale, turn};
    const Loaded loaded = load(file(transforms, {1, 1, 1}, 2), 1e15);
    const jtk::Node* shared = nodeOf(loaded.model, kShared);
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(shared->transforms.size(), 1u);
    // As the importer composes a node's transforms: the identity times the last, ...,
    // times the first.
    Matrix expected = identity();
    for (auto it = transforms.rbegin(); it != transforms.rend(); ++it) expected = jtk::multiplyTransforms(expected, *it);
    EXPECT_EQ(shared->transforms[0], expected);
    // One transform stays as the file gives it.
    const Loaded single = load(file({scale}, {1}, 1), 1e15);
    ASSERT_NE(nodeOf(single.model, kShared), nullptr);
    EXPECT_EQ(nodeOf(single.model, kShared)->transforms, std::vector<Matrix>{scale});
}

TEST(JtTransformReferences, ProductsBeyondTheBoundLeaveTheNodeOutWithAWarning) {
    constexpr std::uint32_t kRefs = 200000;
    const std::vector<std::uint8_t> bytes = file({translation(1.0f)}, {kRefs}, 100);
    const double all = load(bytes, 1e15).spent;
    // Short by half the products: they are refused whole, and nothing else is.
    const Loaded cut = load(bytes, all - kRefs * jtk::kUnitsPerMatrixProduct);
    EXPECT_EQ(nodeOf(cut.model, kShared), nullptr);
    EXPECT_NE(nodeOf(cut.model, kOther), nullptr);
    EXPECT_EQ(cut.model.nodes[cut.model.root].children.size(), 1u);
    ASSERT_EQ(cut.model.warnings.size(), 1u);
    EXPECT_EQ(cut.model.warnings[0], "node 2: its 200000 transforms would pass the work the import may do; it was "
                                     "left out with what it places");
    EXPECT_LE(cut.spent, all - kRefs * jtk::kUnitsPerMatrixProduct);
}
