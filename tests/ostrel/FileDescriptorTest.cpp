/*
 * Tests the file descriptors and the file streams built on them. The C-library stream descriptor
 * opens on first use and its seek returns the old position. The POSIX descriptor must be opened
 * explicitly, returns the new position, and reports refused moves as -1. Also covered are an
 * in-memory output descriptor and the defaults a bare descriptor inherits. DWFFileInputStream and
 * DWFFileOutputStream are checked for missing-descriptor errors, for the count of bytes left after
 * each seek, and for a round trip through a file whose UTF-8 name is checked byte for byte with
 * Python.
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "StreamTestHelpers.h"
#include "support/TestSupport.h"
#include "ostrel/FileInputStream.h"
#include "ostrel/FileOutputStream.h"
#include "ostrel/StreamOutputBufferDescriptor.h"
#include "ostrel/ansi/StreamFileDescriptor.h"
#include "ostrel/posix/StandardFileDescriptor.h"

using namespace Ostrel;
using streamstest::ReadAll;

namespace {

// Read access always, write access only on request, and sharing in both directions; the caller
// owns the result and must open it.
DWFStandardFileDescriptor* NewStandard(const std::string& path, unsigned int disposition, bool write) {
    unsigned int access = DWFStandardFileDescriptor::eRead | (write ? DWFStandardFileDescriptor::eWrite : 0u);
    return new DWFStandardFileDescriptor(DWFFile(path.c_str()), access,
                                         DWFStandardFileDescriptor::eShareRead | DWFStandardFileDescriptor::eShareWrite,
                                         nullptr, disposition, DWFStandardFileDescriptor::eAttributeNormal);
}

// A descriptor that offers only what every descriptor must.
class MinimalDescriptor : public DWFFileDescriptor {
public:
    MinimalDescriptor() : DWFFileDescriptor(DWFFile()) {}
    void open() override {}
    void close() override {}
    size_t size() override { return 0; }
};

}  // namespace

TEST(StreamsFileDescriptor, StreamDescriptorOpensOnFirstUse) {
    testsupport::TempDir dir;
    DWFStreamFileDescriptor missing(DWFFile(dir.file("missing.bin").c_str()), DWFString("rb"));
    char c;
    STREAMS_EXPECT_THROW(missing.read(&c, 1), DWFIOException, u"Failed to open file");
    STREAMS_EXPECT_THROW(missing.read(&c, 1), DWFIOException, u"Failed to open file");  // stays closed

    const std::string path = dir.file("written.bin");
    {
        DWFStreamFileDescriptor out(DWFFile(path.c_str()), DWFString("wb"));
        EXPECT_EQ(out.write("hello world", 11), 11u);
        EXPECT_EQ(out.size(), 0u);  // recorded at open
        out.flush();
        // After the first write opened the file, an explicit open is refused.
        STREAMS_EXPECT_THROW(out.open(), DWFIOException, u"File already open");
    }
    // Leaving the scope destroyed the descriptor, so all 11 bytes are on disk.
    EXPECT_EQ(testsupport::readFile(path).size(), 11u);

    DWFStreamFileDescriptor in(DWFFile(path.c_str()), DWFString("rb"));
    EXPECT_EQ(in.seek(SEEK_SET, 6), 0);  // the position before the move
    EXPECT_EQ(in.size(), 11u);
    char buffer[16];
    EXPECT_EQ(in.read(buffer, sizeof(buffer)), 5u);  // a short read at the end is no error
    EXPECT_EQ(std::string(buffer, 5), "world");
    // The short read left the position at 11, which is returned; the move lands at 6, so the next
    // reads give "wo" and then "r".
    EXPECT_EQ(in.seek(SEEK_END, -5), 11);
    EXPECT_EQ(in.read(buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer, 2), "wo");
    // A move before the start is refused by the C library and reported; the position stays.
    STREAMS_EXPECT_THROW(in.seek(SEEK_SET, -1), DWFIOException, u"Failed to seek");
    EXPECT_EQ(in.read(buffer, 1), 1u);
    EXPECT_EQ(buffer[0], 'r');
}

TEST(StreamsFileDescriptor, StandardDescriptorSettings) {
    testsupport::TempDir dir;
    const std::string path = dir.file("standard.bin");
    DWFFileDescriptor* pNew = NewStandard(path, DWFStandardFileDescriptor::eCreateNew, true);
    char c;
    // Unlike the stream descriptor, this one does not open on first use.
    STREAMS_EXPECT_THROW(pNew->read(&c, 1), DWFIOException, u"No file currently open");
    STREAMS_EXPECT_THROW(pNew->write("a", 1), DWFIOException, u"No file currently open");
    STREAMS_EXPECT_THROW(pNew->size(), DWFIOException, u"No file currently open");
    STREAMS_EXPECT_THROW(pNew->seek(SEEK_SET, 0), DWFIOException, u"No file currently open");
    pNew->open();
    STREAMS_EXPECT_THROW(pNew->open(), DWFIOException, u"File already open");
    EXPECT_EQ(pNew->write("0123456789abcdef", 16), 16u);
    EXPECT_EQ(pNew->size(), 16u);  // follows the writes
    EXPECT_EQ(pNew->seek(SEEK_SET, 10), 10);  // the position after the move
    char buffer[8];
    // From position 10 only 6 bytes remain, so the read is short and leaves the position at 16.
    EXPECT_EQ(pNew->read(buffer, 8), 6u);
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
    // Refused moves return -1 and leave the position where it was.
    struct Refused {
        int origin;
        off_t offset;
    };
    for (const Refused& row : {Refused{SEEK_SET, -1}, Refused{SEEK_CUR, -100}, Refused{7, 0}}) {
        SCOPED_TRACE(::testing::Message() << "seek(" << row.origin << ", " << row.offset << ")");
        EXPECT_EQ(pNew->seek(row.origin, row.offset), -1);
        // seek(SEEK_CUR, 0) reports the position without moving it; it is still 16 after each
        // refusal.
        EXPECT_EQ(pNew->seek(SEEK_CUR, 0), 16);
    }
    // 16 − 4 = 12, so a read of up to 8 gets the last 4 bytes.
    EXPECT_EQ(pNew->seek(SEEK_END, -4), 12);
    EXPECT_EQ(pNew->read(buffer, 8), 4u);
    EXPECT_EQ(std::string(buffer, 4), "cdef");
    pNew->flush();
    delete pNew;  // closes the file

    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // created private

    DWFFileDescriptor* pAgain = NewStandard(path, DWFStandardFileDescriptor::eCreateNew, true);
    // eCreateNew refuses a file that already exists.
    STREAMS_EXPECT_THROW(pAgain->open(), DWFIOException, u"Failed to open file");
    delete pAgain;

    DWFFileDescriptor* pMissing = NewStandard(dir.file("none"), DWFStandardFileDescriptor::eOpenExisting, false);
    STREAMS_EXPECT_THROW(pMissing->open(), DWFIOException, u"Failed to open file");
    delete pMissing;
}

TEST(StreamsFileDescriptor, FileInputStreamCountsWhatIsLeft) {
    testsupport::TempDir dir;
    const std::string path = dir.file("hundred.bin");
    std::string content;
    // 100 bytes of A to Z repeating.
    for (int i = 0; i < 100; ++i) content.push_back(static_cast<char>('A' + i % 26));
    testsupport::writeFile(path, content);

    DWFFileInputStream stream;
    STREAMS_EXPECT_THROW(stream.available(), DWFInvalidArgumentException, u"No file currently attached");
    STREAMS_EXPECT_THROW(stream.attach(nullptr, false), DWFInvalidArgumentException, u"No file provided");
    stream.attach(new DWFStreamFileDescriptor(DWFFile(path.c_str()), DWFString("rb")), true);
    EXPECT_EQ(stream.available(), 100u);

    struct Row {
        int origin;
        off_t offset;
        size_t read;
        size_t available;
    };
    // Each row is traced from the row before it: SET 30 leaves 70; reading 20 leaves 50; END −10
    // leaves 10; SET 200 is past the end and leaves 0, not a wrapped count; SET 0 leaves all 100;
    // END +10 is again past the end and leaves 0.
    const Row rows[] = {
        {SEEK_SET, 30, 0, 70}, {SEEK_CUR, 0, 20, 50}, {SEEK_END, -10, 0, 10},
        {SEEK_SET, 200, 0, 0}, {SEEK_SET, 0, 0, 100}, {SEEK_END, 10, 0, 0},
    };
    char buffer[32];
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "seek(" << row.origin << ", " << row.offset << ")");
        // Offsets past either end leave nothing, never a wrapped count.
        stream.seek(row.origin, row.offset);
        if (row.read) {
            EXPECT_EQ(stream.read(buffer, row.read), row.read);
        }
        EXPECT_EQ(stream.available(), row.available);
    }

    // A move the descriptor refuses leaves the position, and the count of what is left, as they were.
    DWFFileInputStream standard;
    DWFStandardFileDescriptor* pStandard = NewStandard(path, DWFStandardFileDescriptor::eOpenExisting, false);
    pStandard->open();
    standard.attach(pStandard, true);
    // This descriptor returns the new position, and the stream passes it through, including the -1
    // for a refused move.
    EXPECT_EQ(standard.seek(SEEK_SET, 30), 30);
    EXPECT_EQ(standard.available(), 70u);
    EXPECT_EQ(standard.seek(SEEK_SET, -5), -1);
    EXPECT_EQ(standard.available(), 70u);
    // From 30, a move of −40 would land at −10, so it is refused like the negative absolute
    // offset.
    EXPECT_EQ(standard.seek(SEEK_CUR, -40), -1);
    EXPECT_EQ(standard.available(), 70u);
    // Reading still starts at 30, which shows that neither refused move changed the position.
    EXPECT_EQ(ReadAll(standard), content.substr(30));

    DWFFileOutputStream out;
    STREAMS_EXPECT_THROW(out.write("a", 1), DWFInvalidArgumentException, u"No file currently attached");
    STREAMS_EXPECT_THROW(out.flush(), DWFInvalidArgumentException, u"No file currently attached");
    STREAMS_EXPECT_THROW(out.attach(nullptr, true), DWFInvalidArgumentException, u"No file provided");
}

TEST(StreamsFileDescriptor, FileStreamsRoundTripNonAsciiPath) {
    testsupport::TempDir dir;
    // A name with a Latin letter, a CJK character and an astral character, written as UTF-8.
    const std::string name = "mod\xC3\xA8le_\xE6\xA8\xA1_\xF0\x9F\x98\x80.w3d";
    const std::string path = dir.file(name);
    {
        DWFFileOutputStream out;
        out.attach(new DWFStreamFileDescriptor(DWFFile(path.c_str()), DWFString("wb")), true);
        out.write("payload", 7);
        out.flush();
    }
    std::string listing;
    // os.listdir on a bytes path returns the raw byte names, printed as hex, so this checks the
    // exact bytes that reached the file system; the directory holds only this one file.
    ASSERT_EQ(testsupport::runPython("import os,sys\nprint(os.listdir(sys.argv[1].encode())[0].hex())", {dir.path()},
                                     &listing),
              0);
    std::string hex;
    // Two lowercase hex digits per byte, the same form as Python's bytes.hex().
    for (unsigned char ch : name) {
        char two[3];
        snprintf(two, sizeof(two), "%02x", ch);
        hex += two;
    }
    EXPECT_EQ(listing, hex + "\n");

    DWFFileInputStream in;
    in.attach(new DWFStreamFileDescriptor(DWFFile(path.c_str()), DWFString("rb")), true);
    EXPECT_EQ(ReadAll(in), "payload");
}

TEST(StreamsFileDescriptor, InMemoryDescriptor) {
    DWFStreamOutputBufferDescriptor memory(4);
    memory.open();
    memory.write("abc", 3);
    memory.write("def", 3);
    EXPECT_EQ(memory.size(), 6u);
    EXPECT_EQ(memory.seek(SEEK_END, 2), 6);  // a positive offset moves back from the end
    memory.write("XY", 2);
    EXPECT_EQ(memory.size(), 6u);
    EXPECT_EQ(std::string(static_cast<const char*>(memory.buffer()), 6), "abcdXY");
    // Seek returns the previous position. A move past the end stops at the end (6), and the −100
    // move stops at the start, so the next write begins at 0.
    EXPECT_EQ(memory.seek(SEEK_SET, 100), 6);
    EXPECT_EQ(memory.seek(SEEK_CUR, -100), 6);
    memory.write("0123456789", 10);  // grows, keeping what came before
    // The ten bytes overwrite all six from position 0 and raise the size to 10.
    EXPECT_EQ(std::string(static_cast<const char*>(memory.buffer()), memory.size()), "0123456789");
    char c;
    STREAMS_EXPECT_THROW(memory.read(&c, 1), DWFNotImplementedException, u"Not implemented.");
    memory.open();  // a fresh, empty buffer
    EXPECT_EQ(memory.size(), 0u);

    // Each of these calls reaches the base-class default, which throws with a message naming the
    // operation.
    MinimalDescriptor minimal;
    STREAMS_EXPECT_THROW(minimal.read(&c, 1), DWFNotImplementedException,
                         u"Read operation not implemented for this descriptor");
    STREAMS_EXPECT_THROW(minimal.seek(SEEK_SET, 0), DWFNotImplementedException,
                         u"Seek operation not implemented for this descriptor");
    STREAMS_EXPECT_THROW(minimal.write("a", 1), DWFNotImplementedException,
                         u"Write operation not implemented for this descriptor");
    STREAMS_EXPECT_THROW(minimal.flush(), DWFNotImplementedException,
                         u"Flush operation not implemented for this descriptor");
}
