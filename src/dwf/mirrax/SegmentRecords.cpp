/*
 * Reads and writes the stream records that shape the segment tree: opening a named segment,
 * closing it, reopening one by index, referencing a segment by path with an optional condition,
 * referencing by index with a condition, instancing between keys with a transform, and deleting an
 * object by index. Each Write and Read is a resumable stage machine: m_stage moves on only after
 * its piece gets through, so after a non-Ok status the caller calls again and work resumes at that
 * same piece, while -1 marks a finished record. Texts sit in handler-owned buffers sized by
 * size_text and copy_text, kept zero-filled so they end in NUL, and checked against 255 bytes on
 * write because each length travels as one byte. Reading Open_Segment or Reopen_Segment raises the
 * toolkit's segment depth and reading Close_Segment lowers it, while HSX mode hands every record
 * to its ReadHSX or WriteHSX.
 */
#include "dwf/mirrax/SegmentRecords.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/RecordSupport.h"

namespace {

using tk_record::clone_into;

// Longest text a one-byte length field can carry.
constexpr int k_max_short_text = 255;
// Streams before this version carry no condition on include and style references.
constexpr int k_condition_version = 1150;
// Streams before this version have no Reference record.
constexpr int k_reference_version = 1520;

// Makes a text buffer hold length characters ended by NUL (zeroed); the buffer grows to
// length + 16. False when it cannot be allocated (the text is then empty).
bool size_text(char*& text, int& allocated, int& length, int new_length) {
    // Negative lengths count as zero, so a successful call always leaves at least the terminating
    // NUL.
    if (new_length < 0) new_length = 0;
    // Grows only when the text plus its NUL would not fit: with allocated 0, new_length 20
    // allocates 36 bytes; a later new_length 30 reuses them, and new_length 36 grows again to 52.
    if (new_length >= allocated) {
        char* grown = new (std::nothrow) char[new_length + 16];
        // On failure the old text is freed as well, leaving a null buffer with allocated and
        // length both zero, so the next call allocates from scratch.
        if (!grown) {
            delete[] text;
            text = nullptr;
            allocated = length = 0;
            return false;
        }
        delete[] text;
        text = grown;
        allocated = new_length + 16;
    }
    // Only length + 1 bytes are cleared, enough for the text and its NUL; bytes further on keep
    // old contents but lie past the terminator.
    std::memset(text, 0, new_length + 1);
    length = new_length;
    return true;
}

void copy_text(char*& text, int& allocated, int& length, const char* value) {
    // A null value is treated like an empty text.
    int n = value ? (int)std::strlen(value) : 0;
    // Catches a value that points into the current buffer, as in SetName(GetName() + 3).
    if (n && text && value >= text && value < text + allocated) {
        // Part of the handler's own text: it already fits, and sizing would clear it.
        std::memmove(text, value, n);
        // Clears everything after the moved text, turning "defdef" into "def" so the old tail
        // cannot show past the new end.
        std::memset(text + n, 0, allocated - n);
        length = n;
        return;
    }
    // An empty value still sizes the buffer, giving an empty NUL-ended text; when allocation fails
    // nothing is copied and the text stays empty.
    if (size_text(text, allocated, length, n) && n) std::memcpy(text, value, n);
}

// Logs a text between two marks ("(" name ")", "<" path ">") when segment logging is on.
void log_text_between(BBaseOpcodeHandler& handler, BStreamFileToolkit& tk, const char* open,
                      const char* text, const char* close) {
    // The line is built only when logging is on and the segment category is enabled.
    if (!tk.GetLogging() || !tk.GetLoggingOptions(BStreamFileToolkit::TK_Log_Segments)) return;
    std::string line(open);
    line += text;
    line += close;
    handler.log_string(tk, line.c_str());
}

void log_index(BBaseOpcodeHandler& handler, BStreamFileToolkit& tk, int index) {
    // Key indices are gated on a different logging option from the texts above; index 7 logs as
    // "[7]".
    if (!tk.GetLogging() || !tk.GetLoggingOptions(BStreamFileToolkit::TK_Log_Keys)) return;
    char line[32];
    std::snprintf(line, sizeof line, "[%d]", index);
    handler.log_string(tk, line);
}

}  // namespace

