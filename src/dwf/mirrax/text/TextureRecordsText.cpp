// Text form of the texture and thumbnail records.
#include <cstring>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/TextureRecords.h"
#include "dwf/mirrax/text/HSXText.h"

namespace {

constexpr StreamStatus Ok = StreamStatus::Ok;

// A one-byte code written as one raw byte between the quotes.
StreamStatus character(BBaseOpcodeHandler& h, BStreamFileToolkit& tk, bool writing, const char* tag,
                       unsigned char& code) {
    // The byte is handed over as a char buffer of length 1. The same call writes it, or reads one
    // byte back into code, depending on writing.
    return hsx::text(h, tk, writing, tag, reinterpret_cast<char*>(&code), 1);
}

}  // namespace

// ---------------------------------------------------------------- TK_Texture

// Lines: 1, 2 name length (255 then the full length above 254); 3 name; 4, 5 image length;
// 6 image; 7 flags; 8 extended flags; 9 to 18 the codes; 19 value scale; 20 transform length;
// 21 transform; 22 apply mode; 23 parameter offset.
TK_Status TK_Texture::WriteHSX(BStreamFileToolkit& tk) {
    // The optional lines below test flags as written_flags gives them for this toolkit. The skip
    // test on the first call looks at Flags itself.
    const unsigned int flags = written_flags(tk);
    // Name and image are equal when they have the same length and the same bytes, or are both
    // empty. For example, name "wood" with image "wood" and Flags 0 writes nothing and returns Ok
    // on the first call.
    if (m_stage == 0) {
        // A texture that names only its own image needs no definition.
        if (Flags == 0 && Name_Length == Image_Length &&
            (Name_Length == 0 || std::memcmp(Name, Image, (size_t)Name_Length) == 0))
            return Ok;
        // Lengths and pointers are checked before any line goes out, so a rejected texture writes
        // nothing.
        if (Name_Length < 0 || Image_Length < 0 || (Name_Length > 0 && !Name) || (Image_Length > 0 && !Image))
            return tk.Error();
        m_transform_length = Texture_Transform ? (int)std::strlen(Texture_Transform) : 0;
        // The transform's length travels as 8 bits: a longer name would not read back.
        if ((flags & Transform) && m_transform_length > Max_Transform)
            return tk.Error("texture transform does not fit its one-byte length");
    }
    return hsx::element(*this, tk, m_stage, true, 23, [&](int n) -> StreamStatus {
        switch (n) {
            case 1:
                return WriteTaggedValue(tk, "Name_Length", Name_Length > 254 ? 255 : Name_Length);
            case 2:
                return Name_Length > 254 ? WriteTaggedValue(tk, "Name_Length", Name_Length) : Ok;
            case 3:
                return WriteTaggedValue(tk, "Name", static_cast<const char*>(Name), Name_Length);
            case 4:
                return WriteTaggedValue(tk, "Image_Length", Image_Length > 254 ? 255 : Image_Length);
            case 5:
                return Image_Length > 254 ? WriteTaggedValue(tk, "Image_Length", Image_Length) : Ok;
            case 6:
                return WriteTaggedValue(tk, "Image", static_cast<const char*>(Image), Image_Length);
            case 7:
                return WriteTaggedHex(tk, "Flags", flags & 0xFFFF);
            case 8:
                return (flags & Extended) ? WriteTaggedValue(tk, "Texture_Extended", static_cast<unsigned short>(flags >> 16))
                                          : Ok;
            case 9:
                return (flags & Param_Source) ? WriteTaggedValue(tk, "Texture_Param_Source", Texture_Param_Source) : Ok;
            case 10:
                // Each code goes out only when its flag bit is set, as one raw byte through
                // character(). The order is the same one the reader tests them in.
                return (flags & Tiling) ? character(*this, tk, true, "Texture_Tiling", Texture_Tiling) : Ok;
            case 11:
                return (flags & Interpolation) ? WriteTaggedValue(tk, "Texture_Interpolation", Texture_Interpolation)
                                               : Ok;
            case 12:
                return (flags & Decimation) ? character(*this, tk, true, "Texture_Decimation", Texture_Decimation) : Ok;
            case 13:
                return (flags & Red_Mapping) ? character(*this, tk, true, "Texture_Red_Mapping", Texture_Red_Mapping) : Ok;
            case 14:
                return (flags & Green_Mapping) ? character(*this, tk, true, "Texture_Green_Mapping", Texture_Green_Mapping)
                                               : Ok;
            case 15:
                return (flags & Blue_Mapping) ? character(*this, tk, true, "Texture_Blue_Mapping", Texture_Blue_Mapping)
                                              : Ok;
            case 16:
                return (flags & Alpha_Mapping) ? character(*this, tk, true, "Texture_Alpha_Mapping", Texture_Alpha_Mapping)
                                               : Ok;
            case 17:
                return (flags & Param_Function)
                           ? character(*this, tk, true, "Texture_Parameter_Function", Texture_Parameter_Function)
                           : Ok;
            case 18:
                return (flags & Layout) ? character(*this, tk, true, "Texture_Layout", Texture_Layout) : Ok;
            case 19:
                return (flags & Value_Scale)
                           ? WriteTaggedValue(tk, "Texture_Value_Scale", static_cast<const float*>(Texture_Value_Scale), 2)
                           : Ok;
            case 20:
                // Masking with 0xFF loses nothing, because the first call already rejected
                // transform lengths above Max_Transform.
                return (flags & Transform) ? WriteTaggedValue(tk, "Length", m_transform_length & 0xFF) : Ok;
            case 21:
                return (flags & Transform) ? WriteTaggedValue(tk, "Texture_Transform",
                                                              static_cast<const char*>(Texture_Transform),
                                                              m_transform_length)
                                           : Ok;
            case 22:
                // Apply_Mode is written when either Modulate or Decal is set.
                return (flags & (Modulate | Decal)) ? character(*this, tk, true, "Apply_Mode", Apply_Mode) : Ok;
            default:
                return (flags & Param_Offset) ? character(*this, tk, true, "Texture_Param_Offset", Texture_Param_Offset)
                                              : Ok;
        }
    });
}

