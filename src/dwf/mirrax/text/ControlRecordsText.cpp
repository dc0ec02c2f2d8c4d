// Text form of the control records: the document head, file information, comments,
// terminators and the compression switches.
#include <cstdio>
#include <cstring>
#include <new>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/ControlRecords.h"
#include "dwf/mirrax/text/HSXText.h"

namespace {

constexpr StreamStatus Ok = StreamStatus::Ok;

// Written below as 7 and 8 bytes, the lengths of these literals without their NUL; changing either
// text means changing its count.
const char k_document_head[] = "<HSX>\r\n";
const char k_document_tail[] = "</HSX>\r\n";
const char k_comment_close[] = "</TKE_Comment>";

// Formats the flags as eight upper-case hex digits, so 0x400 logs as 00000400; nothing is
// formatted when logging is off.
void log_flags(BBaseOpcodeHandler& handler, BStreamFileToolkit& tk, unsigned int flags) {
    if (!tk.GetLogging()) return;
    char text[16];
    std::snprintf(text, sizeof text, "%08X", flags);
    handler.log_string(tk, text);
}

void log_comment(BBaseOpcodeHandler& handler, BStreamFileToolkit& tk, const char* comment) {
    if (!tk.GetLogging()) return;
    char text[65];
    std::snprintf(text, sizeof text, "%s", comment);
    handler.log_string(tk, text);
}

}  // namespace

// ---------------------------------------------------------------- TK_Header

StreamStatus TK_Header::WriteHSX(BStreamFileToolkit& tk) {
    // Staged writer: m_stage names the piece not yet fully written, so after a non-Ok status the
    // next call resumes there, and the fallthroughs write every piece in one call when there is
    // room.
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = tk.GetByteBuffer().write_bytes(k_document_head, 7)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 1: {
            // The stamp comment is made only once; if its Write stopped early, the same object in
            // m_current_object is resumed on the next call.
            if (!m_current_object) {
                char text[32];
                int version = tk.GetTargetVersion();
                // Version 1210 gives V12.10 and 1105 gives V11.05: the hundreds go before the
                // point and the remainder after it, with two digits.
                std::snprintf(text, sizeof text, "; HSF V%d.%02d ", version / 100, version % 100);
                m_current_object = new (std::nothrow) TK_Comment(text);
                if (!m_current_object) return tk.Error("memory allocation failed in TK_Header::Write");
            }
            if ((status = m_current_object->Write(tk)) != Ok) return status;
            delete m_current_object;
            m_current_object = nullptr;
            ++m_stage;
        }
            [[fallthrough]];
        case 2: {
            if (!m_current_object) {
                TK_File_Info* info = new (std::nothrow) TK_File_Info();
                if (!info) return tk.Error("memory allocation failed in TK_Header::Write");
                info->Interpret(tk, -1, 0);
                m_current_object = info;
            }
            if ((status = m_current_object->Write(tk)) != Ok) return status;
            delete m_current_object;
            m_current_object = nullptr;
            // The header counts as seen only after the file info is fully out; with m_stage at -1,
            // any further call reports an error.
            tk.SetHeaderSeen(true);
            m_stage = -1;
            return Ok;
        }
        default:
            return tk.Error();
    }
}

// ---------------------------------------------------------------- TK_File_Info

