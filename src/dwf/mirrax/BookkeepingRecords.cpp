/*
 * Handles the bookkeeping records of a W3D stream: tags, renumbering, geometry attribute blocks,
 * levels of detail, the dictionary and its locater. Each Write and Read is a resumable stage
 * machine: m_stage, and where needed m_substage, m_progress and m_item, record how far it got, so
 * a Pending from PutData or GetData returns and the next call continues at the same field; -1
 * marks a record as finished. The toolkit's key table ties them together. A Tag's Execute pairs
 * the last keys with new stream indices, the Dictionary writes per-index variant offsets from that
 * table, and its Read attaches offsets back to keys through the file's index offset. A LOD owns
 * the records it clones and reads per level, and the text form goes to ReadHSX and WriteHSX.
 */
#include "dwf/mirrax/BookkeepingRecords.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/RecordSupport.h"
#include "dwf/mirrax/ControlRecords.h"

namespace {

// Streams up to this version have no LOD record.
constexpr int k_lod_last_unsupported_version = 906;
// First versions of dictionary formats 1 and 2 (format 0 before), and of format 3.
constexpr int k_dictionary_offsets_version = 710;
constexpr int k_dictionary_compressed_version = 1155;
// A pause count travels in 16 bits.
constexpr int k_max_pause_count = 0xFFFF;

// Writes a record that is its opcode alone; stage is the handler's.
StreamStatus write_opcode_only(BBaseOpcodeHandler& handler, BStreamFileToolkit& tk, int& stage) {
    // Only a handler at stage 0 may write, so a call after completion (stage -1) reports an error
    // instead of emitting the opcode a second time.
    if (stage != 0) return tk.Error();
    StreamStatus status = handler.WriteOpcode(tk, 0);
    if (status != StreamStatus::Ok) return status;
    // A failing WriteOpcode returns before this line, leaving stage at 0 and passing its status
    // up.
    stage = -1;
    return StreamStatus::Ok;
}

}  // namespace

// ---------------------------------------------------------------- TK_Tag

StreamStatus TK_Tag::Read(BStreamFileToolkit& tk) {
    // Outside the text form a tag carries no bytes after its opcode, so reading completes at once.
    if (tk.IsHSXMode()) return ReadHSX(tk);
    m_stage = -1;
    return StreamStatus::Ok;
}

StreamStatus TK_Tag::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    if (m_stage != 0) return tk.Error();
    StreamStatus status = WriteOpcode(tk, 0);
    if (status != StreamStatus::Ok) return status;
    // The log text is written only when the toolkit is logging and the handler holds some; it adds
    // nothing to the stream bytes.
    if (tk.GetLogging() && m_log_text_length > 0) tk.write_log(log_text());
    m_stage = -1;
    return StreamStatus::Ok;
}

StreamStatus TK_Tag::Execute(BStreamFileToolkit& tk) {
    if (m_opcode != TKE_Tag)
        return tk.Error("internal error in TK_Tag::Execute -- unrecognized opcode");
    const bool logging = tk.GetLogging() && tk.GetLoggingOptions(BStreamFileToolkit::TK_Log_Keys);
    std::string log;
    char item[24];
    // Each last key of the record handled before gets the next free index, in order. Example: last
    // keys 40 and 41 with next index 7 give pairs (7, 40) and (8, 41), leave the next index at 9,
    // and log "[7][8]".
    const int count = tk.GetLastKeyCount();
    // Without last keys the tag still uses an index, recorded for key -1.
    const int n = count > 0 ? count : 1;
    for (int i = 0; i < n; ++i) {
        int key = count > 0 ? tk.GetLastKeys()[i] : -1;
        int index = tk.GetNextIndex();
        // The next index advances before add_pair, so an add_pair failure still uses up that
        // index.
        tk.SetNextIndex(index + 1);
        StreamStatus status = tk.GetKeyTable().add_pair(index, key);
        if (status != StreamStatus::Ok) return status;
        if (logging) {
            std::snprintf(item, sizeof item, "[%d]", index);
            log += item;
            // After every tenth index the log line breaks and indents, so long key lists stay
            // readable.
            if ((i + 1) % 10 == 0) log += "\n\t\t\t\t";
        }
    }
    if (logging) log_string(tk, log.c_str());
    return StreamStatus::Ok;
}

