#pragma once
// Progress of an import as the host sees it: percentages 0..100 through the
// import manager, and 101 to close its display. Every report is also a poll:
// an answer other than S_OK asks the import to stop.
//
// Steps are shared out with a stack of frames: a walk sets a frame (total so
// far, its span, what one step adds); an assembly pushes a frame so that its n
// children share one of its parent's steps, and its end restores the parent's
// frame and steps once.
#include <vector>

#include "platform/com/HostInterfaces.h"

class JtkHierarchy;

class CImportProgress {
public:
    CImportProgress() = default;
    CImportProgress(const CImportProgress&) = delete;
    CImportProgress& operator=(const CImportProgress&) = delete;

    // Marks progress as started, binds the import manager of host (none when
    // host is null or lacks the interface) and sends 0; the answer is not looked at.
    void Start(IUnknown* host);
    // Adds the increment to the total and sends it, clamped to 0..1, times 100
    // rounded down. Answers true when the host said go on.
    bool Step();
    // Empties the stack and sets the frame.
    void SetFrame(double total, double span, double increment);
    // Saves the frame; the children of an assembly with n children share one increment.
    void PushFrame(int children);
    // Restores the saved frame and steps once; answers the step's answer.
    bool PopFrame();
    // Sends the percentage the host was last shown again, only to ask it whether to go
    // on: for long work between steps. Answers true when the host said go on.
    bool Poll() const;
    // When started: sends 100 and 101 and marks progress as not started.
    void Finish();

    bool Started() const { return _started; }
    double Total() const { return _total; }
    double Span() const { return _span; }
    double Increment() const { return _increment; }
    std::size_t Depth() const { return _frames.size(); }

private:
    struct Frame {
        double total, span, increment;
    };
    bool _started = false;
    std::vector<Frame> _frames;
    double _total = 0.0;
    double _span = 1.0;
    double _increment = 1.0;
};

// Sends one report to the bound manager; true when it answered S_OK or when
// there is no manager.
bool SendProgress(long percent);
// Sends 0 and clears the continue flag unless the host answered S_OK.
void PollHostForCancel();
// The toolkit's load callback: polls the host whenever the load's progress value
// changes, and after every kPollInterval calls with the value unchanged (the toolkit
// calls after each unit of a load's work); answers 0 (stop) once the host asked to
// stop, else 2 (go on).
int OnLoadProgress(int phase, int progress);
// Steps the callbacks' progress state and stores the answer in the continue flag.
void StepProgressForExport();
// The exporter's part callback: steps progress; 2 when the host said go on, else 0.
int OnPartExported(JtkHierarchy* part);
