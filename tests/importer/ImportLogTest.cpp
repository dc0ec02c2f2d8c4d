// The import log: each entry found among the earlier ones through an index (as the
// toolkit's own list of warnings is), warnings bounded per kind and in all with a line on
// those left out, and through the host program the files that warn of each of thousands
// of elements: a few hundred short lines, and a stop amid their warnings answered at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "importer/HostImport.h"
#include "importer/ImportState.h"
#include "importer/ImportTestSupport.h"
#include "platform/jtk/JtkToolkit.h"
#include "platform/jtk/jt/ConrodVariants.h"
#include "support/TestSupport.h"
#define KESTRIN_COUNT_TEXT_COMPARISONS
#include "support/TextComparisons.h"

namespace {

using importtest::kComponent;
using importtest::kHost;

void dropMessage(JtkStandin::Message, const std::string&) {}

// A warning per element a file names: one kind, texts of one length.
std::string dangling(int i) {
    return "f.jt: a child of 'Group' refers to object " + std::to_string(100000 + i) +
           ", which is not in the file; it was left out";
}

class ImportLogTest : public ::testing::Test {
protected:
    void SetUp() override { ImportState::BeginImport(nullptr); }
    void TearDown() override { ImportState::EndImport(); }
};

}  // namespace

// A search comparing each text with those kept before it makes hundreds of millions of
// comparisons of text for these 20,000 texts of one length; look-ups by hash about one
// per repeat.
TEST_F(ImportLogTest, EachEntryIsLookedUpOnceWhereverWarningsAreKept) {
    constexpr std::size_t kWarnings = 20000;
    JtkEntityFactory::init(1, 0, nullptr);
    JtkStandin::setMessageSink(&dropMessage);
    const std::size_t comparisons = testsupport::textComparisons([] {
        for (int pass = 0; pass < 2; ++pass) {
            for (std::size_t i = 0; i < kWarnings; ++i) {
                ImportLog::Warning(dangling(static_cast<int>(i)));
                JtkStandin::addWarning(dangling(static_cast<int>(i)));
            }
        }
    });
    JtkStandin::setMessageSink(nullptr);
    JtkEntityFactory::fini();
    EXPECT_LT(comparisons, 10 * 4 * kWarnings) << "a text compared with those before it";
    EXPECT_NE(ImportLog::Entries().back().second.find("(20000 warnings in all)"), std::string::npos);
}

TEST_F(ImportLogTest, WarningsAreBoundedPerKindAndInAllWithALineOnTheRest) {
    const std::size_t kOfAKind = ImportLog::kMaxEntriesOfAKind;
    {
        SCOPED_TRACE("20,000 of one kind, then one of another, then all again");
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < 20000; ++i) ImportLog::Warning(dangling(i));
            ImportLog::Warning("f.jt: part 'Bracket': a shape was left out: damaged");
        }
        // The first of each kind comes before the second of any.
        const auto& entries = ImportLog::Entries();
        ASSERT_EQ(entries.size(), kOfAKind + 2);
        EXPECT_EQ(entries[0].second, dangling(0));
        EXPECT_EQ(entries[1].second, "f.jt: part 'Bracket': a shape was left out: damaged");
        EXPECT_EQ(entries[kOfAKind].second, dangling(static_cast<int>(kOfAKind) - 1));
        EXPECT_EQ(entries.back(), std::make_pair(kImportLogWarning, std::to_string(20000 - kOfAKind) +
                                                                      " more warnings of this kind were left out, "
                                                                      "the last: " +
                                                                      dangling(19999) + " (20001 warnings in all)"));
    }
    ImportState::BeginImport(nullptr);
    {
        SCOPED_TRACE("1,500 kinds of one warning each, and 1,500 reasons");
        auto letters = [](int i) {
            std::string text;
            for (; i > 0 || text.empty(); i /= 26) text += static_cast<char>('a' + i % 26);
            return text;
        };
        for (int i = 0; i < 1500; ++i) ImportLog::Warning("warning " + letters(i));
        for (int i = 0; i < 1500; ++i) ImportLog::Reason("reason " + letters(i));
        const auto& entries = ImportLog::Entries();
        std::size_t warnings = 0, reasons = 0;
        for (const auto& entry : entries) (entry.first == kImportLogWarning ? warnings : reasons) += 1;
        EXPECT_EQ(reasons, 1500u) << "reasons say why an import failed: none is left out";
        EXPECT_EQ(warnings, ImportLog::kMaxEntries + 1) << "those kept, and the line on the rest";
        EXPECT_EQ(entries.back().second, "500 more warnings of other kinds were left out (1500 warnings in all)");
    }
    ImportState::BeginImport(nullptr);
    {
        SCOPED_TRACE("a warning of 1,000,000 bytes");
        ImportLog::Warning("f.jt: " + std::string(1000000, 'A'));
        const auto& entries = ImportLog::Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_LE(entries[0].second.size(), ImportLog::kMaxEntryBytes + 20);
        EXPECT_EQ(entries[0].second.substr(entries[0].second.size() - 22), "AAA... (1000006 bytes)");
    }
}

