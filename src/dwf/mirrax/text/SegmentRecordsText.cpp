// Text form of the segment records. Until it is written, every twin reports that the
// text form is not available.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/SegmentRecords.h"

StreamStatus TK_Open_Segment::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Open_Segment::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Close_Segment::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Close_Segment::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Reopen_Segment::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Reopen_Segment::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Referenced_Segment::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Referenced_Segment::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Reference::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Reference::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Instance::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Instance::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Delete_Object::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Delete_Object::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
