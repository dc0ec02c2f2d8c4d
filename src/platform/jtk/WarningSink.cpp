/*
 * Keeps one current sink per thread; each Scope installs its sink and restores the previous one,
 * so scopes must nest.
 */
#include "platform/jtk/WarningSink.h"

namespace jtk {

namespace {
thread_local WarningSink* tCurrent = nullptr;
}  // namespace

WarningSink* WarningSink::current() { return tCurrent; }

WarningSink::Scope::Scope(WarningSink& sink) : _before(tCurrent) { tCurrent = &sink; }

WarningSink::Scope::~Scope() { tCurrent = _before; }

}  // namespace jtk