// ---------------------------------------------------------------- TK_Open_Segment

TK_Open_Segment::~TK_Open_Segment() { delete[] m_string; }

// A null name gives an empty one; a name taken from this handler's own buffer is handled by
// copy_text.
void TK_Open_Segment::SetName(const char* name) { copy_text(m_string, m_allocated, m_length, name); }

// Zero-fills a buffer for length characters; the result is ignored, so a failed allocation leaves
// an empty name with m_length 0.
void TK_Open_Segment::SetNameLength(int length) {
    size_text(m_string, m_allocated, m_length, length);
}

void TK_Open_Segment::Reset() {
    // Keeps the buffer and its allocation for reuse, only emptying the text.
    m_length = 0;
    if (m_string) m_string[0] = '\0';
    BBaseOpcodeHandler::Reset();
}

StreamStatus TK_Open_Segment::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    // Each case advances m_stage only after its piece goes out, so a non-Ok status returns with
    // the stage still pointing at the piece to retry.
    switch (m_stage) {
        case 0:
            // Checked before anything is written, because the length goes out as one byte: a
            // 300-byte name would be announced as length 44.
            if (m_length > k_max_short_text)
                return tk.Error("TK_Open_Segment name longer than 255 bytes");
            if ((status = WriteOpcode(tk, 1)) != StreamStatus::Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, (unsigned char)m_length)) != StreamStatus::Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 2:
            // An empty name writes just the zero length byte.
            if (m_length > 0 && (status = PutData(tk, m_string, m_length)) != StreamStatus::Ok)
                return status;
            // Logging comes only after the name is fully written, so a resumed call logs it once.
            log_text_between(*this, tk, "(", GetName(), ")");
            m_stage = -1;
            break;
        // A finished handler (stage -1) or any unknown stage lands here.
        default:
            return tk.Error();
    }
    return StreamStatus::Ok;
}

// Unlike Write, no opcode byte is handled here; reading starts at the length byte.
StreamStatus TK_Open_Segment::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0: {
            unsigned char length;
            if ((status = GetData(tk, length)) != StreamStatus::Ok) return status;
            // size_text zero-fills the buffer, so the name read next is already NUL-terminated.
            if (!size_text(m_string, m_allocated, m_length, length))
                return tk.Error("memory allocation failed in TK_Open_Segment::Read");
            ++m_stage;
        }
            [[fallthrough]];
        case 1:
            if (m_length > 0 && (status = GetData(tk, m_string, m_length)) != StreamStatus::Ok)
                return status;
            log_text_between(*this, tk, "(", GetName(), ")");
            // Depth rises only after the whole name is in, so a read resumed over several calls
            // raises it once.
            tk.SetSegmentDepth(tk.GetSegmentDepth() + 1);
            m_stage = -1;
            break;
        default:
            return tk.Error();
    }
    return StreamStatus::Ok;
}

StreamStatus TK_Open_Segment::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    // new (std::nothrow) hands clone_into a null pointer when allocation fails, together with the
    // message to report.
    return clone_into(tk, handler, new (std::nothrow) TK_Open_Segment(),
                      "memory allocation inTK_Open_Segment::clone failed");
}

// ---------------------------------------------------------------- TK_Close_Segment

StreamStatus TK_Close_Segment::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = WriteOpcode(tk, 1)) != StreamStatus::Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 1:
            // A Pending tag stays in this stage, so the opcode is never written twice.
            if (needs_tag(tk) && (status = tk.tag_pending_keys(0)) != StreamStatus::Ok)
                return status;
            m_stage = -1;
            break;
        default:
            return tk.Error();
    }
    return StreamStatus::Ok;
}

StreamStatus TK_Close_Segment::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    // Reads no bytes; lowering the depth undoes the step taken when an Open_Segment or
    // Reopen_Segment record was read.
    tk.SetSegmentDepth(tk.GetSegmentDepth() - 1);
    m_stage = -1;
    return StreamStatus::Ok;
}

