#pragma once
// The shell record ('S'): points and a face list with the polyhedron's optional
// attributes, written raw, quantised or connectivity-compressed, or in one of two
// degenerate forms (bounding box only, and a shell without geometry).
#include "dwf/mirrax/Polyhedron.h"

// Point section schemes of the shell record.
enum : unsigned char {
    TKSH_Quantized_Points = 1,
    TKSH_Raw_Points = 4,
    TKSH_Edgebreaker = 5,
};

// Packs a face list as one width byte (8, 16 or 32) and one little-endian entry per int.
// Signed entries take the width their smallest and largest value need; unsigned entries
// take the largest value's width, or 32 bits when any entry is negative. Returns the packed
// length; 0 when the buffer cannot grow. buffer and capacity are grown as needed (new[]).
int trivial_pack_faces(int count, const int* faces, bool is_signed, unsigned char*& buffer,
                       int& capacity);
// Unpacks length bytes made by trivial_pack_faces into a new face list (new[]), entries
// sign-extended when is_signed. Ok; Error through tk for a width other than 8, 16 or 32.
StreamStatus trivial_decompress_faces(BStreamFileToolkit& tk, int length, const unsigned char* bytes,
                                      bool is_signed, int& count, int*& faces);

// Handler of the 'S' record.
class TK_Shell : public TK_Polyhedron {
public:
    TK_Shell();
    ~TK_Shell() override;

    // Welds the shell first when the optimise flag is set (may throw DWFMemoryException,
    // leaving the shell as it was), then hands it to its observer.
    void serialize(int tag) override;
    StreamStatus Read(BStreamFileToolkit& tk) override;
    StreamStatus Write(BStreamFileToolkit& tk) override;
    void Reset() override;
    // A new empty shell, so that records holding shells (an LOD record's levels, a
    // collection) can be read.
    StreamStatus clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;
    // Edges from the face list: every side of every face and hole, or of every strip and
    // fan triangle; each pair (smaller, larger), sorted, once. 1 when there are no faces.
    int enumerate_edges() override;

    StreamStatus ReadHSX(BStreamFileToolkit& tk);
    StreamStatus WriteHSX(BStreamFileToolkit& tk);

    // Gives the face list (count ints: a count n, then |n| point indices). A null list only
    // allocates it. The face count follows from the list and the strip bit of the subop,
    // which must be final before. 1 when memory runs out or count is negative.
    int set_faces(int count, const int* list = nullptr);
    int GetFaceListLength() const { return m_flist_length; }
    const int* GetFaceList() const { return m_flist; }
    int* GetFaceList() { return m_flist; }
    int GetLodLevel() const { return m_lod; }
    void SetLodLevel(int level) { m_lod = static_cast<unsigned char>(level); }
    bool GetOptimize() const { return m_optimize != 0; }
    // Weld before writing, with the distance tolerance, normal angle and parameter
    // tolerance of the vertex welding.
    void SetOptimize(bool on, double distance = 0.0, double normal_angle = 0.0, double parameter = 0.0) {
        m_optimize = on ? 1 : 0;
        m_weld[0] = distance;
        m_weld[1] = normal_angle;
        m_weld[2] = parameter;
    }
    // Checks a face list: every entry fits, every index names a point, strip entries have
    // at least 3 corners. Gives the face count by the polygon or strip rule.
    static bool check_faces(const int* list, int length, bool strips, int points, int& faces);

protected:
    // Tries the connectivity compression before anything is written: Ok when the block is
    // in the workspace, NotApplicable when the shell keeps its plain form.
    StreamStatus write_advanced(BStreamFileToolkit& tk);
    // The compression itself, once the shell qualifies: the block into the workspace, the
    // points and vertex attributes into the block's vertex order.
    StreamStatus edgebreaker_write(BStreamFileToolkit& tk);
    StreamStatus write_advanced_workspace(BStreamFileToolkit& tk);
    StreamStatus write_uncompressed_points(BStreamFileToolkit& tk);
    StreamStatus write_trivial_faces(BStreamFileToolkit& tk);
    StreamStatus write_bounding_only(BStreamFileToolkit& tk);
    StreamStatus read_advanced(BStreamFileToolkit& tk);
    StreamStatus read_uncompressed_points(BStreamFileToolkit& tk);
    StreamStatus read_trivial_faces(BStreamFileToolkit& tk);
    StreamStatus read_bounding_only(BStreamFileToolkit& tk);
    // Text twins of the steps above; each binary step takes its twin in text mode.
    StreamStatus write_advanced_payload_ascii(BStreamFileToolkit& tk);
    StreamStatus write_uncompressed_points_ascii(BStreamFileToolkit& tk);
    StreamStatus write_trivial_faces_ascii(BStreamFileToolkit& tk);
    StreamStatus write_bounding_only_ascii(BStreamFileToolkit& tk);
    StreamStatus write_null_shell_ascii(BStreamFileToolkit& tk);
    StreamStatus read_advanced_ascii(BStreamFileToolkit& tk);
    StreamStatus read_uncompressed_points_ascii(BStreamFileToolkit& tk);
    StreamStatus read_trivial_faces_ascii(BStreamFileToolkit& tk);
    StreamStatus read_bounding_only_ascii(BStreamFileToolkit& tk);
    // The shell's header fields in either direction (subop to LOD_Level).
    StreamStatus header(BStreamFileToolkit& tk, bool writing);
    // Writing reorders the vertices for the compressed form, moves the normals into the
    // block and turns normals into polar angles in place; the data as given is kept aside
    // before and put back once the record is written, so a handler written twice writes the
    // same record twice. save_data is false when memory runs out.
    StreamStatus write_steps(BStreamFileToolkit& tk);
    struct SavedData;
    bool save_data();
    void restore_data();
    void drop_saved_data();
    void _optimizeThisShell();

    int m_shell_substage = 0;
    int m_flist_length = 0;
    int* m_flist = nullptr;
    unsigned char m_lod = 0;
    unsigned char m_optimize = 0;
    double m_weld[3] = {0.0, 0.0, 0.0};
    // Write form decided at the first stage.
    enum class Form { Full, Null, Bounding, Nested } m_form = Form::Full;
    int m_index = 0;
    SavedData* m_saved = nullptr;
};
