// Every node that names a texture attribute takes its own copy of the pixels, and
// the importer codes the image again for each part: a JT 8 file of a few kilobytes
// whose one texture of 512 x 512 (zero pixels, deflated to almost nothing) is named
// by 100 groups, or by one group that 100 parts hold (each part takes its own copy
// as its walk meets the group). Each copy counts against the decoded-value budget;
// the copies beyond it are left out with a warning naming the node or part.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/jtk/ModelLoader.h"
#include "platform/jtk/jt/JtLoader.h"
#include "platform/jtk/jt/JtMeshFiles.h"

namespace {

using jtmesh::Out;

constexpr const char* kLsg = "6a000002-dfdf-11d7-8000-93c131e9c7d7";
constexpr std::int32_t kTexture = 1000;

// The scene graph (JT 8: no version fields, the object id first in each body): a
// root partition of `groups` groups, each naming the one texture attribute; or, with
// inParts, of `groups` parts, each holding the one group that names it.
Out sceneGraph(std::uint32_t groups, std::int32_t side, bool inParts) {
    Out s;
    Out texture;
    texture.u8(0);   // state flags
    texture.u32(0);  // field inhibit flags
    texture.u16(1);  // texture version
    const std::int32_t bytes = side * side * 3;
    texture.i32(bytes);
    texture.u32(1);  // RGB
    texture.u32(3);  // unsigned bytes
    texture.u16(0);
    texture.i32(side);
    texture.i32(side);
    texture.u32(0);
    texture.u32(0);
    texture.b.resize(texture.b.size() + static_cast<std::size_t>(bytes) + 5 * 4 + 16, 0);
    for (int i = 0; i < 16; ++i) texture.f32(i % 5 == 0 ? 1.0f : 0.0f);
    Out partition;
    partition.u32(0);  // node flags
    partition.u32(0);  // no attributes
    partition.u32(groups);
    for (std::uint32_t i = 0; i < groups; ++i) partition.u32(2 + i);
    partition.u32(0);
    partition.mb("model.jt");
    for (float v : {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f}) partition.f32(v);
    partition.b.resize(partition.b.size() + 4 + 24, 0);
    jtmesh::element(s, "10dd103e-2ac8-11d1-9b6b-0080c7bb5997", 1, 1, partition);
    jtmesh::element(s, "10dd1073-2ac8-11d1-9b6b-0080c7bb5997", 3, kTexture, texture);
    const std::int32_t shared = static_cast<std::int32_t>(2 + groups);
    for (std::uint32_t i = 0; i < groups; ++i) {
        Out g;
        g.u32(0);
        g.u32(inParts ? 0 : 1);
        if (!inParts) g.i32(kTexture);
        g.u32(inParts ? 1 : 0);
        if (inParts) g.i32(shared);
        jtmesh::element(s, inParts ? "ce357244-38fb-11d1-a506-006097bdc6e1" : "10dd101b-2ac8-11d1-9b6b-0080c7bb5997", 1,
                        static_cast<std::int32_t>(2 + i), g);
    }
    if (inParts) {
        Out g;
        g.u32(0);
        g.u32(1);
        g.i32(kTexture);
        g.u32(0);
        jtmesh::element(s, "10dd101b-2ac8-11d1-9b6b-0080c7bb5997", 1, shared, g);
    }
    jtmesh::endOfElements(s);
    jtmesh::endOfElements(s);  // no atoms
    s.u16(1);
    s.u32(0);  // no property tables
    return s;
}

std::vector<unsigned char> jt8File(std::uint32_t groups, std::int32_t side, bool inParts) {
    const Out lsg = jtmesh::segment(kLsg, 1, jtmesh::compressedContent(sceneGraph(groups, side, inParts), 8, true));
    Out f;
    std::string version = "Version 8.0 JT";
    version.resize(80, ' ');
    f.b.assign(version.begin(), version.end());
    f.u8(0);
    f.u32(0);
    const std::uint32_t header = 105;
    f.u32(header);
    f.guid(kLsg);
    f.u32(1);
    f.guid(kLsg);
    f.u32(header + 4 + 28);
    f.u32(static_cast<std::uint32_t>(lsg.b.size()));
    f.u32(1u << 24);
    f.add(lsg);
    return std::vector<unsigned char>(f.b.begin(), f.b.end());
}

}  // namespace

TEST(JtTextureCopies, EachCopyOfATextureIsCountedAsDecodedValues) {
    constexpr std::int32_t kSide = 512;
    const std::size_t copyValues = kSide * kSide * 3 / 4 + 1;
    for (const auto& c : {std::make_pair(2u, false), std::make_pair(100u, false), std::make_pair(2u, true),
                          std::make_pair(100u, true)}) {
        const std::uint32_t groups = c.first;
        SCOPED_TRACE(std::to_string(groups) + (c.second ? " parts" : " groups"));
        const std::vector<unsigned char> bytes = jt8File(groups, kSide, c.second);
        ASSERT_LT(bytes.size(), 8192u);
        const jtk::Model model = jtk::loadModel(bytes.data(), bytes.size(), nullptr);
        std::size_t textured = 0;
        for (const jtk::Node& node : model.nodes) {
            if (!node.hasTexture) continue;
            ++textured;
            EXPECT_EQ(node.texture.pixels.size(), static_cast<std::size_t>(kSide * kSide * 3));
        }
        const std::size_t budget = bytes.size() * jtk::kJtValuesPerFileByte + jtk::kJtValuesAnyFile;
        const std::size_t fit = std::min<std::size_t>(groups, budget / copyValues);
        EXPECT_EQ(textured, fit);
        std::size_t leftOut = 0;
        for (const std::string& warning : model.warnings) {
            if (warning.find(": its texture was left out: its copy would pass the decoded values the file's size "
                             "allows") != std::string::npos)
                ++leftOut;
        }
        EXPECT_EQ(leftOut, groups - fit);
    }
}
