/*
 * Reads and writes the text record: position, an encoding byte for the encoding opcode, a length
 * of one, three or five bytes, the string, then from version 1002 an options byte with an optional
 * region, and from 1210 a list of per-character attribute entries. The string lives in m_string,
 * m_capacity bytes long, with two zero bytes after m_length. Write and Read are staged by m_stage;
 * string and name transfers resume from m_done, and attribute entries resume from m_progress and
 * the substage that entry keeps. Reading grows the string and entry arrays as data arrives, never
 * past their announced sizes.
 */
#include "dwf/mirrax/TextRecords.h"

#include <cstring>
#include <new>

#include "dwf/mirrax/ArrayReading.h"
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/RecordSupport.h"

namespace {

constexpr StreamStatus Ok = StreamStatus::Ok;

using tk_record::io;
using tk_record::read_growing;
using tk_record::write_batches;

// Counts units before the terminating zero; a null text counts 0.
template <typename Char>
size_t units_of(const Char* text) {
    size_t n = 0;
    if (text)
        while (text[n]) ++n;
    return n;
}

}  // namespace

// Reset runs in the constructor and reads m_string, m_capacity and m_entries_held, so those need
// their initial values first.
TK_Text::TK_Text(unsigned char opcode) : BBaseOpcodeHandler(opcode) { Reset(); }

TK_Text::~TK_Text() {
    delete[] m_string;
    free_entries();
}

// Frees the names of all held entries, not only the first m_count, and leaves no entries.
void TK_Text::free_entries() {
    for (int i = 0; i < m_entries_held; ++i) delete[] m_entries[i].Name;
    delete[] m_entries;
    m_entries = nullptr;
    m_entries_held = 0;
    m_count = 0;
}

// Keeps the string buffer and its capacity for reuse and only empties the text, which needs at
// least two bytes.
void TK_Text::Reset() {
    m_length = 0;
    if (m_string && m_capacity >= 2) m_string[0] = m_string[1] = 0;
    std::memset(Position, 0, sizeof Position);
    Encoding = 0;
    Options = 0;
    m_region_options = 0;
    m_region_count = 0;
    free_entries();
    m_substage = 0;
    m_done = 0;
    BBaseOpcodeHandler::Reset();
}

TK_Status TK_Text::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return tk_record::clone_into(tk, handler, new (std::nothrow) TK_Text(m_opcode),
                                 "memory allocation inTK_Text::clone failed");
}

// Grows only, to a zero-filled buffer of exactly bytes; keep copies the old contents, otherwise
// they are lost. Sizes above 0x7FFFFFFF are refused so that the capacity fits an int.
bool TK_Text::ensure_string_capacity(long long bytes, bool keep) {
    if (bytes <= m_capacity) return true;
    if (bytes > 0x7FFFFFFF) return false;
    char* bigger = new (std::nothrow) char[(size_t)bytes]();
    if (!bigger) return false;
    if (keep && m_string) std::memcpy(bigger, m_string, (size_t)m_capacity);
    delete[] m_string;
    m_string = bigger;
    m_capacity = (int)bytes;
    return true;
}

// Makes room for n bytes plus the two zeros, allocating n + 16 when short, e.g. n = 10 with
// capacity 0 gives 26 zero bytes; a grown buffer does not keep the old text.
bool TK_Text::SetStringLength(int n) {
    if (n < 0) return false;
    if (m_capacity - 2 < n && !ensure_string_capacity((long long)n + 16, false)) return false;
    m_length = n;
    m_string[n] = m_string[n + 1] = 0;
    return true;
}

bool TK_Text::SetString(const char* text) {
    size_t n = units_of(text);
    // Bounded so that n + 16 still fits the int capacity; Encoding is left as it was.
    if (n > 0x7FFFFFF0u) return false;
    // text may point into the handler's own buffer, which a growth would free.
    if (m_capacity - 2 < (long long)n) {
        char* bigger = new (std::nothrow) char[n + 16]();
        if (!bigger) return false;
        if (n) std::memcpy(bigger, text, n);
        delete[] m_string;
        m_string = bigger;
        m_capacity = (int)n + 16;
    } else if (n) {
        std::memmove(m_string, text, n);
    }
    m_length = (int)n;
    m_string[n] = m_string[n + 1] = 0;
    return true;
}

