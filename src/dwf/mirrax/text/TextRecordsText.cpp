// Text form of the text record, with its optional region and character attributes.
#include <cstring>
#include <string>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/TextRecords.h"
#include "dwf/mirrax/text/HSXText.h"

namespace {
constexpr StreamStatus Ok = StreamStatus::Ok;
// These are version thresholds. From Long_Length_Version on, the string length is a short first
// value plus an optional full length. From Options_Version on, the Options line exists. From
// Attributes_Version on, character attributes may be written.
constexpr int Long_Length_Version = 601;
constexpr int Options_Version = 1002;
constexpr int Attributes_Version = 1210;
// Each character attribute entry takes this many lines. It matches the ten substage cases in both
// WriteHSX and ReadHSX.
constexpr int Entry_Lines = 10;
}  // namespace

// Lines: 1 position; 2 encoding; 3 length; 4 full length; 5 string; 6 options; 7 region
// options; 8 region count; 9 region; 10 attribute count; 11 the attribute entries (m_progress
// the entry, m_substage its line).
TK_Status TK_Text::WriteHSX(BStreamFileToolkit& tk) {
    // Everything the target version decides is worked out on the m_stage 0 call and kept in
    // m_written_options, m_progress and m_substage. A call resumed after a non-Ok status therefore
    // writes the same lines it started with.
    const int v = tk.GetTargetVersion();
    if (m_stage == 0) {
        if (m_length < 0 || (m_length > 0 && !m_string)) return tk.Error("bad Text length");
        m_written_options = Options;
        // Bits the target cannot carry are cleared in the written copy only, and Options itself is
        // left unchanged. Below Options_Version no Options line goes out at all, and the reader
        // then takes Options as 0.
        if (v < Options_Version) m_written_options &= (unsigned char)~Region_Present;
        if (v < Attributes_Version) m_written_options &= (unsigned char)~Attributes_Present;
        // The attribute count is checked only when attributes will really be written, so an older
        // target never sees this error.
        if ((m_written_options & Attributes_Present) && (m_count < 0 || (m_count > 0 && !m_entries)))
            return tk.Error("bad Text attribute count");
        // m_progress indexes the attribute entry and m_substage its line within that entry. Both
        // start here and are reset again after the last entry, ready for the next write.
        m_progress = 0;
        m_substage = 1;
    }
    const bool with_encoding = m_opcode == TKE_Text_With_Encoding;
    // The lambda handles line n of the 11 and returns Ok without output for lines this record
    // leaves out. This keeps each line's number fixed whatever the options are.
    return hsx::tagged_element(*this, tk, m_stage, true, 11, [&](int n) -> StreamStatus {
        switch (n) {
            case 1:
                return WriteTaggedValue(tk, "Position", static_cast<const float*>(Position), 3);
            case 2:
                return with_encoding ? WriteTaggedValue(tk, "Encoding", Encoding) : Ok;
            case 3: {
                int first = m_length;
                // For newer versions the first length is the length itself below 254, 254 for 254
                // to 65535 bytes, and 255 from 65536 on. For example, 300 bytes gives 254 and then
                // a Real_Length of 300, and 70000 gives 255 and 70000. Older versions write the
                // plain length.
                if (v >= Long_Length_Version) first = m_length >= 65536 ? 255 : (m_length >= 254 ? 254 : m_length);
                return WriteTaggedValue(tk, "Length", first);
            }
            case 4:
                return v >= Long_Length_Version && m_length > 253 ? WriteTaggedValue(tk, "Real_Length", m_length) : Ok;
            case 5:
                // m_length counts bytes, so wide encodings write m_length / 4 ints or m_length / 2
                // shorts. For example, 12 bytes in 32-bit encoding go out as 3 values.
                if (Encoding == Encoding_32_Bit)
                    return WriteTaggedValue(tk, "String", reinterpret_cast<const int*>(m_string), m_length / 4);
                if (Encoding == Encoding_16_Bit)
                    return WriteTaggedValue(tk, "String", reinterpret_cast<const short*>(m_string), m_length / 2);
                return WriteTaggedValue(tk, "String", static_cast<const char*>(m_string), m_length);
            case 6:
                if (v < Options_Version) return Ok;
                // Writing the Options line raises the version the output requires to at least
                // Options_Version.
                raise_required_version(Options_Version);
                return WriteTaggedHex(tk, "Options", static_cast<unsigned int>(m_written_options));
            case 7:
                if (!(m_written_options & Region_Present)) return Ok;
                raise_required_version(Options_Version);
                return WriteTaggedValue(tk, "Region_Options", m_region_options);
            case 8:
                return (m_written_options & Region_Present) ? WriteTaggedValue(tk, "Region_Count", m_region_count) : Ok;
            case 9:
                return (m_written_options & Region_Present)
                           ? WriteTaggedValue(tk, "Region", static_cast<const float*>(m_region), 3 * m_region_count)
                           : Ok;
            case 10:
                if (!(m_written_options & Attributes_Present)) return Ok;
                // Attribute output needs Attributes_Version, so the required version is raised
                // before the count goes out.
                raise_required_version(Attributes_Version);
                return WriteTaggedValue(tk, "Count", m_count);
            default:
                if (!(m_written_options & Attributes_Present)) return Ok;
                // The loop counters are members. A non-Ok status from one line returns at once,
                // and the next call restarts at the same entry and line. Moving to the next entry
                // resets m_substage to 1.
                for (; m_progress < m_count; ++m_progress, m_substage = 1) {
                    TK_Character_Attribute& e = m_entries[m_progress];
                    // A null name counts as length 0. The length is measured again on every
                    // resumed call rather than stored.
                    const int name_length = e.Name ? (int)std::strlen(e.Name) : 0;
                    for (; m_substage <= Entry_Lines; ++m_substage) {
                        StreamStatus status = Ok;
                        switch (m_substage) {
                            case 1: status = WriteTaggedValue(tk, "Mask", e.Mask); break;
                            case 2:
                                if (e.Mask & e.Name_Present) status = WriteTaggedValue(tk, "Len", name_length);
                                break;
                            case 3:
                                if (e.Mask & e.Name_Present)
                                    status = WriteTaggedValue(tk, "Name", static_cast<const char*>(e.Name), name_length);
                                break;
                            case 4: if (e.Mask & e.Size_Present) status = WriteTaggedValue(tk, "Size", e.Size); break;
                            case 5:
                                if (e.Mask & e.Size_Present) status = WriteTaggedValue(tk, "Size_units", e.Size_units);
                                break;
                            case 6:
                                if (e.Mask & e.Vertical_Offset_Present)
                                    status = WriteTaggedValue(tk, "Vertical_Offset", e.Vertical_Offset);
                                break;
                            case 7:
                                if (e.Mask & e.Vertical_Offset_Present)
                                    status = WriteTaggedValue(tk, "Vertical_Offset_Unit", e.Vertical_Offset_Unit);
                                break;
                            case 8: if (e.Mask & e.Slant_Present) status = WriteTaggedValue(tk, "Slant", e.Slant); break;
                            case 9:
                                if (e.Mask & e.Rotation_Present) status = WriteTaggedValue(tk, "Rotation", e.Rotation);
                                break;
                            default:
                                if (e.Mask & e.Width_Scale_Present)
                                    status = WriteTaggedValue(tk, "Width_Scale", e.Width_Scale);
                                break;
                        }
                        if (status != Ok) return status;
                    }
                }
                m_progress = 0;
                m_substage = 1;
                return Ok;
        }
    });
}

