#pragma once
// DWFXXML: the fixed names of a DWFx package and the table between resource roles and
// relationship types.
#include "ostrel/String.h"

namespace Parvane {

// The host of the DWFx namespaces: one project setting, a neutral placeholder until a
// deployment settles it. Packages from other writers match only when it equals their host.
#define PARVANE_DWFX_HOST "http://schemas.kestrin.invalid"

// Relationship types are the relationships namespace followed by one name.
#define PARVANE_DWFX_RELATIONSHIP(zName) PARVANE_DWFX_HOST "/dwfx/2007/relationships/" zName

struct DWFXXML {
    // The namespace every DWFx relationship type starts with.
    static constexpr const char* kRelationshipsNamespace = PARVANE_DWFX_RELATIONSHIP("");
    // The namespace of the document sequence's root element.
    static constexpr const char* kDocumentNamespace = PARVANE_DWFX_HOST "/dwfx/2006/11";

    // Relationship types of the package structure.
    static constexpr const char* kDocumentRelationshipType = PARVANE_DWFX_RELATIONSHIP("document");
    static constexpr const char* kContentRelationshipType = PARVANE_DWFX_RELATIONSHIP("content");
    static constexpr const char* kDocumentPresentationsRelationshipType =
        PARVANE_DWFX_RELATIONSHIP("documentpresentations");
    static constexpr const char* kSectionRelationshipType = PARVANE_DWFX_RELATIONSHIP("section");
    static constexpr const char* kDocumentSequenceRelationshipType = PARVANE_DWFX_RELATIONSHIP("documentsequence");
    static constexpr const char* kRequiredResourceRelationshipType = PARVANE_DWFX_RELATIONSHIP("requiredresource");
    static constexpr const char* kDWFPropertiesRelationshipType = PARVANE_DWFX_RELATIONSHIP("dwfproperties");
    static constexpr const char* kCustomPropertiesRelationshipType = PARVANE_DWFX_RELATIONSHIP("customproperties");

    // Element and attribute names of the DWFx parts.
    static constexpr const char* kDWFDocumentSequence = "DWFDocumentSequence";
    static constexpr const char* kManifestReference = "ManifestReference";
    static constexpr const char* kSource = "Source";
    static constexpr const char* kDWFProperties = "DWFProperties";
    static constexpr const char* kProperty = "Property";
    // A fixed-page canvas whose Name starts with this holds a package resource.
    static constexpr const char* kResourceCanvasPrefix = "dwfresource_";
    // The set id of the DWF properties.
    static constexpr const char* kDWFPropertySetID = "6B241FB6-E174-4B01-9685-60381F320DA7";
    // Fixed-page names.
    static constexpr const char* kCanvas = "Canvas";
    static constexpr const char* kName = "Name";

    // The full relationship type of a resource role, or the role of a full relationship type;
    // null when the text is neither (the null text included). The table is made on first use,
    // once for the process, safely from any thread.
    static const Ostrel::DWFString* lookup(const Ostrel::DWFString& zText);
    static const Ostrel::DWFString* lookup(const Ostrel::DWFWChar* zText);

    // Makes the table on first call and answers it afterwards.
    // DWFMemoryException "Failed to allocate object".
    static void _Build();
};

#undef PARVANE_DWFX_RELATIONSHIP

}  // namespace Parvane
