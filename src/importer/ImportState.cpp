#include "importer/ImportState.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <unordered_map>

#include "platform/com/Utf.h"
#include "platform/jtk/ImageFileCheck.h"
#include "platform/jtk/JtkToolkit.h"

namespace {

struct State {
    int codes[ErrorCodeList::kMaxCodes] = {};
    int count = 0;
    IUnknown* host = nullptr;
    bool goOn = true;
    bool progressOpen = false;
    IVlDwfImportManager* manager = nullptr;
    int lastLoadProgress = 0;
    double workSpent = 0;
    double workBound = 0;
    double workSpentOn[Ostrel::DWFWorkMeter::eKinds] = {};
    CImportProgress* callbackProgress = nullptr;
    long parts = 0, shells = 0, triangles = 0;
    bool textureOutOfMemory = false;
};

State gState;

}  // namespace

void ErrorCodeList::Clear() { gState.count = 0; }

void ErrorCodeList::Push(int code) {
    if (gState.count < kMaxCodes) gState.codes[gState.count++] = code;
}

int ErrorCodeList::Count() { return gState.count; }

int ErrorCodeList::Code(int index) {
    return (index >= 0 && index < gState.count) ? gState.codes[index] : 0;
}

namespace ImportLog {

namespace {

// How many warnings of one kind were left out: in all, during the last load that was no
// repeat, and during the running repeat load (which counts only as far as it passes the
// load it repeats).
struct Count {
    std::size_t all = 0, lastLoad = 0, repeat = 0;
    std::size_t Total() const { return all + (repeat > lastLoad ? repeat - lastLoad : 0); }
};

// How far forward a warning is shown, and what it may push out when the bounds are full.
enum Rank {
    kLater,        // a second or later warning of its kind
    kFirstOfKind,  // the first of its kind
    kSubtree,      // a node was left out with everything it places
    kRanks
};

// A kind of warning that has warnings kept (KindOf).
struct Tally {
    std::size_t kept = 0;
    std::size_t keptOfRank[kRanks] = {};
    Count leftOut;
    std::string last;  // the last left out, in the order made
    std::size_t lastOrder = 0;
    bool listed = false;  // in Log::overflowed
};

struct Entry {
    LONG kind;
    std::string text;
    std::size_t hash, order;
    Tally* tally;  // warnings: their kind
    Rank rank;
};

// Slots of the table of hashes of warnings left out (8 bytes each, 1 MiB), and how many
// of them it fills at most, so that a look-up stays short.
constexpr std::size_t kLeftOutSlots = std::size_t{1} << 17;
constexpr std::size_t kLeftOutHeld = kLeftOutSlots / 4 * 3;

struct Log {
    // Shown first: the reasons and the foremost warnings; then the other warnings kept.
    std::vector<std::unique_ptr<Entry>> foremost, later;
    std::unordered_multimap<std::size_t, const Entry*> index;  // the entries kept, by hash
    std::unordered_map<std::string, Tally> kinds;              // only kinds with warnings kept
    std::vector<const Tally*> overflowed;  // kinds that lost some, in the order they first did
    Count othersLeftOut;  // left out after kMaxEntries, their kind not full (or not kept)
    std::size_t warningsKept = 0, made = 0;
    std::size_t keptOfRank[kRanks] = {};  // warnings kept
    bool repeating = false;
    // Hashes of the first kLeftOutHeld warnings left out in the running load (0 for none),
    // placed by hash: one of them repeated within the load is counted once. Made at the
    // first warning left out.
    std::vector<std::size_t> leftOut;
    std::size_t leftOutHeld = 0;
    std::vector<std::pair<LONG, std::string>> shown;  // what Entries answers
};

Log gLog;

bool IsWordChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Whether text[at, end) is the word given (compared a character at a time: a long run of
// warnings asks this of each of their words).
bool IsWord(const std::string& text, std::size_t at, std::size_t end, const char* word) {
    for (; at < end && *word != '\0'; ++at, ++word) {
        if (text[at] != *word) return false;
    }
    return at == end && *word == '\0';
}
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The text cut to kMaxEntryBytes, where a character starts, saying how long it was.
std::string Bounded(const std::string& text) {
    if (text.size() <= kMaxEntryBytes) return text;
    std::size_t cut = kMaxEntryBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "... (" + std::to_string(text.size()) + " bytes)";
}

const Entry* Kept(LONG kind, const std::string& text, std::size_t hash) {
    const auto same = gLog.index.equal_range(hash);
    for (auto at = same.first; at != same.second; ++at) {
        if (at->second->kind == kind && at->second->text == text) return at->second;
    }
    return nullptr;
}

// False when the warning was left out before in this load (as far as the table tells).
bool FirstLeftOut(std::size_t hash) {
    if (gLog.leftOut.empty()) gLog.leftOut.assign(kLeftOutSlots, 0);
    if (hash == 0) hash = 1;
    for (std::size_t slot = hash & (kLeftOutSlots - 1);; slot = (slot + 1) & (kLeftOutSlots - 1)) {
        if (gLog.leftOut[slot] == hash) return false;
        if (gLog.leftOut[slot] == 0) {
            if (gLog.leftOutHeld < kLeftOutHeld) {
                gLog.leftOut[slot] = hash;
                ++gLog.leftOutHeld;
            }
            return true;
        }
    }
}

void CountLeftOut(Count& count, bool repeatable) {
    if (gLog.repeating && repeatable) {
        ++count.repeat;
    } else {
        ++count.all;
        if (!gLog.repeating) ++count.lastLoad;
    }
}

void LeaveOut(Tally& tally, const std::string& text, std::size_t order, bool repeatable) {
    CountLeftOut(tally.leftOut, repeatable);
    if (!tally.listed) {
        tally.listed = true;
        gLog.overflowed.push_back(&tally);
    }
    if (order >= tally.lastOrder) {
        tally.last = text;
        tally.lastOrder = order;
    }
}

// Drops the latest warning kept of a lower rank than `rank` (of `kind` when given), those
// shown after the foremost ones first, to make room; false when there is none. What is
// dropped counts as left out of its kind.
bool MakeRoom(const Tally* kind, Rank rank) {
    const std::size_t* kept = kind != nullptr ? kind->keptOfRank : gLog.keptOfRank;
    std::size_t lower = 0;
    for (int r = kLater; r < rank; ++r) lower += kept[r];
    if (lower == 0) return false;  // most warnings left out end here, without a search
    for (auto* list : {&gLog.later, &gLog.foremost}) {
        for (auto at = list->end(); at != list->begin();) {
            --at;
            Entry& entry = **at;
            if (entry.tally == nullptr || entry.rank >= rank || (kind != nullptr && entry.tally != kind)) continue;
            const auto same = gLog.index.equal_range(entry.hash);
            for (auto it = same.first; it != same.second; ++it) {
                if (it->second == &entry) {
                    gLog.index.erase(it);
                    break;
                }
            }
            --entry.tally->kept;
            --entry.tally->keptOfRank[entry.rank];
            --gLog.warningsKept;
            --gLog.keptOfRank[entry.rank];
            FirstLeftOut(entry.hash);
            // Made by this load or one before: a repeat load's count does not take it.
            LeaveOut(*entry.tally, entry.text, entry.order, false);
            list->erase(at);
            return true;
        }
    }
    return false;
}

void Keep(LONG kind, std::string text, std::size_t hash, Tally* tally, Rank rank) {
    auto entry = std::make_unique<Entry>(Entry{kind, std::move(text), hash, gLog.made, tally, rank});
    gLog.index.emplace(hash, entry.get());
    if (tally != nullptr) {
        ++tally->kept;
        ++tally->keptOfRank[rank];
        ++gLog.warningsKept;
        ++gLog.keptOfRank[rank];
    }
    (rank == kLater ? gLog.later : gLog.foremost).push_back(std::move(entry));
}

}  // namespace

std::string KindOf(const std::string& text) {
    std::string key;
    key.reserve(text.size());
    bool idNext = false;  // the word before was "node" or "object": the next names an id
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (c == '\'' && text.find('\'', at + 1) != std::string::npos) {
            at = text.find('\'', at + 1) + 1;
            key += "'*'";
            idNext = false;
            continue;
        }
        const bool sign = (c == '-' || c == '+') && at + 1 < text.size() && IsDigit(text[at + 1]) &&
                          (at == 0 || !IsWordChar(text[at - 1]));
        if (!IsWordChar(c) && !sign) {
            if (c != ' ') idNext = false;
            key += c;
            ++at;
            continue;
        }
        // A word: word characters, joined by a '.', '-' or '+' between two of them (1.5,
        // 2e+08, a GUID's groups).
        std::size_t end = at + 1;
        while (end < text.size()) {
            const char d = text[end];
            if (IsWordChar(d) || ((d == '.' || d == '-' || d == '+') && end + 1 < text.size() &&
                                  IsWordChar(text[end - 1]) && IsWordChar(text[end + 1]))) {
                ++end;
            } else {
                break;
            }
        }
        bool digit = false, hex = true;
        std::size_t hexDigits = 0;
        for (std::size_t i = at; i < end; ++i) {
            digit = digit || IsDigit(text[i]);
            if (IsHexDigit(text[i])) {
                ++hexDigits;
            } else if (text[i] != '-') {
                hex = false;
            }
        }
        if (digit || idNext || (hex && hexDigits >= 8)) {
            key += '#';
        } else {
            key.append(text, at, end - at);
        }
        idNext = IsWord(text, at, end, "node") || IsWord(text, at, end, "object");
        at = end;
    }
    return key;
}

void Add(LONG kind, const std::string& given, bool foremost) {
    try {
        std::string text = Bounded(given);
        const std::size_t hash = std::hash<std::string>()(text) ^ static_cast<std::size_t>(kind);
        if (Kept(kind, text, hash) != nullptr) return;
        ++gLog.made;
        if (kind != kImportLogWarning) {
            Keep(kind, std::move(text), hash, nullptr, kSubtree);
            return;
        }
        const std::string key = KindOf(text);
        auto found = gLog.kinds.find(key);
        Tally* tally = found == gLog.kinds.end() ? nullptr : &found->second;
        const Rank rank = foremost ? kSubtree : tally == nullptr ? kFirstOfKind : kLater;
        bool room = false;
        if (tally != nullptr && tally->kept >= kMaxEntriesOfAKind) {
            room = MakeRoom(tally, rank);
        } else {
            room = gLog.warningsKept < kMaxEntries || MakeRoom(nullptr, rank);
        }
        if (room) {
            if (tally == nullptr) tally = &gLog.kinds[key];
            Keep(kind, std::move(text), hash, tally, rank);
        } else if (FirstLeftOut(hash)) {
            if (tally != nullptr && tally->kept >= kMaxEntriesOfAKind) {
                LeaveOut(*tally, text, gLog.made, true);
            } else {
                CountLeftOut(gLog.othersLeftOut, true);
            }
        }
    } catch (...) {
        // A log entry is never worth failing the import for.
    }
}
void Warning(const std::string& text, bool foremost) { Add(kImportLogWarning, text, foremost); }
void Reason(const std::string& text) { Add(kImportLogReason, text); }

void LoadBegins(bool repeat) {
    LoadEnds();
    gLog.repeating = repeat;
    if (!repeat) {
        for (auto& kind : gLog.kinds) kind.second.leftOut.lastLoad = 0;
        gLog.othersLeftOut.lastLoad = 0;
    }
}

void LoadEnds() {
    std::fill(gLog.leftOut.begin(), gLog.leftOut.end(), 0);
    gLog.leftOutHeld = 0;
    if (!gLog.repeating) return;
    gLog.repeating = false;
    for (auto& kind : gLog.kinds) {
        kind.second.leftOut.all = kind.second.leftOut.Total();
        kind.second.leftOut.repeat = 0;
    }
    gLog.othersLeftOut.all = gLog.othersLeftOut.Total();
    gLog.othersLeftOut.repeat = 0;
}

void ToolkitMessage(JtkStandin::Message message, const std::string& text) {
    switch (message) {
        case JtkStandin::Message::Warning: Warning(text); break;
        case JtkStandin::Message::SubtreeWarning: Warning(text, true); break;
        case JtkStandin::Message::Failure: Reason(text); break;
        case JtkStandin::Message::LoadBegins: LoadBegins(false); break;
        case JtkStandin::Message::RepeatLoadBegins: LoadBegins(true); break;
        case JtkStandin::Message::LoadEnds: LoadEnds(); break;
    }
}

const std::vector<std::pair<LONG, std::string>>& Entries() {
    try {
        std::vector<std::pair<LONG, std::string>> shown;
        shown.reserve(gLog.foremost.size() + gLog.later.size() + gLog.overflowed.size() + 1);
        for (const auto* list : {&gLog.foremost, &gLog.later}) {
            for (const auto& entry : *list) shown.emplace_back(entry->kind, entry->text);
        }
        std::size_t all = gLog.warningsKept;
        for (const Tally* tally : gLog.overflowed) {
            const std::size_t leftOut = tally->leftOut.Total();
            if (leftOut == 0) continue;
            all += leftOut;
            shown.emplace_back(kImportLogWarning, std::to_string(leftOut) +
                                                      " more warnings of this kind were left out, the last: " +
                                                      tally->last);
        }
        const std::size_t others = gLog.othersLeftOut.Total();
        if (others > 0) {
            all += others;
            shown.emplace_back(kImportLogWarning,
                               std::to_string(others) + " more warnings of other kinds were left out");
        }
        if (all > gLog.warningsKept) shown.back().second += " (" + std::to_string(all) + " warnings in all)";
        gLog.shown = std::move(shown);
    } catch (...) {
        // The entries made before still say what happened.
    }
    return gLog.shown;
}

std::size_t HeldTexts() {
    std::size_t texts = gLog.foremost.size() + gLog.later.size() + gLog.kinds.size();
    for (const auto& kind : gLog.kinds) texts += kind.second.last.empty() ? 0 : 1;
    return texts;
}

void TextureOutOfMemory() { gState.textureOutOfMemory = true; }

void TextureReason(const std::string& part, JtkTextureImage* image) {
    const bool outOfMemory = gState.textureOutOfMemory;
    gState.textureOutOfMemory = false;
    try {
        std::string file;
        if (image != nullptr) {
            JtkString name;
            image->getFileName(name);
            std::ostringstream text;
            text << name;
            file = text.str();
        }
        if (file.empty()) {
            Reason("the texture of part '" + part + "' could not be translated" +
                   (outOfMemory ? ": out of memory" : ""));
            return;
        }
        const std::string named = "texture file '" + jtk::imageFileNameText(file) + "' named by part '" + part + "'";
        if (outOfMemory) {
            Reason(named + " could not be translated: out of memory");
            return;
        }
        // Why, as the reader found it on the file it opened: the name may lead elsewhere by
        // now (to a device, which opening could act on), so it is not opened again.
        const jtk::ImageFileFailure& failure = jtk::lastImageFileFailure();
        if (failure.path != file) {
            Reason(named + " could not be translated");
        } else if (failure.noImage) {
            Reason(named + " holds no image the import takes");
        } else {
            Reason(named + " could not be read: " + failure.reason);
        }
    } catch (...) {
    }
}

// UTF-16 text of a log entry; bytes that are not UTF-8 (names taken from a JT file)
// become '?' rather than losing the entry.
BSTR LogText(const std::string& text) {
    std::u16string wide;
    if (!comstandin::utf8ToUtf16(text, wide)) {
        wide.clear();
        for (unsigned char c : text) wide.push_back(c < 0x80 ? c : u'?');
    }
    return SysAllocStringLen(wide.data(), wide.size());
}

void Send(IUnknown* host, bool succeeded) {
    if (host == nullptr) return;
    IKestrinImportLog* log = nullptr;
    if (host->QueryInterface(IID_IKestrinImportLog, reinterpret_cast<void**>(&log)) != S_OK || log == nullptr) {
        return;
    }
    try {
        for (const auto& entry : Entries()) {
            BSTR text = LogText(entry.second);
            if (text != nullptr) log->LogEntry(entry.first, text);
            SysFreeString(text);
        }
    } catch (...) {
    }
    if (succeeded) {
        log->ImportFigures(static_cast<LONG>(gState.parts), static_cast<LONG>(gState.shells),
                           static_cast<LONG>(gState.triangles));
    }
    log->Release();
}

void Scratch(const std::string& path, LONG kind, unsigned long long device, unsigned long long inode) {
    IUnknown* host = ImportState::Host();
    if (host == nullptr) return;
    IKestrinImportLog* log = nullptr;
    if (host->QueryInterface(IID_IKestrinImportLog, reinterpret_cast<void**>(&log)) != S_OK || log == nullptr) {
        return;
    }
    try {
        const std::string entry =
            kind == kImportLogScratch ? path : std::to_string(device) + " " + std::to_string(inode) + " " + path;
        BSTR text = LogText(entry);
        if (text != nullptr) log->LogEntry(kind, text);
        SysFreeString(text);
    } catch (...) {
    }
    log->Release();
}

void Stopped() {
    IUnknown* host = ImportState::Host();
    IKestrinImportLog* log = nullptr;
    if (host == nullptr ||
        host->QueryInterface(IID_IKestrinImportLog, reinterpret_cast<void**>(&log)) != S_OK || log == nullptr) {
        return;
    }
    BSTR text = SysAllocStringLen(u"", 0);
    if (text != nullptr) log->LogEntry(kImportLogStopped, text);
    SysFreeString(text);
    log->Release();
}

}  // namespace ImportLog

