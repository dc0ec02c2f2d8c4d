/*
 * Implements the binary form of the stream's control records: the header, file flags, comments,
 * terminators and the compression switch. Most Read, Write and Execute methods hand off to their
 * HSX form when the toolkit is in HSX mode. Writers are staged on m_stage. A call that returns
 * anything but Ok keeps its stage, so the next call resumes where it stopped, and -1 marks a
 * finished record. TK_Header writes a TK_Comment and then a TK_File_Info through one owned
 * sub-record. The first comment a reader executes is checked as the version stamp, which sets the
 * toolkit's file version and header-seen flag.
 */
#include "dwf/mirrax/ControlRecords.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/RecordSupport.h"

namespace {

// The version stamp that opens every stream, and the prefix a reader checks.
const char k_version_prefix[] = "; HSF V";
// The character count of k_version_prefix without its terminator; the two must change together.
constexpr int k_version_prefix_length = 7;
// More digits than any real version has; a longer run is a damaged stamp.
constexpr int k_max_version_digits = 6;

// Logs file-info flags as eight hex digits.
void log_flags(BBaseOpcodeHandler& handler, BStreamFileToolkit& tk, unsigned int flags) {
    if (!tk.GetLogging()) return;
    char text[16];
    // Flags 0x400 log as "00000400", which fits the buffer with its terminator.
    std::snprintf(text, sizeof text, "%08X", flags);
    handler.log_string(tk, text);
}

// Logs the first 64 characters of a comment.
void log_comment(BBaseOpcodeHandler& handler, BStreamFileToolkit& tk, const char* comment) {
    if (!tk.GetLogging()) return;
    char text[65];
    // The 65-byte buffer and snprintf truncate a longer comment to its first 64 characters.
    std::snprintf(text, sizeof text, "%s", comment);
    handler.log_string(tk, text);
}

}  // namespace

// ---------------------------------------------------------------- TK_Header

TK_Header::~TK_Header() { delete m_current_object; }

// The comment and File_Info a header writes are read back as separate records, so this handler is
// never read.
StreamStatus TK_Header::Read(BStreamFileToolkit& tk) { return tk.Error(); }

StreamStatus TK_Header::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    // Each stage keeps its sub-record in m_current_object until that record's Write returns Ok. A
    // Pending call therefore resumes the same object instead of making a new one.
    switch (m_stage) {
        case 0: {
            if (!m_current_object) {
                char text[32];
                int version = tk.GetTargetVersion();
                // A target version of 1550 gives "; HSF V15.50 "; the trailing space is where
                // check_version_stamp stops reading digits.
                std::snprintf(text, sizeof text, "; HSF V%d.%02d ", version / 100, version % 100);
                m_current_object = new (std::nothrow) TK_Comment(text);
                if (!m_current_object) return tk.Error("memory allocation failed in TK_Header::Write");
            }
            if ((status = m_current_object->Write(tk)) != StreamStatus::Ok) return status;
            delete m_current_object;
            m_current_object = nullptr;
            ++m_stage;
        }
            [[fallthrough]];
        case 1: {
            if (!m_current_object) {
                TK_File_Info* info = new (std::nothrow) TK_File_Info();
                if (!info) return tk.Error("memory allocation failed in TK_Header::Write");
                // Copies the toolkit's current write flags into the File_Info before it is
                // written.
                info->Interpret(tk, -1, 0);
                m_current_object = info;
            }
            if ((status = m_current_object->Write(tk)) != StreamStatus::Ok) return status;
            delete m_current_object;
            m_current_object = nullptr;
            // Once this flag is set, check_version_stamp returns Ok without checking.
            tk.SetHeaderSeen(true);
            m_stage = -1;
        } break;
        default:
            // Reached by a Write after the header has finished (stage -1).
            return tk.Error();
    }
    return StreamStatus::Ok;
}

void TK_Header::Reset() {
    // Drops any half-written sub-record, so the next Write builds a fresh one.
    delete m_current_object;
    m_current_object = nullptr;
    BBaseOpcodeHandler::Reset();
}

// ---------------------------------------------------------------- TK_File_Info

StreamStatus TK_File_Info::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    if (m_stage != 0) return tk.Error();
    // The whole record is one flags word; a short read returns its status with the stage still 0.
    StreamStatus status = GetData(tk, m_flags);
    if (status != StreamStatus::Ok) return status;
    // Streams older than version 105 carry the dictionary bit inverted.
    if (tk.GetFileVersion() < 105) m_flags ^= 0x400;
    log_flags(*this, tk, m_flags);
    m_stage = -1;
    return StreamStatus::Ok;
}

