// Text form of the matrix, enumerated, size, pattern and named records: not available yet.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/MatrixRecords.h"

TK_Status TK_Matrix::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_Matrix::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_Enumerated::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_Enumerated::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_Size::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_Size::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_Linear_Pattern::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_Linear_Pattern::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_Named::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_Named::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
