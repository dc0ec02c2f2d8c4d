/*
 * Keeps DWFString's text in one zero-terminated buffer of UTF-16 units (raw bytes for a
 * fixed-ASCII string), plus a singly linked list of pending chunks that absorb appends. Every
 * replacement of the contents goes through _store, which decodes UTF-8 when asked, copies a source
 * taken from this string's own buffer aside, and then reuses or reallocates the buffer. Appends go
 * first to spare room in the buffer, then to the last chunk, then to a new chunk. Each reader
 * (conversion, length, comparison, search, substring) calls _flatten first, which joins the chunks
 * into one buffer; the fields are mutable so const readers can do this.
 */
#include "ostrel/String.h"

#include <cstring>

#include "ostrel/Exception.h"
#include "ostrel/Pointer.h"

namespace Ostrel {

namespace {

// Counts units up to the first zero unit; a null pointer counts as 0, so callers can pass null
// straight through.
std::size_t wideLength(const DWFWChar* z) {
    std::size_t n = 0;
    if (z) {
        while (z[n] != 0) ++n;
    }
    return n;
}

// Assignments keep a buffer only while it is small: a string that once held long text gives
// its large buffer back on the next assignment.
const std::size_t kReusableCapacity = 64;

// Bounds on the block size that _appendWide gives a new chunk.
const std::size_t kMinChunkBlock = 64;
const std::size_t kMaxChunkBlock = 65536;

}  // namespace

// Raises DWFNotImplementedException naming zFunction; used by each member that refuses fixed-ASCII
// text.
#define OSTREL_THROW_FIXED_ASCII(zFunction)                                                   \
    OSTREL_THROW(DWFNotImplementedException,                                                 \
                  u"This method is not available for fixed ASCII strings.", zFunction)

const DWFString& DWFString::Empty() {
    // A function-local static is initialised only once, even when the first calls happen
    // concurrently.
    static const DWFString* const pEmpty = new DWFString();
    return *pEmpty;
}

// Null pointers and zero counts are the state that clear() also leaves, and that _store, _flatten
// and the comparisons read as empty.
DWFString::DWFString() noexcept
    : _pBuffer(nullptr), _nCapacity(0), _nLength(0), _bFixedASCII(false),
      _pFirstChunk(nullptr), _pLastChunk(nullptr), _nPending(0) {}

// Delegating first gives the assignment a valid empty target with nothing to free.
DWFString::DWFString(const DWFString& rOther) : DWFString() {
    *this = rOther;
}

// Takes over the buffer and the chunk list without copying text; rOther is left empty.
DWFString::DWFString(DWFString&& rOther) noexcept : DWFString() { _moveFrom(rOther); }

DWFString::DWFString(const char* zUTF8) : DWFString() { *this = zUTF8; }

DWFString::DWFString(const char* pUTF8, std::size_t nBytes) : DWFString() {
    assign(pUTF8, nBytes);
}

DWFString::DWFString(const DWFWChar* zText) : DWFString() { *this = zText; }

DWFString::DWFString(const DWFWChar* pText, std::size_t nBytes) : DWFString() {
    assign(pText, nBytes);
}

DWFString::DWFString(const wchar_t* zText) : DWFString() {
    if (!zText || *zText == 0) return;
    std::size_t n = 0;
    while (zText[n] != 0) ++n;
    // Each 32-bit character takes at most two 16-bit units.
    DWFPointer<DWFWChar> pUnits(new DWFWChar[2 * n + 1], true);
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // A negative value converts to a very large unsigned one and so falls into the replacement
        // branch.
        unsigned long cp = (unsigned long)zText[i];
        // Example: U+1F600 gives cp 0xF600 after the subtraction, so the units are 0xD800 + 0x3D =
        // 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            cp -= 0x10000;
            pUnits[k++] = DWFWChar(0xD800 + (cp >> 10));
            pUnits[k++] = DWFWChar(0xDC00 + (cp & 0x3FF));
        } else if (cp > 0x10FFFF) {
            pUnits[k++] = DWFWChar(0xFFFD);
        } else {
            // Values below 0x10000 pass through unchanged, surrogate values included.
            pUnits[k++] = DWFWChar(cp);
        }
    }
    // _store takes a byte count, hence 2 * k, and copies the units into this string's own buffer.
    _store(pUnits, 2 * k);
}

