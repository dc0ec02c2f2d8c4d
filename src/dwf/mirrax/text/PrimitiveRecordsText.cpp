// Text form of the conic and solid primitives: not available yet.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/PrimitiveRecords.h"

TK_Status TK_Circle::ReadHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_Circle::WriteHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_Ellipse::ReadHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_Ellipse::WriteHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_Sphere::ReadHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_Sphere::WriteHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_Cylinder::ReadHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_Cylinder::WriteHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_Grid::ReadHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_Grid::WriteHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