TK_Status TK_Text::ReadHSX(BStreamFileToolkit& tk) {
    // Reading follows the file's version rather than a target version, and the same version
    // thresholds decide which lines exist.
    const int v = tk.GetFileVersion();
    if (m_stage == 0) {
        m_progress = 0;
        m_substage = 1;
    }
    const bool with_encoding = m_opcode == TKE_Text_With_Encoding;
    return hsx::element(*this, tk, m_stage, false, 11, [&](int n) -> StreamStatus {
        StreamStatus status;
        switch (n) {
            case 1:
                return ReadTaggedValue(tk, "Position", Position, 3);
            case 2:
                if (!with_encoding) return Ok;
                return ReadTaggedValue(tk, "Encoding", Encoding);
            case 3:
                if ((status = ReadTaggedValue(tk, "Length", m_int)) != Ok) return status;
                m_length_byte = static_cast<unsigned char>(m_int == 254 || m_int == 255 ? m_int : 0);
                if (v >= Long_Length_Version && (m_int == 254 || m_int == 255)) return Ok;  // the full length follows
                break;
            case 4:
                if (v < Long_Length_Version || (m_length_byte != 254 && m_length_byte != 255)) return Ok;
                if ((status = ReadTaggedValue(tk, "Real_Length", m_int)) != Ok) return status;
                break;
            case 5:
                // SetStringLength sized the buffer in bytes, so the element counts divide m_length
                // exactly as the writer did.
                if (Encoding == Encoding_32_Bit)
                    return ReadTaggedValue(tk, "String", reinterpret_cast<int*>(m_string), m_length / 4);
                if (Encoding == Encoding_16_Bit)
                    return ReadTaggedValue(tk, "String", reinterpret_cast<short*>(m_string), m_length / 2);
                return ReadTaggedValue(tk, "String", m_string, m_length);
            case 6:
                if (v < Options_Version) {
                    // Files older than Options_Version carry no Options line, so with Options 0 no
                    // region and no attributes are read.
                    Options = 0;
                    return Ok;
                }
                return ReadTaggedHex(tk, "Options", Options);
            case 7:
                return (Options & Region_Present) ? ReadTaggedValue(tk, "Region_Options", m_region_options) : Ok;
            case 8:
                if (!(Options & Region_Present)) return Ok;
                if ((status = ReadTaggedValue(tk, "Region_Count", m_region_count)) != Ok) return status;
                // The region holds four points.
                return m_region_count <= Max_Region_Points ? Ok : tk.Error("bad Text region count");
            case 9:
                return (Options & Region_Present) ? ReadTaggedValue(tk, "Region", m_region, 3 * m_region_count) : Ok;
            case 10:
                if (!(Options & Attributes_Present)) return Ok;
                if ((status = ReadTaggedValue(tk, "Count", m_int)) != Ok) return status;
                // The count is validated before SetAttributeCount allocates the entries the
                // default branch walks through.
                if ((status = check_stream_count(tk, m_int, "bad Text attribute count")) != Ok) return status;
                return SetAttributeCount(m_int) ? Ok : tk.Error("memory allocation failed in TK_Text::Read");
            default:
                if (!(Options & Attributes_Present)) return Ok;
                // As in the writer, m_progress and m_substage survive a non-Ok return, so reading
                // resumes at the entry and line where it stopped.
                for (; m_progress < m_count; ++m_progress, m_substage = 1) {
                    TK_Character_Attribute& e = m_entries[m_progress];
                    for (; m_substage <= Entry_Lines; ++m_substage) {
                        status = Ok;
                        switch (m_substage) {
                            case 1: status = ReadTaggedValue(tk, "Mask", e.Mask); break;
                            case 2:
                                if (!(e.Mask & e.Name_Present)) break;
                                if ((status = ReadTaggedValue(tk, "Len", m_name_length)) != Ok) break;
                                if ((status = check_stream_count(tk, m_name_length, "bad Text attribute name length")) != Ok)
                                    break;
                                // A name buffer of that many bytes, terminated.
                                if (!SetAttributeName(m_progress, std::string((size_t)m_name_length, ' ').c_str()))
                                    status = tk.Error("memory allocation failed in TK_Text::Read");
                                break;
                            case 3:
                                if (e.Mask & e.Name_Present) status = ReadTaggedValue(tk, "Name", e.Name, m_name_length);
                                break;
                            case 4: if (e.Mask & e.Size_Present) status = ReadTaggedValue(tk, "Size", e.Size); break;
                            case 5:
                                if (e.Mask & e.Size_Present) status = ReadTaggedValue(tk, "Size_units", e.Size_units);
                                break;
                            case 6:
                                if (e.Mask & e.Vertical_Offset_Present)
                                    status = ReadTaggedValue(tk, "Vertical_Offset", e.Vertical_Offset);
                                break;
                            case 7:
                                if (e.Mask & e.Vertical_Offset_Present)
                                    status = ReadTaggedValue(tk, "Vertical_Offset_Unit", e.Vertical_Offset_Unit);
                                break;
                            case 8: if (e.Mask & e.Slant_Present) status = ReadTaggedValue(tk, "Slant", e.Slant); break;
                            case 9:
                                if (e.Mask & e.Rotation_Present) status = ReadTaggedValue(tk, "Rotation", e.Rotation);
                                break;
                            default:
                                if (e.Mask & e.Width_Scale_Present)
                                    status = ReadTaggedValue(tk, "Width_Scale", e.Width_Scale);
                                break;
                        }
                        if (status != Ok) return status;
                    }
                }
                m_progress = 0;
                m_substage = 1;
                return Ok;
        }
        // A length line was read: the string's buffer takes that many bytes.
        if ((status = check_stream_count(tk, m_int, "bad Text length")) != Ok) return status;
        return SetStringLength(m_int) ? Ok : tk.Error("memory allocation failed in TK_Text::Read");
    });
}
