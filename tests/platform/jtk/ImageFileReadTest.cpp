// How much of an image file the reader asks the system for: every read of this test program
// goes through the counting read below, so a header check that reads a whole large file
// first cannot pass unnoticed, wherever the program runs.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>

#include "platform/jtk/Document.h"
#include "platform/jtk/ImageFileCheck.h"
#include "support/TestSupport.h"

namespace {

std::atomic<bool> gCounting{false};
std::atomic<std::uint64_t> gAskedFor{0};

// Counts the bytes asked for while a test counts.
class CountedReads {
public:
    CountedReads() {
        gAskedFor = 0;
        gCounting = true;
    }
    ~CountedReads() { gCounting = false; }
    std::uint64_t askedFor() const { return gAskedFor; }
};

}  // namespace

// Every read(2) of the program: the system call itself, counted while a test counts.
extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    if (gCounting) gAskedFor += count;
    return static_cast<ssize_t>(::syscall(SYS_read, fd, buffer, count));
}

namespace {

const char* const kNotAnImage = "it is not a PPM or PAM image of 8-bit RGB, RGBA or grey pixels";
const char* const kPamHeader = "P7\nWIDTH 2048\nHEIGHT 2048\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";

// Files of 1 GiB (sparse: they take no disk) that are no image the import takes are refused
// from their first 64 KiB; an image's pixels (16 MiB) are asked for once, beside that block.
TEST(ImageFileRead, TheReaderAsksForTheHeaderBlockAndThePixelsOnly) {
    testsupport::TempDir dir;
    const std::uint64_t headerBlock = 65536;
    const std::uint64_t pixels = std::uint64_t{2048} * 2048 * 4;
    struct Case {
        const char* name;
        std::string head;
        std::uint64_t size;
        jtk::ImageFileResult result;
        std::uint64_t most;  // bytes the reader may ask for
    } cases[] = {
        {"zeros", "", std::uint64_t{1} << 30, jtk::ImageFileResult::Unreadable, headerBlock},
        {"text", "not an image at all\n", std::uint64_t{1} << 30, jtk::ImageFileResult::Unreadable, headerBlock},
        {"a PPM of 16-bit values", "P6 8192 8192 65535\n", std::uint64_t{1} << 30,
         jtk::ImageFileResult::Unreadable, headerBlock},
        // 1 GiB of pixels announced, one header's worth more than the file holds.
        {"a PAM longer than the file",
         "P7\nWIDTH 16384\nHEIGHT 16384\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", std::uint64_t{1} << 30,
         jtk::ImageFileResult::Unreadable, headerBlock},
        {"an image", kPamHeader, std::string(kPamHeader).size() + pixels, jtk::ImageFileResult::Read,
         headerBlock + pixels},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("file.pam");
        testsupport::writeFile(path, c.head);
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.size)), 0);
        jtk::Texture texture;
        std::string reason;
        std::uint64_t asked = 0;
        {
            CountedReads counted;
            EXPECT_EQ(jtk::readImageFile(path, texture, reason), c.result) << reason;
            asked = counted.askedFor();
        }
        if (c.result != jtk::ImageFileResult::Read) {
            EXPECT_EQ(reason, kNotAnImage);
        }
        EXPECT_GT(asked, 0u) << "the reads were not counted";
        EXPECT_LE(asked, c.most);
    }
}

// A check that answers stop ends the read of the pixels within one block.
TEST(ImageFileRead, AStopFromTheReadCheckEndsTheReadWithinABlock) {
    testsupport::TempDir dir;
    const std::uint64_t pixels = std::uint64_t{2048} * 2048 * 4;  // four blocks
    const std::string path = dir.file("image.pam");
    testsupport::writeFile(path, kPamHeader);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(std::string(kPamHeader).size() + pixels)), 0);
    static int calls = 0, stopAt = 0;
    jtk::setImageReadCheck([] { return ++calls != stopAt; });
    struct Case {
        int stopAt;
        jtk::ImageFileResult result;
        int calls;
    } cases[] = {
        {0, jtk::ImageFileResult::Read, static_cast<int>(pixels / jtk::kImageReadCheckBytes)},
        {2, jtk::ImageFileResult::Unreadable, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stopAt);
        calls = 0;
        stopAt = c.stopAt;
        jtk::Texture texture;
        std::string reason;
        std::uint64_t asked = 0;
        {
            CountedReads counted;
            EXPECT_EQ(jtk::readImageFile(path, texture, reason), c.result);
            asked = counted.askedFor();
        }
        EXPECT_EQ(calls, c.calls);
        if (c.stopAt > 0) {
            EXPECT_EQ(reason, "the read was stopped");
            EXPECT_FALSE(texture.hasPixels);
            EXPECT_LE(asked, 65536 + static_cast<std::uint64_t>(c.stopAt) * jtk::kImageReadCheckBytes);
        }
    }
    jtk::setImageReadCheck(nullptr);
}

// Resident memory of this process in bytes; -1 when the system does not tell.
long long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long long size = 0, resident = 0;
    if (!(statm >> size >> resident)) return -1;
    return resident * static_cast<long long>(::sysconf(_SC_PAGESIZE));
}

// The pixels' memory is touched block by block as they are read, not before the first
// block: touching a gigabyte first takes seconds, all before the check is first asked. At
// that first ask, after one block of a 64 MiB image, a few blocks at most are resident.
TEST(ImageFileRead, PixelMemoryIsTouchedBlockByBlockBetweenChecks) {
    if (residentBytes() < 0) GTEST_SKIP() << "/proc/self/statm cannot be read here, so memory was not measured";
    testsupport::TempDir dir;
    const char* const header = "P7\nWIDTH 4096\nHEIGHT 4096\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    const std::uint64_t pixels = std::uint64_t{4096} * 4096 * 4;  // sixteen blocks
    const std::string path = dir.file("image.pam");
    testsupport::writeFile(path, header);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(std::string(header).size() + pixels)), 0);
    static long long atFirstAsk = -1;
    atFirstAsk = -1;
    jtk::setImageReadCheck([] {
        atFirstAsk = residentBytes();
        return false;
    });
    const long long before = residentBytes();
    jtk::Texture texture;
    std::string reason;
    EXPECT_EQ(jtk::readImageFile(path, texture, reason), jtk::ImageFileResult::Unreadable);
    jtk::setImageReadCheck(nullptr);
    EXPECT_EQ(reason, "the read was stopped");
    ASSERT_GE(atFirstAsk, 0) << "the check was never asked";
    EXPECT_LE(atFirstAsk - before, static_cast<long long>(4 * jtk::kImageReadCheckBytes))
        << "of " << pixels << " bytes of pixels";
}

}  // namespace
