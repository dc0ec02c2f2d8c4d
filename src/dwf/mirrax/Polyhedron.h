#pragma once
// The base of the point-and-face geometry records (shell, mesh, poly-cylinder): the points,
// every optional per-vertex, per-face and per-edge attribute with its existence bits, and
// the optional-attribute list that follows the geometry of those records.
#include "dwf/mirrax/BOpcodeHandler.h"

// Optional-attribute sub-opcodes. An odd code carries the attribute for every element, the
// even one after it lists the elements that carry it (27/28, 51 and 99 are the exceptions).
enum Optional_Opcode : unsigned char {
    OPT_TERMINATE = 0,
    OPT_ALL_NORMALS_COMPRESSED = 1,
    OPT_NORMALS_COMPRESSED = 2,
    OPT_ALL_PARAMETERS_COMPRESSED = 3,
    OPT_PARAMETERS_COMPRESSED = 4,
    OPT_ALL_VFCOLORS = 5,
    OPT_VERTEX_FCOLORS = 6,
    OPT_ALL_VECOLORS = 7,
    OPT_VERTEX_ECOLORS = 8,
    OPT_ALL_VMCOLORS = 9,
    OPT_VERTEX_MCOLORS = 10,
    OPT_ALL_VFINDICES = 11,
    OPT_VERTEX_FINDICES = 12,
    OPT_ALL_VEINDICES = 13,
    OPT_VERTEX_EINDICES = 14,
    OPT_ALL_VMINDICES = 15,
    OPT_VERTEX_MINDICES = 16,
    OPT_ALL_NORMALS = 17,
    OPT_NORMALS = 18,
    OPT_ALL_NORMALS_POLAR = 19,
    OPT_NORMALS_POLAR = 20,
    OPT_ALL_VMVISIBILITIES = 21,
    OPT_VERTEX_MARKER_VISIBILITIES = 22,
    OPT_ALL_VMSYMBOLS = 23,
    OPT_VERTEX_MARKER_SYMBOLS = 24,
    OPT_ALL_VMSIZES = 25,
    OPT_VERTEX_MARKER_SIZES = 26,
    OPT_PARAMETERS = 27,
    OPT_ALL_PARAMETERS = 28,
    OPT_ALL_FACE_COLORS = 33,
    OPT_FACE_COLORS = 34,
    OPT_ALL_FACE_INDICES = 35,
    OPT_FACE_INDICES = 36,
    OPT_ALL_FACE_NORMALS_POLAR = 37,
    OPT_FACE_NORMALS_POLAR = 38,
    OPT_ALL_FACE_VISIBILITIES = 39,
    OPT_FACE_VISIBILITIES = 40,
    OPT_ALL_FACE_PATTERNS = 41,
    OPT_FACE_PATTERNS = 42,
    OPT_FACE_REGIONS = 51,
    OPT_ALL_EDGE_COLORS = 71,
    OPT_EDGE_COLORS = 72,
    OPT_ALL_EDGE_INDICES = 73,
    OPT_EDGE_INDICES = 74,
    OPT_ALL_EDGE_NORMALS_POLAR = 75,
    OPT_EDGE_NORMALS_POLAR = 76,
    OPT_ALL_EDGE_VISIBILITIES = 77,
    OPT_EDGE_VISIBILITIES = 78,
    OPT_ALL_EDGE_PATTERNS = 79,
    OPT_EDGE_PATTERNS = 80,
    OPT_ALL_EDGE_WEIGHTS = 81,
    OPT_EDGE_WEIGHTS = 82,
    OPT_ENTITY_ATTRIBUTES = 99,
};

// Compression_Scheme of an optional attribute.
enum : unsigned char {
    CS_Trivial = 1,        // quantised in a box
    CS_Repulse = 3,        // never written
    CS_None = 4,           // raw values
    CS_Trivial_Polar = 7,  // normals as two quantised polar angles
};

