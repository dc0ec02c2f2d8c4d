#pragma once
// The text record: 'T' (Text) and 'x' (Text_With_Encoding). A string placed at a point,
// optionally fitted into a region, optionally with attributes that change along the string.
#include "dwf/mirrax/BOpcodeHandler.h"

class BStreamFileToolkit;

// Attributes of a run of characters of a text record.
struct TK_Character_Attribute {
    // Mask bits: which fields the entry carries; other bits are carried unchanged.
    static constexpr unsigned short Name_Present = 0x01;
    static constexpr unsigned short Size_Present = 0x02;
    static constexpr unsigned short Vertical_Offset_Present = 0x04;
    static constexpr unsigned short Slant_Present = 0x20;
    static constexpr unsigned short Width_Scale_Present = 0x40;
    static constexpr unsigned short Rotation_Present = 0x80;

    char* Name = nullptr;  // owned by the text handler, zero-terminated font name
    float Size = 0;
    float Vertical_Offset = 0;
    float Slant = 0;
    float Rotation = 0;
    float Width_Scale = 0;
    unsigned short Mask = 0;
    unsigned char Size_units = 0;
    unsigned char Vertical_Offset_Unit = 0;
};

class TK_Text : public BBaseOpcodeHandler {
public:
    // Encodings other than these are 8-bit text (the value is carried for the reader).
    static constexpr unsigned char Encoding_16_Bit = 5;
    static constexpr unsigned char Encoding_32_Bit = 6;
    // Option bits.
    static constexpr unsigned char Region_Present = 0x01;
    static constexpr unsigned char Attributes_Present = 0x02;
    // Points a region holds.
    static constexpr int Max_Region_Points = 4;

    explicit TK_Text(unsigned char opcode = TKE_Text);
    ~TK_Text() override;

    // A region count above 4, a string length, attribute count or name length above
    // 16,777,216 (or negative) fail the read.
    TK_Status Read(BStreamFileToolkit& tk) override;
    // Below target 601 a string over 255 bytes has no length form and is refused before
    // any byte is written.
    TK_Status Write(BStreamFileToolkit& tk) override;
    // Forgets position, options, region and attributes; the string buffer stays.
    void Reset() override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    // 8-bit text (the encoding stays as it is).
    bool SetString(const char* text);
    // 16-bit units, terminator included in the length; the encoding becomes 5.
    bool SetString(const char16_t* text);
    // 32-bit units, terminator included in the length; the encoding becomes 6.
    bool SetString(const char32_t* text);
    // Length n with two zero bytes after it; earlier bytes survive unless the buffer grew.
    bool SetStringLength(int n);
    const char* GetString() const { return m_string ? m_string : ""; }
    int GetLength() const { return m_length; }

    // count (low 8 bits) region points; 0 clears option 0x01. False above 4 points.
    bool SetRegion(int count, const float* points, unsigned char region_options = 0);
    int GetRegionCount() const { return m_region_count; }
    const float* GetRegion() const { return m_region; }
    unsigned char GetRegionOptions() const { return m_region_options; }

    // count zeroed attribute entries (the old ones and their names go); false when out of
    // memory or count is negative. Entry names are set with SetAttributeName.
    bool SetAttributeCount(int count);
    bool SetAttributeName(int index, const char* name);
    int GetAttributeCount() const { return m_count; }
    TK_Character_Attribute* GetAttributes() { return m_entries; }
    const TK_Character_Attribute* GetAttributes() const { return m_entries; }

    float Position[3] = {};
    unsigned char Encoding = 0;
    unsigned char Options = 0;

private:
    void free_entries();
    bool ensure_string_capacity(long long bytes, bool keep);
    StreamStatus read_string(BStreamFileToolkit& tk);
    StreamStatus write_string(BStreamFileToolkit& tk);
    StreamStatus entry(BStreamFileToolkit& tk, bool writing);
    int unit_size() const {
        return Encoding == Encoding_32_Bit ? 4 : Encoding == Encoding_16_Bit ? 2 : 1;
    }

    int m_length = 0;
    char* m_string = nullptr;  // owned, m_capacity bytes, zeros after the text
    int m_capacity = 0;
    unsigned char m_region_options = 0;
    unsigned char m_region_count = 0;
    float m_region[3 * Max_Region_Points] = {};
    int m_count = 0;
    TK_Character_Attribute* m_entries = nullptr;  // owned
    int m_entries_held = 0;
    // Resumption state.
    unsigned char m_length_byte = 0;
    unsigned char m_written_options = 0;
    int m_substage = 0;
    int m_done = 0;             // units of the string or bytes of a name moved so far
    int m_name_length = 0;      // of the entry being read or written
    int m_name_held = 0;        // bytes the entry's name buffer holds beyond its terminator
};
