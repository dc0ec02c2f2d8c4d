#pragma once
// Records whose data the stream does not interpret: user data ('[' ... ']'), XML (0x18),
// a URL (0x15) and an external reference (0x12) to another stream file that belongs at
// this point. None of them is ever tagged.
#include "dwf/mirrax/BOpcodeHandler.h"

class BStreamFileToolkit;

// An opaque block of application bytes, closed by the byte ']'.
class TK_User_Data : public BBaseOpcodeHandler {
public:
    TK_User_Data();
    ~TK_User_Data() override;

    // A size above 16,777,216 (or negative) fails with "bad User Data size"; a block not
    // closed by ']' fails with no message.
    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    TK_Status Execute(BStreamFileToolkit& tk) override;
    void Reset() override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    // size bytes (copied when given); size and capacity become size.
    bool SetUserData(int size, const unsigned char* bytes = nullptr);
    // Room for n bytes keeping the first min(n, size); the size stays.
    bool set_buffer_size(int n);
    // Grows the room to n when it is smaller, then makes n the size.
    bool Resize(int n);
    int GetSize() const { return m_size; }
    const unsigned char* GetUserData() const { return m_data; }
    unsigned char* GetUserData() { return m_data; }

private:
    int m_size = 0;
    unsigned char* m_data = nullptr;
    int m_capacity = 0;
};

// A block of XML text, not terminated.
class TK_XML : public BBaseOpcodeHandler {
public:
    TK_XML();
    ~TK_XML() override;

    // A size above 16,777,216 (or negative) fails with "bad XML size".
    TK_Status Read(BStreamFileToolkit& tk) override;
    // Nothing below target 705.
    TK_Status Write(BStreamFileToolkit& tk) override;
    TK_Status Execute(BStreamFileToolkit& tk) override;
    void Reset() override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    bool SetXML(int size, const char* bytes = nullptr);
    // Grows the block by n bytes behind the old ones (copied when given).
    bool AppendXML(int n, const char* bytes = nullptr);
    int GetSize() const { return m_size; }
    const char* GetXML() const { return m_data; }

private:
    int m_size = 0;
    char* m_data = nullptr;
    int m_held = 0;  // bytes the array holds
};

// A text with a one-, three- or five-byte length (URL and external reference).
class TK_Length_Text_Record : public BBaseOpcodeHandler {
public:
    // Nothing below target 805. A length above 16,777,216 read from a stream fails.
    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    void Reset() override;

protected:
    TK_Length_Text_Record(unsigned char opcode, const char* bad_length);
    ~TK_Length_Text_Record() override;
    virtual TK_Status read_text_form(BStreamFileToolkit& tk) = 0;
    virtual TK_Status write_text_form(BStreamFileToolkit& tk) = 0;

    bool set_text(const char* text);
    bool set_text_length(int n);
    bool grow(long long capacity, bool keep);

    int m_length = 0;
    int m_capacity = 0;          // at least m_length + 1 once a text is set
    char* m_string = nullptr;    // owned, zero-terminated
    unsigned char m_length_byte = 0;
    const char* m_bad_length;    // message for a refused length
};

class TK_URL : public TK_Length_Text_Record {
public:
    TK_URL();

    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    bool SetURL(const char* text) { return set_text(text); }
    bool SetURLLength(int n) { return set_text_length(n); }
    const char* GetURL() const { return m_string ? m_string : ""; }
    int GetLength() const { return m_length; }

private:
    TK_Status read_text_form(BStreamFileToolkit& tk) override { return ReadHSX(tk); }
    TK_Status write_text_form(BStreamFileToolkit& tk) override { return WriteHSX(tk); }
};

class TK_External_Reference : public TK_Length_Text_Record {
public:
    // Longest resolved path Execute queues.
    static constexpr int Max_Path = 4096;

    TK_External_Reference();

    // Queues the referenced file for reading after the current one: an absolute reference
    // (a ':' anywhere, or a leading '/') as it is, a relative one resolved against the
    // current file's folder. A path longer than Max_Path is reported and not queued.
    TK_Status Execute(BStreamFileToolkit& tk) override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    bool SetString(const char* text) { return set_text(text); }
    bool SetStringLength(int n) { return set_text_length(n); }
    const char* GetString() const { return m_string ? m_string : ""; }
    int GetLength() const { return m_length; }

private:
    TK_Status read_text_form(BStreamFileToolkit& tk) override { return ReadHSX(tk); }
    TK_Status write_text_form(BStreamFileToolkit& tk) override { return WriteHSX(tk); }
};
