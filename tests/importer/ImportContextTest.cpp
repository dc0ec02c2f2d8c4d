// The import context over models of the toolkit layer: what the counting walk
// learns, the progress the host sees, the codes of each failure, cancels, and
// that no temporary file outlives an import.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "importer/ImportContext.h"
#include "importer/ImportState.h"
#include "importer/ImportTestSupport.h"
#include "platform/jtk/JtkToolkit.h"
#include "platform/jtk/jt/ConrodVariants.h"
#include "support/MeteredWork.h"
#include "support/TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Two parts under an assembly, one shared through an instance, one exact-only; a
// texture, properties and a material.
const char* const kBike = R"(jtstandin 1
node bike assembly "Bike" { units 5  bbox 0 0 0 2 1 0.5  property text "Maker" "ACME"
  child frame  child wheel  child rear  child brake }
node frame part "Frame" { transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0.5 0 1
  material diffuse 0.2 0.2 0.8 0.25 specular 1 1 1
  property float "Mass" 2.5  property date "Made" 2004 5 7 9 3 0
  shapes strips nb=1 { prim v 0 0 0 1 0 0 0 1 0 1 1 0  n 0 0 1 0 0 1 0 0 1 0 0 1 } }
node wheel part "Wheel" { texture { pixels rgb 2 1 ff0000 00ff00 }
  shapes polygons tb=1 { prim v 0 0 0 1 0 0 1 1 0 0 1 0  t 0 0 1 0 1 1 0 1 }
  primset cylinder { prim p 0 0 0 par 0 0 0.1 0.3 0.3 } }
node rear instance "Rear wheel" of wheel { transform 1 0 0 0 0 1 0 0 0 0 1 0 1.5 0 0 1 }
node brake part "Brake" { exact 1 { shapes strips { prim v 0 0 0 1 0 0 0 1 0 } } }
root bike
)";

// Three tessellated parts, nothing shared.
const char* const kThree = R"(jtstandin 1
node a assembly "A" { units 3 child p child q child r }
node p part "P" { shapes strips { prim v 0 0 0 1 0 0 0 1 0 } }
node q part "Q" { primset box { prim p 0 0 0 par 1 0 0 0 1 0 0 0 1 } }
node r part "R" { shapes polylines { prim v 0 0 0 1 1 1 } }
root a
)";

// An assembly used twice by the one above it, over levels levels, with parts parts at
// the bottom: 2^levels uses of each part, 2^(levels + 1) - 1 of the assemblies.
std::string sharedLevels(int levels, int parts) {
    std::string text = "jtstandin 1\n";
    for (int i = 0; i < levels; ++i) {
        const std::string next = "a" + std::to_string(i + 1);
        text += "node a" + std::to_string(i) + " assembly \"L" + std::to_string(i) + "\" { child " + next + " child " +
                next + " }\n";
    }
    text += "node a" + std::to_string(levels) + " assembly \"Bottom\" {";
    for (int p = 0; p < parts; ++p) text += " child p" + std::to_string(p);
    text += " }\n";
    for (int p = 0; p < parts; ++p) {
        text += "node p" + std::to_string(p) + " part \"P\" { shapes strips { prim v 0 0 0 1 0 0 0 1 " +
                std::to_string(p) + " } }\n";
    }
    return text + "root a0\n";
}

// Parts parts under one assembly, each distinct, and an instance of the first: a model
// with shared nodes whose collecting walk meets every part once, with no step.
std::string flatParts(int parts) {
    std::string text = "jtstandin 1\nnode a assembly \"A\" {";
    for (int p = 0; p < parts; ++p) text += " child p" + std::to_string(p);
    text += " child i }\nnode i instance \"I\" of p0 { }\n";
    for (int p = 0; p < parts; ++p) {
        text += "node p" + std::to_string(p) + " part \"P\" { shapes strips { prim v 0 0 0 1 0 0 0 1 0 } }\n";
    }
    return text + "root a\n";
}