bool TK_Text::SetString(const char16_t* text) {
    // The length counts the terminating unit: "ab" gives 3 units, m_length 6 and two more zero
    // bytes, and a null text stores just the terminator. The bound keeps 2 * units within an int.
    size_t units = units_of(text) + 1;
    if (units > 0x3FFFFFF0u) return false;
    int length = (int)(2 * units);
    if (!ensure_string_capacity((long long)length + 2, false)) return false;
    static const char16_t empty[1] = {0};
    std::memcpy(m_string, text ? text : empty, (size_t)length);
    m_string[length] = m_string[length + 1] = 0;
    m_length = length;
    Encoding = Encoding_16_Bit;
    return true;
}

bool TK_Text::SetString(const char32_t* text) {
    // Same as the 16-bit form with four bytes per unit, so "ab" gives m_length 12.
    size_t units = units_of(text) + 1;
    if (units > 0x1FFFFFF0u) return false;
    int length = (int)(4 * units);
    if (!ensure_string_capacity((long long)length + 2, false)) return false;
    static const char32_t empty[1] = {0};
    std::memcpy(m_string, text ? text : empty, (size_t)length);
    m_string[length] = m_string[length + 1] = 0;
    m_length = length;
    Encoding = Encoding_32_Bit;
    return true;
}

// Each region point is three floats; the Region_Present bit of Options follows whether any points
// were given.
bool TK_Text::SetRegion(int count, const float* points, unsigned char region_options) {
    unsigned char n = (unsigned char)count;
    if (n > Max_Region_Points || (n && !points)) return false;
    m_region_count = n;
    if (n) {
        Options |= Region_Present;
        std::memcpy(m_region, points, sizeof(float) * 3 * n);
    } else {
        Options &= (unsigned char)~Region_Present;
    }
    m_region_options = region_options;
    return true;
}

// Replaces the entries with count default entries; zero leaves none and a negative count is
// refused.
bool TK_Text::SetAttributeCount(int count) {
    if (count < 0) return false;
    free_entries();
    if (count == 0) return true;
    m_entries = new (std::nothrow) TK_Character_Attribute[(size_t)count];
    if (!m_entries) return false;
    m_entries_held = m_count = count;
    return true;
}

// Only indices below the set count are accepted, and the copied length is not kept.
bool TK_Text::SetAttributeName(int index, const char* name) {
    if (index < 0 || index >= m_count) return false;
    int length = 0;
    return tk_record::copy_text(length, m_entries[index].Name, name, 0x7FFFFFFF);
}

// The string moves a batch of units at a time through a typed buffer, so 16- and 32-bit
// text travels little-endian whatever the host.
StreamStatus TK_Text::write_string(BStreamFileToolkit& tk) {
    // Bytes past the last whole unit are not written. m_done counts the units sent, so a call that
    // returns early resumes with the next batch; e.g. 16-bit text with m_length 6 sends 3 units.
    const int unit = unit_size();
    const int units = m_length / unit;
    StreamStatus status;
    while (m_done < units) {
        int n = units - m_done < tk_record::Read_Batch_Values ? units - m_done
                                                              : tk_record::Read_Batch_Values;
        const char* from = m_string + (size_t)m_done * unit;
        if (unit == 1) {
            status = PutData(tk, from, n);
        } else if (unit == 2) {
            unsigned short batch[tk_record::Read_Batch_Values];
            std::memcpy(batch, from, (size_t)n * 2);
            status = PutData(tk, batch, n);
        } else {
            unsigned int batch[tk_record::Read_Batch_Values];
            std::memcpy(batch, from, (size_t)n * 4);
            status = PutData(tk, batch, n);
        }
        if (status != Ok) return status;
        m_done += n;
    }
    return Ok;
}

