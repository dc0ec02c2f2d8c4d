// Text form of the text record: not available yet.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/TextRecords.h"

TK_Status TK_Text::ReadHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_Text::WriteHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
