// The import log: each entry found among the earlier ones through an index (as the
// toolkit's own list of warnings is), warnings bounded per kind and in all with a line on
// those left out, and through the host program the files that warn of each of thousands
// of elements: a few hundred short lines, and a stop amid their warnings answered at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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

void dropMessage(bool, const std::string&) {}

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
    EXPECT_EQ(JtkStandin::warnings().size(), kWarnings);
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
        const auto& entries = ImportLog::Entries();
        ASSERT_EQ(entries.size(), kOfAKind + 2);
        EXPECT_EQ(entries[kOfAKind - 1].second, dangling(static_cast<int>(kOfAKind) - 1));
        EXPECT_EQ(entries[kOfAKind].second, "f.jt: part 'Bracket': a shape was left out: damaged");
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

// A SIGTERM sent at the load's first ask (once its elements are read) of a file whose group
// leaves out 1,000,000 children with a warning each: the walk that makes them asks the host
// as it goes, so the stop is answered within a second (the walk alone takes seconds).
TEST(ImportLogHost, AStopAmidAMillionWarningsIsAnsweredWithinASecond) {
    const conrodvariants::Bytes conrod = testsupport::readFile(std::string(KESTRIN_SAMPLE_DIR) + "/conrod.jt");
    if (conrod.empty()) GTEST_SKIP() << "conrod.jt not available (run scripts/fetch-sample.sh)";
    testsupport::TempDir dir, tmp;
    testsupport::writeFile(dir.file("dangle.jt"), conrodvariants::danglingGroup(conrod, 1000000));
    using Clock = std::chrono::steady_clock;
    Clock::time_point sent;
    bool signalled = false;
    int reports = 0;
    const testsupport::Watched run = testsupport::runWatching(
        kHost, {"--verbose", "--module", kComponent, dir.file("dangle.jt"), dir.file("out.dwf")},
        {"KESTRIN_REGISTRY=" + dir.file("reg.ini"), "TMP=" + tmp.path()},
        [&](const std::string& line, pid_t child) {
            if (!signalled && line.rfind("progress ", 0) == 0 && ++reports == 2) {
                signalled = true;
                sent = Clock::now();
                ::kill(child, SIGTERM);
            }
        });
    const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
    ASSERT_TRUE(signalled) << run.output.substr(0, 2000);
    EXPECT_EQ(run.exit, 1) << run.output.substr(0, 2000);
    EXPECT_LT(seconds, 1.0);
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
