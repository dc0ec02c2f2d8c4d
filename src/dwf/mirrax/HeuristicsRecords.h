#pragma once
// Mask-and-value attribute records of a segment: heuristics, visibility, selectability.
#include "dwf/mirrax/BOpcodeHandler.h"

class BStreamFileToolkit;

// Drawing and selection heuristics (opcode 'H'): a mask and value word, with selection
// limits, culling settings and ordered weights as sub-fields.
class TK_Heuristics : public BBaseOpcodeHandler {
public:
    TK_Heuristics();

    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    unsigned int Mask = 0;   // 0x8000: bits 16-31 of both words are on the stream
    unsigned int Value = 0;
    int Related_Select_Limit = 0;     // under 0x40
    int Internal_Select_Limit = 0;    // under 0x80
    int Internal_Polyline_Limit = 0;  // under 0x400000
    unsigned char Extras = 0;         // under 0x4 or 0x8
    unsigned short Culling = 0;       // under 0x10000; 0x80: its high byte follows
    int Pixel_Threshold = 0;          // culling 0x2
    int Extent_Culling = 0;           // culling 0x4
    int Culling_Value_200 = 0;        // culling 0x200, carried unchanged
    float Culling_Vector_400[3] = {}; // culling 0x400
    int Culling_Value_800 = 0;        // culling 0x800, carried unchanged
    unsigned char Ordered_Weight_Mask = 0;  // under `Mask` 0x200000: which weights follow
    float Ordered_Weights[6] = {};
    unsigned char Maximum_Extent_Mode = 0;  // under `Mask` 0x1000000

private:
    TK_Status run(BStreamFileToolkit& tk, bool writing);

    unsigned int m_mask = 0;         // mask word on the stream
    unsigned short m_culling = 0;    // culling word on the stream
    bool m_culling_on_stream = false;
    int m_version = 0;               // target version when writing, file version when reading
};

// Which kinds of geometry are visible (opcode 'V').
class TK_Visibility : public BBaseOpcodeHandler {
public:
    TK_Visibility();

    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    // Stores the geometry kinds and sets the continuation markers the stream needs.
    void SetGeometryMask(int mask);

    unsigned int Mask = 0;   // 0x80: bits 8-23 follow; 0x800000: bits 24-31 follow
    unsigned int Value = 0;

private:
    unsigned int m_mask = 0;  // mask word on the stream
};

// Which kinds of geometry react to the mouse, and whether invisible geometry can be
// selected (opcode '!').
class TK_Selectability : public BBaseOpcodeHandler {
public:
    TK_Selectability();

    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    int Mask = 0;  // 0x80: every word of the record is 16-bit on the stream
    int Mouse_Down = 0;
    int Mouse_Up = 0;
    int Mouse_Move_Down = 0;
    int Mouse_Move_Up = 0;
    int Invisible = 0;

private:
    int m_mask = 0;  // mask word on the stream
};
