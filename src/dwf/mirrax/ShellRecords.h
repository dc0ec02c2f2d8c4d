#pragma once
// The point-and-face geometry records: the polyhedron base and the shell, mesh and
// multi-polyline records built on it. For now they carry what the toolkit's other records
// need of them; the shell geometry code grows them into the full records.
#include "dwf/mirrax/BOpcodeHandler.h"

// Base handler of point-and-face geometry: owns the points and reads and writes the
// optional-attribute list that follows a record's geometry, each attribute behind its
// sub-opcode byte and the list ended by sub-opcode 0.
class TK_Polyhedron : public BBaseOpcodeHandler {
public:
    explicit TK_Polyhedron(int opcode);
    ~TK_Polyhedron() override;

    // Reads the optional-attribute list up to its 0 sub-opcode.
    StreamStatus Read(BStreamFileToolkit& tk) override;
    // Writes the optional-attribute list (with no attribute set: the 0 sub-opcode alone).
    StreamStatus Write(BStreamFileToolkit& tk) override;
    void Reset() override;

    // Sets the point count and a new array of count x 3 floats, copied from points when not
    // null; 1 when the array cannot be allocated (the handler is then left without points).
    int set_points(int count, const float* points = nullptr);
    int GetPointCount() const { return m_point_count; }
    const float* GetPoints() const { return m_points; }
    float* GetPoints() { return m_points; }

    StreamStatus ReadHSX(BStreamFileToolkit& tk);
    StreamStatus WriteHSX(BStreamFileToolkit& tk);

protected:
    float* m_points = nullptr;
    int m_point_count = 0;
    // Resumable position in the attribute list (the record's own m_stage stays free for
    // the derived record).
    int m_list_stage = 0;
    // The sub-opcode being read or written.
    unsigned char m_sub_opcode = 0;
};

// The Shell record ('S').
class TK_Shell : public TK_Polyhedron {
public:
    TK_Shell() : TK_Polyhedron(TKE_Shell) {}

    StreamStatus ReadHSX(BStreamFileToolkit& tk);
    StreamStatus WriteHSX(BStreamFileToolkit& tk);
};

// The Mesh record ('M'): a grid of rows x columns points.
class TK_Mesh : public TK_Polyhedron {
public:
    TK_Mesh() : TK_Polyhedron(TKE_Mesh) {}

    int GetRows() const { return m_rows; }
    int GetColumns() const { return m_columns; }

    StreamStatus ReadHSX(BStreamFileToolkit& tk);
    StreamStatus WriteHSX(BStreamFileToolkit& tk);

protected:
    int m_rows = 0;
    int m_columns = 0;
};

// The multi-polyline record (0x10 PolyPolyline). Its Read and Write come with the shell
// geometry code; until then the class cannot be instantiated.
class TK_PolyPolypoint : public BBaseOpcodeHandler {
public:
    explicit TK_PolyPolypoint(int opcode = TKE_PolyPolyline) : BBaseOpcodeHandler(opcode) {}

    StreamStatus ReadHSX(BStreamFileToolkit& tk);
    StreamStatus WriteHSX(BStreamFileToolkit& tk);
};