DWFString::~DWFString() { clear(); }

DWFString& DWFString::operator=(const DWFString& rOther) {
    if (this == &rOther) return *this;
    // The source's pending chunks must be joined first, or the copy would miss its appended text.
    rOther._flatten();
    if (rOther._nLength == 0) {
        clear();
    } else {
        // A fixed-ASCII source is copied as raw bytes with its flag kept, so its byte count is its
        // length; a wide source takes two bytes per unit.
        _store(rOther._pBuffer, rOther._bFixedASCII ? rOther._nLength : 2 * rOther._nLength,
               false, rOther._bFixedASCII);
    }
    return *this;
}

DWFString& DWFString::operator=(DWFString&& rOther) noexcept {
    if (this != &rOther) {
        // _moveFrom overwrites the pointers without freeing them, so this string's own storage is
        // released first.
        clear();
        _moveFrom(rOther);
    }
    return *this;
}

DWFString& DWFString::operator=(const char* zUTF8) {
    // The byte length comes from strlen; null gives 0, which assign turns into clear().
    return assign(zUTF8, zUTF8 ? std::strlen(zUTF8) : 0);
}

DWFString& DWFString::operator=(const DWFWChar* zText) {
    // Doubles the unit count into the byte count that assign expects.
    return assign(zText, 2 * wideLength(zText));
}

DWFString& DWFString::assign(const char* pUTF8, std::size_t nBytes) {
    if (!pUTF8 || nBytes == 0) {
        clear();
    } else {
        _store(pUTF8, nBytes, true, false);
    }
    return *this;
}

DWFString& DWFString::assign(const DWFWChar* pText, std::size_t nBytes) {
    if (!pText || nBytes == 0) {
        clear();
    } else {
        _store(pText, nBytes, false, false);
    }
    return *this;
}

// Copies every field, then resets rOther to the default-constructed state. It does not free this
// object's storage, so every caller starts from an empty object.
void DWFString::_moveFrom(DWFString& rOther) noexcept {
    _pBuffer = rOther._pBuffer;
    _nCapacity = rOther._nCapacity;
    _nLength = rOther._nLength;
    _bFixedASCII = rOther._bFixedASCII;
    _pFirstChunk = rOther._pFirstChunk;
    _pLastChunk = rOther._pLastChunk;
    _nPending = rOther._nPending;
    rOther._pBuffer = nullptr;
    rOther._nCapacity = 0;
    rOther._nLength = 0;
    rOther._bFixedASCII = false;
    rOther._pFirstChunk = rOther._pLastChunk = nullptr;
    rOther._nPending = 0;
}

