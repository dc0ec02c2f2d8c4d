#include "importer/ImportState.h"

namespace {

struct State {
    int codes[ErrorCodeList::kMaxCodes] = {};
    int count = 0;
    IUnknown* host = nullptr;
    bool goOn = true;
    bool progressOpen = false;
    IVlDwfImportManager* manager = nullptr;
    int lastLoadProgress = 0;
    CImportProgress* callbackProgress = nullptr;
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

namespace ImportState {

void BeginImport(IUnknown* host) {
    gState.host = host;
    ErrorCodeList::Clear();
    gState.goOn = true;
    gState.progressOpen = false;
    gState.lastLoadProgress = 0;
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
CImportProgress* CallbackProgress() { return gState.callbackProgress; }
void SetCallbackProgress(CImportProgress* progress) { gState.callbackProgress = progress; }

}  // namespace ImportState
