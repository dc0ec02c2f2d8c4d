// Text form of the heuristics, visibility and selectability records.
#include <cstdio>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/HeuristicsRecords.h"
#include "dwf/mirrax/text/HSXText.h"

namespace {
// Shorthand for the success status that every line function here returns when its line is complete
// or skipped.
constexpr StreamStatus Ok = StreamStatus::Ok;
}  // namespace

// ---------------------------------------------------------------- TK_Heuristics

// Lines: 1, 2 mask halves; 3, 4 value halves; 5 related limit; 6 internal limit; 7 extras;
// 8 culling; 9 pixel threshold; 10 extent culling; 11 weight mask; 12 weights (m_progress is the
// weight); 13 polyline limit; 14 maximum extent mode.
namespace {

StreamStatus heuristics_line(TK_Heuristics& h, BStreamFileToolkit& tk, bool writing, int n, unsigned int& m,
                             int version, int& scratch, int& progress) {
    // A feature's line appears only when its bit is set in both the mask and the value. For
    // example, Mask 0x40 with Value 0x40 gives the Related_Select_Limit line, while Mask 0x40 with
    // Value 0 gives none.
    const auto mv = [&](unsigned int bit) { return (m & h.Value & bit) != 0; };
    // The culling word is on the line only under its own condition; the lines it governs
    // follow only when it was (a mask bit without its value bit would else desynchronise).
    const bool culling = mv(0x10000) && version > 705;
    // The culling word must have been on the line before its dependent lines are, so both sides
    // test the same flags and the same version threshold.
    const bool culling_lines = culling && (m & 0x10000) && version > 1200;
    switch (n) {
        case 1: {
            // Only the low half goes on the first line. The reader takes the whole word into Mask
            // and copies it to m, so that later lines, in this call or a resumed one, test the
            // bits actually read.
            if (writing) return h.WriteTaggedHex(tk, "Mask_Extended", m & 0xFFFF);
            StreamStatus status = h.ReadTaggedHex(tk, "Mask_Extended", h.Mask);
            m = h.Mask;
            return status;
        }
        case 2: {
            // The upper half travels only behind marker bit 0x8000, which the writer sets whenever
            // the upper half is non-zero.
            if (!(m & 0x8000)) return Ok;
            if (writing) return h.WriteTaggedHex(tk, "Mask_Extended", m >> 16);
            StreamStatus status = h.ReadTaggedHex(tk, "Mask_Extended", scratch);
            // The second line supplies bits 16..31. For example, scratch 0x0020 adds 0x200000 (the
            // ordered-weights bit) to both Mask and m.
            if (status == Ok) h.Mask = m |= (static_cast<unsigned int>(scratch) & 0xFFFF) << 16;
            return status;
        }
        case 3:
            if (writing) return h.WriteTaggedHex(tk, "Value_Extended", h.Value & 0xFFFF);
            return h.ReadTaggedHex(tk, "Value_Extended", h.Value);
        case 4: {
            if (!(m & 0x8000)) return Ok;
            if (writing) return h.WriteTaggedHex(tk, "Value_Extended", h.Value >> 16);
            StreamStatus status = h.ReadTaggedHex(tk, "Value_Extended", scratch);
            if (status == Ok) h.Value |= (static_cast<unsigned int>(scratch) & 0xFFFF) << 16;
            return status;
        }
        case 5:
            return mv(0x40) ? hsx::field(h, tk, writing, "Related_Select_Limit", h.Related_Select_Limit) : Ok;
        case 6:
            return mv(0x80) ? hsx::field(h, tk, writing, "Internal_Select_Limit", h.Internal_Select_Limit) : Ok;
        case 7:
            // The Extras line appears when bit 0x04 or bit 0x08 is set in both the mask and the
            // value.
            return mv(0x0C) ? hsx::hex(h, tk, writing, "Extras", h.Extras) : Ok;
        case 8:
            if (!culling) {
                if (!writing) h.Culling = 0;
                return Ok;
            }
            return hsx::hex(h, tk, writing, "Culling", h.Culling);
        case 9:
            if (!culling_lines || !(h.Culling & 0x02)) return Ok;
            // Writing this line makes the output need version 1200.
            if (writing) h.raise_required_version(1200);
            return hsx::field(h, tk, writing, "Pixel_Threshold", h.Pixel_Threshold);
        case 10:
            if (!culling_lines || !(h.Culling & 0x04)) return Ok;
            if (writing) h.raise_required_version(1200);
            return hsx::field(h, tk, writing, "Extent_Culling", h.Extent_Culling);
        case 11:
            return (m & 0x200000) ? hsx::field(h, tk, writing, "Ordered_Weight_Mask", h.Ordered_Weight_Mask) : Ok;
        case 12:
            if (!(m & 0x200000)) return Ok;
            // Each set bit among the low six of Ordered_Weight_Mask gives a line tagged with its
            // index. For example, mask 0b000101 writes Ordered_Weight_0 and Ordered_Weight_2. A
            // Pending return leaves progress at the weight that did not complete, so a later call
            // never repeats an earlier weight.
            for (; progress < 6; ++progress) {
                if (!(h.Ordered_Weight_Mask & (1 << progress))) continue;
                char tag[32];
                std::snprintf(tag, sizeof tag, "Ordered_Weight_%d", progress);
                StreamStatus status = hsx::field(h, tk, writing, tag, h.Ordered_Weights[progress]);
                if (status != Ok) return status;
            }
            // progress is reset so that the next record's weights start at index 0.
            progress = 0;
            return Ok;
        case 13:
            return mv(0x400000) ? hsx::field(h, tk, writing, "Internal_Polyline_Limit", h.Internal_Polyline_Limit)
                                : Ok;
        case 14: {
            if (!culling_lines || !(h.Culling & 0x200)) return Ok;
            if (writing) return h.WriteTaggedValue(tk, "Maximum_Extent_Mode", static_cast<int>(h.Maximum_Extent_Mode));
            StreamStatus status = h.ReadTaggedValue(tk, "Maximum_Extent_Mode", scratch);
            // The mode travels as an int, and the reader keeps only its low 8 bits.
            if (status == Ok) h.Maximum_Extent_Mode = static_cast<unsigned char>(scratch);
            return status;
        }
        default:
            // Reached for any n outside 1..14.
            return tk.Error();
    }
}

}  // namespace

