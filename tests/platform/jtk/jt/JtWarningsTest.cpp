// Warnings of binary JT files that name many elements: each child left out is a unit of
// the load's work, so a long run of them asks the caller as it goes and a stop ends the
// load there; a node's name, however long, shows in them cut to a readable length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/jtk/ModelLoader.h"
#include "platform/jtk/NodeText.h"
#include "platform/jtk/jt/ConrodVariants.h"

namespace {

using conrodvariants::Bytes;
using conrodvariants::danglingGroup;

Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(JtWarnings, AStopAmidALongRunOfWarningsEndsTheLoadThere) {
    const Bytes conrod = readBytes(KESTRIN_SAMPLE_DIR "/conrod.jt");
    if (conrod.empty()) GTEST_SKIP() << "conrod.jt not available (run scripts/fetch-sample.sh)";
    constexpr std::uint32_t kChildren = 20000;
    const Bytes few = danglingGroup(conrod, 1), many = danglingGroup(conrod, kChildren);
    auto asksOf = [](const Bytes& file, std::size_t stopAt, std::size_t& asks) {
        asks = 0;
        return jtk::loadModel(file.data(), file.size(), [&](int) { return ++asks != stopAt; });
    };
    std::size_t base = 0, all = 0;
    EXPECT_EQ(asksOf(few, 0, base).warnings.size(), 1u);
    EXPECT_EQ(asksOf(many, 0, all).warnings.size(), kChildren);
    // Each child left out asks at least once, however few other elements the file has.
    EXPECT_GE(all, base + kChildren);
    // A stop answered half way through them ends the load at that ask.
    std::size_t asks = 0;
    EXPECT_THROW(asksOf(many, base + kChildren / 2, asks), jtk::LoadStopped);
    EXPECT_EQ(asks, base + kChildren / 2);
}

// conrod.jt plus a group named by a string of 1,000,000 characters whose 300 children name
// ids no element has: each warning names the group by the start of its name, its id and
// the name's length, not by the whole name.
TEST(JtWarnings, ReproducedWarningsOfANodeWithAMillionByteNameAreShort) {
    const Bytes bytes = readBytes(std::string(KESTRIN_REPRO_DIR) + "/strwarn-300-1m.jt");
    if (bytes.empty()) GTEST_SKIP() << "strwarn-300-1m.jt not available (kept outside the repository, in ../shared/repro)";
    const jtk::Model model = jtk::loadModel(bytes.data(), bytes.size(), nullptr);
    std::size_t named = 0, longest = 0;
    for (const std::string& w : model.warnings) {
        named += w.find("a name of 1000000 bytes)") != std::string::npos ? 1 : 0;
        longest = std::max(longest, w.size());
    }
    EXPECT_EQ(named, 300u);
    EXPECT_LT(longest, jtk::kMaxNameInMessage + 200) << model.warnings.front().substr(0, 400);
}
