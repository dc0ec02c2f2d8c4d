#pragma once
// The component-model types the importer and its host exchange, as our own
// declarations: result codes, identifiers, IUnknown, the class factory, class
// information, BSTR and VARIANT. Both sides include this one header and are
// built by the same compiler, so the interface layouts agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

typedef std::int32_t HRESULT;
typedef std::uint32_t ULONG;
typedef std::int32_t LONG;
typedef std::int16_t VARIANT_BOOL;
typedef std::uint16_t VARTYPE;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);

inline bool SUCCEEDED(HRESULT result) { return result >= 0; }
inline bool FAILED(HRESULT result) { return result < 0; }

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// A 128-bit identifier of an interface or a class.
struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

// The identifiers of the standard interfaces below.
constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IProvideClassInfo = {0xB196B283, 0xBAB4, 0x101A,
                                       {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

// Base of every interface: identity and reference counting.
class IUnknown {
public:
    virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;  // objects are destroyed through Release
};

// Makes the objects of one class.
class IClassFactory : public IUnknown {
public:
    // outer: the controlling unknown for aggregation, or null.
    virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) = 0;
    virtual HRESULT LockServer(int lock) = 0;

protected:
    ~IClassFactory() = default;
};

// Type information about a class; the stand-in carries no type library, so
// GetClassInfo answers E_NOTIMPL.
class IProvideClassInfo : public IUnknown {
public:
    virtual HRESULT GetClassInfo(void** typeInfo) = 0;

protected:
    ~IProvideClassInfo() = default;
};

// A length-prefixed UTF-16 string: the 32-bit byte length sits just before the
// characters, which end with a zero. Allocated with malloc so either side may free it.
typedef char16_t* BSTR;

inline BSTR SysAllocStringLen(const char16_t* text, std::size_t length) {
    if (length > 0x3FFFFFFFu) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(4 + (length + 1) * sizeof(char16_t)));
    if (block == nullptr) return nullptr;
    const std::uint32_t bytes = static_cast<std::uint32_t>(length * sizeof(char16_t));
    std::memcpy(block, &bytes, 4);
    auto* string = reinterpret_cast<char16_t*>(block + 4);
    if (text != nullptr) {
        std::memcpy(string, text, length * sizeof(char16_t));
    } else {
        std::memset(string, 0, length * sizeof(char16_t));
    }
    string[length] = 0;
    return string;
}

inline BSTR SysAllocString(const char16_t* text) {
    if (text == nullptr) return nullptr;
    std::size_t length = 0;
    while (text[length] != 0) ++length;
    return SysAllocStringLen(text, length);
}

inline std::size_t SysStringLen(BSTR string) {
    if (string == nullptr) return 0;
    std::uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<unsigned char*>(string) - 4, 4);
    return bytes / sizeof(char16_t);
}

inline void SysFreeString(BSTR string) {
    if (string != nullptr) std::free(reinterpret_cast<unsigned char*>(string) - 4);
}

// Variant types used here.
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_BSTR = 8;

// A tagged value; only the members of the types above.
struct VARIANT {
    VARTYPE vt = VT_EMPTY;
    union {
        BSTR bstrVal;
        LONG lVal;
    };
    VARIANT() : bstrVal(nullptr) {}
};
