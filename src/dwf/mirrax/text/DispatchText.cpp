// Text form of the dispatcher; stands in until the text form is written.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/DispatchHandlers.h"

StreamStatus TK_Default::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