StreamStatus TK_File_Info::WriteHSX(BStreamFileToolkit& tk) {
    hsx::IndentScope indent(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = WriteHSXOpcode(tk, 1)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 1:
            if ((status = WriteTaggedHex(tk, "Flags", m_flags)) != Ok) return status;
            log_flags(*this, tk, m_flags);
            ++m_stage;
            [[fallthrough]];
        case 2:
            if ((status = WriteHSXOpcode(tk, 1, true)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// The dispatcher has already read the opening tag, so reading starts at the Flags value.
StreamStatus TK_File_Info::ReadHSX(BStreamFileToolkit& tk) {
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = ReadTaggedHex(tk, "Flags", m_flags)) != Ok) return status;
            // Streams older than version 105 carry the dictionary bit inverted.
            if (tk.GetFileVersion() < 105) m_flags ^= 0x400;
            log_flags(*this, tk, m_flags);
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

// ---------------------------------------------------------------- TK_Comment

StreamStatus TK_Comment::WriteHSX(BStreamFileToolkit& tk) {
    hsx::IndentScope indent(tk);
    // The comment sits on its element's line. One trailing line feed is the binary form's own
    // terminator and is dropped; any other line break would split the element.
    int length = m_length;
    // A comment abc plus a line feed, length 4, goes out as 3 bytes; with a second line feed, the
    // first one remains and the scan below rejects it.
    if (length > 0 && m_comment[length - 1] == '\n') --length;
    StreamStatus status;
    switch (m_stage) {
        case 0:
            for (int i = 0; i < length; ++i)
                if (m_comment[i] == '\n' || m_comment[i] == '\r')
                    return tk.Error("comment with a line break has no text form");
            if ((status = WriteHSXOpcode(tk, 1, false, false)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 1:
            // Written raw, so ReadHSX recovers the text by reading up to the line feed.
            if ((status = tk.GetByteBuffer().write_bytes(m_comment, length)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 2:
            if ((status = WriteHSXOpcode(tk, 1, true)) != Ok) return status;
            log_comment(*this, tk, GetComment());
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

StreamStatus TK_Comment::ReadHSX(BStreamFileToolkit& tk) {
    // m_stage stays 0 for the whole line; m_progress carries the position across calls that return
    // early for lack of data.
    if (m_stage != 0) return tk.Error();
    // The text runs to the line feed, a byte at a time (m_progress counts them).
    for (;;) {
        unsigned char byte;
        StreamStatus status = GetData(tk, byte);
        if (status != Ok) return status;
        if (byte == '\n') break;
        // Checked before storing, so at most Max_Length bytes are kept and the terminator below
        // always has room.
        if ((unsigned int)m_progress >= Max_Length)
            return tk.Error("comment too long (no line feed)");
        // Grows when the byte plus a later NUL would not fit: 32 first, then doubling to 64, 128
        // and so on, capped at Max_Length + 1.
        if (m_progress + 1 >= m_allocated) {
            int capacity = m_allocated < 32 ? 32 : m_allocated * 2;
            if ((unsigned int)capacity > Max_Length + 1) capacity = (int)Max_Length + 1;
            m_length = m_progress;
            if (!reserve(capacity)) return tk.Error("memory allocation failed in TK_Comment::Read");
        }
        m_comment[m_progress++] = (char)byte;
    }
    // The line's CR and the element's closing tag with its indentation are not part of the
    // text; keeping them would make every text round trip grow the comment.
    int length = m_progress;
    // Example: Hello, a tab, the closing tag and a CR make 21 bytes; dropping the CR leaves 20,
    // the 14-byte tag leaves 6, and the tab leaves 5, so the comment is Hello.
    if (length > 0 && m_comment[length - 1] == '\r') --length;
    const int close = (int)sizeof k_comment_close - 1;
    if (length >= close && std::memcmp(m_comment + length - close, k_comment_close, close) == 0) {
        length -= close;
        while (length > 0 && m_comment[length - 1] == '\t') --length;
    }
    // After an empty line nothing was reserved, so m_comment may be null here.
    if (m_comment) m_comment[length] = '\0';
    m_length = length;
    log_comment(*this, tk, GetComment());
    m_progress = 0;
    m_stage = -1;
    return Ok;
}

// The text form carries the same version stamp and is checked the same way.
StreamStatus TK_Comment::ExecuteHSX(BStreamFileToolkit& tk) { return check_version_stamp(tk); }

// ---------------------------------------------------------------- TK_Terminator

StreamStatus TK_Terminator::WriteHSX(BStreamFileToolkit& tk) {
    StreamStatus status;
    switch (m_stage) {
        case 0: {
            hsx::IndentScope indent(tk);
            if ((status = WriteHSXOpcode(tk, 0)) != Ok) return status;
            // The offset recorded is the total written just after the Pause element, which is
            // where the data after the pause begins.
            if (m_opcode == TKE_Pause) tk.record_pause_offset(tk.GetByteBuffer().total_written());
            if (tk.GetLogging()) tk.write_log("\n");
            ++m_stage;
        }
            [[fallthrough]];
        case 1:
            // The document tail goes out only for a Termination with m_terminate_file set; a
            // Pause, or a Termination without it, writes just the element.
            if (m_opcode == TKE_Termination && m_terminate_file &&
                (status = tk.GetByteBuffer().write_bytes(k_document_tail, 8)) != Ok)
                return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// Not staged: after the end of the element, the returned status itself stops the caller, Complete
// for a Termination and Pause otherwise.
StreamStatus TK_Terminator::ReadHSX(BStreamFileToolkit& tk) {
    StreamStatus status = ReadEndOfElement(tk);
    if (status != Ok) return status;
    if (tk.GetLogging()) tk.write_log("\n");
    return m_opcode == TKE_Termination ? StreamStatus::Complete : StreamStatus::Pause;
}

// ---------------------------------------------------------------- TK_Compression

StreamStatus TK_Compression::WriteHSX(BStreamFileToolkit& tk) {
    // A text stream is never compressed: only the element goes out.
    hsx::IndentScope indent(tk);
    // The stage stays 0 until the element is out, so a call that returns early writes it whole
    // again on the next call.
    if (m_stage != 0) return tk.Error();
    StreamStatus status = WriteHSXOpcode(tk, 0);
    if (status != Ok) return status;
    m_stage = -1;
    return Ok;
}

StreamStatus TK_Compression::ReadHSX(BStreamFileToolkit& tk) { return ReadEndOfElement(tk); }

// Text streams are never compressed: the switch has nothing to do.
StreamStatus TK_Compression::ExecuteHSX(BStreamFileToolkit&) { return StreamStatus::Ok; }
