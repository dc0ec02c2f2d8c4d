// TK_Polyhedron: arrays, setters, existence bits, reordering, the quantised point block
// and the collection of appended records. The optional-attribute list itself is in
// PolyhedronAttributes.cpp.
#include "dwf/mirrax/Polyhedron.h"

#include <cmath>
#include <cstring>
#include <new>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/ControlRecords.h"
#include "dwf/mirrax/shell/FloatQuantization.h"

namespace {
constexpr StreamStatus Ok = StreamStatus::Ok;

// Returns a zero-filled array, or nullptr when count is negative or the nothrow allocation fails.
// A count of 0 still allocates one element, so a non-null result always means success. For
// example, new_zeroed<float>(0) gives one float set to 0.0f.
template <typename T>
T* new_zeroed(long long count) {
    if (count < 0) return nullptr;
    T* p = new (std::nothrow) T[count > 0 ? static_cast<size_t>(count) : 1];
    if (p) std::memset(p, 0, sizeof(T) * static_cast<size_t>(count > 0 ? count : 1));
    return p;
}

// Deletes the first count strings and then the array, and nulls the caller's pointer through the
// reference. count must not exceed the array's length; null entries are harmless for delete[].
void free_strings(char**& strings, int count) {
    if (!strings) return;
    for (int i = 0; i < count; ++i) delete[] strings[i];
    delete[] strings;
    strings = nullptr;
}

// Records whose list is being read on this thread, outermost first: a collection reader
// never falls back to one of them, and their number caps the nesting.
thread_local const BBaseOpcodeHandler* t_reading[TK_Polyhedron::Max_Collection_Depth];
// Number of live entries in t_reading; ReadingScope raises and lowers it.
thread_local int t_reading_depth = 0;

// Pushes a handler onto t_reading for the lifetime of the scope. When the stack is already at
// Max_Collection_Depth nothing is pushed, and the destructor then pops nothing, so the depth stays
// balanced on every return path.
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
};

// Linear search of the handlers whose collections are being read on this thread.
bool is_reading(const BBaseOpcodeHandler* h) {
    for (int i = 0; i < t_reading_depth; ++i)
        if (t_reading[i] == h) return true;
    return false;
}
}  // namespace

// ---------------------------------------------------------------------------------------
// The attribute arrays, one row each: what element they belong to, their existence bit,
// their storage and count. Setters, growth, reordering and release all walk this table.

const TK_Polyhedron::AttributeArray* TK_Polyhedron::attribute_arrays(int& count) {
    using P = TK_Polyhedron;
    using S = AttributeArray::Storage;
    // attribute() indexes this table by the integer value of Attr, so the rows must stay in Attr's
    // order. A components value of 0 means the width comes from m_param_width. The regions row has
    // bit 0 and no count: it sets no existence bit and is skipped by every recount.
    static const AttributeArray table[] = {
        {Element::Vertex, Vertex_Normal, 3, S::Floats, &P::m_normals, nullptr, nullptr, &P::m_normal_count, nullptr},
        {Element::Vertex, Vertex_Parameter, 0, S::Floats, &P::m_params, nullptr, nullptr, &P::m_param_count, nullptr},
        {Element::Vertex, Vertex_Face_Color, 3, S::Floats, &P::m_vfcolors, nullptr, nullptr, &P::m_vfcolor_count, nullptr},
        {Element::Vertex, Vertex_Edge_Color, 3, S::Floats, &P::m_vecolors, nullptr, nullptr, &P::m_vecolor_count, nullptr},
        {Element::Vertex, Vertex_Marker_Color, 3, S::Floats, &P::m_vmcolors, nullptr, nullptr, &P::m_vmcolor_count, nullptr},
        {Element::Vertex, Vertex_Face_Index, 1, S::Floats, &P::m_vfindices, nullptr, nullptr, &P::m_vfindex_count, nullptr},
        {Element::Vertex, Vertex_Edge_Index, 1, S::Floats, &P::m_veindices, nullptr, nullptr, &P::m_veindex_count, nullptr},
        {Element::Vertex, Vertex_Marker_Index, 1, S::Floats, &P::m_vmindices, nullptr, nullptr, &P::m_vmindex_count, nullptr},
        {Element::Vertex, Vertex_Marker_Visibility, 1, S::Bytes, nullptr, &P::m_vmvisibilities, nullptr, &P::m_vmvisibility_count, nullptr},
        {Element::Vertex, Vertex_Marker_Size, 1, S::Floats, &P::m_vmsizes, nullptr, nullptr, &P::m_vmsize_count, nullptr},
        {Element::Vertex, Vertex_Marker_Symbol, 1, S::Bytes, nullptr, &P::m_vmsymbols, nullptr, &P::m_vmsymbol_count, &P::m_vmsymbolstrings},
        {Element::Face, Face_Color, 3, S::Floats, &P::m_fcolors, nullptr, nullptr, &P::m_fcolor_count, nullptr},
        {Element::Face, Face_Index, 1, S::Floats, &P::m_findices, nullptr, nullptr, &P::m_findex_count, nullptr},
        {Element::Face, Face_Normal, 3, S::Floats, &P::m_fnormals, nullptr, nullptr, &P::m_fnormal_count, nullptr},
        {Element::Face, Face_Visibility, 1, S::Bytes, nullptr, &P::m_fvisibilities, nullptr, &P::m_fvisibility_count, nullptr},
        {Element::Face, Face_Pattern, 1, S::Bytes, nullptr, &P::m_fpatterns, nullptr, &P::m_fpattern_count, nullptr},
        {Element::Face, 0, 1, S::Ints, nullptr, nullptr, &P::m_fregions, nullptr, nullptr},
        {Element::Edge, Edge_Color, 3, S::Floats, &P::m_ecolors, nullptr, nullptr, &P::m_ecolor_count, nullptr},
        {Element::Edge, Edge_Index, 1, S::Floats, &P::m_eindices, nullptr, nullptr, &P::m_eindex_count, nullptr},
        {Element::Edge, Edge_Normal, 3, S::Floats, &P::m_enormals, nullptr, nullptr, &P::m_enormal_count, nullptr},
        {Element::Edge, Edge_Visibility, 1, S::Bytes, nullptr, &P::m_evisibilities, nullptr, &P::m_evisibility_count, nullptr},
        {Element::Edge, Edge_Pattern, 1, S::Bytes, nullptr, &P::m_epatterns, nullptr, &P::m_epattern_count, &P::m_epatternstrings},
        {Element::Edge, Edge_Weight, 1, S::Floats, &P::m_eweights, nullptr, nullptr, &P::m_eweight_count, nullptr},
    };
    // Number of rows, derived from the array so that adding a row needs no other edit.
    count = static_cast<int>(sizeof table / sizeof table[0]);
    return table;
}

// No bounds check: id must name a row of the table.
const TK_Polyhedron::AttributeArray& TK_Polyhedron::attribute(Attr id) {
    int count = 0;
    return attribute_arrays(count)[static_cast<int>(id)];
}

// Rows with components 0 (the parameters) take the current m_param_width, so the same row can hold
// 2 or 3 values per vertex.
int TK_Polyhedron::components(const AttributeArray& a) const {
    return a.components > 0 ? a.components : m_param_width;
}