// A host that watches the import's context at each report and answers stop from the
// first report at which stopWhen holds on.
class WatchingHost final : public importtest::ProgressOnlyHost {
public:
    HRESULT put_ImportProgress(LONG percent) override {
        ++reports;
        if (percent <= 100 && !stopped && stopWhen(*context)) {
            stopped = true;
            totalAtStop = context->Progress().Total();
            walkEndAtStop = context->WalkEnd();
            partsAtStop = context->PartCount();
        }
        if (stopped) ++afterStop;
        return stopped ? S_FALSE : S_OK;
    }

    CImportContext* context = nullptr;
    std::function<bool(CImportContext&)> stopWhen;
    bool stopped = false;
    int reports = 0, afterStop = 0, partsAtStop = 0;
    double totalAtStop = 0.0, walkEndAtStop = 0.0;
};

// The warnings among the import log's entries.
std::vector<std::string> warningsOf(const std::vector<std::pair<LONG, std::string>>& entries) {
    std::vector<std::string> warnings;
    for (const auto& entry : entries) {
        if (entry.first == kImportLogWarning) warnings.push_back(entry.second);
    }
    return warnings;
}

using importtest::codes;
using importtest::filesIn;
using importtest::u16;

// Each test imports with TMP pointing at a private folder, so that what an
// import leaves behind shows.
class ImportContext : public ::testing::Test {
protected:
    void SetUp() override { ::unsetenv("JTK_STANDIN_FAULTS"); }
    void TearDown() override {
        ::unsetenv("JTK_STANDIN_FAULTS");
        JtkStandin::setFaults(0);
    }

    // Runs one import as the importer object does; answers its result.
    HRESULT import(const std::string& model, const std::string& name = "model.jt") {
        const std::string path = dir.file(name);
        if (!model.empty()) testsupport::writeFile(path, model);
        ImportState::BeginImport(&host);
        const HRESULT result = RunImport(u16(path), u16(dir.file("out.dwf")));
        ImportState::EndImport();
        return result;
    }
    testsupport::TempDir dir, tmp;
    importtest::ScopedTmp tmpVariable{tmp.path()};
    importtest::RecordingHost host;
};

TEST_F(ImportContext, CountingWalkLearnsTheTree) {
    testsupport::writeFile(dir.file("bike.jt"), kBike);
    ImportState::BeginImport(nullptr);
    {
        CImportContext context;
        context.Run(u16(dir.file("bike.jt")), u16(dir.file("bike.dwf")));
        EXPECT_EQ(context.PartCount(), 4);  // the wheel in the tree and again through its instance
        EXPECT_EQ(context.Units(), 5);
        EXPECT_TRUE(context.HasSharedNodes());
        EXPECT_TRUE(context.NeedsTessellation());
        EXPECT_EQ(context.SourceFileName(), "bike.jt");
        EXPECT_EQ(context.SourceFolder(), dir.path() + "/");
    }
    ImportState::EndImport();
    EXPECT_TRUE(filesIn(tmp.path()).empty());
}

TEST_F(ImportContext, PathsSplitAtTheLastSlashOnly) {
    ImportState::BeginImport(nullptr);
    CImportContext context;
    context.Run(u"no-folder.v1.jt", u16(dir.file("x.dwf")));
    EXPECT_EQ(context.SourceFileName(), "no-folder.v1.jt");
    EXPECT_EQ(context.SourceFolder(), "");
    CImportContext other;
    other.Run(u"a\\b/c\\d.jt", u16(dir.file("x.dwf")));
    EXPECT_EQ(other.SourceFileName(), "c\\d.jt");
    EXPECT_EQ(other.SourceFolder(), "a\\b/");
    ImportState::EndImport();
}

