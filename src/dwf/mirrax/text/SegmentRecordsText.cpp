// Text form of the segment records: open, close and reopen, include and style references,
// references, repeated objects and deleted objects.
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/SegmentRecords.h"
#include "dwf/mirrax/text/HSXText.h"

namespace {

// Short name for the success status that every stage below compares its result against.
constexpr StreamStatus Ok = StreamStatus::Ok;

// Streams before this version carry no condition on include and style references.
constexpr int k_condition_version = 1150;
// Longest path the one-byte length of an include or style reference carries.
constexpr int k_max_path = 255;

// Joins open, text and close into one log line, such as "(" name ")" for an opened segment or "<"
// name ">" for a referenced one. Nothing is built unless logging is on and the segment option is
// set.
void log_text_between(BBaseOpcodeHandler& handler, BStreamFileToolkit& tk, const char* open,
                      const char* text, const char* close) {
    if (!tk.GetLogging() || !tk.GetLoggingOptions(BStreamFileToolkit::TK_Log_Segments)) return;
    std::string line(open);
    line += text;
    line += close;
    handler.log_string(tk, line.c_str());
}

// Logs an index as "[index]", for example "[42]", but only when logging is on with the key option.
// The 32-byte buffer holds the brackets, the sign and every digit of an int, so snprintf has room
// for any index.
void log_index(BBaseOpcodeHandler& handler, BStreamFileToolkit& tk, int index) {
    if (!tk.GetLogging() || !tk.GetLoggingOptions(BStreamFileToolkit::TK_Log_Keys)) return;
    char line[32];
    std::snprintf(line, sizeof line, "[%d]", index);
    handler.log_string(tk, line);
}

// A text length read from a document: checked before anything is sized by it.
StreamStatus check_length(BStreamFileToolkit& tk, int length, const char* message) {
    // Delegates to the handler's shared count check, so every length read below passes the same
    // bounds before SetNameLength or SetConditionLength sizes a buffer with it.
    return BBaseOpcodeHandler::check_stream_count(tk, length, message);
}

}  // namespace

// ---------------------------------------------------------------- TK_Open_Segment

