#pragma once
// DWFPublishable and DWFPublishableResource: what a publisher can turn into package content.
#include "ostrel/Core.h"
#include "ostrel/InputStream.h"
#include "ostrel/String.h"

namespace Parvane {

// Anything a publisher can publish: it names its MIME type and serves its bytes.
class DWFPublishable : virtual public Ostrel::OstrelMemory {
public:
    virtual ~DWFPublishable() {}

    // The MIME type of the bytes getInputStream serves.
    virtual const Ostrel::DWFString& getMIMEType() = 0;
    // A new stream over the publishable's bytes; the caller owns it.
    virtual Ostrel::DWFInputStream* getInputStream() = 0;

protected:
    DWFPublishable() {}
};

// A publishable that a publishable section carries as an extra resource (images, textures).
class DWFPublishableResource : public DWFPublishable {
public:
    ~DWFPublishableResource() override {}

protected:
    DWFPublishableResource() {}
};

}  // namespace Parvane
