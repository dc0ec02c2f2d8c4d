// Text form of the text font record: not available yet.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/TextFontRecords.h"

TK_Status TK_Text_Font::ReadHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_Text_Font::WriteHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
