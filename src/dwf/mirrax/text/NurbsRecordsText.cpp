// Text form of the NURBS records: the curve, and the surface with its trims. A trim has no
// element of its own: its lines stand inside the surface's element, one level deeper per
// nesting, and every trim list ends with a "Type" line of 0.
#include <algorithm>
#include <new>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/NurbsRecords.h"
#include "dwf/mirrax/text/HSXText.h"

namespace {
constexpr StreamStatus Ok = StreamStatus::Ok;
}  // namespace

TK_Status TK_NURBS_Curve::WriteHSX(BStreamFileToolkit& tk) {
    // Checked only at stage 0. A curve needs three floats per control point, one weight per point
    // and count + degree + 1 knots, so count 5 with degree 3 needs 15 floats, 5 weights and 9
    // knots. The long long sum keeps the knot count from overflowing.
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
                // The arrays are made once the control points have arrived.
                m_text_list_stage = 0;
                return Ok;
            case 4:
                // Sized from degree and count, with the default start 0 and end 1; the weights
                // and knots follow the points' own count.
                return hsx::growing_floats(*this, tk, "Control_Points", 3 * m_int, m_text_list_stage,
                                           m_text_list_floats,
                                           [&](const float* points) {
                                               m_options = 0;
                                               const bool made = SetCurve(m_degree, m_int, points);
                                               m_options = m_byte;
                                               return made;
                                           },
                                           "memory allocation failed in TK_NURBS_Curve::Read");
            // Weights fill m_count entries, the count SetCurve stored, not m_int.
            case 5: return (m_options & Weights_Present) ? ReadTaggedValue(tk, "Weights", m_weights, m_count) : Ok;
            case 6:
                return (m_options & Knots_Present) ? ReadTaggedValue(tk, "Knots", m_knots, m_count + m_degree + 1) : Ok;
            case 7: return (m_options & Start_Present) ? ReadTaggedValue(tk, "Start", m_start) : Ok;
            default: return (m_options & End_Present) ? ReadTaggedValue(tk, "End", m_end) : Ok;
        }
    });
}

// ---------------------------------------------------------------------------------------
// Trims

namespace {

// A zeroed array of n floats in place of array; false when out of memory.
bool resize_floats(float*& array, int& held, long long n) {
    // The old contents are always dropped, even when the new size is the same.
    delete[] array;
    array = nullptr;
    held = 0;
    // A zero or negative size leaves the array null with held 0 and counts as success.
    if (n <= 0) return true;
    // The () value-initialises every float to 0, and nothrow turns a failed allocation into a null
    // that is checked next.
    array = new (std::nothrow) float[(size_t)n]();
    if (!array) return false;
    held = (int)n;
    return true;
}

}  // namespace

// Frees the text buffer and zeroes its size and used length together, so no later use sees a stale
// size.
void HT_NURBS_Trim::release_text_buffer() {
    delete[] m_ascii_buffer;
    m_ascii_buffer = nullptr;
    m_ascii_size = 0;
    m_ascii_length = 0;
}

// Weights get m_count floats and knots get m_count + m_degree + 1, or none when their flag is
// clear. m_count and m_degree must already hold the read values, which is why the reader calls
// this only after the Degree line. A failure in the first resize skips the second.
bool HT_NURBS_Trim::size_curve_extras() {
    return resize_floats(m_weights, m_weights_held, (m_options & Weights_Present) ? m_count : 0) &&
           resize_floats(m_knots, m_knots_held,
                         (m_options & Knots_Present) ? (long long)m_count + m_degree + 1 : 0);
}

