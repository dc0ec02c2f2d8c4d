/*
 * Builds the "[Content_Types].xml" part from two maps: extension defaults and part-name overrides.
 * The add calls keep the first type given for each key. partContentType prefers an override and
 * falls back to the default for the name's extension. serializeXML writes a namespaced "Types"
 * root with every Default and then every Override, each group in map key order.
 */
#include "dwf/opc/ContentTypes.h"

#include "dwf/opc/Constants.h"

using namespace Ostrel;

namespace Parvane {

OPCContentTypes::OPCContentTypes() {
    setPath(DWFString("/"));
    setName(DWFString("[Content_Types].xml"));
}

// A repeated extension succeeds only with the same type. For example, after ("xml","a"), adding
// ("xml","a") returns true, while ("xml","b") returns false and "a" stays.
bool OPCContentTypes::addDefault(const DWFString& zExtension, const DWFString& zContentType) {
    auto it = _oDefaults.find(zExtension);
    if (it != _oDefaults.end()) {
        return it->second == zContentType;
    }
    _oDefaults.emplace(zExtension, zContentType);
    return true;
}

bool OPCContentTypes::addOverride(const DWFString& zPartName, const DWFString& zContentType) {
    // emplace reports false for an existing key, so the first override stays.
    return _oOverrides.emplace(zPartName, zContentType).second;
}

DWFString OPCContentTypes::defaultContentType(const DWFString& zExtension) const {
    auto it = _oDefaults.find(zExtension);
    return it == _oDefaults.end() ? DWFString() : it->second;
}

DWFString OPCContentTypes::partContentType(const DWFString& zPartName) const {
    auto it = _oOverrides.find(zPartName);
    if (it != _oOverrides.end()) {
        return it->second;
    }
    // For "/a/b.tar.gz" the extension looked up is "gz". "/a/b." and names without any '.' give
    // empty text. For "/d.x/f" the text after the last '.' is "x/f".
    const long iDot = zPartName.findLast(u'.');
    if (iDot < 0 || static_cast<std::size_t>(iDot) + 1 >= zPartName.chars()) {
        return DWFString();
    }
    return defaultContentType(zPartName.substring(static_cast<std::size_t>(iDot) + 1));
}

void OPCContentTypes::serializeXML(DWFXMLSerializer& rSerializer) {
    rSerializer.emitXMLHeader();
    rSerializer.startElement(DWFString("Types"));
    rSerializer.addAttribute(DWFString("xmlns"), DWFString(OPCXML::kContentTypesNamespace));
    for (const auto& rDefault : _oDefaults) {
        rSerializer.startElement(DWFString("Default"));
        rSerializer.addAttribute(DWFString("Extension"), rDefault.first);
        rSerializer.addAttribute(DWFString("ContentType"), rDefault.second);
        rSerializer.endElement();
    }
    for (const auto& rOverride : _oOverrides) {
        rSerializer.startElement(DWFString("Override"));
        rSerializer.addAttribute(DWFString("PartName"), rOverride.first);
        rSerializer.addAttribute(DWFString("ContentType"), rOverride.second);
        rSerializer.endElement();
    }
    rSerializer.endElement();
}

}  // namespace Parvane
