#pragma once
// DWFString: the UTF-16 text type of every foundation and package interface, with its
// UTF-8, Base64, XML-escape and locale-independent number-text conversions.
#include <cstddef>

#include "ostrel/Core.h"

namespace Ostrel {

// A text value of UTF-16 code units (or, made only through _store, of raw 8-bit
// "fixed-ASCII" bytes). Built for growing by many small appends: an append that does not
// fit the buffer is queued as a chunk and the chunks are joined when the text is next read.
// Not synchronised; even reading operations join pending chunks.
class DWFString : virtual public OstrelMemory {
public:
    DWFString() noexcept;
    // One shared empty text, for accessors that hand out a reference to a part not made yet.
    // Never destroyed, so it stays valid while other statics are destroyed.
    static const DWFString& Empty();
    DWFString(const DWFString& rOther);
    DWFString(DWFString&& rOther) noexcept;
    // NUL-terminated UTF-8 text; null or "" gives an empty string.
    DWFString(const char* zUTF8);
    // UTF-8 bytes with their count; null or 0 gives an empty string.
    DWFString(const char* pUTF8, std::size_t nBytes);
    // NUL-terminated UTF-16 text; null or empty gives an empty string.
    DWFString(const DWFWChar* zText);
    // UTF-16 text given by its size in bytes (an odd count is rounded up to whole units).
    DWFString(const DWFWChar* pText, std::size_t nBytes);
    // Convenience for the platform's 32-bit wide text (converted from UTF-32 to UTF-16).
    explicit DWFString(const wchar_t* zText);
    ~DWFString();

    // Assignment replaces the text; a null or empty source empties the string.
    DWFString& operator=(const DWFString& rOther);
    DWFString& operator=(DWFString&& rOther) noexcept;
    DWFString& operator=(const char* zUTF8);
    DWFString& operator=(const DWFWChar* zText);
    DWFString& assign(const DWFString& rOther) { return *this = rOther; }
    DWFString& assign(const char* zUTF8) { return *this = zUTF8; }
    DWFString& assign(const char* pUTF8, std::size_t nBytes);
    DWFString& assign(const DWFWChar* zText) { return *this = zText; }
    DWFString& assign(const DWFWChar* pText, std::size_t nBytes);

    // Appends; a null pointer or nothing leaves the string unchanged. Raises
    // DWFNotImplementedException when this string (or, for the first form, the other) is
    // fixed-ASCII.
    void append(const DWFString& rOther);
    void append(const char* zUTF8);
    void append(const char* pUTF8, std::size_t nBytes);
    void append(const DWFWChar* zText);
    void append(const DWFWChar* pText, std::size_t nBytes);

    // Releases all text: no buffer, length 0, wide.
    void clear() noexcept;

    // The joined UTF-16 text, zero-terminated; null when the string has no buffer (never held
    // text, or cleared). Raises DWFNotImplementedException for a fixed-ASCII string.
    operator const DWFWChar*() const;
    // Number of characters (bytes for a fixed-ASCII string).
    std::size_t chars() const;
    // Byte size of the text: chars() for fixed-ASCII, twice chars() otherwise.
    std::size_t bytes() const;
    bool empty() const { return chars() == 0; }
    // True when the string holds raw 8-bit bytes instead of UTF-16 units.
    bool isFixedASCII() const noexcept { return _bFixedASCII; }

    // Writes the text as UTF-8 plus a zero byte into pBuffer (nBytes long) and returns the
    // bytes written, terminator excluded. An empty string returns 0 and writes nothing.
    // A fixed-ASCII string copies min(nBytes, length) raw bytes and adds no terminator.
    // Raises DWFInvalidArgumentException "No output buffer provided" for a null or empty
    // buffer, DWFOverflowException "Buffer too small" when the text does not fit.
    std::size_t getUTF8(char* pBuffer, std::size_t nBytes) const;
    // Allocates (new[]) a zero-filled buffer large enough for the UTF-8 text, fills it as
    // above and returns the byte count; the caller owns *ppBuffer and frees it with delete[].
    std::size_t getUTF8(char** ppBuffer) const;

