#pragma once
// DWFPublisher: what a publishable drives when it is published.
#include "dwf/publisher/PublishedObject.h"

namespace Parvane {

class DWFEmbeddedFontVisitor;
class DWFPropertyVisitor;
class DWFPublishable;

// A publishable calls preprocess with itself, hands its published objects to the object
// visitor (and, for defined objects, its properties to the property visitor), its embedded
// fonts to the font visitor, and calls postprocess; publish then writes whatever the
// publisher assembled. The visitors belong to the publisher.
class DWFPublisher {
public:
    virtual ~DWFPublisher() {}

    // Writes what was published.
    virtual void publish() = 0;
    // Each may be null when the publisher has no visitor of that kind.
    virtual DWFPublishedObject::Visitor* getPublishedObjectVisitor() = 0;
    virtual DWFPropertyVisitor* getPropertyVisitor() = 0;
    virtual DWFEmbeddedFontVisitor* getEmbeddedFontVisitor() = 0;
    // Before and after the publishable's objects and fonts are visited.
    virtual void preprocess(DWFPublishable* pPublishable) = 0;
    virtual void postprocess(DWFPublishable* pPublishable) = 0;
};

}  // namespace Parvane
