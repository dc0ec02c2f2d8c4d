#include "importer/Importer.h"

#include <new>
#include <string>
#include <vector>

#include "importer/ErrorText.h"
#include "importer/ImportContext.h"
#include "importer/ImportState.h"
#include "importer/KestrinIds.h"
#include "ostrel/posix/SystemFailure.h"
#include "platform/com/ComModule.h"
#include "platform/com/ComRegistration.h"
#include "platform/com/Utf.h"
#include "platform/jtk/JtkToolkit.h"
#include "platform/registry/Registry.h"

#define KESTRIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The module: its lock count and the cached class factory of the importer.
comstandin::ComModule gModule(CLSID_KestrinImplementor, &CKestrinImplementor::Create);

// Closes the host's progress display (101) through its import manager, when it has one.
void CloseProgressDisplay(IUnknown* parent) {
    if (parent == nullptr) return;
    IVlDwfImportManager* manager = nullptr;
    if (parent->QueryInterface(IID_IVlDwfImportManager, reinterpret_cast<void**>(&manager)) != S_OK ||
        manager == nullptr) {
        return;
    }
    manager->put_ImportProgress(101);
    manager->Release();
}

comstandin::ClassRegistration Registration() {
    return {CLSID_KestrinImplementor, kKestrinProgId, kKestrinVersionIndependentProgId,
            kKestrinFriendlyName, comstandin::modulePath(), "apartment"};
}

const std::string kClassesRoot = "HKEY_CLASSES_ROOT\\";

// The module's application identifier, the type library and the class's link to it,
// beside the class entries.
bool RegisterModule() {
    const std::string appId = comstandin::guidToString(APPID_Kestrin);
    const std::string libId = comstandin::guidToString(LIBID_Kestrin);
    const std::string classKey = kClassesRoot + "CLSID\\" + comstandin::guidToString(CLSID_KestrinImplementor);
    bool good = registry::writeValue(kClassesRoot + "AppID\\" + appId, "", "Kestrin");
    good = good && registry::writeValue(kClassesRoot + "AppID\\Kestrin.DLL", "AppID", appId);
    good = good && registry::writeValue(classKey, "AppID", appId);
    good = good && registry::writeValue(classKey + "\\TypeLib", "", libId);
    good = good && registry::writeValue(kClassesRoot + "TypeLib\\" + libId + "\\1.0", "",
                                        "Kestrin 1.0 Type Library");
    good = good && registry::writeValue(kClassesRoot + "TypeLib\\" + libId + "\\1.0\\0\\linux", "",
                                        comstandin::modulePath());
    return good;
}

bool UnregisterModule() {
    bool good = registry::deleteTree(kClassesRoot + "AppID\\" + comstandin::guidToString(APPID_Kestrin));
    good = registry::deleteTree(kClassesRoot + "AppID\\Kestrin.DLL") && good;
    good = registry::deleteTree(kClassesRoot + "TypeLib\\" + comstandin::guidToString(LIBID_Kestrin)) && good;
    return good;
}

}  // namespace

HRESULT CKestrinImplementor::Create(IUnknown* outer, const IID& iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    auto* importer = new (std::nothrow) CKestrinImplementor(outer);
    if (importer == nullptr) return E_OUTOFMEMORY;
    importer->_inner.AddRef();
    const HRESULT result = importer->_inner.QueryInterface(iid, object);
    importer->_inner.Release();  // destroys it when the interface is missing
    return result;
}

CKestrinImplementor::CKestrinImplementor(IUnknown* outer)
    : _inner(*this), _controlling(outer != nullptr ? outer : &_inner) {
    gModule.lock();
}

CKestrinImplementor::~CKestrinImplementor() { gModule.unlock(); }

HRESULT CKestrinImplementor::Inner::QueryInterface(const IID& iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown) {
        *object = static_cast<IUnknown*>(this);
    } else if (iid == IID_IVlDwfImporter) {
        *object = static_cast<IVlDwfImporter*>(&_owner);
    } else if (iid == IID_IProvideClassInfo) {
        *object = static_cast<IProvideClassInfo*>(&_owner);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The interface's AddRef reaches the controlling unknown, as COM expects.
    static_cast<IUnknown*>(*object)->AddRef();
    return S_OK;
}

