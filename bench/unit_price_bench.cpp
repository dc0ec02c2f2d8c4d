// What a unit of each kind of work costs: whole imports of the real samples and of the
// hostile inputs kept beside the clone (../shared/repro/), each in a process of its own,
// with the work meter's tally of units per kind (Ostrel::DWFWorkMeter::spentOn) and a
// profiling timer that samples, every millisecond of CPU time, the kind of the meter's last
// charge (the work going on is what that charge paid for). Each kind's share of the samples
// of all the imports, times their CPU time, over its units, is its CPU time per unit: the
// prices in src/platform/jtk/WorkUnits.h make these about equal (within a factor of 3), so
// that the import's bound is a bound on its time. Each input's row gives its CPU time, its
// units, the fraction of its bound it spent and its CPU time per unit; the last row,
// BM_UnitPrices, prints the table of the kinds (release build, one core).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "ChildRun.h"
#include "importer/ImportContext.h"
#include "importer/ImportState.h"
#include "ostrel/WorkMeter.h"

namespace {

using Ostrel::DWFWorkMeter;

constexpr int kKinds = DWFWorkMeter::eKinds;
constexpr int kNoMeter = kKinds;  // samples taken while no meter was current

// The real samples; the hostile inputs (kReproInputs) follow them.
const char* const kSamples[] = {
    "@samples/conrod.jt",
    "@jt-samples/CoffeeMaker.jt",
    "@jt-samples/opening_protection_plate1_jt9.5.jt",
    "@examples/bicycle.jt",
};

std::string inputPath(const std::string& name) {
    if (name.rfind("@samples/", 0) == 0) return std::string(KESTRIN_SAMPLE_DIR) + "/" + name.substr(9);
    if (name.rfind("@jt-samples/", 0) == 0) return std::string(KESTRIN_JT_SAMPLES_DIR) + "/" + name.substr(12);
    if (name.rfind("@examples/", 0) == 0) return std::string(KESTRIN_EXAMPLES_DIR) + "/" + name.substr(10);
    return std::string(KESTRIN_REPRO_DIR) + "/" + name;
}

// What a child reports of its import.
struct Report {
    int imported = 0;
    double spent = 0, bound = 0;
    std::array<double, kKinds> units{};
    std::array<double, kKinds + 1> samples{};
};

volatile sig_atomic_t* gSamples = nullptr;

void onProfile(int) {
    const DWFWorkMeter* meter = DWFWorkMeter::current();
    ++gSamples[meter == nullptr ? kNoMeter : meter->lastKind()];
}

// One import in a child process, sampled: its report, CPU time and peak memory.
bool importInChild(const std::string& input, const std::string& output, Report& report, double& cpu, double& peak) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // Warnings outside a host go to standard error: not measured with the import.
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, 2);
        static volatile sig_atomic_t samples[kKinds + 1] = {};
        gSamples = samples;
        struct sigaction action{};
        action.sa_handler = &onProfile;
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGPROF, &action, nullptr);
        const itimerval every{{0, 1000}, {0, 1000}};
        ::setitimer(ITIMER_PROF, &every, nullptr);
        ImportState::BeginImport(nullptr);
        // The toolkit's warnings go to the import log, as the component's entry point sends them.
        JtkStandin::setMessageSink(&ImportLog::ToolkitMessage);
        const HRESULT result = RunImport(std::u16string(input.begin(), input.end()),
                                         std::u16string(output.begin(), output.end()));
        const itimerval off{};
        ::setitimer(ITIMER_PROF, &off, nullptr);
        Report out;
        out.imported = result == S_OK ? 1 : 0;
        out.spent = ImportState::WorkSpent();
        out.bound = ImportState::WorkBound();
        for (int k = 0; k < kKinds; ++k) out.units[k] = ImportState::WorkSpentOn(static_cast<DWFWorkMeter::teKind>(k));
        for (int k = 0; k <= kKinds; ++k) out.samples[k] = samples[k];
        ImportState::EndImport();
        const bool written = ::write(fds[1], &out, sizeof out) == static_cast<ssize_t>(sizeof out);
        ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    if (child < 0) {
        ::close(fds[0]);
        return false;
    }
    const bool got = ::read(fds[0], &report, sizeof report) == static_cast<ssize_t>(sizeof report);
    ::close(fds[0]);
    ChildCost cost;
    if (!waitForChild(child, cost)) return false;
    cpu = cost.cpuSeconds;
    peak = cost.peakMegabytes;
    return got;
}