// The lines of a trim: 1 "Type" (written only: the enclosing list reads it), 2 "Options",
// 3 a collection's nested list, 4 and 5 the points, 6 to 8 a curve's degree, weights, knots.
TK_Status HT_NURBS_Trim::WriteHSX(BStreamFileToolkit& tk) {
    if (m_stage == 0) {
        // The type must lie between Poly_Type and Collection_Type, and arrays_hold_counts must
        // hold, before any line goes out.
        if (m_type < Poly_Type || m_type > Collection_Type) return tk.Error("Unknown trim type");
        if (!arrays_hold_counts()) return tk.Error("HT_NURBS_Trim arrays do not match its counts");
        // Stage 0 is a fresh start; moving to 1 lets a resumed call skip these checks.
        m_stage = 1;
    }
    // Any stage outside 1 to 8 is an error here, including the -1 left by a finished run.
    if (m_stage < 1 || m_stage > 8) return tk.Error();
    // One level for the trim's run; its field lines go one deeper still.
    hsx::IndentScope run(tk);
    const bool curve = m_type == Curve_Type;
    // The loop resumes at m_stage. When a line returns a non-Ok status the stage stays on that
    // line, and the next call starts there.
    for (; m_stage <= 8; ++m_stage) {
        StreamStatus status = Ok;
        switch (m_stage) {
            case 1: status = WriteTaggedHex(tk, "Type", static_cast<unsigned int>(m_type)); break;
            case 2: status = WriteTaggedHex(tk, "Options", static_cast<unsigned int>(m_options)); break;
            case 3:
                if (m_type == Collection_Type) {
                    if ((status = write_collection_ascii(tk)) != Ok) return status;
                    m_stage = -1;
                    return Ok;
                }
                break;
            case 4: status = WriteTaggedValue(tk, "Count", m_count); break;
            case 5: status = WriteTaggedValue(tk, "Points", static_cast<const float*>(m_points), 2 * m_count); break;
            case 6: if (curve) status = WriteTaggedValue(tk, "Degree", m_degree); break;
            case 7:
                if (curve && (m_options & Weights_Present))
                    status = WriteTaggedValue(tk, "Weights", static_cast<const float*>(m_weights), m_count);
                break;
            default:
                if (curve && (m_options & Knots_Present))
                    status = WriteTaggedValue(tk, "Knots", static_cast<const float*>(m_knots),
                                              m_count + m_degree + 1);
                break;
        }
        if (status != Ok) return status;
    }
    m_stage = -1;
    return Ok;
}

TK_Status HT_NURBS_Trim::ReadHSX(BStreamFileToolkit& tk) {
    // Reading starts at Options because the enclosing list already read the Type line, whose value
    // was passed to this trim's constructor.
    if (m_stage == 0) m_stage = 2;  // the "Type" line was the enclosing list's
    if (m_stage < 2 || m_stage > 8) return tk.Error();
    const bool curve = m_type == Curve_Type;
    for (; m_stage <= 8; ++m_stage) {
        StreamStatus status = Ok;
        switch (m_stage) {
            case 2: status = ReadTaggedHex(tk, "Options", m_options); break;
            case 3:
                if (m_type == Collection_Type) {
                    if ((status = read_collection_ascii(tk)) != Ok) return status;
                    m_stage = -1;
                    return Ok;
                }
                break;
            case 4: {
                if ((status = ReadTaggedValue(tk, "Count", m_int)) != Ok) return status;
                if ((status = check_stream_count(tk, m_int, "bad NURBS Trim count")) != Ok) return status;
                // The old arrays are freed and m_count zeroed, so until the points arrive no count
                // claims memory that is not there.
                free_arrays();
                m_count = 0;
                // The points are made once they have arrived.
                m_text_list_stage = 0;
                break;
            }
            case 5:
                // Reads 2 * m_int floats, two per point. The callback makes a zeroed array of that
                // size, copies the gathered floats when there are any, and only then sets m_count.
                status = hsx::growing_floats(*this, tk, "Points", 2 * m_int, m_text_list_stage, m_text_list_floats,
                                             [&](const float* points) {
                                                 if (!resize_floats(m_points, m_points_held, 2LL * m_int))
                                                     return false;
                                                 // When points is null, the new array is left zeroed.
                                                 if (points) std::copy(points, points + 2LL * m_int, m_points);
                                                 m_count = m_int;
                                                 return true;
                                             },
                                             "memory allocation failed in HT_NURBS_Trim::Read");
                if (status != Ok) return status;
                if (m_type == Poly_Type) {
                    m_stage = -1;
                    return Ok;
                }
                break;
            case 6:
                if (!curve) break;
                if ((status = ReadTaggedValue(tk, "Degree", m_degree)) != Ok) return status;
                // Sized only after both the points (m_count) and the degree are known. Count 4
                // with degree 2 gives 4 weights and 7 knots when both flags are set.
                if (!size_curve_extras()) return tk.Error("memory allocation failed in HT_NURBS_Trim::Read");
                break;
            case 7:
                if (curve && (m_options & Weights_Present))
                    status = ReadTaggedValue(tk, "Weights", m_weights, m_count);
                break;
            default:
                if (curve && (m_options & Knots_Present))
                    status = ReadTaggedValue(tk, "Knots", m_knots, m_count + m_degree + 1);
                break;
        }
        if (status != Ok) return status;
    }
    m_stage = -1;
    return Ok;
}

