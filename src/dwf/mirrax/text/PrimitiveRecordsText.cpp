// Text form of the conic and solid primitives.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/PrimitiveRecords.h"
#include "dwf/mirrax/text/HSXText.h"

namespace {
// Returned by a line callback when its line is skipped, so an absent line still counts as done.
constexpr StreamStatus Ok = StreamStatus::Ok;
// First versions that carry the circle's Flags and Center lines, the sphere record and the
// cylinder record. The writers compare them with the target version; the circle reader compares
// them with the file version.
constexpr int Circle_Flags_Version = 1215;
constexpr int Sphere_Version = 1155;
constexpr int Cylinder_Version = 650;
}  // namespace

// ---------------------------------------------------------------- TK_Circle

TK_Status TK_Circle::WriteHSX(BStreamFileToolkit& tk) {
    // Decided once from the target version. Below Circle_Flags_Version neither the Flags line nor
    // the Center line is written, so the record holds only the three points.
    const bool flags = tk.GetTargetVersion() >= Circle_Flags_Version;
    // The callback gets a line number: cases 1 to 4 cover the points and Flags, and the default
    // branch covers every later number, which with five lines is the Center line.
    return hsx::tagged_element(*this, tk, m_stage, true, 5, [&](int n) {
        switch (n) {
            case 1:
                return WriteTaggedValue(tk, "Start", static_cast<const float*>(Start), 3);
            case 2:
                return WriteTaggedValue(tk, "Middle", static_cast<const float*>(Middle), 3);
            case 3:
                return WriteTaggedValue(tk, "End", static_cast<const float*>(End), 3);
            case 4:
                if (!flags) return Ok;
                // Each optional line that goes out lifts the record's required version to
                // Circle_Flags_Version.
                raise_required_version(Circle_Flags_Version);
                return WriteTaggedHex(tk, "Flags", static_cast<unsigned int>(Flags));
            default:
                // Center follows only when Flags has Center_Present. Flags comes on the line
                // before, so a reader knows it before deciding on this line.
                if (!flags || !(Flags & Center_Present)) return Ok;
                raise_required_version(Circle_Flags_Version);
                return WriteTaggedValue(tk, "Center", static_cast<const float*>(Center), 3);
        }
    });
}

TK_Status TK_Circle::ReadHSX(BStreamFileToolkit& tk) {
    // Mirrors the writer's choice, using the version of the file being read.
    const bool flags = tk.GetFileVersion() >= Circle_Flags_Version;
    return hsx::element(*this, tk, m_stage, false, 5, [&](int n) {
        switch (n) {
            case 1:
                return ReadTaggedValue(tk, "Start", Start, 3);
            case 2:
                return ReadTaggedValue(tk, "Middle", Middle, 3);
            case 3:
                return ReadTaggedValue(tk, "End", End, 3);
            case 4:
                if (!flags) {
                    // Zeroing Flags here keeps the last line from reading a Center. With a file
                    // version of 1200, Flags becomes 0 and Center_Present tests false, whatever
                    // Flags held before.
                    Flags = 0;
                    return Ok;
                }
                return ReadTaggedHex(tk, "Flags", Flags);
            default:
                return (Flags & Center_Present) ? ReadTaggedValue(tk, "Center", Center, 3) : Ok;
        }
    });
}

// ---------------------------------------------------------------- TK_Ellipse

namespace {
// One line table serves WriteHSX and ReadHSX through the writing flag, so both walk the same order
// and the same conditions.
StreamStatus ellipse_line(TK_Ellipse& e, BStreamFileToolkit& tk, bool writing, int n) {
    switch (n) {
        case 1:
            return hsx::list(e, tk, writing, "Center", e.Center, 3);
        case 2:
            return hsx::list(e, tk, writing, "Major", e.Major, 3);
        case 3:
            return hsx::list(e, tk, writing, "Minor", e.Minor, 3);
        default:
            // Only the elliptical-arc opcode has a fourth line, holding two Limits values. A plain
            // ellipse returns Ok there with nothing written or read.
            return e.Opcode() == TKE_Elliptical_Arc ? hsx::list(e, tk, writing, "Limits", e.Limits, 2) : Ok;
    }
}
}  // namespace

TK_Status TK_Ellipse::WriteHSX(BStreamFileToolkit& tk) {
    return hsx::tagged_element(*this, tk, m_stage, true, 4, [&](int n) { return ellipse_line(*this, tk, true, n); });
}

