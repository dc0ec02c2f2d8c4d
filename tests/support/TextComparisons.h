#pragma once
// Comparisons of text counted where the C library makes them. Two std::string texts of
// one length are compared through memcmp, and a hashed look-up compares only texts whose
// hashes agree: a search that compares a text with each one kept before it shows here as
// comparisons in proportion to their number, whatever the code under test counts itself.
//
// Exactly one source file of a test executable defines KESTRIN_COUNT_TEXT_COMPARISONS
// before it includes this header: that puts a counting memcmp into the executable, which
// the whole process then calls in place of the C library's (and passes every call on).
#include <cstddef>
#include <functional>

namespace testsupport {

// The comparisons of text (calls of memcmp) the process makes while body runs.
std::size_t textComparisons(const std::function<void()>& body);

}  // namespace testsupport

#ifdef KESTRIN_COUNT_TEXT_COMPARISONS
#include <dlfcn.h>

#include <atomic>

namespace testsupport {
namespace {

std::atomic<bool> gCountingComparisons{false};
std::atomic<std::size_t> gTextComparisons{0};

}  // namespace

std::size_t textComparisons(const std::function<void()>& body) {
    gTextComparisons = 0;
    gCountingComparisons = true;
    try {
        body();
    } catch (...) {
        gCountingComparisons = false;
        throw;
    }
    gCountingComparisons = false;
    return gTextComparisons;
}

}  // namespace testsupport

extern "C" int memcmp(const void* a, const void* b, std::size_t n) noexcept {
    using Compare = int (*)(const void*, const void*, std::size_t);
    // The next memcmp after this executable's: a sanitizer's check, then the C library's.
    static std::atomic<Compare> next{nullptr};
    if (testsupport::gCountingComparisons.load(std::memory_order_relaxed)) ++testsupport::gTextComparisons;
    Compare compare = next.load(std::memory_order_acquire);
    if (compare == nullptr) {
        compare = reinterpret_cast<Compare>(::dlsym(RTLD_NEXT, "memcmp"));
        next.store(compare, std::memory_order_release);
    }
    if (compare != nullptr) return compare(a, b, n);
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    for (std::size_t i = 0; i < n; ++i) {
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}
#endif
