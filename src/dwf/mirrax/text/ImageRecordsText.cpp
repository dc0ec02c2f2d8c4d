// Text form of the image record. Pixels travel as hex byte lists; an image that would be
// compressed goes out raw, since the compression step does nothing in text mode.
#include <algorithm>
#include <cstring>
#include <new>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/ImageRecords.h"
#include "dwf/mirrax/text/HSXText.h"

namespace {
constexpr StreamStatus Ok = StreamStatus::Ok;
// The explicit-size lines raise the output's required version to this value.
constexpr int Explicit_Size_Version = 1001;
}  // namespace

// Lines: 1 position; 2 format and options; 3 name length; 4 name; 5 size; 6 compression;
// 7 reference length or used work area; 8 data; 9 alpha format; 10 alpha length; 11 alpha
// data; 12 explicit size; 13 explicit units.
TK_Status TK_Image::WriteHSX(BStreamFileToolkit& tk) {
    // Validation and the format byte are done only at stage 0, so a resumed write skips them and
    // reuses m_format_byte.
    if (m_stage == 0) {
        if (m_format == Format_Unset || bytes_per_pixel(m_format) == 0)
            return tk.Error("bad (perhaps uninitialized) image format");
        // A negative pixel count from the format and Size is refused before anything is written.
        const long long needed = pixel_bytes();
        if (needed < 0) return tk.Error("bad image size");
        if (Name_Length < 0 || Name_Length > Max_Name || (Name_Length > 0 && !Name))
            return tk.Error("image name does not fit its one-byte length");
        if (Compression == Compression_Reference &&
            (m_reference_length < 0 || (m_reference_length > 0 && !m_reference)))
            return tk.Error("bad image reference");
        // Data already coded in the requested compression is sent from work area 0, so raw pixels
        // are not required for it.
        const bool precoded = Compression != Compression_None && Compression == m_data_compression;
        if (Compression != Compression_Reference && !precoded && needed > 0 && (!m_bytes || m_bytes_size < needed))
            return tk.Error("image pixels missing or too short");
        m_format_byte = (unsigned char)((m_format & 0x0F) | (Format_Options & 0xF0));
        if (Name_Length > 0)
            m_format_byte |= Name_Option;
        else
            m_format_byte &= (unsigned char)~Name_Option;
        if (tk.GetTargetVersion() <= 1000) m_format_byte &= (unsigned char)~Explicit_Size_Option;
    }
    // All 13 lines are written, then the toolkit tags the pending keys if this handler needs a
    // tag.
    return hsx::tagged_element(*this, tk, m_stage, true, 13, [&](int n) -> StreamStatus {
        switch (n) {
            case 1:
                return WriteTaggedValue(tk, "Position", static_cast<const float*>(Position), 3);
            case 2:
                return WriteTaggedHex(tk, "Format_Options", static_cast<unsigned int>(m_format_byte));
            case 3:
                return Name_Length > 0 ? WriteTaggedValue(tk, "Name_Length", Name_Length) : Ok;
            case 4:
                return Name_Length > 0 ? WriteTaggedValue(tk, "Name", static_cast<const char*>(Name), Name_Length) : Ok;
            case 5:
                return WriteTaggedValue(tk, "Size", static_cast<const int*>(Size), 2);
            case 6:
                // Text mode compresses nothing: such an image goes out as raw pixels.
                if (Compression != Compression_None && Compression != Compression_Reference &&
                    Compression != m_data_compression)
                    compress_image(tk, 0);
                // Compression is written after the call above, so the line carries whatever value
                // the call leaves in it.
                return WriteTaggedValue(tk, "Compression", Compression);
            case 7:
                if (Compression == Compression_Reference)
                    return WriteTaggedValue(tk, "Reference_Length_Or_Used_Work_Area", m_reference_length);
                if (Compression != Compression_None)
                    return WriteTaggedValue(tk, "Reference_Length_Or_Used_Work_Area",
                                            static_cast<unsigned int>(m_work_area[0].used));
                return Ok;
            case 8:
                if (Compression == Compression_Reference)
                    return WriteTaggedValue(tk, "Data", static_cast<const char*>(m_reference), m_reference_length);
                // Raw images send exactly pixel_bytes() bytes from m_bytes, which the stage-0
                // check guarantees are present.
                if (Compression == Compression_None)
                    return WriteTaggedHexBytes(tk, "Data", m_bytes, (int)pixel_bytes());
                return WriteTaggedHexBytes(tk, "Data", m_work_area[0].data, m_work_area[0].used);
            case 9:
                // The alpha lines go exactly where the reader expects them.
                if (!has_alpha_plane()) return Ok;
                // Format 0 means a one-byte constant plane. The reader maps format 0 back to a
                // length of 1 without an RLE length line.
                m_alpha_format = m_work_area[1].used == 1 ? 0 : 1;
                return WriteTaggedValue(tk, "Alpha_Format", static_cast<int>(m_alpha_format));
            case 10:
                // Only a run-length plane (format non-zero) sends its byte count.
                return has_alpha_plane() && m_alpha_format != 0
                           ? WriteTaggedValue(tk, "Alpha_RLE_Length", static_cast<unsigned int>(m_work_area[1].used))
                           : Ok;
            case 11:
                return has_alpha_plane() ? WriteTaggedHexBytes(tk, "Alpha_Data", m_work_area[1].data, m_work_area[1].used)
                                         : Ok;
            case 12:
                if (!(m_format_byte & Explicit_Size_Option)) return Ok;
                raise_required_version(Explicit_Size_Version);
                return WriteTaggedValue(tk, "Explicit_Size", static_cast<const float*>(Explicit_Size), 2);
            default:
                if (!(m_format_byte & Explicit_Size_Option)) return Ok;
                raise_required_version(Explicit_Size_Version);
                return WriteTaggedHexBytes(tk, "Explicit_Units", Explicit_Units, 2);
        }
    });
}