TK_Status TK_Ellipse::ReadHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, false, 4, [&](int n) { return ellipse_line(*this, tk, false, n); });
}

// ---------------------------------------------------------------- TK_Sphere

namespace {
StreamStatus sphere_line(TK_Sphere& s, BStreamFileToolkit& tk, bool writing, int n) {
    switch (n) {
        case 1:
            return hsx::hex(s, tk, writing, "Flags", s.Flags);
        case 2:
            return hsx::list(s, tk, writing, "Center", s.Center, 3);
        case 3:
            return hsx::field(s, tk, writing, "Radius", s.Radius);
        case 4:
            return (s.Flags & TK_Sphere::Default_Orientation) ? Ok : hsx::list(s, tk, writing, "Axis", s.Axis, 3);
        default:
            return (s.Flags & TK_Sphere::Default_Orientation) ? Ok : hsx::list(s, tk, writing, "Ortho", s.Ortho, 3);
    }
}
}  // namespace

TK_Status TK_Sphere::WriteHSX(BStreamFileToolkit& tk) {
    if (m_stage == 0) {
        // For a target below Sphere_Version the writer returns Ok at stage 0 without writing
        // anything, and the stage stays 0.
        if (tk.GetTargetVersion() < Sphere_Version) return Ok;
        raise_required_version(Sphere_Version);
    }
    // Stages outside -1 to 7 are refused before the element helper runs.
    if (m_stage < -1 || m_stage > 7) return tk.Error("internal error in TK_Sphere::Write");
    return hsx::tagged_element(*this, tk, m_stage, true, 5, [&](int n) { return sphere_line(*this, tk, true, n); });
}

TK_Status TK_Sphere::ReadHSX(BStreamFileToolkit& tk) {
    // The reader refuses stages outside -1 to 6 the same way.
    if (m_stage < -1 || m_stage > 6) return tk.Error("internal error in TK_Sphere::Read");
    return hsx::element(*this, tk, m_stage, false, 5, [&](int n) { return sphere_line(*this, tk, false, n); });
}

// ---------------------------------------------------------------- TK_Cylinder

namespace {
StreamStatus cylinder_line(TK_Cylinder& c, BStreamFileToolkit& tk, bool writing, int n) {
    switch (n) {
        case 1:
            // Axis carries six values in one list.
            return hsx::list(c, tk, writing, "Axis", c.Axis, 6);
        case 2:
            return hsx::field(c, tk, writing, "Radius", c.Radius);
        default:
            return hsx::hex(c, tk, writing, "Flags", c.Flags);
    }
}
}  // namespace

TK_Status TK_Cylinder::WriteHSX(BStreamFileToolkit& tk) {
    // As with the sphere, an old target gets nothing written and Ok, but here no required version
    // is raised.
    if (m_stage == 0 && tk.GetTargetVersion() < Cylinder_Version) return Ok;
    return hsx::tagged_element(*this, tk, m_stage, true, 3, [&](int n) { return cylinder_line(*this, tk, true, n); });
}

TK_Status TK_Cylinder::ReadHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, false, 3, [&](int n) { return cylinder_line(*this, tk, false, n); });
}

// ---------------------------------------------------------------- TK_Grid

namespace {
// Five unconditional lines, so every grid record has the same shape. Counts holds two values.
StreamStatus grid_line(TK_Grid& g, BStreamFileToolkit& tk, bool writing, int n) {
    switch (n) {
        case 1:
            return hsx::field(g, tk, writing, "Type", g.Type);
        case 2:
            return hsx::list(g, tk, writing, "Origin", g.Origin, 3);
        case 3:
            return hsx::list(g, tk, writing, "Ref1", g.Ref1, 3);
        case 4:
            return hsx::list(g, tk, writing, "Ref2", g.Ref2, 3);
        default:
            return hsx::list(g, tk, writing, "Counts", g.Counts, 2);
    }
}
}  // namespace

TK_Status TK_Grid::WriteHSX(BStreamFileToolkit& tk) {
    return hsx::tagged_element(*this, tk, m_stage, true, 5, [&](int n) { return grid_line(*this, tk, true, n); });
}

TK_Status TK_Grid::ReadHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, false, 5, [&](int n) { return grid_line(*this, tk, false, n); });
}
