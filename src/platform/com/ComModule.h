#pragma once
// The in-process module side of the component model: the module's lock
// count, the class-object cache, the class factory of one class, and where
// the module's own file is.
#include <atomic>
#include <mutex>
#include <string>

#include "platform/com/ComStandin.h"

namespace comstandin {

class ComModule {
public:
    // Makes a new object of the module's class. outer is the controlling unknown
    // (null for a plain object); on success the object answers iid with one reference.
    typedef HRESULT (*Creator)(IUnknown* outer, const IID& iid, void** object);

    ComModule(const CLSID& clsid, Creator creator) : _clsid(clsid), _creator(creator) {}
    ~ComModule();

    void lock() { ++_locks; }
    void unlock() { --_locks; }
    long lockCount() const { return _locks.load(); }
    // S_OK when nothing holds the module, else S_FALSE.
    HRESULT canUnloadNow() const { return _locks.load() == 0 ? S_OK : S_FALSE; }

    // The class factory of the module's class; made on the first request under
    // the module's mutex and cached. CLASS_E_CLASSNOTAVAILABLE for another class.
    HRESULT getClassObject(const CLSID& clsid, const IID& iid, void** object);

    // Records a failed static initialisation; getClassObject then answers E_UNEXPECTED
    // (a loaded shared library cannot refuse its own loading).
    void setInitialisationFailed() { _initFailed = true; }

private:
    class Factory;
    CLSID _clsid;
    Creator _creator;
    std::atomic<long> _locks{0};
    std::mutex _mutex;
    Factory* _factory = nullptr;
    bool _initFailed = false;
};

// The folder of the shared library or program that holds this code (no trailing '/').
std::string moduleDirectory();
// The full path of that file.
std::string modulePath();

}  // namespace comstandin