// Yields the member's current pointer through the row's member pointer, null when the array has
// not been allocated.
void* TK_Polyhedron::array_of(const AttributeArray& a) const {
    switch (a.storage) {
        case AttributeArray::Storage::Floats: return this->*a.floats;
        case AttributeArray::Storage::Bytes: return this->*a.bytes;
        case AttributeArray::Storage::Ints: return this->*a.ints;
    }
    return nullptr;
}

size_t TK_Polyhedron::value_size(const AttributeArray& a) {
    switch (a.storage) {
        case AttributeArray::Storage::Floats: return sizeof(float);
        case AttributeArray::Storage::Bytes: return 1;
        case AttributeArray::Storage::Ints: return sizeof(int);
    }
    return 1;
}

// The strings are released with slots(element) as their length, so this must run before the
// element counts change. Existence bits are left untouched.
void TK_Polyhedron::free_array(const AttributeArray& a) {
    switch (a.storage) {
        case AttributeArray::Storage::Floats: delete[] (this->*a.floats); this->*a.floats = nullptr; break;
        case AttributeArray::Storage::Bytes: delete[] (this->*a.bytes); this->*a.bytes = nullptr; break;
        case AttributeArray::Storage::Ints: delete[] (this->*a.ints); this->*a.ints = nullptr; break;
    }
    if (a.strings) free_strings(this->*a.strings, slots(a.element));
    if (a.count) this->*a.count = 0;
}