// Existence bits: vertex attributes.
enum : unsigned int {
    Vertex_Normal = 0x001,
    Vertex_Parameter = 0x002,
    Vertex_Face_Color = 0x004,
    Vertex_Edge_Color = 0x008,
    Vertex_Marker_Color = 0x010,
    Vertex_Face_Index = 0x020,
    Vertex_Edge_Index = 0x040,
    Vertex_Marker_Index = 0x080,
    Vertex_Marker_Visibility = 0x100,
    Vertex_Marker_Size = 0x200,
    Vertex_Marker_Symbol = 0x400,
};
// Existence bits: face attributes.
enum : unsigned int {
    Face_Color = 0x01,
    Face_Index = 0x02,
    Face_Normal = 0x04,
    Face_Visibility = 0x08,
    Face_Pattern = 0x10,
};
// Existence bits: edge attributes.
enum : unsigned int {
    Edge_Color = 0x01,
    Edge_Index = 0x02,
    Edge_Normal = 0x04,
    Edge_Visibility = 0x08,
    Edge_Pattern = 0x10,
    Edge_Weight = 0x20,
};

// Base handler of point-and-face geometry. Its Read and Write move the optional-attribute
// list (the derived record moves its own geometry first); the quantised point block and
// the collection of appended records are steps the derived records call.
class TK_Polyhedron : public BBaseOpcodeHandler {
public:
    // Sub-option bits (SubOptions, and SubOptions2 after it when 0x80 is set).
    enum : unsigned char {
        TKSH_COMPRESSED_POINTS = 0x01,
        TKSH_STANDARD = 0x02,  // set on every record derived from the toolkit
        TKSH_TRISTRIPS = 0x04,
        TKSH_HAS_OPTIONALS = 0x08,
        TKSH_FIRSTPASS = 0x10,
        TKSH_BOUNDING_ONLY = 0x20,
        TKSH_CONNECTIVITY_COMPRESSION = 0x40,
        TKSH_EXPANDED = 0x80,
    };
    enum : unsigned short {
        TKSH2_COLLECTION = 0x0001,
        TKSH2_NULL = 0x0002,
        TKSH2_HAS_NEGATIVE_FACES = 0x0004,
        TKSH2_GLOBAL_QUANTIZATION = 0x0008,
    };
    // Element kinds of the attributes.
    enum class Element { Vertex, Face, Edge };
    // Deepest nesting of collections a reader follows (each level is a record inside the
    // list of the one around it).
    static constexpr int Max_Collection_Depth = 16;

    explicit TK_Polyhedron(int opcode);
    ~TK_Polyhedron() override;

    // Reads the optional-attribute list up to its 0 sub-opcode.
    StreamStatus Read(BStreamFileToolkit& tk) override;
    // Writes the optional-attribute list in its fixed order, then the 0 sub-opcode.
    StreamStatus Write(BStreamFileToolkit& tk) override;
    // Frees every array, string, appended record and the nested handler; counts to 0,
    // edge count -1, parameter width 3, key -1.
    void Reset() override;

    StreamStatus ReadHSX(BStreamFileToolkit& tk);
    StreamStatus WriteHSX(BStreamFileToolkit& tk);

