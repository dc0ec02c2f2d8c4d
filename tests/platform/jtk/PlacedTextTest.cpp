// The text a text model's placed nodes carry into an import is counted as a JT
// file's is: each node's name, property keys and text values once for every time
// it is placed, and the root's name once more for every other node.
#include <gtest/gtest.h>

#include <string>

#include "platform/jtk/Model.h"
#include "platform/jtk/ModelLoader.h"

namespace {

// An assembly "A" naming part p 32 times; the part's name is `length` bytes and it
// has one text property k=v: 32 * (length + 2) + 1 bytes, and "A" once more for p.
std::string model(std::size_t length) {
    std::string text = "jtstandin 1\nnode a assembly \"A\" {";
    for (int i = 0; i < 32; ++i) text += " child p";
    return text + " }\nnode p part \"" + std::string(length, 'x') + "\" { property text \"k\" \"v\" }\nroot a\n";
}

double carried(std::size_t length) { return 32.0 * static_cast<double>(length + 2) + 2; }

}  // namespace

TEST(PlacedText, ATextModelIsCountedAtTheBudget) {
    // The model's size grows with the name, the text 32 times as fast.
    std::size_t length = 1000;
    for (int round = 0; round < 4; ++round) {
        length = static_cast<std::size_t>((jtk::textLimit(model(length).size(), 33) - 66) / 32);
    }
    while (carried(length) > jtk::textLimit(model(length).size(), 33)) --length;
    while (carried(length + 1) <= jtk::textLimit(model(length + 1).size(), 33)) ++length;

    const std::string under = model(length);
    const jtk::Model loaded =
        jtk::loadModel(reinterpret_cast<const unsigned char*>(under.data()), under.size(), nullptr);
    EXPECT_EQ(jtk::countPlacements(loaded, under.size()).text, carried(length));

    // Counted as far as p: the root's name once more for it is not reached.
    const std::string over = model(length + 1);
    try {
        jtk::loadModel(reinterpret_cast<const unsigned char*>(over.data()), over.size(), nullptr);
        ADD_FAILURE() << "loaded";
    } catch (const jtk::ModelError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "node 'p': placed 32 times, it carries " + std::to_string(32 * (length + 3)) +
                      " bytes of names and properties into the import; the placed nodes would carry at least " +
                      std::to_string(1 + 32 * (length + 3)) + ", more than the " +
                      std::to_string(static_cast<long long>(jtk::textLimit(over.size(), 33))) + " a file of " +
                      std::to_string(over.size()) + " bytes placing 33 nodes may carry");
    }
}

// Names are counted as the package's XML writes them: an accented letter (two bytes
// in the file) takes a reference of 8 bytes, a markup character its entity.
TEST(PlacedText, ATextModelsTextIsCountedAsItWillBeWritten) {
    const struct {
        std::string name;
        double written;
    } cases[] = {
        {"Wheel", 5},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 80},
        {"a&b", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = "jtstandin 1\nnode a assembly \"A\" { child p child p }\nnode p part \"" + c.name +
                                 "\" { }\nroot a\n";
        const jtk::Model loaded =
            jtk::loadModel(reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr);
        // "A" once, the part's name for each of its two places, "A" once more for the part.
        EXPECT_EQ(jtk::countPlacements(loaded, text.size()).text, 2 + 2 * c.written);
    }
}
