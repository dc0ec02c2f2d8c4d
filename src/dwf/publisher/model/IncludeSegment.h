#pragma once
// DWFIncludeSegment: geometry written once and referenced wherever the model uses it.
#include "dwf/publisher/model/Segment.h"

namespace Parvane {

// A segment named "?Include Library/" followed by its key, so it can be written at any point
// of the stream and referenced from anywhere (DWFSegment::include). Its published object is
// marked as an include definition, which is what include-by-key looks for. It has no parent
// object and is always opened with a name.
class DWFIncludeSegment : public DWFSegment {
public:
    DWFIncludeSegment(DWFSegmentHandlerBuilder& rSegmentBuilder, DWFGeometryHandlerBuilder& rGeometryBuilder,
                      DWFFeatureHandlerBuilder& rFeatureBuilder, DWFAttributeHandlerBuilder& rAttributeBuilder,
                      DWFPublishedObject::Factory& rFactory, bool bDefinedObjectMode = false);
    ~DWFIncludeSegment() override {}

    // Opens the segment under its key and marks its published object as an include
    // definition. Never references the published-edges style: bPublishEdges is ignored.
    void open(const Ostrel::DWFString& zName, bool bPublishEdges = false) override;
    // A null name raises DWFInvalidArgumentException "Include segments must be named".
    void open(const Ostrel::DWFString* pName = nullptr, bool bPublishEdges = false) override;

    // Refused: an include definition always becomes its own entity.
    void setContentEntity(DWFEntity* pEntity) override;
    void setContentObject(DWFObject* pObject) override;
};

}  // namespace Parvane
