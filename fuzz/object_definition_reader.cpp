// Object definition documents read into an object definition, twice in a row through the same
// reader (so what a failed document leaves must not spoil the next), then the instance tree
// resolved and every instance's inherited properties gathered.
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "dwf/package/ObjectDefinition.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"

using namespace Ostrel;
using namespace Parvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    DWFObjectDefinition oDefinition;
    for (int nPass = 0; nPass < 2; ++nPass) {
        DWFBufferInputStream oStream(pData, nSize);
        try {
            oDefinition.read(oStream);
        } catch (const DWFException&) {
        }
    }
    std::vector<DWFDefinedObjectInstance*> oRoots;
    oDefinition.getRootInstances(oRoots);
    for (const auto& rEntry : oDefinition.instances()) {
        try {
            oDefinition.getCachedInstanceProperties(rEntry.first);
        } catch (const DWFException&) {
        }
    }
    return 0;
}

namespace {

// nSets property sets, each inheriting the next.
std::string chain(int nSets) {
    std::string z = "<ObjectDefinition>";
    for (int i = 0; i < nSets; ++i) {
        z += "<Properties id=\"s" + std::to_string(i) + "\" refs=\"s" + std::to_string(i + 1) +
             "\"><Property name=\"p\" value=\"" + std::to_string(i) + "\"/></Properties>";
    }
    return z + "<Instances><Instance id=\"c\"><Properties refs=\"s0\"/></Instance></Instances></ObjectDefinition>";
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
    return {
        "<eModel:SpaceObjectDefinition version=\"1.0\">"
        "<Properties id=\"s\" refs=\"t s\"><Property name=\"a\" value=\"1\" category=\"c\"/></Properties>"
        "<Properties id=\"t\" refs=\"s\"><Property name=\"b\" value=\"2\"/></Properties>"
        "<Objects><Object id=\"o\" children=\"p \"><Properties refs=\"s\"><Property name=\"m\" value=\"x\"/>"
        "</Properties></Object><Object id=\"p\"/></Objects>"
        "<Instances><Instance id=\"i\" object=\"o\" nodes=\"1\" children=\"j i \"><Properties refs=\"t\"/></Instance>"
        "<Instance id=\"j\" object=\"p\" nodes=\"2\"/><Instance object=\"p\"/></Instances>"
        "</eModel:SpaceObjectDefinition>",
        // An instance without an id, then one whose id is the number the first may be given.
        "<SpaceObjectDefinition><Objects><Object id=\"o\"/></Objects><Instances><Instance object=\"o\" nodes=\"10\"/>"
        "<Instance id=\"1\" object=\"o\" nodes=\"20\"><Property name=\"p\" value=\"lost\"/></Instance></Instances>"
        "</SpaceObjectDefinition>",
        "<ObjectDefinition><Instances><Instance id=\"2\"/><Instance/><Instance/><Instance id=\"3\"/></Instances>"
        "</ObjectDefinition>",
        chain(3000),
    };
}
