#pragma once
// Application data attached to a segment: callback name, conditions, user options (8-bit
// and 16-bit text), user index pairs and a user value. The stream carries them without
// interpreting them.
#include "dwf/mirrax/BOpcodeHandler.h"

class BStreamFileToolkit;

// A callback name (opcode 0x07), 8-bit text with a signed 16-bit length.
class TK_Callback : public BBaseOpcodeHandler {
public:
    // Longest name the signed 16-bit length can carry.
    static constexpr int Max_Length = 32767;

    TK_Callback();
    TK_Callback(const TK_Callback&) = delete;
    TK_Callback& operator=(const TK_Callback&) = delete;
    ~TK_Callback() override;

    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    void Reset() override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    // Keeps a copy of the text and sets `Length`; false when out of memory.
    bool SetCallback(const char* text);
    // Sets `Length` and gives the handler a zero-filled buffer for a reader.
    bool SetCallbackLength(int length);

    int Length = 0;          // characters, terminator excluded
    char* String = nullptr;  // owned, zero-terminated
};

// A conditions text (opcode '?').
class TK_Conditions : public BBaseOpcodeHandler {
public:
    TK_Conditions();
    TK_Conditions(const TK_Conditions&) = delete;
    TK_Conditions& operator=(const TK_Conditions&) = delete;
    ~TK_Conditions() override;

    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    void Reset() override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    bool SetConditions(const char* text);
    bool SetConditionsLength(int length);

    int Length = 0;
    char* String = nullptr;

private:
    unsigned char m_length_byte = 0;  // first length byte of the record being read or written
    int m_text_held = 0;              // characters the text holds while a read grows it
};

// A user options text (opcode 'U'), optionally followed by two attached records.
class TK_User_Options : public BBaseOpcodeHandler {
public:
    TK_User_Options();
    TK_User_Options(const TK_User_Options&) = delete;
    TK_User_Options& operator=(const TK_User_Options&) = delete;
    ~TK_User_Options() override;

    TK_Status Read(BStreamFileToolkit& tk) override;
    // With `Length` 0 the record itself writes nothing, but attached records still go out.
    TK_Status Write(BStreamFileToolkit& tk) override;
    // Also resets and forgets the attached records.
    void Reset() override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    bool SetOptions(const char* text);
    bool SetOptionsLength(int length);

    int Length = 0;
    char* String = nullptr;
    // Records written right after this one, each complete in itself; not owned. Reading
    // never fills them.
    BBaseOpcodeHandler* Attached_First = nullptr;
    BBaseOpcodeHandler* Attached_Second = nullptr;

private:
    // Starts reading a text of length characters, which grows as they arrive.
    void start_text(int length);
    int m_text_held = 0;  // characters the text holds while a read grows it
};

// A user options text of 16-bit characters (opcode 0x16).
class TK_Unicode_Options : public BBaseOpcodeHandler {
public:
    TK_Unicode_Options();
    TK_Unicode_Options(const TK_Unicode_Options&) = delete;
    TK_Unicode_Options& operator=(const TK_Unicode_Options&) = delete;
    ~TK_Unicode_Options() override;

    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    void Reset() override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    // Counts the 16-bit characters up to the terminating 0 and keeps a copy.
    bool SetOptions(const char16_t* text);
    // Sets `Length` and gives the handler a buffer of Length + 1 zeroed characters.
    bool SetOptionsLength(int length);

    int Length = 0;              // 16-bit characters, terminator excluded
    char16_t* String = nullptr;  // owned, zero-terminated

private:
    // Starts reading a text of length characters, which grows as they arrive.
    void start_text(int length);
    int m_text_held = 0;  // characters the text holds while a read grows it
};

// A list of (index, value) pairs (opcode 'n').
class TK_User_Index : public BBaseOpcodeHandler {
public:
    TK_User_Index();
    TK_User_Index(const TK_User_Index&) = delete;
    TK_User_Index& operator=(const TK_User_Index&) = delete;
    ~TK_User_Index() override;

    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    void Reset() override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    // Sets `Count` and copies count indices and values; false when out of memory or the
    // count is negative.
    bool SetIndices(int count, const int* indices, const int* values);
    // Sets `Count` and gives the handler two zeroed arrays of count entries.
    bool SetCount(int count);

    int Count = 0;
    int* Indices = nullptr;  // owned, `Count` entries
    int* Values = nullptr;   // owned, `Count` entries

private:
    // Entries the arrays hold while a read grows them with the values that arrive.
    int m_indices_held = 0;
    int m_values_held = 0;
};

// One 32-bit user value (opcode 'v').
class TK_User_Value : public BBaseOpcodeHandler {
public:
    TK_User_Value();

    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    int Value = 0;
};