void DWFString::_store(const void* pBytes, std::size_t nBytes, bool bDecodeUTF8,
                       bool bFixedASCII) {
    // Decoded UTF-8 is always stored as UTF-16, so it cannot also be kept as raw bytes.
    if (bDecodeUTF8 && bFixedASCII) {
        OSTREL_THROW(DWFInvalidArgumentException,
                      u"Usage of these parameters cannot be combined.",
                      "Ostrel::DWFString::_store");
    }
    // A null source is stored as empty text.
    if (!pBytes) nBytes = 0;

    DWFPointer<DWFWChar> pDecoded(nullptr, true);
    const void* pSource = pBytes;
    std::size_t nSourceBytes = nBytes;
    std::size_t nNewLength;
    if (bDecodeUTF8) {
        // Each UTF-8 byte yields at most one unit (a four-byte sequence yields two), so nBytes
        // units plus a terminator are enough.
        pDecoded = new (std::nothrow) DWFWChar[nBytes + 1];
        if (pDecoded.isNull()) {
            OSTREL_THROW(DWFMemoryException, u"Failed to allocate decoding buffer",
                          "Ostrel::DWFString::_store");
        }
        nSourceBytes = DecodeUTF8(static_cast<const char*>(pBytes), nBytes, pDecoded,
                                  (nBytes + 1) * 2);
        pSource = pDecoded;
        // DecodeUTF8 returns bytes of wide text, so the length is half of that: the two bytes C3
        // A9 decode to 2 bytes, which is length 1.
        nNewLength = nSourceBytes / 2;
    } else {
        // An odd byte count rounds up. For example, 5 bytes give 3 units; the zero-filled buffer
        // supplies the missing high byte of the third unit.
        nNewLength = bFixedASCII ? nBytes : (nBytes + 1) / 2;
    }

    // The source may be this string's own text (a pointer taken from it); copy it aside
    // before the buffer is released.
    DWFPointer<DWFWChar> pAside(nullptr, true);
    if (_pBuffer && nSourceBytes > 0) {
        const char* pFrom = static_cast<const char*>(pSource);
        const char* pBegin = reinterpret_cast<const char*>(_pBuffer);
        // The test covers the whole allocation, 2 * _nCapacity bytes, and not only the text.
        if (pFrom >= pBegin && pFrom < pBegin + 2 * _nCapacity) {
            pAside = new DWFWChar[nSourceBytes / 2 + 1];
            std::memcpy(static_cast<DWFWChar*>(pAside), pSource, nSourceBytes);
            pSource = pAside;
        }
    }

    // Stored text replaces everything, pending appends included.
    _freeChunks();
    // The buffer is kept only when it has room for the new text plus its terminator and holds at
    // most 64 units. With capacity 64, a new length of 63 reuses it; a capacity of 65 is always
    // released.
    if (_pBuffer && !(nNewLength < _nCapacity && _nCapacity <= kReusableCapacity)) {
        delete[] _pBuffer;
        _pBuffer = nullptr;
        _nCapacity = 0;
        _nLength = 0;
    }
    if (!_pBuffer) {
        // The new buffer is sized exactly: new length plus one terminator unit.
        _pBuffer = new (std::nothrow) DWFWChar[nNewLength + 1];
        if (!_pBuffer) {
            // The object is left empty and wide before the exception leaves.
            _nLength = 0;
            _bFixedASCII = false;
            OSTREL_THROW(DWFMemoryException, u"Failed to allocate new heap buffer",
                          "Ostrel::DWFString::_store");
        }
        _nCapacity = nNewLength + 1;
    }
    // Zero-filling the whole capacity terminates the text, gives an odd byte count its zero half,
    // and leaves the zero tail that _appendWide writes into.
    std::memset(_pBuffer, 0, _nCapacity * sizeof(DWFWChar));
    if (nSourceBytes > 0) std::memcpy(_pBuffer, pSource, nSourceBytes);
    _nLength = nNewLength;
    _bFixedASCII = bFixedASCII;
}

void DWFString::_append(const void* pBytes, std::size_t nBytes, bool bDecodeUTF8) {
    // This check comes before the empty-string shortcut, so a fixed-ASCII string refuses even its
    // first append.
    if (_bFixedASCII) OSTREL_THROW_FIXED_ASCII("Ostrel::DWFString::_append");
    if (!pBytes || nBytes == 0) return;
    // Appending to empty text is the same as storing it, and it avoids creating a chunk.
    if (_nLength == 0) {
        _store(pBytes, nBytes, bDecodeUTF8, false);
        return;
    }
    if (bDecodeUTF8) {
        DWFPointer<DWFWChar> pDecoded(new (std::nothrow) DWFWChar[nBytes + 1], true);
        if (pDecoded.isNull()) {
            OSTREL_THROW(DWFMemoryException, u"Failed to allocate decoding buffer",
                          "Ostrel::DWFString::_append");
        }
        // The count added is what the decoder produced, not the UTF-8 byte count.
        std::size_t nDecoded = DecodeUTF8(static_cast<const char*>(pBytes), nBytes, pDecoded,
                                          (nBytes + 1) * 2);
        _appendWide(pDecoded, nDecoded / 2);
        return;
    }
    // Rounds an odd byte count up to whole units, for example 7 bytes to 4 units.
    std::size_t nAdded = (nBytes + 1) / 2;
    if (nBytes % 2 == 0) {
        _appendWide(static_cast<const DWFWChar*>(pBytes), nAdded);
    } else {
        // An odd byte count ends in half a unit whose other half is zero.
        DWFPointer<DWFWChar> pUnits(new DWFWChar[nAdded], true);
        // The zero is set before the copy, so the upper byte that the copy leaves untouched is
        // zero.
        pUnits[nAdded - 1] = 0;
        std::memcpy(static_cast<DWFWChar*>(pUnits), pBytes, nBytes);
        _appendWide(pUnits, nAdded);
    }
}

