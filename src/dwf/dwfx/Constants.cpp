/*
 * Builds one two-way table between DWFx resource roles and full relationship types, and answers
 * lookups in it. makeTable turns each pair of kRoles into two entries of one map: role to type,
 * and type back to role. The type is the relationships namespace with the pair's name appended.
 * table() keeps the map as a function-local static, so whichever of _Build or a lookup runs first
 * builds it, and every later call reads that same map.
 */
#include "dwf/dwfx/Constants.h"

#include <map>
#include <new>

#include "ostrel/Exception.h"

using namespace Ostrel;

namespace Parvane {

namespace {

// Resource roles and the names of their relationship types.
const char* const kRoles[][2] = {
    {"2d streaming graphics", "graphics2dresource"},
    {"3d streaming graphics", "3dstreaminggraphicsresource"},
    {"descriptor", "descriptorresource"},
    {"thumbnail", "thumbnailresource"},
    {"2d vector overlay", "2dvectoroverlayresource"},
    {"2d vector markup", "2dvectormarkupresource"},
    {"RML markup", "RMLmarkupresource"},
    {"preview", "previewresource"},
    {"overlay preview", "overlaypreviewresource"},
    {"markup preview", "markuppreviewresource"},
    {"raster overlay", "rasteroverlayresource"},
    {"raster markup", "rastermarkupresource"},
    {"font", "fontresource"},
    {"metadata", "metadataresource"},
    {"object definition", "objectdefinitionresource"},
    {"markup object definition", "markupobjectdefinitionresource"},
    {"texture", "textureresource"},
    {"content presentation", "contentpresentationresource"},
    {"markup content presentation", "markupcontentpresentationresource"},
    {"animation", "animationresource"},
    {"note", "noteresource"},
    {"3D markup graphics", "3Dmarkupgraphicsresource"},
    {"content definition", "contentdefinitionresource"},
    {"icon", "iconresource"},
    {"observation mesh", "observationmeshresource"},
    {"geographic coordinate system", "geographiccoordinatesystemresource"},
    {"2d graphics extension", "graphics2dextensionresource"},
    {"2d graphics dictionary", "graphics2ddictionaryresource"},
    {"raster reference", "rasterreferenceresource"},
};

typedef std::map<DWFString, DWFString> tTable;

tTable makeTable() {
    try {
        tTable oTable;
        for (const auto& rPair : kRoles) {
            DWFString zType(DWFXXML::kRelationshipsNamespace);
            zType.append(rPair[1]);
            const DWFString zRole(rPair[0]);
            // Both directions share the map. For example, "font" maps to the namespace followed by
            // "fontresource", and that full text maps back to "font".
            oTable[zRole] = zType;
            oTable[zType] = zRole;
        }
        return oTable;
    } catch (const std::bad_alloc&) {
        // Only an allocation failure becomes DWFMemoryException; any other exception passes
        // through unchanged.
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate object", "Parvane::DWFXXML::_Build");
    }
}

// Made once, on first use; initialising a function-local static is safe against a second
// thread asking at the same time. It is released at process exit.
const tTable& table() {
    static const tTable oTable = makeTable();
    return oTable;
}

}  // namespace

void DWFXXML::_Build() { table(); }

const DWFString* DWFXXML::lookup(const DWFString& zText) {
    const tTable& rTable = table();
    auto it = rTable.find(zText);
    // The pointer refers into the static table, not into zText, so it stays valid after the call
    // even when the key was a temporary.
    return it == rTable.end() ? nullptr : &it->second;
}

const DWFString* DWFXXML::lookup(const DWFWChar* zText) {
    if (zText == nullptr) {
        return nullptr;
    }
    // The wide text is converted to a DWFString and looked up as-is.
    return lookup(DWFString(zText));
}

}  // namespace Parvane
