// The package operations of the element builder.
#include "dwf/package/reader/XMLElementBuilder.h"

#include <new>

#include "dwf/package/Bookmark.h"
#include "dwf/package/Class.h"
#include "dwf/package/Content.h"
#include "dwf/package/CoordinateSystem.h"
#include "dwf/package/DefinedObject.h"
#include "dwf/package/Dependency.h"
#include "dwf/package/Entity.h"
#include "dwf/package/Feature.h"
#include "dwf/package/FontResource.h"
#include "dwf/package/GraphicResource.h"
#include "dwf/package/Group.h"
#include "dwf/package/ImageResource.h"
#include "dwf/package/Instance.h"
#include "dwf/package/Interface.h"
#include "dwf/package/Object.h"
#include "dwf/package/Paper.h"
#include "dwf/package/Property.h"
#include "dwf/package/PropertySet.h"
#include "dwf/package/Resource.h"
#include "dwf/package/ResourceRelationship.h"
#include "dwf/package/SectionContentResource.h"
#include "dwf/package/SignatureResource.h"
#include "dwf/package/Source.h"
#include "dwf/package/Units.h"
#include "ostrel/Exception.h"

using namespace Ostrel;

namespace Parvane {

// The builder holds no data of its own; the virtual destructor lets a derived builder, which a
// section may set on its reader, be deleted through this base.
DWFXMLElementBuilder::~DWFXMLElementBuilder() {}

// Every build operation passes its new (std::nothrow) result here, so a failed allocation arrives
// as null rather than as std::bad_alloc. This turns it into a DWFMemoryException before _build
// would call parseAttributeList on a null pointer. The context names _build because that is the
// only caller.
void DWFXMLElementBuilder::_checkAllocation(const void* pObject) {
    if (pObject == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate DWFXMLBuildable object",
                     "Parvane::DWFXMLElementBuilder::_build");
    }
}

// The resource gets the package reader in its constructor, so it is bound to the package it came
// from before it reads its attributes. The caller owns the result; if parsing raises, _build
// deletes it and rethrows.
DWFResource* DWFXMLElementBuilder::buildResource(const char** ppAttributeList, DWFPackageReader* pPackageReader) {
    return _build(new (std::nothrow) DWFResource(pPackageReader), ppAttributeList);
}

// Same path as buildResource with the font type. A derived builder can override this operation
// alone to make its own subclass.
DWFFontResource* DWFXMLElementBuilder::buildFontResource(const char** ppAttributeList,
                                                         DWFPackageReader* pPackageReader) {
    return _build(new (std::nothrow) DWFFontResource(pPackageReader), ppAttributeList);
}

DWFImageResource* DWFXMLElementBuilder::buildImageResource(const char** ppAttributeList,
                                                           DWFPackageReader* pPackageReader) {
    return _build(new (std::nothrow) DWFImageResource(pPackageReader), ppAttributeList);
}

DWFGraphicResource* DWFXMLElementBuilder::buildGraphicResource(const char** ppAttributeList,
                                                               DWFPackageReader* pPackageReader) {
    return _build(new (std::nothrow) DWFGraphicResource(pPackageReader), ppAttributeList);
}

// The section descriptor reader asks for this type instead of a plain resource when its kind marks
// a content definition as section content.
DWFSectionContentResource* DWFXMLElementBuilder::buildSectionContentResource(const char** ppAttributeList,
                                                                             DWFPackageReader* pPackageReader) {
    return _build(new (std::nothrow) DWFSectionContentResource(pPackageReader), ppAttributeList);
}

DWFSignatureResource* DWFXMLElementBuilder::buildSignatureResource(const char** ppAttributeList,
                                                                   DWFPackageReader* pPackageReader) {
    return _build(new (std::nothrow) DWFSignatureResource(pPackageReader), ppAttributeList);
}

// A bookmark is not bound to a reader. The descriptor reader calls this once per bookmark element
// and links each new bookmark under the one open above it.
DWFBookmark* DWFXMLElementBuilder::buildBookmark(const char** ppAttributeList) {
    return _build(new (std::nothrow) DWFBookmark(), ppAttributeList);
}

DWFDefinedObject* DWFXMLElementBuilder::buildDefinedObject(const char** ppAttributeList) {
    return _build(new (std::nothrow) DWFDefinedObject(), ppAttributeList);
}

