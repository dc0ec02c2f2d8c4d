// The limit on the nodes an import places, at its boundary and far beyond it: the
// count is made as soon as the toolkit knows the tree, before the tree is built, and
// the refusal names the count as exactly as a double holds it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "importer/ImportContext.h"
#include "importer/ImportState.h"
#include "importer/ImportTestSupport.h"
#include "platform/jtk/JtkToolkit.h"
#include "platform/jtk/ModelLoader.h"
#include "platform/jtk/jt/ConrodVariants.h"
#include "support/TestSupport.h"

namespace {

using importtest::codes;
using importtest::filesIn;
using importtest::u16;

// A model placing exactly `placed` nodes from a file of levels + 2 nodes: level i is an
// assembly used 2^i times (each level names the next twice), and one part is a child of
// each level i whose bit is set in placed - (2^levels - 1), so it is used that often.
std::string placing(long long placed, int levels) {
    const long long rest = placed - ((1LL << levels) - 1);
    EXPECT_GE(rest, 0);
    EXPECT_LT(rest, 1LL << levels);
    std::string text = "jtstandin 1\n";
    for (int i = 0; i < levels; ++i) {
        text += "node a" + std::to_string(i) + " assembly \"L" + std::to_string(i) + "\" {";
        if (i + 1 < levels) text += " child a" + std::to_string(i + 1) + " child a" + std::to_string(i + 1);
        if ((rest >> i) & 1) text += " child p";
        text += " }\n";
    }
    return text + "node p part \"P\" { shapes strips { prim v 0 0 0 1 0 0 0 1 0 } }\nroot a0\n";
}

// An assembly that names the next `levels` times over `depth` levels: levels^depth paths.
std::string fan(int levels, int depth) {
    std::string text = "jtstandin 1\n";
    for (int i = 0; i < depth; ++i) {
        text += "node a" + std::to_string(i) + " assembly \"\" {";
        for (int k = 0; k < levels; ++k) text += " child a" + std::to_string(i + 1);
        text += " }\n";
    }
    return text + "node a" + std::to_string(depth) + " part \"P\" { }\nroot a0\n";
}

// A host that answers stop from the first report above 0 on: a load only polls (sending
// 0), so an import it stops has got past its load, whatever the load's polls were.
class StopAfterTheLoad final : public importtest::ProgressOnlyHost {
public:
    HRESULT put_ImportProgress(LONG percent) override {
        pastTheLoad = pastTheLoad || (percent > 0 && percent <= 100);
        return pastTheLoad ? S_FALSE : S_OK;
    }
    bool pastTheLoad = false;
};

class PlacedNodeLimit : public ::testing::Test {
protected:
    void TearDown() override {
        // A cancelled import leaves the continue flag clear: later tests start afresh.
        ImportState::BeginImport(nullptr);
        ImportState::EndImport();
    }
    // One import that the host stops once past the load, so that a model that is not
    // refused ends at once; the import log and codes stay for the test to read.
    HRESULT import(const std::string& model) {
        testsupport::writeFile(dir.file("model.jt"), model);
        host = StopAfterTheLoad();
        ImportState::BeginImport(&host);
        const HRESULT result = RunImport(u16(dir.file("model.jt")), u16(dir.file("out.dwf")));
        ImportState::EndImport();
        return result;
    }
    std::string reason() const {
        return ImportLog::Entries().empty() ? std::string() : ImportLog::Entries().front().second;
    }
    testsupport::TempDir dir, tmp;
    importtest::ScopedTmp tmpVariable{tmp.path()};
    StopAfterTheLoad host;
};

}  // namespace

// The toolkit counts a tree as the import's walks would meet its nodes, on the model it
// read, and refuses beyond the limit it was given.
TEST(PlacedNodeCount, TheToolkitCountsAsTheWalksMeetTheNodes) {
    struct Case {
        const char* model;
        double placed;
    };
    const Case cases[] = {
        {"node p part \"P\" { }\nroot p\n", 1},
        // A child named twice is met twice; an instance leads to what it instances:
        // a, p three times, i, b.
        {"node a assembly \"A\" { child p child p child i }\nnode p part \"P\" { }\n"
         "node i instance \"I\" of b { }\nnode b assembly \"B\" { child p }\nroot a\n",
         6},
        // Nodes of other kinds are not placed and nothing below them is walked.
        {"node a assembly \"A\" { child t }\nnode t type=50 \"T\" { }\nroot a\n", 1},
    };
    testsupport::TempDir dir;
    JtkEntityFactory::init(1, 0, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        testsupport::writeFile(dir.file("m.jt"), std::string("jtstandin 1\n") + c.model);
        for (double limit : {0.0, c.placed, c.placed - 1}) {
            JtkCADImporter* importer = JtkEntityFactory::createCADImporter();
            importer->ref();
            importer->setPlacedNodeLimit(limit);
            JtkHierarchy* root = importer->load(dir.file("m.jt").c_str());
            EXPECT_EQ(importer->placedNodes(), c.placed);
            EXPECT_EQ(root == nullptr, limit > 0 && c.placed > limit) << "limit " << limit;
            importer->unref();
        }
    }
    JtkEntityFactory::fini();
}

