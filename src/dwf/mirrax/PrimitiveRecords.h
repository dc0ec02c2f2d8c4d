#pragma once
// Analytic shapes: circles and their arcs, chords and wedges, ellipses and elliptical
// arcs, spheres, cylinders and grids. (The poly-cylinder lives beside the polyhedron, in
// PolyCylinder.h.)
#include "dwf/mirrax/BOpcodeHandler.h"

class BStreamFileToolkit;

// A circle given by three points on it: full circle ('C'), arc ('c'), chord ('\') or
// wedge ('w'); only the opcode tells them apart.
class TK_Circle : public BBaseOpcodeHandler {
public:
    // Flags bit: the centre follows in the stream.
    static constexpr unsigned char Center_Present = 0x01;

    explicit TK_Circle(unsigned char opcode);

    // Streams before version 1215 carry no flags (Flags becomes 0).
    TK_Status Read(BStreamFileToolkit& tk) override;
    // The flags and the centre go out only for targets from 1215.
    TK_Status Write(BStreamFileToolkit& tk) override;
    void Reset() override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    float Start[3] = {};
    float Middle[3] = {};
    float End[3] = {};
    unsigned char Flags = 0;
    float Center[3] = {};
};

// An ellipse ('E') or elliptical arc ('e', which adds the arc's start and end).
class TK_Ellipse : public BBaseOpcodeHandler {
public:
    explicit TK_Ellipse(unsigned char opcode);

    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    float Center[3] = {};
    float Major[3] = {};   // end of the major axis
    float Minor[3] = {};   // end of the minor axis
    float Limits[2] = {};  // arc start and end, 'e' only
};

// A sphere (0x1A); written only for targets from 1155.
class TK_Sphere : public BBaseOpcodeHandler {
public:
    // Flags bit: default orientation, Axis and Ortho are not in the stream.
    static constexpr unsigned char Default_Orientation = 0x01;

    TK_Sphere();

    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    // Restores the defaults: Flags 0x01, Radius -1, Axis (0, 1, 0), Ortho (1, 0, 0);
    // Center is kept.
    void Reset() override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    unsigned char Flags = Default_Orientation;
    float Center[3] = {};
    float Radius = -1.0f;
    float Axis[3] = {0.0f, 1.0f, 0.0f};
    float Ortho[3] = {1.0f, 0.0f, 0.0f};

private:
    void set_defaults();
};

// A cylinder ('Y') between the two end points of its axis; written only for targets
// from 650.
class TK_Cylinder : public BBaseOpcodeHandler {
public:
    TK_Cylinder();

    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    float Axis[6] = {};  // first end x, y, z, second end x, y, z
    float Radius = 0.0f;
    unsigned char Flags = 0;  // carried unchanged
};

// A grid ('g'): an origin, two reference points and two counts.
class TK_Grid : public BBaseOpcodeHandler {
public:
    TK_Grid();

    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    unsigned char Type = 0;  // carried unchanged
    float Origin[3] = {};
    float Ref1[3] = {};
    float Ref2[3] = {};
    int Counts[2] = {};
};
