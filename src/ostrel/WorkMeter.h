#pragma once
// DWFWorkMeter: one meter for all the work of a long task whose amount comes from its
// input (an import). Every loop whose count the input decides charges the meter in
// units of the work it really does; the meter holds the task's one bound and asks the
// driving program, by the clock, whether to go on, so no loop that charges can hold a
// stop back however dear its units are.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace Ostrel {

class DWFWorkMeter {
public:
    // Asks the driving program whether to go on: true to go on.
    typedef bool (*tAsk)(void* pContext);

    // What a charge answers.
    enum teAnswer {
        eGoOn,       // taken; go on
        eStop,       // the driving program asked to stop (now or before); taken
        eOverBound,  // would pass the bound: nothing taken, the work is to be left out
    };

    // How often the driving program is asked while units are charged.
    static constexpr std::chrono::milliseconds kAskInterval{50};
    // Changes the interval for every meter of the process (tests ask at every clock read
    // with 0, so that what they count does not depend on the machine's speed).
    static void setAskInterval(std::chrono::nanoseconds nInterval);
    static std::chrono::nanoseconds askInterval();
    // Units charged between two readings of the clock (a cheap coarse clock); one charge
    // of more units reads it at once.
    static constexpr double kUnitsPerClockRead = 256;

    // A meter of nBound units (unbounded when not finite) asking fAsk (none when null).
    explicit DWFWorkMeter(double nBound, tAsk fAsk = nullptr, void* pContext = nullptr);
    DWFWorkMeter(const DWFWorkMeter&) = delete;
    DWFWorkMeter& operator=(const DWFWorkMeter&) = delete;

    // Takes nUnits when they fit the bound and asks by the clock. Work that would pass
    // the bound is refused whole before any of it is done, so the caller leaves it out.
    teAnswer charge(double nUnits);
    // Takes nUnits whatever the bound (work already done, or that nothing can cut) and
    // asks by the clock; false once the driving program asked to stop.
    bool spend(double nUnits);
    // Whether nUnits more would fit the bound.
    bool fits(double nUnits) const { return _nSpent + nUnits <= _nBound; }
    // Asks the driving program now, whatever the clock says; false once it asked to stop.
    bool ask();

    // Marks the task stopped without asking: the driving program answered stop elsewhere
    // (a progress report), and every later charge answers it.
    void stop() { _bStopped = true; }

    // Raises (or lowers) the bound: a task learns what its input allows as it reads it.
    void setBound(double nBound);
    double bound() const { return _nBound; }
    double spent() const { return _nSpent; }
    // True once the driving program asked to stop; it stays so.
    bool stopped() const { return _bStopped; }
    // How often the driving program was asked.
    std::uint64_t asks() const { return _nAsks; }

    // The meter of this thread's running task, or null: layers that cannot be handed a
    // meter (a toolkit's callbacks, a writer's loops) charge this one.
    static DWFWorkMeter* current();
    // Charges nUnits to the current meter (none: eGoOn), keeping its bound as charge does.
    static teAnswer chargeCurrent(double nUnits) {
        DWFWorkMeter* pMeter = current();
        return pMeter == nullptr ? eGoOn : pMeter->charge(nUnits);
    }
    // Spends nUnits on the current meter (none: nothing); false once its task was asked to stop.
    static bool spendCurrent(double nUnits) {
        DWFWorkMeter* pMeter = current();
        return pMeter == nullptr || pMeter->spend(nUnits);
    }

    // Makes a meter the current one for its lifetime, restoring the one before.
    class Scope {
    public:
        explicit Scope(DWFWorkMeter& rMeter);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        DWFWorkMeter* _pBefore;
    };

private:
    // Reads the clock every kUnitsPerClockRead units and asks once kAskInterval has passed.
    bool _askByClock(double nUnits);

    double _nBound;
    double _nSpent = 0;
    double _nSinceClock = 0;
    tAsk _fAsk;
    void* _pContext;
    bool _bStopped = false;
    std::uint64_t _nAsks = 0;
    std::chrono::steady_clock::time_point _tLastAsk;
};

}  // namespace Ostrel
