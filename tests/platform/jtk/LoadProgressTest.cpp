// A load tells its caller of its work at bounded intervals, however long the
// stretch between two percentages: a caller that answers stop is heard before
// the load ends, in the text model's reading and in every stage of a JT file's.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/jtk/ModelLoader.h"
#include "platform/jtk/jt/ConrodVariants.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes conrod() { return testsupport::readFile(std::string(KESTRIN_SAMPLE_DIR) + "/conrod.jt"); }

#define NEED_CONROD(bytes) \
    if ((bytes).empty()) GTEST_SKIP() << "conrod.jt not available (run scripts/fetch-sample.sh)"

// The calls a whole load makes of its progress callback.
std::size_t calls(const Bytes& bytes) {
    std::size_t count = 0;
    jtk::loadModel(bytes.data(), bytes.size(), [&](int) {
        ++count;
        return true;
    });
    return count;
}

// A text model of n empty assemblies under one root (five words each), ending
// with a line that is not valid when broken is set.
Bytes textModel(int n, bool broken) {
    std::string text = "jtstandin 1\nnode r assembly \"R\" {";
    for (int i = 0; i < n; ++i) text += " child a" + std::to_string(i);
    text += " }\n";
    for (int i = 0; i < n; ++i) text += "node a" + std::to_string(i) + " assembly \"\" { }\n";
    text += broken ? "node\n" : "root r\n";
    return Bytes(text.begin(), text.end());
}

}  // namespace

// Each stage of a JT load tells the caller once per unit of its work: n more nodes
// read, built or walked inside a part make at least that many more calls.
TEST(LoadProgress, EveryStageOfAJtLoadTellsTheCallerOfItsWork) {
    const Bytes bytes = conrod();
    NEED_CONROD(bytes);
    constexpr std::uint32_t n = 4096;
    struct Case {
        const char* what;
        Bytes file;
        std::size_t extra;  // calls at least beyond the intact file's
    };
    const Case cases[] = {
        {"groups read but never reached", conrodvariants::unreachedGroups(bytes, n, false), n},
        {"groups read and built above the parts", conrodvariants::wideGroup(bytes, n, false, false), 2 * n},
        {"groups read and walked inside a part", conrodvariants::wideGroup(bytes, n, true, false), 2 * n},
    };
    const std::size_t intact = calls(bytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_GE(calls(c.file), intact + c.extra);
    }
}

// Decoding shapes tells the caller once for every kLoadValuesPerUnit values decoded:
// the intact file makes that many calls more than a copy whose every shape segment is
// damaged at its start (the same graph walked, no value decoded, the load failing at
// its end for want of any shape).
TEST(LoadProgress, DecodingShapesTellsTheCallerOfItsWork) {
    const Bytes bytes = conrod();
    NEED_CONROD(bytes);
    std::size_t vertices = 0;
    const jtk::Model model = jtk::loadModel(bytes.data(), bytes.size(), nullptr);
    for (const jtk::Node& node : model.nodes) {
        for (const jtk::ShapeSet& set : node.shapes) {
            for (const jtk::Primitive& p : set.primitives) vertices += p.vertices.size() / 3;
        }
    }
    Bytes undecodable = bytes;
    for (std::size_t i = 0; i < conrodvariants::shapeSegments(bytes).size(); ++i) {
        undecodable = conrodvariants::damagedShape(undecodable, i);
    }
    std::size_t count = 0;
    EXPECT_THROW(jtk::loadModel(undecodable.data(), undecodable.size(),
                                [&](int) {
                                    ++count;
                                    return true;
                                }),
                 jtk::ModelError);
    // conrod's shapes are quantised: each vertex is decoded from an index of its own at least.
    const std::size_t units = vertices / jtk::kLoadValuesPerUnit;
    ASSERT_GT(units, 8u);
    EXPECT_GE(calls(bytes), count + units);
}

// Files whose fault lies at their very end, after long work: a caller that answers stop
// at its first call ends the load before the fault is found.
TEST(LoadProgress, AStopIsAnsweredBeforeALongLoadEnds) {
    const Bytes bytes = conrod();
    struct Case {
        const char* what;
        Bytes file;
        bool needsConrod;
    };
    std::vector<Case> cases{{"text model of 20000 nodes, broken last line", textModel(20000, true), false}};
    if (!bytes.empty()) {
        cases.push_back({"JT: 4096 groups read, then an id used twice",
                         conrodvariants::unreachedGroups(bytes, 4096, true), true});
        cases.push_back({"JT: 4096 groups built above the parts, then a cycle",
                         conrodvariants::wideGroup(bytes, 4096, false, true), true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(jtk::loadModel(c.file.data(), c.file.size(), nullptr), jtk::ModelError);
        std::size_t count = 0;
        EXPECT_THROW(jtk::loadModel(c.file.data(), c.file.size(), [&](int) { return ++count < 2; }),
                     jtk::LoadStopped);
        EXPECT_EQ(count, 2u);
    }
    if (bytes.empty()) GTEST_SKIP() << "conrod.jt not available: only the text model was tried";
}

// The reading of a text model, the bulk of its load, tells the caller every
// kLoadTokensPerUnit words, at 0 percent; the percentage then rises as nodes are linked.
TEST(LoadProgress, ReadingTextTellsTheCallerAtZeroPercent) {
    const Bytes text = textModel(1000, false);
    std::vector<int> seen;
    jtk::loadModel(text.data(), text.size(), [&](int percent) {
        seen.push_back(percent);
        return true;
    });
    // 6 words per node and child link: 6000 words read before the first node is linked.
    const std::size_t zeros = static_cast<std::size_t>(std::count(seen.begin(), seen.end(), 0));
    EXPECT_GE(zeros, 6000 / jtk::kLoadTokensPerUnit);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 100);
}