// Fills m_length bytes as whole units, resuming from m_done.
StreamStatus TK_Text::read_string(BStreamFileToolkit& tk) {
    const int unit = unit_size();
    const int units = m_length / unit;
    StreamStatus status;
    while (m_done < units) {
        int n = units - m_done < tk_record::Read_Batch_Values ? units - m_done
                                                              : tk_record::Read_Batch_Values;
        // The buffer grows with the text that arrives, up to its announced length.
        long long needed = (long long)(m_done + n) * unit + 2;
        // Doubles the capacity, or takes what the batch needs if that is more, but never goes past
        // m_length + 2: capacity 100 needing 130 grows to 200, or to 150 when m_length is 148.
        if (needed > m_capacity) {
            long long grown = 2LL * m_capacity;
            if (grown < needed) grown = needed;
            if (grown > (long long)m_length + 2) grown = (long long)m_length + 2;
            if (!ensure_string_capacity(grown, true))
                return tk.Error("memory allocation failed in TK_Text::Read");
        }
        char* to = m_string + (size_t)m_done * unit;
        if (unit == 1) {
            if ((status = GetData(tk, to, n)) != Ok) return status;
        } else if (unit == 2) {
            unsigned short batch[tk_record::Read_Batch_Values];
            if ((status = GetData(tk, batch, n)) != Ok) return status;
            std::memcpy(to, batch, (size_t)n * 2);
        } else {
            unsigned int batch[tk_record::Read_Batch_Values];
            if ((status = GetData(tk, batch, n)) != Ok) return status;
            std::memcpy(to, batch, (size_t)n * 4);
        }
        m_done += n;
    }
    // Also covers text with no whole unit, such as m_length 0. E.g. m_length 7 in 16-bit units
    // reads 6 bytes and zeroes bytes 6 to 8 of a 9-byte buffer.
    if (!ensure_string_capacity((long long)m_length + 2, true))
        return tk.Error("memory allocation failed in TK_Text::Read");
    // A remainder that is not a whole unit is dropped; the two terminating zeros follow.
    std::memset(m_string + (size_t)units * unit, 0, (size_t)(m_length - units * unit) + 2);
    return Ok;
}

// Moves attribute entry m_progress, whose own mask decides which fields follow; m_substage keeps
// its place, so a resumed call continues at the same field.
StreamStatus TK_Text::entry(BStreamFileToolkit& tk, bool writing) {
    TK_Character_Attribute& e = m_entries[m_progress];
    StreamStatus status;
    auto has = [&](unsigned short bit) { return (e.Mask & bit) != 0; };
    switch (m_substage) {
        case 0:
            if ((status = io(*this, tk, writing, e.Mask)) != Ok) return status;
            m_substage++;
            [[fallthrough]];
        case 1:
            if (has(TK_Character_Attribute::Name_Present)) {
                // The name length is kept in m_name_length so that stage 2 still has it after a
                // resume; reading drops any old name first, and m_done, also used for the string,
                // restarts at 0.
                int length = writing ? (int)units_of(e.Name) : 0;
                if ((status = io(*this, tk, writing, length)) != Ok) return status;
                if (!writing) {
                    if ((status = check_stream_count(tk, length, "bad Text attribute name length")) !=
                        Ok)
                        return status;
                    delete[] e.Name;
                    e.Name = nullptr;
                    m_name_held = 0;
                }
                m_name_length = length;
                m_done = 0;
            }
            m_substage++;
            [[fallthrough]];
        case 2:
            if (has(TK_Character_Attribute::Name_Present)) {
                status = writing ? write_batches(*this, tk, e.Name, m_done, m_name_length)
                                 : read_growing(*this, tk, e.Name, m_name_held, m_done,
                                                m_name_length, 1);
                if (status != Ok) return status;
                m_done = 0;
            }
            m_substage++;
            [[fallthrough]];
        case 3:
            if (has(TK_Character_Attribute::Size_Present) &&
                (status = io(*this, tk, writing, e.Size)) != Ok)
                return status;
            m_substage++;
            [[fallthrough]];
        case 4:
            if (has(TK_Character_Attribute::Size_Present) &&
                (status = io(*this, tk, writing, e.Size_units)) != Ok)
                return status;
            m_substage++;
            [[fallthrough]];
        case 5:
            if (has(TK_Character_Attribute::Vertical_Offset_Present) &&
                (status = io(*this, tk, writing, e.Vertical_Offset)) != Ok)
                return status;
            m_substage++;
            [[fallthrough]];
        case 6:
            if (has(TK_Character_Attribute::Vertical_Offset_Present) &&
                (status = io(*this, tk, writing, e.Vertical_Offset_Unit)) != Ok)
                return status;
            m_substage++;
            [[fallthrough]];
        case 7:
            if (has(TK_Character_Attribute::Slant_Present) &&
                (status = io(*this, tk, writing, e.Slant)) != Ok)
                return status;
            m_substage++;
            [[fallthrough]];
        case 8:
            if (has(TK_Character_Attribute::Rotation_Present) &&
                (status = io(*this, tk, writing, e.Rotation)) != Ok)
                return status;
            m_substage++;
            [[fallthrough]];
        case 9:
            if (has(TK_Character_Attribute::Width_Scale_Present) &&
                (status = io(*this, tk, writing, e.Width_Scale)) != Ok)
                return status;
            // The substage returns to 0 for the next entry.
            m_substage = 0;
            return Ok;
        default:
            return tk.Error();
    }
}

