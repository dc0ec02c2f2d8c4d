// Text form of the font, glyph definition and line style records.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/FontRecords.h"
#include "dwf/mirrax/text/HSXText.h"

namespace {
constexpr StreamStatus Ok = StreamStatus::Ok;
// Glyph definitions and line styles need this version; for a lower target their writers return Ok
// and write nothing.
constexpr int Named_Definition_Version = 1160;
// Fonts with encoding 6 need this version and are left out when the target is older.
constexpr int Encoding_6_Version = 1210;
}  // namespace

// ---------------------------------------------------------------- TK_Font

TK_Status TK_Font::WriteHSX(BStreamFileToolkit& tk) {
    // The checks and the version raise run only at stage 0, so a resumed call skips them.
    if (m_stage == 0) {
        if (Encoding == 6) {
            // Older readers do not know this encoding, so the font is left out.
            if (tk.GetTargetVersion() < Encoding_6_Version) return Ok;
            raise_required_version(Encoding_6_Version);
        }
        // Negative lengths, or fewer bytes held than Length would write, are refused before any
        // output.
        if (Name_Length < 0 || LookUp_Length < 0 || Length < 0 || m_bytes_held < Length)
            return tk.Error("TK_Font data does not match its length");
    }
    // hsx::element is called with true for writing and 8 lines; the lambda writes one line per
    // call, picked by n, and its default branch covers the last line, Bytes.
    return hsx::element(*this, tk, m_stage, true, 8, [&](int n) {
        switch (n) {
            case 1:
                return WriteTaggedHex(tk, "Type", static_cast<unsigned int>(Type));
            case 2:
                return WriteTaggedValue(tk, "Name_Length", Name_Length);
            case 3:
                return WriteTaggedValue(tk, "Name", static_cast<const char*>(Name), Name_Length);
            case 4:
                return WriteTaggedValue(tk, "Encoding", Encoding);
            case 5:
                return WriteTaggedValue(tk, "LookUp_Length", LookUp_Length);
            case 6:
                // The LookUp line appears only for a positive length, and ReadHSX skips it by the
                // same test, so the two stay in step.
                return LookUp_Length > 0 ? WriteTaggedValue(tk, "LookUp", static_cast<const char*>(LookUp), LookUp_Length)
                                         : Ok;
            case 7:
                return WriteTaggedValue(tk, "Length", Length);
            default:
                // With Length 0, the Bytes line is left out, matching the reader.
                return Length != 0 ? WriteTaggedValue(tk, "Bytes", reinterpret_cast<const char*>(Bytes), Length) : Ok;
        }
    });
}

// Reads the same 8 lines in the same order as WriteHSX, and each length line sizes its buffer
// before the data line that fills it.
TK_Status TK_Font::ReadHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, false, 8, [&](int n) {
        StreamStatus status;
        switch (n) {
            case 1:
                if ((status = ReadTaggedHex(tk, "Type", Type)) != Ok) return status;
                // Only type 0 is accepted; any other type ends the read with an error.
                return Type == 0 ? Ok : tk.Error("Unknown font type");
            case 2:
                // Counts go into the member m_int rather than a local, so the value outlives this
                // call.
                if ((status = ReadTaggedValue(tk, "Name_Length", m_int)) != Ok) return status;
                // Each count is checked by check_stream_count before anything is allocated for it.
                if ((status = check_stream_count(tk, m_int, "bad Font name length")) != Ok) return status;
                // A failed allocation is reported as an error instead of being left for the Name
                // line to meet.
                return SetNameLength(m_int) ? Ok : tk.Error("memory allocation failure in TK_Font::Read");
            case 3:
                return ReadTaggedValue(tk, "Name", Name, Name_Length);
            case 4:
                return ReadTaggedValue(tk, "Encoding", Encoding);
            case 5:
                if ((status = ReadTaggedValue(tk, "LookUp_Length", m_int)) != Ok) return status;
                if ((status = check_stream_count(tk, m_int, "bad Font lookup length")) != Ok) return status;
                // A zero lookup length allocates nothing.
                if (m_int > 0 && !SetLookupLength(m_int)) return tk.Error("memory allocation failure in TK_Font::Read");
                return Ok;
            case 6:
                return LookUp_Length > 0 ? ReadTaggedValue(tk, "LookUp", LookUp, LookUp_Length) : Ok;
            case 7:
                if ((status = ReadTaggedValue(tk, "Length", m_int)) != Ok) return status;
                if ((status = check_stream_count(tk, m_int, "bad Font length")) != Ok) return status;
                if (!SetBytes(m_int)) return tk.Error("memory allocation failure in TK_Font::Read");
                // SetBytes leaves Length to its caller, and the Bytes line is read by it.
                Length = m_int;
                return Ok;
            default:
                return Length != 0 ? ReadTaggedValue(tk, "Bytes", reinterpret_cast<char*>(Bytes), Length) : Ok;
        }
    });
}