StreamStatus TK_Tag::Interpret(BStreamFileToolkit& tk, int, int) {
    // A tag has no Interpret step; any call to it reports an error.
    return tk.Error("TK_Tag::Interpret should never be possible");
}

// ---------------------------------------------------------------- TK_Renumber

StreamStatus TK_Renumber::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    // Stage 0 writes the opcode and stage 1 the key. A Pending leaves m_stage unchanged, so the
    // next call resumes at the key without writing the opcode again.
    switch (m_stage) {
        case 0:
            if ((status = WriteOpcode(tk, 0)) != StreamStatus::Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, m_key)) != StreamStatus::Ok) return status;
            m_stage = -1;
            break;
        default:
            return tk.Error();
    }
    return StreamStatus::Ok;
}

StreamStatus TK_Renumber::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    // The opcode is already consumed when Read runs, so stage 0 goes straight to the key; a Read
    // after completion reports an error.
    if (m_stage != 0) return tk.Error();
    StreamStatus status = GetData(tk, m_key);
    if (status != StreamStatus::Ok) return status;
    m_stage = -1;
    return StreamStatus::Ok;
}

StreamStatus TK_Renumber::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    // The clone keeps this handler's opcode but not its key. The nothrow new yields null when
    // allocation fails, and tk_record::clone_into receives that result.
    return tk_record::clone_into(tk, handler, new (std::nothrow) TK_Renumber(m_opcode),
                                 "memory allocation inTK_Renumber::clone failed");
}

// ---------------------------------------------------------------- geometry attributes

StreamStatus TK_Geometry_Attributes::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    return write_opcode_only(*this, tk, m_stage);
}

StreamStatus TK_Geometry_Attributes::Read(BStreamFileToolkit& tk) {
    // No text twin: in the text form the block is opened by its element alone.
    if (m_stage != 0) return tk.Error();
    m_stage = -1;
    return StreamStatus::Ok;
}

StreamStatus TK_Geometry_Attributes::Execute(BStreamFileToolkit& tk) {
    // A second open without a close in between goes through Error, whose status is dropped, so
    // Executed is still returned and the flag stays set.
    if (tk.GetGeometryOpen())
        tk.Error("recursive geometry open");  // reported, but reading goes on
    else
        tk.SetGeometryOpen(true);
    return StreamStatus::Executed;
}

StreamStatus TK_Close_Geometry_Attributes::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    return write_opcode_only(*this, tk, m_stage);
}

StreamStatus TK_Close_Geometry_Attributes::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    m_stage = -1;
    return StreamStatus::Ok;
}

// Execute leaves the toolkit's geometry-open flag as it is.
StreamStatus TK_Close_Geometry_Attributes::Execute(BStreamFileToolkit&) {
    return StreamStatus::Ok;
}

// ---------------------------------------------------------------- TK_LOD

TK_LOD::~TK_LOD() { free_records(); }

void TK_LOD::free_records() {
    // The LOD owns every record in every level and every clone waiting in m_temporary; all are
    // deleted and both lists are emptied.
    for (auto& level : m_levels)
        for (BBaseOpcodeHandler* record : level) delete record;
    m_levels.clear();
    for (BBaseOpcodeHandler* record : m_temporary) delete record;
    m_temporary.clear();
}

void TK_LOD::Reset() {
    // Records are freed before the base Reset, so a reused handler starts with no levels and no
    // half-read clones.
    free_records();
    m_substage = 0;
    m_level = 0;
    BBaseOpcodeHandler::Reset();
}