StreamStatus TK_File_Info::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = WriteOpcode(tk, 1)) != StreamStatus::Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, m_flags)) != StreamStatus::Ok) return status;
            log_flags(*this, tk, m_flags);
            m_stage = -1;
            break;
        default:
            return tk.Error();
    }
    return StreamStatus::Ok;
}

StreamStatus TK_File_Info::Execute(BStreamFileToolkit& tk) {
    tk.SetWriteFlags(m_flags);
    return StreamStatus::Ok;
}

StreamStatus TK_File_Info::Interpret(BStreamFileToolkit& tk, int, int) {
    // Interpret and Execute mirror each other: one takes the toolkit's write flags, the other sets
    // them.
    m_flags = tk.GetWriteFlags();
    return StreamStatus::Ok;
}

// ---------------------------------------------------------------- TK_Comment

TK_Comment::TK_Comment(const char* comment) : BBaseOpcodeHandler(TKE_Comment) {
    if (comment) SetComment(comment);
}

TK_Comment::~TK_Comment() { delete[] m_comment; }

bool TK_Comment::reserve(int capacity) {
    // Never shrinks. It copies only the first m_length bytes and zero-fills the rest, so callers
    // must first set m_length to the bytes in use.
    if (capacity <= m_allocated) return true;
    char* grown = new (std::nothrow) char[capacity];
    if (!grown) return false;
    if (m_comment) std::memcpy(grown, m_comment, m_length);
    std::memset(grown + m_length, 0, capacity - m_length);
    delete[] m_comment;
    m_comment = grown;
    m_allocated = capacity;
    return true;
}

void TK_Comment::SetComment(const char* comment) {
    // The toolkit never throws: a text that cannot be allocated leaves the comment empty.
    if (!tk_record::copy_text(m_length, m_comment, comment, 0x7FFFFFFF))
        tk_record::release_text(m_length, m_comment);
    // One byte beyond the text for its terminator; 0 when the copy failed and the comment is null.
    m_allocated = m_comment ? m_length + 1 : 0;
}

void TK_Comment::SetCommentLength(int length) {
    // The toolkit never throws: a text that cannot be allocated leaves the comment empty.
    tk_record::reset_text(m_length, m_comment, length);
    m_allocated = m_comment ? m_length + 1 : 0;
}

void TK_Comment::Reset() {
    delete[] m_comment;
    m_comment = nullptr;
    m_allocated = 0;
    m_length = 0;
    BBaseOpcodeHandler::Reset();
}

StreamStatus TK_Comment::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    if (m_stage != 0) return tk.Error();
    // One byte per call, counted in m_progress, so a chunk boundary resumes the text.
    for (;;) {
        unsigned char byte;
        StreamStatus status = GetData(tk, byte);
        if (status != StreamStatus::Ok) return status;
        // Checked before the byte is looked at, so once Max_Length characters are held even a line
        // feed is refused. At most Max_Length - 1 characters are accepted.
        if ((unsigned int)m_progress >= Max_Length)
            return tk.Error("comment too long (no line feed)");
        // Keeps room for this byte and a terminator. Capacity goes 32, 64, 128 and so on, capped
        // at Max_Length + 1, which still exceeds any m_progress that passes the check above.
        if (m_progress + 1 >= m_allocated) {
            // Geometric growth: a long comment must not cost quadratic copying.
            int capacity = m_allocated < 32 ? 32 : m_allocated * 2;
            if ((unsigned int)capacity > Max_Length + 1) capacity = (int)Max_Length + 1;
            // Lets reserve copy exactly the bytes read so far.
            m_length = m_progress;
            if (!reserve(capacity)) return tk.Error("memory allocation failed in TK_Comment::Read");
        }
        if (byte == '\n') {
            // The line feed is not kept: it becomes the terminator, and the length excludes it.
            m_comment[m_progress] = '\0';
            m_length = m_progress;
            break;
        }
        m_comment[m_progress++] = (char)byte;
    }
    log_comment(*this, tk, GetComment());
    // Clears the count so the handler can read another comment.
    m_progress = 0;
    m_stage = -1;
    return StreamStatus::Ok;
}

