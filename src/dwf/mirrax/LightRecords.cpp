/*
 * Reads and writes area lights, spot lights and cutting planes as resumable stage machines. Each
 * Read and Write switches on m_stage and falls through the steps in order. On any status other
 * than Ok it returns with m_stage unchanged, so the next call repeats that step. Point and plane
 * arrays go out through write_batches and come in through read_growing; m_progress is passed along
 * and zeroed after each array. Write emits the opcode first and may tag pending keys last, while
 * Read starts at the first field and never reads an opcode or tags. In HSX mode both hand off to
 * the HSX methods.
 */
#include "dwf/mirrax/LightRecords.h"

#include <cstring>
#include <new>

#include "dwf/mirrax/ArrayReading.h"
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/RecordSupport.h"

namespace {

constexpr StreamStatus Ok = StreamStatus::Ok;

using tk_record::read_growing;
using tk_record::write_batches;

}  // namespace

// ---------------------------------------------------------------------------------------
// TK_Area_Light

TK_Area_Light::TK_Area_Light() : BBaseOpcodeHandler(TKE_Area_Light) {}

// The handler owns m_points; Reset and SetPoints null the pointer after freeing it, so the
// destructor never frees an array twice.
TK_Area_Light::~TK_Area_Light() { delete[] m_points; }

// Returns the handler to an empty light: no points, count 0 and Options 0. The base class then
// resets its own state.
void TK_Area_Light::Reset() {
    delete[] m_points;
    m_points = nullptr;
    m_points_held = 0;
    m_count = 0;
    Options = 0;
    BBaseOpcodeHandler::Reset();
}

// The old polygon is freed before allocating, so a failed allocation leaves no points and count 0
// rather than the old polygon. The size is computed in size_t, and the () zero-fills, so with null
// points the array holds zeros. Example: count 2 allocates 6 floats and sets m_points_held to 6;
// count 0 leaves m_points null.
bool TK_Area_Light::SetPoints(int count, const float* points) {
    if (count < 0) return false;
    delete[] m_points;
    m_points = nullptr;
    m_points_held = 0;
    m_count = 0;
    if (count > 0) {
        m_points = new (std::nothrow) float[3 * (size_t)count]();
        if (!m_points) return false;
        m_points_held = 3 * count;
        if (points) std::memcpy(m_points, points, sizeof(float) * 3 * (size_t)count);
    }
    m_count = count;
    return true;
}

// new (std::nothrow) yields null when memory runs out; clone_into receives that pointer together
// with the message to report.
TK_Status TK_Area_Light::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return tk_record::clone_into(tk, handler, new (std::nothrow) TK_Area_Light,
                                 "memory allocation inTK_Area_Light::clone failed");
}