TK_Status TK_Heuristics::WriteHSX(BStreamFileToolkit& tk) {
    const int v = tk.GetTargetVersion();
    // The line mask is computed once, at stage 0, and kept in m_mask so that every resumed call
    // tests the same bits. Bits the target version cannot carry are dropped.
    if (m_stage == 0) {
        unsigned int m = Mask;
        if (v < 705) m &= ~0x8000u;
        if (v < 1201) m &= ~0x10000u;
        if (v < 1401) m &= ~0x600000u;
        // The upper half goes only behind its marker bit, which the reader tests.
        if (m & 0xFFFF0000u) m |= 0x8000;
        m_mask = m;
    }
    // The target version is passed where the reader passes the file version, so both sides
    // evaluate the same conditions.
    return hsx::element(*this, tk, m_stage, true, 14, [&](int n) {
        return heuristics_line(*this, tk, true, n, m_mask, v, m_int, m_progress);
    });
}

TK_Status TK_Heuristics::ReadHSX(BStreamFileToolkit& tk) {
    if (m_stage == 0) m_mask = 0;
    return hsx::element(*this, tk, m_stage, false, 14, [&](int n) {
        return heuristics_line(*this, tk, false, n, m_mask, tk.GetFileVersion(), m_int, m_progress);
    });
}

// ---------------------------------------------------------------- TK_Visibility