    // Fills the edge list and count from the faces; the base has no faces and gives 1.
    virtual int enumerate_edges() { return 1; }
    // Told after the edge existence array has been replaced.
    virtual int edge_existence_changed() { return 0; }
    // True when the record may be remembered for instancing.
    virtual bool is_instance_candidate(BStreamFileToolkit& tk);
    // The quantised point block (subop 0x01): from Point_Count on when reading (the
    // derived record has read the scheme byte), from the scheme byte when writing.
    virtual StreamStatus read_trivial_points(BStreamFileToolkit& tk);
    virtual StreamStatus write_trivial_points(BStreamFileToolkit& tk);
    // The appended records (sub-opcode 99): each record whole, then a Termination byte.
    virtual StreamStatus read_collection(BStreamFileToolkit& tk);
    virtual StreamStatus write_collection(BStreamFileToolkit& tk, bool tag, int variant);
    // Text twins of the steps above.
    virtual StreamStatus read_trivial_points_ascii(BStreamFileToolkit& tk);
    virtual StreamStatus write_trivial_points_ascii(BStreamFileToolkit& tk);
    virtual StreamStatus read_collection_ascii(BStreamFileToolkit& tk);
    virtual StreamStatus write_vertex_marker_sizes_ascii(BStreamFileToolkit& tk);
    virtual StreamStatus write_collection_ascii(BStreamFileToolkit& tk, bool tag, int variant);
    // The raw point block of the text form in either direction: "Points" wrapper lines around
    // the point count and the coordinates, with a Compression_Scheme line first when scheme
    // is set. stage is the caller's; count_error names a bad count, error an unknown stage.
    StreamStatus points_block_ascii(BStreamFileToolkit& tk, bool writing, int& stage, bool scheme,
                                    const char* count_error, const char* error);
    // Reorders by an index map: new element i = old element map[i], count elements kept.
    virtual StreamStatus mangle_points(BStreamFileToolkit& tk, int count, const int* map);
    virtual StreamStatus mangle_point_attributes(BStreamFileToolkit& tk, int count, const int* map);
    virtual StreamStatus mangle_faces(BStreamFileToolkit& tk, int count, const int* map);

    // Derives subop and subop2 from the toolkit's write flags (bounding-only only when
    // flag is set and value is not 0).
    int init_subop_from_toolkit(BStreamFileToolkit& tk, int value, bool flag);
    // Appends a record (owned from then on) to be written in this one's list.
    StreamStatus AppendObject(BStreamFileToolkit& tk, BBaseOpcodeHandler* handler);
    // Removes and hands back the last appended record; null when there is none.
    BBaseOpcodeHandler* PopObject();
    int GetObjectCount() const { return m_num_objects; }
    BBaseOpcodeHandler* GetObject(int i) const {
        return (i >= 0 && i < m_num_objects) ? m_objects[i] : nullptr;
    }
    bool has_face_colors_or_regions() const;
    // True when any optional attribute array is present; else, with a non-zero subop2,
    // false; else whether records are appended.
    bool has_optional_attributes() const;

    // Setters: 0 on success, 1 when memory runs out. With a source they set the
    // attribute's existence bit on every element and its count to the element count; a
    // null source only makes sure the array exists.
    int set_points(int count, const float* points = nullptr);
    int set_vertex_normals(const float* normals = nullptr);
    int set_vertex_parameters(const float* parameters = nullptr, int width = 0);
    int set_vertex_colors(const float* colors = nullptr);
    int set_vertex_face_colors(const float* colors = nullptr);
    int set_vertex_edge_colors(const float* colors = nullptr);
    int set_vertex_marker_colors(const float* colors = nullptr);
    int set_vertex_indices(const float* indices = nullptr);
    int set_vertex_face_indices(const float* indices = nullptr);
    int set_vertex_edge_indices(const float* indices = nullptr);
    int set_vertex_marker_indices(const float* indices = nullptr);
    int set_vertex_marker_visibilities(const unsigned char* visibilities = nullptr);
    int set_vertex_marker_sizes(const float* sizes = nullptr);
    int set_vertex_marker_symbols(const unsigned char* symbols = nullptr);
    int alloc_vertex_marker_symbol_strings();
    int set_face_colors(const float* colors = nullptr);
    int set_face_indices(const float* indices = nullptr);
    int set_face_normals(const float* normals = nullptr);
    int set_face_visibilities(const unsigned char* visibilities = nullptr);
    int set_face_patterns(const unsigned char* patterns = nullptr);
    int set_face_regions(const int* regions = nullptr);
    int set_edge_colors(const float* colors = nullptr);
    int set_edge_indices(const float* indices = nullptr);
    int set_edge_normals(const float* normals = nullptr);
    int set_edge_visibilities(const unsigned char* visibilities = nullptr);
    int set_edge_patterns(const unsigned char* patterns = nullptr);
    int set_edge_weights(const float* weights = nullptr);
    int alloc_edge_pattern_strings();
    // Replaces an existence array by a copy of bits, or zeroes when bits is null.
    int set_vertex_exists(const unsigned int* bits = nullptr);
    int set_face_exists(const unsigned int* bits = nullptr);
    // Enumerates the edges first when needed; 1 when the record has no edges.
    int set_edge_exists(const unsigned int* bits = nullptr);
    // Copies a name (up to 255 bytes) for a vertex whose marker symbol is 255, or an edge
    // whose pattern is 255; 1 when the index is out of range or memory runs out.
    int set_vertex_marker_symbol_string(int vertex, const char* name);
    int set_edge_pattern_string(int edge, const char* name);

