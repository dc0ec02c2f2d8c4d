// Text form of the text font record.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/TextFontRecords.h"
#include "dwf/mirrax/text/HSXText.h"

namespace {
// Writes and reads a text font record in tagged text form as 29 numbered lines. WriteHSX cuts the
// mask to the target version, adds continuation markers and keeps the result in m_mask. ReadHSX
// starts m_mask at zero and lets the lines rebuild it from the file. Both pass each line number to
// text_font_line, which writes or reads only the fields the mask enables, with m_int holding each
// read value between lines.
constexpr StreamStatus Ok = StreamStatus::Ok;
// File version from which the renderer cutoff lines are present and the renderer code uses the
// second slot.
constexpr int Renderer_Cutoff_Version = 1325;
}  // namespace

namespace {

// Lines 1 to 29 in table order; m is the written (cut) mask or the mask as read so far.
StreamStatus text_font_line(TK_Text_Font& f, BStreamFileToolkit& tk, bool writing, int n, unsigned int& m,
                            int version, int& scratch, int& name_length, char*& name) {
    // A field is present only when its bit is set in both the mask and Value, so Mask 0x01 with
    // Value 0x00 skips the name.
    const auto mv = [&](unsigned int bit) { return (m & f.Value & bit) != 0; };
    // A part of a word: written from its bits, read and or-ed in at shift.
    auto part = [&](const char* tag, unsigned int& word, unsigned int bits, int shift, bool as_hex) {
        if (writing) {
            // Example: word 0x18082, shift 8, bits 0xFF gives 0x80, the extended mask byte.
            const unsigned int value = (word >> shift) & bits;
            if (as_hex) return f.WriteTaggedHex(tk, tag, value);
            // A full byte is written as unsigned char, the 16-bit part as unsigned short.
            return bits == 0xFF ? f.WriteTaggedValue(tk, tag, static_cast<unsigned char>(value))
                                : f.WriteTaggedValue(tk, tag, static_cast<unsigned short>(value));
        }
        StreamStatus status = as_hex ? f.ReadTaggedHex(tk, tag, scratch) : f.ReadTaggedValue(tk, tag, scratch);
        // A failed read leaves the word unchanged; a good one ors in only the masked bits, so
        // 0x1FF read at bits 0xFF, shift 8 adds 0xFF00.
        if (status == Ok) word |= (static_cast<unsigned int>(scratch) & bits) << shift;
        return status;
    };
    switch (n) {
        case 1: {
            if (writing) return f.WriteTaggedHex(tk, "Mask", m & 0xFF);
            StreamStatus status = f.ReadTaggedHex(tk, "Mask", f.Mask);
            // The read mask replaces m, so later lines test what has been read so far.
            m = f.Mask;
            return status;
        }
        case 2:
            if (writing) return f.WriteTaggedHex(tk, "Value", f.Value & 0xFF);
            return f.ReadTaggedHex(tk, "Value", f.Value);
        case 3: {
            if (!(m & 0x80)) return Ok;
            StreamStatus status = part("Extended_Mask", m, 0xFF, 8, true);
            // Keeps f.Mask equal to the mask built from the parts read.
            if (!writing) f.Mask = m;
            return status;
        }
        case 4:
            return (m & 0x80) ? part("Extended_Value", f.Value, 0xFF, 8, false) : Ok;
        case 5: {
            if (!(m & 0x8000)) return Ok;
            StreamStatus status = part("Font_Extended2", m, 0xFFFF, 16, false);
            if (!writing) f.Mask = m;
            return status;
        }
        case 6:
            return (m & 0x8000) ? part("Font_Extended2", f.Value, 0xFFFF, 16, false) : Ok;
        case 7: {
            if (!mv(0x01)) return Ok;
            if (writing) return f.WriteTaggedValue(tk, "Name_Length", name_length);
            StreamStatus status = f.ReadTaggedValue(tk, "Name_Length", scratch);
            if (status != Ok) return status;
            // The length is checked before it sizes the name buffer, and a failed SetNameLength is
            // reported as an allocation error.
            if ((status = BBaseOpcodeHandler::check_stream_count(tk, scratch, "bad Text_Font name length")) != Ok)
                return status;
            if (!f.SetNameLength(scratch)) return tk.Error("memory allocation failure in TK_Text_Font::Read");
            return Ok;
        }
        case 8:
            return mv(0x01) ? hsx::text(f, tk, writing, "Font_Name", name, name_length) : Ok;
        case 9:
            return mv(0x02) ? hsx::field(f, tk, writing, "Font_Size", f.Font_Size) : Ok;
        case 10:
            return mv(0x02) ? hsx::field(f, tk, writing, "Size_Units", f.Size_Units) : Ok;
        case 11:
            return mv(0x04) ? hsx::field(f, tk, writing, "Font_Size_Tolerence", f.Font_Size_Tolerence) : Ok;
        case 12:
            return mv(0x04) ? hsx::field(f, tk, writing, "Font_Size_Tolerence", f.Font_Size_Tolerence_Units) : Ok;
        case 13:
            return mv(0x08) ? hsx::field(f, tk, writing, "Font_Transforms", f.Font_Transforms) : Ok;
        case 14:
            return mv(0x10) ? hsx::field(f, tk, writing, "Font_Rotation", f.Font_Rotation) : Ok;
        case 15:
            return mv(0x20) ? hsx::field(f, tk, writing, "Font_Slant", f.Font_Slant) : Ok;
        case 16:
            return mv(0x40) ? hsx::field(f, tk, writing, "Font_Width_Scale", f.Font_Width_Scale) : Ok;
        case 17:
            return mv(0x100) ? hsx::field(f, tk, writing, "Font_Extra_Space", f.Font_Extra_Space) : Ok;
        case 18:
            return mv(0x100) ? hsx::field(f, tk, writing, "Font_Extra_Space_Units", f.Font_Extra_Space_Units) : Ok;
        case 19:
            return mv(0x200) ? hsx::field(f, tk, writing, "Font_Line_Spacing", f.Font_Line_Spacing) : Ok;
        case 20:
            return mv(0x10000) ? hsx::field(f, tk, writing, "Greeking_Limit", f.Greeking_Limit) : Ok;
        case 21:
            return mv(0x10000) ? hsx::field(f, tk, writing, "Greeking_Units", f.Greeking_Units) : Ok;
        case 22:
            return mv(0x200000) ? hsx::field(f, tk, writing, "Greeking_Mode", f.Greeking_Mode) : Ok;
        case 23: {
            if (!(m & 0x100000)) return Ok;
            // One renderer code: the first before 1325, the second from 1325 on. Read back
            // before 1325 it is both codes; from 1325 the first keeps its reset value.
            const bool second = version >= Renderer_Cutoff_Version;
            if (writing) return f.WriteTaggedValue(tk, "Font_Renderer", f.Font_Renderer[second ? 1 : 0]);
            StreamStatus status = f.ReadTaggedValue(tk, "Font_Renderer", scratch);
            if (status != Ok) return status;
            f.Font_Renderer[1] = scratch;
            if (!second) f.Font_Renderer[0] = scratch;
            return Ok;
        }
        case 24:
        case 25:
            // Below 1325 the cutoff lines are skipped on both sides, so writer and reader agree on
            // which lines exist.
            if (!(m & 0x100000) || version < Renderer_Cutoff_Version) return Ok;
            // Writing these lines needs a reader of at least version 1325.
            if (writing) f.raise_required_version(Renderer_Cutoff_Version);
            return n == 24 ? hsx::field(f, tk, writing, "Font_Renderer_Cutoff", f.Font_Renderer_Cutoff)
                           : hsx::field(f, tk, writing, "Font_Renderer_Cutoff_Units", f.Font_Renderer_Cutoff_Units);
        case 26:
        case 27:
            return (m & 0x400000) ? hsx::field(f, tk, writing, "Font_Preferences", f.Font_Preferences[n - 26]) : Ok;
        case 28:
            return (m & 0x400000) ? hsx::field(f, tk, writing, "Font_Preferences_Cutoff", f.Font_Preferences_Cutoff)
                                  : Ok;
        case 29:
            return (m & 0x400000)
                       ? hsx::field(f, tk, writing, "Font_Preferences_Cutoff", f.Font_Preferences_Cutoff_Units)
                       : Ok;
        default:
            // Any line number outside 1 to 29 is an error.
            return tk.Error();
    }
}

}  // namespace

