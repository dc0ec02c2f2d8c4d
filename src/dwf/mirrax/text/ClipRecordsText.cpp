// Text form of the clip rectangle and clip region records.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/ClipRecords.h"
#include "dwf/mirrax/text/HSXText.h"

namespace {
constexpr StreamStatus Ok = StreamStatus::Ok;
}  // namespace

TK_Status TK_Clip_Rectangle::WriteHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, true, 2, [&](int n) {
        return n == 1 ? WriteTaggedHex(tk, "Options", static_cast<unsigned int>(Options))
                      : WriteTaggedValue(tk, "Rect", static_cast<const float*>(Rect), 4);
    });
}

TK_Status TK_Clip_Rectangle::ReadHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, false, 2, [&](int n) {
        return n == 1 ? ReadTaggedHex(tk, "Options", Options) : ReadTaggedValue(tk, "Rect", Rect, 4);
    });
}

TK_Status TK_Clip_Region::WriteHSX(BStreamFileToolkit& tk) {
    // Checked once, before any line. The count must be non-negative and the held buffer must cover
    // three floats per point, so 4 points need m_points_held of at least 12. 3LL keeps the product
    // from overflowing int.
    if (m_stage == 0 && (m_count < 0 || m_points_held < 3LL * m_count)) return tk.Error("bad Clip Region count");
    return hsx::element(*this, tk, m_stage, true, 3, [&](int n) {
        switch (n) {
            case 1:
                return WriteTaggedHex(tk, "Options", static_cast<unsigned int>(Options));
            case 2:
                return WriteTaggedValue(tk, "Count", m_count);
            default:
                return WriteTaggedValue(tk, "Points", static_cast<const float*>(m_points), 3 * m_count);
        }
    });
}

TK_Status TK_Clip_Region::ReadHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, false, 3, [&](int n) {
        StreamStatus status;
        switch (n) {
            case 1:
                return ReadTaggedHex(tk, "Options", Options);
            case 2:
                // The count stays in m_int until the points are built; nothing is sized from it at
                // this line.
                if ((status = ReadTaggedValue(tk, "Count", m_int)) != Ok) return status;
                // The points are made once their coordinates have arrived.
                m_text_list_stage = 0;
                return check_stream_count(tk, m_int, "bad Clip Region count");
            default:
                // Reads 3 * m_int floats, keeping its place in m_text_list_stage and
                // m_text_list_floats across calls, and then hands them to SetPoints. A failed
                // SetPoints reports the allocation message.
                return hsx::growing_floats(*this, tk, "Points", 3 * m_int, m_text_list_stage, m_text_list_floats,
                                           [&](const float* points) { return SetPoints(m_int, points); },
                                           "memory allocation failure in TK_Clip_Region::Read");
        }
    });
}
