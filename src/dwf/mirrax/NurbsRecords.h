#pragma once
// Rational B-spline geometry: curves ('N'), surfaces ('A') and the trims a surface carries.
// A trim is a sub-record inside a surface record, never dispatched by opcode; a collection
// trim holds a list of further trims.
#include "dwf/mirrax/BOpcodeHandler.h"

class BStreamFileToolkit;

// A curve: degree, control points, optional weights, knots and parameter range.
class TK_NURBS_Curve : public BBaseOpcodeHandler {
public:
    // Option bits.
    static constexpr unsigned char Weights_Present = 0x01;
    static constexpr unsigned char Knots_Present = 0x02;
    static constexpr unsigned char Start_Present = 0x04;
    static constexpr unsigned char End_Present = 0x08;

    TK_NURBS_Curve();
    ~TK_NURBS_Curve() override;

    // A count above 16,777,216 (or negative) fails with "bad NURBS Curve count".
    TK_Status Read(BStreamFileToolkit& tk) override;
    // Refuses a handler whose arrays do not hold what its counts and options announce.
    TK_Status Write(BStreamFileToolkit& tk) override;
    void Reset() override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    // Sizes the three arrays for degree and count (knots: degree + count + 1), copies what
    // is given and adds the matching option bits (start not 0, end not 1, weights, knots);
    // it never clears a bit. False when out of memory or count is negative.
    bool SetCurve(int degree, int count, const float* points = nullptr,
                  const float* weights = nullptr, const float* knots = nullptr,
                  float start = 0.0f, float end = 1.0f);

    unsigned char GetOptions() const { return m_options; }
    void SetOptions(unsigned char options) { m_options = options; }
    int GetDegree() const { return m_degree; }
    int GetPointCount() const { return m_count; }
    int GetKnotCount() const { return m_degree + m_count + 1; }
    const float* GetPoints() const { return m_points; }    // count xyz triples
    const float* GetWeights() const { return m_weights; }  // count values
    const float* GetKnots() const { return m_knots; }      // knot-count values
    float GetStart() const { return m_start; }
    float GetEnd() const { return m_end; }

private:
    void free_arrays();

    unsigned char m_options = 0;
    unsigned char m_degree = 0;
    int m_count = 0;
    // Owned arrays with the number of floats each holds.
    float* m_points = nullptr;
    int m_points_held = 0;
    float* m_weights = nullptr;
    int m_weights_held = 0;
    float* m_knots = nullptr;
    int m_knots_held = 0;
    float m_start = 0.0f;
    float m_end = 1.0f;
};

// A trim of a surface: a polyline (1) or a curve (2) in parameter space, or a collection
// (3) of further trims. Trims form singly linked lists; a trim owns the trims after it and
// its nested list.
class HT_NURBS_Trim : public BBaseOpcodeHandler {
public:
    static constexpr unsigned char Poly_Type = 1;
    static constexpr unsigned char Curve_Type = 2;
    static constexpr unsigned char Collection_Type = 3;
    // Option bits.
    static constexpr unsigned char Weights_Present = 0x02;
    static constexpr unsigned char Knots_Present = 0x04;
    // Deepest nesting of collections a reader accepts (each level recurses).
    static constexpr int Max_Depth = 32;

    explicit HT_NURBS_Trim(unsigned char type = 0, int depth = 1);
    ~HT_NURBS_Trim() override;

    // Reads the trim after its type byte (which the enclosing record has consumed).
    TK_Status Read(BStreamFileToolkit& tk) override;
    // Writes the trim, type byte first; never tagged.
    TK_Status Write(BStreamFileToolkit& tk) override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    // The nested list of a collection: trims until a 0 type byte.
    TK_Status read_collection(BStreamFileToolkit& tk);
    TK_Status write_collection(BStreamFileToolkit& tk);
    TK_Status read_collection_ascii(BStreamFileToolkit& tk);
    TK_Status write_collection_ascii(BStreamFileToolkit& tk);

    // A polyline of count (u, v) points; false when out of memory or count is negative.
    bool SetPoly(int count, const float* points = nullptr);
    // A curve of count (u, v) control points (knots: count + degree + 1); weights and
    // knots add their option bits.
    bool SetCurve(int degree, int count, const float* points = nullptr,
                  const float* weights = nullptr, const float* knots = nullptr,
                  float start = 0.0f, float end = 1.0f);
    // An empty collection.
    void SetCollection();
    // Appends a new trim of type to a collection's nested list and returns it (null when
    // out of memory); callers use it to build collections.
    HT_NURBS_Trim* NewNestedTrim(unsigned char type);