TK_Status TK_Texture::ReadHSX(BStreamFileToolkit& tk) {
    // A first length of 255 announces a second line with the full length.
    auto length = [&](const char* tag, bool second, bool (TK_Texture::*set)(int)) -> StreamStatus {
        // m_text_ints[1] holds the first length read, so the second line is read only when that
        // value was 255. Name and image share this slot, which works because the image's first
        // line comes after the name's second.
        if (second && m_text_ints[1] != 255) return Ok;
        StreamStatus status = ReadTaggedValue(tk, tag, m_int);
        if (status != Ok) return status;
        if (!second) m_text_ints[1] = m_int;
        // A first value of 255 defers allocation to the second line. Any other first value, or the
        // second line's value, is checked and passed to the setter to size Name or Image.
        if (!second && m_int == 255) return Ok;
        if ((status = check_stream_count(tk, m_int, "bad Texture name length")) != Ok) return status;
        return (this->*set)(m_int) ? Ok : tk.Error("memory allocation failed in TK_Texture::Read");
    };
    // Each line here mirrors the writer's line with the same number, and Flags decides which
    // optional lines are present.
    return hsx::element(*this, tk, m_stage, false, 23, [&](int n) -> StreamStatus {
        StreamStatus status;
        switch (n) {
            case 1:
                return length("Name_Length", false, &TK_Texture::SetNameLength);
            case 2:
                return length("Name_Length", true, &TK_Texture::SetNameLength);
            case 3:
                return ReadTaggedValue(tk, "Name", Name, Name_Length);
            case 4:
                return length("Image_Length", false, &TK_Texture::SetImageLength);
            case 5:
                return length("Image_Length", true, &TK_Texture::SetImageLength);
            case 6:
                return ReadTaggedValue(tk, "Image", Image, Image_Length);
            case 7:
                return ReadTaggedHex(tk, "Flags", Flags);
            case 8:
                if (!(Flags & Extended)) return Ok;
                if ((status = ReadTaggedValue(tk, "Texture_Extended", m_int)) != Ok) return status;
                // The value is masked to 16 bits and shifted into the upper half of Flags, undoing
                // the writer's flags >> 16.
                Flags |= (static_cast<unsigned int>(m_int) & 0xFFFF) << 16;
                return Ok;
            case 9:
                return (Flags & Param_Source) ? ReadTaggedValue(tk, "Texture_Param_Source", Texture_Param_Source) : Ok;
            case 10:
                return (Flags & Tiling) ? character(*this, tk, false, "Texture_Tiling", Texture_Tiling) : Ok;
            case 11:
                return (Flags & Interpolation) ? ReadTaggedValue(tk, "Texture_Interpolation", Texture_Interpolation) : Ok;
            case 12:
                return (Flags & Decimation) ? character(*this, tk, false, "Texture_Decimation", Texture_Decimation) : Ok;
            case 13:
                return (Flags & Red_Mapping) ? character(*this, tk, false, "Texture_Red_Mapping", Texture_Red_Mapping) : Ok;
            case 14:
                return (Flags & Green_Mapping) ? character(*this, tk, false, "Texture_Green_Mapping", Texture_Green_Mapping)
                                               : Ok;
            case 15:
                return (Flags & Blue_Mapping) ? character(*this, tk, false, "Texture_Blue_Mapping", Texture_Blue_Mapping)
                                              : Ok;
            case 16:
                return (Flags & Alpha_Mapping) ? character(*this, tk, false, "Texture_Alpha_Mapping", Texture_Alpha_Mapping)
                                               : Ok;
            case 17:
                return (Flags & Param_Function)
                           ? character(*this, tk, false, "Texture_Parameter_Function", Texture_Parameter_Function)
                           : Ok;
            case 18:
                return (Flags & Layout) ? character(*this, tk, false, "Texture_Layout", Texture_Layout) : Ok;
            case 19:
                return (Flags & Value_Scale) ? ReadTaggedValue(tk, "Texture_Value_Scale", Texture_Value_Scale, 2) : Ok;
            case 20:
                if (!(Flags & Transform)) return Ok;
                if ((status = ReadTaggedValue(tk, "Length", m_int)) != Ok) return status;
                // The count is capped at Max_Transform, the same limit the writer enforces for its
                // one-byte length.
                if ((status = check_stream_count(tk, m_int, "bad Texture transform length", Max_Transform)) != Ok)
                    return status;
                if (!SetTransformLength(m_int)) return tk.Error("memory allocation failed in TK_Texture::Read");
                m_transform_length = m_int;
                return Ok;
            case 21:
                return (Flags & Transform) ? ReadTaggedValue(tk, "Texture_Transform", Texture_Transform, m_transform_length)
                                           : Ok;
            case 22:
                return (Flags & (Modulate | Decal)) ? character(*this, tk, false, "Apply_Mode", Apply_Mode) : Ok;
            default:
                return (Flags & Param_Offset) ? character(*this, tk, false, "Texture_Param_Offset", Texture_Param_Offset)
                                              : Ok;
        }
    });
}