StreamStatus TK_Comment::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = WriteOpcode(tk, 1)) != StreamStatus::Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 1:
            // An empty comment skips this stage. A separate stage means a Pending after the text
            // does not send the text again.
            if (m_length > 0 && (status = PutData(tk, m_comment, m_length)) != StreamStatus::Ok)
                return status;
            ++m_stage;
            [[fallthrough]];
        case 2:
            // A text that already ends with a line feed carries its own terminator.
            if (m_length == 0 || m_comment[m_length - 1] != '\n') {
                if ((status = PutData(tk, (unsigned char)'\n')) != StreamStatus::Ok) return status;
            }
            log_comment(*this, tk, GetComment());
            m_stage = -1;
            break;
        default:
            return tk.Error();
    }
    return StreamStatus::Ok;
}

StreamStatus TK_Comment::Execute(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ExecuteHSX(tk);
    return check_version_stamp(tk);
}

StreamStatus TK_Comment::check_version_stamp(BStreamFileToolkit& tk) {
    // Only the first comment executed on a toolkit is checked; later ones are plain text.
    if (tk.GetHeaderSeen()) return StreamStatus::Ok;
    tk.SetHeaderSeen(true);
    const char* text = GetComment();
    if (std::strncmp(text, k_version_prefix, k_version_prefix_length) != 0)
        return tk.Error("file does not appear to be HSF format");
    // Digits accumulate unsigned and are capped, so a damaged stamp cannot overflow.
    unsigned int version = 0;
    int digits = 0;
    // Dots are skipped and a space ends the number, so "15.50 " gives 1550. A stamp without the
    // space reaches the terminator, which is not a digit, and fails.
    for (const char* p = text + k_version_prefix_length;; ++p) {
        if (*p == ' ') break;
        if (*p == '.') continue;
        if (*p < '0' || *p > '9' || ++digits > k_max_version_digits)
            return tk.Error("error reading version number");
        version = version * 10 + (unsigned int)(*p - '0');
    }
    tk.SetFileVersion((int)version);
    // The file version is stored first. A newer stream still gives NewerVersion unless read flag
    // 0x2 is set.
    if (version > (unsigned int)TK_File_Format_Version && tk.GetReadFlags(0x2) == 0)
        return StreamStatus::NewerVersion;
    return StreamStatus::Ok;
}

StreamStatus TK_Comment::Interpret(BStreamFileToolkit&, int, int) { return StreamStatus::Ok; }

// ---------------------------------------------------------------- TK_Terminator

StreamStatus TK_Terminator::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    if (tk.GetLogging()) tk.write_log("\n");
    // Any opcode other than Termination reads as Pause.
    return m_opcode == TKE_Termination ? StreamStatus::Complete : StreamStatus::Pause;
}

StreamStatus TK_Terminator::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    // Counted and logged like any opcode, but a terminator opens no object.
    StreamStatus status = WriteOpcode(tk, 0);
    // The offset is taken only after the opcode byte was written successfully.
    if (status == StreamStatus::Ok && m_opcode == TKE_Pause)
        tk.record_pause_offset(tk.GetByteBuffer().total_written());
    if (tk.GetLogging()) tk.write_log("\n");
    return status;
}

StreamStatus TK_Terminator::Execute(BStreamFileToolkit& tk) {
    // Only a Pause may be executed.
    if (m_opcode == TKE_Pause) return StreamStatus::Ok;
    return tk.Error();
}

// ---------------------------------------------------------------- TK_Compression

StreamStatus TK_Compression::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    // Nothing follows the opcode; the switch happens in Execute.
    return StreamStatus::Ok;
}

StreamStatus TK_Compression::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = WriteOpcode(tk, 0)) != StreamStatus::Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 1:
            status = m_opcode == TKE_Start_Compression
                         ? tk.GetByteBuffer().start_compression()
                         : tk.GetByteBuffer().stop_compression(true);
            // A failure becomes a logged toolkit error. Any other non-Ok status returns with stage
            // 1 kept, so the start or stop is retried on the next call.
            if (status == StreamStatus::Error) return tk.Error("compression switch failed");
            if (status != StreamStatus::Ok) return status;
            m_stage = -1;
            break;
        default:
            return tk.Error();
    }
    return StreamStatus::Ok;
}

StreamStatus TK_Compression::Execute(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ExecuteHSX(tk);
    // The inflate stream of a 'z' has already ended by itself at the end of its data.
    StreamStatus status = m_opcode == TKE_Start_Compression
                              ? tk.GetByteBuffer().start_decompression()
                              : tk.GetByteBuffer().stop_decompression(false);
    if (status != StreamStatus::Ok) return tk.Error("decompression switch failed");
    // Executed instead of Ok tells the reader to go straight on, as the header comment states.
    return StreamStatus::Executed;
}

// Nothing to take from the application.
StreamStatus TK_Compression::Interpret(BStreamFileToolkit&, int, int) { return StreamStatus::Ok; }
