#pragma once
// Small one-value attribute records: matrices, enumerated settings, sizes, line patterns,
// named patterns and the streaming-mode marker.
#include "dwf/mirrax/BOpcodeHandler.h"

class BStreamFileToolkit;

// A 4 x 4 matrix: the modelling matrix ('%') or the texture matrix ('$').
class TK_Matrix : public BBaseOpcodeHandler {
public:
    explicit TK_Matrix(unsigned char opcode);

    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    // Copies 16 floats, row after row.
    void SetMatrix(const float* matrix);

    // Elements 3, 7 and 11 are not on the stream (read back as 0) and neither is
    // element 15 (read back as 1).
    float Matrix[16] = {};
};

// One enumerated byte: window frame, text alignment, face pattern, handedness or window
// pattern, as the opcode says.
class TK_Enumerated : public BBaseOpcodeHandler {
public:
    explicit TK_Enumerated(unsigned char opcode);

    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    unsigned char Index = 0;
};

// A size with a unit code: edge weight, text spacing, marker size or line weight.
class TK_Size : public BBaseOpcodeHandler {
public:
    // The default unit, which the stream leaves out.
    static constexpr unsigned char Default_Units = 6;

    explicit TK_Size(unsigned char opcode);

    TK_Status Read(BStreamFileToolkit& tk) override;
    // Refuses a negative size (a negative zero included when a unit is given): the
    // stream marks an explicit unit by the sign of the value.
    TK_Status Write(BStreamFileToolkit& tk) override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    float Value = 0.0f;                    // never negative
    unsigned char Units = Default_Units;
};

// A 16-bit line pattern. No opcode installs it; only its own clone makes one.
class TK_Linear_Pattern : public BBaseOpcodeHandler {
public:
    explicit TK_Linear_Pattern(unsigned char opcode);

    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    unsigned short Pattern = 0;
};

// A pattern or symbol given by index or by name: edge pattern, line pattern or marker
// symbol.
class TK_Named : public BBaseOpcodeHandler {
public:
    // Longest name the one-byte length can carry.
    static constexpr int Max_Name = 255;

    explicit TK_Named(unsigned char opcode);
    TK_Named(const TK_Named&) = delete;
    TK_Named& operator=(const TK_Named&) = delete;
    ~TK_Named() override;

    TK_Status Read(BStreamFileToolkit& tk) override;
    // Refuses a name over 255 characters and an index whose byte is 0xFF, which the
    // stream reserves for the name marker.
    TK_Status Write(BStreamFileToolkit& tk) override;
    void Reset() override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    // Keeps a copy of the name and sets `Name_Length`; false (nothing changed) when the
    // name is over 255 characters or memory runs out.
    bool SetName(const char* name);
    // Sets `Name_Length` and gives the handler a zero-filled name buffer for a reader.
    bool SetNameLength(int length);

    int Name_Length = 0;    // 0: the record carries the index
    char* Name = nullptr;   // owned, zero-terminated
    int Pattern = 0;        // the index; -1 after reading a name
};

// The streaming-mode marker (','): carries nothing; reading it pauses the reader.
class TK_Streaming : public BBaseOpcodeHandler {
public:
    TK_Streaming();

    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;
};