void DWFString::_appendWide(const DWFWChar* pUnits, std::size_t nUnits) {
    if (nUnits == 0) return;
    // Writing into the buffer is allowed only while no chunks are pending, so the text keeps its
    // append order. After the write at least two zero units must remain.
    if (!_pFirstChunk && _nLength + nUnits + 2 <= _nCapacity) {
        // The zero-filled tail of the buffer keeps the terminator.
        std::memmove(_pBuffer + _nLength, pUnits, nUnits * sizeof(DWFWChar));
        _nLength += nUnits;
        return;
    }
    // Fills the last chunk and rewrites its terminator after each append; _nPending keeps the
    // total held in all chunks.
    if (_pLastChunk && _pLastChunk->nCount + nUnits + 1 <= _pLastChunk->nCapacity) {
        std::memcpy(_pLastChunk->pText + _pLastChunk->nCount, pUnits, nUnits * sizeof(DWFWChar));
        _pLastChunk->nCount += nUnits;
        _pLastChunk->pText[_pLastChunk->nCount] = 0;
        _nPending += nUnits;
        return;
    }
    // Blocks grow with the text (at least 64 units, at most 64 Ki units unless one append
    // needs more), so many small appends cost few allocations and little spare room.
    std::size_t nBlock = _nLength + _nPending;
    if (nBlock < kMinChunkBlock) nBlock = kMinChunkBlock;
    if (nBlock > kMaxChunkBlock) nBlock = kMaxChunkBlock;
    if (nBlock < nUnits + 1) nBlock = nUnits + 1;
    // nCount already holds nUnits because the copy below fills exactly that many units.
    _tChunk* pChunk = new _tChunk{nullptr, nullptr, nUnits, nBlock};
    pChunk->pText = new (std::nothrow) DWFWChar[nBlock];
    if (!pChunk->pText) {
        // The node is freed and the list is left unchanged, so a failed allocation leaks nothing.
        delete pChunk;
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate buffer",
                      "Ostrel::DWFString::_append");
    }
    std::memcpy(pChunk->pText, pUnits, nUnits * sizeof(DWFWChar));
    pChunk->pText[nUnits] = 0;
    // New chunks go at the tail, so joining them keeps the append order.
    if (_pLastChunk) {
        _pLastChunk->pNext = pChunk;
    } else {
        _pFirstChunk = pChunk;
    }
    _pLastChunk = pChunk;
    _nPending += nUnits;
}

void DWFString::_flatten() const {
    // Without chunks the buffer already holds the whole text, and nothing is allocated.
    if (!_pFirstChunk) return;
    std::size_t nTotal = _nLength + _nPending;
    // The joined buffer is sized exactly (capacity = length + 1), so the next append cannot fit in
    // it and starts a new chunk.
    DWFWChar* pJoined = new (std::nothrow) DWFWChar[nTotal + 1];
    if (!pJoined) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate buffer",
                      "Ostrel::DWFString::_flatten");
    }
    // An empty buffer may be null, so it is copied only when it has text.
    if (_nLength) std::memcpy(pJoined, _pBuffer, _nLength * sizeof(DWFWChar));
    std::size_t nAt = _nLength;
    for (_tChunk* p = _pFirstChunk; p; p = p->pNext) {
        std::memcpy(pJoined + nAt, p->pText, p->nCount * sizeof(DWFWChar));
        nAt += p->nCount;
    }
    pJoined[nTotal] = 0;
    // The old buffer is released only after its text has been copied out.
    delete[] _pBuffer;
    _pBuffer = pJoined;
    _nLength = nTotal;
    _nCapacity = nTotal + 1;
    // Chunks exist only on wide strings, because _append rejects fixed-ASCII ones.
    _bFixedASCII = false;
    // This also resets _nPending; it must follow the copy, which reads the chunks.
    _freeChunks();
}

