// The optional-attribute list of TK_Polyhedron. Every sub-opcode's body is a short list of
// fields (scheme byte, bits byte, counts, index fields, box, workspace, raw values); one
// resumable loop moves those fields in either direction, so a reader and its writer share
// one description of the wire layout.
#include <cmath>
#include <cstring>
#include <vector>
#include <new>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/Polyhedron.h"
#include "dwf/mirrax/shell/FloatQuantization.h"

namespace {

constexpr StreamStatus Ok = StreamStatus::Ok;
// Used with Polar_Box, whose first angle spans -Pi to Pi and whose second spans 0 to Pi.
constexpr float Pi = 3.14159265358979f;

// Boxes list the minima, then the maxima, one per component. Unit normals lie in -1..1 on each
// axis, so quantised normals are coded against this fixed box and no box goes on the wire for
// them.
const float Normal_Box[6] = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
// Box for polar normals, two components per element: minima (-Pi, 0), maxima (Pi, Pi). Both
// prepare_write and finish_read use it, so the two sides agree without sending it.
const float Polar_Box[4] = {-Pi, 0.0f, Pi, Pi};
// Colour channels are coded in 0..1. Like the normal boxes, this one is never written; the
// parameter and index forms send theirs in m_bbox instead.
const float Colour_Box[6] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};

// Body layouts.
enum class Form {
    QNormal,     // vertex normals quantised (1, 2)
    QParam,      // vertex parameters quantised (3, 4)
    WParam,      // vertex parameters as raw floats behind a width byte (27, 28)
    Colour,      // quantised colours (5 to 10, 33, 34)
    Index,       // quantised colour indices (11 to 16, 35, 36)
    RawNormal,   // vertex normals as floats or polar angle pairs (17 to 20)
    Simple,      // scheme 4, then raw values (markers, face and edge attributes)
    // run_body rejects this form; face regions go through write_face_regions and
    // read_face_regions.
    Regions,     // face regions (51)
    // run_body rejects this form too; Write and Read handle it through write_collection and
    // read_collection.
    Collection,  // appended records (99)
};

// Fields of a body, in wire order.
enum Field : unsigned char {
    // Closes every list that build_fields makes; run_body leaves its loop when it reaches it.
    F_End,
    F_Prepare,     // writing: lists the elements and codes the values; reading: nothing
    F_SubOpcode,   // writing only (the list reader has taken it already)
    // One byte, held in m_compression_scheme.
    F_Scheme,
    // One byte, held in m_bits_per_sample; the reader checks it only where a decoder will use it
    // (the workspace length field).
    F_Bits,
    F_Width,       // parameter width byte
    F_ParamBox,    // 2 x width floats
    F_IndexBox,    // minimum and maximum, then 16 bytes readers ignore
    F_Box6,        // 6 floats (parameters before 650)
    // The width comes from index_width of the element count, so a reader that knows the count
    // knows the width without being told.
    F_ShortCount,  // listed count with the width of an index field
    F_LongCount,   // listed count as int32
    F_Indices,     // index fields of the listed elements
    F_WsLength,    // int32 byte length of the workspace
    F_Workspace,   // packed codes
    F_Bytes3,      // before 650: three bytes per coded element, no length
    F_Values,      // raw values of every (or every listed) element
    F_Finish,      // reading: decodes and stores
};

// Byte width of a count or index field, chosen from the element count n and not from the value
// itself. Example: n = 255 gives 1 byte, n = 300 gives 2, and n = 70000 gives 4.
int index_width(int n) { return n < 256 ? 1 : (n < 65536 ? 2 : 4); }

// Quantisation widths come from settings that may be out of range; writers clamp them.
int clamp_bits(int bits) { return clamp_quantization_bits(bits); }

// Rounds values that lie within 1e-5 of an integer onto it. finish_read uses it on face colour
// indices after dequantisation. Example: 3.999998 + 0.5 truncates to 4, the difference is under
// 1e-5, and the value becomes 4.0.
void snap_near_integers(int count, float* values) {
    for (int i = 0; i < count; ++i) {
        const float v = values[i];
        // Non-finite values and magnitudes above 2e9 are left as they are, so the cast to long
        // long below stays in range.
        if (!std::isfinite(v) || std::fabs(v) > 2.0e9f) continue;
        const float r = static_cast<float>(static_cast<long long>(v + 0.5f));
        if (v - r > -1e-5f && v - r < 1e-5f) values[i] = r;
    }
}

}  // namespace

// One row per sub-opcode: the layout of its body, whether it lists elements with indices (sparse)
// or covers every element, which attribute it fills, how many raw values each element has on the
// wire, and the texts passed to tk.Error when a read fails.
struct TK_Polyhedron::BodyForm {
    unsigned char sub_opcode;
    Form form;
    // True when the body carries a count and the indices of the elements that have the attribute;
    // false when it covers every element in order.
    bool sparse;
    Attr attr;
    int wire;           // raw values per element on the wire: 0 the parameter width, 2 polar
    bool named;         // names follow symbol or pattern bytes 255 (sparse form)
    // Used when a read count is negative or larger than the element count. Forms that read no
    // count leave it empty.
    const char* count_error;
    // Used when a listed index falls outside the elements, unless index_error_text gives a text
    // specific to the older stream.
    const char* index_error;
    // Used for a stage outside the field list and for checks on the scheme, bits, width and
    // workspace length.
    const char* internal_error;
};

// The text for a listed index outside the elements: streams before 650 have their own for
// the quantised parameters, vertex colours and vertex colour indices.
const char* TK_Polyhedron::index_error_text(const BodyForm& f, int version) {
    // From 650 on, the text in the table is used as is.
    if (version >= 650) return f.index_error;
    // Older streams use other wording, with "(2)", for the sparse quantised parameter, vertex
    // colour and vertex colour index bodies; every other sub-opcode falls back to the table text.
    switch (f.sub_opcode) {
        case 4: return "invalid vertex parameter index (2)";
        case 6:
        case 8:
        case 10: return "invalid vertex index during set color(2)";
        case 12:
        case 14:
        case 16: return "invalid vertex index during set color by index (2)";
        default: return f.index_error;
    }
}

