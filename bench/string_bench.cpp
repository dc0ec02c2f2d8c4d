// String growth and number reading, each beside a standard-library reference run in the same
// process: many small appends against std::u16string, StringToDouble against strtod.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ostrel/String.h"

using Ostrel::DWFString;
using Ostrel::DWFWChar;

namespace {

// The piece appended each time, ten UTF-16 code units.
const DWFWChar kPiece[] = u"<e a=\"1\"/>";
// Counts code units without the terminating null: the array holds 11 elements, so 11 - 1 = 10.
const std::size_t kPieceUnits = sizeof(kPiece) / sizeof(kPiece[0]) - 1;

void BM_DWFStringSmallAppends(benchmark::State& state) {
    const int nAppends = int(state.range(0));
    for (auto _ : state) {
        // A fresh string per iteration, so each iteration measures growth from the same six-unit
        // start rather than from an ever longer string.
        DWFString s(u"<root>");
        for (int i = 0; i < nAppends; ++i) s.append(kPiece, 2 * kPieceUnits);
        // Reading the buffer through DoNotOptimize keeps the built string, and so the appends,
        // from being dropped.
        benchmark::DoNotOptimize(static_cast<const DWFWChar*>(s));
    }
    // One item per append, so items/s compare directly with the std::u16string run.
    state.SetItemsProcessed(state.iterations() * nAppends);
}
BENCHMARK(BM_DWFStringSmallAppends)->Arg(100)->Arg(10000);

void BM_Reference_U16StringSmallAppends(benchmark::State& state) {
    const int nAppends = int(state.range(0));
    for (auto _ : state) {
        std::u16string s(u"<root>");
        for (int i = 0; i < nAppends; ++i) s.append(kPiece, kPieceUnits);
        benchmark::DoNotOptimize(s.c_str());
    }
    state.SetItemsProcessed(state.iterations() * nAppends);
}
BENCHMARK(BM_Reference_U16StringSmallAppends)->Arg(100)->Arg(10000);

// Builds 1000 texts from -365.5 upward in steps of about 0.731. For example, i = 0 gives "-365.5",
// and i = 500 gives 0 + 0.05, printed "0.05". %.9g keeps at most nine significant digits.
std::vector<std::string> numberTexts() {
    std::vector<std::string> texts;
    char buffer[64];
    for (int i = 0; i < 1000; ++i) {
        std::snprintf(buffer, sizeof(buffer), "%.9g", (i - 500) * 0.731 + i * 1e-4);
        texts.push_back(buffer);
    }
    return texts;
}

void BM_StringToDouble(benchmark::State& state) {
    // Built before the timed loop, so only the conversions are measured.
    const std::vector<std::string> texts = numberTexts();
    for (auto _ : state) {
        // The sum is passed to DoNotOptimize so the conversions cannot be removed as unused.
        double dSum = 0;
        for (const auto& t : texts) dSum += DWFString::StringToDouble(t.c_str());
        benchmark::DoNotOptimize(dSum);
    }
    state.SetItemsProcessed(state.iterations() * texts.size());
}
BENCHMARK(BM_StringToDouble);

void BM_Reference_Strtod(benchmark::State& state) {
    const std::vector<std::string> texts = numberTexts();
    for (auto _ : state) {
        double dSum = 0;
        for (const auto& t : texts) dSum += std::strtod(t.c_str(), nullptr);
        benchmark::DoNotOptimize(dSum);
    }
    state.SetItemsProcessed(state.iterations() * texts.size());
}
BENCHMARK(BM_Reference_Strtod);

}  // namespace
