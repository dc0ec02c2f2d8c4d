// A stand-in import component for testing the host side until the real
// importer exists. It is a complete in-process server (the four entry points,
// a cached class factory, registration) whose importer runs a small import of
// its own over the JT toolkit layer: progress through the real progress
// reporting, cancel through the continue flag, and failures with chosen codes.
//
// Its import: start progress (0), load the model (the load polls the host),
// walk it as the counting walk does (frame 0, 0.15, 0.15), then step once per
// part in a frame 0.15, 0.85, 0.85 / parts. A load that gives no root pushes
// 103 and 106. KESTRIN_TEST_CODES (for example "109" or "106,103") makes an
// otherwise good import fail with those codes after the walks. On success it
// writes a one-line output file and sends 100 and 101. KESTRIN_TEST_WARNINGS ("a|b")
// puts warnings in the import log, which goes to the host with the part count.
// KESTRIN_TEST_HOLD=FILE runs the real import instead, then waits while FILE exists: a test
// can interrupt the host once the package is in place. It waits for the file to go, not for
// a time, however busy the machine; should the test that holds it end first, the host's
// parent changes and the wait ends too.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "importer/ErrorText.h"
#include "importer/ImportContext.h"
#include "importer/ImportProgress.h"
#include "importer/ImportState.h"
#include "importer/KestrinIds.h"
#include "platform/com/ComModule.h"
#include "platform/com/ComRegistration.h"
#include "platform/com/HostInterfaces.h"
#include "platform/com/Utf.h"
#include "platform/jtk/JtkToolkit.h"

#define EXPORTED extern "C" __attribute__((visibility("default")))

namespace {

HRESULT createImporter(IUnknown* outer, const IID& iid, void** object);

comstandin::ComModule gModule(CLSID_KestrinImplementor, &createImporter);

bool countingWalk(JtkHierarchy* node, CImportProgress& progress, int& parts) {
    if (node->typeID() == 35) {
        auto* assembly = static_cast<JtkAssembly*>(node);
        progress.PushFrame(assembly->numChildren());
        for (int i = 0; i < assembly->numChildren(); ++i) {
            JtkHierarchy* child = nullptr;
            assembly->getChild(i, child);
            if (!countingWalk(child, progress, parts)) return false;
        }
        ImportState::StoreContinue(progress.PopFrame());
        return ImportState::Continue();
    }
    if (node->typeID() == 36) {
        ++parts;
        ImportState::StoreContinue(progress.Step());
        return ImportState::Continue();
    }
    return true;
}

bool runTestImport(const std::string& input, const std::string& output) {
    JtkEntityFactory::init(1, 0, nullptr);
    CImportProgress progress;
    progress.Start(ImportState::Host());
    ImportState::SetProgressOpen(true);
    bool good = false;
    JtkCADImporter* importer = JtkEntityFactory::createCADImporter();
    importer->ref();
    importer->setLoadCallback(&OnLoadProgress);
    JtkHierarchy* root = importer->load(input.c_str());
    if (root != nullptr) root->ref();
    importer->unref();
    if (!ImportState::Continue()) {
        // stopped by the host during the load
    } else if (root == nullptr) {
        ErrorCodeList::Push(103);
        ErrorCodeList::Push(106);
    } else {
        int parts = 0;
        progress.SetFrame(0.0, 0.15, 0.15);
        if (countingWalk(root, progress, parts)) {
            ImportState::SetPartCount(parts);
            const double increment = parts > 0 ? 0.85 / parts : 0.85;
            progress.SetFrame(0.15, 0.85, increment);
            for (int i = 0; i < parts && ImportState::Continue(); ++i) {
                ImportState::StoreContinue(progress.Step());
            }
            const char* codes = std::getenv("KESTRIN_TEST_CODES");
            if (!ImportState::Continue()) {
                // cancelled while publishing
            } else if (codes != nullptr && *codes != 0) {
                for (const char* p = codes; *p != 0;) {
                    char* end = nullptr;
                    ErrorCodeList::Push(static_cast<int>(std::strtol(p, &end, 10)));
                    p = (*end == ',') ? end + 1 : end;
                    if (end == p && *p != 0) break;
                }
            } else if (std::FILE* file = std::fopen(output.c_str(), "wb")) {
                good = std::fputs("test component output\n", file) >= 0;
                good = std::fclose(file) == 0 && good;
            }
        }
    }
    if (root != nullptr) root->unref();
    JtkEntityFactory::fini();
    if (good) {
        progress.Finish();
        ImportState::SetProgressOpen(false);
    }
    return good;
}

class TestImporter final : public IVlDwfImporter, public IProvideClassInfo {
public:
    TestImporter() { gModule.lock(); }
    ~TestImporter() { gModule.unlock(); }

    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IVlDwfImporter) {
            *object = static_cast<IVlDwfImporter*>(this);
        } else if (iid == IID_IProvideClassInfo) {
            *object = static_cast<IProvideClassInfo*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++_references; }
    ULONG Release() override {
        const ULONG left = --_references;
        if (left == 0) delete this;
        return left;
    }
    HRESULT GetClassInfo(void**) override { return E_NOTIMPL; }

