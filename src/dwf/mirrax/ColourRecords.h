#pragma once
// Colour attribute records: material colours, plain colours, colours by value
// and by index, and the colour map.
#include "dwf/mirrax/BOpcodeHandler.h"

class BStreamFileToolkit;

// A material of up to nine channels (opcode '"'): five colour-or-texture
// channels, environment and bump textures, gloss and index of refraction.
class TK_Color : public BBaseOpcodeHandler {
public:
    // One channel: a colour, or a texture name when `name` is set.
    struct Channel {
        float RGB[3] = {0.0f, 0.0f, 0.0f};
        char* name = nullptr;  // owned, zero-terminated; null for a plain colour
    };

    // Bits of `channels`.
    enum : int {
        Diffuse = 0x0001,
        Specular = 0x0002,
        Mirror = 0x0004,
        Transmission = 0x0008,
        Emission = 0x0010,
        Gloss_Bit = 0x0020,
        Index_Bit = 0x0040,
        Extended = 0x0080,  // the high byte of `channels` follows on the stream
        Environment = 0x0100,
        Bump = 0x0200
    };

    TK_Color();
    // Copies mask, colours, names, gloss and index; keeps the `channels` marker consistent.
    TK_Color(const TK_Color& other);
    TK_Color& operator=(const TK_Color&) = delete;
    ~TK_Color() override;

    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    void Reset() override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    // Stores the geometry kinds and sets the continuation markers the stream needs.
    void SetGeometryMask(int mask);
    // Replaces a channel's name by a copy (null frees it); sets or clears bit
    // (1 << bit) of `channels` unless bit is -1. Returns false when out of memory.
    bool set_channel_name(Channel& channel, const char* name, int bit);
    // Same as set_channel_name, under the name the model scene uses.
    bool SetChannelName(Channel& channel, const char* name, int bit) {
        return set_channel_name(channel, name, bit);
    }
    // Gives a channel a zero-filled name buffer of length characters for a reader.
    bool set_channel_name_length(Channel& channel, int length, int bit);

    int geometry_mask = 0;  // geometry kinds, with markers 0x80, 0x8000, 0x800000
    int channels = 0;       // which channels the record carries
    Channel diffuse, specular, mirror, transmission, emission, environment, bump;
    float Gloss = 0.0f;
    float Index = 0.0f;

private:
    TK_Status write_channel(BStreamFileToolkit& tk, Channel& channel, bool isDiffuse);
    TK_Status read_channel(BStreamFileToolkit& tk, Channel& channel, bool isDiffuse);
    Channel* colour_channel(int which);
    // Frees a channel's name before a new one is read into it.
    void start_name(Channel& channel);

    int m_mask_written = 0;      // geometry mask of the record being written
    int m_channels_written = 0;  // channel word of the record being written
    unsigned int m_length = 0;   // name length of the channel being read or written
    int m_name_held = 0;         // room in the name being read
    int m_name_done = 0;         // characters of it read so far
};

// One plain colour for the given geometry kinds (opcode '~').
class TK_Color_RGB : public BBaseOpcodeHandler {
public:
    TK_Color_RGB();

    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    int geometry_mask = 0;  // stored as the caller gives it, markers included
    float RGB[3] = {0.0f, 0.0f, 0.0f};
};

// A colour given in a named colour space (opcode 0x0B).
class TK_Color_By_Value : public BBaseOpcodeHandler {
public:
    TK_Color_By_Value();

    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    int geometry_mask = 0;
    float Value[3] = {0.0f, 0.0f, 0.0f};
    unsigned char Space = 0;  // colour-space code, carried unchanged
};

// A colour taken from the colour map by integer index: opcode 0x08 carries
// one byte, opcode 0x09 two.
class TK_Color_By_Index : public BBaseOpcodeHandler {
public:
    explicit TK_Color_By_Index(unsigned char opcode = 0x08);

    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    int geometry_mask = 0;
    int Index = -1;  // after a write, holds the low 8 or 16 bits that were written
};

// A colour taken from the colour map by fractional index (opcode 0x0A).
class TK_Color_By_FIndex : public BBaseOpcodeHandler {
public:
    TK_Color_By_FIndex();

    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    int geometry_mask = 0;
    float Index = -1.0f;
};

// The colour map (opcode 0x0C): up to 256 colours, or a text.
class TK_Color_Map : public BBaseOpcodeHandler {
public:
    // Entries `Values` holds; a longer value map is refused.
    static constexpr int Max_Values = 256;
    // Longest text map a stream may carry.
    static constexpr int Max_Text = 0x10000;

    TK_Color_Map();
    TK_Color_Map(const TK_Color_Map&) = delete;
    TK_Color_Map& operator=(const TK_Color_Map&) = delete;
    ~TK_Color_Map() override;

    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    void Reset() override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    // Sets `Length` and copies count triples when given. Refuses (returns
    // false, nothing changed) a count outside 0..256.
    bool SetValues(int count, const float* triples);
    // Keeps a copy of the text and sets `Length`; `Format` is the caller's.
    bool SetString(const char* text);
    // Sets `Length` and gives the map a zero-filled text buffer for a reader.
    bool SetStringLength(int length);

    int Length = 0;
    float Values[Max_Values][3] = {};
    char* String = nullptr;    // owned text of a text map, or null
    unsigned char Format = 0;  // 0: `Length` colours in `Values`; otherwise a text

private:
    int m_string_capacity = 0;  // characters `String` can hold, terminator excluded
};
