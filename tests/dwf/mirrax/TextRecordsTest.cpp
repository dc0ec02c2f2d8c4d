/*
 * Tests the text record handler TK_Text under the plain and the encoded opcode. It checks how the
 * string's length is written at each version, 16- and 32-bit strings with their encoding byte, and
 * the optional region and per-character attributes. It also covers which parts each target version
 * keeps, counts and lengths refused on reading, and setters given their own buffer. Records are
 * written through check_write or write_once at a target version. They are read back by check_read
 * into a handler from fresh(opcode), with the reader set to the matching file version.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "dwf/mirrax/GeometryTestSupport.h"
#include "dwf/mirrax/TextRecords.h"

using harness::Bytes;
using tkgeom::Build;

namespace {

harness::HandlerFactory fresh(unsigned char opcode) {
    return [opcode] { return std::unique_ptr<BBaseOpcodeHandler>(new TK_Text(opcode)); };
}
harness::Configure target(int version) {
    return [version](BStreamFileToolkit& tk) { tk.SetTargetVersion(version); };
}
harness::Configure file(int version) {
    return [version](BStreamFileToolkit& tk) { tk.SetFileVersion(version); };
}

// Uses GetLength rather than a terminator, so wide strings and embedded zero bytes compare whole.
std::string bytes_of(const TK_Text& t) { return std::string(t.GetString(), (size_t)t.GetLength()); }

TEST(TkText, LengthFormsByVersion) {
    struct Case {
        size_t length;
        int version;
        Bytes length_bytes;
    };
    // From 601 up, lengths up to 253 take one byte. Up to 65535 they take a 254 marker and two
    // little-endian bytes, and beyond that a 255 marker and four; 300 becomes 254, 0x2C, 0x01. At
    // 600 the length is a single byte even for 254 and 255.
    const Case cases[] = {
        {5, 1555, {5}},
        {253, 1555, {253}},
        {254, 1555, {254, 254, 0}},
        {300, 1555, {254, 0x2C, 0x01}},
        {65535, 1555, {254, 0xFF, 0xFF}},
        {70000, 1555, {255, 0x70, 0x11, 0x01, 0x00}},
        {255, 600, {255}},
        {254, 600, {254}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " bytes at " << c.version);
        std::string text(c.length, 'q');
        // Varied letters mean a shifted or truncated copy cannot compare equal.
        for (size_t i = 0; i < c.length; ++i) text[i] = (char)('a' + i % 26);
        auto make = [&] {
            auto h = std::make_unique<TK_Text>(TKE_Text);
            h->Position[0] = 1, h->Position[1] = 2, h->Position[2] = 3;
            h->SetString(text.c_str());
            return h;
        };
        // The long texts are checked with one chunk size; the resumption is the short ones'.
        Bytes data = c.length > 300 ? tkgeom::write_once(*make(), target(c.version)).bytes
                                    : harness::check_write(make, target(c.version));
        Build expected;
        expected.u8('T').f32({1, 2, 3}).raw(c.length_bytes).text(text);
        // From 1002 an options byte, here 0, follows the text.
        if (c.version >= 1002) expected.u8(0);
        EXPECT_EQ(data, Bytes(expected));
        harness::check_read(data, fresh(TKE_Text), [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            auto& t = static_cast<TK_Text&>(h);
            EXPECT_EQ(t.GetLength(), (int)c.length);
            EXPECT_EQ(bytes_of(t), text);
            // The read string is terminated right after its length.
            EXPECT_EQ(t.GetString()[c.length], '\0');
            EXPECT_EQ(t.Position[1], 2.0f);
        }, file(c.version));
    }
    auto five = std::make_unique<TK_Text>(TKE_Text);
    five->SetString("hello");
    auto once = tkgeom::write_once(*five);
    // 20 bytes: the opcode, three floats, the length byte, five characters and the options byte.
    EXPECT_EQ(once.bytes.size(), 20u);
    EXPECT_EQ(five->RequiredVersion(), 1002u);

    // Mended: before 601 a longer text has no length form, so it is refused whole.
    auto long_old = std::make_unique<TK_Text>(TKE_Text);
    long_old->SetString(std::string(300, 'x').c_str());
    once = tkgeom::write_once(*long_old, target(600));
    EXPECT_EQ(once.status, StreamStatus::Error);
    EXPECT_TRUE(once.bytes.empty());
}

TEST(TkText, WideStringsWithEncoding) {
    struct Case {
        const char* what;
        std::function<void(TK_Text&)> set;
        unsigned char encoding;
        int length;
    };
    // The length counts bytes, including one terminating unit. "abc" is 3 units of 2 plus 2,
    // giving 8, and the clef string is 3 units of 4 plus 4, giving 16. Encoding 5 marks 16-bit
    // units and 6 marks 32-bit units.
    const Case cases[] = {
        {"16-bit abc", [](TK_Text& t) { t.SetString(u"abc"); }, 5, 8},
        {"16-bit with accents and euro", [](TK_Text& t) { t.SetString(u"Gr\u00f6\u00dfe \u20ac"); }, 5, 16},
        {"32-bit with a clef", [](TK_Text& t) { t.SetString(U"\U0001D11E x"); }, 6, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto make = [&] {
            auto h = std::make_unique<TK_Text>(TKE_Text_With_Encoding);
            c.set(*h);
            return h;
        };
        auto written = make();
        EXPECT_EQ(written->Encoding, c.encoding);
        EXPECT_EQ(written->GetLength(), c.length);
        Bytes data = harness::check_write(make);
        // The encoded record is the opcode 'x', the position, the encoding byte, the length byte,
        // the raw units, and then options byte 0.
        Bytes expected = Build().u8('x').f32({0, 0, 0}).u8(c.encoding).u8(c.length);
        expected.insert(expected.end(), written->GetString(), written->GetString() + c.length);
        expected.push_back(0);
        EXPECT_EQ(data, expected);
        harness::check_read(data, fresh(TKE_Text_With_Encoding),
                            [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                                auto& t = static_cast<TK_Text&>(h);
                                EXPECT_EQ(t.Encoding, c.encoding);
                                EXPECT_EQ(bytes_of(t), bytes_of(*written));
                            });
        harness::check_prefixes(data, fresh(TKE_Text_With_Encoding));
    }
    // The units travel little-endian: 'a' as 61 00.
    TK_Text t(TKE_Text_With_Encoding);
    t.SetString(u"a");
    Bytes data = tkgeom::write_once(t).bytes;
    // Offset 15 is past the opcode, three floats, the encoding byte and the length byte. 'a' and
    // its zero unit fill the four bytes.
    EXPECT_EQ(Bytes(data.begin() + 15, data.begin() + 19), Bytes({0x61, 0, 0, 0}));
}

// The three attributes cover a name alone, every mask bit with an empty name, and rotation plus an
// extra bit 0x100.
std::unique_ptr<TK_Text> decorated(unsigned char options) {
    auto h = std::make_unique<TK_Text>(TKE_Text);
    h->Position[0] = -4;
    h->SetString("Title");
    const float region[9] = {0, 0, 0, 10, 0, 0, 10, 2, 0};
    h->SetRegion(3, region, 0x42);
    h->Options = options;
    h->SetAttributeCount(3);
    TK_Character_Attribute* e = h->GetAttributes();
    e[0].Mask = TK_Character_Attribute::Name_Present;
    h->SetAttributeName(0, "Arial");
    e[1].Mask = 0xFFFF;
    h->SetAttributeName(1, "");
    e[1].Size = 12, e[1].Size_units = 2, e[1].Vertical_Offset = -1.5f,
    e[1].Vertical_Offset_Unit = 3, e[1].Slant = 10, e[1].Rotation = 90, e[1].Width_Scale = 0.75f;
    e[2].Mask = TK_Character_Attribute::Rotation_Present | 0x100;
    e[2].Rotation = 180;
    return h;
}

TEST(TkText, RegionAndAttributesRoundTripIntoAFreshHandler) {
    auto make = [] { return decorated(0x03); };
    Bytes data = harness::check_write(make);
    auto expected = decorated(0x03);
    // Before any write RequiredVersion is 0. After writing, the same record reports 1210, as
    // checked below.
    EXPECT_EQ(expected->RequiredVersion(), 0u);
    harness::check_read(data, fresh(TKE_Text), [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        auto& t = static_cast<TK_Text&>(h);
        EXPECT_EQ(t.Position[0], -4.0f);
        EXPECT_EQ(bytes_of(t), "Title");
        EXPECT_EQ(t.Options, 0x03);
        EXPECT_EQ(t.GetRegionOptions(), 0x42);
        ASSERT_EQ(t.GetRegionCount(), 3);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(t.GetRegion()[i], expected->GetRegion()[i]);
        ASSERT_EQ(t.GetAttributeCount(), 3);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const TK_Character_Attribute& a = t.GetAttributes()[i];
            const TK_Character_Attribute& b = expected->GetAttributes()[i];
            EXPECT_EQ(a.Mask, b.Mask);
            EXPECT_STREQ(a.Name ? a.Name : "(none)", b.Name ? b.Name : "(none)");
            EXPECT_EQ(a.Size, b.Size);
            EXPECT_EQ(a.Size_units, b.Size_units);
            EXPECT_EQ(a.Vertical_Offset, b.Vertical_Offset);
            EXPECT_EQ(a.Vertical_Offset_Unit, b.Vertical_Offset_Unit);
            EXPECT_EQ(a.Slant, b.Slant);
            EXPECT_EQ(a.Rotation, b.Rotation);
            EXPECT_EQ(a.Width_Scale, b.Width_Scale);
        }
    });
    harness::check_prefixes(data, fresh(TKE_Text));
    tkgeom::check_flipped_bytes(data);

    // An entry naming a font: mask, 4-byte length, the name.
    Bytes entry = Build().u16(1).i32(5).text("Arial");
    EXPECT_NE(std::search(data.begin(), data.end(), entry.begin(), entry.end()), data.end());
    auto written = decorated(0x03);
    tkgeom::write_once(*written);
    EXPECT_EQ(written->RequiredVersion(), 1210u);
}

TEST(TkText, OptionsByVersion) {
    // At 1209 per-character attributes are left out, the handler keeps its options.
    auto h = decorated(0x03);
    Bytes data = tkgeom::write_once(*h, target(1209)).bytes;
    EXPECT_EQ(h->Options, 0x03);
    // At 1209 the written options byte is 0x01 rather than 0x03. It is followed by the region
    // options, the count and nine floats, while h->Options stays 0x03.
    Bytes tail = Build().u8(0x01).u8(0x42).u8(3).f32({0, 0, 0, 10, 0, 0, 10, 2, 0});
    ASSERT_GE(data.size(), tail.size());
    EXPECT_EQ(Bytes(data.end() - (long)tail.size(), data.end()), tail);
    EXPECT_EQ(h->RequiredVersion(), 1002u);

    // At 1001 there is no options byte; a reader of such a stream has options 0.
    data = harness::check_write([] { return decorated(0x03); }, target(1001));
    // At 1001 the record ends at the text, with no options, region or attributes.
    EXPECT_EQ(data, Bytes(Build().u8('T').f32({-4, 0, 0}).u8(5).text("Title")));
    harness::check_read(data, fresh(TKE_Text), [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        auto& t = static_cast<TK_Text&>(h);
        EXPECT_EQ(t.Options, 0);
        EXPECT_EQ(t.GetRegionCount(), 0);
        EXPECT_EQ(t.GetAttributeCount(), 0);
    }, file(1001));
}

TEST(TkText, RefusedCountsAndLengths) {
    const Bytes head = Build().u8('T').f32({0, 0, 0});
    struct Case {
        Bytes tail;
        const char* message;
    };
    // Each tail starts with an empty text, whose length is 0, then an options byte. Options 1
    // makes a region follow (its options byte, then its count). Options 2 makes a four-byte
    // attribute count follow, and then each entry's mask and name length.
    const Case cases[] = {
        {Build().u8(255).i32(-1), "bad Text length"},
        {Build().u8(255).i32(0x1000001), "bad Text length"},
        {Build().u8(0).u8(1).u8(0).u8(5), "bad Text region count"},
        {Build().u8(0).u8(2).i32(-1), "bad Text attribute count"},
        {Build().u8(0).u8(2).i32(1).u16(1).i32(0x7FFFFFFF), "bad Text attribute name length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        tkgeom::expect_read_error(Build().raw(head).raw(c.tail), c.message);
    }
    // A large announced count with no entries behind it waits for them.
    EXPECT_EQ(tkgeom::parse(Build().raw(head).u8(0).u8(2).i32(0x1000000).u16(0)),
              StreamStatus::Pending);
    TK_Text t;
    const float five[15] = {};
    // A region of 5 points is refused.
    EXPECT_FALSE(t.SetRegion(5, five));
}

TEST(TkText, SettersKeepTheirOwnTextAndTerminators) {
    TK_Text t;
    ASSERT_TRUE(t.SetString("abcdef"));
    // Setting from a pointer into its own buffer keeps "cdef".
    ASSERT_TRUE(t.SetString(t.GetString() + 2));
    EXPECT_EQ(bytes_of(t), "cdef");
    ASSERT_TRUE(t.SetStringLength(2));
    EXPECT_EQ(bytes_of(t), "cd");  // the buffer did not grow, so the bytes survive
    EXPECT_EQ(t.GetString()[2], '\0');
    EXPECT_EQ(t.GetString()[3], '\0');
    // Reset empties the string.
    t.Reset();
    EXPECT_EQ(t.GetLength(), 0);
}

}  // namespace
