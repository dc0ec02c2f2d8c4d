#pragma once
// DWFXMLSerializable: the base of every package object written as XML, with the flags that
// choose the form it is written in.
#include "ostrel/String.h"
#include "ostrel/XMLSerializableBase.h"

namespace Parvane {

// An object that writes itself through the serializer. The flag word given to serializeXML
// chooses the form; a writer that does not handle the form passes the flags on to its
// children unchanged, so descriptor passes visit whole trees.
class DWFXMLSerializable : public Ostrel::DWFXMLSerializableBase {
public:
    // Bits of the serialization flag word.
    enum : unsigned int {
        eEPlotSection = 0x01,       // prefix "ePlot:"
        eEModelSection = 0x02,      // prefix "eModel:"
        eDataSection = 0x08,        // prefix "Data:"
        eSignatures = 0x10,         // prefix "Signatures:"
        eManifest = 0x100,          // the entry a manifest lists
        ePresentation = 0x200,      // a stored presentation document
        eDescriptor = 0x400,        // a section descriptor (prefixed element names)
        eObjectDefinition = 0x800,  // an object definition document
        eContent = 0x1000,          // a content document
        eSectionContent = 0x2000,   // the instances of one section
        eElementOpen = 0x10000      // the caller opened the element and will close it
    };

    explicit DWFXMLSerializable(const Ostrel::DWFString& zNamespace = Ostrel::DWFString())
        : Ostrel::DWFXMLSerializableBase(zNamespace) {}
    ~DWFXMLSerializable() override {}

    // The element prefix for nFlags: "ePlot:", "eModel:", "Data:" or "Signatures:" for the
    // section bits (first one set wins, in that order), else the object's own namespace when
    // it has one, else "dwf:".
    Ostrel::DWFString namespaceXML(unsigned int nFlags) const override;
};

}  // namespace Parvane