void DWFString::_freeChunks() const noexcept {
    // Frees each chunk's text block and then its node, walking the list from the head.
    _tChunk* p = _pFirstChunk;
    while (p) {
        _tChunk* pNext = p->pNext;
        delete[] p->pText;
        delete p;
        p = pNext;
    }
    _pFirstChunk = _pLastChunk = nullptr;
    _nPending = 0;
}

void DWFString::append(const DWFString& rOther) {
    // Both strings are checked, because the text is appended as UTF-16 units.
    if (_bFixedASCII || rOther._bFixedASCII) {
        OSTREL_THROW_FIXED_ASCII("Ostrel::DWFString::append");
    }
    // The other string's text is read from its buffer, so its pending chunks must be joined first.
    rOther._flatten();
    if (rOther._nLength == 0) return;
    if (this == &rOther) {
        // Appending a string to itself: the source must not change underneath the copy.
        DWFString sCopy(rOther);
        // Passes 2 * length bytes of wide text with no decoding.
        _append(sCopy._pBuffer, 2 * sCopy._nLength, false);
    } else {
        _append(rOther._pBuffer, 2 * rOther._nLength, false);
    }
}

void DWFString::append(const char* zUTF8) {
    // A null pointer gives a count of 0, which _append treats as nothing to add.
    append(zUTF8, zUTF8 ? std::strlen(zUTF8) : 0);
}

void DWFString::append(const char* pUTF8, std::size_t nBytes) {
    if (_bFixedASCII) OSTREL_THROW_FIXED_ASCII("Ostrel::DWFString::append");
    _append(pUTF8, nBytes, true);
}

void DWFString::append(const DWFWChar* zText) { append(zText, 2 * wideLength(zText)); }

void DWFString::append(const DWFWChar* pText, std::size_t nBytes) {
    if (_bFixedASCII) OSTREL_THROW_FIXED_ASCII("Ostrel::DWFString::append");
    _append(pText, nBytes, false);
}

void DWFString::clear() noexcept {
    // Used by the destructor and by the empty-source assignments; it leaves the
    // default-constructed state.
    delete[] _pBuffer;
    _pBuffer = nullptr;
    _nCapacity = 0;
    _nLength = 0;
    _bFixedASCII = false;
    _freeChunks();
}

DWFString::operator const DWFWChar*() const {
    if (_bFixedASCII) OSTREL_THROW_FIXED_ASCII("Ostrel::DWFString::operator const DWFWChar*");
    // The returned pointer is _pBuffer, which the next _store, _flatten or clear may free or
    // replace.
    _flatten();
    return _pBuffer;
}

std::size_t DWFString::chars() const {
    // _nLength excludes pending chunks, so the string is flattened before its length is reported.
    _flatten();
    return _nLength;
}

std::size_t DWFString::bytes() const {
    _flatten();
    return _bFixedASCII ? _nLength : 2 * _nLength;
}

std::size_t DWFString::getUTF8(char* pBuffer, std::size_t nBytes) const {
    _flatten();
    // An empty string returns 0 before the buffer check, so a null buffer is accepted for empty
    // text.
    if (_nLength == 0) return 0;
    if (!pBuffer || nBytes == 0) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No output buffer provided",
                      "Ostrel::DWFString::getUTF8");
    }
    if (_bFixedASCII) {
        // Raw bytes, cut to the buffer and without terminator: callers use the count.
        std::size_t nCopy = nBytes < _nLength ? nBytes : _nLength;
        std::memcpy(pBuffer, _pBuffer, nCopy);
        return nCopy;
    }
    // EncodeUTF8 raises DWFOverflowException "Buffer too small" when the text and its terminator
    // do not fit.
    return EncodeUTF8(_pBuffer, 2 * _nLength, pBuffer, nBytes);
}

