// Text form of the camera, view and window records.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/CameraRecords.h"
#include "dwf/mirrax/text/HSXText.h"

namespace {
constexpr StreamStatus Ok = StreamStatus::Ok;
}  // namespace

// ---------------------------------------------------------------- TK_Camera

TK_Status TK_Camera::WriteHSX(BStreamFileToolkit& tk) {
    const bool view = m_opcode == TKE_View;
    if (m_stage == 0) {
        // A View aimed at a target version below 610 writes no lines and reports Ok, so the record
        // is left out of such a file.
        if (view && tk.GetTargetVersion() < 610) return Ok;
        // The name is checked before any line goes out: Length must lie in 0 to Max_Name, and a
        // positive Length needs a Name buffer.
        if (view && (Length < 0 || Length > Max_Name || (Length > 0 && !Name))) return tk.Error("bad View name");
        // The near limit needs a target above 1000; its bit goes only with its line, or a
        // reader would expect a line that is not there.
        m_projection = Projection;
        if (tk.GetTargetVersion() <= 1000) m_projection &= static_cast<unsigned char>(~Near_Limit);
    }
    return hsx::element(*this, tk, m_stage, true, 7, [&](int n) {
        switch (n) {
            case 1:
                // The copy m_projection is written, not Projection, so the bits on this line match
                // the optional lines that follow.
                return WriteTaggedHex(tk, "Projection", static_cast<unsigned int>(m_projection));
            case 2:
                return WriteTaggedValue(tk, "Setting", static_cast<const float*>(Setting), 11);
            case 3:
                // Each optional line is keyed on a bit of the written projection word, and a clear
                // bit returns Ok with no line. For example, a target of 1000 with Near_Limit set
                // in Projection writes no Camera_Near_Limit line.
                return (m_projection & Oblique_Y) ? WriteTaggedValue(tk, "Camera_Oblique_Y", Camera_Oblique_Y) : Ok;
            case 4:
                return (m_projection & Oblique_X) ? WriteTaggedValue(tk, "Camera_Oblique_X", Camera_Oblique_X) : Ok;
            case 5:
                return (m_projection & Near_Limit) ? WriteTaggedValue(tk, "Camera_Near_Limit", Camera_Near_Limit)
                                                   : Ok;
            case 6:
                // Only the View opcode has these two lines. Length is always written, even 0, and
                // Name follows only for a positive Length.
                return view ? WriteTaggedValue(tk, "Length", Length) : Ok;
            default:
                return view && Length > 0 ? WriteTaggedValue(tk, "Name", static_cast<const char*>(Name), Length) : Ok;
        }
    });
}

TK_Status TK_Camera::ReadHSX(BStreamFileToolkit& tk) {
    const bool view = m_opcode == TKE_View;
    return hsx::element(*this, tk, m_stage, false, 7, [&](int n) {
        switch (n) {
            case 1:
                // Projection must come first: cases 3 to 5 test the bits it brings, in the order
                // the writer used.
                return ReadTaggedHex(tk, "Projection", Projection);
            case 2:
                return ReadTaggedValue(tk, "Setting", Setting, 11);
            case 3:
                return (Projection & Oblique_Y) ? ReadTaggedValue(tk, "Camera_Oblique_Y", Camera_Oblique_Y) : Ok;
            case 4:
                return (Projection & Oblique_X) ? ReadTaggedValue(tk, "Camera_Oblique_X", Camera_Oblique_X) : Ok;
            case 5:
                return (Projection & Near_Limit) ? ReadTaggedValue(tk, "Camera_Near_Limit", Camera_Near_Limit) : Ok;
            case 6: {
                if (!view) return Ok;
                // The count goes into m_int and is checked against Max_Name before SetNameLength
                // sizes the name, so a negative or over-long count stops before any allocation.
                StreamStatus status = ReadTaggedValue(tk, "Length", m_int);
                if (status != Ok) return status;
                if ((status = check_stream_count(tk, m_int, "bad View name length", Max_Name)) != Ok) return status;
                if (!SetNameLength(m_int)) return tk.Error("memory allocation failure in TK_Camera::Read");
                return Ok;
            }
            default:
                return view && Length > 0 ? ReadTaggedValue(tk, "Name", Name, Length) : Ok;
        }
    });
}

// ---------------------------------------------------------------- TK_Window

TK_Status TK_Window::WriteHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, true, 1,
                        [&](int) { return WriteTaggedValue(tk, "Window", static_cast<const float*>(Window), 4); });
}

TK_Status TK_Window::ReadHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, false, 1, [&](int) { return ReadTaggedValue(tk, "Window", Window, 4); });
}
