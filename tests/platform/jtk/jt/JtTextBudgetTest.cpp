// The text a JT file's placed nodes carry into an import (names, property keys
// and text values, each once for every time its node is placed, and the root's
// name once more for every other node placed) is counted against a budget in
// proportion to the file, as soon as the scene graph is read: a file beyond it is
// refused, naming the node that carries the most.
#include <gtest/gtest.h>

#include "support/MeteredWork.h"

#include <functional>
#include <string>
#include <vector>

#include "platform/jtk/Model.h"
#include "platform/jtk/jt/JtLoader.h"
#include "platform/jtk/jt/JtPropertyFiles.h"

namespace {

std::vector<unsigned char> bytesOf(const jtprops::File& file) {
    const std::vector<std::uint8_t> b = file.bytes();
    return std::vector<unsigned char>(b.begin(), b.end());
}

struct Load {
    bool loaded = false;
    std::string refusal;  // the ModelError's message
    jtk::Model model;
    jtk::JtLoadCounts counts;
};

Load load(const std::vector<unsigned char>& bytes, const jtk::LoadProgress& progress = [](int) { return true; },
          const jtk::PlacementCheck& placements = [](double) { return true; }) {
    static const jtk::JtModelLoader loader;
    Load out;
    try {
        out.model = loader.load(bytes.data(), bytes.size(), progress, placements, out.counts);
        out.loaded = true;
    } catch (const jtk::ModelError& e) {
        out.refusal = e.what();
    }
    return out;
}

// One kind of text in a file, made `length` bytes long: the file's placed nodes
// carry perByte * length + besides bytes of text, and the node carrying most of it
// is `node`, placed `uses` times; the file places `placed` nodes.
struct Kind {
    const char* what;
    double placed, perByte, besides;
    const char* node;
    const char* uses;
    std::function<void(jtprops::File&, const std::string& text)> make;
};

std::vector<unsigned char> fileOf(const Kind& kind, std::size_t length) {
    jtprops::File file(9);
    kind.make(file, std::string(length, 'x'));
    return bytesOf(file);
}

}  // namespace

