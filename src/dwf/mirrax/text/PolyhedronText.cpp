// Text form of the optional-attribute list of TK_Polyhedron: each entry is an
// "Optional_Opcode" line, then the attribute's fields between wrapper lines; the list ends
// with an "Optional_Opcode" of 0. Values always travel raw (floats, bytes, indices), whatever
// quantisation the binary form would use. Also the raw point block and the nested list of
// records (sub-opcode 99).
#include <cstring>
#include <new>
#include <vector>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/ControlRecords.h"
#include "dwf/mirrax/Polyhedron.h"
#include "dwf/mirrax/text/HSXText.h"

namespace {

constexpr StreamStatus Ok = StreamStatus::Ok;

// Steps of an attribute body.
enum Op : unsigned char {
    // run stops at this line without calling step, so every body ends here.
    O_End,
    O_Prepare,      // writing: lists the elements, converts normals to polar angles, region
                    // scheme; reading: makes the attribute's array anew
    O_Announce,     // "Optional_Opcode" (writing only: the list reader has taken it)
    O_Open,         // open wrapper line
    O_Close,        // close wrapper line
    O_Scheme,       // "Compression_Scheme": integer field out, byte field in
    O_Bits,         // "Bits_Per_Sample": the same
    O_Width,        // "Parameter_Width"
    O_WidthIf1175,  // "Parameter_Width" from version 1175
    O_ParamBox,     // "Bounding_Box" of 2 x width floats
    O_Box6,         // "Bounding_Box" of 6 floats
    O_ElemCount,    // the element count (integer field); must match on reading
    O_IndexCount,   // the listed count (index field)
    O_IntCount,     // the listed count (integer field)
    O_Again,        // the listed count once more (integer field); must match on reading
    O_Progress,     // one index line per listed element
    O_All,          // the values of every element
    O_AllIfN,       // the same, only when there are elements
    O_Packed,       // the listed elements' values in one list (when there are any)
    O_First,        // the first listed-count entries of the array (sub-opcode 2)
    O_Each,         // one value line per listed element
    O_Regions,      // the face regions (integer list)
    O_Finish,       // reading: places packed values, converts polar angles, sets bits and count
};

// One step of an attribute body. The tag is null for ops whose field names are fixed in step.
struct Line {
    Op op;
    const char* tag;
};

// Picks the shape of line sequence that lines builds for a form.
enum class Kind { QNormal, RawNormal, QParam, WParam, Colour, Index, Simple, Regions };

// Index fields take the width the element count needs.
int index_width(int n) { return n < 256 ? 1 : (n <= 65535 ? 2 : 4); }

// Records whose nested lists are being read on this thread, outermost first: a nested
// reader never falls back to one of them, and their number caps the nesting.
thread_local const BBaseOpcodeHandler* t_reading[TK_Polyhedron::Max_Collection_Depth];
// Number of entries in t_reading in use on this thread.
thread_local int t_reading_depth = 0;

// Pushes a handler for the life of one call. When the stack is already full it pushes nothing, and
// entered keeps the pop in the destructor matched to the push.
struct ReadingScope {
    bool entered = false;
    explicit ReadingScope(const BBaseOpcodeHandler* h) {
        if (t_reading_depth < TK_Polyhedron::Max_Collection_Depth) {
            t_reading[t_reading_depth++] = h;
            entered = true;
        }
    }
    ~ReadingScope() {
        if (entered) --t_reading_depth;
    }
    // A copy would pop the stack a second time.
    ReadingScope(const ReadingScope&) = delete;
    ReadingScope& operator=(const ReadingScope&) = delete;
};

// Linear search of this thread's stack of records whose nested lists are being read.
bool is_reading(const BBaseOpcodeHandler* h) {
    for (int i = 0; i < t_reading_depth; ++i)
        if (t_reading[i] == h) return true;
    return false;
}

}  // namespace

// Static routines that drive one optional-attribute body through the line table built by lines.
// Every resumable position lives in the polyhedron itself: m_substage is the line, m_progress2 is
// the element within a line, m_string_step is the sub-step within an element, and m_listed holds
// the listed elements. This lets a Pending status return at any point and the next call continue
// there. run is the entry point, and step dispatches each line to the helpers.
struct TK_Polyhedron::TextBody {
    // Describes one sub-opcode: its layout kind, whether only some elements are listed, which
    // array it fills, its tags and its error messages.
    struct Form {
        unsigned char sub_opcode;
        Kind kind;
        // True when only elements carrying the attribute's existence bit are listed, false when
        // every element has a value.
        bool sparse;
        Attr attr;
        int wire;             // floats per element on the wire: 0 the parameter width, 2 polar
        const char* wrapper;  // wrapper tag
        const char* value;    // tag of the values
        const char* count;    // tag of the sparse count (self-announcing forms), or of Again
        // Raised when a listed count exceeds the element count or a repeated count does not match.
        const char* count_error;
        const char* index_error;  // null: the error has no text
        const char* write_error;
        const char* read_error;
    };

    static const Form* form(int sub_opcode);
    static int lines(const Form& f, int version, Line* out);
    static StreamStatus run(TK_Polyhedron& p, BStreamFileToolkit& tk, bool writing);
    static StreamStatus step(TK_Polyhedron& p, BStreamFileToolkit& tk, bool writing, const Form& f, const Line& l,
                             int version);
    static StreamStatus prepare_write(TK_Polyhedron& p, BStreamFileToolkit& tk, const Form& f);
    static StreamStatus prepare_read(TK_Polyhedron& p, BStreamFileToolkit& tk, const Form& f, int version);
    static StreamStatus finish_read(TK_Polyhedron& p, const Form& f, int version);
    static StreamStatus drop_token(TK_Polyhedron& p, BStreamFileToolkit& tk);
    // Only sparse vertex colour or index forms from version 650 send the listed elements' values
    // together in one packed list. finish_read uses this same test to scatter them back to their
    // elements.
    static bool packed(const Form& f, int version) {
        return f.sparse && (f.kind == Kind::Colour || f.kind == Kind::Index) && version >= 650 &&
               attribute(f.attr).element == Element::Vertex;
    }
    static StreamStatus index_field(TK_Polyhedron& p, BStreamFileToolkit& tk, bool writing, const char* tag, int n,
                                    int& value);
    static StreamStatus each(TK_Polyhedron& p, BStreamFileToolkit& tk, bool writing, const Form& f, const Line& l,
                             int version);
    static StreamStatus all(TK_Polyhedron& p, BStreamFileToolkit& tk, bool writing, const Form& f, const char* tag);
    // Checks a listed count read from the stream and sizes m_listed for it.
    static StreamStatus take_count(TK_Polyhedron& p, BStreamFileToolkit& tk, const Form& f, long long value);
};

