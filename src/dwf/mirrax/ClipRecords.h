#pragma once
// Records that limit drawing to a part of the window: a rectangle ('o') or a polygon
// ('O'). Neither is ever tagged.
#include "dwf/mirrax/BOpcodeHandler.h"

class BStreamFileToolkit;

class TK_Clip_Rectangle : public BBaseOpcodeHandler {
public:
    TK_Clip_Rectangle();

    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    void Reset() override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    unsigned char Options = 0;  // carried unchanged
    float Rect[4] = {};         // in the order the caller gives them
};

class TK_Clip_Region : public BBaseOpcodeHandler {
public:
    TK_Clip_Region();
    ~TK_Clip_Region() override;

    // A count above 16,777,216 (or negative) fails with "bad Clip Region count".
    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    void Reset() override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    // A new count reallocates the array (none for 0); the same count reuses it. Points
    // are copied when given. False when out of memory or count is negative.
    bool SetPoints(int count, const float* points = nullptr);
    int GetCount() const { return m_count; }
    const float* GetPoints() const { return m_points; }

    unsigned char Options = 0;  // carried unchanged

private:
    int m_count = 0;
    float* m_points = nullptr;  // owned, count xyz triples
    int m_points_held = 0;      // floats the array holds
};
