#pragma once
// The 8-bit text of the model's stream records.
#include <string>

#include "ostrel/String.h"

namespace Parvane {
namespace streamtext {

// UTF-8 bytes of a text, for the records that carry 8-bit names.
inline std::string utf8(const Ostrel::DWFString& zText) {
    if (zText.empty()) {
        return std::string();
    }
    char* pBytes = nullptr;
    const std::size_t nBytes = zText.getUTF8(&pBytes);
    std::string zResult(pBytes, nBytes);
    delete[] pBytes;
    return zResult;
}

}  // namespace streamtext
}  // namespace Parvane
