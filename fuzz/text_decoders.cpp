// The text decoders that read outside text: number text, Base64 (both alphabets) and UTF-8.
// The first input byte picks the decoder; the rest is the text.
#include <cstring>

#include "FuzzSupport.h"
#include "ostrel/String.h"

using namespace Ostrel;

namespace {

// kDecoders is the count, 5, used as the modulus: for example, byte 7 gives 7 % 5 = 2, which is
// kBase64.
enum Decoder : std::uint8_t { kNumber, kNumberWide, kBase64, kBase64Squashed, kUTF8, kDecoders };

std::string seed(Decoder eDecoder, const std::string& sText) {
    return std::string(1, char(eDecoder)) + sText;
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
    std::vector<std::string> oSeeds;
    // Printing with %.17g keeps enough digits to rebuild each double; 5e-324 is the smallest
    // subnormal.
    for (double d : {0.1, -0.22011162828125236, 6.02214076e23, 5e-324, -1.5e-7}) {
        char aText[40];
        std::snprintf(aText, sizeof(aText), "%.17g", d);
        DWFString::RepairDecimalSeparators(aText);
        oSeeds.push_back(seed(kNumber, aText));
        oSeeds.push_back(seed(kNumberWide, std::string(aText) + "\0"));
    }
    // This seed uses a comma as the decimal mark, with an exponent written with a sign.
    oSeeds.push_back(seed(kNumber, "3,25e+002"));
    // The length of 14 is given explicitly because the text holds zero bytes.
    const std::string sBinary("\x00\x01\xFE\xFF payload \x80", 14);
    for (bool bStandard : {true, false}) {
        // The first call passes no buffer and returns the size needed; the second call fills
        // exactly that many characters.
        std::size_t nChars = DWFString::EncodeBase64(sBinary.data(), sBinary.size(), nullptr, 0, bStandard);
        std::string sBase64(nChars, '\0');
        DWFString::EncodeBase64(sBinary.data(), sBinary.size(), &sBase64[0], nChars, bStandard);
        oSeeds.push_back(seed(bStandard ? kBase64 : kBase64Squashed, sBase64));
    }
    DWFString zText(u"a\u00E9\u20AC\U0001F600z");
    char aUTF8[64];
    std::size_t nUTF8 = DWFString::EncodeUTF8(zText, zText.bytes(), aUTF8, sizeof(aUTF8));
    oSeeds.push_back(seed(kUTF8, std::string(aUTF8, nUTF8)));
    return oSeeds;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    fuzzsupport::Input oInput(pData, nSize);
    const std::uint8_t eDecoder = oInput.byte() % kDecoders;
    const char* pText = reinterpret_cast<const char*>(oInput.data());
    const std::size_t nText = oInput.size();
    switch (eDecoder) {
        case kNumber: {
            // Exactly sized, so reading past the terminator is reported.
            std::vector<char> oText(pText, pText + nText);
            oText.push_back(0);
            (void)DWFString::StringToDouble(oText.data());
            break;
        }
        case kNumberWide: {
            // An odd trailing byte is dropped, and one zero entry terminates the copy. For
            // example, nText = 7 copies 6 bytes into 3 characters, and the 4th stays 0.
            std::vector<DWFWChar> oText(nText / 2 + 1, 0);
            std::memcpy(oText.data(), pText, nText / 2 * 2);
            (void)DWFString::StringToDouble(oText.data());
            break;
        }
        case kBase64:
        case kBase64Squashed: {
            const bool bStandard = (eDecoder == kBase64);
            // The first call, with no buffer, returns the size needed. A decode that then writes a
            // different count aborts, so a disagreement between the two calls is reported as a
            // crash.
            std::size_t nBytes = DWFString::DecodeBase64(pText, nText, nullptr, 0, bStandard);
            std::vector<char> oOut(nBytes + 1);
            std::size_t nDecoded = DWFString::DecodeBase64(pText, nText, oOut.data(), oOut.size(), bStandard);
            if (nDecoded != nBytes) std::abort();
            break;
        }
        case kUTF8: {
            std::vector<DWFWChar> oOut(nText + 1);
            // The capacity is given in bytes, two per wide character, so nText + 1 characters
            // allow 2·nText + 2 bytes; writing more than 2·nText bytes aborts.
            std::size_t nBytes = DWFString::DecodeUTF8(pText, nText, oOut.data(), oOut.size() * 2);
            if (nBytes > nText * 2) std::abort();
            break;
        }
    }
    return 0;
}
