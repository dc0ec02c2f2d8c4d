/*
 * Tests the HSX text form of colour records: RGB, by index, by floating index, by value, colour
 * maps and full TK_Color materials. Rows build a handler, run it through check_binary_round_trip
 * and, where a pin is given, compare the exact text. Other tests check that a texture channel with
 * no name is written as an empty element, that some records are refused on write with an error and
 * no bytes, and that malformed text read back through read_text fails with a specific message.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dwf/mirrax/ColourRecords.h"
#include "dwf/mirrax/text/HSXTestSupport.h"

namespace {

using harness::HandlerFactory;
using hsxtest::check_binary_round_trip;

// A null pinned pointer means the row is checked only by round trip.
TEST(HsxColour, RecordsSurviveTheTextForm) {
    struct Row {
        const char* name;
        HandlerFactory make;
        const char* pinned;
    };
    const std::vector<Row> rows = {
        {"mask in two pieces",
         [] {
             // The pinned text writes mask 0x81 as two Mask fields, 0x00000081 and then
             // 0x00000000, while RGB values use their shortest form ("1 0.5 0").
             auto h = std::make_unique<TK_Color_RGB>();
             h->geometry_mask = 0x81;
             h->RGB[0] = 1.0f;
             h->RGB[1] = 0.5f;
             h->RGB[2] = 0.0f;
             return h;
         },
         "\t<TKE_Color_RGB>\r\n\t\t<Mask> \"0x00000081\" </Mask>\r\n\t\t<Mask> \"0x00000000\" </Mask>\r\n"
         "\t\t<RGB> \"1 0.5 0\" </RGB>\r\n\t</TKE_Color_RGB>\r\n"},
        {"mask in four pieces",
         [] {
             // A mask with bits set in all four bytes covers the longest mask form; this row is
             // checked by round trip only.
             auto h = std::make_unique<TK_Color_RGB>();
             h->geometry_mask = 0x01848281;
             h->RGB[2] = 0.25f;
             return h;
         },
         nullptr},
        {"by index",
         [] {
             // The 8-bit index opcode with index 200 is pinned; the 16-bit row below uses index
             // 4000, which does not fit in a byte.
             auto h = std::make_unique<TK_Color_By_Index>(TKE_Color_By_Index);
             h->geometry_mask = 0x02;
             h->Index = 200;
             return h;
         },
         "\t<TKE_Color_By_Index>\r\n\t\t<Mask> \"0x00000002\" </Mask>\r\n\t\t<Index> \"200\" </Index>\r\n"
         "\t</TKE_Color_By_Index>\r\n"},
        {"by index 16",
         [] {
             auto h = std::make_unique<TK_Color_By_Index>(TKE_Color_By_Index_16);
             h->geometry_mask = 0x8004;
             h->geometry_mask |= 0x80;
             h->Index = 4000;
             return h;
         },
         nullptr},
        {"by floating index",
         [] {
             // A floating index is written with six decimals ("12.375000"), unlike the RGB and
             // value lists.
             auto h = std::make_unique<TK_Color_By_FIndex>();
             h->geometry_mask = 0x10;
             h->Index = 12.375f;
             return h;
         },
         "\t<TKE_Color_By_FIndex>\r\n\t\t<Mask> \"0x00000010\" </Mask>\r\n\t\t<Index> \"12.375000\" </Index>\r\n"
         "\t</TKE_Color_By_FIndex>\r\n"},
        {"by value",
         [] {
             // Space is written as its own field before the three values.
             auto h = std::make_unique<TK_Color_By_Value>();
             h->geometry_mask = 0x01;
             h->Space = 1;
             h->Value[0] = 120.0f;
             h->Value[1] = 0.5f;
             h->Value[2] = 0.75f;
             return h;
         },
         "\t<TKE_Color_By_Value>\r\n\t\t<Mask> \"0x00000001\" </Mask>\r\n\t\t<Space> \"1\" </Space>\r\n"
         "\t\t<Value> \"120 0.5 0.75\" </Value>\r\n\t</TKE_Color_By_Value>\r\n"},
        {"map of two",
         [] {
             // Length counts colours (2), while Values lists all six floats after Format 0.
             auto h = std::make_unique<TK_Color_Map>();
             const float values[6] = {1, 0, 0, 0, 0.2f, 1};
             h->SetValues(2, values);
             return h;
         },
         "\t<TKE_Color_Map>\r\n\t\t<Format> \"0\" </Format>\r\n\t\t<Length> \"2\" </Length>\r\n"
         "\t\t<Values> \"1 0 0 0 0.2 1\" </Values>\r\n\t</TKE_Color_Map>\r\n"},
        {"empty map", [] { return std::make_unique<TK_Color_Map>(); }, nullptr},
        {"material with a texture and colours",
         [] {
             // After the diffuse name is set and Specular and Gloss are added, the pinned Channels
             // value is 0x23; "wood" is written with Length 4, and a Length 0 line comes before
             // Specular_RGB.
             auto h = std::make_unique<TK_Color>();
             h->SetGeometryMask(0x03);
             h->set_channel_name(h->diffuse, "wood", 0);
             h->channels |= TK_Color::Specular | TK_Color::Gloss_Bit;
             h->specular.RGB[0] = 0.5f;
             h->specular.RGB[1] = 0.25f;
             h->specular.RGB[2] = 1.0f;
             h->Gloss = 30.5f;
             return h;
         },
         "\t<TKE_Color>\r\n\t\t<Mask> \"0x00000003\" </Mask>\r\n\t\t<Channels> \"0x00000023\" </Channels>\r\n"
         "\t\t<Length> \"4\" </Length>\r\n\t\t<Diffuse_Name> \"wood\" </Diffuse_Name>\r\n"
         "\t\t<Length> \"0\" </Length>\r\n\t\t<Specular_RGB> \"0.5 0.25 1\" </Specular_RGB>\r\n"
         "\t\t<Gloss> \"30.500000\" </Gloss>\r\n\t</TKE_Color>\r\n"},
        {"material with every channel",
         [] {
             // Sets channels to 0x3FF and gives bump a 255-character name, the longest length,
             // since 256 is refused in RefusedRecords.
             auto h = std::make_unique<TK_Color>();
             h->SetGeometryMask(0x01000F00);
             h->diffuse.RGB[1] = 1.0f;
             h->set_channel_name(h->mirror, "sky", -1);
             h->set_channel_name(h->environment, "room", -1);
             h->set_channel_name(h->bump, std::string(255, 'b').c_str(), -1);
             h->channels = 0x3FF;
             h->transmission.RGB[2] = 0.5f;
             h->Gloss = 2.0f;
             h->Index = 1.5f;
             return h;
         },
         nullptr},
    };
    // The row name labels failures, and the text is compared only when a pin exists.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text = check_binary_round_trip(row.make);
        if (row.pinned) {
            EXPECT_EQ(text, row.pinned);
        }
    }
}

// A channel bit with no texture name still writes a Length 0 field followed by an empty
// Environment element, and it must read back.
TEST(HsxColour, TextureChannelsWithoutANameTravelEmpty) {
    auto make = [] {
        auto h = std::make_unique<TK_Color>();
        h->SetGeometryMask(0x01);
        h->channels = TK_Color::Environment | TK_Color::Extended;
        return h;
    };
    std::string text = check_binary_round_trip(make);
    EXPECT_NE(text.find("<Length> \"0\" </Length>\r\n\t\t<Environment> \"\" </Environment>"), std::string::npos);
}

// Each record is written into a 4096-byte buffer in text mode, and the writer must return Error
// with this exact message and leave no bytes: a string-format colour map, or a specular or bump
// name of 256 characters.
TEST(HsxColour, RefusedRecords) {
    struct Row {
        const char* name;
        HandlerFactory make;
        const char* message;
    };
    const std::vector<Row> rows = {
        {"text map", [] {
             auto h = std::make_unique<TK_Color_Map>();
             h->Format = 1;
             h->SetString("a,b");
             return h;
         }, "String Color Maps have no text form"},
        {"long specular name", [] {
             auto h = std::make_unique<TK_Color>();
             h->SetGeometryMask(0x01);
             h->set_channel_name(h->specular, std::string(256, 's').c_str(), 1);
             return h;
         }, ">255 specular texture not yet supported"},
        {"long bump name", [] {
             auto h = std::make_unique<TK_Color>();
             h->SetGeometryMask(0x01);
             h->set_channel_name(h->bump, std::string(256, 's').c_str(), 9);
             return h;
         }, ">255 bump texture not yet supported"},
    };
    for (const Row& row : rows) {
        harness::Written w = harness::write_record(row.make, 4096, hsxtest::text());
        EXPECT_EQ(w.status, StreamStatus::Error) << row.name;
        EXPECT_EQ(w.error, row.message) << row.name;
        EXPECT_TRUE(w.bytes.empty()) << row.name;
    }
}

// Each text is read with an empty handler and must fail: a map length of 257 or -1, a texture
// length of a billion, an RGB list with two values (empty message), and RGB placed before Mask.
TEST(HsxColour, HostileColourText) {
    struct Row {
        const char* name;
        HandlerFactory make;
        std::string text;
        const char* message;
    };
    const std::vector<Row> rows = {
        {"map longer than 256", [] { return std::make_unique<TK_Color_Map>(); },
         "\t<TKE_Color_Map>\r\n\t\t<Format> \"0\" </Format>\r\n\t\t<Length> \"257\" </Length>\r\n",
         "bad Color Map length"},
        {"negative map", [] { return std::make_unique<TK_Color_Map>(); },
         "\t<TKE_Color_Map>\r\n\t\t<Format> \"0\" </Format>\r\n\t\t<Length> \"-1\" </Length>\r\n",
         "bad Color Map length"},
        {"huge texture name", [] { return std::make_unique<TK_Color>(); },
         "\t<TKE_Color>\r\n\t\t<Mask> \"0x00000001\" </Mask>\r\n\t\t<Channels> \"0x00000001\" </Channels>\r\n"
         "\t\t<Length> \"1000000000\" </Length>\r\n",
         "bad Color texture length"},
        {"short value list", [] { return std::make_unique<TK_Color_RGB>(); },
         "\t<TKE_Color_RGB>\r\n\t\t<Mask> \"0x00000001\" </Mask>\r\n\t\t<RGB> \"1 0\" </RGB>\r\n"
         "\t</TKE_Color_RGB>\r\n",
         ""},
        {"mask out of order", [] { return std::make_unique<TK_Color_RGB>(); },
         "\t<TKE_Color_RGB>\r\n\t\t<RGB> \"1 0 0\" </RGB>\r\n", "expected Mask not found"},
    };
    for (const Row& row : rows) {
        hsxtest::ReadResult r = hsxtest::read_text(row.text, row.make);
        EXPECT_EQ(r.status, StreamStatus::Error) << row.name;
        EXPECT_EQ(r.error, row.message) << row.name;
    }
}

}  // namespace
