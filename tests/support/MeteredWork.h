#pragma once
// A work meter for a test's task, made current for its lifetime: it asks at every reading of
// the clock (so what a test counts does not depend on the machine's speed), counts its asks,
// and answers stop from ask number stopAt on (0: never).
#include <chrono>
#include <cmath>
#include <cstddef>

#include "ostrel/WorkMeter.h"

namespace testsupport {

class MeteredWork {
public:
    explicit MeteredWork(std::size_t stopAt = 0, double bound = HUGE_VAL)
        : _stopAt(stopAt),
          _before(Ostrel::DWFWorkMeter::askInterval()),
          _meter(bound, &MeteredWork::ask, this),
          _scope(_meter) {
        Ostrel::DWFWorkMeter::setAskInterval(std::chrono::nanoseconds(0));
    }
    ~MeteredWork() { Ostrel::DWFWorkMeter::setAskInterval(_before); }
    MeteredWork(const MeteredWork&) = delete;
    MeteredWork& operator=(const MeteredWork&) = delete;

    std::size_t asks() const { return _asks; }
    double spent() const { return _meter.spent(); }
    // The units charged since the stop was answered.
    double spentAfterStop() const { return _meter.spent() - _spentAtStop; }
    Ostrel::DWFWorkMeter& meter() { return _meter; }

private:
    static bool ask(void* context) {
        auto* self = static_cast<MeteredWork*>(context);
        const bool goOn = self->_stopAt == 0 || ++self->_asks < self->_stopAt;
        if (self->_stopAt == 0) ++self->_asks;
        if (!goOn) self->_spentAtStop = self->_meter.spent();
        return goOn;
    }

    std::size_t _stopAt;
    std::chrono::nanoseconds _before;
    std::size_t _asks = 0;
    double _spentAtStop = 0;
    Ostrel::DWFWorkMeter _meter;
    Ostrel::DWFWorkMeter::Scope _scope;
};

}  // namespace testsupport

namespace testsupport {

// Sets how often every work meter asks, for its lifetime (the tests' own setting after).
class AskInterval {
public:
    explicit AskInterval(std::chrono::nanoseconds interval) : _before(Ostrel::DWFWorkMeter::askInterval()) {
        Ostrel::DWFWorkMeter::setAskInterval(interval);
    }
    ~AskInterval() { Ostrel::DWFWorkMeter::setAskInterval(_before); }
    AskInterval(const AskInterval&) = delete;
    AskInterval& operator=(const AskInterval&) = delete;

private:
    std::chrono::nanoseconds _before;
};

}  // namespace testsupport
