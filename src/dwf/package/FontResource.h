#pragma once
// DWFFontResource: an embedded font.
#include <cstdint>

#include "dwf/package/Resource.h"

namespace Parvane {

// A font embedded in a package, with how it may be used and how its characters are coded.
class DWFFontResource : public DWFResource {
public:
    // What a reader may do with the font.
    enum tePrivilege { ePreviewPrint = 1, eEditable = 2, eInstallable = 3, eNoEmbedding = 4 };
    // How the font's characters are coded.
    enum teCharacterCode { eUnicode = 1, eSymbol = 2, eGlyphIndex = 3 };

    // Reading: request 0, no embedding, unicode, names empty.
    explicit DWFFontResource(DWFPackageReader* pPackageReader);
    // Publishing: role "font", MIME type "application/x-font", empty title and href.
    DWFFontResource(std::int32_t nRequest, int ePrivilege, int eCharacterCode, const Ostrel::DWFString& zCanonicalName,
                    const Ostrel::DWFString& zLogfontName);
    ~DWFFontResource() override {}

    using DWFResource::parseAttributeList;
    // The resource attributes, then "canonicalName", "logfontName", "request", "privilege"
    // and "characterCode" (unknown words are ignored).
    void parseAttributeList(const char** ppAttributeList) override;
    // Writes a "FontResource" element in the descriptor form, else as a resource.
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

    std::int32_t request() const { return _nRequest; }
    int privilege() const { return _ePrivilege; }
    int characterCode() const { return _eCharacterCode; }
    const Ostrel::DWFString& logfontName() const { return _zLogfontName; }
    const Ostrel::DWFString& canonicalName() const { return _zCanonicalName; }

private:
    std::int32_t _nRequest;
    int _ePrivilege;
    int _eCharacterCode;
    Ostrel::DWFString _zLogfontName;
    Ostrel::DWFString _zCanonicalName;
};

}  // namespace Parvane