// A new zeroed array of count elements for a, copying the first keep elements of the old
// one; the old one is released. False when out of memory (the old one is kept).
bool TK_Polyhedron::replace_array(const AttributeArray& a, long long count, long long keep) {
    // Number of scalar values, not elements. For example, 5 vertices of a 3-component row give 15
    // floats.
    const long long values = count * components(a);
    void* fresh = nullptr;
    switch (a.storage) {
        case AttributeArray::Storage::Floats: fresh = new_zeroed<float>(values); break;
        case AttributeArray::Storage::Bytes: fresh = new_zeroed<unsigned char>(values); break;
        case AttributeArray::Storage::Ints: fresh = new_zeroed<int>(values); break;
    }
    // On failure the old array and its contents are left in place.
    if (!fresh) return false;
    void* old = array_of(a);
    // keep counts elements, so the byte size is keep times components times value size. keep must
    // not exceed the old array's length.
    if (old && keep > 0)
        std::memcpy(fresh, old, static_cast<size_t>(keep * components(a)) * value_size(a));
    switch (a.storage) {
        case AttributeArray::Storage::Floats:
            delete[] (this->*a.floats);
            this->*a.floats = static_cast<float*>(fresh);
            break;
        case AttributeArray::Storage::Bytes:
            delete[] (this->*a.bytes);
            this->*a.bytes = static_cast<unsigned char*>(fresh);
            break;
        case AttributeArray::Storage::Ints:
            delete[] (this->*a.ints);
            this->*a.ints = static_cast<int*>(fresh);
            break;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Construction, reset

TK_Polyhedron::TK_Polyhedron(int opcode) : BBaseOpcodeHandler(opcode) { TK_Polyhedron::Reset(); }

// Frees every owned array, the nested handler and the appended records.
TK_Polyhedron::~TK_Polyhedron() { release_all(); }

// Frees every table row through free_array, which sizes the string arrays from the element counts.
// Those counts are only cleared afterwards, in Reset, so the order there matters.
void TK_Polyhedron::release_all() {
    int count = 0;
    const AttributeArray* arrays = attribute_arrays(count);
    for (int i = 0; i < count; ++i) free_array(arrays[i]);
    delete[] m_points;
    m_points = nullptr;
    delete[] m_exists;
    m_exists = nullptr;
    delete[] m_face_exists;
    m_face_exists = nullptr;
    delete[] m_edge_exists;
    m_edge_exists = nullptr;
    delete[] m_edge_list;
    m_edge_list = nullptr;
    delete[] m_workspace;
    m_workspace = nullptr;
    m_workspace_allocated = m_workspace_used = 0;
    delete m_nested;
    m_nested = nullptr;
    // Only the first m_num_objects entries are deleted. While a collection is being read that
    // number is the array's capacity, and any unused entries are null.
    for (int i = 0; i < m_num_objects; ++i) delete m_objects[i];
    delete[] m_objects;
    m_objects = nullptr;
    m_num_objects = 0;
    delete[] m_listed;
    m_listed = nullptr;
    m_listed_count = m_listed_allocated = 0;
    delete[] m_region_codes;
    m_region_codes = nullptr;
    m_region_code_count = 0;
}

// release_all must run before the counts below are cleared, because free_array reads them to size
// the string arrays.
void TK_Polyhedron::Reset() {
    release_all();
    m_point_count = 0;
    m_vertex_slots = 0;
    m_face_count = 0;
    // -1 marks edges as not yet enumerated; set_edge_exists enumerates them when it sees this
    // value.
    m_edge_count = -1;
    // Default width of a vertex parameter is 3 values.
    m_param_width = 3;
    m_attribute_state[0] = m_attribute_state[1] = m_attribute_state[2] = 0;
    m_bits_per_sample = 0;
    m_compression_scheme = 0;
    m_subop = 0;
    m_subop2 = 0;
    std::memset(m_bbox, 0, sizeof m_bbox);
    m_list_stage = m_substage = m_progress2 = m_string_step = 0;
    m_string_length = 0;
    m_sub_opcode = 0;
    m_key = -1;
    m_fallback = nullptr;
    // The base class reset runs last, after this class's own state is cleared.
    BBaseOpcodeHandler::Reset();
}

// Takes ownership of handler and deletes the previous one. The identity check keeps a re-install
// of the same handler from deleting it.
void TK_Polyhedron::SetNestedHandler(BBaseOpcodeHandler* handler) {
    if (handler == m_nested) return;
    delete m_nested;
    m_nested = handler;
}

// ---------------------------------------------------------------------------------------
// Elements and existence

int TK_Polyhedron::element_count(Element element) const {
    // An edge count of -1 (not enumerated) is reported as 0 edges.
    switch (element) {
        case Element::Vertex: return m_point_count;
        case Element::Face: return m_face_count;
        case Element::Edge: return m_edge_count > 0 ? m_edge_count : 0;
    }
    return 0;
}

// Vertex arrays are sized to the largest point count seen since the last reset or reorder. For
// example, set_points(10) followed by set_points(4) leaves slots at 10 while m_point_count is 4.
int TK_Polyhedron::slots(Element element) const {
    if (element == Element::Vertex) return m_vertex_slots > m_point_count ? m_vertex_slots : m_point_count;
    return element_count(element);
}

// Each counted row's count becomes the number of elements carrying its bit. Without existence bits
// every count becomes 0.
void TK_Polyhedron::recount_attributes() {
    int count = 0;
    const AttributeArray* arrays = attribute_arrays(count);
    for (int k = 0; k < count; ++k) {
        const AttributeArray& a = arrays[k];
        if (!a.count) continue;
        const unsigned int* bits = existence(a.element);
        const int n = element_count(a.element);
        int c = 0;
        for (int i = 0; bits && i < n; ++i) c += (bits[i] & a.bit) ? 1 : 0;
        this->*a.count = c;
    }
}

// Returns a reference so callers can replace the element's bit array in place.
unsigned int*& TK_Polyhedron::existence(Element element) {
    switch (element) {
        case Element::Vertex: return m_exists;
        case Element::Face: return m_face_exists;
        case Element::Edge: break;
    }
    return m_edge_exists;
}

// Returns 0 when bits exist or were created, 1 on failure. Edge bits go through set_edge_exists,
// which may first enumerate the edges. Vertex bits are sized to slots, not the point count.
int TK_Polyhedron::ensure_existence(Element element) {
    unsigned int*& bits = existence(element);
    if (bits) return 0;
    if (element == Element::Edge) return set_edge_exists(nullptr);
    bits = new_zeroed<unsigned int>(slots(element));
    return bits ? 0 : 1;
}

// A later set_points or set_faces with a larger count would leave the arrays of that
// element shorter than every walk over the new count; they grow with it, the new elements
// carrying nothing.
int TK_Polyhedron::grow_element_arrays(Element element, int old_count, int new_count) {
    // Only arrays already allocated grow; unallocated ones are left for set_attribute to create at
    // the new size.
    if (new_count <= old_count) return 0;
    int count = 0;
    const AttributeArray* arrays = attribute_arrays(count);
    for (int i = 0; i < count; ++i) {
        const AttributeArray& a = arrays[i];
        if (a.element != element) continue;
        if (array_of(a) && !replace_array(a, new_count, old_count)) return 1;
        if (a.strings && this->*a.strings) {
            char** grown = new_zeroed<char*>(new_count);
            if (!grown) return 1;
            // The string pointers move to the grown array, which now owns them. The old array is
            // deleted without deleting the strings.
            std::memcpy(grown, this->*a.strings, sizeof(char*) * static_cast<size_t>(old_count));
            delete[] (this->*a.strings);
            this->*a.strings = grown;
        }
    }
    unsigned int*& bits = existence(element);
    if (bits) {
        unsigned int* grown = new_zeroed<unsigned int>(new_count);
        if (!grown) return 1;
        std::memcpy(grown, bits, sizeof(unsigned int) * static_cast<size_t>(old_count));
        delete[] bits;
        bits = grown;
    }
    return 0;
}

// The bit array is sized to slots, but only m_point_count entries are copied from bits; the rest
// stay zero. A null bits clears every vertex's bits.
int TK_Polyhedron::set_vertex_exists(const unsigned int* bits) {
    unsigned int* fresh = new_zeroed<unsigned int>(slots(Element::Vertex));
    if (!fresh) return 1;
    if (bits) std::memcpy(fresh, bits, sizeof(unsigned int) * static_cast<size_t>(m_point_count));
    delete[] m_exists;
    m_exists = fresh;
    return 0;
}

// A null bits clears every face's bits. bits must hold at least m_face_count entries.
int TK_Polyhedron::set_face_exists(const unsigned int* bits) {
    unsigned int* fresh = new_zeroed<unsigned int>(m_face_count);
    if (!fresh) return 1;
    if (bits) std::memcpy(fresh, bits, sizeof(unsigned int) * static_cast<size_t>(m_face_count));
    delete[] m_face_exists;
    m_face_exists = fresh;
    return 0;
}

// The old edge bits are always dropped first. Edges are enumerated if they never were; returns 1
// when no edge list results. Otherwise the result is that of edge_existence_changed.
int TK_Polyhedron::set_edge_exists(const unsigned int* bits) {
    delete[] m_edge_exists;
    m_edge_exists = nullptr;
    if (m_edge_count == -1) enumerate_edges();
    if (!m_edge_list || m_edge_count < 0) return 1;
    m_edge_exists = new_zeroed<unsigned int>(m_edge_count);
    if (!m_edge_exists) return 1;
    if (bits) std::memcpy(m_edge_exists, bits, sizeof(unsigned int) * static_cast<size_t>(m_edge_count));
    return edge_existence_changed();
}

// Counts from the existence bits, not from the stored attribute counts, so it is correct even
// before a recount.
int TK_Polyhedron::GetVertexAttributeCount(unsigned int bit) const {
    int n = 0;
    for (int i = 0; m_exists && i < m_point_count; ++i) n += (m_exists[i] & bit) ? 1 : 0;
    return n;
}
int TK_Polyhedron::GetFaceAttributeCount(unsigned int bit) const {
    int n = 0;
    for (int i = 0; m_face_exists && i < m_face_count; ++i) n += (m_face_exists[i] & bit) ? 1 : 0;
    return n;
}
int TK_Polyhedron::GetEdgeAttributeCount(unsigned int bit) const {
    int n = 0;
    for (int i = 0; m_edge_exists && i < m_edge_count; ++i) n += (m_edge_exists[i] & bit) ? 1 : 0;
    return n;
}

// ---------------------------------------------------------------------------------------
// Setters

int TK_Polyhedron::set_points(int count, const float* points) {
    // A null points gives count zeroed coordinates. old is read before m_point_count changes, so
    // slots reflects the previous size.
    if (count < 0) return 1;
    float* fresh = new_zeroed<float>(3LL * count);
    if (!fresh) return 1;
    if (points && count > 0) std::memcpy(fresh, points, sizeof(float) * 3 * static_cast<size_t>(count));
    delete[] m_points;
    m_points = fresh;
    const int old = slots(Element::Vertex);
    m_point_count = count;
    // Shrinking keeps the longer attribute arrays and m_vertex_slots as they are. Growing, for
    // example from 8 slots to 12, extends every allocated vertex array from 8 to 12 elements.
    if (count <= old) return 0;
    m_vertex_slots = count;
    return grow_element_arrays(Element::Vertex, old, count);
}

// Edge attributes need the edge bits, and so an enumerated edge count, before anything is
// allocated.
int TK_Polyhedron::set_attribute(const AttributeArray& a, const void* source) {
    if (a.element == Element::Edge && !m_edge_exists) {
        set_edge_exists(nullptr);
        if (!m_edge_exists) return 1;
    }
    const int n = element_count(a.element);
    // The first call allocates the array at slots length. A null source stops after that, leaving
    // the values zero and the bits and count unchanged.
    if (!array_of(a) && !replace_array(a, slots(a.element), 0)) return 1;
    if (!source) return 0;
    if (a.bit != 0) {
        if (ensure_existence(a.element) != 0) return 1;
    }
    // Copies element_count elements, which can be fewer than the slots. For example, 4 face
    // colours copy 12 floats.
    std::memcpy(array_of(a), source, static_cast<size_t>(n) * components(a) * value_size(a));
    if (a.bit == 0) return 0;
    unsigned int* bits = existence(a.element);
    // Every one of the n elements gets the bit, and the count becomes n. Rows with bit 0 (regions)
    // stop before this.
    for (int i = 0; i < n; ++i) bits[i] |= a.bit;
    this->*a.count = n;
    return 0;
}

int TK_Polyhedron::set_vertex_normals(const float* normals) {
    const AttributeArray& a = attribute(Attr::Normals);
    if (!normals) return set_attribute(a, nullptr);
    // Allocation goes through set_attribute with a null source, so that call sets no bits; the
    // bits are set below, one vertex at a time.
    if (set_attribute(a, nullptr) != 0 || ensure_existence(Element::Vertex) != 0) return 1;
    std::memcpy(m_normals, normals, sizeof(float) * 3 * static_cast<size_t>(m_point_count));
    // A zero normal says "none": the vertex keeps whatever bit it had.
    int n = 0;
    for (int i = 0; i < m_point_count; ++i) {
        const float* v = normals + 3 * i;
        if (v[0] != 0.0f || v[1] != 0.0f || v[2] != 0.0f) {
            m_exists[i] |= Vertex_Normal;
            ++n;
        }
    }
    // Counts only the non-zero normals copied by this call.
    m_normal_count = n;
    return 0;
}

int TK_Polyhedron::set_vertex_parameters(const float* parameters, int width) {
    // The width is stored in a signed char, hence the limit of 127. A width of 0 or less keeps the
    // current width.
    if (width > 127) return 1;
    // Changing the width drops any existing parameters, since their stride no longer fits. The
    // existence bits are not cleared here.
    if (width > 0 && width != m_param_width) {
        delete[] m_params;
        m_params = nullptr;
        m_param_count = 0;
        m_param_width = static_cast<signed char>(width);
    }
    return set_attribute(attribute(Attr::Params), parameters);
}

// The same array becomes the face, edge and marker colour of each vertex. Stops at the first
// setter that fails.
int TK_Polyhedron::set_vertex_colors(const float* colors) {
    if (set_vertex_face_colors(colors) != 0) return 1;
    if (set_vertex_edge_colors(colors) != 0) return 1;
    return set_vertex_marker_colors(colors);
}
int TK_Polyhedron::set_vertex_face_colors(const float* c) { return set_attribute(attribute(Attr::VFColors), c); }
int TK_Polyhedron::set_vertex_edge_colors(const float* c) { return set_attribute(attribute(Attr::VEColors), c); }
int TK_Polyhedron::set_vertex_marker_colors(const float* c) { return set_attribute(attribute(Attr::VMColors), c); }
int TK_Polyhedron::set_vertex_indices(const float* indices) {
    if (set_vertex_face_indices(indices) != 0) return 1;
    if (set_vertex_edge_indices(indices) != 0) return 1;
    return set_vertex_marker_indices(indices);
}
int TK_Polyhedron::set_vertex_face_indices(const float* v) { return set_attribute(attribute(Attr::VFIndices), v); }
int TK_Polyhedron::set_vertex_edge_indices(const float* v) { return set_attribute(attribute(Attr::VEIndices), v); }
int TK_Polyhedron::set_vertex_marker_indices(const float* v) { return set_attribute(attribute(Attr::VMIndices), v); }
int TK_Polyhedron::set_vertex_marker_visibilities(const unsigned char* v) {
    return set_attribute(attribute(Attr::VMVisibilities), v);
}
int TK_Polyhedron::set_vertex_marker_sizes(const float* v) { return set_attribute(attribute(Attr::VMSizes), v); }
int TK_Polyhedron::set_vertex_marker_symbols(const unsigned char* v) {
    return set_attribute(attribute(Attr::VMSymbols), v);
}
// Allocates once, sized to slots; later calls keep the existing strings.
int TK_Polyhedron::alloc_vertex_marker_symbol_strings() {
    if (m_vmsymbolstrings) return 0;
    m_vmsymbolstrings = new_zeroed<char*>(slots(Element::Vertex));
    return m_vmsymbolstrings ? 0 : 1;
}
int TK_Polyhedron::set_face_colors(const float* v) { return set_attribute(attribute(Attr::FColors), v); }
int TK_Polyhedron::set_face_indices(const float* v) { return set_attribute(attribute(Attr::FIndices), v); }
int TK_Polyhedron::set_face_normals(const float* v) { return set_attribute(attribute(Attr::FNormals), v); }
int TK_Polyhedron::set_face_visibilities(const unsigned char* v) {
    return set_attribute(attribute(Attr::FVisibilities), v);
}
int TK_Polyhedron::set_face_patterns(const unsigned char* v) { return set_attribute(attribute(Attr::FPatterns), v); }
int TK_Polyhedron::set_face_regions(const int* v) { return set_attribute(attribute(Attr::FRegions), v); }
int TK_Polyhedron::set_edge_colors(const float* v) { return set_attribute(attribute(Attr::EColors), v); }
int TK_Polyhedron::set_edge_indices(const float* v) { return set_attribute(attribute(Attr::EIndices), v); }
int TK_Polyhedron::set_edge_normals(const float* v) { return set_attribute(attribute(Attr::ENormals), v); }
int TK_Polyhedron::set_edge_visibilities(const unsigned char* v) {
    return set_attribute(attribute(Attr::EVisibilities), v);
}
int TK_Polyhedron::set_edge_patterns(const unsigned char* v) { return set_attribute(attribute(Attr::EPatterns), v); }
int TK_Polyhedron::set_edge_weights(const float* v) { return set_attribute(attribute(Attr::EWeights), v); }
// Needs an edge count that is already known (0 or more). Unlike set_edge_exists, it does not
// enumerate edges.
int TK_Polyhedron::alloc_edge_pattern_strings() {
    if (m_epatternstrings) return 0;
    if (m_edge_count < 0) return 1;
    m_epatternstrings = new_zeroed<char*>(m_edge_count);
    return m_epatternstrings ? 0 : 1;
}

namespace {
// Copies name into strings[index], replacing and freeing any earlier string. A null name stores an
// empty string, and names longer than 255 characters are rejected. Returns 0 on success, 1
// otherwise.
int set_name(char** strings, int index, int count, const char* name) {
    if (!strings || index < 0 || index >= count) return 1;
    size_t length = name ? std::strlen(name) : 0;
    if (length > 255) return 1;
    char* copy = new (std::nothrow) char[length + 1];
    if (!copy) return 1;
    if (length) std::memcpy(copy, name, length);
    copy[length] = '\0';
    delete[] strings[index];
    strings[index] = copy;
    return 0;
}
}  // namespace

// The index is bounded by m_point_count, not by the larger slots count.
int TK_Polyhedron::set_vertex_marker_symbol_string(int vertex, const char* name) {
    if (alloc_vertex_marker_symbol_strings() != 0) return 1;
    return set_name(m_vmsymbolstrings, vertex, m_point_count, name);
}
int TK_Polyhedron::set_edge_pattern_string(int edge, const char* name) {
    if (alloc_edge_pattern_strings() != 0) return 1;
    return set_name(m_epatternstrings, edge, m_edge_count, name);
}
// Null when no strings exist, the index is out of range, or that vertex has no string.
const char* TK_Polyhedron::GetVertexMarkerSymbolString(int vertex) const {
    if (!m_vmsymbolstrings || vertex < 0 || vertex >= m_point_count) return nullptr;
    return m_vmsymbolstrings[vertex];
}
const char* TK_Polyhedron::GetEdgePatternString(int edge) const {
    if (!m_epatternstrings || edge < 0 || edge >= m_edge_count) return nullptr;
    return m_epatternstrings[edge];
}

// ---------------------------------------------------------------------------------------
// Sub-options, appended records, tests

int TK_Polyhedron::init_subop_from_toolkit(BStreamFileToolkit& tk, int value, bool flag) {
    // Rebuilds both sub-option words from scratch on every call. TKSH_STANDARD is always set.
    // Global quantisation is chosen only when the toolkit has a world bounding, and it always
    // comes with TKSH_EXPANDED. Always returns 0.
    const unsigned int f = tk.GetWriteFlags();
    m_subop = 0;
    m_subop2 = 0;
    if (flag && (f & 0x10) && value != 0) m_subop = TKSH_BOUNDING_ONLY;
    if (!(f & 0x04)) m_subop |= TKSH_COMPRESSED_POINTS;
    if (f & 0x800) m_subop |= TKSH_CONNECTIVITY_COMPRESSION;
    m_subop |= TKSH_STANDARD;
    if ((f & 0x4000) && tk.GetWorldBounding()) {
        m_subop |= TKSH_EXPANDED;
        m_subop2 = TKSH2_GLOBAL_QUANTIZATION;
    }
    if (!(f & 0x1000)) m_subop |= TKSH_TRISTRIPS;
    return 0;
}

StreamStatus TK_Polyhedron::AppendObject(BStreamFileToolkit& tk, BBaseOpcodeHandler* handler) {
    // The array grows by exactly one entry per call, with the old pointers copied over. On failure
    // handler is not stored and the caller still owns it.
    BBaseOpcodeHandler** grown = new (std::nothrow) BBaseOpcodeHandler*[m_num_objects + 1];
    if (!grown) return tk.Error("memory allocation failed in function TK_Polyhedron::AppendObject");
    for (int i = 0; i < m_num_objects; ++i) grown[i] = m_objects[i];
    grown[m_num_objects] = handler;
    delete[] m_objects;
    m_objects = grown;
    ++m_num_objects;
    // These flags record that the record carries a collection of appended records.
    m_subop |= TKSH_EXPANDED;
    m_subop2 |= TKSH2_COLLECTION;
    return Ok;
}

// Gives ownership of the last appended record back to the caller; returns null when there are
// none.
BBaseOpcodeHandler* TK_Polyhedron::PopObject() {
    if (m_num_objects <= 0) return nullptr;
    BBaseOpcodeHandler* last = m_objects[--m_num_objects];
    m_objects[m_num_objects] = nullptr;
    return last;
}

// Tests for allocated arrays, not existence bits.
bool TK_Polyhedron::has_face_colors_or_regions() const {
    return m_fcolors || m_findices || m_fregions;
}

// Any allocated attribute array counts. Otherwise appended records count only while m_subop2 is
// zero.
bool TK_Polyhedron::has_optional_attributes() const {
    int count = 0;
    const AttributeArray* arrays = attribute_arrays(count);
    for (int i = 0; i < count; ++i)
        if (array_of(arrays[i])) return true;
    if (m_subop2 != 0) return false;
    return m_num_objects > 0;
}

// Rejected when the write flag 0x200 is set, when m_attribute_state[0] has any bit other than the
// lowest, or m_attribute_state[1] or [2] is non-zero, when there are fewer than 10 points, or when
// records are appended.
bool TK_Polyhedron::is_instance_candidate(BStreamFileToolkit& tk) {
    if (tk.GetWriteFlags(0x200)) return false;
    if ((m_attribute_state[0] & ~0x0001u) || m_attribute_state[1] || m_attribute_state[2]) return false;
    if (m_point_count < 10) return false;
    return m_num_objects == 0;
}

// ---------------------------------------------------------------------------------------
// Reordering

StreamStatus TK_Polyhedron::mangle_points(BStreamFileToolkit& tk, int count, const int* map) {
    // Point i of the result is old point map[i]. An entry outside 0 to m_point_count-1 gives a
    // zero point. Only the coordinates move; the attribute arrays are reordered by
    // mangle_point_attributes.
    if (count < 0 || (count > 0 && !map)) return tk.Error("Out of Memory.\n Allocation failed in TK_Polyhedron::mangle_points");
    float* fresh = new_zeroed<float>(3LL * count);
    if (!fresh) return tk.Error("Out of Memory.\n Allocation failed in TK_Polyhedron::mangle_points");
    for (int i = 0; i < count; ++i) {
        const int from = map[i];
        if (from >= 0 && from < m_point_count) std::memcpy(fresh + 3 * i, m_points + 3 * from, 3 * sizeof(float));
    }
    delete[] m_points;
    m_points = fresh;
    m_point_count = count;
    return Ok;
}

// Reorders every array of element by map (new i = old map[i]); elements the map leaves
// out are dropped, strings included. old_count bounds the map's entries.
StreamStatus TK_Polyhedron::mangle_element(BStreamFileToolkit& tk, Element element, int old_count, int count,
                                           const int* map, const char* (*message)(int)) {
    int n = 0;
    const AttributeArray* arrays = attribute_arrays(n);
    // Counts this element's rows in table order, so slot-1 selects the message for the array that
    // failed.
    int slot = 0;
    for (int k = 0; k < n; ++k) {
        const AttributeArray& a = arrays[k];
        if (a.element != element) continue;
        ++slot;
        void* old = array_of(a);
        if (!old) continue;
        // A parameter row with a non-positive width would give a zero stride.
        if (a.components == 0 && m_param_width <= 0)
            return tk.Error("invalid vertex parameter width in TK_Polyhedron::mangle_point_attributes");
        const size_t stride = static_cast<size_t>(components(a)) * value_size(a);
        unsigned char* source = static_cast<unsigned char*>(old);
        unsigned char* fresh = new_zeroed<unsigned char>(static_cast<long long>(stride) * count);
        if (!fresh) return tk.Error(message(slot - 1));
        // A duplicate map entry copies the same values to each position it appears in. Unmapped
        // positions stay zero.
        for (int i = 0; i < count; ++i)
            if (map[i] >= 0 && map[i] < old_count) std::memcpy(fresh + stride * i, source + stride * map[i], stride);
        // Swap the bytes into an array of the right type.
        free_array_keep_count(a);
        switch (a.storage) {
            case AttributeArray::Storage::Floats: this->*a.floats = new_zeroed<float>(static_cast<long long>(count) * components(a)); break;
            case AttributeArray::Storage::Bytes: this->*a.bytes = new_zeroed<unsigned char>(static_cast<long long>(count) * components(a)); break;
            case AttributeArray::Storage::Ints: this->*a.ints = new_zeroed<int>(static_cast<long long>(count) * components(a)); break;
        }
        if (!array_of(a)) {
            delete[] fresh;
            return tk.Error(message(slot - 1));
        }
        if (count > 0) std::memcpy(array_of(a), fresh, stride * static_cast<size_t>(count));
        delete[] fresh;
        if (a.strings && this->*a.strings) {
            char** old_strings = this->*a.strings;
            char** strings = new_zeroed<char*>(count);
            if (!strings) return tk.Error(message(slot - 1));
            // Strings move rather than copy: the source is nulled after its first use. With a
            // duplicate entry only the first matching position gets the string, and the rest stay
            // null.
            for (int i = 0; i < count; ++i)
                if (map[i] >= 0 && map[i] < old_count && old_strings[map[i]]) {
                    strings[i] = old_strings[map[i]];
                    old_strings[map[i]] = nullptr;
                }
            // Any string the map left out is freed here; old_strings must hold at least old_count
            // entries.
            for (int i = 0; i < old_count; ++i) delete[] old_strings[i];
            delete[] old_strings;
            this->*a.strings = strings;
        }
    }
    // The bits are permuted the same way; positions with an invalid map entry get no bits.
    unsigned int*& bits = existence(element);
    if (bits) {
        unsigned int* fresh = new_zeroed<unsigned int>(count);
        if (!fresh) return tk.Error(message(-1));
        for (int i = 0; i < count; ++i)
            if (map[i] >= 0 && map[i] < old_count) fresh[i] = bits[map[i]];
        delete[] bits;
        bits = fresh;
    }
    // Counts follow the permuted bits.
    for (int k = 0; k < n; ++k) {
        const AttributeArray& a = arrays[k];
        if (a.element != element || !a.count) continue;
        int c = 0;
        // With no bit array every count becomes 0.
        for (int i = 0; bits && i < count; ++i) c += (bits[i] & a.bit) ? 1 : 0;
        this->*a.count = c;
    }
    return Ok;
}

// Unlike free_array, this leaves the strings and the count alone; mangle_element moves the strings
// and recomputes the counts itself.
void TK_Polyhedron::free_array_keep_count(const AttributeArray& a) {
    switch (a.storage) {
        case AttributeArray::Storage::Floats: delete[] (this->*a.floats); this->*a.floats = nullptr; break;
        case AttributeArray::Storage::Bytes: delete[] (this->*a.bytes); this->*a.bytes = nullptr; break;
        case AttributeArray::Storage::Ints: delete[] (this->*a.ints); this->*a.ints = nullptr; break;
    }
}

StreamStatus TK_Polyhedron::mangle_point_attributes(BStreamFileToolkit& tk, int count, const int* map) {
    if (count < 0 || (count > 0 && !map)) return tk.Error("Out of Memory in TK_Polyhedron::mangle_point_attributes(0)");
    // The messages name the array that could not be allocated, in table order.
    static const char* const texts[] = {
        "Out of Memory in TK_Polyhedron::mangle_point_attributes(0)",
        "Out of Memory in TK_Polyhedron::mangle_point_attributes(1)",
        "Out of Memory in TK_Polyhedron::mangle_point_attributes(2)",
        "Out of Memory in TK_Polyhedron::mangle_point_attributes(3)",
        "Out of Memory in TK_Polyhedron::mangle_point_attributes(4)",
        "Out of Memory in TK_Polyhedron::mangle_point_attributes(5)",
        "Out of Memory in TK_Polyhedron::mangle_point_attributes(6)",
        "Out of Memory in TK_Polyhedron::mangle_point_attributes(7)",
    };
    // A slot of -1 means the existence array. Vertex rows past index 7 share the last text, so the
    // four rows from slot 7 to 10 report the same message.
    auto message = [](int slot) -> const char* {
        if (slot < 0) return "Out of Memory.\n Allocation of unsigned int array failed in TK_Polyhedron::mangle_points";
        return texts[slot < 7 ? slot : 7];
    };
    // old_count is slots, so entries up to the longest vertex array are valid sources. Afterwards
    // both the point count and slots equal count.
    StreamStatus status = mangle_element(tk, Element::Vertex, slots(Element::Vertex), count, map, message);
    if (status != Ok) return status;
    m_point_count = count;
    m_vertex_slots = count;
    return Ok;
}

StreamStatus TK_Polyhedron::mangle_faces(BStreamFileToolkit& tk, int count, const int* map) {
    if (count < 0 || (count > 0 && !map)) return tk.Error("Out of Memory (0).\n Allocation failed in TK_Polyhedron::mangle_faces");
    static const char* const texts[] = {
        "Out of Memory (0).\n Allocation failed in TK_Polyhedron::mangle_faces",
        "Out of Memory (1).\n Allocation failed in TK_Polyhedron::mangle_faces",
        "Out of Memory (2).\n Allocation failed in TK_Polyhedron::mangle_faces",
        "Out of Memory (3).\n Allocation failed in TK_Polyhedron::mangle_faces",
        "Out of Memory (4).\n Allocation failed in TK_Polyhedron::mangle_faces",
        "Out of Memory (5).\n Allocation failed in TK_Polyhedron::mangle_faces",
    };
    // A slot of -1 means the face existence array. The six face rows map one to one onto the six
    // texts.
    auto message = [](int slot) -> const char* {
        if (slot < 0) return "Out of Memory (6).\n Allocation of unsigned int array failed in TK_Polyhedron::mangle_faces";
        return texts[slot < 5 ? slot : 5];
    };
    StreamStatus status = mangle_element(tk, Element::Face, m_face_count, count, map, message);
    if (status != Ok) return status;
    m_face_count = count;
    return Ok;
}

// ---------------------------------------------------------------------------------------
// The quantised point block

StreamStatus TK_Polyhedron::write_trivial_points(BStreamFileToolkit& tk) {
    // Resumable: m_substage records the last completed step, so a call that returns early
    // re-enters at the value that could not be written. m_substage is reset to 0 only once every
    // step is done.
    if (tk.IsHSXMode()) return write_trivial_points_ascii(tk);
    StreamStatus status;
    const bool global = (m_subop2 & TKSH2_GLOBAL_QUANTIZATION) != 0;
    const int version = tk.GetTargetVersion();
    switch (m_substage) {
        case 0: {
            // With global quantisation the box comes from the toolkit's world bounding and is not
            // written (case 3 skips it).
            if (global) {
                const float* world = tk.GetWorldBounding();
                if (!world) return tk.Error("internal error: global quantization requested but no bounding is available");
                std::memcpy(m_bbox, world, 6 * sizeof(float));
            }
            // Bits per coordinate come from the vertex bit budget divided by 3. For example, 24
            // gives 8 and takes the byte path; a target version below 650 always uses 8-bit bytes.
            int bits = clamp_quantization_bits(tk.GetNumVertexBits() / 3);
            if (version < 650 || bits == 8) {
                bits = 8;
                status = quantize_floats_to_bytes(tk, m_point_count, m_points, global ? m_bbox : nullptr, nullptr, 0,
                                                  &m_workspace_allocated, &m_workspace_used, &m_workspace, m_bbox);
            } else {
                status = quantize_and_pack_floats(tk, m_point_count, 3, m_points, global ? m_bbox : nullptr, bits,
                                                  m_bbox, &m_workspace_allocated, &m_workspace_used, &m_workspace);
            }
            if (status != Ok) return status;
            // With no points the workspace length written is 0.
            if (m_point_count == 0) m_workspace_used = 0;
            m_bits_per_sample = static_cast<unsigned char>(bits);
            // Passes the number of quantisation levels, for example 255 for 8 bits.
            tk.report_quantization_error((1 << bits) - 1, m_bbox, 3);
            m_substage++;
        }
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, m_compression_scheme)) != Ok) return status;
            m_substage++;
            [[fallthrough]];
        case 2:
            if ((status = PutData(tk, m_point_count)) != Ok) return status;
            // With no points only the scheme and the count are written.
            if (m_point_count == 0) break;
            m_substage++;
            [[fallthrough]];
        case 3:
            if (!global && (status = PutData(tk, m_bbox, 6)) != Ok) return status;
            m_substage++;
            [[fallthrough]];
        case 4:
            if ((status = PutData(tk, m_bits_per_sample)) != Ok) return status;
            m_substage++;
            [[fallthrough]];
        case 5:
            // The workspace length is written only for version 650 and later; older readers derive
            // it from the point count.
            if (version >= 650 && (status = PutData(tk, m_workspace_used)) != Ok) return status;
            m_substage++;
            [[fallthrough]];
        case 6:
            if ((status = PutData(tk, m_workspace, m_workspace_used)) != Ok) return status;
            break;
        default:
            return tk.Error("internal error from TK_Polyhedron::write_trivial_points");
    }
    m_substage = 0;
    return Ok;
}