// Kinds: the same text but for its numbers, quoted names, ids and hex.
TEST(ImportLogKinds, NumbersQuotedNamesIdsAndHexAreFolded) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"node 12 of 'A' is of the unknown kind cd613e30-d8f1-6adf-91b7-584a2265b1f5; only its attributes",
         "node 7 of 'Bracket' is of the unknown kind abcdefab-cdef-abcd-efab-cdefabcdefab; only its attributes", true},
        {"a child of 'G' is an element of kind 10dd1083-2ac8-11d1-9b6b-0080c7bb5997 (object 100023)",
         "a child of 'H' is an element of kind fa9c2e31-7d4b-4e0a-b1c3-d2e4f5a6b7c8 (object 5)", true},
        {"texture file 'a.ppm' of part node p was not read", "texture file 'b.ppm' of part node q7 was not read",
         true},
        {"a shape of 1.5 units", "a shape of -3e+08 units", true},
        {"hex run deadbeefcafe here", "hex run 0x1F here", true},
        {"hex run 00ff here", "hex run a0b1c2d3e4 here", true},
        {"'N...' (node 12, a name of 1000000 bytes)", "'M...' (node 7, a name of 200 bytes)", true},
        // Words stay, hex letters and all: what a warning says is its kind.
        {"a shape was left out: damaged", "a shape was skipped: damaged", false},
        {"a face was left out", "a bed was left out", false},
        {"per-facet vertex data is not read", "per-primitive vertex data is not read", false},
        {"the shape was left out", "the shape is left out", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        EXPECT_EQ(ImportLog::KindOf(c.a) == ImportLog::KindOf(c.b), c.same)
            << ImportLog::KindOf(c.a) << " | " << ImportLog::KindOf(c.b);
    }
}

// The first warning of each kind, and every one that a node was left out with what it
// places, is printed before any second of a kind, whatever came before it.
TEST_F(ImportLogTest, FirstsOfKindsAndLossesOfWhatANodePlacesComeBeforeAnySecond) {
    auto warning = [](char kind, int i) { return std::string("f.jt: ") + kind + "-warning of node " + std::to_string(i); };
    const std::string lost = "f.jt: 'Sub': a transform holds a value that is not a finite number; it was left out "
                             "with what it places";
    {
        SCOPED_TRACE("six kinds of 300 each, then a loss: the bounds fill before the sixth kind begins");
        for (char kind = 'a'; kind <= 'f'; ++kind) {
            for (int i = 0; i < 300; ++i) ImportLog::Warning(warning(kind, i));
        }
        ImportLog::Warning(lost, true);
        const auto& entries = ImportLog::Entries();
        ASSERT_GE(entries.size(), 8u);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(entries[k].second, warning(static_cast<char>('a' + k), 0));
        EXPECT_EQ(entries[6].second, lost);
        EXPECT_EQ(entries[7].second, warning('a', 1));
        std::size_t kept = 0;
        for (const auto& entry : entries) kept += entry.second.find(" more warnings ") == std::string::npos ? 1 : 0;
        EXPECT_EQ(kept, ImportLog::kMaxEntries);
        EXPECT_NE(entries.back().second.find("(1801 warnings in all)"), std::string::npos) << entries.back().second;
    }
    ImportState::BeginImport(nullptr);
    {
        SCOPED_TRACE("1,200 kinds of one warning each, then a loss: it takes the place of the latest first");
        for (int i = 0; i < 1200; ++i) {
            ImportLog::Warning("f.jt: warning " + std::string(1, 'g' + i % 20) + std::string(1, 'g' + i / 20 % 20) +
                               std::string(1, 'g' + i / 400));
        }
        ImportLog::Warning(lost, true);
        const auto& entries = ImportLog::Entries();
        std::size_t found = 0;
        for (const auto& entry : entries) found += entry.second == lost ? 1 : 0;
        EXPECT_EQ(found, 1u);
        EXPECT_NE(entries.back().second.find("(1201 warnings in all)"), std::string::npos) << entries.back().second;
    }
    EXPECT_LE(ImportLog::HeldTexts(), 3 * ImportLog::Entries().size());
}

