// kestrin-w3dinfo reads the file it is given only when it is a regular file, and only as far
// as its size: a device, or a kernel file that says it holds nothing, could give bytes
// without end. Each run is held to little memory and CPU time should a fault read on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/TestSupport.h"

namespace {

const std::string kInfo = std::string(KESTRIN_BIN_DIR) + "/kestrin-w3dinfo";

TEST(W3DInfo, ReadsNoFurtherThanARegularFilesSize) {
    testsupport::TempDir dir;
    ASSERT_EQ(::symlink("/proc/self/pagemap", dir.file("pagemap.w3d").c_str()), 0);
#if defined(__SANITIZE_ADDRESS__)
    const std::string memory = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=1024\" ";
#else
    const std::string memory = "ulimit -v 1048576; ";
#endif
    struct Case {
        std::string path;
        const char* reason;
    } cases[] = {
        {"/dev/zero", "it is not a regular file"},
        {dir.file("pagemap.w3d"), "it gives more bytes than its size says"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string output;
        const int status = testsupport::run(memory + "ulimit -t 60; '" + kInfo + "' '" + c.path + "'", &output);
        EXPECT_EQ(status, 2) << output;
        EXPECT_EQ(output, "kestrin-w3dinfo: cannot read " + c.path + ": " + c.reason + "\n");
    }
}

}  // namespace