    unsigned char GetType() const { return m_type; }
    unsigned char GetOptions() const { return m_options; }
    void SetOptions(unsigned char options) { m_options = options; }
    int GetCount() const { return m_count; }
    int GetDegree() const { return m_degree; }
    const float* GetPoints() const { return m_points; }    // count (u, v) pairs
    const float* GetWeights() const { return m_weights; }  // count values
    const float* GetKnots() const { return m_knots; }      // count + degree + 1 values
    float GetStart() const { return m_start; }
    float GetEnd() const { return m_end; }
    HT_NURBS_Trim* GetNext() const { return m_next; }
    HT_NURBS_Trim* GetList() const { return m_list; }

private:
    friend class TK_NURBS_Surface;
    void free_arrays();
    void delete_list(HT_NURBS_Trim*& head);
    // Ready for another write (trims never run the base Reset, which would give each
    // its own text scratch buffer).
    // The text scratch buffer goes too: a surface may carry many trims.
    void rewind() {
        m_stage = 0, m_progress = 0, m_substage = 0, m_cursor = nullptr;
        release_text_buffer();
    }
    void release_text_buffer();
    // Sizes the curve's weights and knots for its count and degree after its points were read.
    bool size_curve_extras();
    bool arrays_hold_counts() const;

    HT_NURBS_Trim* m_next = nullptr;  // owned
    unsigned char m_type = 0;
    unsigned char m_options = 0;
    unsigned char m_degree = 0;
    int m_count = 0;
    float* m_points = nullptr;
    int m_points_held = 0;
    float* m_weights = nullptr;
    int m_weights_held = 0;
    float* m_knots = nullptr;
    int m_knots_held = 0;
    float m_start = 0.0f;
    float m_end = 1.0f;
    HT_NURBS_Trim* m_list = nullptr;     // nested trims, owned
    HT_NURBS_Trim* m_last = nullptr;     // last of the nested list
    HT_NURBS_Trim* m_pending = nullptr;  // nested trim being read (already in no list)
    HT_NURBS_Trim* m_cursor = nullptr;   // nested trim being written
    int m_substage = 0;
    int m_depth = 1;
};

// A surface: degrees, control point grid, optional weights, knots in both directions and
// trims.
class TK_NURBS_Surface : public BBaseOpcodeHandler {
public:
    static constexpr unsigned char Weights_Present = 0x01;
    static constexpr unsigned char Knots_Present = 0x02;
    static constexpr unsigned char Trims_Present = 0x04;

    TK_NURBS_Surface();
    ~TK_NURBS_Surface() override;

    // Sizes above 16,777,216 points (or negative) fail with "bad NURBS Surface count".
    TK_Status Read(BStreamFileToolkit& tk) override;
    // Writes nothing below target version 650.
    TK_Status Write(BStreamFileToolkit& tk) override;
    void Reset() override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    // Sizes the arrays, deletes every trim, copies what is given; weights add 0x01, knots
    // 0x02 (a caller giving knots gives both arrays). False when out of memory or a count
    // is negative.
    bool SetSurface(int u_degree, int v_degree, int u_count, int v_count,
                    const float* points = nullptr, const float* weights = nullptr,
                    const float* u_knots = nullptr, const float* v_knots = nullptr);
    // Links a new trim of type at the head of the trim list; trims are written only when
    // option 0x04 is set. Null when out of memory.
    HT_NURBS_Trim* NewTrim(unsigned char type);

    unsigned char GetOptions() const { return m_options; }
    void SetOptions(unsigned char options) { m_options = options; }
    int GetUDegree() const { return m_degree[0]; }
    int GetVDegree() const { return m_degree[1]; }
    int GetUCount() const { return m_size[0]; }
    int GetVCount() const { return m_size[1]; }
    const float* GetPoints() const { return m_points; }    // u count x v count xyz triples
    const float* GetWeights() const { return m_weights; }  // u count x v count values
    const float* GetUKnots() const { return m_u_knots; }   // u degree + u count + 1
    const float* GetVKnots() const { return m_v_knots; }   // v degree + v count + 1
    HT_NURBS_Trim* GetTrims() const { return m_trims; }

private:
    void free_arrays();
    void delete_trims();
    long long point_count() const { return (long long)m_size[0] * m_size[1]; }

    unsigned char m_options = 0;
    unsigned char m_degree[2] = {0, 0};
    int m_size[2] = {0, 0};
    float* m_points = nullptr;
    int m_points_held = 0;
    float* m_weights = nullptr;
    int m_weights_held = 0;
    float* m_u_knots = nullptr;
    int m_u_knots_held = 0;
    float* m_v_knots = nullptr;
    int m_v_knots_held = 0;
    HT_NURBS_Trim* m_trims = nullptr;    // owned list, newest first
    HT_NURBS_Trim* m_cursor = nullptr;   // trim being written
    HT_NURBS_Trim* m_pending = nullptr;  // trim being read (already at the list head)
    HT_NURBS_Trim* m_tail = nullptr;     // last trim of a list read as text (kept in order)
};
