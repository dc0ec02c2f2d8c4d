/*
 * Reads and writes the text font attribute record through one staged routine, run, shared by both
 * directions. Write first settles the stream mask for the target version and raises the version
 * the record needs; Read takes the file version. run then moves the opcode, the mask and value
 * words part by part, and then each field whose setting is on. m_stage keeps its place, so a call
 * that returns a non-Ok status resumes at the same field next time. Renderer and preference codes
 * travel two to a byte.
 */
#include "dwf/mirrax/TextFontRecords.h"

#include <new>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/RecordSupport.h"

namespace {

constexpr StreamStatus Ok = StreamStatus::Ok;

using tk_record::io;

// Two codes in one byte, a nibble each; -1 travels as 15.
unsigned char pack_codes(const int* codes) {
    // E.g. codes {3, -1} pack to 0xF3; a code of 15 travels the same as -1.
    auto nibble = [](int code) { return (unsigned char)(code < 0 ? 0x0F : (code & 0x0F)); };
    return (unsigned char)(nibble(codes[0]) | (nibble(codes[1]) << 4));
}

// E.g. 0xF3 unpacks to {3, -1}.
void unpack_codes(unsigned char byte, int* codes) {
    auto code = [](int nibble) { return nibble == 0x0F ? -1 : nibble; };
    codes[0] = code(byte & 0x0F);
    codes[1] = code(byte >> 4);
}

}  // namespace

TK_Text_Font::TK_Text_Font() : BBaseOpcodeHandler(TKE_Text_Font) {}

TK_Text_Font::~TK_Text_Font() { delete[] Font_Name; }

// The limit here belongs to the copy; Max_Name_Length is enforced by Write, and only when bit 0x1
// is on in both Mask and Value.
bool TK_Text_Font::SetName(const char* name) {
    if (!name) {
        tk_record::release_text(Name_Length, Font_Name);
        return true;
    }
    return tk_record::copy_text(Name_Length, Font_Name, name, 0x7FFFFFFF);
}

bool TK_Text_Font::SetNameLength(int length) {
    return tk_record::replace_text(Name_Length, Font_Name, length);
}

void TK_Text_Font::Reset() {
    tk_record::release_text(Name_Length, Font_Name);
    Font_Renderer[0] = Font_Renderer[1] = -1;
    Font_Preferences[0] = Font_Preferences[1] = -1;
    Font_Renderer_Cutoff = -1.0f;
    Font_Preferences_Cutoff = -1.0f;
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_Text_Font::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return tk_record::clone_into(tk, handler, new (std::nothrow) TK_Text_Font,
                                 "memory allocation inTK_Text_Font::clone failed");
}

TK_Status TK_Text_Font::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    // Stage 0 settles m_mask once, so a resumed write keeps it.
    if (m_stage == 0) {
        // The one-byte length cannot carry a longer name; refuse before any byte goes out.
        if ((Mask & Value & 0x1) && Name_Length > Max_Name_Length)
            return tk.Error("TK_Text_Font name too long");
        // Bits above 0x7FFF raise the required version to 1210 and bits above 0x3FFFF raise it to
        // 1220, whatever the target.
        if (Mask & 0xFFFF8000u) raise_required_version(1210);
        if (Mask & 0xFFFC0000u) raise_required_version(1220);
        const int v = m_version = tk.GetTargetVersion();
        // Bits the target cannot carry are dropped from the stream mask, not from Mask: with
        // target 1215 and Mask 0x100001 only 0x1 stays, while the required version is still raised
        // to 1220. From 1325 on all bits stay.
        unsigned int m = Mask;
        if (v < 1210)
            m &= 0x7FFF;
        else if (v < 1220)
            m &= 0x3FFFF;
        else if (v < 1325)
            m &= 0x1FFFFF;
        // The reader decides on later fields from the bits it saw, so a part with bits set
        // gets its continuation marker (bits 16-31 need both).
        if (m & 0xFFFF0000u) m |= 0x8000;
        // E.g. m = 0x10001 becomes 0x18001 and then 0x18081, because the reader sees 0x8000 only
        // after 0x80 has brought in the second byte.
        if (m & 0xFF00u) m |= 0x80;
        m_mask = m;
    }
    return run(tk, true);
}

TK_Status TK_Text_Font::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    // m_version picks the layout of the renderer byte and whether the renderer cutoff follows, in
    // stages 23 to 25.
    m_version = tk.GetFileVersion();
    return run(tk, false);
}

