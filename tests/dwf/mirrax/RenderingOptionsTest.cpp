/*
 * Tests the Rendering Options record, whose opcode byte is 0x52, through the record harness. Each
 * write case fills a handler, writes it for a target version, and compares the result with bytes
 * spelled out using the attrtest helpers. It then checks the lowest version the handler claims and
 * reads the bytes back into a fresh handler, which must write them again unchanged. Read cases
 * feed in streams of older versions. Further tests pin the order of the colour-lock pairs and of
 * each option group, round-trip a handler with every group filled, write it for many older
 * targets, and check list-count bounds and truncated input.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "dwf/mirrax/AttributeTestSupport.h"
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/RenderingOptions.h"

using attrtest::cat;
using attrtest::f32;
using attrtest::u16;
using attrtest::u32;
using harness::Bytes;
using harness::bytes;

namespace {

using Fill = std::function<void(TK_Rendering_Options&)>;

// The body of every factory here: a new handler that fill sets up, so that each write, read and
// rewrite in a case starts from the same values.
std::unique_ptr<TK_Rendering_Options> made(const Fill& fill) {
    auto h = std::make_unique<TK_Rendering_Options>();
    fill(*h);
    return h;
}

// Colour locks switched on with the given colour-lock words.
void colour_locks(TK_Rendering_Options& r, int lock_color_mask, int lock_color_value) {
    // Sets the header that Locks_Head spells out: bit 0x100000 in Mask and Value, and 0x4 in both
    // lock words. The two colour words then decide which 16-bit pairs follow, as the expected
    // bytes of the cases show.
    r.Mask = r.Value = 0x100000;
    r.Lock_Mask = r.Lock_Value = 0x4;
    r.Lock_Color_Mask = lock_color_mask;
    r.Lock_Color_Value = lock_color_value;
}

// The opcode, followed by Mask, Value, Lock_Mask and Lock_Value as 32-bit words. Each colour-lock
// case appends its two colour words and any pairs to this.
const Bytes Locks_Head = cat({bytes({0x52}), u32(0x100000), u32(0x100000), u32(4), u32(4)});

// One write expectation: fill sets the handler, target is the version written for, and expected is
// the exact byte vector for that target.
struct WriteCase {
    const char* what;
    Fill fill;
    int target;
    Bytes expected;
    // Zero means no lower bound; the loop then requires that the claimed version stay below 1106.
    unsigned int required;  // at least
};

TEST(TkAttrRenderingOptions, WrittenBytesPerTarget) {
    const WriteCase cases[] = {
        {"importer's record", [](TK_Rendering_Options& r) { r.Mask = 0x0F00; }, 1555,
         bytes({0x52, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}), 0},
        {"HSR byte", [](TK_Rendering_Options& r) {
             // Bit 0x1000 in Mask is enough, with Value left 0, for the HSR byte 3 to follow the
             // two words.
             r.Mask = 0x1000;
             r.HSR = 3;
         },
         1555, cat({bytes({0x52}), u32(0x1000), u32(0), bytes({0x03})}), 0},
        {"extended words stripped below 650", [](TK_Rendering_Options& r) {
             // At 649 both the 0x80000000 marker and the extended words disappear, leaving only
             // the opcode and two zero words.
             r.Mask = 0x80000000u;
             r.Extended_Mask = r.Extended_Value = 0x1;
         },
         649, cat({bytes({0x52}), u32(0), u32(0)}), 0},
        {"image tint", [](TK_Rendering_Options& r) {
             r.Mask = 0x80000000u;
             r.Extended_Mask = r.Extended_Value = 0x400;
             // The tint goes out as three bytes: 1.0 as 0xFF, 0.5 as 0x7F, and 2.0 also as 0xFF,
             // so values above 1 saturate.
             r.Image_Tint_RGB[0] = 1.0f, r.Image_Tint_RGB[1] = 0.5f, r.Image_Tint_RGB[2] = 2.0f;
         },
         1555, cat({bytes({0x52}), u32(0x80000000u), u32(0x400), u32(0), u32(0x400), bytes({0xFF, 0x7F, 0xFF})}),
         1210},
        // The extended words need their marker in Mask; a caller who forgot it still gets them.
        {"extended marker added", [](TK_Rendering_Options& r) {
             r.Extended_Mask = r.Extended_Value = 0x20;
             // Extended bit 0x20 brings Rendo_Mask_Transform as a single byte, here 7, after the
             // four head words.
             r.Rendo_Mask_Transform = 7;
         },
         1555, cat({bytes({0x52}), u32(0x80000000u), u32(0x20), u32(0), u32(0x20), bytes({7})}), 1001},
        {"per-pair colour locks: Edge only", [](TK_Rendering_Options& r) {
             // Colour words of 0x2 select only the Edge pair, which goes out as the 16-bit values
             // 3 and 1; per-pair values demand at least version 1106.
             colour_locks(r, 0x2, 0x2);
             r.Lock_Color_Edge_Mask = 3;
             r.Lock_Color_Edge_Value = 1;
         },
         1555, cat({Locks_Head, u32(2), u32(2), u16(3), u16(1)}), 1106},
        {"one-word colour locks up to 1105", [](TK_Rendering_Options& r) {
             colour_locks(r, 0x2, 0x2);
             // At 1105 the two colour words still go out but no pair follows; because required is
             // 0, the claimed version must also stay below 1106.
             r.Lock_Color_Edge_Mask = 3;
         },
         1105, cat({Locks_Head, u32(2), u32(2)}), 0},
        // Before 1555 the Text_Contrast pair also answers to 0x100000, which is Cut_Edge's.
        {"0x100000 at 1549 carries Text_Contrast and Cut_Edge", [](TK_Rendering_Options& r) {
             colour_locks(r, 0x100000, 0x100000);
             // At 1549 the single bit brings two pairs in turn, Text_Contrast (5, 6) and then
             // Cut_Edge (7, 8), and the record claims at least 1220.
             r.Lock_Color_Text_Contrast_Mask = 5;
             r.Lock_Color_Text_Contrast_Value = 6;
             r.Lock_Color_Cut_Edge_Mask = 7;
             r.Lock_Color_Cut_Edge_Value = 8;
         },
         1549, cat({Locks_Head, u32(0x100000), u32(0x100000), u16(5), u16(6), u16(7), u16(8)}), 1220},
        {"0x100000 at 1555 carries Cut_Edge only", [](TK_Rendering_Options& r) {
             colour_locks(r, 0x100000, 0x100000);
             // At 1555 the same bit brings only Cut_Edge; Text_Contrast has its own bit 0x1000000
             // there, as the order table in a later test lists.
             r.Lock_Color_Cut_Edge_Mask = 7;
             r.Lock_Color_Cut_Edge_Value = 8;
         },
         1555, cat({Locks_Head, u32(0x100000), u32(0x100000), u16(7), u16(8)}), 1555},
        {"Simple_Reflection pair dropped below 1550", [](TK_Rendering_Options& r) {
             // 0x200000 is the Simple_Reflection bit. At 1549 the value word loses it (0x200002
             // becomes 0x2) while the mask word keeps it, and only the Edge pair follows, still 0
             // and 0.
             colour_locks(r, 0x200002, 0x200002);
         },
         1549, cat({Locks_Head, u32(0x200002), u32(0x2), u16(0), u16(0)}), 1106},
        {"hidden line weight -1 has no units", [](TK_Rendering_Options& r) {
             r.Mask = r.Value = 0x1000000;
             // Only 0x20000 is set, yet the header reads 0x80, 0x80 and then the 16-bit 0x0002, so
             // the writer adds the two 0x80 bits itself. Weight -1 drops the units byte, even
             // though HLR_Weight_Units is 9.
             r.HLR_Mask = 0x20000;
             r.HLR_Weight = -1.0f;
             r.HLR_Weight_Units = 9;
         },
         1555, cat({bytes({0x52}), u32(0x1000000), u32(0x1000000), bytes({0x80, 0x80}), u16(0x0002), f32(-1.0f)}),
         1150},
        {"hidden line weight with units", [](TK_Rendering_Options& r) {
             r.Mask = r.Value = 0x1000000;
             // 0x28080 already holds the bits the writer would add; with weight 2.0 the units byte
             // 9 follows the float.
             r.HLR_Mask = 0x28080;
             r.HLR_Weight = 2.0f;
             r.HLR_Weight_Units = 9;
         },
         1555,
         cat({bytes({0x52}), u32(0x1000000), u32(0x1000000), bytes({0x80, 0x80}), u16(0x0002), f32(2.0f), bytes({9})}),
         1150},
        {"LOD fallback 5 becomes 1 below 1315", [](TK_Rendering_Options& r) {
             r.Mask = r.Value = 0x4000000;
             r.LOD_Options_Mask = r.LOD_Options_Value = 0x20000;
             // Written at 1314, the fallback 5 goes out as 1.
             r.LOD_FallBack = 5;
         },
         1314, cat({bytes({0x52}), u32(0x4000000), u32(0x4000000), u32(0x20000), u32(0x20000), bytes({1})}), 0},
        {"threshold type 4 drops the thresholds below 1315", [](TK_Rendering_Options& r) {
             r.Mask = r.Value = 0x4000000;
             r.LOD_Options_Mask = 0x200;
             // At 1314, threshold type 4 makes both LOD option words go out as 0, so the threshold
             // count and list vanish even though the mask held 0x200.
             r.Threshold_Type = 4;
             r.LOD_Threshold_Count = 1;
         },
         1314, cat({bytes({0x52}), u32(0x4000000), u32(0x4000000), u32(0), u32(0)}), 0},
        // The NURBS high byte goes out from the reduced word: below 806 bits 0x7C0 are gone.
        {"NURBS options below 806", [](TK_Rendering_Options& r) {
             r.Mask = r.Value = 0x10000000;
             // Below 806, 0x0510 reduces to 0x10 and goes out as one byte per word; the surface
             // budget 77 follows as a 32-bit word.
             r.Nurbs_Options_Mask = r.Nurbs_Options_Value = 0x0510;
             r.Surface_Budget = 77;
         },
         805, cat({bytes({0x52}), u32(0x10000000), u32(0x10000000), bytes({0x10, 0x10}), u32(77)}), 0},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        Fill fill = c.fill;
        auto make = [fill] { return made(fill); };
        // check_write also writes with every chunk size from 1 up and requires identical bytes
        // each time.
        Bytes written = harness::check_write(make, attrtest::target(c.target));
        EXPECT_EQ(written, c.expected) << harness::hex(written);
        auto h = make();
        // RequiredVersion is only settled by a write, so a second handler writes once more at the
        // target before it is asked.
        attrtest::write_with(*h, c.target);
        EXPECT_GE(h->RequiredVersion(), c.required);
        if (c.required == 0) {
            EXPECT_LT(h->RequiredVersion(), 1106u);
        }
        // A reader of the version the record claims reads it back completely.
        int read_version = h->RequiredVersion() > 1000 ? (int)h->RequiredVersion() : c.target;
        // With no field check, only the rewrite comparison runs: the handler that read the bytes
        // must write them again at the same target.
        harness::check_read_back(written, make, nullptr, attrtest::target(c.target), attrtest::file_version(read_version));
    }
}

// Writing at 1314 changes the handler's own LOD_FallBack from 5 to 1, not only the bytes it emits.
TEST(TkAttrRenderingOptions, LodFallbackIsChangedInTheHandler) {
    TK_Rendering_Options r;
    r.Mask = r.Value = 0x4000000;
    r.LOD_Options_Mask = r.LOD_Options_Value = 0x20000;
    r.LOD_FallBack = 5;
    attrtest::write_with(r, 1314);
    EXPECT_EQ(r.LOD_FallBack, 1);
}

// Streams a current writer never makes: older colour-lock layouts and version rules.
struct ReadCase {
    const char* what;
    // The file version the reader is configured with before the stream is fed in.
    int version;
    Bytes data;
    std::function<void(const TK_Rendering_Options&)> check;
};

TEST(TkAttrRenderingOptions, ReadsOlderStreams) {
    const ReadCase cases[] = {
        {"one-word locks at 1100", 1100, cat({Locks_Head, u32(0x4), u32(0x4)}),
         [](const TK_Rendering_Options& r) {
             // With only the single colour word at 1100, bit 0x4 sets both fields of the Line pair
             // to 0xFFFF, and pairs whose bit is clear stay 0.
             EXPECT_EQ(r.Lock_Color_Line_Mask, (short)0xFFFF);
             EXPECT_EQ(r.Lock_Color_Line_Value, (short)0xFFFF);
             EXPECT_EQ(r.Lock_Color_Face_Mask, 0);
             EXPECT_EQ(r.Lock_Color_Edge_Mask, 0);
             EXPECT_EQ(r.Lock_Color_Cut_Edge_Value, 0);
         }},
        {"one-word locks: mask without value", 1105, cat({Locks_Head, u32(0x1001), u32(0)}),
         [](const TK_Rendering_Options& r) {
             // A bit set in the mask word but clear in the value word gives a pair mask of 0xFFFF
             // and a pair value of 0.
             EXPECT_EQ(r.Lock_Color_Face_Mask, (short)0xFFFF);
             EXPECT_EQ(r.Lock_Color_Face_Value, 0);
         }},
        {"Simple_Reflection not on a 1549 stream", 1549, cat({Locks_Head, u32(0), u32(0x200000)}),
         [](const TK_Rendering_Options& r) {
             // Bit 0x200000 reads no pair from a 1549 stream, so both fields keep 0x1FF.
             EXPECT_EQ(r.Lock_Color_Simple_Reflection_Mask, 0x1FF);
             EXPECT_EQ(r.Lock_Color_Simple_Reflection_Value, 0x1FF);
         }},
        {"cut pairs not on a 1219 stream", 1219, cat({Locks_Head, u32(0), u32(0x400000)}),
         [](const TK_Rendering_Options& r) {
             // Likewise, bit 0x400000 reads nothing from a 1219 stream and the Cut_Face fields
             // keep 0x1FF.
             EXPECT_EQ(r.Lock_Color_Cut_Face_Mask, 0x1FF);
             EXPECT_EQ(r.Lock_Color_Cut_Face_Value, 0x1FF);
         }},
        {"0x100000 on a 1219 stream is Text_Contrast only", 1219,
         cat({Locks_Head, u32(0), u32(0x100000), u16(5), u16(6)}),
         [](const TK_Rendering_Options& r) {
             // On a 1219 stream, bit 0x100000 reads one pair into Text_Contrast and leaves
             // Cut_Edge at 0x1FF.
             EXPECT_EQ(r.Lock_Color_Text_Contrast_Mask, 5);
             EXPECT_EQ(r.Lock_Color_Text_Contrast_Value, 6);
             EXPECT_EQ(r.Lock_Color_Cut_Edge_Mask, 0x1FF);
         }},
        {"0x100000 on a 1549 stream is Text_Contrast and Cut_Edge", 1549,
         cat({Locks_Head, u32(0), u32(0x100000), u16(5), u16(6), u16(7), u16(8)}),
         [](const TK_Rendering_Options& r) {
             EXPECT_EQ(r.Lock_Color_Text_Contrast_Value, 6);
             EXPECT_EQ(r.Lock_Color_Cut_Edge_Mask, 7);
             EXPECT_EQ(r.Lock_Color_Cut_Edge_Value, 8);
         }},
        {"general displacement not on a 1334 stream", 1334,
         cat({bytes({0x52}), u32(0x80000000u), u32(0x4000), u32(0), u32(0x4000)}),
         [](const TK_Rendering_Options& r) {
             // At 1334, extended bit 0x4000 is not taken up: Extended_Mask reads as 0,
             // General_Displacement stays 0, and no byte follows the four head words.
             EXPECT_EQ(r.Extended_Mask, 0u);
             EXPECT_EQ(r.General_Displacement, 0);
         }},
        {"option byte not on a 1514 stream", 1514, cat({bytes({0x52}), u32(0x10000), u32(0x10000)}),
         [](const TK_Rendering_Options& r) { EXPECT_EQ(r.Option_Byte_10000, 0); }},
        {"no threshold type before 908", 907,
         cat({bytes({0x52}), u32(0x4000000), u32(0x4000000), u32(0x200), u32(0), bytes({1}), f32(0.5f)}),
         [](const TK_Rendering_Options& r) {
             // Before 908 the list is a count byte and its floats with no type byte, and the
             // reader takes them even though the LOD option value word is 0.
             EXPECT_EQ(r.LOD_Threshold_Count, 1);
             EXPECT_EQ(r.LOD_Threshold[0], 0.5f);
         }},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto check = c.check;
        // Each stream is read both byte by byte and as one chunk, and each read must end exactly
        // on its last byte.
        harness::check_read(
            c.data, [] { return std::make_unique<TK_Rendering_Options>(); },
            [check](BStreamFileToolkit&, BBaseOpcodeHandler& h) { check(static_cast<TK_Rendering_Options&>(h)); },
            attrtest::file_version(c.version));
    }
}

// The colour-lock pairs travel in their own order (Face, Back, Edge, Line, Text, Marker,
// ...), not in declaration order; a hand-built vector with every pair numbered 1..36 in
// stream order pins it for the reader and the writer alike.
TEST(TkAttrRenderingOptions, ColourLockPairsFollowTheStreamOrder) {
    using Pair = short TK_Rendering_Options::*;
    // Each entry ties a colour-lock bit to member pointers for its pair, and the array order is
    // the stream order.
    const struct {
        int bit;
        Pair mask, value;
    } order[] = {
        {0x1, &TK_Rendering_Options::Lock_Color_Face_Mask, &TK_Rendering_Options::Lock_Color_Face_Value},
        {0x2000, &TK_Rendering_Options::Lock_Color_Back_Mask, &TK_Rendering_Options::Lock_Color_Back_Value},
        {0x2, &TK_Rendering_Options::Lock_Color_Edge_Mask, &TK_Rendering_Options::Lock_Color_Edge_Value},
        {0x4, &TK_Rendering_Options::Lock_Color_Line_Mask, &TK_Rendering_Options::Lock_Color_Line_Value},
        {0x10, &TK_Rendering_Options::Lock_Color_Text_Mask, &TK_Rendering_Options::Lock_Color_Text_Value},
        {0x8, &TK_Rendering_Options::Lock_Color_Marker_Mask, &TK_Rendering_Options::Lock_Color_Marker_Value},
        {0x4000, &TK_Rendering_Options::Lock_Color_Vertex_Mask, &TK_Rendering_Options::Lock_Color_Vertex_Value},
        {0x20, &TK_Rendering_Options::Lock_Color_Window_Mask, &TK_Rendering_Options::Lock_Color_Window_Value},
        {0x400, &TK_Rendering_Options::Lock_Color_Face_Contrast_Mask,
         &TK_Rendering_Options::Lock_Color_Face_Contrast_Value},
        {0x10000, &TK_Rendering_Options::Lock_Color_Edge_Contrast_Mask,
         &TK_Rendering_Options::Lock_Color_Edge_Contrast_Value},
        {0x20000, &TK_Rendering_Options::Lock_Color_Line_Contrast_Mask,
         &TK_Rendering_Options::Lock_Color_Line_Contrast_Value},
        {0x1000000, &TK_Rendering_Options::Lock_Color_Text_Contrast_Mask,
         &TK_Rendering_Options::Lock_Color_Text_Contrast_Value},
        {0x40000, &TK_Rendering_Options::Lock_Color_Marker_Contrast_Mask,
         &TK_Rendering_Options::Lock_Color_Marker_Contrast_Value},
        {0x80000, &TK_Rendering_Options::Lock_Color_Vertex_Contrast_Mask,
         &TK_Rendering_Options::Lock_Color_Vertex_Contrast_Value},
        {0x800, &TK_Rendering_Options::Lock_Color_Window_Contrast_Mask,
         &TK_Rendering_Options::Lock_Color_Window_Contrast_Value},
        {0x200000, &TK_Rendering_Options::Lock_Color_Simple_Reflection_Mask,
         &TK_Rendering_Options::Lock_Color_Simple_Reflection_Value},
        {0x400000, &TK_Rendering_Options::Lock_Color_Cut_Face_Mask, &TK_Rendering_Options::Lock_Color_Cut_Face_Value},
        {0x100000, &TK_Rendering_Options::Lock_Color_Cut_Edge_Mask, &TK_Rendering_Options::Lock_Color_Cut_Edge_Value},
    };
    int all = 0;
    for (const auto& p : order) all |= p.bit;
    // all is the OR of the 18 bits, so the record carries 36 16-bit numbers after the colour
    // words, mask before value for each pair.
    Bytes data = cat({Locks_Head, u32((unsigned)all), u32((unsigned)all)});
    for (int n = 1; n <= 36; ++n) data = cat({data, u16((unsigned)n)});

    auto make = [&] {
        auto r = std::make_unique<TK_Rendering_Options>();
        colour_locks(*r, all, all);
        // Numbers are handed out in table order: Face gets 1 and 2, Back 3 and 4, and so on up to
        // Cut_Edge with 35 and 36.
        short n = 1;
        for (const auto& p : order) {
            (*r).*p.mask = n++;
            (*r).*p.value = n++;
        }
        return r;
    };
    // The writer must emit 1..36 in ascending order, that is, in stream order and not in
    // declaration order.
    EXPECT_EQ(harness::check_write(make), data);
    harness::check_read(data, [] { return std::make_unique<TK_Rendering_Options>(); },
                        [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                            auto& r = static_cast<TK_Rendering_Options&>(h);
                            short n = 1;
                            for (const auto& p : order) {
                                // Names the bit whose pair landed in the wrong fields.
                                SCOPED_TRACE(p.bit);
                                EXPECT_EQ(r.*p.mask, n++);
                                EXPECT_EQ(r.*p.value, n++);
                            }
                        });
}

// Groups whose fields share one list for reading and writing: a round trip cannot see a
// field in the wrong place, so each order is spelled out byte by byte here.
TEST(TkAttrRenderingOptions, GroupFieldsFollowTheStreamOrder) {
    const WriteCase cases[] = {
        {"fog, debug, stereo, extended option", [](TK_Rendering_Options& r) {
             // The Mask bits add up to 0xC0420000. The head goes out as Mask, Extended_Mask, Value
             // and Extended_Value, followed by the fog floats, the debug word, the stereo float
             // and the 0x20000 option word.
             r.Mask = r.Value = 0x80000000u | 0x400000 | 0x20000 | 0x40000000;
             r.Extended_Mask = r.Extended_Value = 0x20000;
             r.Fog_Limits[0] = 1.0f, r.Fog_Limits[1] = 2.0f;
             r.Rendering_Options_Debug = 3, r.Stereo_Seperation = 4.0f, r.Ext_Option_20000 = 5;
         },
         1555,
         cat({bytes({0x52}), u32(0xC0420000u), u32(0x20000), u32(0xC0420000u), u32(0x20000), f32(1.0f), f32(2.0f),
              u32(3), f32(4.0f), u32(5)}),
         0},
        {"hidden-line group", [](TK_Rendering_Options& r) {
             r.Mask = r.Value = 0x1000000;
             // HLR_Mask splits into the bytes 0x9C and 0x80 for bits 0..15 and the 16-bit word
             // 0x13 for the higher bits (0x10000, 0x20000 and 0x100000 shifted down by 16).
             r.HLR_Mask = 0x4 | 0x8 | 0x10 | 0x80 | 0x8000 | 0x10000 | 0x20000 | 0x100000;
             r.HLR_Line_Pattern = 1, r.HLR_Dim_Factor = 2.0f, r.HLR_Face_Displacement = 3.0f;
             r.Hidden_Line_Color[0] = 0.25f, r.Hidden_Line_Color[1] = 0.5f, r.Hidden_Line_Color[2] = 0.75f;
             r.HLR_Weight = 4.0f, r.HLR_Weight_Units = 5, r.HLR_HSR_Algorithm = 6;
         },
         1555,
         cat({bytes({0x52}), u32(0x1000000), u32(0x1000000), bytes({0x9C, 0x80}), u16(0x13), u32(1), f32(2.0f),
              f32(3.0f), f32(0.25f), f32(0.5f), f32(0.75f), f32(4.0f), bytes({5, 6})}),
         1150},
        {"NURBS group", [](TK_Rendering_Options& r) {
             r.Mask = r.Value = 0x18000000;
             // 0x37FB goes out as two bytes for the mask and two for the value, followed by four
             // budget words and seven floats in the order set here.
             r.Nurbs_Options_Mask = r.Nurbs_Options_Value = 0x37FB;
             r.Curve_Budget = 1, r.Curve_Continued_Budget = 2, r.Surface_Budget = 3, r.Surface_Trim_Budget = 4;
             r.Surface_Max_Trim_Curve_Deviation = 5, r.Surface_Max_Facet_Angle = 6;
             r.Surface_Max_Facet_Deviation = 7, r.Surface_Max_Facet_Width = 8, r.Curve_Max_Angle = 9;
             r.Curve_Max_Deviation = 10, r.Curve_Max_Length = 11;
         },
         1555,
         cat({bytes({0x52}), u32(0x18000000), u32(0x18000000), bytes({0xFB, 0x37, 0xFB, 0x37}), u32(1), u32(2),
              u32(3), u32(4), f32(5), f32(6), f32(7), f32(8), f32(9), f32(10), f32(11)}),
         0},
        {"level-of-detail group", [](TK_Rendering_Options& r) {
             r.Mask = r.Value = 0x4000000;
             // These bits add up to 0xBBF80. The fields follow in order: algorithm, six bounds,
             // the cutoff count and list, clamp, fallback, two words, levels, the ratio count and
             // list, the threshold count and list, type, and heuristic.
             r.LOD_Options_Mask = r.LOD_Options_Value =
                 0x80000 | 0x80 | 0x10000 | 0x800 | 0x20000 | 0x2000 | 0x400 | 0x1000 | 0x100 | 0x200 | 0x8000;
             r.LOD_Algorithm = 1;
             for (int i = 0; i < 6; ++i) r.LOD_Bounding[i] = (float)(i + 1);
             r.LOD_Calculation_Cutoff_Count = 1, r.LOD_Calculation_Cutoff[0] = 7.0f;
             r.LOD_Clamp = 2, r.LOD_FallBack = 3, r.LOD_Max_Degree = 4, r.LOD_Min_Triangle_Count = 5;
             r.LOD_Num_Levels = 6, r.LOD_Ratio_Count = 1, r.LOD_Ratio[0] = 8.0f;
             r.LOD_Threshold_Count = 1, r.LOD_Threshold[0] = 9.0f, r.Threshold_Type = 7;
             r.LOD_Usefullness_Heuristic = 8;
         },
         1555,
         cat({bytes({0x52}), u32(0x4000000), u32(0x4000000), u32(0xBBF80), u32(0xBBF80), bytes({1}), f32(1), f32(2),
              f32(3), f32(4), f32(5), f32(6), bytes({1}), f32(7), bytes({2, 3}), u32(4), u32(5), bytes({6, 1}),
              f32(8), bytes({1}), f32(9), bytes({7, 8})}),
         0},
        {"tessellation, transparency, cut geometry", [](TK_Rendering_Options& r) {
             r.Mask = 0x80000000u;
             // 0x1, 0x2 and 0x8 make 0xB. All the fields of these three groups go out as bytes
             // except the two floats.
             r.Extended_Mask = r.Extended_Value = 0x1 | 0x2 | 0x8;
             r.Rendo_Tessellation = 0x3, r.Tessellation_Cylinder_Count = 2, r.Tessellation_Cylinder[0] = 4;
             r.Tessellation_Cylinder[1] = 5, r.Tessellation_Sphere_Count = 1, r.Tessellation_Sphere[0] = 6;
             r.Rendo_Transparency_Options = 0x30, r.Transparency_Peeling_Layers = 7;
             r.Transparency_Peeling_Min_Area = 8.0f;
             r.Rendo_Cut_Geometry = 0x7, r.Cut_Geometry_Level = 9, r.Cut_Geometry_Tolerance = 10.0f;
             r.Cut_Geometry_Match_Color = 11;
         },
         1555,
         cat({bytes({0x52}), u32(0x80000000u), u32(0xB), u32(0), u32(0xB), bytes({0x3, 2, 4, 5, 1, 6, 0x30, 7}),
              f32(8.0f), bytes({0x7, 9}), f32(10.0f), bytes({11})}),
         0},
        {"simple-shadow group", [](TK_Rendering_Options& r) {
             r.Mask = 0x80000000u;
             r.Extended_Mask = r.Extended_Value = 0x100;
             // These flags add up to 0x2FC, written as 0xFC 0x02; the shadow colour goes out as
             // three bytes, with 1.0 as 0xFF.
             r.Rendo_Simple_Shadow_Mask = 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x200;
             for (int i = 0; i < 4; ++i) r.Simple_Shadow_Plane[i] = (float)(i + 1);
             for (int i = 0; i < 3; ++i) r.Simple_Shadow_Light_Direction[i] = (float)(i + 5);
             r.Simple_Shadow_RGB[0] = 1.0f, r.Simple_Shadow_Blur = 9, r.Simple_Shadow_Resolution = 0x0A0B;
             r.Simple_Shadow_Value_200 = 12;
         },
         1555,
         cat({bytes({0x52}), u32(0x80000000u), u32(0x100), u32(0), u32(0x100), bytes({0xFC, 0x02}), f32(1), f32(2),
              f32(3), f32(4), f32(5), f32(6), f32(7), bytes({0xFF, 0, 0, 9}), u16(0x0A0B), u32(12)}),
         1170},
        {"extended groups 40000 and 80000", [](TK_Rendering_Options& r) {
             r.Mask = 0x80000000u;
             r.Extended_Mask = r.Extended_Value = 0x40000 | 0x80000;
             r.Ext_Group_40000_Flags = 0xC, r.Ext_Group_40000_Value = 0x0102, r.Ext_Group_40000_Byte = 3;
             // Flags 0x14C come out as 0xCC 0x01, so the writer adds 0x80; the 16 block bytes and
             // the four words follow.
             r.Ext_Group_80000_Flags = 0x4 | 0x8 | 0x40 | 0x100;
             for (int i = 0; i < 16; ++i) r.Ext_Group_80000_Block[i] = (unsigned char)(0xA0 + i);
             for (int i = 0; i < 4; ++i) r.Ext_Group_80000_Values[i] = 20 + i;
         },
         1555,
         cat({bytes({0x52}), u32(0x80000000u), u32(0xC0000), u32(0), u32(0xC0000), bytes({0xC}), u16(0x0102),
              bytes({3, 0xCC, 0x01, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC,
                     0xAD, 0xAE, 0xAF}),
              u32(20), u32(21), u32(22), u32(23)}),
         0},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        Fill fill = c.fill;
        auto make = [fill] { return made(fill); };
        Bytes written = harness::check_write(make, attrtest::target(c.target));
        EXPECT_EQ(written, c.expected) << harness::hex(written);
        auto h = make();
        attrtest::write_with(*h, c.target);
        // Here required only sets a lower bound; a value of 0 is not held below 1106 as it is in
        // the earlier loop.
        EXPECT_GE(h->RequiredVersion(), c.required);
        // A fresh handler reads the spelled-out bytes and writes them again unchanged.
        harness::check_read_back(c.expected, make, nullptr, attrtest::target(c.target));
    }
}

// Every group at once, written at the current version and read back field by field.
void fill_everything(TK_Rendering_Options& r) {
    // Sets every group bit used in these tests, plus 0x3000 and 0x5.
    r.Mask = 0x80000000u | 0x3000 | 0xC0000 | 0x10000 | 0x20000 | 0x100000 | 0x200000 | 0x400000 | 0x800000 |
             0x1000000 | 0x4000000 | 0x8000000 | 0x10000000 | 0x40000000 | 0x5;
    // Value drops bit 0x1, so one bit is present in the mask but switched off.
    r.Value = r.Mask & ~0x1u;
    r.Extended_Mask = r.Extended_Value = 0x1 | 0x2 | 0x8 | 0x10 | 0x20 | 0x40 | 0x100 | 0x200 | 0x400 | 0x4000 |
                                         0x8000 | 0x10000 | 0x20000 | 0x40000 | 0x80000;
    r.HSR = 2, r.TQ = 3, r.Face_Displacement = -7, r.Rendering_Options_Debug = 0x1234;
    r.Fog_Limits[0] = 1.0f, r.Fog_Limits[1] = 9.0f;
    r.Lock_Mask = r.Lock_Value = 0x4 | 0x8000000 | 0x1;
    // The mask covers all 25 low bits, while Lock_Color_Value names exactly the seven pairs filled
    // below.
    r.Lock_Color_Mask = 0x1FFFFFF;
    r.Lock_Color_Value = 0x1 | 0x2000 | 0x2 | 0x1000000 | 0x200000 | 0x400000 | 0x100000;
    r.Lock_Color_Face_Mask = 11, r.Lock_Color_Face_Value = 12;
    r.Lock_Color_Back_Mask = 13, r.Lock_Color_Back_Value = 14;
    // A negative pair value checks that the sign of a 16-bit field survives.
    r.Lock_Color_Edge_Mask = 15, r.Lock_Color_Edge_Value = -16;
    r.Lock_Color_Text_Contrast_Mask = 17, r.Lock_Color_Text_Contrast_Value = 18;
    r.Lock_Color_Simple_Reflection_Mask = 19, r.Lock_Color_Simple_Reflection_Value = 20;
    r.Lock_Color_Cut_Face_Mask = 21, r.Lock_Color_Cut_Face_Value = 22;
    r.Lock_Color_Cut_Edge_Mask = 23, r.Lock_Color_Cut_Edge_Value = 24;
    r.Lock_Visibility_Mask = 0x55, r.Lock_Visibility_Value = 0x44;
    r.Stereo_Seperation = 0.125f;
    r.Ext_Option_20000 = 0x20000;
    r.Buffer_Options_Mask = r.Buffer_Options_Value = 0x3, r.Buffer_Size_Limit = 4096;
    r.HLR_Mask = 0x80 | 0x8000 | 0x4 | 0x10 | 0x8 | 0x10000 | 0x20000 | 0x100000;
    r.HLR_Line_Pattern = 3, r.HLR_Dim_Factor = 0.5f, r.HLR_Face_Displacement = 1.5f;
    r.Hidden_Line_Color[0] = 0.25f, r.Hidden_Line_Color[2] = 0.75f;
    r.HLR_Weight = 2.0f, r.HLR_Weight_Units = 4, r.HLR_HSR_Algorithm = 5;
    r.Nurbs_Options_Mask = r.Nurbs_Options_Value = 0x80 | 0x1 | 0x2 | 0x10 | 0x20 | 0x400 | 0x100 | 0x200 | 0x40 |
                                                   0x1000 | 0x8 | 0x2000;
    r.Curve_Budget = 1, r.Curve_Continued_Budget = 2, r.Surface_Budget = 3, r.Surface_Trim_Budget = 4;
    r.Surface_Max_Trim_Curve_Deviation = 5, r.Surface_Max_Facet_Angle = 6, r.Surface_Max_Facet_Deviation = 7;
    r.Surface_Max_Facet_Width = 8, r.Curve_Max_Angle = 9, r.Curve_Max_Deviation = 10, r.Curve_Max_Length = 11;
    r.LOD_Options_Mask = r.LOD_Options_Value = 0x80000 | 0x80 | 0x10000 | 0x800 | 0x20000 | 0x2000 | 0x400 |
                                               0x1000 | 0x100 | 0x200 | 0x8000;
    r.LOD_Algorithm = 2;
    for (int i = 0; i < 6; ++i) r.LOD_Bounding[i] = (float)i;
    r.LOD_Calculation_Cutoff_Count = 2, r.LOD_Calculation_Cutoff[1] = 0.5f;
    r.LOD_Clamp = 3, r.LOD_FallBack = 5, r.LOD_Max_Degree = 6, r.LOD_Min_Triangle_Count = 100;
    r.LOD_Num_Levels = 4, r.LOD_Ratio_Count = 8, r.LOD_Ratio[7] = 0.125f;
    r.LOD_Threshold_Count = 3, r.LOD_Threshold[2] = 7.0f, r.Threshold_Type = 4, r.LOD_Usefullness_Heuristic = 1;
    r.Rendo_Tessellation = 0x3, r.Tessellation_Cylinder_Count = 2, r.Tessellation_Cylinder[1] = -5;
    r.Tessellation_Sphere_Count = 1, r.Tessellation_Sphere[0] = 9;
    r.Rendo_Transparency_Options = 0x30, r.Transparency_Peeling_Layers = 4, r.Transparency_Peeling_Min_Area = 0.01f;
    r.Rendo_Cut_Geometry = 0x7, r.Cut_Geometry_Level = 2, r.Cut_Geometry_Tolerance = 0.001f;
    r.Cut_Geometry_Match_Color = 1;
    r.Rendo_Depth_Range[1] = 0.9f, r.Rendo_Mask_Transform = 0x11, r.Rendo_Image_Scale[0] = 2.0f;
    r.Rendo_Simple_Shadow_Mask = 0x80 | 0x4 | 0x8 | 0x10 | 0x40 | 0x20 | 0x200 | 0x100;
    r.Simple_Shadow_Plane[3] = -1.0f, r.Simple_Shadow_Light_Direction[1] = 1.0f;
    r.Simple_Shadow_RGB[0] = 1.0f, r.Simple_Shadow_Blur = 7, r.Simple_Shadow_Resolution = 512;
    r.Simple_Shadow_Value_200 = 0x200;
    r.Ext_Group_40000_Flags = 0xC, r.Ext_Group_40000_Value = 0x4444, r.Ext_Group_40000_Byte = 0x40;
    r.Ext_Group_80000_Flags = 0x80 | 0x4 | 0x8 | 0x40 | 0x100;
    // The comma joins two assignments, so both 16-byte arrays are filled on each pass.
    for (int i = 0; i < 16; ++i) r.Ext_Group_80000_Block[i] = (unsigned char)(i * 3), r.Ext_Block_10000[i] = (unsigned char)i;
    for (int i = 0; i < 4; ++i) r.Ext_Group_80000_Values[i] = 1000 + i;
    r.Rendo_Geometry_Options = 0x1, r.Geometry_Options_Dihedral = 30.0f;
    r.Image_Tint_RGB[1] = 1.0f;
    r.General_Displacement = -3, r.Join_Cutoff_Angle = 45, r.Option_Byte_10000 = 0x99;
}

TEST(TkAttrRenderingOptions, EveryGroupRoundTrips) {
    auto make = [] { return made(fill_everything); };
    auto original = make();
    // Compares against an untouched original; the rewrite inside check_round_trip also catches any
    // travelling field not listed here.
    harness::check_round_trip(make, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        const TK_Rendering_Options& a = *original;
        const auto& b = static_cast<TK_Rendering_Options&>(h);
#define SAME(f) EXPECT_EQ(b.f, a.f) << #f
#define SAME_N(f, n) \
    for (int i = 0; i < (n); ++i) EXPECT_EQ(b.f[i], a.f[i]) << #f << "[" << i << "]"
        SAME(Mask); SAME(Value); SAME(Extended_Mask); SAME(Extended_Value); SAME(HSR); SAME(TQ);
        SAME(Face_Displacement); SAME(Rendering_Options_Debug); SAME_N(Fog_Limits, 2);
        SAME(Lock_Mask); SAME(Lock_Value); SAME(Lock_Color_Mask); SAME(Lock_Color_Value);
        SAME(Lock_Color_Face_Mask); SAME(Lock_Color_Face_Value); SAME(Lock_Color_Back_Value);
        SAME(Lock_Color_Edge_Value); SAME(Lock_Color_Text_Contrast_Value);
        SAME(Lock_Color_Simple_Reflection_Value); SAME(Lock_Color_Cut_Face_Value); SAME(Lock_Color_Cut_Edge_Mask);
        SAME(Lock_Color_Cut_Edge_Value); SAME(Lock_Visibility_Mask); SAME(Lock_Visibility_Value);
        SAME(Stereo_Seperation); SAME(Ext_Option_20000);
        SAME(Buffer_Options_Mask); SAME(Buffer_Options_Value); SAME(Buffer_Size_Limit);
        SAME(HLR_Mask); SAME(HLR_Line_Pattern); SAME(HLR_Dim_Factor); SAME(HLR_Face_Displacement);
        SAME_N(Hidden_Line_Color, 3); SAME(HLR_Weight); SAME(HLR_Weight_Units); SAME(HLR_HSR_Algorithm);
        SAME(Nurbs_Options_Mask); SAME(Nurbs_Options_Value); SAME(Curve_Budget); SAME(Curve_Continued_Budget);
        SAME(Surface_Budget); SAME(Surface_Trim_Budget); SAME(Surface_Max_Trim_Curve_Deviation);
        SAME(Surface_Max_Facet_Angle); SAME(Surface_Max_Facet_Deviation); SAME(Surface_Max_Facet_Width);
        SAME(Curve_Max_Angle); SAME(Curve_Max_Deviation); SAME(Curve_Max_Length);
        SAME(LOD_Options_Mask); SAME(LOD_Options_Value); SAME(LOD_Algorithm); SAME_N(LOD_Bounding, 6);
        SAME(LOD_Calculation_Cutoff_Count); SAME_N(LOD_Calculation_Cutoff, 2); SAME(LOD_Clamp);
        SAME(LOD_FallBack); SAME(LOD_Max_Degree); SAME(LOD_Min_Triangle_Count); SAME(LOD_Num_Levels);
        SAME(LOD_Ratio_Count); SAME_N(LOD_Ratio, 8); SAME(LOD_Threshold_Count); SAME_N(LOD_Threshold, 3);
        SAME(Threshold_Type); SAME(LOD_Usefullness_Heuristic);
        SAME(Rendo_Tessellation); SAME(Tessellation_Cylinder_Count); SAME_N(Tessellation_Cylinder, 2);
        SAME(Tessellation_Sphere_Count); SAME(Tessellation_Sphere[0]);
        SAME(Rendo_Transparency_Options); SAME(Transparency_Peeling_Layers); SAME(Transparency_Peeling_Min_Area);
        SAME(Rendo_Cut_Geometry); SAME(Cut_Geometry_Level); SAME(Cut_Geometry_Tolerance);
        SAME(Cut_Geometry_Match_Color); SAME_N(Rendo_Depth_Range, 2); SAME(Rendo_Mask_Transform);
        SAME_N(Rendo_Image_Scale, 2); SAME(Rendo_Simple_Shadow_Mask); SAME_N(Simple_Shadow_Plane, 4);
        SAME_N(Simple_Shadow_Light_Direction, 3); SAME_N(Simple_Shadow_RGB, 3); SAME(Simple_Shadow_Blur);
        SAME(Simple_Shadow_Resolution); SAME(Simple_Shadow_Value_200); SAME(Ext_Group_40000_Flags);
        SAME(Ext_Group_40000_Value); SAME(Ext_Group_40000_Byte); SAME(Ext_Group_80000_Flags);
        SAME_N(Ext_Group_80000_Block, 16); SAME_N(Ext_Group_80000_Values, 4); SAME_N(Ext_Block_10000, 16);
        SAME(Rendo_Geometry_Options); SAME(Geometry_Options_Dihedral); SAME_N(Image_Tint_RGB, 3);
        SAME(General_Displacement); SAME(Join_Cutoff_Angle); SAME(Option_Byte_10000);
#undef SAME
#undef SAME_N
    });
}

TEST(TkAttrRenderingOptions, EveryOlderTargetReadsBack) {
    // Each target drops what it cannot carry; what it writes must read back to the end
    // of the record at the version it claims.
    for (int target : {600, 649, 650, 709, 710, 805, 806, 1000, 1001, 1002, 1100, 1105, 1106, 1149, 1150, 1169,
                       1170, 1200, 1205, 1210, 1219, 1220, 1309, 1310, 1314, 1315, 1334, 1335, 1404, 1405, 1409,
                       1410, 1504, 1505, 1509, 1510, 1514, 1515, 1549, 1550, 1554, 1555}) {
        SCOPED_TRACE(target);
        auto h = made(fill_everything);
        auto w = attrtest::write_with(*h, target);
        ASSERT_EQ(w.status, StreamStatus::Ok) << w.error;
        // For example, target 600 reads at 600, while target 1555 reads at whatever version above
        // 1000 the writer claims.
        int claimed = h->RequiredVersion() > 1000 ? (int)h->RequiredVersion() : 1000;
        if (claimed > target) claimed = target;
        // The handler that read it writes the same bytes at that target: nothing was dropped.
        const harness::Configure rewrite = attrtest::target(target);
        // Read as one chunk with no field check: rewriting at the same target must reproduce the
        // bytes, so any field the reader skipped shows up here.
        harness::read_record(w.bytes, (int)w.bytes.size() + 1, [] { return std::make_unique<TK_Rendering_Options>(); },
                             nullptr, attrtest::file_version(claimed), StreamStatus::Ok, &rewrite);
    }
}

TEST(TkAttrRenderingOptions, ListCountsAreBounded) {
    // Reading: a count byte outside 0..8 ends the record with an error.
    const Bytes lod_head = cat({bytes({0x52}), u32(0x4000000), u32(0x4000000), u32(0x100), u32(0)});
    // Extended bit 0x1 and tessellation byte 0x1, then the count byte, tested with 9 and with
    // 0x80.
    const Bytes tess_head = cat({bytes({0x52}), u32(0x80000000u), u32(1), u32(0), u32(1), bytes({0x1})});
    for (const Bytes& data : {cat({lod_head, bytes({9})}), cat({lod_head, bytes({0xFF})}), cat({tess_head, bytes({9})}),
                              cat({tess_head, bytes({0x80})})}) {
        // One read must stop with Error and record this exact message.
        auto r = attrtest::read_once(data, [] { return std::make_unique<TK_Rendering_Options>(); });
        EXPECT_EQ(r.status, StreamStatus::Error) << harness::hex(data);
        EXPECT_EQ(r.error, "bad Rendering Options list count");
    }
    // Writing: refused before the opcode.
    TK_Rendering_Options r;
    r.Mask = r.Value = 0x4000000;
    r.LOD_Options_Mask = 0x100;
    // A ratio count of 9 exceeds 8 and fails the write before even the opcode byte goes out.
    r.LOD_Ratio_Count = 9;
    auto w = attrtest::write_with(r);
    EXPECT_EQ(w.status, StreamStatus::Error);
    EXPECT_TRUE(w.bytes.empty());
}

TEST(TkAttrRenderingOptions, TruncatedRecordWaits) {
    auto make = [] { return made(fill_everything); };
    auto h = make();
    auto w = attrtest::write_with(*h);
    // Every proper prefix of the full record, written at the default target, must leave the reader
    // Pending.
    attrtest::expect_prefixes_pending(w.bytes, [] { return std::make_unique<TK_Rendering_Options>(); });
}

}  // namespace
