#pragma once
// DWFSegmentHandlerBuilder: which stream handlers a builder of segment structure hands out.
#include "dwf/mirrax/BOpcodeHandler.h"
#include "ostrel/Exception.h"

class TK_Close_Segment;
class TK_Open_Segment;
class TK_Referenced_Segment;

namespace Parvane {

// Hands out the handlers of the records that open, close, include and style segments. A caller
// fills the handler it gets and calls its serialize; the builder decides where the record goes
// (a model's W3D stream, a recorded scene). Who owns the handler is said by each builder. Every
// operation refuses by default with DWFNotImplementedException "Handler not available in this
// builder"; a builder overrides those it supports.
class DWFSegmentHandlerBuilder {
public:
    virtual ~DWFSegmentHandlerBuilder() {}

    virtual TK_Close_Segment* getCloseSegmentHandler() {
        _refuse("Parvane::DWFSegmentHandlerBuilder::getCloseSegmentHandler");
    }
    virtual TK_Open_Segment* getOpenSegmentHandler() {
        _refuse("Parvane::DWFSegmentHandlerBuilder::getOpenSegmentHandler");
    }
    virtual TK_Referenced_Segment* getIncludeSegmentHandler() {
        _refuse("Parvane::DWFSegmentHandlerBuilder::getIncludeSegmentHandler");
    }
    virtual TK_Referenced_Segment* getStyleSegmentHandler() {
        _refuse("Parvane::DWFSegmentHandlerBuilder::getStyleSegmentHandler");
    }

protected:
    DWFSegmentHandlerBuilder() {}

private:
    [[noreturn]] static void _refuse(const char* zFunction) {
        OSTREL_THROW(Ostrel::DWFNotImplementedException, u"Handler not available in this builder", zFunction);
    }
};

}  // namespace Parvane