    int GetPointCount() const { return m_point_count; }
    const float* GetPoints() const { return m_points; }
    float* GetPoints() { return m_points; }
    int GetFaceCount() const { return m_face_count; }
    int GetEdgeCount() const { return m_edge_count; }
    const int* GetEdgeList() const { return m_edge_list; }
    const float* GetVertexNormals() const { return m_normals; }
    int GetVertexNormalCount() const { return m_normal_count; }
    const float* GetVertexParameters() const { return m_params; }
    int GetVertexParameterCount() const { return m_param_count; }
    int GetVertexParameterWidth() const { return m_param_width; }
    const float* GetVertexFaceColors() const { return m_vfcolors; }
    const float* GetVertexEdgeColors() const { return m_vecolors; }
    const float* GetVertexMarkerColors() const { return m_vmcolors; }
    const float* GetVertexFaceIndices() const { return m_vfindices; }
    const float* GetVertexEdgeIndices() const { return m_veindices; }
    const float* GetVertexMarkerIndices() const { return m_vmindices; }
    const unsigned char* GetVertexMarkerVisibilities() const { return m_vmvisibilities; }
    const float* GetVertexMarkerSizes() const { return m_vmsizes; }
    const unsigned char* GetVertexMarkerSymbols() const { return m_vmsymbols; }
    const char* GetVertexMarkerSymbolString(int vertex) const;
    const float* GetFaceColors() const { return m_fcolors; }
    const float* GetFaceIndices() const { return m_findices; }
    const int* GetFaceRegions() const { return m_fregions; }
    const float* GetFaceNormals() const { return m_fnormals; }
    const unsigned char* GetFaceVisibilities() const { return m_fvisibilities; }
    const unsigned char* GetFacePatterns() const { return m_fpatterns; }
    const float* GetEdgeColors() const { return m_ecolors; }
    const float* GetEdgeIndices() const { return m_eindices; }
    const float* GetEdgeNormals() const { return m_enormals; }
    const unsigned char* GetEdgeVisibilities() const { return m_evisibilities; }
    const unsigned char* GetEdgePatterns() const { return m_epatterns; }
    const char* GetEdgePatternString(int edge) const;
    const float* GetEdgeWeights() const { return m_eweights; }
    const unsigned int* GetVertexExists() const { return m_exists; }
    const unsigned int* GetFaceExists() const { return m_face_exists; }
    const unsigned int* GetEdgeExists() const { return m_edge_exists; }
    // Recomputes every attribute count from the existence bits (after set_*_exists).
    void recount_attributes();
    // How many elements carry an attribute, by its existence bit.
    int GetVertexAttributeCount(unsigned int bit) const;
    int GetFaceAttributeCount(unsigned int bit) const;
    int GetEdgeAttributeCount(unsigned int bit) const;

    unsigned char GetSubop() const { return m_subop; }
    unsigned short GetSubop2() const { return m_subop2; }
    void SetSubop(unsigned char subop) { m_subop = subop; }
    void SetSubop2(unsigned short subop2) { m_subop2 = subop2; }
    int GetKey() const { return m_key; }
    void SetKey(int key) { m_key = key; }
    unsigned char GetCompressionScheme() const { return m_compression_scheme; }
    void SetCompressionScheme(unsigned char scheme) { m_compression_scheme = scheme; }
    const float* GetBounding() const { return m_bbox; }
    // The nested handler, written by the derived record in place of itself (owned).
    void SetNestedHandler(BBaseOpcodeHandler* handler);
    BBaseOpcodeHandler* GetNestedHandler() const { return m_nested; }

