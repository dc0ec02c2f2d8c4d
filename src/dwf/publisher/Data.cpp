/*
 * Builds a data section that hands its type constant to the section base, fixes its MIME type, and
 * publishes by having the publisher preprocess then postprocess it.
 */
#include "dwf/publisher/Data.h"

#include "dwf/publisher/Publisher.h"

using namespace Ostrel;

namespace Parvane {

DWFData::DWFData(const DWFString& zTitle, const DWFString& zSourceProvider, const DWFString& zSourceObjectID,
                 const DWFString& zSourceHRef, const DWFString& zLabel)
    : DWFPublishableSection(DWFString(kType), zTitle, zSourceProvider, zSourceObjectID, zSourceHRef, zLabel),
      _zMIMEType("text/xml") {}

void DWFData::publish(DWFPublisher& rPublisher) {
    rPublisher.preprocess(this);
    rPublisher.postprocess(this);
}

}  // namespace Parvane
