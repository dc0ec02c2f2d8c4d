/*
 * Reads and writes three attribute records: heuristics, visibility and selectability. Each is a
 * resumable state machine on m_stage that can stop when the stream runs short and continue at the
 * same field on the next call. Every record pairs a public Mask, which says which settings are
 * specified, with a Value word and optional extra fields. Writers first copy the mask into a
 * working m_mask trimmed for the target version, then emit fields in a fixed order. Readers
 * rebuild the public fields as each word arrives, and the bits already read decide which fields
 * come next. TK_Heuristics runs a single field sequence, run, for both directions, with writing
 * choosing which way each field moves.
 */
#include "dwf/mirrax/HeuristicsRecords.h"

#include <new>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/RecordSupport.h"

namespace {

constexpr StreamStatus Ok = StreamStatus::Ok;

using tk_record::io;

}  // namespace

// ---------------------------------------------------------------------------------------
// TK_Heuristics

TK_Heuristics::TK_Heuristics() : BBaseOpcodeHandler(TKE_Heuristics) {}

TK_Status TK_Heuristics::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return tk_record::clone_into(tk, handler, new (std::nothrow) TK_Heuristics,
                                 "memory allocation inTK_Heuristics::clone failed");
}

// Only stage 0 computes the working words, so a resumed write keeps the m_mask and m_culling it
// started with. Example: target 1450 with Mask 0x01210000 loses 0x1000000, leaving 0x210000. That
// has high bits, so it gains the 0x8000 marker and becomes 0x218000.
TK_Status TK_Heuristics::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    if (m_stage == 0) {
        const int v = m_version = tk.GetTargetVersion();
        unsigned int m = Mask;
        unsigned int c = Culling;
        // A stripped marker takes the part it announces with it; otherwise a part with
        // bits set gets its marker, because the reader decides on later fields from the
        // bits it saw.
        if (v < 705) m &= 0x7FFF;
        if (v < 1201) m &= ~0x10000u;
        if (v < 1401) m &= ~0x600000u;
        if (v < 1415) c &= 0x7F;
        if (v < 1510) c &= ~0x200u;
        if (v < 1515) m &= ~0x1000000u;
        // Example: target 1420 with Culling 0x0A06 loses 0x200 and then 0xC00, leaving 0x0006.
        // That has no high byte, so no 0x80 marker is added.
        if (v < 1550) c &= ~0xC00u;
        // Below 705 the 0x7FFF trim has already cleared every high bit, so such targets never get
        // this marker.
        if (m & 0xFFFF0000u) m |= 0x8000;
        if (c & 0xFF00u) c |= 0x80;
        m_mask = m;
        m_culling = static_cast<unsigned short>(c);
    }
    return run(tk, true);
}

// m_version is taken from the file on every call, so run's version tests follow what the stream
// was written with.
TK_Status TK_Heuristics::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    m_version = tk.GetFileVersion();
    return run(tk, false);
}

