#pragma once
// DWFWorkMeter: one meter for all the work of a long task whose amount comes from its
// input (an import). Every loop whose count the input decides charges the meter in
// units of the work it really does; the meter holds the task's one bound and asks the
// driving program, by the clock, whether to go on, so no loop that charges can hold a
// stop back however dear its units are.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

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

    // The kinds of work charged. The units of each kind are kept apart as well as in all,
    // so that what each kind's unit costs can be measured; the bound counts them all.
    enum teKind {
        eOtherWork,      // work of no kind below
        eDecodedValue,   // a value decoded: a packet value, an inflated word, a vertex float
        eMatrixProduct,  // a transform product or a transform copied
        eWarningByte,    // a byte of a warning made
        eLoadedNode,     // a node or element read or built by a load; a child followed
        ePropertyEntry,  // a property entry read or kept
        eTextureByte,    // a byte of texture pixels or file copied or coded
        eTextWord,       // a word of a text model
        eWalkedNode,     // a node the import walks, places and writes into the package
        ePackageObject,  // an object the publish visits or writes
        ePackageByte,    // a byte of the package deflated and written
        eShellWork,      // a vertex, corner or triangle of a shell as it is compressed
        eKinds
    };
    static const char* kindName(teKind eKind);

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

    // Takes nUnits of work of kind eKind when they fit the bound and asks by the clock.
    // Work that would pass the bound is refused whole before any of it is done: nothing is
    // taken, and the caller leaves the work out, or refuses the task where nothing can be
    // cut. The bound is so kept at every charge.
    teAnswer charge(double nUnits, teKind eKind = eOtherWork);
    // Work charged whole before it began goes on: nUnits more of it are done. Reads the
    // clock and asks as a charge of nUnits would, so a stop is heard within it, but takes
    // nothing; false once the driving program asked to stop.
    bool doing(double nUnits) { return _askByClock(nUnits); }
    // Whether nUnits more would fit the bound (work that cannot be done whole is not begun).
    bool fits(double nUnits) const { return _nSpent + nUnits <= _nBound; }
    // Asks the driving program now, whatever the clock says; false once it asked to stop.
    bool ask();

    // Marks the task stopped without asking: the driving program answered stop elsewhere
    // (a progress report), and every later charge answers it.
    void stop() { _bStopped = true; }

    // Raises (or lowers) the bound: a task learns what its input allows as it reads it.
    // sWhose says whose work the bound allows ("an import of a file of S bytes may do").
    void setBound(double nBound, const std::string& sWhose = std::string());
    double bound() const { return _nBound; }
    // Why work that would pass the bound is refused: "WHAT would pass the N units of work
    // WHOSE", for a refusal where nothing can be cut.
    std::string overBoundText(const std::string& sWhat) const;
    double spent() const { return _nSpent; }
    // The units taken of one kind.
    double spentOn(teKind eKind) const { return _aSpentOn[eKind]; }
    // The kind of the last charge taken (what the work going on is paid by).
    teKind lastKind() const { return _eLastKind; }
    // True once the driving program asked to stop; it stays so.
    bool stopped() const { return _bStopped; }
    // How often the driving program was asked.
    std::uint64_t asks() const { return _nAsks; }

    // The meter of this thread's running task, or null: layers that cannot be handed a
    // meter (a toolkit's callbacks, a writer's loops) charge this one.
    static DWFWorkMeter* current();
    // Charges nUnits to the current meter (none: eGoOn), keeping its bound as charge does.
    static teAnswer chargeCurrent(double nUnits, teKind eKind = eOtherWork) {
        DWFWorkMeter* pMeter = current();
        return pMeter == nullptr ? eGoOn : pMeter->charge(nUnits, eKind);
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
    std::string _sWhose;
    double _nSpent = 0;
    double _nSinceClock = 0;
    double _aSpentOn[eKinds] = {};
    teKind _eLastKind = eOtherWork;
    tAsk _fAsk;
    void* _pContext;
    bool _bStopped = false;
    std::uint64_t _nAsks = 0;
    std::chrono::steady_clock::time_point _tLastAsk;
};

}  // namespace Ostrel