ULONG CKestrinImplementor::Inner::AddRef() { return ++_owner._references; }

ULONG CKestrinImplementor::Inner::Release() {
    const ULONG left = --_owner._references;
    if (left == 0) delete &_owner;
    return left;
}

HRESULT CKestrinImplementor::QueryInterface(const IID& iid, void** object) {
    return _controlling->QueryInterface(iid, object);
}

ULONG CKestrinImplementor::AddRef() { return _controlling->AddRef(); }

ULONG CKestrinImplementor::Release() { return _controlling->Release(); }

HRESULT CKestrinImplementor::GetClassInfo(void** info) {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;  // no type library is carried
}

HRESULT CKestrinImplementor::get_SelfManaged(VARIANT_BOOL* value) {
    if (value == nullptr) return E_POINTER;
    *value = VARIANT_FALSE;
    return S_OK;
}

HRESULT CKestrinImplementor::ImportDwf(VARIANT import, BSTR exportPath, IUnknown* parent, BSTR* error) {
    // Nothing of an earlier import (codes, flags, the manager) may reach this one.
    ImportState::BeginImport(parent);
    // A call that names no file does nothing; it must not pass for a success.
    if (import.vt != VT_BSTR || import.bstrVal == nullptr || exportPath == nullptr) {
        ImportState::EndImport();
        return E_INVALIDARG;
    }
    const std::u16string input(import.bstrVal, SysStringLen(import.bstrVal));
    const std::u16string output(exportPath, SysStringLen(exportPath));
    // The toolkit takes at most kMaxToolkitPath bytes of path; a longer one is refused
    // before it is tried, and the log says why.
    std::string input8;
    if (comstandin::utf16ToUtf8(input, input8) && input8.size() > kMaxToolkitPath) {
        ImportLog::Reason(input8 + ": the path is " + std::to_string(input8.size()) +
                          " bytes long; the JT toolkit takes at most " + std::to_string(kMaxToolkitPath));
    }
    JtkStandin::setMessageSink(&ImportLog::ToolkitMessage);
    Ostrel::ClearSystemFailure();
    const HRESULT result = RunImport(input, output);
    JtkStandin::setMessageSink(nullptr);
    // A write the system refused (a full disk, say) ends the import through a fixed-text
    // exception wherever it happens; the log names the file and the system's reason unless
    // a reason already does.
    if (result < 0 && ImportState::Continue()) {
        const std::string system = Ostrel::SystemFailureText();
        bool told = system.empty();
        for (const auto& entry : ImportLog::Entries()) {
            told = told || entry.second.find(system) != std::string::npos;
        }
        if (!told) ImportLog::Reason(system);
    }
    ImportLog::Send(parent, result >= 0);
    if (result >= 0) {
        ImportState::EndImport();
        return S_OK;
    }
    if (!ImportState::Continue()) {
        ImportState::EndImport();
        return S_FALSE;
    }
    if (ImportState::ProgressOpen()) {
        CloseProgressDisplay(parent);
        ImportState::SetProgressOpen(false);
    }
    ImportState::EndImport();
    std::vector<int> codes;
    for (int i = 0; i < ErrorCodeList::Count(); ++i) codes.push_back(ErrorCodeList::Code(i));
    try {
        BSTR text = nullptr;
        if (BuildErrorText(comstandin::moduleDirectory(), ReadLocale(), codes, &text)) {
            if (error != nullptr) {
                *error = text;
            } else {
                SysFreeString(text);
            }
        }
    } catch (...) {
        // No text can be given; the failure itself still is.
    }
    return E_FAIL;
}

KESTRIN_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
    return gModule.getClassObject(clsid, iid, object);
}

KESTRIN_EXPORT HRESULT DllCanUnloadNow() { return gModule.canUnloadNow(); }

KESTRIN_EXPORT HRESULT DllRegisterServer() {
    try {
        return comstandin::registerClass(Registration()) && RegisterModule() ? S_OK : E_FAIL;
    } catch (...) {
        return E_FAIL;
    }
}

KESTRIN_EXPORT HRESULT DllUnregisterServer() {
    try {
        const bool classGone = comstandin::unregisterClass(Registration());
        return UnregisterModule() && classGone ? S_OK : E_FAIL;
    } catch (...) {
        return E_FAIL;
    }
}
