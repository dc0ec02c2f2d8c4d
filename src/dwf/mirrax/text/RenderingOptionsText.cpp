// Text form of the rendering options record: not available yet.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/RenderingOptions.h"

TK_Status TK_Rendering_Options::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_Rendering_Options::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