// Reads length bytes into the workspace, growing it with the bytes that arrive rather than
// trusting a length from the stream for one large allocation. m_progress2 is the cursor.
StreamStatus TK_Polyhedron::read_workspace(BStreamFileToolkit& tk, int length) {
    // Pieces of 64 KiB. For a length of 200000 the workspace grows to 65536, 131072 and 196608,
    // and finally to 200000, since growth is capped at length. m_progress2 persists across calls
    // so a partial read resumes; the caller resets it.
    constexpr int Piece = 1 << 16;
    while (m_progress2 < length) {
        const int n = length - m_progress2 < Piece ? length - m_progress2 : Piece;
        if (m_workspace_allocated < m_progress2 + n) {
            long long want = m_workspace_allocated > 0 ? 2LL * m_workspace_allocated : Piece;
            if (want < m_progress2 + n) want = m_progress2 + n;
            if (want > length) want = length;
            if (!reserve_workspace(want)) return tk.Error();
        }
        StreamStatus status = GetData(tk, m_workspace + m_progress2, n);
        if (status != Ok) return status;
        m_progress2 += n;
    }
    // A length of 0 reads nothing and sets the used size to 0.
    m_workspace_used = length;
    return Ok;
}

StreamStatus TK_Polyhedron::read_raw_points(BStreamFileToolkit& tk, int count) {
    // 12 bytes per point: three 4-byte floats. m_progress2 must be 0 before the first call.
    StreamStatus status = read_workspace(tk, 12 * count);
    if (status != Ok) return status;
    if (set_points(count) != 0) return tk.Error();
    for (int i = 0; i < 3 * count; ++i) {
        const unsigned char* p = m_workspace + 4 * i;
        // The bytes are assembled least significant first, whatever the host byte order, and the
        // bits are copied into the float unchanged.
        const unsigned int bits = static_cast<unsigned int>(p[0]) | static_cast<unsigned int>(p[1]) << 8 |
                                  static_cast<unsigned int>(p[2]) << 16 | static_cast<unsigned int>(p[3]) << 24;
        std::memcpy(&m_points[i], &bits, 4);
    }
    // Clears the cursor so the next workspace read starts at 0.
    m_progress2 = 0;
    return Ok;
}