TK_Status TK_Image::ReadHSX(BStreamFileToolkit& tk) {
    // Reads a hex byte list of count items into a work area sized to it once the bytes are
    // in, so that a count with no bytes behind it costs nothing.
    const auto read_area_list = [&](const char* tag, int count, ImageWorkArea& area) -> StreamStatus {
        StreamStatus status = hsx::growing_list(*this, tk, tag, count, m_text_list_stage, m_text_list_ints,
                                                hsx::parse_hex_byte_value);
        if (status != Ok) return status;
        area.used = 0;
        // The area is sized only after growing_list has every byte, so a large count with no data
        // behind it allocates nothing.
        const bool made = area.Resize(count);
        if (made) {
            std::copy(m_text_list_ints.begin(), m_text_list_ints.end(), area.data);
            area.used = count;
        }
        std::vector<int>().swap(m_text_list_ints);
        return made ? Ok : tk.Error("memory allocation failed in TK_Image::Read");
    };
    return hsx::element(*this, tk, m_stage, false, 13, [&](int n) -> StreamStatus {
        StreamStatus status;
        switch (n) {
            case 1:
                return ReadTaggedValue(tk, "Position", Position, 3);
            case 2:
                if ((status = ReadTaggedHex(tk, "Format_Options", m_format_byte)) != Ok) return status;
                // The format byte is split as the writer built it: the format code in the low
                // nibble and the options in the high nibble.
                m_format = m_format_byte & 0x0F;
                Format_Options = m_format_byte & 0xF0;
                // The format decides the pixel size: codes without one are refused.
                return bytes_per_pixel(m_format) != 0 ? Ok : tk.Error("bad image format");
            case 3:
                if (!(m_format_byte & Name_Option)) return Ok;
                if ((status = ReadTaggedValue(tk, "Name_Length", m_int)) != Ok) return status;
                // The name length is bounded by Max_Name before SetNameLength sizes the buffer.
                if ((status = check_stream_count(tk, m_int, "bad image name length", Max_Name)) != Ok) return status;
                return SetNameLength(m_int) ? Ok : tk.Error("memory allocation failed in TK_Image::Read");
            case 4:
                return (m_format_byte & Name_Option) ? ReadTaggedValue(tk, "Name", Name, Name_Length) : Ok;
            case 5: {
                if ((status = ReadTaggedValue(tk, "Size", Size, 2)) != Ok) return status;
                const long long needed = pixel_bytes();
                if (needed < 0 || Size[0] < 0 || Size[1] < 0) return tk.Error("bad image size");
                // The pixel byte count is capped at Max_Pixels times 4.
                if ((status = check_stream_count(tk, needed, "bad image size", (unsigned long long)Max_Pixels * 4)) != Ok)
                    return status;
                // Nothing is sized from the header: pixels are made once their bytes (or the
                // coded data) have arrived, and an image by reference gets none.
                delete[] m_bytes;
                m_bytes = nullptr;
                m_bytes_size = 0;
                m_work_area[0].Free();
                m_work_area[1].Free();
                m_text_list_stage = 0;
                return Ok;
            }
            case 6:
                if ((status = ReadTaggedValue(tk, "Compression", Compression)) != Ok) return status;
                // Refused before any data is sized: the decoders know no other combination.
                return known_combination() ? Ok : tk.Error("Unexpected image compression/format combination");
            case 7:
                if (Compression == Compression_None) return Ok;
                if ((status = ReadTaggedValue(tk, "Reference_Length_Or_Used_Work_Area", m_int)) != Ok) return status;
                if (Compression == Compression_Reference) {
                    if ((status = check_stream_count(tk, m_int, "bad image data length")) != Ok) return status;
                    return SetReferenceLength(m_int) ? Ok : tk.Error("memory allocation failed in TK_Image::Read");
                }
                if ((status = check_stream_count(tk, m_int, "bad image data length",
                                                 (unsigned long long)data_length_bound())) != Ok)
                    return status;
                m_area_length[0] = m_int;
                m_text_list_stage = 0;
                return Ok;
            case 8:
                if (Compression == Compression_Reference)
                    // A name, not pixels: the placeholder is made only when a caller asks.
                    return ReadTaggedValue(tk, "Data", m_reference, m_reference_length);
                if (Compression == Compression_None) {
                    // Reads pixel_bytes() hex bytes into the int list before any pixel buffer
                    // exists.
                    status = hsx::growing_list(*this, tk, "Data", (int)pixel_bytes(), m_text_list_stage,
                                               m_text_list_ints, hsx::parse_hex_byte_value);
                    if (status != Ok) return status;
                    delete[] m_bytes;
                    // One spare byte is allocated beyond the pixels, but m_bytes_size records only
                    // pixel_bytes().
                    m_bytes = new (std::nothrow) unsigned char[(size_t)pixel_bytes() + 1];
                    m_bytes_size = m_bytes ? (int)pixel_bytes() : 0;
                    // Each int came from a hex byte parse and so lies in 0..255, which makes
                    // narrowing to unsigned char exact.
                    if (m_bytes) std::copy(m_text_list_ints.begin(), m_text_list_ints.end(), m_bytes);
                    std::vector<int>().swap(m_text_list_ints);
                    return m_bytes ? Ok : tk.Error("memory allocation failed in TK_Image::Read");
                }
                if ((status = read_area_list("Data", m_area_length[0], m_work_area[0])) != Ok) return status;
                // An image with an alpha plane is decoded once the plane is in too.
                return has_alpha_plane() ? Ok : decompress_image(tk, 0);
            case 9:
                if (!has_alpha_plane()) return Ok;
                if ((status = ReadTaggedValue(tk, "Alpha_Format", m_int)) != Ok) return status;
                m_alpha_format = static_cast<unsigned char>(m_int);
                // A constant alpha plane is one byte.
                m_area_length[1] = m_alpha_format == 0 ? 1 : 0;
                m_text_list_stage = 0;
                return Ok;
            case 10:
                if (!has_alpha_plane() || m_alpha_format == 0) return Ok;
                if ((status = ReadTaggedValue(tk, "Alpha_RLE_Length", m_int)) != Ok) return status;
                // A run-length alpha plane of zero bytes is refused, as is one above
                // alpha_length_bound().
                if (m_int == 0) return tk.Error("bad image alpha length");
                if ((status = check_stream_count(tk, m_int, "bad image alpha length",
                                                 (unsigned long long)alpha_length_bound())) != Ok)
                    return status;
                m_area_length[1] = m_int;
                m_text_list_stage = 0;
                return Ok;
            case 11:
                if (!has_alpha_plane()) return Ok;
                if ((status = read_area_list("Alpha_Data", m_area_length[1], m_work_area[1])) != Ok) return status;
                // Decoding waits until the alpha plane has arrived, so both planes are decoded
                // together.
                return decompress_image(tk, 0);
            case 12:
                return (m_format_byte & Explicit_Size_Option) ? ReadTaggedValue(tk, "Explicit_Size", Explicit_Size, 2) : Ok;
            default:
                return (m_format_byte & Explicit_Size_Option) ? ReadTaggedHexBytes(tk, "Explicit_Units", Explicit_Units, 2)
                                                              : Ok;
        }
    });
}

// Text streams carry the pixels uncompressed.
TK_Status TK_Image::compress_image_ascii(BStreamFileToolkit&) {
    // Only the compression field changes; the pixel data is left as it is, so it goes out raw.
    Compression = Compression_None;
    return StreamStatus::Ok;
}
