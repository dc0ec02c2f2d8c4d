#pragma once
// The base of every W3D record handler: status codes, the resumable stage machine,
// the little-endian byte primitives, tagging and the hand-over to the text form.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dwf/mirrax/Opcodes.h"

class BStreamFileToolkit;
class BBaseOpcodeHandler;
struct InstanceCandidate;

// Result of every toolkit and handler operation. 3 is not used.
enum class StreamStatus : int {
    Ok = 0,            // the record, or the step asked for, is done
    Error = 1,         // failure already reported through BStreamFileToolkit::Error; stop
    Pause = 2,         // a Pause record was read
    Pending = 4,       // no room in the output chunk, or too little input: call again later,
                       // the handler resumes at the same stage
    Executed = 5,      // from Execute: done, the reader goes straight on to the next record
    Complete = 6,      // the Termination record was read
    NewerVersion = 7,  // the stream was written by a version newer than this reader knows
    NotFound = 8,      // a key or index lookup found nothing
    Stopped = 9,       // the progress callback asked the file reader to stop
    // The shell codec uses 9 for "not applicable": it refuses and the record falls back to
    // its plain form. That meaning never leaves a handler's Write.
    NotApplicable = 9,
};

// The same codes under the toolkit's traditional name.
using TK_Status = StreamStatus;

// Highest stream version this toolkit reads and writes.
constexpr int TK_File_Format_Version = 1555;

// Largest count or length a reader accepts from a stream (compared as unsigned).
constexpr unsigned int TK_Max_Stream_Count = 0x1000000;

// Points a reader may make that no byte of the stream carries (a multi-polyline whose every
// coordinate is stored once for all or once per polyline announces any number of points in a
// few bytes): at most this many in one record, and at most the stream allowance in all the
// records of one stream, so that reading costs work in proportion to the stream.
constexpr int TK_Max_Unbacked_Points_Per_Record = 0x10000;
constexpr long long TK_Max_Unbacked_Points_Per_Stream = 0x100000;

// Allocation base of the toolkit's objects. It declares no allocation operators, so that
// `new (std::nothrow) TK_Xxx` keeps working for handlers that must survive a failed allocation.
class BControlledMemoryObject {
protected:
    BControlledMemoryObject() = default;
    ~BControlledMemoryObject() = default;
};

// Interface the model publishing side sees of a handler.
class W3DOpcodeHandler {
public:
    virtual ~W3DOpcodeHandler() {}
    // Hands the handler to its observer, which writes it and tags it with tag when not 0.
    virtual void serialize(int tag) = 0;
    // Lowest stream version that can read what this handler wrote.
    virtual unsigned int RequiredVersion() const = 0;
};

// Receiver of serialize: the W3D stream writer (and the model scene's view nodes).
class BaseOpcodeHandlerObserver {
public:
    virtual ~BaseOpcodeHandlerObserver() {}
    virtual void notify(BBaseOpcodeHandler* handler, int tag) = 0;
};

// Base of every record handler. A handler holds the values of one record and writes or
// reads it in stages; each stage makes exactly one primitive call, so a Pending status can
// be resumed by calling again with the same handler.
//
// Pattern of every Read and Write:
//   if (tk.IsHSXMode()) return ReadHSX(tk);          // text form first, before any byte moves
//   switch (m_stage) {
//     case 0: if ((status = WriteOpcode(tk, 1)) != StreamStatus::Ok) return status;
//             ++m_stage;  [[fallthrough]];
//     case 1: ... one primitive call per stage ...
//     case N: if (needs_tag(tk) && (status = tk.tag_pending_keys(-1)) != StreamStatus::Ok)
//                 return status;                      // the tag is a stage of its own
//             m_stage = -1; break;
//     default: return tk.Error();                     // unknown stage, no message
//   }
//   return StreamStatus::Ok;
//
// Text twins: every record class declares `StreamStatus ReadHSX(BStreamFileToolkit&)` and
// `StreamStatus WriteHSX(BStreamFileToolkit&)` itself and defines them in
// src/dwf/mirrax/text/<Family>Text.cpp. Until the text form of a family is written those
// definitions are one-line stubs: `return text_form_unavailable(tk);`.
class BBaseOpcodeHandler : public BControlledMemoryObject, public W3DOpcodeHandler {
public:
    // Size of the scratch buffer of the text form, allocated by the first Reset.
    static constexpr int Text_Buffer_Size = 32768;

