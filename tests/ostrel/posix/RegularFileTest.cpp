// Reading a named file no further than the size it was checked at, or than a stated cap:
// what it gives past either is never kept, and only a probe of a few bytes reads past it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "ostrel/posix/RegularFile.h"
#include "support/TestSupport.h"

namespace {

using namespace Ostrel;

// How far reading a descriptor went: the error returned, the bytes kept, and the file offset.
struct Reading {
    int error;
    std::string bytes;
    off_t offset;
};

constexpr off_t kProbe = 64;

TEST(RegularFile, ReadToEndKeepsNoMoreThanItsCapAndReadsOnlyAProbePast) {
    testsupport::TempDir dir;
    const std::string content(10000, 'x');
    testsupport::writeFile(dir.file("f"), content);
    struct Case {
        std::size_t cap;
        int error;
    } cases[] = {{100, EFBIG}, {9999, EFBIG}, {10000, 0}, {20000, 0}, {0, EFBIG}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cap);
        const int fd = ::open(dir.file("f").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::string bytes;
        EXPECT_EQ(ReadToEnd(fd, c.cap, bytes), c.error);
        EXPECT_EQ(bytes, content.substr(0, c.cap));
        EXPECT_LE(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(c.cap) + kProbe);
        ::close(fd);
    }
}

// The size a caller took from the file's status, against what the file then gives: one that
// grew, shrank, or is a kernel file whose size (0) says nothing of what it gives.
TEST(RegularFile, ReadSizedTakesExactlyTheSizeItWasCheckedAt) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("f"), std::string("0123456789"));
    struct Case {
        std::string path;
        std::size_t size;
        int error;
        std::string bytes;
    } cases[] = {
        {dir.file("f"), 10, 0, "0123456789"},
        {dir.file("f"), 4, EFBIG, "0123"},
        {dir.file("f"), 0, EFBIG, ""},
        {dir.file("f"), 12, ENODATA, "0123456789"},
        {"/proc/self/pagemap", 0, EFBIG, ""},
        {"/proc/self/status", 0, EFBIG, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " taken at " + std::to_string(c.size));
        const DWFRegularFile file = OpenRegularFile(c.path);
        ASSERT_GE(file.hFile, 0) << file.zReason;
        std::string bytes = "left from before";
        EXPECT_EQ(ReadSized(file.hFile, c.size, bytes), c.error);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_LE(::lseek(file.hFile, 0, SEEK_CUR), static_cast<off_t>(c.size) + kProbe);
        ::close(file.hFile);
    }
}

}  // namespace