bool TK_Polyhedron::reserve_workspace(long long size) {
    if (size <= m_workspace_allocated) return true;
    // The allocated size is kept in an int, so larger requests fail.
    if (size > 0x7FFFFFFF) return false;
    unsigned char* fresh = new (std::nothrow) unsigned char[static_cast<size_t>(size)];
    if (!fresh) return false;
    // Existing bytes are kept, so a read that is under way survives the growth.
    if (m_workspace && m_workspace_allocated > 0) std::memcpy(fresh, m_workspace, static_cast<size_t>(m_workspace_allocated));
    delete[] m_workspace;
    m_workspace = fresh;
    m_workspace_allocated = static_cast<int>(size);
    return true;
}

StreamStatus TK_Polyhedron::read_trivial_points(BStreamFileToolkit& tk) {
    // Resumable in the same way as write_trivial_points. It starts at the point count; the
    // compression scheme written before it is not read by this method.
    if (tk.IsHSXMode()) return read_trivial_points_ascii(tk);
    StreamStatus status;
    const bool global = (m_subop2 & TKSH2_GLOBAL_QUANTIZATION) != 0;
    const int version = tk.GetFileVersion();
    switch (m_substage) {
        case 0:
            if ((status = GetData(tk, m_point_count)) != Ok) return status;
            if ((status = check_stream_count(tk, m_point_count, "invalid point count in TK_Polyhedron::read_trivial_points")) != Ok) {
                m_point_count = 0;
                return status;
            }
            // Zero points still replace m_points with a zeroed one-element array, and nothing more
            // is read.
            if (m_point_count == 0) {
                if (set_points(0) != 0) return tk.Error();
                break;
            }
            m_substage++;
            [[fallthrough]];
        case 1:
            if (global) {
                const float* world = tk.GetWorldBounding();
                if (!world) return tk.Error("internal error: global quantization requested but no bounding is available");
                std::memcpy(m_bbox, world, 6 * sizeof(float));
            } else if ((status = GetData(tk, m_bbox, 6)) != Ok) {
                return status;
            }
            m_substage++;
            [[fallthrough]];
        case 2:
            if ((status = GetData(tk, m_bits_per_sample)) != Ok) return status;
            // From version 650 the bit count must lie between 1 and kMaxUnpackBits before it sizes
            // any buffer.
            if (version >= 650 && (m_bits_per_sample < 1 || m_bits_per_sample > kMaxUnpackBits))
                return tk.Error("invalid bits per sample in TK_Polyhedron::read_trivial_points");
            m_substage++;
            [[fallthrough]];
        case 3: {
            const bool bytes = version < 650 || m_bits_per_sample == 8;
            // The minimum bytes the decoder needs. For example, 100 points on the byte path need
            // 300.
            const long long needed = bytes ? 3LL * m_point_count : quantized_size(m_point_count, 3, m_bits_per_sample);
            int length = static_cast<int>(needed);
            // Before version 650 there is no length field, and exactly the needed bytes are read.
            if (version >= 650 && (status = GetData(tk, length)) != Ok) return status;
            // A declared length shorter than the decoder needs is rejected before any bytes are
            // read.
            if (length < needed) return tk.Error("invalid workspace length in TK_Polyhedron::read_trivial_points");
            m_listed_count = length;  // the length, kept while the bytes arrive
            m_progress2 = 0;
            m_substage++;
        }
            [[fallthrough]];
        case 4:
            if ((status = read_workspace(tk, m_listed_count)) != Ok) return status;
            m_progress2 = 0;
            m_substage++;
            [[fallthrough]];
        case 5: {
            float* decoded = nullptr;
            if (version < 650 || m_bits_per_sample == 8)
                status = dequantize_bytes_to_floats(tk, m_point_count, m_workspace, &decoded, m_bbox);
            else
                status = unpack_quantized_floats(tk, m_point_count, 3, m_bits_per_sample, m_bbox, m_workspace, &decoded);
            // The decoder's buffer is freed on failure and m_points is left unchanged.
            if (status != Ok) {
                delete[] decoded;
                return status;
            }
            delete[] m_points;
            m_points = decoded;
            // Decoded points can outnumber the vertex slots, so the attribute arrays grow as in
            // set_points.
            const int old = m_vertex_slots;
            if (m_point_count > old) {
                m_vertex_slots = m_point_count;
                if (grow_element_arrays(Element::Vertex, old, m_point_count) != 0) return tk.Error();
            }
            // Clears the length kept in m_listed_count during the read.
            m_listed_count = 0;
            break;
        }
        default:
            return tk.Error("internal error from TK_Polyhedron::read_trivial_points");
    }
    m_substage = 0;
    return Ok;
}