TEST_F(ImportContext, ProgressOfTheCountingExportAndPublishWalks) {
    // A model this small makes no work check while its package is published, so the walks
    // take the whole publish frame, divided among every node they handle: a part reports
    // where the total stands once it is written; the walk's end shows its whole share. The
    // work meter asks by the clock only past these reports (an hour).
    const testsupport::AskInterval reportsOnly(std::chrono::hours(1));
    auto shown = [](double total) { return static_cast<long>(std::min(total, 1.0) * 100.0); };
    // Three tessellated parts, nothing shared: count 5, 10, 15, the assembly's end 15;
    // publish from 0.15 by 0.85 / 4 for the assembly and each part.
    import(kThree);
    std::vector<long> expected = {0, 5, 10, 15, 15};
    double total = 0.15 + 0.85 / 4;
    for (int i = 0; i < 3; ++i) expected.push_back(shown(total += 0.85 / 4));
    // The walk's end; the package writer asks once more before the package goes into place.
    if (codes().empty()) expected.insert(expected.end(), {100, 100, 100, 101});
    EXPECT_EQ(host.afterLoad(), expected);

    // The bike: four children share the counting step (the instance steps the
    // wheel it places), so four parts are counted; the three distinct parts are
    // exported from 0.15 by 0.35 / 3, then published from 0.5 by 0.5 / 7: the shared
    // wheel once in its include segment, then the bike, the frame (reported), the
    // wheel's use, the rear wheel's instance and its use, and the brake (reported).
    host.reports.clear();
    import(kBike);
    expected = {0};
    total = 0.0;
    for (int i = 0; i < 4; ++i) {
        total += 0.15 / 4;
        expected.push_back(static_cast<long>(total * 100.0));
    }
    expected.push_back(15);
    total = 0.15;
    for (int i = 0; i < 3; ++i) expected.push_back(shown(total += 0.35 / 3));
    total = 0.5;
    std::vector<double> uses;
    for (int i = 0; i < 7; ++i) uses.push_back(total += 0.5 / 7);
    expected.insert(expected.end(), {shown(uses[0]), shown(uses[2]), shown(uses[6])});
    if (codes().empty()) expected.insert(expected.end(), {100, 100, 100, 101});
    EXPECT_EQ(host.afterLoad(), expected);
}

TEST_F(ImportContext, EachFailureGivesItsCodes) {
    const std::string exactOnly = R"(jtstandin 1
node p part "P" { exact 3 { shapes strips { prim v 0 0 0 1 0 0 0 1 0 } } }
root p
)";
    struct Case {
        const char* what;
        std::string model;
        const char* faults;
        std::vector<int> codes;
    } cases[] = {
        {"no such file", "", nullptr, {103, 106}},
        {"malformed file", "jtstandin 1\nnode p part {", nullptr, {103, 106}},
        {"load fails", kThree, "load-fails", {103, 106}},
        {"no exporter", exactOnly, "no-exporter", {104, 106}},
        {"copy unloadable", exactOnly, "copy-unloadable", {105, 106}},
        {"export writes nothing", exactOnly, "export-fails", {105, 106}},
        {"reload fails", exactOnly, "reload-fails", {103, 106}},
        {"texture without pixels", "jtstandin 1\nnode p part \"P\" { texture { file \"gone.ppm\" } }\nroot p\n",
         nullptr, {110}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.faults != nullptr) ::setenv("JTK_STANDIN_FAULTS", c.faults, 1);
        const std::string name = c.model.empty() ? "missing.jt" : "model.jt";
        EXPECT_EQ(import(c.model, name), E_FAIL);
        ::unsetenv("JTK_STANDIN_FAULTS");
        EXPECT_EQ(codes(), c.codes);
        EXPECT_TRUE(ImportState::Continue());
        EXPECT_TRUE(ImportState::ProgressOpen()) << "the importer object closes the display";
        // The private folder went with the import, copy and images included.
        EXPECT_TRUE(filesIn(tmp.path()).empty());
        EXPECT_TRUE(filesIn(dir.path()).size() <= 1u) << "no package";
    }
}

TEST_F(ImportContext, AnExceptionOutsideTheMainRoutineGives107) {
    // The start's report is sent before the main routine runs: what it throws ends
    // the context, and only 107 tells of it.
    host.throwAt = 1;
    EXPECT_EQ(import(kThree), E_FAIL);
    EXPECT_EQ(codes(), std::vector<int>{107});
    EXPECT_TRUE(filesIn(tmp.path()).empty());
    // Thrown inside the main routine (a load poll), it is 106.
    host.throwAt = 2;
    EXPECT_EQ(import(kThree), E_FAIL);
    EXPECT_EQ(codes(), std::vector<int>{106});
}

