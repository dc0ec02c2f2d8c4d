// The fixed-page resource extractor over any page; every captured resource must be
// well-formed XML again.
#include <memory>

#include "FuzzSupport.h"
#include "dwf/dwfx/FixedPageResourceExtractor.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLParser.h"

using namespace Ostrel;
using namespace Parvane;

namespace {

// Parses nothing but checks well-formedness.
class Ignoring : public DWFXMLCallback {
public:
    void notifyStartElement(const char*, const char**) override {}
    void notifyEndElement(const char*) override {}
    void notifyStartNamespace(const char*, const char*) override {}
    void notifyEndNamespace(const char*) override {}
    void notifyCharacterData(const char*, int) override {}
};

}  // namespace

std::vector<std::string> FuzzSeeds() {
    return {"<FixedPage><Canvas Name=\"dwfresource_A\"><Path Data=\"M 0,0\"/><Canvas><x a=\"&lt;\"/></Canvas></Canvas>"
            "<Canvas><Canvas Name=\"dwfresource_B\"><y/></Canvas></Canvas><Canvas Name=\"dwfresource_A\"><z/></Canvas>"
            "</FixedPage>",
            "<FixedPage><Canvas Name=\"dwfresource_\"><Canvas Name=\"dwfresource_C\">text</Canvas></Canvas></FixedPage>"};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    // The page stream is created here and handed straight to the extractor, which parses it once
    // in the call below.
    DWFXFixedPageResourceExtractor oExtractor(new DWFBufferInputStream(pData, nSize), true);
    try {
        oExtractor.parse();
    } catch (const DWFException&) {
        // Malformed pages are refused; the resources finished before stay.
    }
    // These are the names the seeds give their canvases, the bare prefix "dwfresource_" among
    // them; a name for which getResourceStream returns null is skipped.
    for (const char* zName : {"dwfresource_A", "dwfresource_B", "dwfresource_C", "dwfresource_"}) {
        std::unique_ptr<DWFInputStream> pStream(oExtractor.getResourceStream(DWFString(zName)));
        if (!pStream) continue;
        // The <r> wrapper gives every capture a single root, so a capture of sibling elements or
        // of bare text, such as the second seed's "text", still parses as one document.
        std::string s("<r>");
        char a[4096];
        // The capture is read in 4096-byte blocks until read returns 0.
        for (std::size_t n; (n = pStream->read(a, sizeof a)) > 0;) s.append(a, n);
        s.append("</r>");
        Ignoring oIgnoring;
        DWFXMLParser oParser(&oIgnoring);
        DWFBufferInputStream oAgain(s.data(), s.size());
        try {
            oParser.parseDocument(oAgain);
        } catch (const DWFException&) {
            __builtin_trap();  // a capture that is not well-formed
        }
    }
    return 0;
}
