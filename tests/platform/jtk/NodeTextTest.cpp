// How messages name a node and quote other text of a file: whole up to kMaxNameInMessage
// bytes; longer, cut where a character starts, with the node's id and the length. How
// many bytes text takes once the package's XML writes it.
#include <gtest/gtest.h>

#include <string>

#include "ostrel/String.h"
#include "platform/jtk/NodeText.h"

namespace {

const std::string kLimit(jtk::kMaxNameInMessage, 'a');

}  // namespace

TEST(NodeText, ANameIsShownWholeOrCutKeepingTheIdAndItsLength) {
    struct Case {
        std::string name, expected;
    };
    // "\xC3\xA9" is one character (e acute) of two bytes: a cut never splits it.
    const std::string split = std::string(jtk::kMaxNameInMessage - 1, 'a') + "\xC3\xA9" + "bc";
    const Case cases[] = {
        {"", "node 7"},
        {"Bracket", "'Bracket'"},
        {kLimit, "'" + kLimit + "'"},
        {kLimit + "b", "'" + kLimit + "...' (node 7, a name of 101 bytes)"},
        {std::string(1000000, 'a'), "'" + kLimit + "...' (node 7, a name of 1000000 bytes)"},
        {split, "'" + kLimit.substr(1) + "...' (node 7, a name of 103 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 20) + " (" + std::to_string(c.name.size()) + " bytes)");
        EXPECT_EQ(jtk::nodeText("7", c.name), c.expected);
    }
    EXPECT_EQ(jtk::nodeText("", ""), "''");
    EXPECT_EQ(jtk::quotedText("Mass", "key"), "'Mass'");
    EXPECT_EQ(jtk::quotedText(std::string(500, 'a'), "key"), "'" + kLimit + "...' (a key of 500 bytes)");
}

// The text budgets count text as the package's XML writes it: each case is measured
// against what the project's XML escaping makes of the text, and a name of control
// characters or accented letters takes eight bytes a character, not one.
TEST(NodeText, TextIsCountedAsTheXmlWriterWritesIt) {
    const std::string cases[] = {
        "Bracket",
        std::string(120, '\x01'),            // control characters: the replacement reference
        "\t\n\r",                            // written as numeric references too
        "<a & \"b\" 'c'>",                   // markup entities
        "\xC3\xA9t\xC3\xA9",                 // two-byte characters
        "\xE2\x82\xAC 5",                    // a three-byte character
        "\xF0\x9F\x94\xA7 wrench",           // beyond 16 bits: one reference of 12 bytes
        "\x7F~ ",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        const Ostrel::DWFString wide(text.c_str());
        const std::size_t written =
            Ostrel::DWFString::EncodeXML(static_cast<const Ostrel::DWFWChar*>(wide), wide.chars() * sizeof(Ostrel::DWFWChar),
                                         nullptr, 0, true) /
            sizeof(Ostrel::DWFWChar);
        EXPECT_EQ(jtk::writtenTextBytes(text), static_cast<double>(written));
    }
    EXPECT_EQ(jtk::writtenTextBytes(std::string(120, '\x01')), 960.0);
    EXPECT_EQ(jtk::writtenTextBytes(""), 0.0);
}
