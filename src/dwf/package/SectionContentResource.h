#pragma once
// DWFSectionContentResource: the instances of one section, carried as a "content definition"
// resource of that section.
#include <memory>
#include <string>

#include "dwf/package/Resource.h"

namespace Parvane {

class DWFContent;

// Bound to one content; when its bytes are asked for it writes the content's instances of
// this resource as a "SectionContent" document.
class DWFSectionContentResource : public DWFResource {
public:
    // Publishing: registers a fresh squashed id with pContent and becomes its owner.
    // DWFNullPointerException "An null content pointer was passed to the resource." for null.
    explicit DWFSectionContentResource(DWFContent* pContent);
    // Reading: no content until parseAttributeList finds it through the package's manifest.
    explicit DWFSectionContentResource(DWFPackageReader* pPackageReader);
    // Deletes the content it owns (or stops observing it). Never throws.
    ~DWFSectionContentResource() override;

    using DWFResource::parseAttributeList;
    void parseAttributeList(const char** ppAttributeList) override;
    // Tells the content of the change first.
    void setObjectID(const Ostrel::DWFString& zId) override;
    // A new stream the caller deletes. Each stream reads its own copy of the document, so it
    // stays valid whatever happens to the resource afterwards.
    // DWFUnexpectedException "Content object is null" without a content.
    Ostrel::DWFInputStream* getInputStream(bool bCache = false) override;
    // The section content document (eSectionContent), the descriptor element (eDescriptor,
    // without properties or relationships) or the manifest entry (eManifest).
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;
    // The bound content being deleted elsewhere is forgotten.
    void onOwnableDeleted(Ostrel::DWFOwnable* pOwnable) override;

    DWFContent* content() const { return _pContent; }
    const Ostrel::DWFString& documentVersion() const { return _zVersion; }

private:
    DWFContent* _pContent;
    Ostrel::DWFString _zVersion;
    bool _bSerialized;
};

}  // namespace Parvane
