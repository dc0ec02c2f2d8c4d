// Writes one million small segments (open segment, colour, close segment) through the W3D
// stream writer into memory, with and without compression, next to zlib level 9 alone on
// the same uncompressed bytes. Records/s and MB/s (of uncompressed record bytes) are
// reported for each.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vector>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/ColourRecords.h"
#include "dwf/mirrax/ControlRecords.h"
#include "dwf/mirrax/SegmentRecords.h"
#include "dwf/mirrax/W3DStreamWriter.h"
#include "ostrel/OutputStream.h"

namespace {

constexpr int k_segments = 1000000;

// Output stream that keeps every byte in memory, so the benchmark measures record writing and not
// file I/O; write always reports all n bytes as taken.
class VectorStream : public Ostrel::DWFOutputStream {
public:
    size_t write(const void* data, size_t n) override {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), p, p + n);
        return n;
    }
    void flush() override {}
    std::vector<unsigned char> bytes;
};

// Writes the segments; returns the stream's size.
size_t write_segments(bool compress, std::vector<unsigned char>* out = nullptr) {
    VectorStream stream;
    // Reserved up front so vector regrowth weighs less on the timing: 1 << 20 bytes when
    // compressed, 16 bytes per segment (16,000,000) otherwise.
    stream.bytes.reserve(compress ? (1 << 20) : (size_t)k_segments * 16);
    BStreamFileToolkit tk;
    W3DStreamWriter writer(stream, tk);
    writer.open(0);
    TK_Compression start(TKE_Start_Compression), stop(TKE_Stop_Compression);
    // The start record comes before the first segment, so every segment record after it is written
    // compressed until the stop record below.
    if (compress) writer.notify(&start, 0);
    TK_Open_Segment open;
    TK_Color_RGB colour;
    TK_Close_Segment close;
    for (int i = 0; i < k_segments; ++i) {
        open.SetName("s");
        writer.notify(&open, 0);
        colour.geometry_mask = 0x1;
        colour.RGB[0] = 0.25f;
        colour.RGB[1] = 0.5f;
        // Blue cycles through 256 values (i = 300 gives 44 / 255, about 0.173), so the colour
        // records are not all identical bytes.
        colour.RGB[2] = (float)(i & 0xFF) / 255.0f;
        writer.notify(&colour, 0);
        writer.notify(&close, 0);
    }
    if (compress) writer.notify(&stop, 0);
    // The terminator follows the stop record, so it is written outside the compressed part.
    TK_Terminator end(TKE_Termination);
    writer.notify(&end, 0);
    writer.close();
    if (out) *out = stream.bytes;
    return stream.bytes.size();
}

const std::vector<unsigned char>& plain_stream() {
    // Built once, on the first call. The uncompressed stream is both the byte count every
    // benchmark here reports and zlib's input.
    static std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> b;
        write_segments(false, &b);
        return b;
    }();
    return bytes;
}

void report(benchmark::State& state) {
    // Three records per segment: 3,000,000 items per iteration.
    state.SetItemsProcessed(state.iterations() * 3LL * k_segments);
    // Uncompressed bytes in all three runs, so their MB/s compare directly.
    state.SetBytesProcessed(state.iterations() * (int64_t)plain_stream().size());
}

void BM_W3DWriterPlain(benchmark::State& state) {
    // Called first so the one-time build of the plain stream is not timed.
    plain_stream();
    size_t size = 0;
    for (auto _ : state) benchmark::DoNotOptimize(size = write_segments(false));
    state.counters["stream_bytes"] = (double)size;
    report(state);
}

void BM_W3DWriterCompressed(benchmark::State& state) {
    plain_stream();
    size_t size = 0;
    for (auto _ : state) benchmark::DoNotOptimize(size = write_segments(true));
    state.counters["stream_bytes"] = (double)size;
    report(state);
}

// Reference: zlib at level 9 alone on the same uncompressed bytes.
void BM_Zlib9Reference(benchmark::State& state) {
    const std::vector<unsigned char>& plain = plain_stream();
    // compressBound gives the worst-case output size, so compress2 never runs short of room.
    std::vector<unsigned char> out(compressBound(plain.size()));
    uLongf size = 0;
    for (auto _ : state) {
        // Reset each time because compress2 reads it as the room available and overwrites it with
        // the compressed length.
        size = out.size();
        compress2(out.data(), &size, plain.data(), plain.size(), 9);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["stream_bytes"] = (double)size;
    report(state);
}

BENCHMARK(BM_W3DWriterPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_W3DWriterCompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib9Reference)->Unit(benchmark::kMillisecond);

}  // namespace
