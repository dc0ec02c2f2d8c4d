/*
 * Meters a task's work: charge adds units to a running total and to per-kind totals, under a
 * bound. Every kUnitsPerClockRead units it reads a coarse monotonic clock, and it asks the
 * callback only once the process-wide interval has passed since the last ask. A stop answer
 * latches, so every later charge, doing and ask answers stop. Scope installs a meter as this
 * thread's current one for chargeCurrent.
 */
#include "ostrel/WorkMeter.h"

#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdio>

namespace Ostrel {

namespace {

// The coarse monotonic clock costs a few nanoseconds and ticks every few milliseconds,
// well inside the interval between two asks.
std::chrono::steady_clock::time_point _coarseNow() {
    struct timespec tNow;
    // Falls back to the standard steady clock when the coarse clock cannot be read.
    if (::clock_gettime(CLOCK_MONOTONIC_COARSE, &tNow) != 0) return std::chrono::steady_clock::now();
    return std::chrono::steady_clock::time_point(std::chrono::seconds(tNow.tv_sec) +
                                                 std::chrono::nanoseconds(tNow.tv_nsec));
}

// This is per thread, so each thread's Scope sets and restores its own current meter.
thread_local DWFWorkMeter* _pCurrent = nullptr;

std::atomic<std::int64_t> _nAskIntervalNs{
    std::chrono::duration_cast<std::chrono::nanoseconds>(DWFWorkMeter::kAskInterval).count()};

}  // namespace

// A NaN bound is taken as unbounded, so the bound comparison in charge stays meaningful.
DWFWorkMeter::DWFWorkMeter(double nBound, tAsk fAsk, void* pContext)
    : _nBound(std::isnan(nBound) ? HUGE_VAL : nBound), _fAsk(fAsk), _pContext(pContext), _tLastAsk(_coarseNow()) {}

DWFWorkMeter::teAnswer DWFWorkMeter::charge(double nUnits, teKind eKind) {
    // Once stopped, nothing more is taken.
    if (_bStopped) return eStop;
    // The test is written negated so that a NaN charge is refused too. With a bound of 1000 and
    // 900 spent, a charge of 150 makes 1050 and is refused, and 900 stays spent.
    if (!(_nSpent + nUnits <= _nBound)) return eOverBound;
    _nSpent += nUnits;
    _aSpentOn[eKind] += nUnits;
    _eLastKind = eKind;
    return _askByClock(nUnits) ? eGoOn : eStop;
}

const char* DWFWorkMeter::kindName(teKind eKind) {
    static const char* const kNames[eKinds] = {"other",       "decoded value", "matrix product", "warning byte",
                                               "loaded node", "property entry", "texture byte",  "text word",
                                               "walked node", "package object", "package byte",  "shell work"};
    return eKind >= 0 && eKind < eKinds ? kNames[eKind] : "?";
}

bool DWFWorkMeter::_askByClock(double nUnits) {
    if (_bStopped) return false;
    _nSinceClock += nUnits;
    // With charges of 100, the third brings the count to 300 and reads the clock; a single charge
    // of 300 reads it at once.
    if (_nSinceClock < kUnitsPerClockRead) return true;
    _nSinceClock = 0;
    if (_coarseNow() - _tLastAsk < askInterval()) return true;
    return ask();
}

bool DWFWorkMeter::ask() {
    if (_bStopped) return false;
    _tLastAsk = _coarseNow();
    ++_nAsks;
    if (_fAsk != nullptr && !_fAsk(_pContext)) _bStopped = true;
    return !_bStopped;
}

void DWFWorkMeter::setAskInterval(std::chrono::nanoseconds nInterval) { _nAskIntervalNs = nInterval.count(); }

std::chrono::nanoseconds DWFWorkMeter::askInterval() { return std::chrono::nanoseconds(_nAskIntervalNs.load()); }

void DWFWorkMeter::setBound(double nBound, const std::string& sWhose) {
    _nBound = std::isnan(nBound) ? HUGE_VAL : nBound;
    _sWhose = sWhose;
}

std::string DWFWorkMeter::overBoundText(const std::string& sWhat) const {
    char zBound[64];
    std::snprintf(zBound, sizeof zBound, "%.0f", _nBound);
    return sWhat + " would pass the " + zBound + " units of work " + (_sWhose.empty() ? "the task may do" : _sWhose);
}

DWFWorkMeter* DWFWorkMeter::current() { return _pCurrent; }

DWFWorkMeter::Scope::Scope(DWFWorkMeter& rMeter) : _pBefore(_pCurrent) { _pCurrent = &rMeter; }

DWFWorkMeter::Scope::~Scope() { _pCurrent = _pBefore; }

}  // namespace Ostrel