    HRESULT get_SelfManaged(VARIANT_BOOL* value) override {
        if (value == nullptr) return E_POINTER;
        *value = VARIANT_FALSE;
        return S_OK;
    }

    HRESULT ImportDwf(VARIANT import, BSTR exportPath, IUnknown* parent, BSTR* error) override {
        ImportState::BeginImport(parent);
        if (import.vt != VT_BSTR) return E_INVALIDARG;
        std::string input, output;
        if (!comstandin::utf16ToUtf8(std::u16string(import.bstrVal, SysStringLen(import.bstrVal)), input) ||
            !comstandin::utf16ToUtf8(std::u16string(exportPath, SysStringLen(exportPath)), output)) {
            return E_INVALIDARG;
        }
        if (const char* warnings = std::getenv("KESTRIN_TEST_WARNINGS")) {
            for (std::string left = warnings; !left.empty();) {
                const std::size_t bar = left.find('|');
                ImportLog::Warning(left.substr(0, bar));
                left = bar == std::string::npos ? std::string() : left.substr(bar + 1);
            }
        }
        const char* hold = std::getenv("KESTRIN_TEST_HOLD");
        if (hold != nullptr && *hold != 0) {
            const HRESULT result = RunImport(std::u16string(import.bstrVal, SysStringLen(import.bstrVal)),
                                             std::u16string(exportPath, SysStringLen(exportPath)));
            const pid_t test = ::getppid();
            while (::access(hold, F_OK) == 0 && ::getppid() == test) ::usleep(10000);
            ImportLog::Send(parent, result >= 0);
            const bool stopped = !ImportState::Continue();
            ImportState::EndImport();
            return result >= 0 ? S_OK : (stopped ? S_FALSE : E_FAIL);
        }
        const bool good = runTestImport(input, output);
        ImportLog::Send(parent, good);
        if (good) {
            ImportState::EndImport();
            return S_OK;
        }
        if (!ImportState::Continue()) {
            ImportState::EndImport();
            return S_FALSE;
        }
        if (ImportState::ProgressOpen()) {
            IVlDwfImportManager* manager = nullptr;
            if (parent != nullptr &&
                parent->QueryInterface(IID_IVlDwfImportManager, reinterpret_cast<void**>(&manager)) == S_OK) {
                manager->put_ImportProgress(101);
                manager->Release();
            }
            ImportState::SetProgressOpen(false);
        }
        ImportState::EndImport();
        std::vector<int> codes;
        for (int i = 0; i < ErrorCodeList::Count(); ++i) codes.push_back(ErrorCodeList::Code(i));
        BuildErrorText(comstandin::moduleDirectory(), ReadLocale(), codes, error);
        return E_FAIL;
    }

private:
    ULONG _references = 0;
};

HRESULT createImporter(IUnknown* outer, const IID& iid, void** object) {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* importer = new (std::nothrow) TestImporter();
    if (importer == nullptr) return E_OUTOFMEMORY;
    importer->AddRef();
    const HRESULT result = importer->QueryInterface(iid, object);
    importer->Release();  // destroys it when the interface is missing
    return result;
}

comstandin::ClassRegistration registration() {
    return {CLSID_KestrinImplementor, kKestrinProgId, kKestrinVersionIndependentProgId,
            kKestrinFriendlyName, comstandin::modulePath(), "apartment"};
}

}  // namespace

EXPORTED HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
    return gModule.getClassObject(clsid, iid, object);
}

EXPORTED HRESULT DllCanUnloadNow() { return gModule.canUnloadNow(); }

EXPORTED HRESULT DllRegisterServer() {
    return comstandin::registerClass(registration()) ? S_OK : E_FAIL;
}

EXPORTED HRESULT DllUnregisterServer() {
    return comstandin::unregisterClass(registration()) ? S_OK : E_FAIL;
}
