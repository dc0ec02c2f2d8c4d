#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "importer/ImportContext.h"
#include "importer/ImportProgress.h"
#include "importer/ImportState.h"
#include "importer/ImportTestSupport.h"
#include "platform/jtk/JtkToolkit.h"
#include "support/TestSupport.h"

namespace {

using importtest::RecordingHost;

// Walks a tree as the counting walk does: a frame per assembly, a step per part.
bool countingWalk(JtkHierarchy* node, CImportProgress& progress) {
    if (node->typeID() == 35) {
        auto* assembly = static_cast<JtkAssembly*>(node);
        progress.PushFrame(assembly->numChildren());
        for (int i = 0; i < assembly->numChildren(); ++i) {
            JtkHierarchy* child = nullptr;
            assembly->getChild(i, child);
            if (!countingWalk(child, progress)) return false;
        }
        ImportState::StoreContinue(progress.PopFrame());
    } else if (node->typeID() == 36) {
        ImportState::StoreContinue(progress.Step());
    }
    return ImportState::Continue();
}

// An assembly of twelve parts and a last child, an assembly of two parts. Counting, the
// last child's parts add up to a little more than its one share of the root's frame, and
// in percent: its end restores the frame and steps to 14 after its parts showed 15.
std::string modelWhoseAssemblyEndLandsLower() {
    std::string model = "jtstandin 1\nnode a assembly \"A\" {";
    for (int i = 0; i < 12; ++i) model += " child p" + std::to_string(i);
    model += " child b }\nnode b assembly \"B\" { child q0 child q1 }\n";
    for (int i = 0; i < 12; ++i) model += "node p" + std::to_string(i) + " part \"P" + std::to_string(i) + "\" { }\n";
    model += "node q0 part \"Q0\" { }\nnode q1 part \"Q1\" { }\nroot a\n";
    return model;
}

// The percentages a step sends, computed with the same double operations.
long shown(double total) { return static_cast<long>(std::min(std::max(total, 0.0), 1.0) * 100.0); }

}  // namespace

TEST(ImportProgress, CountingWalkReportsForSmallModels) {
    struct Case {
        const char* model;
        std::vector<long> expected;  // after Start's 0 and the load's polls
    };
    const Case cases[] = {
        // A root that is a single part.
        {"node p part \"P\" { }\nroot p\n", {15}},
        // An assembly of three parts: 5, 10, 15, then its end restores 0 and steps 0.15.
        {"node a assembly \"A\" { child p child q child r }\nnode p part \"P\" { }\n"
         "node q part \"Q\" { }\nnode r part \"R\" { }\nroot a\n",
         {5, 10, 15, 15}},
        // Nested: a sub-assembly's children share one of the root's two steps, and an
        // empty assembly steps its parent's increment once.
        {"node a assembly \"A\" { child b child e }\nnode b assembly \"B\" { child p child q }\n"
         "node e assembly \"E\" { }\nnode p part \"P\" { }\nnode q part \"Q\" { }\nroot a\n",
         {shown(0.15 / 2 / 2), shown(0.15 / 2 / 2 + 0.15 / 2 / 2), shown(0.15 / 2),
          shown(0.15 / 2 + 0.15 / 2), 15}},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        testsupport::writeFile(dir.file("m.jt"), std::string("jtstandin 1\n") + c.model);
        RecordingHost host;
        ImportState::BeginImport(&host);
        JtkEntityFactory::init(1, 0, nullptr);
        CImportProgress progress;
        progress.Start(&host);
        JtkCADImporter* importer = JtkEntityFactory::createCADImporter();
        importer->ref();
        importer->setLoadCallback(&OnLoadProgress);
        JtkHierarchy* root = importer->load(dir.file("m.jt").c_str());
        ASSERT_NE(root, nullptr);
        root->ref();
        importer->unref();
        const std::size_t beforeWalk = host.reports.size();
        progress.SetFrame(0.0, 0.15, 0.15);
        EXPECT_TRUE(countingWalk(root, progress));
        root->unref();
        JtkEntityFactory::fini();
        progress.Finish();
        ImportState::EndImport();

        // Start sends 0; the load polls (sending 0) once per changed value, one per node here.
        std::vector<long> expected(beforeWalk, 0);
        EXPECT_GE(beforeWalk, 2u);
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        expected.push_back(100);
        expected.push_back(101);
        EXPECT_EQ(host.reports, expected);
        EXPECT_EQ(host.references, 1u) << "the manager is released when the import ends";
    }
}

TEST(ImportProgress, PublishFramesAndClamping) {
    RecordingHost host;
    ImportState::BeginImport(&host);
    CImportProgress progress;
    progress.Start(&host);
    // With a tessellated copy, three parts: the notes' 66, 83, 99 come from doubles.
    progress.SetFrame(0.5, 0.5, 0.5 / 3);
    for (int i = 0; i < 3; ++i) progress.Step();
    // Rounding over many parts may carry the total past 1: shown as 100, kept as is.
    progress.SetFrame(0.95, 0.1, 0.1);
    progress.Step();
    EXPECT_GT(progress.Total(), 1.0);
    progress.Finish();
    EXPECT_FALSE(progress.Started());
    progress.Finish();  // not started: nothing more
    // The total grows by repeated addition, so the expected values do too.
    std::vector<long> expected{0};
    double total = 0.5;
    for (int i = 0; i < 3; ++i) expected.push_back(shown(total += 0.5 / 3));
    expected.insert(expected.end(), {100, 100, 101});
    EXPECT_EQ(host.reports, expected);
    EXPECT_EQ(host.reports[3], 99);
    ImportState::EndImport();
}

