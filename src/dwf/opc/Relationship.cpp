/*
 * Keeps one relationship, which points either at a target part held in memory or, after reading,
 * only at the Target text. targetUri refreshes the cached text from the part on every call, and
 * targetPartName resolves that text against the source uri unless the target is external.
 * parseAttributeList fills the fields from a parser's flat name/value list. serializeXML writes
 * the fields back, giving the relationship a lasting id the first time it has none.
 */
#include "dwf/opc/Relationship.h"

#include <cstring>

#include "dwf/opc/Part.h"
#include "dwf/opc/PartName.h"
#include "ostrel/Exception.h"

using namespace Ostrel;

namespace Parvane {

// Used when reading from XML: there is no target part, and the mode stays internal unless a
// TargetMode attribute says "External".
OPCRelationship::OPCRelationship() : _pTarget(nullptr), _eTargetMode(eInternal) {}

OPCRelationship::OPCRelationship(OPCPart* pTarget, const DWFString& zType, teTargetMode eTargetMode)
    : _pTarget(pTarget), _zType(zType), _eTargetMode(eTargetMode) {}

const DWFString& OPCRelationship::targetUri() {
    if (_pTarget != nullptr) {
        // The text is refreshed on every call so it follows the part's current uri. Without a
        // part, the text read from XML is returned unchanged.
        _zTargetUri = _pTarget->uri();
    }
    return _zTargetUri;
}

DWFString OPCRelationship::targetPartName(const DWFString& zSourceUri) {
    // An external target names no part, so it gets the empty text and is never resolved.
    if (_eTargetMode == eExternal) {
        return DWFString();
    }
    return OPCPartName::resolve(zSourceUri, targetUri());
}

void OPCRelationship::parseAttributeList(const char** ppAttributeList) {
    if (ppAttributeList == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No attributes provided",
                     "Parvane::OPCRelationship::parseAttributeList");
    }
    bool bTarget = false, bType = false, bMode = false, bId = false;
    // The list alternates name and value and ends at a null name, so the loop advances two entries
    // at a time.
    for (const char** pp = ppAttributeList; pp[0] != nullptr; pp += 2) {
        // A null value is read as empty text, so the field is still set and counted as seen.
        const char* zValue = pp[1] != nullptr ? pp[1] : "";
        // Each flag lets only the first occurrence count. With Target="a" then Target="b", the
        // target text stays "a".
        if (!bTarget && std::strcmp(pp[0], "Target") == 0) {
            bTarget = true;
            _zTargetUri = DWFString(zValue);
        } else if (!bType && std::strcmp(pp[0], "Type") == 0) {
            bType = true;
            _zType = DWFString(zValue);
        } else if (!bMode && std::strcmp(pp[0], "TargetMode") == 0) {
            bMode = true;
            // The match is exact: "external" or "EXTERNAL" leaves the relationship internal.
            _eTargetMode = std::strcmp(zValue, "External") == 0 ? eExternal : eInternal;
        } else if (!bId && std::strcmp(pp[0], "Id") == 0) {
            bId = true;
            _zId = DWFString(zValue);
        }
    }
}

void OPCRelationship::serializeXML(DWFXMLSerializer& rSerializer) {
    // Once assigned, the id is kept in _zId, so writing the relationship again repeats the same
    // id.
    if (_zId.empty()) {
        DWFString zId("_");
        zId.append(rSerializer.nextUUID(false));
        _zId = zId;
    }
    rSerializer.startElement(DWFString("Relationship"));
    // A relationship read from XML has no target part: its Target text is written back.
    rSerializer.addAttribute(DWFString("Target"), targetUri());
    if (_eTargetMode == eExternal) {
        rSerializer.addAttribute(DWFString("TargetMode"), DWFString("External"));
    }
    rSerializer.addAttribute(DWFString("Id"), _zId);
    rSerializer.addAttribute(DWFString("Type"), _zType);
    rSerializer.endElement();
}

}  // namespace Parvane