StreamStatus TK_Close_Segment::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return clone_into(tk, handler, new (std::nothrow) TK_Close_Segment(),
                      "memory allocation inTK_Close_Segment::clone failed");
}

// ---------------------------------------------------------------- TK_Reopen_Segment

StreamStatus TK_Reopen_Segment::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = WriteOpcode(tk, 1)) != StreamStatus::Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, m_index)) != StreamStatus::Ok) return status;
            log_index(*this, tk, m_index);
            m_stage = -1;
            break;
        default:
            return tk.Error();
    }
    return StreamStatus::Ok;
}

StreamStatus TK_Reopen_Segment::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    // Read has a single step, so any stage but 0 is an error; a non-Ok GetData leaves the stage at
    // 0 for a retry.
    if (m_stage != 0) return tk.Error();
    StreamStatus status = GetData(tk, m_index);
    if (status != StreamStatus::Ok) return status;
    log_index(*this, tk, m_index);
    // Reopening enters the segment just as reading Open_Segment does, hence the same depth
    // increase.
    tk.SetSegmentDepth(tk.GetSegmentDepth() + 1);
    m_stage = -1;
    return StreamStatus::Ok;
}

StreamStatus TK_Reopen_Segment::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return clone_into(tk, handler, new (std::nothrow) TK_Reopen_Segment(),
                      "memory allocation inTK_Reopen_Segment::clone failed");
}

// ---------------------------------------------------------------- TK_Referenced_Segment

TK_Referenced_Segment::~TK_Referenced_Segment() {
    delete[] m_string;
    delete[] m_condition;
}

void TK_Referenced_Segment::SetName(const char* path) {
    copy_text(m_string, m_allocated, m_length, path);
}
void TK_Referenced_Segment::SetNameLength(int length) {
    size_text(m_string, m_allocated, m_length, length);
}
// The condition has its own buffer and sizes, separate from the path's.
void TK_Referenced_Segment::SetCondition(const char* condition) {
    copy_text(m_condition, m_cond_allocated, m_cond_length, condition);
}
void TK_Referenced_Segment::SetConditionLength(int length) {
    size_text(m_condition, m_cond_allocated, m_cond_length, length);
}

// Empties both texts but keeps their buffers.
void TK_Referenced_Segment::Reset() {
    m_length = 0;
    if (m_string) m_string[0] = '\0';
    m_cond_length = 0;
    if (m_condition) m_condition[0] = '\0';
    BBaseOpcodeHandler::Reset();
}

StreamStatus TK_Referenced_Segment::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    // Decided on every call; a condition set for a target before 1150 is dropped and the plain
    // form written, so a target of 1100 with condition "x" writes only the path.
    const bool conditional = tk.GetTargetVersion() >= k_condition_version && m_cond_length > 0;
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // A path length of 0 would read back as the condition marker.
            if (m_length == 0) return tk.Error("TK_Referenced_Segment needs a path");
            if (m_length > k_max_short_text)
                return tk.Error("TK_Referenced_Segment path longer than 255 bytes");
            // The condition's length is checked only when it will actually be written.
            if (conditional && m_cond_length > k_max_short_text)
                return tk.Error("TK_Referenced_Segment condition longer than 255 bytes");
            if ((status = WriteOpcode(tk, 1)) != StreamStatus::Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 1:
            // The 0 byte tells the reader that the condition form follows.
            if (conditional) {
                if ((status = PutData(tk, (unsigned char)0)) != StreamStatus::Ok) return status;
                // Records that the output needs at least version 1150, the first with the
                // condition form.
                raise_required_version(k_condition_version);
            }
            ++m_stage;
            [[fallthrough]];
        case 2:
            if ((status = PutData(tk, (unsigned char)m_length)) != StreamStatus::Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 3:
            // m_length is at least 1 here because of the check in stage 0.
            if ((status = PutData(tk, m_string, m_length)) != StreamStatus::Ok) return status;
            log_text_between(*this, tk, "<", GetName(), ">");
            ++m_stage;
            [[fallthrough]];
        case 4:
            // In the condition form the condition's length and text follow the path; the plain
            // form ends after the path.
            if (conditional) {
                if ((status = PutData(tk, (unsigned char)m_cond_length)) != StreamStatus::Ok)
                    return status;
                raise_required_version(k_condition_version);
            }
            ++m_stage;
            [[fallthrough]];
        case 5:
            if (conditional) {
                if ((status = PutData(tk, m_condition, m_cond_length)) != StreamStatus::Ok)
                    return status;
                log_text_between(*this, tk, "<", GetCondition(), ">");
            }
            ++m_stage;
            [[fallthrough]];
        case 6:
            if (needs_tag(tk) && (status = tk.tag_pending_keys(-1)) != StreamStatus::Ok)
                return status;
            m_stage = -1;
            break;
        default:
            return tk.Error();
    }
    return StreamStatus::Ok;
}

