/*
 * Tests the HSX text form of attribute records: camera, matrix, conditions, options,
 * selectability, visibility, heuristics and text font. Each table row builds a handler through a
 * harness factory, sets a target and file version with `at`, and passes both to
 * hsxtest::check_binary_round_trip, whose returned text must equal the pinned string when the row
 * has one. Further tests check that records a given version cannot carry produce no text at all,
 * and that a text font keeps only some mask bits at version 1200. The last test feeds malformed
 * text to hsxtest::read_text and expects an Error status with an exact message, and shows that a
 * negative size is refused on write.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dwf/mirrax/CameraRecords.h"
#include "dwf/mirrax/HeuristicsRecords.h"
#include "dwf/mirrax/MatrixRecords.h"
#include "dwf/mirrax/TextFontRecords.h"
#include "dwf/mirrax/UserOptionRecords.h"
#include "dwf/mirrax/text/HSXTestSupport.h"

namespace {

using harness::Configure;
using harness::HandlerFactory;
using harness::with;
using harness::with_opcode;

// Sets the target version and the file version to the same number, so one row's version governs
// both settings of the toolkit.
Configure at(int version) {
    return [version](BStreamFileToolkit& tk) {
        tk.SetTargetVersion(version);
        tk.SetFileVersion(version);
    };
}

// Builds one field line exactly as the pinned texts expect: two tabs, the tag, the quoted value
// with one space on each side, the closing tag and CRLF; field("Value", "2.500000") gives
// "\t\t<Value> \"2.500000\" </Value>\r\n".
std::string field(const char* tag, const std::string& value) {
    return std::string("\t\t<") + tag + "> \"" + value + "\" </" + tag + ">\r\n";
}

// Wraps field lines in a one-tab-indented TKE_ element, so element("Window", ...) opens with
// "\t<TKE_Window>\r\n" and closes with "\t</TKE_Window>\r\n".
std::string element(const char* name, const std::string& fields) {
    return std::string("\t<TKE_") + name + ">\r\n" + fields + "\t</TKE_" + name + ">\r\n";
}

// One round-trip case: a label for SCOPED_TRACE, the handler factory, the version given to `at`,
// and the exact text expected, if any.
struct Row {
    const char* name;
    HandlerFactory make;
    int version;
    std::string pinned;  // empty: not pinned
};

// Pinned rows show some encodings directly: a size in other units is written with a negated value
// followed by a Units field, even for zero ("-0.000000"), and a name takes Pattern 255 followed by
// its length and text.
TEST(HsxAttributes, RecordsSurviveTheTextForm) {
    // In the "conditions of 300" row, Length is pinned at 254 and Real_Length carries the true
    // 300; the unpinned 254 and 253 rows test the lengths on either side of that limit.
    const std::string condition300(300, 'c');
    const std::vector<Row> rows = {
        {"size in default units", with_opcode<TK_Size>(TKE_Line_Weight, [](TK_Size& s) { s.Value = 2.5f; }), 1555,
         element("Line_Weight", field("Value", "2.500000"))},
        {"size in other units",
         with_opcode<TK_Size>(TKE_Marker_Size, [](TK_Size& s) { s.Value = 2.5f; s.Units = 1; }), 1555,
         element("Marker_Size", field("Value", "-2.500000") + field("Units", "1"))},
        {"zero size in other units",
         with_opcode<TK_Size>(TKE_Text_Spacing, [](TK_Size& s) { s.Value = 0.0f; s.Units = 1; }), 1555,
         element("Text_Spacing", field("Value", "-0.000000") + field("Units", "1"))},
        {"named by index", with_opcode<TK_Named>(TKE_Line_Pattern, [](TK_Named& n) { n.Pattern = 3; }), 1555,
         element("Line_Pattern", field("Pattern", "3"))},
        {"named by name", with_opcode<TK_Named>(TKE_Edge_Pattern, [](TK_Named& n) { n.SetName("dash"); }), 1555,
         element("Edge_Pattern", field("Pattern", "255") + field("Name_Length", "4") + field("Name", "dash"))},
        {"enumerated", with_opcode<TK_Enumerated>(TKE_Handedness, [](TK_Enumerated& e) { e.Index = 2; }), 1555,
         element("Handedness", field("Index", "2"))},
        {"matrix",
         with_opcode<TK_Matrix>(TKE_Modelling_Matrix,
                                [](TK_Matrix& m) {
                                    // The pinned text has three values per field: 1 0 0, 0 0.5 0,
                                    // 0 0 2 and 10 -20.25 3, so the entries at indices 3, 7, 11
                                    // and 15 do not appear.
                                    const float v[16] = {1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 2, 0, 10, -20.25f, 3, 1};
                                    m.SetMatrix(v);
                                }),
         1555,
         element("Modelling_Matrix", field("Matrix_0-3", "1 0 0") + field("Matrix_4-8", "0 0.5 0") +
                                         field("Matrix_9-12", "0 0 2") + field("Matrix_13-16", "10 -20.25 3"))},
        {"camera",
         with<TK_Camera>([](TK_Camera& c) {
             // Fills all eleven settings with 0, 0.5, ..., 5 and sets the oblique angles and the
             // near limit; this row is checked by round trip only.
             for (int i = 0; i < 11; ++i) c.Setting[i] = (float)i * 0.5f;
             c.Projection = 0x1D;
             c.Camera_Oblique_Y = 15.0f;
             c.Camera_Oblique_X = -7.5f;
             c.Camera_Near_Limit = 0.125f;
         }),
         1555, ""},
        {"camera near limit before 1001",
         with<TK_Camera>([](TK_Camera& c) {
             // At version 1000 the pinned Projection is 0x00000000 and no near-limit field
             // appears, even though Projection 0x10 and a limit of 0.25 are set.
             c.Projection = 0x10;
             c.Camera_Near_Limit = 0.25f;
         }),
         1000, element("Camera", field("Projection", "0x00000000") + field("Setting", "0 0 0 0 0 0 0 0 0 0 0"))},
        {"view",
         with_opcode<TK_Camera>(TKE_View, [](TK_Camera& c) {
             // The View opcode adds Length 5 and Name "front" after the eleven settings;
             // Setting[10] = 4 shows as the last of them.
             c.SetName("front");
             c.Setting[10] = 4.0f;
         }),
         1555,
         element("View", field("Projection", "0x00000000") + field("Setting", "0 0 0 0 0 0 0 0 0 0 4") +
                             field("Length", "5") + field("Name", "front"))},
        {"window", with<TK_Window>([](TK_Window& w) { w.Window[0] = -1; w.Window[1] = 1; w.Window[2] = -0.5f; w.Window[3] = 0.5f; }),
         1555, element("Window", field("Window", "-1 1 -0.5 0.5"))},
        {"conditions of 300", with<TK_Conditions>([&](TK_Conditions& c) { c.SetConditions(condition300.c_str()); }),
         1555, element("Conditional", field("Length", "254") + field("Real_Length", "300") + field("String", condition300))},
        {"conditions of 254", with<TK_Conditions>([](TK_Conditions& c) { c.SetConditions(std::string(254, 'x').c_str()); }),
         1555, ""},
        {"conditions of 253", with<TK_Conditions>([](TK_Conditions& c) { c.SetConditions(std::string(253, 'x').c_str()); }),
         1555, ""},
        {"empty conditions", with<TK_Conditions>([](TK_Conditions&) {}), 1555,
         element("Conditional", field("Length", "0"))},
        {"unicode options",
         with<TK_Unicode_Options>([](TK_Unicode_Options& u) {
             // The pinned String lists UTF-16 code units as decimals, "97 32769 65535", and Length
             // 3 does not count the terminating zero.
             const char16_t text[] = {u'a', 0x8001, 0xFFFF, 0};
             u.SetOptions(text);
         }),
         1555, element("Unicode_Options", field("Length", "3") + field("String", "97 32769 65535"))},
        {"user options", with<TK_User_Options>([](TK_User_Options& u) { u.SetOptions("node=1"); }), 1555,
         element("User_Options", field("Length", "6") + field("String", "node=1"))},
        {"user index",
         with<TK_User_Index>([](TK_User_Index& u) {
             // Indices are written together on one line, "4 9", while each value gets its own
             // Values field, including the negative -1 and 70000, which needs more than 16 bits.
             const int indices[2] = {4, 9};
             const int values[2] = {-1, 70000};
             u.SetIndices(2, indices, values);
         }),
         1555,
         element("User_Index",
                 field("Count", "2") + field("Indices", "4 9") + field("Values", "-1") + field("Values", "70000"))},
        {"user value", with<TK_User_Value>([](TK_User_Value& u) { u.Value = -42; }), 1555,
         element("User_Value", field("Value", "-42"))},
        {"selectability of 16 bits",
         with<TK_Selectability>([](TK_Selectability& s) {
             // Pinned text holds six 32-bit hex fields, including the unset mouse-up and move
             // fields as zeros; the "8 bits" row below, with a one-byte mask, is checked by round
             // trip only.
             s.Mask = 0x81;
             s.Mouse_Down = 0x181;
             s.Invisible = 0x1;
         }),
         1555,
         element("Selectability", field("Mask", "0x00000081") + field("Mouse_Down", "0x00000181") +
                                      field("Mouse_Up", "0x00000000") + field("Mouse_Move_Down", "0x00000000") +
                                      field("Mouse_Move_Up", "0x00000000") + field("Invisible", "0x00000001"))},
        {"selectability of 8 bits", with<TK_Selectability>([](TK_Selectability& s) { s.Mask = 0x01; s.Mouse_Up = 0x01; }),
         1555, ""},
        {"visibility in three parts",
         with<TK_Visibility>([](TK_Visibility& v) {
             // The 32-bit mask and value are split into three pairs: the low byte (0x80), bits 8
             // to 23 (0x81800080 >> 8 & 0xFFFF = 0x8000) and the top byte (0x81); the value splits
             // the same way into 0x80, 0 and 0x01.
             v.Mask = 0x81800080;
             v.Value = 0x01000080;
         }),
         1555,
         element("Visibility", field("Mask", "0x00000080") + field("Value", "0x00000080") +
                                   field("Geo_Extended_Mask", "0x00008000") + field("Geo_Extended_Value", "0x00000000") +
                                   field("Geo_Extended2_Mask", "0x00000081") + field("Geo_Extended2_Value", "0x00000001"))},
        {"heuristics with culling",
         with<TK_Heuristics>([](TK_Heuristics& h) {
             // Mask and Value start out equal, and then Value loses bit 0x200000, so the record
             // carries one masked bit that is switched off, along with the culling and
             // ordered-weight data.
             h.Mask = h.Value = 0x2100C0;
             h.Value &= ~0x200000u;
             h.Related_Select_Limit = 3;
             h.Internal_Select_Limit = 4;
             h.Culling = 0x0206;
             h.Pixel_Threshold = 12;
             h.Extent_Culling = 13;
             h.Maximum_Extent_Mode = 2;
             h.Ordered_Weight_Mask = 0x05;
             h.Ordered_Weights[0] = 1.5f;
             h.Ordered_Weights[2] = 2.5f;
         }),
         1555, ""},
        {"heuristics for 700",
         with<TK_Heuristics>([](TK_Heuristics& h) {
             // At version 700 the pinned element holds only the extended mask and value fields,
             // although Culling and Internal_Polyline_Limit are set.
             h.Mask = h.Value = 0x418000;
             h.Culling = 0x02;
             h.Internal_Polyline_Limit = 5;
         }),
         700, element("Heuristics", field("Mask_Extended", "0x00000000") + field("Value_Extended", "0x00008000"))},
        {"text font",
         with<TK_Text_Font>([](TK_Text_Font& f) {
             // Sets one mask with a matching value for every font field assigned below, so all of
             // them go through one round trip at 1555.
             f.Mask = f.Value = 0x1F037F;
             f.SetName("sans");
             f.Font_Size = 12.0f;
             f.Size_Units = 2;
             f.Font_Size_Tolerence = 0.5f;
             f.Font_Rotation = 90.0f;
             f.Font_Slant = 0.25f;
             f.Font_Width_Scale = 1.5f;
             f.Font_Extra_Space = 0.125f;
             f.Font_Line_Spacing = 1.25f;
             f.Greeking_Limit = 4.0f;
             f.Greeking_Mode = 1;
             f.Font_Renderer[1] = 3;
             f.Font_Renderer_Cutoff = 8.0f;
         }),
         1555, ""},
        {"text font preferences before 1325",
         with<TK_Text_Font>([](TK_Text_Font& f) {
             // The mask carries the renderer and preference data, written for target 1300; checked
             // by round trip only.
             f.Mask = 0x500000;
             f.Font_Renderer[0] = f.Font_Renderer[1] = 2;
             f.Font_Preferences[0] = 1;
             f.Font_Preferences[1] = 4;
             f.Font_Preferences_Cutoff = 6.0f;
         }),
         1300, ""},
    };
    // A failing expectation is labelled with the row name; the text is compared only for rows with
    // a non-empty pin.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text = hsxtest::check_binary_round_trip(row.make, at(row.version));
        if (!row.pinned.empty()) {
            EXPECT_EQ(text, row.pinned);
        }
    }
}

// Each case is written at its version, and the expected output is the empty string: a name before
// 1150, conditions before 1100, Unicode options before 900, selectability and views at 600, and
// empty Unicode or user options at any version.
TEST(HsxAttributes, RecordsAVersionCannotCarryWriteNothing) {
    struct Case {
        const char* name;
        HandlerFactory make;
        int version;
    };
    const std::vector<Case> cases = {
        {"named", with_opcode<TK_Named>(TKE_Line_Pattern, [](TK_Named& n) { n.SetName("dash"); }), 1150},
        {"conditions", with<TK_Conditions>([](TK_Conditions& c) { c.SetConditions("x"); }), 1100},
        {"unicode options", with<TK_Unicode_Options>([](TK_Unicode_Options& u) { u.SetOptions(u"x"); }), 900},
        {"empty unicode options", with<TK_Unicode_Options>([](TK_Unicode_Options&) {}), 1555},
        {"selectability", with<TK_Selectability>([](TK_Selectability& s) { s.Mask = 1; }), 600},
        {"view", with_opcode<TK_Camera>(TKE_View, [](TK_Camera&) {}), 600},
        {"empty user options", with<TK_User_Options>([](TK_User_Options&) {}), 1555},
    };
    for (const Case& c : cases) EXPECT_EQ(hsxtest::write_text(c.make, at(c.version)), "") << c.name;
}

// At target 1200 the written text must not contain a Font_Extended2 field, while the Font_Size
// selected by bit 0x2 must still appear.
TEST(HsxAttributes, TextFontCutsItsMaskForOlderTargets) {
    auto font = with<TK_Text_Font>([](TK_Text_Font& f) {
        f.Mask = 0x8002;
        f.Value = 0x2;
        f.Font_Size = 10.0f;
    });
    std::string text = hsxtest::check_binary_round_trip(font, at(1200));
    EXPECT_EQ(text.find("Font_Extended2"), std::string::npos);
    EXPECT_NE(text.find("Font_Size"), std::string::npos);
}

// Each case reads a partial element with an empty handler, and the read must end in Error with
// exactly this message; the short setting list fails with an empty message, and the user index
// count 16777217 is one past 2^24.
TEST(HsxAttributes, HostileAttributeText) {
    struct Case {
        const char* name;
        HandlerFactory make;
        std::string text;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"negative user index count", with<TK_User_Index>([](TK_User_Index&) {}),
         "\t<TKE_User_Index>\r\n" + field("Count", "-1"), "bad User Index count"},
        {"huge user index count", with<TK_User_Index>([](TK_User_Index&) {}),
         "\t<TKE_User_Index>\r\n" + field("Count", "16777217"), "bad User Index count"},
        {"huge conditions", with<TK_Conditions>([](TK_Conditions&) {}),
         "\t<TKE_Conditional>\r\n" + field("Length", "255") + field("Real_Length", "2000000000"),
         "bad Conditions length"},
        {"negative user options", with<TK_User_Options>([](TK_User_Options&) {}),
         "\t<TKE_User_Options>\r\n" + field("Length", "-3"), "bad User Options length"},
        {"long view name", with_opcode<TK_Camera>(TKE_View, [](TK_Camera&) {}),
         "\t<TKE_View>\r\n" + field("Projection", "0x00000000") + field("Setting", "0 0 0 0 0 0 0 0 0 0 0") +
             field("Length", "256"),
         "bad View name length"},
        {"named name too long", with_opcode<TK_Named>(TKE_Line_Pattern, [](TK_Named&) {}),
         "\t<TKE_Line_Pattern>\r\n" + field("Pattern", "255") + field("Name_Length", "300"), "bad Named name length"},
        {"short setting list", with<TK_Camera>([](TK_Camera&) {}),
         "\t<TKE_Camera>\r\n" + field("Projection", "0x00000000") + field("Setting", "0 0 0"), ""},
        {"wrong tag", with<TK_Window>([](TK_Window&) {}), "\t<TKE_Window>\r\n" + field("Windows", "0 0 0 0"),
         "expected Window not found"},
    };
    for (const Case& c : cases) {
        hsxtest::ReadResult r = hsxtest::read_text(c.text, c.make);
        EXPECT_EQ(r.status, StreamStatus::Error) << c.name;
        EXPECT_EQ(r.error, c.message) << c.name;
    }
    // A negative size cannot be told from one that announces its units: refused.
    auto negative = with_opcode<TK_Size>(TKE_Line_Weight, [](TK_Size& s) { s.Value = -1.0f; });
    // The text writer reports an Error and produces no bytes, because a negative value is how the
    // text form marks a size that carries units.
    harness::Written w = harness::write_record(negative, 4096, hsxtest::text());
    EXPECT_EQ(w.status, StreamStatus::Error);
    EXPECT_TRUE(w.bytes.empty());
}

}  // namespace
