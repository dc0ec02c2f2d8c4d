#include "ostrel/TerminalText.h"

namespace Ostrel {

namespace {

const char kHex[] = "0123456789abcdef";

void appendHex(std::string& rOut, const char* zPrefix, unsigned char nByte) {
    rOut += zPrefix;
    rOut += kHex[nByte >> 4];
    rOut += kHex[nByte & 0x0f];
}

bool isContinuation(unsigned char nByte) { return (nByte & 0xc0) == 0x80; }

// The length of the well-formed UTF-8 sequence that starts at nAt (2 to 4), or 0 when the
// byte there starts none: overlong forms, surrogates and values past U+10FFFF are not
// well-formed, nor is a sequence cut short.
std::size_t sequenceLength(std::string_view zText, std::size_t nAt) {
    const unsigned char nLead = static_cast<unsigned char>(zText[nAt]);
    std::size_t nLength = 0;
    unsigned char nLow = 0x80, nHigh = 0xbf;  // the range of the second byte
    if (nLead >= 0xc2 && nLead <= 0xdf) {
        nLength = 2;
    } else if (nLead >= 0xe0 && nLead <= 0xef) {
        nLength = 3;
        if (nLead == 0xe0) nLow = 0xa0;
        if (nLead == 0xed) nHigh = 0x9f;
    } else if (nLead >= 0xf0 && nLead <= 0xf4) {
        nLength = 4;
        if (nLead == 0xf0) nLow = 0x90;
        if (nLead == 0xf4) nHigh = 0x8f;
    } else {
        return 0;
    }
    if (nAt + nLength > zText.size()) return 0;
    const unsigned char nSecond = static_cast<unsigned char>(zText[nAt + 1]);
    if (nSecond < nLow || nSecond > nHigh) return 0;
    for (std::size_t n = 2; n < nLength; ++n) {
        if (!isContinuation(static_cast<unsigned char>(zText[nAt + n]))) return 0;
    }
    return nLength;
}

}  // namespace

std::string TerminalText(std::string_view zText) {
    std::string zOut;
    zOut.reserve(zText.size());
    for (std::size_t nAt = 0; nAt < zText.size();) {
        const unsigned char nByte = static_cast<unsigned char>(zText[nAt]);
        if (nByte == '\\') {
            zOut += "\\\\";
        } else if (nByte == 0) {
            zOut += "\\0";
        } else if (nByte == '\t') {
            zOut += "\\t";
        } else if (nByte == '\n') {
            zOut += "\\n";
        } else if (nByte == '\r') {
            zOut += "\\r";
        } else if (nByte < 0x20 || nByte == 0x7f) {
            appendHex(zOut, "\\x", nByte);
        } else if (nByte >= 0x80) {
            const std::size_t nLength = sequenceLength(zText, nAt);
            if (nLength == 0) {
                appendHex(zOut, "\\x", nByte);
            } else if (nByte == 0xc2 && static_cast<unsigned char>(zText[nAt + 1]) <= 0x9f) {
                appendHex(zOut, "\\u00", static_cast<unsigned char>(zText[nAt + 1]));
                nAt += 2;
                continue;
            } else {
                zOut.append(zText.data() + nAt, nLength);
                nAt += nLength;
                continue;
            }
        } else {
            zOut += static_cast<char>(nByte);
        }
        ++nAt;
    }
    return zOut;
}

void WriteTerminalLine(std::FILE* pStream, std::initializer_list<std::string_view> oPieces) {
    std::string zLine;
    for (std::string_view zPiece : oPieces) zLine += TerminalText(zPiece);
    zLine += '\n';
    // One write for the whole line: an unbuffered standard error would otherwise write each
    // piece apart, and another writer's line could come between them.
    std::fwrite(zLine.data(), 1, zLine.size(), pStream);
}

}  // namespace Ostrel