// Linear lookup in a fixed table. A code without a row, such as 29 to 32 or 52, gives null, and
// run and ReadHSX turn that into an error.
const TK_Polyhedron::TextBody::Form* TK_Polyhedron::TextBody::form(int sub_opcode) {
    using A = Attr;
    // Rows mostly come in pairs with an odd code for every element and an even code for the sparse
    // form. Sub-opcodes 27 and 28 are reversed: 27 is sparse and 28 lists all. Sub-opcode 51 has a
    // single row.
    static const Form forms[] = {
        {1, Kind::QNormal, false, A::Normals, 3, "Vertex_Normals", "Vertex_Normals", nullptr,
         "invalid vertex normal count in TK_Polyhedron::read_vertex_normals", "invalid vertex normal index",
         "internal error from TK_Polyhedron::write_vertex_normals_compressed_all",
         "internal error in function read_vertex_normals_compressed"},
        {2, Kind::QNormal, true, A::Normals, 3, "Vertex_Normals", "Vertex_Normals", nullptr,
         "invalid vertex normal count in TK_Polyhedron::read_vertex_normals", "invalid vertex normal index",
         "internal error from TK_Polyhedron::write_vertex_normals_compressed",
         "internal error in function read_vertex_normals_compressed"},
        {3, Kind::QParam, false, A::Params, 0, "Parameters", "All_Parameters", nullptr,
         "invalid vertex parameter count in TK_Polyhedron::read_vertex_parameters", "invalid vertex parameter index",
         "internal error from TK_Polyhedron::write_vertex_parameters_all",
         "internal error in function read_vertex_parameters"},
        {4, Kind::QParam, true, A::Params, 0, "Parameters", "All_Parameters", nullptr,
         "invalid vertex parameter count in TK_Polyhedron::read_vertex_parameters", "invalid vertex parameter index",
         "internal error from TK_Polyhedron::write_vertex_parameters",
         "internal error in function read_vertex_parameters"},
        {5, Kind::Colour, false, A::VFColors, 3, "Vertex_Color", "Vertex_Face_Color", nullptr,
         "invalid vertex color count in TK_Polyhedron::read_vertex_colors", "invalid vertex index during set color",
         "internal error in write_vertex_colors_all", "internal error (1) in function read_vertex_colors_all"},
        {6, Kind::Colour, true, A::VFColors, 3, "Vertex_Marker_Color", "Vertex_Face_Color", "Vertex_Face_Color_Count",
         "invalid vertex color count in TK_Polyhedron::read_vertex_colors", "invalid vertex index during set color",
         "internal error in TK_Polyhedron::write_vertex_colors", "internal error (1) in function read_vertex_colors"},
        {7, Kind::Colour, false, A::VEColors, 3, "Vertex_Color", "Vertex_Edge_Color", nullptr,
         "invalid vertex color count in TK_Polyhedron::read_vertex_colors", "invalid vertex index during set color",
         "internal error in write_vertex_colors_all", "internal error (1) in function read_vertex_colors_all"},
        {8, Kind::Colour, true, A::VEColors, 3, "Vertex_Marker_Color", "Vertex_Edge_Color", "Vertex_Edge_Color_Count",
         "invalid vertex color count in TK_Polyhedron::read_vertex_colors", "invalid vertex index during set color",
         "internal error in TK_Polyhedron::write_vertex_colors", "internal error (1) in function read_vertex_colors"},
        {9, Kind::Colour, false, A::VMColors, 3, "Vertex_Color", "Vertex_Marker_Color", nullptr,
         "invalid vertex color count in TK_Polyhedron::read_vertex_colors", "invalid vertex index during set color",
         "internal error in write_vertex_colors_all", "internal error (1) in function read_vertex_colors_all"},
        {10, Kind::Colour, true, A::VMColors, 3, "Vertex_Marker_Color", "Vertex_Marker_Color",
         "Vertex_Marker_Color_Count", "invalid vertex color count in TK_Polyhedron::read_vertex_colors",
         "invalid vertex index during set color", "internal error in TK_Polyhedron::write_vertex_colors",
         "internal error (1) in function read_vertex_colors"},
        {11, Kind::Index, false, A::VFIndices, 1, "Vertex_Indices", "Vertex_Face_Index", nullptr,
         "invalid vertex index count in TK_Polyhedron::read_vertex_indices",
         "invalid vertex index during set color by index", "internal error in write_vertex_indices_all",
         "internal error (1) in function read_vertex_indices_all"},
        {12, Kind::Index, true, A::VFIndices, 1, "Vertex_Indices", "Vertex_Face_Index", "Vertex_Face_Index_Count",
         "invalid vertex index count in TK_Polyhedron::read_vertex_indices",
         "invalid vertex index during set color by index", "internal error in TK_Polyhedron::write_vertex_indices",
         "internal error (1) in function read_vertex_indices"},
        {13, Kind::Index, false, A::VEIndices, 1, "Vertex_Indices", "Vertex_Edge_Index", nullptr,
         "invalid vertex index count in TK_Polyhedron::read_vertex_indices",
         "invalid vertex index during set color by index", "internal error in write_vertex_indices_all",
         "internal error (1) in function read_vertex_indices_all"},
        {14, Kind::Index, true, A::VEIndices, 1, "Vertex_Indices", "Vertex_Edge_Index", "Vertex_Edge_Index_Count",
         "invalid vertex index count in TK_Polyhedron::read_vertex_indices",
         "invalid vertex index during set color by index", "internal error in TK_Polyhedron::write_vertex_indices",
         "internal error (1) in function read_vertex_indices"},
        {15, Kind::Index, false, A::VMIndices, 1, "Vertex_Indices", "Vertex_Marker_Index", nullptr,
         "invalid vertex index count in TK_Polyhedron::read_vertex_indices",
         "invalid vertex index during set color by index", "internal error in write_vertex_indices_all",
         "internal error (1) in function read_vertex_indices_all"},
        {16, Kind::Index, true, A::VMIndices, 1, "Vertex_Indices", "Vertex_Marker_Index", "Vertex_Marker_Index_Count",
         "invalid vertex index count in TK_Polyhedron::read_vertex_indices",
         "invalid vertex index during set color by index", "internal error in TK_Polyhedron::write_vertex_indices",
         "internal error (1) in function read_vertex_indices"},
        {17, Kind::RawNormal, false, A::Normals, 3, "Vertex_Normals", "Normals", nullptr,
         "invalid vertex normal count in TK_Polyhedron::read_vertex_normals", "invalid vertex normal index",
         "internal error from TK_Polyhedron::write_vertex_normals_all",
         "internal error from TK_Polyhedron::read_vertex_normals_all"},
        {18, Kind::RawNormal, true, A::Normals, 3, "Vertex_Normals", "Normals", "Normal_Count",
         "invalid vertex normal count in TK_Polyhedron::read_vertex_normals", "invalid vertex normal index",
         "internal error from TK_Polyhedron::write_vertex_normals",
         "internal error from TK_Polyhedron::read_vertex_normals"},
        {19, Kind::RawNormal, false, A::Normals, 2, "Vertex_Normals", "Normals", nullptr,
         "invalid vertex normal count in TK_Polyhedron::read_vertex_normals", "invalid vertex normal index",
         "internal error from TK_Polyhedron::write_vertex_normals_all",
         "internal error from TK_Polyhedron::read_vertex_normals_all"},
        {20, Kind::RawNormal, true, A::Normals, 2, "Vertex_Normals", "Normals", "Normal_Count",
         "invalid vertex normal count in TK_Polyhedron::read_vertex_normals", "invalid vertex normal index",
         "internal error from TK_Polyhedron::write_vertex_normals",
         "internal error from TK_Polyhedron::read_vertex_normals"},
        {21, Kind::Simple, false, A::VMVisibilities, 1, "Vertex_Marker_Visibilities", "Visibilities", "Visibilities",
         "invalid vertex marker visibility count in TK_Polyhedron::read_vertex_marker_visibilities",
         "invalid vertex index during read vertex marker visibility",
         "internal error in write_vertex_marker_visibilities (1)", "internal error in read_vertex_marker_visibilities (1)"},
        {22, Kind::Simple, true, A::VMVisibilities, 1, "Vertex_Marker_Visibilities", "Visibilities", "Visibilities",
         "invalid vertex marker visibility count in TK_Polyhedron::read_vertex_marker_visibilities",
         "invalid vertex index during read vertex marker visibility",
         "internal error in write_vertex_marker_visibilities (2)", "internal error in read_vertex_marker_visibilities (2)"},
        {23, Kind::Simple, false, A::VMSymbols, 1, "Vertex_Marker_Symbols", "Symbols", "Symbol_Count",
         "invalid vertex marker symbol count in TK_Polyhedron::read_vertex_marker_symbols",
         "invalid vertex index during read vertex marker symbol", "internal error in write_vertex_marker_symbols (1)",
         "internal error in read_vertex_marker_symbols (1)"},
        {24, Kind::Simple, true, A::VMSymbols, 1, "Vertex_Marker_Symbols", "Symbols", "Symbol_Count",
         "invalid vertex marker symbol count in TK_Polyhedron::read_vertex_marker_symbols",
         "invalid vertex index during read vertex marker symbol", "internal error in write_vertex_marker_symbols (2)",
         "internal error in read_vertex_marker_symbols (2)"},
        {25, Kind::Simple, false, A::VMSizes, 1, "Vertex_Marker_Sizes", "Sizes", "Size_Count",
         "invalid vertex marker size count in TK_Polyhedron::read_vertex_marker_sizes",
         "invalid vertex index during read vertex marker sizes", "internal error in write_vertex_marker_sizes (1)",
         "internal error in read_vertex_marker_sizes (1)"},
        {26, Kind::Simple, true, A::VMSizes, 1, "Vertex_Marker_Sizes", "Sizes", "Size_Count",
         "invalid vertex marker size count in TK_Polyhedron::read_vertex_marker_sizes",
         "invalid vertex index during read vertex marker sizes", "internal error in write_vertex_marker_sizes (2)",
         "internal error in read_vertex_marker_sizes (2)"},
        {27, Kind::WParam, true, A::Params, 0, "Parameters", "Parameters", nullptr,
         "invalid vertex parameter count in TK_Polyhedron::read_vertex_parameters", "invalid vertex parameter index",
         "internal error from TK_Polyhedron::write_vertex_parameters (uncompressed)",
         "internal error in read_vertex_parameters (uncompressed)"},
        {28, Kind::WParam, false, A::Params, 0, "Parameters", "All_Parameters", nullptr,
         "invalid vertex parameter count in TK_Polyhedron::read_vertex_parameters", "invalid vertex parameter index",
         "internal error from TK_Polyhedron::write_vertex_parameters_all (uncompressed)",
         "internal error in read_vertex_parameters_all (uncompressed)"},
        {33, Kind::Colour, false, A::FColors, 3, "Face_Color", "Face_Color", nullptr,
         "invalid face color count in TK_Polyhedron::read_face_colors", nullptr,
         "internal error in function TK_Polyhedron::write_face_colors (all)",
         "internal error in TK_Polyhedron::read_face_colors"},
        {34, Kind::Colour, true, A::FColors, 3, "Face_Color", "Face_Color", nullptr,
         "invalid face color count in TK_Polyhedron::read_face_colors", nullptr,
         "internal error in function TK_Polyhedron::write_face_colors",
         "internal error in TK_Polyhedron::read_face_colors"},
        {35, Kind::Index, false, A::FIndices, 1, "Face_Indices", "Face_Colors_by_Index", nullptr,
         "invalid face index count in TK_Polyhedron::read_face_indices", nullptr,
         "internal error in function TK_Polyhedron::write_face_indices (all)",
         "internal error in TK_Polyhedron::read_face_indices"},
        {36, Kind::Index, true, A::FIndices, 1, "Face_Indices", "Face_Colors_by_Index", nullptr,
         "invalid face index count in TK_Polyhedron::read_face_indices", nullptr,
         "internal error in function TK_Polyhedron::write_face_indices",
         "internal error in TK_Polyhedron::read_face_indices"},
        {37, Kind::Simple, false, A::FNormals, 2, "Face_Normals", "Face_Normals", "Face_Normal_Count",
         "invalid face normal count in TK_Polyhedron::read_face_normals", "invalid face index during read face normals",
         "internal error in write_face_normals (1)", "internal error in read_face_normals (1)"},
        {38, Kind::Simple, true, A::FNormals, 2, "Face_Normals", "Face_Normals", "Face_Normal_Count",
         "invalid face normal count in TK_Polyhedron::read_face_normals", "invalid face index during read face normals",
         "internal error in write_face_normals (2)", "internal error in read_face_normals (2)"},
        {39, Kind::Simple, false, A::FVisibilities, 1, "Face_Visibilities", "Visibilities", "Visiblity_Count",
         "invalid face visibility count in TK_Polyhedron::read_face_visibilities",
         "invalid face index during read face visibility", "internal error in write_face_visibilities (1)",
         "internal error in read_face_visibilities (1)"},
        {40, Kind::Simple, true, A::FVisibilities, 1, "Face_Visibilities", "Visibilities", "Visiblity_Count",
         "invalid face visibility count in TK_Polyhedron::read_face_visibilities",
         "invalid face index during read face visibility", "internal error in write_face_visibilities (2)",
         "internal error in read_face_visibilities (2)"},
        {41, Kind::Simple, false, A::FPatterns, 1, "Face_Patterns", "Face_Patterns", "Pattern_Count",
         "invalid face pattern count in TK_Polyhedron::read_face_patterns",
         "invalid face index during read face pattern", "internal error in write_face_patterns (1)",
         "internal error in read_face_patterns (1)"},
        {42, Kind::Simple, true, A::FPatterns, 1, "Face_Patterns", "Face_Pattern", "Pattern_Count",
         "invalid face pattern count in TK_Polyhedron::read_face_patterns",
         "invalid face index during read face pattern", "internal error in write_face_patterns (2)",
         "internal error in read_face_patterns (2)"},
        {51, Kind::Regions, false, A::FRegions, 1, "Face_Regions", "Face_Regions", nullptr, "", nullptr,
         "internal error in TK_Polyhedron::write_face_regions", "internal error in TK_Polyhedron::read_face_regions"},
        {71, Kind::Simple, false, A::EColors, 3, "Face_Color", "Colors", "Color_Count",
         "invalid edge color count in TK_Polyhedron::read_edge_colors", "invalid edge index during read edge colors",
         "internal error in write_edge_colors (1)", "internal error in read_edge_colors (1)"},
        {72, Kind::Simple, true, A::EColors, 3, "Face_Color", "Colors", "Color_Count",
         "invalid edge color count in TK_Polyhedron::read_edge_colors", "invalid edge index during read edge colors",
         "internal error in write_edge_colors (2)", "internal error in read_edge_colors (2)"},
        {73, Kind::Simple, false, A::EIndices, 1, "Edge_Indices", "Indices", "Index_Count",
         "invalid edge index count in TK_Polyhedron::read_edge_indices", "invalid edge index during read edge indices",
         "internal error in write_edge_indices (1)", "internal error in read_edge_indices (1)"},
        {74, Kind::Simple, true, A::EIndices, 1, "Edge_Indices", "Indices", "Index_Count",
         "invalid edge index count in TK_Polyhedron::read_edge_indices", "invalid edge index during read edge indices",
         "internal error in write_edge_indices (2)", "internal error in read_edge_indices (2)"},
        {75, Kind::Simple, false, A::ENormals, 2, "Edge_Normals", "Edge_Normals", "Edge_Normal_Count",
         "invalid edge normal count in TK_Polyhedron::read_edge_normals", "invalid edge index during read edge normals",
         "internal error in write_edge_normals (1)", "internal error in read_edge_normals (1)"},
        {76, Kind::Simple, true, A::ENormals, 2, "Edge_Normals", "Edge_Normals", "Edge_Normal_Count",
         "invalid edge normal count in TK_Polyhedron::read_edge_normals", "invalid edge index during read edge normals",
         "internal error in write_edge_normals (2)", "internal error in read_edge_normals (2)"},
        {77, Kind::Simple, false, A::EVisibilities, 1, "Edge_Visibilities", "Visibilities", "Visiblity_Count",
         "invalid edge visibility count in TK_Polyhedron::read_edge_visibilities",
         "invalid edge index during read edge visibility", "internal error in write_edge_visibilities (1)",
         "internal error in read_edge_visibilities (1)"},
        {78, Kind::Simple, true, A::EVisibilities, 1, "Edge_Visibilities", "Visibilities", "Visiblity_Count",
         "invalid edge visibility count in TK_Polyhedron::read_edge_visibilities",
         "invalid edge index during read edge visibility", "internal error in write_edge_visibilities (2)",
         "internal error in read_edge_visibilities (2)"},
        {79, Kind::Simple, false, A::EPatterns, 1, "Edge_Patterns", "Patterns", "PatternCount",
         "invalid edge pattern count in TK_Polyhedron::read_edge_patterns",
         "invalid edge index during read edge patterns", "internal error in write_edge_patterns (1)",
         "internal error in read_edge_patterns (1)"},
        {80, Kind::Simple, true, A::EPatterns, 1, "Edge_Patterns", "Patterns", "PatternCount",
         "invalid edge pattern count in TK_Polyhedron::read_edge_patterns",
         "invalid edge index during read edge patterns", "internal error in write_edge_patterns (2)",
         "internal error in read_edge_patterns (2)"},
        {81, Kind::Simple, false, A::EWeights, 1, "Edge_Weights", "Weights", "WeightCount",
         "invalid edge weight count in TK_Polyhedron::read_edge_weights", "invalid edge index during read edge weights",
         "internal error in write_edge_weights (1)", "internal error in read_edge_weights (1)"},
        {82, Kind::Simple, true, A::EWeights, 1, "Edge_Weights", "Weights", "WeightCount",
         "invalid edge weight count in TK_Polyhedron::read_edge_weights", "invalid edge index during read edge weights",
         "internal error in write_edge_weights (2)", "internal error in read_edge_weights (2)"},
    };
    // The first row with the code wins. Each code appears once.
    for (const Form& f : forms)
        if (f.sub_opcode == sub_opcode) return &f;
    return nullptr;
}

