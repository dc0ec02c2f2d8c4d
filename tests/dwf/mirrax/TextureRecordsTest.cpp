/*
 * Tests how texture and thumbnail records are written and read back through the shared harness.
 * Each written record is compared byte for byte against a sequence made with Build, then read into
 * a fresh handler. Target versions reach the toolkit through a configure callback. RequiredVersion
 * is checked on a fresh handler after one write. Error cases check two things: a failed write
 * leaves no bytes, and a corrupt length on read reports a fixed message, in both binary and HSX
 * text mode.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dwf/mirrax/GeometryTestSupport.h"
#include "dwf/mirrax/TextureRecords.h"

using harness::Bytes;
using tkgeom::Build;

namespace {

// Builds a texture handler; if SetName or SetImage fails, the test is marked failed but the
// handler is still returned.
std::unique_ptr<TK_Texture> texture(const std::string& name, const std::string& image,
                                    unsigned int flags) {
    auto h = std::make_unique<TK_Texture>();
    EXPECT_TRUE(h->SetName(name.c_str()));
    EXPECT_TRUE(h->SetImage(image.c_str()));
    h->Flags = flags;
    return h;
}

TEST(TkGeomTexture, NamesFlagsAndVersionRules) {
    const std::string long_name(300, 'n');
    struct Case {
        const char* label;
        std::string name, image;
        unsigned int flags;
        int target;
        Bytes expected;
        unsigned int required;
    };
    // Name and image lengths go out as one byte up to 254; 0xFF escapes to a 32-bit length, as in
    // the 300-character case. An equal name and image writes nothing and requires no version. Flag
    // bits above 16 go in a second 16-bit word, marked by 0x8000 in the first. At 1164 that word
    // and its marker are dropped, leaving 0x0008, yet the required version is still 1165.
    const Case cases[] = {
        {"import road", "-1", "1", 0, 1555, Build().u8('t').u8(2).text("-1").u8(1).text("1").u16(0),
         0},
        {"own image", "x", "x", 0, 1555, Bytes(), 0},
        {"long name", long_name, "1", 0, 1555,
         Build().u8('t').u8(0xFF).i32(300).text(long_name).u8(1).text("1").u16(0), 0},
        {"254 fits a byte", std::string(254, 'a'), "", 0, 1555,
         Build().u8('t').u8(254).text(std::string(254, 'a')).u8(0).u16(0), 0},
        // Decimation 7 is unknown before 1410 and goes out as 3.
        {"extended at 1400", "a", "b", 0x8008, 1400,
         Build().u8('t').u8(1).text("a").u8(1).text("b").u16(0x8008).u16(0).u8(3), 1165},
        {"extended at 1164", "a", "b", 0x8008, 1164,
         Build().u8('t').u8(1).text("a").u8(1).text("b").u16(0x0008).u8(3), 1165},
        {"apply mode", "a", "b", 0x18000, 1555,
         Build().u8('t').u8(1).text("a").u8(1).text("b").u16(0x8000).u16(1).u8(9), 1165},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto make = [&] {
            auto h = texture(c.name, c.image, c.flags);
            // Decimation 7 and apply mode 9 appear only in cases whose flags select them, so the
            // other cases show those fields being left out.
            h->Texture_Decimation = 7;
            h->Apply_Mode = 9;
            return h;
        };
        auto target = [&](BStreamFileToolkit& tk) { tk.SetTargetVersion(c.target); };
        Bytes data = harness::check_write(make, target);
        EXPECT_EQ(data, c.expected);
        auto fresh = make();
        tkgeom::write_once(*fresh, target);
        EXPECT_EQ(fresh->RequiredVersion(), c.required);
        // The equal name and image case writes nothing, so there is nothing to read back.
        if (data.empty()) continue;
        harness::check_read_back(data, make, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            auto& t = static_cast<TK_Texture&>(h);
            // Name and Image are compared over their stored lengths, not as terminated strings.
            EXPECT_EQ(std::string(t.Name, (size_t)t.Name_Length), c.name);
            EXPECT_EQ(std::string(t.Image, (size_t)t.Image_Length), c.image);
        }, target);
    }
}

TEST(TkGeomTexture, EveryOptionRoundTrips) {
    auto make = [] {
        // 0x7FFFF sets all 19 low flag bits, so the expected bytes below list every optional field
        // in write order.
        auto h = texture("tex", "img", 0x7FFFF);
        h->Texture_Param_Source = 1;
        h->Texture_Tiling = 2;
        h->Texture_Interpolation = 3;
        h->Texture_Decimation = 7;
        h->Texture_Red_Mapping = 5;
        h->Texture_Green_Mapping = 6;
        h->Texture_Blue_Mapping = 7;
        h->Texture_Alpha_Mapping = 8;
        h->Texture_Parameter_Function = 9;
        h->Texture_Layout = 10;
        h->Texture_Value_Scale[0] = 0.5f, h->Texture_Value_Scale[1] = 2;
        EXPECT_TRUE(h->SetTransform("xform"));
        h->Apply_Mode = 11;
        h->Texture_Param_Offset = 12;
        return h;
    };
    Bytes data = harness::check_round_trip(make, [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        auto& t = static_cast<TK_Texture&>(h);
        EXPECT_EQ(t.Flags, 0x7FFFFu);
        EXPECT_EQ(t.Texture_Param_Source, 1);
        EXPECT_EQ(t.Texture_Decimation, 7);
        EXPECT_EQ(t.Texture_Layout, 10);
        EXPECT_EQ(t.Texture_Value_Scale[1], 2.0f);
        EXPECT_STREQ(t.Texture_Transform, "xform");
        EXPECT_EQ(t.Apply_Mode, 11);
        EXPECT_EQ(t.Texture_Param_Offset, 12);
    });
    // Flags split into the low word 0xFFFF, which includes the 0x8000 marker, and the high word
    // 0x7. The transform text is led by its one-byte length 5.
    Bytes expected = Build()
                         .u8('t')
                         .u8(3)
                         .text("tex")
                         .u8(3)
                         .text("img")
                         .u16(0xFFFF)
                         .u16(0x7)
                         .u8(1)
                         .u8(2)
                         .u8(3)
                         .u8(7)
                         .u8(5)
                         .u8(6)
                         .u8(7)
                         .u8(8)
                         .u8(9)
                         .u8(10)
                         .f32({0.5f, 2})
                         .u8(5)
                         .text("xform")
                         .u8(11)
                         .u8(12);
    EXPECT_EQ(data, expected);
    tkgeom::check_truncations(data);
}

TEST(TkGeomTexture, UnrepresentableAndCorruptLengthsFail) {
    auto h = texture("a", "b", TK_Texture::Transform);
    // 256 characters do not fit the transform's one-byte length, so the write fails and emits
    // nothing.
    ASSERT_TRUE(h->SetTransform(std::string(256, 't').c_str()));
    tkgeom::Once once = tkgeom::write_once(*h);
    EXPECT_EQ(once.status, StreamStatus::Error);
    EXPECT_TRUE(once.bytes.empty());

    // 0xFF escapes to a 32-bit name length, here -1. The second input gives an empty name, then
    // 0x7FFFFFFF as the image length.
    tkgeom::expect_read_error(Build().u8('t').u8(0xFF).i32(-1), "bad TK_Texture name length");
    tkgeom::expect_read_error(Build().u8('t').u8(0).u8(0xFF).i32(0x7FFFFFFF),
                              "bad TK_Texture image length");
}

TEST(TkGeomTexture, ResetKeepsStaleBuffersOutOfTheComparison) {
    auto h = texture("same", "same", 0);
    h->Reset();
    // After Reset the lengths are 0, so the stale texts no longer matter.
    ASSERT_TRUE(h->SetImage("same"));
    // Expected: name length 0, image length 4 with its text, then zero flags.
    EXPECT_EQ(tkgeom::write_once(*h).bytes, Bytes(Build().u8('t').u8(0).u8(4).text("same").u16(0)));
}

TEST(TkGeomThumbnail, SizeBytesWrapAt256) {
    auto make = [] {
        auto h = std::make_unique<TK_Thumbnail>();
        h->Format = 0;
        // A width of 256 goes out in one byte as 0x00, as the header check below shows; reading it
        // restores 256.
        h->Size[0] = 256, h->Size[1] = 16;
        // Format 0 takes three bytes per pixel: 256 × 16 × 3 = 12288.
        Bytes pixels(256 * 16 * 3);
        // Each byte is i × 7 truncated to 8 bits, so the last byte (12287 × 7) shows whether the
        // tail arrived in order.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (unsigned char)(i * 7);
        EXPECT_TRUE(h->SetBytes((int)pixels.size(), pixels.data()));
        return h;
    };
    Bytes data = harness::check_round_trip(make, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        auto& t = static_cast<TK_Thumbnail&>(h);
        EXPECT_EQ(t.Format, 0);
        EXPECT_EQ(t.Size[0], 256);
        EXPECT_EQ(t.Size[1], 16);
        ASSERT_EQ(t.GetBytesSize(), 12288);
        EXPECT_EQ(t.GetBytes()[12287], (unsigned char)(12287 * 7));
    });
    ASSERT_EQ(data.size(), 4u + 12288);
    // Header: opcode 0x14, format 0, width byte 0x00 standing for 256, height 0x10.
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 4),
              Bytes(Build().u8(0x14).u8(0).u8(0x00).u8(0x10)));
}

TEST(TkGeomThumbnail, InvalidFormatOrSizeFails) {
    struct Case {
        unsigned char format;
        int width, height, bytes;
        const char* message;
    };
    // Formats 2 and 255 are refused, as are a zero width and a height of 257. 63 bytes are one
    // short of the 64 given to a 4 × 4 image in format 1.
    const Case cases[] = {
        {2, 4, 4, 64, "invalid thumbnail format"},
        {255, 4, 4, 64, "invalid thumbnail format"},
        {0, 0, 4, 64, "invalid thumbnail size"},
        {1, 4, 257, 64, "invalid thumbnail size"},
        {1, 0x7FFFFFFF, 0x7FFFFFFF, 64, "invalid thumbnail size"},  // its byte count overflows 64 bits
        {1, 4, 4, 63, "thumbnail pixels missing or too short"},
    };
    for (const Case& c : cases) {
        // Every bad case must fail with the same message in binary and in HSX text mode.
        for (bool text : {false, true}) {
            TK_Thumbnail h;
            h.Format = c.format;
            h.Size[0] = c.width, h.Size[1] = c.height;
            ASSERT_TRUE(h.SetBytes(c.bytes));
            tkgeom::Once once = tkgeom::write_once(h, [text](BStreamFileToolkit& tk) { tk.SetHSXMode(text); });
            EXPECT_EQ(once.status, StreamStatus::Error);
            EXPECT_EQ(once.error, c.message);
            EXPECT_TRUE(once.bytes.empty());
        }
    }
    // Format byte 3 is refused on read as well.
    tkgeom::expect_read_error(Build().u8(0x14).u8(3).u8(1).u8(1).u8(0), "invalid thumbnail format");
}

}  // namespace
