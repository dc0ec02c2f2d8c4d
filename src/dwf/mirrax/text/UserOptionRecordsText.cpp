// Text form of the callback, conditions and user option records: not available yet.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/UserOptionRecords.h"

TK_Status TK_Callback::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_Callback::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_Conditions::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_Conditions::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_User_Options::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_User_Options::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_Unicode_Options::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_Unicode_Options::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_User_Index::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_User_Index::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_User_Value::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
TK_Status TK_User_Value::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
