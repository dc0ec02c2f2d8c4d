#pragma once
// Progress of an import as the host sees it: percentages 0..100 through the
// import manager, and 101 to close its display. Every report is also a poll:
// an answer other than S_OK asks the import to stop. A percentage never goes
// below one the import sent before: a poll that re-sends an older value, or a
// phase whose estimate ran short, shows the highest so far again.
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
    // Adds the increment to the total without a report: the next report shows it.
    void Advance() { _total += _increment; }
    // Empties the stack and sets the frame.
    void SetFrame(double total, double span, double increment);
    // Steps as Step does while that keeps the total within the frame set last (its
    // total plus its span); past that it only polls. For work whose number of steps
    // is an estimate: a short estimate stops the bar at the frame's end, never beyond.
    bool StepWithinFrame();
    // Advances as StepWithinFrame does, without a report: the next report or ask shows it.
    void AdvanceWithinFrame() {
        if (_total + _increment <= _frameEnd) _total += _increment;
    }
    // Sets the total to the end of the frame set last: work that is done shows its whole
    // share, whatever its steps added up to in floating point.
    void CloseFrame() { _total = _frameEnd; }
    // Saves the frame; the children of an assembly with n children share one increment.
    void PushFrame(int children);
    // Restores the saved frame and steps once; answers the step's answer.
    bool PopFrame();
    // Sends the current percentage (or the highest shown, when that is more) only to ask
    // the host whether to go on: for long work between steps. Answers true when the host
    // said go on.
    bool Poll() const;
    // The current percentage, clamped to 0..100.
    long Percent() const;
    // Reports as Poll does when the percentage rose past the highest shown; else true.
    bool ReportIfRisen() const;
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
    double _frameEnd = 1.0;
};

// Sends one report to the bound manager; true when it answered S_OK or when
// there is no manager. A percentage below the highest sent since Start is sent as
// that highest; 101 (closing the display) is sent as it is.
bool SendProgress(long percent);
// Sends the highest percentage shown again, only to ask the host whether to go on, and
// keeps the answer in the continue flag. True when the host said go on.
bool PollHost();
// The import's work meter asks the host through this, by the clock, while any loop of the
// import charges it: as PollHost does, showing the progress of context (a CImportProgress,
// or none) when it advanced past the highest percentage shown (a walk that advances for
// every node it places between its reports).
bool AskHost(void* context);
// Sends 0 and clears the continue flag unless the host answered S_OK.
void PollHostForCancel();
// The toolkit's load callback: polls the host whenever the load's progress value
// changes (the stops in between are asked by the import's work meter, which the load
// charges); answers 0 (stop) once the host asked to stop, else 2 (go on).
int OnLoadProgress(int phase, int progress);
// Steps the callbacks' progress state and stores the answer in the continue flag.
void StepProgressForExport();
// The exporter's part callback: steps progress; 2 when the host said go on, else 0.
int OnPartExported(JtkHierarchy* part);