    explicit BBaseOpcodeHandler(int opcode);
    ~BBaseOpcodeHandler() override;

    BBaseOpcodeHandler(const BBaseOpcodeHandler&) = delete;
    BBaseOpcodeHandler& operator=(const BBaseOpcodeHandler&) = delete;

    void serialize(int tag) override;
    unsigned int RequiredVersion() const override { return m_required_version; }

    // Reads the record after the dispatcher has consumed its opcode byte.
    virtual StreamStatus Read(BStreamFileToolkit& tk) = 0;
    // Writes the record, opcode first.
    virtual StreamStatus Write(BStreamFileToolkit& tk) = 0;
    // Applies a record just read; the default clears the toolkit's last keys and reports
    // a missing implementation only when read_flags has 0x1.
    virtual StreamStatus Execute(BStreamFileToolkit& tk);
    // Fills the handler from the application before writing (named form).
    virtual StreamStatus Interpret(BStreamFileToolkit& tk, int key, const char* special);
    // Fills the handler from the application before writing (key -1, variant 0 for none).
    virtual StreamStatus Interpret(BStreamFileToolkit& tk, int key, int variant = 0);
    // Forgets the record's values and restarts the stage machine.
    virtual void Reset();
    // True when candidate describes the same geometry as this handler (instancing).
    virtual bool match_instance(BStreamFileToolkit& tk, InstanceCandidate* candidate);
    // Makes a new, empty handler of the same class and opcode; the base has none.
    virtual StreamStatus clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const;

    unsigned char Opcode() const { return m_opcode; }
    int GetStage() const { return m_stage; }
    int GetProgress() const { return m_progress; }
    BaseOpcodeHandlerObserver* GetObserver() const { return m_observer; }
    void SetObserver(BaseOpcodeHandlerObserver* observer) { m_observer = observer; }
    // Asks for this handler's records to be tagged even without write flag 0x20.
    void SetNeedsTag(bool on) { m_needs_tag = on; }
    // True when the handler's own flag is set or the toolkit's write_flags has 0x20.
    bool needs_tag(BStreamFileToolkit& tk) const;
    // Raises required_version to version; it never falls.
    void raise_required_version(unsigned int version) {
        if (version > m_required_version) m_required_version = version;
    }

    // Forwards to the toolkit's remember_instance with this handler.
    void remember_instance(BStreamFileToolkit& tk, int key, int variant, int count1, int count2,
                           int count3);

    // Log text this handler adds to the toolkit log.
    void set_log_text(const char* text);
    void set_log_text_length(int length);
    const char* log_text() const { return m_log_text ? m_log_text : ""; }
    void log_string(BStreamFileToolkit& tk, const char* text);

    // Writes the opcode as "0x%02X (%c)    %s" (printable) or "0x%02X        %s" with its
    // padded name into buffer, which must hold at least 40 bytes; returns buffer.
    static char* opcode_name(char* buffer, int opcode);

    // Number texts of the text form, independent of the C locale.
    // Parses blanks, sign, digits, fraction and exponent; end is null when no digit was seen.
    static float parse_float_text(const char* text, const char** end);
    // Writes at most six significant digits; buffer must hold 32 bytes; returns the text's end.
    static char* format_float_text(char* buffer, float value);
    // True when the first n characters match ignoring case, stopping early at second's end.
    static bool PrefixEqualIgnoringCase(const char* first, const char* second, int n);

    // Checks a count or length read from a stream before it sizes an allocation or a read.
    // Negative values and values above limit (compared as unsigned; compute products in
    // 64 bits first) report message through tk.Error and give Error; otherwise Ok. Every
    // reader that takes a count or length from a stream goes through this one check.
    static StreamStatus check_stream_count(BStreamFileToolkit& tk, long long value,
                                           const char* message,
                                           unsigned long long limit = TK_Max_Stream_Count);

    // What a text twin returns while its family has no text form: reports through
    // tk.Error and gives Error.
    static StreamStatus text_form_unavailable(BStreamFileToolkit& tk);