StreamStatus TK_Referenced_Segment::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0: {
            unsigned char first;
            // The first byte is kept in m_progress so a resumed call still knows which form it is
            // reading.
            if ((status = GetData(tk, first)) != StreamStatus::Ok) return status;
            m_progress = first;
            ++m_stage;
        }
            [[fallthrough]];
        case 1: {
            // 0 announces the condition form; anything else is the plain form's path length.
            unsigned char length = (unsigned char)m_progress;
            // Example: bytes 05 "a/b/c" give path length 5 and no condition; bytes 00 03 "abc" 02
            // "xy" give path "abc" and condition "xy".
            if (m_progress == 0 && (status = GetData(tk, length)) != StreamStatus::Ok)
                return status;
            if (!size_text(m_string, m_allocated, m_length, length))
                return tk.Error("memory allocation failed in TK_Referenced_Segment::Read");
            ++m_stage;
        }
            [[fallthrough]];
        case 2:
            if (m_length > 0 && (status = GetData(tk, m_string, m_length)) != StreamStatus::Ok)
                return status;
            log_text_between(*this, tk, "<", GetName(), ">");
            ++m_stage;
            [[fallthrough]];
        case 3: {
            unsigned char length = 0;
            // In the plain form length stays 0, so the condition is sized to an empty text and any
            // condition left from an earlier record is cleared.
            if (m_progress == 0 && (status = GetData(tk, length)) != StreamStatus::Ok)
                return status;
            if (!size_text(m_condition, m_cond_allocated, m_cond_length, length))
                return tk.Error("memory allocation failed in TK_Referenced_Segment::Read");
            ++m_stage;
        }
            [[fallthrough]];
        case 4:
            if (m_cond_length > 0) {
                if ((status = GetData(tk, m_condition, m_cond_length)) != StreamStatus::Ok)
                    return status;
                log_text_between(*this, tk, "<", GetCondition(), ">");
            }
            m_progress = 0;
            m_stage = -1;
            break;
        default:
            return tk.Error();
    }
    return StreamStatus::Ok;
}

StreamStatus TK_Referenced_Segment::clone(BStreamFileToolkit& tk,
                                          BBaseOpcodeHandler** handler) const {
    // The copy is built with this handler's opcode, unlike the other clones here, which use
    // default construction.
    return clone_into(tk, handler, new (std::nothrow) TK_Referenced_Segment(m_opcode),
                      "memory allocation inTK_Referenced_Segment::clone failed");
}

// ---------------------------------------------------------------- TK_Reference

TK_Reference::~TK_Reference() { delete[] m_condition; }

void TK_Reference::SetCondition(const char* condition) {
    copy_text(m_condition, m_cond_allocated, m_cond_length, condition);
}
void TK_Reference::SetConditionLength(int length) {
    size_text(m_condition, m_cond_allocated, m_cond_length, length);
}

