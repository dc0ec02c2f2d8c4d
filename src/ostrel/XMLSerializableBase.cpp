/*
 * Gives serializable objects a default addNamespace that always refuses with
 * DWFNotImplementedException; subclasses that support more namespaces override it.
 */
#include "ostrel/XMLSerializableBase.h"

#include "ostrel/Exception.h"

namespace Ostrel {

const DWFXMLNamespaceBase& DWFXMLSerializableBase::addNamespace(const DWFString&, const DWFString&) {
    OSTREL_THROW(DWFNotImplementedException, u"This serializable entity does not support additional namespaces.",
                  "Ostrel::DWFXMLSerializableBase::addNamespace");
}

}  // namespace Ostrel
