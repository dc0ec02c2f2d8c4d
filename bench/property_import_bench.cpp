// Whole imports of a JT 10 file of 199 KB (its meta data compressed, the rest of its
// bytes padding) whose one meta data segment gives four groups as many integer
// properties each as the file's property bound admits, against the same file with
// no property taken: the difference over the entries is what one property entry
// costs the import (its property in the package's containers, paged, and written).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../tests/platform/jtk/jt/JtPropertyFiles.h"
#include "importer/ImportContext.h"
#include "importer/ImportState.h"
#include "platform/jtk/jt/JtLoader.h"

namespace {

constexpr std::size_t kFileBytes = 199000;
constexpr std::uint32_t kNodes = 4;

// Properties per node at the bound: the segment's own entries and each node's.
std::size_t perNode() {
    const std::size_t bound =
        static_cast<std::size_t>(kFileBytes * jtk::kMaxPropertiesPerByte) + jtk::kMaxPropertiesFloor;
    return bound / (kNodes + 1) - 16;
}

std::string writeFile(const std::string& folder, const char* name, bool taken) {
    jtprops::File file(10);
    file.groups(kNodes);
    std::vector<jtprops::File::MetaProperty> properties;
    for (std::size_t i = 0; i < perNode(); ++i) {
        properties.push_back({"Key" + std::to_string(i), 2, "", static_cast<std::int32_t>(i), 0.0f});
    }
    const std::int32_t key = file.text(taken ? "JT_LLPROP_METADATA" : "unused");
    const std::int32_t reference = file.metaReference(file.meta(properties));
    for (std::uint32_t node = 2; node < 2 + kNodes; ++node) file.table(static_cast<std::int32_t>(node), {{key, reference}});
    std::vector<std::uint8_t> bytes = file.bytes();
    // Bytes after the last segment, which no reader looks at, give the file its size.
    for (unsigned x = 1; bytes.size() < kFileBytes;) {
        x = x * 1103515245u + 12345u;
        bytes.push_back(static_cast<std::uint8_t>(x >> 24));
    }
    const std::string path = folder + "/" + name;
    if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    return path;
}

struct Fixture {
    std::string folder, withProperties, without, output;
    Fixture() {
        char pattern[] = "/tmp/kestrin_property_bench_XXXXXX";
        folder = ::mkdtemp(pattern);
        withProperties = writeFile(folder, "properties.jt", true);
        without = writeFile(folder, "none.jt", false);
        output = folder + "/out.dwf";
    }
    ~Fixture() {
        std::remove(withProperties.c_str());
        std::remove(without.c_str());
        std::remove(output.c_str());
        ::rmdir(folder.c_str());
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void import(benchmark::State& state, const std::string& model) {
    const std::u16string input(model.begin(), model.end());
    const std::u16string output(fixture().output.begin(), fixture().output.end());
    for (auto _ : state) {
        ImportState::BeginImport(nullptr);
        benchmark::DoNotOptimize(RunImport(input, output));
        ImportState::EndImport();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = usage.ru_maxrss / 1024.0;
    state.counters["entries"] = static_cast<double>(perNode() * kNodes);
}

void BM_ImportPropertiesAtTheBound(benchmark::State& state) { import(state, fixture().withProperties); }
void BM_ImportTheSameFileWithoutThem(benchmark::State& state) { import(state, fixture().without); }

BENCHMARK(BM_ImportTheSameFileWithoutThem)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportPropertiesAtTheBound)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