    // Byte primitives. Values travel little-endian, floats as IEEE single. A primitive takes
    // or delivers its whole value or nothing visible: writes return Pending only when the
    // output chunk has no room at all (a value that fits only in part is finished from the
    // side buffer); reads return Pending, taking nothing, until the whole value is there.
    StreamStatus ReadByte(BStreamFileToolkit& tk, unsigned char& value);
    StreamStatus ReadShorts(BStreamFileToolkit& tk, short* values, int count);
    StreamStatus ReadWords(BStreamFileToolkit& tk, int* values, int count);
    StreamStatus ReadWords(BStreamFileToolkit& tk, float* values, int count);
    StreamStatus WriteShorts(BStreamFileToolkit& tk, const short* values, int count);
    StreamStatus WriteWords(BStreamFileToolkit& tk, const int* values, int count);
    StreamStatus WriteWords(BStreamFileToolkit& tk, const float* values, int count);

    // The same primitives by type: one value or a run of count values per call.
    StreamStatus GetData(BStreamFileToolkit& tk, char* values, int count);
    StreamStatus GetData(BStreamFileToolkit& tk, unsigned char* values, int count);
    StreamStatus GetData(BStreamFileToolkit& tk, short* values, int count);
    StreamStatus GetData(BStreamFileToolkit& tk, unsigned short* values, int count);
    StreamStatus GetData(BStreamFileToolkit& tk, int* values, int count);
    StreamStatus GetData(BStreamFileToolkit& tk, unsigned int* values, int count);
    StreamStatus GetData(BStreamFileToolkit& tk, float* values, int count);
    StreamStatus GetData(BStreamFileToolkit& tk, char& value) { return GetData(tk, &value, 1); }
    StreamStatus GetData(BStreamFileToolkit& tk, unsigned char& value) { return GetData(tk, &value, 1); }
    StreamStatus GetData(BStreamFileToolkit& tk, short& value) { return GetData(tk, &value, 1); }
    StreamStatus GetData(BStreamFileToolkit& tk, unsigned short& value) { return GetData(tk, &value, 1); }
    StreamStatus GetData(BStreamFileToolkit& tk, int& value) { return GetData(tk, &value, 1); }
    StreamStatus GetData(BStreamFileToolkit& tk, unsigned int& value) { return GetData(tk, &value, 1); }
    StreamStatus GetData(BStreamFileToolkit& tk, float& value) { return GetData(tk, &value, 1); }

    StreamStatus PutData(BStreamFileToolkit& tk, const char* values, int count);
    StreamStatus PutData(BStreamFileToolkit& tk, const unsigned char* values, int count);
    StreamStatus PutData(BStreamFileToolkit& tk, const short* values, int count);
    StreamStatus PutData(BStreamFileToolkit& tk, const unsigned short* values, int count);
    StreamStatus PutData(BStreamFileToolkit& tk, const int* values, int count);
    StreamStatus PutData(BStreamFileToolkit& tk, const unsigned int* values, int count);
    StreamStatus PutData(BStreamFileToolkit& tk, const float* values, int count);
    StreamStatus PutData(BStreamFileToolkit& tk, char value) { return PutData(tk, &value, 1); }
    StreamStatus PutData(BStreamFileToolkit& tk, unsigned char value) { return PutData(tk, &value, 1); }
    StreamStatus PutData(BStreamFileToolkit& tk, short value) { return PutData(tk, &value, 1); }
    StreamStatus PutData(BStreamFileToolkit& tk, unsigned short value) { return PutData(tk, &value, 1); }
    StreamStatus PutData(BStreamFileToolkit& tk, int value) { return PutData(tk, &value, 1); }
    StreamStatus PutData(BStreamFileToolkit& tk, unsigned int value) { return PutData(tk, &value, 1); }
    StreamStatus PutData(BStreamFileToolkit& tk, float value) { return PutData(tk, &value, 1); }

    // Writes the opcode byte; on success counts it (and adjustment objects) in the toolkit
    // and logs it when logging is on.
    StreamStatus WriteOpcode(BStreamFileToolkit& tk, int adjustment = 0);

    // Text form primitives (defined in text/HSXPrimitives.cpp). A writer hands each line to
    // the byte buffer whole, so Pending means nothing of it went out. A reader keeps its
    // place in the text sub-stage, item index and partial token, so input may arrive one
    // byte at a time. Numbers are written and read the same way under every C locale.

