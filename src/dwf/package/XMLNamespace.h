#pragma once
// DWFXMLNamespace: a namespace declaration that documents, nodes and properties carry for
// attributes of their own.
#include "ostrel/String.h"
#include "ostrel/XMLNamespaceBase.h"

namespace Parvane {

// A (prefix, URI) pair declared by a caller. The package library's own prefixes belong to
// the library and cannot be declared again through this class.
class DWFXMLNamespace : public Ostrel::DWFXMLNamespaceBase {
public:
    // Both texts are required ("The full namespace definition must be provided."); the
    // prefixes "dwf:", "ePlot:", "eModel:", "Data:" and "eCommon:" are refused with
    // "Cannot provide a known DWF namespace to this method." (both DWFInvalidArgumentException).
    DWFXMLNamespace(const Ostrel::DWFString& zPrefix, const Ostrel::DWFString& zURI);
    ~DWFXMLNamespace() override {}
};

}  // namespace Parvane
