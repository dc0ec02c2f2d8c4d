// conrod.jt (fetched by scripts/fetch-sample.sh, never committed) made into a
// graph with 2^K paths: a part's group points twice at a chain of K groups that
// each point twice at the next. Loading and importing it should cost about what
// the intact file costs, whatever K; time and peak memory are measured for K = 20
// beside the intact file. Run each benchmark alone (--benchmark_filter) for a
// peak that is its own.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../tests/platform/jtk/jt/ConrodVariants.h"
#include "ConrodSample.h"
#include "platform/jtk/ModelLoader.h"

namespace {

using conrodsample::peakMegabytes;
using conrodsample::readFile;

bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

struct Fixture {
    std::vector<unsigned char> intact;
    std::string folder;

    Fixture() {
        intact = readFile(conrodsample::samplePath());
        char pattern[] = "/tmp/kestrin_graph_bench_XXXXXX";
        if (::mkdtemp(pattern) != nullptr) folder = pattern;
    }
    ~Fixture() {
        if (folder.empty()) return;
        for (const char* name : {"/model.jt", "/model.dwf"}) std::remove((folder + name).c_str());
        ::rmdir(folder.c_str());
    }
    // The file for K (0: the intact file).
    std::vector<unsigned char> file(int k) const { return k == 0 ? intact : conrodvariants::diamondGraph(intact, k); }
    bool ready(benchmark::State& state) const {
        if (!conrodsample::sampleRead(intact, state)) return false;
        if (folder.empty()) {
            state.SkipWithError("no temporary folder");
            return false;
        }
        return true;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_LoadSharedGraph(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready(state)) return;
    const std::vector<unsigned char> bytes = f.file(static_cast<int>(state.range(0)));
    std::size_t nodes = 0;
    for (auto _ : state) {
        jtk::Model model = jtk::loadModel(bytes.data(), bytes.size(), nullptr);
        nodes = model.nodes.size();
        benchmark::DoNotOptimize(model.nodes.data());
    }
    state.counters["file_KB"] = bytes.size() / 1024.0;
    state.counters["model_nodes"] = static_cast<double>(nodes);
    state.counters["peak_MB"] = peakMegabytes();
}

void BM_ImportSharedGraph(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready(state)) return;
    const std::string input = f.folder + "/model.jt", output = f.folder + "/model.dwf";
    if (!writeFile(input, f.file(static_cast<int>(state.range(0))))) {
        state.SkipWithError("the file could not be written");
        return;
    }
    for (auto _ : state) {
        if (!conrodsample::importFile(input, output)) {
            state.SkipWithError("the import failed");
            return;
        }
    }
    state.counters["package_KB"] = readFile(output).size() / 1024.0;
    state.counters["peak_MB"] = peakMegabytes();
}

BENCHMARK(BM_LoadSharedGraph)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportSharedGraph)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
