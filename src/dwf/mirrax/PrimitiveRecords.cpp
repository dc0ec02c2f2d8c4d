/*
 * Converts simple geometric primitives (circles and arcs, ellipses and elliptical arcs, spheres,
 * cylinders and grids) between handler fields and a BStreamFileToolkit stream. Each Write and Read
 * is a resumable state machine: m_stage holds the next field to process, so when PutData or
 * GetData returns a non-Ok status the method hands it back and a later call resumes the switch at
 * that same field. Write emits the opcode first, while Read starts at the first field. Both set
 * m_stage to -1 when done, and HSX mode is routed to WriteHSX or ReadHSX.
 */
#include "dwf/mirrax/PrimitiveRecords.h"

#include <cstring>
#include <new>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/RecordSupport.h"

namespace {

// Shorthand that lets every stage compare a transfer status against success.
constexpr StreamStatus Ok = StreamStatus::Ok;

using tk_record::clone_into;

}  // namespace

// ---------------------------------------------------------------------------------------
// TK_Circle

TK_Circle::TK_Circle(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}

// Flags is cleared before the base reset, so a reused handler does not carry a stale
// Center_Present bit into the next circle it writes.
void TK_Circle::Reset() {
    Flags = 0;
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_Circle::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    // Flags and the optional Center exist only for target versions 1215 and up. For example, a
    // target of 1200 writes just the opcode and three points, and stages 4 and 5 write nothing.
    const bool with_flags = tk.GetTargetVersion() >= 1215;
    switch (m_stage) {
        case 0:
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, Start, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if ((status = PutData(tk, Middle, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            if ((status = PutData(tk, End, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 4:
            if (with_flags) {
                if ((status = PutData(tk, Flags)) != Ok) return status;
                // Once the flag byte is emitted, the output can only be read by 1215-level
                // readers.
                raise_required_version(1215);
            }
            m_stage++;
            [[fallthrough]];
        case 5:
            // Center follows only when the flag byte was written and carries Center_Present, which
            // is the same bit Read tests before fetching it.
            if (with_flags && (Flags & Center_Present)) {
                if ((status = PutData(tk, Center, 3)) != Ok) return status;
                raise_required_version(1215);
            }
            m_stage++;
            [[fallthrough]];
        case 6:
            // Tagging can also suspend; the retry re-enters at stage 6 without rewriting any
            // geometry.
            if (needs_tag(tk) && (status = tk.tag_pending_keys(-1)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            // Reached for any stage outside 0 to 6, including the -1 left after a finished write
            // if Write is called again.
            return tk.Error();
    }
}

TK_Status TK_Circle::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    // Gates on the version of the file being read, mirroring Write's use of the target version.
    const bool with_flags = tk.GetFileVersion() >= 1215;
    switch (m_stage) {
        case 0:
            if ((status = GetData(tk, Start, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = GetData(tk, Middle, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if ((status = GetData(tk, End, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            // Older files have no flag byte, so Flags is forced to 0. This also stops stage 4 from
            // reading a Center that was never written.
            if (!with_flags)
                Flags = 0;
            else if ((status = GetData(tk, Flags)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 4:
            // Without Center_Present, Center is not read and keeps whatever value it already had.
            if ((Flags & Center_Present) && (status = GetData(tk, Center, 3)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// The nothrow form yields null rather than throwing on allocation failure; the pointer and the
// error text are both passed to clone_into.
TK_Status TK_Circle::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return clone_into(tk, handler, new (std::nothrow) TK_Circle(m_opcode),
                      "memory allocation inTK_Circle::clone failed");
}

// ---------------------------------------------------------------------------------------
// TK_Ellipse

TK_Ellipse::TK_Ellipse(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}

// One handler class serves both the full ellipse and the elliptical arc; the opcode given at
// construction decides which trailing data appears.
TK_Status TK_Ellipse::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, Center, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if ((status = PutData(tk, Major, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            if ((status = PutData(tk, Minor, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 4:
            // Only the arc opcode carries the two Limits values; a plain ellipse ends after Minor.
            if (m_opcode == TKE_Elliptical_Arc && (status = PutData(tk, Limits, 2)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 5:
            if (needs_tag(tk) && (status = tk.tag_pending_keys(-1)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Ellipse::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = GetData(tk, Center, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = GetData(tk, Major, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if ((status = GetData(tk, Minor, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            // Must test m_opcode exactly as Write does, or the arc's Limits would be misaligned
            // with the next record.
            if (m_opcode == TKE_Elliptical_Arc && (status = GetData(tk, Limits, 2)) != Ok)
                return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Ellipse::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return clone_into(tk, handler, new (std::nothrow) TK_Ellipse(m_opcode),
                      "memory allocation inTK_Ellipse::clone failed");
}

// ---------------------------------------------------------------------------------------
// TK_Sphere

TK_Sphere::TK_Sphere() : BBaseOpcodeHandler(TKE_Sphere) {}

// Defaults are the default-orientation flag, a radius of -1, an axis of +Y (0,1,0) and an ortho of
// +X (1,0,0).
void TK_Sphere::set_defaults() {
    Flags = Default_Orientation;
    Radius = -1.0f;
    Axis[0] = 0.0f, Axis[1] = 1.0f, Axis[2] = 0.0f;
    Ortho[0] = 1.0f, Ortho[1] = 0.0f, Ortho[2] = 0.0f;
}

// Restoring defaults first means a later Read of a default-orientation sphere leaves Axis and
// Ortho at +Y and +X.
void TK_Sphere::Reset() {
    set_defaults();
    BBaseOpcodeHandler::Reset();
}

// For targets below 1155, nothing is written and Ok is returned, so the sphere is omitted from the
// stream without an error.
TK_Status TK_Sphere::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    if (tk.GetTargetVersion() < 1155) return Ok;
    // Every sphere written needs a reader from 1155.
    raise_required_version(1155);
    StreamStatus status;
    // Computed from Flags on every call, so Flags must stay unchanged across suspended calls or a
    // resumed stage 4 or 5 could disagree with the flag byte already written.
    const bool oriented = !(Flags & Default_Orientation);
    switch (m_stage) {
        case 0:
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, Flags)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if ((status = PutData(tk, Center, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            if ((status = PutData(tk, Radius)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 4:
            // Axis and Ortho are written only for non-default orientation, keeping a default
            // sphere down to flags, center and radius.
            if (oriented && (status = PutData(tk, Axis, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 5:
            if (oriented && (status = PutData(tk, Ortho, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 6:
            if (needs_tag(tk) && (status = tk.tag_pending_keys(-1)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error("internal error in TK_Sphere::Write");
    }
}

TK_Status TK_Sphere::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // Flags is read first because its Default_Orientation bit decides whether stages 3 and
            // 4 consume any data.
            if ((status = GetData(tk, Flags)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = GetData(tk, Center, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if ((status = GetData(tk, Radius)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            // A sphere in its default orientation keeps the handler's axis and ortho.
            if (!(Flags & Default_Orientation) && (status = GetData(tk, Axis, 3)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 4:
            if (!(Flags & Default_Orientation) && (status = GetData(tk, Ortho, 3)) != Ok)
                return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error("internal error in TK_Sphere::Read");
    }
}

TK_Status TK_Sphere::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return clone_into(tk, handler, new (std::nothrow) TK_Sphere(),
                      "memory allocation inTK_Sphere::clone failed");
}

// ---------------------------------------------------------------------------------------
// TK_Cylinder

TK_Cylinder::TK_Cylinder() : BBaseOpcodeHandler(TKE_Cylinder) {}

// A cylinder is written as Axis (six values in one transfer), then Radius, then Flags; targets
// below 650 get nothing and still return Ok.
TK_Status TK_Cylinder::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    if (tk.GetTargetVersion() < 650) return Ok;
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, Axis, 6)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if ((status = PutData(tk, Radius)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            if ((status = PutData(tk, Flags)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 4:
            if (needs_tag(tk) && (status = tk.tag_pending_keys(-1)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// Reads the fields in the same order Write emits them. Unlike Write, it applies no version check,
// so the layout is assumed to match whenever the opcode appears.
TK_Status TK_Cylinder::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = GetData(tk, Axis, 6)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = GetData(tk, Radius)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if ((status = GetData(tk, Flags)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Cylinder::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return clone_into(tk, handler, new (std::nothrow) TK_Cylinder(),
                      "memory allocation inTK_Cylinder::clone failed");
}

// ---------------------------------------------------------------------------------------
// TK_Grid

TK_Grid::TK_Grid() : BBaseOpcodeHandler(TKE_Grid) {}

// Writes a grid as Type, Origin, the Ref1 and Ref2 points, and the two Counts, with no version
// gating.
TK_Status TK_Grid::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, Type)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if ((status = PutData(tk, Origin, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            if ((status = PutData(tk, Ref1, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 4:
            if ((status = PutData(tk, Ref2, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 5:
            if ((status = PutData(tk, Counts, 2)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 6:
            if (needs_tag(tk) && (status = tk.tag_pending_keys(-1)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// Mirrors Write's field order; a suspended GetData resumes at the field that did not complete.
TK_Status TK_Grid::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = GetData(tk, Type)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = GetData(tk, Origin, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if ((status = GetData(tk, Ref1, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            if ((status = GetData(tk, Ref2, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 4:
            if ((status = GetData(tk, Counts, 2)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// Creates a new grid handler through clone_into; the clone does not receive any field values.
TK_Status TK_Grid::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return clone_into(tk, handler, new (std::nothrow) TK_Grid(),
                      "memory allocation inTK_Grid::clone failed");
}
