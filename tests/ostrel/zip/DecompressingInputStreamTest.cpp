// Raw-deflate input filter on data deflated by Python's zlib.
#include <gtest/gtest.h>

#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"
#include "ostrel/zip/DecompressingInputStream.h"
#include "ostrel/zip/ZipTestSupport.h"
#include "support/TestSupport.h"

using namespace Ostrel;
using namespace ziptest;

namespace {

// Python deflates argv[2] bytes of the pattern below (no zlib wrapper) into argv[1].
const char* kDeflate = R"(
import sys, zlib
n = int(sys.argv[2])
data = bytes((i * 7 + i // 100) % 251 for i in range(n))
c = zlib.compressobj(6, zlib.DEFLATED, -15)
open(sys.argv[1], 'wb').write(c.compress(data) + c.flush())
)";

// Computes the same bytes as the Python script. For example, i = 100 gives (700 + 1) % 251 = 199,
// and i = 15 gives 105.
Bytes pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>((i * 7 + i / 100) % 251);
    return b;
}

// Uses EXPECT rather than ASSERT because the function returns a value. A failed Python run shows
// its output and then reads whatever file is there.
Bytes deflated(std::size_t n) {
    testsupport::TempDir dir;
    std::string out;
    EXPECT_EQ(0, testsupport::runPython(kDeflate, {dir.file("d"), std::to_string(n)}, &out)) << out;
    return testsupport::readFile(dir.file("d"));
}

}  // namespace

TEST(ZipDecompressingStream, InflatesInAnyChunkSize) {
    const std::size_t n = 200000;
    const Bytes raw = deflated(n);
    const Bytes expected = pattern(n);
    // Reads of 1 and 100 bytes force many small steps. 300000 is larger than the whole 200000-byte
    // output, so one read can ask for more than remains.
    for (std::size_t chunk : {std::size_t(1), std::size_t(100), std::size_t(16384), std::size_t(300000)}) {
        SCOPED_TRACE(chunk);
        DWFDecompressingInputStream s(new DWFBufferInputStream(raw.data(), raw.size()), true);
        Bytes got, buf(chunk);
        for (std::size_t r; (r = s.read(buf.data(), chunk)) > 0;) got.insert(got.end(), buf.begin(), buf.begin() + r);
        EXPECT_TRUE(got == expected);
        // Once the end is reached, further reads keep returning 0.
        EXPECT_EQ(0u, s.read(buf.data(), chunk));
    }
}

// A small read keeps what one inflate step made beyond it and serves that first.
TEST(ZipDecompressingStream, SpillServedFirst) {
    const Bytes raw = deflated(50000);
    DWFDecompressingInputStream s(new DWFBufferInputStream(raw.data(), raw.size()), true);
    unsigned char b[10];
    ASSERT_EQ(10u, s.read(b, 10));
    EXPECT_GT(s.available(), 0u);
    ASSERT_EQ(10u, s.read(b, 10));
    // Byte 5 of the second 10-byte read is stream byte 15, so the spill after the first read came
    // back in order.
    EXPECT_EQ(pattern(20)[15], b[5]);
    EXPECT_THROW(s.seek(0, 0), DWFNotImplementedException);
}

TEST(ZipDecompressingStream, TruncatedOrCorruptDataRaises) {
    const Bytes raw = deflated(100000);
    struct Row {
        const char* what;
        Bytes data;
    } rows[] = {
        {"cut in half", Bytes(raw.begin(), raw.begin() + raw.size() / 2)},
        {"last byte missing", Bytes(raw.begin(), raw.end() - 1)},
        {"garbage", bytesOf("\xff\xff\xff\xff this is not deflate data")},
        {"empty", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DWFDecompressingInputStream s(new DWFBufferInputStream(row.data.data(), row.data.size()), true);
        Bytes buf(4096);
        // 1000 reads of 4096 bytes ask for far more than 100000 bytes. The loop can therefore end
        // only by the exception, and empty input must throw rather than report a clean end.
        EXPECT_THROW(
            {
                for (int i = 0; i < 1000; ++i) s.read(buf.data(), buf.size());
            },
            DWFZlibDataException);
    }
}
