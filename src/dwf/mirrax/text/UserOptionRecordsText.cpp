// Text form of the callback, conditions and user option records.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/UserOptionRecords.h"
#include "dwf/mirrax/text/HSXText.h"

namespace {
constexpr StreamStatus Ok = StreamStatus::Ok;
}  // namespace

// ---------------------------------------------------------------- TK_Callback

TK_Status TK_Callback::WriteHSX(BStreamFileToolkit& tk) {
    // A callback without a name writes nothing at all.
    if (m_stage == 0 && Length <= 0) return Ok;
    hsx::IndentScope indent(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // The length is a 16-bit field: a longer name would read back as negative.
            if (Length > Max_Length || !String) return tk.Error("bad Callback length");
            if ((status = WriteHSXOpcode(tk, 1)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 1:
            if ((status = WriteTaggedValue(tk, "Length", static_cast<short>(Length))) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 2:
            if ((status = WriteTaggedValue(tk, "String", String, Length)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 3:
            if ((status = WriteHSXOpcode(tk, 1, true)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Callback::ReadHSX(BStreamFileToolkit& tk) {
    StreamStatus status;
    switch (m_stage) {
        case 0: {
            int& length = m_text_ints[0];
            if ((status = ReadTaggedValue(tk, "Length", length)) != Ok) return status;
            length = static_cast<short>(length);  // a 16-bit field
            if ((status = check_stream_count(tk, length, "bad Callback length")) != Ok) return status;
            if (!SetCallbackLength(length)) return tk.Error("memory allocation failed in TK_Callback::Read");
            ++m_stage;
        }
            [[fallthrough]];
        case 1:
            if ((status = ReadTaggedValue(tk, "String", String, Length)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 2:
            if ((status = ReadEndOfElement(tk)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// ---------------------------------------------------------------- not yet in text form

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
