// Loading a content document whose reference lists ("classRefs" of a class, "entityRefs" of an
// entity, "contentElementRefs" of a group) hold N ids, most naming nothing: the time, and the
// peak of the memory in use while loading per byte of the document ("peak_per_byte"), which
// should stay a small constant as N grows.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "dwf/package/Content.h"
#include "dwf/package/ContentManager.h"
#include "ostrel/BufferInputStream.h"

using namespace Ostrel;
using namespace Parvane;

namespace {

// Bytes now held through the replaced global operator new, counted by malloc_usable_size rather
// than the size asked for, so it can run a little above the sum of the requests.
std::atomic<long long> g_nInUse(0);
// The highest value g_nInUse has reached since it was last set; BM_LoadLongLists sets it to the
// current in-use count just before each parse.
std::atomic<long long> g_nPeak(0);

// A zero-byte request is turned into one byte so that malloc still returns a distinct pointer, and
// a failed malloc throws as operator new must. The peak is raised by a compare-exchange loop that
// retries only while nNow is above the stored peak: with peak 100 and nNow 120 it stores 120, and
// it gives up once another thread has stored something higher.
void* allocate(std::size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    long long nNow = g_nInUse += static_cast<long long>(malloc_usable_size(p));
    for (long long nPeak = g_nPeak; nNow > nPeak && !g_nPeak.compare_exchange_weak(nPeak, nNow);) {
    }
    return p;
}

// Subtracts the same usable size that allocate added for this pointer, so the in-use count returns
// to its earlier value; a null pointer changes nothing.
void release(void* p) {
    if (p != nullptr) {
        g_nInUse -= static_cast<long long>(malloc_usable_size(p));
        std::free(p);
    }
}

// Builds nEntries space-separated ids, where every thousandth one (i = 0, 1000, 2000, ...) is "C",
// the id of the only class, and the rest are "x", which names nothing. For example, 3 entries give
// "C x x ". The same list fills all three attributes, so the text grows by about 6 bytes per
// entry.
std::string document(int nEntries) {
    std::string zIds;
    for (int i = 0; i < nEntries; ++i) zIds += (i % 1000 == 0 ? "C " : "x ");
    return "<dwf:Content xmlns:dwf=\"DWF-Content:1.0\" version=\"1.0\"><dwf:Classes><dwf:Class id=\"C\" classRefs=\"" +
           zIds + "\"/></dwf:Classes><dwf:Entities><dwf:Entity id=\"E\" entityRefs=\"" + zIds +
           "\"/></dwf:Entities><dwf:Groups><dwf:Group id=\"G\" contentElementRefs=\"" + zIds +
           "\"/></dwf:Groups></dwf:Content>";
}

void BM_LoadLongLists(benchmark::State& state) {
    const std::string s = document(static_cast<int>(state.range(0)));
    long long nPeakAbove = 0;
    for (auto _ : state) {
        DWFContentManager oManager;
        DWFContent* pContent = oManager.addContent(DWFString("doc"));
        DWFBufferInputStream oStream(s.data(), s.size());
        const long long nBefore = g_nInUse;
        // Resetting the peak here leaves the manager's and content's own allocations out, so
        // nPeakAbove is only what parsing added at its highest; only the last iteration's value is
        // reported.
        g_nPeak = nBefore;
        DWFContent::parseContentStream(&oStream, static_cast<DWFContentReader&>(*pContent));
        nPeakAbove = g_nPeak - nBefore;
        benchmark::DoNotOptimize(pContent->findClass(DWFString("C")));
    }
    state.counters["peak_per_byte"] = static_cast<double>(nPeakAbove) / static_cast<double>(s.size());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.size()));
}
BENCHMARK(BM_LoadLongLists)->Arg(1 << 16)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

// Every allocation in the program, the library's included, goes through allocate and release. The
// nothrow forms turn allocate's bad_alloc into a null return.
void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
// The sized forms ignore the size they are given and take the usable size again, matching what
// allocate counted.
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
