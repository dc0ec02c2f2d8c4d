#pragma once
// The point-and-face geometry records: the polyhedron base and the shell, mesh and
// multi-polyline records built on it. For now they carry what the toolkit's other records
// need of them; the shell geometry code grows them into the full records.
#include "dwf/mirrax/Polyhedron.h"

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
