// Text form of the texture and thumbnail records: not available yet.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/TextureRecords.h"

TK_Status TK_Texture::ReadHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_Texture::WriteHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_Thumbnail::ReadHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_Thumbnail::WriteHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
