// Text form of the bookkeeping records. Until it is written, every twin reports that the
// text form is not available.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/BookkeepingRecords.h"

StreamStatus TK_Tag::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Tag::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Renumber::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Renumber::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Close_Geometry_Attributes::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Close_Geometry_Attributes::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_LOD::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_LOD::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Dictionary::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Dictionary::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Dictionary_Locater::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Dictionary_Locater::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Geometry_Attributes::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
