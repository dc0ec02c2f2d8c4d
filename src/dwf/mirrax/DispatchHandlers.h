#pragma once
// The two handlers that are not records: the dispatcher and the placeholder of empty slots.
#include "dwf/mirrax/BOpcodeHandler.h"

// The dispatcher (opcode 0xFE): reads the next opcode byte and hands over to that opcode's
// handler, which becomes the toolkit's current handler. It never writes.
class TK_Default : public BBaseOpcodeHandler {
public:
    TK_Default() : BBaseOpcodeHandler(TKE_Pseudo_Handler) {}
    ~TK_Default() override;

    StreamStatus Read(BStreamFileToolkit& tk) override;
    StreamStatus Write(BStreamFileToolkit& tk) override;
    // Text form of the dispatcher: finds the opcode from the element name.
    StreamStatus ReadHSX(BStreamFileToolkit& tk);

protected:
    // Growing text buffer of the text-form dispatcher.
    char* m_opcode_buffer = nullptr;
    int m_opcode_buffer_size = 0;
    int m_opcode_buffer_length = 0;
};

// Stands in every table slot without a real handler: reading its opcode is an error.
class TK_Unavailable : public BBaseOpcodeHandler {
public:
    explicit TK_Unavailable(int opcode) : BBaseOpcodeHandler(opcode) {}

    StreamStatus Read(BStreamFileToolkit& tk) override;
    StreamStatus Write(BStreamFileToolkit& tk) override;
};
