// Text form of the user data, XML, URL and external reference records.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/PayloadRecords.h"
#include "dwf/mirrax/text/HSXText.h"

namespace {
constexpr StreamStatus Ok = StreamStatus::Ok;
constexpr int Stop_User_Data = 93;  // ']'
constexpr int Reference_Version = 805;
constexpr int XML_Version = 705;
}  // namespace

// ---------------------------------------------------------------- TK_User_Data

TK_Status TK_User_Data::WriteHSX(BStreamFileToolkit& tk) {
    // Checked at stage 0 only: the size must be non-negative and within the buffer's capacity.
    if (m_stage == 0 && (m_size < 0 || m_capacity < m_size)) return tk.Error("TK_User_Data data does not match its size");
    // User data opens no object.
    return hsx::element(*this, tk, m_stage, true, 3, [&](int n) {
        switch (n) {
            case 1:
                return WriteTaggedValue(tk, "Size", m_size);
            case 2:
                return WriteTaggedValue(tk, "Data", reinterpret_cast<const char*>(m_data), m_size);
            default:
                // A fixed stop byte closes the data, and the reader rejects any other value.
                return WriteTaggedValue(tk, "Stop_User_Data", static_cast<unsigned char>(Stop_User_Data));
        }
    }, 0);
}

TK_Status TK_User_Data::ReadHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, false, 3, [&](int n) {
        StreamStatus status;
        switch (n) {
            case 1:
                if ((status = ReadTaggedValue(tk, "Size", m_int)) != Ok) return status;
                if ((status = check_stream_count(tk, m_int, "bad User Data size")) != Ok) return status;
                // Resize sizes the buffer to the checked count before the Data line fills it.
                if (!Resize(m_int)) return tk.Error("memory allocation failure in TK_User_Data::Read");
                return Ok;
            case 2:
                return ReadTaggedValue(tk, "Data", reinterpret_cast<char*>(m_data), m_size);
            default:
                if ((status = ReadTaggedValue(tk, "Stop_User_Data", m_byte)) != Ok) return status;
                // Any byte other than the stop value is an error reported with no message.
                return m_byte == Stop_User_Data ? Ok : tk.Error();
        }
    });
}

// ---------------------------------------------------------------- TK_XML

TK_Status TK_XML::WriteHSX(BStreamFileToolkit& tk) {
    if (m_stage == 0) {
        // Targets below XML_Version get no XML record at all.
        if (tk.GetTargetVersion() < XML_Version) return Ok;
        if (m_size < 0 || m_held < m_size) return tk.Error("bad XML size");
    }
    return hsx::element(*this, tk, m_stage, true, 2, [&](int n) {
        return n == 1 ? WriteTaggedValue(tk, "Size", m_size)
                      : WriteTaggedValue(tk, "Data", static_cast<const char*>(m_data), m_size);
    }, 0);
}

TK_Status TK_XML::ReadHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, false, 2, [&](int n) {
        if (n == 2) return ReadTaggedValue(tk, "Data", m_data, m_size);
        StreamStatus status = ReadTaggedValue(tk, "Size", m_int);
        if (status != Ok) return status;
        if ((status = check_stream_count(tk, m_int, "bad XML size")) != Ok) return status;
        // SetXML makes room for m_int characters before the Data line reads them.
        if (!SetXML(m_int)) return tk.Error("memory allocation failure in TK_XML::Read");
        return Ok;
    });
}

// ---------------------------------------------------------------- TK_URL, TK_External_Reference

namespace {

// The shared form: a short length (the length up to 253, 254 up to 65535, 255 beyond), the
// full length whenever the short one cannot say it, and the text.
template <typename SetLength>
StreamStatus length_text(BBaseOpcodeHandler& h, BStreamFileToolkit& tk, bool writing, int n, int& length,
                         char*& text, int& scratch, unsigned char& first, SetLength set_length,
                         const char* bad_length) {
    StreamStatus status;
    switch (n) {
        case 1:
            // The short length follows the scheme above: 100 goes as 100, 300 as 254, and 70000 as
            // 255.
            if (writing)
                return h.WriteTaggedValue(tk, "Length", length >= 65536 ? 255 : (length > 254 ? 254 : length));
            if ((status = h.ReadTaggedValue(tk, "Length", scratch)) != Ok) return status;
            first = static_cast<unsigned char>(scratch);
            if (scratch == 254 || scratch == 255) return Ok;  // the full length follows
            // A short length up to 253 is the real length, so it goes on to the count check and
            // sizing below.
            break;
        case 2:
            // Written whenever the length exceeds 253, so a length of 254 goes as short 254 plus
            // Real_Length 254.
            if (writing) return length > 253 ? h.WriteTaggedValue(tk, "Real_Length", length) : Ok;
            // There is no Real_Length line unless the short length was 254 or 255; first keeps the
            // short value between calls.
            if (first != 254 && first != 255) return Ok;
            if ((status = h.ReadTaggedValue(tk, "Real_Length", scratch)) != Ok) return status;
            break;
        default:
            return hsx::text(h, tk, writing, "String", text, length);
    }
    if ((status = BBaseOpcodeHandler::check_stream_count(tk, scratch, bad_length)) != Ok) return status;
    // set_length makes the text buffer, and a failure is reported as an allocation error.
    if (!set_length(scratch)) return tk.Error("memory allocation failure");
    return Ok;
}

}  // namespace

TK_Status TK_URL::WriteHSX(BStreamFileToolkit& tk) {
    // Targets older than Reference_Version get nothing.
    if (m_stage == 0 && tk.GetTargetVersion() < Reference_Version) return Ok;
    return hsx::element(*this, tk, m_stage, true, 3, [&](int n) {
        // URL and external reference share length_text: m_int is the scratch length, and
        // m_length_byte keeps the short length across calls.
        return length_text(*this, tk, true, n, m_length, m_string, m_int, m_length_byte,
                           [&](int l) { return set_text_length(l); }, m_bad_length);
    });
}

TK_Status TK_URL::ReadHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, false, 3, [&](int n) {
        return length_text(*this, tk, false, n, m_length, m_string, m_int, m_length_byte,
                           [&](int l) { return set_text_length(l); }, m_bad_length);
    });
}

TK_Status TK_External_Reference::WriteHSX(BStreamFileToolkit& tk) {
    if (m_stage == 0 && tk.GetTargetVersion() < Reference_Version) return Ok;
    return hsx::element(*this, tk, m_stage, true, 3, [&](int n) {
        return length_text(*this, tk, true, n, m_length, m_string, m_int, m_length_byte,
                           [&](int l) { return set_text_length(l); }, m_bad_length);
    });
}

TK_Status TK_External_Reference::ReadHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, false, 3, [&](int n) {
        return length_text(*this, tk, false, n, m_length, m_string, m_int, m_length_byte,
                           [&](int l) { return set_text_length(l); }, m_bad_length);
    });
}
