#pragma once
// DWFFeatureHandlerBuilder: which stream handlers a builder of textures hands out.
#include "dwf/mirrax/BOpcodeHandler.h"
#include "ostrel/Exception.h"

class TK_Matrix;
class TK_Texture;

namespace Parvane {

// Hands out the handlers of texture definitions and texture matrices. A caller fills the
// handler it gets and calls its serialize; the builder decides where the record goes (a model's
// W3D stream, a recorded scene). Who owns the handler is said by each builder. Every operation
// refuses by default with DWFNotImplementedException "Handler not available in this builder"; a
// builder overrides those it supports.
class DWFFeatureHandlerBuilder {
public:
    virtual ~DWFFeatureHandlerBuilder() {}

    virtual TK_Texture* getTextureHandler() {
        _refuse("Parvane::DWFFeatureHandlerBuilder::getTextureHandler");
    }
    virtual TK_Matrix* getTextureMatrixHandler() {
        _refuse("Parvane::DWFFeatureHandlerBuilder::getTextureMatrixHandler");
    }

protected:
    DWFFeatureHandlerBuilder() {}

private:
    [[noreturn]] static void _refuse(const char* zFunction) {
        OSTREL_THROW(Ostrel::DWFNotImplementedException, u"Handler not available in this builder", zFunction);
    }
};

}  // namespace Parvane
