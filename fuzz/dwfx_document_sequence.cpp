// The document-sequence reader over any document: every reference resolved as a part name,
// then the sequence written again.
#include <memory>

#include "FuzzSupport.h"
#include "dwf/dwfx/DocumentSequence.h"
#include "dwf/opc/PartName.h"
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
    DWFXDWFDocumentSequence oSequence;
    DWFXDWFDocument oA, oB;
    oA.setPath(DWFString("/dwf/documents/A"));
    oA.setName(DWFString("manifest.xml"));
    oB.setPath(DWFString("dwf/documents/B"));
    oB.setName(DWFString("manifest.xml"));
    oSequence.addDocument(&oA, false);
    oSequence.addDocument(&oB, false);
    return {written(oSequence),
            "<S><ManifestReference Source=\"../../x\"/><ManifestReference/><ManifestReference Source=\"a%2e/b\"/></S>"};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    DWFXDWFDocumentSequence oSequence;
    oSequence.setPath(DWFString("/dwfx/seq"));
    DWFBufferInputStream oStream(pData, nSize);
    try {
        oSequence.loadSequence(oStream);
    } catch (const DWFException&) {
        // Malformed documents are refused; the references read before stay.
    }
    std::unique_ptr<DWFXStringIterator> pNames(oSequence.manifestPartNames());
    for (; pNames->valid(); pNames->next()) {
        if (!pNames->get().empty() && !OPCPartName::isValid(pNames->get())) __builtin_trap();
    }
    // The references read become documents of a sequence that is written again.
    DWFXDWFDocumentSequence oCopy;
    std::unique_ptr<DWFXStringIterator> pValid(oSequence.manifestPartNames());
    for (; pValid->valid(); pValid->next()) {
        if (pValid->get().empty()) continue;
        const DWFString& zName = pValid->get();
        std::unique_ptr<DWFXDWFDocument> pDocument(new DWFXDWFDocument);
        pDocument->setPath(zName.substring(0, static_cast<std::size_t>(zName.findLast(u'/'))));
        try {
            pDocument->setName(zName.substring(static_cast<std::size_t>(zName.findLast(u'/')) + 1));
        } catch (const DWFException&) {
            continue;  // a file name starting with ".." is a valid part name but no part's name
        }
        if (oCopy.addDocument(pDocument.get(), true)) pDocument.release();
    }
    try {
        written(oCopy);
    } catch (const DWFException&) {
        // Text that cannot be written is refused.
    }
    return 0;
}
