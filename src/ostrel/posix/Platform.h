#pragma once
// Platform probes of the foundation: processor tick, atomic increment, 8-bit file-name test.
#include <cstdint>

namespace Ostrel {

// A 64-bit tick that grows with time (the processor's time-stamp counter where there is
// one); two calls in a row on any thread return strictly increasing values. Seeds random
// generators.
std::uint64_t ProcessorTick() noexcept;

// Adds one to *pCounter with a single atomic read-modify-write and returns the new value.
std::int32_t AtomicIncrement(volatile std::int32_t* pCounter) noexcept;

// True when the platform's file functions take 8-bit names in a local code page rather than
// wide names; never on this platform, where paths are UTF-8.
bool UsesAnsiFileNames() noexcept;

}  // namespace Ostrel
