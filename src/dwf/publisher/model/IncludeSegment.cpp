/*
 * Opens segments that serve as include definitions. The constructor sets the include-library
 * prefix and passes no parent object, so every name is opened under that prefix. Both open
 * overloads end in the same path, which forces edges off and marks the published object. Both
 * content setters always throw.
 */
#include "dwf/publisher/model/IncludeSegment.h"

#include "ostrel/Exception.h"

using namespace Ostrel;

namespace Parvane {

// The null passed to the base is the parent object, so an include segment never sits under another
// published object.
DWFIncludeSegment::DWFIncludeSegment(DWFSegmentHandlerBuilder& rSegmentBuilder,
                                     DWFGeometryHandlerBuilder& rGeometryBuilder,
                                     DWFFeatureHandlerBuilder& rFeatureBuilder,
                                     DWFAttributeHandlerBuilder& rAttributeBuilder,
                                     DWFPublishedObject::Factory& rFactory, bool bDefinedObjectMode)
    : DWFSegment(rSegmentBuilder, rGeometryBuilder, rFeatureBuilder, rAttributeBuilder, rFactory, nullptr,
                 bDefinedObjectMode) {
    _setNamePrefix(DWFString(kIncludeLibrary));
}

void DWFIncludeSegment::open(const DWFString& zName, bool /*bPublishEdges*/) {
    DWFSegment::open(zName, false);
    publishedObject()->setIncludeDefinition(true);
}

void DWFIncludeSegment::open(const DWFString* pName, bool bPublishEdges) {
    // Only this overload has a defaulted name, so a call to open() with no arguments lands here
    // and throws.
    if (pName == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"Include segments must be named",
                     "Parvane::DWFIncludeSegment::open");
    }
    // Delegating keeps both overloads on one path: whatever bPublishEdges says, the named open
    // passes false to the base.
    open(*pName, bPublishEdges);
}

void DWFIncludeSegment::setContentEntity(DWFEntity* /*pEntity*/) {
    // Thrown before the argument is looked at, so no entity is ever stored for an include segment.
    OSTREL_THROW(DWFNotImplementedException, u"This method is not implemented yet.",
                 "Parvane::DWFIncludeSegment::setContentEntity");
}

void DWFIncludeSegment::setContentObject(DWFObject* /*pObject*/) {
    OSTREL_THROW(DWFNotImplementedException, u"This method is not implemented yet.",
                 "Parvane::DWFIncludeSegment::setContentObject");
}

}  // namespace Parvane
