// kestrin-host over the real component with an output reached through a symbolic link to a
// name where nothing is yet: the kernel's own open through the link makes the file, and the
// package writer's look-up of the name and that open follow each other directly. Another
// user who owns the link and toggles it between nothing and a FIFO or a device has only
// the time between those two calls, with nothing that waits in it (the coarse clock's wait
// for the made file's birth-time check comes before the look-up). Counted by the preloaded
// library (tests/preload/SwapName.c), never timed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "importer/ImportTestSupport.h"
#include "support/TestSupport.h"

namespace {

using importtest::filesIn;
using importtest::kComponent;
using importtest::kHost;
using importtest::kSample;
using testsupport::linesStartingWith;

}  // namespace

TEST(HostProgramLink, ANewOutputThroughALinkIsOpenedRightAfterItsLookUp) {
    testsupport::TempDir dir, tmp;
    const std::string out = dir.file("out.dwf");
    ASSERT_EQ(::symlink("made.dwf", out.c_str()), 0);
    std::string output;
    const int exit = testsupport::run(
        "LD_PRELOAD='" + std::string(KESTRIN_SWAP_NAME_PRELOAD) +
            "' ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" SWAP_NAME='" + out +
            "' SWAP_SLEEPS=1 TMP='" + tmp.path() + "' JTK_STANDIN_FAULTS= '" + kHost + "' --quiet --module '" +
            kComponent + "' '" + kSample + "' '" + out + "'",
        &output);
    ASSERT_EQ(exit, 0) << output;
    // One creating open of the name, the writer's, with no sleep since its look-up.
    EXPECT_EQ(linesStartingWith(output, "swap-preload: "),
              std::vector<std::string>{"swap-preload: 0 sleeps between the look-up and the creating open"})
        << output;
    struct stat info;
    ASSERT_EQ(::lstat(out.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(::lstat(dir.file("made.dwf").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_GT(info.st_size, 0);
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"made.dwf", "out.dwf"}));
    EXPECT_TRUE(filesIn(tmp.path()).empty()) << "temporary files left";
}