std::size_t DWFString::getUTF8(char** ppBuffer) const {
    if (!ppBuffer) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No output buffer provided",
                      "Ostrel::DWFString::getUTF8");
    }
    _flatten();
    // No 16-bit unit needs more than 3 UTF-8 bytes (a pair takes 4 for 2 units).
    std::size_t nSize = _bFixedASCII ? _nLength + 1 : 6 * _nLength + 1;
    char* pBuffer = new (std::nothrow) char[nSize];
    if (!pBuffer) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate buffer",
                      "Ostrel::DWFString::getUTF8");
    }
    std::memset(pBuffer, 0, nSize);
    std::size_t nWritten = 0;
    if (_nLength > 0) {
        // If the fill throws, the buffer is freed and the exception rethrown, so the caller never
        // receives an unowned allocation.
        try {
            nWritten = getUTF8(pBuffer, nSize);
        } catch (...) {
            delete[] pBuffer;
            throw;
        }
    }
    *ppBuffer = pBuffer;
    // Even for empty text, *ppBuffer receives a one-byte zero buffer that the caller must free.
    return nWritten;
}

bool DWFString::operator==(const DWFString& rOther) const {
    _flatten();
    rOther._flatten();
    if (_nLength != rOther._nLength) return false;
    // Two empty strings are equal whatever their fixed-ASCII flags.
    if (_nLength == 0) return true;
    // Texts of the same non-zero length but of different kinds are never equal.
    if (_bFixedASCII != rOther._bFixedASCII) return false;
    std::size_t nBytes = _bFixedASCII ? _nLength : 2 * _nLength;
    return std::memcmp(_pBuffer, rOther._pBuffer, nBytes) == 0;
}

bool DWFString::operator==(const DWFWChar* zText) const {
    _flatten();
    if (!zText || *zText == 0) return _nLength == 0;
    // A fixed-ASCII string never equals wide C text.
    if (_nLength == 0 || _bFixedASCII) return false;
    for (std::size_t i = 0; i < _nLength; ++i) {
        // The C string ends at its first zero; a zero unit inside this string's text must
        // not carry the comparison past that terminator.
        if (zText[i] == 0 || zText[i] != _pBuffer[i]) return false;
    }
    return zText[_nLength] == 0;
}

bool DWFString::operator<(const DWFString& rOther) const {
    _flatten();
    rOther._flatten();
    if (_nLength == 0) return rOther._nLength != 0;
    if (rOther._nLength == 0) return false;
    // A non-empty fixed-ASCII left operand is never less than a non-empty right one.
    if (_bFixedASCII) return false;
    if (rOther._bFixedASCII) OSTREL_THROW_FIXED_ASCII("Ostrel::DWFString::operator<");
    std::size_t n = _nLength < rOther._nLength ? _nLength : rOther._nLength;
    for (std::size_t i = 0; i < n; ++i) {
        if (_pBuffer[i] != rOther._pBuffer[i]) return _pBuffer[i] < rOther._pBuffer[i];
    }
    // When all shared units match, the shorter text comes first: "ab" < "abc".
    return _nLength < rOther._nLength;
}

long DWFString::find(const DWFString& rSubstring, long iOffset, bool bReverse) const {
    // The flags are checked before flattening, so a refused call changes nothing.
    if (_bFixedASCII || rSubstring._bFixedASCII) {
        OSTREL_THROW_FIXED_ASCII("Ostrel::DWFString::find");
    }
    _flatten();
    rSubstring._flatten();
    // Find measures the text with wideLength, so units after an embedded zero are not searched,
    // and a null buffer gives -1.
    return Find(_pBuffer, rSubstring._pBuffer, iOffset, bReverse);
}

