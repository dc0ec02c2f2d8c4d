/*
 * Charges load work to the thread's current work meter and gives a load outside an import a meter
 * of its own. chargeLoad and chargedLoad both throw LoadStopped when the meter answers eStop, and
 * differ only on eOverBound: the first throws WorkOverBound, the second returns false. LoadMeter
 * creates a meter only when none is current, and placed() then widens that meter's bound as the
 * node count becomes known.
 */
#include "platform/jtk/WorkUnits.h"

#include <cmath>

namespace jtk {

std::string ImportBoundText(std::size_t fileBytes, double placedNodes) {
    std::string text = "an import of a file of " + std::to_string(fileBytes) + " bytes";
    // The node clause appears only for a positive, finite count, so the constructor's 0.0 gives
    // "an import of a file of 1000 bytes may do".
    if (placedNodes > 0.0 && std::isfinite(placedNodes)) {
        text += " placing " + std::to_string(static_cast<unsigned long long>(placedNodes)) + " nodes";
    }
    return text + " may do";
}

void chargeLoad(double units, Ostrel::DWFWorkMeter::teKind kind, const char* what) {
    Ostrel::DWFWorkMeter* meter = Meter();
    if (meter == nullptr) return;
    switch (meter->charge(units, kind)) {
        case Ostrel::DWFWorkMeter::eGoOn: return;
        case Ostrel::DWFWorkMeter::eStop: throw LoadStopped();
        case Ostrel::DWFWorkMeter::eOverBound: throw WorkOverBound(meter->overBoundText(what));
    }
}

bool chargedLoad(double units, Ostrel::DWFWorkMeter::teKind kind) {
    Ostrel::DWFWorkMeter* meter = Meter();
    if (meter == nullptr) return true;
    const Ostrel::DWFWorkMeter::teAnswer answer = meter->charge(units, kind);
    if (answer == Ostrel::DWFWorkMeter::eStop) throw LoadStopped();
    return answer == Ostrel::DWFWorkMeter::eGoOn;
}

LoadMeter::LoadMeter(std::size_t fileBytes) : _fileBytes(fileBytes) {
    // An import's meter is already current and stays in charge; _own stays null, so placed() then
    // changes nothing.
    if (Meter() != nullptr) return;
    _own = std::make_unique<Ostrel::DWFWorkMeter>(ImportBound(fileBytes, 0.0));
    _own->setBound(ImportBound(fileBytes, 0.0), ImportBoundText(fileBytes, 0.0));
    // Members are destroyed in reverse order, so _scope goes before _own and restores the previous
    // meter while _own still exists.
    _scope = std::make_unique<Ostrel::DWFWorkMeter::Scope>(*_own);
}

LoadMeter::~LoadMeter() = default;

void LoadMeter::placed(double placedNodes) {
    if (_own != nullptr) _own->setBound(ImportBound(_fileBytes, placedNodes), ImportBoundText(_fileBytes, placedNodes));
}

}  // namespace jtk
