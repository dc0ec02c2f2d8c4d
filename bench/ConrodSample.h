// What the benchmarks over the real conrod.jt sample share: finding and reading the
// sample, importing a file, and the process's peak memory.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "importer/ImportContext.h"
#include "importer/ImportState.h"

namespace conrodsample {

// The whole file; empty when it cannot be read.
inline std::vector<unsigned char> readFile(const std::string& path) {
    std::vector<unsigned char> bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        unsigned char buffer[1 << 16];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(file);
    }
    return bytes;
}

// KESTRIN_JT_SAMPLE when set, else the copy fetched into the sample folder.
inline std::string samplePath() {
    const char* given = std::getenv("KESTRIN_JT_SAMPLE");
    return given != nullptr && *given != '\0' ? given : std::string(KESTRIN_SAMPLE_DIR) + "/conrod.jt";
}

// False, with the reason given to the benchmark, when the sample could not be read.
inline bool sampleRead(const std::vector<unsigned char>& sample, benchmark::State& state) {
    if (!sample.empty()) return true;
    state.SkipWithError("conrod.jt not available (run scripts/fetch-sample.sh or set KESTRIN_JT_SAMPLE)");
    return false;
}

// One whole import of input into the package output.
inline bool importFile(const std::string& input, const std::string& output) {
    ImportState::BeginImport(nullptr);
    const HRESULT result = RunImport(std::u16string(input.begin(), input.end()),
                                     std::u16string(output.begin(), output.end()));
    ImportState::EndImport();
    return result == S_OK;
}

inline double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

}  // namespace conrodsample
