// kestrin-host ends a stopped import as soon as the component says it has answered the stop
// and removed its files, without waiting for it to free what it built (seconds for a large
// model). The tests' copy of the component holds a stopped import right after it told its
// host, until a file goes (KESTRIN_TEST_HOLD_FREEING), and says when it goes on to free: the
// host that waited for it would never end while the hold stays.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "importer/ImportTestSupport.h"
#include "support/TestSupport.h"

namespace {

using importtest::filesIn;
using importtest::kHost;
using testsupport::linesStartingWith;

const char kFreeing[] = "kestrin-test: the stopped import frees what it built";

}  // namespace

TEST(HostStopEnd, TheHostEndsOnceTheStoppedImportsFilesAreGone) {
    testsupport::TempDir dir, tmp;
    testsupport::writeFile(dir.file("model.jt"), importtest::scatteredStripModel(20, 3000));
    const std::string faultComponent = std::string(KESTRIN_TEST_BIN_DIR) + "/libkestrin.so";
    const std::string hold = dir.file("hold");
    struct Case {
        const char* name;
        bool verbose;  // the host waits for the component's answer, which it shows
    } cases[] = {
        {"the host ends at the notice", false},
        {"with --verbose the host waits for the component", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeFile(hold, std::string());
        std::vector<std::string> arguments = {"--module", faultComponent, "--cancel-at-percent", "40",
                                              dir.file("model.jt"), dir.file("out.dwf")};
        if (c.verbose) arguments.insert(arguments.begin(), "--verbose");
        const testsupport::Watched run = testsupport::runWatching(
            kHost, arguments, {"TMP=" + tmp.path(), "JTK_STANDIN_FAULTS=", "KESTRIN_TEST_HOLD_FREEING=" + hold},
            [&](const std::string& line, pid_t) {
                // Only the host that waits is let go, once it has answered stop.
                if (c.verbose && line.find("-> stop") != std::string::npos) std::remove(hold.c_str());
            });
        EXPECT_EQ(run.exit, 1) << run.output;
        EXPECT_EQ(linesStartingWith(run.output, "cancelled: nothing written").size(), 1u) << run.output;
        // Without --verbose the host ended while the component was still held: it never freed.
        EXPECT_EQ(linesStartingWith(run.output, kFreeing).size(), c.verbose ? 1u : 0u) << run.output;
        EXPECT_EQ(run.output.find("ImportDwf -> 0x00000001 (S_FALSE)") != std::string::npos, c.verbose)
            << run.output;
        EXPECT_TRUE(filesIn(tmp.path()).empty()) << "temporary files left";
        std::remove(hold.c_str());
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"model.jt"}) << run.output;
    }
}