TEST_F(ImportContext, APackageThatCannotBeStartedGives101) {
    ::setenv("TMP", (tmp.path() + "/missing").c_str(), 1);
    EXPECT_EQ(import(kThree), E_FAIL);
    EXPECT_EQ(codes(), std::vector<int>{101});
}

TEST_F(ImportContext, CancellingAtAnyReportStopsWithoutCodesOrFiles) {
    // Count the reports of a whole import, then stop at each in turn.
    import(kBike);
    const int reports = static_cast<int>(host.reports.size());
    ASSERT_GT(reports, 10);
    // The whole import wrote its package; the stopped ones below must write none.
    std::remove(dir.file("out.dwf").c_str());
    for (int stop = 2; stop <= reports - 2; ++stop) {
        SCOPED_TRACE(stop);
        host.reports.clear();
        host.stopFrom = stop;
        EXPECT_EQ(import(kBike), E_FAIL);
        EXPECT_FALSE(ImportState::Continue());
        EXPECT_TRUE(codes().empty()) << testing::PrintToString(codes());
        EXPECT_EQ(static_cast<int>(host.reports.size()), stop) << "nothing reported after the stop";
        EXPECT_TRUE(filesIn(tmp.path()).empty());
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"model.jt"});
    }
}

// Walks that step seldom or never (collecting the shared nodes meets each node once; the
// publishing walk of a heavily shared model places every include with no step) charge the
// work meter for every node, and the meter asks the host: a stop asked for there ends the
// walk there. The counting walk reports at each part and each assembly's end.
TEST_F(ImportContext, AStopDuringALongWalkEndsTheWalkWhereItIs) {
    constexpr int kParts = 4096;
    struct Case {
        const char* walk;
        std::string model;
        std::function<bool(CImportContext&)> stopWhen;
        // What the context holds after the stop, the walk not ended.
        std::function<void(const WatchingHost&, CImportContext&)> check;
    } cases[] = {
        {"counting", flatParts(kParts),
         [](CImportContext& c) { return c.Progress().Depth() == 1 && c.PartCount() == kParts / 2; },
         [](const WatchingHost&, CImportContext& c) { EXPECT_EQ(c.PartCount(), kParts / 2); }},
        // Once counted (the count then holds the instance's use too), publishing starts at
        // 0.15 and nothing steps it before the shared part's include segment. The collecting
        // walk goes on past a stop without handling nodes; the stop is answered as it ends,
        // before the include segments' frame is even set (which walks the whole tree).
        {"collecting", flatParts(kParts),
         [](CImportContext& c) {
             return c.Progress().Depth() == 0 && c.PartCount() == kParts + 1 && c.Progress().Total() == 0.15;
         },
         [](const WatchingHost& h, CImportContext& c) {
             EXPECT_EQ(h.totalAtStop, 0.15);
             EXPECT_EQ(c.Progress().Total(), 0.15) << "the walk went on to the include segments";
             EXPECT_EQ(c.WalkEnd(), h.walkEndAtStop) << "the publish went on past the collecting walk";
         }},
        // 2^12 uses of the part and 2^13 - 1 of the assemblies, each part's use an include.
        {"publishing", sharedLevels(12, 1),
         [](CImportContext& c) {
             return c.Progress().Depth() == 0 && c.Progress().Total() > 0.15 + (c.WalkEnd() - 0.15) / 4;
         },
         [](const WatchingHost& h, CImportContext& c) {
             EXPECT_LT(h.totalAtStop, c.WalkEnd() - (c.WalkEnd() - 0.15) / 4) << "the stop came after the walk";
             EXPECT_EQ(c.Progress().Total(), h.totalAtStop);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.walk);
        testsupport::writeFile(dir.file("model.jt"), c.model);
        WatchingHost watcher;
        watcher.stopWhen = c.stopWhen;
        ImportState::BeginImport(&watcher);
        {
            CImportContext context;
            watcher.context = &context;
            EXPECT_EQ(context.Run(u16(dir.file("model.jt")), u16(dir.file("out.dwf"))), E_FAIL);
            EXPECT_TRUE(watcher.stopped);
            EXPECT_FALSE(ImportState::Continue()) << "a cancel";
            EXPECT_EQ(watcher.afterStop, 1) << "nothing reported after the stop";
            c.check(watcher, context);
        }
        ImportState::EndImport();
        EXPECT_TRUE(filesIn(tmp.path()).empty());
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"model.jt"});
    }
}

