#pragma once
// TK_WorkCheck: lets the program that drives a long record write (a large shell's
// compression) be asked, at a bounded interval of work, whether to go on.
#include <cstddef>
#include <string>

#include "ostrel/Exception.h"
#include "ostrel/WorkMeter.h"

// The toolkit's loops whose work grows with a record (the shell encoder's passes over
// vertices, corners and triangles; deflating a large record) count their units here. Each
// unit is charged to the thread's current work meter (Ostrel::DWFWorkMeter), which asks the
// driving program by the clock; a stop it answers raises. While a check is set, every nEvery
// units also call it; a check that wants the work stopped raises too. A raise leaves the
// record unwritten (the encoder runs before any byte of the record is put out). One check
// per thread: a program sets it around the records it writes and clears it after. The
// package layer has a check of its own for its documents.
class TK_WorkCheck {
public:
    typedef void (*Check)(void* pContext);

    // Sets the check (null clears it) and starts counting afresh.
    static void Set(Check fCheck, void* pContext, std::size_t nEvery) {
        State& rState = state();
        rState.fCheck = fCheck;
        rState.pContext = pContext;
        rState.nEvery = nEvery > 0 ? nEvery : 1;
        rState.nCount = 0;
    }
    static void Clear() { Set(nullptr, nullptr, 1); }

    // What one unit is charged on the work meter.
    static constexpr double kMeterUnitsPerTick = 1;

    // nUnits units of work about to be done. They are charged to the thread's current work
    // meter too (kMeterUnitsPerTick each), and a stop that meter answers raises like a check
    // does; so does work that would pass its bound (nothing of a record can be left out).
    static void Tick(std::size_t nUnits = 1) {
        State& rState = state();
        if (rState.fCheck != nullptr) {
            rState.nCount += nUnits;
            while (rState.nCount >= rState.nEvery) {
                rState.nCount -= rState.nEvery;
                rState.fCheck(rState.pContext);
            }
        }
        const Ostrel::DWFWorkMeter::teAnswer eAnswer =
            Ostrel::DWFWorkMeter::chargeCurrent(static_cast<double>(nUnits) * kMeterUnitsPerTick,
                                                Ostrel::DWFWorkMeter::eShellWork);
        if (eAnswer != Ostrel::DWFWorkMeter::eGoOn) refuse(eAnswer);
    }

    // Sets a check for its lifetime, clearing it on every way out.
    class Scope {
    public:
        Scope(Check fCheck, void* pContext, std::size_t nEvery) { Set(fCheck, pContext, nEvery); }
        ~Scope() { Clear(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

private:
    // Raises for a charge the meter did not take: a stop, or work that would pass its bound.
    [[noreturn]] static void refuse(Ostrel::DWFWorkMeter::teAnswer eAnswer) {
        if (eAnswer == Ostrel::DWFWorkMeter::eStop) {
            OSTREL_THROW(Ostrel::DWFIOException, u"The work was stopped", "TK_WorkCheck::Tick");
        }
        const std::string sWhy = Ostrel::DWFWorkMeter::current()->overBoundText("compressing a shell");
        OSTREL_THROW(Ostrel::DWFIOException, std::u16string(sWhy.begin(), sWhy.end()).c_str(), "TK_WorkCheck::Tick");
    }

    struct State {
        Check fCheck = nullptr;
        void* pContext = nullptr;
        std::size_t nEvery = 1;
        std::size_t nCount = 0;
    };
    static State& state() {
        static thread_local State oState;
        return oState;
    }
};
