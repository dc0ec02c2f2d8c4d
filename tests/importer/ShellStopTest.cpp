// A stop asked for while a large shape's shell is compressed for the W3D stream: the
// compression asks the host as it goes, so a stop there ends the import as a cancel, in
// the component and through the host program, with nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "importer/HostImport.h"
#include "importer/ImportContext.h"
#include "importer/ImportState.h"
#include "importer/ImportTestSupport.h"
#include "platform/jtk/jt/JtStripShapes.h"
#include "support/TestSupport.h"

namespace {

using importtest::codes;
using importtest::u16;

// Vertices of the long strip: within conrod.jt's budget, a shell whose compression takes
// many of the host's asks; the short one takes none of its own.
constexpr std::size_t kShort = 1000, kLong = 200000;

class ShellStop : public hostimport::HostImport {
protected:
    // A cancelled import leaves the continue flag clear: later tests start afresh.
    void TearDown() override {
        ImportState::BeginImport(nullptr);
        ImportState::EndImport();
    }

    // The host's reports over a whole import of `path` that it never stops.
    std::vector<long> reportsOf(const std::string& path) {
        importtest::RecordingHost host;
        ImportState::BeginImport(&host);
        EXPECT_EQ(RunImport(u16(path), u16(path + ".dwf")), S_OK);
        EXPECT_TRUE(codes().empty());
        ImportState::EndImport();
        return host.reports;
    }
};

// The load's polls, which all send 0, after the start's.
std::size_t loadReports(const std::vector<long>& reports) {
    auto first = std::find_if(reports.begin() + 1, reports.end(), [](long p) { return p != 0; });
    return static_cast<std::size_t>(first - reports.begin());
}

}  // namespace

// conrod.jt whose first shape is one strip of kLong vertices: once the shapes are decoded,
// the import asks the host many more times than with a strip of kShort (the asks of the
// long shell's compression), and a host that answers stop halfway through those asks
// cancels the import there: nothing asked after, no error explained, nothing written.
TEST_F(ShellStop, AStopWhileALargeShellIsCompressedCancelsTheImport) {
    const std::vector<unsigned char> conrod = testsupport::readFile(std::string(KESTRIN_SAMPLE_DIR) + "/conrod.jt");
    if (conrod.empty()) GTEST_SKIP() << "conrod.jt not available (run scripts/fetch-sample.sh)";
    const auto bytes = [](const stripshapes::Bytes& b) { return std::string(b.begin(), b.end()); };
    const std::string shortPath =
        write("short.jt", bytes(stripshapes::withFirstShape(conrod, stripshapes::Form::Huffman, kShort)));
    const std::string longPath =
        write("long.jt", bytes(stripshapes::withFirstShape(conrod, stripshapes::Form::Huffman, kLong)));

    const std::vector<long> shortRun = reportsOf(shortPath), longRun = reportsOf(longPath);
    ASSERT_GT(shortRun.size(), 2u);
    const std::size_t shortLoad = loadReports(shortRun), longLoad = loadReports(longRun);
    ASSERT_LT(longLoad, longRun.size());
    const std::size_t shortAfter = shortRun.size() - shortLoad, longAfter = longRun.size() - longLoad;
    ASSERT_GE(longAfter, shortAfter);
    // The long shell's own asks after the load: the writing of every other node asks the same.
    const std::size_t shellAsks = longAfter - shortAfter;
    EXPECT_GT(shellAsks, 1u) << "the compression of a " << kLong << "-vertex shell asks as it goes";
    // They start where the two runs part after their loads.
    std::size_t parted = 0;
    while (parted < shortAfter && shortRun[shortLoad + parted] == longRun[longLoad + parted]) ++parted;
    const int stopAt = static_cast<int>(longLoad + parted + shellAsks / 2);

    importtest::RecordingHost stopping;
    stopping.stopFrom = stopAt;
    ImportState::BeginImport(&stopping);
    EXPECT_EQ(RunImport(u16(longPath), u16(dir.file("out.dwf"))), E_FAIL);
    EXPECT_FALSE(ImportState::Continue()) << "a cancel";
    EXPECT_TRUE(codes().empty()) << "a cancel explains nothing";
    EXPECT_EQ(stopping.reports.size(), static_cast<std::size_t>(stopAt)) << "nothing asked after the stop";
    ImportState::EndImport();
    EXPECT_FALSE(importtest::exists(dir.file("out.dwf")));

    const hostimport::HostRun run = importAskingEveryClockRead(longPath, "--cancel-at-report " + std::to_string(stopAt));
    EXPECT_EQ(run.exit, 1) << run.output;
    EXPECT_EQ(testsupport::linesStartingWith(run.output, "cancelled: nothing written").size(), 1u) << run.output;
    EXPECT_FALSE(importtest::exists(dir.file("out.dwf")));
    EXPECT_TRUE(importtest::filesIn(tmp.path()).empty());
}