bool TK_LOD::AddRecord(int level, BBaseOpcodeHandler* record) {
    // Levels run from 0 to Max_Level, and a null record or a level out of range is refused. On
    // false the record was not stored and stays the caller's to delete; on true the LOD owns it.
    if (level < 0 || level > Max_Level || !record) return false;
    try {
        if ((int)m_levels.size() <= level) m_levels.resize(level + 1);
        m_levels[level].push_back(record);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

StreamStatus TK_LOD::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    bool any = false;
    for (const auto& level : m_levels) any = any || !level.empty();
    // Nothing is written, not even the opcode, when every level is empty or the target version is
    // 906 or older; the stage is left untouched in that case.
    if (!any || tk.GetTargetVersion() <= k_lod_last_unsupported_version) return StreamStatus::Ok;
    StreamStatus status;
    // Layout: the opcode, then for each non-empty level its number byte, its records and a
    // Termination, then 0xFF. Example: levels 0 = {a, b}, 1 = {}, 2 = {c} give opcode, 0, a, b,
    // Termination, 2, c, Termination, 0xFF.
    switch (m_stage) {
        case 0:
            if ((status = WriteOpcode(tk, 1)) != StreamStatus::Ok) return status;
            m_substage = 0;
            m_progress = 0;
            ++m_stage;
            [[fallthrough]];
        case 1:
            // m_substage is the level being written and m_progress the 1-based record within it (0
            // before the level byte). A Pending therefore resumes mid-level without rewriting the
            // level number or any finished record.
            while (m_substage < (int)m_levels.size()) {
                const std::vector<BBaseOpcodeHandler*>& level = m_levels[m_substage];
                const int n = (int)level.size();
                // Empty levels are skipped entirely, so their numbers never reach the stream.
                if (n == 0) {
                    ++m_substage;
                    continue;
                }
                if (m_progress == 0) {
                    if ((status = PutData(tk, (unsigned char)m_substage)) != StreamStatus::Ok)
                        return status;
                    m_progress = 1;
                }
                while (m_progress <= n) {
                    // Each record resumes its own stages after a Pending.
                    if ((status = level[m_progress - 1]->Write(tk)) != StreamStatus::Ok)
                        return status;
                    ++m_progress;
                }
                // The level ends with a local Termination, which must not end a text document.
                TK_Terminator end_of_level(TKE_Termination, false);
                if ((status = end_of_level.Write(tk)) != StreamStatus::Ok) return status;
                m_progress = 0;
                ++m_substage;
            }
            ++m_stage;
            [[fallthrough]];
        case 2:
            // 0xFF ends the level list for read_levels.
            if ((status = PutData(tk, (unsigned char)0xFF)) != StreamStatus::Ok) return status;
            m_stage = 0;
            break;
        default:
            return tk.Error("unrecognized case in TK_LOD");
    }
    return StreamStatus::Ok;
}

StreamStatus TK_LOD::Read(BStreamFileToolkit& tk) {
    // Growing the level lists (or anything a level's records allocate) may run out of
    // memory; that ends the read with an error, never with an exception.
    try {
        if (tk.IsHSXMode()) return ReadHSX(tk);
        return read_levels(tk);
    } catch (const std::bad_alloc&) {
        return tk.Error("memory allocation failed in TK_LOD::Read");
    }
}

StreamStatus TK_LOD::read_levels(BStreamFileToolkit& tk) {
    StreamStatus status;
    // The loop ends only at the 0xFF end byte or on a status other than Ok. Each pass handles one
    // level byte or one record of the current level.
    for (;;) {
        switch (m_stage) {
            case 0: {
                unsigned char level;
                if ((status = GetData(tk, level)) != StreamStatus::Ok) return status;
                // Since 0xFF ends the record, level numbers read are at most 254, and m_levels
                // grows to at most 255 entries.
                if (level == 0xFF) {
                    m_stage = -1;
                    return StreamStatus::Ok;
                }
                // The level arrays grow to hold whatever level number the byte carries.
                if ((int)m_levels.size() <= level) m_levels.resize(level + 1);
                m_level = level;
                m_substage = 0;
                ++m_stage;
            } break;
            case 1:
                switch (m_substage) {
                    case 0: {
                        unsigned char opcode;
                        if ((status = GetData(tk, opcode)) != StreamStatus::Ok) return status;
                        // A Termination byte closes the current level: its records move, in order,
                        // from m_temporary to that level, and reading returns to stage 0 for the
                        // next level byte. A level number seen twice appends to the records it
                        // already has.
                        if (opcode == TKE_Termination) {
                            std::vector<BBaseOpcodeHandler*>& level = m_levels[m_level];
                            level.insert(level.end(), m_temporary.begin(), m_temporary.end());
                            m_temporary.clear();
                            m_stage = 0;
                            break;
                        }
                        // The opcode selects the toolkit's registered handler as the prototype; an
                        // opcode with no handler fails the same way as a failed clone.
                        BBaseOpcodeHandler* prototype = tk.GetOpcodeHandler(opcode);
                        // The slot is made first, so a clone is owned the moment it exists.
                        m_temporary.push_back(nullptr);
                        BBaseOpcodeHandler*& record = m_temporary.back();
                        if (!prototype || prototype->clone(tk, &record) != StreamStatus::Ok ||
                            !record) {
                            delete record;
                            m_temporary.pop_back();
                            return tk.Error("BBaseOpcodeHandler clone failed during TK_LOD::Read");
                        }
                        // A LOD inside a LOD recurses; the stream must not choose how deep.
                        if (TK_LOD* nested = dynamic_cast<TK_LOD*>(record)) {
                            nested->m_nesting = m_nesting + 1;
                            // The depth check runs after the clone already sits in m_temporary, so
                            // a rejected nested LOD is deleted later by free_records along with
                            // the others.
                            if (nested->m_nesting > Max_Nesting)
                                return tk.Error("LOD records nested too deeply");
                        }
                        // Reset gives the clone a fresh stage, so its own Read starts at the
                        // beginning of its payload.
                        record->Reset();
                        m_substage = 1;
                    }
                        [[fallthrough]];
                    case 1:
                        // Sub-stage 1 resumes the last clone's own Read after a Pending; records
                        // are only read here, not executed.
                        if ((status = m_temporary.back()->Read(tk)) != StreamStatus::Ok)
                            return status;
                        m_substage = 0;
                        break;
                    default:
                        return tk.Error("unrecognized case of m_substage during TK_LOD::Read");
                }
                break;
            default:
                return tk.Error("unrecognized case of m_stage during TK_LOD::Read");
        }
    }
}

StreamStatus TK_LOD::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    // The clone is an empty LOD: levels, records and nesting depth are not copied, and read_levels
    // sets the nesting after cloning.
    return tk_record::clone_into(tk, handler, new (std::nothrow) TK_LOD(),
                                 "memory allocation inTK_LOD::clone failed");
}

