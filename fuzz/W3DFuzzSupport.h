#pragma once
// Helpers of the W3D fuzz targets: records written by the toolkit's own handlers as
// seeds, and a parse of the input through the chunk parser in chunks the input chooses.
#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/ControlRecords.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRIN_FUZZ_ALLOCATION_HOOKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(KESTRIN_FUZZ_ALLOCATION_HOOKS)
#define KESTRIN_FUZZ_ALLOCATION_HOOKS 1
#endif
#ifdef KESTRIN_FUZZ_ALLOCATION_HOOKS
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));
#endif

namespace w3dfuzz {

// The work an input may cause is bounded in proportion to its bytes: a reader that makes
// megabytes or spends seconds on a few bytes (a count or size announced with nothing behind
// it) is a fault, which this budget turns into a crash the fuzzer reports with its input.
// The bounds are generous: compressed sections inflate about a thousandfold and decoders
// expand further, and a record may cost a fixed amount (a thumbnail, one refused count).
constexpr std::size_t kFixedBytes = std::size_t(64) << 20;
constexpr std::size_t kBytesPerInputByte = std::size_t(16) << 10;
constexpr double kFixedSeconds = 2.0;
constexpr double kSecondsPerInputByte = 0.001;

// Bytes allocated while an input runs, and the most it may allocate (0: not counting).
inline std::atomic<std::size_t> g_nAllocated{0};
inline std::atomic<std::size_t> g_nAllocationLimit{0};

inline void count_allocation(const volatile void*, std::size_t nBytes) {
    const std::size_t nLimit = g_nAllocationLimit.load(std::memory_order_relaxed);
    if (nLimit == 0) return;
    const std::size_t nTotal = g_nAllocated.fetch_add(nBytes, std::memory_order_relaxed) + nBytes;
    if (nTotal <= nLimit) return;
    // Counting stops first: the report allocates too.
    g_nAllocationLimit.store(0);
    std::fprintf(stderr, "==work budget== %zu bytes allocated for this input, over its budget of %zu\n", nTotal,
                 nLimit);
    std::abort();
}
inline void count_release(const volatile void*) {}

// Bounds the allocations and the CPU time of one input of nSize bytes while it lives.
class WorkBudget {
public:
    explicit WorkBudget(std::size_t nSize) : _nSize(nSize), _nStart(std::clock()) {
#ifdef KESTRIN_FUZZ_ALLOCATION_HOOKS
        static const bool bInstalled = __sanitizer_install_malloc_and_free_hooks(count_allocation, count_release) != 0;
        (void)bInstalled;
#endif
        g_nAllocated.store(0);
        g_nAllocationLimit.store(kFixedBytes + kBytesPerInputByte * nSize);
    }
    ~WorkBudget() {
        g_nAllocationLimit.store(0);
        const double dSeconds = static_cast<double>(std::clock() - _nStart) / CLOCKS_PER_SEC;
        const double dLimit = kFixedSeconds + kSecondsPerInputByte * static_cast<double>(_nSize);
        if (dSeconds <= dLimit) return;
        std::fprintf(stderr, "==work budget== %.2f s of CPU time for %zu input bytes, over its budget of %.2f s\n",
                     dSeconds, _nSize, dLimit);
        std::abort();
    }
    WorkBudget(const WorkBudget&) = delete;
    WorkBudget& operator=(const WorkBudget&) = delete;

private:
    std::size_t _nSize;
    std::clock_t _nStart;
};

// The bytes handler writes at the newest version, or nothing when it refuses.
inline std::string write(BBaseOpcodeHandler& rHandler) {
    BStreamFileToolkit oToolkit;
    std::vector<char> oChunk(1 << 22);
    oToolkit.set_output_chunk(oChunk.data(), static_cast<int>(oChunk.size()));
    if (rHandler.Write(oToolkit) != StreamStatus::Ok) return std::string();
    return std::string(oChunk.data(), static_cast<std::size_t>(oToolkit.CurrentBufferLength()));
}

// The opening every stream needs (header with its version text) and the Termination.
inline std::string opening() {
    TK_Header oHeader;
    return write(oHeader);
}
inline std::string ending() {
    TK_Terminator oEnd(TKE_Termination);
    return write(oEnd);
}

// Parses data as a whole stream, handed to the chunk parser step bytes at a time.
inline void parse(const std::uint8_t* pData, std::size_t nSize, std::size_t nStep) {
    BStreamFileToolkit oToolkit;
    const char* p = reinterpret_cast<const char*>(pData);
    StreamStatus eStatus = StreamStatus::Pending;
    for (std::size_t nAt = 0; nAt < nSize && eStatus == StreamStatus::Pending; nAt += nStep) {
        std::size_t n = nSize - nAt < nStep ? nSize - nAt : nStep;
        eStatus = oToolkit.ParseChunk(p + nAt, static_cast<int>(n));
    }
}

// The first input byte picks the chunk size: 0 for the whole input. The parse runs within
// the input's work budget.
inline void parse_with_step(const std::uint8_t* pData, std::size_t nSize) {
    WorkBudget oBudget(nSize);
    fuzzsupport::Input oInput(pData, nSize);
    std::size_t nStep = oInput.byte();
    if (nStep == 0) nStep = oInput.size() ? oInput.size() : 1;
    parse(oInput.data(), oInput.size(), nStep);
}

}  // namespace w3dfuzz
