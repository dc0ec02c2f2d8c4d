// Text form of the control records. Until it is written, every twin reports that the
// text form is not available.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/ControlRecords.h"

StreamStatus TK_Header::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }

StreamStatus TK_File_Info::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_File_Info::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }

StreamStatus TK_Comment::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Comment::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Comment::ExecuteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }

StreamStatus TK_Terminator::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Terminator::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }

StreamStatus TK_Compression::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Compression::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Compression::ExecuteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