    // Normals as polar angle pairs and back; an element is converted when exists is null
    // or has any of mask's bits. Non-unit normals are normalised first.
    static void normals_to_polar(const unsigned int* exists, unsigned int mask, int count,
                                 const float* normals, float* pairs);
    static void normals_from_polar(const unsigned int* exists, unsigned int mask, int count,
                                   const float* pairs, float* normals);

    // The three attribute-state words the instance test consults.
    unsigned short m_attribute_state[3] = {0, 0, 0};

protected:
    // One optional attribute array: its element kind, existence bit and storage.
    struct AttributeArray {
        enum class Storage { Floats, Bytes, Ints };
        Element element;
        unsigned int bit;  // existence bit; 0 for face regions, which have none
        int components;    // values per element; 0 for the parameter width
        Storage storage;
        float* TK_Polyhedron::*floats;
        unsigned char* TK_Polyhedron::*bytes;
        int* TK_Polyhedron::*ints;
        int TK_Polyhedron::*count;
        char** TK_Polyhedron::*strings;  // names of symbols or patterns 255
    };
    // Rows of the attribute table, in its order.
    enum class Attr {
        Normals, Params, VFColors, VEColors, VMColors, VFIndices, VEIndices, VMIndices,
        VMVisibilities, VMSizes, VMSymbols, FColors, FIndices, FNormals, FVisibilities,
        FPatterns, FRegions, EColors, EIndices, ENormals, EVisibilities, EPatterns, EWeights,
    };
    // How one sub-opcode's body is laid out.
    struct BodyForm;
    // The text form of one sub-opcode's body: its lines, moved in either direction by one
    // resumable loop (text/PolyhedronText.cpp).
    struct TextBody;
    // Reads and drops one line token of the text form (a wrapper line), resumably.
    StreamStatus drop_text_token(BStreamFileToolkit& tk);
    static const AttributeArray* attribute_arrays(int& count);
    static const AttributeArray& attribute(Attr id);
    static const BodyForm* body_form(int sub_opcode);
    static const char* index_error_text(const BodyForm& form, int version);
    int components(const AttributeArray& a) const;
    void* array_of(const AttributeArray& a) const;
    static size_t value_size(const AttributeArray& a);
    // Frees an array (and its names), setting its count to 0.
    void free_array(const AttributeArray& a);
    void free_array_keep_count(const AttributeArray& a);
    bool replace_array(const AttributeArray& a, long long count, long long keep);
    StreamStatus mangle_element(BStreamFileToolkit& tk, Element element, int old_count, int count,
                                const int* map, const char* (*message)(int));
    // Reads length bytes into the workspace (cursor m_progress2), growing it as they come.
    StreamStatus read_workspace(BStreamFileToolkit& tk, int length);
    // Reads count x 3 raw floats into new points the same way (cursor m_progress2; count
    // already checked).
    StreamStatus read_raw_points(BStreamFileToolkit& tk, int count);

    // Releases everything the record owns (the destructor and Reset).
    void release_all();
    // Element count of an element kind (the edge count is 0 while not enumerated).
    int element_count(Element element) const;
    // Elements the arrays of a kind are allocated for: at least element_count. Vertex
    // arrays keep their size when the point count falls (reordering drops points before
    // it moves their attributes).
    int slots(Element element) const;
    unsigned int*& existence(Element element);
    // Makes sure the existence array of element exists (zeroed); 1 when it cannot.
    int ensure_existence(Element element);
    // Grows every array of element from old_count to new_count elements.
    int grow_element_arrays(Element element, int old_count, int new_count);
    // The setters' shared body.
    int set_attribute(const AttributeArray& a, const void* source);
    // Makes sure the workspace holds size bytes (keeps its bytes).
    bool reserve_workspace(long long size);