// Linear search over a fixed table. It returns nullptr for a sub-opcode not in the table, which
// run_body reports as unrecognised.
const TK_Polyhedron::BodyForm* TK_Polyhedron::body_form(int sub_opcode) {
    using A = Attr;
    // The wire column: 3 for xyz normals, colours and edge colours; 2 for polar pairs and the face
    // and edge normal forms; 1 for one value per element; 0 to take m_param_width. The all and
    // sparse rows of an attribute usually sit next to each other, but 27 is the sparse row and 28
    // the all row.
    static const BodyForm forms[] = {
        {1, Form::QNormal, false, A::Normals, 3, false, "", "",
         "internal error in function read_vertex_normals_compressed"},
        {2, Form::QNormal, true, A::Normals, 3, false,
         "invalid vertex normal count in TK_Polyhedron::read_vertex_normals_compressed",
         "invalid vertex normal index (2)", "internal error in function read_vertex_normals_compressed"},
        {3, Form::QParam, false, A::Params, 0, false, "", "", "internal error in function read_vertex_parameters"},
        {4, Form::QParam, true, A::Params, 0, false,
         "invalid vertex parameter count in TK_Polyhedron::read_vertex_parameters", "invalid vertex parameter index",
         "internal error in function read_vertex_parameters"},
        {5, Form::Colour, false, A::VFColors, 3, false, "", "", "internal error (1) in function read_vertex_colors_all"},
        {6, Form::Colour, true, A::VFColors, 3, false, "invalid vertex color count in TK_Polyhedron::read_vertex_colors",
         "invalid vertex index during set color", "internal error (1) in function read_vertex_colors"},
        {7, Form::Colour, false, A::VEColors, 3, false, "", "", "internal error (1) in function read_vertex_colors_all"},
        {8, Form::Colour, true, A::VEColors, 3, false, "invalid vertex color count in TK_Polyhedron::read_vertex_colors",
         "invalid vertex index during set color", "internal error (1) in function read_vertex_colors"},
        {9, Form::Colour, false, A::VMColors, 3, false, "", "", "internal error (1) in function read_vertex_colors_all"},
        {10, Form::Colour, true, A::VMColors, 3, false, "invalid vertex color count in TK_Polyhedron::read_vertex_colors",
         "invalid vertex index during set color", "internal error (1) in function read_vertex_colors"},
        {11, Form::Index, false, A::VFIndices, 1, false, "", "", "internal error (1) in function read_vertex_indices_all"},
        {12, Form::Index, true, A::VFIndices, 1, false, "invalid vertex index count in TK_Polyhedron::read_vertex_indices",
         "invalid vertex index during set color by index", "internal error (1) in function read_vertex_indices"},
        {13, Form::Index, false, A::VEIndices, 1, false, "", "", "internal error (1) in function read_vertex_indices_all"},
        {14, Form::Index, true, A::VEIndices, 1, false, "invalid vertex index count in TK_Polyhedron::read_vertex_indices",
         "invalid vertex index during set color by index", "internal error (1) in function read_vertex_indices"},
        {15, Form::Index, false, A::VMIndices, 1, false, "", "", "internal error (1) in function read_vertex_indices_all"},
        {16, Form::Index, true, A::VMIndices, 1, false, "invalid vertex index count in TK_Polyhedron::read_vertex_indices",
         "invalid vertex index during set color by index", "internal error (1) in function read_vertex_indices"},
        {17, Form::RawNormal, false, A::Normals, 3, false, "", "", "internal error from TK_Polyhedron::read_vertex_normals_all"},
        {18, Form::RawNormal, true, A::Normals, 3, false, "invalid vertex normal count in TK_Polyhedron::read_vertex_normals",
         "invalid vertex normal index", "internal error from TK_Polyhedron::read_vertex_normals"},
        {19, Form::RawNormal, false, A::Normals, 2, false, "", "", "internal error from TK_Polyhedron::read_vertex_normals_all"},
        {20, Form::RawNormal, true, A::Normals, 2, false, "invalid vertex normal count in TK_Polyhedron::read_vertex_normals",
         "invalid vertex normal index", "internal error from TK_Polyhedron::read_vertex_normals"},
        {21, Form::Simple, false, A::VMVisibilities, 1, false, "", "", "internal error in read_vertex_marker_visibilities (1)"},
        {22, Form::Simple, true, A::VMVisibilities, 1, false,
         "invalid vertex marker visibility count in TK_Polyhedron::read_vertex_marker_visibilities",
         "invalid vertex index during read vertex marker visibility", "internal error in read_vertex_marker_visibilities (2)"},
        {23, Form::Simple, false, A::VMSymbols, 1, false, "", "", "internal error in read_vertex_marker_symbols (1)"},
        {24, Form::Simple, true, A::VMSymbols, 1, true,
         "invalid vertex marker symbol count in TK_Polyhedron::read_vertex_marker_symbols",
         "invalid vertex index during read vertex marker symbol", "internal error in read_vertex_marker_symbols (2)"},
        {25, Form::Simple, false, A::VMSizes, 1, false, "", "", "internal error in read_vertex_marker_sizes (1)"},
        {26, Form::Simple, true, A::VMSizes, 1, false,
         "invalid vertex marker size count in TK_Polyhedron::read_vertex_marker_sizes",
         "invalid vertex index during read vertex marker sizes", "internal error in read_vertex_marker_sizes (2)"},
        {27, Form::WParam, true, A::Params, 0, false,
         "invalid vertex parameter count in TK_Polyhedron::read_vertex_parameters", "invalid vertex parameter index",
         "internal error in read_vertex_parameters (uncompressed)"},
        {28, Form::WParam, false, A::Params, 0, false, "", "", "internal error in read_vertex_parameters_all (uncompressed)"},
        {33, Form::Colour, false, A::FColors, 3, false, "", "", "internal error in TK_Polyhedron::read_face_colors"},
        {34, Form::Colour, true, A::FColors, 3, false, "invalid face color count in TK_Polyhedron::read_face_colors",
         "invalid face index during read face colors", "internal error in TK_Polyhedron::read_face_colors"},
        {35, Form::Index, false, A::FIndices, 1, false, "", "", "internal error in TK_Polyhedron::read_face_indices"},
        {36, Form::Index, true, A::FIndices, 1, false, "invalid face index count in TK_Polyhedron::read_face_indices",
         "invalid face index during read face indices", "internal error in TK_Polyhedron::read_face_indices"},
        {37, Form::Simple, false, A::FNormals, 2, false, "", "", "internal error in read_face_normals (1)"},
        {38, Form::Simple, true, A::FNormals, 2, false, "invalid face normal count in TK_Polyhedron::read_face_normals",
         "invalid face index during read face normals", "internal error in read_face_normals (2)"},
        {39, Form::Simple, false, A::FVisibilities, 1, false, "", "", "internal error in read_face_visibilities (1)"},
        {40, Form::Simple, true, A::FVisibilities, 1, false,
         "invalid face visibility count in TK_Polyhedron::read_face_visibilities",
         "invalid face index during read face visibility", "internal error in read_face_visibilities (2)"},
        {41, Form::Simple, false, A::FPatterns, 1, false, "", "", "internal error in read_face_patterns (1)"},
        {42, Form::Simple, true, A::FPatterns, 1, false, "invalid face pattern count in TK_Polyhedron::read_face_patterns",
         "invalid face index during read face pattern", "internal error in read_face_patterns (2)"},
        {51, Form::Regions, false, A::FRegions, 1, false, "", "", "internal error in TK_Polyhedron::read_face_regions"},
        {71, Form::Simple, false, A::EColors, 3, false, "", "", "internal error in read_edge_colors (1)"},
        {72, Form::Simple, true, A::EColors, 3, false, "invalid edge color count in TK_Polyhedron::read_edge_colors",
         "invalid edge index during read edge colors", "internal error in read_edge_colors (2)"},
        {73, Form::Simple, false, A::EIndices, 1, false, "", "", "internal error in read_edge_indices (1)"},
        {74, Form::Simple, true, A::EIndices, 1, false, "invalid edge index count in TK_Polyhedron::read_edge_indices",
         "invalid edge index during read edge indices", "internal error in read_edge_indices (2)"},
        {75, Form::Simple, false, A::ENormals, 2, false, "", "", "internal error in read_edge_normals (1)"},
        {76, Form::Simple, true, A::ENormals, 2, false, "invalid edge normal count in TK_Polyhedron::read_edge_normals",
         "invalid edge index during read edge normals", "internal error in read_edge_normals (2)"},
        {77, Form::Simple, false, A::EVisibilities, 1, false, "", "", "internal error in read_edge_visibilities (1)"},
        {78, Form::Simple, true, A::EVisibilities, 1, false,
         "invalid edge visibility count in TK_Polyhedron::read_edge_visibilities",
         "invalid edge index during read edge visibility", "internal error in read_edge_visibilities (2)"},
        {79, Form::Simple, false, A::EPatterns, 1, false, "", "", "internal error in read_edge_patterns (1)"},
        {80, Form::Simple, true, A::EPatterns, 1, true, "invalid edge pattern count in TK_Polyhedron::read_edge_patterns",
         "invalid edge index during read edge patterns", "internal error in read_edge_patterns (2)"},
        {81, Form::Simple, false, A::EWeights, 1, false, "", "", "internal error in read_edge_weights (1)"},
        {82, Form::Simple, true, A::EWeights, 1, false, "invalid edge weight count in TK_Polyhedron::read_edge_weights",
         "invalid edge index during read edge weights", "internal error in read_edge_weights (2)"},
        {99, Form::Collection, false, A::Normals, 0, false, "", "", ""},
    };
    // Each sub-opcode appears once in the table, so the first match is the only one.
    for (const BodyForm& f : forms)
        if (f.sub_opcode == sub_opcode) return &f;
    return nullptr;
}