    bool operator==(const DWFString& rOther) const;
    // A null pointer and an empty text both equal an empty string.
    bool operator==(const DWFWChar* zText) const;
    bool operator!=(const DWFString& rOther) const { return !(*this == rOther); }
    bool operator!=(const DWFWChar* zText) const { return !(*this == zText); }
    // Orders by unsigned 16-bit units, a proper prefix first, the empty string before all.
    // Raises DWFNotImplementedException for a non-empty fixed-ASCII right operand against a
    // non-empty wide left operand, so fixed-ASCII strings must stay out of ordered containers.
    bool operator<(const DWFString& rOther) const;

    // Position (0-based unit index) of the first match, or -1. See the static Find.
    long find(const DWFString& rSubstring, long iOffset = 0, bool bReverse = false) const;
    long find(DWFWChar cFind, long iOffset = 0, bool bReverse = false) const;
    // Position of the last occurrence of cFind, or -1.
    long findLast(DWFWChar cFind) const;

    // New wide string of nCount characters from iStart; a count running past the end (the
    // default included) is cut to the end. Raises DWFInvalidArgumentException
    // "Invalid starting position" for a start at or beyond the length.
    DWFString substring(std::size_t iStart, std::size_t nCount = std::size_t(-1)) const;

    // Searches zText for cFind. Forwards the search runs from index iOffset; backwards
    // iOffset counts units skipped at the end. -1 when not found, for a null or empty text,
    // or for an offset at or beyond the length; a negative offset raises
    // DWFInvalidArgumentException.
    static long Find(const DWFWChar* zText, DWFWChar cFind, long iOffset = 0,
                     bool bReverse = false);
    // Searches zText for zFind with the same offset rules. Backwards, the result is the last
    // occurrence that starts at or before index length - 1 - iOffset.
    static long Find(const DWFWChar* zText, const DWFWChar* zFind, long iOffset = 0,
                     bool bReverse = false);

    // UTF-8 encoding of nWideBytes / 2 units (stopping at a zero unit). With pOut null only
    // counts; otherwise writes the bytes and a zero byte, raising DWFOverflowException
    // "Buffer too small" when they would not fit in nOutBytes. Returns the bytes produced,
    // terminator excluded. A surrogate pair becomes one four-byte sequence; a lone surrogate
    // a three-byte one.
    static std::size_t EncodeUTF8(const DWFWChar* pWide, std::size_t nWideBytes, char* pOut,
                                  std::size_t nOutBytes);
    // UTF-8 decoding of nBytes bytes into pOut (nOutBytes long, required), followed by a zero
    // unit. Returns the bytes of wide text produced, terminator excluded. Raises
    // DWFOverflowException "Buffer too small." when a unit and the terminator would not fit.
    // Continuation bytes are not checked; nothing is read past nBytes. (nBytes + 1) * 2
    // output bytes always suffice.
    static std::size_t DecodeUTF8(const char* pUTF8, std::size_t nBytes, DWFWChar* pOut,
                                  std::size_t nOutBytes);

    // Base64 of nBytes bytes: the standard alphabet with '=' padding (bStandard true) or the
    // squashed form ('_' for '/', no padding; 16 bytes give 22 characters). With pOut null
    // returns the length only. Writes no terminator. Raises DWFOverflowException
    // "Buffer too small" when the characters would not fit in nOutBytes.
    static std::size_t EncodeBase64(const void* pIn, std::size_t nBytes, void* pOut,
                                    std::size_t nOutBytes, bool bStandard = true);
    // Decodes up to nChars Base64 characters, stopping at the first one outside the alphabet
    // (the padding). With pOut null returns the decoded length only; otherwise zero-fills
    // pOut first. The result counts only the characters before the stop. Give the size
    // query + 1 bytes. Raises DWFOverflowException "Buffer too small"; never writes
    // outside pOut.
    static std::size_t DecodeBase64(const void* pIn, std::size_t nChars, void* pOut,
                                    std::size_t nOutBytes, bool bStandard = true);

