// A real JT file, conrod.jt (fetched by scripts/fetch-sample.sh, never committed),
// loaded and imported again and again until about a million triangles have been
// placed (56,669 a time, its 29 shape instances), against the floor: zlib at level 9
// over the W3D stream the import writes, as many times. Loading alone is measured
// too, and peak memory is reported beside the stream's size.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ConrodSample.h"
#include "ostrel/zip/ZipArchiveReader.h"
#include "platform/jtk/ModelLoader.h"

namespace {

constexpr long kTrianglesPerImport = 56669;  // every shape instance of the file, strips whole
constexpr int kRepeats = 18;                 // 1,020,042 triangles

using conrodsample::peakMegabytes;

// The package's W3D member, read with the project's zip reader; empty when missing.
std::vector<unsigned char> w3dStreamOf(const std::string& package) {
    using namespace Ostrel;
    std::vector<unsigned char> stream;
    ZipEntryIndex index;
    ZipArchiveReader* archive = unzLocal_OpenFile(DWFString(package.c_str()), &index);
    if (archive == nullptr) return stream;
    for (int rc = unzFirstEntry(archive); rc == kUnzOk; rc = unzNextEntry(archive)) {
        char name[512];
        ZipEntryInfo info{};
        if (unzEntryInfo(archive, &info, name, sizeof name, nullptr, 0, nullptr, 0) != kUnzOk) break;
        const std::string entry = name;
        if (entry.size() < 4 || entry.compare(entry.size() - 4, 4, ".w3d") != 0) continue;
        if (unzOpenEntry(archive, DWFString(""), DWFString(name)) != kUnzOk) break;
        unsigned char buffer[1 << 16];
        int n;
        while ((n = unzReadEntry(archive, buffer, sizeof buffer)) > 0) stream.insert(stream.end(), buffer, buffer + n);
        unzCloseEntry(archive);
        break;
    }
    unzCloseArchive(archive);
    return stream;
}

struct Fixture {
    std::string sample, folder, output;
    std::vector<unsigned char> jt, stream;

    Fixture() {
        sample = conrodsample::samplePath();
        jt = conrodsample::readFile(sample);
        if (jt.empty()) return;
        char pattern[] = "/tmp/kestrin_conrod_bench_XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return;
        folder = pattern;
        output = folder + "/conrod.dwf";
        // One import ahead of the measurements gives the stream the reference compresses.
        if (importOnce()) stream = w3dStreamOf(output);
    }
    ~Fixture() {
        if (folder.empty()) return;
        std::remove(output.c_str());
        ::rmdir(folder.c_str());
    }
    bool importOnce() const { return conrodsample::importFile(sample, output); }
    // False, with the reason given to the benchmark, when there is nothing to measure.
    bool ready(benchmark::State& state) const {
        if (!conrodsample::sampleRead(jt, state)) return false;
        if (stream.empty()) {
            state.SkipWithError("conrod.jt did not import into a package with a W3D stream");
            return false;
        }
        return true;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_Zlib9OverTheW3DStream(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready(state)) return;
    std::vector<unsigned char> out(compressBound(f.stream.size()));
    for (auto _ : state) {
        for (int i = 0; i < kRepeats; ++i) {
            uLongf length = out.size();
            benchmark::DoNotOptimize(compress2(out.data(), &length, f.stream.data(), f.stream.size(), 9));
        }
    }
    state.counters["stream_KB"] = f.stream.size() / 1024.0;
}

void BM_LoadConrod(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready(state)) return;
    for (auto _ : state) {
        for (int i = 0; i < kRepeats; ++i) {
            jtk::Model model = jtk::loadModel(f.jt.data(), f.jt.size(), nullptr);
            benchmark::DoNotOptimize(model.nodes.data());
        }
    }
    state.counters["triangles"] = static_cast<double>(kTrianglesPerImport * kRepeats);
}

void BM_ImportConrodToAMillionTriangles(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready(state)) return;
    for (auto _ : state) {
        for (int i = 0; i < kRepeats; ++i) {
            if (!f.importOnce()) {
                state.SkipWithError("an import failed");
                return;
            }
        }
    }
    state.counters["triangles"] = static_cast<double>(kTrianglesPerImport * kRepeats);
    state.counters["peak_MB"] = peakMegabytes();
    state.counters["stream_KB"] = f.stream.size() / 1024.0;
}

BENCHMARK(BM_Zlib9OverTheW3DStream)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadConrod)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportConrodToAMillionTriangles)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