TK_Status TK_Area_Light::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // Checked once, before the opcode goes out: count 2 needs at least 6 held floats. The
            // 3LL keeps the product from overflowing int.
            if (m_count < 0 || m_points_held < 3LL * m_count)
                return tk.Error("TK_Area_Light points do not match its count");
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, m_count)) != Ok) return status;
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 2:
            // Writes 3 * m_count floats, passing m_progress along; m_progress is zeroed afterwards
            // so the next array stage starts from 0.
            if ((status = write_batches(*this, tk, m_points, m_progress, 3LL * m_count)) != Ok)
                return status;
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 3:
            if ((status = PutData(tk, Options)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 4:
            // Tags only when needs_tag says so. Stage 4 holds until tagging returns Ok, so a
            // paused tag repeats only this step.
            if (needs_tag(tk) && (status = tk.tag_pending_keys(-1)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Area_Light::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0: {
            int count = 0;
            if ((status = GetData(tk, count)) != Ok) return status;
            // The cast turns a negative count into a huge one, so one comparison refuses both
            // negative counts and counts above TK_Max_Stream_Count.
            if ((unsigned int)count > TK_Max_Stream_Count) return tk.Error("bad Area Light count");
            // The old points are dropped and m_points_held is set to 0, so read_growing builds the
            // array afresh for the new count.
            delete[] m_points;
            m_points = nullptr;
            m_points_held = 0;
            m_count = count;
            m_progress = 0;
            m_stage++;
        }
            [[fallthrough]];
        case 1:
            // Reads 3 * m_count floats into m_points, growing the array and m_points_held as the
            // floats arrive.
            if ((status = read_growing(*this, tk, m_points, m_points_held, m_progress,
                                       3LL * m_count)) != Ok)
                return status;
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 2:
            // Options follows the points, in the same order Write uses.
            if ((status = GetData(tk, Options)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// ---------------------------------------------------------------------------------------
// TK_Spot_Light

TK_Spot_Light::TK_Spot_Light() : BBaseOpcodeHandler(TKE_Spot_Light) {}

TK_Status TK_Spot_Light::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return tk_record::clone_into(tk, handler, new (std::nothrow) TK_Spot_Light,
                                 "memory allocation inTK_Spot_Light::clone failed");
}

// Position and Target always go out. Options then decides which of Outer, Inner and Concentration
// follow, each in its own stage, so a pause resumes at the right field. Example: Options 0x21
// writes Outer (0x01 lies within Outer_Present) and Concentration, but not Inner.
TK_Status TK_Spot_Light::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, Position, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if ((status = PutData(tk, Target, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            if ((status = PutData(tk, Options)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 4:
            if ((Options & Outer_Present) && (status = PutData(tk, Outer)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 5:
            if ((Options & Inner_Present) && (status = PutData(tk, Inner)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 6:
            if ((Options & Concentration_Present) && (status = PutData(tk, Concentration)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 7:
            if (needs_tag(tk) && (status = tk.tag_pending_keys(-1)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Spot_Light::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = GetData(tk, Position, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = GetData(tk, Target, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            // Options is read before the optional fields, so the same bits choose them as in
            // Write.
            if ((status = GetData(tk, Options)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            if ((Options & Outer_Present) && (status = GetData(tk, Outer)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 4:
            if ((Options & Inner_Present) && (status = GetData(tk, Inner)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 5:
            if ((Options & Concentration_Present) && (status = GetData(tk, Concentration)) != Ok)
                return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// ---------------------------------------------------------------------------------------
// TK_Cutting_Plane

TK_Cutting_Plane::TK_Cutting_Plane() : BBaseOpcodeHandler(TKE_Cutting_Plane) {}

TK_Cutting_Plane::~TK_Cutting_Plane() { delete[] m_planes; }

void TK_Cutting_Plane::Reset() {
    delete[] m_planes;
    m_planes = nullptr;
    m_planes_held = 0;
    m_count = 0;
    BBaseOpcodeHandler::Reset();
}

// Unlike SetPoints, a matching count keeps the existing array and only copies over it. Example:
// SetPlanes(2, p) after SetPlanes(2) copies 8 floats into the array already held. If the
// allocation fails, m_count falls back to 0.
bool TK_Cutting_Plane::SetPlanes(int count, const float* planes) {
    if (count != m_count) {
        delete[] m_planes;
        m_planes = nullptr;
        m_planes_held = 0;
        m_count = count;
        if (count > 0) {
            m_planes = new (std::nothrow) float[4 * (size_t)count]();
            if (!m_planes) {
                m_count = 0;
                return false;
            }
            m_planes_held = 4 * count;
        }
    }
    // Copies only when planes are given. SetPlanes(n) alone therefore leaves a new array
    // zero-filled, or a kept array untouched.
    if (planes && count > 0) std::memcpy(m_planes, planes, sizeof(float) * 4 * (size_t)count);
    return true;
}

TK_Status TK_Cutting_Plane::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return tk_record::clone_into(tk, handler, new (std::nothrow) TK_Cutting_Plane,
                                 "memory allocation inTK_Cutting_Plane::clone failed");
}

TK_Status TK_Cutting_Plane::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    // Worked out on every call, outside the switch, so a resumed write makes the same choice. It
    // also raises the required version on each call at target 1305 or later.
    const bool counted = tk.GetTargetVersion() >= 1305;
    if (counted) raise_required_version(1305);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // Example: 3 planes need at least 12 held floats.
            if (m_count < 0 || m_planes_held < 4LL * m_count)
                return tk.Error("TK_Cutting_Plane planes do not match its count");
            // Older streams carry exactly one plane; without one there is nothing to say.
            if (!counted && m_count < 1) return tk.Error("TK_Cutting_Plane has no plane to write");
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            // Only counted streams carry the count; older streams imply a single plane.
            if (counted && (status = PutData(tk, m_count)) != Ok) return status;
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 2:
            // Counted streams write 4 floats per plane. Older streams write only the first plane's
            // 4 floats, which the stage 0 check made sure exist.
            if ((status = write_batches(*this, tk, m_planes, m_progress,
                                        counted ? 4LL * m_count : 4)) != Ok)
                return status;
            m_progress = 0;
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

TK_Status TK_Cutting_Plane::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0: {
            int count = 1;
            // Below file version 1305 no count is stored, and count stays 1 to match the single
            // plane older writers emit.
            if (tk.GetFileVersion() >= 1305) {
                if ((status = GetData(tk, count)) != Ok) return status;
                if ((unsigned int)count > TK_Max_Stream_Count)
                    return tk.Error("bad Cutting Plane count");
            }
            // The array grows with the planes that arrive.
            delete[] m_planes;
            m_planes = nullptr;
            m_planes_held = 0;
            m_count = count;
            m_progress = 0;
            m_stage++;
        }
            [[fallthrough]];
        case 1:
            // Reads 4 floats per plane; for count 3 that is 12 floats.
            if ((status = read_growing(*this, tk, m_planes, m_planes_held, m_progress,
                                       4LL * m_count)) != Ok)
                return status;
            m_progress = 0;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}