void TK_Reference::Reset() {
    // Zeroes the index and empties the condition, keeping its buffer.
    m_index = 0;
    m_cond_length = 0;
    if (m_condition) m_condition[0] = '\0';
    BBaseOpcodeHandler::Reset();
}

StreamStatus TK_Reference::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    // For a target before 1520 nothing is written and Ok is returned, so the reference is simply
    // left out of older streams.
    if (tk.GetTargetVersion() < k_reference_version) return StreamStatus::Ok;
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if (m_cond_length > k_max_short_text)
                return tk.Error("TK_Reference condition longer than 255 bytes");
            if ((status = WriteOpcode(tk, 1)) != StreamStatus::Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, m_index)) != StreamStatus::Ok) return status;
            log_index(*this, tk, m_index);
            ++m_stage;
            [[fallthrough]];
        case 2:
            // The length byte is always written, 0 when there is no condition, so Read can always
            // expect it.
            if ((status = PutData(tk, (unsigned char)m_cond_length)) != StreamStatus::Ok)
                return status;
            ++m_stage;
            [[fallthrough]];
        case 3:
            if (m_cond_length > 0) {
                if ((status = PutData(tk, m_condition, m_cond_length)) != StreamStatus::Ok)
                    return status;
                log_text_between(*this, tk, "<", GetCondition(), ">");
            }
            ++m_stage;
            [[fallthrough]];
        case 4:
            if (needs_tag(tk) && (status = tk.tag_pending_keys(-1)) != StreamStatus::Ok)
                return status;
            m_stage = -1;
            break;
        default:
            return tk.Error();
    }
    return StreamStatus::Ok;
}

StreamStatus TK_Reference::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // Fields arrive in Write's order: index, condition length byte, condition text.
            if ((status = GetData(tk, m_index)) != StreamStatus::Ok) return status;
            log_index(*this, tk, m_index);
            ++m_stage;
            [[fallthrough]];
        case 1: {
            unsigned char length;
            if ((status = GetData(tk, length)) != StreamStatus::Ok) return status;
            if (!size_text(m_condition, m_cond_allocated, m_cond_length, length))
                return tk.Error("memory allocation failed in TK_Reference::Read");
            ++m_stage;
        }
            [[fallthrough]];
        case 2:
            if (m_cond_length > 0) {
                if ((status = GetData(tk, m_condition, m_cond_length)) != StreamStatus::Ok)
                    return status;
                log_text_between(*this, tk, "<", GetCondition(), ">");
            }
            m_stage = -1;
            break;
        default:
            return tk.Error();
    }
    return StreamStatus::Ok;
}

StreamStatus TK_Reference::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return clone_into(tk, handler, new (std::nothrow) TK_Reference(),
                      "memory allocation inTK_Reference::clone failed");
}

// ---------------------------------------------------------------- TK_Instance

TK_Instance::TK_Instance(int from_index, int from_variant, int to_index, int to_variant,
                         int options, const float* matrix)
    : BBaseOpcodeHandler(TKE_Repeat_Object), m_from_index(from_index),
      m_from_variant(from_variant), m_to_index(to_index), m_to_variant(to_variant),
      m_options(options) {
    // A null matrix leaves all zeros.
    SetMatrix(matrix);
}

void TK_Instance::SetMatrix(const float* matrix) {
    if (matrix)
        std::memcpy(m_matrix, matrix, sizeof m_matrix);
    else
        std::memset(m_matrix, 0, sizeof m_matrix);
}

void TK_Instance::Reset() {
    m_from_index = m_from_variant = m_to_index = m_to_variant = m_options = 0;
    std::memset(m_matrix, 0, sizeof m_matrix);
    BBaseOpcodeHandler::Reset();
}

void TK_Instance::log_instance(BStreamFileToolkit& tk) {
    // Writes straight to the toolkit log, e.g. "[3:0 - 7:2]" for from 3 variant 0 to 7 variant 2.
    if (!tk.GetLogging() || !tk.GetLoggingOptions(BStreamFileToolkit::TK_Log_Keys)) return;
    char line[80];
    std::snprintf(line, sizeof line, "[%d:%d - %d:%d]", m_from_index, m_from_variant, m_to_index,
                  m_to_variant);
    tk.write_log(line);
}

