// Text form of the point, line and bounding records: not available yet.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/GeometryRecords.h"

TK_Status TK_Bounding::ReadHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_Bounding::WriteHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_Point::ReadHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_Point::WriteHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_Line::ReadHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_Line::WriteHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_Infinite_Line::ReadHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_Infinite_Line::WriteHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_Polypoint::ReadHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_Polypoint::WriteHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
