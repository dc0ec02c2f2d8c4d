#include "ostrel/posix/Platform.h"

#include <atomic>
#include <ctime>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define OSTREL_HAVE_RDTSC 1
#endif

namespace Ostrel {

std::uint64_t ProcessorTick() noexcept {
    // The raw counter may step back when a thread moves between processors, and the
    // monotonic clock may repeat a value; the last value handed out keeps every result
    // strictly above the one before.
    static std::atomic<std::uint64_t> tLast{0};
#ifdef OSTREL_HAVE_RDTSC
    std::uint64_t nNow = __rdtsc();
#else
    timespec tNow{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &tNow);
    std::uint64_t nNow = std::uint64_t(tNow.tv_sec) * 1000000000u + std::uint64_t(tNow.tv_nsec);
#endif
    std::uint64_t nLast = tLast.load(std::memory_order_relaxed);
    std::uint64_t nNext;
    do {
        nNext = nNow > nLast ? nNow : nLast + 1;
    } while (!tLast.compare_exchange_weak(nLast, nNext, std::memory_order_relaxed));
    return nNext;
}

std::int32_t AtomicIncrement(volatile std::int32_t* pCounter) noexcept {
    return __atomic_add_fetch(pCounter, 1, __ATOMIC_SEQ_CST);
}

bool UsesAnsiFileNames() noexcept { return false; }

}  // namespace Ostrel
