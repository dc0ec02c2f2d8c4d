/*
 * Reads the opcode stream's dispatch step: one opcode byte is read, counted, optionally logged,
 * and its handler is reset and made current before the read passes to it. The placeholder handler
 * reports any opcode without a real handler as an error, and neither handler writes.
 */
#include "dwf/mirrax/DispatchHandlers.h"

#include <cstdio>

#include "dwf/mirrax/BStreamFileToolkit.h"

TK_Default::~TK_Default() { delete[] m_opcode_buffer; }

StreamStatus TK_Default::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    unsigned char opcode;
    StreamStatus status = ReadByte(tk, opcode);
    if (status != StreamStatus::Ok) return status;  // stays current and reads the byte again
    // The count rises only after the byte was actually read, so a retried byte is not counted
    // twice.
    tk.SetOpcodeCount(tk.GetOpcodeCount() + 1);
    if (tk.GetLogging()) tk.LogOpcode(tk.GetOpcodeCount(), opcode);
    BBaseOpcodeHandler* handler = tk.GetOpcodeHandler(opcode);
    tk.SetCurrentHandler(handler);
    // Reset clears whatever the handler kept from an earlier record before it reads this one.
    handler->Reset();
    if (opcode == TKE_Pause) tk.SetPausesRead(tk.GetPausesRead() + 1);
    // A Pending status leaves the record's handler current: the next chunk continues inside it.
    return handler->Read(tk);
}

StreamStatus TK_Default::Write(BStreamFileToolkit& tk) { return tk.Error(); }

StreamStatus TK_Unavailable::Read(BStreamFileToolkit& tk) {
    char name[64], message[96];
    // snprintf cuts the message to fit 96 bytes.
    std::snprintf(message, sizeof message, "unhandled opcode %s read", opcode_name(name, m_opcode));
    return tk.Error(message);
}

StreamStatus TK_Unavailable::Write(BStreamFileToolkit& tk) { return tk.Error(); }
