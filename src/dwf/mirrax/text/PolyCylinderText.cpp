// Text form of the poly-cylinder record: not available yet.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/PolyCylinder.h"

TK_Status TK_PolyCylinder::ReadHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_PolyCylinder::WriteHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
