// kestrin-w3dinfo reads the file it is given only when it is a regular file, and only as far
// as its size: a device, or a kernel file that says it holds nothing, could give bytes
// without end; and only a file that begins with a stream's version stamp is read past its
// first bytes. Each run is held to little memory and CPU time should a fault read on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/TestSupport.h"

namespace {

const std::string kInfo = std::string(KESTRIN_BIN_DIR) + "/kestrin-w3dinfo";

// What holds a run to a gigabyte of memory, before its command.
std::string memoryBound() {
#if defined(__SANITIZE_ADDRESS__)
    return "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=1024\" ";
#else
    return "ulimit -v 1048576; ";
#endif
}

TEST(W3DInfo, ReadsNoFurtherThanARegularFilesSize) {
    testsupport::TempDir dir;
    ASSERT_EQ(::symlink("/proc/self/pagemap", dir.file("pagemap.w3d").c_str()), 0);
    const std::string memory = memoryBound();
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

// A file that does not begin with the version stamp every stream opens with (";; HSF V") is
// no stream: refused from its first bytes, exit 1, however large (two gigabytes of holes
// were read whole before, and took as much memory), while a stream the project wrote is read,
// as far as it goes.
TEST(W3DInfo, AFileWithoutTheStreamsStampIsNoStream) {
    if (!testsupport::haveTool("truncate")) {
        GTEST_SKIP() << "needs truncate (coreutils)";
    }
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("zeros-100.w3d"), std::string(100, '\0'));
    testsupport::writeFile(dir.file("stamp-only.w3d"), std::string(";; HSF V"));
    testsupport::writeFile(dir.file("short.w3d"), std::string(";; HSF"));
    testsupport::writeFile(dir.file("model.jt"), std::string("jtstandin 1\nnode p part \"P\" { }\nroot p\n"));
    testsupport::writeFile(dir.file("empty.w3d"), std::string());
    const std::string stream = std::string(KESTRIN_TEST_DATA_DIR) + "/mirrax/image-reference-records.w3d";
    testsupport::writeFile(dir.file("stream-then-holes.w3d"), testsupport::readFile(stream));
    ASSERT_EQ(testsupport::run("truncate -s 1M '" + dir.file("zeros-1M.w3d") + "' && truncate -s 2000000000 '" +
                               dir.file("holes-2G.w3d") + "' '" + dir.file("stream-then-holes.w3d") + "'"),
              0);
    struct Case {
        const char* file;
        std::string path;
        int exit;
        bool counted;  // the summary is printed
    } cases[] = {
        {"100 zeros", dir.file("zeros-100.w3d"), 1, false},
        {"a megabyte of zeros", dir.file("zeros-1M.w3d"), 1, false},
        {"two gigabytes of holes", dir.file("holes-2G.w3d"), 1, false},
        {"a JT file", dir.file("model.jt"), 1, false},
        {"an empty file", dir.file("empty.w3d"), 1, false},
        {"part of the stamp", dir.file("short.w3d"), 1, false},
        {"the stamp and nothing after it", dir.file("stamp-only.w3d"), 1, false},
        {"a stream the project wrote", stream, 0, true},
        // Parsed as it is read: the stream ends before the holes, which are never read.
        {"a stream followed by two gigabytes of holes", dir.file("stream-then-holes.w3d"), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string output;
        // Ten seconds of CPU time: a read of the gigabytes takes several times that.
        const int status =
            testsupport::run(memoryBound() + "ulimit -t 10; '" + kInfo + "' '" + c.path + "'", &output);
        EXPECT_EQ(status, c.exit) << output;
        if (c.counted) {
            EXPECT_EQ(output.rfind("segments: ", 0), 0u) << output;
        } else {
            EXPECT_EQ(output, "kestrin-w3dinfo: " + c.path + " is not a complete W3D stream\n");
        }
    }
}

}  // namespace
