/*
 * Reads and writes the small attribute records: a 4 x 4 matrix, one enumerated byte, a size with
 * an optional unit, a 16-bit pattern, an index-or-name pattern and the empty streaming marker.
 * Each Read and Write is a stage machine on m_stage. It returns early on any status but Ok and
 * resumes at the same step on the next call. Write emits the opcode in stage 0, while Read starts
 * at the first field. The size and named records fold a flag into the value itself: the sign bit
 * of the size, or a 0xFF byte in place of the index. HSX mode hands off to the HSX methods.
 */
#include "dwf/mirrax/MatrixRecords.h"

#include <cmath>
#include <cstring>
#include <new>

#include "dwf/mirrax/AttributeSupport.h"
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/RecordSupport.h"

namespace {

constexpr StreamStatus Ok = StreamStatus::Ok;

using tk_record::clone_into;

}  // namespace

// ---------------------------------------------------------------------------------------
// TK_Matrix

TK_Matrix::TK_Matrix(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}

// matrix must point at 16 readable floats, all of which are copied.
void TK_Matrix::SetMatrix(const float* matrix) { std::memcpy(Matrix, matrix, sizeof Matrix); }

TK_Status TK_Matrix::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
        case 2:
        case 3:
        case 4:
            // Rows 0-3, each without its fourth element.
            while (m_stage <= 4) {
                // Stage s writes elements 4(s-1) to 4(s-1)+2; stage 3, for example, writes
                // elements 8, 9 and 10. Cases 1 to 4 share this loop, so a call that paused on row
                // 2 resumes at row 2 and finishes the rest.
                if ((status = PutData(tk, &Matrix[4 * (m_stage - 1)], 3)) != Ok) return status;
                m_stage++;
            }
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Matrix::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // Set in stage 0, before any row arrives, because the stream never carries these four
            // elements. A resumed read does not set them again.
            Matrix[3] = Matrix[7] = Matrix[11] = 0.0f;
            Matrix[15] = 1.0f;
            m_stage++;
            [[fallthrough]];
        case 1:
        case 2:
        case 3:
        case 4:
            while (m_stage <= 4) {
                // Uses the same element layout as Write, so the rows land in elements 0-2, 4-6,
                // 8-10 and 12-14.
                if ((status = GetData(tk, &Matrix[4 * (m_stage - 1)], 3)) != Ok) return status;
                m_stage++;
            }
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Matrix::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    // The clone is built with this handler's opcode, so it stays a modelling or a texture matrix.
    return clone_into(tk, handler, new (std::nothrow) TK_Matrix(m_opcode),
                      "memory allocation inTK_Matrix::clone failed");
}

// ---------------------------------------------------------------------------------------
// TK_Enumerated

TK_Enumerated::TK_Enumerated(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}

// One byte follows the opcode; what Index means depends only on the opcode.
TK_Status TK_Enumerated::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, Index)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Enumerated::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = GetData(tk, Index)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Enumerated::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return clone_into(tk, handler, new (std::nothrow) TK_Enumerated(m_opcode),
                      "memory allocation inTK_Enumerated::clone failed");
}

// ---------------------------------------------------------------------------------------
// TK_Size

TK_Size::TK_Size(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}

TK_Status TK_Size::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // The reader takes a value with its sign bit set as "a unit byte follows", so a
            // negative size, or a negative zero with a unit, would not read back.
            // A negative NaN carries the sign bit too, so it is refused like any other
            // negative value; only a default-unit negative zero is let through (as +0.0).
            if (Units == Default_Units ? (std::signbit(Value) && Value != 0.0f) : std::signbit(Value))
                return tk.Error("bad Size value");
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        // Example: 2.5 with unit 3 goes out as -2.5 followed by the byte 3. 0.0 with unit 3 goes
        // out as -0.0, whose sign bit still tells the reader a unit follows. 2.5 with the default
        // unit goes out as 2.5 alone.
        case 1: {
            // A default-unit negative zero goes out as plain zero.
            float written = Units == Default_Units ? (Value == 0.0f ? 0.0f : Value) : -Value;
            if ((status = PutData(tk, written)) != Ok) return status;
            m_stage++;
        }
            [[fallthrough]];
        case 2:
            // The unit byte follows only when the value went out with its sign bit set.
            if (Units != Default_Units)
                if ((status = PutData(tk, Units)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Size::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = GetData(tk, Value)) != Ok) return status;
            // The sign bit, not "below zero", announces the unit byte: a zero size with a
            // unit is written as negative zero.
            if (!std::signbit(Value)) {
                // With no sign bit there is no unit byte on the stream, so the default unit is
                // restored here.
                Units = Default_Units;
                m_stage = -1;
                return Ok;
            }
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = GetData(tk, Units)) != Ok) return status;
            // Undoes the negation from Write: -2.5 becomes 2.5 and -0.0 becomes 0.0. After a
            // pause, stage 1 reads only the unit, since Value is already held.
            Value = -Value;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Size::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return clone_into(tk, handler, new (std::nothrow) TK_Size(m_opcode),
                      "memory allocation inTK_Size::clone failed");
}