long DWFString::find(DWFWChar cFind, long iOffset, bool bReverse) const {
    if (_bFixedASCII) OSTREL_THROW_FIXED_ASCII("Ostrel::DWFString::find");
    _flatten();
    return Find(_pBuffer, cFind, iOffset, bReverse);
}

long DWFString::findLast(DWFWChar cFind) const {
    if (_bFixedASCII) OSTREL_THROW_FIXED_ASCII("Ostrel::DWFString::findLast");
    _flatten();
    return Find(_pBuffer, cFind, 0, true);
}

long DWFString::Find(const DWFWChar* zText, DWFWChar cFind, long iOffset, bool bReverse) {
    if (iOffset < 0) {
        OSTREL_THROW(DWFInvalidArgumentException,
                      u"iOffset must be greater than or equal to zero.",
                      "Ostrel::DWFString::Find");
    }
    std::size_t nLength = wideLength(zText);
    std::size_t nOffset = std::size_t(iOffset);
    if (nLength == 0 || nOffset >= nLength) return -1;
    if (bReverse) {
        // Starts at index length - 1 - offset: with length 5 and offset 2 it checks indices 2, 1
        // and 0.
        for (std::size_t i = nLength - nOffset; i-- > 0;) {
            if (zText[i] == cFind) return long(i);
        }
    } else {
        for (std::size_t i = nOffset; i < nLength; ++i) {
            if (zText[i] == cFind) return long(i);
        }
    }
    return -1;
}

long DWFString::Find(const DWFWChar* zText, const DWFWChar* zFind, long iOffset,
                     bool bReverse) {
    if (iOffset < 0) {
        OSTREL_THROW(DWFInvalidArgumentException,
                      u"iOffset must be greater than or equal to zero.",
                      "Ostrel::DWFString::Find");
    }
    std::size_t nFind = wideLength(zFind);
    std::size_t nLength = wideLength(zText);
    std::size_t nOffset = std::size_t(iOffset);
    if (nFind == 0 || nLength == 0 || nOffset >= nLength) return -1;
    auto matchesAt = [&](std::size_t i) {
        return std::memcmp(zText + i, zFind, nFind * sizeof(DWFWChar)) == 0;
    };
    if (bReverse) {
        // The last occurrence that starts at or before the end minus the offset.
        if (nFind > nLength) return -1;
        std::size_t iLast = nLength - 1 - nOffset;
        // Caps the start so a whole match fits: with length 10 and a 3-unit pattern at offset 0,
        // iLast 9 becomes 7.
        if (iLast > nLength - nFind) iLast = nLength - nFind;
        for (std::size_t i = iLast + 1; i-- > 0;) {
            if (matchesAt(i)) return long(i);
        }
        return -1;
    }
    // Jumps from one occurrence of the first unit to the next and compares the whole pattern only
    // there.
    long iCandidate = Find(zText, zFind[0], iOffset, false);
    while (iCandidate >= 0) {
        std::size_t i = std::size_t(iCandidate);
        // Fewer units remain than the pattern needs, so no later match is possible either.
        if (nLength - i < nFind) return -1;
        if (matchesAt(i)) return iCandidate;
        if (i + 1 >= nLength) return -1;
        iCandidate = Find(zText, zFind[0], long(i + 1), false);
    }
    return -1;
}

DWFString DWFString::substring(std::size_t iStart, std::size_t nCount) const {
    if (_bFixedASCII) OSTREL_THROW_FIXED_ASCII("Ostrel::DWFString::substring");
    _flatten();
    if (iStart >= _nLength) {
        OSTREL_THROW(DWFInvalidArgumentException, u"Invalid starting position",
                      "Ostrel::DWFString::substring");
    }
    // Cuts the count to what remains, which also covers the default of size_t(-1).
    if (nCount > _nLength - iStart) nCount = _nLength - iStart;
    // The new string copies the units through _store, given as a byte count.
    return DWFString(_pBuffer + iStart, 2 * nCount);
}

}  // namespace Ostrel
