// Text form of the colour records: not available yet.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/ColourRecords.h"

TK_Status TK_Color::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_Color::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_Color_RGB::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_Color_RGB::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_Color_By_Value::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_Color_By_Value::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_Color_By_Index::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_Color_By_Index::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_Color_By_FIndex::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_Color_By_FIndex::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_Color_Map::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_Color_Map::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
