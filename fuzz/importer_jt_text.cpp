// JT text on its way into the package: printable ASCII as is, anything else strict UTF-8
// or refused. The whole input is the text (up to its first zero byte, as the toolkit's
// strings end there).
#include <string>

#include "FuzzSupport.h"
#include "importer/NodeAttributes.h"

std::vector<std::string> FuzzSeeds() {
    return {"Plain name", "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x94\xA7", "tab\tline\x01",
            "Latin-1 \xF6", "\xFF\xFEh\x00i", "\xC0\xAF", "\xED\xA0\x80", "cut \xE2\x82"};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    std::string sText(reinterpret_cast<const char*>(pData), nSize);
    Ostrel::DWFString zText = ToDwfString(JtkString(sText.c_str()));
    // Every UTF-16 unit comes from at least one byte.
    if (zText.chars() > sText.size()) std::abort();
    return 0;
}