// Each kind of text is counted as often as the import copies it: just under the
// budget the file loads (the count exact), just over it is refused with the node
// named. The budget is kTextBytesPerFileByte per byte of the (compressed) file,
// kTextBytesPerPlacedNode per placed node and kTextBytesAnyFile besides; the
// longest text here is about a million bytes.
TEST(JtTextBudget, EachKindOfTextIsCountedAsOftenAsItIsCopied) {
    const Kind kinds[] = {
        // JT_PROP_NAME and the text as a property, and the text again as the name.
        {"a node's name", 2, 2, 12, "node 2", "placed 1 time,",
         [](jtprops::File& f, const std::string& s) {
             f.groups(1).table(2, {{f.text("JT_PROP_NAME"), f.text(s)}});
         }},
        {"a property's key", 2, 1, 1, "node 2", "placed 1 time,",
         [](jtprops::File& f, const std::string& s) { f.groups(1).table(2, {{f.text(s), f.text("v")}}); }},
        {"a property's text value", 2, 1, 1, "node 2", "placed 1 time,",
         [](jtprops::File& f, const std::string& s) { f.groups(1).table(2, {{f.text("k"), f.text(s)}}); }},
        {"a meta data property's text value", 4, 3, 3, "node 2", "placed 3 times,",
         [](jtprops::File& f, const std::string& s) {
             const std::size_t meta = f.meta({{"k", 1, s, 0, 0.0f}});
             f.groups(1).uses(3).table(2, {{f.text("JT_LLPROP_METADATA"), f.metaReference(meta)}});
         }},
        {"a named node placed three times", 4, 6, 36, "node 2", "placed 3 times,",
         [](jtprops::File& f, const std::string& s) {
             f.groups(1).uses(3).table(2, {{f.text("JT_PROP_NAME"), f.text(s)}});
         }},
        // Each of the three groups may be written once under the root's name.
        {"the root's name", 4, 5, 12, "node 1", "placed 1 time,",
         [](jtprops::File& f, const std::string& s) {
             f.groups(3).table(1, {{f.text("JT_PROP_NAME"), f.text(s)}});
         }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        auto text = [&](std::size_t length) { return kind.perByte * static_cast<double>(length) + kind.besides; };
        auto limit = [&](std::size_t fileBytes) { return jtk::textLimit(fileBytes, kind.placed); };
        // Text that fills the budget: the compressed file hardly grows with it.
        std::size_t length = 1000;
        std::vector<unsigned char> bytes;
        for (int round = 0; round < 4; ++round) {
            bytes = fileOf(kind, length);
            length = static_cast<std::size_t>((limit(bytes.size()) - kind.besides) / kind.perByte);
        }
        for (bytes = fileOf(kind, length); text(length) > limit(bytes.size());) bytes = fileOf(kind, --length);

        const Load under = load(bytes);
        ASSERT_TRUE(under.loaded) << under.refusal;
        EXPECT_EQ(under.counts.placedText, text(length));

        std::size_t longer = length + 1;
        std::vector<unsigned char> over = fileOf(kind, longer);
        while (text(longer) <= limit(over.size())) over = fileOf(kind, ++longer);
        ASSERT_LT(longer, length + 100) << "just over";
        const Load refused = load(over);
        ASSERT_FALSE(refused.loaded);
        EXPECT_EQ(refused.refusal.rfind("JT: ", 0), 0u) << refused.refusal;
        EXPECT_NE(refused.refusal.find(kind.node), std::string::npos) << refused.refusal;
        EXPECT_NE(refused.refusal.find(kind.uses), std::string::npos) << refused.refusal;
        EXPECT_NE(refused.refusal.find(" bytes of names and properties into the import; the placed nodes would carry "
                                       "at least "),
                  std::string::npos)
            << refused.refusal;
        EXPECT_NE(refused.refusal.find(", more than the " + std::to_string(static_cast<long long>(
                                                                limit(over.size()))) +
                                       " a file of " + std::to_string(over.size()) + " bytes placing " +
                                       std::to_string(static_cast<int>(kind.placed)) + " nodes may carry"),
                  std::string::npos)
            << refused.refusal;
    }
}

// One string of a million characters (a kilobyte compressed) as the key and value
// of a property of 100 groups, or the name of one group placed 100 times: 200 MB
// of package XML from a 1 KB file. Refused as soon as the text passes the budget,
// before the rest is looked at.
TEST(JtTextBudget, OneLongStringGivenToManyNodesIsRefused) {
    for (const char* kind : {"property of 100 groups", "name of a group placed 100 times"}) {
        SCOPED_TRACE(kind);
        const jtprops::File file = jtprops::oneLongStringFile(kind[0] == 'p');
        const std::vector<unsigned char> bytes = bytesOf(file);
        ASSERT_LT(bytes.size(), 4096u);
        const Load refused = load(bytes);
        ASSERT_FALSE(refused.loaded);
        EXPECT_NE(refused.refusal.find("bytes of names and properties into the import"), std::string::npos)
            << refused.refusal;
        // The count ends with the node that passes the budget: the first group, or
        // the one placed 100 times.
        EXPECT_EQ(refused.counts.placedText, kind[0] == 'p' ? 2000000.0 : 100 * 2000012.0);
    }
}

// A long key that one node repeats under many values is kept once, but each
// repeat is looked at while the node's properties merge: those looks count too,
// against twice the budget.
TEST(JtTextBudget, ARepeatedLongKeyIsLookedAtWithinTheBudget) {
    jtprops::File file(9);
    const std::int32_t key = file.text(std::string(100000, 'k'));
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
    for (int i = 0; i < 1000; ++i) pairs.emplace_back(key, file.text(std::to_string(i)));
    file.groups(1).table(2, pairs);
    const std::vector<unsigned char> bytes = bytesOf(file);
    const Load refused = load(bytes);
    ASSERT_FALSE(refused.loaded);
    const long long limit = 2 * static_cast<long long>(jtk::textLimit(bytes.size(), 2));
    EXPECT_EQ(refused.refusal, "JT: node 2: the keys of the nodes' properties pass " +
                                   std::to_string(limit / 100000 * 100000 + 100000) + " bytes, more than the " +
                                   std::to_string(limit) + " a file of " + std::to_string(bytes.size()) +
                                   " bytes and its placed nodes may carry");
}

// The count charges the work meter as it goes: a stop asked for once the tree is known
// ends the load during the count, before a file whose text passes the budget is
// refused for it.
TEST(JtTextBudget, AStopIsAnsweredWhileTheTextIsCounted) {
    jtprops::File file(9);
    file.groups(2000);
    const std::int32_t key = file.text("k"), value = file.text(std::string(1000, 'v'));
    for (std::int32_t node = 2; node < 2002; ++node) file.table(node, {{key, value}});
    const std::vector<unsigned char> bytes = bytesOf(file);
    ASSERT_FALSE(load(bytes).loaded) << "the text passes the budget";
    bool known = false;
    static const jtk::JtModelLoader loader;
    jtk::JtLoadCounts counts;
    testsupport::MeteredWork work;
    EXPECT_THROW(loader.load(
                     bytes.data(), bytes.size(), [](int) { return true; },
                     [&](double) {
                         // The program asks to stop now: the meter's next ask answers it.
                         known = true;
                         work.meter().stop();
                         return true;
                     },
                     counts),
                 jtk::LoadStopped);
    EXPECT_TRUE(known);
}