// The lines of a body in order, for a stream version (streams before 650 carry shorter
// forms of the quantised attributes). Returns the number written to out.
int TK_Polyhedron::TextBody::lines(const Form& f, int version, Line* out) {
    // The caller's out array must be large enough. The longest sequence, a sparse quantised
    // parameter body from 650 on, has 13 lines, and run passes 24.
    int n = 0;
    // The tag defaults to null for ops that name their own fields.
    auto add = [&](Op op, const char* tag = nullptr) { out[n++] = Line{op, tag}; };
    const bool v650 = version >= 650;
    // Face attributes list every face even in sparse colour and index forms.
    const bool face = attribute(f.attr).element == Element::Face;
    // Every body starts with these three lines and ends with close, finish and end.
    add(O_Prepare);
    add(O_Announce);
    add(O_Open);
    switch (f.kind) {
        // The non-sparse form sends scheme, bits, the vertex count and every normal. The sparse
        // form sends only a count and that many leading entries of the normal array, with no
        // vertex indices.
        case Kind::QNormal:
            if (!f.sparse) {
                add(O_Scheme);
                add(O_Bits);
                add(O_ElemCount, "Vertex_Normal_Count");
                add(O_AllIfN, f.value);
            } else {
                add(O_IntCount, "Vertex_Normal_Count");
                add(O_First, f.value);
            }
            break;
        case Kind::RawNormal:
            if (!f.sparse) {
                add(O_All, f.value);
            } else {
                add(O_IndexCount, f.count);
                add(O_Progress, "Progress");
                add(O_Each, f.value);
            }
            break;
        // Before 650 the sequence is Scheme, Bits, Box6, then the index lines when sparse, then
        // every value. From 650 on, for a sparse body at version 1200, it is Scheme,
        // Parameter_Width, Bounding_Box, Bits_Per_Sample, Parameter_Count, Parameter_Indices,
        // All_Parameters. A non-sparse body sends its values before the box instead.
        case Kind::QParam:
            add(O_Scheme);
            if (!v650) {
                add(O_Bits);
                add(O_Box6);
            } else {
                add(O_WidthIf1175);
                if (!f.sparse) add(O_All, f.value);
                add(O_ParamBox);
                add(O_Bits);
            }
            if (f.sparse) {
                add(O_IndexCount, "Parameter_Count");
                add(O_Progress, "Parameter_Indices");
            }
            // Sparse bodies still send the whole array, all elements times the width, after the
            // index list.
            if (f.sparse || !v650) add(O_All, f.value);
            break;
        case Kind::WParam:
            add(O_Width);
            if (!f.sparse) {
                add(O_All, f.value);
            } else {
                add(O_IndexCount, "Parameter_Count");
                add(O_Progress, "Parameter_Indices");
                add(O_Each, f.value);
            }
            break;
        // Before 650 these carry no scheme or bits. The values follow the optional index list
        // directly.
        case Kind::Colour:
        case Kind::Index:
            if (!v650) {
                if (f.sparse) {
                    add(O_IndexCount, "Count");
                    add(O_Progress, "Progress");
                    // Face colours list every face; the others one line per listed element.
                    add(face && f.kind == Kind::Colour ? O_All : O_Each, f.value);
                } else {
                    add(O_All, f.value);
                }
                break;
            }
            add(O_Scheme);
            // Only index forms carry a six-float box, and only from 650 on.
            if (f.kind == Kind::Index) add(O_Box6);
            add(O_Bits);
            if (f.sparse) {
                add(O_IndexCount, "Count");
                add(O_Progress, "Progress");
            }
            // Three layouts from 650 on. Faces send their count and every face's values.
            // Non-sparse vertex forms send the point count and all values. Sparse vertex forms
            // repeat the listed count and send only the listed values, packed. This last case is
            // the one packed() tests for.
            if (face) {
                add(O_ElemCount, "Face_Count");
                add(O_AllIfN, f.value);
            } else if (!f.sparse) {
                add(O_ElemCount, "Point_Count");
                add(O_AllIfN, f.value);
            } else {
                add(O_Again, f.count);
                add(O_Packed, f.value);
            }
            break;
        // Self-announcing forms have no quantisation, and prepare_write forces their scheme to
        // none.
        case Kind::Simple:
            add(O_Scheme);
            if (!f.sparse) {
                add(O_All, f.value);
            } else {
                add(O_IntCount, f.count);
                add(O_Progress, "Progress");
                add(O_Each, f.value);
            }
            break;
        // The scheme field carries the kind of run pattern prepare_write found. The region list
        // that follows is always complete.
        case Kind::Regions:
            add(O_Scheme);
            add(O_Regions, f.value);
            break;
    }
    add(O_Close);
    add(O_Finish);
    add(O_End);
    return n;
}