// The bicycle sample: progress never goes back and reaches the end of the
// publish walk itself, with no jump to 100 at the end.
TEST_F(ImportContext, ProgressOfTheSampleRunsSmoothlyToTheEnd) {
    const std::vector<unsigned char> bytes = testsupport::readFile(std::string(KESTRIN_EXAMPLES_DIR) + "/bicycle.jt");
    const std::string sample(bytes.begin(), bytes.end());
    ASSERT_FALSE(sample.empty());
    ASSERT_EQ(import(sample), S_OK);
    const std::vector<long> reports = host.afterLoad();
    ASSERT_GE(reports.size(), 4u);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end())) << testing::PrintToString(reports);
    ASSERT_EQ(reports[reports.size() - 2], 100);
    ASSERT_EQ(reports.back(), 101);
    EXPECT_GE(reports[reports.size() - 3], 98) << testing::PrintToString(reports);
}

// A heavily shared model of about 200,000 placed nodes from a file of 18 nodes: the publish
// walk places every use with no step of its own and publishing the package visits each
// again, so the bar must move through both and never go back. Each report comes after a
// bounded amount of work, so the share of reports at one value is the share of the work
// that the bar stands still there.
TEST_F(ImportContext, ProgressOfALargeSharedModelNeverGoesBackNorStandsAtTheEnd) {
    // 2^16 uses of the part and 2^17 - 1 of the assemblies.
    ASSERT_EQ(import(sharedLevels(16, 1)), S_OK) << testing::PrintToString(codes());
    const std::vector<long> reports = host.afterLoad();
    ASSERT_GE(reports.size(), 100u);
    ASSERT_EQ(reports.back(), 101);
    const std::vector<long> shown(reports.begin(), reports.end() - 1);
    const std::size_t back = static_cast<std::size_t>(std::is_sorted_until(shown.begin(), shown.end()) - shown.begin());
    EXPECT_EQ(back, shown.size()) << "went back at report " << back << ": " << shown[back - 1] << " to "
                                  << (back < shown.size() ? shown[back] : -1);
    EXPECT_EQ(shown.back(), 100);
    // From the counting's end (instant here: the shared levels are counted once) the bar moves
    // in small steps all the way: no stretch of work goes by without them.
    const std::size_t counted =
        static_cast<std::size_t>(std::find(shown.begin(), shown.end(), 15) - shown.begin());
    for (std::size_t i = counted + 1; i < shown.size(); ++i) {
        EXPECT_LE(shown[i] - shown[i - 1], 5) << "a jump at report " << i << ": " << shown[i - 1] << " to "
                                              << shown[i];
    }
    // No value holds for more than a tenth of the work.
    std::map<long, std::size_t> at;
    for (long value : shown) ++at[value];
    for (const auto& [value, count] : at) {
        EXPECT_LT(count, shown.size() / 10) << count << " of " << shown.size() << " reports show " << value;
    }
}