TK_Status TK_Text_Font::WriteHSX(BStreamFileToolkit& tk) {
    const int v = tk.GetTargetVersion();
    if (m_stage == 0) {
        // Checked once at stage 0: a present name needs a non-negative length and, when that
        // length is non-zero, a buffer.
        if ((Mask & Value & 0x1) && (Name_Length < 0 || (Name_Length > 0 && !Font_Name)))
            return tk.Error("bad Text_Font name");
        // The required version follows the full Mask, before it is cut to the target.
        if (Mask & 0xFFFF8000u) raise_required_version(1210);
        if (Mask & 0xFFFC0000u) raise_required_version(1220);
        // Targets below 1210 keep the low 15 bits, and targets below 1220 keep the low 18 bits.
        unsigned int m = Mask;
        if (v < 1210)
            m &= 0x7FFF;
        else if (v < 1220)
            m &= 0x3FFFF;
        // A part with bits set gets its continuation marker: the reader decides on the parts
        // from the markers it has seen.
        if (m & 0xFFFF0000u) m |= 0x8000;
        // This runs after the 0x8000 marker, so that marker also sets it: Mask 0x10002 becomes
        // 0x18002, then 0x18082.
        if (m & 0xFF00u) m |= 0x80;
        // m_mask holds the cut mask for all later stages.
        m_mask = m;
    }
    return hsx::element(*this, tk, m_stage, true, 29, [&](int n) {
        return text_font_line(*this, tk, true, n, m_mask, v, m_int, Name_Length, Font_Name);
    });
}

TK_Status TK_Text_Font::ReadHSX(BStreamFileToolkit& tk) {
    if (m_stage == 0) m_mask = 0;
    return hsx::element(*this, tk, m_stage, false, 29, [&](int n) {
        // Reading chooses the renderer lines by the file version rather than a target version.
        return text_font_line(*this, tk, false, n, m_mask, tk.GetFileVersion(), m_int, Name_Length, Font_Name);
    });
}
