/*
 * Serializes two records, textures and thumbnails, as resumable stage machines. Each Read or Write
 * advances m_stage and returns early when the toolkit runs short, then resumes at the same stage
 * on the next call. A texture goes out as its name and its image, each behind a length that is one
 * byte, or a 255 marker and a full int. Then come a 16-bit flag word, an optional high flag word,
 * and only the fields whose flag bits are set, in a fixed order that Read mirrors stage for stage.
 * A thumbnail is a format byte, two size bytes and the raw pixels. Both records switch to their
 * HSX variants when the toolkit is in HSX mode.
 */
#include "dwf/mirrax/TextureRecords.h"

#include <cstring>
#include <new>

#include "dwf/mirrax/ArrayReading.h"
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/RecordSupport.h"

namespace {

// Shorthand so the stage code can compare StreamStatus results against Ok.
constexpr StreamStatus Ok = StreamStatus::Ok;
using tk_record::read_growing;

}  // namespace

// ---------------------------------------------------------------------------------------
// TK_Texture

TK_Texture::TK_Texture() : BBaseOpcodeHandler(TKE_Texture) {
    // Reset gives the lengths, flags and parameters their starting values.
    Reset();
}

TK_Texture::~TK_Texture() {
    // Name, Image and Texture_Transform are owned arrays released here. Reset frees only the
    // transform.
    delete[] Name;
    delete[] Image;
    delete[] Texture_Transform;
}

// Zeroes the lengths, flags and parameters and frees the transform, but keeps the Name and Image
// buffers. Their old text can therefore outlive a Reset, and code that inspects them must go by
// Name_Length and Image_Length.
void TK_Texture::Reset() {
    Name_Length = 0;
    Image_Length = 0;
    delete[] Texture_Transform;
    Texture_Transform = nullptr;
    m_transform_length = 0;
    Flags = 0;
    Texture_Param_Source = Texture_Tiling = Texture_Interpolation = Texture_Decimation = 0;
    Texture_Red_Mapping = Texture_Green_Mapping = Texture_Blue_Mapping = 0;
    Texture_Alpha_Mapping = Texture_Parameter_Function = Texture_Layout = 0;
    Texture_Value_Scale[0] = Texture_Value_Scale[1] = 0.0f;
    Apply_Mode = 0;
    Texture_Param_Offset = 0;
    BBaseOpcodeHandler::Reset();
}

bool TK_Texture::SetName(const char* name) {
    return tk_record::copy_text(Name_Length, Name, name, 0x7FFFFFFF);
}
bool TK_Texture::SetImage(const char* image) {
    return tk_record::copy_text(Image_Length, Image, image, 0x7FFFFFFF);
}
bool TK_Texture::SetTransform(const char* transform) {
    // The transform's length is not kept here, so this count is thrown away. Write measures the
    // text again with strlen.
    int unused = 0;
    return tk_record::copy_text(unused, Texture_Transform, transform, 0x7FFFFFFF);
}
bool TK_Texture::SetNameLength(int length) {
    return tk_record::replace_text(Name_Length, Name, length);
}
bool TK_Texture::SetImageLength(int length) {
    return tk_record::replace_text(Image_Length, Image, length);
}
bool TK_Texture::SetTransformLength(int length) {
    int unused = 0;
    return tk_record::replace_text(unused, Texture_Transform, length);
}

// Example: Flags 0x18001 has bits above 0x7FFF, so the required version is raised to 1165. With a
// target of 1100 the written flags become 0x0001, which drops the high bits and every field they
// guard. A target of 1165 or later keeps all of them.
unsigned int TK_Texture::written_flags(BStreamFileToolkit& tk) {
    unsigned int flags = Flags;
    if (flags & ~0x7FFFu) raise_required_version(1165);
    // Older readers know neither the extended half nor apply mode and parameter offset.
    if (tk.GetTargetVersion() < 1165) flags &= 0x7FFF;
    return flags;
}

// Lengths up to 254 take one byte. Since 255 is the marker, 300 goes out as 255 then the int 300,
// and 255 itself also needs the long form. If a call runs out of room after the marker, m_progress
// lets the next call resume with just the int.
StreamStatus TK_Texture::put_length(BStreamFileToolkit& tk, int length) {
    StreamStatus status;
    if (m_progress == 0) {
        if (length <= 254) return PutData(tk, (unsigned char)length);
        if ((status = PutData(tk, (unsigned char)255)) != Ok) return status;
        m_progress = 1;  // the marker byte is out; only the long length remains
    }
    if ((status = PutData(tk, length)) != Ok) return status;
    m_progress = 0;
    return Ok;
}

