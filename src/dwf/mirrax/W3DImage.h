#pragma once
// The W3D_Image record (0xE0): the name and size of a texture image.
#include "dwf/mirrax/BOpcodeHandler.h"

// Names a texture image and gives its width, height and pixel depth. The name travels
// behind a one-byte length, so names longer than 255 bytes cannot be written.
class W3D_Image : public BBaseOpcodeHandler {
public:
    // Longest name the one-byte length field carries.
    static constexpr int Max_Name_Length = 255;

    W3D_Image() : BBaseOpcodeHandler(TKE_W3D_Image) {}
    ~W3D_Image() override;

    StreamStatus Read(BStreamFileToolkit& tk) override;
    // Refuses (Error, no bytes) a name longer than 255 bytes.
    StreamStatus Write(BStreamFileToolkit& tk) override;
    void Reset() override;

    // Copies the name; null frees it.
    void SetName(const char* name);
    // A fresh buffer for a name of length characters, ended by NUL (for reading).
    void SetNameLength(int length);
    const char* GetName() const { return m_name; }
    int GetNameLength() const { return m_name_length; }
    void SetSize(int width, int height) { m_width = width; m_height = height; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    void SetBitsPerPixel(unsigned char bits) { m_bpp = bits; }
    unsigned char GetBitsPerPixel() const { return m_bpp; }

    StreamStatus ReadHSX(BStreamFileToolkit& tk);
    StreamStatus WriteHSX(BStreamFileToolkit& tk);

protected:
    char* m_name = nullptr;
    int m_name_length = 0;
    int m_width = 0;
    int m_height = 0;
    unsigned char m_bpp = 0;
};
