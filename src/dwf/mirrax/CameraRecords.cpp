/*
 * Reads and writes camera, view and window records in the binary stream, and hands off to the text
 * (HSX) forms when the toolkit is in that mode. Write and Read are resumable: m_stage names the
 * next field, so a call that gets a non-Ok status from PutData or GetData returns it and starts
 * again at that same field next time. Stage -1 marks a finished record, and any later call falls
 * to the default case and errors. A view uses the camera layout and adds a name after a one-byte
 * length.
 */
#include "dwf/mirrax/CameraRecords.h"

#include <cstring>
#include <new>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/RecordSupport.h"

namespace {
constexpr StreamStatus Ok = StreamStatus::Ok;
}  // namespace

// ---------------------------------------------------------------------------------------
// TK_Camera

TK_Camera::TK_Camera(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}

// The name buffer belongs to the handler; the setters replace it through the tk_record helpers.
TK_Camera::~TK_Camera() {
    delete[] Name;
}

// A null name releases the held text and counts as success; otherwise the result reports whether
// the copy succeeded.
bool TK_Camera::SetName(const char* name) {
    if (!name) {
        tk_record::release_text(Length, Name);
        return true;
    }
    return tk_record::copy_text(Length, Name, name, 0x7FFFFFFF);
}

// Read treats false as a failed allocation.
bool TK_Camera::SetNameLength(int length) { return tk_record::replace_text(Length, Name, length); }

TK_Status TK_Camera::Write(BStreamFileToolkit& tk) {
    // The text form decides for itself what an older target gets.
    if (tk.IsHSXMode()) return WriteHSX(tk);
    const bool view = m_opcode == TKE_View;
    // Targets before 610 get no view at all, yet Ok is returned, so the caller goes on as if it
    // were written.
    if (view && tk.GetTargetVersion() < 610) return Ok;
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // The name's length travels in one byte; a longer name would desynchronise
            // every record after it.
            if (view && (Length < 0 || Length > Max_Name || (Length > 0 && !Name)))
                return tk.Error("view name does not fit its one-byte length");
            // The flags are masked in a copy so Projection is left unchanged. Stages 3 to 5 test
            // that copy, so they always match the byte written. Example: Projection has Near_Limit
            // and the target is 906; the bit is cleared and Camera_Near_Limit is skipped.
            m_projection = Projection;
            if (tk.GetTargetVersion() < 1001) m_projection &= (unsigned char)~Near_Limit;
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, m_projection)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if ((status = PutData(tk, Setting, 11)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            // The optional fields follow in the order Oblique_Y, Oblique_X, Near_Limit. Read
            // expects exactly this order.
            if ((m_projection & Oblique_Y) && (status = PutData(tk, Camera_Oblique_Y)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 4:
            if ((m_projection & Oblique_X) && (status = PutData(tk, Camera_Oblique_X)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 5:
            if ((m_projection & Near_Limit) && (status = PutData(tk, Camera_Near_Limit)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 6:
            // The cast cannot truncate because stage 0 already rejected a Length above Max_Name.
            if (view && (status = PutData(tk, (unsigned char)Length)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 7:
            if (view && Length > 0 && (status = PutData(tk, Name, Length)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// Mirrors Write's field order without the opcode. The optional fields are chosen from the flags
// byte just read.
TK_Status TK_Camera::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    const bool view = m_opcode == TKE_View;
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = GetData(tk, Projection)) != Ok) return status;
            m_projection = Projection;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = GetData(tk, Setting, 11)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if ((m_projection & Oblique_Y) && (status = GetData(tk, Camera_Oblique_Y)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            if ((m_projection & Oblique_X) && (status = GetData(tk, Camera_Oblique_X)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 4:
            if ((m_projection & Near_Limit) && (status = GetData(tk, Camera_Near_Limit)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 5:
            if (view) {
                // The length is a single byte, so a name is at most 255 characters. The buffer is
                // allocated here before stage 6 fills it.
                unsigned char length = 0;
                if ((status = GetData(tk, length)) != Ok) return status;
                if (!SetNameLength(length))
                    return tk.Error("memory allocation failed in TK_Camera::Read");
            }
            m_stage++;
            [[fallthrough]];
        case 6:
            if (view && Length > 0 && (status = GetData(tk, Name, Length)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// The new handler is blank, with no field values copied, and always has the camera opcode. A
// failed nothrow allocation is reported through tk.Error.
TK_Status TK_Camera::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    *handler = new (std::nothrow) TK_Camera(TKE_Camera);
    if (!*handler) return tk.Error("memory allocation inTK_Camera::clone failed");
    return Ok;
}

// ---------------------------------------------------------------------------------------
// TK_Window

TK_Window::TK_Window(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}

// A window record is its opcode followed by four values.
TK_Status TK_Window::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, Window, 4)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// No stages here: a non-Ok status leaves m_stage at 0, so the next call tries the four values
// again from the start.
TK_Status TK_Window::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    if (m_stage != 0) return tk.Error();
    StreamStatus status = GetData(tk, Window, 4);
    if (status == Ok) m_stage = -1;
    return status;
}

// As with the camera, the clone is a blank handler.
TK_Status TK_Window::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    *handler = new (std::nothrow) TK_Window(TKE_Window);
    if (!*handler) return tk.Error("memory allocation inTK_Window::clone failed");
    return Ok;
}
