// Text form of the NURBS records: the curve; the surface and its trims have none yet.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/NurbsRecords.h"
#include "dwf/mirrax/text/HSXText.h"

namespace {
constexpr StreamStatus Ok = StreamStatus::Ok;
}  // namespace

TK_Status TK_NURBS_Curve::WriteHSX(BStreamFileToolkit& tk) {
    if (m_stage == 0 && (m_count < 0 || m_points_held < 3LL * m_count ||
                         ((m_options & Weights_Present) && m_weights_held < m_count) ||
                         ((m_options & Knots_Present) && m_knots_held < (long long)m_count + m_degree + 1)))
        return tk.Error("bad NURBS Curve count");
    return hsx::tagged_element(*this, tk, m_stage, true, 8, [&](int n) -> StreamStatus {
        switch (n) {
            case 1: return WriteTaggedHex(tk, "Optionals", static_cast<unsigned int>(m_options));
            case 2: return WriteTaggedValue(tk, "Degree", m_degree);
            case 3: return WriteTaggedValue(tk, "Control_Point_Count", m_count);
            case 4: return WriteTaggedValue(tk, "Control_Points", static_cast<const float*>(m_points), 3 * m_count);
            case 5:
                return (m_options & Weights_Present)
                           ? WriteTaggedValue(tk, "Weights", static_cast<const float*>(m_weights), m_count)
                           : Ok;
            case 6:
                return (m_options & Knots_Present)
                           ? WriteTaggedValue(tk, "Knots", static_cast<const float*>(m_knots), m_count + m_degree + 1)
                           : Ok;
            case 7: return (m_options & Start_Present) ? WriteTaggedValue(tk, "Start", m_start) : Ok;
            default: return (m_options & End_Present) ? WriteTaggedValue(tk, "End", m_end) : Ok;
        }
    });
}

TK_Status TK_NURBS_Curve::ReadHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, false, 8, [&](int n) -> StreamStatus {
        StreamStatus status;
        switch (n) {
            case 1: return ReadTaggedHex(tk, "Optionals", m_byte);
            case 2: return ReadTaggedValue(tk, "Degree", m_degree);
            case 3:
                if ((status = ReadTaggedValue(tk, "Control_Point_Count", m_int)) != Ok) return status;
                if ((status = check_stream_count(tk, m_int, "bad NURBS Curve count")) != Ok) return status;
                // Sized from degree and count, with the default start 0 and end 1.
                m_options = 0;
                if (!SetCurve(m_degree, m_int)) return tk.Error("memory allocation failed in TK_NURBS_Curve::Read");
                m_options = m_byte;
                return Ok;
            case 4: return ReadTaggedValue(tk, "Control_Points", m_points, 3 * m_count);
            case 5: return (m_options & Weights_Present) ? ReadTaggedValue(tk, "Weights", m_weights, m_count) : Ok;
            case 6:
                return (m_options & Knots_Present) ? ReadTaggedValue(tk, "Knots", m_knots, m_count + m_degree + 1) : Ok;
            case 7: return (m_options & Start_Present) ? ReadTaggedValue(tk, "Start", m_start) : Ok;
            default: return (m_options & End_Present) ? ReadTaggedValue(tk, "End", m_end) : Ok;
        }
    });
}
TK_Status TK_NURBS_Surface::ReadHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_NURBS_Surface::WriteHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status HT_NURBS_Trim::ReadHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status HT_NURBS_Trim::WriteHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status HT_NURBS_Trim::read_collection_ascii(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status HT_NURBS_Trim::write_collection_ascii(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
