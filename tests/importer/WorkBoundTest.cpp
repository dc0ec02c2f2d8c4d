// The import's work meter keeps its bound at every charge: the inputs that once ran long
// (kept in ../shared/repro) and the real samples each import, import thinned with a
// warning that says why, or are refused with the reason, and no import charges its meter
// past the bound. Their time and memory are measured by bench/repro_import_bench.cpp and
// bench/unit_price_bench.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "importer/ImportContext.h"
#include "importer/ImportState.h"
#include "importer/ImportTestSupport.h"
#include "platform/jtk/JtkToolkit.h"
#include "support/TestSupport.h"

namespace {

using importtest::u16;

enum class Outcome { Imported, Thinned, Refused };

struct Case {
    const char* file;  // in ../shared/repro, or a path from the source folder
    Outcome outcome;
    const char* text;  // what the reason or a warning says (Refused, Thinned)
};

// nf100k-empty.jt is left to the benchmarks: its 100,000 placed nodes import within the
// bound (some 45% of it) in seconds of a release build, and minutes under the sanitizers.
const Case kCases[] = {
    {"af1r100.jt", Outcome::Imported, ""},
    {"coffeemaker-one-shape-not-finite.jt", Outcome::Thinned, "a shape was left out"},
    {"conrod-1m-property-pairs.jt", Outcome::Refused, "property entries in all, more than the"},
    {"conrod-float-property-nan.jt", Outcome::Thinned, "not a finite number"},
    {"conrod-partition-bbox-nan.jt", Outcome::Thinned, "not a finite number"},
    {"conrod-transform-nan.jt", Outcome::Thinned, "it was left out with what it places"},
    {"dangle-20000.jt", Outcome::Thinned, "which is not in the file; it was left out"},
    {"fz-ceiling-439cad.jt", Outcome::Thinned, "a shape was left out"},
    {"jt10-lsg-inflates-500mb.jt", Outcome::Imported, ""},
    {"jt10-meta-20k-keys.jt", Outcome::Thinned,
     "its 20010 properties were left out: writing them would pass the "},
    {"jt8-huffman-1m-vertices.jt", Outcome::Thinned, "would pass the 2036496 the file's size allows"},
    {"jt8-lossless-1m-vertices.jt", Outcome::Thinned, "the file's size allows"},
    {"jtl-timeout-e6665c.jt", Outcome::Thinned,
     "its shapes were left out: its shape walk of 786441 placements would pass the "},
    {"n2.jt", Outcome::Thinned, "which is not in the file; it was left out"},
    {"nf100k-ctl.jt", Outcome::Refused, "more than the"},
    {"part-fan-20.jt", Outcome::Thinned, "more than the 1000000 a file may have"},
    {"part-fan-22.jt", Outcome::Thinned, "more than the 1000000 a file may have"},
    {"partshare60.jt", Outcome::Thinned, "would pass the decoded values the file's size allows"},
    {"strfan-100-1m.jt", Outcome::Refused, "bytes of names and properties into the import"},
    {"strwarn-300-1m.jt", Outcome::Thinned, "which is not in the file; it was left out"},
    {"texfan/texfan.jt", Outcome::Imported, ""},
    {"uk.jt", Outcome::Thinned, "of the unknown kind"},
    // The 2,000,000 children of its first group, each naming a missing id, would pass the
    // bound: the file is refused, never thinned by the two parts after them.
    {"wf1-tpart-2.jt", Outcome::Refused,
     "JT: loading the model would pass the 18888784 units of work an import of a file of 90503 bytes placing "
     "107 nodes may do"},
    {"wfn-990-999-100.jt", Outcome::Refused, "JT: loading the model would pass the "},
};

// Answers every progress report with go on.
class GoOnHost final : public importtest::ProgressOnlyHost {
public:
    HRESULT put_ImportProgress(LONG) override { return S_OK; }
};

struct ImportRun {
    HRESULT result = E_FAIL;
    double spent = 0, bound = 0;
    long shells = 0, triangles = 0;
    std::vector<std::string> reasons, warnings;
};

ImportRun importFile(const std::string& path) {
    ImportRun run;
    testsupport::TempDir out, tmp;
    const importtest::ScopedTmp tmpVariable(tmp.path());
    GoOnHost host;
    ImportState::BeginImport(&host);
    // The warnings go to the import log, as the component sends them.
    JtkStandin::setMessageSink(&ImportLog::ToolkitMessage);
    run.result = RunImport(u16(path), u16(out.file("out.dwf")));
    JtkStandin::setMessageSink(nullptr);
    run.spent = ImportState::WorkSpent();
    run.bound = ImportState::WorkBound();
    run.shells = ImportState::ShellCount();
    run.triangles = ImportState::TriangleCount();
    for (const auto& entry : ImportLog::Entries()) {
        (entry.first == kImportLogReason ? run.reasons : run.warnings).push_back(entry.second);
    }
    ImportState::EndImport();
    return run;
}

bool anyHas(const std::vector<std::string>& texts, const std::string& part) {
    for (const std::string& text : texts) {
        if (text.find(part) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

TEST(WorkBound, EveryHostileInputImportsThinnedWithAReasonOrIsRefusedWithinTheBound) {
    std::size_t tried = 0;
    for (const Case& c : kCases) {
        const std::string path = std::string(KESTRIN_REPRO_DIR) + "/" + c.file;
        if (testsupport::readFile(path).empty()) continue;
        ++tried;
        SCOPED_TRACE(c.file);
        const ImportRun run = importFile(path);
        EXPECT_GT(run.bound, 0.0);
        EXPECT_LE(run.spent, run.bound);
        switch (c.outcome) {
            case Outcome::Imported:
                EXPECT_EQ(run.result, S_OK);
                EXPECT_TRUE(run.warnings.empty()) << run.warnings.front();
                break;
            case Outcome::Thinned:
                EXPECT_EQ(run.result, S_OK);
                EXPECT_TRUE(anyHas(run.warnings, c.text)) << testing::PrintToString(run.warnings);
                break;
            case Outcome::Refused:
                EXPECT_EQ(run.result, E_FAIL);
                EXPECT_TRUE(anyHas(run.reasons, c.text)) << testing::PrintToString(run.reasons);
                break;
        }
    }
    if (tried == 0) GTEST_SKIP() << "the inputs are kept outside the repository, in ../shared/repro";
}

// The real samples import as they did, far inside their bound (a tenth of it or less).
TEST(WorkBound, TheRealSamplesSpendATenthOfTheirBoundOrLess) {
    const struct {
        std::string path;
        long shells, triangles;
    } samples[] = {
        {std::string(KESTRIN_SAMPLE_DIR) + "/conrod.jt", 9, 17943},
        {std::string(KESTRIN_JT_SAMPLES_DIR) + "/CoffeeMaker.jt", 44, 46936},
        {std::string(KESTRIN_JT_SAMPLES_DIR) + "/opening_protection_plate1_jt9.5.jt", 2, 486},
        {importtest::kSample, 10, 716},
    };
    for (const auto& sample : samples) {
        if (testsupport::readFile(sample.path).empty()) continue;
        SCOPED_TRACE(sample.path);
        const ImportRun run = importFile(sample.path);
        EXPECT_EQ(run.result, S_OK);
        EXPECT_LE(run.spent, run.bound / 10) << run.spent << " of " << run.bound;
        EXPECT_EQ(run.shells, sample.shells);
        EXPECT_EQ(run.triangles, sample.triangles);
    }
}