// ---------------------------------------------------------------- TK_Thumbnail

TK_Status TK_Thumbnail::WriteHSX(BStreamFileToolkit& tk) {
    // Counted only for sizes the checks below let through: others could overflow.
    const bool sized = Size[0] > 0 && Size[0] <= 256 && Size[1] > 0 && Size[1] <= 256;
    // pixels is bytes per pixel times width times height: a format of 3 bytes per pixel at 2 by 2
    // gives 12 bytes. It stays 0 for sizes outside 1 to 256, which the first call rejects anyway.
    const long long pixels = sized ? (long long)bytes_per_pixel(Format) * Size[0] * Size[1] : 0;
    if (m_stage == 0) {
        // A format whose bytes_per_pixel is 0 is not one of the known ones. These three checks run
        // only on the first call.
        if (bytes_per_pixel(Format) == 0) return tk.Error("invalid thumbnail format");
        if (Size[0] <= 0 || Size[0] > 256 || Size[1] <= 0 || Size[1] > 256) return tk.Error("invalid thumbnail size");
        if (!m_bytes || m_bytes_size < pixels) return tk.Error("thumbnail pixels missing or too short");
    }
    return hsx::element(*this, tk, m_stage, true, 3, [&](int n) {
        switch (n) {
            case 1:
                return WriteTaggedValue(tk, "Format", Format);
            case 2: {
                // 256 does not fit a byte and goes out as 00.
                const unsigned char size[2] = {(unsigned char)(Size[0] & 0xFF), (unsigned char)(Size[1] & 0xFF)};
                return WriteTaggedHexBytes(tk, "Size", size, 2);
            }
            default:
                return WriteTaggedValue(tk, "ThumbNail_Bytes_Per_Pixel", reinterpret_cast<const char*>(m_bytes),
                                        static_cast<int>(pixels));
        }
    });
}

TK_Status TK_Thumbnail::ReadHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, false, 3, [&](int n) {
        StreamStatus status;
        switch (n) {
            case 1:
                if ((status = ReadTaggedValue(tk, "Format", Format)) != Ok) return status;
                // The pixel buffer is sized from the format: only the two known ones are taken.
                return bytes_per_pixel(Format) != 0 ? Ok : tk.Error("invalid thumbnail format");
            case 2: {
                // m_text_ints serves as a two-byte scratch area for the Size line.
                unsigned char* size = reinterpret_cast<unsigned char*>(m_text_ints);
                if ((status = ReadTaggedHexBytes(tk, "Size", size, 2)) != Ok) return status;
                // A 00 byte is read as 256, undoing the writer's truncation; any other byte is the
                // size itself.
                Size[0] = size[0] ? size[0] : 256;
                Size[1] = size[1] ? size[1] : 256;
                if (!SetBytes(bytes_per_pixel(Format) * Size[0] * Size[1]))
                    return tk.Error("memory allocation failed in TK_Thumbnail::Read");
                return Ok;
            }
            default:
                return ReadTaggedValue(tk, "ThumbNail_Bytes_Per_Pixel", reinterpret_cast<char*>(m_bytes), m_bytes_size);
        }
    });
}
