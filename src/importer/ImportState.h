#pragma once
// The process-wide state of the running import. One import runs at a time in
// a process: the toolkit's callbacks reach the import only through this state.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "ostrel/WorkMeter.h"
#include "platform/com/HostInterfaces.h"
#include "platform/jtk/JtkToolkit.h"

class CImportProgress;
class JtkTextureImage;

// The import's error codes, in the order pushed; at most kMaxCodes are kept
// and later pushes are dropped.
class ErrorCodeList {
public:
    static constexpr int kMaxCodes = 9;
    static void Clear();
    static void Push(int code);
    static int Count();
    // Code i, 0 the oldest.
    static int Code(int index);
};

// What the running import logged for the host: warnings (losses it went on after) and
// reasons (what a failure was about), UTF-8. A file can make a warning per element it
// names, millions from a few KB, so the log keeps only what it will show and a count per
// kind (KindOf: the same text but for its numbers, quoted names, ids and hex): at most
// kMaxEntriesOfAKind warnings of one kind and kMaxEntries in all. Shown first, in the
// order made: the reasons, the first warning of each kind and every warning that a node
// was left out with everything it places (a "foremost" one); then the other warnings kept,
// in the order made; then a line per kind that lost some, saying how many, and the count
// in all. When the bounds are full, the first of a kind takes the place of the latest
// later one kept, and a foremost one that of the latest later one or else of the latest
// first of a kind, so that no number of other warnings hides the loss of a node with what
// it places. An entry equal to one kept is not added again; a warning left out is
// counted once when it repeats within a load, among the first 98,304 left out in the load
// (their hashes are kept in a table of fixed size, 1 MiB). A load of a file loaded
// before in the import (the import reads its file twice) repeats the earlier load's
// warnings: its left-out warnings count only as far as they pass the earlier load's count
// of their kind. An entry longer than kMaxEntryBytes keeps its start and says its length.
namespace ImportLog {
constexpr std::size_t kMaxEntriesOfAKind = 200;
constexpr std::size_t kMaxEntries = 1000;
constexpr std::size_t kMaxEntryBytes = 8192;
void Add(LONG kind, const std::string& text, bool foremost = false);
// `foremost`: the warning says a node was left out with everything it places.
void Warning(const std::string& text, bool foremost = false);
void Reason(const std::string& text);
// Marks of a load's start and end; `repeat`: it loads a file loaded before in this import.
void LoadBegins(bool repeat);
void LoadEnds();
// The toolkit's message sink: each message to the log as it is made.
void ToolkitMessage(JtkStandin::Message message, const std::string& text);
const std::vector<std::pair<LONG, std::string>>& Entries();
// The texts the log holds besides what Entries hands out (the entries kept, the kinds, the
// last warning of each kind left out): they grow with what it will show, not with the
// warnings given.
std::size_t HeldTexts();
// The kind of a warning: its text with each quoted span ('...') made '*', and each number,
// id and hex run made '#': a word with a digit, a run of eight or more hex digits (a GUID's
// groups joined by '-' count as one), and the word after "node" or "object" (a node a
// message names by its id, which a text model may make a word).
std::string KindOf(const std::string& text);
// The reason for a texture of part that could not be translated: the image file it
// names and why that file does not read, or that it has no image the import takes.
void TextureReason(const std::string& part, JtkTextureImage* image);
// Notes that the texture translation failing now ran out of memory: the next
// TextureReason says so, not what the image file looks like.
void TextureOutOfMemory();
// Hands the entries, and for a successful import the figures, to a host object that
// answers IKestrinImportLog; a host without it gets nothing (the component shows no
// message of its own).
void Send(IUnknown* host, bool succeeded);
// Tells the running import's host at once of a file or folder the import is about to make
// (kImportLogScratch), so that a host ending abruptly can remove it; of a file made
// (kImportLogPartialFile, kImportLogOutputMade), with its device and inode.
void Scratch(const std::string& path, LONG kind = kImportLogScratch, unsigned long long device = 0,
             unsigned long long inode = 0);
// Tells the running import's host at once that the import stopped as it asked and its files
// are gone (kImportLogStopped), before what it built is freed.
void Stopped();
}  // namespace ImportLog

namespace ImportState {

// Resets everything for a new import: the host pointer, the error codes, the
// continue flag (set), the progress-open flag (clear), the last load progress
// value (0), the work spent (0), the callbacks' progress slot (none), the import
// log and the figures.
void BeginImport(IUnknown* host);
// Drops the import manager the progress reporting bound, so nothing of the host
// stays referenced once the import has returned.
void EndImport();

// The host object of the running call (not referenced).
IUnknown* Host();

// True until the host answers a report with anything but S_OK; within an
// import it is only ever cleared.
bool Continue();
// Keeps the flag set only when the host's answer said go on.
void StoreContinue(bool goOn);

// Set while the host's progress display is open for this import.
bool ProgressOpen();
void SetProgressOpen(bool open);

// The bound import manager, or null (then nothing is sent).
IVlDwfImportManager* Manager();
// Replaces the manager (releasing the previous one); takes over one reference.
void SetManager(IVlDwfImportManager* manager);

// The load callback's last progress value.
int LastLoadProgress();
void SetLastLoadProgress(int value);
// The units of work the last import charged its work meter (Ostrel::DWFWorkMeter), in all
// and of each kind, and the meter's bound, kept once it ends: what its time and memory are
// measured against.
double WorkSpent();
double WorkSpentOn(Ostrel::DWFWorkMeter::teKind kind);
double WorkBound();
void SetWork(const Ostrel::DWFWorkMeter& meter);

// The progress state the export callback steps.
CImportProgress* CallbackProgress();
void SetCallbackProgress(CImportProgress* progress);

// What the package holds, for the host's summary: the model's parts, and the shells
// and triangles written.
void SetPartCount(long parts);
void CountShell(long triangles);
long PartCount();
long ShellCount();
long TriangleCount();

}  // namespace ImportState
