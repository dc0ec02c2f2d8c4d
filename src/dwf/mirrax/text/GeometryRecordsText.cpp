// Text form of the bounding, point, line and polyline records.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/GeometryRecords.h"
#include "dwf/mirrax/text/HSXText.h"

namespace {
constexpr StreamStatus Ok = StreamStatus::Ok;
constexpr int Point_Options_Version = 1170;
}  // namespace

// ---------------------------------------------------------------- TK_Bounding

TK_Status TK_Bounding::WriteHSX(BStreamFileToolkit& tk) {
    // Stages outside -1 to 3 are refused before hsx::element is entered.
    if (m_stage < -1 || m_stage > 3) return tk.Error("internal error in TK_Bounding::Write");
    return hsx::element(*this, tk, m_stage, true, 2, [&](int n) {
        if (n == 1) return WriteTaggedValue(tk, "Type", Type);
        // A sphere bounding has 4 values, and every other type has 6.
        StreamStatus status = WriteTaggedValue(tk, "Values", static_cast<const float*>(Values), Type == Sphere_Type ? 4 : 6);
        // Bounding_Info is the stream's world bounding, on writing and on reading alike.
        if (status == Ok && m_opcode == TKE_Bounding_Info) set_world_bounding(tk);
        return status;
    });
}

TK_Status TK_Bounding::ReadHSX(BStreamFileToolkit& tk) {
    if (m_stage < -1 || m_stage > 3) return tk.Error("internal error in TK_Bounding::Read");
    return hsx::element(*this, tk, m_stage, false, 2, [&](int n) {
        if (n == 1) return ReadTaggedValue(tk, "Type", Type);
        StreamStatus status = ReadTaggedValue(tk, "Values", Values, Type == Sphere_Type ? 4 : 6);
        if (status == Ok && m_opcode == TKE_Bounding_Info) set_world_bounding(tk);
        return status;
    });
}

// ---------------------------------------------------------------- TK_Point

namespace {
StreamStatus point_line(TK_Point& p, BStreamFileToolkit& tk, bool writing, int n, int version, bool options) {
    if (n == 1) return hsx::list(p, tk, writing, "Point", p.Point, 3);
    if (!options || version < Point_Options_Version) return Ok;
    // Only writing raises the required version; reading follows the file's own version.
    if (writing) p.raise_required_version(Point_Options_Version);
    return hsx::field(p, tk, writing, "Options", p.Options);
}
}  // namespace

TK_Status TK_Point::WriteHSX(BStreamFileToolkit& tk) {
    if (m_stage < -1 || m_stage > 4) return tk.Error("internal error in TK_Point::Write");
    const int v = tk.GetTargetVersion();
    // The target version is captured once, before any line is written.
    auto line = [&](int n) { return point_line(*this, tk, true, n, v, has_options()); };
    // A text path is never followed by tagging.
    if (m_opcode == TKE_Text_Path) return hsx::element(*this, tk, m_stage, true, 2, line);
    // Every point record other than a text path is written through hsx::tagged_element; the reader
    // uses hsx::element for all of them.
    return hsx::tagged_element(*this, tk, m_stage, true, 2, line);
}

TK_Status TK_Point::ReadHSX(BStreamFileToolkit& tk) {
    if (m_stage < -1 || m_stage > 3) return tk.Error("internal error in TK_Point::Read");
    // The file version, not the target, decides whether Options is read.
    const int v = tk.GetFileVersion();
    return hsx::element(*this, tk, m_stage, false, 2, [&](int n) { return point_line(*this, tk, false, n, v, has_options()); });
}

// ---------------------------------------------------------------- TK_Line, TK_Infinite_Line

TK_Status TK_Line::WriteHSX(BStreamFileToolkit& tk) {
    // One list of six floats: two points of three coordinates each.
    return hsx::tagged_element(*this, tk, m_stage, true, 1,
                               [&](int) { return hsx::list(*this, tk, true, "Points", Points, 6); });
}

TK_Status TK_Line::ReadHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, false, 1,
                        [&](int) { return hsx::list(*this, tk, false, "Points", Points, 6); });
}

TK_Status TK_Infinite_Line::WriteHSX(BStreamFileToolkit& tk) {
    return hsx::tagged_element(*this, tk, m_stage, true, 1,
                               [&](int) { return hsx::list(*this, tk, true, "Points", Points, 6); });
}

TK_Status TK_Infinite_Line::ReadHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, false, 1,
                        [&](int) { return hsx::list(*this, tk, false, "Points", Points, 6); });
}

// ---------------------------------------------------------------- TK_Polypoint

TK_Status TK_Polypoint::WriteHSX(BStreamFileToolkit& tk) {
    // Checked once at stage 0: a negative Count, or a positive one with no Points, is refused
    // before any output.
    if (m_stage == 0 && (Count < 0 || (Count > 0 && !Points))) return tk.Error("bad Polypoint count");
    return hsx::tagged_element(*this, tk, m_stage, true, 2, [&](int n) {
        return n == 1 ? WriteTaggedValue(tk, "Count", Count)
                      : WriteTaggedValue(tk, "Points", static_cast<const float*>(Points), 3 * Count);
    });
}

TK_Status TK_Polypoint::ReadHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, false, 2, [&](int n) {
        // growing_floats keeps its progress in m_text_list_stage and m_text_list_floats across
        // calls; with 3 * m_int floats, Count 4 reads 12 values, and SetPoints then builds the 4
        // points from them.
        if (n == 2)
            return hsx::growing_floats(*this, tk, "Points", 3 * m_int, m_text_list_stage, m_text_list_floats,
                                       [&](const float* points) { return SetPoints(m_int, points); },
                                       "memory allocation failure in TK_Polypoint::Read");
        StreamStatus status = ReadTaggedValue(tk, "Count", m_int);
        if (status != Ok) return status;
        // The points are made once their coordinates have arrived.
        m_text_list_stage = 0;
        return check_stream_count(tk, m_int, "bad Polypoint count");
    });
}
