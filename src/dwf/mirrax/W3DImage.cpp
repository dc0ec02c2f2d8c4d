/*
 * Writes and reads the W3D_Image record as a staged state machine. m_stage names the next step,
 * and a step advances it only after its bytes went through. A non-Ok status returns with the stage
 * unchanged, so calling again after Pending resumes at that step. Write puts the opcode, a
 * one-byte name length, the name, width, height and bits per pixel, then tags pending keys. Read
 * takes the same fields after the opcode. Both end at stage -1, and in HSX mode both hand over to
 * the HSX variants.
 */
#include "dwf/mirrax/W3DImage.h"

#include <cstring>
#include <new>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/RecordSupport.h"

W3D_Image::~W3D_Image() { delete[] m_name; }

// A null name and a failed copy both leave the name released.
void W3D_Image::SetName(const char* name) {
    // Out of memory, the name is left empty.
    if (!name || !tk_record::copy_text(m_name_length, m_name, name, 0x7FFFFFFF))
        tk_record::release_text(m_name_length, m_name);
}

void W3D_Image::SetNameLength(int length) { tk_record::reset_text(m_name_length, m_name, length); }

// The name is freed before the base reset, so a reused handler holds no buffer from its last
// record.
void W3D_Image::Reset() {
    tk_record::release_text(m_name_length, m_name);
    BBaseOpcodeHandler::Reset();
}

StreamStatus W3D_Image::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // Checked before the opcode goes out, so an overlong name leaves no partial record; a
            // 300-byte name would otherwise have its length byte cut to 44 by the cast below.
            if (m_name_length > Max_Name_Length)
                return tk.Error("W3D_Image name longer than 255 bytes");
            if ((status = WriteOpcode(tk, 1)) != StreamStatus::Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, (unsigned char)m_name_length)) != StreamStatus::Ok)
                return status;
            ++m_stage;
            [[fallthrough]];
        case 2:
            // An empty name puts no bytes, so the width follows the length byte directly.
            if (m_name_length > 0 && (status = PutData(tk, m_name, m_name_length)) != StreamStatus::Ok)
                return status;
            ++m_stage;
            [[fallthrough]];
        case 3:
            if ((status = PutData(tk, m_width)) != StreamStatus::Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 4:
            if ((status = PutData(tk, m_height)) != StreamStatus::Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 5:
            if ((status = PutData(tk, m_bpp)) != StreamStatus::Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 6:
            if (needs_tag(tk) && (status = tk.tag_pending_keys(-1)) != StreamStatus::Ok)
                return status;
            m_stage = -1;
            break;
        default:
            return tk.Error();
    }
    return StreamStatus::Ok;
}

StreamStatus W3D_Image::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0: {
            unsigned char length;
            if ((status = GetData(tk, length)) != StreamStatus::Ok) return status;
            SetNameLength(length);
            // A null buffer after SetNameLength is taken as a failed allocation, for any length
            // including 0.
            if (!m_name) return tk.Error("memory allocation failed in W3D_Image::Read");
            ++m_stage;
        }
            [[fallthrough]];
        case 1:
            // The one-byte length caps what is read here at 255 characters.
            if (m_name_length > 0 && (status = GetData(tk, m_name, m_name_length)) != StreamStatus::Ok)
                return status;
            ++m_stage;
            [[fallthrough]];
        case 2:
            if ((status = GetData(tk, m_width)) != StreamStatus::Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 3:
            if ((status = GetData(tk, m_height)) != StreamStatus::Ok) return status;
            ++m_stage;
            [[fallthrough]];
        // Read has no tagging step, so the record ends with this field at stage -1.
        case 4:
            if ((status = GetData(tk, m_bpp)) != StreamStatus::Ok) return status;
            m_stage = -1;
            break;
        default:
            return tk.Error();
    }
    return StreamStatus::Ok;
}
