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
    if (percent <= 100) {
        percent = std::max(percent, gShown);
        gShown = percent;
    }
    IVlDwfImportManager* manager = ImportState::Manager();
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
    gShown = 0;
    SendProgress(0);
}

bool CImportProgress::Step() {
    _total += _increment;
    return Poll();
}

bool CImportProgress::Poll() const {
    const double shown = std::clamp(_total, 0.0, 1.0);
    return SendProgress(static_cast<long>(shown * 100.0));
}

void CImportProgress::SetFrame(double total, double span, double increment) {
    _frames.clear();
    _total = total;
    _span = span;
    _increment = increment;
    _frameEnd = total + span;
}

bool CImportProgress::StepWithinFrame() {
    if (_total + _increment <= _frameEnd) _total += _increment;
    return Poll();
}

void CImportProgress::PushFrame(int children) {
    _frames.push_back({_total, _span, _increment});
    // An assembly without children divides by zero; nothing steps inside it.
    _span = _increment;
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
    return Step();
}

void CImportProgress::Finish() {
    if (!_started) return;
    SendProgress(100);
    SendProgress(101);
    _started = false;
}

void PollHostForCancel() { ImportState::StoreContinue(SendProgress(0)); }

int OnLoadProgress(int, int progress) {
    // The toolkit also calls after each unit of work with the value unchanged: every
    // kPollInterval of those calls ask the host too, so a long load can be stopped.
    const std::size_t unchanged = ImportState::UnchangedLoadCalls() + 1;
    ImportState::SetUnchangedLoadCalls(unchanged);
    if (progress != ImportState::LastLoadProgress() || unchanged >= kPollInterval) {
        ImportState::SetUnchangedLoadCalls(0);
        PollHostForCancel();
        if (!ImportState::Continue()) return kJtkCallbackStop;
        ImportState::SetLastLoadProgress(progress);
    }
    return kJtkCallbackGoOn;
}

void StepProgressForExport() {
    CImportProgress* progress = ImportState::CallbackProgress();
    if (progress != nullptr) ImportState::StoreContinue(progress->Step());
}

int OnPartExported(JtkHierarchy*) {
    StepProgressForExport();
    return ImportState::Continue() ? kJtkCallbackGoOn : kJtkCallbackStop;
}
