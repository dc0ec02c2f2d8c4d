#pragma once
// What each kind of an import's work is charged on the import's one work meter
// (Ostrel::DWFWorkMeter), and the import's bound. A unit is about what one decoded value
// costs the rest of the import (under a microsecond and some 55 bytes); every loop whose
// count comes from the file charges the current meter in these units as it does its work,
// so the bound holds the import's time and memory in proportion to its input, and the
// meter asks the host whether to go on by the clock, whatever a loop's units cost.
#include <cstddef>

#include "ostrel/WorkMeter.h"

namespace jtk {

// The bound of one import: so many units per byte of the file, per node it places, and
// besides (the documented cost of the largest import taken, up to kMaxPlacedNodes placed
// nodes, stays inside it).
constexpr double kUnitsPerFileByte = 16;
constexpr double kUnitsPerPlacedNode = 256;
constexpr double kUnitsAnyFile = 1 << 20;

// The charges.
constexpr double kUnitsPerDecodedValue = 1;       // a packet value, an inflated word, a vertex float
constexpr double kUnitsPerMatrixProduct = 0.125;  // one 4x4 product, or one matrix copied
constexpr double kUnitsPerWarningByte = 0.25;     // a byte of a warning made
constexpr double kUnitsPerNode = 4;               // a node read, built, placed or walked; a child followed
constexpr double kUnitsPerPropertyEntry = 16;     // a property entry read or kept
constexpr double kUnitsPerTextureByte = 0.25;     // a byte of texture pixels or file copied or coded
constexpr double kUnitsPerTextWord = 16;          // a word of a text model
constexpr double kUnitsPerPackageByte = 0.0625;   // a byte of the package deflated and written

// The bound of an import of a file of fileBytes bytes that places placedNodes nodes.
inline double ImportBound(std::size_t fileBytes, double placedNodes) {
    return kUnitsPerFileByte * static_cast<double>(fileBytes) + kUnitsPerPlacedNode * placedNodes + kUnitsAnyFile;
}

// The meter of the running import, or null (a load outside an import charges nothing).
inline Ostrel::DWFWorkMeter* Meter() { return Ostrel::DWFWorkMeter::current(); }

}  // namespace jtk