TK_Status TK_Text_Font::run(BStreamFileToolkit& tk, bool writing) {
    StreamStatus status;
    // A setting's fields travel only when its bit is on in both the stream mask and the value.
    auto mv = [this](unsigned int bit) { return (m_mask & Value & bit) != 0; };
    // One byte of a word: the part at shift, merged into the word on reading.
    auto word_byte = [&](unsigned int& word, int shift, bool is_mask) {
        unsigned char b = (unsigned char)(word >> shift);
        if ((status = io(*this, tk, writing, b)) != Ok) return false;
        if (!writing) {
            word = (word & ~(0xFFu << shift)) | ((unsigned int)b << shift);
            if (is_mask) Mask = word;
        }
        return true;
    };
    // Bits 16-31 travel as one unsigned short and are merged the same way on reading.
    auto word_short = [&](unsigned int& word, bool is_mask) {
        unsigned short s = (unsigned short)(word >> 16);
        if ((status = io(*this, tk, writing, s)) != Ok) return false;
        if (!writing) {
            word = (word & 0xFFFFu) | ((unsigned int)s << 16);
            if (is_mask) Mask = word;
        }
        return true;
    };
    switch (m_stage) {
        case 0:
            if (writing && (status = WriteOpcode(tk, 1)) != Ok) return status;
            // Bits that never arrive stay zero in both words.
            if (!writing) m_mask = Value = 0;
            m_stage++;
            [[fallthrough]];
        case 1:
            // The mask byte comes before the value byte, and each higher part of the words follows
            // only when its marker bit was set in the part before.
            if (!word_byte(m_mask, 0, true)) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if (!word_byte(Value, 0, false)) return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            if ((m_mask & 0x80) && !word_byte(m_mask, 8, true)) return status;
            m_stage++;
            [[fallthrough]];
        case 4:
            if ((m_mask & 0x80) && !word_byte(Value, 8, false)) return status;
            m_stage++;
            [[fallthrough]];
        case 5:
            if ((m_mask & 0x8000) && !word_short(m_mask, true)) return status;
            m_stage++;
            [[fallthrough]];
        case 6:
            if ((m_mask & 0x8000) && !word_short(Value, false)) return status;
            m_stage++;
            [[fallthrough]];
        case 7:
            if (mv(0x1)) {
                // A single length byte; Write has already refused a longer name, and on reading
                // the buffer is allocated here before stage 8 fills it.
                unsigned char length = (unsigned char)Name_Length;
                if ((status = io(*this, tk, writing, length)) != Ok) return status;
                if (!writing && !SetNameLength(length))
                    return tk.Error("memory allocation failed in TK_Text_Font::Read");
            }
            m_stage++;
            [[fallthrough]];
        case 8:
            if (mv(0x1) && (status = io(*this, tk, writing, Font_Name, Name_Length)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 9:
            if (mv(0x2) && (status = io(*this, tk, writing, Font_Size)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 10:
            if (mv(0x2) && (status = io(*this, tk, writing, Size_Units)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 11:
            if (mv(0x4) && (status = io(*this, tk, writing, Font_Size_Tolerence)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 12:
            if (mv(0x4) && (status = io(*this, tk, writing, Font_Size_Tolerence_Units)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 13:
            if (mv(0x8) && (status = io(*this, tk, writing, Font_Transforms)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 14:
            if (mv(0x10) && (status = io(*this, tk, writing, Font_Rotation)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 15:
            if (mv(0x20) && (status = io(*this, tk, writing, Font_Slant)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 16:
            if (mv(0x40) && (status = io(*this, tk, writing, Font_Width_Scale)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 17:
            if (mv(0x100) && (status = io(*this, tk, writing, Font_Extra_Space)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 18:
            if (mv(0x100) && (status = io(*this, tk, writing, Font_Extra_Space_Units)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 19:
            if (mv(0x200) && (status = io(*this, tk, writing, Font_Line_Spacing)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 20:
            if (mv(0x10000) && (status = io(*this, tk, writing, Greeking_Limit)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 21:
            if (mv(0x10000) && (status = io(*this, tk, writing, Greeking_Units)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 22:
            if (mv(0x200000) && (status = io(*this, tk, writing, Greeking_Mode)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 23:
            // Stages 23 to 28 depend on the mask bit alone, not on the value.
            if (m_mask & 0x100000) {
                unsigned char b;
                // Writes reach the older layout only for targets 1220 to 1324, because 0x100000 is
                // cleared below 1220 and the packed form starts at 1325. E.g. renderer {2, -1}
                // packs to 0xF2, but goes out as 0x02 before 1325.
                if (m_version >= 1325)
                    b = pack_codes(Font_Renderer);
                else
                    // One signed code for both: -1 goes out as 0xFF so that it reads back
                    // as -1 rather than 15; codes 0..14 give the same byte either way.
                    b = (unsigned char)(signed char)Font_Renderer[0];
                if ((status = io(*this, tk, writing, b)) != Ok) return status;
                if (!writing) {
                    if (m_version >= 1325)
                        unpack_codes(b, Font_Renderer);
                    else
                        Font_Renderer[0] = Font_Renderer[1] = (signed char)b;
                }
            }
            m_stage++;
            [[fallthrough]];
        case 24:
            if ((m_mask & 0x100000) && m_version >= 1325) {
                if ((status = io(*this, tk, writing, Font_Renderer_Cutoff)) != Ok) return status;
                if (writing) raise_required_version(1325);
            }
            m_stage++;
            [[fallthrough]];
        case 25:
            if ((m_mask & 0x100000) && m_version >= 1325) {
                if ((status = io(*this, tk, writing, Font_Renderer_Cutoff_Units)) != Ok)
                    return status;
                if (writing) raise_required_version(1325);
            }
            m_stage++;
            [[fallthrough]];
        case 26:
            // Written only from 1325, since 0x400000 lies above the 0x1FFFFF kept for older
            // targets; the codes are packed in every version.
            if (m_mask & 0x400000) {
                unsigned char b = pack_codes(Font_Preferences);
                if ((status = io(*this, tk, writing, b)) != Ok) return status;
                if (!writing) unpack_codes(b, Font_Preferences);
            }
            m_stage++;
            [[fallthrough]];
        case 27:
            if ((m_mask & 0x400000) &&
                (status = io(*this, tk, writing, Font_Preferences_Cutoff)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 28:
            if ((m_mask & 0x400000) &&
                (status = io(*this, tk, writing, Font_Preferences_Cutoff_Units)) != Ok)
                return status;
            // -1 marks the record finished, and the default case reports an error for any call
            // after that.
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}
