#pragma once
// What each kind of a load's or an import's work is charged on its one work meter
// (Ostrel::DWFWorkMeter), and the bound. A unit is a unit of time: each kind is priced by
// what its work costs, measured in a release build on the real samples and the hostile
// inputs (bench/unit_price_bench.cpp; the table is in README.md), so that a unit of any
// kind costs about the same, some 0.05 to 0.1 microseconds of one core (a decoded value's
// worth). Every loop whose count comes from the file charges the current meter in these
// units before it does its work, and the meter takes no charge that would pass the bound:
// such work is left out with a warning where it is one part of the model, and the file is
// refused where nothing can be cut, so the bound holds the import's time in proportion to
// its input. The meter asks the host whether to go on by the clock.
#include <cstddef>
#include <memory>
#include <string>

#include "ostrel/WorkMeter.h"
#include "platform/jtk/Model.h"

namespace jtk {

// The bound of one import: so many units per byte of the file, per node it places, and
// besides. The real samples spend a tenth of it or less, and the documented cost of the
// largest import taken (kMaxPlacedNodes placed nodes, up to 74 microseconds each, some
// 900 units) stays inside it.
constexpr double kUnitsPerFileByte = 160;
constexpr double kUnitsPerPlacedNode = 2000;
constexpr double kUnitsAnyFile = 4 << 20;

// The prices of the kinds (Ostrel::DWFWorkMeter::teKind).
constexpr double kUnitsPerDecodedValue = 1;       // a packet value, an inflated word, a vertex float
constexpr double kUnitsPerMatrixProduct = 0.5;     // one 4x4 product, or one matrix copied
constexpr double kUnitsPerWarningByte = 0.0625;   // a byte of a warning made
constexpr double kUnitsPerNode = 8;               // a node read, built or walked by a load; a child followed
constexpr double kUnitsPerPropertyEntry = 16;     // a property entry read or kept by a load
constexpr double kUnitsPerWrittenProperty = 640;  // a property of a placed node written into the package
constexpr double kUnitsPerTextureByte = 0.25;     // a byte of texture pixels or file copied or coded
constexpr double kUnitsPerTextWord = 16;          // a word of a text model
constexpr double kUnitsPerWalkedNode = 320;       // a node the import walks
constexpr double kUnitsPerPackageByte = 0.25;     // a byte of the package deflated and written
// An object the publish visits or writes: Parvane::DWFWorkCheck::kMeterUnitsPerTick (64).
// A vertex, corner or triangle of a shell compressed: TK_WorkCheck::kMeterUnitsPerTick (1).

// The bound of an import of a file of fileBytes bytes that places placedNodes nodes.
inline double ImportBound(std::size_t fileBytes, double placedNodes) {
    return kUnitsPerFileByte * static_cast<double>(fileBytes) + kUnitsPerPlacedNode * placedNodes + kUnitsAnyFile;
}
// Whose work that bound allows, as a refusal says it: "an import of a file of S bytes
// (placing P nodes) may do".
std::string ImportBoundText(std::size_t fileBytes, double placedNodes);

// The meter of the running load or import, or null.
inline Ostrel::DWFWorkMeter* Meter() { return Ostrel::DWFWorkMeter::current(); }

// A load's work that would pass its meter's bound where the load cannot leave it out: the
// load is refused with the meter's reason. A loader catches it where the work is one part
// of the model, and leaves that part out with a warning instead.
class WorkOverBound : public ModelError {
public:
    using ModelError::ModelError;
};

// Charges the current meter (none: nothing) for work of a load about to be done: throws
// LoadStopped once the host asked to stop, and WorkOverBound (saying what would pass
// the bound, `what`) when the work would pass it.
void chargeLoad(double units, Ostrel::DWFWorkMeter::teKind kind, const char* what);
// The same, false instead of WorkOverBound (the caller leaves the work out).
bool chargedLoad(double units, Ostrel::DWFWorkMeter::teKind kind);
// Work of a load charged whole before it began goes on (DWFWorkMeter::doing): throws
// LoadStopped once the host asked to stop.
inline void loadDoing(double units) {
    Ostrel::DWFWorkMeter* meter = Meter();
    if (meter != nullptr && !meter->doing(units)) throw LoadStopped();
}

// Every load has a meter: the running import's, or, for a load outside an import (the
// loader alone, a direct toolkit load), one of its own with the import's bound, current
// for this object's lifetime.
class LoadMeter {
public:
    explicit LoadMeter(std::size_t fileBytes);
    ~LoadMeter();
    LoadMeter(const LoadMeter&) = delete;
    LoadMeter& operator=(const LoadMeter&) = delete;

    // The load counted the nodes the model places: its own meter's bound grows by what
    // they allow (an import's grows by the toolkit's placement check).
    void placed(double placedNodes);

private:
    std::size_t _fileBytes;
    std::unique_ptr<Ostrel::DWFWorkMeter> _own;
    std::unique_ptr<Ostrel::DWFWorkMeter::Scope> _scope;
};

}  // namespace jtk
