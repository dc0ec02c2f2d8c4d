// Text form of the matrix, enumerated, size, pattern and named records.
#include <cmath>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/MatrixRecords.h"
#include "dwf/mirrax/text/HSXText.h"

namespace {
constexpr StreamStatus Ok = StreamStatus::Ok;
// Names of the four written rows, indexed by line number minus one; each row carries only its
// first three floats.
const char* const k_matrix_rows[4] = {"Matrix_0-3", "Matrix_4-8", "Matrix_9-12", "Matrix_13-16"};
}  // namespace

// ---------------------------------------------------------------- TK_Matrix

TK_Status TK_Matrix::WriteHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, true, 4, [&](int n) {
        // Line n writes Matrix[(n-1)*4] to Matrix[(n-1)*4+2]. For n = 2 that is elements 4, 5 and
        // 6, and element 7 is left out.
        return WriteTaggedValue(tk, k_matrix_rows[n - 1], static_cast<const float*>(&Matrix[(n - 1) * 4]), 3);
    });
}

TK_Status TK_Matrix::ReadHSX(BStreamFileToolkit& tk) {
    // Done only on the first call, so a read that resumes at a later stage does not clear rows
    // already filled.
    if (m_stage == 0) {
        // The fourth column does not travel.
        Matrix[3] = Matrix[7] = Matrix[11] = 0.0f;
        // With elements 3, 7 and 11 at 0 and element 15 at 1, the column that never travels
        // matches that of the identity matrix.
        Matrix[15] = 1.0f;
    }
    return hsx::element(*this, tk, m_stage, false, 4,
                        [&](int n) { return ReadTaggedValue(tk, k_matrix_rows[n - 1], &Matrix[(n - 1) * 4], 3); });
}

// ---------------------------------------------------------------- TK_Enumerated

TK_Status TK_Enumerated::WriteHSX(BStreamFileToolkit& tk) {
    // A single line, Index, so the line number passed in is not needed.
    return hsx::element(*this, tk, m_stage, true, 1, [&](int) { return WriteTaggedValue(tk, "Index", Index); });
}

TK_Status TK_Enumerated::ReadHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, false, 1, [&](int) { return ReadTaggedValue(tk, "Index", Index); });
}

// ---------------------------------------------------------------- TK_Size

TK_Status TK_Size::WriteHSX(BStreamFileToolkit& tk) {
    // A value with its sign bit set announces the Units line, so a size must not be negative;
    // a default-unit negative zero goes out as plain zero.
    if (m_stage == 0 && (Units == Default_Units ? (std::signbit(Value) && Value != 0.0f) : std::signbit(Value)))
        return tk.Error("bad Size value");
    return hsx::element(*this, tk, m_stage, true, 2, [&](int n) {
        if (n == 1) {
            // With default units the value goes out as is, and the comparison turns -0.0 into 0.0.
            // With other units it goes out negated: 2.5 is written as -2.5, and 0 is written as
            // -0.0, whose sign bit still marks the Units line.
            float written = Units == Default_Units ? (Value == 0.0f ? 0.0f : Value) : -Value;
            return WriteTaggedValue(tk, "Value", written);
        }
        // The Units line is written only when the value went out negated.
        return Units != Default_Units ? WriteTaggedValue(tk, "Units", Units) : Ok;
    });
}

TK_Status TK_Size::ReadHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, false, 2, [&](int n) {
        if (n == 1) {
            StreamStatus status = ReadTaggedValue(tk, "Value", Value);
            if (status == Ok && !std::signbit(Value)) Units = Default_Units;
            return status;
        }
        // The sign bit, negative zero included, says that the units follow.
        if (!std::signbit(Value)) return Ok;
        StreamStatus status = ReadTaggedValue(tk, "Units", Units);
        // Undoes the writer's negation: -2.5 read with its units becomes 2.5.
        if (status == Ok) Value = -Value;
        return status;
    });
}

// ---------------------------------------------------------------- TK_Linear_Pattern

TK_Status TK_Linear_Pattern::WriteHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, true, 1, [&](int) { return WriteTaggedValue(tk, "Pattern", Pattern); });
}

TK_Status TK_Linear_Pattern::ReadHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, false, 1, [&](int) { return ReadTaggedValue(tk, "Pattern", Pattern); });
}

// ---------------------------------------------------------------- TK_Named

TK_Status TK_Named::WriteHSX(BStreamFileToolkit& tk) {
    if (m_stage == 0) {
        // Targets below 1160 get nothing at all: the record is dropped and Ok returned.
        if (tk.GetTargetVersion() < 1160) return Ok;
        // A name longer than Max_Name, or a positive length with no text, stops the write before
        // any line goes out.
        if (Name_Length > Max_Name || (Name_Length > 0 && !Name)) return tk.Error("bad Named name");
        raise_required_version(1160);
    }
    return hsx::element(*this, tk, m_stage, true, 3, [&](int n) {
        switch (n) {
            case 1:
                // A named record writes 255 in place of the pattern, which the reader turns into
                // -1 to learn that a name follows.
                return WriteTaggedValue(tk, "Pattern", Name_Length > 0 ? 255 : Pattern);
            case 2:
                return Name_Length > 0 ? WriteTaggedValue(tk, "Name_Length", Name_Length) : Ok;
            default:
                return Name_Length > 0 ? WriteTaggedValue(tk, "Name", static_cast<const char*>(Name), Name_Length)
                                       : Ok;
        }
    });
}

TK_Status TK_Named::ReadHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, false, 3, [&](int n) {
        switch (n) {
            case 1: {
                StreamStatus status = ReadTaggedValue(tk, "Pattern", m_int);
                if (status != Ok) return status;
                // Only the name goes: a full reset would also restart the stage machine.
                SetNameLength(0);
                Pattern = static_cast<signed char>(m_int & 0xFF);
                return Ok;
            }
            case 2: {
                if (Pattern != -1) return Ok;
                StreamStatus status = ReadTaggedValue(tk, "Name_Length", m_int);
                if (status != Ok) return status;
                // The length is bounded by Max_Name as well as checked as a stream count, before
                // SetNameLength allocates.
                if ((status = check_stream_count(tk, m_int, "bad Named name length", Max_Name)) != Ok)
                    return status;
                if (!SetNameLength(m_int)) return tk.Error("memory allocation failure in TK_Named::Read");
                return Ok;
            }
            default:
                // With Name_Length 0 there is no Name line to read.
                return Pattern == -1 && Name_Length > 0 ? ReadTaggedValue(tk, "Name", Name, Name_Length) : Ok;
        }
    });
}
