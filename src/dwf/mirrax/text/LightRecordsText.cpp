// Text form of the area light, spot light and cutting plane records.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/LightRecords.h"
#include "dwf/mirrax/text/HSXText.h"

namespace {
// Shared shorthand for the success status that each line step below returns.
constexpr StreamStatus Ok = StreamStatus::Ok;
// Target versions from 1305 on carry a plane count; the reader compares the file's version against
// the same number.
constexpr int Plane_Count_Version = 1305;
}  // namespace

// ---------------------------------------------------------------- TK_Area_Light

TK_Status TK_Area_Light::WriteHSX(BStreamFileToolkit& tk) {
    // Checked only at stage 0, before anything goes out. Each point takes three floats, so a count
    // of 4 needs at least 12 held floats, and the 3LL product keeps a large count from overflowing
    // int.
    if (m_stage == 0 && (m_count < 0 || m_points_held < 3LL * m_count)) return tk.Error("bad Area Light count");
    // The three lines go through the callback by number: Count, then 3 * m_count floats of Points,
    // then Options in hex.
    return hsx::tagged_element(*this, tk, m_stage, true, 3, [&](int n) {
        switch (n) {
            case 1:
                return WriteTaggedValue(tk, "Count", m_count);
            case 2:
                return WriteTaggedValue(tk, "Points", static_cast<const float*>(m_points), 3 * m_count);
            default:
                return WriteTaggedHex(tk, "Options", static_cast<unsigned int>(Options));
        }
    });
}

TK_Status TK_Area_Light::ReadHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, false, 3, [&](int n) {
        StreamStatus status;
        switch (n) {
            case 1:
                // The count lands in m_int, not m_count, and sizes the Points line that follows.
                if ((status = ReadTaggedValue(tk, "Count", m_int)) != Ok) return status;
                // The points are made once their coordinates have arrived.
                m_text_list_stage = 0;
                return check_stream_count(tk, m_int, "bad Area Light count");
            case 2:
                // The 3 * m_int floats are gathered across calls in m_text_list_floats. SetPoints
                // then builds the points from them, and a false return is reported with the
                // allocation message.
                return hsx::growing_floats(*this, tk, "Points", 3 * m_int, m_text_list_stage, m_text_list_floats,
                                           [&](const float* points) { return SetPoints(m_int, points); },
                                           "memory allocation failure in TK_Area_Light::Read");
            default:
                return ReadTaggedHex(tk, "Options", Options);
        }
    });
}

// ---------------------------------------------------------------- TK_Spot_Light

namespace {
StreamStatus spot_line(TK_Spot_Light& s, BStreamFileToolkit& tk, bool writing, int n) {
    switch (n) {
        case 1:
            // spot_line serves both directions: the writing flag picks whether each helper writes
            // or reads its named field. Position and Target are three floats each.
            return hsx::list(s, tk, writing, "Position", s.Position, 3);
        case 2:
            return hsx::list(s, tk, writing, "Target", s.Target, 3);
        case 3:
            return hsx::hex(s, tk, writing, "Options", s.Options);
        case 4:
            return (s.Options & TK_Spot_Light::Outer_Present) ? hsx::field(s, tk, writing, "Outer", s.Outer) : Ok;
        case 5:
            return (s.Options & TK_Spot_Light::Inner_Present) ? hsx::field(s, tk, writing, "Inner", s.Inner) : Ok;
        default:
            return (s.Options & TK_Spot_Light::Concentration_Present)
                       ? hsx::field(s, tk, writing, "Concentration", s.Concentration)
                       : Ok;
    }
}
}  // namespace

TK_Status TK_Spot_Light::WriteHSX(BStreamFileToolkit& tk) {
    return hsx::tagged_element(*this, tk, m_stage, true, 6, [&](int n) { return spot_line(*this, tk, true, n); });
}

TK_Status TK_Spot_Light::ReadHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, false, 6, [&](int n) { return spot_line(*this, tk, false, n); });
}

// ---------------------------------------------------------------- TK_Cutting_Plane

TK_Status TK_Cutting_Plane::WriteHSX(BStreamFileToolkit& tk) {
    // Before 1305 only the first plane travels, without a count.
    const bool counted = tk.GetTargetVersion() >= Plane_Count_Version;
    if (m_stage == 0) {
        // At stage 0 only: four floats per plane, so a count of 2 needs 8 held floats.
        if (m_count < 0 || m_planes_held < 4LL * m_count) return tk.Error("bad Cutting Plane count");
        // An older target has no count line and always writes one plane, so an empty record cannot
        // be written to it.
        if (!counted && m_count < 1) return tk.Error("TK_Cutting_Plane has no plane to write");
        if (counted) raise_required_version(Plane_Count_Version);
    }
    return hsx::tagged_element(*this, tk, m_stage, true, 2, [&](int n) {
        // Without the count line this step writes nothing, and Planes then carries exactly 4
        // floats, the first plane, whatever m_count holds.
        if (n == 1) return counted ? WriteTaggedValue(tk, "Count", m_count) : Ok;
        return WriteTaggedValue(tk, "Planes", static_cast<const float*>(m_planes), counted ? 4 * m_count : 4);
    });
}

TK_Status TK_Cutting_Plane::ReadHSX(BStreamFileToolkit& tk) {
    // Uses the file's version, not the target's: a file from before 1305 has no Count line.
    const bool counted = tk.GetFileVersion() >= Plane_Count_Version;
    return hsx::element(*this, tk, m_stage, false, 2, [&](int n) {
        if (n == 2)
            return hsx::growing_floats(*this, tk, "Planes", 4 * m_int, m_text_list_stage, m_text_list_floats,
                                       [&](const float* planes) { return SetPlanes(m_int, planes); },
                                       "memory allocation failure in TK_Cutting_Plane::Read");
        StreamStatus status;
        if (!counted) {
            // An old file holds exactly one plane.
            m_int = 1;
        } else if ((status = ReadTaggedValue(tk, "Count", m_int)) != Ok) {
            return status;
        }
        // The count sizes four floats a plane: checked like every other count.
        // The planes are made once their values have arrived.
        m_text_list_stage = 0;
        return check_stream_count(tk, m_int, "bad Cutting Plane count");
    });
}
