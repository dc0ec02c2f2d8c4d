#pragma once
// Strict conversions between UTF-8 and UTF-16 for the text that crosses the
// component boundary (paths, resource texts). Invalid input is refused.
#include <string>

namespace comstandin {

// False for malformed UTF-8 (overlong forms, surrogates, values past U+10FFFF, cut sequences).
bool utf8ToUtf16(const std::string& in, std::u16string& out);
// False for unpaired surrogates.
bool utf16ToUtf8(const std::u16string& in, std::string& out);

}  // namespace comstandin