    // XML escaping of nBytes 8-bit bytes: controls and bytes 0x80-0xFF become "&#xHH;",
    // the five markup characters their entities, zero bytes are dropped. With pOut null
    // returns the bytes needed; otherwise writes them and a zero byte (give one more byte).
    // Raises DWFInvalidArgumentException "Invalid argument" for a null or empty input and
    // DWFOverflowException "XML buffer provided is too small".
    static std::size_t EncodeXML(const char* pIn, std::size_t nBytes, char* pOut,
                                 std::size_t nOutBytes);
    // XML escaping of UTF-16 text given by its byte size (stopping at a zero unit). With
    // bEscapeNonASCII, units outside 0x20-0x7F become numeric references (a surrogate pair
    // one reference of its code point; characters XML cannot carry "&#xFFFD;"). Returns the
    // bytes produced; with pOut writes a zero unit after them (give 2 bytes more). Errors as
    // the 8-bit form, plus DWFInvalidArgumentException "Not a valid Unicode string" for a
    // high surrogate not followed by a low one.
    static std::size_t EncodeXML(const DWFWChar* pIn, std::size_t nBytes, DWFWChar* pOut,
                                 std::size_t nOutBytes, bool bEscapeNonASCII = false);

    // Replaces, in place, a decimal separator that the C library's formatting took from the
    // locale (any character between two digits that is not a digit, not a control and not a
    // blank) by '.'. Returns zText.
    static DWFWChar* RepairDecimalSeparators(DWFWChar* zText);
    // The same repair on 8-bit text formatted with snprintf.
    static char* RepairDecimalSeparators(char* zText);

    // Reads a number written by the C library's formatting in any locale: an optional '-',
    // digits, any one separator, fraction digits, 'e'/'E' with a sign position and exponent
    // digits. Never consults the locale.
    static double StringToDouble(const char* zText);
    static double StringToDouble(const DWFWChar* zText);

protected:
    // The one way contents are replaced: nBytes bytes of pBytes, decoded from UTF-8
    // (bDecodeUTF8), kept as raw 8-bit bytes (bFixedASCII) or taken as UTF-16.
    void _store(const void* pBytes, std::size_t nBytes, bool bDecodeUTF8 = false,
                bool bFixedASCII = false);
    // Appends nBytes bytes of UTF-16 text, or of UTF-8 with bDecodeUTF8.
    void _append(const void* pBytes, std::size_t nBytes, bool bDecodeUTF8 = false);
    // Joins the pending chunks into the buffer.
    void _flatten() const;

private:
    // Appended text not yet joined into the buffer. Chunks are allocated in blocks, so a
    // burst of small appends fills the last chunk before it allocates another.
    struct _tChunk {
        _tChunk* pNext;
        DWFWChar* pText;       // nCount units and a zero unit, in a block of nCapacity units
        std::size_t nCount;
        std::size_t nCapacity;
    };

    void _freeChunks() const noexcept;
    void _appendWide(const DWFWChar* pUnits, std::size_t nUnits);
    void _moveFrom(DWFString& rOther) noexcept;

    // UTF-16 units or, for a fixed-ASCII string, bytes at its start; zero-filled past the text.
    mutable DWFWChar* _pBuffer;
    mutable std::size_t _nCapacity;  // units, terminator included
    mutable std::size_t _nLength;    // characters, terminator excluded
    mutable bool _bFixedASCII;
    mutable _tChunk* _pFirstChunk;
    mutable _tChunk* _pLastChunk;
    mutable std::size_t _nPending;   // characters held by the pending chunks
};

}  // namespace Ostrel
