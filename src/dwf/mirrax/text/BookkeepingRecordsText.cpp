// Text form of the bookkeeping records: tags, renumbering, geometry attribute blocks,
// levels of detail and the dictionary.
#include <cstring>
#include <new>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/BookkeepingRecords.h"
#include "dwf/mirrax/ControlRecords.h"
#include "dwf/mirrax/text/HSXText.h"

namespace {

// Every writer and reader below returns at the first status that is not Ok and leaves m_stage at
// the step that failed, so the next call resumes there through the switch; m_stage -1 marks a
// finished record.
constexpr StreamStatus Ok = StreamStatus::Ok;

// For a target version at or below this, TK_LOD::WriteHSX writes nothing and returns Ok.
constexpr int k_lod_last_unsupported_version = 906;
// Below this target version the dictionary is always written in format 0.
constexpr int k_dictionary_offsets_version = 710;
// Format 3 needs at least this target version, and writing it raises the required version to this
// value.
constexpr int k_dictionary_compressed_version = 1155;
// A pause count travels in 16 bits in the binary form; the text keeps the same limit.
constexpr int k_max_pause_count = 0xFFFF;
// The level value that ends the level list: the writer emits it under LOD_Escape, and the reader,
// on reading it, goes to the closing step.
constexpr int k_lod_escape = 255;

// An element of its opcode alone (the empty form), with object count 0.
StreamStatus write_empty_element(BBaseOpcodeHandler& h, BStreamFileToolkit& tk, int& stage) {
    hsx::IndentScope indent(tk);
    // Only a fresh record at stage 0 may write. A second call after it finished at stage -1
    // reports an error instead of writing the opcode again.
    if (stage != 0) return tk.Error();
    StreamStatus status = h.WriteHSXOpcode(tk, 0);
    if (status != Ok) return status;
    stage = -1;
    return Ok;
}

}  // namespace

// ---------------------------------------------------------------- TK_Tag

StreamStatus TK_Tag::WriteHSX(BStreamFileToolkit& tk) {
    // The log text is written only after the element itself succeeded.
    StreamStatus status = write_empty_element(*this, tk, m_stage);
    if (status == Ok && tk.GetLogging() && m_log_text_length > 0) tk.write_log(log_text());
    return status;
}

StreamStatus TK_Tag::ReadHSX(BStreamFileToolkit& tk) {
    // A tag element carries no fields, so reading it means reading its end.
    StreamStatus status = ReadEndOfElement(tk);
    if (status == Ok) m_stage = -1;
    return status;
}

// ---------------------------------------------------------------- TK_Renumber

