/*
 * Serves the module's single class. getClassObject makes one Factory on the first request, under
 * the mutex, and hands out its interfaces. The factory's CreateInstance passes straight to the
 * module's creator, and LockServer moves the lock count that canUnloadNow reads. The factory's
 * reference count never frees it: it is deleted only with the module. modulePath asks the dynamic
 * loader which file holds a local function, and moduleDirectory cuts that path at its last slash.
 */
#include "platform/com/ComModule.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <new>

namespace comstandin {

// The class factory: holds a module lock while alive, so the module cannot
// unload under it. It lives in the module's cache until the module ends.
class ComModule::Factory final : public IClassFactory {
public:
    explicit Factory(ComModule& module) : _module(module) {}

    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++_references; }
    ULONG Release() override { return --_references; }  // the cache owns it

    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        // An aggregated object must hand its own unknown to the outer object first.
        if (outer != nullptr && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
        // By now outer is null, or it is set and iid is IID_IUnknown.
        return _module._creator(outer, iid, object);
    }
    HRESULT LockServer(int lock) override {
        if (lock) {
            _module.lock();
        } else {
            _module.unlock();
        }
        return S_OK;
    }

private:
    ComModule& _module;
    std::atomic<ULONG> _references{0};
};

ComModule::~ComModule() { delete _factory; }

HRESULT ComModule::getClassObject(const CLSID& clsid, const IID& iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (_initFailed) return E_UNEXPECTED;
    if (clsid != _clsid) return CLASS_E_CLASSNOTAVAILABLE;
    std::lock_guard<std::mutex> guard(_mutex);
    if (_factory == nullptr) {
        // With nothrow, a failed allocation answers E_OUTOFMEMORY instead of throwing out of
        // getClassObject.
        _factory = new (std::nothrow) Factory(*this);
        if (_factory == nullptr) return E_OUTOFMEMORY;
    }
    return _factory->QueryInterface(iid, object);
}

namespace {
// Only its address matters: dladdr uses it to find the file that holds this code.
void anchor() {}
}  // namespace

std::string modulePath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&anchor), &info) == 0 || info.dli_fname == nullptr) {
        return std::string();
    }
    char resolved[PATH_MAX];
    // When realpath fails, the loader's own name is returned as it stands.
    if (realpath(info.dli_fname, resolved) == nullptr) return info.dli_fname;
    return resolved;
}

std::string moduleDirectory() {
    const std::string path = modulePath();
    const std::size_t slash = path.find_last_of('/');
    // /usr/lib/x.so gives /usr/lib and /x.so gives /. A bare name, or the empty path of a failed
    // dladdr, gives "." instead.
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace comstandin
