// Warnings of binary JT files that name many elements: each child left out is charged to
// the work meter, so a long run of them asks the program as it goes and a stop ends the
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
#include "platform/jtk/WorkUnits.h"
#include "platform/jtk/jt/ConrodVariants.h"
#include "support/MeteredWork.h"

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
    struct Run {
        std::size_t asks;
        double units;
    };
    auto run = [](const Bytes& file, std::size_t warnings) {
        testsupport::MeteredWork work;
        EXPECT_EQ(jtk::loadModel(file.data(), file.size(), nullptr).warnings.size(), warnings);
        return Run{work.asks(), work.spent()};
    };
    const Run base = run(few, 1), all = run(many, kChildren);
    // Each child left out is charged a node's work at least, however few other elements the
    // file has, and the meter asks as they are.
    EXPECT_GE(all.units, base.units + kChildren * jtk::kUnitsPerNode);
    EXPECT_GE(all.asks, base.asks + kChildren * jtk::kUnitsPerNode / Ostrel::DWFWorkMeter::kUnitsPerClockRead);
    // A stop answered half way through them ends the load at that ask.
    const std::size_t stopAt = base.asks + (all.asks - base.asks) / 2;
    testsupport::MeteredWork stopping(stopAt);
    EXPECT_THROW(jtk::loadModel(many.data(), many.size(), nullptr), jtk::LoadStopped);
    EXPECT_EQ(stopping.asks(), stopAt);
    EXPECT_LE(stopping.spentAfterStop(), Ostrel::DWFWorkMeter::kUnitsPerClockRead);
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
