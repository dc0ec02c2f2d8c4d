#pragma once
// The simplest geometry records: bounding volumes, single points (markers, lights, text
// paths), line segments, infinite lines, and polygons or polylines.
#include "dwf/mirrax/BOpcodeHandler.h"

class BStreamFileToolkit;

// A bounding box or sphere: 'b' (Bounding) or 'B' (Bounding_Info, which also sets the
// toolkit's world bounding when written or read).
class TK_Bounding : public BBaseOpcodeHandler {
public:
    // Type of a box (every value but Sphere_Type is read and written as a box).
    static constexpr unsigned char Box_Type = 0;
    static constexpr unsigned char Sphere_Type = 1;

    explicit TK_Bounding(unsigned char opcode);
    // A box from its minimum and maximum corners (3 floats each).
    TK_Bounding(unsigned char opcode, const float* min, const float* max);

    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    // Box: minimum x, y, z then maximum x, y, z. Sphere: centre x, y, z and radius.
    float Values[6] = {};
    unsigned char Type = Box_Type;

private:
    // Hands a 'B' record's volume to the toolkit's world bounding.
    void set_world_bounding(BStreamFileToolkit& tk) const;
};

// A single point: marker ('X'), local light ('.'), distant light ('d') or text path ('|').
class TK_Point : public BBaseOpcodeHandler {
public:
    explicit TK_Point(unsigned char opcode);

    TK_Status Read(BStreamFileToolkit& tk) override;
    // The options byte goes out only for the two lights from version 1170; a text path
    // is never tagged.
    TK_Status Write(BStreamFileToolkit& tk) override;
    void Reset() override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    float Point[3] = {};
    unsigned char Options = 0;  // lights only

private:
    bool has_options() const {
        return m_opcode == TKE_Local_Light || m_opcode == TKE_Distant_Light;
    }
};

// A line segment ('l'): start x, y, z and end x, y, z.
class TK_Line : public BBaseOpcodeHandler {
public:
    explicit TK_Line(unsigned char opcode = TKE_Line);

    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    float Points[6] = {};
};

// An infinite line (0x60) through two points; written only for targets from 1515.
class TK_Infinite_Line : public BBaseOpcodeHandler {
public:
    explicit TK_Infinite_Line(unsigned char opcode = TKE_Infinite_Line);

    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    float Points[6] = {};
};

// A polygon ('G') or polyline ('L'): a signed count and |count| xyz points. The point
// array only ever grows and survives Reset.
class TK_Polypoint : public BBaseOpcodeHandler {
public:
    explicit TK_Polypoint(unsigned char opcode);
    ~TK_Polypoint() override;

    // A polygon count must lie in 0..16,777,216; a polyline count may be negative, its
    // magnitude within the same bound.
    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    void Reset() override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    // Stores count (sign kept); grows the array to |count| + 16 points when it is too
    // small and copies |count| points when points is not null. False when the array
    // cannot be allocated (the handler is then left with count 0 and no array).
    bool SetPoints(int count, const float* points = nullptr);
    int GetCount() const { return Count; }
    // Number of points the array holds room for.
    int GetCapacity() const { return m_capacity; }
    const float* GetPoints() const { return Points; }
    float* GetPoints() { return Points; }

protected:
    int Count = 0;
    int m_capacity = 0;
    float* Points = nullptr;  // owned, m_capacity xyz triples
    int m_points_held = 0;    // floats the points hold while a read grows them
};
