// The DWF-properties reader over any document, the part then written again and read back.
#include <memory>

#include "FuzzSupport.h"
#include "dwf/dwfx/DWFProperties.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"

using namespace Ostrel;
using namespace Parvane;

namespace {

std::string written(OPCXMLPart& rPart) {
    rPart.setUseTempFile(false);
    std::unique_ptr<DWFInputStream> pStream(rPart.getInputStream());
    std::string s;
    char a[4096];
    for (std::size_t n; (n = pStream->read(a, sizeof a)) > 0;) s.append(a, n);
    return s;
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
    DWFXDWFProperties oProperties;
    oProperties.setSourceProductName(DWFString("Maker"));
    oProperties.setDWFFormatVersion(DWFString("7.25"));
    oProperties.setPasswordEncryptedDocument(DWFString("TRUE"));
    return {written(oProperties), "<P><Property name=\"DWFFormatVersion\" value=\"\"/><x><Property value=\"1\"/></x></P>"};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    DWFXDWFProperties oProperties;
    DWFBufferInputStream oStream(pData, nSize);
    try {
        oProperties.loadProperties(oStream);
    } catch (const DWFException&) {
        // Malformed documents are refused; what was read before stays.
    }
    std::string sWritten;
    try {
        sWritten = written(oProperties);
    } catch (const DWFException&) {
        return 0;  // text that cannot be written is refused
    }
    // What was written reads back to the same values.
    DWFXDWFProperties oBack;
    DWFBufferInputStream oAgain(sWritten.data(), sWritten.size());
    oBack.loadProperties(oAgain);
    if (oBack.dwfFormatVersion() != oProperties.dwfFormatVersion() ||
        oBack.sourceProductName() != oProperties.sourceProductName() ||
        oBack.passwordEncryptedDocument() != oProperties.passwordEncryptedDocument()) {
        __builtin_trap();
    }
    return 0;
}
