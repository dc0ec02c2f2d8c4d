// Text form of the heuristics, visibility and selectability records: not available yet.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/HeuristicsRecords.h"

TK_Status TK_Heuristics::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_Heuristics::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_Visibility::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_Visibility::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_Selectability::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_Selectability::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
