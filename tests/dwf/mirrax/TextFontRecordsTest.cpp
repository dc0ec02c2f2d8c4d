/*
 * Tests the font record handler TK_Text_Font. It checks exact byte layouts at chosen target
 * versions together with the version each record then requires, a round trip carrying every
 * setting, renderer codes across versions, and the name's limits and setter. Records come from
 * factories: check_write writes them, and check_read parses the bytes into a fresh handler.
 * target() sets the version a writer aims for, and file() sets the version a reader assumes its
 * input has, so each case writes and reads at the same number.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "dwf/mirrax/GeometryTestSupport.h"
#include "dwf/mirrax/TextFontRecords.h"

using harness::Bytes;
using tkgeom::Build;

namespace {

auto fresh() { return std::make_unique<TK_Text_Font>(); }
harness::HandlerFactory fresh_factory() {
    return [] { return std::unique_ptr<BBaseOpcodeHandler>(new TK_Text_Font()); };
}
// The writer leaves out or reshapes parts a target version cannot hold, as the cases below pin.
harness::Configure target(int version) {
    return [version](BStreamFileToolkit& tk) { tk.SetTargetVersion(version); };
}
harness::Configure file(int version) {
    return [version](BStreamFileToolkit& tk) { tk.SetFileVersion(version); };
}

// Every field of one handler against another.
void expect_same_font(const TK_Text_Font& a, const TK_Text_Font& b) {
    EXPECT_EQ(a.Mask, b.Mask);
    EXPECT_EQ(a.Value, b.Value);
    // A null name compares equal to an empty one.
    EXPECT_STREQ(a.GetName() ? a.GetName() : "", b.GetName() ? b.GetName() : "");
    EXPECT_EQ(a.GetNameLength(), b.GetNameLength());
    EXPECT_EQ(a.Font_Size, b.Font_Size);
    EXPECT_EQ(a.Font_Size_Tolerence, b.Font_Size_Tolerence);
    EXPECT_EQ(a.Font_Rotation, b.Font_Rotation);
    EXPECT_EQ(a.Font_Slant, b.Font_Slant);
    EXPECT_EQ(a.Font_Width_Scale, b.Font_Width_Scale);
    EXPECT_EQ(a.Font_Extra_Space, b.Font_Extra_Space);
    EXPECT_EQ(a.Font_Line_Spacing, b.Font_Line_Spacing);
    EXPECT_EQ(a.Greeking_Limit, b.Greeking_Limit);
    EXPECT_EQ(a.Font_Renderer_Cutoff, b.Font_Renderer_Cutoff);
    EXPECT_EQ(a.Font_Preferences_Cutoff, b.Font_Preferences_Cutoff);
    EXPECT_EQ(a.Font_Renderer[0], b.Font_Renderer[0]);
    EXPECT_EQ(a.Font_Renderer[1], b.Font_Renderer[1]);
    EXPECT_EQ(a.Font_Preferences[0], b.Font_Preferences[0]);
    EXPECT_EQ(a.Font_Preferences[1], b.Font_Preferences[1]);
    EXPECT_EQ(a.Size_Units, b.Size_Units);
    EXPECT_EQ(a.Font_Size_Tolerence_Units, b.Font_Size_Tolerence_Units);
    EXPECT_EQ(a.Font_Extra_Space_Units, b.Font_Extra_Space_Units);
    EXPECT_EQ(a.Greeking_Units, b.Greeking_Units);
    EXPECT_EQ(a.Greeking_Mode, b.Greeking_Mode);
    EXPECT_EQ(a.Font_Transforms, b.Font_Transforms);
    EXPECT_EQ(a.Font_Renderer_Cutoff_Units, b.Font_Renderer_Cutoff_Units);
    EXPECT_EQ(a.Font_Preferences_Cutoff_Units, b.Font_Preferences_Cutoff_Units);
}

std::unique_ptr<TK_Text_Font> every_setting() {
    auto h = fresh();
    h->Reset();
    // Value gets bits beyond Mask (0x400 and the top bit). The round trip must bring Value back
    // whole, as expect_same_font checks.
    h->Mask = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100 | 0x200 | 0x8000 |
              0x10000 | 0x100000 | 0x200000 | 0x400000;
    h->Value = h->Mask | 0x400 | 0x80000000u;
    h->SetName("Courier New");
    h->Font_Size = 12.5f, h->Size_Units = 2;
    h->Font_Size_Tolerence = 0.25f, h->Font_Size_Tolerence_Units = 3;
    h->Font_Transforms = 4;
    h->Font_Rotation = 45, h->Font_Slant = -10, h->Font_Width_Scale = 1.5f;
    h->Font_Extra_Space = 0.125f, h->Font_Extra_Space_Units = 5;
    h->Font_Line_Spacing = 1.25f;
    h->Greeking_Limit = 3, h->Greeking_Units = 6, h->Greeking_Mode = 2;
    h->Font_Renderer[0] = 7, h->Font_Renderer[1] = -1;
    h->Font_Renderer_Cutoff = 20, h->Font_Renderer_Cutoff_Units = 1;
    h->Font_Preferences[0] = 14, h->Font_Preferences[1] = 0;
    h->Font_Preferences_Cutoff = 30, h->Font_Preferences_Cutoff_Units = 9;
    return h;
}

TEST(TkTextFont, PinnedRecords) {
    struct Case {
        const char* what;
        std::function<std::unique_ptr<TK_Text_Font>()> make;
        int target;
        Bytes expected;
        unsigned int required;
    };
    const Case cases[] = {
        {"size and units",
         [] {
             // With only bit 0x2, the record is the opcode, a mask byte, a value byte, the size as
             // a float and its units byte.
             auto h = fresh();
             h->Mask = h->Value = 0x2;
             h->Font_Size = 12, h->Size_Units = 1;
             return h;
         },
         1555, Build().u8('F').u8(2).u8(2).f32({12}).u8(1), 0},
        {"five-character name",
         [] {
             auto h = fresh();
             h->Mask = h->Value = 0x1;
             h->SetName("Arial");
             return h;
         },
         1555, Build().u8('F').u8(1).u8(1).u8(5).text("Arial"), 0},
        {"renderer codes from 1325",
         [] {
             // Mask 0x108080 is written as mask byte 0x80 and value 0, a second mask byte 0x80 and
             // value 0, then the upper part 0x10 and value 0 as 16-bit words. From 1325 both
             // renderer codes share one byte, the first in the low nibble and the second in the
             // high, with -1 as 0xF, so 2 and -1 give 0xF2.
             auto h = fresh();
             h->Mask = 0x100000 | 0x8080;
             h->Font_Renderer[0] = 2, h->Font_Renderer[1] = -1;
             h->Font_Renderer_Cutoff = 0.5f, h->Font_Renderer_Cutoff_Units = 3;
             return h;
         },
         1555,
         Build().u8('F').u8(0x80).u8(0).u8(0x80).u8(0).u16(0x10).u16(0).u8(0xF2).f32({0.5f}).u8(3),
         1325},
        {"renderer code before 1325",
         [] {
             // Before 1325 only the first code is written, as 0x02, and the required version is
             // 1220.
             auto h = fresh();
             h->Mask = 0x100000 | 0x8080;
             h->Font_Renderer[0] = 2, h->Font_Renderer[1] = -1;
             return h;
         },
         1300, Build().u8('F').u8(0x80).u8(0).u8(0x80).u8(0).u16(0x10).u16(0).u8(0x02), 1220},
        {"preferences stripped before 1210",
         [] {
             // At 1209 the second mask byte is 0 and the upper part is dropped, yet the handler
             // still reports 1220.
             auto h = fresh();
             h->Mask = 0x400000 | 0x8080;
             return h;
         },
         1209, Build().u8('F').u8(0x80).u8(0).u8(0).u8(0), 1220},
        {"preferences after Reset",
         [] {
             // After Reset the preference codes are -1 each, giving 0xFF, and the cutoff is -1
             // with units 0.
             auto h = fresh();
             h->Reset();
             h->Mask = 0x400000 | 0x8080;
             return h;
         },
         1555, Build().u8('F').u8(0x80).u8(0).u8(0x80).u8(0).u16(0x40).u16(0).u8(0xFF).f32({-1}).u8(0),
         1220},
        // Mended: a part with bits set gets its continuation marker, or the reader would
        // never see the greeking bit and would not read its fields.
        {"markers added for upper bits",
         [] {
             auto h = fresh();
             h->Mask = h->Value = 0x10000;
             h->Greeking_Limit = 2, h->Greeking_Units = 4;
             return h;
         },
         1555,
         Build().u8('F').u8(0x80).u8(0).u8(0x80).u8(0).u16(1).u16(1).f32({2}).u8(4), 1210},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The bytes must match exactly. RequiredVersion is read from a second handler only after
        // writing it, since it is the write that sets it.
        Bytes data = harness::check_write([&] { return c.make(); }, target(c.target));
        EXPECT_EQ(data, c.expected) << harness::hex(data);
        auto written = c.make();
        EXPECT_EQ(tkgeom::write_once(*written, target(c.target)).status, StreamStatus::Ok);
        EXPECT_EQ(written->RequiredVersion(), c.required);
        // The reader assumes the same version the record was written for.
        harness::check_prefixes(data, fresh_factory(), file(c.target));
    }
}

TEST(TkTextFont, EverySettingRoundTripsIntoAFreshHandler) {
    auto expected = every_setting();
    Bytes data = harness::check_write([] { return every_setting(); });
    harness::check_read(data, fresh_factory(), [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        expect_same_font(static_cast<TK_Text_Font&>(h), *expected);
    });
    harness::check_prefixes(data, fresh_factory());
    tkgeom::check_flipped_bytes(data);
}

TEST(TkTextFont, RendererCodesAcrossVersions) {
    struct Case {
        int version;
        int codes[2];
        int read_back[2];
    };
    const Case cases[] = {
        {1300, {2, -1}, {2, 2}},    // before 1325 one code travels for both
        {1300, {-1, 5}, {-1, -1}},  // mended: -1 reads back as -1, not 15
        {1325, {14, -1}, {14, -1}},
        {1555, {-1, 0}, {-1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " " << c.codes[0] << "," << c.codes[1]);
        auto make = [&] {
            auto h = fresh();
            h->Mask = 0x100000 | 0x8080;
            h->Font_Renderer[0] = c.codes[0], h->Font_Renderer[1] = c.codes[1];
            return h;
        };
        Bytes data = harness::check_write(make, target(c.version));
        harness::check_read(data, fresh_factory(),
                            [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                                auto& f = static_cast<TK_Text_Font&>(h);
                                EXPECT_EQ(f.Font_Renderer[0], c.read_back[0]);
                                EXPECT_EQ(f.Font_Renderer[1], c.read_back[1]);
                                // The mask reads back whole at every version.
                                EXPECT_EQ(f.Mask, 0x108080u);
                            },
                            file(c.version));
    }
}

// The name's length is written in one byte, as the five-character case shows. SetName accepts 256
// characters, but the write then fails with nothing written.
TEST(TkTextFont, LongNameRefusedBeforeAnyByteAndSettersCopy) {
    auto h = fresh();
    h->Mask = h->Value = 0x1;
    std::string name(256, 'n');
    ASSERT_TRUE(h->SetName(name.c_str()));
    auto once = tkgeom::write_once(*h);
    EXPECT_EQ(once.status, StreamStatus::Error);
    EXPECT_TRUE(once.bytes.empty());

    // The handler's own name may be given back to it.
    ASSERT_TRUE(h->SetName("Serif"));
    // Giving the handler a pointer to its own name must keep the text while the buffer is
    // replaced.
    ASSERT_TRUE(h->SetName(h->GetName()));
    EXPECT_STREQ(h->GetName(), "Serif");
    // A null name clears it: length 0 and GetName null.
    ASSERT_TRUE(h->SetName(nullptr));
    EXPECT_EQ(h->GetNameLength(), 0);
    EXPECT_EQ(h->GetName(), nullptr);
}

}  // namespace