// Texture files that must not be read: a FIFO (reading it waits for ever), a
// device (it never ends) and a file larger than any image. Each is refused with a
// warning in the import log naming the file and the part; the part goes
// untextured and the import completes.
TEST_F(ImportContext, TextureFilesThatAreNoImagesAreRefusedWithAWarning) {
    const std::string fifo = dir.file("fifo.ppm");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string large = dir.file("large.ppm");
    testsupport::writeFile(large, std::string("P6 16 16 255\n"));
    ASSERT_EQ(::truncate(large.c_str(), static_cast<off_t>(std::uint64_t{4} << 30) + 8192), 0);
    struct Case {
        const char* what;
        std::string file;   // as the model names it
        std::string named;  // as the warning names it
        const char* reason;
    } cases[] = {
        {"a FIFO", "fifo.ppm", fifo, "not a regular file"},
        {"a device", "/dev/zero", "/dev/zero", "not a regular file"},
        {"an oversized file", "large.ppm", large, "more than the largest image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string model = "jtstandin 1\nnode a assembly \"A\" { child p child q }\n"
                                  "node p part \"Decal\" { texture { file \"" + c.file + "\" }\n"
                                  "  shapes strips { prim v 0 0 0 1 0 0 0 1 0 } }\n"
                                  "node q part \"Plain\" { shapes strips { prim v 0 0 0 1 0 0 0 1 0 } }\nroot a\n";
        JtkStandin::setMessageSink(&ImportLog::ToolkitMessage);
        EXPECT_EQ(import(model), S_OK) << testing::PrintToString(codes());
        JtkStandin::setMessageSink(nullptr);
        EXPECT_TRUE(codes().empty());
        const std::vector<std::string> log = warningsOf(ImportLog::Entries());
        ASSERT_EQ(log.size(), 1u) << testing::PrintToString(log);
        EXPECT_NE(log[0].find("texture file '" + c.named + "' of part 'Decal' was not read"), std::string::npos)
            << log[0];
        EXPECT_NE(log[0].find(c.reason), std::string::npos) << log[0];
        EXPECT_EQ(filesIn(dir.path()).size(), 4u) << "the package was written";
        std::remove(dir.file("out.dwf").c_str());
    }
}

// conrod.jt with one shape segment damaged: the rest imports, and the import log
// has one warning naming the part that lost the shape.
TEST_F(ImportContext, ADamagedShapeLeavesOutOnlyItsShape) {
    const std::vector<unsigned char> bytes = testsupport::readFile(std::string(KESTRIN_SAMPLE_DIR) + "/conrod.jt");
    if (bytes.empty()) GTEST_SKIP() << "conrod.jt not available (run scripts/fetch-sample.sh)";
    const std::vector<unsigned char> damaged = conrodvariants::damagedShape(bytes, 2);
    testsupport::writeFile(dir.file("damaged.jt"), damaged);
    JtkStandin::setMessageSink(&ImportLog::ToolkitMessage);
    ASSERT_EQ(import("", "damaged.jt"), S_OK) << testing::PrintToString(codes());
    JtkStandin::setMessageSink(nullptr);
    const std::vector<std::string> log = warningsOf(ImportLog::Entries());
    std::vector<std::string> left;
    for (const std::string& line : log) {
        if (line.find("a shape was left out") != std::string::npos) left.push_back(line);
    }
    ASSERT_EQ(left.size(), 1u) << testing::PrintToString(log);
    EXPECT_EQ(left[0].rfind(dir.file("damaged.jt") + ": part '", 0), 0u) << left[0];
    EXPECT_NE(left[0].find("_SOLIDS'"), std::string::npos) << left[0];
    EXPECT_FALSE(testsupport::readFile(dir.file("out.dwf")).empty());
}

// Groups shared inside a part, 2^20 paths to each of its shapes: the load and the
// import walk each group once, so this finishes at once where a walk of every
// path would copy the shapes a million times.
TEST_F(ImportContext, AGraphWithAMillionPathsImportsInProportionToTheFile) {
    const std::vector<unsigned char> bytes = testsupport::readFile(std::string(KESTRIN_SAMPLE_DIR) + "/conrod.jt");
    if (bytes.empty()) GTEST_SKIP() << "conrod.jt not available (run scripts/fetch-sample.sh)";
    testsupport::writeFile(dir.file("diamond.jt"), conrodvariants::diamondGraph(bytes, 20));
    ASSERT_EQ(import("", "diamond.jt"), S_OK) << testing::PrintToString(codes());
    const std::vector<unsigned char> package = testsupport::readFile(dir.file("out.dwf"));
    EXPECT_FALSE(package.empty());
    // About the intact file's package: nothing is written per path.
    std::remove(dir.file("out.dwf").c_str());
    testsupport::writeFile(dir.file("conrod.jt"), bytes);
    ASSERT_EQ(import("", "conrod.jt"), S_OK);
    const std::vector<unsigned char> intact = testsupport::readFile(dir.file("out.dwf"));
    EXPECT_LT(package.size(), intact.size() + intact.size() / 10);
}

// The nodes an import would place are known from the path counts before anything is
// published: beyond the limit the import is refused at once, naming both numbers.
TEST_F(ImportContext, AModelPlacingMoreNodesThanTheLimitIsRefusedBeforePublishing) {
    // 2^21 uses of the part and 2^22 - 1 of the assemblies, from a file of 23 nodes.
    EXPECT_EQ(import(sharedLevels(21, 1)), E_FAIL);
    EXPECT_EQ(codes(), std::vector<int>{106});
    EXPECT_TRUE(ImportState::Continue()) << "a refusal, not a cancel";
    ASSERT_EQ(ImportLog::Entries().size(), 1u);
    EXPECT_EQ(ImportLog::Entries()[0].first, kImportLogReason);
    EXPECT_EQ(ImportLog::Entries()[0].second,
              "model.jt: the model places 6291455 nodes, more than the 2000000 an import takes");
    EXPECT_TRUE(filesIn(tmp.path()).empty());
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"model.jt"});
    // Refused after counting: the host saw the start and the counting walk's steps only.
    EXPECT_LT(host.reports.size(), 100u);
}

