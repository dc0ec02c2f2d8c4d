// Text form of the dispatcher: finds the next element of the document and hands it to the
// handler of its opcode.
#include <cstring>
#include <new>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/DispatchHandlers.h"
#include "dwf/mirrax/text/HSXText.h"

namespace {

// No valid opening tag comes near this size; a longer run without '>' is not a document.
constexpr int Max_Opening_Tag = 1024;

bool starts_with_ignoring_case(const char* text, int length, const char* prefix) {
    int n = static_cast<int>(std::strlen(prefix));
    return length >= n && BBaseOpcodeHandler::PrefixEqualIgnoringCase(text, prefix, n);
}

}  // namespace

StreamStatus TK_Default::ReadHSX(BStreamFileToolkit& tk) {
    StreamByteBuffer& buffer = tk.GetByteBuffer();
    StreamStatus status;
    for (;;) {
        switch (m_stage) {
            case 0:
                if ((status = SkipLayoutChars(tk)) != StreamStatus::Ok) return status;
                if (!m_opcode_buffer) {
                    m_opcode_buffer = new (std::nothrow) char[Max_Opening_Tag + 1];
                    if (!m_opcode_buffer)
                        return tk.Error("memory allocation failed in TK_Default::ReadHSX");
                    m_opcode_buffer_size = Max_Opening_Tag;
                }
                m_opcode_buffer_length = 0;
                ++m_stage;
                [[fallthrough]];
            case 1: {
                unsigned char c;
                if ((status = buffer.read_bytes(&c, 1)) != StreamStatus::Ok) return status;
                if (c == ';') {
                    // A comment line between elements: its text is the rest of the line.
                    m_stage = 0;
                    tk.SetOpcodeCount(tk.GetOpcodeCount() + 1);
                    if (tk.GetLogging()) tk.LogOpcode(tk.GetOpcodeCount(), TKE_Comment);
                    BBaseOpcodeHandler* comment = tk.GetOpcodeHandler(TKE_Comment);
                    tk.SetCurrentHandler(comment);
                    comment->Reset();
                    return comment->Read(tk);
                }
                m_opcode_buffer[m_opcode_buffer_length++] = static_cast<char>(c);
                ++m_stage;
            }
                [[fallthrough]];
            case 2: {
                while (m_opcode_buffer[m_opcode_buffer_length - 1] != '>') {
                    if (m_opcode_buffer_length >= m_opcode_buffer_size) {
                        m_stage = 0;
                        return tk.Error(" error, expected <OPCODE\n");
                    }
                    unsigned char c;
                    if ((status = buffer.read_bytes(&c, 1)) != StreamStatus::Ok) return status;
                    m_opcode_buffer[m_opcode_buffer_length++] = static_cast<char>(c);
                }
                m_opcode_buffer[m_opcode_buffer_length] = '\0';
                const char* tag = m_opcode_buffer;
                const int length = m_opcode_buffer_length;
                m_stage = 0;
                if (starts_with_ignoring_case(tag, length, "<HSX>")) continue;  // the document's head
                if (starts_with_ignoring_case(tag, length, "</HSX>")) return StreamStatus::Complete;
                const char* name;
                size_t name_length;
                int opcode = -1;
                if (hsx::element_name_of_tag(tag, (size_t)length, &name, &name_length))
                    opcode = hsx::opcode_of_element_name(name, name_length);
                // An unknown name is an error: taking it for a Termination would end the
                // reading as a success with the rest of the document unread.
                if (opcode < 0) return tk.Error(" error, expected <OPCODE\n");
                tk.SetOpcodeCount(tk.GetOpcodeCount() + 1);
                if (tk.GetLogging()) tk.LogOpcode(tk.GetOpcodeCount(), (unsigned char)opcode);
                BBaseOpcodeHandler* handler = tk.GetOpcodeHandler(opcode);
                tk.SetCurrentHandler(handler);
                handler->Reset();
                if (opcode == TKE_Pause) tk.SetPausesRead(tk.GetPausesRead() + 1);
                return handler->Read(tk);
            }
            default:
                return tk.Error();
        }
    }
}
