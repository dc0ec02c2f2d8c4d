/*
 * Maps a unit code to its name, or takes the name read from a Units element, and writes it back
 * under the prefix of the flags.
 */
#include "dwf/package/Units.h"

#include "dwf/package/XMLVocabulary.h"
#include "dwf/package/utility/AttributeList.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

DWFUnits::DWFUnits(int nUnitCode) {
    static const DWFWChar* const kNames[] = {u"mm", u"cm", u"m", u"in", u"ft"};
    // The range check keeps the index inside the table: code 3 gives "in", while 5 or -1 leaves
    // _zType empty.
    if (nUnitCode >= 0 && nUnitCode < 5) {
        _zType = kNames[nUnitCode];
    }
}

// A type already set is replaced only when the list contains a "type" attribute.
void DWFUnits::parseAttributeList(const char** ppAttributeList) {
    const DWFAttributeList oAttributes(ppAttributeList, DWFAttributeList::ePackagePrefixes);
    if (const char* z = oAttributes.find(DWFXMLVocabulary::Attribute::type)) {
        _zType = DWFAttributeList::Text(z);
    }
}

void DWFUnits::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    rSerializer.startElement(DWFXMLVocabulary::Element::Units, namespaceXML(nFlags));
    rSerializer.addAttribute(DWFXMLVocabulary::Attribute::type, _zType);
    rSerializer.endElement();
}

}  // namespace Parvane
