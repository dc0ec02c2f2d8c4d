#pragma once
// OPCContentTypes: the "[Content_Types].xml" part of a package.
#include <map>

#include "dwf/opc/Part.h"
#include "ostrel/String.h"

namespace Parvane {

// Content types by file extension (defaults) and by part name (overrides), each key once.
// Written in code-unit order of the keys; there is no reader of this part.
class OPCContentTypes : public OPCXMLPart {
public:
    // Path "/", name "[Content_Types].xml".
    OPCContentTypes();
    ~OPCContentTypes() override {}

    // Adds a default for the extension (without the dot). For a known extension nothing
    // changes and the answer says whether the stored type is the one given.
    bool addDefault(const Ostrel::DWFString& zExtension, const Ostrel::DWFString& zContentType);
    // Adds an override for the part name; false, changing nothing, when it has one already.
    bool addOverride(const Ostrel::DWFString& zPartName, const Ostrel::DWFString& zContentType);
    // The default for the extension, or empty text.
    Ostrel::DWFString defaultContentType(const Ostrel::DWFString& zExtension) const;
    // The override for the part name, else the default for the text after its last '.'
    // (when that '.' is not the last character), else empty text.
    Ostrel::DWFString partContentType(const Ostrel::DWFString& zPartName) const;

    // "Types" with every "Default", then every "Override".
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer) override;

private:
    std::map<Ostrel::DWFString, Ostrel::DWFString> _oDefaults;
    std::map<Ostrel::DWFString, Ostrel::DWFString> _oOverrides;
};

}  // namespace Parvane
