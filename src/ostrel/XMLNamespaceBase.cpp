/*
 * Holds a namespace prefix and URI, and refuses to construct when either one is empty.
 */
#include "ostrel/XMLNamespaceBase.h"

#include "ostrel/Exception.h"

namespace Ostrel {

DWFXMLNamespaceBase::DWFXMLNamespaceBase(const DWFString& zPrefix, const DWFString& zXMLNS)
    : _zPrefix(zPrefix), _zXMLNS(zXMLNS) {
    // The check runs after the members are copied, but a throw here means the object never exists.
    if (_zPrefix.chars() == 0 || _zXMLNS.chars() == 0) {
        OSTREL_THROW(DWFInvalidArgumentException, u"The full namespace definition must be provided.",
                      "Ostrel::DWFXMLNamespaceBase::DWFXMLNamespaceBase");
    }
}

}  // namespace Ostrel
