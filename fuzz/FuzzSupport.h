#pragma once
// Shared part of every fuzz target. A target is one .cpp file in this folder that includes
// this header, defines LLVMFuzzerTestOneInput and defines FuzzSeeds, the seed inputs made
// by the project's own writers. Run with KESTRIN_FUZZ_SEED_DIR set, a target writes its
// seeds into that folder and exits instead of fuzzing (scripts/fuzz.sh does this first);
// otherwise it runs its FuzzWarmUp, if it has one, before the first input.
#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// The seed inputs of this target.
std::vector<std::string> FuzzSeeds();
// Work a target does once before its first input, kept out of what any input measures (a
// target that needs none leaves it undefined).
void FuzzWarmUp() __attribute__((weak));

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* zFolder = std::getenv("KESTRIN_FUZZ_SEED_DIR");
    if (zFolder == nullptr || *zFolder == 0) {
        if (FuzzWarmUp != nullptr) FuzzWarmUp();
        return 0;
    }
    std::vector<std::string> oSeeds = FuzzSeeds();
    for (std::size_t i = 0; i < oSeeds.size(); ++i) {
        std::string sPath = std::string(zFolder) + "/seed-" + std::to_string(i);
        std::FILE* pFile = std::fopen(sPath.c_str(), "wb");
        if (pFile == nullptr) {
            std::perror(sPath.c_str());
            std::exit(1);
        }
        std::fwrite(oSeeds[i].data(), 1, oSeeds[i].size(), pFile);
        std::fclose(pFile);
    }
    std::printf("%zu seeds written to %s\n", oSeeds.size(), zFolder);
    std::exit(0);
}

namespace fuzzsupport {

// Takes bytes off the front of the input to choose options, leaving the rest as payload.
class Input {
public:
    Input(const std::uint8_t* pData, std::size_t nSize) : _p(pData), _n(nSize) {}
    // The next byte, or 0 when none is left.
    std::uint8_t byte() {
        if (_n == 0) return 0;
        --_n;
        return *_p++;
    }
    const std::uint8_t* data() const { return _p; }
    std::size_t size() const { return _n; }

private:
    const std::uint8_t* _p;
    std::size_t _n;
};

// The heap's live bytes and their peak since the last restart, kept by the sanitizer
// allocator's hooks (installed on the first start): what one input cost at most, however
// the allocator keeps freed memory.
class PeakHeap {
public:
    // Installs the hooks once, and starts a new peak from the bytes live now.
    static void restart() {
        static const bool bInstalled = __sanitizer_install_malloc_and_free_hooks(&_onMalloc, &_onFree) != 0;
        (void)bInstalled;
        _peak().store(_live().load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
    static std::int64_t live() { return _live().load(std::memory_order_relaxed); }
    static std::int64_t peak() { return _peak().load(std::memory_order_relaxed); }

private:
    static std::atomic<std::int64_t>& _live() {
        static std::atomic<std::int64_t> nLive{0};
        return nLive;
    }
    static std::atomic<std::int64_t>& _peak() {
        static std::atomic<std::int64_t> nPeak{0};
        return nPeak;
    }
    static void _onMalloc(const volatile void*, std::size_t nBytes) {
        const std::int64_t nNow = _live().fetch_add(static_cast<std::int64_t>(nBytes), std::memory_order_relaxed) +
                                  static_cast<std::int64_t>(nBytes);
        std::int64_t nPeak = _peak().load(std::memory_order_relaxed);
        while (nNow > nPeak && !_peak().compare_exchange_weak(nPeak, nNow, std::memory_order_relaxed)) {
        }
    }
    static void _onFree(const volatile void* pBlock) {
        if (pBlock == nullptr) return;
        const std::size_t nBytes = __sanitizer_get_allocated_size(const_cast<const void*>(pBlock));
        _live().fetch_sub(static_cast<std::int64_t>(nBytes), std::memory_order_relaxed);
    }
};

}  // namespace fuzzsupport
