// Text form of the control records. Until it is written, the reading and writing twins
// report that the text form is not available; the two Execute twins are complete.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/ControlRecords.h"

StreamStatus TK_Header::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }

StreamStatus TK_File_Info::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_File_Info::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }

StreamStatus TK_Comment::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Comment::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
// The text form carries the same version stamp and is checked the same way.
StreamStatus TK_Comment::ExecuteHSX(BStreamFileToolkit& tk) { return check_version_stamp(tk); }

StreamStatus TK_Terminator::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Terminator::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }

StreamStatus TK_Compression::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Compression::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
// Text streams are never compressed: the switch has nothing to do.
StreamStatus TK_Compression::ExecuteHSX(BStreamFileToolkit&) { return StreamStatus::Ok; }
