/*
 * Reads and writes the simplest geometry records against a BStreamFileToolkit: bounding volumes,
 * single points, two-point lines and signed-count point lists. Each Write and Read is a resumable
 * state machine on m_stage. A stage that returns a non-Ok status leaves m_stage where it was, so
 * the next call retries that same field. A finished stage advances, and -1 marks a completed
 * record. Every method first hands off to its HSX variant when the toolkit is in HSX mode. Writers
 * emit the opcode, then the fields, then for most records tag the pending keys, while readers
 * begin at the fields. TK_Line and TK_Infinite_Line share two helpers because their layout is
 * identical.
 */
#include "dwf/mirrax/GeometryRecords.h"

#include <cstring>
#include <new>

#include "dwf/mirrax/ArrayReading.h"
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/RecordSupport.h"

namespace {

constexpr StreamStatus Ok = StreamStatus::Ok;

using tk_record::clone_into;

}  // namespace

// ---------------------------------------------------------------------------------------
// TK_Bounding

TK_Bounding::TK_Bounding(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}

// Type keeps its Box_Type default here, so a record built from two corners is written and read as
// six values.
TK_Bounding::TK_Bounding(unsigned char opcode, const float* min, const float* max)
    : BBaseOpcodeHandler(opcode) {
    std::memcpy(Values, min, 3 * sizeof(float));
    std::memcpy(Values + 3, max, 3 * sizeof(float));
}

// Only the Bounding_Info opcode reaches the toolkit. A sphere passes its centre and Values[3] as
// the radius, and every other type passes the six box values.
void TK_Bounding::set_world_bounding(BStreamFileToolkit& tk) const {
    if (m_opcode != TKE_Bounding_Info) return;
    if (Type == Sphere_Type)
        tk.SetWorldBoundingBySphere(Values, Values[3]);
    else
        tk.SetWorldBounding(Values);
}

// Stages are opcode, type byte, values, then world bounding. The value count follows Type: 4 for a
// sphere and 6 for any other type. Updating the world bounding in the last stage means it happens
// once, and only after every value has gone out.
TK_Status TK_Bounding::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, Type)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if ((status = PutData(tk, Values, Type == Sphere_Type ? 4 : 6)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            set_world_bounding(tk);
            m_stage = -1;
            return Ok;
        default:
            return tk.Error("internal error in TK_Bounding::Write");
    }
}

// The type byte is read first because it decides how many floats follow. It is kept in Type, so a
// call resumed at stage 1 still reads the right count.
TK_Status TK_Bounding::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = GetData(tk, Type)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = GetData(tk, Values, Type == Sphere_Type ? 4 : 6)) != Ok) return status;
            set_world_bounding(tk);
            m_stage = -1;
            return Ok;
        default:
            return tk.Error("internal error in TK_Bounding::Read");
    }
}

// The new handler is allocated with nothrow new, so a failed allocation yields null rather than
// throwing and clone_into receives that result.
TK_Status TK_Bounding::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return clone_into(tk, handler, new (std::nothrow) TK_Bounding(m_opcode),
                      "memory allocation inTK_Bounding::clone failed");
}

// ---------------------------------------------------------------------------------------
// TK_Point

TK_Point::TK_Point(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}

// Read skips Options for files before 1170, so zeroing it here keeps a reused handler from
// carrying an earlier light's options into such a record.
void TK_Point::Reset() {
    std::memset(Point, 0, sizeof Point);
    Options = 0;
    BBaseOpcodeHandler::Reset();
}

// Stage 2 runs for every opcode but writes only for a light with a target of at least 1170. It
// then raises the required version, marking the stream as needing a reader that knows the byte.
TK_Status TK_Point::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, Point, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if (has_options() && tk.GetTargetVersion() >= 1170) {
                if ((status = PutData(tk, Options)) != Ok) return status;
                raise_required_version(1170);
            }
            m_stage++;
            [[fallthrough]];
        case 3:
            // Text paths belong to the text that follows them and are never tagged.
            if (m_opcode != TKE_Text_Path && needs_tag(tk) &&
                (status = tk.tag_pending_keys(-1)) != Ok)
                return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error("internal error in TK_Point::Write");
    }
}

// Mirrors Write: the options byte is read only for lights in files from 1170 on. Older files leave
// Options at its Reset value.
TK_Status TK_Point::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = GetData(tk, Point, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if (has_options() && tk.GetFileVersion() >= 1170 &&
                (status = GetData(tk, Options)) != Ok)
                return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error("internal error in TK_Point::Read");
    }
}

TK_Status TK_Point::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return clone_into(tk, handler, new (std::nothrow) TK_Point(m_opcode),
                      "memory allocation inTK_Point::clone failed");
}

// ---------------------------------------------------------------------------------------
// TK_Line and TK_Infinite_Line share one layout: six floats, then the tag.