// Starts or resumes the body at line p.m_substage. A step returning Pending leaves m_substage on
// that line, so the next call repeats it. The per-line counters m_progress2 and m_string_step are
// cleared only after a line completes. Reaching O_End resets every counter, including the listed
// count, ready for the next body.
StreamStatus TK_Polyhedron::TextBody::run(TK_Polyhedron& p, BStreamFileToolkit& tk, bool writing) {
    const Form* f = form(p.m_sub_opcode);
    if (!f) return tk.Error("unrecognized case in TK_Polyhedron::Read");
    // The writer follows the target it writes for, and the reader follows the version the file
    // declares.
    const int version = writing ? tk.GetTargetVersion() : tk.GetFileVersion();
    Line list[24];
    const int count = lines(*f, version, list);
    StreamStatus status;
    for (;;) {
        // A stage outside the table can only come from corrupted handler state. It reports the
        // form's internal error.
        if (p.m_substage < 0 || p.m_substage >= count) return tk.Error(writing ? f->write_error : f->read_error);
        const Line& l = list[p.m_substage];
        // m_substage is not advanced past O_End, so the reset below applies.
        if (l.op == O_End) break;
        if ((status = step(p, tk, writing, *f, l, version)) != Ok) return status;
        p.m_substage++;
        p.m_progress2 = 0;
        p.m_string_step = 0;
    }
    p.m_substage = 0;
    p.m_progress2 = 0;
    p.m_string_step = 0;
    p.m_listed_count = 0;
    return Ok;
}

// Writes or reads an index field of the width the element count n needs.
StreamStatus TK_Polyhedron::TextBody::index_field(TK_Polyhedron& p, BStreamFileToolkit& tk, bool writing,
                                                  const char* tag, int n, int& value) {
    // A value read arrives in a member: a field resumed after Pending stores it late.
    StreamStatus status;
    // The width depends on the element count and not on the value. With 300 vertices each index
    // travels as an unsigned short, and with 255 or fewer as a byte.
    switch (index_width(n)) {
        case 1:
            if (writing) return p.WriteTaggedValue(tk, tag, static_cast<unsigned char>(value));
            if ((status = p.ReadTaggedValue(tk, tag, p.m_byte)) != Ok) return status;
            value = p.m_byte;
            return Ok;
        case 2:
            if (writing) return p.WriteTaggedValue(tk, tag, static_cast<unsigned short>(value));
            if ((status = p.ReadTaggedValue(tk, tag, p.m_unsigned_short)) != Ok) return status;
            value = p.m_unsigned_short;
            return Ok;
        default:
            if (writing) return p.WriteTaggedValue(tk, tag, value);
            if ((status = p.ReadTaggedValue(tk, tag, p.m_int)) != Ok) return status;
            value = p.m_int;
            return Ok;
    }
}

// A listed count read from the text: within the element count, and the list made for it.
StreamStatus TK_Polyhedron::TextBody::take_count(TK_Polyhedron& p, BStreamFileToolkit& tk, const Form& f,
                                                 long long value) {
    // For example, with 5 faces a listed count of 6 fails with the form's count error, and 0 to 5
    // are accepted.
    const int n = p.element_count(attribute(f.attr).element);
    if (value < 0 || value > n) return tk.Error(f.count_error);
    // m_listed only grows and is reused across bodies. The old array is freed only after the new
    // one is made, so a failed allocation leaves it intact.
    if (value > p.m_listed_allocated) {
        int* listed = new (std::nothrow) int[static_cast<size_t>(value)];
        if (!listed) return tk.Error();
        delete[] p.m_listed;
        p.m_listed = listed;
        p.m_listed_allocated = static_cast<int>(value);
    }
    p.m_listed_count = static_cast<int>(value);
    return Ok;
}

