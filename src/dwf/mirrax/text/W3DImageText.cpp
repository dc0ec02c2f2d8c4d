// Text form of the W3D_Image record. Until it is written, both twins report that the text
// form is not available.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/W3DImage.h"

StreamStatus W3D_Image::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus W3D_Image::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
