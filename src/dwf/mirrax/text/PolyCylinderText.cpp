// Text form of the poly-cylinder record: the axis points, the radii, the flags, the end
// normals and the polyhedron's optional-attribute list.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/PolyCylinder.h"
#include "dwf/mirrax/text/HSXText.h"

namespace {
// Shorthand for the success status that every step below returns when it has finished.
constexpr StreamStatus Ok = StreamStatus::Ok;
}  // namespace

// Writes the record as eight tagged steps. The lambda is called with the step number, and the
// default branch handles the last one, the attribute list. Any status other than Ok, Pending
// included, stops at that step, and the next call picks it up again.
TK_Status TK_PolyCylinder::WriteHSX(BStreamFileToolkit& tk) {
    // Targets before 705 get no text form of this record at all, and the call still reports
    // success.
    if (tk.GetTargetVersion() < 705) return Ok;
    // Readers before 805 know only the two low flag bits and expect nothing after them.
    const bool extended = tk.GetTargetVersion() >= 805;
    return hsx::tagged_element(*this, tk, m_stage, true, 8, [&](int n) -> StreamStatus {
        StreamStatus status;
        switch (n) {
            case 1: return WriteTaggedValue(tk, "Count", Count);
            // Each axis point is three floats, so a Count of 4 writes 12 values.
            case 2: return WriteTaggedValue(tk, "Points", static_cast<const float*>(Points), 3 * Count);
            case 3: return WriteTaggedValue(tk, "Radius_Count", Radius_Count);
            case 4: return WriteTaggedValue(tk, "Radii", static_cast<const float*>(Radii), Radius_Count);
            case 5:
                // For older targets only bits 0 and 1 survive. For example, Flags 0x1F goes out as
                // 0x03, which also hides the normal and option bits tested in the later steps.
                if ((status = WriteTaggedHex(tk, "Flags", static_cast<unsigned int>(extended ? Flags : Flags & 0x03))) !=
                    Ok)
                    return status;
                // The polyhedron's list writer keeps its position in m_list_stage. Resetting it
                // here makes the last step begin the list from its first entry.
                m_list_stage = 0;
                return Ok;
            case 6:
                // Normals holds two triples: floats 0..2 for the first end and 3..5 for the
                // second. Each is written only when its flag is set and the masked Flags line
                // above could carry that flag.
                return (extended && (Flags & First_Normal)) ? WriteTaggedValue(tk, "Normals", static_cast<const float*>(Normals), 3)
                                                            : Ok;
            case 7:
                return (extended && (Flags & Second_Normal))
                           ? WriteTaggedValue(tk, "Normals", static_cast<const float*>(Normals + 3), 3)
                           : Ok;
            default: {
                // When the flags say there is no list, nothing follows the normals, not even a
                // terminating opcode line.
                if (!extended || !(Flags & Options_Present)) return Ok;
                // The list stands at the level of the element's own lines, as in a shell.
                hsx::DedentScope list(tk, 1);
                // This resumes through m_list_stage and m_substage, so a Pending status here
                // brings the next call back into the same list position.
                return TK_Polyhedron::Write(tk);
            }
        }
    });
}

// Reading does not look at the file version. Whatever flag bits arrive decide which of the later
// steps read anything.
TK_Status TK_PolyCylinder::ReadHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, false, 8, [&](int n) -> StreamStatus {
        StreamStatus status;
        switch (n) {
            // The points and radii are made once their values have arrived, never from the
            // announced counts alone.
            case 1:
                if ((status = ReadTaggedValue(tk, "Count", m_int)) != Ok) return status;
                // The unsigned cast makes a negative count fail this same bound.
                if ((unsigned int)m_int > TK_Max_Stream_Count) return tk.Error("bad TK_PolyCylinder count");
                // The growing list in the next step starts from an empty buffer only if this stage
                // is zero.
                m_text_list_stage = 0;
                return Ok;
            case 2:
                // The 3 * m_int floats are gathered as they arrive, and SetPoints is called once
                // they are all present.
                return hsx::growing_floats(*this, tk, "Points", 3 * m_int, m_text_list_stage, m_text_list_floats,
                                           [&](const float* points) { return SetPoints(m_int, points); },
                                           "memory allocation failed in TK_PolyCylinder::Read");
            case 3:
                if ((status = ReadTaggedValue(tk, "Radius_Count", m_int)) != Ok) return status;
                // Same bound as the point count. A negative value is rejected through the unsigned
                // cast.
                if ((unsigned int)m_int > TK_Max_Stream_Count) return tk.Error("bad TK_PolyCylinder radius_count");
                m_text_list_stage = 0;
                return Ok;
            case 4:
                // Same gathering as for the points, with one float per radius.
                return hsx::growing_floats(*this, tk, "Radii", m_int, m_text_list_stage, m_text_list_floats,
                                           [&](const float* radii) { return SetRadii(m_int, radii); },
                                           "memory allocation failed in TK_PolyCylinder::Read");
            case 5:
                if ((status = ReadTaggedHex(tk, "Flags", Flags)) != Ok) return status;
                // TK_Polyhedron::Read in the default branch then starts by expecting an opcode
                // line.
                m_list_stage = 0;
                return Ok;
            case 6: return (Flags & First_Normal) ? ReadTaggedValue(tk, "Normals", Normals, 3) : Ok;
            case 7: return (Flags & Second_Normal) ? ReadTaggedValue(tk, "Normals", Normals + 3, 3) : Ok;
            // Without Options_Present the record ends after the normals and no list is read.
            default: return (Flags & Options_Present) ? TK_Polyhedron::Read(tk) : Ok;
        }
    });
}
