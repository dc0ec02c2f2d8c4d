/*
 * Checks that TK_Text records written in the text form hold the expected lines and come back
 * intact, and that malformed text records are refused with exact error messages. at() sets both
 * versions of a toolkit, field() renders one expected tag line, and text_with() turns an opcode
 * and a filling lambda into a handler factory. The table test passes each factory and version to
 * the round-trip helper and searches the text it returns. The other two tests write or read text
 * directly through the same helpers.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dwf/mirrax/TextRecords.h"
#include "dwf/mirrax/text/HSXTestSupport.h"

namespace {

using harness::Configure;
using harness::HandlerFactory;

// Target and file version get the same number, so each case runs the record at exactly one
// version.
Configure at(int version) {
    return [version](BStreamFileToolkit& tk) {
        tk.SetTargetVersion(version);
        tk.SetFileVersion(version);
    };
}

// Renders one field as a whole line. For example, field("Length", "300") gives two tabs, <Length>,
// a space, "300" in quotes, a space, </Length> and CRLF. Expected lines are matched as exact
// substrings, so this spacing must agree exactly.
std::string field(const char* tag, const std::string& value) {
    return std::string("\t\t<") + tag + "> \"" + value + "\" </" + tag + ">\r\n";
}

template <typename Fill>
HandlerFactory text_with(unsigned char opcode, Fill fill) {
    // Each call builds and fills a fresh TK_Text, so a factory can be invoked more than once. The
    // opcode and fill are copied into the lambda, but anything fill captures by reference must
    // outlive the factory.
    return [opcode, fill]() -> std::unique_ptr<BBaseOpcodeHandler> {
        auto h = std::make_unique<TK_Text>(opcode);
        fill(*h);
        return h;
    };
}

TEST(HsxText, RecordsSurviveTheTextForm) {
    // 300 characters is more than one byte can count. The first row's lambda captures this string
    // by reference, so it must live as long as rows.
    const std::string long_text(300, 't');
    struct Row {
        const char* name;
        HandlerFactory make;
        int version;
        std::vector<std::string> lines;  // lines the text must hold
    };
    const std::vector<Row> rows = {
        {"300 bytes", text_with(TKE_Text, [&](TK_Text& t) { t.SetString(long_text.c_str()); }), 1555,
         {field("Length", "254"), field("Real_Length", "300"), field("String", long_text)}},
        {"16-bit characters", text_with(TKE_Text_With_Encoding, [](TK_Text& t) {
             t.Encoding = TK_Text::Encoding_16_Bit;
             // The string is expected as decimal code points: a is 97, b is 98 and U+00E9 is 233.
             // The expected line stops after the numbers, so only that prefix is matched.
             t.SetString(u"ab\u00e9");
         }),
         1555, {field("Encoding", "5"), "<String> \"97 98 233"}},
        {"32-bit characters", text_with(TKE_Text_With_Encoding, [](TK_Text& t) {
             t.Encoding = TK_Text::Encoding_32_Bit;
             // U+1F600 is 128512 in decimal and must appear as that single value after x (120).
             t.SetString(U"x\U0001F600");
         }),
         1555, {field("Encoding", "6"), "<String> \"120 128512"}},
        {"region and attributes", text_with(TKE_Text, [](TK_Text& t) {
             t.SetString("label");
             const float region[6] = {0, 0, 0, 4, 0, 0};
             t.SetRegion(2, region, 1);
             t.Options |= TK_Text::Attributes_Present;
             t.SetAttributeCount(2);
             t.SetAttributeName(0, "serif");
             TK_Character_Attribute* e = t.GetAttributes();
             e[0].Mask = 0x01 | 0x02 | 0x80;
             e[0].Size = 12;
             e[0].Size_units = 1;
             e[0].Rotation = 90;
             e[1].Mask = 0x04 | 0x20 | 0x40;
             e[1].Vertical_Offset = -0.5f;
             e[1].Vertical_Offset_Unit = 2;
             e[1].Slant = 0.25f;
             e[1].Width_Scale = 1.5f;
         }),
         1555, {field("Options", "0x00000003"), field("Region_Count", "2"), field("Count", "2"), field("Len", "5")}},
        {"attributes before 1210", text_with(TKE_Text, [](TK_Text& t) {
             t.SetString("a");
             const float region[3] = {1, 2, 3};
             t.SetRegion(1, region);
             t.Options |= TK_Text::Attributes_Present;
             t.SetAttributeCount(1);
         }),
         1100, {field("Options", "0x00000001"), field("Region", "1 2 3")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text = hsxtest::check_binary_round_trip(row.make, at(row.version));
        // When a line is missing, the failure message shows that line followed by the whole text.
        for (const std::string& line : row.lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
}

TEST(HsxText, LongTextBefore601HasNoFullLengthLine) {
    // The binary form cannot carry it (one length byte); the text form writes the length whole.
    const std::string long_text(300, 't');
    auto make = text_with(TKE_Text, [&](TK_Text& t) { t.SetString(long_text.c_str()); });
    std::string text = hsxtest::write_text(make, at(600));
    // Length and String must be adjacent, so no Real_Length line may come between them at this
    // version.
    EXPECT_NE(text.find(field("Length", "300") + field("String", long_text)), std::string::npos);
    harness::read_record(harness::bytes(text), 1, [] { return std::make_unique<TK_Text>(); },
                         [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                             // The factory made a TK_Text, so the downcast holds. All 300
                             // characters must come back.
                             EXPECT_EQ(static_cast<TK_Text&>(h).GetString(), long_text);
                         },
                         hsxtest::text(at(600)));
}

TEST(HsxText, HostileTextRecords) {
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    // Every case starts from the same record opening and Position field, so the cases differ only
    // in the fields after it.
    const std::string head = "\t<TKE_Text>\r\n" + field("Position", "0 0 0");
    const std::vector<Case> cases = {
        {"huge length", head + field("Length", "255") + field("Real_Length", "2000000000"), "bad Text length"},
        {"negative length", head + field("Length", "-4"), "bad Text length"},
        {"region of five points",
         head + field("Length", "1") + field("String", "a") + field("Options", "0x00000001") +
             field("Region_Options", "0") + field("Region_Count", "5"),
         "bad Text region count"},
        {"huge attribute count",
         head + field("Length", "1") + field("String", "a") + field("Options", "0x00000002") +
             field("Count", "99999999"),
         "bad Text attribute count"},
    };
    for (const Case& c : cases) {
        hsxtest::ReadResult r = hsxtest::read_text(c.text, [] { return std::make_unique<TK_Text>(); });
        // Each case must end in Error and carry the exact message.
        EXPECT_EQ(r.status, StreamStatus::Error) << c.name;
        EXPECT_EQ(r.error, c.message) << c.name;
    }
}

}  // namespace