namespace {

// The fields of a body for a stream version. Returns the number written to out.
int build_fields(Form form, bool sparse, int version, Field* out) {
    int n = 0;
    auto add = [&](Field f) { out[n++] = f; };
    // The count and the indices appear only in sparse forms; all forms go straight to the values.
    auto listed = [&](Field count) {
        if (sparse) {
            add(count);
            add(F_Indices);
        }
    };
    // Every list opens with Prepare and SubOpcode and closes with Finish and End. The parts that
    // move no bytes on a side do nothing there.
    add(F_Prepare);
    add(F_SubOpcode);
    // Version 650 divides packed workspaces, which carry a length, from the older byte triples,
    // which carry none.
    const bool packed = version >= 650;
    switch (form) {
        // Example: sub-opcode 2 at version 700 gives Prepare, SubOpcode, Scheme, Bits, ShortCount,
        // Indices, WsLength, Workspace, Finish, End.
        case Form::QNormal:
            add(F_Scheme);
            add(F_Bits);
            listed(F_ShortCount);
            if (packed) {
                add(F_WsLength);
                add(F_Workspace);
            } else {
                add(F_Bytes3);
            }
            break;
        case Form::QParam:
            add(F_Scheme);
            if (packed) {
                // The width byte exists only from 1175; older readers assume three parameters per
                // vertex.
                if (version >= 1175) add(F_Width);
                add(F_ParamBox);
                add(F_Bits);
                listed(F_ShortCount);
                add(F_WsLength);
                add(F_Workspace);
            } else {
                // Before 650 the bits byte comes before a six-float box, while packed streams put
                // it after the box.
                add(F_Bits);
                add(F_Box6);
                listed(F_ShortCount);
                add(F_Bytes3);
            }
            break;
        case Form::WParam:
            add(F_Width);
            listed(F_ShortCount);
            add(F_Values);
            break;
        // Before 650 colours carry no scheme or bits byte, only byte triples.
        case Form::Colour:
            if (packed) {
                add(F_Scheme);
                add(F_Bits);
                listed(F_ShortCount);
                add(F_WsLength);
                add(F_Workspace);
            } else {
                // Old colour bodies are just the optional count and indices, then three bytes per
                // coded element.
                listed(F_ShortCount);
                add(F_Bytes3);
            }
            break;
        case Form::Index:
            if (packed) {
                add(F_Scheme);
                add(F_IndexBox);
                add(F_Bits);
                listed(F_ShortCount);
                add(F_WsLength);
                add(F_Workspace);
            } else {
                // Before 650, colour indices are raw values and not quantised.
                listed(F_ShortCount);
                add(F_Values);
            }
            break;
        case Form::RawNormal:
            listed(F_ShortCount);
            add(F_Values);
            break;
        case Form::Simple:
            add(F_Scheme);
            // Simple forms use a four-byte count whatever the element count, but their indices
            // still use index_width.
            listed(F_LongCount);
            add(F_Values);
            break;
        // These get only Prepare, SubOpcode, Finish and End, and run_body rejects them before the
        // list is used.
        case Form::Regions:
        case Form::Collection:
            break;
    }
    add(F_Finish);
    add(F_End);
    return n;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The list

// Which sub-opcode list step step writes, or 0 when it writes nothing; records the scheme
// and bits of quantised forms.
int TK_Polyhedron::choose_sub_opcode(BStreamFileToolkit& tk, int step) {
    // Writers decide by target version; the version that a reader needs is raised separately
    // through raise_required_version.
    const int target = tk.GetTargetVersion();
    // Write flags select the raw normal (0x08) and raw parameter (0x8000) forms below.
    const unsigned int flags = tk.GetWriteFlags();
    const int n = m_point_count;
    // Chooses the all form (the odd code) when every element has the attribute, else the sparse
    // form. Example: normals on 10 of 10 vertices at target 700 give 1; on 4 of 10 they give 2.
    auto pick = [](int count, int all, int odd) { return count == all ? odd : odd + 1; };
    // The colour bit budget covers three channels, so each channel gets a third of it, clamped.
    // Streams before 650 are fixed at 8 bits.
    auto colour_bits = [&] { return target < 650 ? 8 : clamp_bits(tk.GetNumColorBits() / 3); };
    // Index bits are clamped from the toolkit's setting; before 650 they are 32, though pre-650
    // index bodies send raw values and do not use them.
    auto index_bits = [&] { return target < 650 ? 32 : clamp_bits(tk.GetNumIndexBits()); };
    // Each call starts from the trivial scheme; the cases below change it where they need to.
    m_compression_scheme = CS_Trivial;
    switch (step) {
        case 0:
            if (m_normal_count <= 0 || !m_normals) return 0;
            // Raw normals: 17/18 send xyz floats before 907, and 19/20 send polar angle pairs from
            // 907.
            if (flags & 0x08) {
                m_compression_scheme = CS_None;
                return target < 907 ? pick(m_normal_count, n, 17) : pick(m_normal_count, n, 19);
            }
            // Before 907 each normal is three quantised components, splitting the normal bit
            // budget three ways (8 bits each before 650). From 907 it is two polar angles that
            // split the budget in two.
            if (target < 907) {
                m_compression_scheme = CS_Trivial;
                m_bits_per_sample = static_cast<unsigned char>(target < 650 ? 8 : clamp_bits(tk.GetNumNormalBits() / 3));
            } else {
                m_compression_scheme = CS_Trivial_Polar;
                m_bits_per_sample = static_cast<unsigned char>(clamp_bits(tk.GetNumNormalBits() / 2));
            }
            return pick(m_normal_count, n, 1);
        case 1:
            if (m_param_count <= 0 || !m_params) return 0;
            // Bits are set even on the raw path below, which writes no bits byte.
            m_bits_per_sample = static_cast<unsigned char>(target < 650 ? 8 : clamp_bits(tk.GetNumParameterBits() / 3));
            // Raw parameters need the width byte, so they are only chosen for targets from 1175,
            // and the stream is marked as needing 1175.
            if ((flags & 0x8000) && target > 1174) {
                m_compression_scheme = CS_None;
                raise_required_version(1175);
                // Here the all form is 28 and the sparse form 27, the reverse of the odd/even rule
                // of pick.
                return m_param_count == n ? 28 : 27;
            }
            return pick(m_param_count, n, 3);
        case 2:
        case 3:
        case 4: {
            // Steps 2, 3 and 4 are the vertex face, edge and marker colours, giving codes 5/6, 7/8
            // and 9/10.
            static const Attr colours[] = {Attr::VFColors, Attr::VEColors, Attr::VMColors};
            const AttributeArray& a = attribute(colours[step - 2]);
            // a.count is a member pointer to the attribute's count; without a count or an array
            // the step writes nothing.
            if (this->*a.count <= 0 || !array_of(a)) return 0;
            m_bits_per_sample = static_cast<unsigned char>(colour_bits());
            return pick(this->*a.count, n, 5 + 2 * (step - 2));
        }
        case 5:
        case 6:
        case 7: {
            // Steps 5, 6 and 7 are the matching colour indices, giving codes 11/12, 13/14 and
            // 15/16.
            static const Attr indices[] = {Attr::VFIndices, Attr::VEIndices, Attr::VMIndices};
            const AttributeArray& a = attribute(indices[step - 5]);
            if (this->*a.count <= 0 || !array_of(a)) return 0;
            m_bits_per_sample = static_cast<unsigned char>(index_bits());
            return pick(this->*a.count, n, 11 + 2 * (step - 5));
        }
        case 8:
            if (m_fcolor_count <= 0 || !m_fcolors) return 0;
            m_bits_per_sample = static_cast<unsigned char>(colour_bits());
            // Face attributes are compared with the face count and not the vertex count.
            return pick(m_fcolor_count, m_face_count, 33);
        case 9:
            if (m_findex_count <= 0 || !m_findices) return 0;
            m_bits_per_sample = static_cast<unsigned char>(index_bits());
            // Step 10 is face regions, which Write handles itself, so it never reaches this
            // function.
            return pick(m_findex_count, m_face_count, 35);
        default:
            break;
    }
    // Markers, face and edge attributes: written from 1105, all form when every element
    // carries the attribute (and no names need the sparse form).
    if (step < 11 || step > 22 || target < 1105) return 0;
    struct Later {
        Attr attr;
        int odd;
    };
    // Steps go through this table in order, which is not sub-opcode order (face patterns come
    // before face normals, edge patterns before edge colours). Each entry gives the all code; the
    // sparse code is one more.
    static const Later later[] = {
        {Attr::VMVisibilities, 21}, {Attr::VMSymbols, 23}, {Attr::VMSizes, 25},     {Attr::FVisibilities, 39},
        {Attr::FPatterns, 41},      {Attr::FNormals, 37},  {Attr::EVisibilities, 77}, {Attr::EPatterns, 79},
        {Attr::EColors, 71},        {Attr::EIndices, 73},  {Attr::EWeights, 81},    {Attr::ENormals, 75},
    };
    const Later& l = later[step - 11];
    const AttributeArray& a = attribute(l.attr);
    // Only the array's presence is checked here, not its count.
    if (!array_of(a)) return 0;
    // These forms send the scheme byte as CS_None and then raw values.
    m_compression_scheme = CS_None;
    // a.strings is a member pointer that may be null. When a names array exists, the sparse form
    // is forced, since only the sparse rows (24, 80) carry names. Example: symbols on all 10
    // vertices with names allocated give 24, not 23.
    const bool names = a.strings && this->*a.strings;
    return (this->*a.count == element_count(a.element) && !names) ? l.odd : l.odd + 1;
}

// A resumable loop over list steps 0 to 25, kept in m_list_stage. A non-Ok status from any write
// returns at once, and the next call continues the same step, with m_substage holding the place
// inside its body.
StreamStatus TK_Polyhedron::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    const int target = tk.GetTargetVersion();
    for (;;) {
        const int step = m_list_stage;
        // A stage outside 0..25 can only come from corrupted state.
        if (step < 0 || step > 25) return tk.Error();
        // Step 25 writes the terminator and resets the stage, so the object can be written again
        // from its first attribute.
        if (step == 25) {
            if ((status = PutData(tk, static_cast<unsigned char>(OPT_TERMINATE))) != Ok) return status;
            m_list_stage = 0;
            return Ok;
        }
        // Entity attributes go out only when there are objects and the target is at least 705.
        const bool collection = m_num_objects > 0 && target >= 705;
        // Step 23 writes the collection's sub-opcode byte and step 24 its body; a pending return
        // in step 24 resumes at step 24 without repeating the byte.
        if (step == 23) {
            if (collection && (status = PutData(tk, static_cast<unsigned char>(OPT_ENTITY_ATTRIBUTES))) != Ok)
                return status;
        } else if (step == 24) {
            if (collection && (status = write_collection(tk, false, 0)) != Ok) return status;
        } else if (step == 10) {
            // write_face_regions itself writes nothing below target 705.
            if (m_fregions && m_face_count > 0 && (status = write_face_regions(tk)) != Ok) return status;
        } else {
            // The sub-opcode is chosen only when a body starts. A resumed body keeps its
            // sub-opcode, scheme and bits and does not choose again.
            if (m_substage == 0) {
                const int code = choose_sub_opcode(tk, step);
                // No data for this step: move to the next one without writing.
                if (code == 0) {
                    m_list_stage++;
                    continue;
                }
                m_sub_opcode = static_cast<unsigned char>(code);
            }
            if ((status = run_body(tk, true)) != Ok) return status;
            // Marker, face and edge attributes need 1105 to be read; the version is raised once
            // their body is complete.
            if (step >= 11) raise_required_version(1105);
        }
        m_list_stage++;
    }
}

// Reads sub-opcodes and their bodies until OPT_TERMINATE. m_list_stage 0 means the next byte is a
// sub-opcode and 1 means a body is in progress, so a pending return resumes inside that body.
StreamStatus TK_Polyhedron::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    // Bodies set existence bits for vertices, so the vertex existence array must exist before any
    // of them.
    if (!m_exists && set_vertex_exists(nullptr) != 0) return tk.Error();
    for (;;) {
        if (m_list_stage == 0) {
            if ((status = GetData(tk, m_sub_opcode)) != Ok) return status;
            m_list_stage = 1;
            // A new body starts at its first field with no progress inside it.
            m_substage = m_progress2 = m_string_step = 0;
        }
        // Stage 0 also lets the same object be written again from its first attribute.
        if (m_sub_opcode == OPT_TERMINATE) {
            // Ready to be written again from its first attribute.
            m_list_stage = 0;
            return Ok;
        }
        // Only before a body's first field: sub-opcodes 33 to 51 need face existence bits and 71
        // to 82 need edge ones. The arrays are created when missing, and an edge array that cannot
        // be created fails with its own text.
        if (m_substage == 0) {
            if (m_sub_opcode >= 33 && m_sub_opcode <= 51 && !m_face_exists && set_face_exists(nullptr) != 0)
                return tk.Error();
            if (m_sub_opcode >= 71 && m_sub_opcode <= 82 && !m_edge_exists && set_edge_exists(nullptr) != 0)
                return tk.Error("edge attributes on a record without edges in TK_Polyhedron::Read");
        }
        // Collections and regions have their own readers; every other sub-opcode goes through the
        // table-driven run_body.
        if (m_sub_opcode == OPT_ENTITY_ATTRIBUTES)
            status = read_collection(tk);
        else if (m_sub_opcode == OPT_FACE_REGIONS)
            status = read_face_regions(tk);
        else
            status = run_body(tk, false);
        if (status != Ok) return status;
        // The body is done; the next loop reads the next sub-opcode.
        m_list_stage = 0;
    }
}

