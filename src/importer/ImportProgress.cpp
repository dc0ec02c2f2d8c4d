/*
 * Reports the import's progress to the host and records whether the host wants to go on.
 * CImportProgress keeps a running total in [0,1] that advances by an increment within a frame.
 * PushFrame narrows the frame to one child's share, and PopFrame restores the parent and steps
 * once. SendProgress keeps the bar from going back through gShown. The load, work-meter and
 * part-export callbacks store the host's answer in ImportState's continue flag.
 */
#include "importer/ImportProgress.h"

#include <algorithm>

#include "importer/ImportContext.h"
#include "importer/ImportState.h"
#include "platform/jtk/JtkToolkit.h"

namespace {

// The highest percentage sent since the import started: the bar never goes back.
long gShown = 0;

}  // namespace

bool SendProgress(long percent) {
    // A value above 100, such as the 101 that Finish sends, passes through without touching
    // gShown, so gShown stays within 0..100.
    if (percent <= 100) {
        percent = std::max(percent, gShown);
        gShown = percent;
    }
    IVlDwfImportManager* manager = ImportState::Manager();
    // With no host manager, every send counts as going on.
    if (manager == nullptr) return true;
    return manager->put_ImportProgress(static_cast<LONG>(percent)) == S_OK;
}

bool PollHost() {
    ImportState::StoreContinue(SendProgress(gShown));
    return ImportState::Continue();
}

void CImportProgress::Start(IUnknown* host) {
    _started = true;
    IVlDwfImportManager* manager = nullptr;
    if (host == nullptr ||
        host->QueryInterface(IID_IVlDwfImportManager, reinterpret_cast<void**>(&manager)) != S_OK) {
        manager = nullptr;
    }
    ImportState::SetManager(manager);
    // Resetting gShown lets each import's bar start again from zero.
    gShown = 0;
    SendProgress(0);
}

bool CImportProgress::Step() {
    _total += _increment;
    return Poll();
}

long CImportProgress::Percent() const { return static_cast<long>(std::clamp(_total, 0.0, 1.0) * 100.0); }

bool CImportProgress::Poll() const { return SendProgress(Percent()); }

bool CImportProgress::ReportIfRisen() const { return Percent() > gShown ? Poll() : true; }

void CImportProgress::SetFrame(double total, double span, double increment) {
    _frames.clear();
    _total = total;
    _span = span;
    _increment = increment;
    _frameEnd = total + span;
}

bool CImportProgress::StepWithinFrame() {
    // A step that would pass the frame's end is dropped, but the host is still polled.
    if (_total + _increment <= _frameEnd) _total += _increment;
    return Poll();
}

void CImportProgress::PushFrame(int children) {
    _frames.push_back({_total, _span, _increment});
    // An assembly without children divides by zero; nothing steps inside it.
    _span = _increment;
    // Example: an increment of 0.1 over 4 children gives each child 0.025, and the new frame spans
    // the parent's 0.1.
    _increment = _increment / static_cast<double>(children);
}

bool CImportProgress::PopFrame() {
    if (!_frames.empty()) {
        const Frame frame = _frames.back();
        _frames.pop_back();
        _total = frame.total;
        _span = frame.span;
        _increment = frame.increment;
    }
    // Stepping after the restore means a parent's children together advance the bar by one parent
    // increment.
    return Step();
}

void CImportProgress::Finish() {
    if (!_started) return;
    SendProgress(100);
    SendProgress(101);
    _started = false;
}

// Sending 0 never lowers the bar, because SendProgress raises it to gShown; the call only asks the
// host whether to go on.
void PollHostForCancel() { ImportState::StoreContinue(SendProgress(0)); }

int OnLoadProgress(int, int progress) {
    // Told when the load's percentage rises; the stops in between are asked by the
    // import's work meter, which the load charges.
    if (progress != ImportState::LastLoadProgress()) {
        PollHostForCancel();
        ImportState::SetLastLoadProgress(progress);
    }
    return ImportState::Continue() ? kJtkCallbackGoOn : kJtkCallbackStop;
}

bool AskHost(void* context) {
    const auto* progress = static_cast<const CImportProgress*>(context);
    if (progress == nullptr) return PollHost();
    ImportState::StoreContinue(SendProgress(std::max(gShown, progress->Percent())));
    return ImportState::Continue();
}

void StepProgressForExport() {
    CImportProgress* progress = ImportState::CallbackProgress();
    if (progress != nullptr) ImportState::StoreContinue(progress->Step());
}

// Each exported part steps the callback's progress when one is set, and a cancel answers
// kJtkCallbackStop.
int OnPartExported(JtkHierarchy*) {
    StepProgressForExport();
    return ImportState::Continue() ? kJtkCallbackGoOn : kJtkCallbackStop;
}