    // One element line of this handler's opcode: the opening line (with CR LF when
    // line_end), the closing line, or for the eight field-less opcodes the empty element.
    // The opening line counts the opcode and adds object_count to the toolkit's objects.
    StreamStatus WriteHSXOpcode(BStreamFileToolkit& tk, int object_count, bool closing = false,
                                bool line_end = true);
    // One field line: <tag> "value" </tag>, one indent level deeper than the element.
    StreamStatus WriteTaggedValue(BStreamFileToolkit& tk, const char* tag, signed char value);
    StreamStatus WriteTaggedValue(BStreamFileToolkit& tk, const char* tag, unsigned char value);
    StreamStatus WriteTaggedValue(BStreamFileToolkit& tk, const char* tag, short value);
    StreamStatus WriteTaggedValue(BStreamFileToolkit& tk, const char* tag, unsigned short value);
    StreamStatus WriteTaggedValue(BStreamFileToolkit& tk, const char* tag, int value);
    StreamStatus WriteTaggedValue(BStreamFileToolkit& tk, const char* tag, unsigned int value);
    StreamStatus WriteTaggedValue(BStreamFileToolkit& tk, const char* tag, float value);
    // Lists: count items separated by single blanks.
    StreamStatus WriteTaggedValue(BStreamFileToolkit& tk, const char* tag, const unsigned char* values, int count);
    StreamStatus WriteTaggedValue(BStreamFileToolkit& tk, const char* tag, const short* values, int count);
    StreamStatus WriteTaggedValue(BStreamFileToolkit& tk, const char* tag, const unsigned short* values, int count);
    StreamStatus WriteTaggedValue(BStreamFileToolkit& tk, const char* tag, const int* values, int count);
    StreamStatus WriteTaggedValue(BStreamFileToolkit& tk, const char* tag, const unsigned int* values, int count);
    StreamStatus WriteTaggedValue(BStreamFileToolkit& tk, const char* tag, const float* values, int count);
    // A text field: exactly length raw bytes between the quotes.
    StreamStatus WriteTaggedValue(BStreamFileToolkit& tk, const char* tag, const char* text, int length);
    StreamStatus WriteTaggedHex(BStreamFileToolkit& tk, const char* tag, unsigned int value);
    StreamStatus WriteTaggedHex(BStreamFileToolkit& tk, const char* tag, int value) {
        return WriteTaggedHex(tk, tag, static_cast<unsigned int>(value));
    }
    StreamStatus WriteTaggedHexBytes(BStreamFileToolkit& tk, const char* tag, const unsigned char* bytes, int count);
    // Wrapper lines <tag> and </tag> around grouped fields.
    StreamStatus WriteOpenTag(BStreamFileToolkit& tk, const char* tag);
    StreamStatus WriteCloseTag(BStreamFileToolkit& tk, const char* tag);

