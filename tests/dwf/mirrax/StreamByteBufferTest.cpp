/*
 * Tests a byte buffer that carries a record stream through caller-supplied memory chunks, both
 * when writing and when reading, and that can switch deflate or inflate on and off partway
 * through. On the write side, bytes that do not fit the current chunk wait in the buffer. The
 * caller then collects the used part of the chunk (its size minus room()), gives a fresh chunk
 * with set_output and calls drain_pending. On the read side, a read the input cannot satisfy
 * returns Pending, and save_input keeps the unread bytes before set_input supplies the next chunk.
 * The helpers write_through and read_through drive these cycles, and compressed output is checked
 * against zlib's uncompress and Python's zlib.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "dwf/mirrax/StreamByteBuffer.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Bytes that compress somewhat: repeated phrases mixed with a pseudo-random walk.
Bytes sample_payload(size_t size) {
    Bytes out;
    // The seed is fixed, so every call with the same size yields the same payload, and the tests
    // can compare runs against each other.
    unsigned int state = 12345;
    const char* phrase = "shell points and faces ";
    while (out.size() < size) {
        state = state * 1103515245u + 12345u;
        // The phrase is appended when the multiply-and-add state passes this check, and one byte
        // from the top of the state otherwise. The phrase may be cut short so that the output ends
        // at exactly size bytes.
        if ((state >> 16) % 3 == 0)
            for (const char* p = phrase; *p && out.size() < size; ++p) out.push_back((unsigned char)*p);
        else
            out.push_back((unsigned char)(state >> 24));
    }
    return out;
}

// Writes payload in pieces of 1, 2, 3 ... 13 bytes through output chunks of chunk_size,
// optionally inside a compressed section, and returns every byte that reached the chunks.
Bytes write_through(const Bytes& payload, int chunk_size, bool compress) {
    StreamByteBuffer buffer;
    std::vector<unsigned char> chunk((size_t)chunk_size);
    Bytes out;
    // The chunk storage is reused, so its used part (chunk_size minus room(), for example 7 - 2 =
    // 5 bytes) must be copied out before set_output resets it. Waiting bytes are then drained into
    // the emptied chunk.
    auto new_chunk = [&] {
        out.insert(out.end(), chunk.begin(), chunk.begin() + (chunk_size - buffer.room()));
        buffer.set_output(chunk.data(), chunk_size);
        return buffer.drain_pending();
    };
    buffer.set_output(chunk.data(), chunk_size);
    if (compress) {
        EXPECT_EQ(buffer.start_compression(), StreamStatus::Ok);
    }
    size_t position = 0;
    int piece = 1;
    // When a write returns Pending, position and piece stay unchanged and the same bytes are
    // offered again after a new chunk. A Pending write must therefore have taken nothing, or bytes
    // would appear twice in the output.
    while (position < payload.size()) {
        int n = (int)std::min<size_t>((size_t)piece, payload.size() - position);
        StreamStatus status = buffer.write_bytes(payload.data() + position, n);
        if (status == StreamStatus::Pending) {
            new_chunk();
            continue;
        }
        EXPECT_EQ(status, StreamStatus::Ok);
        position += (size_t)n;
        // The piece sizes cycle 1, 2, … 13 and then start again at 1, because 13 % 13 + 1 is 1.
        piece = piece % 13 + 1;
    }
    // Finishing the deflate stream can need several chunks, so it is retried after each new chunk.
    // Bytes may still wait after it returns Ok, so they are drained until pending() is zero.
    if (compress) {
        StreamStatus status;
        while ((status = buffer.stop_compression(true)) == StreamStatus::Pending) new_chunk();
        EXPECT_EQ(status, StreamStatus::Ok);
    }
    while (buffer.pending() > 0) new_chunk();
    out.insert(out.end(), chunk.begin(), chunk.begin() + (chunk_size - buffer.room()));
    // total_written counts only bytes that reached a chunk, so it must match everything collected
    // here.
    EXPECT_EQ(buffer.total_written(), (int)out.size());
    return out;
}

// Reads expected_size bytes from data fed in input chunks of step bytes; when compressed,
// data starts with a zlib stream and the bytes behind it are plain. Reads are of 1, 4, 2,
// 12, 3 bytes in turn, as records read them.
Bytes read_through(const Bytes& data, int step, bool compressed, size_t expected_size) {
    StreamByteBuffer buffer;
    if (compressed) {
        EXPECT_EQ(buffer.start_decompression(), StreamStatus::Ok);
    }
    Bytes out;
    size_t position = 0;
    const int sizes[] = {1, 4, 2, 12, 3};
    int turn = 0;
    // Starting with empty input makes the first read return Pending, so the first chunk is
    // supplied by the same path as every later one.
    buffer.set_input(data.data(), 0);
    for (int guard = 0; guard < 1000000; ++guard) {
        size_t left = expected_size - out.size();
        if (left == 0) break;
        // The read size cycles 1, 4, 2, 12, 3 and is capped by what is still expected. The turn
        // advances only on Ok, so a Pending read is retried with the same size.
        int n = (int)std::min<size_t>((size_t)sizes[turn % 5], left);
        unsigned char value[16];
        StreamStatus status = buffer.read_bytes(value, n);
        if (status == StreamStatus::Pending) {
            // save_input must keep the unread tail of the current chunk before set_input replaces
            // it. When the data runs out first, the loop stops and returns a shorter result for
            // the caller to catch.
            if (buffer.save_input() != StreamStatus::Ok || position >= data.size()) break;
            int m = (int)std::min<size_t>((size_t)step, data.size() - position);
            buffer.set_input(data.data() + position, m);
            position += (size_t)m;
            continue;
        }
        EXPECT_EQ(status, StreamStatus::Ok);
        if (status != StreamStatus::Ok) break;
        out.insert(out.end(), value, value + n);
        ++turn;
    }
    // Once all bytes are read, the end of the deflate stream must have switched the buffer back to
    // plain mode on its own.
    EXPECT_FALSE(buffer.zlib_active()) << "step " << step;
    return out;
}

}  // namespace

TEST(MirraxByteBuffer, WriteOverflowWaitsInTheSideBufferAndDrainsIntoTheNextChunk) {
    StreamByteBuffer buffer;
    unsigned char first[3], second[10];
    const unsigned char value[4] = {1, 2, 3, 4};
    buffer.set_output(first, 3);
    // Three bytes fill the 3-byte chunk and the fourth waits, yet the write still reports Ok.
    EXPECT_EQ(buffer.write_bytes(value, 4), StreamStatus::Ok);
    EXPECT_EQ(buffer.room(), 0);
    EXPECT_EQ(buffer.pending(), 1);
    // Any write while bytes wait returns Pending, which keeps later bytes from passing the waiting
    // ones.
    EXPECT_EQ(buffer.write_bytes(value, 1), StreamStatus::Pending);
    buffer.set_output(second, 10);
    EXPECT_EQ(buffer.drain_pending(), StreamStatus::Ok);
    EXPECT_EQ(buffer.room(), 9);
    EXPECT_EQ(Bytes(first, first + 3), Bytes({1, 2, 3}));
    EXPECT_EQ(second[0], 4);
    // Three bytes in the first chunk plus one in the second give 4; the waiting byte was not
    // counted until it was drained.
    EXPECT_EQ(buffer.total_written(), 4);
    // Leftovers larger than the next chunk drain over several chunks.
    unsigned char big[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    // A 1-byte chunk takes 9, so 8 of the 9 bytes wait.
    buffer.set_output(first, 1);
    EXPECT_EQ(buffer.write_bytes(big, 9), StreamStatus::Ok);
    buffer.set_output(first, 3);
    // Three of the 8 waiting bytes fit, 5 remain, so the drain reports Pending.
    EXPECT_EQ(buffer.drain_pending(), StreamStatus::Pending);
    EXPECT_EQ(Bytes(first, first + 3), Bytes({8, 7, 6}));
    buffer.set_output(second, 10);
    EXPECT_EQ(buffer.drain_pending(), StreamStatus::Ok);
    EXPECT_EQ(Bytes(second, second + 5), Bytes({5, 4, 3, 2, 1}));
}

TEST(MirraxByteBuffer, ShortReadTakesNothingAndResumesWithTheKeptBytes) {
    StreamByteBuffer buffer;
    const unsigned char first[3] = {1, 2, 3};
    const unsigned char second[10] = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    unsigned char value[4] = {0, 0, 0, 0};
    buffer.set_input(first, 3);
    // Only 3 of the 4 bytes are available, so nothing is consumed: room() still reports 3 unread
    // input bytes and value is untouched.
    EXPECT_EQ(buffer.read_bytes(value, 4), StreamStatus::Pending);
    EXPECT_EQ(buffer.room(), 3);
    EXPECT_EQ(value[0], 0);
    EXPECT_EQ(buffer.save_input(), StreamStatus::Ok);
    EXPECT_EQ(buffer.pending(), 3);
    buffer.set_input(second, 10);
    // The 3 kept bytes are joined with the first byte of the new chunk, which leaves 9 of its 10
    // bytes unread.
    EXPECT_EQ(buffer.read_bytes(value, 4), StreamStatus::Ok);
    EXPECT_EQ(Bytes(value, value + 4), Bytes({1, 2, 3, 4}));
    EXPECT_EQ(buffer.room(), 9);
    unsigned char peeked = 0;
    EXPECT_EQ(buffer.peek_byte(peeked), StreamStatus::Ok);
    EXPECT_EQ(peeked, 5);
    // Peeking returns the next byte without moving past it, so room() stays 9.
    EXPECT_EQ(buffer.room(), 9);
}

TEST(MirraxByteBuffer, CompressionSwitchesRefuseTheWrongState) {
    StreamByteBuffer buffer;
    // Stopping without a started section is refused, whether or not the stream is finished.
    EXPECT_EQ(buffer.stop_compression(true), StreamStatus::Error);
    EXPECT_EQ(buffer.stop_compression(false), StreamStatus::Error);
    EXPECT_EQ(buffer.start_compression(), StreamStatus::Ok);
    EXPECT_EQ(buffer.start_compression(), StreamStatus::Error);
    // Inflate cannot start while a deflate section is open.
    EXPECT_EQ(buffer.start_decompression(), StreamStatus::Error);
    EXPECT_EQ(buffer.stop_compression(false), StreamStatus::Ok);
    EXPECT_FALSE(buffer.zlib_active());
    EXPECT_EQ(buffer.start_decompression(), StreamStatus::Ok);
    // Stopping an inflate section that was given no input is still accepted.
    EXPECT_EQ(buffer.stop_decompression(true), StreamStatus::Ok);
    EXPECT_FALSE(buffer.zlib_active());
    EXPECT_EQ(buffer.start_compression(), StreamStatus::Ok);  // the z_stream is reused
    buffer.end_zlib();
    EXPECT_FALSE(buffer.zlib_active());
}

// What the buffer deflates must inflate, with an independent reader, to exactly the bytes
// written, whatever the chunk size.
TEST(MirraxByteBuffer, CompressedBytesInflateToTheBytesWritten) {
    Bytes payload = sample_payload(20000);
    // Small chunk sizes such as 1 and 2 force every piece of deflate output across chunk
    // boundaries.
    for (int chunk : {1, 2, 7, 64, 4096, 65536}) {
        Bytes compressed = write_through(payload, chunk, true);
        ASSERT_FALSE(compressed.empty());
        // The 16 spare bytes let any surplus output show up as a length mismatch instead of a
        // failed call.
        std::vector<unsigned char> inflated(payload.size() + 16);
        uLongf length = (uLongf)inflated.size();
        ASSERT_EQ(uncompress(inflated.data(), &length, compressed.data(), (uLong)compressed.size()), Z_OK)
            << "chunk " << chunk;
        inflated.resize(length);
        EXPECT_EQ(inflated, payload) << "chunk " << chunk;
    }
    // The Python check also demands that the stream end exactly at its last byte, with no trailing
    // data.
    if (!testsupport::haveTool("python3")) GTEST_SKIP() << "python3 missing";
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("payload.bin"), payload);
    testsupport::writeFile(dir.file("stream.z"), write_through(payload, 5, true));
    std::string output;
    int rc = testsupport::runPython(
        "import sys, zlib\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "d = zlib.decompressobj()\n"
        "out = d.decompress(data)\n"
        "assert d.eof and d.unused_data == b'', 'incomplete or trailing bytes'\n"
        "assert out == open(sys.argv[2], 'rb').read(), 'content differs'\n",
        {dir.file("stream.z"), dir.file("payload.bin")}, &output);
    EXPECT_EQ(rc, 0) << output;
}

TEST(MirraxByteBuffer, PlainBytesPassUnchangedThroughEveryChunkSize) {
    Bytes payload = sample_payload(300);
    // Without compression, output must equal input for every chunk size from 1 to 40, and likewise
    // for reads with every input step.
    for (int chunk = 1; chunk <= 40; ++chunk) EXPECT_EQ(write_through(payload, chunk, false), payload);
    for (int step = 1; step <= 40; ++step)
        EXPECT_EQ(read_through(payload, step, false, payload.size()), payload) << "step " << step;
}

// Data deflated by Python's zlib, followed by a plain Termination byte and a Pause byte,
// read with every chunk size from 1 to 64 so that a chunk boundary falls at every position
// of the deflate trailer: the bytes after the compressed section must come out plain.
TEST(MirraxByteBuffer, InflatesIndependentlyCompressedDataWithPlainBytesBehind) {
    if (!testsupport::haveTool("python3")) GTEST_SKIP() << "python3 missing";
    Bytes payload = sample_payload(5000);
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("payload.bin"), payload);
    std::string output;
    // Python writes the payload deflated at level 9, followed by the two plain bytes 0x00 and
    // 0x01.
    ASSERT_EQ(testsupport::runPython(
                  "import sys, zlib\n"
                  "data = open(sys.argv[1], 'rb').read()\n"
                  "open(sys.argv[2], 'wb').write(zlib.compress(data, 9) + b'\\x00\\x01')\n",
                  {dir.file("payload.bin"), dir.file("stream.z")}, &output),
              0)
        << output;
    Bytes stream = testsupport::readFile(dir.file("stream.z"));
    Bytes expected = payload;
    expected.push_back(0x00);
    expected.push_back(0x01);
    // Up to 64 bytes per step, so each step places a chunk boundary at a different position near
    // the end of the deflate data.
    for (int step = 1; step <= 64; ++step) {
        Bytes got = read_through(stream, step, true, expected.size());
        ASSERT_EQ(got.size(), expected.size()) << "step " << step;
        EXPECT_EQ(got, expected) << "step " << step;
    }
}

// Bytes written just before the switch that still wait behind a full chunk belong to the
// plain part of the stream: compression starts only after they are out.
TEST(MirraxByteBuffer, BytesWaitingAtTheSwitchStayPlain) {
    StreamByteBuffer buffer;
    unsigned char chunk[64];
    Bytes out;
    const unsigned char value[4] = {0x32, 0, 0, 0};
    // Of the 4 bytes, only 1 fits the 1-byte chunk and 3 wait.
    buffer.set_output(chunk, 1);
    ASSERT_EQ(buffer.write_bytes(value, 4), StreamStatus::Ok);
    out.push_back(chunk[0]);
    // While bytes wait, starting compression returns Pending and leaves the buffer in plain mode.
    EXPECT_EQ(buffer.start_compression(), StreamStatus::Pending);
    EXPECT_FALSE(buffer.zlib_active());
    buffer.set_output(chunk, 64);
    ASSERT_EQ(buffer.drain_pending(), StreamStatus::Ok);
    ASSERT_EQ(buffer.start_compression(), StreamStatus::Ok);
    Bytes payload = sample_payload(40);
    ASSERT_EQ(buffer.write_bytes(payload.data(), (int)payload.size()), StreamStatus::Ok);
    StreamStatus status;
    while ((status = buffer.stop_compression(true)) == StreamStatus::Pending) {
        // Each Pending result from stop_compression means the 64-byte chunk needs emptying before
        // the finish can continue.
        out.insert(out.end(), chunk, chunk + (64 - buffer.room()));
        buffer.set_output(chunk, 64);
    }
    ASSERT_EQ(status, StreamStatus::Ok);
    out.insert(out.end(), chunk, chunk + (64 - buffer.room()));
    ASSERT_GE(out.size(), 4u);
    // The first 4 bytes of the output are the plain ones, and the deflate stream begins right
    // after them.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), Bytes(value, value + 4));
    std::vector<unsigned char> inflated(100);
    uLongf length = (uLongf)inflated.size();
    ASSERT_EQ(uncompress(inflated.data(), &length, out.data() + 4, (uLong)(out.size() - 4)), Z_OK);
    inflated.resize(length);
    EXPECT_EQ(inflated, payload);
}

TEST(MirraxByteBuffer, CorruptCompressedInputFailsCleanly) {
    Bytes stream = write_through(sample_payload(2000), 4096, true);
    // Two bytes in the middle of the stream are flipped.
    stream[stream.size() / 2] ^= 0xFF;
    stream[stream.size() / 2 + 1] ^= 0x55;
    StreamByteBuffer buffer;
    ASSERT_EQ(buffer.start_decompression(), StreamStatus::Ok);
    buffer.set_input(stream.data(), (int)stream.size());
    unsigned char value[64];
    StreamStatus status = StreamStatus::Ok;
    // The loop stops at the first status other than Ok, and the count caps it at 1000 reads.
    for (int i = 0; i < 1000 && status == StreamStatus::Ok; ++i) status = buffer.read_bytes(value, 64);
    // Either Error or Pending passes here; only a run of Ok results to the end fails.
    EXPECT_NE(status, StreamStatus::Ok);
}

TEST(MirraxByteBuffer, PeekInsideACompressedSectionDoesNotConsume) {
    Bytes payload = {'<', 'H', 'S', 'X', '>'};
    Bytes stream = write_through(payload, 4096, true);
    StreamByteBuffer buffer;
    ASSERT_EQ(buffer.start_decompression(), StreamStatus::Ok);
    unsigned char byte = 0;
    buffer.set_input(stream.data(), 0);
    // With no input, a peek waits instead of failing.
    EXPECT_EQ(buffer.peek_byte(byte), StreamStatus::Pending);
    buffer.set_input(stream.data(), (int)stream.size());
    EXPECT_EQ(buffer.peek_byte(byte), StreamStatus::Ok);
    EXPECT_EQ(byte, '<');
    unsigned char all[5];
    // The peek consumed nothing, so the full read still starts at '<'.
    EXPECT_EQ(buffer.read_bytes(all, 5), StreamStatus::Ok);
    EXPECT_EQ(Bytes(all, all + 5), payload);
}

// Small writes under compression are staged and deflated in larger steps; writes larger
// than the staging area, writes that overflow it and a chunk that fills up in between must
// still reach the stream once each and in order.
TEST(MirraxByteBuffer, StagedCompressedWritesKeepEveryByteInOrder) {
    // The pieces lie just below, at and above 16384 bytes, and some are far larger, mixed with
    // tiny writes.
    const int pieces[] = {5, 16384, 1, 20000, 16383, 2, 40000, 7, 3, 16385};
    size_t total = 0;
    for (int n : pieces) total += (size_t)n;
    Bytes payload = sample_payload(total);
    // The chunk sizes run from 1 byte up to a chunk that holds the whole output.
    for (int chunk_size : {1, 13, 4096, 1 << 20}) {
        StreamByteBuffer buffer;
        Bytes chunk((size_t)chunk_size), out;
        auto new_chunk = [&] {
            out.insert(out.end(), chunk.begin(), chunk.begin() + (chunk_size - buffer.room()));
            buffer.set_output(chunk.data(), chunk_size);
            return buffer.drain_pending();
        };
        buffer.set_output(chunk.data(), chunk_size);
        ASSERT_EQ(buffer.start_compression(), StreamStatus::Ok);
        size_t position = 0;
        for (int n : pieces) {
            StreamStatus status;
            // On Pending, chunks are emptied until nothing waits, and then the same piece is
            // offered again.
            while ((status = buffer.write_bytes(payload.data() + position, n)) == StreamStatus::Pending)
                while (new_chunk() == StreamStatus::Pending) {
                }
            ASSERT_EQ(status, StreamStatus::Ok) << "chunk " << chunk_size;
            position += (size_t)n;
        }
        StreamStatus status;
        while ((status = buffer.stop_compression(true)) == StreamStatus::Pending) new_chunk();
        ASSERT_EQ(status, StreamStatus::Ok);
        while (buffer.pending() > 0) new_chunk();
        // The last, partly filled chunk still has to be collected.
        out.insert(out.end(), chunk.begin(), chunk.begin() + (chunk_size - buffer.room()));
        EXPECT_EQ(buffer.total_written(), (int)out.size());

        // zlib's own inflate, independent of the byte buffer's read side.
        Bytes inflated(payload.size() + 16);
        uLongf length = (uLongf)inflated.size();
        ASSERT_EQ(uncompress(inflated.data(), &length, out.data(), (uLong)out.size()), Z_OK)
            << "chunk " << chunk_size;
        inflated.resize(length);
        EXPECT_EQ(inflated, payload) << "chunk " << chunk_size;
    }
}

// Bytes staged when compression is dropped without finishing, or when zlib is ended, must
// not leak into a later stream.
TEST(MirraxByteBuffer, StagedBytesDoNotOutliveTheirCompressedSection) {
    StreamByteBuffer buffer;
    Bytes chunk(4096);
    buffer.set_output(chunk.data(), (int)chunk.size());
    ASSERT_EQ(buffer.start_compression(), StreamStatus::Ok);
    const unsigned char junk[] = {'j', 'u', 'n', 'k'};
    ASSERT_EQ(buffer.write_bytes(junk, 4), StreamStatus::Ok);
    // The section is dropped without finishing, so 'junk' is never completed as a stream.
    ASSERT_EQ(buffer.stop_compression(false), StreamStatus::Ok);

    buffer.end_zlib();
    // Pointing at the same chunk again means the new section's output overwrites whatever the
    // dropped section left there.
    buffer.set_output(chunk.data(), (int)chunk.size());
    ASSERT_EQ(buffer.start_compression(), StreamStatus::Ok);
    const unsigned char body[] = {'b', 'o', 'd', 'y'};
    ASSERT_EQ(buffer.write_bytes(body, 4), StreamStatus::Ok);
    StreamStatus status;
    // The 4096-byte chunk is large enough for this small stream.
    while ((status = buffer.stop_compression(true)) == StreamStatus::Pending) {
    }
    ASSERT_EQ(status, StreamStatus::Ok);
    Bytes out(chunk.begin(), chunk.begin() + ((int)chunk.size() - buffer.room()));
    Bytes inflated(64);
    uLongf length = (uLongf)inflated.size();
    ASSERT_EQ(uncompress(inflated.data(), &length, out.data(), (uLong)out.size()), Z_OK);
    inflated.resize(length);
    // Only 'body' inflates, so no staged 'junk' byte entered the new stream.
    EXPECT_EQ(inflated, Bytes(body, body + 4));
}
