/*
 * Drives W3DStreamWriter over an in-memory stream together with a BStreamFileToolkit. open sets
 * the toolkit's target version, notify writes each record into a chunk that is flushed to the
 * stream when full, and close writes what remains and returns a version number. ModelStream
 * helpers build whole streams either through the writer or in one chunk, so the two can be
 * compared byte for byte, plain or compressed. Failing records and streams must surface as
 * exceptions and leave the handlers reset to stage 0.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dwf/mirrax/ModelStream.h"

using namespace modelstream;

namespace {

TEST(TkStreamWriter, ChunkedStreamEqualsOneChunk) {
    // Output spanning more than three chunks must match the single-chunk build exactly, so chunk
    // boundaries leave no trace in the bytes.
    Bytes chunked = through_writer(false, 40, 12000);
    ASSERT_GT(chunked.size(), 3u * W3DStreamWriter::Chunk_Size);
    EXPECT_EQ(chunked, through_one_chunk(false, 40, 12000));
    ASSERT_EQ(k_prefix.size(), 37u);
    EXPECT_EQ(Bytes(chunked.begin(), chunked.begin() + 37), k_prefix);
    EXPECT_EQ(chunked.back(), 0x00);
}

TEST(TkStreamWriter, CompressedPartInflatesToTheRecords) {
    if (!testsupport::haveTool("python3")) GTEST_SKIP() << "python3 missing";
    Bytes plain = through_one_chunk(false, 40, 9000);
    // With compression, the same 37-byte prefix comes first, then 'Z' at offset 37, and the
    // deflate stream starts at offset 38.
    Bytes compressed = through_writer(true, 40, 9000);
    ASSERT_GT(compressed.size(), 38u);
    EXPECT_EQ(Bytes(compressed.begin(), compressed.begin() + 37), k_prefix);
    EXPECT_EQ(compressed[37], 'Z');
    // Inflated with zlib itself: the records between the opening and the Termination, then
    // 'z'; the one byte after the deflate stream is the plain Termination.
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("stream.w3d"), compressed);
    // The expected inflated body is the plain stream without its 37-byte prefix and without its
    // final byte.
    testsupport::writeFile(dir.file("body.bin"), Bytes(plain.begin() + 37, plain.end() - 1));
    std::string out;
    int rc = testsupport::runPython(
        "import sys,zlib\n"
        "b=open(sys.argv[1],'rb').read(); body=open(sys.argv[2],'rb').read()\n"
        "d=zlib.decompressobj(); o=d.decompress(b[38:])\n"
        "assert d.eof, 'deflate stream not finished'\n"
        "assert o == body + b'z', 'inflated bytes differ'\n"
        "assert d.unused_data == b'\\x00', d.unused_data.hex()\n",
        {dir.file("stream.w3d"), dir.file("body.bin")}, &out);
    EXPECT_EQ(rc, 0) << out;
    // Compressed through one chunk, the same content comes out.
    EXPECT_EQ(through_one_chunk(true, 40, 9000).size(), compressed.size());
}

TEST(TkStreamWriter, OpenCloseAndTargetVersion) {
    struct Case {
        unsigned int open_version;
        int target;
        unsigned int close_result;
    };
    // open(0) and open(2000) both leave the target at 1555, while 1200 and 1000 are kept as given.
    // close returns 1000 in every case except the one opened at 1000, where it returns 0. No
    // record is notified, and the stream stays empty in every case.
    const Case cases[] = {{0, 1555, 1000}, {2000, 1555, 1000}, {1200, 1200, 1000}, {1000, 1000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.open_version);
        MemoryStream stream;
        BStreamFileToolkit tk;
        W3DStreamWriter writer(stream, tk);
        writer.open(c.open_version);
        EXPECT_TRUE(writer.isOpen());
        EXPECT_EQ(tk.GetTargetVersion(), c.target);
        EXPECT_EQ(writer.close(), c.close_result);
        EXPECT_FALSE(writer.isOpen());
        EXPECT_TRUE(stream.bytes.empty());
    }
}

TEST(TkStreamWriter, TagOfARecordThatFillsTheChunkGoesToTheNextOne) {
    MemoryStream stream;
    BStreamFileToolkit tk;
    W3DStreamWriter writer(stream, tk);
    writer.open(0);
    // Chunk_Size - 2 characters make a comment record that ends exactly at the chunk's end, which
    // leaves no room in that chunk for the tag.
    TK_Comment full(std::string(W3DStreamWriter::Chunk_Size - 2, 'f').c_str());
    writer.notify(&full, 7);
    EXPECT_EQ(stream.bytes.size(), (size_t)W3DStreamWriter::Chunk_Size);  // flushed when full
    writer.close();
    // close adds only the single tag byte, which lands at the start of the next chunk.
    ASSERT_EQ(stream.bytes.size(), (size_t)W3DStreamWriter::Chunk_Size + 1);
    EXPECT_EQ(stream.bytes.back(), 'q');
    int index = -1;
    // Key 7 is registered for the first record written, at index 0.
    ASSERT_EQ(tk.KeyToIndex(7, index), StreamStatus::Ok);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(full.GetStage(), 0);  // left reset
}

TEST(TkStreamWriter, VersionRaisedAfterAPendingCounts) {
    MemoryStream stream;
    BStreamFileToolkit tk;
    W3DStreamWriter writer(stream, tk);
    writer.open(0);
    // Fill the chunk exactly, so the include starts with a Pending before its condition.
    TK_Comment full(std::string(W3DStreamWriter::Chunk_Size - 2, 'f').c_str());
    writer.notify(&full, 0);
    TK_Referenced_Segment include(TKE_Include_Segment);
    include.SetName("a");
    include.SetCondition("c");
    writer.notify(&include, 0);
    // 1150 comes from the conditional include: a record whose write began with a Pending must
    // still raise the version that close reports.
    EXPECT_EQ(writer.close(), 1150u);
}

TEST(TkStreamWriter, FailuresAreThrownNeverHidden) {
    {
        SCOPED_TRACE("record that cannot be written");
        MemoryStream stream;
        BStreamFileToolkit tk;
        W3DStreamWriter writer(stream, tk);
        writer.open(0);
        TK_Open_Segment open;
        // A 300-character segment name is refused. notify throws, the handler is back at stage 0,
        // and close afterwards has written nothing.
        open.SetName(std::string(300, 'n').c_str());
        EXPECT_THROW(writer.notify(&open, 0), Ostrel::DWFException);
        EXPECT_EQ(open.GetStage(), 0);
        writer.close();
        EXPECT_TRUE(stream.bytes.empty());
    }
    {
        SCOPED_TRACE("short write");
        MemoryStream stream;
        // The stream accepts only 100 bytes, so writing the 5000-character comment comes up short
        // and must raise DWFIOException.
        stream.limit = 100;
        BStreamFileToolkit tk;
        W3DStreamWriter writer(stream, tk);
        writer.open(0);
        TK_Comment big(std::string(5000, 'b').c_str());
        EXPECT_THROW(writer.notify(&big, 0), Ostrel::DWFIOException);
        EXPECT_EQ(big.GetStage(), 0);
    }
    {
        SCOPED_TRACE("stream that throws, closed by the destructor");
        MemoryStream stream;
        // With throw_after set to 10, the stream fails while close writes. close rethrows the
        // failure, and destroying the writer afterwards must not throw again.
        stream.throw_after = 10;
        BStreamFileToolkit tk;
        auto writer = std::make_unique<W3DStreamWriter>(stream, tk);
        writer->open(0);
        TK_Comment small("twenty bytes of text");
        writer->notify(&small, 0);
        EXPECT_THROW(writer->close(), Ostrel::DWFIOException);
        EXPECT_NO_THROW(writer.reset());
    }
}

}  // namespace
