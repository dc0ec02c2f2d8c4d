#pragma once
// Definition records that other records refer to by name: embedded fonts ('f'), glyph
// definitions ('j') and line styles ('J'). None of them is ever tagged.
#include "dwf/mirrax/BOpcodeHandler.h"

class BStreamFileToolkit;

// A font's data embedded in the stream.
class TK_Font : public BBaseOpcodeHandler {
public:
    static constexpr int Max_Name_Length = 255;  // also for the lookup text

    TK_Font();
    ~TK_Font() override;

    // A type other than 0 fails with "Unknown font type"; a data length above 16,777,216
    // (or negative) with "bad Font data length".
    TK_Status Read(BStreamFileToolkit& tk) override;
    // Encoding 6 needs target 1210 (older targets get nothing). A name or lookup over 255
    // bytes is refused before any byte is written.
    TK_Status Write(BStreamFileToolkit& tk) override;
    // Frees data, name and lookup and sets their lengths and the encoding to 0.
    void Reset() override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    bool SetName(const char* name);
    bool SetNameLength(int length);
    bool SetLookup(const char* lookup);
    bool SetLookupLength(int length);
    // Replaces the data by size bytes (copied when given); Length is the caller's to set.
    bool SetBytes(int size, const unsigned char* bytes = nullptr);
    const char* GetName() const { return Name ? Name : ""; }
    int GetNameLength() const { return Name_Length; }
    const char* GetLookup() const { return LookUp ? LookUp : ""; }
    int GetLookupLength() const { return LookUp_Length; }
    const unsigned char* GetBytes() const { return Bytes; }

    unsigned char Type = 0;      // 0 is the only type
    unsigned char Encoding = 0;  // 6 needs version 1210
    int Length = 0;              // bytes of font data

private:
    int Name_Length = 0;
    char* Name = nullptr;
    int LookUp_Length = 0;
    char* LookUp = nullptr;
    unsigned char* Bytes = nullptr;
    int m_bytes_held = 0;
};

// A named glyph defined by a byte program.
class TK_Glyph_Definition : public BBaseOpcodeHandler {
public:
    static constexpr int Max_Name_Length = 255;
    static constexpr int Max_Size = 65535;

    TK_Glyph_Definition();
    ~TK_Glyph_Definition() override;

    TK_Status Read(BStreamFileToolkit& tk) override;
    // Nothing below target 1160; a name over 255 bytes or a definition over 65,535 is
    // refused before any byte is written.
    TK_Status Write(BStreamFileToolkit& tk) override;
    void Reset() override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    bool SetName(const char* name);
    bool SetNameLength(int length);
    // size bytes of definition (copied when given) and a zero after them.
    bool SetDefinition(int size, const char* bytes = nullptr);
    const char* GetName() const { return Name_Length && Name ? Name : ""; }
    int GetNameLength() const { return Name_Length; }
    const char* GetDefinition() const { return Data; }
    int GetDefinitionSize() const { return Size; }

private:
    int Name_Length = 0;
    char* Name = nullptr;
    int Size = 0;
    char* Data = nullptr;  // Size + 1 bytes
};

// A named line style defined by a definition text.
class TK_Line_Style : public BBaseOpcodeHandler {
public:
    static constexpr int Max_Name_Length = 255;
    static constexpr int Max_Definition_Length = 65535;

    TK_Line_Style();
    ~TK_Line_Style() override;

    TK_Status Read(BStreamFileToolkit& tk) override;
    // Nothing below target 1160; a name over 255 bytes or a definition over 65,535 is
    // refused before any byte is written.
    TK_Status Write(BStreamFileToolkit& tk) override;
    void Reset() override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    bool SetName(const char* name);
    bool SetNameLength(int length);
    bool SetDefinition(const char* definition);
    bool SetDefinitionLength(int length);
    const char* GetName() const { return Name_Length && Name ? Name : ""; }
    int GetNameLength() const { return Name_Length; }
    const char* GetDefinition() const { return Definition_Length && Definition ? Definition : ""; }
    int GetDefinitionLength() const { return Definition_Length; }

private:
    int Name_Length = 0;
    char* Name = nullptr;
    int Definition_Length = 0;
    char* Definition = nullptr;
};
