#pragma once
// The poly-cylinder record ('Q'): a tube along a polyline with per-point radii, built on
// the polyhedron base for its optional vertex, face and edge attributes.
#include "dwf/mirrax/ShellRecords.h"

// A tube ('Q') along Count axis points with Radius_Count radii, optional end normals and
// optional polyhedron attributes.
class TK_PolyCylinder : public TK_Polyhedron {
public:
    // Flags bits beyond the two every version knows (0x01, 0x02).
    enum : unsigned char {
        First_Normal = 0x04,     // the first end's normal follows
        Second_Normal = 0x08,    // the last end's normal follows
        Options_Present = 0x10,  // the polyhedron's attribute list follows
    };

    TK_PolyCylinder() : TK_Polyhedron(TKE_PolyCylinder) {}
    ~TK_PolyCylinder() override;

    // Counts above 16,777,216 (as unsigned, so negatives too) fail the read.
    TK_Status Read(BStreamFileToolkit& tk) override;
    // Written only for targets from 705; below 805 only flag bits 0x01 and 0x02 go out
    // and nothing follows them.
    TK_Status Write(BStreamFileToolkit& tk) override;
    // Frees points and radii, then the polyhedron's reset; Flags and Normals are kept.
    void Reset() override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    // Stores the count and a new array of count xyz points (copied when given), and gives
    // the polyhedron the same point count so per-vertex attributes have one entry per axis
    // point. False when count is negative or memory runs out (the handler is then empty).
    bool SetPoints(int count, const float* points = nullptr);
    // Stores the radius count and a new array (copied when given); one radius may serve
    // the whole tube. False when count is negative or memory runs out.
    bool SetRadii(int count, const float* radii = nullptr);

    int GetCount() const { return Count; }
    const float* GetAxisPoints() const { return Points; }
    int GetRadiusCount() const { return Radius_Count; }
    const float* GetRadii() const { return Radii; }

    unsigned char Flags = 0;
    float Normals[6] = {};  // first-end normal, last-end normal

protected:
    int Count = 0;
    float* Points = nullptr;  // owned, Count xyz triples
    int Radius_Count = 0;
    float* Radii = nullptr;  // owned, Radius_Count floats

private:
    // Values the arrays hold while a read grows them with the values that arrive.
    int m_points_held = 0;
    int m_radii_held = 0;
};
