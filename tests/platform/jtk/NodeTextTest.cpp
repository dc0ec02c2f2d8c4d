// How messages name a node and quote other text of a file: whole up to kMaxNameInMessage
// bytes; longer, cut where a character starts, with the node's id and the length.
#include <gtest/gtest.h>

#include <string>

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