    // Runs the body of the current sub-opcode (reading or writing), resumable.
    StreamStatus run_body(BStreamFileToolkit& tk, bool writing);
    StreamStatus prepare_write(BStreamFileToolkit& tk);
    StreamStatus transfer_values(BStreamFileToolkit& tk, bool writing, const BodyForm& form);
    StreamStatus finish_read(BStreamFileToolkit& tk);
    StreamStatus write_face_regions(BStreamFileToolkit& tk);
    StreamStatus read_face_regions(BStreamFileToolkit& tk);
    // Chooses the sub-opcode of list step (0 for nothing to write at this step).
    int choose_sub_opcode(BStreamFileToolkit& tk, int step);

    float* m_points = nullptr;
    float* m_normals = nullptr;
    float* m_params = nullptr;
    float* m_vfcolors = nullptr;
    float* m_vecolors = nullptr;
    float* m_vmcolors = nullptr;
    float* m_vfindices = nullptr;
    float* m_veindices = nullptr;
    float* m_vmindices = nullptr;
    unsigned char* m_vmvisibilities = nullptr;
    float* m_vmsizes = nullptr;
    unsigned char* m_vmsymbols = nullptr;
    char** m_vmsymbolstrings = nullptr;
    float* m_fcolors = nullptr;
    float* m_findices = nullptr;
    int* m_fregions = nullptr;
    float* m_fnormals = nullptr;
    unsigned char* m_fvisibilities = nullptr;
    unsigned char* m_fpatterns = nullptr;
    float* m_ecolors = nullptr;
    float* m_eindices = nullptr;
    float* m_enormals = nullptr;
    unsigned char* m_evisibilities = nullptr;
    unsigned char* m_epatterns = nullptr;
    char** m_epatternstrings = nullptr;
    float* m_eweights = nullptr;
    unsigned int* m_exists = nullptr;
    unsigned int* m_face_exists = nullptr;
    unsigned int* m_edge_exists = nullptr;

    int m_point_count = 0;
    int m_vertex_slots = 0;
    int m_normal_count = 0;
    int m_param_count = 0;
    signed char m_param_width = 3;
    int m_vfcolor_count = 0;
    int m_vecolor_count = 0;
    int m_vmcolor_count = 0;
    int m_vfindex_count = 0;
    int m_veindex_count = 0;
    int m_vmindex_count = 0;
    int m_vmvisibility_count = 0;
    int m_vmsize_count = 0;
    int m_vmsymbol_count = 0;
    int m_face_count = 0;
    int m_fcolor_count = 0;
    int m_findex_count = 0;
    int m_fnormal_count = 0;
    int m_fpattern_count = 0;
    int m_fvisibility_count = 0;
    int m_edge_count = -1;
    int m_ecolor_count = 0;
    int m_eindex_count = 0;
    int m_enormal_count = 0;
    int m_epattern_count = 0;
    int m_eweight_count = 0;
    int m_evisibility_count = 0;
    int* m_edge_list = nullptr;

    // Resumable positions of the attribute list (the record's own m_stage stays free for
    // the derived record).
    int m_list_stage = 0;
    int m_substage = 0;
    int m_progress2 = 0;  // element cursor
    int m_string_step = 0;
    unsigned char m_sub_opcode = 0;
    // Quantisation of the attribute (or point block) being coded.
    unsigned char m_bits_per_sample = 0;
    float m_bbox[256] = {};
    unsigned char m_compression_scheme = 0;
    int m_key = -1;
    BBaseOpcodeHandler* m_nested = nullptr;
    unsigned char* m_workspace = nullptr;
    int m_workspace_allocated = 0;
    int m_workspace_used = 0;
    unsigned char m_subop = 0;
    unsigned short m_subop2 = 0;
    BBaseOpcodeHandler** m_objects = nullptr;
    int m_num_objects = 0;

    // Working state of the attribute in progress (not part of the record's values).
    int* m_listed = nullptr;      // indices of the listed elements
    int m_listed_count = 0;       // how many are listed (the body's count field)
    int m_listed_allocated = 0;
    int m_string_length = 0;      // length byte of the name in progress
    int m_regions_values[4] = {}; // face regions: scheme word, K, start value, width
    int* m_region_codes = nullptr;
    int m_region_code_count = 0;
    BBaseOpcodeHandler* m_fallback = nullptr;  // table handler reading a dropped record
};