// ---------------------------------------------------------------------------------------
// TK_Linear_Pattern

TK_Linear_Pattern::TK_Linear_Pattern(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}

TK_Status TK_Linear_Pattern::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            // Pattern goes out as a single unsigned short after the opcode.
            if ((status = PutData(tk, Pattern)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Linear_Pattern::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = GetData(tk, Pattern)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Linear_Pattern::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return clone_into(tk, handler, new (std::nothrow) TK_Linear_Pattern(m_opcode),
                      "memory allocation inTK_Linear_Pattern::clone failed");
}

// ---------------------------------------------------------------------------------------
// TK_Named

TK_Named::TK_Named(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}

TK_Named::~TK_Named() { delete[] Name; }

// Clears the name and the index before the base state is reset, so a reused handler starts with
// neither.
void TK_Named::Reset() {
    tk_record::release_text(Name_Length, Name);
    Pattern = 0;
    BBaseOpcodeHandler::Reset();
}

// Names are capped at Max_Name so that their length fits the single length byte Write emits.
bool TK_Named::SetName(const char* name) { return tk_record::copy_text(Name_Length, Name, name, Max_Name); }

bool TK_Named::SetNameLength(int length) { return tk_record::replace_text(Name_Length, Name, length); }

TK_Status TK_Named::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // Below target 1160 the record is left out: nothing is written, and Ok is returned
            // with m_stage still 0.
            if (tk.GetTargetVersion() < 1160) return Ok;
            if (Name_Length > Max_Name || (Name_Length > 0 && !Name))
                return tk.Error("bad Named name length");
            // The byte 0xFF announces a name; an index with that low byte would be read
            // back as one.
            if (Name_Length <= 0 && (Pattern & 0xFF) == 0xFF)
                return tk.Error("bad Named index");
            raise_required_version(1160);
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            // The first byte chooses the form. A name writes 0xFF; a marker symbol writes its
            // index as one byte; other opcodes write the index byte and then a zero byte. Example:
            // line pattern 5 gives the bytes 05 00, while marker symbol 5 gives 05.
            if (Name_Length > 0) {
                if ((status = PutData(tk, static_cast<unsigned char>(0xFF))) != Ok) return status;
            } else if (m_opcode == TKE_Marker_Symbol) {
                if ((status = PutData(tk, static_cast<unsigned char>(Pattern & 0xFF))) != Ok) return status;
            } else {
                const unsigned char index[2] = {static_cast<unsigned char>(Pattern & 0xFF), 0};
                if ((status = PutData(tk, index, 2)) != Ok) return status;
            }
            m_stage++;
            [[fallthrough]];
        case 2:
            if (Name_Length > 0)
                if ((status = PutData(tk, static_cast<unsigned char>(Name_Length))) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            if (Name_Length > 0)
                if ((status = PutData(tk, Name, Name_Length)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Named::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0: {
            unsigned char b = 0;
            if ((status = GetData(tk, b)) != Ok) return status;
            Reset();  // frees any earlier name; also restarts the stage machine
            // The byte goes through signed char, so 0xFF becomes -1, the value stage 1 takes as
            // the name marker.
            Pattern = static_cast<signed char>(b);
            m_stage = 1;
        }
            [[fallthrough]];
        case 1: {
            unsigned char b = 0;
            // A name brings a length byte (0 to 255) and a zero-filled buffer of that size. For an
            // index, opcodes other than the marker symbol carry a second byte, which is read and
            // dropped.
            if (Pattern == -1) {
                if ((status = GetData(tk, b)) != Ok) return status;
                if (!SetNameLength(b)) return tk.Error("memory allocation failure in TK_Named::Read");
            } else if (m_opcode != TKE_Marker_Symbol) {
                if ((status = GetData(tk, b)) != Ok) return status;
            }
            m_stage++;
        }
            [[fallthrough]];
        case 2:
            // A zero length byte, or an index record, has no name bytes to read.
            if (Name_Length > 0)
                if ((status = GetData(tk, Name, Name_Length)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Named::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return clone_into(tk, handler, new (std::nothrow) TK_Named(m_opcode),
                      "memory allocation inTK_Named::clone failed");
}

// ---------------------------------------------------------------------------------------
// TK_Streaming

TK_Streaming::TK_Streaming() : BBaseOpcodeHandler(TKE_Streaming_Mode) {}

// Behaves the same in text mode: the record has no text form.
TK_Status TK_Streaming::Read(BStreamFileToolkit&) { return StreamStatus::Pause; }

// Writes nothing, not even an opcode, and reports Ok.
TK_Status TK_Streaming::Write(BStreamFileToolkit&) { return Ok; }

TK_Status TK_Streaming::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return clone_into(tk, handler, new (std::nothrow) TK_Streaming,
                      "memory allocation inTK_Streaming::clone failed");
}
