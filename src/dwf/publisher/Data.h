#pragma once
// DWFData: a publishable data section, without graphics.
#include "dwf/publisher/PublishableSection.h"

namespace Parvane {

// Becomes a section of type "com.velmora.dwf.Data" (version 1.0) holding the data's own
// resources and properties; it has no stream of its own.
class DWFData : public DWFPublishableSection {
public:
    static constexpr const char* kType = "com.velmora.dwf.Data";

    DWFData(const Ostrel::DWFString& zTitle, const Ostrel::DWFString& zSourceProvider = Ostrel::DWFString(),
            const Ostrel::DWFString& zSourceObjectID = Ostrel::DWFString(),
            const Ostrel::DWFString& zSourceHRef = Ostrel::DWFString(),
            const Ostrel::DWFString& zLabel = Ostrel::DWFString());
    ~DWFData() override {}

    // "text/xml".
    const Ostrel::DWFString& getMIMEType() override { return _zMIMEType; }
    // None: a data section carries no stream.
    Ostrel::DWFInputStream* getInputStream() override { return nullptr; }
    double getVersion() const override { return 1.0; }
    // Preprocess, then postprocess.
    void publish(DWFPublisher& rPublisher) override;

private:
    Ostrel::DWFString _zMIMEType;
};

}  // namespace Parvane