// ---------------------------------------------------------------- TK_Dictionary

StreamStatus TK_Dictionary::Interpret(BStreamFileToolkit&, int, int) { return StreamStatus::Ok; }

StreamStatus TK_Dictionary::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    KeyIndexTable& table = tk.GetKeyTable();
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // Formats above 3 are refused before anything is written.
            if (tk.GetDictionaryFormat() > 3) return tk.Error("unknown dictionary format");
            // The record ends with the offset of its own opcode, where a reader finds it.
            tk.SetDictionaryOffset(tk.GetByteBuffer().total_written());
            if ((status = WriteOpcode(tk, 1)) != StreamStatus::Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 1: {
            int format = tk.GetDictionaryFormat();
            // The written format can only fall from the setting. Format 3 drops to 2 when the
            // target is older than 1155 or write flag 0x100 is set, and any format drops to 0
            // below 710. Example: setting 3 gives 3 at target 1200, 2 at target 1000, and 0 at
            // target 700.
            if (format == 3 && (tk.GetTargetVersion() < k_dictionary_compressed_version ||
                                tk.GetWriteFlags(0x100) != 0))
                format = 2;
            if (tk.GetTargetVersion() < k_dictionary_offsets_version) format = 0;
            // Only format 3 raises the stream's required version.
            if (format > 2) raise_required_version(k_dictionary_compressed_version);
            m_format = (unsigned char)format;
            if ((status = PutData(tk, m_format)) != StreamStatus::Ok) return status;
            ++m_stage;
        }
            [[fallthrough]];
        case 2:
            // Formats 2 and 3 carry the pause list: a 16-bit count clipped to 65535, then that
            // many offsets, so any pauses past that limit are dropped.
            if (m_format >= 2) {
                int count = tk.GetPauseCount();
                if (count > k_max_pause_count) count = k_max_pause_count;
                if ((status = PutData(tk, (unsigned short)count)) != StreamStatus::Ok)
                    return status;
            }
            ++m_stage;
            [[fallthrough]];
        case 3:
            if (m_format >= 2) {
                // The count is recomputed with the same clipping as in stage 2, so it matches the
                // count already written, even when this stage resumes after a Pending.
                int count = tk.GetPauseCount();
                if (count > k_max_pause_count) count = k_max_pause_count;
                if (count > 0 &&
                    (status = PutData(tk, tk.GetPauseOffsets(), count)) != StreamStatus::Ok)
                    return status;
            }
            ++m_stage;
            [[fallthrough]];
        case 4:
            if (m_format == 3) {
                // Plain bytes still waiting for the next chunk must go out before deflate
                // starts, or they would be compressed with the entries.
                if (tk.GetByteBuffer().pending() > 0) return StreamStatus::Pending;
                // Stage 4 is retried after each Pending until the buffer has drained; only then
                // does compression start.
                if (tk.GetByteBuffer().start_compression() != StreamStatus::Ok)
                    return tk.Error("dictionary compression could not start");
            }
            ++m_stage;
            [[fallthrough]];
        case 5: {
            // Valid entries are those whose stored index is their own position.
            int count = 0;
            // An entry whose stored index differs from its position is skipped both here and in
            // stage 6, so the count written matches the entries that follow it.
            for (int i = 0; i < table.used(); ++i) {
                const KeyIndexTable::Entry* entry = table.entry(i);
                if (entry && entry->index == i) ++count;
            }
            if ((status = PutData(tk, count)) != StreamStatus::Ok) return status;
            m_item = 0;
            m_progress = -1;
            ++m_stage;
        }
            [[fallthrough]];
        case 6:
            // Each entry holds its index and a byte with bit v set for each variant whose offset
            // is nonzero. Then come the offsets, with lengths from format 1 on, and, from format
            // 1, an options byte followed by a six-float box when its bit 0 is set. m_progress: -1
            // index, -2 mask, 0..Variants-1 variants, -3 options, -4 box.
            while (m_item < table.used()) {
                const KeyIndexTable::Entry* entry = table.entry(m_item);
                if (!entry || entry->index != m_item) {
                    ++m_item;
                    continue;
                }
                const VariantOffsets* record = entry->offsets;
                if (m_progress == -1) {
                    if ((status = PutData(tk, m_item)) != StreamStatus::Ok) return status;
                    m_progress = -2;
                }
                if (m_progress == -2) {
                    // An entry with no offsets record gives an empty mask and, below, options 0,
                    // so no field reads through the null record.
                    unsigned char present = 0;
                    for (int v = 0; record && v < VariantOffsets::Variants; ++v)
                        if (record->offset[v] != 0) present |= (unsigned char)(1 << v);
                    if ((status = PutData(tk, present)) != StreamStatus::Ok) return status;
                    m_present = present;
                    m_progress = 0;
                }
                while (m_progress >= 0 && m_progress < VariantOffsets::Variants) {
                    if (m_present & (1 << m_progress)) {
                        const int pair[2] = {record->offset[m_progress], record->length[m_progress]};
                        if ((status = PutData(tk, pair, m_format >= 1 ? 2 : 1)) != StreamStatus::Ok)
                            return status;
                    }
                    ++m_progress;
                }
                if (m_progress == VariantOffsets::Variants) m_progress = -3;
                if (m_format >= 1) {
                    // Only the flag bits enabled in the toolkit's dictionary options are written,
                    // and bit 0 of the result decides whether the box follows.
                    unsigned char options =
                        record ? (unsigned char)(record->flags & tk.GetDictionaryOptions()) : 0;
                    if (m_progress == -3) {
                        if ((status = PutData(tk, options)) != StreamStatus::Ok) return status;
                        m_progress = -4;
                    }
                    if ((options & 0x1) &&
                        (status = PutData(tk, record->bounding, 6)) != StreamStatus::Ok)
                        return status;
                }
                ++m_item;
                m_progress = -1;
            }
            ++m_stage;
            [[fallthrough]];
        case 7:
            // A Pending from stop_compression returns without advancing, so stage 7 is retried;
            // any other failure is reported.
            if (m_format == 3 &&
                (status = tk.GetByteBuffer().stop_compression(true)) != StreamStatus::Ok) {
                if (status == StreamStatus::Pending) return status;
                return tk.Error("dictionary compression could not finish");
            }
            ++m_stage;
            [[fallthrough]];
        case 8:
            if (m_format == 1) {
                // Format 1 records only the first pause offset, or 0 when there is none.
                int first = tk.GetPauseCount() > 0 ? tk.GetPauseOffsets()[0] : 0;
                if ((status = PutData(tk, first)) != StreamStatus::Ok) return status;
            }
            ++m_stage;
            [[fallthrough]];
        case 9:
            // The final field is the dictionary's own opcode offset, taken in stage 0.
            if ((status = PutData(tk, tk.GetDictionaryOffset())) != StreamStatus::Ok) return status;
            m_stage = -1;
            break;
        default:
            return tk.Error();
    }
    return StreamStatus::Ok;
}