// ---------------------------------------------------------------------------------------
// The collection of appended records

StreamStatus TK_Polyhedron::write_collection(BStreamFileToolkit& tk, bool tag, int variant) {
    // Resumable: m_progress2 indexes the next record to write, and m_substage moves on to the
    // terminator and then the optional key tagging.
    if (tk.IsHSXMode()) return write_collection_ascii(tk, tag, variant);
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
            // The terminator ends the list for the reader, which stops at TKE_Termination.
            TK_Terminator terminator(TKE_Termination, false);
            if ((status = terminator.Write(tk)) != Ok) return status;
            m_substage++;
        }
            [[fallthrough]];
        case 2:
            if (tag && (status = tk.tag_pending_keys(variant)) != Ok) return status;
            break;
        default:
            return tk.Error();
    }
    m_substage = 0;
    return Ok;
}

// The depth guard allows only a handler already on the stack to continue once the cap is reached;
// ReadingScope then pushes nothing for it.
StreamStatus TK_Polyhedron::read_collection(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return read_collection_ascii(tk);
    // A record inside a record's list, inside another's, ... each level costs stack.
    if (t_reading_depth >= Max_Collection_Depth && !is_reading(this))
        return tk.Error("collections nested too deeply in TK_Polyhedron::read_collection");
    ReadingScope scope(this);
    StreamStatus status;
    if (m_substage == 0) {
        // While reading, the object count is the capacity of the array.
        if (m_num_objects == 0) {
            m_objects = new_zeroed<BBaseOpcodeHandler*>(10);
            if (!m_objects) return tk.Error();
            m_num_objects = 10;
        }
        m_substage = 1;
    }
    for (;;) {
        // m_fallback persists across calls, so a discarded record that arrives in parts is
        // finished before the next slot is read.
        if (m_fallback) {
            // A record that could not be copied is read (and dropped) by the table's handler.
            if ((status = m_fallback->Read(tk)) != Ok) return status;
            // Reset clears what was read, so the table's handler carries none of the dropped
            // record.
            m_fallback->Reset();
            m_fallback = nullptr;
            continue;
        }
        // A full array doubles, for example from 10 to 20. The new entries are null.
        if (m_progress2 == m_num_objects) {
            BBaseOpcodeHandler** grown = new_zeroed<BBaseOpcodeHandler*>(2LL * m_num_objects);
            if (!grown) return tk.Error();
            std::memcpy(grown, m_objects, sizeof(BBaseOpcodeHandler*) * static_cast<size_t>(m_num_objects));
            delete[] m_objects;
            m_objects = grown;
            m_num_objects *= 2;
        }
        BBaseOpcodeHandler*& entry = m_objects[m_progress2];
        // A null entry means its opcode has not been read yet; a non-null one is a record whose
        // Read is being resumed.
        if (!entry) {
            unsigned char opcode = 0;
            if ((status = GetData(tk, opcode)) != Ok) return status;
            if (opcode == TKE_Termination) {
                // The object count shrinks from the capacity to the number of records actually
                // read.
                m_num_objects = m_progress2;
                m_progress2 = 0;
                m_substage = 0;
                return Ok;
            }
            BBaseOpcodeHandler* table = tk.GetOpcodeHandler(opcode);
            BBaseOpcodeHandler* copy = nullptr;
            if (!table || table->clone(tk, &copy) != Ok || !copy) {
                delete copy;
                // A record of this handler's own opcode, or an opcode with no handler, is an error
                // rather than a fallback.
                if (opcode == m_opcode || !table) return tk.Error();
                // The table's handler may be one of the records whose lists are being
                // read right now; reading into it would overwrite its state.
                if (table == tk.GetCurrentHandler() || is_reading(table))
                    return tk.Error("nested record cannot be read in TK_Polyhedron::read_collection");
                m_fallback = table;
                continue;
            }
            entry = copy;
        }
        // m_progress2 only moves on once the record has been read completely.
        if ((status = entry->Read(tk)) != Ok) return status;
        ++m_progress2;
    }
}

