// One million inserts and look-ups of text keys: the skip list against std::map over the
// same texts, measured in the same run. Prints the ratio of the two after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ostrel/SkipList.h"
#include "ostrel/String.h"

using namespace Ostrel;

namespace {

const int kKeys = 1000000;

// Random texts of 8 to 24 units shaped like the ids and names the library indexes.
const std::vector<std::u16string>& texts() {
    // Fixed seed 2026; unit picks one of the 62 characters in kAlphabet, so every run indexes the
    // same texts.
    static const std::vector<std::u16string> oTexts = [] {
        std::mt19937 rng(2026);
        std::uniform_int_distribution<int> length(8, 24);
        std::uniform_int_distribution<int> unit(0, 61);
        const char* kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::vector<std::u16string> v;
        v.reserve(kKeys);
        for (int i = 0; i < kKeys; ++i) {
            std::u16string s;
            const int n = length(rng);
            for (int j = 0; j < n; ++j) {
                // Each ASCII character is widened into a single UTF-16 unit.
                s += static_cast<char16_t>(kAlphabet[unit(rng)]);
            }
            v.push_back(s);
        }
        return v;
    }();
    return oTexts;
}

// The same texts as DWFString, built in the same order so key i matches texts()[i].
const std::vector<DWFString>& dwfTexts() {
    static const std::vector<DWFString> oTexts = [] {
        std::vector<DWFString> v;
        v.reserve(kKeys);
        for (const std::u16string& s : texts()) {
            v.emplace_back(s.c_str());
        }
        return v;
    }();
    return oTexts;
}

void BM_StdMap(benchmark::State& state) {
    const std::vector<std::u16string>& keys = texts();
    for (auto _ : state) {
        // Built anew each iteration, so insertion is timed along with the lookups.
        std::map<std::u16string, int> map;
        for (int i = 0; i < kKeys; ++i) {
            map.emplace(keys[i], i);
        }
        long sum = 0;
        for (int i = 0; i < kKeys; ++i) {
            // Summing the found values makes every lookup count toward the result.
            sum += map.find(keys[i])->second;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_SkipListStringKeys(benchmark::State& state) {
    const std::vector<DWFString>& keys = dwfTexts();
    for (auto _ : state) {
        DWFStringKeySkipList<int> list;
        for (int i = 0; i < kKeys; ++i) {
            list.insert(keys[i], i);
        }
        long sum = 0;
        for (int i = 0; i < kKeys; ++i) {
            sum += *list.find(keys[i]);
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_SkipListWideKeys(benchmark::State& state) {
    const std::vector<std::u16string>& keys = texts();
    for (auto _ : state) {
        DWFWCharKeySkipList<int> list;
        for (int i = 0; i < kKeys; ++i) {
            // The pointers come from the static texts(), so they stay valid for the whole run.
            list.insert(keys[i].c_str(), i);
        }
        long sum = 0;
        for (int i = 0; i < kKeys; ++i) {
            sum += *list.find(keys[i].c_str());
        }
        benchmark::DoNotOptimize(sum);
    }
}

// Fixed iteration counts put the "/iterations:3" suffix into each run's name, which main uses to
// find the reference.
BENCHMARK(BM_StdMap)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SkipListStringKeys)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SkipListWideKeys)->Unit(benchmark::kMillisecond)->Iterations(3);

// Shows the usual table and keeps each run's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keeps each run's adjusted real time by name, leaving out runs with no iterations, then
    // prints the usual table.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations > 0) {
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Builds both key sets before any benchmark runs.
    texts();
    dwfTexts();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto reference = reporter.times.find("BM_StdMap/iterations:3");
    if (reference != reporter.times.end() && reference->second > 0) {
        // Prints every stored run against std::map, itself included at 1.00; a skip list taking
        // 600 ms against 400 ms prints 1.50.
        for (const auto& entry : reporter.times) {
            std::printf("%-40s %8.2f x std::map (target: at most 2.00)\n", entry.first.c_str(),
                        entry.second / reference->second);
        }
    }
    benchmark::Shutdown();
    return 0;
}