// Mirrors put_length: a byte other than 255 is the length itself, and 255 means the int that
// follows is the length. m_progress must return to 0 once the length is complete, because Read
// reuses it for read_growing.
StreamStatus TK_Texture::get_length(BStreamFileToolkit& tk, int& length) {
    StreamStatus status;
    if (m_progress == 0) {
        unsigned char byte = 0;
        if ((status = GetData(tk, byte)) != Ok) return status;
        if (byte != 255) {
            length = byte;
            return Ok;
        }
        m_progress = 1;  // the marker byte is in; only the long length remains
    }
    if ((status = GetData(tk, length)) != Ok) return status;
    m_progress = 0;
    return Ok;
}

// Each stage writes one item and advances m_stage before falling through, so a call that returns
// early resumes at the item that failed. The flags are recomputed from Flags and the target
// version on every call, and they decide which later stages write anything.
TK_Status TK_Texture::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    const unsigned int flags = written_flags(tk);
    switch (m_stage) {
        case 0:
            // A texture that names only its own image needs no definition. The buffers
            // may hold stale text after Reset, so compare by the lengths.
            if (Flags == 0 && Name_Length == Image_Length &&
                (Name_Length == 0 || std::memcmp(Name, Image, (size_t)Name_Length) == 0))
                return Ok;
            // A negative length, or a positive length with no buffer behind it, cannot be written.
            if (Name_Length < 0 || Image_Length < 0 || (Name_Length > 0 && !Name) ||
                (Image_Length > 0 && !Image))
                return tk.Error();
            // Measured from the text here rather than taken from the setters. It is held in
            // m_transform_length so that stages 18 and 19 write the same count on resumed calls.
            m_transform_length = Texture_Transform ? (int)std::strlen(Texture_Transform) : 0;
            if ((flags & Transform) && m_transform_length > Max_Transform)
                return tk.Error("texture transform does not fit its one-byte length");
            // Nothing goes out until the checks above pass, so a refused texture leaves no bytes.
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = put_length(tk, Name_Length)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if ((status = PutData(tk, Name, Name_Length)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            if ((status = put_length(tk, Image_Length)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 4:
            if ((status = PutData(tk, Image, Image_Length)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 5:
            // The low half always goes out. Stage 6 adds the high half only when the written flags
            // carry Extended.
            if ((status = PutData(tk, (unsigned short)(flags & 0xFFFF))) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 6:
            if ((flags & Extended) && (status = PutData(tk, (unsigned short)(flags >> 16))) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 7:
            if ((flags & Param_Source) && (status = PutData(tk, Texture_Param_Source)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 8:
            if ((flags & Tiling) && (status = PutData(tk, Texture_Tiling)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 9:
            if ((flags & Interpolation) && (status = PutData(tk, Texture_Interpolation)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 10:
            if (flags & Decimation) {
                // Decimation 7 is unknown before 1410; 3 is its nearest older value.
                unsigned char decimation = Texture_Decimation;
                // Example: with a target of 1400, decimation 7 is written as 3, and Read later
                // gives back 3.
                if (tk.GetTargetVersion() < 1410 && decimation == 7) decimation = 3;
                if ((status = PutData(tk, decimation)) != Ok) return status;
            }
            m_stage++;
            [[fallthrough]];
        case 11:
            if ((flags & Red_Mapping) && (status = PutData(tk, Texture_Red_Mapping)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 12:
            if ((flags & Green_Mapping) && (status = PutData(tk, Texture_Green_Mapping)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 13:
            if ((flags & Blue_Mapping) && (status = PutData(tk, Texture_Blue_Mapping)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 14:
            if ((flags & Alpha_Mapping) && (status = PutData(tk, Texture_Alpha_Mapping)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 15:
            if ((flags & Param_Function) &&
                (status = PutData(tk, Texture_Parameter_Function)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 16:
            if ((flags & Layout) && (status = PutData(tk, Texture_Layout)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 17:
            if ((flags & Value_Scale) && (status = PutData(tk, Texture_Value_Scale, 2)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 18:
            // The length takes one byte, which is why stage 0 checks Max_Transform. The text
            // follows without a terminator, since strlen does not count it.
            if ((flags & Transform) &&
                (status = PutData(tk, (unsigned char)m_transform_length)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 19:
            if ((flags & Transform) &&
                (status = PutData(tk, Texture_Transform, m_transform_length)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 20:
            // Apply_Mode goes out when either Modulate or Decal is set, and Read tests the same
            // pair of bits.
            if ((flags & (Modulate | Decal)) && (status = PutData(tk, Apply_Mode)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 21:
            if ((flags & Param_Offset) && (status = PutData(tk, Texture_Param_Offset)) != Ok)
                return status;
            // A stage of -1 marks the record as complete.
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// Stage numbers run one lower than Write's, because Write's stage 0 emits the opcode and Read
// starts after it. Each stage consumes what the matching Write stage produced, gated by the Flags
// read so far.
TK_Status TK_Texture::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0: {
            int length = 0;
            if ((status = get_length(tk, length)) != Ok) return status;
            // A count that the check refuses ends the read before any buffer is touched.
            if ((status = check_stream_count(tk, length, "bad TK_Texture name length")) != Ok)
                return status;
            // The buffer grows with the characters that arrive, never from the length alone.
            delete[] Name;
            // The old buffer is dropped and its held count zeroed so that read_growing starts
            // afresh. Name_Length tells it how many characters to expect.
            Name = nullptr;
            m_name_held = 0;
            Name_Length = length;
            m_stage++;
        }
            [[fallthrough]];
        case 1:
            // read_growing keeps its place in m_progress between calls. Resetting it afterwards
            // lets get_length in stage 2 start again at the marker byte.
            if ((status = read_growing(*this, tk, Name, m_name_held, m_progress, Name_Length, 1)) != Ok)
                return status;
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 2: {
            int length = 0;
            if ((status = get_length(tk, length)) != Ok) return status;
            if ((status = check_stream_count(tk, length, "bad TK_Texture image length")) != Ok)
                return status;
            delete[] Image;
            Image = nullptr;
            m_image_held = 0;
            Image_Length = length;
            m_stage++;
        }
            [[fallthrough]];
        case 3:
            if ((status = read_growing(*this, tk, Image, m_image_held, m_progress, Image_Length, 1)) != Ok)
                return status;
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 4: {
            unsigned short low = 0;
            if ((status = GetData(tk, low)) != Ok) return status;
            // Flags is replaced rather than merged, so no bits from a previous record survive. The
            // next stage ORs in the high half.
            Flags = low;
            m_stage++;
        }
            [[fallthrough]];
        case 5:
            if (Flags & Extended) {
                unsigned short high = 0;
                if ((status = GetData(tk, high)) != Ok) return status;
                Flags |= (unsigned int)high << 16;
            }
            m_stage++;
            [[fallthrough]];
        case 6:
            if ((Flags & Param_Source) && (status = GetData(tk, Texture_Param_Source)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 7:
            if ((Flags & Tiling) && (status = GetData(tk, Texture_Tiling)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 8:
            if ((Flags & Interpolation) && (status = GetData(tk, Texture_Interpolation)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 9:
            // Decimation arrives as written, so a 3 that an older target wrote in place of 7 stays
            // 3.
            if ((Flags & Decimation) && (status = GetData(tk, Texture_Decimation)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 10:
            if ((Flags & Red_Mapping) && (status = GetData(tk, Texture_Red_Mapping)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 11:
            if ((Flags & Green_Mapping) && (status = GetData(tk, Texture_Green_Mapping)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 12:
            if ((Flags & Blue_Mapping) && (status = GetData(tk, Texture_Blue_Mapping)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 13:
            if ((Flags & Alpha_Mapping) && (status = GetData(tk, Texture_Alpha_Mapping)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 14:
            if ((Flags & Param_Function) &&
                (status = GetData(tk, Texture_Parameter_Function)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 15:
            if ((Flags & Layout) && (status = GetData(tk, Texture_Layout)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 16:
            if ((Flags & Value_Scale) && (status = GetData(tk, Texture_Value_Scale, 2)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 17:
            if (Flags & Transform) {
                unsigned char length = 0;
                if ((status = GetData(tk, length)) != Ok) return status;
                // The one-byte length caps the transform at 255 characters, and the buffer is set
                // up before any text arrives. m_transform_length carries the count into stage 18
                // on resumed calls.
                if (!SetTransformLength(length))
                    return tk.Error("memory allocation failed in TK_Texture::Read");
                m_transform_length = length;
            }
            m_stage++;
            [[fallthrough]];
        case 18:
            if ((Flags & Transform) &&
                (status = GetData(tk, Texture_Transform, m_transform_length)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 19:
            if ((Flags & (Modulate | Decal)) && (status = GetData(tk, Apply_Mode)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 20:
            if ((Flags & Param_Offset) && (status = GetData(tk, Texture_Param_Offset)) != Ok)
                return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// Produces a fresh handler in its default state; none of this handler's data is copied.
TK_Status TK_Texture::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    *handler = new (std::nothrow) TK_Texture();
    if (!*handler) return tk.Error("memory allocation inTK_Texture::clone failed");
    return Ok;
}

// ---------------------------------------------------------------------------------------
// TK_Thumbnail

TK_Thumbnail::TK_Thumbnail() : BBaseOpcodeHandler(TKE_Thumbnail) {}

TK_Thumbnail::~TK_Thumbnail() {
    delete[] m_bytes;
}

// Format 0 has 3 bytes per pixel and format 1 has 4. Any other format gives 0, which Read and
// Write treat as invalid.
int TK_Thumbnail::bytes_per_pixel(int format) {
    switch (format) {
        case 0:
            return 3;
        case 1:
            return 4;
        default:
            return 0;
    }
}

// Format 255 and sizes of -1 fail Write's checks until real values are set.
void TK_Thumbnail::Reset() {
    delete[] m_bytes;
    m_bytes = nullptr;
    m_bytes_size = 0;
    Size[0] = Size[1] = -1;
    Format = 255;
    BBaseOpcodeHandler::Reset();
}

// The old buffer goes first, so a failed call leaves no buffer at all. One extra byte past size is
// allocated and the whole buffer starts zeroed, so a null source or a zero size leaves only zeros.
bool TK_Thumbnail::SetBytes(int size, const unsigned char* bytes) {
    delete[] m_bytes;
    m_bytes = nullptr;
    m_bytes_size = 0;
    if (size < 0) return false;
    m_bytes = new (std::nothrow) unsigned char[(size_t)size + 1]();
    if (!m_bytes) return false;
    if (bytes && size) std::memcpy(m_bytes, bytes, (size_t)size);
    m_bytes_size = size;
    return true;
}

// Accepting a thumbnail does nothing beyond reading it.
TK_Status TK_Thumbnail::Execute(BStreamFileToolkit&) {
    return Ok;
}

TK_Status TK_Thumbnail::Interpret(BStreamFileToolkit&, int, int) {
    return Ok;
}

TK_Status TK_Thumbnail::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    // Counted only for sizes the checks below let through: others could overflow.
    const bool sized = Size[0] > 0 && Size[0] <= 256 && Size[1] > 0 && Size[1] <= 256;
    // Example: format 1 at 256 by 256 gives 4*256*256 = 262144 bytes. No valid size gives more, so
    // the int cast in stage 3 holds.
    const long long pixels = sized ? (long long)bytes_per_pixel(Format) * Size[0] * Size[1] : 0;
    switch (m_stage) {
        case 0:
            // All checks come before the opcode, so a refused thumbnail leaves no bytes.
            if (bytes_per_pixel(Format) == 0) return tk.Error("invalid thumbnail format");
            if (Size[0] <= 0 || Size[0] > 256 || Size[1] <= 0 || Size[1] > 256)
                return tk.Error("invalid thumbnail size");
            // The buffer may be longer than needed; only the first pixels bytes are written.
            if (!m_bytes || m_bytes_size < pixels)
                return tk.Error("thumbnail pixels missing or too short");
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, Format)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2: {
            // 256 does not fit a byte and goes out as 0.
            unsigned char size[2] = {(unsigned char)(Size[0] & 0xFF),
                                     (unsigned char)(Size[1] & 0xFF)};
            // Example: a width of 256 and a height of 100 go out as bytes 0 and 100, and Read
            // turns the 0 back into 256.
            if ((status = PutData(tk, size, 2)) != Ok) return status;
            m_stage++;
        }
            [[fallthrough]];
        case 3:
            if ((status = PutData(tk, m_bytes, (int)pixels)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// Mirrors Write after the opcode, rejecting an unknown format before any size is read.
TK_Status TK_Thumbnail::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = GetData(tk, Format)) != Ok) return status;
            if (bytes_per_pixel(Format) == 0) return tk.Error("invalid thumbnail format");
            m_stage++;
            [[fallthrough]];
        case 1: {
            unsigned char size[2] = {};
            if ((status = GetData(tk, size, 2)) != Ok) return status;
            // A zero byte means 256, because a size of 0 is never written. Sizes 1 to 255 read as
            // themselves.
            Size[0] = size[0] ? size[0] : 256;
            Size[1] = size[1] ? size[1] : 256;
            // The size is at most 4*256*256 = 262144 bytes, so the product cannot overflow.
            // Calling SetBytes with only a size leaves a zeroed buffer for the pixels to land in.
            if (!SetBytes(bytes_per_pixel(Format) * Size[0] * Size[1]))
                return tk.Error("memory allocation failed in TK_Thumbnail::Read");
            m_stage++;
        }
            [[fallthrough]];
        case 2:
            // m_bytes_size, set by SetBytes, gives the same byte count on resumed calls.
            if ((status = GetData(tk, m_bytes, m_bytes_size)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Thumbnail::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    *handler = new (std::nothrow) TK_Thumbnail();
    // Like the texture's clone, the new handler starts in its default state, with no format, size
    // or pixels copied.
    if (!*handler) return tk.Error("memory allocation inTK_Thumbnail::clone failed");
    return Ok;
}
