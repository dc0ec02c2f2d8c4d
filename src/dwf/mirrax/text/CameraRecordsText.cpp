// Text form of the camera and window records: not available yet.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/CameraRecords.h"

TK_Status TK_Camera::ReadHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_Camera::WriteHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_Window::ReadHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_Window::WriteHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
