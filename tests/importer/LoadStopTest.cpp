// A stop asked for while the JT file loads ends the import as a cancel before the load
// is over, through the component and through the host program: files whose fault lies
// at their very end show it, as a load that ran to its end fails instead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "importer/HostImport.h"
#include "importer/ImportContext.h"
#include "importer/ImportState.h"
#include "importer/ImportTestSupport.h"
#include "platform/jtk/jt/ConrodVariants.h"
#include "support/TestSupport.h"

namespace {

using importtest::codes;
using importtest::filesIn;
using importtest::u16;

// A text model of n empty assemblies under one root, whose last line is not valid: eight
// words a node, so that reading 40000 of them charges the work meter some five million
// units.
std::string brokenTextModel(int n) {
    std::string text = "jtstandin 1\nnode r assembly \"R\" {";
    for (int i = 0; i < n; ++i) text += " child a" + std::to_string(i);
    text += " }\n";
    for (int i = 0; i < n; ++i) text += "node a" + std::to_string(i) + " assembly \"\" { }\n";
    return text + "node\n";
}

std::vector<std::pair<std::string, std::string>> longLoadsFailingAtTheirEnd() {
    std::vector<std::pair<std::string, std::string>> files{{"text.jt", brokenTextModel(40000)}};
    const std::vector<unsigned char> bytes =
        testsupport::readFile(std::string(KESTRIN_SAMPLE_DIR) + "/conrod.jt");
    if (!bytes.empty()) {
        // 4096 graph elements read, then an id used twice.
        const std::vector<unsigned char> jt = conrodvariants::unreachedGroups(bytes, 4096, true);
        files.emplace_back("conrod-groups.jt", std::string(jt.begin(), jt.end()));
    }
    return files;
}

class LoadStop : public hostimport::HostImport {
protected:
    // A cancelled import leaves the continue flag clear: later tests start afresh.
    void TearDown() override {
        ImportState::BeginImport(nullptr);
        ImportState::EndImport();
    }
};

}  // namespace

TEST_F(LoadStop, AStopDuringTheLoadCancelsTheImport) {
    for (const auto& file : longLoadsFailingAtTheirEnd()) {
        SCOPED_TRACE(file.first);
        const std::string path = write(file.first, file.second);
        // Run to its end, the load fails.
        importtest::RecordingHost host;
        ImportState::BeginImport(&host);
        EXPECT_EQ(RunImport(u16(path), u16(dir.file("out.dwf"))), E_FAIL);
        EXPECT_TRUE(ImportState::Continue());
        EXPECT_EQ(codes(), (std::vector<int>{kNoRootNode, kImportThrew}));
        ImportState::EndImport();
        // A stop at the load's first poll (the report after the start's) is a cancel.
        importtest::RecordingHost stopping;
        stopping.stopFrom = 2;
        ImportState::BeginImport(&stopping);
        EXPECT_EQ(RunImport(u16(path), u16(dir.file("out.dwf"))), E_FAIL);
        EXPECT_FALSE(ImportState::Continue()) << "a cancel";
        EXPECT_TRUE(codes().empty());
        EXPECT_EQ(stopping.reports, (std::vector<long>{0, 0})) << "nothing asked after the stop";
        ImportState::EndImport();
        EXPECT_TRUE(filesIn(tmp.path()).empty());
    }
}

TEST_F(LoadStop, TheHostProgramEndsAStoppedLoadAsACancel) {
    for (const auto& file : longLoadsFailingAtTheirEnd()) {
        SCOPED_TRACE(file.first);
        const std::string path = write(file.first, file.second);
        const hostimport::HostRun run = importAskingEveryClockRead(path, "--cancel-at-report 2");
        EXPECT_EQ(run.exit, 1) << run.output;
        EXPECT_EQ(testsupport::linesStartingWith(run.output, "cancelled: nothing written").size(), 1u)
            << run.output;
        EXPECT_FALSE(importtest::exists(dir.file("out.dwf")));
    }
}
