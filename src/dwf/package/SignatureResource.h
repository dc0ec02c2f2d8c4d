#pragma once
// DWFSignatureResource: one XML digital signature document of a package.
#include "dwf/package/Resource.h"

namespace Parvane {

// A signature document, listed in its section's descriptor but never in the manifest.
class DWFSignatureResource : public DWFResource {
public:
    explicit DWFSignatureResource(DWFPackageReader* pPackageReader);
    // Publishing: role "signature", MIME type "text/xml", empty title and href.
    DWFSignatureResource();
    ~DWFSignatureResource() override {}

    using DWFResource::parseAttributeList;
    // Reads what a resource reads.
    void parseAttributeList(const char** ppAttributeList) override;
    // A "SignatureResource" element in the descriptor form, nothing in the manifest form.
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;
};

}  // namespace Parvane
