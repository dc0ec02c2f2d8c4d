/*
 * Reads and writes the rendering-options record as a resumable sequence of stages. Write first
 * reduces the public masks to what the target version can carry (prepare_write) and checks list
 * counts; Read takes the file's version. Both then drive the one step list in run, where the
 * writing flag picks PutData or GetData for each field. A field travels only when its announcing
 * bit is set, usually in both a mask and its value word, so reader and writer must test the same
 * bits in the same order. m_stage holds the next top-level step and m_progress the next step
 * inside the current group; a transfer that returns anything but Ok makes the method return at
 * once, and the next call resumes from the saved step. Each group sets m_progress back to 0 when
 * it finishes, and the next group relies on this to start from its first step.
 */
#include "dwf/mirrax/RenderingOptions.h"

#include <new>

#include "dwf/mirrax/AttributeSupport.h"
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/RecordSupport.h"

namespace {

constexpr StreamStatus Ok = StreamStatus::Ok;

// Mask bits with sub-fields.
constexpr unsigned int M_HSR = 0x3000;
// HSR and TQ travel when any of their bits is set in the mask alone; the other bits below are
// tested against mask and value together.
constexpr unsigned int M_TQ = 0xC0000;
constexpr unsigned int M_Option_Byte = 0x10000;
constexpr unsigned int M_Debug = 0x20000;
constexpr unsigned int M_Locks = 0x100000;
constexpr unsigned int M_Face_Displacement = 0x200000;
constexpr unsigned int M_Fog = 0x400000;
constexpr unsigned int M_Buffer = 0x800000;
constexpr unsigned int M_Hidden_Line = 0x1000000;
constexpr unsigned int M_LOD = 0x4000000;
constexpr unsigned int M_Nurbs_Curve = 0x8000000;
constexpr unsigned int M_Nurbs_Surface = 0x10000000;
constexpr unsigned int M_Stereo = 0x40000000;
// Set in the mask when the extended mask and extended value words follow; prepare_write keeps it
// in step with whether any extended bit survives for the target.
constexpr unsigned int M_Extended = 0x80000000u;

// Lock bits.
constexpr int Lock_Color = 0x4;
// Bits of Lock_Mask and Lock_Value; the colour or visibility lock words follow only when the bit
// is set in both.
constexpr int Lock_Visibility = 0x8000000;

// The colour-lock pairs in stream order, with the bits of `Lock_Color_Value` that announce
// them and the first version that carries them.
struct LockPair {
    // Members are reached through pointers to members, so colour_locks can read, write or derive
    // all eighteen pairs in one loop.
    short TK_Rendering_Options::*mask;
    short TK_Rendering_Options::*value;
    // Bits of Lock_Color_Value (and, for one-word streams, of Lock_Color_Mask); a pair is
    // announced when any of them is set.
    int bits;
    // Streams older than this announce the pair but carry no shorts for it; the reader then stores
    // 0x1FF in both fields.
    int first_version;
};

// Order here is stream order: entry i has its mask at colour-lock step 2i+1 and its value at step
// 2i+2, so reordering entries changes the format.
const LockPair Lock_Pairs[18] = {
    {&TK_Rendering_Options::Lock_Color_Face_Mask, &TK_Rendering_Options::Lock_Color_Face_Value, 0x1001, 0},
    {&TK_Rendering_Options::Lock_Color_Back_Mask, &TK_Rendering_Options::Lock_Color_Back_Value, 0x2000, 0},
    {&TK_Rendering_Options::Lock_Color_Edge_Mask, &TK_Rendering_Options::Lock_Color_Edge_Value, 0x2, 0},
    {&TK_Rendering_Options::Lock_Color_Line_Mask, &TK_Rendering_Options::Lock_Color_Line_Value, 0x4, 0},
    {&TK_Rendering_Options::Lock_Color_Text_Mask, &TK_Rendering_Options::Lock_Color_Text_Value, 0x10, 0},
    {&TK_Rendering_Options::Lock_Color_Marker_Mask, &TK_Rendering_Options::Lock_Color_Marker_Value, 0x8, 0},
    {&TK_Rendering_Options::Lock_Color_Vertex_Mask, &TK_Rendering_Options::Lock_Color_Vertex_Value, 0x4000, 0},
    {&TK_Rendering_Options::Lock_Color_Window_Mask, &TK_Rendering_Options::Lock_Color_Window_Value, 0x20, 0},
    {&TK_Rendering_Options::Lock_Color_Face_Contrast_Mask,
     &TK_Rendering_Options::Lock_Color_Face_Contrast_Value, 0x400, 0},
    {&TK_Rendering_Options::Lock_Color_Edge_Contrast_Mask,
     &TK_Rendering_Options::Lock_Color_Edge_Contrast_Value, 0x10000, 0},
    {&TK_Rendering_Options::Lock_Color_Line_Contrast_Mask,
     &TK_Rendering_Options::Lock_Color_Line_Contrast_Value, 0x20000, 0},
    {&TK_Rendering_Options::Lock_Color_Text_Contrast_Mask,
     &TK_Rendering_Options::Lock_Color_Text_Contrast_Value, 0x1000000, 0},
    {&TK_Rendering_Options::Lock_Color_Marker_Contrast_Mask,
     &TK_Rendering_Options::Lock_Color_Marker_Contrast_Value, 0x40000, 0},
    {&TK_Rendering_Options::Lock_Color_Vertex_Contrast_Mask,
     &TK_Rendering_Options::Lock_Color_Vertex_Contrast_Value, 0x80000, 0},
    {&TK_Rendering_Options::Lock_Color_Window_Contrast_Mask,
     &TK_Rendering_Options::Lock_Color_Window_Contrast_Value, 0x800, 0},
    {&TK_Rendering_Options::Lock_Color_Simple_Reflection_Mask,
     &TK_Rendering_Options::Lock_Color_Simple_Reflection_Value, 0x200000, 1550},
    {&TK_Rendering_Options::Lock_Color_Cut_Face_Mask, &TK_Rendering_Options::Lock_Color_Cut_Face_Value,
     0x400000, 1220},
    {&TK_Rendering_Options::Lock_Color_Cut_Edge_Mask, &TK_Rendering_Options::Lock_Color_Cut_Edge_Value,
     0x100000, 1220},
};
// Index of the Text_Contrast entry in Lock_Pairs.
constexpr int Text_Contrast_Pair = 11;

// Bits that announce a pair at a version: before 1555 the Text_Contrast pair also answers
// to 0x100000, the bit that Cut_Edge uses from 1220 on, so both pairs travel.
int pair_bits(int pair, int version) {
    // Example: at version 1500 a Lock_Color_Value of 0x100000 matches 0x1100000 here and also
    // Cut_Edge's own 0x100000, so both pairs travel; from 1555 on it matches only Cut_Edge.
    if (pair == Text_Contrast_Pair && version < 1555) return 0x1100000;
    return Lock_Pairs[pair].bits;
}

// Streams up to this version carry the colour locks as one word. The writer keeps that
// layout up to the same version its own reader expects it, so what it writes reads back.
constexpr int Last_One_Word_Lock_Version = 1105;

}  // namespace