StreamStatus TK_Instance::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = WriteOpcode(tk, 1)) != StreamStatus::Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, m_from_index)) != StreamStatus::Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 2:
            if ((status = PutData(tk, m_from_variant)) != StreamStatus::Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 3:
            if ((status = PutData(tk, m_to_index)) != StreamStatus::Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 4:
            if ((status = PutData(tk, m_to_variant)) != StreamStatus::Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 5:
            // Options go out as one byte: values above 255 lose their high bits, and Read yields 0
            // to 255.
            if ((status = PutData(tk, (unsigned char)m_options)) != StreamStatus::Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 6:
        case 7:
        case 8:
        case 9:
            // One row (first three columns) per stage.
            while (m_stage <= 9) {
                // Stage 6 writes m_matrix[0..2] and stage 9 writes m_matrix[12..14]; the fourth
                // entry of each row never goes onto the stream.
                if ((status = PutData(tk, &m_matrix[(m_stage - 6) * 4], 3)) != StreamStatus::Ok)
                    return status;
                ++m_stage;
            }
            [[fallthrough]];
        case 10:
            // Every last key gets its Tag (once: a key already tagged is in the table), and
            // the instance's variant offset when it names one.
            if ((status = tk.tag_pending_keys(m_to_variant)) != StreamStatus::Ok) return status;
            log_instance(tk);
            m_stage = -1;
            break;
        default:
            return tk.Error();
    }
    return StreamStatus::Ok;
}

StreamStatus TK_Instance::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = GetData(tk, m_from_index)) != StreamStatus::Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 1:
            if ((status = GetData(tk, m_from_variant)) != StreamStatus::Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 2:
            if ((status = GetData(tk, m_to_index)) != StreamStatus::Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 3:
            if ((status = GetData(tk, m_to_variant)) != StreamStatus::Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 4: {
            unsigned char options;
            if ((status = GetData(tk, options)) != StreamStatus::Ok) return status;
            m_options = options;
            ++m_stage;
        }
            [[fallthrough]];
        case 5:
        case 6:
        case 7:
        case 8:
            // Read has no opcode stage, so rows map from stages 5 to 8: stage 5 fills
            // m_matrix[0..2], stage 8 fills m_matrix[12..14].
            while (m_stage <= 8) {
                float* row = &m_matrix[(m_stage - 5) * 4];
                if ((status = GetData(tk, row, 3)) != StreamStatus::Ok) return status;
                // The unwritten fourth column is rebuilt as 0, 0, 0, 1, so whatever the writer
                // held there is not carried over.
                row[3] = m_stage == 8 ? 1.0f : 0.0f;
                ++m_stage;
            }
            log_instance(tk);
            m_stage = -1;
            break;
        default:
            return tk.Error();
    }
    return StreamStatus::Ok;
}

StreamStatus TK_Instance::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return clone_into(tk, handler, new (std::nothrow) TK_Instance(),
                      "memory allocation inTK_Instance::clone failed");
}

// ---------------------------------------------------------------- TK_Delete_Object

StreamStatus TK_Delete_Object::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = WriteOpcode(tk, 1)) != StreamStatus::Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, m_index)) != StreamStatus::Ok) return status;
            log_index(*this, tk, m_index);
            m_stage = -1;
            break;
        default:
            return tk.Error();
    }
    return StreamStatus::Ok;
}

StreamStatus TK_Delete_Object::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    // A single-step read like Reopen_Segment, but deleting leaves the segment depth unchanged.
    if (m_stage != 0) return tk.Error();
    StreamStatus status = GetData(tk, m_index);
    if (status != StreamStatus::Ok) return status;
    log_index(*this, tk, m_index);
    m_stage = -1;
    return StreamStatus::Ok;
}

StreamStatus TK_Delete_Object::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return clone_into(tk, handler, new (std::nothrow) TK_Delete_Object(),
                      "memory allocation inTK_Delete_Object::clone failed");
}