StreamStatus TK_Dictionary::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    KeyIndexTable& table = tk.GetKeyTable();
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = GetData(tk, m_format)) != StreamStatus::Ok) return status;
            // Formats 0 to 3 are accepted; anything higher reports an error before any other field
            // is read.
            if (m_format > 3) return tk.Error();
            ++m_stage;
            [[fallthrough]];
        case 1:
            if (m_format >= 2) {
                unsigned short count;
                if ((status = GetData(tk, count)) != StreamStatus::Ok) return status;
                // Pause offsets are held in m_pauses until all are read, so a Pending partway
                // through the list leaves the toolkit's list unchanged.
                m_pauses.assign(count, 0);
            }
            ++m_stage;
            [[fallthrough]];
        case 2:
            if (m_format >= 2) {
                if (!m_pauses.empty() &&
                    (status = GetData(tk, m_pauses.data(), (int)m_pauses.size())) !=
                        StreamStatus::Ok)
                    return status;
                // The offsets read replace the toolkit's pause list: offsets already there
                // (say from reading the same dictionary before) must not stay in front.
                tk.clear_pause_offsets();
                for (int offset : m_pauses) tk.record_pause_offset(offset);
            }
            ++m_stage;
            [[fallthrough]];
        case 3:
            // In format 3, everything from the entry count through the last entry is read through
            // decompression, matching stages 4 to 7 of Write.
            if (m_format == 3 && tk.GetByteBuffer().start_decompression() != StreamStatus::Ok)
                return tk.Error("dictionary decompression could not start");
            ++m_stage;
            [[fallthrough]];
        case 4:
            if ((status = GetData(tk, m_number_of_items)) != StreamStatus::Ok) return status;
            // The entry count must pass check_stream_count before the loop uses it; on failure its
            // status is returned.
            if ((status = check_stream_count(tk, m_number_of_items, "bad dictionary entry count")) !=
                StreamStatus::Ok)
                return status;
            m_item = 0;
            m_progress = -1;
            ++m_stage;
            [[fallthrough]];
        case 5:
            while (m_item < m_number_of_items) {
                if (m_progress == -1) {
                    int index;
                    if ((status = GetData(tk, index)) != StreamStatus::Ok) return status;
                    // Indices are relative to the file; the table must never be indexed
                    // outside itself.
                    long long absolute = (long long)index + tk.GetIndexOffset();
                    // The sum is formed in 64 bits, so a large stored index cannot overflow before
                    // the check. Example: index 5 in a file whose index offset is 120 names table
                    // entry 125.
                    if ((status = check_stream_count(tk, absolute, "bad dictionary index")) !=
                        StreamStatus::Ok)
                        return status;
                    const KeyIndexTable::Entry* entry = table.entry((int)absolute);
                    // An index no Tag has named has no key to attach offsets to: its
                    // fields are read and skipped.
                    if (entry && entry->index == (int)absolute) {
                        m_index = (int)absolute;
                        m_key = entry->key;
                    } else {
                        m_index = -1;
                        m_key = -1;
                    }
                    m_progress = -2;
                }
                if (m_progress == -2) {
                    if ((status = GetData(tk, m_present)) != StreamStatus::Ok) return status;
                    m_progress = 0;
                }
                while (m_progress >= 0 && m_progress < VariantOffsets::Variants) {
                    if (m_present & (1 << m_progress)) {
                        int pair[2] = {0, 0};
                        if ((status = GetData(tk, pair, m_format >= 1 ? 2 : 1)) != StreamStatus::Ok)
                            return status;
                        // Offsets are attached by key, so set_variant_offset reaches the entry
                        // through the key a Tag paired with this index.
                        if (m_index >= 0)
                            table.set_variant_offset(m_key, m_progress, pair[0], pair[1]);
                    }
                    ++m_progress;
                }
                // Format 0 has no options byte and no box: -5 skips both, so the entry ends after
                // its offsets.
                if (m_progress == VariantOffsets::Variants) m_progress = m_format >= 1 ? -3 : -5;
                if (m_progress == -3) {
                    if ((status = GetData(tk, m_options)) != StreamStatus::Ok) return status;
                    // A zero options byte creates no offsets record; a nonzero one has
                    // offsets_of_index create the record when needed.
                    if (m_index >= 0 && m_options != 0) {
                        VariantOffsets* record = table.offsets_of_index(m_index, true);
                        if (record) record->flags = m_options;
                    }
                    m_progress = -4;
                }
                if (m_progress == -4) {
                    // The box follows exactly when the writer's options byte announced it.
                    if (m_options & 0x1) {
                        float box[6];
                        if ((status = GetData(tk, box, 6)) != StreamStatus::Ok) return status;
                        VariantOffsets* record =
                            m_index >= 0 ? table.offsets_of_index(m_index, true) : nullptr;
                        if (record) std::memcpy(record->bounding, box, sizeof box);
                    }
                }
                ++m_item;
                m_progress = -1;
            }
            ++m_stage;
            [[fallthrough]];
        case 6:
            if (m_format == 3) tk.GetByteBuffer().stop_decompression(false);
            ++m_stage;
            [[fallthrough]];
        case 7:
            if (m_format == 1) {
                int first;
                if ((status = GetData(tk, first)) != StreamStatus::Ok) return status;
                // Format 1's single pause offset goes through set_first_pause_offset instead of
                // replacing the pause list.
                tk.set_first_pause_offset(first);
            }
            ++m_stage;
            [[fallthrough]];
        case 8: {
            int offset;
            if ((status = GetData(tk, offset)) != StreamStatus::Ok) return status;
            // The last field is the dictionary's own offset as its writer recorded it.
            tk.SetDictionaryOffset(offset);
            m_stage = -1;
        } break;
        default:
            return tk.Error();
    }
    return StreamStatus::Ok;
}