// ---------------------------------------------------------------------------------------
// One body

StreamStatus TK_Polyhedron::run_body(BStreamFileToolkit& tk, bool writing) {
    const BodyForm* f = body_form(m_sub_opcode);
    if (!f || f->form == Form::Regions || f->form == Form::Collection)
        return tk.Error("unrecognized case in TK_Polyhedron::Read");
    // Writer and reader each take the version of the stream they handle, so both build the same
    // list.
    const int version = writing ? tk.GetTargetVersion() : tk.GetFileVersion();
    // The longest list has 12 fields.
    Field fields[20];
    const int field_count = build_fields(f->form, f->sparse, version, fields);
    const AttributeArray& a = attribute(f->attr);
    const int n = element_count(a.element);
    StreamStatus status;
    for (;;) {
        // A stage outside the list can only come from corrupted state.
        if (m_substage < 0 || m_substage >= field_count) return tk.Error(f->internal_error);
        const Field field = fields[m_substage];
        if (field == F_End) break;
        switch (field) {
            case F_Prepare:
                if (writing && (status = prepare_write(tk)) != Ok) return status;
                // Streams before 1175 carry no width: three parameters per vertex.
                if (!writing && f->form == Form::QParam && version < 1175 && set_vertex_parameters(nullptr, 3) != 0)
                    return tk.Error();
                break;
            case F_SubOpcode:
                if (writing && (status = PutData(tk, m_sub_opcode)) != Ok) return status;
                break;
            case F_Scheme:
                if ((status = writing ? PutData(tk, m_compression_scheme) : GetData(tk, m_compression_scheme)) != Ok)
                    return status;
                break;
            case F_Bits:
                if ((status = writing ? PutData(tk, m_bits_per_sample) : GetData(tk, m_bits_per_sample)) != Ok)
                    return status;
                break;
            case F_Width: {
                // The writer sends m_param_width. The reader fills width from the stream, checks
                // it, and sizes the parameter array before the box that depends on it.
                unsigned char width = static_cast<unsigned char>(m_param_width);
                if ((status = writing ? PutData(tk, width) : GetData(tk, width)) != Ok) return status;
                if (!writing) {
                    // The box holds 2 x width floats; a width outside 1..127 has no meaning.
                    if (width < 1 || width > 127) return tk.Error(f->internal_error);
                    if (set_vertex_parameters(nullptr, width) != 0) return tk.Error();
                }
                break;
            }
            case F_ParamBox: {
                // Streams before 1175 carry three parameters per vertex (see prepare_write).
                const int width = writing && version < 1175 ? 3 : m_param_width;
                if ((status = writing ? PutData(tk, m_bbox, 2 * width) : GetData(tk, m_bbox, 2 * width)) != Ok)
                    return status;
                break;
            }
            case F_IndexBox:
                // Six floats whichever the width; prepare_write leaves only the first two, the
                // minimum and maximum, non-zero.
                if ((status = writing ? PutData(tk, m_bbox, 6) : GetData(tk, m_bbox, 6)) != Ok) return status;
                break;
            case F_Box6:
                if ((status = writing ? PutData(tk, m_bbox, 6) : GetData(tk, m_bbox, 6)) != Ok) return status;
                break;
            case F_ShortCount:
            case F_LongCount: {
                // Counts are little-endian. Example: n = 300 gives width 2, and a count of 260
                // goes out as the bytes 0x04, 0x01.
                const int width = field == F_LongCount ? 4 : index_width(n);
                unsigned char raw[4] = {0, 0, 0, 0};
                const unsigned int value = static_cast<unsigned int>(m_listed_count);
                if (writing) {
                    for (int i = 0; i < width; ++i) raw[i] = static_cast<unsigned char>(value >> (8 * i));
                    if ((status = PutData(tk, raw, width)) != Ok) return status;
                    break;
                }
                if ((status = GetData(tk, raw, width)) != Ok) return status;
                unsigned int v = 0;
                for (int i = 0; i < width; ++i) v |= static_cast<unsigned int>(raw[i]) << (8 * i);
                // A four-byte count is read as a signed int so that a negative value is rejected;
                // narrower counts are unsigned.
                const long long count = width == 4 ? static_cast<long long>(static_cast<int>(v)) : v;
                // More listed elements than elements cannot be right, and the count also bounds
                // the allocation below.
                if (count < 0 || count > n) return tk.Error(f->count_error);
                // m_listed only grows, so a buffer from an earlier body is reused when it is large
                // enough.
                if (count > m_listed_allocated) {
                    int* listed = new (std::nothrow) int[static_cast<size_t>(count)];
                    if (!listed) return tk.Error();
                    delete[] m_listed;
                    m_listed = listed;
                    m_listed_allocated = static_cast<int>(count);
                }
                m_listed_count = static_cast<int>(count);
                break;
            }
            // Each index uses the same width as the count. The reader checks it against n and sets
            // the attribute's existence bit on that element; the loop resumes at m_progress2 after
            // a pending return.
            case F_Indices: {
                const int width = index_width(n);
                unsigned int*& bits = existence(a.element);
                while (m_progress2 < m_listed_count) {
                    unsigned char raw[4] = {0, 0, 0, 0};
                    if (writing) {
                        const unsigned int value = static_cast<unsigned int>(m_listed[m_progress2]);
                        for (int i = 0; i < width; ++i) raw[i] = static_cast<unsigned char>(value >> (8 * i));
                        if ((status = PutData(tk, raw, width)) != Ok) return status;
                    } else {
                        if ((status = GetData(tk, raw, width)) != Ok) return status;
                        unsigned int v = 0;
                        for (int i = 0; i < width; ++i) v |= static_cast<unsigned int>(raw[i]) << (8 * i);
                        // As with the count, a four-byte index is signed so that a negative one
                        // fails the range check.
                        const long long index = width == 4 ? static_cast<long long>(static_cast<int>(v)) : v;
                        if (index < 0 || index >= n) return tk.Error(index_error_text(*f, version));
                        m_listed[m_progress2] = static_cast<int>(index);
                        bits[index] |= a.bit;
                    }
                    ++m_progress2;
                }
                break;
            }
            // The writer sends the packed length from prepare_write. The reader checks that the
            // length covers what the decoder will take before reading that many bytes.
            case F_WsLength: {
                int length = m_workspace_used;
                if ((status = writing ? PutData(tk, length) : GetData(tk, length)) != Ok) return status;
                if (!writing) {
                    // The codes the decoder takes must all be inside the workspace.
                    const int k = f->sparse ? m_listed_count : n;
                    long long needed = 0;
                    // Normals under a scheme this reader cannot decode are skipped in finish_read,
                    // so they need no minimum; every other form here is decoded.
                    const bool decoded = f->form != Form::QNormal || m_compression_scheme == CS_Trivial ||
                                         m_compression_scheme == CS_Trivial_Polar;
                    if (decoded) {
                        // A bits value outside the unpacker's range would make the size below
                        // meaningless.
                        if (m_bits_per_sample < 1 || m_bits_per_sample > kMaxUnpackBits)
                            return tk.Error(f->internal_error);
                        // Components per element: 3 for xyz or rgb, 2 for polar angles, the
                        // parameter width for parameters, and 1 for colour indices.
                        int d = 3;
                        if (f->form == Form::QNormal && m_compression_scheme == CS_Trivial_Polar) d = 2;
                        if (f->form == Form::QParam) d = m_param_width;
                        if (f->form == Form::Index) d = 1;
                        // The size for k elements of d samples at this many bits; k is the listed
                        // count for sparse bodies and n otherwise.
                        needed = quantized_size(k, d, m_bits_per_sample);
                    }
                    if (length < 0 || length < needed) return tk.Error(f->internal_error);
                    m_workspace_used = length;
                }
                break;
            }
            // The reader stores the bytes in the workspace for finish_read to decode.
            case F_Workspace:
                if (writing) {
                    if ((status = PutData(tk, m_workspace, m_workspace_used)) != Ok) return status;
                } else if ((status = read_workspace(tk, m_workspace_used)) != Ok) {
                    return status;
                }
                break;
            // Old streams give no length: three bytes per coded element. Example: 5 listed normals
            // take 15 bytes. The writer sends what prepare_write coded.
            case F_Bytes3:
                if (writing) {
                    if ((status = PutData(tk, m_workspace, m_workspace_used)) != Ok) return status;
                } else {
                    const int k = f->sparse ? m_listed_count : n;
                    if ((status = read_workspace(tk, 3 * k)) != Ok) return status;
                }
                break;
            case F_Values:
                if ((status = transfer_values(tk, writing, *f)) != Ok) return status;
                break;
            case F_Finish:
                if (!writing && (status = finish_read(tk)) != Ok) return status;
                break;
            case F_End:
                break;
        }
        // Each field starts its own counting from zero, so a resume inside the next field does not
        // take over the old counts.
        m_substage++;
        m_progress2 = 0;
        m_string_step = 0;
    }
    // Clearing m_substage lets the next body start at its first field; clearing m_listed_count
    // stops the next all-form body from seeing this body's list.
    m_substage = 0;
    m_progress2 = 0;
    m_listed_count = 0;
    return Ok;
}

