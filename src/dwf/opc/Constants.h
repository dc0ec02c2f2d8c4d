#pragma once
// Fixed texts of the Open Packaging Conventions.

namespace Parvane {

struct OPCXML {
    // Namespace of a relationships part's root element.
    static constexpr const char* kRelationshipsNamespace =
        "http://schemas.openxmlformats.org/package/2006/relationships";
};

}  // namespace Parvane
