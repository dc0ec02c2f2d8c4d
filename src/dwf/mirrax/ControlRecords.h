#pragma once
// Records that frame and steer a W3D stream: header, file information, comment,
// terminator and the compression switch.
#include "dwf/mirrax/BOpcodeHandler.h"

// Writes a stream's opening: the version comment "; HSF Vnn.nn " and a File_Info record
// carrying the toolkit's write flags. Not in the opcode table: readers meet the comment
// and the File_Info as ordinary records.
class TK_Header : public BBaseOpcodeHandler {
public:
    TK_Header() : BBaseOpcodeHandler(TKE_Pseudo_Handler) {}
    ~TK_Header() override;

    // Always Error: a header is never read as one record.
    StreamStatus Read(BStreamFileToolkit& tk) override;
    StreamStatus Write(BStreamFileToolkit& tk) override;
    void Reset() override;

    // Text form: "<HSX>" and a line end, then the version comment and the File_Info.
    StreamStatus WriteHSX(BStreamFileToolkit& tk);

protected:
    // Sub-record being written (comment or file information); owned, null between stages.
    BBaseOpcodeHandler* m_current_object = nullptr;
};

// File_Info ('I'): the stream's 32-bit file flags (the toolkit's write_flags).
class TK_File_Info : public BBaseOpcodeHandler {
public:
    TK_File_Info() : BBaseOpcodeHandler(TKE_File_Info) {}

    StreamStatus Read(BStreamFileToolkit& tk) override;
    StreamStatus Write(BStreamFileToolkit& tk) override;
    // Copies the flags into the toolkit's write_flags.
    StreamStatus Execute(BStreamFileToolkit& tk) override;
    using BBaseOpcodeHandler::Interpret;
    // Takes the toolkit's write_flags as the flags.
    StreamStatus Interpret(BStreamFileToolkit& tk, int key, int variant = 0) override;

    void SetFlags(unsigned int flags) { m_flags = flags; }
    unsigned int GetFlags() const { return m_flags; }

    StreamStatus ReadHSX(BStreamFileToolkit& tk);
    StreamStatus WriteHSX(BStreamFileToolkit& tk);

protected:
    unsigned int m_flags = 0;
};

// Comment (';'): a line of text ended by a line feed, without a length prefix. The first
// comment of a stream is its version stamp, which Execute verifies.
class TK_Comment : public BBaseOpcodeHandler {
public:
    // Longest comment a reader accepts: the text has no length field, so a stream without a
    // line feed must not make the reader grow its buffer without end.
    static constexpr unsigned int Max_Length = TK_Max_Stream_Count;

    explicit TK_Comment(const char* comment = nullptr);
    ~TK_Comment() override;

    StreamStatus Read(BStreamFileToolkit& tk) override;
    StreamStatus Write(BStreamFileToolkit& tk) override;
    // The version check of the stream's first comment; later comments are plain text.
    StreamStatus Execute(BStreamFileToolkit& tk) override;
    using BBaseOpcodeHandler::Interpret;
    // Nothing to take from the application: Ok.
    StreamStatus Interpret(BStreamFileToolkit& tk, int key, int variant = 0) override;
    void Reset() override;

    // Copies the text (null empties it); the length is its number of characters.
    void SetComment(const char* comment);
    // Makes room for a text of length characters, ended by NUL at that length.
    void SetCommentLength(int length);
    const char* GetComment() const { return m_comment ? m_comment : ""; }
    int GetLength() const { return m_length; }

    StreamStatus ReadHSX(BStreamFileToolkit& tk);
    StreamStatus WriteHSX(BStreamFileToolkit& tk);
    StreamStatus ExecuteHSX(BStreamFileToolkit& tk);

protected:
    // Makes the buffer hold at least capacity bytes, keeping its content.
    bool reserve(int capacity);
    // The version check of the first comment, shared by the binary and the text form.
    StreamStatus check_version_stamp(BStreamFileToolkit& tk);

    int m_length = 0;
    int m_allocated = 0;
    char* m_comment = nullptr;
};

// Termination (0x00) ends the stream; Pause (0x01) marks a point where a reader may stop.
class TK_Terminator : public BBaseOpcodeHandler {
public:
    // end_of_document: the text form ends its document at this terminator. Local
    // terminators (after a level of detail or an attribute list) clear it.
    explicit TK_Terminator(int opcode, bool end_of_document = true)
        : BBaseOpcodeHandler(opcode), m_terminate_file(end_of_document ? 1 : 0) {}

    // Complete for Termination, Pause for Pause.
    StreamStatus Read(BStreamFileToolkit& tk) override;
    // The opcode byte; a Pause records its offset (the bytes written so far).
    StreamStatus Write(BStreamFileToolkit& tk) override;
    // Ok for Pause; Error for Termination, which the reader never executes.
    StreamStatus Execute(BStreamFileToolkit& tk) override;

    void SetTerminateFile(bool end_of_document) { m_terminate_file = end_of_document ? 1 : 0; }
    bool GetTerminateFile() const { return m_terminate_file != 0; }

    StreamStatus ReadHSX(BStreamFileToolkit& tk);
    StreamStatus WriteHSX(BStreamFileToolkit& tk);

protected:
    int m_terminate_file;
};

// Start_Compression ('Z') and Stop_Compression ('z'): everything after 'Z' up to and
// including the 'z' is one zlib stream (level 9).
class TK_Compression : public BBaseOpcodeHandler {
public:
    explicit TK_Compression(int opcode) : BBaseOpcodeHandler(opcode) {}

    // Nothing to read.
    StreamStatus Read(BStreamFileToolkit& tk) override;
    // The opcode, then starts compression ('Z') or finishes it ('z'; Pending until the
    // deflate trailer has gone out).
    StreamStatus Write(BStreamFileToolkit& tk) override;
    // Starts or ends decompression; Executed so that the reader goes straight on.
    StreamStatus Execute(BStreamFileToolkit& tk) override;
    using BBaseOpcodeHandler::Interpret;
    StreamStatus Interpret(BStreamFileToolkit& tk, int key, int variant = 0) override;

    StreamStatus ReadHSX(BStreamFileToolkit& tk);
    StreamStatus WriteHSX(BStreamFileToolkit& tk);
    StreamStatus ExecuteHSX(BStreamFileToolkit& tk);
};
