#pragma once
// What the benchmarks that run whole imports in processes of their own share: the hostile
// inputs they run, and what a finished child process cost.
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>

// The small hostile inputs kept beside the clone (../shared/repro/), each of which once cost
// out of all proportion to its bytes.
inline const char* const kReproInputs[] = {
    "af1r100.jt",
    "coffeemaker-one-shape-not-finite.jt",
    "conrod-1m-property-pairs.jt",
    "conrod-float-property-nan.jt",
    "conrod-partition-bbox-nan.jt",
    "conrod-transform-nan.jt",
    "dangle-20000.jt",
    "fz-ceiling-439cad.jt",
    "jt10-lsg-inflates-500mb.jt",
    "jt10-meta-20k-keys.jt",
    "jt8-huffman-1m-vertices.jt",
    "jt8-lossless-1m-vertices.jt",
    "jtl-timeout-e6665c.jt",
    "n2.jt",
    "nf100k-ctl.jt",
    "nf100k-empty.jt",
    "part-fan-20.jt",
    "part-fan-22.jt",
    "partshare60.jt",
    "strfan-100-1m.jt",
    "strwarn-300-1m.jt",
    "texfan/texfan.jt",
    "uk.jt",
    "wf1-tpart-2.jt",
    "wfn-990-999-100.jt",
};

// What a child process cost: its exit status (128 and the signal when a signal ended it),
// its CPU time and its peak memory.
struct ChildCost {
    int status = -1;
    double cpuSeconds = 0, peakMegabytes = 0;
};

// Waits for the child to end and reads its cost; false when it cannot be waited for.
inline bool waitForChild(pid_t child, ChildCost& cost) {
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child) return false;
    cost.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    cost.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    cost.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return true;
}
