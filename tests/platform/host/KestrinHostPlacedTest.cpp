// Where the package went is what the package writer says it bound, not what the host found
// before the import: an output link pointed at another file while the import runs has its
// package put in that file, and interrupts after the package is in place say so, keep it
// and let the import finish (exit 0). The link is re-pointed at the writer's own look-up by
// a preloaded library (tests/preload/SwapName.c); the test component holds the import once
// the package is in place, until the test lets it go.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

const std::string kBin = KESTRIN_BIN_DIR;
const std::string kHost = kBin + "/kestrin-host";
const std::string kComponent = kBin + "/libkestrin-testcomponent.so";

const char kModel[] = R"(jtstandin 1
node a assembly "A" { child p child q }
node p part "P" { shapes strips { prim v 0 0 0 1 0 0 0 1 0 } }
node q part "Q" { shapes strips { prim v 0 0 0 1 0 0 0 1 0 } }
root a
)";

}  // namespace

TEST(KestrinHostPlaced, APackagePutThroughARePointedLinkIsReportedInPlace) {
    testsupport::TempDir dir, tmp;
    testsupport::writeFile(dir.file("model.jt"), std::string(kModel));
    const std::string link = dir.file("lnk.dwf"), hold = dir.file("hold");
    testsupport::writeFile(dir.file("A.dwf"), std::string("the file the link named"));
    testsupport::writeFile(dir.file("B.dwf"), std::string("the file it was pointed at"));
    ASSERT_EQ(::symlink("A.dwf", link.c_str()), 0);
    ASSERT_EQ(::symlink("B.dwf", dir.file("repointed").c_str()), 0);
    testsupport::writeFile(hold, std::string());
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string placed = "kestrin-host: the package is already in place and is kept; finishing";
    int notes = 0;
    const testsupport::Watched run = testsupport::runWatching(
        kHost, {"--verbose", "--module", kComponent, dir.file("model.jt"), link},
        {"KESTRIN_TEST_HOLD=" + hold, "TMP=" + tmp.path(), "KESTRIN_REGISTRY=" + dir.file("reg.ini"),
         "LD_PRELOAD=" + std::string(KESTRIN_SWAP_NAME_PRELOAD),
         "ASAN_OPTIONS=" + std::string(asan != nullptr && *asan != 0 ? std::string(asan) + ":" : "") +
             "verify_asan_link_order=0",
         // The writer's look-up of the name, once the import's temporary folder holds its files.
         "SWAP_NAME=" + link, "SWAP_RENAMES=" + dir.file("repointed") + "|" + link, "SWAP_AFTER=before-open",
         "SWAP_WHILE=" + tmp.path()},
        [&](const std::string& line, pid_t host) {
            if (line == "progress 101\n") {
                ::kill(host, SIGINT);  // the import's close: the package is in place
            } else if (line.find(placed) == 0 || line.find("interrupt again") != std::string::npos) {
                if (++notes == 1) {
                    ::kill(host, SIGINT);
                } else {
                    std::remove(hold.c_str());
                }
            }
        });
    std::remove(hold.c_str());
    EXPECT_EQ(run.output.find("swap-preload"), std::string::npos) << run.output;
    EXPECT_EQ(run.signal, 0) << run.output;
    EXPECT_EQ(run.exit, 0) << run.output;
    EXPECT_EQ(testsupport::linesStartingWith(run.output, placed).size(), 2u) << run.output;
    EXPECT_EQ(testsupport::linesStartingWith(run.output, "wrote " + link).size(), 1u) << run.output;
    EXPECT_TRUE(testsupport::linesStartingWith(run.output, "cancelled").empty()) << run.output;
    // The package is in the file the link was pointed at; the one it named is as it was.
    EXPECT_EQ(testsupport::readText(dir.file("A.dwf")), "the file the link named");
    EXPECT_EQ(testsupport::readText(dir.file("B.dwf")).compare(0, 6, "(DWF V"), 0) << run.output;
    if (testsupport::haveTool("unzip")) {
        std::string tested;
        EXPECT_EQ(testsupport::run("unzip -t '" + dir.file("B.dwf") + "'", &tested), 0) << tested;
    }
    std::string listing, temporary;
    testsupport::run("ls -A '" + dir.path() + "'", &listing);
    testsupport::run("ls -A '" + tmp.path() + "'", &temporary);
    EXPECT_EQ(listing, "A.dwf\nB.dwf\nlnk.dwf\nmodel.jt\n");
    EXPECT_EQ(temporary, "") << "temporary files left";
}
