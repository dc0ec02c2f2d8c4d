/*
 * Reads and writes the two clip records: a rectangle is an options byte plus four floats, and a
 * region is an options byte, a point count and that many xyz triples. Each Write and Read is a
 * resumable stage machine. m_stage names the next field, and a non-Ok status returns with m_stage
 * unchanged, so the next call retries that field. A stage of -1 marks the record as finished, and
 * any further call falls to the default case and reports an error. In HSX mode both directions go
 * to ReadHSX or WriteHSX before any stage runs.
 */
#include "dwf/mirrax/ClipRecords.h"

#include <cstring>
#include <new>

#include "dwf/mirrax/ArrayReading.h"
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/RecordSupport.h"

namespace {

constexpr StreamStatus Ok = StreamStatus::Ok;

}  // namespace

// ---------------------------------------------------------------------------------------
// TK_Clip_Rectangle

TK_Clip_Rectangle::TK_Clip_Rectangle() : BBaseOpcodeHandler(TKE_Clip_Rectangle) {}

// Only Options is cleared; Rect keeps its values, so a reused handler writes the old rectangle
// unless the caller sets it again.
void TK_Clip_Rectangle::Reset() {
    Options = 0;
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_Clip_Rectangle::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return tk_record::clone_into(tk, handler, new (std::nothrow) TK_Clip_Rectangle,
                                 "memory allocation inTK_Clip_Rectangle::clone failed");
}

// Stage 0 emits the opcode itself, so Write has one more stage than Read, whose first stage is
// already the Options byte.
TK_Status TK_Clip_Rectangle::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, Options)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if ((status = PutData(tk, Rect, 4)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Clip_Rectangle::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = GetData(tk, Options)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = GetData(tk, Rect, 4)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// ---------------------------------------------------------------------------------------
// TK_Clip_Region

TK_Clip_Region::TK_Clip_Region() : BBaseOpcodeHandler(TKE_Clip_Region) {}

TK_Clip_Region::~TK_Clip_Region() { delete[] m_points; }

// Frees the points and zeroes the count and the held size, so SetPoints and Read start from an
// empty handler.
void TK_Clip_Region::Reset() {
    delete[] m_points;
    m_points = nullptr;
    m_points_held = 0;
    m_count = 0;
    Options = 0;
    BBaseOpcodeHandler::Reset();
}

// Example: SetPoints(4, p) on an empty handler allocates 12 zero-filled floats and copies p into
// them. A following SetPoints(4, nullptr) keeps those 12 floats as they are, while SetPoints(2,
// nullptr) drops them for 6 fresh zeros.
bool TK_Clip_Region::SetPoints(int count, const float* points) {
    if (count < 0) return false;
    if (count != m_count || m_points_held < 3LL * count) {
        delete[] m_points;
        m_points = nullptr;
        m_points_held = 0;
        m_count = 0;
        if (count > 0) {
            m_points = new (std::nothrow) float[3 * (size_t)count]();
            // By this point the old array is already freed and m_count is 0, so a failed
            // allocation leaves the handler empty rather than unchanged.
            if (!m_points) return false;
            m_points_held = 3 * count;
        }
        m_count = count;
    }
    // With no points given, the array keeps its contents: zeros for a new allocation, or the
    // earlier points for a reused one.
    if (points && count) std::memcpy(m_points, points, sizeof(float) * 3 * (size_t)count);
    return true;
}

TK_Status TK_Clip_Region::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return tk_record::clone_into(tk, handler, new (std::nothrow) TK_Clip_Region,
                                 "memory allocation inTK_Clip_Region::clone failed");
}

TK_Status TK_Clip_Region::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // 3LL keeps a huge count from wrapping. A handler filled through SetPoints always
            // passes this check, and a failure here writes no byte.
            if (m_count < 0 || m_points_held < 3LL * m_count)
                return tk.Error("TK_Clip_Region points do not match its count");
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, Options)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if ((status = PutData(tk, m_count)) != Ok) return status;
            // m_progress tracks how far the point array has gone out, so a paused batch write
            // resumes where it stopped; it is zeroed only once the count is on the stream.
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 3:
            if ((status = tk_record::write_batches(*this, tk, m_points, m_progress,
                                                   3LL * m_count)) != Ok)
                return status;
            m_progress = 0;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Clip_Region::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = GetData(tk, Options)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1: {
            int count = 0;
            if ((status = GetData(tk, count)) != Ok) return status;
            // The unsigned cast turns a negative count into a huge value, so this one comparison
            // rejects both negative and oversized counts.
            if ((unsigned int)count > TK_Max_Stream_Count) return tk.Error("bad Clip Region count");
            // An array of the same size is reused; otherwise it grows as the points arrive.
            if (count != m_count || m_points_held != 3 * count) {
                delete[] m_points;
                m_points = nullptr;
                m_points_held = 0;
            }
            // m_count is set before any point arrives, so until read_growing finishes, m_points
            // may hold fewer than 3 * m_count floats.
            m_count = count;
            m_progress = 0;
            m_stage++;
        }
            [[fallthrough]];
        case 2:
            // The total is 3LL * m_count floats, and m_progress keeps the position across pauses,
            // as it does in Write.
            if ((status = tk_record::read_growing(*this, tk, m_points, m_points_held, m_progress,
                                                  3LL * m_count)) != Ok)
                return status;
            m_progress = 0;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}
