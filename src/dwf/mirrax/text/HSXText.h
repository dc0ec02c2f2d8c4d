#pragma once
// Pieces of the text (HSX) form shared by every record's text twin: indentation scopes,
// number text that is the same under every C locale, and the one matcher of element names.
#include <algorithm>
#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "dwf/mirrax/BStreamFileToolkit.h"

namespace hsx {

// Raises the toolkit's indent level by one for its lifetime; lowered again on every way out.
class IndentScope {
public:
    explicit IndentScope(BStreamFileToolkit& tk) : m_tk(tk) { tk.SetIndentLevel(tk.GetIndentLevel() + 1); }
    ~IndentScope() { m_tk.SetIndentLevel(m_tk.GetIndentLevel() - 1); }
    IndentScope(const IndentScope&) = delete;
    IndentScope& operator=(const IndentScope&) = delete;

private:
    BStreamFileToolkit& m_tk;
};

// Lowers the indent level by amount (never below 0) for its lifetime, then restores it.
class DedentScope {
public:
    DedentScope(BStreamFileToolkit& tk, int amount) : m_tk(tk), m_saved(tk.GetIndentLevel()) {
        int level = m_saved - amount;
        tk.SetIndentLevel(level < 0 ? 0 : level);
    }
    ~DedentScope() { m_tk.SetIndentLevel(m_saved); }
    DedentScope(const DedentScope&) = delete;
    DedentScope& operator=(const DedentScope&) = delete;

private:
    BStreamFileToolkit& m_tk;
    int m_saved;
};

// Room every number text below needs (a fixed-point FLT_MAX has 46 characters).
constexpr int Number_Text_Size = 64;

// Number texts; each writes at out and returns the end (no terminator).
char* format_integer(char* out, long long value);       // "%d", "%u", "%hd"
char* format_fixed(char* out, float value);             // "%f": six decimals
char* format_general(char* out, float value);           // "%.6g"
char* format_hex(char* out, unsigned int value);        // "0x%08X"
char* format_hex_byte(char* out, unsigned char value);  // "%02X"

// Scans a number at the start of text as the field formats do: leading blanks and TABs
// are skipped and whatever follows the number is ignored ("12abc" gives 12). False when no
// number begins there. Integers beyond 64 bits saturate; callers keep the low bits of their
// member's width, which is how a "%u" text reads back through a signed scan.
bool parse_integer(const char* text, long long& value);
bool parse_float(const char* text, float& value);
// "0x" (lower-case x) and one to eight hex digits of either case; later digits are ignored.
bool parse_hex(const char* text, unsigned int& value);
// One or two hex digits.
bool parse_hex_byte(const char* text, unsigned char& value);

// The opcode whose name (trailing blanks cut) equals name[0..length) ignoring case; -1 when
// none does. The dispatcher and every reader of nested records find elements through it.
int opcode_of_element_name(const char* name, size_t length);

// The element name inside an opening or empty tag: the text between "<TKE_" and the first
// '>', without a trailing '/'. False when tag does not begin with "<TKE_" (any case).
bool element_name_of_tag(const char* tag, size_t length, const char** name, size_t* name_length);

// A part of a record's text form as a table of steps, each a callable giving a status. From
// step `stage` on, a step that completes moves stage on; one that does not returns its status
// and is taken again by the next call, and a completed one never is. After the last step
// stage becomes `done` (0 for a part that is run again later, -1 for a finished record). A
// stage outside the table gives tk.Error(error), without a message when error is null.
template <typename... Step>
StreamStatus steps(BStreamFileToolkit& tk, int& stage, int done, const char* error, Step&&... step) {
    constexpr int count = static_cast<int>(sizeof...(Step));
    while (stage >= 0 && stage < count) {
        StreamStatus status = StreamStatus::Ok;
        int at = 0;
        static_cast<void>(((at++ == stage && (status = step(), true)) || ...));
        if (status != StreamStatus::Ok) return status;
        ++stage;
    }
    if (stage != count) return tk.Error(error);
    stage = done;
    return StreamStatus::Ok;
}

// A list field line of count values under a one-word tag, read token by token and appended
// to values, which so grows with the values that arrive and never with the count alone.
// stage (0 at the start) and values persist across Pending; stage is 0 again once the line is
// complete or has failed. parse(token, value) turns one token, quotes removed, into a value.
template <typename T, typename Parse>
StreamStatus growing_list(BBaseOpcodeHandler& h, BStreamFileToolkit& tk, const char* tag, int count, int& stage,
                          std::vector<T>& values, Parse parse) {
    StreamStatus status;
    if (count < 0) return tk.Error();
    if (stage == 0) {
        if ((status = h.SkipLayoutChars(tk)) != StreamStatus::Ok) return status;
        values.clear();
        stage = 1;
    }
    if (stage == 1) {
        if ((status = h.ReadTextToken(tk)) != StreamStatus::Ok) return status;
        std::string name(h.text_token());
        if (!name.empty() && name[0] == '<') name.erase(0, 1);
        name.erase(std::min(name.size(), name.find_first_of(">/")));
        if (name != tag) {
            stage = 0;
            std::string message = "expected ";
            message += tag;
            message += " not found";
            return tk.Error(message.c_str());
        }
        stage = 2;
    }
    if (stage == 2) {
        // An empty list is written as one lone quote between the tags.
        if (count == 0 && (status = h.ReadTextToken(tk)) != StreamStatus::Ok) return status;
        while (static_cast<int>(values.size()) < count) {
            if ((status = h.ReadTextToken(tk)) != StreamStatus::Ok) return status;
            std::string token(h.text_token());
            BBaseOpcodeHandler::StripValueQuotes(&token[0]);
            T value{};
            if (!parse(token.c_str(), value)) {
                stage = 0;
                return tk.Error();
            }
            try {
                values.push_back(value);
            } catch (const std::bad_alloc&) {
                stage = 0;
                return tk.Error();
            }
        }
        stage = 3;
    }
    // The closing tag is taken, not compared.
    if ((status = h.ReadTextToken(tk)) != StreamStatus::Ok) return status;
    stage = 0;
    return StreamStatus::Ok;
}

// Parsers of growing_list: a float, and an integer of which an int keeps the low bits.

inline bool parse_float_value(const char* token, float& value) { return parse_float(token, value); }
inline bool parse_int_value(const char* token, int& value) {
    long long wide = 0;
    if (!parse_integer(token, wide)) return false;
    value = static_cast<int>(static_cast<unsigned long long>(wide));
    return true;
}

// A hex byte of a byte list ("ff"), kept in an int.
inline bool parse_hex_byte_value(const char* token, int& value) {
    unsigned char byte = 0;
    if (!parse_hex_byte(token, byte)) return false;
    value = byte;
    return true;
}

// A float list line of count values read with growing_list into the handler's list state,
// then handed to make(values) (which copies them; false when out of memory, reported with
// failure). Nothing is made before the whole line has arrived.
template <typename Make>
StreamStatus growing_floats(BBaseOpcodeHandler& h, BStreamFileToolkit& tk, const char* tag, int count, int& stage,
                            std::vector<float>& values, Make make, const char* failure) {
    const StreamStatus status = growing_list(h, tk, tag, count, stage, values, parse_float_value);
    if (status != StreamStatus::Ok) return status;
    const bool made = make(values.empty() ? nullptr : values.data());
    std::vector<float>().swap(values);
    return made ? StreamStatus::Ok : tk.Error(failure);
}

// The frame of a record's text form: the writer's opening line, lines 1 to `lines` by
// line(n), the closing line; the reader's lines 1 to `lines` and the rest of the closing line.
// stage is the handler's: a line that does not complete is repeated on the next call, and a
// completed one never is. line(n) writes or reads nothing when its condition does not hold.
template <typename Line>
StreamStatus element(BBaseOpcodeHandler& h, BStreamFileToolkit& tk, int& stage, bool writing, int lines,
                     Line line, int objects = 1) {
    StreamStatus status;
    if (writing) {
        IndentScope indent(tk);
        if (stage == 0) {
            if ((status = h.WriteHSXOpcode(tk, objects)) != StreamStatus::Ok) return status;
            stage = 1;
        }
        for (; stage >= 1 && stage <= lines; ++stage)
            if ((status = line(stage)) != StreamStatus::Ok) return status;
        if (stage != lines + 1) return tk.Error();
        if ((status = h.WriteHSXOpcode(tk, 1, true)) != StreamStatus::Ok) return status;
        stage = -1;
        return StreamStatus::Ok;
    }
    if (stage == 0) stage = 1;
    for (; stage >= 1 && stage <= lines; ++stage)
        if ((status = line(stage)) != StreamStatus::Ok) return status;
    if (stage != lines + 1) return tk.Error();
    if ((status = h.ReadEndOfElement(tk)) != StreamStatus::Ok) return status;
    stage = -1;
    return StreamStatus::Ok;
}

// element, then for a writer whose handler needs a tag the toolkit's tagging of the last
// keys, as a step of its own after the closing line (stage lines + 2).
template <typename Line>
StreamStatus tagged_element(BBaseOpcodeHandler& h, BStreamFileToolkit& tk, int& stage, bool writing, int lines,
                            Line line) {
    if (!writing) return element(h, tk, stage, false, lines, line);
    StreamStatus status;
    if (stage != lines + 2) {
        if ((status = element(h, tk, stage, true, lines, line)) != StreamStatus::Ok) return status;
        stage = lines + 2;
    }
    if (h.needs_tag(tk) && (status = tk.tag_pending_keys(-1)) != StreamStatus::Ok) return status;
    stage = -1;
    return StreamStatus::Ok;
}

// One field line in either direction, so that a writer and its reader share one list of lines.
template <typename T>
StreamStatus field(BBaseOpcodeHandler& h, BStreamFileToolkit& tk, bool writing, const char* tag, T& value) {
    return writing ? h.WriteTaggedValue(tk, tag, value) : h.ReadTaggedValue(tk, tag, value);
}
template <typename T>
StreamStatus list(BBaseOpcodeHandler& h, BStreamFileToolkit& tk, bool writing, const char* tag, T* values,
                  int count) {
    return writing ? h.WriteTaggedValue(tk, tag, static_cast<const T*>(values), count)
                   : h.ReadTaggedValue(tk, tag, values, count);
}
template <typename T>
StreamStatus hex(BBaseOpcodeHandler& h, BStreamFileToolkit& tk, bool writing, const char* tag, T& value) {
    return writing ? h.WriteTaggedHex(tk, tag, static_cast<unsigned int>(value)) : h.ReadTaggedHex(tk, tag, value);
}
// A text field of length bytes.
inline StreamStatus text(BBaseOpcodeHandler& h, BStreamFileToolkit& tk, bool writing, const char* tag, char* bytes,
                         int length) {
    return writing ? h.WriteTaggedValue(tk, tag, static_cast<const char*>(bytes), length)
                   : h.ReadTaggedValue(tk, tag, bytes, length);
}

}  // namespace hsx
