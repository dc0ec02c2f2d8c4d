#include "importer/ImportState.h"

#include <sstream>
#include <unordered_map>
#include <unordered_set>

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
    CImportProgress* callbackProgress = nullptr;
    std::vector<std::pair<LONG, std::string>> log;  // the entries kept
    // Every entry given, kept or left out, by its kind and text: a repeat is found at once.
    std::unordered_set<std::string> given;
    // Per kind of warning (KindOf): how many were kept, how many left out after the kind's
    // bound, and the last of those, in the order the kinds were first left out.
    struct Tally {
        std::size_t kept = 0, leftOut = 0;
        std::string last;
    };
    std::unordered_map<std::string, Tally> kinds;
    std::vector<const Tally*> overflowed;
    std::size_t othersLeftOut = 0;  // warnings left out after kMaxEntries, their kind not full
    std::size_t warnings = 0;       // distinct warnings given, kept or not
    std::vector<std::pair<LONG, std::string>> shown;  // the kept entries and the lines on the rest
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

// The kind of an entry: its text with each run of digits and each quoted span ('...') made
// one mark, so that the warnings a file gives per element it names are one kind.
std::string KindOf(const std::string& text) {
    std::string key;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c >= '0' && c <= '9') {
            while (at + 1 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '9') ++at;
            key += '#';
        } else if (c == '\'' && text.find('\'', at + 1) != std::string::npos) {
            at = text.find('\'', at + 1);
            key += "'*'";
        } else {
            key += c;
        }
    }
    return key;
}

// The text cut to kMaxEntryBytes, where a character starts, saying how long it was.
std::string Bounded(const std::string& text) {
    if (text.size() <= kMaxEntryBytes) return text;
    std::size_t cut = kMaxEntryBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "... (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace

void Add(LONG kind, const std::string& given) {
    try {
        const std::string text = Bounded(given);
        // The JT file is loaded again for a tessellated copy: its warnings are told once.
        if (!gState.given.insert(std::to_string(kind) + ":" + text).second) return;
        if (kind != kImportLogWarning) {
            gState.log.emplace_back(kind, text);
            return;
        }
        ++gState.warnings;
        State::Tally& tally = gState.kinds[KindOf(text)];
        if (tally.kept < kMaxEntriesOfAKind && gState.log.size() < kMaxEntries) {
            ++tally.kept;
            gState.log.emplace_back(kind, text);
        } else if (tally.kept < kMaxEntriesOfAKind) {
            ++gState.othersLeftOut;
        } else {
            if (tally.leftOut++ == 0) gState.overflowed.push_back(&tally);
            tally.last = text;
        }
    } catch (...) {
        // A log entry is never worth failing the import for.
    }
}
void Warning(const std::string& text) { Add(kImportLogWarning, text); }
void Reason(const std::string& text) { Add(kImportLogReason, text); }

const std::vector<std::pair<LONG, std::string>>& Entries() {
    if (gState.overflowed.empty() && gState.othersLeftOut == 0) return gState.log;
    try {
        std::vector<std::pair<LONG, std::string>> shown = gState.log;
        for (const State::Tally* tally : gState.overflowed) {
            shown.emplace_back(kImportLogWarning, std::to_string(tally->leftOut) +
                                                      " more warnings of this kind were left out, the last: " +
                                                      tally->last);
        }
        if (gState.othersLeftOut > 0) {
            shown.emplace_back(kImportLogWarning, std::to_string(gState.othersLeftOut) +
                                                      " more warnings of other kinds were left out");
        }
        shown.back().second += " (" + std::to_string(gState.warnings) + " warnings in all)";
        gState.shown = std::move(shown);
        return gState.shown;
    } catch (...) {
        return gState.log;  // the kept entries still say what happened
    }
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
        const std::string named = "texture file '" + file + "' named by part '" + part + "'";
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

}  // namespace ImportLog

namespace ImportState {

void BeginImport(IUnknown* host) {
    gState.log.clear();
    gState.given = {};
    gState.kinds = {};
    gState.overflowed.clear();
    gState.othersLeftOut = gState.warnings = 0;
    gState.shown.clear();
    gState.parts = gState.shells = gState.triangles = 0;
    gState.textureOutOfMemory = false;
    gState.host = host;
    ErrorCodeList::Clear();
    gState.goOn = true;
    gState.progressOpen = false;
    gState.lastLoadProgress = 0;
    gState.workSpent = 0;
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
void SetWorkSpent(double units) { gState.workSpent = units; }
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