TK_Rendering_Options::TK_Rendering_Options() : BBaseOpcodeHandler(TKE_Rendering_Options) {
    // Starts from Reset's state with every mask zero, so a record written with no further setup
    // carries only Mask and Value.
    TK_Rendering_Options::Reset();
}

void TK_Rendering_Options::Reset() {
    // Only the masks and these few values are cleared; the other option fields keep their contents
    // and travel only once a mask bit announces them.
    Mask = Extended_Mask = Value = Extended_Value = 0;
    HLR_Mask = 0;
    Nurbs_Options_Mask = Nurbs_Options_Value = 0;
    Rendo_Tessellation = 0;
    General_Displacement = 0;
    Join_Cutoff_Angle = 0;
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_Rendering_Options::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    // The new handler is default-constructed, not a copy of this record's fields; a failed
    // allocation leaves *handler null and reports the error.
    return tk_record::clone_into(tk, handler, new (std::nothrow) TK_Rendering_Options,
                                 "memory allocation inTK_Rendering_Options::clone failed");
}

namespace {

using tk_record::io;

// Signed bytes travel as plain chars.
StreamStatus io(BBaseOpcodeHandler& h, BStreamFileToolkit& tk, bool writing, signed char& value) {
    return io(h, tk, writing, reinterpret_cast<char&>(value));
}
StreamStatus io(BBaseOpcodeHandler& h, BStreamFileToolkit& tk, bool writing, signed char* values, int count) {
    return io(h, tk, writing, reinterpret_cast<char*>(values), count);
}

// Three colour components as three bytes.
StreamStatus io_colour(BBaseOpcodeHandler& h, BStreamFileToolkit& tk, bool writing, float rgb[3]) {
    // Each component goes through tk_attr's byte conversion, so a colour read back has at most 256
    // distinct values per component.
    unsigned char bytes[3];
    if (writing) {
        for (int i = 0; i < 3; ++i) bytes[i] = tk_attr::colour_to_byte(rgb[i]);
        return h.PutData(tk, bytes, 3);
    }
    StreamStatus status = h.GetData(tk, bytes, 3);
    // rgb is touched only once all three bytes have arrived, so an incomplete read leaves the old
    // colour in place.
    if (status == Ok)
        for (int i = 0; i < 3; ++i) rgb[i] = tk_attr::byte_to_colour(bytes[i]);
    return status;
}

// Accepts 0 through Max_List inclusive; because the count is a signed byte, a negative count read
// from the stream fails as well.
bool list_count_ok(signed char count) { return count >= 0 && count <= TK_Rendering_Options::Max_List; }

}  // namespace

// Works out the words a writer puts on the stream for its target version.
void TK_Rendering_Options::prepare_write(BStreamFileToolkit& tk) {
    // The target version also becomes m_version, which run and the groups consult for every
    // version gate while writing.
    const int v = tk.GetTargetVersion();
    m_version = v;
    // These requests look at Extended_Mask before any bit is stripped for the target.
    if (Extended_Mask & 0x60) raise_required_version(1001);
    if (Extended_Mask & 0x120) raise_required_version(1002);
    if (HLR_Mask & 0xFFFF8000u) raise_required_version(1150);
    if (Extended_Mask & 0x200) raise_required_version(1205);
    if (Extended_Mask & 0x400) raise_required_version(1210);

    // Working copies: the public masks stay as the caller set them, and only these reduced words,
    // which run puts on the stream, lose bits. Only the low 16 bits of the NURBS mask can travel.
    unsigned int m = Mask, e = Extended_Mask, n = Nurbs_Options_Mask & 0xFFFF, h = HLR_Mask;
    // Example: Mask 0x80800000 for target 600 becomes 0 here, because 0x800000 lies above the low
    // 23 bits. The extended word is dropped too, so M_Extended is cleared below as well.
    if (v < 650) {
        m &= 0x7FFFFF;
        e = 0;
    }
    // Each line from here drops the extended bits that a target below that version does not carry.
    if (v < 710) e &= ~0x6u;
    if (v < 806) {
        e &= ~0x18u;
        n &= ~0x7C0u;
    }
    if (v < 1001) e &= ~0x60u;
    if (v < 1002) e &= ~0x120u;
    // Below 1150 only the low 15 bits of the hidden-line mask survive, so neither the 0x8000
    // marker nor the upper 16 bits go out.
    if (v < 1150) h &= 0x7FFF;
    if (v < 1205) e &= ~0x200u;
    if (v < 1210) e &= ~0x400u;
    if (v < 1310) e &= ~0x2000u;
    if (v < 1335) e &= ~0x4000u;
    if (v < 1405) e &= ~0x8000u;
    if (v < 1505) e &= ~0x10000u;
    if (v < 1510) e &= ~0x20000u;
    if (v < 1515) e &= ~0xC0000u;
    // A part of a word reaches the stream only behind its marker bit, and the reader decides
    // on later groups from what it saw; keep each marker in step with its part.
    if (e == 0)
        m &= ~M_Extended;
    else
        m |= M_Extended;
    // Example: HLR mask 0x10000 sets 0x8000 here, which lies in 0xFF00 and so sets 0x80 next,
    // giving 0x18080. hidden_line_group then writes the bytes 0x80 and 0x80 and the short 0x0001;
    // the chaining depends on this line coming first.
    if (h & 0xFFFF0000u) h |= 0x8000;
    if (h & 0xFF00u) h |= 0x80;
    // The NURBS high byte gets the same 0x80 marker, which nurbs_group tests before either high
    // byte.
    if (n & 0xFF00u) n |= 0x80;
    // Unlike the lines above, this clears the bit in the public Lock_Color_Value itself, so the
    // Simple_Reflection lock stays dropped on the record after a write for such a target.
    if (v < 1550) Lock_Color_Value &= ~0x200000;
    // Held for run and the groups, which send these reduced words on writing instead of the public
    // masks.
    m_mask = m;
    m_extended_mask = e;
    m_nurbs_mask = n;
    m_hlr_mask = h;
}

