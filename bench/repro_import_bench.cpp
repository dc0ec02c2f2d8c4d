// Whole imports of the small hostile inputs kept beside the clone (../shared/repro/), each of
// which once cost out of all proportion to its bytes, run as a user runs them: kestrin-host
// in a process of its own, so that its CPU time, peak memory and standard error are its own.
// Each should end within 3 s, 400 MB and 1 MB of standard error on one core of a release
// build, or be refused with a reason. The time measured is the child's CPU time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "ChildRun.h"

namespace {

struct Run {
    int status = -1;
    double cpuSeconds = 0, peakMegabytes = 0, stderrBytes = 0, packageBytes = 0;
};

// kestrin-host --quiet input output, its standard error into a file beside the output.
Run runHost(const std::string& input, const std::string& folder) {
    Run run;
    const std::string output = folder + "/out.dwf", errors = folder + "/stderr";
    const pid_t child = ::fork();
    if (child == 0) {
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = ::open("/dev/null", O_RDWR);
        if (err < 0 || null < 0) ::_exit(127);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(err, 2);
        const std::string host = std::string(KESTRIN_BIN_DIR) + "/kestrin-host";
        ::execl(host.c_str(), host.c_str(), "--quiet", input.c_str(), output.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (child < 0) return run;
    ChildCost cost;
    if (!waitForChild(child, cost)) return run;
    run.status = cost.status;
    run.cpuSeconds = cost.cpuSeconds;
    run.peakMegabytes = cost.peakMegabytes;
    struct stat info{};
    if (::stat(errors.c_str(), &info) == 0) run.stderrBytes = static_cast<double>(info.st_size);
    if (::stat(output.c_str(), &info) == 0) run.packageBytes = static_cast<double>(info.st_size);
    std::remove(output.c_str());
    std::remove(errors.c_str());
    return run;
}

void BM_ImportRepro(benchmark::State& state, const std::string& name) {
    const std::string input = std::string(KESTRIN_REPRO_DIR) + "/" + name;
    struct stat info{};
    if (::stat(input.c_str(), &info) != 0) {
        state.SkipWithError(("not found: " + input).c_str());
        return;
    }
    char pattern[] = "/tmp/kestrin_repro_bench_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    Run run;
    for (auto _ : state) {
        run = runHost(input, pattern);
        state.SetIterationTime(run.cpuSeconds);
    }
    ::rmdir(pattern);
    state.counters["exit"] = run.status;
    state.counters["peak_MB"] = run.peakMegabytes;
    state.counters["stderr_KB"] = run.stderrBytes / 1024.0;
    state.counters["package_KB"] = run.packageBytes / 1024.0;
}

const bool registered = [] {
    for (const char* name : kReproInputs) {
        benchmark::RegisterBenchmark(("BM_ImportRepro/" + std::string(name)).c_str(),
                                     [name](benchmark::State& state) { BM_ImportRepro(state, name); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    return true;
}();

}  // namespace
