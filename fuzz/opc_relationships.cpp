// The relationships-part reader over any document, each target then resolved as a part
// name, and the container written again.
#include <memory>

#include "FuzzSupport.h"
#include "dwf/opc/Part.h"
#include "dwf/opc/PartName.h"
#include "dwf/opc/RelationshipContainer.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"

using namespace Ostrel;
using namespace Parvane;

namespace {

class SeedPart : public OPCPart {};

std::string written(OPCRelationshipContainer& rContainer) {
    std::unique_ptr<DWFInputStream> pStream(rContainer.getInputStream());
    std::string s;
    char a[4096];
    for (std::size_t n; (n = pStream->read(a, sizeof a)) > 0;) s.append(a, n);
    return s;
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
    OPCRelationshipContainer oContainer;
    SeedPart oTarget, oLink;
    oTarget.setPath(DWFString("/dwf/documents"));
    oTarget.setName(DWFString("manifest.xml"));
    oLink.setName(DWFString("https://example.com/"));
    oContainer.addRelationship(&oTarget, DWFString("http://schemas.example.com/manifest"));
    oContainer.addRelationship(&oLink, DWFString("http://schemas.example.com/link"), OPCRelationship::eExternal);
    return {written(oContainer),
            "<Relationships><Relationship Id=\"a\" Target=\"../../x\" Type=\"t\"/>"
            "<Relationship Id=\"b\" Target=\"a%2Fb\" TargetMode=\"External\" Type=\"t\"/></Relationships>"};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    OPCRelationshipContainer oContainer;
    DWFBufferInputStream oStream(pData, nSize);
    try {
        oContainer.loadRelationships(oStream);
    } catch (const DWFException&) {
        // Malformed documents are refused; what was read before stays and is used below.
    }
    std::unique_ptr<OPCRelationshipIterator> pIt(oContainer.relationships());
    for (; pIt && pIt->valid(); pIt->next()) {
        OPCRelationship* p = pIt->get();
        DWFString zName = OPCPartName::resolve(DWFString("/dwf/doc.xml"), p->targetUri());
        if (!zName.empty() && !OPCPartName::isValid(zName)) __builtin_trap();
    }
    try {
        written(oContainer);
    } catch (const DWFException&) {
        // Text that cannot be written (for example unpaired surrogates) is refused.
    }
    return 0;
}