// ---------------------------------------------------------------- TK_Dictionary_Locater

StreamStatus TK_Dictionary_Locater::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    // The stages write the opcode, the size and the offset in turn, and each one resumes after a
    // Pending.
    switch (m_stage) {
        case 0:
            if ((status = WriteOpcode(tk, 1)) != StreamStatus::Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, m_size)) != StreamStatus::Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 2:
            if ((status = PutData(tk, m_offset)) != StreamStatus::Ok) return status;
            m_stage = -1;
            break;
        default:
            return tk.Error();
    }
    return StreamStatus::Ok;
}

StreamStatus TK_Dictionary_Locater::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = GetData(tk, m_size)) != StreamStatus::Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 1:
            if ((status = GetData(tk, m_offset)) != StreamStatus::Ok) return status;
            m_stage = -1;
            break;
        default:
            return tk.Error();
    }
    return StreamStatus::Ok;
}

StreamStatus TK_Dictionary_Locater::Execute(BStreamFileToolkit& tk) {
    // Executing a locater hands its size and offset to the toolkit's dictionary settings.
    tk.SetDictionarySize(m_size);
    tk.SetDictionaryOffset(m_offset);
    return StreamStatus::Ok;
}

StreamStatus TK_Dictionary_Locater::Interpret(BStreamFileToolkit& tk, int, int) {
    // Interpret works opposite to Execute: it copies the toolkit's dictionary size and offset into
    // the record, so a following Write carries the current values.
    m_size = tk.GetDictionarySize();
    m_offset = tk.GetDictionaryOffset();
    return StreamStatus::Ok;
}