// A lower value sent by the import's own walk: the host sees the highest so far again.
TEST(ImportProgress, AnImportThatStepsBackShowsTheHighestSoFar) {
    testsupport::TempDir dir, tmp;
    const importtest::ScopedTmp tmpVariable(tmp.path());
    testsupport::writeFile(dir.file("m.jt"), modelWhoseAssemblyEndLandsLower());
    // The walk itself goes back: the sub-assembly's parts reach 15, its end 14 (the same
    // double operations as the counting walk's).
    const double increment = 0.15 / 13;
    double total = 0.0;
    for (int i = 0; i < 12; ++i) total += increment;
    const double frame = total;
    for (int i = 0; i < 2; ++i) total += increment / 2;
    ASSERT_EQ(shown(total), 15);
    ASSERT_EQ(shown(frame + increment), 14) << "the model no longer steps back";

    RecordingHost host;
    ImportState::BeginImport(&host);
    EXPECT_EQ(RunImport(importtest::u16(dir.file("m.jt")), importtest::u16(dir.file("out.dwf"))), S_OK);
    ImportState::EndImport();
    ASSERT_FALSE(host.reports.empty());
    EXPECT_EQ(host.reports.back(), 101);
    EXPECT_TRUE(std::is_sorted(host.reports.begin(), host.reports.end()))
        << ::testing::PrintToString(host.reports);
    EXPECT_NE(std::find(host.reports.begin(), host.reports.end(), 15), host.reports.end());
}

TEST(ImportProgress, CancelClearsTheContinueFlagForGood) {
    RecordingHost host;
    host.stopFrom = 3;
    ImportState::BeginImport(&host);
    CImportProgress progress;
    progress.Start(&host);               // report 1; its answer is not looked at
    progress.SetFrame(0.0, 1.0, 0.25);
    ImportState::StoreContinue(progress.Step());  // report 2: go on
    EXPECT_TRUE(ImportState::Continue());
    ImportState::StoreContinue(progress.Step());  // report 3: stop
    EXPECT_FALSE(ImportState::Continue());
    host.stopFrom = 0;  // a later go-on does not undo the request
    ImportState::StoreContinue(progress.Step());
    PollHostForCancel();
    EXPECT_FALSE(ImportState::Continue());
    EXPECT_EQ(OnLoadProgress(0, 50), kJtkCallbackStop);
    EXPECT_EQ(OnPartExported(nullptr), kJtkCallbackStop);
    // A new import starts with the flag set again.
    ImportState::BeginImport(&host);
    EXPECT_TRUE(ImportState::Continue());
    ImportState::EndImport();
}

TEST(ImportProgress, LoadCallbackPollsOnlyOnChangedValues) {
    RecordingHost host;
    ImportState::BeginImport(&host);
    CImportProgress progress;
    progress.Start(&host);
    const int values[] = {0, 10, 10, 20, 20, 20, 100};
    for (int value : values) EXPECT_EQ(OnLoadProgress(0, value), kJtkCallbackGoOn);
    EXPECT_EQ(host.reports, (std::vector<long>{0, 0, 0, 0}));  // Start, then 10, 20, 100
    // A host that answers stop during the load: the callback answers stop.
    host.stopFrom = static_cast<int>(host.reports.size()) + 1;
    EXPECT_EQ(OnLoadProgress(0, 30), kJtkCallbackStop);
    EXPECT_FALSE(ImportState::Continue());
    ImportState::EndImport();
}

TEST(ImportProgress, ExportCallbackStepsTheSlotsProgress) {
    RecordingHost host;
    ImportState::BeginImport(&host);
    CImportProgress progress;
    progress.Start(&host);
    progress.SetFrame(0.15, 0.35, 0.35 / 2);
    ImportState::SetCallbackProgress(&progress);
    EXPECT_EQ(OnPartExported(nullptr), kJtkCallbackGoOn);
    EXPECT_EQ(OnPartExported(nullptr), kJtkCallbackGoOn);
    double total = 0.15;
    const long first = shown(total += 0.35 / 2);
    const long second = shown(total += 0.35 / 2);
    EXPECT_EQ(host.reports, (std::vector<long>{0, first, second}));
    EXPECT_EQ(second, 49);  // 0.15 + 0.175 + 0.175 falls just short of 0.5
    ImportState::EndImport();
}

TEST(ImportProgress, NoManagerSendsNothingAndNeverStops) {
    for (bool nullHost : {true, false}) {
        RecordingHost host;
        host.withManager = false;
        host.stopFrom = 1;
        IUnknown* parent = nullHost ? nullptr : &host;
        ImportState::BeginImport(parent);
        CImportProgress progress;
        progress.Start(parent);
        progress.SetFrame(0.0, 1.0, 0.5);
        EXPECT_TRUE(progress.Step());
        PollHostForCancel();
        EXPECT_EQ(OnLoadProgress(0, 40), kJtkCallbackGoOn);
        EXPECT_TRUE(ImportState::Continue());
        progress.Finish();
        EXPECT_TRUE(host.reports.empty());
        ImportState::EndImport();
    }
}

TEST(ImportProgress, ErrorCodeListKeepsNineCodes) {
    ImportState::BeginImport(nullptr);
    for (int code = 100; code < 112; ++code) ErrorCodeList::Push(code);
    EXPECT_EQ(ErrorCodeList::Count(), ErrorCodeList::kMaxCodes);
    EXPECT_EQ(ErrorCodeList::Code(0), 100);
    EXPECT_EQ(ErrorCodeList::Code(8), 108);
    ImportState::BeginImport(nullptr);
    EXPECT_EQ(ErrorCodeList::Count(), 0);
    ImportState::EndImport();
}
