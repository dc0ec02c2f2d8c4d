#pragma once
// Camera records: a segment's camera ('>'), a named view with its camera ('}'), and a
// segment's window rectangle ('W').
#include "dwf/mirrax/BOpcodeHandler.h"

class BStreamFileToolkit;

// A camera: '>' (Camera) or '}' (View, which adds the view's name and is written only for
// targets from 610).
class TK_Camera : public BBaseOpcodeHandler {
public:
    // Projection bits that announce the optional floats; the other bits hold the
    // projection code (0 orthographic, 1 perspective).
    enum : unsigned char {
        Oblique_Y = 0x04,
        Oblique_X = 0x08,
        Near_Limit = 0x10,  // written only for targets from 1001
    };
    // Longest view name the one-byte length can carry.
    static constexpr int Max_Name = 255;

    explicit TK_Camera(unsigned char opcode = TKE_Camera);
    ~TK_Camera() override;

    TK_Status Read(BStreamFileToolkit& tk) override;
    // A view whose name is over 255 characters fails before any byte is written.
    TK_Status Write(BStreamFileToolkit& tk) override;
    // A clone is always a '>' camera.
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    // Replaces Name by a copy of name (null clears it) and sets Length; false when memory
    // runs out (nothing changed).
    bool SetName(const char* name);
    // Sets Length and gives the handler a zero-filled name buffer of that many characters
    // for a reader; false when length is negative or memory runs out.
    bool SetNameLength(int length);
    const char* GetName() const { return Name; }

    // Position x, y, z, target x, y, z, up vector x, y, z, field width, field height.
    float Setting[11] = {};
    float Camera_Oblique_Y = 0.0f;
    float Camera_Oblique_X = 0.0f;
    float Camera_Near_Limit = 0.0f;
    unsigned char Projection = 0;
    int Length = 0;        // of Name
    char* Name = nullptr;  // owned, zero-terminated; kept across Reset ('}' only)

private:
    // The Projection byte as it goes out (or came in).
    unsigned char m_projection = 0;
};

// A segment's window rectangle ('W').
class TK_Window : public BBaseOpcodeHandler {
public:
    explicit TK_Window(unsigned char opcode = TKE_Window);

    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    float Window[4] = {};
};
