#pragma once
// The text font attribute record (opcode 'F'): any selection of a segment's text font
// settings, as a mask word (which settings the record speaks about) and a value word
// (which of them are on), followed by the fields of the settings that carry data.
#include "dwf/mirrax/BOpcodeHandler.h"

class BStreamFileToolkit;

class TK_Text_Font : public BBaseOpcodeHandler {
public:
    // Longest font name the one-byte length can carry.
    static constexpr int Max_Name_Length = 255;

    TK_Text_Font();
    ~TK_Text_Font() override;

    TK_Status Read(BStreamFileToolkit& tk) override;
    // A name longer than Max_Name_Length is refused before any byte is written.
    TK_Status Write(BStreamFileToolkit& tk) override;
    // Frees the name and sets the renderer and preference codes and cutoffs to -1; the
    // other settings stay, callers set them before each write.
    void Reset() override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    // Keeps a copy of name (null frees it); false when out of memory.
    bool SetName(const char* name);
    // Gives the handler a zero-filled name buffer of length characters for a reader.
    bool SetNameLength(int length);
    const char* GetName() const { return Font_Name; }
    int GetNameLength() const { return Name_Length; }

    // Mask bit 0x80: bits 8-15 of both words are on the stream; 0x8000: bits 16-31 are.
    unsigned int Mask = 0;
    unsigned int Value = 0;
    float Font_Size = 0;                  // 0x2
    float Font_Size_Tolerence = 0;        // 0x4
    float Font_Rotation = 0;              // 0x10
    float Font_Slant = 0;                 // 0x20
    float Font_Width_Scale = 0;           // 0x40
    float Font_Extra_Space = 0;           // 0x100
    float Font_Line_Spacing = 0;          // 0x200
    float Greeking_Limit = 0;             // 0x10000
    float Font_Renderer_Cutoff = -1.0f;   // mask 0x100000, from version 1325
    float Font_Preferences_Cutoff = -1.0f;  // mask 0x400000
    int Font_Renderer[2] = {-1, -1};      // mask 0x100000; -1 none, else 0..14
    int Font_Preferences[2] = {-1, -1};   // mask 0x400000
    unsigned char Size_Units = 0;
    unsigned char Font_Size_Tolerence_Units = 0;
    unsigned char Font_Extra_Space_Units = 0;
    unsigned char Greeking_Units = 0;
    unsigned char Greeking_Mode = 0;     // 0x200000
    unsigned char Font_Transforms = 0;   // 0x8
    unsigned char Font_Renderer_Cutoff_Units = 0;
    unsigned char Font_Preferences_Cutoff_Units = 0;

private:
    TK_Status run(BStreamFileToolkit& tk, bool writing);

    int Name_Length = 0;
    char* Font_Name = nullptr;  // owned, zero-terminated
    unsigned int m_mask = 0;    // mask word on the stream
    int m_version = 0;          // target version when writing, file version when reading
};
