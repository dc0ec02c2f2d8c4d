#pragma once
// Fixed texts of the Open Packaging Conventions.

namespace Parvane {

struct OPCXML {
    // Namespace of a relationships part's root element.
    static constexpr const char* kRelationshipsNamespace =
        "http://schemas.openxmlformats.org/package/2006/relationships";
    // Namespace of the content-types part's root element.
    static constexpr const char* kContentTypesNamespace =
        "http://schemas.openxmlformats.org/package/2006/content-types";
    // Namespaces of the core-properties part.
    static constexpr const char* kCorePropertiesNamespace =
        "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
    static constexpr const char* kDublinCoreNamespace = "http://purl.org/dc/elements/1.1/";
    static constexpr const char* kDublinCoreTermsNamespace = "http://purl.org/dc/terms/";
    static constexpr const char* kSchemaInstanceNamespace = "http://www.w3.org/2001/XMLSchema-instance";

    // Relationship types of the package's own parts.
    static constexpr const char* kCorePropertiesRelationshipType =
        "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
    static constexpr const char* kThumbnailRelationshipType =
        "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail";

    // Content types of the package's own parts.
    static constexpr const char* kCorePropertiesContentType =
        "application/vnd.openxmlformats-package.core-properties+xml";
    static constexpr const char* kRelationshipsContentType =
        "application/vnd.openxmlformats-package.relationships+xml";
};

}  // namespace Parvane