// Builds the sparse element list and fixes the per-kind fields before anything is written. The
// list holds element indices in ascending order. For example, with 4 vertices whose bit is set at
// 1 and 3, m_listed becomes {1, 3} with count 2. A null bits array lists nothing.
StreamStatus TK_Polyhedron::TextBody::prepare_write(TK_Polyhedron& p, BStreamFileToolkit& tk, const Form& f) {
    const AttributeArray& a = attribute(f.attr);
    const int n = p.element_count(a.element);
    unsigned int* bits = p.existence(a.element);
    p.m_listed_count = 0;
    if (f.sparse) {
        int k = 0;
        for (int i = 0; bits && i < n; ++i) k += (bits[i] & a.bit) ? 1 : 0;
        if (k > p.m_listed_allocated) {
            int* listed = new (std::nothrow) int[static_cast<size_t>(k)];
            if (!listed) return tk.Error();
            delete[] p.m_listed;
            p.m_listed = listed;
            p.m_listed_allocated = k;
        }
        for (int i = 0; bits && i < n; ++i)
            if (bits[i] & a.bit) p.m_listed[p.m_listed_count++] = i;
    }
    switch (f.kind) {
        case Kind::QParam:
            // Streams before 1175 carry no width: their readers take three per vertex.
            if (tk.GetTargetVersion() < 1175 && p.m_param_width != 3) return tk.Error(f.write_error);
            break;
        case Kind::Simple:
            p.m_compression_scheme = CS_None;
            break;
        // Picks a scheme from the run pattern of the face regions. For {0,0,1,1,2} the regions
        // step by one from 0, giving 1. For {5,5,5,5,9,9,9,9} there are 2 runs, fewer than 8/2,
        // giving 3. For {0,3,1} there are 3 runs, not fewer than 1, giving 0.
        case Kind::Regions: {
            const int* r = p.m_fregions;
            int scheme = 1;
            // The single region is read only when n is 1. With no faces the array is not touched
            // and the scheme is 1.
            if (n < 2) {
                scheme = (n == 1 && r[0] != 0) ? 2 : 1;
            } else {
                long long runs = 1;
                bool stepwise = true;
                for (int i = 1; i < n; ++i) {
                    if (r[i] == r[i - 1]) continue;
                    ++runs;
                    // The comparison is widened so that a region of INT_MAX cannot overflow when
                    // its successor is computed.
                    if (static_cast<long long>(r[i]) != static_cast<long long>(r[i - 1]) + 1) stepwise = false;
                }
                if (stepwise)
                    scheme = r[0] != 0 ? 2 : 1;
                else
                    scheme = runs < n / 2 ? 3 : 0;
            }
            p.m_compression_scheme = static_cast<unsigned char>(scheme);
            break;
        }
        default:
            break;
    }
    // Polar forms: the angle pairs replace the normals in place, and stay so.
    if (f.wire == 2) {
        float* values = p.*a.floats;
        // Sparse forms pass the existence bits along with the attribute bit. Non-sparse forms pass
        // null.
        normals_to_polar(f.sparse ? bits : nullptr, a.bit, n, values, values);
    }
    return Ok;
}

// Makes the attribute's array anew before its lines are read. Any previous contents and length are
// replaced.
StreamStatus TK_Polyhedron::TextBody::prepare_read(TK_Polyhedron& p, BStreamFileToolkit& tk, const Form& f,
                                                   int version) {
    const AttributeArray& a = attribute(f.attr);
    p.m_listed_count = 0;
    if (f.attr == Attr::Params) {
        // The width comes with its own line; without one it is three.
        const bool width_line = f.kind == Kind::WParam || version >= 1175;
        if (width_line) return Ok;
        // Older parameter streams imply three per vertex. An array of another width is freed first
        // so the new one is sized for three.
        if (p.m_param_width != 3) {
            p.free_array(a);
            p.m_param_width = 3;
        }
    }
    // A false return is an allocation failure and becomes an error without text.
    if (!p.replace_array(a, p.slots(a.element), 0)) return tk.Error();
    return Ok;
}


// One line token (a wrapper line), whatever it says. The layout before it is skipped first,
// as a step of its own: a CR that ends the token must not be taken for layout on resuming.
StreamStatus TK_Polyhedron::TextBody::drop_token(TK_Polyhedron& p, BStreamFileToolkit& tk) {
    StreamStatus status;
    // m_string_step 1 records that the layout is already behind us, so a resumed call reads only
    // the token.
    if (p.m_string_step == 0) {
        if ((status = p.SkipLayoutChars(tk)) != Ok) return status;
        p.m_string_step = 1;
    }
    if ((status = p.ReadTextToken(tk)) != Ok) return status;
    p.m_string_step = 0;
    return Ok;
}

// Completes a body after its lines are read. It scatters packed values, undoes polar angles, and
// sets existence bits and the attribute count.
StreamStatus TK_Polyhedron::TextBody::finish_read(TK_Polyhedron& p, const Form& f, int version) {
    const AttributeArray& a = attribute(f.attr);
    // Regions were read straight into m_fregions and need no placing.
    if (f.kind == Kind::Regions) return Ok;
    const int n = p.element_count(a.element);
    unsigned int* bits = p.existence(a.element);
    const int wire = f.wire > 0 ? f.wire : p.m_param_width;
    // Only float arrays can be packed or polar. For other storage the pointer stays null.
    float* values = a.storage == AttributeArray::Storage::Floats ? p.*a.floats : nullptr;
    // For example, listed {1, 3} with three floats each: workspace floats 0..2 go to values 3..5
    // and floats 3..5 go to values 9..11.
    if (packed(f, version) && p.m_listed_count > 0) {
        // The listed elements' values came in one list: each goes to its element.
        const float* packed_values = reinterpret_cast<const float*>(p.m_workspace);
        for (int j = 0; j < p.m_listed_count; ++j)
            std::memcpy(values + static_cast<size_t>(p.m_listed[j]) * wire, packed_values + static_cast<size_t>(j) * wire,
                        sizeof(float) * static_cast<size_t>(wire));
    }
    // Angle pairs sit at 2i in the 3-per-element array: converted from the back.
    if (f.wire == 2) normals_from_polar(f.sparse ? bits : nullptr, a.bit, n, values, values);
    if (f.kind == Kind::QNormal && f.sparse) {
        // The first entries of the array, for no vertex in particular.
        p.*a.count = p.m_listed_count;
        return Ok;
    }
    // Sparse bodies had their bits set while the indices were read, in O_Progress. Non-sparse
    // bodies mark every element present.
    if (f.sparse) {
        p.*a.count = p.m_listed_count;
    } else {
        for (int i = 0; bits && i < n; ++i) bits[i] |= a.bit;
        p.*a.count = n;
    }
    return Ok;
}

// Sends or takes every element's values of the attribute as a single field.
StreamStatus TK_Polyhedron::TextBody::all(TK_Polyhedron& p, BStreamFileToolkit& tk, bool writing, const Form& f,
                                          const char* tag) {
    const AttributeArray& a = attribute(f.attr);
    const int n = p.element_count(a.element);
    switch (a.storage) {
        case AttributeArray::Storage::Floats: {
            // For example, 10 vertices with parameter width 2 give a list of 20 floats.
            const int wire = f.wire > 0 ? f.wire : p.m_param_width;
            return hsx::list(p, tk, writing, tag, p.*a.floats, n * wire);
        }
        case AttributeArray::Storage::Bytes: {
            unsigned char* bytes = p.*a.bytes;
            // Symbol and pattern bytes travel as hex. The other byte attributes travel as a text
            // of one character per element.
            if (f.attr == Attr::VMSymbols || f.attr == Attr::EPatterns)
                return writing ? p.WriteTaggedHexBytes(tk, tag, bytes, n) : p.ReadTaggedHexBytes(tk, tag, bytes, n);
            return hsx::text(p, tk, writing, tag, reinterpret_cast<char*>(bytes), n);
        }
        case AttributeArray::Storage::Ints:
            return hsx::list(p, tk, writing, tag, p.*a.ints, n);
    }
    // Reached only for a storage kind none of the branches handle.
    return tk.Error();
}