// In both directions io receives writing, so one field order serves reads and writes alike. While
// reading, m_mask and m_culling are rebuilt alongside Mask and Culling as each part arrives, so
// later stages test bits already read. mv needs a bit in both mask and Value, so a setting that is
// specified but off sends no extra field.
TK_Status TK_Heuristics::run(BStreamFileToolkit& tk, bool writing) {
    StreamStatus status;
    auto mv = [this](unsigned int bit) { return (m_mask & Value & bit) != 0; };
    // Culling sub-fields: a reader of a stream before 1201 does not know them; a writer
    // marks its stream as needing 1201, the first version whose reader reads them.
    auto culling_field = [&](unsigned int bit) {
        if (!m_culling_on_stream || !(m_culling & bit)) return false;
        if (writing) {
            raise_required_version(1201);
            return true;
        }
        return m_version >= 1201;
    };
    switch (m_stage) {
        case 0:
            if (writing && (status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1: {
            // The low 16 mask bits always travel. On read they replace m_mask outright, clearing
            // bits left over from an earlier record.
            unsigned short s = static_cast<unsigned short>(m_mask & 0xFFFF);
            if ((status = io(*this, tk, writing, s)) != Ok) return status;
            if (!writing) Mask = m_mask = s;
            m_stage++;
        }
            [[fallthrough]];
        case 2:
            // The 0x8000 marker announces the high 16 mask bits here and the high 16 Value bits at
            // stage 4.
            if (m_mask & 0x8000) {
                unsigned short s = static_cast<unsigned short>(m_mask >> 16);
                if ((status = io(*this, tk, writing, s)) != Ok) return status;
                if (!writing) Mask = m_mask |= static_cast<unsigned int>(s) << 16;
            }
            m_stage++;
            [[fallthrough]];
        case 3: {
            // The low word of Value is assigned on read, not ORed. That clears any high word from
            // an earlier record before stage 4 may OR a new one in.
            unsigned short s = static_cast<unsigned short>(Value & 0xFFFF);
            if ((status = io(*this, tk, writing, s)) != Ok) return status;
            if (!writing) Value = s;
            m_stage++;
        }
            [[fallthrough]];
        case 4:
            if (m_mask & 0x8000) {
                unsigned short s = static_cast<unsigned short>(Value >> 16);
                if ((status = io(*this, tk, writing, s)) != Ok) return status;
                if (!writing) Value |= static_cast<unsigned int>(s) << 16;
            }
            m_stage++;
            [[fallthrough]];
        case 5:
            if (mv(0x40))
                if ((status = io(*this, tk, writing, Related_Select_Limit)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 6:
            if (mv(0x80))
                if ((status = io(*this, tk, writing, Internal_Select_Limit)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 7:
            // Extras travels when either 0x4 or 0x8 is set in both mask and Value.
            if (mv(0x4 | 0x8))
                if ((status = io(*this, tk, writing, Extras)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 8:
            // m_culling_on_stream is a member so that later stages, even in a resumed call, know
            // whether the culling byte exists. A reader of a file before 706 never reads it and
            // leaves Culling at 0.
            m_culling_on_stream = mv(0x10000) && (writing || m_version >= 706);
            if (m_culling_on_stream) {
                unsigned char b = static_cast<unsigned char>(m_culling & 0xFF);
                if ((status = io(*this, tk, writing, b)) != Ok) return status;
                if (!writing) Culling = m_culling = b;
            } else if (!writing) {
                Culling = m_culling = 0;
            }
            m_stage++;
            [[fallthrough]];
        case 9:
            // 0x80 in the low culling byte announces its high byte. A writer then raises the
            // required version to 1200.
            if (m_culling_on_stream && (m_culling & 0x80)) {
                if (writing) raise_required_version(1200);
                unsigned char b = static_cast<unsigned char>(m_culling >> 8);
                if ((status = io(*this, tk, writing, b)) != Ok) return status;
                if (!writing) Culling = m_culling = static_cast<unsigned short>(m_culling | (b << 8));
            }
            m_stage++;
            [[fallthrough]];
        case 10:
            if (culling_field(0x2))
                if ((status = io(*this, tk, writing, Pixel_Threshold)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 11:
            if (culling_field(0x4))
                if ((status = io(*this, tk, writing, Extent_Culling)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 12:
            if (culling_field(0x200))
                if ((status = io(*this, tk, writing, Culling_Value_200)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 13:
            // Ordered weights depend on the mask bit alone, not on Value. Clearing m_progress
            // before stage 14 means a call resumed inside that stage continues at the weight it
            // stopped on.
            if (m_mask & 0x200000)
                if ((status = io(*this, tk, writing, Ordered_Weight_Mask)) != Ok) return status;
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 14:
            if (m_mask & 0x200000) {
                // Each of the six low bits of Ordered_Weight_Mask brings one weight. Example: 0x05
                // moves only Ordered_Weights[0] and Ordered_Weights[2].
                while (m_progress < 6) {
                    if (Ordered_Weight_Mask & (1 << m_progress))
                        if ((status = io(*this, tk, writing, Ordered_Weights[m_progress])) != Ok) return status;
                    m_progress++;
                }
                m_progress = 0;
            }
            m_stage++;
            [[fallthrough]];
        case 15:
            if (mv(0x400000))
                if ((status = io(*this, tk, writing, Internal_Polyline_Limit)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 16:
            // This field depends only on the mask bit, which writers strip for targets below 1515.
            if (m_mask & 0x1000000)
                if ((status = io(*this, tk, writing, Maximum_Extent_Mode)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 17:
            // The 0x400 field is three values and the 0x800 field one. Both need the culling byte
            // on the stream, and writers strip these bits for targets below 1550.
            if (m_culling_on_stream && (m_culling & 0x400))
                if ((status = io(*this, tk, writing, Culling_Vector_400, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 18:
            if (m_culling_on_stream && (m_culling & 0x800))
                if ((status = io(*this, tk, writing, Culling_Value_800)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// ---------------------------------------------------------------------------------------
// TK_Visibility

TK_Visibility::TK_Visibility() : BBaseOpcodeHandler(TKE_Visibility) {}

TK_Status TK_Visibility::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return tk_record::clone_into(tk, handler, new (std::nothrow) TK_Visibility,
                                 "memory allocation inTK_Visibility::clone failed");
}

// Bits 0x80 and 0x800000 are reserved as markers, and bits 26-31 are dropped. Example: 0x01000001
// keeps both bits, gains 0x80 for having bits above the low byte and 0x800000 for its top byte,
// giving 0x01800081.
void TK_Visibility::SetGeometryMask(int mask) {
    unsigned int m = static_cast<unsigned int>(mask);
    unsigned int stored = m & 0x037FFF7Fu;
    if (m & 0xFFFFFF00u) stored |= 0x80u;
    if (m & 0xFF000000u) stored |= 0x800000u;
    Mask = stored;
}

// Stream order: mask low byte and Value low byte. With 0x80, mask and Value bits 8-23 follow as
// 16-bit words. With 0x800000, the mask and Value top bytes follow. Only the mask is trimmed, and
// Value goes out for whichever parts the mask keeps.
TK_Status TK_Visibility::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            m_mask = Mask;
            // Targets before 1305 lose the top-byte marker, and the next steps then drop the top
            // byte itself.
            if (tk.GetTargetVersion() < 1305) m_mask &= ~0x800000u;
            // Bits 24-31 follow bits 8-23 on the stream, so their marker counts only
            // behind the first one.
            if (!(m_mask & 0x80)) m_mask &= 0xFF;
            if (!(m_mask & 0x800000)) m_mask &= 0xFFFFFF;
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, static_cast<unsigned char>(m_mask & 0xFF))) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if ((status = PutData(tk, static_cast<unsigned char>(Value & 0xFF))) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            if (m_mask & 0x80)
                if ((status = PutData(tk, static_cast<unsigned short>((m_mask >> 8) & 0xFFFF))) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 4:
            if (m_mask & 0x80)
                if ((status = PutData(tk, static_cast<unsigned short>((Value >> 8) & 0xFFFF))) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 5:
            if (m_mask & 0x800000)
                if ((status = PutData(tk, static_cast<unsigned char>((m_mask >> 24) & 0xFF))) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 6:
            if (m_mask & 0x800000)
                if ((status = PutData(tk, static_cast<unsigned char>((Value >> 24) & 0xFF))) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// Stages 0 and 1 assign Mask and Value, clearing any earlier record, and later parts are ORed in.
// The markers already read into Mask decide which parts follow.
TK_Status TK_Visibility::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    // b and s start fresh on every call. Each stage completes its own read, so nothing depends on
    // them carrying over between calls.
    unsigned char b = 0;
    unsigned short s = 0;
    switch (m_stage) {
        case 0:
            if ((status = GetData(tk, b)) != Ok) return status;
            Mask = b;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = GetData(tk, b)) != Ok) return status;
            Value = b;
            m_stage++;
            [[fallthrough]];
        case 2:
            if (Mask & 0x80) {
                if ((status = GetData(tk, s)) != Ok) return status;
                Mask |= static_cast<unsigned int>(s) << 8;
            }
            m_stage++;
            [[fallthrough]];
        case 3:
            if (Mask & 0x80) {
                if ((status = GetData(tk, s)) != Ok) return status;
                Value |= static_cast<unsigned int>(s) << 8;
            }
            m_stage++;
            [[fallthrough]];
        case 4:
            if (Mask & 0x800000) {
                if ((status = GetData(tk, b)) != Ok) return status;
                Mask |= static_cast<unsigned int>(b) << 24;
            }
            m_stage++;
            [[fallthrough]];
        case 5:
            if (Mask & 0x800000) {
                if ((status = GetData(tk, b)) != Ok) return status;
                Value |= static_cast<unsigned int>(b) << 24;
            }
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// ---------------------------------------------------------------------------------------
// TK_Selectability

TK_Selectability::TK_Selectability() : BBaseOpcodeHandler(TKE_Selectability) {}

TK_Status TK_Selectability::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return tk_record::clone_into(tk, handler, new (std::nothrow) TK_Selectability,
                                 "memory allocation inTK_Selectability::clone failed");
}

TK_Status TK_Selectability::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    int* words[5] = {&Mouse_Down, &Mouse_Up, &Mouse_Move_Down, &Mouse_Move_Up, &Invisible};
    switch (m_stage) {
        case 0:
            // A target before 650 gets no record at all, and m_stage stays 0.
            if (tk.GetTargetVersion() < 650) return Ok;
            // One-byte words would drop high bits; any such bit switches the record to
            // 16-bit words.
            m_mask = Mask & 0xFFFF;
            {
                int high = m_mask;
                // Example: Mouse_Up 0x0300 has bits in 0xFF00, so all six values go out as 16-bit
                // words. A negative word also has those bits and forces the same width.
                for (int* w : words) high |= *w;
                if (high & 0xFF00) m_mask |= 0x80;
            }
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
            while (m_stage <= 6) {
                // Stage 1 sends the working mask and stages 2 to 6 send the five words in the
                // order of words. All six use the one width chosen at stage 0.
                const int word = m_stage == 1 ? m_mask : *words[m_stage - 2];
                if (m_mask & 0x80)
                    status = PutData(tk, static_cast<unsigned short>(word & 0xFFFF));
                else
                    status = PutData(tk, static_cast<unsigned char>(word & 0xFF));
                if (status != Ok) return status;
                m_stage++;
            }
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// The mask arrives as a low byte, then, when that byte carries 0x80, a second byte for bits 8-15.
// 0x80 then also decides whether each of the five words is read as 16 or 8 bits.
TK_Status TK_Selectability::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    int* words[5] = {&Mouse_Down, &Mouse_Up, &Mouse_Move_Down, &Mouse_Move_Up, &Invisible};
    switch (m_stage) {
        case 0: {
            unsigned char b = 0;
            if ((status = GetData(tk, b)) != Ok) return status;
            Mask = b;
            m_stage++;
        }
            [[fallthrough]];
        case 1:
            if (Mask & 0x80) {
                unsigned char b = 0;
                if ((status = GetData(tk, b)) != Ok) return status;
                Mask |= b << 8;
            }
            m_stage++;
            [[fallthrough]];
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
            while (m_stage <= 6) {
                // words is rebuilt on every call, so whatever stage a call resumes at, m_stage - 2
                // picks the right field of this object.
                int& word = *words[m_stage - 2];
                if (Mask & 0x80) {
                    unsigned short s = 0;
                    if ((status = GetData(tk, s)) != Ok) return status;
                    word = s;
                } else {
                    unsigned char b = 0;
                    if ((status = GetData(tk, b)) != Ok) return status;
                    word = b;
                }
                m_stage++;
            }
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}
