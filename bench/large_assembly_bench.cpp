// Large assemblies: a model of the text format in which an assembly is used twice per
// level over K levels with four parts at the bottom, so that the import places
// 4 x 2^K parts (the summary's "parts") and 2^(K+1) - 1 assemblies: placed nodes, the
// unit of the import's limit. Each import runs in a child process of its own, so that
// its peak memory is its own; the time and peak are reported per placed node and per
// placed part, at 16k, 64k, 256k and 1M parts. Targets (one core, release build): at
// most 1 GB and 20 s at 256k parts, time growing linearly with the placed nodes.
//
// Refusals: conrod.jt (fetched by scripts/fetch-sample.sh) with 2.1 million distinct
// groups under one group, and with a 4-ary tree of 2.1 million groups, above its parts;
// both place more nodes than an import takes and must be refused in about the time
// reading the file takes, the tree never built.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "../tests/platform/jtk/jt/ConrodVariants.h"
#include "ConrodSample.h"
#include "importer/ImportContext.h"
#include "importer/ImportState.h"

namespace {

constexpr int kPartsAtTheBottom = 4;

// The text of a model with levels shared levels.
std::string sharedLevels(int levels) {
    std::string text = "jtstandin 1\n";
    for (int i = 0; i < levels; ++i) {
        const std::string next = "a" + std::to_string(i + 1);
        text += "node a" + std::to_string(i) + " assembly \"Level " + std::to_string(i) + "\" { transform 1 0 0 0 0 1 0 0 0 0 1 0 " +
                std::to_string(i) + " 0 0 1 child " + next + " child " + next + " }\n";
    }
    text += "node a" + std::to_string(levels) + " assembly \"Bottom\" {";
    for (int p = 0; p < kPartsAtTheBottom; ++p) text += " child p" + std::to_string(p);
    text += " }\n";
    for (int p = 0; p < kPartsAtTheBottom; ++p) {
        text += "node p" + std::to_string(p) + " part \"Part " + std::to_string(p) +
                "\" { property text \"Kind\" \"bolt\" shapes strips { prim v 0 0 0 1 0 0 0 1 0 1 1 " +
                std::to_string(p) + " } }\n";
    }
    return text + "root a0\n";
}

struct Outcome {
    bool imported = false;
    double seconds = 0.0;
    double peakMegabytes = 0.0;
};

// One import in a child process: whether it succeeded, its time and its peak.
Outcome importInChild(const std::string& input, const std::string& output) {
    Outcome outcome;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ImportState::BeginImport(nullptr);
        const HRESULT result = RunImport(std::u16string(input.begin(), input.end()),
                                         std::u16string(output.begin(), output.end()));
        ImportState::EndImport();
        ::_exit(result == S_OK ? 0 : 1);
    }
    if (child < 0) return outcome;
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child) return outcome;
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.imported = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    outcome.peakMegabytes = usage.ru_maxrss / 1024.0;
    return outcome;
}

void BM_ImportLargeAssembly(benchmark::State& state) {
    const int levels = static_cast<int>(state.range(0));
    char pattern[] = "/tmp/kestrin_large_assembly_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string folder = pattern, input = folder + "/model.jt", output = folder + "/model.dwf";
    if (std::FILE* file = std::fopen(input.c_str(), "w")) {
        const std::string text = sharedLevels(levels);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    const double parts = static_cast<double>(kPartsAtTheBottom) * static_cast<double>(1L << levels);
    const double nodes = parts + static_cast<double>((1L << (levels + 1)) - 1);
    Outcome outcome;
    for (auto _ : state) {
        outcome = importInChild(input, output);
        if (!outcome.imported) {
            state.SkipWithError("the import failed");
            break;
        }
        state.SetIterationTime(outcome.seconds);
    }
    std::remove(input.c_str());
    std::remove(output.c_str());
    ::rmdir(folder.c_str());
    state.counters["parts"] = parts;
    state.counters["nodes"] = nodes;
    state.counters["peak_MB"] = outcome.peakMegabytes;
    state.counters["us_per_node"] = outcome.seconds * 1e6 / nodes;
    state.counters["KB_per_node"] = outcome.peakMegabytes * 1024.0 / nodes;
    state.counters["us_per_part"] = outcome.seconds * 1e6 / parts;
    state.counters["KB_per_part"] = outcome.peakMegabytes * 1024.0 / parts;
}

// conrod.jt with 2.1 million distinct groups above its parts, beyond the limit: 0 all under
// one group, 1 a 4-ary tree. The import must fail (refused), in a child process.
void BM_RefuseDistinctNodes(benchmark::State& state) {
    const std::vector<unsigned char> sample = conrodsample::readFile(conrodsample::samplePath());
    if (!conrodsample::sampleRead(sample, state)) return;
    const bool tree = state.range(0) == 1;
    const std::vector<unsigned char> bytes = tree ? conrodvariants::groupTree(sample, 2100000, 4)
                                                  : conrodvariants::wideGroup(sample, 2100000, false, false);
    char pattern[] = "/tmp/kestrin_refusal_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string folder = pattern, input = folder + "/model.jt", output = folder + "/model.dwf";
    if (std::FILE* file = std::fopen(input.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    Outcome outcome;
    for (auto _ : state) {
        outcome = importInChild(input, output);
        if (outcome.imported) {
            state.SkipWithError("the model was not refused");
            break;
        }
        state.SetIterationTime(outcome.seconds);
    }
    std::remove(input.c_str());
    ::rmdir(folder.c_str());
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
    state.counters["peak_MB"] = outcome.peakMegabytes;
}

BENCHMARK(BM_RefuseDistinctNodes)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// 16k, 64k, 256k and 1M placed parts.
BENCHMARK(BM_ImportLargeAssembly)
    ->Arg(12)
    ->Arg(14)
    ->Arg(16)
    ->Arg(18)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