TK_Status HT_NURBS_Trim::read_collection_ascii(BStreamFileToolkit& tk) {
    for (;;) {
        if (!m_pending) {
            // Each nested trim's Type line is read here rather than by the trim itself, and a
            // value of 0 ends the list.
            StreamStatus status = ReadTaggedHex(tk, "Type", m_byte);
            if (status != Ok) return status;
            // The end line has been consumed, so the collection's read is complete.
            if (m_byte == 0) return Ok;
            if (m_byte > Collection_Type) return tk.Error("Unknown trim type");
            // Each level of nesting recurses, on every call after a pending return too.
            if (m_depth >= Max_Depth) return tk.Error("NURBS trims nested too deep");
            // The child's depth is one more than this trim's, so Max_Depth bounds the nesting.
            m_pending = new (std::nothrow) HT_NURBS_Trim(m_byte, m_depth + 1);
            if (!m_pending) return tk.Error("memory allocation failed in HT_NURBS_Trim::Read");
        }
        // A non-Ok status leaves m_pending in place, so the next call resumes this same child
        // without reading another Type line.
        StreamStatus status = m_pending->Read(tk);
        if (status != Ok) return status;
        // Appended at the tail through m_last, so the list keeps the written order.
        if (m_last)
            m_last->m_next = m_pending;
        else
            m_list = m_pending;
        m_last = m_pending;
        // The child is rewound once fully read, then released from m_pending so the next loop turn
        // reads a new Type line.
        m_pending->rewind();
        m_pending = nullptr;
    }
}

TK_Status HT_NURBS_Trim::write_collection_ascii(BStreamFileToolkit& tk) {
    StreamStatus status;
    switch (m_substage) {
        case 0:
            // A walk starts at the head only when none is under way. A child that returned non-Ok
            // stays the cursor and is resumed on the next call.
            if (!m_cursor && m_progress == 0) m_cursor = m_list;
            while (m_cursor) {
                if ((status = m_cursor->Write(tk)) != Ok) return status;
                m_cursor->rewind();
                m_cursor = m_cursor->m_next;
                m_progress++;
            }
            // Moving to substage 1 before the end line means a stalled end line is retried without
            // rewriting the children.
            m_substage = 1;
            [[fallthrough]];
        case 1: {
            // The list's end stands at the level of the collection's run, one less than its lines.
            hsx::DedentScope run(tk, 1);
            // The end marker is Type 0, the same value read_collection_ascii stops at.
            if ((status = WriteTaggedHex(tk, "Type", 0u)) != Ok) return status;
        }
            // Reset so the same collection can be written again from the start.
            m_substage = 0;
            m_progress = 0;
            m_cursor = nullptr;
            return Ok;
        default:
            return tk.Error();
    }
}

// ---------------------------------------------------------------------------------------
// TK_NURBS_Surface

TK_Status TK_NURBS_Surface::WriteHSX(BStreamFileToolkit& tk) {
    // n is the number of control points, computed before the stage check so the checks and every
    // line can use it.
    const long long n = point_count();
    if (m_stage == 0) {
        // Older readers do not know the record, so it is left out entirely.
        if (tk.GetTargetVersion() < 650) return Ok;
        // At stage 0 only. A surface needs 3 floats per point, one weight per point, and degree +
        // size + 1 knots in each direction. Size 4 by 5 with degrees 3 and 2 needs 60 floats, 20
        // weights, 8 U knots and 8 V knots.
        if (m_size[0] < 0 || m_size[1] < 0 || m_points_held < 3 * n ||
            ((m_options & Weights_Present) && m_weights_held < n) ||
            ((m_options & Knots_Present) && (m_u_knots_held < (long long)m_degree[0] + m_size[0] + 1 ||
                                             m_v_knots_held < (long long)m_degree[1] + m_size[1] + 1)))
            return tk.Error("TK_NURBS_Surface arrays do not match its counts");
    }
    const bool trims = (m_options & Trims_Present) != 0;
    return hsx::tagged_element(*this, tk, m_stage, true, 9, [&](int line) -> StreamStatus {
        switch (line) {
            case 1: return WriteTaggedHex(tk, "Optionals", static_cast<unsigned int>(m_options));
            case 2: {
                // The two degrees are copied into an int array so that both go out as one list of
                // two ints.
                const int degree[2] = {m_degree[0], m_degree[1]};
                return WriteTaggedValue(tk, "Degree", degree, 2);
            }
            case 3: return WriteTaggedValue(tk, "Size", static_cast<const int*>(m_size), 2);
            case 4: return WriteTaggedValue(tk, "Control_Points", static_cast<const float*>(m_points), (int)(3 * n));
            case 5:
                return (m_options & Weights_Present)
                           ? WriteTaggedValue(tk, "Weights", static_cast<const float*>(m_weights), (int)n)
                           : Ok;
            case 6:
                return (m_options & Knots_Present) ? WriteTaggedValue(tk, "U_Knots", static_cast<const float*>(m_u_knots),
                                                                      m_size[0] + m_degree[0] + 1)
                                                   : Ok;
            case 7:
                return (m_options & Knots_Present) ? WriteTaggedValue(tk, "V_Knots", static_cast<const float*>(m_v_knots),
                                                                      m_size[1] + m_degree[1] + 1)
                                                   : Ok;
            case 8: {
                if (!trims) return Ok;
                // m_progress marks the walk as begun, so a pending trim is resumed, not restarted.
                if (m_progress == 0) m_cursor = m_trims, m_progress = 1;
                // Each trim writes its own nested lines. A non-Ok status leaves m_cursor on that
                // trim for the next call.
                while (m_cursor) {
                    StreamStatus status = m_cursor->Write(tk);
                    if (status != Ok) return status;
                    m_cursor->rewind();
                    m_cursor = m_cursor->m_next;
                }
                // Cleared so a later write of this surface walks the trims from the start.
                m_progress = 0;
                return Ok;
            }
            default: return trims ? WriteTaggedHex(tk, "Type", 0u) : Ok;
        }
    });
}

