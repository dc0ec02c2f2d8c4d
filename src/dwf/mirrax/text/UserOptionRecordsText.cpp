// Text form of the callback, conditions and user option records.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/UserOptionRecords.h"
#include "dwf/mirrax/text/HSXText.h"

namespace {
constexpr StreamStatus Ok = StreamStatus::Ok;
}  // namespace

// ---------------------------------------------------------------- TK_Callback

TK_Status TK_Callback::WriteHSX(BStreamFileToolkit& tk) {
    // A callback without a name writes nothing at all.
    if (m_stage == 0 && Length <= 0) return Ok;
    hsx::IndentScope indent(tk);
    StreamStatus status;
    // Each step advances m_stage only after it succeeds and then falls through to the next. A call
    // that returns a non-Ok status resumes at the step that failed, and -1 marks the record done.
    switch (m_stage) {
        case 0:
            // The length is a 16-bit field: a longer name would read back as negative.
            if (Length > Max_Length || !String) return tk.Error("bad Callback length");
            // The opening line goes out only after the length check, so a rejected callback writes
            // nothing.
            if ((status = WriteHSXOpcode(tk, 1)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 1:
            // Length goes out as a short, matching the 16-bit field; the Max_Length check on step
            // 0 keeps it in range.
            if ((status = WriteTaggedValue(tk, "Length", static_cast<short>(Length))) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 2:
            if ((status = WriteTaggedValue(tk, "String", String, Length)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 3:
            if ((status = WriteHSXOpcode(tk, 1, true)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Callback::ReadHSX(BStreamFileToolkit& tk) {
    StreamStatus status;
    switch (m_stage) {
        case 0: {
            // The length lives in m_text_ints[0] so it survives between calls.
            int& length = m_text_ints[0];
            if ((status = ReadTaggedValue(tk, "Length", length)) != Ok) return status;
            // Narrowing to short reproduces a 16-bit read: 40000 becomes -25536 before the count
            // check sees it.
            length = static_cast<short>(length);  // a 16-bit field
            if ((status = check_stream_count(tk, length, "bad Callback length")) != Ok) return status;
            if (!SetCallbackLength(length)) return tk.Error("memory allocation failed in TK_Callback::Read");
            ++m_stage;
        }
            [[fallthrough]];
        case 1:
            if ((status = ReadTaggedValue(tk, "String", String, Length)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 2:
            // The element's closing line is consumed before the record is marked done with -1.
            if ((status = ReadEndOfElement(tk)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// ---------------------------------------------------------------- TK_Conditions

TK_Status TK_Conditions::WriteHSX(BStreamFileToolkit& tk) {
    if (m_stage == 0) {
        // Targets before 1150 get no Conditions record at all. Otherwise the output is marked as
        // needing 1150.
        if (tk.GetTargetVersion() < 1150) return Ok;
        if (Length < 0 || (Length > 0 && !String)) return tk.Error("bad Conditions length");
        raise_required_version(1150);
    }
    // The short length is 255 from 65536 bytes on, else the length up to 254; the full length
    // follows whenever the short one cannot say it.
    const int short_length = Length >= 65536 ? 255 : (Length > 254 ? 254 : Length);
    return hsx::element(*this, tk, m_stage, true, 3, [&](int n) {
        switch (n) {
            case 1:
                return WriteTaggedValue(tk, "Length", short_length);
            case 2:
                return Length > 253 ? WriteTaggedValue(tk, "Real_Length", Length) : Ok;
            default:
                // An empty string writes no String line, and the reader skips that line by the
                // same Length > 0 test.
                return Length > 0 ? WriteTaggedValue(tk, "String", static_cast<const char*>(String), Length) : Ok;
        }
    });
}

TK_Status TK_Conditions::ReadHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, false, 3, [&](int n) {
        StreamStatus status;
        switch (n) {
            case 1:
                if ((status = ReadTaggedValue(tk, "Length", m_int)) != Ok) return status;
                m_length_byte = static_cast<unsigned char>(m_int);
                if (m_int >= 254) return Ok;  // the full length follows
                break;
            case 2:
                if (m_length_byte < 254) return Ok;
                if ((status = ReadTaggedValue(tk, "Real_Length", m_int)) != Ok) return status;
                break;
            default:
                return Length > 0 ? ReadTaggedValue(tk, "String", String, Length) : Ok;
        }
        if ((status = check_stream_count(tk, m_int, "bad Conditions length")) != Ok) return status;
        if (!SetConditionsLength(m_int)) return tk.Error("memory allocation failure in TK_Conditions::Read");
        return Ok;
    });
}

// ---------------------------------------------------------------- TK_User_Options

TK_Status TK_User_Options::WriteHSX(BStreamFileToolkit& tk) {
    StreamStatus status;
    // m_progress: 0 the element (only with a text), 1 and 2 the attached records, which are
    // whole records of their own and so follow the element's closing line.
    if (m_progress == 0) {
        // This check runs on each call while m_progress is 0. A Length of 0 skips the element but
        // still writes the attached records.
        if (Length < 0 || (Length > 0 && !String)) return tk.Error("bad User Options length");
        if (Length > 0) {
            status = hsx::element(*this, tk, m_stage, true, 2, [&](int n) {
                return n == 1 ? WriteTaggedValue(tk, "Length", Length)
                              : WriteTaggedValue(tk, "String", static_cast<const char*>(String), Length);
            });
            if (status != Ok) return status;
        }
        m_progress = 1;
    }
    if (m_progress == 1) {
        // m_progress advances after each attached record. A call after a non-Ok status therefore
        // does not rewrite the element or a record already written.
        if (Attached_First && (status = Attached_First->Write(tk)) != Ok) return status;
        m_progress = 2;
    }
    if (Attached_Second && (status = Attached_Second->Write(tk)) != Ok) return status;
    // Both counters are reset so the next write starts from the element again.
    m_progress = 0;
    m_stage = -1;
    return Ok;
}

TK_Status TK_User_Options::ReadHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, false, 2, [&](int n) {
        if (n == 2) return Length > 0 ? ReadTaggedValue(tk, "String", String, Length) : Ok;
        StreamStatus status = ReadTaggedValue(tk, "Length", m_int);
        if (status != Ok) return status;
        if ((status = check_stream_count(tk, m_int, "bad User Options length")) != Ok) return status;
        if (!SetOptionsLength(m_int)) return tk.Error("memory allocation failure in TK_User_Options::Read");
        return Ok;
    });
}

// ---------------------------------------------------------------- TK_Unicode_Options

TK_Status TK_Unicode_Options::WriteHSX(BStreamFileToolkit& tk) {
    if (m_stage == 0) {
        // Unicode options need target 905 or later, and an empty string writes nothing.
        if (tk.GetTargetVersion() < 905 || Length == 0) return Ok;
        if (Length < 0 || !String || static_cast<unsigned int>(Length) > TK_Max_Stream_Count)
            return tk.Error("bad Unicode Options length");
    }
    return hsx::element(*this, tk, m_stage, true, 3, [&](int n) {
        switch (n) {
            case 1:
                // Length counts 16-bit units. The first line caps at 65535, and a Real_Length
                // follows whenever Length is above 65534: 65535 gives 65535 twice, and 70000 gives
                // 65535 and then 70000.
                return WriteTaggedValue(tk, "Length", Length > 65535 ? 65535 : Length);
            case 2:
                return Length > 65534 ? WriteTaggedValue(tk, "Real_Length", Length) : Ok;
            default:
                return WriteTaggedValue(tk, "String", reinterpret_cast<const unsigned short*>(String), Length);
        }
    });
}

TK_Status TK_Unicode_Options::ReadHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, false, 3, [&](int n) {
        StreamStatus status;
        switch (n) {
            case 1:
                if ((status = ReadTaggedValue(tk, "Length", m_int)) != Ok) return status;
                m_text_ints[1] = m_int;
                if (m_int == 65535) return Ok;  // the full length follows
                break;
            case 2:
                if (m_text_ints[1] != 65535) return Ok;
                if ((status = ReadTaggedValue(tk, "Real_Length", m_int)) != Ok) return status;
                break;
            default:
                return ReadTaggedValue(tk, "String", reinterpret_cast<unsigned short*>(String), Length);
        }
        if ((status = check_stream_count(tk, m_int, "bad Unicode Options length")) != Ok) return status;
        if (!SetOptionsLength(m_int)) return tk.Error("memory allocation failure in TK_Unicode_Options::Read");
        return Ok;
    });
}

// ---------------------------------------------------------------- TK_User_Index

TK_Status TK_User_Index::WriteHSX(BStreamFileToolkit& tk) {
    // Pointers and count are checked only on the first call, before any line is written.
    if (m_stage == 0 && (Count < 0 || (Count > 0 && (!Indices || !Values))))
        return tk.Error("bad User Index count");
    return hsx::element(*this, tk, m_stage, true, 3, [&](int n) {
        switch (n) {
            case 1:
                return WriteTaggedValue(tk, "Count", Count);
            case 2:
                return WriteTaggedValue(tk, "Indices", static_cast<const int*>(Indices), Count);
            default:
                // One line per value, all under one tag; m_progress is the value reached.
                for (; m_progress < Count; ++m_progress) {
                    StreamStatus status = WriteTaggedValue(tk, "Values", Values[m_progress]);
                    if (status != Ok) return status;
                }
                m_progress = 0;
                return Ok;
        }
    });
}

TK_Status TK_User_Index::ReadHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, false, 3, [&](int n) {
        StreamStatus status;
        switch (n) {
            case 1:
                if ((status = ReadTaggedValue(tk, "Count", m_int)) != Ok) return status;
                m_text_list_stage = 0;
                return check_stream_count(tk, m_int, "bad User Index count");
            case 2: {
                // Both arrays are made once the indices have arrived: a value line per index
                // follows, so they stay in proportion to the text read.
                if ((status = hsx::growing_list(*this, tk, "Indices", m_int, m_text_list_stage, m_text_list_ints,
                                                hsx::parse_int_value)) != Ok)
                    return status;
                // nullptr is passed for the values, which are left to the value lines that follow.
                // Swapping with an empty vector then frees the scratch storage rather than only
                // clearing it.
                const bool made = SetIndices(m_int, m_text_list_ints.data(), nullptr);
                std::vector<int>().swap(m_text_list_ints);
                m_progress = 0;
                return made ? Ok : tk.Error("memory allocation failure in TK_User_Index::Read");
            }
            default:
                // m_progress resumes the value reads after a non-Ok status. It is reset once all
                // Count values are in.
                for (; m_progress < Count; ++m_progress)
                    if ((status = ReadTaggedValue(tk, "Values", Values[m_progress])) != Ok) return status;
                m_progress = 0;
                return Ok;
        }
    });
}

// ---------------------------------------------------------------- TK_User_Value

TK_Status TK_User_Value::WriteHSX(BStreamFileToolkit& tk) {
    // The element holds a single Value line; ReadHSX reads it back under the same tag.
    return hsx::element(*this, tk, m_stage, true, 1, [&](int) { return WriteTaggedValue(tk, "Value", Value); });
}

TK_Status TK_User_Value::ReadHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, false, 1, [&](int) { return ReadTaggedValue(tk, "Value", Value); });
}
