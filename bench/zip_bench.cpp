// Writing a 64 MB package (one large mesh-like entry and 40 small XML entries) through the
// zip writer, against raw zlib deflate of the same bytes at the same level in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "ostrel/zip/ZipArchiveWriter.h"

namespace {

// The test package: the mesh bytes, the 40 XML texts, and total, their summed size, which both
// benchmarks report as bytes processed.
struct Package {
    std::vector<unsigned char> mesh;
    std::vector<std::string> xml;
    std::size_t total = 0;
};

// Vertex positions on a gently curved grid, normals and triangle indices: structured but
// not trivially compressible, as a W3D stream's shell data is.
const Package& package() {
    static Package p = [] {
        Package q;
        // 64 MiB less 40 x 4096 bytes (66,945,024), leaving room for the XML entries so the
        // package totals about 64 MB.
        const std::size_t kMeshBytes = 64u * 1024 * 1024 - 40 * 4096;
        q.mesh.resize(kMeshBytes);
        std::size_t at = 0;
        uint32_t seed = 12345;
        // 36 bytes per vertex: six floats (24 bytes), then three 32-bit indices (12). Since
        // 66,945,024 / 36 = 1,859,584 exactly, no tail is left unfilled.
        for (uint32_t i = 0; at + 36 <= kMeshBytes; ++i) {
            // A linear congruential step that wraps modulo 2^32. Its top 8 bits (0 to 255), times
            // 1e-5, add up to 0.00255 of noise to the curved height.
            seed = seed * 1103515245u + 12345u;
            float v[6] = {float(i % 1024) * 0.01f, float(i / 1024) * 0.01f,
                          std::sin(float(i) * 0.001f) + float(seed >> 24) * 1e-5f, 0.f, 0.f, 1.f};
            // Indices i, i + 1 and i + 1024 join a vertex to its neighbours on the 1024-wide grid.
            uint32_t tri[3] = {i, i + 1, i + 1024};
            std::memcpy(&q.mesh[at], v, sizeof v);
            std::memcpy(&q.mesh[at + 24], tri, sizeof tri);
            at += 36;
        }
        for (int k = 0; k < 40; ++k) {
            std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Content>";
            while (x.size() < 4000) {
                // The id is the text's length so far, so ids differ; each text grows until it
                // reaches 4000 bytes.
                x += "<Object id=\"o" + std::to_string(x.size()) + "\" name=\"Part " +
                     std::to_string(k) + "\"><Property name=\"Mass\" value=\"1.25\"/></Object>";
            }
            q.xml.push_back(x + "</Content>");
        }
        q.total = q.mesh.size();
        for (const auto& x : q.xml) q.total += x.size();
        return q;
    }();
    return p;
}

std::string tempPath() {
    const char* dir = std::getenv("TMPDIR");
    // Uses TMPDIR if set and not empty, else /tmp; the process id keeps concurrent runs from
    // sharing a file.
    return std::string(dir && *dir ? dir : "/tmp") + "/zip_bench_" + std::to_string(getpid()) + ".dwf";
}

void BM_ZipPackage(benchmark::State& state) {
    const Package& p = package();
    const int level = static_cast<int>(state.range(0));
    const std::string path = tempPath();
    for (auto _ : state) {
        Ostrel::ZipArchiveWriter* w = Ostrel::zipOpenWithHeader(path.c_str(), 6, 21);
        if (!w) {
            state.SkipWithError("cannot create the package file");
            return;
        }
        int rc = 0;
        // Stops at the first nonzero return code.
        for (std::size_t k = 0; k < p.xml.size() && rc == 0; ++k) {
            rc = Ostrel::zipBeginEntry(w, ("content/part" + std::to_string(k) + ".xml").c_str(),
                                       nullptr, 0, "", 8, level, "");
            if (rc == 0) rc = Ostrel::zipWriteEntry(w, p.xml[k].data(), p.xml[k].size());
        }
        if (rc == 0) rc = Ostrel::zipBeginEntry(w, "3d/model.w3d", nullptr, 0, "", 8, level, "");
        // In 64 KB pieces, as a stream writer hands them over.
        for (std::size_t at = 0; rc == 0 && at < p.mesh.size(); at += 65536) {
            // The last piece is shorter: 1021 full pieces cover 66,912,256 bytes, leaving 32,768.
            rc = Ostrel::zipWriteEntry(w, &p.mesh[at], std::min<std::size_t>(65536, p.mesh.size() - at));
        }
        // The archive is closed even after a failed write, and either failure ends the run with an
        // error.
        int rcClose = Ostrel::zipCloseArchive(w);
        if (rc != 0 || rcClose != 0) {
            state.SkipWithError("writing the package failed");
            break;
        }
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.total));
}

// The reference: raw deflate (window bits -15) of each entry's bytes, in memory.
void BM_RawDeflate(benchmark::State& state) {
    const Package& p = package();
    const int level = static_cast<int>(state.range(0));
    // Sized for the mesh, the largest entry, plus slack, and reused for every entry because each
    // output is discarded.
    std::vector<unsigned char> out(deflateBound(nullptr, p.mesh.size()) + 1024);
    auto deflateAll = [&](const void* data, std::size_t n) {
        z_stream z;
        std::memset(&z, 0, sizeof z);
        // Window bits -15 give raw deflate with no zlib header or checksum, the form zip entries
        // store, so the comparison covers compression alone.
        deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
        z.avail_in = static_cast<uInt>(n);
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FINISH);
        deflateEnd(&z);
        return z.total_out;
    };
    for (auto _ : state) {
        std::size_t produced = 0;
        for (const auto& x : p.xml) produced += deflateAll(x.data(), x.size());
        produced += deflateAll(p.mesh.data(), p.mesh.size());
        benchmark::DoNotOptimize(produced);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.total));
}

}  // namespace

// Wall-clock time, so the zip writer's file writes count in its time; the reference uses the same
// clock.
BENCHMARK(BM_ZipPackage)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawDeflate)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();
