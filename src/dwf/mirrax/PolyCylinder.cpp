/*
 * Streams a tube record in the binary form, with each read and write split into stages so a call
 * that runs short of data resumes where it stopped. The axis points and radii live in this
 * handler's own arrays. Everything from the attribute list onward goes to the polyhedron base,
 * which SetPoints and Read keep told of the point count so per-vertex attributes line up with the
 * axis points. Write emits count, points, radius count, radii, a flag byte, the normals the flags
 * announce and the attribute list, and Read takes them in that same order.
 */
#include "dwf/mirrax/PolyCylinder.h"

#include <cstring>
#include <new>

#include "dwf/mirrax/ArrayReading.h"
#include "dwf/mirrax/BStreamFileToolkit.h"

namespace {
constexpr StreamStatus Ok = StreamStatus::Ok;
}  // namespace

TK_PolyCylinder::~TK_PolyCylinder() {
    delete[] Points;
    delete[] Radii;
}

void TK_PolyCylinder::Reset() {
    delete[] Points;
    Points = nullptr;
    Count = 0;
    delete[] Radii;
    Radii = nullptr;
    Radius_Count = 0;
    TK_Polyhedron::Reset();
}

bool TK_PolyCylinder::SetPoints(int count, const float* points) {
    delete[] Points;
    Points = nullptr;
    Count = 0;
    if (count < 0) return false;
    if (count > 0) {
        Points = new (std::nothrow) float[3 * (size_t)count];
        if (!Points) return false;
        if (points)
            std::memcpy(Points, points, 3 * sizeof(float) * (size_t)count);
        else
            std::memset(Points, 0, 3 * sizeof(float) * (size_t)count);
    }
    Count = count;
    // The polyhedron is given only the count, never the data: for count 4 this array holds 12
    // floats and the base is told 4 points. If the base refuses, the points are dropped as well,
    // so both sides agree on zero.
    if (set_points(count, nullptr) != 0) {
        delete[] Points;
        Points = nullptr;
        Count = 0;
        return false;
    }
    return true;
}

bool TK_PolyCylinder::SetRadii(int count, const float* radii) {
    delete[] Radii;
    Radii = nullptr;
    Radius_Count = 0;
    if (count < 0) return false;
    if (count > 0) {
        Radii = new (std::nothrow) float[(size_t)count];
        if (!Radii) return false;
        if (radii)
            std::memcpy(Radii, radii, sizeof(float) * (size_t)count);
        else
            std::memset(Radii, 0, sizeof(float) * (size_t)count);
    }
    Radius_Count = count;
    return true;
}

TK_Status TK_PolyCylinder::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    // Below 705 nothing is written, yet the record is reported as done.
    if (tk.GetTargetVersion() < 705) return Ok;
    StreamStatus status;
    // Readers before 805 know only the two low bits and expect nothing after the flags.
    const bool extended = tk.GetTargetVersion() >= 805;
    switch (m_stage) {
        case 0:
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, Count)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            // Count points take 3 * Count floats. Count 2 writes 6 floats, and a Radius_Count of 1
            // then writes a single radius.
            if ((status = PutData(tk, Points, 3 * Count)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            if ((status = PutData(tk, Radius_Count)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 4:
            if ((status = PutData(tk, Radii, Radius_Count)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 5:
            if ((status = PutData(tk, (unsigned char)(extended ? Flags : Flags & 0x03))) != Ok)
                return status;
            // Zeroed here, a stage before the list is reached, so a call that resumes inside stage
            // 8 continues the list instead of starting it again.
            m_list_stage = 0;
            m_stage++;
            [[fallthrough]];
        case 6:
            if (extended && (Flags & First_Normal) && (status = PutData(tk, Normals, 3)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 7:
            if (extended && (Flags & Second_Normal) && (status = PutData(tk, Normals + 3, 3)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 8:
            // The attribute list resumes by its own stage.
            if (extended && (Flags & Options_Present) && (status = TK_Polyhedron::Write(tk)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 9:
            if (needs_tag(tk) && (status = tk.tag_pending_keys(-1)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_PolyCylinder::Read(BStreamFileToolkit& tk) {
    // Read makes no version test: every flag bit it finds is acted on, so only Write's masking
    // keeps older targets from seeing normals or a list.
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0: {
            int count = 0;
            if ((status = GetData(tk, count)) != Ok) return status;
            if ((unsigned int)count > TK_Max_Stream_Count)
                return tk.Error("bad TK_PolyCylinder count");
            // The points grow with the values that arrive, never to the count up front.
            SetPoints(0);
            // SetPoints(0) also tells the polyhedron zero points. The declared count is put back
            // afterwards so the growing read knows its target of 3 * Count floats.
            Count = count;
            m_points_held = 0;
            m_progress = 0;
            m_stage++;
        }
            [[fallthrough]];
        case 1:
            // m_points_held and m_progress carry the growth across calls that run out of data.
            // Both were zeroed in stage 0, so each record starts empty.
            if ((status = tk_record::read_growing(*this, tk, Points, m_points_held, m_progress,
                                                  3LL * Count)) != Ok)
                return status;
            // m_progress serves both growing reads, so it is zeroed between the points and the
            // radii.
            m_progress = 0;
            // The attribute list counts its vertices by the points now held.
            if (set_points(Count, nullptr) != 0)
                return tk.Error("memory allocation failed in TK_PolyCylinder::Read");
            m_stage++;
            [[fallthrough]];
        case 2: {
            int count = 0;
            if ((status = GetData(tk, count)) != Ok) return status;
            if ((unsigned int)count > TK_Max_Stream_Count)
                return tk.Error("bad TK_PolyCylinder radius_count");
            // Same pattern as the points: the array is emptied and the declared count is kept as
            // the target for the growing read.
            SetRadii(0);
            Radius_Count = count;
            m_radii_held = 0;
            m_progress = 0;
            m_stage++;
        }
            [[fallthrough]];
        case 3:
            if ((status = tk_record::read_growing(*this, tk, Radii, m_radii_held, m_progress,
                                                  Radius_Count)) != Ok)
                return status;
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 4:
            if ((status = GetData(tk, Flags)) != Ok) return status;
            m_list_stage = 0;
            m_stage++;
            [[fallthrough]];
        case 5:
            if ((Flags & First_Normal) && (status = GetData(tk, Normals, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 6:
            if ((Flags & Second_Normal) && (status = GetData(tk, Normals + 3, 3)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 7:
            // The list is present only when its flag was set, and Write sets that bit in the
            // stream only for targets from 805.
            if ((Flags & Options_Present) && (status = TK_Polyhedron::Read(tk)) != Ok)
                return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_PolyCylinder::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    *handler = new (std::nothrow) TK_PolyCylinder();
    if (!*handler) return tk.Error("memory allocation inTK_PolyCylinder::clone failed");
    return Ok;
}