// A JT file of many distinct instance nodes: refused on its count before the toolkit
// builds its tree or decodes a shape (its progress never passes what reading the scene
// graph reports).
TEST(PlacedNodeCount, AJtFileBeyondTheLimitIsRefusedBeforeItsTreeIsBuilt) {
    const std::vector<unsigned char> bytes = testsupport::readFile(std::string(KESTRIN_SAMPLE_DIR) + "/conrod.jt");
    if (bytes.empty()) GTEST_SKIP() << "conrod.jt not available (run scripts/fetch-sample.sh)";
    const std::vector<unsigned char> wide = conrodvariants::wideGroup(bytes, 3000, false, false);
    const double intact = jtk::countPlacedNodes(jtk::loadModel(bytes.data(), bytes.size(), nullptr));
    std::vector<int> seen;
    double told = 0;
    EXPECT_THROW(jtk::loadModel(
                     wide.data(), wide.size(),
                     [&](int percent) {
                         seen.push_back(percent);
                         return true;
                     },
                     [&](double placed) {
                         told = placed;
                         return placed <= 3000;
                     }),
                 jtk::PlacementRefused);
    EXPECT_EQ(told, intact + 3001);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 10) << "no node built, no shape decoded";
}

// Exactly the limit is taken and one node more is refused, at the load. The host stops
// the import at its first report after the load, so a model that is not refused ends as
// a cancel there instead of publishing two million nodes.
TEST_F(PlacedNodeLimit, ExactlyTheLimitIsTakenAndOneMoreIsRefusedAtTheLoad) {
    const long long limit = static_cast<long long>(kMaxPlacedNodes);
    ASSERT_EQ(limit, 2000000);
    struct Case {
        long long placed;
        bool refused;
    };
    for (const Case& c : {Case{limit + 1, true}, Case{limit, false}}) {
        SCOPED_TRACE(c.placed);
        EXPECT_EQ(import(placing(c.placed, 20)), E_FAIL);
        EXPECT_NE(host.pastTheLoad, c.refused);
        EXPECT_EQ(ImportState::Continue(), c.refused) << "a refusal, else a cancel";
        if (c.refused) {
            EXPECT_EQ(codes(), std::vector<int>{kImportThrew});
            ASSERT_EQ(ImportLog::Entries().size(), 1u);
            EXPECT_EQ(ImportLog::Entries()[0].first, kImportLogReason);
            EXPECT_EQ(reason(), "model.jt: the model places 2000001 nodes, more than the 2000000 an import takes");
        } else {
            EXPECT_TRUE(codes().empty());
        }
        EXPECT_TRUE(filesIn(tmp.path()).empty());
        EXPECT_FALSE(importtest::exists(dir.file("out.dwf")));
    }
}

// Counts a double no longer holds exactly are given as what they are; the sentence always
// ends with the limit.
TEST_F(PlacedNodeLimit, TheRefusalGivesCountsOfAnySizeWhole) {
    struct Case {
        int levels, depth;
        const char* count;
    };
    const Case cases[] = {
        {2, 30, "2147483647"},                   // 2^31 - 1 assemblies and 2^30 uses of the part
        {2, 52, "9007199254740991"},             // 2^53 - 1, the last count held exactly
        {2, 72, "about 9.4e21"},                 // 2^73 - 1
        {2, 990, "about 2.1e298"},               // the 990-level chain
        {1000, 200, "over 1e308"},               // beyond what a double holds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        ASSERT_EQ(import(fan(c.levels, c.depth)), E_FAIL);
        EXPECT_FALSE(host.pastTheLoad);
        EXPECT_EQ(reason(), std::string("model.jt: the model places ") + c.count +
                                " nodes, more than the 2000000 an import takes");
    }
    EXPECT_EQ(PlacedNodesText(2000000), "2000000");
    EXPECT_EQ(PlacedNodesText(9007199254740992.0), "about 9e15");
}