// Raw values of every element (all form) or of every listed element (sparse form).
StreamStatus TK_Polyhedron::transfer_values(BStreamFileToolkit& tk, bool writing, const BodyForm& f) {
    const AttributeArray& a = attribute(f.attr);
    const int n = element_count(a.element);
    const int wire = f.wire > 0 ? f.wire : m_param_width;
    const int k = f.sparse ? m_listed_count : n;
    StreamStatus status;
    // The reader allocates the attribute array only on first entry, so a resumed call keeps the
    // values already read.
    if (!writing && m_progress2 == 0 && m_string_step == 0 && set_attribute(a, nullptr) != 0) return tk.Error();
    const int version = writing ? tk.GetTargetVersion() : tk.GetFileVersion();
    while (m_progress2 < k) {
        // e is the element being moved: the next listed index, or the position itself in the all
        // form.
        const int e = f.sparse ? m_listed[m_progress2] : m_progress2;
        if (a.storage == AttributeArray::Storage::Floats) {
            float* base = this->*a.floats;
            // Every element of the all form lies back to back: move them in runs.
            const int run = f.sparse ? 1 : (k - m_progress2 < 4096 ? k - m_progress2 : 4096);
            if ((status = writing ? PutData(tk, base + static_cast<size_t>(e) * wire, run * wire)
                                  : GetData(tk, base + static_cast<size_t>(e) * wire, run * wire)) != Ok)
                return status;
            m_progress2 += run;
            continue;
        }
        unsigned char* base = this->*a.bytes;
        // Only the named sparse forms (24, 80) carry names; every other byte form moves plain
        // bytes.
        if (!(f.named && f.sparse)) {
            const int run = f.sparse ? 1 : (k - m_progress2 < 4096 ? k - m_progress2 : 4096);
            if ((status = writing ? PutData(tk, base + e, run) : GetData(tk, base + e, run)) != Ok) return status;
            m_progress2 += run;
            continue;
        }
        // A byte 255 names its symbol or pattern: 255, the name's length, the name.
        char** strings = this->*a.strings;
        // m_string_step keeps the place inside one element: 0 the byte, 1 the name length, 2 the
        // name's characters.
        switch (m_string_step) {
            case 0: {
                unsigned char b = base[e];
                if (writing) {
                    if (b == 255) {
                        // Before 1160 a reader knows no names: the byte becomes 0. Either
                        // way the stream needs 1160 to be read as written.
                        raise_required_version(1160);
                        // Writing 0 in place of 255 also sends no name, since the check below sees
                        // b = 0.
                        if (version < 1160) b = 0;
                    }
                    if ((status = PutData(tk, b)) != Ok) return status;
                } else {
                    if ((status = GetData(tk, b)) != Ok) return status;
                    base[e] = b;
                }
                // Only 255 is followed by a name; any other byte finishes the element.
                if (b != 255) break;
                m_string_step = 1;
            }
                [[fallthrough]];
            case 1: {
                if (writing) {
                    // A 255 with no name to send goes out as length 0.
                    const char* name = strings ? strings[e] : nullptr;
                    size_t length = name ? std::strlen(name) : 0;
                    // The length must fit in one byte, so longer names are cut to 255 characters.
                    if (length > 255) length = 255;
                    m_string_length = static_cast<int>(length);
                    if ((status = PutData(tk, static_cast<unsigned char>(length))) != Ok) return status;
                } else {
                    unsigned char length = 0;
                    if ((status = GetData(tk, length)) != Ok) return status;
                    // The reader makes sure the names array exists, for vertex marker symbols or
                    // edge patterns depending on the element, and reloads the pointer afterwards.
                    const int made = a.element == Element::Vertex ? alloc_vertex_marker_symbol_strings()
                                                                  : alloc_edge_pattern_strings();
                    if (made != 0) return tk.Error();
                    strings = this->*a.strings;
                    // The zero-filled buffer has room for the terminator, and it replaces any
                    // earlier name held by this element.
                    char* name = new (std::nothrow) char[length + 1u];
                    if (!name) return tk.Error();
                    std::memset(name, 0, length + 1u);
                    delete[] strings[e];
                    strings[e] = name;
                    m_string_length = length;
                }
                m_string_step = 2;
            }
                [[fallthrough]];
            case 2:
                // A name of length 0 moves no bytes.
                if (m_string_length > 0 &&
                    (status = writing ? PutData(tk, strings[e], m_string_length) : GetData(tk, strings[e], m_string_length)) != Ok)
                    return status;
                break;
            default:
                return tk.Error(f.internal_error);
        }
        // The element is finished; the next one starts again at its byte.
        m_string_step = 0;
        ++m_progress2;
    }
    return Ok;
}

