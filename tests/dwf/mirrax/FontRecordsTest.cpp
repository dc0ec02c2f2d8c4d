/*
 * Round-trips the font, glyph definition and line style records through the stream toolkit
 * harness. Each test builds a handler, compares its written bytes with a layout assembled by
 * Build, reads them back into a fresh handler to compare fields, and runs the prefix and
 * flipped-byte checks. Version tests confirm that writing for a target older than a record's first
 * version gives Ok with no bytes, and that RequiredVersion reports that version after a normal
 * write. The remaining tests pin lengths too large for their size fields and inputs the reader
 * refuses.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dwf/mirrax/FontRecords.h"
#include "dwf/mirrax/GeometryTestSupport.h"

using harness::Bytes;
using tkgeom::Build;

namespace {

// Every read gets a newly constructed handler, so no state carries over from the writer.
template <typename T>
harness::HandlerFactory fresh() {
    return [] { return std::unique_ptr<BBaseOpcodeHandler>(new T()); };
}
// Returns a toolkit setup hook that sets the version being written for.
harness::Configure target(int version) {
    return [version](BStreamFileToolkit& tk) { tk.SetTargetVersion(version); };
}

TEST(TkFont, FontWithDataAndLookupRoundTrips) {
    const unsigned char glyphs[6] = {0, 1, 0xFF, 0x80, 7, 42};
    struct Case {
        const char* lookup;
        unsigned char encoding;
    };
    for (const Case& c : {Case{"", 0}, Case{"map-1", 6}}) {
        SCOPED_TRACE(c.lookup);
        auto make = [&] {
            auto h = std::make_unique<TK_Font>();
            h->SetName("Gothic");
            h->SetLookup(c.lookup);
            h->Encoding = c.encoding;
            h->SetBytes(6, glyphs);
            h->Length = 6;
            return h;
        };
        Bytes data = harness::check_write(make);
        std::string lookup = c.lookup;
        Build expected;
        // Layout: opcode 'f', type 0, one-byte name length, name, encoding, one-byte lookup
        // length, lookup, 32-bit data length, then the data; an empty lookup writes only its zero
        // length.
        expected.u8('f').u8(0).u8(6).text("Gothic").u8(c.encoding).u8((int)lookup.size()).text(lookup).i32(6);
        for (unsigned char b : glyphs) expected.u8(b);
        EXPECT_EQ(data, Bytes(expected));
        harness::check_read(data, fresh<TK_Font>(), [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            auto& f = static_cast<TK_Font&>(h);
            EXPECT_EQ(f.Type, 0);
            EXPECT_STREQ(f.GetName(), "Gothic");
            EXPECT_EQ(f.Encoding, c.encoding);
            EXPECT_STREQ(f.GetLookup(), c.lookup);
            EXPECT_EQ(f.GetLookupLength(), (int)lookup.size());
            ASSERT_EQ(f.Length, 6);
            EXPECT_EQ(Bytes(f.GetBytes(), f.GetBytes() + 6), Bytes(glyphs, glyphs + 6));
        });
        harness::check_prefixes(data, fresh<TK_Font>());
        tkgeom::check_flipped_bytes(data);

        // Encoding 6 is unknown before 1210, so the font is left out there.
        auto old = make();
        auto once = tkgeom::write_once(*old, target(1209));
        EXPECT_EQ(once.status, StreamStatus::Ok);
        EXPECT_EQ(once.bytes.empty(), c.encoding == 6);
        auto now = make();
        tkgeom::write_once(*now);
        EXPECT_EQ(now->RequiredVersion(), c.encoding == 6 ? 1210u : 0u);
    }
}

TEST(TkGlyphAndLineStyle, PinnedBytesAndVersions) {
    const char program[5] = {1, 0, (char)0xFE, 3, 0};
    auto glyph = [&] {
        auto h = std::make_unique<TK_Glyph_Definition>();
        h->SetName("star");
        h->SetDefinition(5, program);
        return h;
    };
    Bytes data = harness::check_write(glyph);
    // Glyph layout: 'j', one-byte name length, name, 16-bit definition size, then the raw program
    // bytes, whose 0 and 0xFE values must pass through unchanged.
    EXPECT_EQ(data, Bytes(Build().u8('j').u8(4).text("star").u16(5).raw(Bytes(program, program + 5))));
    harness::check_read(data, fresh<TK_Glyph_Definition>(), [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        auto& g = static_cast<TK_Glyph_Definition&>(h);
        EXPECT_STREQ(g.GetName(), "star");
        ASSERT_EQ(g.GetDefinitionSize(), 5);
        EXPECT_EQ(std::string(g.GetDefinition(), 5), std::string(program, 5));
        // The reader places a terminating zero after the five definition bytes.
        EXPECT_EQ(g.GetDefinition()[5], 0);
    });
    harness::check_prefixes(data, fresh<TK_Glyph_Definition>());

    auto style = [] {
        auto h = std::make_unique<TK_Line_Style>();
        h->SetName("dash");
        h->SetDefinition("10px,-5px;");
        return h;
    };
    data = harness::check_write(style);
    EXPECT_EQ(data, Bytes(Build().u8('J').u8(4).text("dash").u16(10).text("10px,-5px;")));
    // 1 opcode + 1 name length + 4 name + 2 definition length + 10 definition = 18 bytes, so no
    // terminator is written.
    EXPECT_EQ(data.size(), 18u);
    harness::check_read(data, fresh<TK_Line_Style>(), [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        auto& s = static_cast<TK_Line_Style&>(h);
        EXPECT_STREQ(s.GetName(), "dash");
        EXPECT_STREQ(s.GetDefinition(), "10px,-5px;");
        EXPECT_EQ(s.GetDefinitionLength(), 10);
    });
    harness::check_prefixes(data, fresh<TK_Line_Style>());

    // 1159 and 1160 sit on either side of the first version that carries both records.
    for (int version : {1159, 1160}) {
        SCOPED_TRACE(version);
        auto g = glyph();
        auto s = style();
        auto g_once = tkgeom::write_once(*g, target(version));
        auto s_once = tkgeom::write_once(*s, target(version));
        EXPECT_EQ(g_once.status, StreamStatus::Ok);
        EXPECT_EQ(s_once.status, StreamStatus::Ok);
        EXPECT_EQ(g_once.bytes.empty(), version < 1160);
        EXPECT_EQ(s_once.bytes.empty(), version < 1160);
        EXPECT_EQ(g->RequiredVersion(), version < 1160 ? 0u : 1160u);
        EXPECT_EQ(s->RequiredVersion(), version < 1160 ? 0u : 1160u);
    }
}

TEST(TkFontRecords, UnrepresentableLengthsRefusedBeforeAnyByte) {
    // 256 is one more than a one-byte length holds and 65536 one more than a 16-bit length holds,
    // so each of the five handlers must fail with Error and emit nothing.
    const std::string long_name(256, 'n');
    const std::string long_definition(65536, 'd');
    TK_Font font;
    font.SetName(long_name.c_str());
    TK_Font lookup;
    lookup.SetLookup(long_name.c_str());
    TK_Glyph_Definition glyph;
    glyph.SetDefinition(65536);
    TK_Line_Style style;
    style.SetDefinition(long_definition.c_str());
    TK_Line_Style named;
    named.SetName(long_name.c_str());
    for (BBaseOpcodeHandler* h : std::initializer_list<BBaseOpcodeHandler*>{&font, &lookup, &glyph, &style, &named}) {
        SCOPED_TRACE(h->Opcode());
        auto once = tkgeom::write_once(*h);
        EXPECT_EQ(once.status, StreamStatus::Error);
        EXPECT_TRUE(once.bytes.empty());
    }
}

TEST(TkFontRecords, RefusedReads) {
    tkgeom::expect_read_error(Build().u8('f').u8(1), "Unknown font type");
    // After type 0 come three zero bytes (name length, encoding, lookup length), so the i32 is the
    // data length; -1 and 0x1000001 both lie outside 0 to 0x1000000.
    tkgeom::expect_read_error(Build().u8('f').u8(0).u8(0).u8(0).u8(0).i32(-1), "bad Font data length");
    tkgeom::expect_read_error(Build().u8('f').u8(0).u8(0).u8(0).u8(0).i32(0x1000001),
                              "bad Font data length");
    // An announced length with little data waits for the data.
    EXPECT_EQ(tkgeom::parse(Build().u8('f').u8(0).u8(0).u8(0).u8(0).i32(0x1000000).u8(1)),
              StreamStatus::Pending);
}

}  // namespace