// ---------------------------------------------------------------------------------------
// Polar normals

void TK_Polyhedron::normals_to_polar(const unsigned int* exists, unsigned int mask, int count, const float* normals,
                                     float* pairs) {
    // Pair i lands at 2i, at or before normal i at 3i, so this may run in place.
    for (int i = 0; i < count; ++i) {
        // Elements lacking mask in exists, when exists is given, become the pair (0, 0).
        float x = normals[3 * i], y = normals[3 * i + 1], z = normals[3 * i + 2];
        float theta = 0.0f, phi = 0.0f;
        if (!exists || (exists[i] & mask)) {
            // Non-unit input (and |y| > 1 after rounding) would make acos give NaN.
            const float length = std::sqrt(x * x + y * y + z * z);
            if (length > 0.0f && std::isfinite(length)) {
                x /= length;
                y /= length;
                z /= length;
            }
            // The negated test also replaces NaN with -1.
            if (!(y >= -1.0f)) y = -1.0f;
            if (y > 1.0f) y = 1.0f;
            // theta = atan2(z, x), and 0 when x and z are both near zero. For example, (1, 0, 0)
            // gives theta 0 and phi pi/2, and (0, 1, 0) gives (0, 0).
            theta = (std::fabs(x) <= 0.00001f && std::fabs(z) <= 0.00001f) ? 0.0f : std::atan2(z, x);
            phi = std::acos(y);
            // A zero-length normal becomes (0, 0).
            if (length == 0.0f) theta = phi = 0.0f;
        }
        pairs[2 * i] = theta;
        pairs[2 * i + 1] = phi;
    }
}

// Inverse of normals_to_polar: n = (cos theta sin phi, cos phi, sin theta sin phi). For example,
// (0, pi/2) gives about (1, 0, 0). The pair (0, 0) gives (0, 1, 0), not a zero normal.
void TK_Polyhedron::normals_from_polar(const unsigned int* exists, unsigned int mask, int count, const float* pairs,
                                       float* normals) {
    // From the last element to the first, so the pairs may share the normals' array.
    for (int i = count - 1; i >= 0; --i) {
        const float theta = pairs[2 * i], phi = pairs[2 * i + 1];
        float* n = normals + 3 * i;
        // Elements lacking mask come back as zero normals when exists is given.
        if (exists && !(exists[i] & mask)) {
            n[0] = n[1] = n[2] = 0.0f;
            continue;
        }
        n[0] = std::cos(theta) * std::sin(phi);
        n[1] = std::cos(phi);
        n[2] = std::sin(theta) * std::sin(phi);
    }
}