// The import loads its file twice: the second load's warnings are told once, and those it
// leaves out count only as far as they pass the first load's; what the second adds shows.
TEST_F(ImportLogTest, ASecondLoadOfTheFileTellsOnlyWhatItAdds) {
    const std::size_t kOfAKind = ImportLog::kMaxEntriesOfAKind;
    const std::string other = "f.jt: part 'Bracket': a shape was left out: damaged";
    const std::string added = "f.jt: 'Sub': a shape was skipped: it would pass the bound";
    for (int load = 0; load < 2; ++load) {
        ImportLog::LoadBegins(load == 1);
        for (int i = 0; i < 20000; ++i) ImportLog::Warning(dangling(i));
        ImportLog::Warning(other);
        if (load == 1) {
            ImportLog::Warning(dangling(20000));
            ImportLog::Warning(added);
        }
        ImportLog::LoadEnds();
    }
    const auto& entries = ImportLog::Entries();
    ASSERT_EQ(entries.size(), kOfAKind + 3);
    EXPECT_EQ(entries[0].second, dangling(0));
    EXPECT_EQ(entries[1].second, other);
    EXPECT_EQ(entries[2].second, added);
    EXPECT_EQ(entries.back().second, std::to_string(20001 - kOfAKind) +
                                         " more warnings of this kind were left out, the last: " + dangling(20000) +
                                         " (20003 warnings in all)");
    EXPECT_LE(ImportLog::HeldTexts(), 3 * entries.size());
}

// The host program on files whose every child names an id no element has: the bound of
// kept warnings and the cut names keep standard error to a few dozen KB (the names alone
// once made 300 MB) and memory far under what repeating the names took (1.47 GB).
TEST(ImportLogHost, ReproducedFilesWarningOfEveryChildPrintAFewHundredShortLines) {
    if (!testsupport::haveTool("/usr/bin/time")) GTEST_SKIP() << "needs GNU time as /usr/bin/time (package time)";
    struct Case {
        const char* file;
        int warnings;
    };
    for (const Case& c : {Case{"dangle-20000.jt", 20000}, Case{"strwarn-300-1m.jt", 300}}) {
        SCOPED_TRACE(c.file);
        const std::string path = std::string(KESTRIN_REPRO_DIR) + "/" + c.file;
        if (testsupport::readFile(path).empty()) {
            GTEST_SKIP() << path << " not available (kept outside the repository, in ../shared/repro)";
        }
        testsupport::TempDir dir, tmp;
        std::string output;
        const int exit = testsupport::run(
            "(KESTRIN_REGISTRY='" + dir.file("reg.ini") + "' TMP='" + tmp.path() + "' /usr/bin/time -o '" +
                dir.file("rss") + "' -f %M '" + kHost + "' --quiet --module '" + kComponent + "' '" + path + "' '" +
                dir.file("out.dwf") + "' 2>'" + dir.file("stderr") + "')",
            &output);
        EXPECT_EQ(exit, 0) << output;
        const std::string errors = testsupport::readText(dir.file("stderr"));
        EXPECT_LT(errors.size(), 200u * 1024);
        const std::vector<std::string> lines = testsupport::linesStartingWith(errors, "warning: ");
        ASSERT_FALSE(lines.empty());
        EXPECT_LE(lines.size(), ImportLog::kMaxEntriesOfAKind + 1);
        std::size_t longest = 0;
        for (const std::string& line : lines) longest = std::max(longest, line.size());
        EXPECT_LT(longest, 1000u) << lines.back().substr(0, 400);
        EXPECT_NE(lines.back().find("(" + std::to_string(c.warnings) + " warnings in all)"), std::string::npos)
            << lines.back().substr(0, 400);
        EXPECT_LT(std::atol(testsupport::readText(dir.file("rss")).c_str()), 300L * 1024) << "KB at most";
    }
}