    // Consumes NUL, TAB, LF and CR bytes up to the next other byte.
    StreamStatus SkipLayoutChars(BStreamFileToolkit& tk);
    // One token (ended by a blank, LF, or CR and the byte after it) into the text buffer.
    StreamStatus ReadTextToken(BStreamFileToolkit& tk, int* length = nullptr);
    // The rest of the line (CRs dropped) into the text buffer.
    StreamStatus ReadTextLine(BStreamFileToolkit& tk, int* length = nullptr);
    // Reduce a token in place: "<tag>" or "</tag>" or "<tag/>" to its tag, "\"v\"" to v.
    static void StripTagBrackets(char* text);
    static void StripValueQuotes(char* text);
    // The token last read (NUL-terminated).
    const char* text_token() const { return m_ascii_buffer ? m_ascii_buffer : ""; }
    // One field line whose tag must equal tag; count items for the lists.
    StreamStatus ReadTaggedValue(BStreamFileToolkit& tk, const char* tag, float& value);
    StreamStatus ReadTaggedValue(BStreamFileToolkit& tk, const char* tag, float* values, int count);
    StreamStatus ReadTaggedValue(BStreamFileToolkit& tk, const char* tag, int& value);
    StreamStatus ReadTaggedValue(BStreamFileToolkit& tk, const char* tag, int* values, int count);
    StreamStatus ReadTaggedValue(BStreamFileToolkit& tk, const char* tag, unsigned int& value);
    StreamStatus ReadTaggedValue(BStreamFileToolkit& tk, const char* tag, unsigned int* values, int count);
    StreamStatus ReadTaggedValue(BStreamFileToolkit& tk, const char* tag, unsigned char& value);
    StreamStatus ReadTaggedValue(BStreamFileToolkit& tk, const char* tag, unsigned char* values, int count);
    StreamStatus ReadTaggedValue(BStreamFileToolkit& tk, const char* tag, signed char& value);
    StreamStatus ReadTaggedValue(BStreamFileToolkit& tk, const char* tag, short& value);
    StreamStatus ReadTaggedValue(BStreamFileToolkit& tk, const char* tag, short* values, int count);
    StreamStatus ReadTaggedValue(BStreamFileToolkit& tk, const char* tag, unsigned short& value);
    StreamStatus ReadTaggedValue(BStreamFileToolkit& tk, const char* tag, unsigned short* values, int count);
    // A text field of exactly length raw bytes (a character field is length 1).
    StreamStatus ReadTaggedValue(BStreamFileToolkit& tk, const char* tag, char* text, int length);
    StreamStatus ReadTaggedHex(BStreamFileToolkit& tk, const char* tag, unsigned char& value);
    StreamStatus ReadTaggedHex(BStreamFileToolkit& tk, const char* tag, char& value);
    StreamStatus ReadTaggedHex(BStreamFileToolkit& tk, const char* tag, unsigned short& value);
    StreamStatus ReadTaggedHex(BStreamFileToolkit& tk, const char* tag, short& value);
    StreamStatus ReadTaggedHex(BStreamFileToolkit& tk, const char* tag, int& value);
    StreamStatus ReadTaggedHex(BStreamFileToolkit& tk, const char* tag, unsigned int& value);
    StreamStatus ReadTaggedHexBytes(BStreamFileToolkit& tk, const char* tag, unsigned char* bytes, int count);
    // count bare values ("0x" hex or decimal), no tag.
    StreamStatus ReadTaggedIntList(BStreamFileToolkit& tk, int* values, int count);
    // Finds the next element's opening tag (layout skipped) and gives its opcode; an unknown
    // element name is an error. Readers of records nested in other records use it.
    StreamStatus ReadElementOpcode(BStreamFileToolkit& tk, int& opcode);
    // Consumes the rest of an element's closing line (or of an empty element's line).
    StreamStatus ReadEndOfElement(BStreamFileToolkit& tk) { return ReadTextLine(tk); }

protected:
    // Lowest stream version that can read what this handler wrote; only rises.
    unsigned int m_required_version = 0;
    // Receiver of serialize; not owned.
    BaseOpcodeHandlerObserver* m_observer = nullptr;
    // Resumable stage of Read or Write: 0 at start, -1 when the record is done.
    int m_stage = 0;
    // Item or sub-stage reached inside the current stage.
    int m_progress = 0;
    unsigned char m_opcode = 0;
    // Tag this handler's records even without write flag 0x20.
    bool m_needs_tag = false;
    int m_log_text_length = 0;
    int m_log_text_allocated = 0;
    char* m_log_text = nullptr;

    // Scratch buffer of the text form (Text_Buffer_Size bytes once Reset has run).
    char* m_ascii_buffer = nullptr;
    int m_ascii_size = 0;
    int m_ascii_length = 0;
    // Resumable state of the text writers and readers.
    int m_ascii_stage = 0;
    int m_ascii_progress = 0;
    unsigned char m_byte = 0;
    unsigned short m_unsigned_short = 0;
    int m_int = 0;
    char m_char = 0;
    // Values a text reader holds until their field line is complete (a field resumed after
    // Pending stores its value only when its last token arrives).
    int m_text_ints[4] = {};
    float m_text_floats[8] = {};
    // A text list line being read token by token: its position and its values so far, so
    // that arrays are sized by the values that arrived, never by a count alone.
    int m_text_list_stage = 0;
    std::vector<float> m_text_list_floats;
    std::vector<int> m_text_list_ints;

private:
    // How a list reader stores one token (item index i); false when it does not scan.
    using TextItemParser = bool (*)(const char* token, void* destination, int i);
    StreamStatus read_tagged_items(BStreamFileToolkit& tk, const char* tag, void* destination,
                                   int count, TextItemParser parse);
    StreamStatus write_field_line(BStreamFileToolkit& tk, const char* tag, const char* value,
                                  size_t length);
    // Reads the tag token(s) of a field line and compares them with tag.
    StreamStatus read_expected_tag(BStreamFileToolkit& tk, const char* tag);
    bool ensure_text_buffer();
    bool append_text_byte(char c);
    StreamStatus get_bytes(BStreamFileToolkit& tk, void* data, int size, int count);
    StreamStatus put_bytes(BStreamFileToolkit& tk, const void* data, int size, int count);
};