// One value line per listed element; a symbol or pattern 255 brings its name after it.
StreamStatus TK_Polyhedron::TextBody::each(TK_Polyhedron& p, BStreamFileToolkit& tk, bool writing, const Form& f,
                                           const Line& l, int version) {
    const AttributeArray& a = attribute(f.attr);
    const int wire = f.wire > 0 ? f.wire : p.m_param_width;
    const bool named = f.attr == Attr::VMSymbols || f.attr == Attr::EPatterns;
    StreamStatus status;
    // Resumes at the element m_progress2 names. It advances only after an element's every sub-step
    // is done.
    while (p.m_progress2 < p.m_listed_count) {
        // e is the element's own index, taken from the list built by prepare_write or by
        // O_Progress.
        const int e = p.m_listed[p.m_progress2];
        if (a.storage == AttributeArray::Storage::Floats) {
            float* values = p.*a.floats;
            // The self-announcing attributes of one float write a single float field.
            if (f.kind == Kind::Simple && wire == 1)
                status = hsx::field(p, tk, writing, l.tag, values[e]);
            else
                status = hsx::list(p, tk, writing, l.tag, values + static_cast<size_t>(e) * wire, wire);
            if (status != Ok) return status;
        } else if (!named) {
            char* bytes = reinterpret_cast<char*>(p.*a.bytes);
            // Each listed element's byte travels as a one-character text.
            if ((status = hsx::text(p, tk, writing, l.tag, bytes + e, 1)) != Ok) return status;
        } else {
            unsigned char* bytes = p.*a.bytes;
            char** strings = p.*a.strings;
            // Sub-steps of a named value: 0 is the byte, 1 is the name length, 2 is the name. A
            // Pending status in any of them keeps m_string_step so the next call resumes there.
            switch (p.m_string_step) {
                case 0: {
                    if (writing) {
                        unsigned char b = bytes[e];
                        if (b == 255 && version < 1160) {
                            // Older readers know no names: the byte goes out as 0, and the
                            // stream needs 1160 to be read as the handler holds it.
                            p.raise_required_version(1160);
                            b = 0;
                        }
                        if ((status = p.WriteTaggedValue(tk, l.tag, b)) != Ok) return status;
                        // Any byte other than 255 completes the element without a name.
                        if (b != 255) break;
                    } else {
                        if ((status = p.ReadTaggedValue(tk, l.tag, bytes[e])) != Ok) return status;
                        if (bytes[e] != 255) break;
                    }
                    p.m_string_step = 1;
                }
                    [[fallthrough]];
                case 1:
                    if (writing) {
                        // A missing strings array or name goes out as length 0.
                        const char* name = strings ? strings[e] : nullptr;
                        size_t length = name ? std::strlen(name) : 0;
                        // The length is capped so it fits the byte written below. A longer name is
                        // cut to its first 255 characters.
                        if (length > 255) length = 255;
                        p.m_string_length = static_cast<int>(length);
                        if ((status = p.WriteTaggedValue(tk, "String_Length", static_cast<unsigned char>(length))) != Ok)
                            return status;
                    } else {
                        // The length is read as an int so that values above 255 can be seen and
                        // refused.
                        if ((status = p.ReadTaggedValue(tk, "String_Length", p.m_int)) != Ok) return status;
                        // A name's length travels in a byte everywhere else.
                        if (p.m_int < 0 || p.m_int > 255) return tk.Error(f.read_error);
                        // A nonzero return means the strings array could not be made.
                        const int made = a.element == Element::Vertex ? p.alloc_vertex_marker_symbol_strings()
                                                                      : p.alloc_edge_pattern_strings();
                        if (made != 0) return tk.Error();
                        strings = p.*a.strings;
                        // One byte more than the length, zeroed, so the name ends in a terminator
                        // after its characters.
                        char* name = new (std::nothrow) char[static_cast<size_t>(p.m_int) + 1];
                        if (!name) return tk.Error();
                        std::memset(name, 0, static_cast<size_t>(p.m_int) + 1);
                        // Any name an earlier read left for this element is replaced.
                        delete[] strings[e];
                        strings[e] = name;
                        p.m_string_length = p.m_int;
                    }
                    p.m_string_step = 2;
                    [[fallthrough]];
                case 2: {
                    // Every form that reaches here is either vertex marker symbols or edge
                    // patterns.
                    const char* tag = f.attr == Attr::VMSymbols ? "Symbol_Strings" : "Pattern_Strings";
                    if ((status = hsx::text(p, tk, writing, tag, strings ? strings[e] : nullptr, p.m_string_length)) !=
                        Ok)
                        return status;
                    break;
                }
                default:
                    return tk.Error(writing ? f.write_error : f.read_error);
            }
        }
        // Clears the sub-step before the next element so it starts at its byte.
        p.m_string_step = 0;
        ++p.m_progress2;
    }
    return Ok;
}

// Handles one line of a body. Wrapper and bookkeeping ops return from the first switch at the
// wrapper's indent. Field ops fall to the second switch one level deeper.
StreamStatus TK_Polyhedron::TextBody::step(TK_Polyhedron& p, BStreamFileToolkit& tk, bool writing, const Form& f,
                                           const Line& l, int version) {
    const AttributeArray& a = attribute(f.attr);
    const int n = p.element_count(a.element);
    StreamStatus status;
    switch (l.op) {
        case O_Prepare:
            return writing ? prepare_write(p, tk, f) : prepare_read(p, tk, f, version);
        case O_Announce: {
            // The reader does nothing here, because ReadHSX has already read the opcode line.
            if (!writing) return Ok;
            hsx::IndentScope indent(tk);
            return p.WriteTaggedHex(tk, "Optional_Opcode", static_cast<unsigned int>(p.m_sub_opcode));
        }
        case O_Open:
            return writing ? p.WriteOpenTag(tk, f.wrapper) : drop_token(p, tk);
        case O_Close:
            return writing ? p.WriteCloseTag(tk, f.wrapper) : drop_token(p, tk);
        case O_Finish:
            return writing ? Ok : finish_read(p, f, version);
        default:
            break;
    }
    // Field lines stand one level deeper than the wrapper lines.
    hsx::IndentScope indent(tk);
    switch (l.op) {
        // Written as an int field but read into the byte member.
        case O_Scheme:
            return writing ? p.WriteTaggedValue(tk, "Compression_Scheme", static_cast<int>(p.m_compression_scheme))
                           : p.ReadTaggedValue(tk, "Compression_Scheme", p.m_compression_scheme);
        case O_Bits:
            return writing ? p.WriteTaggedValue(tk, "Bits_Per_Sample", static_cast<int>(p.m_bits_per_sample))
                           : p.ReadTaggedValue(tk, "Bits_Per_Sample", p.m_bits_per_sample);
        // Below 1175 the line is absent in both directions. A writer that does send it raises the
        // stream's required version to 1175.
        case O_WidthIf1175:
            if (version < 1175) return Ok;
            if (writing) p.raise_required_version(1175);
            [[fallthrough]];
        case O_Width:
            if (writing) return p.WriteTaggedValue(tk, "Parameter_Width", static_cast<int>(p.m_param_width));
            if ((status = p.ReadTaggedValue(tk, "Parameter_Width", p.m_int)) != Ok) return status;
            // The box holds 2 x width floats and the member a signed byte.
            if (p.m_int < 1 || p.m_int > 127) return tk.Error(f.read_error);
            // A width change frees the old array so that replace_array makes one of the new width.
            // For the same width the array is still remade.
            if (p.m_int != p.m_param_width) {
                p.free_array(a);
                p.m_param_width = static_cast<signed char>(p.m_int);
            }
            if (!p.replace_array(a, p.slots(a.element), 0)) return tk.Error();
            return Ok;
        case O_ParamBox:
            // For example, a width of 2 gives a box of 4 floats.
            return hsx::list(p, tk, writing, "Bounding_Box", p.m_bbox, 2 * p.m_param_width);
        case O_Box6:
            return hsx::list(p, tk, writing, "Bounding_Box", p.m_bbox, 6);
        case O_ElemCount:
            // Writes the element count n, which the reader must find equal to its own.
            if (writing) return p.WriteTaggedValue(tk, l.tag, n);
            if ((status = p.ReadTaggedValue(tk, l.tag, p.m_int)) != Ok) return status;
            // The record's points and faces came first: a count that differs would leave
            // arrays of another size than the elements.
            if (p.m_int != n) return tk.Error(f.count_error);
            return Ok;
        case O_IndexCount: {
            // The writer sends the listed count in the width the element count needs. The reader
            // bounds it and sizes m_listed in take_count.
            if (writing) return index_field(p, tk, true, l.tag, n, p.m_listed_count);
            int value = 0;
            if ((status = index_field(p, tk, false, l.tag, n, value)) != Ok) return status;
            return take_count(p, tk, f, value);
        }
        case O_IntCount:
            if (writing) {
                int count = p.m_listed_count;
                // Only sparse quantised normals take this path from a count other than the list.
                // They send min(m_normal_count, n), so 12 normals on 8 vertices send 8.
                if (f.kind == Kind::QNormal) count = p.m_normal_count < n ? p.m_normal_count : n;
                return p.WriteTaggedValue(tk, l.tag, count);
            }
            if ((status = p.ReadTaggedValue(tk, l.tag, p.m_int)) != Ok) return status;
            return take_count(p, tk, f, p.m_int);
        case O_Again:
            if (writing) return p.WriteTaggedValue(tk, l.tag, p.m_listed_count);
            if ((status = p.ReadTaggedValue(tk, l.tag, p.m_int)) != Ok) return status;
            // The repeated count must equal the one read earlier in the same body.
            if (p.m_int != p.m_listed_count) return tk.Error(f.count_error);
            return Ok;
        case O_Progress: {
            // The writer sends m_listed in order. The reader fills m_listed, checks each index
            // against n, and marks its element present. Resuming continues at m_progress2.
            unsigned int* bits = p.existence(a.element);
            while (p.m_progress2 < p.m_listed_count) {
                int& index = p.m_listed[p.m_progress2];
                if ((status = index_field(p, tk, writing, l.tag, n, index)) != Ok) return status;
                if (!writing) {
                    // Forms without an index message report an error without text.
                    if (index < 0 || index >= n) return f.index_error ? tk.Error(f.index_error) : tk.Error();
                    bits[index] |= a.bit;
                }
                ++p.m_progress2;
            }
            return Ok;
        }
        case O_AllIfN:
            // With no elements, not even an empty field is sent.
            if (n == 0) return Ok;
            [[fallthrough]];
        case O_All:
            return all(p, tk, writing, f, l.tag);
        case O_Packed: {
            // The writer gathers the listed elements' values into one temporary list in listed
            // order. The reader leaves them in the workspace for finish_read to scatter.
            const int wire = f.wire > 0 ? f.wire : p.m_param_width;
            const int count = p.m_listed_count * wire;
            if (count == 0) return Ok;
            if (writing) {
                std::vector<float> values(static_cast<size_t>(count));
                const float* source = p.*a.floats;
                for (int j = 0; j < p.m_listed_count; ++j)
                    std::memcpy(&values[static_cast<size_t>(j) * wire], source + static_cast<size_t>(p.m_listed[j]) * wire,
                                sizeof(float) * static_cast<size_t>(wire));
                return p.WriteTaggedValue(tk, l.tag, static_cast<const float*>(values.data()), count);
            }
            // The values wait in the workspace until they are placed (finish_read).
            if (p.m_string_step == 0) {
                // Reserved only once per line, so a read resumed after Pending keeps the floats
                // already taken. 4LL * count is the byte size of count floats.
                if (!p.reserve_workspace(4LL * count)) return tk.Error();
                p.m_string_step = 1;
            }
            return p.ReadTaggedValue(tk, l.tag, reinterpret_cast<float*>(p.m_workspace), count);
        }
        case O_First: {
            // The reader uses the count from O_IntCount, already capped at n. The writer uses the
            // same min(m_normal_count, n) it announced.
            int count = p.m_listed_count;
            if (writing) count = p.m_normal_count < n ? p.m_normal_count : n;
            if (count == 0) return Ok;
            // These are the first 3 * count floats of m_normals, whichever vertices they belong
            // to.
            return hsx::list(p, tk, writing, l.tag, p.m_normals, 3 * count);
        }
        case O_Each:
            return each(p, tk, writing, f, l, version);
        case O_Regions:
            // With no faces nothing is sent, and the reader takes nothing.
            if (n == 0) return Ok;
            return hsx::list(p, tk, writing, l.tag, p.m_fregions, n);
        default:
            return tk.Error(writing ? f.write_error : f.read_error);
    }
}

