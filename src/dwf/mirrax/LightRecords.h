#pragma once
// Area lights ('a'), spot lights ('^') and cutting planes ('/'). Point and directional
// lights are single-point records (TK_Point).
#include "dwf/mirrax/BOpcodeHandler.h"

class BStreamFileToolkit;

// A light emitted by a polygon.
class TK_Area_Light : public BBaseOpcodeHandler {
public:
    TK_Area_Light();
    ~TK_Area_Light() override;

    // A count above 16,777,216 (or negative) fails with "bad Area Light count".
    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    void Reset() override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    // Replaces the polygon by count xyz points (copied when given); false when out of
    // memory or count is negative.
    bool SetPoints(int count, const float* points = nullptr);
    int GetCount() const { return m_count; }
    const float* GetPoints() const { return m_points; }

    unsigned char Options = 0;  // carried unchanged

private:
    int m_count = 0;
    float* m_points = nullptr;  // owned
    int m_points_held = 0;      // floats the array holds
};

// A spot light with optional cone values and concentration.
class TK_Spot_Light : public BBaseOpcodeHandler {
public:
    // Option bits that bring a field along.
    static constexpr unsigned char Outer_Present = 0x03;
    static constexpr unsigned char Inner_Present = 0x0C;
    static constexpr unsigned char Concentration_Present = 0x20;

    TK_Spot_Light();

    // Fields the options leave out keep their values.
    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    float Position[3] = {};
    float Target[3] = {};
    unsigned char Options = 0;
    float Outer = 0;
    float Inner = 0;
    float Concentration = 0;
};

// One or more clipping planes, each as a, b, c, d.
class TK_Cutting_Plane : public BBaseOpcodeHandler {
public:
    TK_Cutting_Plane();
    ~TK_Cutting_Plane() override;

    // A count above 16,777,216 (or negative) fails with "bad Cutting Plane count".
    TK_Status Read(BStreamFileToolkit& tk) override;
    // From target 1305 all planes with their count; below it exactly the first plane, so
    // a handler without planes is refused there.
    TK_Status Write(BStreamFileToolkit& tk) override;
    void Reset() override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    // A new count reallocates the array (none for 0 or less); the same count keeps it.
    // Planes are copied when given. False when out of memory.
    bool SetPlanes(int count, const float* planes = nullptr);
    int GetCount() const { return m_count; }
    const float* GetPlanes() const { return m_planes; }

private:
    int m_count = 0;
    float* m_planes = nullptr;  // owned, 4 floats per plane
    int m_planes_held = 0;      // floats the array holds
};
