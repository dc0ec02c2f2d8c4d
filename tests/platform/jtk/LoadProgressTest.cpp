// A load charges its work to the current work meter as it goes, however long the
// stretch between two percentages: a program that answers the meter's ask with stop is
// heard before the load ends, in the text model's reading and in every stage of a JT
// file's; the percentages told rise to 100.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/jtk/ModelLoader.h"
#include "platform/jtk/WorkUnits.h"
#include "platform/jtk/jt/ConrodVariants.h"
#include "support/MeteredWork.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes conrod() { return testsupport::readFile(std::string(KESTRIN_SAMPLE_DIR) + "/conrod.jt"); }

#define NEED_CONROD(bytes) \
    if ((bytes).empty()) GTEST_SKIP() << "conrod.jt not available (run scripts/fetch-sample.sh)"

// The units a whole load charges (a load that fails charges what it did before).
double units(const Bytes& bytes) {
    testsupport::MeteredWork work;
    try {
        jtk::loadModel(bytes.data(), bytes.size(), nullptr);
    } catch (const jtk::ModelError&) {
    }
    return work.spent();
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

// conrod.jt whose shape-holding group inside its part names, `names` times over, the top of
// a fan of `levels` levels of groups (two child groups each, one of them translated, both
// holding the next level): the part's walk would keep 2^(levels+1) placements, so its shapes
// are left out once its nodes are ordered, and ordering them follows every one of the names.
Bytes namedFan(const Bytes& file, int levels, std::uint32_t names) {
    using namespace conrodvariants;
    const Graph g = readGraph(file);
    const Bytes& plain = g.plain;
    auto level = [](int i) { return static_cast<std::uint32_t>(200000 + 3 * i); };
    Bytes added;
    auto add = [&added](const Bytes& e) { added.insert(added.end(), e.begin(), e.end()); };
    for (int i = 0; i < levels; ++i) {
        const std::uint32_t next = level(i + 1), attribute = static_cast<std::uint32_t>(300000 + i);
        add(groupElement(level(i), {}, {level(i) + 1, level(i) + 2}));
        add(groupElement(level(i) + 1, {attribute}, {next}));
        add(groupElement(level(i) + 2, {}, {next}));
        add(transformElement(attribute, 12, 1.0f));
    }
    add(groupElement(level(levels), {}, {}));
    Bytes graph(plain.begin(), plain.begin() + g.childrenAt);
    append32(graph, names);
    for (std::uint32_t i = 0; i < names; ++i) append32(graph, level(0));
    graph.insert(graph.end(), plain.begin() + g.childrenAt + 4 + 4 * g.childCount, plain.begin() + g.endOfGraph);
    put32(graph, g.target, static_cast<std::uint32_t>(get32(plain, g.target) + 4 * names - 4 * g.childCount));
    graph.insert(graph.end(), added.begin(), added.end());
    graph.insert(graph.end(), plain.begin() + g.endOfGraph, plain.end());
    return withGraph(file, graph);
}

}  // namespace

// Ordering a part's nodes before its walk charges every name it follows: a stop asked while
// they are followed ends the load there, before the part's shapes are left out for the
// placements its walk would keep.
TEST(LoadProgress, AStopWhileAPartsNodesAreOrderedEndsTheLoadThere) {
    const Bytes bytes = conrod();
    NEED_CONROD(bytes);
    const Bytes file = namedFan(bytes, 20, 100000);
    std::size_t asksAtCount = 0, asks = 0;
    {
        testsupport::MeteredWork work;
        const jtk::Model model = jtk::loadModel(file.data(), file.size(), nullptr, [&](double) {
            asksAtCount = work.asks();
            return true;
        });
        // The part's shapes are left out; the rest loads.
        bool warned = false;
        for (const std::string& warning : model.warnings) {
            warned = warned || warning.find("its shapes were left out") != std::string::npos;
        }
        EXPECT_TRUE(warned);
        asks = work.asks();
    }
    // A name followed is a node's work: the names alone make this many asks.
    const std::size_t ordering = 100000 * static_cast<std::size_t>(jtk::kUnitsPerNode) /
                                 static_cast<std::size_t>(Ostrel::DWFWorkMeter::kUnitsPerClockRead);
    ASSERT_GE(asks, asksAtCount + ordering) << asksAtCount;
    testsupport::MeteredWork stopping(asksAtCount + ordering / 2);
    EXPECT_THROW(jtk::loadModel(file.data(), file.size(), nullptr), jtk::LoadStopped);
    EXPECT_EQ(stopping.asks(), asksAtCount + ordering / 2);
}

// Each stage of a JT load charges its work: n more nodes read, built or walked inside a
// part charge at least a node's units each.
TEST(LoadProgress, EveryStageOfAJtLoadTellsTheCallerOfItsWork) {
    const Bytes bytes = conrod();
    NEED_CONROD(bytes);
    constexpr std::uint32_t n = 4096;
    struct Case {
        const char* what;
        Bytes file;
        std::size_t extra;  // nodes' work at least beyond the intact file's
    };
    const Case cases[] = {
        {"groups read but never reached", conrodvariants::unreachedGroups(bytes, n, false), n},
        {"groups read and built above the parts", conrodvariants::wideGroup(bytes, n, false, false), 2 * n},
        {"groups read and walked inside a part", conrodvariants::wideGroup(bytes, n, true, false), 2 * n},
    };
    const double intact = units(bytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_GE(units(c.file), intact + static_cast<double>(c.extra) * jtk::kUnitsPerNode);
    }
}

// Decoding shapes charges every value decoded: the intact file charges that many units
// more than a copy whose every shape segment is damaged at its start (the same graph
// walked, no value decoded, the load failing at its end for want of any shape).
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
    EXPECT_THROW(jtk::loadModel(undecodable.data(), undecodable.size(), nullptr), jtk::ModelError);
    // conrod's shapes are quantised: each vertex is decoded from an index of its own at least.
    ASSERT_GT(vertices, 8192u);
    EXPECT_GE(units(bytes), units(undecodable) + static_cast<double>(vertices) * jtk::kUnitsPerDecodedValue);
}

// Files whose fault lies at their very end, after long work: a program that answers the
// meter's first ask with stop ends the load there, before the fault is found, and the load
// charges no more than one clock reading's worth after it.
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
        testsupport::MeteredWork work(1);
        EXPECT_THROW(jtk::loadModel(c.file.data(), c.file.size(), nullptr), jtk::LoadStopped);
        EXPECT_EQ(work.asks(), 1u);
        EXPECT_LE(work.spentAfterStop(), Ostrel::DWFWorkMeter::kUnitsPerClockRead);
    }
    if (bytes.empty()) GTEST_SKIP() << "conrod.jt not available: only the text model was tried";
}

// The reading of a text model, the bulk of its load, charges every word; the percentage
// rises as nodes are linked.
TEST(LoadProgress, ReadingTextChargesEveryWord) {
    const Bytes text = textModel(1000, false);
    std::vector<int> seen;
    testsupport::MeteredWork work;
    jtk::loadModel(text.data(), text.size(), [&](int percent) {
        seen.push_back(percent);
        return true;
    });
    // 6 words per node and child link: 6000 words read before the first node is linked.
    EXPECT_GE(work.spent(), 6000 * jtk::kUnitsPerTextWord);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 100);
}
