#pragma once
// The mesh record ('M'): a grid of rows x columns points whose faces are implied, two
// triangles per cell, with the polyhedron's optional attributes.
#include "dwf/mirrax/Polyhedron.h"

// Handler of the 'M' record. Point (r, c) is point r x columns + c; the cell between rows
// r - 1 and r and columns c and c + 1 is cut between (r, c) and (r - 1, c + 1).
class TK_Mesh : public TK_Polyhedron {
public:
    TK_Mesh() : TK_Polyhedron(TKE_Mesh) {}

    StreamStatus Read(BStreamFileToolkit& tk) override;
    StreamStatus Write(BStreamFileToolkit& tk) override;
    void Reset() override;
    // The grid's row, column and diagonal edges, sorted; none without rows or columns.
    int enumerate_edges() override;

    StreamStatus ReadHSX(BStreamFileToolkit& tk);
    StreamStatus WriteHSX(BStreamFileToolkit& tk);

    // Sets the grid size (the caller then gives rows x columns points); the face count
    // follows. 1 for a negative size or one above 16,777,216 points.
    int SetGrid(int rows, int columns);
    int GetRows() const { return m_rows; }
    int GetColumns() const { return m_columns; }

protected:
    int m_rows = 0;
    int m_columns = 0;
};
