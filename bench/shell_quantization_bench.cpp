// Quantise-and-pack of 3 million floats and welding of a 1-million-point cloud, each beside a
// plain reference measured in the same run: a loop that only computes the codes, and an exact
// duplicate merge through std::unordered_map.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <unordered_map>
#include <vector>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/shell/FloatQuantization.h"
#include "dwf/mirrax/shell/HashTable.h"
#include "dwf/mirrax/shell/VertexWelding.h"

namespace {

constexpr int kTuples = 1000000;  // 3 million floats

// Fixed seed 1, so every run packs the same 3 million values, uniform in [-100, 100].
const std::vector<float>& floats() {
    static const std::vector<float> values = [] {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> d(-100.0f, 100.0f);
        std::vector<float> v(3 * static_cast<size_t>(kTuples));
        for (float& x : v)
            x = d(rng);
        return v;
    }();
    return values;
}

void BM_QuantizeAndPack(benchmark::State& state) {
    // Bits per code; the runs use 8, 12 and 21.
    const int bits = static_cast<int>(state.range(0));
    BStreamFileToolkit tk;
    // Starts null with capacity 0; the call receives their addresses, the buffer is reused across
    // iterations, and it is released with delete[] after the loop.
    unsigned char* workspace = nullptr;
    int capacity = 0, used = 0;
    float box[6];
    // Builds the values before timing starts.
    floats();
    for (auto _ : state) {
        quantize_and_pack_floats(tk, kTuples, 3, floats().data(), nullptr, bits, box, &capacity,
                                 &used, &workspace);
        benchmark::DoNotOptimize(workspace);
    }
    delete[] workspace;
    // Counted per float, so 3 million items per iteration.
    state.SetItemsProcessed(state.iterations() * 3LL * kTuples);
}
BENCHMARK(BM_QuantizeAndPack)->Arg(8)->Arg(12)->Arg(21)->Unit(benchmark::kMillisecond);

// Reference: the box pass and one code per float into a 32-bit array, no packing.
void BM_PlainLoopQuantize(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    std::vector<uint32_t> codes(3 * static_cast<size_t>(kTuples));
    floats();
    for (auto _ : state) {
        const float* v = floats().data();
        // Bounds seeded from the first tuple, so no infinity sentinels are needed.
        float lo[3] = {v[0], v[1], v[2]}, hi[3] = {v[0], v[1], v[2]};
        for (int i = 0; i < kTuples; ++i)
            for (int j = 0; j < 3; ++j) {
                lo[j] = std::min(lo[j], v[3 * i + j]);
                hi[j] = std::max(hi[j], v[3 * i + j]);
            }
        float scale[3];
        for (int j = 0; j < 3; ++j)
            scale[j] = static_cast<float>((1u << bits) - 1) / (hi[j] - lo[j]);
        for (int i = 0; i < kTuples; ++i)
            for (int j = 0; j < 3; ++j)
                codes[3 * i + j] = static_cast<uint32_t>((v[3 * i + j] - lo[j]) * scale[j] + 0.5f);
        benchmark::DoNotOptimize(codes.data());
    }
    state.SetItemsProcessed(state.iterations() * 3LL * kTuples);
}
BENCHMARK(BM_PlainLoopQuantize)->Arg(8)->Arg(12)->Arg(21)->Unit(benchmark::kMillisecond);

void BM_UnpackQuantized(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    BStreamFileToolkit tk;
    unsigned char* workspace = nullptr;
    int capacity = 0, used = 0;
    float box[6];
    // Packed once outside the loop; box and workspace from this call are what the unpacking reads
    // back.
    quantize_and_pack_floats(tk, kTuples, 3, floats().data(), nullptr, bits, box, &capacity, &used,
                             &workspace);
    float* out = new float[3 * static_cast<size_t>(kTuples)];
    for (auto _ : state) {
        unpack_quantized_floats(tk, kTuples, 3, bits, box, workspace, &out);
        benchmark::DoNotOptimize(out);
    }
    delete[] out;
    delete[] workspace;
    state.SetItemsProcessed(state.iterations() * 3LL * kTuples);
}
BENCHMARK(BM_UnpackQuantized)->Arg(8)->Arg(12)->Arg(21)->Unit(benchmark::kMillisecond);

// A cloud of 1 million points in which every point appears twice on average, as a shell with
// unshared vertices has them.
const std::vector<float>& cloud() {
    // Fixed seed 2: 500,000 distinct points, then a million picks among them. About e^−2 ≈ 13.5%
    // of the base points are never picked, so roughly 432,000 distinct points survive.
    static const std::vector<float> points = [] {
        std::mt19937 rng(2);
        std::uniform_real_distribution<float> d(0.0f, 1000.0f);
        const int distinct = kTuples / 2;
        std::vector<float> base(3 * static_cast<size_t>(distinct));
        for (float& x : base)
            x = d(rng);
        std::vector<float> p(3 * static_cast<size_t>(kTuples));
        for (int i = 0; i < kTuples; ++i) {
            // Copies are bit-for-bit identical, so exact matching finds every duplicate.
            const int from = static_cast<int>(rng() % distinct);
            std::memcpy(&p[3 * static_cast<size_t>(i)], &base[3 * static_cast<size_t>(from)],
                        3 * sizeof(float));
        }
        return p;
    }();
    return points;
}

void BM_WeldCloud(benchmark::State& state) {
    std::vector<int> map(kTuples);
    std::vector<float> out(3 * static_cast<size_t>(kTuples));
    int count = 0;
    cloud();
    for (auto _ : state) {
        WeldShellVertices(kTuples, cloud().data(), nullptr, 0, nullptr, 0, nullptr, nullptr, 0.0, 0.0,
                          0.0, false, &count, out.data(), nullptr, nullptr, map.data(), nullptr);
        benchmark::DoNotOptimize(count);
    }
    // The number of points kept, comparable with the reference's count to check both merge the
    // same duplicates.
    state.counters["points_out"] = count;
    state.SetItemsProcessed(state.iterations() * kTuples);
}
BENCHMARK(BM_WeldCloud)->Unit(benchmark::kMillisecond);

struct PointKey {
    float x, y, z;
    bool operator==(const PointKey& o) const { return x == o.x && y == o.y && z == o.z; }
};
struct PointHash {
    // Hashes the raw bit patterns of the three floats; memcpy avoids reading a float through an
    // integer pointer.
    size_t operator()(const PointKey& k) const {
        uint32_t w[3];
        std::memcpy(w, &k, sizeof w);
        return (static_cast<size_t>(w[0]) * 73856093u) ^ (static_cast<size_t>(w[1]) * 19349663u) ^
               (static_cast<size_t>(w[2]) * 83492791u);
    }
};

// Reference: exact duplicates merged through std::unordered_map.
void BM_UnorderedMapDedup(benchmark::State& state) {
    std::vector<int> map(kTuples);
    int count = 0;
    cloud();
    for (auto _ : state) {
        // A new map each iteration, reserved for a million entries so no rehashing is timed.
        std::unordered_map<PointKey, int, PointHash> seen;
        seen.reserve(kTuples);
        const float* p = cloud().data();
        for (int i = 0; i < kTuples; ++i) {
            // The candidate index is the current size; a new point takes the next index and a
            // repeat keeps its first one, so A, B, A maps to 0, 1, 0.
            auto it = seen.emplace(PointKey{p[3 * i], p[3 * i + 1], p[3 * i + 2]},
                                   static_cast<int>(seen.size()));
            map[i] = it.first->second;
        }
        count = static_cast<int>(seen.size());
        benchmark::DoNotOptimize(map.data());
    }
    state.counters["points_out"] = count;
    state.SetItemsProcessed(state.iterations() * kTuples);
}
BENCHMARK(BM_UnorderedMapDedup)->Unit(benchmark::kMillisecond);

void BM_HashTableInsertLookup(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // A fresh table per iteration, destroyed at its end, so growth from the small starting
        // size is part of the timing.
        HashTable* table = HashTable::create(100, std::malloc, std::free);
        for (int i = 0; i < n; ++i)
            table->insert(i * 7, reinterpret_cast<void*>(static_cast<intptr_t>(i + 1)));
        intptr_t sum = 0;
        for (int i = 0; i < n; ++i)
            sum += reinterpret_cast<intptr_t>(table->lookup(i * 7));
        benchmark::DoNotOptimize(sum);
        table->destroy();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
// 65,536 and 1,048,576 keys.
BENCHMARK(BM_HashTableInsertLookup)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapInsertLookup(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::unordered_map<int, void*> table;
        for (int i = 0; i < n; ++i)
            table.emplace(i * 7, reinterpret_cast<void*>(static_cast<intptr_t>(i + 1)));
        intptr_t sum = 0;
        for (int i = 0; i < n; ++i)
            sum += reinterpret_cast<intptr_t>(table.find(i * 7)->second);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_UnorderedMapInsertLookup)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
