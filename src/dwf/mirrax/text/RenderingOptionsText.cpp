// Text form of the rendering options record. One list of lines, each with its condition,
// serves the writer and the reader: the writer evaluates the conditions on the words it
// reduced to the target version, the reader on the values it has read so far, so the two
// always agree on which lines are there.
#include <cstring>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/RenderingOptions.h"
#include "dwf/mirrax/text/HSXText.h"

namespace {

// Returned by lines whose condition fails, so an absent line counts as done and the stage loop
// moves on.
constexpr StreamStatus Ok = StreamStatus::Ok;

// Mask bits that govern lines.
constexpr unsigned int M_HSR = 0x3000;
// M_HSR, M_TQ and M_Extended are tested against the mask alone. The NURBS bits are tested on the
// mask alone for the NURBS mask and value lines, and through mv for the budget lines. The
// remaining bits go through mv, against the mask and Value together.
constexpr unsigned int M_TQ = 0xC0000;
constexpr unsigned int M_Debug = 0x20000;
constexpr unsigned int M_Locks = 0x100000;
constexpr unsigned int M_Face_Displacement = 0x200000;
constexpr unsigned int M_Fog = 0x400000;
constexpr unsigned int M_Buffer = 0x800000;
constexpr unsigned int M_Hidden_Line = 1u << 24;
constexpr unsigned int M_LOD = 1u << 26;
constexpr unsigned int M_Nurbs_Curve = 1u << 27;
constexpr unsigned int M_Nurbs_Surface = 1u << 28;
constexpr unsigned int M_Stereo = 1u << 30;
// This bit in the mask brings in the Extended_Mask and Extended_Value lines. WriteHSX clears it
// when the reduced extended mask ends up empty.
constexpr unsigned int M_Extended = 1u << 31;

// Bits of Lock_Mask and Lock_Value. Lock_Color admits the colour-lock lines and Lock_Visibility
// admits the visibility mask and value pair.
constexpr int Lock_Color = 0x4;
constexpr int Lock_Visibility = 1 << 27;

// Streams up to this version carry the colour locks as one word; the binary form keeps the
// same boundary, so both encodings of one stream agree.
constexpr int Last_One_Word_Lock_Version = 1105;

// The stage counter walks from First_Line to Last_Line. A stage of Last_Line + 1 means every line
// is done and only the closing step remains.
constexpr int First_Line = 1;
constexpr int Last_Line = 124;

// The colour-lock kinds in line order (lines 12 to 47, a mask and a value each), with the
// bits of the colour-lock value that announce them and the first version that carries them.
struct LockKind {
    const char* mask_tag;
    const char* value_tag;
    // Pointers to members, so one table entry reaches the handler's own short for the kind's mask
    // and for its value.
    short TK_Rendering_Options::*mask;
    short TK_Rendering_Options::*value;
    // A kind counts as present when any one of these bits is set; Face has two.
    int bits;
    // Zero means every version carries the kind, so no required version is raised for it and no
    // reader marks it unknown.
    int first_version;
};

// Stringizing builds both tags and both member pointers from one name, keeping each tag paired
// with its member. For example, Face gives "Lock_Color_Face_Mask" and
// &TK_Rendering_Options::Lock_Color_Face_Mask.
#define KESTRIN_LOCK(Name, Bits, Version)                                                      \
    {"Lock_Color_" #Name "_Mask", "Lock_Color_" #Name "_Value",                                 \
     &TK_Rendering_Options::Lock_Color_##Name##_Mask,                                          \
     &TK_Rendering_Options::Lock_Color_##Name##_Value, Bits, Version}

// Entry order fixes where each kind sits: entry k serves stages 12 + 2k and 13 + 2k. Inserting or
// reordering an entry moves every later kind and changes what a reader expects at those stages.
const LockKind Lock_Kinds[18] = {
    KESTRIN_LOCK(Face, 0x1001, 0),
    KESTRIN_LOCK(Back, 0x2000, 0),
    KESTRIN_LOCK(Edge, 0x02, 0),
    KESTRIN_LOCK(Line, 0x04, 0),
    KESTRIN_LOCK(Text, 0x10, 0),
    KESTRIN_LOCK(Marker, 0x08, 0),
    KESTRIN_LOCK(Vertex, 0x4000, 0),
    KESTRIN_LOCK(Window, 0x20, 0),
    KESTRIN_LOCK(Face_Contrast, 0x400, 0),
    KESTRIN_LOCK(Edge_Contrast, 0x10000, 0),
    KESTRIN_LOCK(Line_Contrast, 0x20000, 0),
    KESTRIN_LOCK(Text_Contrast, 0x1000000, 0),
    KESTRIN_LOCK(Marker_Contrast, 0x40000, 0),
    KESTRIN_LOCK(Vertex_Contrast, 0x80000, 0),
    KESTRIN_LOCK(Window_Contrast, 0x800, 0),
    KESTRIN_LOCK(Simple_Reflection, 0x200000, 1550),
    // A reader takes the cut kinds only from version 1220 on, so the writer leaves them
    // out below it too.
    KESTRIN_LOCK(Cut_Face, 0x400000, 1220),
    KESTRIN_LOCK(Cut_Edge, 0x100000, 1220),
};
#undef KESTRIN_LOCK

// Inclusive at both ends. A count of 0 passes; a negative count, which a signed char read can
// give, fails, as does one above Max_List.
bool list_count_ok(int count) { return count >= 0 && count <= TK_Rendering_Options::Max_List; }

// The words the lines are conditioned on, with the handler's state that a free routine
// cannot reach itself.
struct RenderingOptionsText {
    TK_Rendering_Options& r;
    BStreamFileToolkit& tk;
    const bool writing;
    // The word members are references to the handler's saved copies. A word read or adjusted in
    // one call is therefore still known when a resumed call builds a fresh struct.
    unsigned int& M;   // mask (written copy, or as read)
    unsigned int& X;   // extended mask
    unsigned int& H;   // hidden-line options
    unsigned int& N;   // NURBS options mask
    unsigned short& S; // simple-shadow options
    const int version; // target version writing, file version reading
    // Receives every read that is narrowed or merged before being stored; it is the handler's
    // m_int, shared by all such lines.
    int& scratch;      // an integer field whose low byte is stored
    // Held by value. The writer passes a copy adjusted for the target; the reader passes
    // LOD_Options_Mask as it stands when the struct is built and updates it on the LOD options
    // mask line.
    unsigned int LM;   // level-of-detail options mask as written (or read)

    // The bit must be set in both the mask and Value. When writing, a bit stripped from M for an
    // old target hides the line even if Value has it.
    bool mv(unsigned int bit) const { return (M & r.Value & bit) != 0; }
    bool xv(unsigned int bit) const { return (X & r.Extended_Value & bit) != 0; }
    bool lmv(unsigned int bit) const { return (LM & r.LOD_Options_Value & bit) != 0; }
    bool locks() const { return mv(M_Locks); }
    // Needs the Lock_Color bit in both Lock_Mask and Lock_Value, on top of the locks bit.
    bool colour_locks() const { return locks() && (r.Lock_Mask & r.Lock_Value & Lock_Color); }
    // Above Last_One_Word_Lock_Version each colour-lock kind gets its own mask and value lines. At
    // or below it, only the one-word pair is carried.
    bool per_kind_locks() const { return version > Last_One_Word_Lock_Version; }
    // Tested on the mask alone, so the NURBS mask and value lines appear when either NURBS bit is
    // in M, even if Value clears both.
    bool nurbs() const { return (M & (M_Nurbs_Curve | M_Nurbs_Surface)) != 0; }
    bool nurbs_curve(unsigned int bit) const {
        return nurbs() && mv(M_Nurbs_Curve) && (N & r.Nurbs_Options_Value & bit);
    }
    bool nurbs_surface(unsigned int bit) const {
        return nurbs() && mv(M_Nurbs_Surface) && (N & r.Nurbs_Options_Value & bit);
    }
    // Tests the chosen bit in the hidden-line options mask H, not in an options value.
    bool hidden_line(unsigned int bit) const { return mv(M_Hidden_Line) && (H & bit); }
    // Requires extended bit 0x100 in both extended words, then the chosen bit in the simple-shadow
    // mask.
    bool shadow(unsigned int bit) const { return xv(0x100) && (S & bit); }

    template <typename T>
    StreamStatus field(const char* tag, T& member) {
        return writing ? r.WriteTaggedValue(tk, tag, member) : r.ReadTaggedValue(tk, tag, member);
    }
    // An integer field of an unsigned word ("%d" of its 32 bits).
    StreamStatus integer(const char* tag, unsigned int& member) {
        // Written as the signed int with the same 32 bits, so 0x80000000 appears as -2147483648.
        // It is read straight into the unsigned member.
        return writing ? r.WriteTaggedValue(tk, tag, static_cast<int>(member))
                       : r.ReadTaggedValue(tk, tag, member);
    }
    // An integer field whose reader keeps only the low byte.
    template <typename Byte>
    StreamStatus integer_byte(const char* tag, Byte& member, int written) {
        // On writing, the caller's value goes out, and it need not equal member; the LOD fallback
        // passes an adjusted one.
        if (writing) return r.WriteTaggedValue(tk, tag, written);
        StreamStatus status = r.ReadTaggedValue(tk, tag, scratch);
        // member is touched only on success. A document value of 300 stores 300 & 0xFF = 44.
        if (status == Ok) member = static_cast<Byte>(scratch & 0xFF);
        return status;
    }
    template <typename T>
    StreamStatus list(const char* tag, T* values, int count) {
        return writing ? r.WriteTaggedValue(tk, tag, values, count) : r.ReadTaggedValue(tk, tag, values, count);
    }
    template <typename T>
    StreamStatus hex(const char* tag, T& member) {
        return writing ? r.WriteTaggedHex(tk, tag, static_cast<unsigned int>(member))
                       : r.ReadTaggedHex(tk, tag, member);
    }
    // A hex field of one byte of a wider word: written from value, read and or-ed in at shift.
    StreamStatus hex_piece(const char* tag, unsigned int& word, unsigned int value, int shift) {
        if (writing) return r.WriteTaggedHex(tk, tag, value);
        // Shift 0 replaces the whole word with the full value read, so that piece must come first;
        // later pieces or in their low byte. For example, HLR pieces 0x84 and then 0x12 at shift 8
        // give 0x84, then 0x1284.
        StreamStatus status = r.ReadTaggedHex(tk, tag, scratch);
        const unsigned int piece = static_cast<unsigned int>(scratch);
        if (status == Ok) word = shift == 0 ? piece : (word | ((piece & 0xFF) << shift));
        return status;
    }
    // A character field: one raw byte.
    StreamStatus character(const char* tag, signed char& member) {
        // Reinterpreting lets a signed char field go through the char routines as one raw byte
        // rather than as a number.
        char* byte = reinterpret_cast<char*>(&member);
        return writing ? r.WriteTaggedValue(tk, tag, static_cast<const char*>(byte), 1)
                       : r.ReadTaggedValue(tk, tag, byte, 1);
    }
    // A list count read from the document: the lists hold eight entries.
    StreamStatus count_checked(StreamStatus status, const signed char& count) {
        // Only reads are checked here, after the count itself has been read. Writes are checked
        // once in WriteHSX before any output.
        if (status == Ok && !writing && !list_count_ok(count))
            return tk.Error("bad Rendering Options list count");
        return status;
    }
    // A fixed run of bytes whose length comes from the count line handled just before.
    StreamStatus text(const char* tag, signed char* bytes, int count) {
        return writing ? r.WriteTaggedValue(tk, tag, reinterpret_cast<const char*>(bytes), count)
                       : r.ReadTaggedValue(tk, tag, reinterpret_cast<char*>(bytes), count);
    }

    StreamStatus line(int n);
};

StreamStatus RenderingOptionsText::line(int n) {
    TK_Rendering_Options& o = r;
    switch (n) {
        case 1:
            // The writer emits its reduced mask M, not Mask. The reader stores what it reads in
            // both Mask and M so later conditions see it.
            if (writing) return r.WriteTaggedHex(tk, "Mask", M);
            {
                StreamStatus status = r.ReadTaggedHex(tk, "Mask", o.Mask);
                M = o.Mask;
                return status;
            }
        case 2:
            // When the mask lacks M_Extended, the reader zeros both Extended_Mask and X, so every
            // xv test below is false and no extended line is expected.
            if (!(M & M_Extended)) {
                if (!writing) o.Extended_Mask = X = 0;
                return Ok;
            }
            if (writing) return r.WriteTaggedHex(tk, "Extended_Mask", X);
            {
                StreamStatus status = r.ReadTaggedHex(tk, "Extended_Mask", o.Extended_Mask);
                X = o.Extended_Mask;
                return status;
            }
        case 3:
            return integer("Value", o.Value);
        case 4:
            if (!(M & M_Extended)) {
                // Zeroed for the same reason, so xv cannot pick up a value left over from earlier.
                if (!writing) o.Extended_Value = 0;
                return Ok;
            }
            return integer("Extended_Value", o.Extended_Value);
        case 5:
            // HSR and TQ are tested on the mask alone, and each is stored as its low byte.
            return (M & M_HSR) ? integer_byte("HSR", o.HSR, o.HSR) : Ok;
        case 6:
            return (M & M_TQ) ? integer_byte("TQ", o.TQ, o.TQ) : Ok;
        case 7:
            return mv(M_Face_Displacement) ? field("Face_Displacement", o.Face_Displacement) : Ok;
        case 8:
            // Lock_Mask and Lock_Value come before every lock line that tests them, so a reader
            // has both before deciding on the colour and visibility locks.
            return locks() ? field("Lock_Mask", o.Lock_Mask) : Ok;
        case 9:
            return locks() ? field("Lock_Value", o.Lock_Value) : Ok;
        case 10:
            return colour_locks() ? hex("Lock_Color_Mask", o.Lock_Color_Mask) : Ok;
        case 11: {
            if (!colour_locks()) return Ok;
            StreamStatus status = field("Lock_Color_Value", o.Lock_Color_Value);
            if (status != Ok) return status;
            // Per-kind lock lines need a reader past the one-word format, so the required version
            // is lifted to Last_One_Word_Lock_Version + 1.
            if (writing && per_kind_locks()) o.raise_required_version(Last_One_Word_Lock_Version + 1);
            if (!writing && !per_kind_locks()) {
                // Old streams carry one word; every kind is derived from the two lock words.
                for (const LockKind& k : Lock_Kinds) {
                    // A kind with any of its bits in Lock_Color_Mask gets an all-ones mask, and an
                    // all-ones value only if its bits are also in Lock_Color_Value. For example,
                    // Face with a colour mask of 0x0001 and a value of 0 gets mask 0xFFFF and
                    // value 0.
                    short mask = 0, value = 0;
                    if (o.Lock_Color_Mask & k.bits) {
                        mask = static_cast<short>(0xFFFF);
                        if (o.Lock_Color_Value & k.bits) value = static_cast<short>(0xFFFF);
                    }
                    o.*k.mask = mask;
                    o.*k.value = value;
                }
            }
            return Ok;
        }
        case 48:
        case 49:
            // Both visibility lines share one condition: the Lock_Visibility bit in both Lock_Mask
            // and Lock_Value.
            if (!locks() || !(o.Lock_Mask & o.Lock_Value & Lock_Visibility)) return Ok;
            return n == 48 ? hex("Lock_Visibility_Mask", o.Lock_Visibility_Mask)
                           : hex("Lock_Visibility_Value", o.Lock_Visibility_Value);
        case 50:
            return mv(M_Fog) ? list("Fog_Limits", o.Fog_Limits, 2) : Ok;
        case 51:
            return mv(M_Debug) ? field("Rendering_Options_Debug", o.Rendering_Options_Debug) : Ok;
        case 52:
            return mv(M_Stereo) ? field("Stereo_Seperation", o.Stereo_Seperation) : Ok;
        case 53:
            return mv(M_Buffer) ? hex("Buffer_Options_Mask", o.Buffer_Options_Mask) : Ok;
        case 54:
            return mv(M_Buffer) ? field("Buffer_Options_Value", o.Buffer_Options_Value) : Ok;
        case 55:
            // Buffer_Size_Limit needs bit 0x01 in both buffer option words, which come on the two
            // lines before it.
            return mv(M_Buffer) && (o.Buffer_Options_Mask & o.Buffer_Options_Value & 0x01)
                       ? field("Buffer_Size_Limit", o.Buffer_Size_Limit)
                       : Ok;
        case 56: {
            if (!mv(M_Hidden_Line)) return Ok;
            // The hidden-line options mask goes out in up to three pieces: the low byte, then the
            // second byte only behind 0x80, then the high 16 bits only behind 0x8000. Each piece
            // read also updates HLR_Mask.
            StreamStatus status = hex_piece("HLR_Mask", H, H & 0xFF, 0);
            if (!writing) o.HLR_Mask = H;
            return status;
        }
        case 57: {
            if (!hidden_line(0x80)) return Ok;
            StreamStatus status = hex_piece("HLR_Mask", H, (H >> 8) & 0xFF, 8);
            if (!writing) o.HLR_Mask = H;
            return status;
        }
        case 58: {
            if (!hidden_line(0x8000)) return Ok;
            // This piece is written and read as a decimal value rather than hex. The reader ors
            // its low 16 bits in at bit 16.
            if (writing) return r.WriteTaggedValue(tk, "HLR_Mask", static_cast<unsigned short>(H >> 16));
            StreamStatus status = r.ReadTaggedValue(tk, "HLR_Mask", scratch);
            if (status == Ok) o.HLR_Mask = H |= (static_cast<unsigned int>(scratch) & 0xFFFF) << 16;
            return status;
        }
        case 59:
            return hidden_line(0x04) ? field("HLR_Line_Pattern", o.HLR_Line_Pattern) : Ok;
        case 60:
            return hidden_line(0x10) ? field("HLR_Dim_Factor", o.HLR_Dim_Factor) : Ok;
        case 61:
            return hidden_line(0x08) ? field("HLR_Face_Displacement", o.HLR_Face_Displacement) : Ok;
        case 62:
            return hidden_line(0x10000) ? list("Hidden_Line_Color", o.Hidden_Line_Color, 3) : Ok;
        case 63:
            return hidden_line(0x20000) ? field("HLR_Weight", o.HLR_Weight) : Ok;
        case 64:
            // The units line is skipped when HLR_Weight is exactly -1, so the weight line must
            // come first.
            return hidden_line(0x20000) && o.HLR_Weight != -1.0f ? field("HLR_Weight_Units", o.HLR_Weight_Units)
                                                                 : Ok;
        case 65:
            return hidden_line(0x100000) ? field("HLR_HSR_Algorithm", o.HLR_HSR_Algorithm) : Ok;
        case 66: {
            if (!nurbs()) return Ok;
            // The NURBS options mask follows the same scheme as the hidden-line mask: 0x80 in the
            // first byte announces a second byte, for both the mask and the value.
            StreamStatus status = hex_piece("Nurbs_Mask", N, N & 0xFF, 0);
            if (!writing) o.Nurbs_Options_Mask = N;
            return status;
        }
        case 67: {
            if (!nurbs() || !(N & 0x80)) return Ok;
            StreamStatus status = hex_piece("Nurbs_Options_Mask", N, (N >> 8) & 0xFF, 8);
            if (!writing) o.Nurbs_Options_Mask = N;
            return status;
        }
        case 68: {
            if (!nurbs()) return Ok;
            if (writing) return r.WriteTaggedValue(tk, "Nurbs_Options_Value", static_cast<int>(o.Nurbs_Options_Value & 0xFF));
            StreamStatus status = r.ReadTaggedValue(tk, "Nurbs_Options_Value", scratch);
            // The first value piece replaces Nurbs_Options_Value with the whole integer read. The
            // optional second piece ors its low byte in at bit 8.
            if (status == Ok) o.Nurbs_Options_Value = static_cast<unsigned int>(scratch);
            return status;
        }
        case 69: {
            if (!nurbs() || !(N & 0x80)) return Ok;
            if (writing)
                return r.WriteTaggedValue(tk, "Nurbs_Options_Value", static_cast<int>((o.Nurbs_Options_Value >> 8) & 0xFF));
            StreamStatus status = r.ReadTaggedValue(tk, "Nurbs_Options_Value", scratch);
            if (status == Ok) o.Nurbs_Options_Value |= (static_cast<unsigned int>(scratch) & 0xFF) << 8;
            return status;
        }
        case 70:
            return nurbs_curve(0x01) ? field("Curve_Budget", o.Curve_Budget) : Ok;
        case 71:
            return nurbs_curve(0x02) ? field("Curve_Continued_Budget", o.Curve_Continued_Budget) : Ok;
        case 72:
            return nurbs_surface(0x10) ? field("Surface_Budget", o.Surface_Budget) : Ok;
        case 73:
            return nurbs_surface(0x20) ? field("Surface_Trim_Budget", o.Surface_Trim_Budget) : Ok;
        case 74:
            return nurbs_surface(0x400)
                       ? field("Surface_Max_Trim_Curve_Deviation", o.Surface_Max_Trim_Curve_Deviation)
                       : Ok;
        case 75:
            return nurbs_surface(0x100) ? field("Surface_Max_Facet_Angle", o.Surface_Max_Facet_Angle) : Ok;
        case 76:
            return nurbs_surface(0x200) ? field("Surface_Max_Facet_Deviation", o.Surface_Max_Facet_Deviation) : Ok;
        case 77:
            return nurbs_surface(0x40) ? field("Surface_Max_Facet_Width", o.Surface_Max_Facet_Width) : Ok;
        case 78:
            return nurbs_curve(0x1000) ? field("Curve_Max_Angle", o.Curve_Max_Angle) : Ok;
        case 79:
            return nurbs_curve(0x08) ? field("Curve_Max_Deviation", o.Curve_Max_Deviation) : Ok;
        case 80:
            return nurbs_curve(0x2000) ? field("Curve_Max_Length", o.Curve_Max_Length) : Ok;
        case 81: {
            if (!mv(M_LOD)) return Ok;
            // The writer emits LM, which WriteHSX may have stripped of 0x200 for an old target.
            // The reader updates LM so the LOD lines below see the mask just read.
            if (writing) return r.WriteTaggedHex(tk, "LOD_Options_Mask", LM);
            StreamStatus status = r.ReadTaggedHex(tk, "LOD_Options_Mask", o.LOD_Options_Mask);
            LM = o.LOD_Options_Mask;
            return status;
        }
        case 82:
            return mv(M_LOD) ? hex("LOD_Options_Value", o.LOD_Options_Value) : Ok;
        case 83:
            // The algorithm line tests the LOD options mask alone, while most LOD lines use lmv on
            // the mask and value together.
            return mv(M_LOD) && (LM & 0x80000) ? character("LOD_Algorithm", o.LOD_Algorithm) : Ok;
        case 84:
            return mv(M_LOD) && lmv(0x80) ? list("LOD_Bounding", o.LOD_Bounding, 6) : Ok;
        case 85:
            if (!mv(M_LOD) || !lmv(0x10000)) return Ok;
            // Each count line comes before its list, so on reading the list length is the count
            // just read and already checked against Max_List.
            return count_checked(character("LOD_Calculation_Cutoff", o.LOD_Calculation_Cutoff_Count),
                                 o.LOD_Calculation_Cutoff_Count);
        case 86:
            return mv(M_LOD) && lmv(0x10000)
                       ? list("LOD_Calculation_Cutoff", o.LOD_Calculation_Cutoff, o.LOD_Calculation_Cutoff_Count)
                       : Ok;
        case 87:
            return mv(M_LOD) && lmv(0x800) ? field("LOD_Clamp", o.LOD_Clamp) : Ok;
        case 88: {
            if (!mv(M_LOD) || !lmv(0x20000)) return Ok;
            // Older streams know no fallback 5.
            int fallback = o.LOD_FallBack == 5 && version < 1315 ? 1 : o.LOD_FallBack;
            return integer_byte("LOD_FallBack", o.LOD_FallBack, fallback);
        }
        case 89:
            return mv(M_LOD) && lmv(0x2000) ? field("LOD_Max_Degree", o.LOD_Max_Degree) : Ok;
        case 90:
            return mv(M_LOD) && (LM & 0x400) ? field("LOD_Min_Triangle_Count", o.LOD_Min_Triangle_Count) : Ok;
        case 91:
            return mv(M_LOD) && (LM & 0x1000) ? integer_byte("LOD_Num_Levels", o.LOD_Num_Levels, o.LOD_Num_Levels)
                                              : Ok;
        case 92:
            if (!mv(M_LOD) || !(LM & 0x100)) return Ok;
            // Unlike the other counts, the ratio count is a decimal integer cut to its low byte on
            // reading, not a raw character.
            return count_checked(integer_byte("LOD_Ratio", o.LOD_Ratio_Count, o.LOD_Ratio_Count), o.LOD_Ratio_Count);
        case 93:
            return mv(M_LOD) && (LM & 0x100) ? list("LOD_Ratio", o.LOD_Ratio, o.LOD_Ratio_Count) : Ok;
        case 94:
            if (!mv(M_LOD) || !(LM & 0x200)) return Ok;
            return count_checked(character("LOD_Threshold", o.LOD_Threshold_Count), o.LOD_Threshold_Count);
        case 95:
            return mv(M_LOD) && (LM & 0x200) ? list("LOD_Threshold", o.LOD_Threshold, o.LOD_Threshold_Count) : Ok;
        case 96: {
            // The boundary is the same in both directions: writing for a target of 907 or below,
            // or reading a file below 908, leaves Threshold_Type out.
            const bool carried = writing ? version > 907 : version >= 908;
            return mv(M_LOD) && (LM & 0x200) && carried ? character("Threshold_Type", o.Threshold_Type) : Ok;
        }
        case 97:
            return mv(M_LOD) && lmv(0x8000) ? field("LOD_Usefullness_Heuristic", o.LOD_Usefullness_Heuristic) : Ok;
        case 98:
            return xv(0x01) ? field("Rendo_Tessellation", o.Rendo_Tessellation) : Ok;
        case 99:
            // The cylinder and sphere tessellation pairs each need their own bit in
            // Rendo_Tessellation, read on the line before.
            if (!xv(0x01) || !(o.Rendo_Tessellation & 0x01)) return Ok;
            return count_checked(character("Tessellation_Cylinder", o.Tessellation_Cylinder_Count),
                                 o.Tessellation_Cylinder_Count);
        case 100:
            return xv(0x01) && (o.Rendo_Tessellation & 0x01)
                       ? text("Tessellation_Cylinder", o.Tessellation_Cylinder, o.Tessellation_Cylinder_Count)
                       : Ok;
        case 101:
            if (!xv(0x01) || !(o.Rendo_Tessellation & 0x02)) return Ok;
            return count_checked(character("Tessellation_Sphere", o.Tessellation_Sphere_Count),
                                 o.Tessellation_Sphere_Count);
        case 102:
            return xv(0x01) && (o.Rendo_Tessellation & 0x02)
                       ? text("Tessellation_Sphere", o.Tessellation_Sphere, o.Tessellation_Sphere_Count)
                       : Ok;
        case 103:
            // Either extended bit 0x02 or 0x2000 is enough, since xv tests them together against
            // both extended words.
            return xv(0x02 | 0x2000) ? hex("Rendo_Transparency_Options", o.Rendo_Transparency_Options) : Ok;
        case 104:
            return xv(0x02 | 0x2000) && (o.Rendo_Transparency_Options & 0x10)
                       ? hex("Transparency_Peeling_Layers", o.Transparency_Peeling_Layers)
                       : Ok;
        case 105:
            return xv(0x02 | 0x2000) && (o.Rendo_Transparency_Options & 0x20)
                       ? field("Transparency_Peeling_Min_Area", o.Transparency_Peeling_Min_Area)
                       : Ok;
        case 106:
            return xv(0x08) ? field("Rendo_Cut_Geometry", o.Rendo_Cut_Geometry) : Ok;
        case 107:
            return xv(0x08) && (o.Rendo_Cut_Geometry & 0x01) ? field("Cut_Geometry_Level", o.Cut_Geometry_Level) : Ok;
        case 108:
            return xv(0x08) && (o.Rendo_Cut_Geometry & 0x02)
                       ? field("Cut_Geometry_Tolerance", o.Cut_Geometry_Tolerance)
                       : Ok;
        case 109:
            return xv(0x08) && (o.Rendo_Cut_Geometry & 0x04)
                       ? field("Cut_Geometry_Match_Color", o.Cut_Geometry_Match_Color)
                       : Ok;
        case 110:
            return xv(0x10) ? list("Rendo_Depth_Range", o.Rendo_Depth_Range, 2) : Ok;
        case 111:
            return xv(0x20) ? hex("Rendo_Mask_Transform", o.Rendo_Mask_Transform) : Ok;
        case 112:
            return xv(0x40) ? list("Rendo_Image_Scale", o.Rendo_Image_Scale, 2) : Ok;
        case 113: {
            if (!xv(0x100)) return Ok;
            if (writing) return r.WriteTaggedHex(tk, "Rendo_Simple_Shadow_Mask", static_cast<unsigned int>(S & 0xFF));
            // The reader takes the whole hex value into S. The optional extended line then ors a
            // second byte in at bit 8, announced by 0x80.
            StreamStatus status = r.ReadTaggedHex(tk, "Rendo_Simple_Shadow_Mask", S);
            if (status == Ok) o.Rendo_Simple_Shadow_Mask = S;
            return status;
        }
        case 114: {
            if (!shadow(0x80)) return Ok;
            if (writing) return r.WriteTaggedHex(tk, "Simple_Shadow_Extended", static_cast<unsigned int>(S >> 8));
            StreamStatus status = r.ReadTaggedHex(tk, "Simple_Shadow_Extended", scratch);
            if (status == Ok)
                o.Rendo_Simple_Shadow_Mask = S = static_cast<unsigned short>(S | ((scratch & 0xFF) << 8));
            return status;
        }
        case 115:
            return shadow(0x04) ? list("Simple_Shadow_Plane", o.Simple_Shadow_Plane, 4) : Ok;
        case 116:
            return shadow(0x08) ? list("Simple_Shadow_Light_Direction", o.Simple_Shadow_Light_Direction, 3) : Ok;
        case 117:
            return shadow(0x10) ? list("Simple_Shadow_RGB", o.Simple_Shadow_RGB, 3) : Ok;
        case 118:
            return shadow(0x40) ? field("Simple_Shadow_Blur", o.Simple_Shadow_Blur) : Ok;
        case 119:
            return shadow(0x20) ? field("Simple_Shadow_Resolution", o.Simple_Shadow_Resolution) : Ok;
        case 120:
            // Each of the last lines is, besides its extended bit, gated on the target version
            // when writing, and lifts the required version when it goes out. The reader tests only
            // the extended bits, except for General_Displacement, which also needs a file version
            // of at least 1335.
            if (!xv(0x200) || (writing && version <= 1200)) return Ok;
            if (writing) o.raise_required_version(1200);
            return hex("Rendo_Geometry_Options", o.Rendo_Geometry_Options);
        case 121:
            if (!xv(0x200) || (writing && version <= 1200) || !(o.Rendo_Geometry_Options & 0x01)) return Ok;
            return field("Geometry_Options_Dihedral", o.Geometry_Options_Dihedral);
        case 122:
            if (!xv(0x400) || (writing && version <= 1209)) return Ok;
            if (writing) o.raise_required_version(1210);
            return list("Image_Tint_RGB", o.Image_Tint_RGB, 3);
        case 123:
            if (!xv(0x4000) || (writing ? version <= 1334 : version < 1335)) return Ok;
            if (writing) o.raise_required_version(1335);
            return field("General_Displacement", o.General_Displacement);
        case 124:
            if (!xv(0x8000) || (writing && version <= 1404)) return Ok;
            if (writing) o.raise_required_version(1405);
            return field("Join Cutoff Angle", o.Join_Cutoff_Angle);
        default: {
            // Stages 12 to 47 are the colour-lock kinds; any other stage that reaches here is an
            // error.
            if (n < 12 || n > 47) return tk.Error();
            // The colour-lock kinds, a mask line and a value line each.
            const LockKind& k = Lock_Kinds[(n - 12) / 2];
            // Even offsets are mask lines and odd ones are value lines. For example, n = 44 gives
            // entry 16 (Cut_Face) as a mask line, and n = 45 gives its value line.
            const bool is_mask = (n - 12) % 2 == 0;
            // Per-kind lines need colour locks, the per-kind format and the kind's bits in
            // Lock_Color_Value. A kind that is only masked, not locked, has no lines.
            if (!colour_locks() || !per_kind_locks() || !(o.Lock_Color_Value & k.bits)) return Ok;
            // For example, Cut_Face in a version 1150 stream is past the one-word format but below
            // its first_version of 1220, so its lines are skipped.
            if (version < k.first_version) {
                // A kind the version cannot carry: not on the line, marked unknown on reading.
                if (!writing) o.*k.mask = o.*k.value = 0x01FF;
                return Ok;
            }
            if (writing && k.first_version > 0) o.raise_required_version(static_cast<unsigned int>(k.first_version));
            short& member = is_mask ? o.*k.mask : o.*k.value;
            if (is_mask) return hex(k.mask_tag, member);
            return field(k.value_tag, member);
        }
    }
}

}  // namespace

TK_Status TK_Rendering_Options::WriteHSX(BStreamFileToolkit& tk) {
    hsx::IndentScope indent(tk);
    const int v = tk.GetTargetVersion();
    // Everything up to the opening line runs once per record. The reduced words are saved in the
    // m_ members, so a call resumed mid-record reuses them instead of recomputing.
    if (m_stage == 0) {
        // The written copies of the words, reduced to what the target version carries.
        if (Extended_Mask & 0x60) raise_required_version(1001);
        if (Extended_Mask & 0x120) raise_required_version(1002);
        if (HLR_Mask & 0xFFFF8000u) raise_required_version(1150);
        if (Extended_Mask & 0x200) raise_required_version(1205);
        if (Extended_Mask & 0x400) raise_required_version(1210);
        // With v = 1000 and Extended_Mask 0x260, 0x60 is stripped below 1001 and 0x200 below 1205,
        // leaving 0. M_Extended is then cleared and neither extended line is written.
        unsigned int m = Mask, e = Extended_Mask, n = Nurbs_Options_Mask & 0xFFFF, h = HLR_Mask;
        if (v < 650) {
            // Below 650 the mask keeps only its low 23 bits and the extended mask is dropped
            // entirely.
            m &= 0x7FFFFF;
            e = 0;
        }
        if (v < 710) e &= ~0x6u;
        if (v < 806) {
            e &= ~0x18u;
            n &= ~0x7C0u;
        }
        if (v < 1001) e &= ~0x60u;
        if (v < 1002) e &= ~0x120u;
        if (v < 1150) h &= 0x7FFF;
        if (v < 1205) e &= ~0x200u;
        if (v < 1210) e &= ~0x400u;
        if (v < 1310) e &= ~0x2000u;
        if (v < 1335) e &= ~0x4000u;
        if (v < 1405) e &= ~0x8000u;
        if (e == 0) m &= ~M_Extended;
        // A high byte reaches the document only behind its marker bit, which the reader tests;
        // without the marker the lines it governs would be written but not read.
        if (h & 0xFFFF0000u) h |= 0x8000;
        // Order matters: h = 0x10000 first gains 0x8000, which makes its second byte non-zero, so
        // 0x80 is added too, giving 0x18080.
        if (h & 0xFF00u) h |= 0x80;
        if (n & 0xFF00u) n |= 0x80;
        unsigned short s = Rendo_Simple_Shadow_Mask;
        if (s & 0x180) raise_required_version(1170);
        // The same marker rule applies to the simple-shadow mask. Below 1170 only its low seven
        // bits survive, so no second byte can follow.
        if (v < 1170) s &= 0x7F;
        if (s & 0xFF00) {
            s |= 0x80;
            raise_required_version(1170);
        }
        // These saved words are what the line struct refers to, on this call and on every resumed
        // one.
        m_mask = m;
        m_extended_mask = e;
        m_hlr_mask = h;
        m_nurbs_mask = n;
        m_shadow_mask = s;
        m_version = v;

        // Counted lists hold eight entries: refuse a count a reader would refuse, before the
        // opening line goes out.
        const unsigned int mv = m & Value, ex = e & Extended_Value;
        bool bad = false;
        if (mv & M_LOD) {
            if ((LOD_Options_Mask & LOD_Options_Value & 0x10000) && !list_count_ok(LOD_Calculation_Cutoff_Count))
                bad = true;
            if ((LOD_Options_Mask & 0x100) && !list_count_ok(LOD_Ratio_Count)) bad = true;
            if ((LOD_Options_Mask & 0x200) && !list_count_ok(LOD_Threshold_Count)) bad = true;
        }
        if (ex & 0x1) {
            if ((Rendo_Tessellation & 0x1) && !list_count_ok(Tessellation_Cylinder_Count)) bad = true;
            if ((Rendo_Tessellation & 0x2) && !list_count_ok(Tessellation_Sphere_Count)) bad = true;
        }
        if (bad) return tk.Error("bad Rendering Options list count");

        StreamStatus status = WriteHSXOpcode(tk, 1);
        if (status != Ok) return status;
        m_stage = First_Line;
    }
    unsigned int lod_mask = LOD_Options_Mask;
    // Recomputed on each call from inputs that do not change between calls, so resumed calls
    // agree. Below 1315 a Threshold_Type of 4 hides the whole threshold group by clearing 0x200
    // from the mask the writer sees.
    if (v < 1315 && Threshold_Type == 4) lod_mask &= ~0x200u;
    RenderingOptionsText text{*this,          tk,     true,        m_mask,          m_extended_mask, m_hlr_mask,
                              m_nurbs_mask,   m_shadow_mask,       m_version,       m_int,           lod_mask};
    // A line that returns non-Ok leaves m_stage on itself, so the next call retries that line;
    // only lines that return Ok advance the stage.
    for (; m_stage <= Last_Line; ++m_stage) {
        StreamStatus status = text.line(m_stage);
        if (status != Ok) return status;
    }
    if (m_stage != Last_Line + 1) return tk.Error();
    // If the closing write fails, m_stage stays past Last_Line, so a retry skips the loop and
    // tries only the closing line again.
    StreamStatus status = WriteHSXOpcode(tk, 1, true);
    if (status != Ok) return status;
    // A stage of -1 marks the record as finished.
    m_stage = -1;
    return Ok;
}

TK_Status TK_Rendering_Options::ReadHSX(BStreamFileToolkit& tk) {
    if (m_stage == 0) {
        // A fresh read starts with every saved word at zero, so conditions on words not yet read
        // test false.
        m_version = tk.GetFileVersion();
        m_mask = m_extended_mask = m_hlr_mask = m_nurbs_mask = 0;
        m_shadow_mask = 0;
        m_stage = First_Line;
    }
    RenderingOptionsText text{*this,        tk,    false,      m_mask, m_extended_mask, m_hlr_mask,
                              m_nurbs_mask, m_shadow_mask,     m_version, m_int,         LOD_Options_Mask};
    for (; m_stage <= Last_Line; ++m_stage) {
        StreamStatus status = text.line(m_stage);
        if (status != Ok) return status;
    }
    if (m_stage != Last_Line + 1) return tk.Error();
    // The end of the element is read only after every line has succeeded, and a failure here
    // leaves the stage past Last_Line so a retry goes straight back to it.
    StreamStatus status = ReadEndOfElement(tk);
    if (status != Ok) return status;
    m_stage = -1;
    return Ok;
}
