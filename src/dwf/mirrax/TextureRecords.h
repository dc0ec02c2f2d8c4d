#pragma once
// Texture definitions ('t') and the stream's thumbnail picture (0x14).
#include "dwf/mirrax/BOpcodeHandler.h"

class BStreamFileToolkit;

// A named texture: the image it takes its texels from and how it is applied. Each option
// field is in the stream only when its bit is set in Flags.
class TK_Texture : public BBaseOpcodeHandler {
public:
    // Flags bits.
    enum : unsigned int {
        Param_Source = 0x0001,
        Tiling = 0x0002,
        Interpolation = 0x0004,
        Decimation = 0x0008,
        Red_Mapping = 0x0010,
        Green_Mapping = 0x0020,
        Blue_Mapping = 0x0040,
        Alpha_Mapping = 0x0080,
        Param_Function = 0x0100,
        Layout = 0x0200,
        Transform = 0x0400,
        Value_Scale = 0x0800,
        Extended = 0x8000,  // the high 16 bits follow (version 1165)
        Modulate = 0x10000,
        Decal = 0x20000,
        Param_Offset = 0x40000,
    };
    // Longest transform name the one-byte length can carry.
    static constexpr int Max_Transform = 255;

    TK_Texture();
    ~TK_Texture() override;

    // Name and image lengths above 16,777,216 fail the read.
    TK_Status Read(BStreamFileToolkit& tk) override;
    // Writes nothing when Flags is 0 and the name equals the image name; a transform over
    // 255 bytes fails before any byte is written.
    TK_Status Write(BStreamFileToolkit& tk) override;
    // Zeroes the lengths, flags and options and frees the transform; the name and image
    // buffers stay until replaced.
    void Reset() override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    // Copy setters; null counts as the empty text. False when memory runs out.
    bool SetName(const char* name);
    bool SetImage(const char* image);
    bool SetTransform(const char* transform);
    // Zero-filled buffers of n characters for a reader; false when n is negative or
    // memory runs out.
    bool SetNameLength(int length);
    bool SetImageLength(int length);
    bool SetTransformLength(int length);

    int Name_Length = 0;
    char* Name = nullptr;  // owned, zero-terminated
    int Image_Length = 0;
    char* Image = nullptr;  // owned, zero-terminated
    unsigned int Flags = 0;
    unsigned char Texture_Param_Source = 0;
    unsigned char Texture_Tiling = 0;
    unsigned char Texture_Interpolation = 0;
    unsigned char Texture_Decimation = 0;
    unsigned char Texture_Red_Mapping = 0;
    unsigned char Texture_Green_Mapping = 0;
    unsigned char Texture_Blue_Mapping = 0;
    unsigned char Texture_Alpha_Mapping = 0;
    unsigned char Texture_Parameter_Function = 0;
    unsigned char Texture_Layout = 0;
    float Texture_Value_Scale[2] = {};
    char* Texture_Transform = nullptr;  // owned, zero-terminated
    unsigned char Apply_Mode = 0;
    unsigned char Texture_Param_Offset = 0;

private:
    // The flags as written for the target version.
    unsigned int written_flags(BStreamFileToolkit& tk);
    // One length in its one-byte or 255-plus-four-byte form, over m_progress.
    StreamStatus put_length(BStreamFileToolkit& tk, int length);
    StreamStatus get_length(BStreamFileToolkit& tk, int& length);
    // The transform's length while it is written or read.
    int m_transform_length = 0;
    // Characters the name and image buffers hold room for while they are read.
    int m_name_held = 0;
    int m_image_held = 0;
};

// A small preview picture of the stream, up to 256 x 256 pixels.
class TK_Thumbnail : public BBaseOpcodeHandler {
public:
    TK_Thumbnail();
    ~TK_Thumbnail() override;

    // Formats other than 0 and 1 fail the read.
    TK_Status Read(BStreamFileToolkit& tk) override;
    // Checks format, size and pixel bytes before any byte is written.
    TK_Status Write(BStreamFileToolkit& tk) override;
    TK_Status Execute(BStreamFileToolkit& tk) override;
    TK_Status Interpret(BStreamFileToolkit& tk, int key, int variant = 0) override;
    using BBaseOpcodeHandler::Interpret;
    // Frees the pixels; width and height -1, format 255.
    void Reset() override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    // Replaces the pixel array by one of size bytes, copied from bytes when given; false
    // when size is negative or memory runs out (the handler then has no pixels).
    bool SetBytes(int size, const unsigned char* bytes = nullptr);
    const unsigned char* GetBytes() const { return m_bytes; }
    int GetBytesSize() const { return m_bytes_size; }
    // Bytes per pixel of a format, 0 for an unknown one.
    static int bytes_per_pixel(int format);

    unsigned char Format = 255;  // 0 RGB, 1 RGBA
    int Size[2] = {-1, -1};      // width, height: 1..256

private:
    unsigned char* m_bytes = nullptr;  // owned
    int m_bytes_size = 0;
};
