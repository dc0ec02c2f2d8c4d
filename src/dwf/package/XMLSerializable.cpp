/*
 * Chooses the element prefix from the section bits of a flag word.
 */
#include "dwf/package/XMLSerializable.h"

#include "dwf/package/XMLVocabulary.h"

using namespace Ostrel;

namespace Parvane {

// Example: flags 0x0A (eEModelSection with eDataSection) return "eModel:" because that bit is
// tested before eDataSection. Flags 0x400 alone fall through to the default namespace, or to
// "dwf:" when that namespace is empty.
DWFString DWFXMLSerializable::namespaceXML(unsigned int nFlags) const {
    if (nFlags & eEPlotSection) {
        return DWFString(DWFXMLVocabulary::Prefix::ePlot);
    }
    if (nFlags & eEModelSection) {
        return DWFString(DWFXMLVocabulary::Prefix::eModel);
    }
    if (nFlags & eDataSection) {
        return DWFString(DWFXMLVocabulary::Prefix::Data);
    }
    if (nFlags & eSignatures) {
        return DWFString(DWFXMLVocabulary::Prefix::Signatures);
    }
    if (!_zDefaultNamespace.empty()) {
        return _zDefaultNamespace;
    }
    return DWFString(DWFXMLVocabulary::Prefix::dwf);
}

}  // namespace Parvane
