// The presentation operations of the element builder, kept with the presentation classes so
// that the package classes need not know them.
#include <new>

#include "dwf/package/reader/XMLElementBuilder.h"
#include "dwf/presentation/ContentPresentation.h"
#include "dwf/presentation/ContentPresentationModelViewNode.h"
#include "dwf/presentation/ContentPresentationNode.h"
#include "dwf/presentation/ContentPresentationReferenceNode.h"
#include "dwf/presentation/ContentPresentationResource.h"
#include "dwf/presentation/ContentPresentationView.h"
#include "dwf/presentation/PackageContentPresentations.h"
#include "dwf/presentation/PropertyReference.h"

namespace Parvane {

// Each builder allocates with nothrow new, so a failed allocation hands _build a null pointer
// instead of throwing std::bad_alloc. The attribute list is passed to _build alongside the
// pointer, and the method returns what _build returns.
DWFContentPresentationResource* DWFXMLElementBuilder::buildContentPresentationResource(
    const char** ppAttributeList, DWFPackageReader* pPackageReader) {
    return _build(new (std::nothrow) DWFContentPresentationResource(pPackageReader), ppAttributeList);
}

// Presentations, views, property references and nodes take no package reader; only the resource
// and the package presentations are bound to one.
DWFContentPresentation* DWFXMLElementBuilder::buildContentPresentation(const char** ppAttributeList) {
    return _build(new (std::nothrow) DWFContentPresentation(), ppAttributeList);
}

DWFContentPresentationView* DWFXMLElementBuilder::buildContentPresentationView(const char** ppAttributeList) {
    return _build(new (std::nothrow) DWFContentPresentationView(), ppAttributeList);
}

DWFPropertyReference* DWFXMLElementBuilder::buildPropertyReference(const char** ppAttributeList) {
    // The reference starts with an empty id. A parsed "id" attribute replaces it; otherwise
    // serializeXML assigns one when the reference is first written.
    return _build(new (std::nothrow) DWFPropertyReference(), ppAttributeList);
}

DWFContentPresentationNode* DWFXMLElementBuilder::buildContentPresentationNode(const char** ppAttributeList) {
    return _build(new (std::nothrow) DWFContentPresentationNode(), ppAttributeList);
}

DWFContentPresentationReferenceNode* DWFXMLElementBuilder::buildContentPresentationReferenceNode(
    const char** ppAttributeList) {
    return _build(new (std::nothrow) DWFContentPresentationReferenceNode(), ppAttributeList);
}

DWFContentPresentationModelViewNode* DWFXMLElementBuilder::buildContentPresentationModelViewNode(
    const char** ppAttributeList) {
    return _build(new (std::nothrow) DWFContentPresentationModelViewNode(), ppAttributeList);
}

DWFPackageContentPresentations* DWFXMLElementBuilder::buildPackageContentPresentations(
    const char** ppAttributeList, DWFPackageReader* pPackageReader) {
    // The package reader, not owned, is what a later load uses to open the member named by the
    // href that parseAttributeList reads.
    return _build(new (std::nothrow) DWFPackageContentPresentations(pPackageReader), ppAttributeList);
}

}  // namespace Parvane