// Publishing the package of a heavily shared model has no steps of its own: its work checks
// step the bar from the walks' end as they go, and the package writer asks the host between
// its members, so a stop asked for at any of them ends the import as a cancel.
TEST_F(ImportContext, ALongPublishAsksTheHostAtBoundedIntervalsAndAStopThereCancels) {
    // 1024 uses of the parts, 511 of the assemblies: more than kPackageUnitsPerStep units of
    // work in the publish walk and in each pass of publishing the package.
    const std::string model = sharedLevels(8, 4);
    testsupport::writeFile(dir.file("model.jt"), model);
    ImportState::BeginImport(&host);
    double walkEnd = 0.0;
    {
        CImportContext context;
        ASSERT_EQ(context.Run(u16(dir.file("model.jt")), u16(dir.file("out.dwf"))), S_OK);
        walkEnd = context.WalkEnd();
    }
    ImportState::EndImport();
    const std::vector<long> reports = host.reports;
    ASSERT_GE(reports.size(), 2u);
    ASSERT_EQ(reports.back(), 101);
    // The walks' end, then the package's reports, then the end's 100 and 101.
    const long walked = static_cast<long>(walkEnd * 100.0);
    ASSERT_LT(walked, 90) << "the package has a share of the bar";
    const std::size_t endReports = reports.size() - 2;
    const std::size_t firstPoll = static_cast<std::size_t>(
        std::find_if(reports.begin(), reports.end(), [&](long p) { return p > walked; }) - reports.begin());
    ASSERT_GE(endReports, firstPoll + 3) << testing::PrintToString(reports);
    // The work checks (about 13 here) step the package's share on the way, not at its end.
    const std::set<long> stepped(reports.begin() + static_cast<long>(firstPoll),
                                 reports.begin() + static_cast<long>(endReports));
    EXPECT_GE(stepped.size(), 8u) << testing::PrintToString(reports);
    std::remove(dir.file("out.dwf").c_str());
    // A stop at the first, a middle and the last of them.
    for (std::size_t stop : {firstPoll, (firstPoll + endReports) / 2, endReports - 1}) {
        SCOPED_TRACE(stop);
        host.reports.clear();
        host.stopFrom = static_cast<int>(stop) + 1;
        EXPECT_EQ(import(model), E_FAIL);
        EXPECT_FALSE(ImportState::Continue()) << "a cancel";
        EXPECT_EQ(host.reports.size(), stop + 1) << "nothing reported after the stop";
        EXPECT_TRUE(filesIn(tmp.path()).empty());
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"model.jt"});
    }
}

}  // namespace
