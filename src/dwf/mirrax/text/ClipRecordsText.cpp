// Text form of the clip records: not available yet.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/ClipRecords.h"

TK_Status TK_Clip_Rectangle::ReadHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_Clip_Rectangle::WriteHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_Clip_Region::ReadHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_Clip_Region::WriteHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
