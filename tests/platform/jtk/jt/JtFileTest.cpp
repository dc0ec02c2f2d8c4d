// A small JT 10 file built here (64-bit offsets, one-byte version fields, an
// xz-compressed scene graph, double-precision transforms, a late-loaded B-rep
// reference) loads to the tree it describes; damaged forms of it fail cleanly.
#include <gtest/gtest.h>
#include <lzma.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/jtk/ModelLoader.h"
#include "platform/jtk/jt/JtData.h"

namespace {

// Appends each value little-endian, a byte at a time, matching the byte order 0 written at offset
// 80; mb writes a 32-bit character count and then each char as one 16-bit unit, so it suits only
// single-byte text.
struct Out {
    std::vector<std::uint8_t> b;
    void u8(unsigned v) { b.push_back(static_cast<std::uint8_t>(v)); }
    void u16(unsigned v) { u8(v & 0xFF); u8(v >> 8); }
    void u32(std::uint32_t v) { for (int i = 0; i < 4; ++i) u8((v >> (8 * i)) & 0xFF); }
    void u64(std::uint64_t v) { for (int i = 0; i < 8; ++i) u8((v >> (8 * i)) & 0xFF); }
    void f32(float v) { std::uint32_t x; std::memcpy(&x, &v, 4); u32(x); }
    void f64(double v) { std::uint64_t x; std::memcpy(&x, &v, 8); u64(x); }
    void guid(const char* text) { const auto g = jtk::jt::guidFrom(text); b.insert(b.end(), g.begin(), g.end()); }
    void mb(const std::string& s) { u32(static_cast<std::uint32_t>(s.size())); for (char c : s) u16(static_cast<unsigned char>(c)); }
    void add(const Out& o) { b.insert(b.end(), o.b.begin(), o.b.end()); }
};

// The file header, the one table-of-contents entry and the segment header all carry this id; the
// "segment id" damage case shows that changing the segment header's copy makes the load fail.
const char* const kLsgId = "5f1632d0-dfdf-11d7-8000-93c131e9c7d7";

// One element: length, type, base type, object id (10.x header), body.
void element(Out& out, const char* type, unsigned base, std::int32_t id, const Out& body) {
    // The length counts the 16-byte type id, the base byte, the 4-byte object id and the body, but
    // not the length field itself.
    out.u32(static_cast<std::uint32_t>(16 + 1 + 4 + body.b.size()));
    out.guid(type);
    out.u8(base);
    out.u32(static_cast<std::uint32_t>(id));
    out.add(body);
}

void endOfElements(Out& out) {
    // A length of 16 with the all-ones type id ends an element list; no base type or object id
    // follows.
    out.u32(16);
    out.guid("ffffffff-ffff-ffff-ffff-ffffffffffff");
}

Out stringAtom(const std::string& text) {
    Out a;
    a.u8(1);
    a.u32(0x40000000);
    a.u8(1);
    a.mb(text);
    return a;
}

// Layout: the partition (id 0), the part (id 1) and the transform attribute (id 2) form one
// element list; the property atoms (ids 3 to 7) and the late-loaded reference (id 8) form a second
// list; then comes the property table, ended by a 0.
std::vector<std::uint8_t> sceneGraph() {
    Out s;
    Out partition;  // base node: version, flags, attributes; group: version, children
    // The partition lists attribute id 2 (the transform) and child id 1 (the part); the filename,
    // bounding box and trailing zeros follow.
    partition.u8(1); partition.u32(0); partition.u32(1); partition.u32(2);
    partition.u8(1); partition.u32(1); partition.u32(1);
    partition.u8(1); partition.u32(1); partition.mb("bracket.jt");
    for (float v : {-1.0f, -2.0f, -3.0f, 4.0f, 5.0f, 6.0f}) partition.f32(v);
    partition.f32(0); for (int i = 0; i < 6; ++i) partition.u32(0);
    element(s, "10dd103e-2ac8-11d1-9b6b-0080c7bb5997", 1, 0, partition);
    Out part;
    part.u8(1); part.u32(0); part.u32(0);
    part.u8(1); part.u32(0);
    part.u8(1); part.u8(1); part.u32(99);
    element(s, "ce357244-38fb-11d1-a506-006097bdc6e1", 1, 1, part);
    Out transform;  // base attribute: version, state, inhibit, final; then version, mask, values
    transform.u8(1); transform.u8(8); transform.u32(0); transform.u32(0);
    // The mask 0x8008 stores two doubles: bit 15 gives element 0 (2.0) and bit 3 gives element 12
    // (5.0), as the load test checks.
    transform.u8(1); transform.u16(0x0008 | 0x8000); transform.f64(2.0); transform.f64(5.0);
    element(s, "10dd1083-2ac8-11d1-9b6b-0080c7bb5997", 3, 2, transform);
    endOfElements(s);
    element(s, "10dd106e-2ac8-11d1-9b6b-0080c7bb5997", 5, 3, stringAtom("JT_PROP_NAME"));
    element(s, "10dd106e-2ac8-11d1-9b6b-0080c7bb5997", 5, 4, stringAtom("Bracket"));
    element(s, "10dd106e-2ac8-11d1-9b6b-0080c7bb5997", 5, 5, stringAtom("JT_PROP_MEASUREMENT_UNITS"));
    element(s, "10dd106e-2ac8-11d1-9b6b-0080c7bb5997", 5, 6, stringAtom("Inches"));
    element(s, "10dd106e-2ac8-11d1-9b6b-0080c7bb5997", 5, 7, stringAtom("JT_LLPROP_XTBREP"));
    Out late;
    late.u8(1); late.u32(0); late.u8(1);
    late.guid("5f17ba07-dfdf-11d7-8000-93c131e9c7d7"); late.u32(17); late.u32(0);
    element(s, "e0b05be5-fbbd-11d1-a3a7-00aa00d10954", 8, 8, late);
    endOfElements(s);
    s.u16(1);
    s.u32(1);
    s.u32(1);
    // The ids are read as key/value pairs: (3,4) is the name, (5,6) the units, (7,8) points at the
    // late-loaded element, and (90,91) names no element.
    for (std::uint32_t id : {3u, 4u, 5u, 6u, 7u, 8u, 90u, 91u}) s.u32(id);  // the last pair dangles
    s.u32(0);
    return s.b;
}

std::vector<std::uint8_t> xz(const std::vector<std::uint8_t>& data) {
    // The extra 1024 bytes leave room for the container overhead when the data barely compresses;
    // the buffer is then cut to the size the encoder reports.
    std::vector<std::uint8_t> out(data.size() + 1024);
    std::size_t size = 0;
    EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, data.data(), data.size(), out.data(), &size,
                                      out.size()),
              LZMA_OK);
    out.resize(size);
    return out;
}

