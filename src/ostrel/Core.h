#pragma once
// Basic types of the foundation: the wide character unit, the allocation base and the throw macro.
#include <cstddef>
#include <cstdint>
#include <new>

namespace Ostrel {

// One UTF-16 code unit: the wide character of every interface, whatever the width of wchar_t.
typedef char16_t DWFWChar;

// Empty virtual base through which the foundation's classes get their allocation operators.
// It adds no data; the operators forward to the global ones, and the nothrow forms let
// code that names an allocation failure test for null instead of catching std::bad_alloc.
class OstrelMemory {
public:
    static void* operator new(std::size_t nBytes) { return ::operator new(nBytes); }
    static void* operator new[](std::size_t nBytes) { return ::operator new[](nBytes); }
    static void* operator new(std::size_t nBytes, const std::nothrow_t& tag) noexcept {
        return ::operator new(nBytes, tag);
    }
    static void* operator new[](std::size_t nBytes, const std::nothrow_t& tag) noexcept {
        return ::operator new[](nBytes, tag);
    }
    static void* operator new(std::size_t, void* pWhere) noexcept { return pWhere; }
    static void* operator new[](std::size_t, void* pWhere) noexcept { return pWhere; }

    static void operator delete(void* p) noexcept { ::operator delete(p); }
    static void operator delete[](void* p) noexcept { ::operator delete[](p); }
    static void operator delete(void* p, const std::nothrow_t& tag) noexcept {
        ::operator delete(p, tag);
    }
    static void operator delete[](void* p, const std::nothrow_t& tag) noexcept {
        ::operator delete[](p, tag);
    }
    static void operator delete(void*, void*) noexcept {}
    static void operator delete[](void*, void*) noexcept {}

protected:
    OstrelMemory() = default;
    ~OstrelMemory() = default;
};

}  // namespace Ostrel

// Throws an exception of the DWFException family (include "ostrel/Exception.h") by value,
// recording the message (wide text, e.g. u"Failed to open file"), the qualified name of the
// throwing function (e.g. "Ostrel::DWFFile::open"), this source file and this line.
#define OSTREL_THROW(ExceptionClass, zMessage, zFunction) \
    throw ExceptionClass((zMessage), (zFunction), u"" __FILE__, __LINE__)
