// Edgebreaker compression and decompression of a sphere of about 1.3 million triangles
// (an icosahedron subdivided eight times), points at 11 bits per coordinate: triangles per
// second both ways, and bits per triangle for the connectivity and for the whole block, raw and
// after deflate (the W3D stream deflates its records). Draco, when installed, encodes and
// decodes the same mesh at the same quantisation in the same run as the reference.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "dwf/mirrax/shell/Edgebreaker.h"

#ifdef KESTRIN_HAVE_DRACO
#include <draco/compression/decode.h>
#include <draco/compression/encode.h>
#include <draco/mesh/mesh.h>
#endif

namespace {

// One closed sphere in the form the codec takes: points holds x, y, z per vertex back to back, and
// triangles is the face count. With eight subdivisions that is 20 × 4^8 = 1,310,720 triangles and,
// by Euler's formula for a closed surface, 2 + 1,310,720 / 2 = 655,362 points.
struct Sphere {
    std::vector<float> points;
    std::vector<int> faces;  // 3, a, b, c per triangle
    int triangles = 0;
};

// Built once, on the first call, through a function-local static; every benchmark calls it before
// its timed loop so the build is never measured.
const Sphere& sphere() {
    static const Sphere s = [] {
        Sphere m;
        // The golden ratio; the twelve icosahedron corners are the cyclic permutations of (0, ±1,
        // ±t).
        const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
        const float v[12][3] = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0},
                                {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
                                {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
        std::vector<std::array<float, 3>> pts;
        for (auto& p : v) {
            // All twelve corners have the same length sqrt(1 + t²), so dividing by it puts them on
            // the unit sphere.
            const float l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            pts.push_back({p[0] / l, p[1] / l, p[2] / l});
        }
        std::vector<std::array<int, 3>> tris = {
            {0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
            {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
            {3, 8, 9},  {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
        // Each level replaces every triangle with four, so the count goes 20, 80, 320, … up to
        // 1,310,720 after the eighth.
        for (int level = 0; level < 8; ++level) {
            // Maps an edge to its new midpoint index, so the two triangles sharing an edge get one
            // shared vertex instead of two copies that would leave the mesh cracked. It is rebuilt
            // per level because only that level's edges are split.
            std::map<std::pair<int, int>, int> mid;
            auto midpoint = [&](int a, int b) {
                // The smaller index first, so edge (5, 11) and edge (11, 5) find the same entry.
                const auto key = std::minmax(a, b);
                const auto it = mid.find(key);
                if (it != mid.end())
                    return it->second;
                std::array<float, 3> p;
                for (int k = 0; k < 3; ++k)
                    p[k] = (pts[a][k] + pts[b][k]) / 2;
                // The averaged point lies inside the sphere; dividing by its length pushes it back
                // onto the unit surface.
                const float l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
                for (float& c : p)
                    c /= l;
                pts.push_back(p);
                // The new point's index is the last slot after the push, and it is remembered for
                // the neighbouring triangle.
                return mid[key] = static_cast<int>(pts.size()) - 1;
            };
            std::vector<std::array<int, 3>> next;
            next.reserve(tris.size() * 4);
            for (auto& tr : tris) {
                const int a = midpoint(tr[0], tr[1]), b = midpoint(tr[1], tr[2]),
                          c = midpoint(tr[2], tr[0]);
                // With a, b and c the midpoints of edges 0–1, 1–2 and 2–0, each corner triangle
                // and the centre one keep the parent's winding, so all faces stay consistently
                // oriented.
                next.push_back({tr[0], a, c});
                next.push_back({tr[1], b, a});
                next.push_back({tr[2], c, b});
                next.push_back({a, b, c});
            }
            tris.swap(next);
        }
        for (auto& p : pts)
            m.points.insert(m.points.end(), p.begin(), p.end());
        for (auto& tr : tris)
            m.faces.insert(m.faces.end(), {3, tr[0], tr[1], tr[2]});
        m.triangles = static_cast<int>(tris.size());
        return m;
    }();
    return s;
}

// Output of one compression: bytes receives the compressed block and map the per-vertex array the
// compressor fills.
struct Block {
    std::vector<unsigned char> bytes;
    std::vector<int> map;
};

// Compresses into b, whose buffers are sized once by the estimate and then reused, as a
// record handler reuses its workspace. Gives the bytes used, 0 when refused.
int compress_into(Block& b) {
    const Sphere& s = sphere();
    const int n = static_cast<int>(s.points.size() / 3);
    int size = 0, map_length = 0;
    // The estimate gives upper bounds for the block size and the map length; when it returns false
    // the mesh is refused and 0 is reported.
    if (!EdgebreakerSizeEstimate(n, static_cast<int>(s.faces.size()), s.faces.data(), nullptr,
                                 &size, &map_length))
        return 0;
    // Buffers only grow, so after the first iteration no allocation happens inside the timed loop.
    if (b.bytes.size() < static_cast<size_t>(size))
        b.bytes.resize(static_cast<size_t>(size));
    if (b.map.size() < static_cast<size_t>(map_length))
        b.map.resize(static_cast<size_t>(map_length));
    // used goes in as the capacity of bytes and is returned afterwards as the number of bytes
    // written.
    int used = size, vertices = 0;
    if (!EdgebreakerCompress(n, s.points.data(), nullptr, static_cast<int>(s.faces.size()),
                             s.faces.data(), &used, b.bytes.data(), &vertices, b.map.data(), nullptr))
        return 0;
    return used;
}

// Trims the block to its used size; on refusal used is 0, leaving bytes empty, which the
// decompression benchmark tests.
Block compress() {
    Block b;
    const int used = compress_into(b);
    b.bytes.resize(static_cast<size_t>(used));
    return b;
}

// Size of the data after deflate at level 9, the output buffer sized by compressBound so the whole
// result fits.
uLong deflated(const unsigned char* p, size_t n) {
    uLongf out = compressBound(static_cast<uLong>(n));
    std::vector<unsigned char> buffer(out);
    compress2(buffer.data(), &out, p, static_cast<uLong>(n), 9);
    return out;
}

void BM_EdgebreakerCompress(benchmark::State& state) {
    const Sphere& s = sphere();
    Block b;
    int used = 0;
    for (auto _ : state) {
        used = compress_into(b);
        benchmark::DoNotOptimize(b.bytes.data());
    }
    if (used == 0) {
        state.SkipWithError("refused");
        return;
    }
    b.bytes.resize(static_cast<size_t>(used));
    // The two ints at byte offsets 4 and 8 of the block are taken as the byte counts of the opcode
    // and side sections; memcpy reads them without alignment assumptions, in host byte order.
    int opcodes, side;
    std::memcpy(&opcodes, &b.bytes[4], 4);
    std::memcpy(&side, &b.bytes[8], 4);
    const double t = s.triangles;
    state.counters["triangles_per_s"] =
        benchmark::Counter(t * state.iterations(), benchmark::Counter::kIsRate);
    // For example, 327,680 connectivity bytes would give 8 × 327,680 / 1,310,720 = 2.0 bits per
    // triangle.
    state.counters["connectivity_bits_per_tri"] = 8.0 * (opcodes + side) / t;
    // Only the opcode section, which starts at byte 24, is deflated here, to show what deflate
    // adds on top of the codec for connectivity alone.
    state.counters["connectivity_deflated_bits_per_tri"] = 8.0 * deflated(&b.bytes[24], opcodes) / t;
    state.counters["total_bits_per_tri"] = 8.0 * b.bytes.size() / t;
    state.counters["total_deflated_bits_per_tri"] = 8.0 * deflated(b.bytes.data(), b.bytes.size()) / t;
    state.counters["triangles"] = t;
}
// A fixed small count, since each compression of 1.3 million triangles takes long enough that
// timing three is steady.
BENCHMARK(BM_EdgebreakerCompress)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EdgebreakerDecompress(benchmark::State& state) {
    const Sphere& s = sphere();
    // Compressed once outside the timed loop, so only decoding is measured.
    const Block b = compress();
    if (b.bytes.empty()) {
        state.SkipWithError("refused");
        return;
    }
    int points = 0, normals = 0, bound = 0;
    // Reads the point count, normal count and face-list bound from the header to size the output
    // arrays; its return value is not checked.
    EdgebreakerPeekHeader(static_cast<int>(b.bytes.size()), b.bytes.data(), &points, &normals, &bound);
    std::vector<float> out(3 * static_cast<size_t>(points));
    std::vector<int> faces(static_cast<size_t>(bound));
    for (auto _ : state) {
        // Reset every iteration so each decode starts with the full face capacity and a zero
        // count.
        int length = bound, count = 0;
        bool strips = false;
        if (!EdgebreakerDecompress(static_cast<int>(b.bytes.size()), b.bytes.data(), &count,
                                   out.data(), nullptr, &strips, &length, faces.data(), nullptr)) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(faces.data());
    }
    state.counters["triangles_per_s"] =
        benchmark::Counter(double(s.triangles) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EdgebreakerDecompress)->Unit(benchmark::kMillisecond)->Iterations(5);

#ifdef KESTRIN_HAVE_DRACO
// The same sphere as a Draco mesh: one float32 position attribute of three components with a
// 12-byte stride, added with identity mapping so point i uses value i.
std::unique_ptr<draco::Mesh> draco_mesh() {
    const Sphere& s = sphere();
    const int n = static_cast<int>(s.points.size() / 3);
    auto mesh = std::make_unique<draco::Mesh>();
    mesh->set_num_points(static_cast<uint32_t>(n));
    draco::GeometryAttribute position;
    position.Init(draco::GeometryAttribute::POSITION, nullptr, 3, draco::DT_FLOAT32, false,
                  sizeof(float) * 3, 0);
    const int id = mesh->AddAttribute(position, true, static_cast<uint32_t>(n));
    for (int i = 0; i < n; ++i)
        mesh->attribute(id)->SetAttributeValue(draco::AttributeValueIndex(i), &s.points[3 * i]);
    for (int t = 0; t < s.triangles; ++t) {
        draco::Mesh::Face f;
        for (int k = 0; k < 3; ++k)
            f[k] = draco::PointIndex(static_cast<uint32_t>(s.faces[4 * t + 1 + k]));
        mesh->AddFace(f);
    }
    return mesh;
}

void draco_encode(const draco::Mesh& mesh, draco::EncoderBuffer* buffer) {
    draco::Encoder encoder;
    // 11 bits to match the edgebreaker run's quantisation, so bit rates compare like for like.
    encoder.SetAttributeQuantization(draco::GeometryAttribute::POSITION, 11);
    encoder.SetSpeedOptions(3, 3);
    encoder.EncodeMeshToBuffer(mesh, buffer);
}

void BM_DracoCompress(benchmark::State& state) {
    const auto mesh = draco_mesh();
    size_t bytes = 0;
    for (auto _ : state) {
        // A fresh buffer per iteration so bytes holds the size of one encode, not an accumulation.
        draco::EncoderBuffer buffer;
        draco_encode(*mesh, &buffer);
        bytes = buffer.size();
        benchmark::DoNotOptimize(buffer.data());
    }
    const double t = sphere().triangles;
    state.counters["triangles_per_s"] =
        benchmark::Counter(t * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["total_bits_per_tri"] = 8.0 * bytes / t;
}
BENCHMARK(BM_DracoCompress)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DracoDecompress(benchmark::State& state) {
    const auto mesh = draco_mesh();
    draco::EncoderBuffer encoded;
    draco_encode(*mesh, &encoded);
    for (auto _ : state) {
        draco::DecoderBuffer buffer;
        // Re-initialised each iteration because decoding advances the buffer's read position.
        buffer.Init(encoded.data(), encoded.size());
        draco::Decoder decoder;
        auto result = decoder.DecodeMeshFromBuffer(&buffer);
        if (!result.ok()) {
            state.SkipWithError("draco decode failed");
            return;
        }
        benchmark::DoNotOptimize(result.value().get());
    }
    state.counters["triangles_per_s"] = benchmark::Counter(
        double(sphere().triangles) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DracoDecompress)->Unit(benchmark::kMillisecond)->Iterations(5);
#endif

}  // namespace
