// The stream byte buffer writing record-sized values into 4096-byte chunks, plain and
// deflated, beside references run in the same process: memcpy of the same bytes, and
// zlib's compress2 at level 9 of the whole payload in one call.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "dwf/mirrax/StreamByteBuffer.h"

namespace {

// Deterministic payload. Of each four bytes, the first two come from the high byte of a running
// generator and the other two hold i / 4096 truncated to a byte, constant across each 4096-byte
// stretch; for example, byte 5002 holds 1.
std::vector<unsigned char> payload(size_t size) {
    std::vector<unsigned char> out(size);
    unsigned int state = 1;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        // Float-like data: slowly varying high bytes, noisy low bytes.
        out[i] = (i % 4 < 2) ? (unsigned char)(state >> 24) : (unsigned char)(i / 4096);
    }
    return out;
}

// Writes the payload 12 bytes at a time (one point) through 4096-byte chunks.
void write_through(const std::vector<unsigned char>& data, bool compress, size_t& produced) {
    // A new buffer per call, so each iteration starts with fresh state.
    StreamByteBuffer buffer;
    unsigned char chunk[4096];
    produced = 0;
    buffer.set_output(chunk, sizeof chunk);
    if (compress) buffer.start_compression();
    for (size_t at = 0; at < data.size();) {
        int n = (int)std::min<size_t>(12, data.size() - at);
        // Pending means the chunk is full: its filled size is added, the same chunk is reused as
        // empty output, and at is left unchanged so the same slice is written again after the
        // drain.
        if (buffer.write_bytes(data.data() + at, n) == StreamStatus::Pending) {
            produced += sizeof chunk - buffer.room();
            buffer.set_output(chunk, sizeof chunk);
            buffer.drain_pending();
            continue;
        }
        at += (size_t)n;
    }
    if (compress)
        while (buffer.stop_compression(true) == StreamStatus::Pending) {
            produced += sizeof chunk - buffer.room();
            buffer.set_output(chunk, sizeof chunk);
        }
    // Adds the last, partly filled chunk.
    produced += sizeof chunk - buffer.room();
}

void BM_ByteBufferPlain(benchmark::State& state) {
    std::vector<unsigned char> data = payload((size_t)state.range(0));
    size_t produced = 0;
    for (auto _ : state) {
        write_through(data, false, produced);
        benchmark::DoNotOptimize(produced);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}
BENCHMARK(BM_ByteBufferPlain)->Arg(1 << 20);

void BM_ReferenceMemcpy(benchmark::State& state) {
    std::vector<unsigned char> data = payload((size_t)state.range(0));
    std::vector<unsigned char> out(data.size());
    for (auto _ : state) {
        std::memcpy(out.data(), data.data(), data.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}
BENCHMARK(BM_ReferenceMemcpy)->Arg(1 << 20);

void BM_ByteBufferDeflate(benchmark::State& state) {
    std::vector<unsigned char> data = payload((size_t)state.range(0));
    size_t produced = 0;
    for (auto _ : state) {
        write_through(data, true, produced);
        benchmark::DoNotOptimize(produced);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
    // Output size over input size from the last iteration, comparable with the reference's ratio.
    state.counters["ratio"] = (double)produced / (double)data.size();
}
BENCHMARK(BM_ByteBufferDeflate)->Arg(1 << 20);

void BM_ReferenceZlibCompress2(benchmark::State& state) {
    std::vector<unsigned char> data = payload((size_t)state.range(0));
    std::vector<unsigned char> out(compressBound((uLong)data.size()));
    uLongf length = 0;
    for (auto _ : state) {
        // Reset before each call because compress2 overwrites it with the compressed length.
        length = (uLongf)out.size();
        compress2(out.data(), &length, data.data(), (uLong)data.size(), 9);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
    state.counters["ratio"] = (double)length / (double)data.size();
}
BENCHMARK(BM_ReferenceZlibCompress2)->Arg(1 << 20);

}  // namespace
