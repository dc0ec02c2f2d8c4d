// The static conversions of DWFString: UTF-8, Base64, XML escaping and number text.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "ostrel/Exception.h"
#include "ostrel/String.h"

namespace Ostrel {

namespace {

inline bool isHighSurrogate(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool isLowSurrogate(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }

const char kBase64Standard[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kBase64Squashed[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+_";

// Value of one Base64 character in the chosen alphabet, or -1 outside it.
int base64Value(unsigned char c, bool bStandard) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == (bStandard ? '/' : '_')) return 63;
    return -1;
}

// The five markup characters and their entities; null for any other unit.
const char* markupEntity(unsigned u) {
    switch (u) {
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '&': return "&amp;";
        case '"': return "&quot;";
        case '\'': return "&apos;";
        default: return nullptr;
    }
}

// XML 1.0 cannot carry these characters at all, not even as references; they are written
// as the replacement character so the document stays well-formed and the loss is visible.
bool isUnrepresentableInXML(unsigned u) {
    if (u < 0x20) return u != 0x09 && u != 0x0A && u != 0x0D;
    return u == 0xFFFE || u == 0xFFFF;
}

const char kReplacementReference[] = "&#xFFFD;";

// Units taken by the separator character that starts at p: always one wide unit.
std::size_t separatorUnits(const DWFWChar*) { return 1; }

// In 8-bit text formatted under a UTF-8 locale, a separator such as U+066B arrives as a
// multi-byte sequence; the whole sequence is the separator.
std::size_t separatorUnits(const char* p) {
    unsigned char b0 = (unsigned char)p[0];
    std::size_t n = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 ? 2 : 1;
    if (b0 >= 0xF5) n = 1;
    for (std::size_t k = 1; k < n; ++k) {
        if (((unsigned char)p[k] & 0xC0) != 0x80) return 1;
    }
    return n;
}

template <class C>
C* repairDecimalSeparators(C* zText) {
    if (!zText) return zText;
    auto isDigit = [](C c) { return c >= C('0') && c <= C('9'); };
    for (std::size_t i = 0; zText[i] != 0; ++i) {
        if (!isDigit(zText[i])) continue;
        // Unsigned view so that 8-bit bytes above 0x7F count as printable, like wide units.
        unsigned long nNext = static_cast<unsigned long>(
            static_cast<typename std::make_unsigned<C>::type>(zText[i + 1]));
        if (nNext == 0 || isDigit(zText[i + 1]) || nNext <= 0x20 || nNext == 0x7F) continue;
        std::size_t nSeparator = separatorUnits(zText + i + 1);
        if (!isDigit(zText[i + 1 + nSeparator])) continue;
        zText[i + 1] = C('.');
        if (nSeparator > 1) {
            // Close the gap the rest of the sequence leaves, terminator included.
            std::size_t nRest = 0;
            while (zText[i + 1 + nSeparator + nRest] != 0) ++nRest;
            std::memmove(zText + i + 2, zText + i + 1 + nSeparator, (nRest + 1) * sizeof(C));
        }
        i += 2;  // resume after the digit that follows the separator
    }
    return zText;
}

template <class C>
double stringToDouble(const C* zText) {
    if (!zText) return 0.0;
    // The text is read with the accepted syntax below, then its digits are handed to the
    // standard correctly rounding conversion, so every "%.17g" text comes back bit for bit.
    // Significant digits beyond this many only decide exact ties; a sticky '1' stands for
    // any non-zero digit dropped past them, which keeps the rounding exact.
    const std::size_t kMaxDigits = 800;
    // Exponent digits saturate: far beyond this any mantissa is infinity or zero, and
    // "1e999999999" from a damaged file neither overflows nor takes long.
    const long long kMaxExponent = 100000;

    auto isDigit = [](C c) { return c >= C('0') && c <= C('9'); };
    char aDigits[kMaxDigits + 1];
    std::size_t nKept = 0;
    bool bDroppedNonZero = false;
    long long nScale = 0;  // power of ten applied to the kept digits
    auto takeDigit = [&](int nDigit, bool bFraction) {
        if (nKept == 0 && nDigit == 0) {
            // A leading zero adds nothing; in the fraction it still moves the point.
            if (bFraction) --nScale;
            return;
        }
        if (nKept < kMaxDigits) {
            aDigits[nKept++] = char('0' + nDigit);
            if (bFraction) --nScale;
        } else {
            if (nDigit != 0) bDroppedNonZero = true;
            if (!bFraction) ++nScale;
        }
    };

    const C* p = zText;
    bool bNegative = false;
    if (*p == C('-')) {
        bNegative = true;
        ++p;
    }
    bool bFraction = false, bExponentNegative = false;
    long long nExponent = 0;
    while (*p != 0) {
        C c = *p;
        if (isDigit(c)) {
            takeDigit(int(c - C('0')), bFraction);
            ++p;
        } else if (c == C('e') || c == C('E')) {
            ++p;
            // The formatter always writes a sign here; whatever stands there is passed over.
            if (*p == 0) break;
            if (*p == C('-')) bExponentNegative = true;
            ++p;
            while (*p != 0 && isDigit(*p)) {
                nExponent = nExponent * 10 + (long long)(*p - C('0'));
                if (nExponent > kMaxExponent) nExponent = kMaxExponent;
                ++p;
            }
            break;
        } else if (!bFraction) {
            // Any separator, whatever the locale wrote.
            bFraction = true;
            ++p;
        } else {
            break;
        }
    }

    double dResult = 0.0;
    if (nKept > 0) {
        if (bDroppedNonZero) {
            aDigits[nKept++] = '1';
            --nScale;
        }
        long long nPower = nScale + (bExponentNegative ? -nExponent : nExponent);
        // Decimal position of the leading digit: beyond these bounds the value is certainly
        // outside the range of a double (largest about 1.8e308, smallest about 4.9e-324).
        long long nMagnitude = nPower + (long long)nKept;
        if (nMagnitude > 310) {
            dResult = HUGE_VAL;
        } else if (nMagnitude < -330) {
            dResult = 0.0;
        } else {
            char aText[kMaxDigits + 32];
            std::memcpy(aText, aDigits, nKept);
            aText[nKept] = 'e';
            const char* pEnd = std::to_chars(aText + nKept + 1, aText + sizeof(aText), nPower).ptr;
            std::from_chars_result tResult =
                std::from_chars(aText, pEnd, dResult, std::chars_format::scientific);
            if (tResult.ec == std::errc::result_out_of_range) {
                dResult = nMagnitude > 0 ? HUGE_VAL : 0.0;
            }
        }
    }
    return bNegative ? -dResult : dResult;
}

}  // namespace

std::size_t DWFString::EncodeUTF8(const DWFWChar* pWide, std::size_t nWideBytes, char* pOut,
                                  std::size_t nOutBytes) {
    std::size_t nUnits = pWide ? nWideBytes / 2 : 0;
    std::size_t nTotal = 0;
    unsigned char aSequence[4];
    for (std::size_t i = 0; i < nUnits; ++i) {
        unsigned u = pWide[i];
        if (u == 0) break;
        std::size_t nLen;
        if (isHighSurrogate(u) && i + 1 < nUnits && isLowSurrogate(pWide[i + 1])) {
            // A surrogate pair is one character outside the basic plane: one four-byte
            // sequence, as UTF-8 readers expect. Lone surrogates keep the three-byte form.
            unsigned long cp = 0x10000 + ((unsigned long)(u - 0xD800) << 10) +
                               (unsigned long)(pWide[i + 1] - 0xDC00);
            aSequence[0] = (unsigned char)(0xF0 | (cp >> 18));
            aSequence[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
            aSequence[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
            aSequence[3] = (unsigned char)(0x80 | (cp & 0x3F));
            nLen = 4;
            ++i;
        } else if (u < 0x80) {
            aSequence[0] = (unsigned char)u;
            nLen = 1;
        } else if (u < 0x800) {
            aSequence[0] = (unsigned char)(0xC0 | (u >> 6));
            aSequence[1] = (unsigned char)(0x80 | (u & 0x3F));
            nLen = 2;
        } else {
            aSequence[0] = (unsigned char)(0xE0 | (u >> 12));
            aSequence[1] = (unsigned char)(0x80 | ((u >> 6) & 0x3F));
            aSequence[2] = (unsigned char)(0x80 | (u & 0x3F));
            nLen = 3;
        }
        if (pOut) {
            // Room is kept for the terminating zero byte.
            if (nTotal + nLen + 1 > nOutBytes) {
                OSTREL_THROW(DWFOverflowException, u"Buffer too small",
                              "Ostrel::DWFString::EncodeUTF8");
            }
            std::memcpy(pOut + nTotal, aSequence, nLen);
        }
        nTotal += nLen;
    }
    if (pOut) {
        if (nTotal + 1 > nOutBytes) {
            OSTREL_THROW(DWFOverflowException, u"Buffer too small",
                          "Ostrel::DWFString::EncodeUTF8");
        }
        pOut[nTotal] = 0;
    }
    return nTotal;
}

std::size_t DWFString::DecodeUTF8(const char* pUTF8, std::size_t nBytes, DWFWChar* pOut,
                                  std::size_t nOutBytes) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pUTF8);
    if (!p) nBytes = 0;
    std::size_t nProduced = 0;  // bytes of wide text
    auto room = [&](std::size_t nUnits) {
        if (!pOut || nProduced + 2 * nUnits + 2 > nOutBytes) {
            OSTREL_THROW(DWFOverflowException, u"Buffer too small.",
                          "Ostrel::DWFString::DecodeUTF8");
        }
    };
    std::size_t i = 0;
    while (i < nBytes) {
        unsigned b0 = p[i];
        if (b0 < 0x80) {
            room(1);
            pOut[nProduced / 2] = DWFWChar(b0);
            nProduced += 2;
            i += 1;
        } else if ((b0 & 0xF0) == 0xE0) {
            // A sequence cut off by the end of the input is dropped; nothing past nBytes is read.
            if (i + 2 >= nBytes) break;
            room(1);
            pOut[nProduced / 2] =
                DWFWChar(((b0 & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F));
            nProduced += 2;
            i += 3;
        } else {
            if ((b0 & 0xF8) == 0xF0 && i + 3 >= nBytes) break;  // cut off, like the above
            if ((b0 & 0xF8) == 0xF0) {
                unsigned long cp = ((unsigned long)(b0 & 0x07) << 18) |
                                   ((unsigned long)(p[i + 1] & 0x3F) << 12) |
                                   ((unsigned long)(p[i + 2] & 0x3F) << 6) |
                                   (unsigned long)(p[i + 3] & 0x3F);
                if (cp >= 0x10000 && cp <= 0x10FFFF) {
                    // A character outside the basic plane becomes its surrogate pair.
                    room(2);
                    cp -= 0x10000;
                    pOut[nProduced / 2] = DWFWChar(0xD800 + (cp >> 10));
                    pOut[nProduced / 2 + 1] = DWFWChar(0xDC00 + (cp & 0x3FF));
                    nProduced += 4;
                    i += 4;
                    continue;
                }
            }
            // Two-byte leads, and any other byte of 0x80 or above, take the two-byte rule.
            if (i + 1 >= nBytes) break;
            room(1);
            pOut[nProduced / 2] = DWFWChar(((b0 & 0x1F) << 6) | (p[i + 1] & 0x3F));
            nProduced += 2;
            i += 2;
        }
    }
    if (!pOut || nProduced + 2 > nOutBytes) {
        OSTREL_THROW(DWFOverflowException, u"Buffer too small.",
                      "Ostrel::DWFString::DecodeUTF8");
    }
    pOut[nProduced / 2] = 0;
    return nProduced;
}

std::size_t DWFString::EncodeBase64(const void* pIn, std::size_t nBytes, void* pOut,
                                    std::size_t nOutBytes, bool bStandard) {
    const unsigned char* p = static_cast<const unsigned char*>(pIn);
    if (!p) nBytes = 0;
    std::size_t nFull = nBytes / 3, nRest = nBytes % 3;
    std::size_t nLength =
        4 * nFull + (nRest == 0 ? 0 : (bStandard ? 4 : nRest + 1));
    if (!pOut) return nLength;

    const char* zAlphabet = bStandard ? kBase64Standard : kBase64Squashed;
    char* q = static_cast<char*>(pOut);
    std::size_t nPos = 0;
    auto put = [&](const char* aChars, std::size_t nChars) {
        if (nPos + nChars > nOutBytes) {
            OSTREL_THROW(DWFOverflowException, u"Buffer too small",
                          "Ostrel::DWFString::EncodeBase64");
        }
        std::memcpy(q + nPos, aChars, nChars);
        nPos += nChars;
    };
    for (std::size_t g = 0; g < nFull; ++g) {
        const unsigned char* s = p + 3 * g;
        char a[4] = {zAlphabet[s[0] >> 2], zAlphabet[((s[0] & 0x03) << 4) | (s[1] >> 4)],
                     zAlphabet[((s[1] & 0x0F) << 2) | (s[2] >> 6)], zAlphabet[s[2] & 0x3F]};
        put(a, 4);
    }
    const unsigned char* s = p + 3 * nFull;
    if (nRest == 1) {
        char a[4] = {zAlphabet[s[0] >> 2], zAlphabet[(s[0] & 0x03) << 4], '=', '='};
        put(a, bStandard ? 4 : 2);
    } else if (nRest == 2) {
        char a[4] = {zAlphabet[s[0] >> 2], zAlphabet[((s[0] & 0x03) << 4) | (s[1] >> 4)],
                     zAlphabet[(s[1] & 0x0F) << 2], '='};
        put(a, bStandard ? 4 : 3);
    }
    return nPos;
}

std::size_t DWFString::DecodeBase64(const void* pIn, std::size_t nChars, void* pOut,
                                    std::size_t nOutBytes, bool bStandard) {
    const unsigned char* p = static_cast<const unsigned char*>(pIn);
    if (!p) nChars = 0;
    unsigned char* q = static_cast<unsigned char*>(pOut);
    if (q && nOutBytes) std::memset(q, 0, nOutBytes);

    std::size_t nTaken = 0;
    bool bStopped = false;
    for (; nTaken < nChars; ++nTaken) {
        int v = base64Value(p[nTaken], bStandard);
        if (v < 0) {
            bStopped = true;
            break;
        }
        if (!q) continue;
        std::size_t nBit = 6 * nTaken;
        std::size_t nByte = nBit / 8;
        unsigned nShift = unsigned(nBit % 8);
        if (nByte >= nOutBytes) {
            OSTREL_THROW(DWFOverflowException, u"Buffer too small",
                          "Ostrel::DWFString::DecodeBase64");
        }
        if (nShift <= 2) {
            q[nByte] |= (unsigned char)(v << (2 - nShift));
        } else {
            q[nByte] |= (unsigned char)(v >> (nShift - 2));
            // Spilled bits (zero after the last character of well-formed input) are kept
            // only inside the buffer.
            if (nByte + 1 < nOutBytes) {
                q[nByte + 1] |= (unsigned char)((v << (10 - nShift)) & 0xFF);
            }
        }
    }

    if (!bStandard) {
        // n characters carry n - ceil(n / 4) whole bytes. Only the characters actually
        // decoded count: a stray character must not claim bytes that were never written.
        return nTaken - (nTaken + 3) / 4;
    }
    if (bStopped) {
        // Stopped at padding (or any character outside the alphabet): every whole byte the
        // characters carried. For padded input this is the last byte touched less one; it
        // also stays right when the stop falls on a group boundary or at the very start.
        return 6 * nTaken / 8;
    }
    // Unpadded standard input counts every byte touched, spilled bits included.
    return nTaken == 0 ? 0 : (6 * nTaken - 1) / 8 + 1;
}

std::size_t DWFString::EncodeXML(const char* pIn, std::size_t nBytes, char* pOut,
                                 std::size_t nOutBytes) {
    if (!pIn || nBytes == 0) {
        OSTREL_THROW(DWFInvalidArgumentException, u"Invalid argument",
                      "Ostrel::DWFString::EncodeXML");
    }
    if (pOut && nOutBytes < nBytes) {
        OSTREL_THROW(DWFOverflowException, u"XML buffer provided is too small",
                      "Ostrel::DWFString::EncodeXML");
    }
    std::size_t nPos = 0;
    auto put = [&](const char* pText, std::size_t nLen) {
        if (pOut) {
            if (nPos + nLen > nOutBytes) {
                OSTREL_THROW(DWFOverflowException, u"XML buffer provided is too small",
                              "Ostrel::DWFString::EncodeXML");
            }
            std::memcpy(pOut + nPos, pText, nLen);
        }
        nPos += nLen;
    };
    char aReference[8];
    for (std::size_t i = 0; i < nBytes; ++i) {
        unsigned char c = (unsigned char)pIn[i];
        if (c == 0) continue;
        if (c < 0x20 && isUnrepresentableInXML(c)) {
            put(kReplacementReference, 8);
        } else if (c < 0x20 || c >= 0x80) {
            std::snprintf(aReference, sizeof(aReference), "&#x%02X;", c);
            put(aReference, 6);
        } else if (const char* zEntity = markupEntity(c)) {
            put(zEntity, std::strlen(zEntity));
        } else {
            char ch = char(c);
            put(&ch, 1);
        }
    }
    if (pOut) {
        if (nPos + 1 > nOutBytes) {
            OSTREL_THROW(DWFOverflowException, u"XML buffer provided is too small",
                          "Ostrel::DWFString::EncodeXML");
        }
        pOut[nPos] = 0;
    }
    return nPos;
}

std::size_t DWFString::EncodeXML(const DWFWChar* pIn, std::size_t nBytes, DWFWChar* pOut,
                                 std::size_t nOutBytes, bool bEscapeNonASCII) {
    if (!pIn || nBytes == 0) {
        OSTREL_THROW(DWFInvalidArgumentException, u"Invalid argument",
                      "Ostrel::DWFString::EncodeXML");
    }
    if (pOut && nOutBytes < nBytes) {
        OSTREL_THROW(DWFOverflowException, u"XML buffer provided is too small",
                      "Ostrel::DWFString::EncodeXML");
    }
    std::size_t nPos = 0;  // units written
    auto put = [&](const char* zText) {
        std::size_t nLen = std::strlen(zText);
        if (pOut) {
            if (2 * (nPos + nLen) > nOutBytes) {
                OSTREL_THROW(DWFOverflowException, u"XML buffer provided is too small",
                              "Ostrel::DWFString::EncodeXML");
            }
            for (std::size_t k = 0; k < nLen; ++k) pOut[nPos + k] = DWFWChar(zText[k]);
        }
        nPos += nLen;
    };
    auto putUnit = [&](DWFWChar u) {
        if (pOut) {
            if (2 * (nPos + 1) > nOutBytes) {
                OSTREL_THROW(DWFOverflowException, u"XML buffer provided is too small",
                              "Ostrel::DWFString::EncodeXML");
            }
            pOut[nPos] = u;
        }
        ++nPos;
    };
    char aReference[16];
    std::size_t nUnits = nBytes / 2;
    for (std::size_t i = 0; i < nUnits; ++i) {
        unsigned u = pIn[i];
        if (u == 0) break;
        if (bEscapeNonASCII && (u < 0x20 || u > 0x7F)) {
            if (isHighSurrogate(u)) {
                if (i + 1 >= nUnits || !isLowSurrogate(pIn[i + 1])) {
                    OSTREL_THROW(DWFInvalidArgumentException, u"Not a valid Unicode string",
                                  "Ostrel::DWFString::EncodeXML");
                }
                unsigned long cp =
                    0x10000 + ((unsigned long)(u - 0xD800) << 10) + (pIn[i + 1] - 0xDC00);
                std::snprintf(aReference, sizeof(aReference), "&#x%08lX;", cp);
                put(aReference);
                ++i;
            } else if (isLowSurrogate(u) || isUnrepresentableInXML(u)) {
                put(kReplacementReference);
            } else {
                std::snprintf(aReference, sizeof(aReference), "&#x%04X;", u);
                put(aReference);
            }
        } else if (const char* zEntity = markupEntity(u)) {
            put(zEntity);
        } else if (u == 0x0A) {
            put("&#xa;");
        } else if (u == 0x0D) {
            put("&#xd;");
        } else {
            putUnit(DWFWChar(u));
        }
    }
    if (pOut) {
        if (2 * (nPos + 1) > nOutBytes) {
            OSTREL_THROW(DWFOverflowException, u"XML buffer provided is too small",
                          "Ostrel::DWFString::EncodeXML");
        }
        pOut[nPos] = 0;
    }
    return 2 * nPos;
}

DWFWChar* DWFString::RepairDecimalSeparators(DWFWChar* zText) {
    return repairDecimalSeparators(zText);
}

char* DWFString::RepairDecimalSeparators(char* zText) { return repairDecimalSeparators(zText); }

double DWFString::StringToDouble(const char* zText) { return stringToDouble(zText); }

double DWFString::StringToDouble(const DWFWChar* zText) { return stringToDouble(zText); }

}  // namespace Ostrel