// Before the first byte of a body: lists the elements that carry the attribute and codes
// the values. Runs once per body (a Pending later resumes after it).
StreamStatus TK_Polyhedron::prepare_write(BStreamFileToolkit& tk) {
    const BodyForm* f = body_form(m_sub_opcode);
    const AttributeArray& a = attribute(f->attr);
    const int n = element_count(a.element);
    const int target = tk.GetTargetVersion();
    unsigned int* bits = existence(a.element);
    // All forms leave the listed count at 0.
    m_listed_count = 0;
    if (f->sparse) {
        int k = 0;
        // Counts the elements that have the attribute bit; with no existence array the count is 0.
        for (int i = 0; bits && i < n; ++i) k += (bits[i] & a.bit) ? 1 : 0;
        if (k > m_listed_allocated) {
            int* listed = new (std::nothrow) int[static_cast<size_t>(k)];
            if (!listed) return tk.Error();
            delete[] m_listed;
            m_listed = listed;
            m_listed_allocated = k;
        }
        // The list is in ascending element order, which is the order the indices go out.
        for (int i = 0; bits && i < n; ++i)
            if (bits[i] & a.bit) m_listed[m_listed_count++] = i;
    }
    // The quantisers take the existence array as ints with this mask, and code only the elements
    // whose bit is set.
    const int* selection = reinterpret_cast<const int*>(bits);
    const int mask = static_cast<int>(a.bit);
    // Byte attributes have no float values to code.
    float* values = static_cast<float*>(a.storage == AttributeArray::Storage::Floats ? array_of(a) : nullptr);
    const bool packed = target >= 650;
    StreamStatus status = Ok;
    m_workspace_used = 0;
    switch (f->form) {
        case Form::QNormal:
            // Polar scheme: normals become angle pairs, written back into the same array, and are
            // quantised two per element against Polar_Box.
            if (m_compression_scheme == CS_Trivial_Polar) {
                normals_to_polar(bits, a.bit, n, values, values);
                status = quantize_and_pack_floats(tk, n, 2, values, Polar_Box, selection, mask, m_bits_per_sample,
                                                  nullptr, &m_workspace_allocated, &m_workspace_used, &m_workspace);
            } else if (packed) {
                status = quantize_and_pack_floats(tk, n, 3, values, Normal_Box, selection, mask, m_bits_per_sample,
                                                  nullptr, &m_workspace_allocated, &m_workspace_used, &m_workspace);
            } else {
                // Before 650 each component becomes one byte, which F_Bytes3 sends.
                status = quantize_floats_to_bytes(tk, n, values, Normal_Box, selection, mask, &m_workspace_allocated,
                                                  &m_workspace_used, &m_workspace, nullptr);
            }
            break;
        case Form::QParam: {
            // Streams before 1175 carry no width byte: their readers take three parameters per
            // vertex. Fewer go out padded with zeros; more cannot be written in that form
            // (a shell refuses them before its first byte).
            if (target < 1175 && m_param_width > 3)
                return tk.Error("internal error from TK_Polyhedron::write_vertex_parameters");
            std::vector<float> padded;
            int width = m_param_width;
            // Padding example: with width 2, vertex i's (u, v) goes to padded[3i] and
            // padded[3i+1], and padded[3i+2] stays 0.
            if (target < 1175 && width < 3 && values) {
                try {
                    padded.assign(3 * static_cast<size_t>(n), 0.0f);
                } catch (const std::bad_alloc&) {
                    return tk.Error();
                }
                for (int i = 0; i < n; ++i)
                    for (int k = 0; k < width; ++k) padded[3 * static_cast<size_t>(i) + k] = values[static_cast<size_t>(i) * width + k];
                values = padded.data();
                width = 3;
            }
            // With no fixed box, the quantiser writes the parameters' box into m_bbox; the box
            // field then sends it and the reader decodes against it.
            if (packed) {
                status = quantize_and_pack_floats(tk, n, width, values, nullptr, selection, mask, m_bits_per_sample,
                                                  m_bbox, &m_workspace_allocated, &m_workspace_used, &m_workspace);
            } else {
                status = quantize_floats_to_bytes(tk, n, values, nullptr, selection, mask, &m_workspace_allocated,
                                                  &m_workspace_used, &m_workspace, m_bbox);
            }
            break;
        }
        case Form::Colour:
            if (packed)
                status = quantize_and_pack_floats(tk, n, 3, values, Colour_Box, selection, mask, m_bits_per_sample,
                                                  nullptr, &m_workspace_allocated, &m_workspace_used, &m_workspace);
            else
                status = quantize_floats_to_bytes(tk, n, values, Colour_Box, selection, mask, &m_workspace_allocated,
                                                  &m_workspace_used, &m_workspace, nullptr);
            break;
        case Form::Index:
            // Indices are one component; their minimum and maximum go into m_bbox[0..1], and the
            // rest of the six-float index box is zeroed. Before 650 there is nothing to code,
            // since F_Values sends them raw.
            if (packed) {
                status = quantize_and_pack_floats(tk, n, 1, values, nullptr, selection, mask, m_bits_per_sample, m_bbox,
                                                  &m_workspace_allocated, &m_workspace_used, &m_workspace);
                for (int i = 2; i < 6; ++i) m_bbox[i] = 0.0f;
            }
            break;
        case Form::RawNormal:
            // Raw polar normals are converted before F_Values sends them. The sparse form passes
            // the existence bits so that only listed normals are converted.
            if (f->wire == 2) normals_to_polar(f->sparse ? bits : nullptr, a.bit, n, values, values);
            break;
        case Form::Simple:
            if (f->wire == 2) normals_to_polar(f->sparse ? bits : nullptr, a.bit, n, values, values);
            break;
        // Raw parameters go out as stored.
        case Form::WParam:
        case Form::Regions:
        case Form::Collection:
            break;
    }
    return status;
}

