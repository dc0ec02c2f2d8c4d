// The custom-properties reader over any document, the part then written again.
#include <memory>

#include "FuzzSupport.h"
#include "dwf/dwfx/CustomProperties.h"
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
    DWFXCustomProperties oProperties;
    oProperties.addProperty(DWFString("Project"), DWFString("Bridge"), DWFString("General"));
    oProperties.addProperty(DWFString("Span"), DWFString("120"), DWFString("Size"), DWFString("int"), DWFString("m"));
    return {written(oProperties),
            "<X><Property name=\"a\" value=\"1\"><Property name=\"b\" x:y=\"z\"/></Property><Property/></X>"};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    DWFXCustomProperties oProperties;
    DWFBufferInputStream oStream(pData, nSize);
    try {
        oProperties.loadProperties(oStream);
    } catch (const DWFException&) {
        // Malformed documents are refused; what was read before stays.
    }
    try {
        written(oProperties);
    } catch (const DWFException&) {
        // Text that cannot be written is refused.
    }
    return 0;
}