TK_Status TK_Rendering_Options::Write(BStreamFileToolkit& tk) {
    // HSX mode takes its own path and skips the staged binary steps.
    if (tk.IsHSXMode()) return WriteHSX(tk);
    // Runs on every call, resumed ones included; the working words come out the same as long as
    // the public fields do not change between calls.
    prepare_write(tk);
    // The checks run once, before the opcode; a resumed write has m_stage above 0 and skips them.
    if (m_stage == 0) {
        // Counted lists hold at most eight entries; refuse a count that would read past them
        // or that a reader would refuse, before the opcode goes out.
        const unsigned int mv = m_mask & Value, ex = m_extended_mask & Extended_Value;
        // These tests repeat the conditions under which lod_group and tessellation_group send each
        // count, so only counts that will actually travel are checked.
        const unsigned int lm = LOD_Options_Mask, lmv = LOD_Options_Mask & LOD_Options_Value;
        bool bad = false;
        if (mv & M_LOD) {
            if ((lmv & 0x10000) && !list_count_ok(LOD_Calculation_Cutoff_Count)) bad = true;
            if ((lm & 0x100) && !list_count_ok(LOD_Ratio_Count)) bad = true;
            if ((lm & 0x200) && !list_count_ok(LOD_Threshold_Count)) bad = true;
        }
        if (ex & 0x1) {
            if ((Rendo_Tessellation & 0x1) && !list_count_ok(Tessellation_Cylinder_Count)) bad = true;
            if ((Rendo_Tessellation & 0x2) && !list_count_ok(Tessellation_Sphere_Count)) bad = true;
        }
        // Nothing of the record has reached the stream yet, since the opcode comes only in run.
        if (bad) return tk.Error("bad Rendering Options list count");
    }
    return run(tk, true);
}

TK_Status TK_Rendering_Options::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    // run's version gates compare against the file's version, so they match what a writer
    // targeting that version sent.
    m_version = tk.GetFileVersion();
    return run(tk, false);
}

