// Text form of the W3D_Image record. Its reader branches on the first tag: a "Name_Length"
// line is there exactly when the image has a name, so the writer's lines read back either way.
#include <cstring>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/W3DImage.h"
#include "dwf/mirrax/text/HSXText.h"

namespace {
constexpr StreamStatus Ok = StreamStatus::Ok;
}  // namespace

// At stage 0 the name is checked before anything is written: a negative length, or a positive
// length with a null name, is rejected. A write resumed at a later stage skips the check.
StreamStatus W3D_Image::WriteHSX(BStreamFileToolkit& tk) {
    if (m_stage == 0 && (m_name_length < 0 || (m_name_length > 0 && !m_name)))
        return tk.Error("bad W3D_Image name");
    // Case n writes the nth value, and any n past 4 writes Bits_Per_Pixel. When the name length is
    // 0, cases 1 and 2 return Ok without output, so an unnamed image's first line is "Width".
    // ReadHSX relies on that to choose its branch.
    return hsx::tagged_element(*this, tk, m_stage, true, 5, [&](int n) {
        switch (n) {
            case 1:
                return m_name_length > 0 ? WriteTaggedValue(tk, "Name_Length", m_name_length) : Ok;
            case 2:
                return m_name_length > 0 ? WriteTaggedValue(tk, "Name", static_cast<const char*>(m_name), m_name_length)
                                         : Ok;
            case 3:
                return WriteTaggedValue(tk, "Width", m_width);
            case 4:
                return WriteTaggedValue(tk, "Height", m_height);
            default:
                return WriteTaggedValue(tk, "Bits_Per_Pixel", m_bpp);
        }
    });
}

// Resumable: m_ascii_stage records which token of the first tagged line has been taken. If a read
// returns non-Ok, the next call resumes at that same token instead of starting over.
StreamStatus W3D_Image::ReadHSX(BStreamFileToolkit& tk) {
    StreamStatus status;
    if (m_stage == 0) {
        // The first tag decides: "Name_Length" (a name follows) or "Width" (no name); the
        // value of that first line is read here too. m_int: 1 named, 0 not.
        switch (m_ascii_stage) {
            case 0:
                if ((status = SkipLayoutChars(tk)) != Ok) return status;
                ++m_ascii_stage;
                [[fallthrough]];
            case 1:
                // The opening tag, with its brackets stripped, picks the branch.
                if ((status = ReadTextToken(tk)) != Ok) return status;
                StripTagBrackets(m_ascii_buffer);
                if (std::strcmp(m_ascii_buffer, "Name_Length") == 0)
                    m_int = 1;
                else if (std::strcmp(m_ascii_buffer, "Width") == 0)
                    m_int = 0;
                else
                    return tk.Error("expected Name_Length or Width not found");
                ++m_ascii_stage;
                [[fallthrough]];
            case 2: {
                if ((status = ReadTextToken(tk)) != Ok) return status;
                StripValueQuotes(m_ascii_buffer);
                long long value;
                // A value that does not parse as an integer fails the whole read.
                if (!hsx::parse_integer(m_ascii_buffer, value)) return tk.Error();
                m_text_ints[0] = static_cast<int>(value);
                ++m_ascii_stage;
            }
                [[fallthrough]];
            case 3:
                // The third token is the closing tag. Resetting m_ascii_stage lets a later record
                // start again from case 0.
                if ((status = ReadTextToken(tk)) != Ok) return status;  // closing tag
                m_ascii_stage = 0;
                break;
            default:
                return tk.Error();
        }
        // Named: the first value is a length, bounded by Max_Name_Length. If SetNameLength does
        // not end up with that length, the read fails. Setting m_stage to 1 leaves the name and
        // the remaining values to the element reader.
        if (m_int == 1) {
            if ((status = check_stream_count(tk, m_text_ints[0], "bad W3D_Image name length", Max_Name_Length)) != Ok)
                return status;
            SetNameLength(m_text_ints[0]);
            if (m_name_length != m_text_ints[0]) return tk.Error("memory allocation failed in W3D_Image::Read");
            m_stage = 1;
        } else {
            // Unnamed: the first value was the width, so the name is cleared and reading continues
            // at stage 3.
            SetNameLength(0);
            m_width = m_text_ints[0];
            m_stage = 3;
        }
    }
    return hsx::element(*this, tk, m_stage, false, 5, [&](int n) {
        switch (n) {
            case 1:
                return Ok;  // read above
            case 2:
                return m_name_length > 0 ? ReadTaggedValue(tk, "Name", m_name, m_name_length) : Ok;
            case 3:
                // For an unnamed image, Width was already taken from the first line, so case 3
                // reads nothing.
                return m_int == 1 ? ReadTaggedValue(tk, "Width", m_width) : Ok;
            case 4:
                return ReadTaggedValue(tk, "Height", m_height);
            default:
                return ReadTaggedValue(tk, "Bits_Per_Pixel", m_bpp);
        }
    });
}
