/*
 * Tests the text form of the rendering options record. Each test builds a TK_Rendering_Options
 * through make_with and a fill function, then writes it at a stream version chosen with at(). Some
 * tests compare the tags that tags_of pulls from the text with an expected list. Others compare
 * exact pinned text, read kinds that a version cannot carry back through the text, pass a fully
 * filled record through check_binary_round_trip, or expect an exact error message for malformed
 * text and for a list count the writer refuses.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dwf/mirrax/RenderingOptions.h"
#include "dwf/mirrax/text/HSXTestSupport.h"

namespace {

using harness::Configure;
using Options = TK_Rendering_Options;

// Writer and reader at one stream version.
Configure at(int version) {
    // The writer and the reader get the same number, so a record written at one version is read
    // back as that same version.
    return [version](BStreamFileToolkit& tk) {
        tk.SetTargetVersion(version);
        tk.SetFileVersion(version);
    };
}

// The field tags of a record's text, in order.
std::vector<std::string> tags_of(const std::string& text) {
    std::vector<std::string> tags;
    size_t p = 0;
    // Field lines open with two tabs and the element lines with one, so only field tags are
    // collected. For example, "\t\t<Mask> \"0\" </Mask>\r\n" gives "Mask"; the closing tag follows
    // a space, not two tabs, so it is not matched. Tags may hold spaces, as in "Join Cutoff
    // Angle".
    while ((p = text.find("\t\t<", p)) != std::string::npos) {
        // Skips the three-character marker so the tag starts at p.
        p += 3;
        size_t e = text.find('>', p);
        tags.push_back(text.substr(p, e - p));
    }
    return tags;
}

// Returns the filled record as its base handler type, which is the form the factories passed to
// the hsxtest helpers return.
std::unique_ptr<BBaseOpcodeHandler> make_with(const std::function<void(Options&)>& fill) {
    auto h = std::make_unique<Options>();
    fill(*h);
    return h;
}

// Sets the mask, value and colour-lock words shared by several rows and tests below. Only the bits
// set here decide which lock lines the writer emits.
void locks(Options& o) {
    o.Mask = o.Value = 0x100000;
    o.Lock_Mask = o.Lock_Value = 0x04;
    o.Lock_Color_Mask = 0x06;
    o.Lock_Color_Value = 0x06;
    o.Lock_Color_Edge_Mask = 0x0F;
    o.Lock_Color_Edge_Value = 0x03;
    o.Lock_Color_Line_Mask = 0x01;
    o.Lock_Color_Line_Value = 0x01;
}

// Each row pairs a fill function and a version with the exact sequence of field tags the text must
// hold. The same locks fill gives ten tags at 1555 but six at 1100, where the edge and line colour
// locks have no lines.
TEST(HsxRenderingOptions, LinesFollowMaskValueAndVersion) {
    struct Row {
        const char* name;
        std::function<void(Options&)> fill;
        int version;
        std::vector<std::string> tags;
    };
    const std::vector<Row> rows = {
        {"locks", locks, 1555,
         {"Mask", "Value", "Lock_Mask", "Lock_Value", "Lock_Color_Mask", "Lock_Color_Value", "Lock_Color_Edge_Mask",
          "Lock_Color_Edge_Value", "Lock_Color_Line_Mask", "Lock_Color_Line_Value"}},
        {"locks as one word", locks, 1100,
         {"Mask", "Value", "Lock_Mask", "Lock_Value", "Lock_Color_Mask", "Lock_Color_Value"}},
        {"extended mask the version cannot carry",
         [](Options& o) {
             // At 1404 the expected tags stop at Mask and Value: the top bit of Mask is set, but
             // no Extended_Mask or Extended_Value line appears.
             o.Mask = 0x80000001u;
             o.Extended_Mask = o.Extended_Value = 0x8000;
         },
         1404, {"Mask", "Value"}},
        {"join cutoff angle",
         [](Options& o) {
             // At 1405 the same extended words do get lines, placed between Mask and Value and
             // after Value, followed by the join cutoff angle.
             o.Mask = 0x80000000u;
             o.Extended_Mask = o.Extended_Value = 0x8000;
             o.Join_Cutoff_Angle = 45;
         },
         1405, {"Mask", "Extended_Mask", "Value", "Extended_Value", "Join Cutoff Angle"}},
        {"hidden line weight without units",
         [](Options& o) {
             // With a weight of -1 and no units set, the expected list holds HLR_Mask three times,
             // then HLR_Weight, and no units line.
             o.Mask = o.Value = 1u << 24;
             o.HLR_Mask = 0x20000;
             o.HLR_Weight = -1.0f;
         },
         1555, {"Mask", "Value", "HLR_Mask", "HLR_Mask", "HLR_Mask", "HLR_Weight"}},
        {"simple reflection before 1550",
         [](Options& o) {
             locks(o);
             // At 1500 a colour-lock bit for simple reflection adds no line beyond
             // Lock_Color_Value.
             o.Lock_Color_Value = 0x200000;
             o.Lock_Color_Mask = 0x200000;
         },
         1500, {"Mask", "Value", "Lock_Mask", "Lock_Value", "Lock_Color_Mask", "Lock_Color_Value"}},
        {"cut face before 1220",
         [](Options& o) {
             locks(o);
             // At 1200 the cut-face colour-lock bit likewise adds no line after Lock_Color_Value.
             o.Lock_Color_Value = 0x400000;
         },
         1200, {"Mask", "Value", "Lock_Mask", "Lock_Value", "Lock_Color_Mask", "Lock_Color_Value"}},
        {"level of detail ratios",
         [](Options& o) {
             // Three ratios give two LOD_Ratio lines, the count and then the values, as
             // PinnedLines shows in full.
             o.Mask = o.Value = 1u << 26;
             o.LOD_Options_Mask = 0x100;
             o.LOD_Ratio_Count = 3;
             o.LOD_Ratio[0] = 0.5f;
             o.LOD_Ratio[1] = 0.25f;
             o.LOD_Ratio[2] = 0.125f;
         },
         1555, {"Mask", "Value", "LOD_Options_Mask", "LOD_Options_Value", "LOD_Ratio", "LOD_Ratio"}},
    };
    for (const Row& row : rows) {
        // Names the failing row in gtest output. The streamed text is printed after a tag
        // mismatch.
        SCOPED_TRACE(row.name);
        auto make = [&] { return make_with(row.fill); };
        std::string text = hsxtest::check_binary_round_trip(make, at(row.version));
        EXPECT_EQ(tags_of(text), row.tags) << text;
    }
}

TEST(HsxRenderingOptions, PinnedLines) {
    auto ratios = [] {
        return make_with([](Options& o) {
            o.Mask = o.Value = 1u << 26;
            o.LOD_Options_Mask = 0x300;
            o.LOD_Ratio_Count = 3;
            o.LOD_Ratio[0] = 0.5f;
            o.LOD_Ratio[1] = 0.25f;
            o.LOD_Ratio[2] = 0.125f;
            o.LOD_Threshold_Count = 2;
            o.LOD_Threshold[0] = 10;
            o.LOD_Threshold[1] = 20;
            o.Threshold_Type = 1;
        });
    };
    // Uses the default version. The ratio count is written as decimal text ("3") and the ratios
    // space-separated, while the threshold count and threshold type go as raw bytes.
    std::string text = hsxtest::write_text(ratios);
    EXPECT_NE(text.find("\t\t<LOD_Ratio> \"3\" </LOD_Ratio>\r\n\t\t<LOD_Ratio> \"0.5 0.25 0.125\" </LOD_Ratio>\r\n"),
              std::string::npos)
        << text;
    // A threshold count is one raw byte between the quotes.
    EXPECT_NE(text.find(std::string("\t\t<LOD_Threshold> \"\x02\" </LOD_Threshold>\r\n"
                                    "\t\t<LOD_Threshold> \"10 20\" </LOD_Threshold>\r\n"
                                    "\t\t<Threshold_Type> \"\x01\" </Threshold_Type>\r\n")),
              std::string::npos)
        << text;

    auto join = [] {
        return make_with([](Options& o) {
            o.Mask = 0x80000000u;
            o.Extended_Mask = o.Extended_Value = 0x8000;
            o.Join_Cutoff_Angle = 45;
        });
    };
    // Pins a whole record: the element lines carry one tab, the field lines two, and every line
    // ends in CRLF. Mask and Extended_Mask are eight-digit hex, while Value and Extended_Value are
    // decimal, so 0x8000 reads 32768.
    EXPECT_EQ(hsxtest::write_text(join),
              "\t<TKE_Rendering_Options>\r\n\t\t<Mask> \"0x80000000\" </Mask>\r\n"
              "\t\t<Extended_Mask> \"0x00008000\" </Extended_Mask>\r\n\t\t<Value> \"0\" </Value>\r\n"
              "\t\t<Extended_Value> \"32768\" </Extended_Value>\r\n"
              "\t\t<Join Cutoff Angle> \"45\" </Join Cutoff Angle>\r\n\t</TKE_Rendering_Options>\r\n");
}

TEST(HsxRenderingOptions, KindsAVersionCannotCarryReadBackAsUnknown) {
    // At 1200 the cut-face colour lock is the kind under test, and at 1500 simple reflection. Each
    // is written and read back at the same version.
    for (int version : {1200, 1500}) {
        auto make = [version] {
            return make_with([version](Options& o) {
                locks(o);
                o.Lock_Color_Value = version == 1200 ? 0x400000 : 0x200000;
            });
        };
        std::string text = hsxtest::write_text(make, at(version));
        harness::read_record(
            harness::bytes(text), 1, [] { return std::make_unique<Options>(); },
            [version](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                auto& o = static_cast<Options&>(h);
                // Picks the mask and value pair that matches the kind the loop's version cannot
                // carry. Both are expected to read back as 0x01FF, not as the bit set in the fill.
                short mask = version == 1200 ? o.Lock_Color_Cut_Face_Mask : o.Lock_Color_Simple_Reflection_Mask;
                short value = version == 1200 ? o.Lock_Color_Cut_Face_Value : o.Lock_Color_Simple_Reflection_Value;
                EXPECT_EQ(mask, 0x01FF);
                EXPECT_EQ(value, 0x01FF);
            },
            hsxtest::text(at(version)));
    }
    // A one-word stream derives every kind from the colour-lock words.
    std::string old = hsxtest::write_text([] { return make_with(locks); }, at(1100));
    // Written at 1100, where only the first colour-lock words have lines, then read back at 1100.
    harness::read_record(
        harness::bytes(old), 1, [] { return std::make_unique<Options>(); },
        [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            auto& o = static_cast<Options&>(h);
            // The fields are short, so the casts make 0xFFFF compare as every bit set rather than
            // as the int 65535.
            EXPECT_EQ(o.Lock_Color_Edge_Mask, (short)0xFFFF);
            EXPECT_EQ(o.Lock_Color_Edge_Value, (short)0xFFFF);
            EXPECT_EQ(o.Lock_Color_Face_Mask, 0);
        },
        hsxtest::text(at(1100)));
}

// Fills nearly every group with values that are not defaults, so that any group the text form
// drops or reorders fails the round trip at 1555. The test asserts nothing else.
TEST(HsxRenderingOptions, EveryCarriedGroupSurvives) {
    auto everything = [] {
        return make_with([](Options& o) {
            o.Mask = 0xFFFEFFFFu;  // every group but the one the text form does not carry
            o.Value = 0xFFFEFFFFu;
            o.Extended_Mask = o.Extended_Value = 0x0000C77Bu;
            o.HSR = 3;
            o.TQ = 2;
            o.Face_Displacement = -7;
            o.Fog_Limits[0] = 1.5f;
            o.Fog_Limits[1] = 20.0f;
            // Adds bit 27 to the 0x04 lock bit that the locks helper uses, so that both lock bits
            // are carried.
            o.Lock_Mask = o.Lock_Value = 0x04 | (1 << 27);
            o.Lock_Color_Mask = 0x7FFFFFF;
            o.Lock_Color_Value = 0x17FFFFF;
            o.Lock_Color_Face_Mask = 0x11;
            o.Lock_Color_Cut_Edge_Value = -2;
            o.Lock_Visibility_Mask = 0x1234;
            o.Lock_Visibility_Value = 0x34;
            o.Rendering_Options_Debug = 99;
            o.Stereo_Seperation = 0.0625f;
            o.Buffer_Options_Mask = o.Buffer_Options_Value = 0x01;
            o.Buffer_Size_Limit = 4096;
            o.HLR_Mask = 0x13803D;
            o.HLR_Line_Pattern = 5;
            o.HLR_Dim_Factor = 0.5f;
            o.HLR_Face_Displacement = 2.0f;
            o.Hidden_Line_Color[0] = 1.0f;
            o.HLR_Weight = 3.0f;
            o.HLR_Weight_Units = 2;
            o.HLR_HSR_Algorithm = 4;
            o.Nurbs_Options_Mask = o.Nurbs_Options_Value = 0x37FF;
            o.Curve_Budget = 10;
            o.Curve_Continued_Budget = 11;
            o.Surface_Budget = 12;
            o.Surface_Trim_Budget = 13;
            o.Surface_Max_Trim_Curve_Deviation = 0.25f;
            o.Surface_Max_Facet_Angle = 15.0f;
            o.Surface_Max_Facet_Deviation = 0.125f;
            o.Surface_Max_Facet_Width = 4.0f;
            o.Curve_Max_Angle = 20.0f;
            o.Curve_Max_Deviation = 0.5f;
            o.Curve_Max_Length = 100.0f;
            o.LOD_Options_Mask = o.LOD_Options_Value = 0xBBB80;
            o.LOD_Algorithm = 2;
            o.LOD_Bounding[3] = o.LOD_Bounding[4] = o.LOD_Bounding[5] = 8.0f;
            o.LOD_Calculation_Cutoff_Count = 2;
            o.LOD_Calculation_Cutoff[0] = 1.0f;
            o.LOD_Calculation_Cutoff[1] = 2.0f;
            o.LOD_Clamp = 3;
            o.LOD_FallBack = 2;
            o.LOD_Max_Degree = 6;
            o.LOD_Min_Triangle_Count = 100;
            o.LOD_Num_Levels = 4;
            o.LOD_Ratio_Count = 1;
            o.LOD_Ratio[0] = 0.5f;
            // Eight thresholds, one fewer than the count of 9 that the writer refuses in
            // HostileRenderingOptionsText.
            o.LOD_Threshold_Count = 8;
            for (int i = 0; i < 8; ++i) o.LOD_Threshold[i] = (float)i;
            o.Threshold_Type = 1;
            o.LOD_Usefullness_Heuristic = 7;
            o.Rendo_Tessellation = 0x03;
            o.Tessellation_Cylinder_Count = 3;
            o.Tessellation_Cylinder[0] = 8;
            o.Tessellation_Cylinder[1] = 16;
            o.Tessellation_Cylinder[2] = 32;
            o.Tessellation_Sphere_Count = 1;
            o.Tessellation_Sphere[0] = 10;
            o.Rendo_Transparency_Options = 0x31;
            o.Transparency_Peeling_Layers = 4;
            o.Transparency_Peeling_Min_Area = 0.75f;
            o.Rendo_Cut_Geometry = 0x07;
            o.Cut_Geometry_Level = 1;
            o.Cut_Geometry_Tolerance = 0.001f;
            o.Cut_Geometry_Match_Color = 1;
            o.Rendo_Depth_Range[1] = 1.0f;
            o.Rendo_Mask_Transform = 0x0F;
            o.Rendo_Image_Scale[0] = o.Rendo_Image_Scale[1] = 2.0f;
            o.Rendo_Simple_Shadow_Mask = 0x01FD;
            o.Simple_Shadow_Blur = 3;
            o.Simple_Shadow_Resolution = 512;
            o.Simple_Shadow_Plane[1] = 1.0f;
            o.Simple_Shadow_Light_Direction[2] = -1.0f;
            o.Simple_Shadow_RGB[0] = 0.25f;
            o.Rendo_Geometry_Options = 0x01;
            o.Geometry_Options_Dihedral = 30.0f;
            o.Image_Tint_RGB[1] = 1.0f;
            o.General_Displacement = -3;
            o.Join_Cutoff_Angle = 90;
        });
    };
    hsxtest::check_binary_round_trip(everything, at(1555));
}

TEST(HsxRenderingOptions, HostileRenderingOptionsText) {
    // A record head that sets bit 26 in Mask and Value (0x04000000 is 67108864) and the LOD
    // options words, so that an LOD_Ratio line is expected next.
    const std::string lod = "\t<TKE_Rendering_Options>\r\n\t\t<Mask> \"0x04000000\" </Mask>\r\n"
                            "\t\t<Value> \"67108864\" </Value>\r\n\t\t<LOD_Options_Mask> \"0x00000100\" </LOD_Options_Mask>\r\n"
                            "\t\t<LOD_Options_Value> \"0x00000000\" </LOD_Options_Value>\r\n";
    struct Row {
        const char* name;
        std::string text;
        const char* message;
    };
    // Each text must stop the reader with exactly this message: a ratio count of 9 and one of -1
    // both fail the list-count check, and a line out of place names the tag the reader wanted.
    const std::vector<Row> rows = {
        {"ratio count of 9", lod + "\t\t<LOD_Ratio> \"9\" </LOD_Ratio>\r\n", "bad Rendering Options list count"},
        {"negative ratio count", lod + "\t\t<LOD_Ratio> \"-1\" </LOD_Ratio>\r\n", "bad Rendering Options list count"},
        {"lines out of order", lod + "\t\t<LOD_Threshold> \"2\" </LOD_Threshold>\r\n", "expected LOD_Ratio not found"},
        {"a wrong first line", "\t<TKE_Rendering_Options>\r\n\t\t<Value> \"0\" </Value>\r\n", "expected Mask not found"},
    };
    for (const Row& row : rows) {
        // Each read must end in StreamStatus::Error with exactly the row's message.
        hsxtest::ReadResult r = hsxtest::read_text(row.text, [] { return std::make_unique<Options>(); });
        EXPECT_EQ(r.status, StreamStatus::Error) << row.name;
        EXPECT_EQ(r.error, row.message) << row.name;
    }
    // The writer applies the same list-count limit to a threshold count of 9.
    auto too_long = [] {
        return make_with([](Options& o) {
            o.Mask = o.Value = 1u << 26;
            o.LOD_Options_Mask = 0x200;
            o.LOD_Threshold_Count = 9;
        });
    };
    // Writes with a 4096-byte buffer. Besides the error, nothing may be emitted, so no partial
    // record reaches the output.
    harness::Written w = harness::write_record(too_long, 4096, hsxtest::text());
    EXPECT_EQ(w.status, StreamStatus::Error);
    EXPECT_EQ(w.error, "bad Rendering Options list count");
    EXPECT_TRUE(w.bytes.empty());
}

}  // namespace