namespace {

// Lines: 1 and 2 are the low byte of mask and value; 3 and 4 are bits 8..23, behind mask bit 0x80;
// 5 and 6 are bits 24..31, behind mask bit 0x800000.
StreamStatus visibility_line(TK_Visibility& h, BStreamFileToolkit& tk, bool writing, int n, unsigned int& m,
                             int& scratch) {
    // A part of the mask or the value: written from its bits, read and or-ed in at shift.
    auto part = [&](const char* tag, unsigned int& word, unsigned int bits, int shift) {
        // The writer sends the selected bits shifted down. For example, word 0x12345678 with bits
        // 0xFFFF and shift 8 gives 0x3456.
        if (writing) return h.WriteTaggedHex(tk, tag, (word >> shift) & bits);
        StreamStatus status = h.ReadTaggedHex(tk, tag, scratch);
        // The reader masks the value read to the field's width and places it back at its shift,
        // leaving the bits already read intact.
        if (status == Ok) word |= (static_cast<unsigned int>(scratch) & bits) << shift;
        return status;
    };
    switch (n) {
        case 1: {
            if (writing) return h.WriteTaggedHex(tk, "Mask", m & 0xFF);
            StreamStatus status = h.ReadTaggedHex(tk, "Mask", h.Mask);
            m = h.Mask;
            return status;
        }
        case 2:
            if (writing) return h.WriteTaggedHex(tk, "Value", h.Value & 0xFF);
            return h.ReadTaggedHex(tk, "Value", h.Value);
        case 3: {
            if (!(m & 0x80)) return Ok;
            StreamStatus status = part("Geo_Extended_Mask", m, 0xFFFF, 8);
            if (!writing) h.Mask = m;
            return status;
        }
        case 4:
            // Value halves follow the mask's marker bits, not the value's own bits.
            return (m & 0x80) ? part("Geo_Extended_Value", h.Value, 0xFFFF, 8) : Ok;
        case 5: {
            if (!(m & 0x800000)) return Ok;
            StreamStatus status = part("Geo_Extended2_Mask", m, 0xFF, 24);
            if (!writing) h.Mask = m;
            return status;
        }
        case 6:
            return (m & 0x800000) ? part("Geo_Extended2_Value", h.Value, 0xFF, 24) : Ok;
        default:
            return tk.Error();
    }
}

}  // namespace

TK_Status TK_Visibility::WriteHSX(BStreamFileToolkit& tk) {
    // The writer takes Mask unfiltered; no target version removes any visibility bits.
    if (m_stage == 0) m_mask = Mask;
    return hsx::element(*this, tk, m_stage, true, 6,
                        [&](int n) { return visibility_line(*this, tk, true, n, m_mask, m_int); });
}

TK_Status TK_Visibility::ReadHSX(BStreamFileToolkit& tk) {
    if (m_stage == 0) m_mask = 0;
    return hsx::element(*this, tk, m_stage, false, 6,
                        [&](int n) { return visibility_line(*this, tk, false, n, m_mask, m_int); });
}

// ---------------------------------------------------------------- TK_Selectability

namespace {
// Entry n-1 of this table and of the tag table both serve line n, so the two tables must stay in
// the same order.
int TK_Selectability::*const k_selectability_words[6] = {
    &TK_Selectability::Mask,          &TK_Selectability::Mouse_Down,    &TK_Selectability::Mouse_Up,
    &TK_Selectability::Mouse_Move_Down, &TK_Selectability::Mouse_Move_Up, &TK_Selectability::Invisible};
const char* const k_selectability_tags[6] = {"Mask",           "Mouse_Down",    "Mouse_Up",
                                             "Mouse_Move_Down", "Mouse_Move_Up", "Invisible"};
}  // namespace

TK_Status TK_Selectability::WriteHSX(BStreamFileToolkit& tk) {
    // For targets below 650 the record writes nothing at all and reports success.
    if (m_stage == 0 && tk.GetTargetVersion() < 650) return Ok;
    // Every word has 16 bits on the line when mask bit 0x80 is set, else 8.
    const unsigned int bits = (Mask & 0x80) ? 0xFFFF : 0xFF;
    return hsx::element(*this, tk, m_stage, true, 6, [&](int n) {
        return WriteTaggedHex(tk, k_selectability_tags[n - 1],
                              static_cast<unsigned int>(this->*k_selectability_words[n - 1]) & bits);
    });
}

TK_Status TK_Selectability::ReadHSX(BStreamFileToolkit& tk) {
    return hsx::element(*this, tk, m_stage, false, 6, [&](int n) {
        // The reader takes each hex word whole; no 8- or 16-bit width is applied.
        return ReadTaggedHex(tk, k_selectability_tags[n - 1], this->*k_selectability_words[n - 1]);
    });
}