// The kinds' CPU time (each import's time shared out by its samples) and units, over all.
std::array<double, kKinds + 1> gSeconds{};
std::array<double, kKinds> gUnits{};

void BM_UnitsOfImport(benchmark::State& state, const std::string& name) {
    const std::string input = inputPath(name);
    struct stat info{};
    if (::stat(input.c_str(), &info) != 0) {
        state.SkipWithError(("not found: " + input).c_str());
        return;
    }
    char pattern[] = "/tmp/kestrin_unit_price_bench_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::string output = std::string(pattern) + "/out.dwf";
    Report report;
    double cpu = 0, peak = 0;
    bool ran = false;
    for (auto _ : state) {
        ran = importInChild(input, output, report, cpu, peak);
        state.SetIterationTime(cpu);
    }
    std::remove(output.c_str());
    ::rmdir(pattern);
    if (!ran) {
        state.SkipWithError("the import's process gave no report");
        return;
    }
    double samples = 0;
    for (double s : report.samples) samples += s;
    for (int k = 0; k <= kKinds; ++k) {
        if (samples > 0) gSeconds[k] += cpu * report.samples[k] / samples;
    }
    for (int k = 0; k < kKinds; ++k) gUnits[k] += report.units[k];
    // The input's own split, for inputs whose work is mostly of one kind.
    std::string split;
    for (int k = 0; k <= kKinds; ++k) {
        if (report.samples[k] == 0 && (k == kKinds || report.units[k] == 0)) continue;
        char part[160];
        std::snprintf(part, sizeof part, " [%s: %.3g units, %.3f s]",
                      k == kKinds ? "no meter" : DWFWorkMeter::kindName(static_cast<DWFWorkMeter::teKind>(k)),
                      k == kKinds ? 0.0 : report.units[k], samples > 0 ? cpu * report.samples[k] / samples : 0.0);
        split += part;
    }
    std::fprintf(stderr, "%s:%s\n", name.c_str(), split.c_str());
    state.counters["imported"] = report.imported;
    state.counters["Munits"] = report.spent / 1e6;
    state.counters["of_bound"] = report.bound > 0 ? report.spent / report.bound : 0;
    state.counters["us_per_unit"] = report.spent > 0 ? cpu * 1e6 / report.spent : 0;
    state.counters["peak_MB"] = peak;
}

void BM_UnitPrices(benchmark::State& state) {
    for (auto _ : state) {
    }
    std::printf("\n%-16s %14s %10s %12s\n", "kind", "units", "CPU s", "us per unit");
    for (int k = 0; k < kKinds; ++k) {
        const double perUnit = gUnits[k] > 0 ? gSeconds[k] * 1e6 / gUnits[k] : 0;
        std::printf("%-16s %14.0f %10.3f %12.4f\n", DWFWorkMeter::kindName(static_cast<DWFWorkMeter::teKind>(k)),
                    gUnits[k], gSeconds[k], perUnit);
        if (gUnits[k] > 0) state.counters[DWFWorkMeter::kindName(static_cast<DWFWorkMeter::teKind>(k))] = perUnit;
    }
    std::printf("%-16s %14s %10.3f\n\n", "(no meter)", "", gSeconds[kNoMeter]);
}

const bool registered = [] {
    const auto add = [](const char* name) {
        benchmark::RegisterBenchmark(("BM_UnitsOfImport/" + std::string(name)).c_str(),
                                     [name](benchmark::State& state) { BM_UnitsOfImport(state, name); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    };
    for (const char* name : kSamples) add(name);
    for (const char* name : kReproInputs) add(name);
    benchmark::RegisterBenchmark("BM_UnitPrices", &BM_UnitPrices)->Iterations(1);
    return true;
}();

}  // namespace