namespace {

// Stage machine shared by both line records: opcode, six floats, then tagging the pending keys
// when needs_tag asks for it. stage is the caller's m_stage, passed by reference so progress
// survives a short stream.
StreamStatus write_two_points(BBaseOpcodeHandler& h, BStreamFileToolkit& tk, int& stage,
                              const float* points) {
    StreamStatus status;
    switch (stage) {
        case 0:
            if ((status = h.WriteOpcode(tk, 1)) != Ok) return status;
            stage++;
            [[fallthrough]];
        case 1:
            if ((status = h.PutData(tk, points, 6)) != Ok) return status;
            stage++;
            [[fallthrough]];
        case 2:
            if (h.needs_tag(tk) && (status = tk.tag_pending_keys(-1)) != Ok) return status;
            stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// Reading has one stage: six floats, after which stage becomes -1. On a non-Ok status stage stays
// 0, so the next call reads the floats again.
StreamStatus read_two_points(BBaseOpcodeHandler& h, BStreamFileToolkit& tk, int& stage,
                             float* points) {
    if (stage != 0) return tk.Error();
    StreamStatus status = h.GetData(tk, points, 6);
    if (status == Ok) stage = -1;
    return status;
}

}  // namespace

TK_Line::TK_Line(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}

TK_Status TK_Line::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    return write_two_points(*this, tk, m_stage, Points);
}

TK_Status TK_Line::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    return read_two_points(*this, tk, m_stage, Points);
}

// The copy is always built with TKE_Line, whatever opcode this handler holds.
TK_Status TK_Line::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return clone_into(tk, handler, new (std::nothrow) TK_Line(TKE_Line),
                      "memory allocation inTK_Line::clone failed");
}

TK_Infinite_Line::TK_Infinite_Line(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}

TK_Status TK_Infinite_Line::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    // Older readers do not know the record, so it is left out entirely.
    if (tk.GetTargetVersion() < 1515) return Ok;
    return write_two_points(*this, tk, m_stage, Points);
}

TK_Status TK_Infinite_Line::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    return read_two_points(*this, tk, m_stage, Points);
}

TK_Status TK_Infinite_Line::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return clone_into(tk, handler, new (std::nothrow) TK_Infinite_Line(TKE_Infinite_Line),
                      "memory allocation inTK_Infinite_Line::clone failed");
}

// ---------------------------------------------------------------------------------------
// TK_Polypoint

namespace {

// |count| in 64 bits, so that the most negative count has a magnitude too.
long long magnitude(int count) {
    // Example: a count of -2147483648 gives 2147483648, which negating in int could not represent.
    return count < 0 ? -(long long)count : (long long)count;
}

}  // namespace

TK_Polypoint::TK_Polypoint(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}

TK_Polypoint::~TK_Polypoint() {
    delete[] Points;
}

// Only Count is cleared. Points and m_capacity stay, so a later SetPoints with a count that fits
// reuses the array without reallocating.
void TK_Polypoint::Reset() {
    Count = 0;
    BBaseOpcodeHandler::Reset();
}

// Example: count -5 on an empty handler gives n 5, which exceeds capacity 0. So 21 points (63
// floats) are allocated, Count becomes -5 and 15 floats are copied. A later call with count 10
// fits in 21 and reuses the array.
bool TK_Polypoint::SetPoints(int count, const float* points) {
    long long n = magnitude(count);
    if (n > m_capacity) {
        delete[] Points;
        Points = nullptr;
        m_capacity = 0;
        long long capacity = n + 16;
        // The test refuses any n above TK_Max_Stream_Count. On refusal or a failed allocation the
        // old array is already freed, so Count is zeroed to match the empty array.
        if (capacity > (long long)TK_Max_Stream_Count + 16 ||
            !(Points = new (std::nothrow) float[3 * (size_t)capacity])) {
            Count = 0;
            return false;
        }
        m_capacity = (int)capacity;
    }
    Count = count;
    if (points && n > 0) std::memcpy(Points, points, 3 * sizeof(float) * (size_t)n);
    return true;
}

// Stages are opcode, signed count, 3 x |count| floats, then the tag. Count keeps its sign on the
// stream, and only the number of floats uses the magnitude.
TK_Status TK_Polypoint::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // Count is only set together with its array, so this guards a reader's
            // failed allocation being written back.
            if (magnitude(Count) > m_capacity) return tk.Error();
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, Count)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if ((status = PutData(tk, Points, 3 * (int)magnitude(Count))) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            if (needs_tag(tk) && (status = tk.tag_pending_keys(-1)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Polypoint::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0: {
            int count = 0;
            if ((status = GetData(tk, count)) != Ok) return status;
            // A polygon count is checked as unsigned, so it is never negative. A polyline
            // keeps its sign, but its magnitude obeys the same bound: an unchecked one
            // would overflow |count| x 12 and read past the array.
            if (m_opcode == TKE_Polygon ? (unsigned int)count > TK_Max_Stream_Count
                                        : magnitude(count) > (long long)TK_Max_Stream_Count)
                return tk.Error("bad Polypoint count");
            // The points grow with the values that arrive, never to the count up front.
            delete[] Points;
            Points = nullptr;
            m_capacity = 0;
            m_points_held = 0;
            // Count is stored before any point arrives, so stage 1, possibly resumed, knows how
            // many floats to expect. m_points_held and m_progress restart the growing read from
            // zero.
            Count = count;
            m_progress = 0;
            m_stage++;
        }
            [[fallthrough]];
        case 1:
            // Sixteen spare points, as SetPoints keeps.
            if ((status = tk_record::read_growing(*this, tk, Points, m_points_held, m_progress,
                                                  3 * magnitude(Count), 3 * 16)) != Ok)
                return status;
            // The recorded capacity matches the 16 spare points handed to read_growing, the same
            // slack SetPoints keeps. A later Write's capacity check therefore accepts what was
            // read.
            m_progress = 0;
            m_capacity = (int)magnitude(Count) + 16;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Polypoint::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return clone_into(tk, handler, new (std::nothrow) TK_Polypoint(m_opcode),
                      "memory allocation inTK_Polypoint::clone failed");
}