// Stage 0 checks the handler's state before any byte is written, so a refused record puts nothing
// on the stream.
TK_Status TK_Text::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    const int v = tk.GetTargetVersion();
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // The buffer must hold at least m_length bytes.
            if (m_length < 0 || (m_length > 0 && m_capacity < m_length))
                return tk.Error("TK_Text string does not match its length");
            // Before 601 the length is one byte; a longer text could not be read back.
            if (v < 601 && m_length > 255) return tk.Error("TK_Text string too long for version");
            if (m_region_count > Max_Region_Points) return tk.Error("bad Text region count");
            // Entries are checked only when they will be written, which is from 1210.
            if ((Options & Attributes_Present) && v >= 1210 &&
                (m_count < 0 || m_entries_held < m_count))
                return tk.Error("TK_Text attributes do not match their count");
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, Position, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if (m_opcode == TKE_Text_With_Encoding && (status = PutData(tk, Encoding)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            // From 601 the length byte is the length itself below 254, 254 before a 16-bit length
            // and 255 before a 32-bit one: 300 goes out as 254 then 300, and 70000 as 255 then
            // 70000.
            if (v >= 601)
                m_length_byte = m_length < 254 ? (unsigned char)m_length
                                : m_length <= 65535 ? 254 : 255;
            else
                m_length_byte = (unsigned char)m_length;
            if ((status = PutData(tk, m_length_byte)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 4:
            if (v >= 601 && m_length_byte == 254 &&
                (status = PutData(tk, (unsigned short)m_length)) != Ok)
                return status;
            if (v >= 601 && m_length_byte == 255 && (status = PutData(tk, m_length)) != Ok)
                return status;
            m_done = 0;
            m_stage++;
            [[fallthrough]];
        case 5:
            if ((status = write_string(tk)) != Ok) return status;
            m_done = 0;
            m_stage++;
            [[fallthrough]];
        case 6:
            // Recomputed each time stage 6 runs. Before 1002 no options byte goes out, so no
            // region or attributes follow; before 1210 the attribute bit is cleared so that the
            // reader expects no entries.
            m_written_options = 0;
            if (v >= 1002) {
                m_written_options = Options;
                if (v < 1210) m_written_options &= (unsigned char)~Attributes_Present;
                if ((status = PutData(tk, m_written_options)) != Ok) return status;
                raise_required_version(1002);
            }
            m_stage++;
            [[fallthrough]];
        case 7:
            // Stages 7 to 11 follow the options actually written, not Options.
            if (m_written_options & Region_Present) {
                if ((status = PutData(tk, m_region_options)) != Ok) return status;
                raise_required_version(1002);
            }
            m_stage++;
            [[fallthrough]];
        case 8:
            if (m_written_options & Region_Present) {
                if ((status = PutData(tk, m_region_count)) != Ok) return status;
                raise_required_version(1002);
            }
            m_stage++;
            [[fallthrough]];
        case 9:
            if (m_written_options & Region_Present) {
                if ((status = PutData(tk, m_region, 3 * m_region_count)) != Ok) return status;
                raise_required_version(1002);
            }
            m_stage++;
            [[fallthrough]];
        case 10:
            if (m_written_options & Attributes_Present) {
                if ((status = PutData(tk, m_count)) != Ok) return status;
                raise_required_version(1210);
            }
            // Progress and substage are reset once here, so a resumed write keeps its place among
            // the entries.
            m_progress = 0;
            m_substage = 0;
            m_stage++;
            [[fallthrough]];
        case 11:
            if (m_written_options & Attributes_Present) {
                while (m_progress < m_count) {
                    if ((status = entry(tk, true)) != Ok) return status;
                    m_progress++;
                }
            }
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 12:
            if (needs_tag(tk) && (status = tk.tag_pending_keys(-1)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Text::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    // v decides which length forms and option fields the stream holds.
    const int v = tk.GetFileVersion();
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = GetData(tk, Position, 3)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if (m_opcode == TKE_Text_With_Encoding && (status = GetData(tk, Encoding)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if ((status = GetData(tk, m_length_byte)) != Ok) return status;
            // The byte is the length unless it is 254 or 255 from version 601; before 601, 255
            // means 255 bytes.
            m_length = m_length_byte;
            m_stage++;
            [[fallthrough]];
        case 3:
            if (v >= 601 && m_length_byte == 254) {
                unsigned short length = 0;
                if ((status = GetData(tk, length)) != Ok) return status;
                m_length = length;
            } else if (v >= 601 && m_length_byte == 255) {
                int length = 0;
                if ((status = GetData(tk, length)) != Ok) return status;
                // Only the 32-bit length goes through check_stream_count.
                if ((status = check_stream_count(tk, length, "bad Text length")) != Ok)
                    return status;
                m_length = length;
            }
            m_done = 0;
            m_stage++;
            [[fallthrough]];
        case 4:
            if ((status = read_string(tk)) != Ok) return status;
            m_done = 0;
            m_stage++;
            [[fallthrough]];
        case 5:
            if (v >= 1002) {
                if ((status = GetData(tk, Options)) != Ok) return status;
            } else {
                // Before 1002 there is no options byte, so no region or attributes follow.
                Options = 0;
            }
            m_stage++;
            [[fallthrough]];
        case 6:
            if ((Options & Region_Present) && (status = GetData(tk, m_region_options)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 7:
            if (Options & Region_Present) {
                if ((status = GetData(tk, m_region_count)) != Ok) return status;
                // This is the same bound SetRegion applies before copying points into m_region.
                if (m_region_count > Max_Region_Points) return tk.Error("bad Text region count");
            }
            m_stage++;
            [[fallthrough]];
        case 8:
            if ((Options & Region_Present) &&
                (status = GetData(tk, m_region, 3 * m_region_count)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 9:
            if (Options & Attributes_Present) {
                int count = 0;
                if ((status = GetData(tk, count)) != Ok) return status;
                if ((status = check_stream_count(tk, count, "bad Text attribute count")) != Ok)
                    return status;
                // Entries are dropped here and allocated only as they arrive in stage 10.
                free_entries();
                m_count = count;
            }
            m_progress = 0;
            m_substage = 0;
            m_stage++;
            [[fallthrough]];
        case 10:
            if (Options & Attributes_Present) {
                while (m_progress < m_count) {
                    // New room is made only between entries, so an entry part-way through is not
                    // moved. The array starts at 16 and doubles, capped at m_count, so a count of
                    // 40 grows 16, 32, 40.
                    if (m_substage == 0 && m_progress >= m_entries_held) {
                        // The entries grow with the ones that arrive.
                        long long grown = m_entries_held ? 2LL * m_entries_held : 16;
                        if (grown > m_count) grown = m_count;
                        auto* bigger = new (std::nothrow) TK_Character_Attribute[(size_t)grown];
                        if (!bigger) return tk.Error("memory allocation failed in TK_Text::Read");
                        for (int i = 0; i < m_entries_held; ++i) bigger[i] = m_entries[i];
                        delete[] m_entries;
                        m_entries = bigger;
                        m_entries_held = (int)grown;
                    }
                    if ((status = entry(tk, false)) != Ok) return status;
                    m_progress++;
                }
            }
            // -1 marks the record finished, and the default case reports an error for a call after
            // that.
            m_progress = 0;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}
