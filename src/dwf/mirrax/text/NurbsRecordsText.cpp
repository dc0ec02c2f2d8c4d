// Text form of the NURBS records: not available yet.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/NurbsRecords.h"

TK_Status TK_NURBS_Curve::ReadHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_NURBS_Curve::WriteHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_NURBS_Surface::ReadHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_NURBS_Surface::WriteHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status HT_NURBS_Trim::ReadHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status HT_NURBS_Trim::WriteHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status HT_NURBS_Trim::read_collection_ascii(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status HT_NURBS_Trim::write_collection_ascii(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