// After the last byte of a body: decodes quantised values into a fresh array, converts
// polar angles, and sets the attribute's count and bits.
StreamStatus TK_Polyhedron::finish_read(BStreamFileToolkit& tk) {
    const BodyForm* f = body_form(m_sub_opcode);
    const AttributeArray& a = attribute(f->attr);
    const int n = element_count(a.element);
    unsigned int* bits = existence(a.element);
    const int version = tk.GetFileVersion();
    const int k = f->sparse ? m_listed_count : n;
    // Colour indices before 650 were sent raw, so only later ones are decoded.
    const bool quantised = f->form == Form::QNormal || f->form == Form::QParam || f->form == Form::Colour ||
                           (f->form == Form::Index && version >= 650);
    if (quantised) {
        // Polar angles came with version 907; before 650 only byte triples exist.
        const bool known = m_compression_scheme == CS_Trivial || (m_compression_scheme == CS_Trivial_Polar && version >= 650);
        // For an unknown normal scheme the bytes are already consumed. The listed vertices lose
        // their normal bit, and the array and count are left as they were. In the all form the
        // list is empty, so no bit changes.
        if (f->form == Form::QNormal && !known) {
            // A scheme this reader does not know: the data is skipped and no vertex keeps
            // a normal it does not have.
            for (int j = 0; j < m_listed_count; ++j) bits[m_listed[j]] &= ~a.bit;
            return Ok;
        }
        // d and box follow the same choice as the writer. Parameters and indices decode against
        // the box read into m_bbox, and normals and colours against the fixed boxes.
        int d = 3;
        const float* box = m_bbox;
        if (f->form == Form::QNormal) {
            d = m_compression_scheme == CS_Trivial_Polar ? 2 : 3;
            box = d == 2 ? Polar_Box : Normal_Box;
        } else if (f->form == Form::Colour) {
            box = Colour_Box;
        } else if (f->form == Form::QParam) {
            // Pre-650 parameters are always three per vertex, and the array is sized to match.
            d = version >= 650 ? m_param_width : 3;
            if (version < 650 && set_vertex_parameters(nullptr, 3) != 0) return tk.Error();
        } else {
            d = 1;
        }
        float* decoded = nullptr;
        StreamStatus status;
        // Old streams, and 8-bit samples with three components, are byte per sample; all other
        // cases go through the bit unpacker.
        if (version < 650 || (m_bits_per_sample == 8 && d == 3))
            status = dequantize_bytes_to_floats(tk, k, m_workspace, &decoded, box);
        else
            status = unpack_quantized_floats(tk, k, d, m_bits_per_sample, box, m_workspace, &decoded);
        if (status != Ok) {
            delete[] decoded;
            return status;
        }
        // With no elements, nothing is copied.
        if (k == 0) {
            delete[] decoded;
            decoded = nullptr;
        }
        // The attribute gets fresh storage before the decoded values are scattered into it.
        if (!replace_array(a, slots(a.element), 0)) {
            delete[] decoded;
            return tk.Error();
        }
        float* target = this->*a.floats;
        const int c = components(a);
        const bool polar = f->form == Form::QNormal && d == 2;
        // Sparse element j goes to its listed element e; at most min(d, c) floats are copied, so a
        // wider decode never spills into the next element.
        for (int j = 0; j < k; ++j) {
            const int e = f->sparse ? m_listed[j] : j;
            if (polar)
                normals_from_polar(nullptr, 0, 1, decoded + 2 * j, target + 3 * e);
            else
                std::memcpy(target + static_cast<size_t>(e) * c, decoded + static_cast<size_t>(j) * d,
                            sizeof(float) * static_cast<size_t>(d < c ? d : c));
        }
        delete[] decoded;
        // Dequantised face colour indices are snapped to whole numbers where they are within 1e-5.
        if (f->form == Form::Index && a.element == Element::Face) snap_near_integers(n, target);
    } else if (f->wire == 2) {
        // Pairs sit at 2i in the 3-per-element array: convert from the back.
        normals_from_polar(f->sparse ? bits : nullptr, a.bit, n, this->*a.floats, this->*a.floats);
    }
    // The all form gives the attribute to every element; sparse bodies already set bits while
    // reading indices.
    if (!f->sparse)
        for (int i = 0; i < n; ++i) bits[i] |= a.bit;
    // The count is the number of elements moved, which for the all form is n.
    this->*a.count = k;
    return Ok;
}

// ---------------------------------------------------------------------------------------
// Face regions

