// A model file is read only as far as its size: its first bytes decide whether any loader
// takes it before the rest is read, and a file that gives more or fewer bytes than its size
// said is refused, however it came to (it grew or shrank while read, or it is a kernel file
// whose size says nothing of what it gives): when it is opened, or where the load reads.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ostrel/posix/RegularFile.h"
#include "platform/jtk/Model.h"
#include "platform/jtk/ModelLoader.h"
#include "support/TestSupport.h"

namespace {

using testsupport::TempDir;

const char* const kModel =
    "jtstandin 1\nnode p part \"Plate\" { shapes polygons { prim v 0 0 0 1 0 0 0 1 0 } }\nroot p\n";

// The message opening the file, or loading it, throws; or "read N bytes" when it loads.
std::string readError(int fd, std::uint64_t size) {
    try {
        const jtk::ModelFile file = jtk::openModelFile(fd, size, "shown.jt");
        jtk::loadModel(file, nullptr);
        return "read " + std::to_string(file.size()) + " bytes";
    } catch (const jtk::ModelError& error) {
        return error.what();
    }
}

std::string readError(const std::string& path) {
    try {
        const jtk::ModelFile file = jtk::openModelFile(path, "shown.jt");
        jtk::loadModel(file, nullptr);
        return "read " + std::to_string(file.size()) + " bytes";
    } catch (const jtk::ModelError& error) {
        return error.what();
    }
}

const std::string kGivesMore =
    "cannot read 'shown.jt': it gives more bytes than its size of 0 says (it grew while it was read, or it is a "
    "kernel file whose size says nothing)";

// What no loader takes, or what says it holds nothing and gives without end, is refused
// having read no more than a model's first bytes and a probe past them: counted both on the
// file's own offset and on what the process read. Each runs in a child whose memory is held
// low where the sanitizers allow and whose CPU time is bounded, should a fault read without end.
TEST(ModelFileRead, WhatNoLoaderTakesOrThatGivesWithoutEndIsRefusedUnread) {
    TempDir dir;
    ASSERT_EQ(::symlink("/proc/self/pagemap", dir.file("pagemap.jt").c_str()), 0);
    // Three gigabytes, sparse: one no model at all, and one that starts as an archive would.
    ASSERT_EQ(testsupport::run("truncate -s 3G '" + dir.file("zeros.jt") + "' && printf 'PK\\003\\004' > '" +
                               dir.file("archive.jt") + "' && truncate -s 3G '" + dir.file("archive.jt") + "'"),
              0);
    struct Case {
        std::string path;
        std::string refusal;
    } cases[] = {
        {dir.file("pagemap.jt"), kGivesMore},
        {dir.file("zeros.jt"), "not a model file of any known format"},
        {dir.file("archive.jt"), "not a model file of any known format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto readAndExit = [&c]() {
            const rlimit cpu{60, 60};
            ::setrlimit(RLIMIT_CPU, &cpu);
#if !defined(__SANITIZE_ADDRESS__)
            const rlimit memory{rlim_t{1} << 31, rlim_t{1} << 31};
            ::setrlimit(RLIMIT_AS, &memory);
#endif
            const Ostrel::DWFRegularFile file = Ostrel::OpenRegularFile(c.path);
            if (file.hFile < 0) std::_Exit(2);
            const std::string byDescriptor = readError(file.hFile, static_cast<std::uint64_t>(file.oInfo.st_size));
            const off_t offset = ::lseek(file.hFile, 0, SEEK_CUR);
            const long long before = testsupport::bytesRead();
            const std::string byPath = readError(c.path);
            const long long read = testsupport::bytesRead() - before;
            std::fprintf(stderr, "[%s] [%s] offset %lld, read %lld\n", byDescriptor.c_str(), byPath.c_str(),
                         static_cast<long long>(offset), read);
            const bool fewRead = offset >= 0 && offset <= static_cast<off_t>(2 * jtk::kRecognisedBytes) &&
                                 (before < 0 || read <= 64 * 1024);
            std::_Exit(byDescriptor == c.refusal && byPath == c.refusal && fewRead ? 0 : 1);
        };
        EXPECT_EXIT(readAndExit(), ::testing::ExitedWithCode(0), "");
    }
}

// A file that grows after its size was taken, or shrinks, is refused: whether the whole of
// it falls within the first bytes or not, and however the change left its first bytes. A
// kernel file whose size is 0 is refused even when it gives a model's first bytes.
TEST(ModelFileRead, AFileThatGivesOtherThanItsSizeIsRefused) {
    TempDir dir;
    const std::string small = "jtstandin 1\nroot p\n";
    const std::string large = kModel;
    ASSERT_LT(small.size(), jtk::kRecognisedBytes);
    ASSERT_GT(large.size(), jtk::kRecognisedBytes);
    struct Case {
        std::string content;
        std::size_t size;  // the size the file's status is taken at
        std::string refusal;
    } cases[] = {
        {small + "node", small.size(),
         "cannot read 'shown.jt': it gives more bytes than its size of " + std::to_string(small.size()) +
             " says (it grew while it was read, or it is a kernel file whose size says nothing)"},
        {large + "node", large.size(),
         "cannot read 'shown.jt': it gives more bytes than its size of " + std::to_string(large.size()) +
             " says (it grew while it was read, or it is a kernel file whose size says nothing)"},
        {large.substr(0, 70), large.size(),
         "cannot read 'shown.jt': it ended after 70 of the " + std::to_string(large.size()) +
             " bytes its size says (it shrank while it was read)"},
        {small.substr(0, 12), small.size(),
         "cannot read 'shown.jt': it ended after 12 of the " + std::to_string(small.size()) +
             " bytes its size says (it shrank while it was read)"},
        {large, large.size(), "read " + std::to_string(large.size()) + " bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        testsupport::writeFile(dir.file("m.jt"), c.content);
        const int fd = ::open(dir.file("m.jt").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(readError(fd, c.size), c.refusal);
        ::close(fd);
    }
    // The first bytes of a model, from a file whose size says 0.
    const auto commAndExit = []() {
        ::prctl(PR_SET_NAME, "jtstandin 1", 0, 0, 0);
        const std::string got = readError("/proc/self/comm");
        std::fprintf(stderr, "%s\n", got.c_str());
        std::_Exit(got == kGivesMore ? 0 : 1);
    };
    EXPECT_EXIT(commAndExit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