// ---------------------------------------------------------------- TK_Glyph_Definition

TK_Status TK_Glyph_Definition::WriteHSX(BStreamFileToolkit& tk) {
    if (m_stage == 0) {
        // Below version 1160 the glyph is left out, and Ok is returned.
        if (tk.GetTargetVersion() < Named_Definition_Version) return Ok;
        // The lengths travel in 8 and 16 bits: a longer name or definition would not read back.
        if (Name_Length < 0 || Name_Length > Max_Name_Length || Size < 0 || Size > Max_Size)
            return tk.Error("TK_Glyph_Definition name or definition too long");
        // Raised only after the lengths pass, so a refused glyph leaves the required version as it
        // was.
        raise_required_version(Named_Definition_Version);
    }
    return hsx::element(*this, tk, m_stage, true, 4, [&](int n) {
        switch (n) {
            case 1:
                // The mask keeps the written value to 8 bits.
                return WriteTaggedValue(tk, "Name_Length", Name_Length & 0xFF);
            case 2:
                return WriteTaggedValue(tk, "Name", static_cast<const char*>(Name), Name_Length);
            case 3:
                // Size is written as 16 bits and is read back below into an unsigned short.
                return WriteTaggedValue(tk, "Size", static_cast<unsigned short>(Size));
            default:
                return WriteTaggedValue(tk, "Data", static_cast<const char*>(Data), Size);
        }
    });
}

TK_Status TK_Glyph_Definition::ReadHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, false, 4, [&](int n) {
        StreamStatus status;
        switch (n) {
            case 1:
                if ((status = ReadTaggedValue(tk, "Name_Length", m_int)) != Ok) return status;
                // The reader caps the name at Max_Name_Length, as the writer does.
                if ((status = check_stream_count(tk, m_int, "bad Glyph name length", Max_Name_Length)) != Ok)
                    return status;
                return SetNameLength(m_int) ? Ok : tk.Error("memory allocation failure in TK_Glyph_Definition::Read");
            case 2:
                return ReadTaggedValue(tk, "Name", Name, Name_Length);
            case 3:
                if ((status = ReadTaggedValue(tk, "Size", m_unsigned_short)) != Ok) return status;
                // Read as an unsigned short, Size cannot be negative; SetDefinition sizes Data
                // before the Data line is read into it.
                return SetDefinition(m_unsigned_short) ? Ok
                                                       : tk.Error("memory allocation failure in TK_Glyph_Definition::Read");
            default:
                return ReadTaggedValue(tk, "Data", Data, Size);
        }
    });
}

// ---------------------------------------------------------------- TK_Line_Style

TK_Status TK_Line_Style::WriteHSX(BStreamFileToolkit& tk) {
    if (m_stage == 0) {
        // Below version 1160 the line style is left out with Ok; negative lengths are refused
        // before any output.
        if (tk.GetTargetVersion() < Named_Definition_Version) return Ok;
        if (Name_Length < 0 || Definition_Length < 0) return tk.Error("bad Line_Style length");
        raise_required_version(Named_Definition_Version);
    }
    return hsx::element(*this, tk, m_stage, true, 4, [&](int n) {
        switch (n) {
            case 1:
                return WriteTaggedValue(tk, "Name_Length", Name_Length);
            case 2:
                return WriteTaggedValue(tk, "Name", static_cast<const char*>(Name), Name_Length);
            case 3:
                return WriteTaggedValue(tk, "Definition_Length", Definition_Length);
            default:
                // The Definition line carries Definition_Length characters, the count written on
                // the line before it.
                return WriteTaggedValue(tk, "Definition", static_cast<const char*>(Definition), Definition_Length);
        }
    });
}

TK_Status TK_Line_Style::ReadHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, false, 4, [&](int n) {
        StreamStatus status;
        switch (n) {
            case 1:
                if ((status = ReadTaggedValue(tk, "Name_Length", m_int)) != Ok) return status;
                if ((status = check_stream_count(tk, m_int, "bad Line_Style name length")) != Ok) return status;
                // SetNameLength sizes Name before the Name line is read into it.
                return SetNameLength(m_int) ? Ok : tk.Error("memory allocation failure in TK_Line_Style::Read");
            case 2:
                return ReadTaggedValue(tk, "Name", Name, Name_Length);
            case 3:
                if ((status = ReadTaggedValue(tk, "Definition_Length", m_int)) != Ok) return status;
                if ((status = check_stream_count(tk, m_int, "bad Line_Style definition length")) != Ok) return status;
                // Likewise, SetDefinitionLength sizes Definition for the last line.
                return SetDefinitionLength(m_int) ? Ok : tk.Error("memory allocation failure in TK_Line_Style::Read");
            default:
                return ReadTaggedValue(tk, "Definition", Definition, Definition_Length);
        }
    });
}
