#include "importer/ImportState.h"

#include <sstream>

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
    std::size_t unchangedLoadCalls = 0;
    CImportProgress* callbackProgress = nullptr;
    std::vector<std::pair<LONG, std::string>> log;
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

void Add(LONG kind, const std::string& text) {
    try {
        // The JT file is loaded again for a tessellated copy: its warnings are told once.
        for (const auto& entry : gState.log) {
            if (entry.first == kind && entry.second == text) return;
        }
        gState.log.emplace_back(kind, text);
    } catch (...) {
        // A log entry is never worth failing the import for.
    }
}
void Warning(const std::string& text) { Add(kImportLogWarning, text); }
void Reason(const std::string& text) { Add(kImportLogReason, text); }
const std::vector<std::pair<LONG, std::string>>& Entries() { return gState.log; }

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
        for (const auto& entry : gState.log) {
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
    gState.parts = gState.shells = gState.triangles = 0;
    gState.textureOutOfMemory = false;
    gState.host = host;
    ErrorCodeList::Clear();
    gState.goOn = true;
    gState.progressOpen = false;
    gState.lastLoadProgress = 0;
    gState.unchangedLoadCalls = 0;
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
std::size_t UnchangedLoadCalls() { return gState.unchangedLoadCalls; }
void SetUnchangedLoadCalls(std::size_t calls) { gState.unchangedLoadCalls = calls; }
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