TK_Status TK_NURBS_Surface::ReadHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, false, 9, [&](int line) -> StreamStatus {
        StreamStatus status;
        const long long n = point_count();
        switch (line) {
            case 1: return ReadTaggedHex(tk, "Optionals", m_byte);
            case 2:
                if ((status = ReadTaggedValue(tk, "Degree", m_text_ints, 2)) != Ok) return status;
                // Degrees are bytes, as in the binary form.
                m_degree[0] = static_cast<unsigned char>(m_text_ints[0]);
                m_degree[1] = static_cast<unsigned char>(m_text_ints[1]);
                return Ok;
            case 3: {
                if ((status = ReadTaggedValue(tk, "Size", m_text_ints, 2)) != Ok) return status;
                const int u = m_text_ints[0], v = m_text_ints[1];
                // Each count on its own too: with the other count 0 the product says nothing,
                // yet the knots of that direction are sized by it.
                if ((status = check_stream_count(tk, u, "bad NURBS Surface count")) != Ok ||
                    (status = check_stream_count(tk, v, "bad NURBS Surface count")) != Ok ||
                    (status = check_stream_count(tk, (long long)u * v, "bad NURBS Surface count")) != Ok)
                    return status;
                // The arrays are made once the control points have arrived; the sizes wait in
                // m_text_ints until then.
                m_options = 0;
                // Builds an empty surface with the read degrees, which drops any old arrays.
                // m_options is 0 during the call and is set back to the file's flags after it.
                if (!SetSurface(m_degree[0], m_degree[1], 0, 0))
                    return tk.Error("memory allocation failed in TK_NURBS_Surface::Read");
                m_options = m_byte;
                // A fresh trim list is built, so the append tail starts empty.
                m_tail = nullptr;
                m_text_list_stage = 0;
                return Ok;
            }
            case 4: {
                const int u = m_text_ints[0], v = m_text_ints[1];
                return hsx::growing_floats(*this, tk, "Control_Points", (int)(3LL * u * v), m_text_list_stage,
                                           m_text_list_floats,
                                           [&](const float* points) {
                                               m_options = 0;
                                               const bool made = SetSurface(m_degree[0], m_degree[1], u, v, points);
                                               m_options = m_byte;
                                               return made;
                                           },
                                           "memory allocation failed in TK_NURBS_Surface::Read");
            }
            case 5: return (m_options & Weights_Present) ? ReadTaggedValue(tk, "Weights", m_weights, (int)n) : Ok;
            case 6:
                return (m_options & Knots_Present)
                           ? ReadTaggedValue(tk, "U_Knots", m_u_knots, m_size[0] + m_degree[0] + 1)
                           : Ok;
            case 7:
                return (m_options & Knots_Present)
                           ? ReadTaggedValue(tk, "V_Knots", m_v_knots, m_size[1] + m_degree[1] + 1)
                           : Ok;
            case 8:
                if (!(m_options & Trims_Present)) return Ok;
                for (;;) {
                    if (!m_pending) {
                        // Each trim's Type is read here, before the trim exists, which is why
                        // HT_NURBS_Trim::ReadHSX starts at Options.
                        if ((status = ReadTaggedHex(tk, "Type", m_int)) != Ok) return status;
                        const unsigned int type = static_cast<unsigned int>(m_int);
                        if (type == 0) return Ok;  // the list's end line is line 9
                        if (type > HT_NURBS_Trim::Collection_Type) return tk.Error("Unknown trim type");
                        // Appended at the tail, so the list keeps the written order.
                        HT_NURBS_Trim* trim = new (std::nothrow) HT_NURBS_Trim(static_cast<unsigned char>(type), 1);
                        if (!trim) return tk.Error("memory allocation failed in TK_NURBS_Surface::Read");
                        if (m_tail)
                            m_tail->m_next = trim;
                        else
                            m_trims = trim;
                        // m_pending holds a partly read trim; a non-Ok return below leaves it
                        // there, and the next call resumes it.
                        m_tail = m_pending = trim;
                    }
                    if ((status = m_pending->Read(tk)) != Ok) return status;
                    m_pending->rewind();
                    m_pending = nullptr;
                }
            default: return Ok;
        }
    });
}