StreamStatus TK_Polyhedron::write_face_regions(BStreamFileToolkit& tk) {
    // Regions need a 705 stream; for older targets they are silently left out.
    if (tk.GetTargetVersion() < 705) return Ok;
    StreamStatus status;
    switch (m_substage) {
        // Done once per body: picks a coding and a byte width, then writes all codes into the
        // workspace so that the later cases only send bytes.
        case 0: {
            const int f = m_face_count;
            const int* r = m_fregions;
            if (f <= 0 || !r) return Ok;
            // A run is a stretch of faces with equal values. k counts runs, minimum and maximum
            // cover run values, and longest is the longest run.
            long long k = 1, minimum = r[0], maximum = r[0], longest = 0;
            int run_start = 0;
            bool stepwise = true;
            // stepwise stays true only when each run's value is the previous run's value plus one.
            for (int i = 1; i < f; ++i) {
                if (r[i] == r[i - 1]) continue;
                if (static_cast<long long>(r[i]) != static_cast<long long>(r[i - 1]) + 1) stepwise = false;
                if (i - run_start > longest) longest = i - run_start;
                run_start = i;
                ++k;
                if (r[i] < minimum) minimum = r[i];
                if (r[i] > maximum) maximum = r[i];
            }
            if (f - run_start > longest) longest = f - run_start;
            // Coding 1: stepwise from 0, sending the run count and the lengths. Coding 2: stepwise
            // from another start, sending the count, the first value and the lengths. Coding 3:
            // fewer runs than half the faces, sending the count and value/length pairs. Coding 0:
            // one value per face.
            int coding = stepwise ? (r[0] == 0 ? 1 : 2) : (k < f / 2 ? 3 : 0);
            int w = 1;
            auto outside = [](long long v, long long lo, long long hi) { return v < lo || v > hi; };
            // The width is the smallest of 1, 2 or 4 bytes that holds every value the coding
            // sends. Coding 1 sends no region values, so the minimum is ignored; only codings 0
            // and 3 send arbitrary values, so only they check the maximum.
            if (coding != 1) {
                if (outside(minimum, -32768, 32767)) w = 4;
                else if (outside(minimum, -128, 127)) w = 2;
            }
            if (coding == 0 || coding == 3) {
                if (outside(maximum, -32768, 32767)) w = 4;
                else if (outside(maximum, -128, 127) && w == 1) w = 2;
            }
            // Run lengths and the run count also have to fit. Example: regions 0,0,0,1,1,2 give k
            // = 3 and longest 3, so coding 1 with width 1.
            if (coding != 0) {
                if (longest > 32767 || k > 65535) w = 4;
                else if ((longest > 127 || k > 127) && w == 1) w = 2;
            }
            // The values, then each cut to its low w bytes.
            const long long count = coding == 0 ? f : coding == 1 ? 1 + k : coding == 2 ? 2 + k : 1 + 2 * k;
            if (!reserve_workspace(count * w)) return tk.Error();
            int used = 0;
            // Each value goes out little-endian in its low w bytes.
            auto put = [&](long long v) {
                for (int b = 0; b < w; ++b) m_workspace[used++] = static_cast<unsigned char>(static_cast<unsigned long long>(v) >> (8 * b));
            };
            if (coding == 0) {
                for (int i = 0; i < f; ++i) put(r[i]);
            } else {
                put(k);
                if (coding == 2) put(r[0]);
                int start = 0;
                // Going up to i = f closes the last run.
                for (int i = 1; i <= f; ++i) {
                    if (i < f && r[i] == r[i - 1]) continue;
                    if (coding == 3) put(r[start]);
                    put(i - start);
                    start = i;
                }
            }
            m_workspace_used = used;
            // The low bits hold the coding, 0x08 marks width 1, 0x10 width 2, and neither marks
            // width 4. The first example gives 1 | 0x08 = 9.
            m_compression_scheme = static_cast<unsigned char>(coding | (w == 1 ? 0x08 : w == 2 ? 0x10 : 0));
            // The case number advances before each put, so a pending return resumes at the byte it
            // stopped on and the codes are not built again.
            m_substage++;
        }
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, static_cast<unsigned char>(OPT_FACE_REGIONS))) != Ok) return status;
            m_substage++;
            [[fallthrough]];
        case 2:
            if ((status = PutData(tk, m_compression_scheme)) != Ok) return status;
            m_substage++;
            [[fallthrough]];
        case 3:
            if ((status = PutData(tk, m_workspace, m_workspace_used)) != Ok) return status;
            break;
        default:
            return tk.Error("internal error in TK_Polyhedron::write_face_regions");
    }
    // m_substage is shared with run_body, so it is reset for the next step of Write.
    m_substage = 0;
    return Ok;
}

// Resumable like run_body. The coding, run count and width are kept in m_regions_values, and the
// codes in m_region_codes, until the last case expands them into m_fregions.
StreamStatus TK_Polyhedron::read_face_regions(BStreamFileToolkit& tk) {
    StreamStatus status;
    const int f = m_face_count;
    int& coding = m_regions_values[0];
    int& k = m_regions_values[1];
    int& width = m_regions_values[3];
    // Reads one little-endian value of the current width. Signed reads extend the sign of 1- and
    // 2-byte values: the byte 0xFF reads as -1 signed and 255 unsigned.
    auto read_value = [&](bool is_signed, long long& out) -> StreamStatus {
        unsigned char raw[4] = {0, 0, 0, 0};
        StreamStatus s = GetData(tk, raw, width);
        if (s != Ok) return s;
        unsigned int v = 0;
        for (int i = 0; i < width; ++i) v |= static_cast<unsigned int>(raw[i]) << (8 * i);
        if (!is_signed || width == 4)
            out = is_signed ? static_cast<long long>(static_cast<int>(v)) : static_cast<long long>(v);
        else if (width == 1)
            out = static_cast<signed char>(v);
        else
            out = static_cast<short>(v);
        return Ok;
    };
    switch (m_substage) {
        case 0: {
            unsigned char scheme = 0;
            if ((status = GetData(tk, scheme)) != Ok) return status;
            // Both width bits together name no width.
            if ((scheme & 0x18) == 0x18) return tk.Error("unknown region compression");
            coding = scheme & 3;
            width = (scheme & 0x08) ? 1 : (scheme & 0x10) ? 2 : 4;
            k = 0;
            m_substage++;
        }
            [[fallthrough]];
        case 1: {
            // Coding 0 has no run count; the other codings start with one, read unsigned.
            if (coding != 0) {
                long long value = 0;
                if ((status = read_value(false, value)) != Ok) return status;
                // Runs are never empty, so there are never more runs than faces.
                if (value < 0 || value > f) return tk.Error("invalid region count in TK_Polyhedron::read_face_regions");
                k = static_cast<int>(value);
            }
            // Codes still to read: f values for coding 0, k lengths for coding 1, a start and k
            // lengths for coding 2, and k pairs for coding 3.
            const long long count = coding == 0 ? f : coding == 1 ? k : coding == 2 ? k + 1LL : 2LL * k;
            delete[] m_region_codes;
            // At least one slot is allocated, so a zero count still gives a valid buffer.
            m_region_codes = new (std::nothrow) int[static_cast<size_t>(count > 0 ? count : 1)];
            if (!m_region_codes) return tk.Error();
            m_region_code_count = static_cast<int>(count);
            m_progress2 = 0;
            m_substage++;
        }
            [[fallthrough]];
        case 2:
            // Codes are read as signed values and resume at m_progress2.
            while (m_progress2 < m_region_code_count) {
                long long value = 0;
                if ((status = read_value(true, value)) != Ok) return status;
                m_region_codes[m_progress2++] = static_cast<int>(value);
            }
            m_progress2 = 0;
            m_substage++;
            [[fallthrough]];
        case 3: {
            // The region array is made if absent, or zeroed if present, so faces that no run
            // covers get region 0.
            if (!m_fregions) {
                if (!replace_array(attribute(Attr::FRegions), slots(Element::Face), 0)) return tk.Error();
            } else {
                std::memset(m_fregions, 0, sizeof(int) * static_cast<size_t>(f > 0 ? f : 0));
            }
            const int* v = m_region_codes;
            int at = 0;
            // Fills the next faces with one value, stopping at the face count so that lengths
            // summing past f are cut.
            auto fill = [&](long long value, long long length) {
                for (long long j = 0; j < length && at < f; ++j) m_fregions[at++] = static_cast<int>(value);
            };
            if (coding == 0) {
                for (int i = 0; i < f; ++i) m_fregions[i] = v[i];
            } else if (coding == 1) {
                // Run j of coding 1 has value j: lengths 3, 2, 1 give 0,0,0,1,1,2.
                for (int j = 0; j < k; ++j) fill(j, v[j]);
            } else if (coding == 2) {
                // Coding 2 starts the run values at v[0], and the lengths follow it.
                for (int j = 0; j < k; ++j) fill(static_cast<long long>(v[0]) + j, v[1 + j]);
            } else {
                // Coding 3 takes value and length in pairs.
                for (int j = 0; j < k; ++j) fill(v[2 * j], v[2 * j + 1]);
            }
            // The codes are freed once they have been expanded.
            delete[] m_region_codes;
            m_region_codes = nullptr;
            m_region_code_count = 0;
            break;
        }
        default:
            return tk.Error("internal error in TK_Polyhedron::read_face_regions");
    }
    m_substage = 0;
    return Ok;
}