// nSequence goes to the constructor, so the instance already has its sequence number when
// parseAttributeList runs.
DWFDefinedObjectInstance* DWFXMLElementBuilder::buildDefinedObjectInstance(const char** ppAttributeList,
                                                                           unsigned long nSequence) {
    return _build(new (std::nothrow) DWFDefinedObjectInstance(nSequence), ppAttributeList);
}

DWFDependency* DWFXMLElementBuilder::buildDependency(const char** ppAttributeList) {
    return _build(new (std::nothrow) DWFDependency(), ppAttributeList);
}

DWFInterface* DWFXMLElementBuilder::buildInterface(const char** ppAttributeList) {
    return _build(new (std::nothrow) DWFInterface(), ppAttributeList);
}

// A list such as {"name", "A4", nullptr} is read in name and value pairs until the null name.
DWFPaper* DWFXMLElementBuilder::buildPaper(const char** ppAttributeList) {
    return _build(new (std::nothrow) DWFPaper(), ppAttributeList);
}

DWFProperty* DWFXMLElementBuilder::buildProperty(const char** ppAttributeList) {
    return _build(new (std::nothrow) DWFProperty(), ppAttributeList);
}

DWFSource* DWFXMLElementBuilder::buildSource(const char** ppAttributeList) {
    return _build(new (std::nothrow) DWFSource(), ppAttributeList);
}

DWFUnits* DWFXMLElementBuilder::buildUnits(const char** ppAttributeList) {
    return _build(new (std::nothrow) DWFUnits(), ppAttributeList);
}

DWFContent* DWFXMLElementBuilder::buildContent(const char** ppAttributeList, DWFPackageReader* pPackageReader) {
    return _build(new (std::nothrow) DWFContent(pPackageReader), ppAttributeList);
}

// This uses the three-argument _build, so the class can append to rUnresolved whatever references
// it cannot resolve yet. The caller keeps that list and resolves it later.
DWFClass* DWFXMLElementBuilder::buildClass(const char** ppAttributeList, tUnresolvedList& rUnresolved) {
    return _build(new (std::nothrow) DWFClass(), ppAttributeList, rUnresolved);
}

DWFFeature* DWFXMLElementBuilder::buildFeature(const char** ppAttributeList, tUnresolvedList& rUnresolved) {
    return _build(new (std::nothrow) DWFFeature(), ppAttributeList, rUnresolved);
}

DWFEntity* DWFXMLElementBuilder::buildEntity(const char** ppAttributeList, tUnresolvedList& rUnresolved) {
    return _build(new (std::nothrow) DWFEntity(), ppAttributeList, rUnresolved);
}

DWFObject* DWFXMLElementBuilder::buildObject(const char** ppAttributeList, tUnresolvedList& rUnresolved) {
    return _build(new (std::nothrow) DWFObject(), ppAttributeList, rUnresolved);
}

// Same path as buildClass: the group records its open references in the caller's rUnresolved.
DWFGroup* DWFXMLElementBuilder::buildGroup(const char** ppAttributeList, tUnresolvedList& rUnresolved) {
    return _build(new (std::nothrow) DWFGroup(), ppAttributeList, rUnresolved);
}

DWFPropertySet* DWFXMLElementBuilder::buildPropertySet(const char** ppAttributeList, tUnresolvedList& rUnresolved) {
    return _build(new (std::nothrow) DWFPropertySet(), ppAttributeList, rUnresolved);
}

// Unlike the other content elements, an instance is built with the two-argument _build and records
// nothing in an unresolved list.
DWFInstance* DWFXMLElementBuilder::buildInstance(const char** ppAttributeList) {
    return _build(new (std::nothrow) DWFInstance(), ppAttributeList);
}

// The descriptor reader keeps a pointer to the coordinate system while the current resource holds
// it.
DWFCoordinateSystem* DWFXMLElementBuilder::buildCoordinateSystem(const char** ppAttributeList) {
    return _build(new (std::nothrow) DWFCoordinateSystem(), ppAttributeList);
}

// The package reader is accepted only to match the other resource operations and is ignored. The
// relationship is built with its default constructor.
DWFResourceRelationship* DWFXMLElementBuilder::buildResourceRelationship(const char** ppAttributeList,
                                                                         DWFPackageReader* /*pPackageReader*/) {
    return _build(new (std::nothrow) DWFResourceRelationship(), ppAttributeList);
}

}  // namespace Parvane
