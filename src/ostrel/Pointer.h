#pragma once
// DWFPointer: scoped owner of one heap object or one heap array.
#include "ostrel/Core.h"

namespace Ostrel {

// Holds a pointer made by new (bArray false) or new[] (bArray true) and deletes it with the
// matching form when the holder goes out of scope, on every way out including exceptions.
template <class T>
class DWFPointer : virtual public OstrelMemory {
public:
    // p may be null: the holder starts empty and may be given its pointer later.
    explicit DWFPointer(T* p = nullptr, bool bArray = false) noexcept : _p(p), _bArray(bArray) {}

    virtual ~DWFPointer() { _release(); }

    DWFPointer(const DWFPointer&) = delete;
    DWFPointer& operator=(const DWFPointer&) = delete;

    // Stores a pointer allocated in the holder's form (the array flag is kept). A holder is
    // meant to be empty here; should it still hold another pointer, that one is deleted first
    // rather than leaked.
    DWFPointer& operator=(T* p) noexcept {
        if (p != _p) {
            _release();
            _p = p;
        }
        return *this;
    }

    operator T*() const noexcept { return _p; }
    T* operator->() const noexcept { return _p; }
    T& operator*() const noexcept { return *_p; }

    bool isNull() const noexcept { return _p == nullptr; }
    // True when the held pointer is released with the array form of delete.
    bool isArray() const noexcept { return _bArray; }

private:
    void _release() noexcept {
        if (_p) {
            if (_bArray) {
                delete[] _p;
            } else {
                delete _p;
            }
            _p = nullptr;
        }
    }

    T* _p;
    bool _bArray;
};

}  // namespace Ostrel
