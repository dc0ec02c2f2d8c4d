// The core-properties reader over any document, the part then written again.
#include <memory>

#include "FuzzSupport.h"
#include "dwf/opc/CoreProperties.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"

using namespace Ostrel;
using namespace Parvane;

std::vector<std::string> FuzzSeeds() {
    OPCCoreProperties oProperties;
    oProperties.setUseTempFile(false);
    oProperties.setTitle(DWFString("Title"));
    oProperties.setRevision(DWFString("3"));
    oProperties.setCreated(2007, 3, 5);
    std::unique_ptr<DWFInputStream> pStream(oProperties.getInputStream());
    std::string s;
    char a[4096];
    for (std::size_t n; (n = pStream->read(a, sizeof a)) > 0;) s.append(a, n);
    return {s};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    OPCCoreProperties oProperties;
    oProperties.setUseTempFile(false);
    DWFBufferInputStream oStream(pData, nSize);
    try {
        oProperties.loadProperties(oStream);
    } catch (const DWFException&) {
        // Malformed documents are refused; what was read before stays.
    }
    try {
        std::unique_ptr<DWFInputStream> pWritten(oProperties.getInputStream());
        char a[4096];
        while (pWritten->read(a, sizeof a) > 0) {
        }
    } catch (const DWFException&) {
        // Text that cannot be written is refused.
    }
    return 0;
}
