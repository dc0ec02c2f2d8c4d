#pragma once
// DWFWorkCheck: lets the program that drives a long publish or write be asked, at a bounded
// interval of work, whether to go on.
#include <cstddef>
#include <string>

#include "ostrel/Exception.h"
#include "ostrel/WorkMeter.h"

namespace Parvane {

// The loops whose work grows with the model (visiting published objects, building the
// navigation tree, writing content and presentation documents) count their units here.
// Each unit is charged to the thread's current work meter (Ostrel::DWFWorkMeter), and a
// stop that meter answers raises, which ends the publish or write like any other failure;
// so does a unit that would pass the meter's bound, saying so. While a check is set, every nEvery units also call it (a
// program steps its progress display there). One check per thread: an import sets it
// around its publish and clears it after.
class DWFWorkCheck {
public:
    typedef void (*tCheck)(void* pContext);

    // Sets the check (null clears it) and starts counting afresh.
    static void set(tCheck fCheck, void* pContext, std::size_t nEvery) {
        State& rState = _state();
        rState.fCheck = fCheck;
        rState.pContext = pContext;
        rState.nEvery = nEvery > 0 ? nEvery : 1;
        rState.nCount = 0;
    }
    static void clear() { set(nullptr, nullptr, 1); }

    // What one unit is charged on the work meter.
    static constexpr double kMeterUnitsPerTick = 64;

    // One unit of work done.
    static void tick() {
        State& rState = _state();
        if (rState.fCheck != nullptr && ++rState.nCount >= rState.nEvery) {
            rState.nCount = 0;
            rState.fCheck(rState.pContext);
        }
        const Ostrel::DWFWorkMeter::teAnswer eAnswer =
            Ostrel::DWFWorkMeter::chargeCurrent(kMeterUnitsPerTick, Ostrel::DWFWorkMeter::ePackageObject);
        if (eAnswer != Ostrel::DWFWorkMeter::eGoOn) _refuse(eAnswer);
    }

    // Sets a check for its lifetime, clearing it on every way out.
    class Scope {
    public:
        Scope(tCheck fCheck, void* pContext, std::size_t nEvery) { set(fCheck, pContext, nEvery); }
        ~Scope() { clear(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

private:
    // Raises for a charge the meter did not take: a stop, or work that would pass its bound.
    [[noreturn]] static void _refuse(Ostrel::DWFWorkMeter::teAnswer eAnswer) {
        if (eAnswer == Ostrel::DWFWorkMeter::eStop) {
            OSTREL_THROW(Ostrel::DWFIOException, u"The work was stopped", "DWFWorkCheck::tick");
        }
        const std::string sWhy = Ostrel::DWFWorkMeter::current()->overBoundText("writing the package");
        OSTREL_THROW(Ostrel::DWFIOException, std::u16string(sWhy.begin(), sWhy.end()).c_str(), "DWFWorkCheck::tick");
    }

    struct State {
        tCheck fCheck = nullptr;
        void* pContext = nullptr;
        std::size_t nEvery = 1;
        std::size_t nCount = 0;
    };
    static State& _state() {
        static thread_local State oState;
        return oState;
    }
};

}  // namespace Parvane