namespace ImportState {

void BeginImport(IUnknown* host) {
    ImportLog::gLog = {};
    gState.parts = gState.shells = gState.triangles = 0;
    gState.textureOutOfMemory = false;
    gState.host = host;
    ErrorCodeList::Clear();
    gState.goOn = true;
    gState.progressOpen = false;
    gState.lastLoadProgress = 0;
    gState.workSpent = 0;
    gState.workBound = 0;
    for (double& units : gState.workSpentOn) units = 0;
    gState.callbackProgress = nullptr;
    SetManager(nullptr);
}

void EndImport() {
    SetManager(nullptr);
    gState.callbackProgress = nullptr;
    gState.host = nullptr;
}

IUnknown* Host() { return gState.host; }
bool Continue() { return gState.goOn; }
void StoreContinue(bool goOn) { gState.goOn = gState.goOn && goOn; }
bool ProgressOpen() { return gState.progressOpen; }
void SetProgressOpen(bool open) { gState.progressOpen = open; }
IVlDwfImportManager* Manager() { return gState.manager; }

void SetManager(IVlDwfImportManager* manager) {
    IVlDwfImportManager* previous = gState.manager;
    gState.manager = manager;
    if (previous != nullptr) previous->Release();
}

int LastLoadProgress() { return gState.lastLoadProgress; }
void SetLastLoadProgress(int value) { gState.lastLoadProgress = value; }
double WorkSpent() { return gState.workSpent; }
double WorkSpentOn(Ostrel::DWFWorkMeter::teKind kind) { return gState.workSpentOn[kind]; }
double WorkBound() { return gState.workBound; }
void SetWork(const Ostrel::DWFWorkMeter& meter) {
    gState.workSpent = meter.spent();
    gState.workBound = meter.bound();
    for (int kind = 0; kind < Ostrel::DWFWorkMeter::eKinds; ++kind) {
        gState.workSpentOn[kind] = meter.spentOn(static_cast<Ostrel::DWFWorkMeter::teKind>(kind));
    }
}
CImportProgress* CallbackProgress() { return gState.callbackProgress; }
void SetCallbackProgress(CImportProgress* progress) { gState.callbackProgress = progress; }

void SetPartCount(long parts) { gState.parts = parts; }
void CountShell(long triangles) {
    ++gState.shells;
    gState.triangles += triangles;
}
long PartCount() { return gState.parts; }
long ShellCount() { return gState.shells; }
long TriangleCount() { return gState.triangles; }

}  // namespace ImportState
