/*
 * Reads and writes font resource metadata: request number, usage privilege, character coding and
 * two names. parseAttributeList turns attribute words into enum values, and serializeXML turns
 * them back into the same words in the descriptor form. Other forms are left to the plain resource
 * writer.
 */
#include "dwf/package/FontResource.h"

#include <cstring>

#include "dwf/package/XMLVocabulary.h"
#include "dwf/package/utility/AttributeList.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

using A = DWFXMLVocabulary::Attribute;

// These are the values kept when attributes are absent: request 0, noEmbedding and unicode.
DWFFontResource::DWFFontResource(DWFPackageReader* pPackageReader)
    : DWFResource(pPackageReader), _nRequest(0), _ePrivilege(eNoEmbedding), _eCharacterCode(eUnicode) {}

DWFFontResource::DWFFontResource(std::int32_t nRequest, int ePrivilege, int eCharacterCode,
                                 const DWFString& zCanonicalName, const DWFString& zLogfontName)
    : DWFResource(DWFString(), DWFString(u"font"), DWFString(u"application/x-font"), DWFString()),
      _nRequest(nRequest),
      _ePrivilege(ePrivilege),
      _eCharacterCode(eCharacterCode),
      _zLogfontName(zLogfontName),
      _zCanonicalName(zCanonicalName) {}

void DWFFontResource::parseAttributeList(const char** ppAttributeList) {
    // The base resource attributes are read first, then this class's attributes from the same
    // list, matched with package prefixes.
    DWFResource::parseAttributeList(ppAttributeList);
    const DWFAttributeList oAttributes(ppAttributeList, DWFAttributeList::ePackagePrefixes);
    if (const char* z = oAttributes.find(A::canonicalName)) {
        _zCanonicalName = DWFAttributeList::Text(z);
    }
    if (const char* z = oAttributes.find(A::logfontName)) {
        _zLogfontName = DWFAttributeList::Text(z);
    }
    if (const char* z = oAttributes.find(A::request)) {
        _nRequest = DWFAttributeList::Integer(z);
    }
    // An unrecognised privilege word leaves the current value, so a freshly read resource keeps
    // noEmbedding.
    if (const char* z = oAttributes.find(A::privilege)) {
        if (std::strcmp(z, "previewPrint") == 0) {
            _ePrivilege = ePreviewPrint;
        } else if (std::strcmp(z, "editable") == 0) {
            _ePrivilege = eEditable;
        } else if (std::strcmp(z, "installable") == 0) {
            _ePrivilege = eInstallable;
        } else if (std::strcmp(z, "noEmbedding") == 0) {
            _ePrivilege = eNoEmbedding;
        }
    }
    // Likewise an unknown character code keeps the current one, unicode by default.
    if (const char* z = oAttributes.find(A::characterCode)) {
        if (std::strcmp(z, "unicode") == 0) {
            _eCharacterCode = eUnicode;
        } else if (std::strcmp(z, "symbol") == 0) {
            _eCharacterCode = eSymbol;
        } else if (std::strcmp(z, "glyphIdx") == 0) {
            _eCharacterCode = eGlyphIndex;
        }
    }
}

void DWFFontResource::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // The manifest form, and any form other than the descriptor, is written as the plain resource
    // element.
    if ((nFlags & eManifest) || (nFlags & eDescriptor) == 0) {
        DWFResource::serializeXML(rSerializer, nFlags);
        return;
    }
    const DWFString zPrefix = namespaceXML(nFlags);
    rSerializer.startElement(DWFXMLVocabulary::Element::FontResource, zPrefix);
    // The base resource writer runs with eElementOpen added while FontResource is open, ahead of
    // the font attributes.
    DWFResource::serializeXML(rSerializer, nFlags | eElementOpen);
    rSerializer.addAttribute(A::request, int(_nRequest));
    // Any privilege outside 1 to 3 is written as noEmbedding; for example, 7 becomes
    // "noEmbedding".
    const DWFWChar* zPrivilege = _ePrivilege == ePreviewPrint ? u"previewPrint"
                                 : _ePrivilege == eEditable   ? u"editable"
                                 : _ePrivilege == eInstallable ? u"installable"
                                                               : u"noEmbedding";
    rSerializer.addAttribute(A::privilege, DWFString(zPrivilege));
    // A character code other than 1 or 2 is written as glyphIdx.
    const DWFWChar* zCode = _eCharacterCode == eUnicode ? u"unicode" : _eCharacterCode == eSymbol ? u"symbol" : u"glyphIdx";
    rSerializer.addAttribute(A::characterCode, DWFString(zCode));
    rSerializer.addAttribute(A::logfontName, _zLogfontName);
    rSerializer.addAttribute(A::canonicalName, _zCanonicalName);
    // Properties and relationships follow the attributes, then the element is closed.
    _serializeProperties(rSerializer, nFlags);
    _serializeRelationships(rSerializer, zPrefix);
    rSerializer.endElement();
}

}  // namespace Parvane