StreamStatus TK_Open_Segment::WriteHSX(BStreamFileToolkit& tk) {
    // Each case is one step. On any status other than Ok the method returns before m_stage moves,
    // so the next call resumes at that same step; on Ok it falls through to the next step. A stage
    // of -1 marks the record finished, and any other unknown stage is an error.
    hsx::IndentScope indent(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = WriteHSXOpcode(tk, 1)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 1:
            // Length goes out before the text, so a reader can size the name before the String
            // line arrives.
            if ((status = WriteTaggedValue(tk, "Length", m_length)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 2:
            // An empty name writes no String line, and the reader skips the read on the same zero
            // test.
            if (m_length > 0 && (status = WriteTaggedValue(tk, "String", m_string, m_length)) != Ok)
                return status;
            ++m_stage;
            [[fallthrough]];
        case 3:
            // The call with true writes the element's closing line. The name is logged only after
            // that line is out, so a record that needs several calls logs it once.
            if ((status = WriteHSXOpcode(tk, 1, true)) != Ok) return status;
            log_text_between(*this, tk, "(", GetName(), ")");
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

StreamStatus TK_Open_Segment::ReadHSX(BStreamFileToolkit& tk) {
    StreamStatus status;
    switch (m_stage) {
        case 0: {
            // The length is kept in a member slot rather than a local, so the value read stays on
            // the object between calls.
            int& length = m_text_ints[0];
            if ((status = ReadTaggedValue(tk, "Length", length)) != Ok) return status;
            if ((status = check_length(tk, length, "bad Open_Segment length")) != Ok) return status;
            // SetNameLength sizes the name buffer. If m_length does not come out equal to the
            // requested length, the allocation is taken to have failed.
            SetNameLength(length);
            if (m_length != length) return tk.Error("memory allocation failed in TK_Open_Segment::Read");
            ++m_stage;
        }
            [[fallthrough]];
        case 1:
            if (m_length > 0 && (status = ReadTaggedValue(tk, "String", m_string, m_length)) != Ok)
                return status;
            ++m_stage;
            [[fallthrough]];
        case 2:
            if ((status = ReadEndOfElement(tk)) != Ok) return status;
            log_text_between(*this, tk, "(", GetName(), ")");
            // The depth rises only after the whole element has been read. Close_Segment takes one
            // away and Reopen_Segment adds one, so these three records move the toolkit's segment
            // depth together.
            tk.SetSegmentDepth(tk.GetSegmentDepth() + 1);
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// ---------------------------------------------------------------- TK_Close_Segment

StreamStatus TK_Close_Segment::WriteHSX(BStreamFileToolkit& tk) {
    hsx::IndentScope indent(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // Close_Segment writes only its opening line and the tags. There is no call with true,
            // and its reader expects nothing beyond the end of the element.
            if ((status = WriteHSXOpcode(tk, 1)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 1:
            // The Tag elements lie one level deeper than the Close_Segment element.
            if (needs_tag(tk) && (status = tk.tag_pending_keys(0)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// The element carries no fields: reading is just the end of the element, after which the segment
// depth drops by one.
StreamStatus TK_Close_Segment::ReadHSX(BStreamFileToolkit& tk) {
    StreamStatus status = ReadEndOfElement(tk);
    if (status != Ok) return status;
    tk.SetSegmentDepth(tk.GetSegmentDepth() - 1);
    m_stage = -1;
    return Ok;
}

// ---------------------------------------------------------------- index records

namespace {

// Reopen_Segment and Delete_Object: one Index line.
StreamStatus write_index_record(BBaseOpcodeHandler& h, BStreamFileToolkit& tk, int& stage, int index) {
    // stage is the caller's own m_stage, passed by reference, so a pending return leaves the
    // caller at the unfinished step and its next call resumes there.
    hsx::IndentScope indent(tk);
    StreamStatus status;
    switch (stage) {
        case 0:
            if ((status = h.WriteHSXOpcode(tk, 1)) != Ok) return status;
            ++stage;
            [[fallthrough]];
        case 1:
            if ((status = h.WriteTaggedValue(tk, "Index", index)) != Ok) return status;
            ++stage;
            [[fallthrough]];
        case 2:
            if ((status = h.WriteHSXOpcode(tk, 1, true)) != Ok) return status;
            // The index is logged only after the closing line is written, so one record logs once
            // even when its steps span several calls.
            log_index(h, tk, index);
            stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// Mirrors the writer without the opening line: the Index value, then the end of the element. index
// writes straight into the caller's m_index.
StreamStatus read_index_record(BBaseOpcodeHandler& h, BStreamFileToolkit& tk, int& stage, int& index) {
    StreamStatus status;
    switch (stage) {
        case 0:
            if ((status = h.ReadTaggedValue(tk, "Index", index)) != Ok) return status;
            ++stage;
            [[fallthrough]];
        case 1:
            if ((status = h.ReadEndOfElement(tk)) != Ok) return status;
            log_index(h, tk, index);
            stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

}  // namespace

StreamStatus TK_Reopen_Segment::WriteHSX(BStreamFileToolkit& tk) {
    return write_index_record(*this, tk, m_stage, m_index);
}

StreamStatus TK_Reopen_Segment::ReadHSX(BStreamFileToolkit& tk) {
    StreamStatus status = read_index_record(*this, tk, m_stage, m_index);
    // Only a complete read adds to the depth. A pending or failed read leaves it unchanged, so
    // resumed calls do not count the segment twice.
    if (status == Ok) tk.SetSegmentDepth(tk.GetSegmentDepth() + 1);
    return status;
}

StreamStatus TK_Delete_Object::WriteHSX(BStreamFileToolkit& tk) {
    return write_index_record(*this, tk, m_stage, m_index);
}

// A deleted object reads the same two steps but leaves the segment depth alone.
StreamStatus TK_Delete_Object::ReadHSX(BStreamFileToolkit& tk) {
    return read_index_record(*this, tk, m_stage, m_index);
}

// ---------------------------------------------------------------- TK_Referenced_Segment

StreamStatus TK_Referenced_Segment::WriteHSX(BStreamFileToolkit& tk) {
    hsx::IndentScope indent(tk);
    // A condition is written only for a target version of at least 1150 and a non-empty condition.
    // Otherwise the record carries the path alone, and any condition is left out.
    const bool conditional = tk.GetTargetVersion() >= k_condition_version && m_cond_length > 0;
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // The path length travels as its low byte, and 0 would read back as the condition
            // flag: only paths of 1 to 255 bytes read back as written.
            if (m_length < 1 || m_length > k_max_path)
                return tk.Error("TK_Referenced_Segment path must have 1 to 255 bytes");
            if ((status = WriteHSXOpcode(tk, 1)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 1:
            if (conditional) {
                // The flag line's value is 0. The reader takes a 0 under this tag as the sign that
                // a Length line and a Condition_Length line follow. raise_required_version records
                // that the output now needs at least version 1150.
                if ((status = WriteTaggedValue(tk, "Has_Condition_Length_Flag", 0)) != Ok) return status;
                raise_required_version(k_condition_version);
            }
            ++m_stage;
            [[fallthrough]];
        case 2:
            // Because stage 0 allowed only lengths of 1 to 255, m_length & 0xFF equals m_length
            // here. For example, a 12-byte path writes Length 12.
            if ((status = WriteTaggedValue(tk, "Length", m_length & 0xFF)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 3:
            if ((status = WriteTaggedValue(tk, "String", m_string, m_length)) != Ok) return status;
            // The path is logged as "<path>" once its String line is out, before any condition.
            log_text_between(*this, tk, "<", GetName(), ">");
            ++m_stage;
            [[fallthrough]];
        case 4:
            // Condition_Length goes before the condition text, so the reader can size the
            // condition buffer first.
            if (conditional && (status = WriteTaggedValue(tk, "Condition_Length", m_cond_length)) != Ok)
                return status;
            ++m_stage;
            [[fallthrough]];
        case 5:
            if (conditional) {
                if ((status = WriteTaggedValue(tk, "Condition", m_condition, m_cond_length)) != Ok)
                    return status;
                raise_required_version(k_condition_version);
                log_text_between(*this, tk, "<", GetCondition(), ">");
            }
            ++m_stage;
            [[fallthrough]];
        case 6:
            if ((status = WriteHSXOpcode(tk, 1, true)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 7:
            // Tagging is the last step and runs only when needs_tag asks, with variant -1. A
            // pending return here repeats the tagging alone, not the lines already written.
            if (needs_tag(tk) && (status = tk.tag_pending_keys(-1)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

StreamStatus TK_Referenced_Segment::ReadHSX(BStreamFileToolkit& tk) {
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // The first line is the condition flag or the path length. m_int remembers which
            // tag it had, m_progress its value.
            switch (m_ascii_stage) {
                // Each part of the first line (layout, tag token, layout, value token, rest of
                // line) has its own m_ascii_stage value, so reading can stop at any token and
                // resume there.
                case 0:
                    if ((status = SkipLayoutChars(tk)) != Ok) return status;
                    ++m_ascii_stage;
                    [[fallthrough]];
                case 1: {
                    if ((status = ReadTextToken(tk)) != Ok) return status;
                    // The tag is compared without regard to case once its brackets are stripped.
                    // Has_Condition_Length_Flag sets m_int to 1, Length sets it to 0, and any
                    // other tag ends the read with an error.
                    StripTagBrackets(m_ascii_buffer);
                    if (strcasecmp(m_ascii_buffer, "Has_Condition_Length_Flag") == 0)
                        m_int = 1;
                    else if (strcasecmp(m_ascii_buffer, "Length") == 0)
                        m_int = 0;
                    else
                        return tk.Error("TK_Referenced_Segment::expected Has_Condition_Length_Flag: or Length");
                    ++m_ascii_stage;
                }
                    [[fallthrough]];
                case 2:
                    if ((status = SkipLayoutChars(tk)) != Ok) return status;
                    ++m_ascii_stage;
                    [[fallthrough]];
                case 3: {
                    if ((status = ReadTextToken(tk)) != Ok) return status;
                    StripValueQuotes(m_ascii_buffer);
                    long long value;
                    // After its quotes are stripped, the value must parse as an integer. It is
                    // then narrowed to int and kept in m_progress.
                    if (!hsx::parse_integer(m_ascii_buffer, value)) return tk.Error();
                    m_progress = static_cast<int>(value);
                    ++m_ascii_stage;
                }
                    [[fallthrough]];
                case 4:
                    // The rest of the line is consumed, and m_ascii_stage returns to 0 so a later
                    // record starts this sub-sequence from the beginning.
                    if ((status = ReadTextLine(tk)) != Ok) return status;
                    m_ascii_stage = 0;
                    break;
                default:
                    return tk.Error();
            }
            // Only the flag's own tag announces a condition, so an empty path written under
            // "Length" reads back as an empty path.
            if (m_progress == 0 && m_int == 1) {
                // Stage 1 reads the Length line that follows the flag line in the conditioned
                // form.
                m_stage = 1;
            } else {
                // Otherwise the value just read is the path length. It is checked and used to size
                // the name here, and reading skips straight to the String step.
                if ((status = check_length(tk, m_progress, "bad TK_Referenced_Segment length")) != Ok)
                    return status;
                SetNameLength(m_progress);
                if (m_length != m_progress)
                    return tk.Error("memory allocation failed in TK_Referenced_Segment::Read");
                m_stage = 2;
            }
            // The recursive call carries on at the stage just chosen within this same call,
            // instead of waiting for another call.
            return ReadHSX(tk);
        case 1: {
            int& length = m_text_ints[0];
            // In the conditioned form, the path length arrives on its own Length line and is
            // checked and applied like the unconditioned one.
            if ((status = ReadTaggedValue(tk, "Length", length)) != Ok) return status;
            if ((status = check_length(tk, length, "bad TK_Referenced_Segment length")) != Ok)
                return status;
            SetNameLength(length);
            if (m_length != length)
                return tk.Error("memory allocation failed in TK_Referenced_Segment::Read");
            ++m_stage;
        }
            [[fallthrough]];
        case 2:
            // An empty path has no String line, so nothing is read for it, though the empty name
            // is still logged.
            if (m_length > 0 && (status = ReadTaggedValue(tk, "String", m_string, m_length)) != Ok)
                return status;
            log_text_between(*this, tk, "<", GetName(), ">");
            ++m_stage;
            [[fallthrough]];
        case 3:
            // Condition_Length is read only when the first line was the flag with value 0. For
            // example, "Has_Condition_Length_Flag 0" then "Length 5" reads a five-byte path and
            // then this line.
            if (m_progress == 0 && m_int == 1) {
                int& length = m_text_ints[0];
                if ((status = ReadTaggedValue(tk, "Condition_Length", length)) != Ok) return status;
                if ((status = check_length(tk, length, "bad TK_Referenced_Segment condition length")) != Ok)
                    return status;
                SetConditionLength(length);
                if (m_cond_length != length)
                    return tk.Error("memory allocation failed in TK_Referenced_Segment::Read");
            }
            ++m_stage;
            [[fallthrough]];
        case 4:
            // A condition length of 0 means no Condition line follows, so none is read.
            if (m_progress == 0 && m_int == 1 && m_cond_length > 0) {
                if ((status = ReadTaggedValue(tk, "Condition", m_condition, m_cond_length)) != Ok)
                    return status;
                log_text_between(*this, tk, "<", GetCondition(), ">");
            }
            ++m_stage;
            [[fallthrough]];
        case 5:
            if ((status = ReadEndOfElement(tk)) != Ok) return status;
            // m_progress is cleared once the whole element has been read, so the next record's
            // first line sets it afresh.
            m_progress = 0;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// ---------------------------------------------------------------- TK_Reference

StreamStatus TK_Reference::WriteHSX(BStreamFileToolkit& tk) {
    hsx::IndentScope indent(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = WriteHSXOpcode(tk, 1)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 1:
            // The index is logged as soon as its line is written, before the condition.
            if ((status = WriteTaggedValue(tk, "Index", m_index)) != Ok) return status;
            log_index(*this, tk, m_index);
            ++m_stage;
            [[fallthrough]];
        case 2:
            // Condition_Length is written even when it is 0, because the reader always expects
            // this line. Only the Condition line depends on its value.
            if ((status = WriteTaggedValue(tk, "Condition_Length", m_cond_length)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 3:
            if (m_cond_length > 0) {
                if ((status = WriteTaggedValue(tk, "Condition", m_condition, m_cond_length)) != Ok)
                    return status;
                log_text_between(*this, tk, "<", GetCondition(), ">");
            }
            ++m_stage;
            [[fallthrough]];
        case 4:
            if ((status = WriteHSXOpcode(tk, 1, true)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 5:
            // The reference tags pending keys with variant -1 when needs_tag asks, as the last
            // step after the closing line.
            if (needs_tag(tk) && (status = tk.tag_pending_keys(-1)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

StreamStatus TK_Reference::ReadHSX(BStreamFileToolkit& tk) {
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = ReadTaggedValue(tk, "Index", m_index)) != Ok) return status;
            log_index(*this, tk, m_index);
            ++m_stage;
            [[fallthrough]];
        case 1: {
            int& length = m_text_ints[0];
            // Follows the writer: a Condition_Length that is always present, checked and used to
            // size the condition before its text is read.
            if ((status = ReadTaggedValue(tk, "Condition_Length", length)) != Ok) return status;
            if ((status = check_length(tk, length, "bad TK_Reference condition length")) != Ok)
                return status;
            SetConditionLength(length);
            if (m_cond_length != length) return tk.Error("memory allocation failed in TK_Reference::Read");
            ++m_stage;
        }
            [[fallthrough]];
        case 2:
            if (m_cond_length > 0) {
                if ((status = ReadTaggedValue(tk, "Condition", m_condition, m_cond_length)) != Ok)
                    return status;
                log_text_between(*this, tk, "<", GetCondition(), ">");
            }
            ++m_stage;
            [[fallthrough]];
        case 3:
            if ((status = ReadEndOfElement(tk)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// ---------------------------------------------------------------- TK_Instance

namespace {
// Each tag names one group of four in m_matrix, starting at offsets 0, 4, 8 and 12. Its line
// carries only the first three values of that group.
const char* const k_matrix_tags[4] = {"Matrix_0", "Matrix_4", "Matrix_8", "Matrix_12"};
}

StreamStatus TK_Instance::WriteHSX(BStreamFileToolkit& tk) {
    hsx::IndentScope indent(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = WriteHSXOpcode(tk, 1)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 1:
            // The five integer fields go out in a fixed order (From_Index, From_Variant, To_Index,
            // To_Variant, Options), the same order ReadHSX pairs its tags with.
            if ((status = WriteTaggedValue(tk, "From_Index", m_from_index)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 2:
            if ((status = WriteTaggedValue(tk, "From_Variant", m_from_variant)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 3:
            if ((status = WriteTaggedValue(tk, "To_Index", m_to_index)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 4:
            if ((status = WriteTaggedValue(tk, "To_Variant", m_to_variant)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 5:
            if ((status = WriteTaggedValue(tk, "Options", m_options)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 6:
        case 7:
        case 8:
        case 9:
            // Stages 6 to 9 each write one group, so a pending return resumes at the group that
            // failed. row = m_stage - 6 picks both the tag and the offset: stage 8 writes Matrix_8
            // from m_matrix[8], [9] and [10].
            while (m_stage <= 9) {
                const int row = m_stage - 6;
                if ((status = WriteTaggedValue(tk, k_matrix_tags[row], &m_matrix[row * 4], 3)) != Ok)
                    return status;
                ++m_stage;
            }
            [[fallthrough]];
        case 10:
            if ((status = WriteHSXOpcode(tk, 1, true)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 11: {
            // Each last key gets its Tag at the level of this element, and the instance's
            // variant offset when it names one.
            hsx::DedentScope dedent(tk, 1);
            if ((status = tk.tag_pending_keys(m_to_variant)) != Ok) return status;
            // The instance is logged only after its tags are written, as part of the final step.
            log_instance(tk);
            m_stage = -1;
            return Ok;
        }
        default:
            return tk.Error();
    }
}

StreamStatus TK_Instance::ReadHSX(BStreamFileToolkit& tk) {
    StreamStatus status;
    // Fields and tags are paired by position, so stages 0 to 4 index both arrays; stage 2 reads
    // To_Index into m_to_index. With no opening-line step on the read side, the matrix stages are
    // 5 to 8 here, against 6 to 9 in the writer.
    int* const fields[5] = {&m_from_index, &m_from_variant, &m_to_index, &m_to_variant, &m_options};
    static const char* const tags[5] = {"From_Index", "From_Variant", "To_Index", "To_Variant", "Options"};
    switch (m_stage) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
            // The loop reads one field per stage, so a pending return resumes at the field that
            // was not yet complete.
            while (m_stage <= 4) {
                if ((status = ReadTaggedValue(tk, tags[m_stage], *fields[m_stage])) != Ok) return status;
                ++m_stage;
            }
            [[fallthrough]];
        case 5:
        case 6:
        case 7:
        case 8:
            while (m_stage <= 8) {
                const int row = m_stage - 5;
                if ((status = ReadTaggedValue(tk, k_matrix_tags[row], &m_matrix[row * 4], 3)) != Ok)
                    return status;
                // The fourth value of each group is not in the text. It is set to 0 for the first
                // three groups and to 1 for the last, so offsets 3, 7, 11 and 15 read back as 0,
                // 0, 0 and 1.
                m_matrix[row * 4 + 3] = row == 3 ? 1.0f : 0.0f;
                ++m_stage;
            }
            [[fallthrough]];
        case 9:
            if ((status = ReadEndOfElement(tk)) != Ok) return status;
            log_instance(tk);
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}
