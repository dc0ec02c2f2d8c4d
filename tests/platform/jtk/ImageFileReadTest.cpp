// How much of an image file the reader asks the system for: every read of this test program
// goes through the counting read below, so a header check that reads a whole large file
// first cannot pass unnoticed, wherever the program runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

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

// A memory that answers as told and records what it was asked.
class TestMemory final : public jtk::ImageFileMemory {
public:
    Recall recall(const jtk::ImageFileId& file, jtk::ImageFileFailure& failure) override {
        asked.push_back(file);
        if (answer == Recall::Failed) failure = earlier;
        return answer;
    }
    Recall answer = Recall::New;
    jtk::ImageFileFailure earlier;
    std::vector<jtk::ImageFileId> asked;
};

// The reader asks the program's memory once a name led to a regular file it would read, with
// that file's device, inode and size (one file whatever name: a hard link, a symbolic link),
// before it reads any byte of it: a file the memory knows is not read, and one whose earlier
// read failed answers that failure again, unread. What is refused from its look-up (a folder)
// or cannot be looked up (a missing name, a name holding a NUL byte) is never asked about.
TEST(ImageFileRead, TheReaderAsksTheProgramsMemoryBeforeItReadsAFile) {
    testsupport::TempDir dir;
    const std::string path = dir.file("image.pam");
    testsupport::writeFile(path, std::string(kPamHeader) + std::string(std::size_t{2048} * 2048 * 4, '\x10'));
    ASSERT_EQ(::link(path.c_str(), dir.file("hard.pam").c_str()), 0);
    ASSERT_EQ(::symlink("image.pam", dir.file("soft.pam").c_str()), 0);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    TestMemory memory;
    memory.earlier.noImage = true;
    memory.earlier.reason = "an earlier reason";
    jtk::setImageFileMemory(&memory);
    using Recall = jtk::ImageFileMemory::Recall;
    struct Case {
        const char* what;
        std::string name;
        Recall answer;
        jtk::ImageFileResult result;
        bool asked;
        bool read;  // the pixels were asked of the system
        const char* reason;
    } cases[] = {
        {"a new file", path, Recall::New, jtk::ImageFileResult::Read, true, true, ""},
        {"a hard link to a known file", dir.file("hard.pam"), Recall::Known, jtk::ImageFileResult::Known, true, false, ""},
        {"a symbolic link to a known file", dir.file("soft.pam"), Recall::Known, jtk::ImageFileResult::Known, true,
         false, ""},
        {"a file whose read failed", dir.file("soft.pam"), Recall::Failed, jtk::ImageFileResult::Unreadable, true,
         false, "an earlier reason"},
        {"a folder", dir.path(), Recall::Known, jtk::ImageFileResult::Refused, false, false,
         "it is not a regular file"},
        {"a missing name", dir.file("missing.pam"), Recall::Known, jtk::ImageFileResult::Unreadable, false, false,
         "No such file or directory"},
        {"a name cut by a NUL byte", path + std::string(1, '\0') + "x", Recall::Known, jtk::ImageFileResult::Refused,
         false, false, "its name holds a NUL byte, which no file name can"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        memory.answer = c.answer;
        memory.asked.clear();
        jtk::Texture texture;
        std::string reason;
        std::uint64_t asked = 0;
        {
            CountedReads counted;
            EXPECT_EQ(jtk::readImageFile(c.name, texture, reason), c.result) << reason;
            asked = counted.askedFor();
        }
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_EQ(texture.hasPixels, c.read);
        if (c.read) {
            EXPECT_GE(asked, std::uint64_t{2048} * 2048 * 4);
        } else {
            EXPECT_EQ(asked, 0u) << "no byte of the file is read";
        }
        ASSERT_EQ(memory.asked.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(memory.asked[0].device, static_cast<std::uint64_t>(info.st_dev));
            EXPECT_EQ(memory.asked[0].inode, static_cast<std::uint64_t>(info.st_ino));
            EXPECT_EQ(memory.asked[0].bytes, static_cast<std::uint64_t>(info.st_size));
        }
        // The failure a program explains is the one answered, under the name asked for.
        const jtk::ImageFileFailure& failure = jtk::lastImageFileFailure();
        EXPECT_EQ(failure.path, c.result == jtk::ImageFileResult::Unreadable || c.result == jtk::ImageFileResult::Refused
                                    ? c.name
                                    : std::string());
        if (c.answer == Recall::Failed) {
            EXPECT_TRUE(failure.noImage);
        }
    }
    jtk::setImageFileMemory(nullptr);
}

// A file name as messages show it: well-formed UTF-8 as it is (control characters too: the
// program that prints a message escapes it), anything else escaped as a terminal line shows
// text, so that the message stays UTF-8 and tells the name's own bytes.
TEST(ImageFileRead, AFileNameThatIsNotUtf8IsShownByItsEscapedBytes) {
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"decal.ppm", "decal.ppm"},
        {"d\xc3\xa9" "cor.ppm", "d\xc3\xa9" "cor.ppm"},
        {"tab\there.ppm", "tab\there.ppm"},
        {"nosuch\x9b.ppm", "nosuch\\x9b.ppm"},
        {"d\xe9" "cor\\x.ppm", "d\\xe9cor\\\\x.ppm"},
        {"\xff\xfe" "a", "\\xff\\xfea"},
        {"cut\xe2\x82", "cut\\xe2\\x82"},
        {"surrogate\xed\xa0\x80", "surrogate\\xed\\xa0\\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jtk::imageFileNameText(c.name), c.shown) << c.name;
    }
}

}  // namespace