StreamStatus TK_Renumber::WriteHSX(BStreamFileToolkit& tk) {
    hsx::IndentScope indent(tk);
    StreamStatus status;
    // Writer stages: 0 the opening opcode line, 1 the Value field holding m_key, 2 the closing
    // line.
    switch (m_stage) {
        case 0:
            if ((status = WriteHSXOpcode(tk, 0)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 1:
            if ((status = WriteTaggedValue(tk, "Value", m_key)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 2:
            if ((status = WriteHSXOpcode(tk, 0, true)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// ReadHSX does not read the opening line. Its stages therefore run one lower than the writer's: 0
// the Value field, 1 the end of the element.
StreamStatus TK_Renumber::ReadHSX(BStreamFileToolkit& tk) {
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = ReadTaggedValue(tk, "Value", m_key)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 1:
            if ((status = ReadEndOfElement(tk)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// ---------------------------------------------------------------- geometry attributes

StreamStatus TK_Geometry_Attributes::WriteHSX(BStreamFileToolkit& tk) {
    return write_empty_element(*this, tk, m_stage);
}

StreamStatus TK_Close_Geometry_Attributes::WriteHSX(BStreamFileToolkit& tk) {
    return write_empty_element(*this, tk, m_stage);
}

StreamStatus TK_Close_Geometry_Attributes::ReadHSX(BStreamFileToolkit& tk) {
    // Like a tag, this element has no fields before its end.
    StreamStatus status = ReadEndOfElement(tk);
    if (status != Ok) return status;
    // A text stream closes its geometry-attribute blocks with this element where the binary
    // form uses a Termination; left open, the block would swallow the stream's own end.
    tk.SetGeometryOpen(false);
    m_stage = -1;
    return Ok;
}

// ---------------------------------------------------------------- TK_LOD

StreamStatus TK_LOD::WriteHSX(BStreamFileToolkit& tk) {
    bool any = false;
    for (const auto& level : m_levels) any = any || !level.empty();
    // An all-empty level list is not written at all, and m_stage stays at 0.
    if (!any || tk.GetTargetVersion() <= k_lod_last_unsupported_version) return Ok;
    hsx::IndentScope indent(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = WriteHSXOpcode(tk, 1)) != Ok) return status;
            // From here m_substage counts levels and m_progress the step within the current level.
            m_substage = 0;
            m_progress = 0;
            ++m_stage;
            [[fallthrough]];
        case 1:
            // m_substage is the level, m_progress the position in it: 0 before its field
            // line, 1 to n its records, n + 1 its Termination.
            while (m_substage < (int)m_levels.size()) {
                const std::vector<BBaseOpcodeHandler*>& level = m_levels[m_substage];
                const int n = (int)level.size();
                // An empty level gets no LOD_Level line. A level number skipped here still reads
                // back as an empty level, because the reader resizes to the highest number it
                // sees.
                if (n == 0) {
                    ++m_substage;
                    continue;
                }
                // The field line is written once per level. A retry after a failed record resumes
                // at m_progress without repeating it.
                if (m_progress == 0) {
                    if ((status = WriteTaggedValue(tk, "LOD_Level", m_substage)) != Ok) return status;
                    m_progress = 1;
                }
                hsx::IndentScope records(tk);
                while (m_progress <= n) {
                    // Record k of the level (1-based in m_progress) is level[k - 1].
                    if ((status = level[m_progress - 1]->Write(tk)) != Ok) return status;
                    ++m_progress;
                }
                // If this Termination write fails, m_progress stays at n + 1. The retry then skips
                // the field line and all records, and repeats only the terminator.
                TK_Terminator end_of_level(TKE_Termination, false);
                if ((status = end_of_level.Write(tk)) != Ok) return status;
                m_progress = 0;
                ++m_substage;
            }
            ++m_stage;
            [[fallthrough]];
        case 2:
            // After the last level, the escape value goes out under its own tag, and the reader
            // takes it as the end of the levels.
            if ((status = WriteTaggedValue(tk, "LOD_Escape", k_lod_escape)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 3:
            if ((status = WriteHSXOpcode(tk, 1, true)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error("unrecognized case in TK_LOD");
    }
}

StreamStatus TK_LOD::ReadHSX(BStreamFileToolkit& tk) {
    StreamStatus status;
    // A case sets m_stage and breaks back into this loop, so one call can read several field lines
    // and records. Only a status that is not Ok or the final end of element leaves it.
    for (;;) {
        switch (m_stage) {
            case 0:
                // A field line tagged LOD_Level or LOD_Escape, its value taken as a byte.
                switch (m_ascii_stage) {
                    case 0:
                        if ((status = SkipLayoutChars(tk)) != Ok) return status;
                        ++m_ascii_stage;
                        [[fallthrough]];
                    case 1:
                        if ((status = ReadTextToken(tk)) != Ok) return status;
                        StripTagBrackets(m_ascii_buffer);
                        // Either tag is accepted anywhere. What tells a level from the end is the
                        // value, not the tag name.
                        if (std::strcmp(m_ascii_buffer, "LOD_Level") != 0 &&
                            std::strcmp(m_ascii_buffer, "LOD_Escape") != 0)
                            return tk.Error("expected LOD_Level not found");
                        ++m_ascii_stage;
                        [[fallthrough]];
                    case 2: {
                        if ((status = ReadTextToken(tk)) != Ok) return status;
                        StripValueQuotes(m_ascii_buffer);
                        long long value;
                        if (!hsx::parse_integer(m_ascii_buffer, value)) return tk.Error();
                        // Only the low 8 bits are kept, so 256 reads as level 0 and 511 as 255,
                        // the escape. m_level stays in 0..255, which bounds the resize below.
                        m_level = (int)(value & 0xFF);
                        ++m_ascii_stage;
                    }
                        [[fallthrough]];
                    case 3:
                        if ((status = ReadTextToken(tk)) != Ok) return status;  // closing tag
                        m_ascii_stage = 0;
                        break;
                    default:
                        return tk.Error("unrecognized case of m_stage during TK_LOD::Read");
                }
                if (m_level == k_lod_escape) {
                    m_stage = 2;
                    break;
                }
                // Existing levels are kept; the vector only grows to hold m_level.
                if ((int)m_levels.size() <= m_level) m_levels.resize(m_level + 1);
                m_substage = 0;
                m_stage = 1;
                break;
            case 1:
                // m_substage: 0 before the next element's opcode, 1 while a cloned record is being
                // read, 2 for the rest of a Termination.
                if (m_substage == 0) {
                    int opcode = -1;
                    if ((status = ReadElementOpcode(tk, opcode)) != Ok) return status;
                    if (opcode == TKE_Termination) {
                        m_substage = 2;  // the rest of the Termination's line
                    } else {
                        // Each record is read by a clone of the toolkit's handler for its opcode.
                        // The clone waits in m_temporary until the level's Termination arrives.
                        BBaseOpcodeHandler* prototype = tk.GetOpcodeHandler(opcode);
                        BBaseOpcodeHandler* record = nullptr;
                        if (!prototype || prototype->clone(tk, &record) != Ok || !record)
                            return tk.Error("BBaseOpcodeHandler clone failed during TK_LOD::Read");
                        m_temporary.push_back(record);
                        // A LOD inside a LOD recurses; the document must not choose how deep.
                        if (TK_LOD* nested = dynamic_cast<TK_LOD*>(record)) {
                            nested->m_nesting = m_nesting + 1;
                            if (nested->m_nesting > Max_Nesting)
                                return tk.Error("LOD records nested too deeply");
                        }
                        // Reset sets the clone up to read from its first stage.
                        record->Reset();
                        m_substage = 1;
                    }
                }
                if (m_substage == 1) {
                    // If this read is not complete, m_substage stays 1, and the next call resumes
                    // the same clone through m_temporary.back().
                    if ((status = m_temporary.back()->Read(tk)) != Ok) return status;
                    m_substage = 0;
                    break;
                }
                if (m_substage == 2) {
                    if ((status = ReadEndOfElement(tk)) != Ok) return status;
                    std::vector<BBaseOpcodeHandler*>& level = m_levels[m_level];
                    // Records join their level only when its Termination is read, in stream order.
                    // A level number that appears twice gets its later records appended after the
                    // earlier ones.
                    level.insert(level.end(), m_temporary.begin(), m_temporary.end());
                    m_temporary.clear();
                    m_substage = 0;
                    // Back to stage 0 for the next LOD_Level or LOD_Escape line.
                    m_stage = 0;
                    break;
                }
                return tk.Error("unrecognized case of m_stage during TK_LOD::Read");
            case 2:
                // After the escape line, only the element's end remains.
                if ((status = ReadEndOfElement(tk)) != Ok) return status;
                m_stage = -1;
                return Ok;
            default:
                return tk.Error("unrecognized case of m_stage during TK_LOD::Read");
        }
    }
}

// ---------------------------------------------------------------- TK_Dictionary

StreamStatus TK_Dictionary::WriteHSX(BStreamFileToolkit& tk) {
    hsx::IndentScope indent(tk);
    KeyIndexTable& table = tk.GetKeyTable();
    // The clamped count sizes both the Pauses value and the Pause_Table, so the table never holds
    // more entries than the count written.
    int pause_count = tk.GetPauseCount();
    if (pause_count > k_max_pause_count) pause_count = k_max_pause_count;
    StreamStatus status;
    switch (m_stage) {
        case 0: {
            // A requested format above 3 is refused. Lower formats may only be downgraded below.
            if (tk.GetDictionaryFormat() > 3) return tk.Error("unknown dictionary format");
            int format = tk.GetDictionaryFormat();
            // Example: requested 3 with target 800 falls to 2 (800 < 1155) and stays 2 (800 >=
            // 710). With target 700 it ends at 0. Write flag 0x100 alone also turns 3 into 2.
            if (format == 3 && (tk.GetTargetVersion() < k_dictionary_compressed_version ||
                                tk.GetWriteFlags(0x100) != 0))
                format = 2;
            if (tk.GetTargetVersion() < k_dictionary_offsets_version) format = 0;
            if (format > 2) raise_required_version(k_dictionary_compressed_version);
            // m_format is kept, so stages resumed on a later call write the same layout.
            m_format = (unsigned char)format;
            if ((status = WriteHSXOpcode(tk, 1)) != Ok) return status;
            ++m_stage;
        }
            [[fallthrough]];
        case 1:
            if ((status = WriteTaggedValue(tk, "Format", (int)m_format)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 2:
            // Only formats 2 and 3 carry Pauses and Pause_Table.
            if (m_format > 1 && (status = WriteTaggedValue(tk, "Pauses", (unsigned short)pause_count)) != Ok)
                return status;
            ++m_stage;
            [[fallthrough]];
        case 3:
            if (m_format > 1 &&
                (status = WriteTaggedValue(tk, "Pause_Table", tk.GetPauseOffsets(), pause_count)) != Ok)
                return status;
            ++m_stage;
            [[fallthrough]];
        case 4: {
            // Valid entries are those whose stored index is their own position.
            int count = 0;
            for (int i = 0; i < table.used(); ++i) {
                const KeyIndexTable::Entry* entry = table.entry(i);
                if (entry && entry->index == i) ++count;
            }
            // Stage 5 skips entries with the same test, so Count equals the number of PlaceHolder
            // blocks written.
            if ((status = WriteTaggedValue(tk, "Count", count)) != Ok) return status;
            m_item = 0;
            m_progress = -1;
            ++m_stage;
        }
            [[fallthrough]];
        case 5:
            // m_progress: -1 before PlaceHolder, -2 before Present, 0 to 7 the variants,
            // -3 the options, -4 the bounds.
            while (m_item < table.used()) {
                const KeyIndexTable::Entry* entry = table.entry(m_item);
                if (!entry || entry->index != m_item) {
                    ++m_item;
                    continue;
                }
                // record may be null. Present is then 0, no variants follow and the options are 0.
                const VariantOffsets* record = entry->offsets;
                if (m_progress == -1) {
                    if ((status = WriteTaggedValue(tk, "PlaceHolder", m_item)) != Ok) return status;
                    m_progress = -2;
                }
                if (m_progress == -2) {
                    unsigned char present = 0;
                    for (int v = 0; record && v < VariantOffsets::Variants; ++v)
                        if (record->offset[v] != 0) present |= (unsigned char)(1 << v);
                    if ((status = WriteTaggedValue(tk, "Present", present)) != Ok) return status;
                    // Kept in m_present so a resumed call writes exactly the variants this mask
                    // names.
                    m_present = present;
                    m_progress = 0;
                }
                while (m_progress >= 0 && m_progress < VariantOffsets::Variants) {
                    if (m_present & (1 << m_progress)) {
                        const int pair[2] = {record->offset[m_progress], record->length[m_progress]};
                        // Format 0 writes the offset alone; the other formats write offset and
                        // length.
                        if ((status = WriteTaggedValue(tk, "Extra_Variants", pair, m_format != 0 ? 2 : 1)) != Ok)
                            return status;
                    }
                    ++m_progress;
                }
                if (m_progress == VariantOffsets::Variants) m_progress = -3;
                // Format 0 has no options or bounds lines.
                if (m_format != 0) {
                    // The options written are the record's flags masked by the toolkit's
                    // dictionary options.
                    const unsigned int options = record ? (record->flags & tk.GetDictionaryOptions()) : 0;
                    if (m_progress == -3) {
                        if ((status = WriteTaggedHex(tk, "Extra_Options_And_Dictionary_Options", options)) != Ok)
                            return status;
                        m_progress = -4;
                    }
                    // Bounds follow only when bit 0x1 of the masked options is set. A failed
                    // bounds write leaves m_progress at -4, so a retry repeats only this line.
                    if (record && (options & 0x1) &&
                        (status = WriteTaggedValue(tk, "Bounds", record->bounding, 6)) != Ok)
                        return status;
                }
                ++m_item;
                m_progress = -1;
            }
            ++m_stage;
            [[fallthrough]];
        case 6:
            if (m_format == 1) {
                // Format 1 records only the first pause offset, or 0 when there are no pauses.
                int first = tk.GetPauseCount() > 0 ? tk.GetPauseOffsets()[0] : 0;
                if ((status = WriteTaggedValue(tk, "First_Pause_Offset", first)) != Ok) return status;
            }
            ++m_stage;
            [[fallthrough]];
        case 7:
            // Every format ends with the dictionary offset.
            if ((status = WriteTaggedValue(tk, "Dictionary_Offset", tk.GetDictionaryOffset())) != Ok)
                return status;
            ++m_stage;
            [[fallthrough]];
        case 8:
            if ((status = WriteHSXOpcode(tk, 1, true)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

StreamStatus TK_Dictionary::ReadHSX(BStreamFileToolkit& tk) {
    KeyIndexTable& table = tk.GetKeyTable();
    StreamStatus status;
    // The opening line is not read here, so reader stages run one lower than the writer's.
    // m_text_ints[0] is scratch space reused by several stages.
    switch (m_stage) {
        case 0: {
            int& format = m_text_ints[0];
            if ((status = ReadTaggedValue(tk, "Format", format)) != Ok) return status;
            // The format is checked in scratch first, so an out-of-range value never reaches
            // m_format.
            if (format < 0 || format > 3) return tk.Error();
            m_format = (unsigned char)format;
            ++m_stage;
        }
            [[fallthrough]];
        case 1:
            if (m_format > 1) {
                int& count = m_text_ints[0];
                if ((status = ReadTaggedValue(tk, "Pauses", count)) != Ok) return status;
                // The pause count is checked against the same limit the writer clamps to, before
                // it sizes m_pauses.
                if ((status = check_stream_count(tk, count, "bad dictionary pause count",
                                                 k_max_pause_count)) != Ok)
                    return status;
                m_pauses.assign((size_t)count, 0);
            }
            ++m_stage;
            [[fallthrough]];
        case 2:
            if (m_format > 1) {
                if ((status = ReadTaggedValue(tk, "Pause_Table", m_pauses.data(), (int)m_pauses.size())) != Ok)
                    return status;
                // The toolkit's previous pause offsets are replaced by the table just read.
                tk.clear_pause_offsets();
                for (int offset : m_pauses) tk.record_pause_offset(offset);
            }
            ++m_stage;
            [[fallthrough]];
        case 3:
            if ((status = ReadTaggedValue(tk, "Count", m_number_of_items)) != Ok) return status;
            // The entry count is checked before it drives the item loop below.
            if ((status = check_stream_count(tk, m_number_of_items, "bad dictionary entry count")) != Ok)
                return status;
            m_item = 0;
            m_progress = -1;
            ++m_stage;
            [[fallthrough]];
        case 4:
            while (m_item < m_number_of_items) {
                if (m_progress == -1) {
                    int& index = m_text_ints[0];
                    if ((status = ReadTaggedValue(tk, "PlaceHolder", index)) != Ok) return status;
                    // Indices are relative to the file; the table is never indexed outside itself.
                    long long absolute = (long long)index + tk.GetIndexOffset();
                    if ((status = check_stream_count(tk, absolute, "bad dictionary index")) != Ok)
                        return status;
                    const KeyIndexTable::Entry* entry = table.entry((int)absolute);
                    // An entry counts only when its stored index equals its position, the same
                    // test the writer uses.
                    if (entry && entry->index == (int)absolute) {
                        m_index = (int)absolute;
                        m_key = entry->key;
                    } else {
                        m_index = -1;  // no Tag named it: its lines are read and skipped
                        m_key = -1;
                    }
                    // Cleared for each entry, so bounds are read only when this entry's own
                    // options line sets bit 0x1.
                    m_options = 0;
                    m_progress = -2;
                }
                if (m_progress == -2) {
                    if ((status = ReadTaggedValue(tk, "Present", m_present)) != Ok) return status;
                    m_progress = 0;
                }
                while (m_progress >= 0 && m_progress < VariantOffsets::Variants) {
                    if (m_present & (1 << m_progress)) {
                        int* pair = m_text_ints;
                        if ((status = ReadTaggedValue(tk, "Extra_Variants", pair, m_format != 0 ? 2 : 1)) != Ok)
                            return status;
                        // For an entry with no matching Tag, the pair is read and dropped, which
                        // keeps the stream aligned.
                        if (m_index >= 0) table.set_variant_offset(m_key, m_progress, pair[0], pair[1]);
                    }
                    ++m_progress;
                }
                // Format 0 has no options line. -5 skips both the options step and the bounds
                // step; other formats go on to -3.
                if (m_progress == VariantOffsets::Variants) m_progress = m_format != 0 ? -3 : -5;
                if (m_progress == -3) {
                    if ((status = ReadTaggedHex(tk, "Extra_Options_And_Dictionary_Options", m_options)) != Ok)
                        return status;
                    // A zero options value leaves the table alone.
                    if (m_index >= 0 && m_options != 0) {
                        VariantOffsets* record = table.offsets_of_index(m_index, true);
                        if (record) record->flags = m_options;
                    }
                    m_progress = -4;
                }
                // Bounds are read whenever bit 0x1 is set, even for a skipped entry, so the
                // following lines still line up.
                if (m_progress == -4 && (m_options & 0x1)) {
                    float* box = m_text_floats;
                    if ((status = ReadTaggedValue(tk, "Bounds", box, 6)) != Ok) return status;
                    VariantOffsets* record = m_index >= 0 ? table.offsets_of_index(m_index, true) : nullptr;
                    if (record) std::memcpy(record->bounding, box, 6 * sizeof(float));
                }
                ++m_item;
                m_progress = -1;
            }
            ++m_stage;
            [[fallthrough]];
        case 5:
            if (m_format == 1) {
                int& first = m_text_ints[0];
                if ((status = ReadTaggedValue(tk, "First_Pause_Offset", first)) != Ok) return status;
                // Only format 1 carries this line, which matches the writer's stage 6.
                tk.set_first_pause_offset(first);
            }
            ++m_stage;
            [[fallthrough]];
        case 6: {
            int& offset = m_text_ints[0];
            if ((status = ReadTaggedValue(tk, "Dictionary_Offset", offset)) != Ok) return status;
            // The offset read is handed straight to the toolkit.
            tk.SetDictionaryOffset(offset);
            ++m_stage;
        }
            [[fallthrough]];
        case 7:
            if ((status = ReadEndOfElement(tk)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// ---------------------------------------------------------------- TK_Dictionary_Locater

StreamStatus TK_Dictionary_Locater::WriteHSX(BStreamFileToolkit& tk) {
    hsx::IndentScope indent(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = WriteHSXOpcode(tk, 1)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 1:
            if ((status = WriteTaggedValue(tk, "Size", m_size)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 2:
            if ((status = WriteTaggedValue(tk, "Offset", m_offset)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 3:
            if ((status = WriteHSXOpcode(tk, 1, true)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

StreamStatus TK_Dictionary_Locater::ReadHSX(BStreamFileToolkit& tk) {
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // Size then Offset, the order the writer uses. The opening line is not read here.
            if ((status = ReadTaggedValue(tk, "Size", m_size)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 1:
            if ((status = ReadTaggedValue(tk, "Offset", m_offset)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 2:
            if ((status = ReadEndOfElement(tk)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}