std::vector<std::uint8_t> file() {
    const std::vector<std::uint8_t> packed = xz(sceneGraph());
    Out f;
    std::string version = "Version 10.0 JT";
    version.resize(80, ' ');
    f.b.assign(version.begin(), version.end());
    f.u8(0);
    f.u32(0);
    // 109 = 80 (version text) + 1 (byte order) + 4 + 8 (this offset) + 16 (id), so the table of
    // contents directly follows the header.
    f.u64(109);
    f.guid(kLsgId);
    // Each table-of-contents entry is 32 bytes (id 16, offset 8, length 4, last word 4), so the
    // segment starts at 145.
    const std::uint64_t segment = 109 + 4 + 32;
    // 24 is the segment header (id, type word, length) and 9 is the two words plus the algorithm
    // byte that come before the xz data.
    const std::uint32_t length = static_cast<std::uint32_t>(24 + 9 + packed.size());
    f.u32(1);
    f.guid(kLsgId);
    f.u64(segment);
    f.u32(length);
    f.u32(1u << 24);
    f.guid(kLsgId);
    f.u32(1);
    f.u32(length);
    f.u32(3);
    // The compressed length includes the algorithm byte, which is why it is one more than the xz
    // data.
    f.u32(static_cast<std::uint32_t>(packed.size() + 1));
    f.u8(3);
    f.b.insert(f.b.end(), packed.begin(), packed.end());
    return f.b;
}

TEST(JtFile, Version10WithAnXzSceneGraph) {
    const std::vector<std::uint8_t> bytes = file();
    const jtk::Model model = jtk::loadModel(bytes.data(), bytes.size(), nullptr);
    const jtk::Node& root = model.nodes[model.root];
    EXPECT_EQ(root.type, jtk::kAssemblyType);
    ASSERT_TRUE(root.hasBBox);
    EXPECT_EQ(root.bbox[0], -1.0);
    EXPECT_EQ(root.bbox[5], 6.0);
    ASSERT_EQ(root.transforms.size(), 1u);
    EXPECT_EQ(root.transforms[0][0], 2.0f);   // mask bit 15: element 0
    EXPECT_EQ(root.transforms[0][12], 5.0f);  // mask bit 3: element 12
    EXPECT_EQ(root.transforms[0][5], 1.0f);   // unstored elements are the identity's
    ASSERT_EQ(root.children.size(), 1u);
    const jtk::Node& part = model.nodes[root.children[0]];
    EXPECT_EQ(part.type, jtk::kPartType);
    EXPECT_EQ(part.name, "Bracket");
    EXPECT_EQ(part.units, 7);
    EXPECT_TRUE(part.shapes.empty());
    ASSERT_EQ(part.properties.size(), 2u);  // the late-loaded reference and the dangling pair are not properties
    ASSERT_EQ(model.warnings.size(), 1u);
    EXPECT_NE(model.warnings[0].find("'Bracket' has only exact (B-rep) geometry"), std::string::npos);
}

TEST(JtFile, DamagedFormsFailCleanly) {
    const std::vector<std::uint8_t> good = file();
    struct Damage {
        const char* what;
        std::size_t offset;
        std::uint8_t value;
    };
    // Offsets from the layout above: 8 is the first version digit, 88 is inside the
    // table-of-contents offset, 109 is the entry count, 129/137/145 are the entry's offset, length
    // and the segment id, 173 is the compressed length, 177 is the algorithm byte, and 178 is the
    // first xz byte.
    const Damage cases[] = {
        {"version 7", 8, '7'},          {"byte order 2", 80, 2},
        {"TOC past the end", 88, 0x7F}, {"TOC count huge", 109, 0xFF},
        {"segment offset", 129, 0x40},  {"segment length", 137, 0xFF},
        {"segment id", 145, 0x00},      {"compressed length", 173, 0x7F},
        {"algorithm 9", 177, 9},        {"xz magic", 178, 0},
        {"xz data", 200, 0x55},
    };
    for (const Damage& d : cases) {
        std::vector<std::uint8_t> copy = good;
        // The xz output size depends on the encoder, so this check confirms that offset 200 still
        // lies inside the file.
        ASSERT_LT(d.offset, copy.size());
        copy[d.offset] = d.value;
        EXPECT_THROW(jtk::loadModel(copy.data(), copy.size(), nullptr), jtk::ModelError) << d.what;
    }
}

}  // namespace
