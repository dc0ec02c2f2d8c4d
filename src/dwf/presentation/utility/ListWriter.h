#pragma once
// How every presentation container writes its list element.
#include <cstddef>

#include "dwf/package/XMLSerializable.h"
#include "ostrel/String.h"
#include "ostrel/XMLSerializer.h"

namespace Parvane {

// Starts the list element zElement when the presentation form is asked for; true when started.
inline bool DWFStartList(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags, const DWFXMLSerializable& rWriter,
                         const char* zElement) {
    if ((nFlags & DWFXMLSerializable::ePresentation) == 0) {
        return false;
    }
    const Ostrel::DWFString zPrefix =
        (nFlags & DWFXMLSerializable::eDescriptor) ? rWriter.namespaceXML(nFlags) : Ostrel::DWFString();
    rSerializer.startElement(zElement, zPrefix);
    return true;
}

// Writes the list element zElement around every element of a container, or, without the
// presentation form, hands the call to every element unchanged (the path by which descriptor
// passes visit whole trees). An empty list writes nothing. The list element carries a prefix
// only when the descriptor form is asked for as well.
template <class F>
void DWFWriteList(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags, const DWFXMLSerializable& rWriter,
                  const char* zElement, std::size_t nCount, F fElement) {
    if (nCount == 0) {
        return;
    }
    const bool bElement = DWFStartList(rSerializer, nFlags, rWriter, zElement);
    for (std::size_t i = 0; i < nCount; ++i) {
        fElement(i)->serializeXML(rSerializer, nFlags);
    }
    if (bElement) {
        rSerializer.endElement();
    }
}

}  // namespace Parvane
