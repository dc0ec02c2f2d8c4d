/*
 * Builds a caller's namespace declaration and refuses the prefixes the library keeps for itself.
 */
#include "dwf/package/XMLNamespace.h"

#include "dwf/package/XMLVocabulary.h"
#include "ostrel/Exception.h"

using namespace Ostrel;

namespace Parvane {

DWFXMLNamespace::DWFXMLNamespace(const DWFString& zPrefix, const DWFString& zURI)
    : DWFXMLNamespaceBase(zPrefix, zURI) {
    // Compared with their colons: the bare "dwf" of a declaration is a caller's own prefix.
    static const char* const kKnown[] = {DWFXMLVocabulary::Prefix::dwf, DWFXMLVocabulary::Prefix::ePlot,
                                         DWFXMLVocabulary::Prefix::eModel, DWFXMLVocabulary::Prefix::Data,
                                         DWFXMLVocabulary::Prefix::eCommon};
    // "Signatures:" is not in this list, so a caller may declare it.
    for (const char* zKnown : kKnown) {
        if (zPrefix == DWFString(zKnown)) {
            OSTREL_THROW(DWFInvalidArgumentException, u"Cannot provide a known DWF namespace to this method.",
                         "Parvane::DWFXMLNamespace::DWFXMLNamespace");
        }
    }
}

}  // namespace Parvane