// Lets the polyhedron's other text readers skip a wrapper line with the same resume rule as the
// attribute bodies.
StreamStatus TK_Polyhedron::drop_text_token(BStreamFileToolkit& tk) { return TextBody::drop_token(*this, tk); }

// ---------------------------------------------------------------------------------------
// The list

StreamStatus TK_Polyhedron::WriteHSX(BStreamFileToolkit& tk) {
    // Walks the list's 26 stages and resumes at m_list_stage. Stages 23 and 24 carry the nested
    // records, stage 25 writes the terminating opcode, and stage 10 writes the face regions. Every
    // other stage asks choose_sub_opcode for a code and skips when it gets 0.
    StreamStatus status;
    const int target = tk.GetTargetVersion();
    for (;;) {
        const int step = m_list_stage;
        // Any stage outside 0..25 is an error without text.
        if (step < 0 || step > 25) return tk.Error();
        if (step == 25) {
            m_sub_opcode = OPT_TERMINATE;
            // The list's end is an opcode line of 0. All counters are reset so the next record
            // starts the list afresh.
            if ((status = WriteTaggedHex(tk, "Optional_Opcode", 0u)) != Ok) return status;
            m_list_stage = 0;
            m_substage = m_progress2 = m_string_step = 0;
            return Ok;
        }
        // Readers before 705 know no nested records: neither the announcement nor the
        // records go out for them.
        const bool collection = m_num_objects > 0 && target >= 705;
        // The announcement and the records are separate stages, so a Pending status while writing
        // records never repeats the announcement.
        if (step == 23) {
            if (collection &&
                (status = WriteTaggedHex(tk, "Optional_Opcode", static_cast<unsigned int>(OPT_ENTITY_ATTRIBUTES))) != Ok)
                return status;
        } else if (step == 24) {
            if (collection && (status = write_collection(tk, false, 0)) != Ok) return status;
        } else if (step == 10) {
            // Without regions, or for targets before 705, stage 10 writes nothing.
            if (m_fregions && target >= 705) {
                m_sub_opcode = OPT_FACE_REGIONS;
                if ((status = TextBody::run(*this, tk, true)) != Ok) return status;
            }
        } else {
            // A sub-opcode is chosen only when a body starts. A resumed body keeps the one it
            // began with.
            if (m_substage == 0) {
                int code = choose_sub_opcode(tk, step);
                if (code == 0) {
                    m_list_stage++;
                    continue;
                }
                // Quantised sparse normals would carry no vertex list in text: they go out
                // raw with their vertices instead.
                if (code == OPT_NORMALS_COMPRESSED) {
                    code = OPT_NORMALS;
                    m_compression_scheme = CS_None;
                }
                m_sub_opcode = static_cast<unsigned char>(code);
            }
            // Stage 13 goes through its own routine, which chooses code 13 again when a body
            // starts.
            status = step == 13 ? write_vertex_marker_sizes_ascii(tk) : TextBody::run(*this, tk, true);
            if (status != Ok) return status;
            // Each body from stage 11 on raises the stream's required version to 1105.
            if (step >= 11) raise_required_version(1105);
        }
        m_list_stage++;
    }
}

StreamStatus TK_Polyhedron::write_vertex_marker_sizes_ascii(BStreamFileToolkit& tk) {
    if (m_substage == 0) {
        const int code = choose_sub_opcode(tk, 13);
        if (code == 0) return Ok;
        m_sub_opcode = static_cast<unsigned char>(code);
    }
    return TextBody::run(*this, tk, true);
}

// Reads opcode lines and their bodies until an opcode of 0. m_list_stage 0 means an opcode line is
// expected next, and 1 means a body is under way and resumes.
StreamStatus TK_Polyhedron::ReadHSX(BStreamFileToolkit& tk) {
    StreamStatus status;
    // Vertex attributes need the vertex existence bits, so they are made before any body is read.
    if (!m_exists && set_vertex_exists(nullptr) != 0) return tk.Error();
    for (;;) {
        if (m_list_stage == 0) {
            if ((status = ReadTaggedHex(tk, "Optional_Opcode", m_sub_opcode)) != Ok) return status;
            m_substage = m_progress2 = m_string_step = 0;
            if (m_sub_opcode == OPT_TERMINATE) return Ok;
            // Entity attributes have no form row. They are read as nested records instead.
            if (m_sub_opcode != OPT_ENTITY_ATTRIBUTES && !TextBody::form(m_sub_opcode))
                return tk.Error("unrecognized case in TK_Polyhedron::Read");
            // Face sub-opcodes need face existence bits and edge sub-opcodes need edge bits. Each
            // is made on first need.
            if (m_sub_opcode >= 33 && m_sub_opcode <= 51 && !m_face_exists && set_face_exists(nullptr) != 0)
                return tk.Error();
            if (m_sub_opcode >= 71 && m_sub_opcode <= 82 && !m_edge_exists && set_edge_exists(nullptr) != 0)
                return tk.Error("edge attributes on a record without edges in TK_Polyhedron::Read");
            m_list_stage = 1;
        }
        if (m_sub_opcode == OPT_ENTITY_ATTRIBUTES)
            status = read_collection(tk);
        else
            status = TextBody::run(*this, tk, false);
        if (status != Ok) return status;
        // Only a completed body returns to expecting an opcode. A failure or Pending status keeps
        // stage 1.
        m_list_stage = 0;
    }
}

// ---------------------------------------------------------------------------------------
// The raw point block

