/*
 * Tests for the byte-buffer streams: an output stream that keeps bytes in memory or writes them on
 * to a target, an input stream over memory or over another stream, and an input stream that copies
 * what it reads to an attached output. Most cases check ownership, using counting subclasses and
 * recording targets to tally destructions. An owned stream must be deleted exactly once, and a
 * borrowed one never. Failures are checked by exception type and message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "StreamTestHelpers.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/BufferOutputStream.h"
#include "ostrel/MonitoredInputStream.h"

using namespace Ostrel;
using streamstest::FailingOutputStream;
using streamstest::ReadAll;
using streamstest::RecordingOutputStream;

namespace {

// An input stream that counts its own destruction.
class CountedInputStream : public DWFBufferInputStream {
public:
    // The length comes from strlen, so the stream holds the text without its terminating zero. The
    // caller keeps the counter alive longer than the stream.
    CountedInputStream(const char* zText, int* pDestroyed)
        : DWFBufferInputStream(zText, std::strlen(zText)), _pDestroyed(pDestroyed) {}
    // Each destruction adds one, so a test can see whether the stream's owner deleted it, and how
    // many times.
    ~CountedInputStream() override { ++*_pDestroyed; }

private:
    int* _pDestroyed;
};

}  // namespace

TEST(StreamsBufferOutput, MemoryStreamGrowsAndHandsOutCopies) {
    // Starts with four bytes of room. With -1 as the second argument, the stream grows to hold all
    // 5006 bytes written below.
    DWFBufferOutputStream stream(4, -1);
    // Set to a non-null value first, so the check below proves that buffer on an empty stream
    // writes nullptr instead of leaving the pointer alone.
    void* pCopy = reinterpret_cast<void*>(1);
    EXPECT_EQ(stream.buffer(&pCopy), 0u);
    EXPECT_EQ(pCopy, nullptr);

    EXPECT_EQ(stream.write("abc", 3), 3u);
    EXPECT_EQ(stream.write("def", 3), 3u);
    EXPECT_EQ(stream.bytes(), 6u);
    stream.flush();  // a memory stream keeps its bytes
    ASSERT_EQ(stream.buffer(&pCopy), 6u);
    EXPECT_EQ(std::string(static_cast<char*>(pCopy), 6), "abcdef");
    // buffer hands out a fresh copy, which the caller frees with delete[]. rawBuffer stays the
    // stream's own storage.
    EXPECT_NE(pCopy, stream.rawBuffer());
    delete[] static_cast<unsigned char*>(pCopy);
    EXPECT_EQ(std::string(static_cast<const char*>(stream.rawBuffer()), 6), "abcdef");

    // Many small writes keep every byte in order.
    std::string expected = "abcdef";
    // Single bytes written from a four-byte start make the buffer grow many times, and each growth
    // must carry over the bytes already written.
    for (int i = 0; i < 5000; ++i) {
        char c = static_cast<char>('a' + i % 26);
        stream.write(&c, 1);
        expected.push_back(c);
    }
    EXPECT_EQ(std::string(static_cast<const char*>(stream.rawBuffer()), stream.bytes()), expected);
}

TEST(StreamsBufferOutput, Failures) {
    // With no room and -1 as the maximum, the stream has no buffer at all, so both write and
    // buffer throw.
    DWFBufferOutputStream never(size_t(0), -1);
    STREAMS_EXPECT_THROW(never.write("a", 1), DWFNullPointerException, u"No buffer provided");
    STREAMS_EXPECT_THROW(never.buffer(nullptr), DWFInvalidArgumentException, u"No buffer provided");

    // Growth past the maximum is refused and the stream keeps its bytes.
    DWFBufferOutputStream limited(4, 8);
    // Nine bytes cannot fit a maximum of eight. The write throws before storing any byte, so the
    // count stays zero.
    STREAMS_EXPECT_THROW(limited.write("123456789", 9), DWFIOException,
                         u"Cannot resize stream buffer - exceeded requested maximum");
    EXPECT_EQ(limited.bytes(), 0u);
    EXPECT_EQ(limited.write("1234", 4), 4u);
    EXPECT_EQ(limited.bytes(), 4u);
    // The four bytes filled the first room. The fifth byte needs growth, which this stream
    // refuses, and the stored bytes stay as they were.
    STREAMS_EXPECT_THROW(limited.write("5", 1), DWFIOException,
                         u"Cannot resize stream buffer - exceeded requested maximum");
    EXPECT_EQ(std::string(static_cast<const char*>(limited.rawBuffer()), limited.bytes()), "1234");
}

TEST(StreamsBufferOutput, WriteBehindDeliversLargeBlocks) {
    int destroyed = 0;
    RecordingOutputStream target(&destroyed);
    {
        // The target is not owned, and the stream has four bytes of room. The first write fits.
        // Each later three-byte write does not fit behind the bytes held, so those are delivered
        // first: abc, then def, while ghi waits.
        DWFBufferOutputStream stream(&target, false, 4);
        stream.write("abc", 3);
        stream.write("def", 3);
        stream.write("ghi", 3);
        EXPECT_EQ(target.writes, (std::vector<std::string>{"abc", "def"}));
        EXPECT_EQ(target.flushes, 0);
    }
    // The destructor delivers the rest and flushes; the target was not owned.
    EXPECT_EQ(target.writes, (std::vector<std::string>{"abc", "def", "ghi"}));
    EXPECT_EQ(target.flushes, 1);
    EXPECT_EQ(destroyed, 0);

    RecordingOutputStream second;
    DWFBufferOutputStream stream(&second, false, 4);
    // A write larger than the room, on an empty buffer, grows the buffer instead of passing
    // through. Only flush delivers it and then flushes the target.
    stream.write("0123456789", 10);  // larger than the empty buffer: it grows, nothing delivered
    EXPECT_TRUE(second.writes.empty());
    stream.flush();
    EXPECT_EQ(second.bytes, "0123456789");
    EXPECT_EQ(second.flushes, 1);
    stream.write("x", 1);
    stream.flush();
    EXPECT_EQ(second.bytes, "0123456789x");
}

TEST(StreamsBufferOutput, OwnedTargetDeletedOnceAndFailuresStayInside) {
    int destroyed = 0;
    {
        // Because true is passed, the stream owns the target and deletes it in its destructor.
        DWFBufferOutputStream stream(new RecordingOutputStream(&destroyed), true, 16);
        stream.write("abc", 3);
    }
    EXPECT_EQ(destroyed, 1);

    // A target that fails while the destructor delivers must not end the process.
    FailingOutputStream failing;
    {
        DWFBufferOutputStream stream(&failing, false, 16);
        stream.write("abc", 3);
        // The flush throws from the failing target. Reaching SUCCEED after the scope shows the
        // destructor let no exception out.
        STREAMS_EXPECT_THROW(stream.flush(), DWFIOException, u"Disk full");
    }
    SUCCEED();
}

TEST(StreamsBufferInput, MemorySeekKeepsPositionInside) {
    const char text[] = "0123456789";
    // seek returns the position before the move and clamps the new position into 0..10. Traced
    // from 0: SEEK_SET 4 returns 0 and leaves 6 bytes; SEEK_SET -5 returns 4 and clamps to 0;
    // SEEK_CUR 20 clamps to 10; SEEK_END 5 stays at 10; SEEK_END -2 reaches 8; SEEK_CUR -30 clamps
    // to 0; the last row ends at 2, so reading gives 23456789.
    DWFBufferInputStream stream(text, 10);
    struct Row {
        int origin;
        off_t offset;
        off_t returned;
        size_t available;
    };
    const Row rows[] = {
        {SEEK_SET, 4, 0, 6},   {SEEK_SET, -5, 4, 10}, {SEEK_CUR, 20, 0, 0}, {SEEK_SET, 3, 10, 7},
        {SEEK_END, 5, 3, 0},   {SEEK_END, -2, 10, 2}, {SEEK_CUR, -30, 8, 10}, {SEEK_CUR, 2, 0, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "seek(" << row.origin << ", " << row.offset << ")");
        EXPECT_EQ(stream.seek(row.origin, row.offset), row.returned);
        EXPECT_EQ(stream.available(), row.available);
    }
    EXPECT_EQ(ReadAll(stream), "23456789");
    char c;
    EXPECT_EQ(stream.read(&c, 1), 0u);
}

TEST(StreamsBufferInput, OwnedBufferAndChainedStreams) {
    unsigned char* pOwned = new unsigned char[3]{'x', 'y', 'z'};
    DWFBufferInputStream owned(pOwned, 3, true);  // freed by the stream (ASan checks)
    EXPECT_EQ(ReadAll(owned), "xyz");

    int destroyed = 0;
    {
        // A pass-through stream: reads and available go to the wrapped stream, which is owned
        // here.
        DWFBufferInputStream pass(new CountedInputStream("first", &destroyed), true);
        EXPECT_EQ(pass.available(), 5u);
        EXPECT_EQ(ReadAll(pass), "first");
        // Chaining a new owned stream deletes the previous owned one at once. The seek then acts
        // on the new stream, whose position before the move is 0.
        pass.chainInputStream(new CountedInputStream("second", &destroyed), true);
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(pass.seek(SEEK_SET, 3), 0);
        EXPECT_EQ(ReadAll(pass), "ond");
    }
    EXPECT_EQ(destroyed, 2);

    const char text[] = "borrowed";
    DWFBufferInputStream inner(text, 8);
    {
        // The inner stream is borrowed. Reading through the pass-through consumes it, and it
        // outlives the pass-through with nothing left to read.
        DWFBufferInputStream pass(&inner, false);
        EXPECT_EQ(ReadAll(pass), "borrowed");
    }
    EXPECT_EQ(inner.available(), 0u);
}

TEST(StreamsMonitoredInput, CopiesWhatIsRead) {
    int destroyed = 0;
    int sourceDestroyed = 0;
    RecordingOutputStream* pCopy = new RecordingOutputStream(&destroyed);
    {
        DWFMonitoredInputStream stream(new CountedInputStream("archive entry", &sourceDestroyed), true);
        // The copy is owned, so attaching a second owned output below deletes this one right away.
        stream.attachOutputStream(pCopy, true);
        EXPECT_EQ(stream.available(), 13u);
        EXPECT_EQ(ReadAll(stream), "archive entry");
        EXPECT_EQ(pCopy->bytes, "archive entry");
        EXPECT_GE(pCopy->flushes, 1);
        stream.attachOutputStream(new RecordingOutputStream(&destroyed), true);
        EXPECT_EQ(destroyed, 1);
    }
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(sourceDestroyed, 1);

    // Seeks reach the source; the copy receives exactly the bytes read, in reading order.
    DWFBufferInputStream source("0123456789", 10);
    RecordingOutputStream copy;
    {
        DWFMonitoredInputStream stream(&source, false);
        stream.attachOutputStream(&copy, false);
        char buffer[4];
        EXPECT_EQ(stream.read(buffer, 4), 4u);
        // The seek returns the source's old position, 4, and skips bytes 4..7 without copying
        // them, so the copy holds only what read returned.
        EXPECT_EQ(stream.seek(SEEK_SET, 8), 4);
        EXPECT_EQ(stream.available(), 2u);
        EXPECT_EQ(ReadAll(stream), "89");
    }
    EXPECT_EQ(copy.bytes, "012389");
    EXPECT_EQ(source.available(), 0u);  // not owned: still alive

    // With no source, read throws a null-pointer error instead of returning zero bytes.
    DWFMonitoredInputStream empty(nullptr, false);
    char c;
    STREAMS_EXPECT_THROW(empty.read(&c, 1), DWFNullPointerException, u"No underlying input stream");
}