namespace {

// The CPU time a running process has taken so far (user and system), from /proc; -1 when
// it cannot be read.
double processSeconds(pid_t process) {
    const std::string stat = testsupport::readText("/proc/" + std::to_string(process) + "/stat");
    // The fields after the command's name, which ends at the last ')': utime and stime are the
    // 12th and 13th of them, in clock ticks.
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos) return -1;
    std::istringstream fields(stat.substr(end + 1));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i) {
        if (i >= 12) ticks += std::atof(field.c_str());
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

// A SIGTERM sent at the load's first ask (once its elements are read) of a file whose group
// leaves out 1,000,000 children with a warning each: the walk that makes them asks the host
// as it goes, so the stop is answered within a second of the program's CPU time (the walk
// alone takes seconds), however busy the machine is: from the signal to the line that says
// the import was cancelled.
TEST(ImportLogHost, AStopAmidAMillionWarningsIsAnsweredWithinASecond) {
    const conrodvariants::Bytes conrod = testsupport::readFile(std::string(KESTRIN_SAMPLE_DIR) + "/conrod.jt");
    if (conrod.empty()) GTEST_SKIP() << "conrod.jt not available (run scripts/fetch-sample.sh)";
    testsupport::TempDir dir, tmp;
    testsupport::writeFile(dir.file("dangle.jt"), conrodvariants::danglingGroup(conrod, 1000000));
    double atSignal = -1, atCancel = -1;
    bool signalled = false;
    int reports = 0;
    const testsupport::Watched run = testsupport::runWatching(
        kHost, {"--verbose", "--module", kComponent, dir.file("dangle.jt"), dir.file("out.dwf")},
        {"KESTRIN_REGISTRY=" + dir.file("reg.ini"), "TMP=" + tmp.path()},
        [&](const std::string& line, pid_t child) {
            if (!signalled && line.rfind("progress ", 0) == 0 && ++reports == 2) {
                signalled = true;
                atSignal = processSeconds(child);
                ::kill(child, SIGTERM);
            } else if (line.rfind("cancelled: ", 0) == 0) {
                // The import has answered; what the program takes after (its exit, the
                // sanitizers' leak check) is no part of it.
                atCancel = processSeconds(child);
            }
        });
    ASSERT_TRUE(signalled) << run.output.substr(0, 2000);
    ASSERT_GE(atSignal, 0) << "/proc cannot be read";
    ASSERT_GE(atCancel, 0) << run.output.substr(0, 2000);
    const double afterSignal = atCancel - atSignal;
    EXPECT_EQ(run.exit, 1) << run.output.substr(0, 2000);
    EXPECT_LT(afterSignal, 1.0) << "CPU seconds";
    EXPECT_EQ(testsupport::linesStartingWith(run.output, "cancelled: nothing written").size(), 1u);
}

namespace {

class ImportLogHostImport : public hostimport::HostImport {};

}  // namespace

// A texture the import refuses names its part as every warning names a node: a name of
// 100,000 bytes by its start, the part's id and the name's length.
TEST_F(ImportLogHostImport, ARefusedTextureNamesItsPartByTheStartOfItsName) {
    const std::string name(100000, 'N');
    const std::string model = "jtstandin 1\nnode a assembly \"A\" { child p }\n"
                              "node p part \"" + name + "\" { texture { file \"/dev/zero\" }\n"
                              "  shapes strips { prim v 0 0 0 1 0 0 0 1 0 } }\nroot a\n";
    const hostimport::HostRun run = import(write("named.jt", model), "--quiet");
    EXPECT_EQ(run.exit, 0) << run.output.substr(0, 2000);
    const std::vector<std::string> lines = testsupport::linesStartingWith(run.output, "warning: ");
    ASSERT_EQ(lines.size(), 1u) << run.output.substr(0, 2000);
    EXPECT_NE(lines[0].find("texture file '/dev/zero' of part '" + name.substr(0, 100) +
                            "...' (node p, a name of 100000 bytes) was not read"),
              std::string::npos)
        << lines[0].substr(0, 400);
    EXPECT_LT(lines[0].size(), 400u);
}