StreamStatus TK_Polyhedron::points_block_ascii(BStreamFileToolkit& tk, bool writing, int& stage, bool scheme,
                                               const char* count_error, const char* error) {
    // Open line, optional scheme, point count, coordinates, close line, run as consecutive stages
    // in the caller's stage counter. A Pending status leaves the counter on the unfinished stage.
    // Reading keeps the count in m_int between the count and coordinate stages.
    StreamStatus status;
    return hsx::steps(
        tk, stage, 0, error, [&] { return writing ? WriteOpenTag(tk, "Points") : drop_text_token(tk); },
        [&] {
            if (!scheme) return Ok;
            if (!writing) return ReadTaggedValue(tk, "Compression_Scheme", m_compression_scheme);
            hsx::IndentScope indent(tk);
            return WriteTaggedValue(tk, "Compression_Scheme", static_cast<int>(m_compression_scheme));
        },
        [&] {
            if (writing) {
                hsx::IndentScope indent(tk);
                return WriteTaggedValue(tk, "Point_Count", m_point_count);
            }
            if ((status = ReadTaggedValue(tk, "Point_Count", m_int)) != Ok) return status;
            if ((status = check_stream_count(tk, m_int, count_error)) != Ok) return status;
            // The points are made once their coordinates have arrived.
            m_text_list_stage = 0;
            // A zero count empties the points at once, because the coordinate stage reads nothing
            // for it.
            return m_int == 0 && set_points(0) != 0 ? tk.Error() : Ok;
        },
        [&] {
            if (!writing) {
                if (m_int <= 0) return Ok;
                // The 3 * m_int floats gather in m_text_list_floats, from m_text_list_stage 0 set
                // above, until all have arrived.
                if ((status = hsx::growing_list(*this, tk, "Coordinates", 3 * m_int, m_text_list_stage, m_text_list_floats,
                                                hsx::parse_float_value)) != Ok)
                    return status;
                status = set_points(m_int, m_text_list_floats.data()) != 0 ? tk.Error() : Ok;
                // Swapping with an empty vector releases the buffer's capacity, not just its
                // contents.
                std::vector<float>().swap(m_text_list_floats);
                return status;
            }
            if (m_point_count <= 0) return Ok;
            hsx::IndentScope indent(tk);
            return WriteTaggedValue(tk, "Coordinates", static_cast<const float*>(m_points), 3 * m_point_count);
        },
        [&] { return writing ? WriteCloseTag(tk, "Points") : drop_text_token(tk); });
}

StreamStatus TK_Polyhedron::write_trivial_points_ascii(BStreamFileToolkit& tk) {
    // Uses m_substage as its stage and sends the scheme line.
    return points_block_ascii(tk, true, m_substage, true, nullptr,
                              "internal error from TK_Polyhedron::write_trivial_points");
}

StreamStatus TK_Polyhedron::read_trivial_points_ascii(BStreamFileToolkit& tk) {
    // The count error is reported when check_stream_count refuses the point count.
    return points_block_ascii(tk, false, m_substage, true, "invalid point count in TK_Polyhedron::read_trivial_points",
                              "internal error from TK_Polyhedron::read_trivial_points");
}

// ---------------------------------------------------------------------------------------
// The nested records (sub-opcode 99, and a shell's collection)

StreamStatus TK_Polyhedron::write_collection_ascii(BStreamFileToolkit& tk, bool tag, int variant) {
    // Writes each nested record from m_progress2, then a terminator record, then this record's
    // closing line, then optionally the pending keys. m_substage keeps the position across Pending
    // returns and is cleared only after the last stage.
    StreamStatus status;
    switch (m_substage) {
        case 0:
            while (m_progress2 < m_num_objects) {
                if ((status = m_objects[m_progress2]->Write(tk)) != Ok) return status;
                ++m_progress2;
            }
            m_progress2 = 0;
            m_substage++;
            [[fallthrough]];
        case 1: {
            // A fresh terminator is built whenever this stage is entered, including on a resumed
            // call.
            TK_Terminator terminator(TKE_Termination, false);
            if ((status = terminator.Write(tk)) != Ok) return status;
            m_substage++;
        }
            [[fallthrough]];
        case 2:
            // The record's own closing line follows the nested records, whatever of the
            // record comes after it; the reader takes it with the terminator.
            if ((status = WriteHSXOpcode(tk, 1, true)) != Ok) return status;
            m_substage++;
            [[fallthrough]];
        case 3:
            // Pending keys are tagged only when the caller asks, with the caller's variant.
            if (tag && (status = tk.tag_pending_keys(variant)) != Ok) return status;
            break;
        default:
            return tk.Error();
    }
    m_substage = 0;
    return Ok;
}

StreamStatus TK_Polyhedron::read_collection_ascii(BStreamFileToolkit& tk) {
    // A record inside a record's list, inside another's, ... each level costs stack.
    if (t_reading_depth >= Max_Collection_Depth && !is_reading(this))
        return tk.Error("collections nested too deeply in TK_Polyhedron::read_collection");
    // The entry lasts for this call only. A resumed read pushes the record again.
    ReadingScope scope(this);
    StreamStatus status;
    if (m_substage == 0) {
        // While reading, the object count is the capacity of the array.
        if (m_num_objects == 0) {
            // Ten zeroed slots. A null slot means that record's opcode has not been read yet.
            m_objects = new (std::nothrow) BBaseOpcodeHandler*[10]();
            if (!m_objects) return tk.Error();
            m_num_objects = 10;
        }
        m_substage = 1;
    }
    for (;;) {
        // m_string_step guards the layout skip in the same way as drop_token, so a resumed read
        // takes only the line.
        if (m_substage == 2) {
            // After the terminator: the record's closing line that the writer put there.
            if (m_string_step == 0) {
                if ((status = SkipLayoutChars(tk)) != Ok) return status;
                m_string_step = 1;
            }
            if ((status = ReadTextLine(tk)) != Ok) return status;
            m_string_step = 0;
            m_progress2 = 0;
            m_substage = 0;
            return Ok;
        }
        if (m_substage != 1) return tk.Error("internal error in read_collection_ascii");
        // A pending fallback finishes its record before anything else is read. Its slot in
        // m_objects stays empty for the next record.
        if (m_fallback) {
            // A record that could not be copied is read (and dropped) by the table's handler.
            if ((status = m_fallback->Read(tk)) != Ok) return status;
            m_fallback->Reset();
            m_fallback = nullptr;
            continue;
        }
        // When capacity is full it doubles, 10 to 20 to 40. The new slots are zeroed and the old
        // pointers move across.
        if (m_progress2 == m_num_objects) {
            BBaseOpcodeHandler** grown = new (std::nothrow) BBaseOpcodeHandler*[2 * static_cast<size_t>(m_num_objects)]();
            if (!grown) return tk.Error();
            std::memcpy(grown, m_objects, sizeof(BBaseOpcodeHandler*) * static_cast<size_t>(m_num_objects));
            delete[] m_objects;
            m_objects = grown;
            m_num_objects *= 2;
        }
        BBaseOpcodeHandler*& entry = m_objects[m_progress2];
        // A non-null entry is a record still being read. It resumes below without reading its
        // opcode again.
        if (!entry) {
            // An unknown element name is an error here too (never the end of the list).
            int opcode = 0;
            if ((status = ReadElementOpcode(tk, opcode)) != Ok) return status;
            if (opcode == TKE_Termination) {
                // The array's capacity becomes the number of records actually read.
                m_num_objects = m_progress2;
                m_substage = 2;
                m_string_step = 0;
                continue;
            }
            BBaseOpcodeHandler* table = tk.GetOpcodeHandler(opcode);
            BBaseOpcodeHandler* copy = nullptr;
            // Clone failure leaves no copy to keep. Deleting a null copy does nothing.
            if (!table || table->clone(tk, &copy) != Ok || !copy) {
                delete copy;
                // A record of this record's own kind, or an unknown opcode, cannot fall back and
                // is an error.
                if (opcode == m_opcode || !table) return tk.Error();
                // The table's handler may be one of the records whose lists are being read
                // right now; reading into it would overwrite its state.
                if (table == tk.GetCurrentHandler() || is_reading(table))
                    return tk.Error("nested record cannot be read in TK_Polyhedron::read_collection");
                // The table's handler is cleared, then reads the record in this same loop and is
                // cleared again afterwards.
                table->Reset();
                m_fallback = table;
                continue;
            }
            entry = copy;
        }
        // A Pending status returns with the entry in place, so the next call continues into the
        // same record.
        if ((status = entry->Read(tk)) != Ok) return status;
        ++m_progress2;
    }
}