TK_Status TK_Rendering_Options::run(BStreamFileToolkit& tk, bool writing) {
    StreamStatus status;
    // A field announced this way travels only when its bit is set in both the mask and the value;
    // stages that test m_mask alone depend on the mask bit only.
    auto mv = [this](unsigned int bit) { return (m_mask & Value & bit) != 0; };
    auto ex = [this](unsigned int bit) { return (m_extended_mask & Extended_Value & bit) != 0; };

    // Each case falls through to the next; a failed transfer returns without advancing m_stage, so
    // the next call repeats only that stage.
    switch (m_stage) {
        case 0:
            if (writing && (status = WriteOpcode(tk, 1)) != Ok) return status;
            // The groups share m_progress, so it starts from 0 at the top of every record.
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 1:
            if (writing) {
                // The reduced mask goes out rather than Mask, so the stream's marker bits agree
                // with what follows.
                if ((status = PutData(tk, m_mask)) != Ok) return status;
            } else {
                if ((status = GetData(tk, Mask)) != Ok) return status;
                // On reading, the stream's mask becomes the working mask that the later stages
                // test.
                m_mask = Mask;
            }
            m_stage++;
            [[fallthrough]];
        case 2:
            if (m_mask & M_Extended) {
                if (writing) {
                    if ((status = PutData(tk, m_extended_mask)) != Ok) return status;
                } else {
                    if ((status = GetData(tk, Extended_Mask)) != Ok) return status;
                    m_extended_mask = Extended_Mask;
                }
            } else if (!writing) {
                // Absent extended words read as zero, so bits left from an earlier record cannot
                // announce groups.
                Extended_Mask = m_extended_mask = 0;
            }
            m_stage++;
            [[fallthrough]];
        case 3:
            // Value always travels; together with the mask it decides most of the steps below.
            if ((status = io(*this, tk, writing, Value)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 4:
            if (m_mask & M_Extended) {
                if ((status = io(*this, tk, writing, Extended_Value)) != Ok) return status;
            } else if (!writing) {
                Extended_Value = 0;
            }
            m_stage++;
            [[fallthrough]];
        case 5:
            if (m_mask & M_HSR)
                if ((status = io(*this, tk, writing, HSR)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 6:
            if (m_mask & M_TQ)
                if ((status = io(*this, tk, writing, TQ)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 7:
            if (mv(M_Face_Displacement))
                if ((status = io(*this, tk, writing, Face_Displacement)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 8:
            if (mv(M_Locks))
                if ((status = io(*this, tk, writing, Lock_Mask)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 9:
            if (mv(M_Locks))
                if ((status = io(*this, tk, writing, Lock_Value)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 10:
            // Colour locks need the Lock_Color bit in both lock words just transferred; on
            // reading, these are the values from the stream.
            if (mv(M_Locks) && (Lock_Mask & Lock_Value & Lock_Color))
                if ((status = io(*this, tk, writing, Lock_Color_Mask)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 11:
            if (mv(M_Locks) && (Lock_Mask & Lock_Value & Lock_Color))
                if ((status = colour_locks(tk, writing)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 12:
            // Visibility locks likewise need Lock_Visibility in both lock words.
            if (mv(M_Locks) && (Lock_Mask & Lock_Value & Lock_Visibility))
                if ((status = visibility_locks(tk, writing)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 13:
            if (mv(M_Fog))
                if ((status = io(*this, tk, writing, Fog_Limits, 2)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 14:
            if (mv(M_Debug))
                if ((status = io(*this, tk, writing, Rendering_Options_Debug)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 15:
            if (mv(M_Stereo))
                if ((status = io(*this, tk, writing, Stereo_Seperation)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 16:
            if (ex(0x20000))
                if ((status = io(*this, tk, writing, Ext_Option_20000)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 17:
            if (mv(M_Buffer))
                if ((status = buffer_group(tk, writing)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 18:
            if (mv(M_Hidden_Line))
                if ((status = hidden_line_group(tk, writing)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 19:
            // Either NURBS mask bit opens the group; which fields inside then travel also depends
            // on Value.
            if (m_mask & (M_Nurbs_Curve | M_Nurbs_Surface))
                if ((status = nurbs_group(tk, writing)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 20:
            if (mv(M_LOD))
                if ((status = lod_group(tk, writing)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 21:
            if (ex(0x1))
                if ((status = tessellation_group(tk, writing)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 22:
            // Either 0x2 or 0x2000 in mask and value opens the transparency group.
            if (ex(0x2 | 0x2000))
                if ((status = transparency_group(tk, writing)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 23:
            if (ex(0x8))
                if ((status = cut_geometry_group(tk, writing)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 24:
            if (ex(0x10))
                if ((status = io(*this, tk, writing, Rendo_Depth_Range, 2)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 25:
            if (ex(0x20))
                if ((status = io(*this, tk, writing, Rendo_Mask_Transform)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 26:
            if (ex(0x40))
                if ((status = io(*this, tk, writing, Rendo_Image_Scale, 2)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 27:
            if (ex(0x100))
                if ((status = simple_shadow_group(tk, writing)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 28:
            if (ex(0x40000))
                if ((status = ext_group_40000(tk, writing)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 29:
            if (ex(0x80000))
                if ((status = ext_group_80000(tk, writing)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 30:
            // A writer sends this group only for targets above 1200 and then asks for 1200; a
            // reader goes by the mask bit alone.
            if (ex(0x200) && (!writing || m_version > 1200)) {
                if (writing) raise_required_version(1200);
                if ((status = geometry_options_group(tk, writing)) != Ok) return status;
            }
            m_stage++;
            [[fallthrough]];
        case 31:
            if (ex(0x400) && (!writing || m_version >= 1210)) {
                if (writing) raise_required_version(1210);
                // The tint travels as three colour bytes through io_colour.
                if ((status = io_colour(*this, tk, writing, Image_Tint_RGB)) != Ok) return status;
            }
            m_stage++;
            [[fallthrough]];
        case 32:
            // Before 1335 a reader clears 0x4000 in the public Extended_Mask, because no
            // General_Displacement follows in such a stream even when the bit arrived set.
            if (m_version >= 1335) {
                if (ex(0x4000)) {
                    if (writing) raise_required_version(1335);
                    if ((status = io(*this, tk, writing, General_Displacement)) != Ok) return status;
                }
            } else if (!writing) {
                Extended_Mask &= ~0x4000u;
            }
            m_stage++;
            [[fallthrough]];
        case 33:
            if (m_version >= 1405) {
                if (ex(0x8000)) {
                    if (writing) raise_required_version(1405);
                    if ((status = io(*this, tk, writing, Join_Cutoff_Angle)) != Ok) return status;
                }
            } else if (!writing) {
                Extended_Mask &= ~0x8000u;
            }
            m_stage++;
            [[fallthrough]];
        case 34:
            if (ex(0x10000))
                if ((status = io(*this, tk, writing, Ext_Block_10000, 16)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 35:
            // Cleared first on reading, so a record without the byte does not keep the previous
            // record's value.
            if (!writing) Option_Byte_10000 = 0;
            // Here the version is tested on both sides: prepare_write leaves M_Option_Byte in the
            // mask for older targets, so the byte is skipped by version, not by mask.
            if (mv(M_Option_Byte) && m_version >= 1515) {
                if ((status = io(*this, tk, writing, Option_Byte_10000)) != Ok) return status;
                if (writing) raise_required_version(1515);
            }
            m_stage++;
            [[fallthrough]];
        case 36:
            // Marks the record finished.
            m_stage = -1;
            return Ok;
        // A stage outside 0 to 36, including the -1 of a finished record, is reported as an error.
        default:
            return tk.Error();
    }
}

TK_Status TK_Rendering_Options::colour_locks(BStreamFileToolkit& tk, bool writing) {
    StreamStatus status;
    // Version 1105 and older carry only Lock_Color_Value after the lock mask; newer streams also
    // carry a mask short and a value short for each announced pair.
    const bool one_word = m_version <= Last_One_Word_Lock_Version;
    if (m_progress == 0) {
        // Step 0 is shared by both layouts.
        if ((status = io(*this, tk, writing, Lock_Color_Value)) != Ok) return status;
        if (one_word) {
            if (!writing) {
                // Old streams carry one word; every pair is derived from the two lock words.
                for (int i = 0; i < 18; ++i) {
                    const int bits = pair_bits(i, m_version);
                    short mask = 0, value = 0;
                    // Example: Lock_Color_Mask 0x1001 with Lock_Color_Value 0x1000 gives the Face
                    // pair mask 0xFFFF and value 0xFFFF, because each test asks for any of the
                    // pair's bits; with a Lock_Color_Value of 0 the value would be 0.
                    if (Lock_Color_Mask & bits) {
                        mask = static_cast<short>(0xFFFF);
                        if (Lock_Color_Value & bits) value = static_cast<short>(0xFFFF);
                    }
                    this->*Lock_Pairs[i].mask = mask;
                    this->*Lock_Pairs[i].value = value;
                }
            }
            // A one-word writer sends no per-pair shorts, and m_progress stays 0 for the next
            // group.
            return Ok;
        }
        // A stream with per-pair shorts must claim a version past the one-word layout, or its
        // reader would stop after Lock_Color_Value.
        if (writing) raise_required_version(Last_One_Word_Lock_Version + 1);
        m_progress = 1;
    }
    while (m_progress <= 36) {
        if (m_progress < 1) return tk.Error("lost track processing color locks");
        // Steps 1 to 36 alternate mask and value: for example, step 35 is pair 17's mask and step
        // 36 its value.
        const int pair = (m_progress - 1) / 2;
        const bool is_mask = (m_progress - 1) % 2 == 0;
        const LockPair& p = Lock_Pairs[pair];
        // A pair that Lock_Color_Value does not announce is skipped on both sides, and its fields
        // are left as they were.
        if (Lock_Color_Value & pair_bits(pair, m_version)) {
            if (m_version >= p.first_version) {
                if (writing && is_mask) {
                    // A reader decides from the stream's version which pairs are present;
                    // the stream must claim a version that carries this one.
                    raise_required_version(static_cast<unsigned int>(p.first_version));
                    // From 1555 the Text_Contrast pair no longer answers to 0x100000. When its own
                    // bit 0x1000000 is clear, only Cut_Edge goes out for 0x100000, so the stream
                    // must claim 1555 or a reader would also expect Text_Contrast's shorts.
                    if (pair == 17 && !(Lock_Color_Value & 0x1000000) && m_version >= 1555)
                        raise_required_version(1555);
                }
                short& field = is_mask ? this->*p.mask : this->*p.value;
                if ((status = io(*this, tk, writing, field)) != Ok) return status;
            } else if (!writing) {
                // The pair is announced, but the stream is too old to carry its shorts.
                this->*p.mask = 0x1FF;
                this->*p.value = 0x1FF;
            }
        }
        m_progress++;
    }
    // Reached with any count other than 37 only when m_progress was out of range on entry.
    if (m_progress != 37) return tk.Error("lost track processing color locks");
    m_progress = 0;
    return Ok;
}

TK_Status TK_Rendering_Options::visibility_locks(BStreamFileToolkit& tk, bool writing) {
    StreamStatus status;
    switch (m_progress) {
        case 0:
            // Mask, then value; m_progress 1 lets a resumed call skip the mask already
            // transferred.
            if ((status = io(*this, tk, writing, Lock_Visibility_Mask)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 1:
            if ((status = io(*this, tk, writing, Lock_Visibility_Value)) != Ok) return status;
            m_progress = 0;
            return Ok;
        default:
            return tk.Error("lost track processing visibility locks");
    }
}

TK_Status TK_Rendering_Options::buffer_group(BStreamFileToolkit& tk, bool writing) {
    StreamStatus status;
    switch (m_progress) {
        case 0:
            if ((status = io(*this, tk, writing, Buffer_Options_Mask)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 1:
            if ((status = io(*this, tk, writing, Buffer_Options_Value)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 2:
            // The size limit follows only when bit 0x1 is set in both the mask and the value just
            // transferred.
            if (Buffer_Options_Mask & Buffer_Options_Value & 0x1)
                if ((status = io(*this, tk, writing, Buffer_Size_Limit)) != Ok) return status;
            m_progress = 0;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Rendering_Options::hidden_line_group(BStreamFileToolkit& tk, bool writing) {
    StreamStatus status;
    // On writing, h is the word from prepare_write with its markers complete; on reading it is
    // built up from the stream piece by piece.
    unsigned int& h = m_hlr_mask;
    switch (m_progress) {
        case 0: {
            // The low byte always travels.
            unsigned char b = static_cast<unsigned char>(h & 0xFF);
            if ((status = io(*this, tk, writing, b)) != Ok) return status;
            // HLR_Mask receives the stream's bits, markers 0x80 and 0x8000 included.
            if (!writing) HLR_Mask = h = b;
            m_progress++;
        }
            [[fallthrough]];
        case 1:
            // 0x80 in the low byte announces bits 8 to 15, and 0x8000 among those announces bits
            // 16 to 31 as one short.
            if (h & 0x80) {
                unsigned char b = static_cast<unsigned char>((h >> 8) & 0xFF);
                if ((status = io(*this, tk, writing, b)) != Ok) return status;
                if (!writing) HLR_Mask = h |= static_cast<unsigned int>(b) << 8;
            }
            m_progress++;
            [[fallthrough]];
        case 2:
            if (h & 0x8000) {
                unsigned short s = static_cast<unsigned short>(h >> 16);
                if ((status = io(*this, tk, writing, s)) != Ok) return status;
                if (!writing) HLR_Mask = h |= static_cast<unsigned int>(s) << 16;
            }
            m_progress++;
            [[fallthrough]];
        case 3:
            if (h & 0x4)
                if ((status = io(*this, tk, writing, HLR_Line_Pattern)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 4:
            if (h & 0x10)
                if ((status = io(*this, tk, writing, HLR_Dim_Factor)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 5:
            if (h & 0x8)
                if ((status = io(*this, tk, writing, HLR_Face_Displacement)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 6:
            if (h & 0x10000)
                if ((status = io(*this, tk, writing, Hidden_Line_Color, 3)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 7:
            if (h & 0x20000)
                if ((status = io(*this, tk, writing, HLR_Weight)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 8:
            // The units follow only when the weight is not -1; on reading HLR_Weight was read just
            // before, so the test uses the stream's value.
            if ((h & 0x20000) && HLR_Weight != -1.0f)
                if ((status = io(*this, tk, writing, HLR_Weight_Units)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 9:
            if (h & 0x100000)
                if ((status = io(*this, tk, writing, HLR_HSR_Algorithm)) != Ok) return status;
            m_progress = 0;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Rendering_Options::nurbs_group(BStreamFileToolkit& tk, bool writing) {
    StreamStatus status;
    unsigned int& n = m_nurbs_mask;
    // Curve fields need the curve bit, and surface fields the surface bit, in both Mask and Value.
    const bool curves = (m_mask & Value & M_Nurbs_Curve) != 0;
    const bool surfaces = (m_mask & Value & M_Nurbs_Surface) != 0;
    // Each field also needs its bit in both the reduced NURBS mask and Nurbs_Options_Value.
    auto no = [this](unsigned int bit) { return (m_nurbs_mask & Nurbs_Options_Value & bit) != 0; };
    struct Field {
        bool surface;
        unsigned int bit;
        int TK_Rendering_Options::*i;
        float TK_Rendering_Options::*f;
    };
    // Table order is stream order, not bit order (0x400 comes before 0x100). Each row names either
    // an int or a float member, and the one that is set picks the transfer type.
    static const Field fields[11] = {
        {false, 0x1, &TK_Rendering_Options::Curve_Budget, nullptr},
        {false, 0x2, &TK_Rendering_Options::Curve_Continued_Budget, nullptr},
        {true, 0x10, &TK_Rendering_Options::Surface_Budget, nullptr},
        {true, 0x20, &TK_Rendering_Options::Surface_Trim_Budget, nullptr},
        {true, 0x400, nullptr, &TK_Rendering_Options::Surface_Max_Trim_Curve_Deviation},
        {true, 0x100, nullptr, &TK_Rendering_Options::Surface_Max_Facet_Angle},
        {true, 0x200, nullptr, &TK_Rendering_Options::Surface_Max_Facet_Deviation},
        {true, 0x40, nullptr, &TK_Rendering_Options::Surface_Max_Facet_Width},
        {false, 0x1000, nullptr, &TK_Rendering_Options::Curve_Max_Angle},
        {false, 0x8, nullptr, &TK_Rendering_Options::Curve_Max_Deviation},
        {false, 0x2000, nullptr, &TK_Rendering_Options::Curve_Max_Length},
    };
    switch (m_progress) {
        case 0: {
            unsigned char b = static_cast<unsigned char>(n & 0xFF);
            if ((status = io(*this, tk, writing, b)) != Ok) return status;
            if (!writing) Nurbs_Options_Mask = n = b;
            m_progress++;
        }
            [[fallthrough]];
        case 1:
            // The high byte goes out from the reduced word, so a bit the target cannot
            // carry never announces a field the writer leaves out.
            if (n & 0x80) {
                unsigned char b = static_cast<unsigned char>((n >> 8) & 0xFF);
                if ((status = io(*this, tk, writing, b)) != Ok) return status;
                if (!writing) Nurbs_Options_Mask = n |= static_cast<unsigned int>(b) << 8;
            }
            m_progress++;
            [[fallthrough]];
        case 2: {
            // The value's low byte always travels and its high byte only behind the mask's 0x80
            // marker, so Nurbs_Options_Value needs no marker of its own.
            unsigned char b = static_cast<unsigned char>(Nurbs_Options_Value & 0xFF);
            if ((status = io(*this, tk, writing, b)) != Ok) return status;
            if (!writing) Nurbs_Options_Value = b;
            m_progress++;
        }
            [[fallthrough]];
        case 3:
            if (n & 0x80) {
                unsigned char b = static_cast<unsigned char>((Nurbs_Options_Value >> 8) & 0xFF);
                if ((status = io(*this, tk, writing, b)) != Ok) return status;
                if (!writing) Nurbs_Options_Value |= static_cast<unsigned int>(b) << 8;
            }
            m_progress++;
            [[fallthrough]];
        default:
            // Steps 4 to 14 index fields[0] to fields[10]; a resumed call reaches this loop
            // through default with m_progress already inside that range.
            while (m_progress >= 4 && m_progress < 15) {
                const Field& f = fields[m_progress - 4];
                if ((f.surface ? surfaces : curves) && no(f.bit)) {
                    status = f.i ? io(*this, tk, writing, this->*f.i) : io(*this, tk, writing, this->*f.f);
                    if (status != Ok) return status;
                }
                m_progress++;
            }
            // Any other progress value, a negative one included, ends in an error.
            if (m_progress != 15) return tk.Error();
            m_progress = 0;
            return Ok;
    }
}

TK_Status TK_Rendering_Options::lod_group(BStreamFileToolkit& tk, bool writing) {
    StreamStatus status;
    // lmv needs a bit in both LOD words, while lm needs it in LOD_Options_Mask alone, as for the
    // algorithm, counts and lists tested with lm below.
    auto lmv = [this](unsigned int bit) { return (LOD_Options_Mask & LOD_Options_Value & bit) != 0; };
    auto lm = [this](unsigned int bit) { return (LOD_Options_Mask & bit) != 0; };
    // A counted list: its count byte, checked against the eight entries the record holds.
    auto count_step = [&](signed char& count) -> StreamStatus {
        StreamStatus s = io(*this, tk, writing, count);
        if (s != Ok) return s;
        // On reading, the count is checked before a list step uses it as a length, so a stream
        // count above Max_List stops here.
        if (!list_count_ok(count)) return tk.Error("bad Rendering Options list count");
        return Ok;
    };
    switch (m_progress) {
        case 0:
            // These change the record's own LOD_Options_Mask and LOD_FallBack, not a copy; with
            // type 4, the threshold count, list and type all stay off the stream.
            if (writing && m_version < 1315) {
                // Older streams know neither threshold type 4 nor fallback 5.
                if (Threshold_Type == 4) LOD_Options_Mask &= ~0x200u;
                if (LOD_FallBack == 5) LOD_FallBack = 1;
            }
            if ((status = io(*this, tk, writing, LOD_Options_Mask)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 1:
            if ((status = io(*this, tk, writing, LOD_Options_Value)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 2:
            if (lm(0x80000))
                if ((status = io(*this, tk, writing, LOD_Algorithm)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 3:
            if (lmv(0x80))
                if ((status = io(*this, tk, writing, LOD_Bounding, 6)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 4:
            if (lmv(0x10000))
                if ((status = count_step(LOD_Calculation_Cutoff_Count)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 5:
            // A zero count sends no list; the count by itself marks the list as present.
            if (lmv(0x10000) && LOD_Calculation_Cutoff_Count > 0)
                if ((status = io(*this, tk, writing, LOD_Calculation_Cutoff, LOD_Calculation_Cutoff_Count)) != Ok)
                    return status;
            m_progress++;
            [[fallthrough]];
        case 6:
            if (lmv(0x800))
                if ((status = io(*this, tk, writing, LOD_Clamp)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 7:
            if (lmv(0x20000))
                if ((status = io(*this, tk, writing, LOD_FallBack)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 8:
            if (lmv(0x2000))
                if ((status = io(*this, tk, writing, LOD_Max_Degree)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 9:
            if (lm(0x400))
                if ((status = io(*this, tk, writing, LOD_Min_Triangle_Count)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 10:
            if (lm(0x1000))
                if ((status = io(*this, tk, writing, LOD_Num_Levels)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 11:
            if (lm(0x100))
                if ((status = count_step(LOD_Ratio_Count)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 12:
            if (lm(0x100) && LOD_Ratio_Count > 0)
                if ((status = io(*this, tk, writing, LOD_Ratio, LOD_Ratio_Count)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 13:
            if (lm(0x200))
                if ((status = count_step(LOD_Threshold_Count)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 14:
            if (lm(0x200) && LOD_Threshold_Count > 0)
                if ((status = io(*this, tk, writing, LOD_Threshold, LOD_Threshold_Count)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 15:
            // Threshold_Type travels only from 908, decided on both sides by m_version.
            if (lm(0x200) && m_version >= 908)
                if ((status = io(*this, tk, writing, Threshold_Type)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 16:
            if (lmv(0x8000))
                if ((status = io(*this, tk, writing, LOD_Usefullness_Heuristic)) != Ok) return status;
            m_progress = 0;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Rendering_Options::tessellation_group(BStreamFileToolkit& tk, bool writing) {
    StreamStatus status;
    auto count_step = [&](signed char& count) -> StreamStatus {
        StreamStatus s = io(*this, tk, writing, count);
        if (s != Ok) return s;
        if (!list_count_ok(count)) return tk.Error("bad Rendering Options list count");
        return Ok;
    };
    switch (m_progress) {
        case 0:
            if ((status = io(*this, tk, writing, Rendo_Tessellation)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 1:
            // Bit 0x1 of Rendo_Tessellation announces the cylinder list and 0x2 the sphere list,
            // each a count byte followed by that many entries.
            if (Rendo_Tessellation & 0x1)
                if ((status = count_step(Tessellation_Cylinder_Count)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 2:
            if ((Rendo_Tessellation & 0x1) && Tessellation_Cylinder_Count > 0)
                if ((status = io(*this, tk, writing, Tessellation_Cylinder, Tessellation_Cylinder_Count)) != Ok)
                    return status;
            m_progress++;
            [[fallthrough]];
        case 3:
            if (Rendo_Tessellation & 0x2)
                if ((status = count_step(Tessellation_Sphere_Count)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 4:
            if ((Rendo_Tessellation & 0x2) && Tessellation_Sphere_Count > 0)
                if ((status = io(*this, tk, writing, Tessellation_Sphere, Tessellation_Sphere_Count)) != Ok)
                    return status;
            m_progress = 0;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Rendering_Options::transparency_group(BStreamFileToolkit& tk, bool writing) {
    StreamStatus status;
    switch (m_progress) {
        case 0:
            if ((status = io(*this, tk, writing, Rendo_Transparency_Options)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 1:
            // Bit 0x10 announces the peeling layer count and 0x20 the minimum area.
            if (Rendo_Transparency_Options & 0x10)
                if ((status = io(*this, tk, writing, Transparency_Peeling_Layers)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 2:
            if (Rendo_Transparency_Options & 0x20)
                if ((status = io(*this, tk, writing, Transparency_Peeling_Min_Area)) != Ok) return status;
            m_progress = 0;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Rendering_Options::cut_geometry_group(BStreamFileToolkit& tk, bool writing) {
    StreamStatus status;
    switch (m_progress) {
        case 0:
            if ((status = io(*this, tk, writing, Rendo_Cut_Geometry)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 1:
            // Bits 0x1, 0x2 and 0x4 of Rendo_Cut_Geometry announce level, tolerance and match
            // colour, in that stream order.
            if (Rendo_Cut_Geometry & 0x1)
                if ((status = io(*this, tk, writing, Cut_Geometry_Level)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 2:
            if (Rendo_Cut_Geometry & 0x2)
                if ((status = io(*this, tk, writing, Cut_Geometry_Tolerance)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 3:
            if (Rendo_Cut_Geometry & 0x4)
                if ((status = io(*this, tk, writing, Cut_Geometry_Match_Color)) != Ok) return status;
            m_progress = 0;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Rendering_Options::simple_shadow_group(BStreamFileToolkit& tk, bool writing) {
    StreamStatus status;
    // m_shadow_mask keeps the reduced word between calls, so a write resumed past step 0 uses the
    // word computed at its start.
    unsigned short& s = m_shadow_mask;
    switch (m_progress) {
        case 0: {
            if (writing) {
                s = Rendo_Simple_Shadow_Mask;
                // 0x80 and 0x100 in the caller's mask both need the two-byte form, which arrives
                // with 1170.
                if (s & 0x180) raise_required_version(1170);
                // Below 1170 the marker itself is stripped, so the whole high byte goes.
                if (m_version < 1170) s &= 0x7F;
                if (m_version < 1410) s &= static_cast<unsigned short>(~0x200u);
                // Example: 0x204 for target 1450 keeps 0x200, gains the marker to become 0x284 and
                // goes out as 0x84 then 0x02, followed by the plane and the 0x200 value; for
                // target 1300 it becomes 0x04 and only the plane follows.
                if (s & 0xFF00) {
                    s |= 0x80;
                    raise_required_version(1170);
                }
            }
            unsigned char b = static_cast<unsigned char>(s & 0xFF);
            if ((status = io(*this, tk, writing, b)) != Ok) return status;
            if (!writing) Rendo_Simple_Shadow_Mask = s = b;
            m_progress++;
        }
            [[fallthrough]];
        case 1:
            if (s & 0x80) {
                unsigned char b = static_cast<unsigned char>(s >> 8);
                if ((status = io(*this, tk, writing, b)) != Ok) return status;
                if (!writing) Rendo_Simple_Shadow_Mask = s = static_cast<unsigned short>(s | (b << 8));
            }
            m_progress++;
            [[fallthrough]];
        case 2:
            if (s & 0x4)
                if ((status = io(*this, tk, writing, Simple_Shadow_Plane, 4)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 3:
            if (s & 0x8)
                if ((status = io(*this, tk, writing, Simple_Shadow_Light_Direction, 3)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 4:
            if (s & 0x10)
                if ((status = io_colour(*this, tk, writing, Simple_Shadow_RGB)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 5:
            if (s & 0x40)
                if ((status = io(*this, tk, writing, Simple_Shadow_Blur)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 6:
            if (s & 0x20)
                if ((status = io(*this, tk, writing, Simple_Shadow_Resolution)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 7:
            if (s & 0x200)
                if ((status = io(*this, tk, writing, Simple_Shadow_Value_200)) != Ok) return status;
            m_progress = 0;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Rendering_Options::ext_group_40000(BStreamFileToolkit& tk, bool writing) {
    StreamStatus status;
    switch (m_progress) {
        case 0:
            if ((status = io(*this, tk, writing, Ext_Group_40000_Flags)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 1:
            // Bits 0x4 and 0x8 of the flags announce a value and a byte, in that order.
            if (Ext_Group_40000_Flags & 0x4)
                if ((status = io(*this, tk, writing, Ext_Group_40000_Value)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 2:
            if (Ext_Group_40000_Flags & 0x8)
                if ((status = io(*this, tk, writing, Ext_Group_40000_Byte)) != Ok) return status;
            m_progress = 0;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Rendering_Options::ext_group_80000(BStreamFileToolkit& tk, bool writing) {
    StreamStatus status;
    unsigned short& f = Ext_Group_80000_Flags;
    switch (m_progress) {
        case 0: {
            // Writing sets the 0x80 marker in the record's own flags whenever the high byte is
            // used, so the field keeps the marker after the write.
            if (writing && (f & 0xFF00)) f |= 0x80;
            unsigned char b = static_cast<unsigned char>(f & 0xFF);
            if ((status = io(*this, tk, writing, b)) != Ok) return status;
            // Reading replaces the flags with the low byte; the high byte is merged in at the next
            // step if the marker came.
            if (!writing) f = b;
            m_progress++;
        }
            [[fallthrough]];
        case 1:
            if (f & 0x80) {
                unsigned char b = static_cast<unsigned char>(f >> 8);
                if ((status = io(*this, tk, writing, b)) != Ok) return status;
                if (!writing) f = static_cast<unsigned short>(f | (b << 8));
            }
            m_progress++;
            [[fallthrough]];
        case 2:
            if (f & 0x4)
                if ((status = io(*this, tk, writing, Ext_Group_80000_Block, 16)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 3:
            if (f & 0x8)
                if ((status = io(*this, tk, writing, Ext_Group_80000_Values[0])) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 4:
            if (f & 0x40)
                if ((status = io(*this, tk, writing, Ext_Group_80000_Values[1])) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 5:
            if (f & 0x100)
                if ((status = io(*this, tk, writing, &Ext_Group_80000_Values[2], 2)) != Ok) return status;
            m_progress = 0;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Rendering_Options::geometry_options_group(BStreamFileToolkit& tk, bool writing) {
    StreamStatus status;
    switch (m_progress) {
        case 0:
            if ((status = io(*this, tk, writing, Rendo_Geometry_Options)) != Ok) return status;
            m_progress++;
            [[fallthrough]];
        case 1:
            // The dihedral value follows only when bit 0x1 of Rendo_Geometry_Options is set.
            if (Rendo_Geometry_Options & 0x1)
                if ((status = io(*this, tk, writing, Geometry_Options_Dihedral)) != Ok) return status;
            m_progress = 0;
            return Ok;
        default:
            return tk.Error();
    }
}
