// The field primitives of the text form: element lines, field lines and their readers, and
// the number texts they use. Numbers go through to_chars/from_chars, never printf/scanf:
// those follow the C locale, and a decimal comma would corrupt a document silently.
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "dwf/mirrax/BOpcodeHandler.h"
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/text/HSXText.h"

namespace {

// Shorthand for the success status that every reader and writer here compares against and returns.
constexpr StreamStatus Ok = StreamStatus::Ok;

// The text buffer grows in these steps and never beyond the limit: tokens and the rest of a
// closing line are short, so a longer run is a damaged document, not a long value.
constexpr int Text_Buffer_Step = 4096;
// Growth stops once the buffer size has reached 1,048,576 bytes, so a token or line needing more
// fails with an error instead of growing further.
constexpr int Max_Text_Token = 1 << 20;

// Only blank and tab are skipped before a number; CR, LF and other characters are left in place
// and make the parse fail.
bool is_blank_or_tab(char c) { return c == ' ' || c == '\t'; }

// The eight opcodes whose element is always the empty form.
bool is_empty_element(unsigned char opcode) {
    // An element of one of these opcodes is written as "<TKE_name/>" and gets no separate closing
    // line.
    switch (opcode) {
        case TKE_Termination:
        case TKE_Pause:
        case TKE_Close_Segment:
        case TKE_Close_GeoAttributes:
        case TKE_Geometry_Attributes:
        case TKE_Start_Compression:
        case TKE_Tag:
        case TKE_Stop_Compression:
            return true;
        default:
            return false;
    }
}

// The opcode's name with its trailing blanks cut.
size_t opcode_name_length(unsigned char opcode) {
    // Names in the table are padded with blanks, so only the part before the trailing blanks
    // counts: a name "Pause   " gives 5.
    const char* name = TK_Opcode_Names[opcode];
    size_t n = std::strlen(name);
    while (n > 0 && name[n - 1] == ' ') --n;
    return n;
}

// Each level is one tab; zero or a negative level adds nothing.
void append_indent(std::string& line, int level) {
    if (level > 0) line.append(static_cast<size_t>(level), '\t');
}

// Number of blank-separated words of a tag ("Join Cutoff Angle" has three).
int tag_words(const char* tag) {
    // Counts blanks plus one, so the count follows the blanks exactly: "Join Cutoff Angle" gives
    // 3, and a tag with no blank gives 1.
    int words = 1;
    for (const char* p = tag; *p; ++p)
        if (*p == ' ') ++words;
    return words;
}

// Word i of a tag into out.
void tag_word(const char* tag, int i, std::string& out) {
    // Steps past i blanks, so i counts from zero: for "Join Cutoff Angle", i = 1 gives "Cutoff"
    // and i = 2 gives "Angle". Callers keep i below tag_words(tag).
    const char* p = tag;
    for (int k = 0; k < i; ++k) p = std::strchr(p, ' ') + 1;
    const char* e = std::strchr(p, ' ');
    out.assign(p, e ? static_cast<size_t>(e - p) : std::strlen(p));
}

// ---- item parsers of the list readers

template <typename T>
bool store_integer(const char* token, void* destination, int i) {
    // Parses through parse_integer and then casts down, so "300" stored into an unsigned char
    // becomes 44, and "-1" into an unsigned short becomes 65535.
    long long v;
    if (!hsx::parse_integer(token, v)) return false;
    // The member keeps the low bits of its width, as the field formats wrap.
    static_cast<T*>(destination)[i] = static_cast<T>(static_cast<unsigned long long>(v));
    return true;
}

// The destination must be a float array; slot i receives whatever parse_float accepts.
bool store_float(const char* token, void* destination, int i) {
    return hsx::parse_float(token, static_cast<float*>(destination)[i]);
}

// Takes "0x" plus up to eight digits and keeps the low bits of T: "0x000001FF" into an unsigned
// char stores 0xFF.
template <typename T>
bool store_hex(const char* token, void* destination, int i) {
    unsigned int v;
    if (!hsx::parse_hex(token, v)) return false;
    static_cast<T*>(destination)[i] = static_cast<T>(v);
    return true;
}

// Reads the prefix-free two-digit form that format_hex_byte writes, so "0A" stores 10.
bool store_hex_byte(const char* token, void* destination, int i) {
    return hsx::parse_hex_byte(token, static_cast<unsigned char*>(destination)[i]);
}

bool store_bare_integer(const char* token, void* destination, int i) {
    // A token of more than one character that begins "0x" is hex, anything else decimal.
    if (token[0] == '0' && token[1] == 'x' && token[2] != '\0')
        return store_hex<int>(token, destination, i);
    // A lone "0x" also comes here, and the decimal reader takes its leading 0.
    return store_integer<int>(token, destination, i);
}

}  // namespace

// ---------------------------------------------------------------- number text

namespace hsx {

// Writes no terminator; the returned pointer is one past the last character, and callers use the
// range from out to it. Number_Text_Size bounds the output.
char* format_integer(char* out, long long value) {
    return std::to_chars(out, out + Number_Text_Size, value).ptr;
}

// Fixed notation with six decimals, the same text as "%f": 1.5f gives "1.500000".
char* format_fixed(char* out, float value) {
    // Printing a float promotes it to double; the same value gives the same digits.
    return std::to_chars(out, out + Number_Text_Size, static_cast<double>(value),
                         std::chars_format::fixed, 6)
        .ptr;
}

// Six significant digits in the shortest of fixed or scientific form, as "%.6g" gives: 0.1f gives
// "0.1" and 1234567.0f gives "1.23457e+06".
char* format_general(char* out, float value) {
    return std::to_chars(out, out + Number_Text_Size, static_cast<double>(value),
                         std::chars_format::general, 6)
        .ptr;
}

// Always "0x" followed by exactly eight uppercase digits, ten characters in all, from the top
// nibble down: 255 gives "0x000000FF".
char* format_hex(char* out, unsigned int value) {
    static const char digits[] = "0123456789ABCDEF";
    *out++ = '0';
    *out++ = 'x';
    for (int shift = 28; shift >= 0; shift -= 4) *out++ = digits[(value >> shift) & 0xF];
    return out;
}

// Exactly two uppercase digits with no prefix: 10 gives "0A" and 255 gives "FF".
char* format_hex_byte(char* out, unsigned char value) {
    static const char digits[] = "0123456789ABCDEF";
    *out++ = digits[value >> 4];
    *out++ = digits[value & 0xF];
    return out;
}

// Leading blanks and tabs are skipped. from_chars rejects a '+', so one '+' is stepped over here,
// and "+-5" is refused outright.
bool parse_integer(const char* text, long long& value) {
    const char* p = text;
    while (is_blank_or_tab(*p)) ++p;
    // The sign is taken before from_chars runs so that an out-of-range value can be clamped
    // towards the right end.
    bool negative = *p == '-';
    if (*p == '+') {
        ++p;
        if (*p == '-') return false;
    }
    // from_chars needs an end pointer; the whole rest of the string is offered, and the parse
    // stops at the first character that is not a digit.
    const char* end = p + std::strlen(p);
    auto result = std::from_chars(p, end, value);
    // Too many digits is not a failure: "99999999999999999999" gives LLONG_MAX, and the same
    // digits after a '-' give LLONG_MIN.
    if (result.ec == std::errc::result_out_of_range) {
        value = negative ? LLONG_MIN : LLONG_MAX;
        return true;
    }
    // Any other error, such as no digits at all, fails the parse and leaves the value unchanged.
    return result.ec == std::errc();
}

// Skips blanks, tabs and one '+' just as parse_integer does. The general format accepts both fixed
// and scientific text, so the outputs of format_fixed and format_general both read back.
bool parse_float(const char* text, float& value) {
    const char* p = text;
    while (is_blank_or_tab(*p)) ++p;
    if (*p == '+') {
        ++p;
        if (*p == '-') return false;
    }
    const char* end = p + std::strlen(p);
    auto result = std::from_chars(p, end, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Beyond the float range: infinity or zero with the text's sign, as a C scan gives.
        double wide = 0.0;
        // The text is parsed a second time as a double only to learn which way it overflowed:
        // "1e40" gives +infinity, and "-1e-50" gives -0.0.
        std::from_chars(p, end, wide, std::chars_format::general);
        bool negative = *p == '-';
        value = std::fabs(wide) >= 1.0 ? HUGE_VALF : 0.0f;
        if (negative) value = -value;
        return true;
    }
    return result.ec == std::errc();
}

// Requires the "0x" prefix and reads at most eight hex digits after it; any characters after those
// are ignored.
bool parse_hex(const char* text, unsigned int& value) {
    if (text[0] != '0' || text[1] != 'x') return false;
    const char* p = text + 2;
    const char* end = p;
    while (end - p < 8 && std::isxdigit(static_cast<unsigned char>(*end))) ++end;
    // "0x" with no digit after it fails.
    if (end == p) return false;
    // Eight hex digits always fit an unsigned int, so this conversion cannot go out of range.
    std::from_chars(p, end, value, 16);
    return true;
}

// Reads at most two hex digits with no prefix, so "A" gives 10 and "ABC" gives 0xAB. A token that
// starts with a non-digit fails.
bool parse_hex_byte(const char* text, unsigned char& value) {
    const char* p = text;
    const char* end = p;
    while (end - p < 2 && std::isxdigit(static_cast<unsigned char>(*end))) ++end;
    if (end == p) return false;
    unsigned int v = 0;
    // Two digits are at most 255, so the narrowing below loses nothing.
    std::from_chars(p, end, v, 16);
    value = static_cast<unsigned char>(v);
    return true;
}

// Linear, case-insensitive search over all 256 names with their padding cut. It returns the lowest
// opcode whose name matches, or -1 for an empty name or no match.
int opcode_of_element_name(const char* name, size_t length) {
    if (length == 0) return -1;
    for (int opcode = 0; opcode < 256; ++opcode) {
        // Comparing lengths first ensures that a name which is only a prefix of a longer entry
        // never matches it.
        if (opcode_name_length(static_cast<unsigned char>(opcode)) != length) continue;
        const char* entry = TK_Opcode_Names[opcode];
        size_t i = 0;
        while (i < length && std::tolower(static_cast<unsigned char>(entry[i])) ==
                                 std::tolower(static_cast<unsigned char>(name[i])))
            ++i;
        if (i == length) return opcode;
    }
    return -1;
}

// Accepts "<tke_" in any case and takes the name up to the first '>' inside length, or to the end
// when there is none: "<TKE_Pause/>" gives "Pause" with a length of 5. A closing tag fails,
// because its second byte is '/'.
bool element_name_of_tag(const char* tag, size_t length, const char** name, size_t* name_length) {
    static const char prefix[] = "<tke_";
    if (length < 5) return false;
    for (int i = 0; i < 5; ++i)
        if (std::tolower(static_cast<unsigned char>(tag[i])) != prefix[i]) return false;
    const char* start = tag + 5;
    const char* stop = static_cast<const char*>(std::memchr(start, '>', length - 5));
    size_t n = stop ? static_cast<size_t>(stop - start) : length - 5;
    // Drops the '/' of the empty form "<TKE_name/>".
    if (n > 0 && start[n - 1] == '/') --n;
    *name = start;
    *name_length = n;
    return true;
}

}  // namespace hsx

// ---------------------------------------------------------------- text buffer

bool BBaseOpcodeHandler::ensure_text_buffer() {
    // Fresh and cloned handlers have no buffer until their first Reset; the header's
    // sub-records and nested records read and write before one.
    if (m_ascii_buffer) return true;
    // Allocation failure is reported as false rather than thrown; every caller turns false into a
    // toolkit error.
    m_ascii_buffer = new (std::nothrow) char[Text_Buffer_Size];
    if (!m_ascii_buffer) return false;
    m_ascii_size = Text_Buffer_Size;
    // A new buffer always holds an empty string, so readers may inspect it before anything has
    // been appended.
    m_ascii_buffer[0] = '\0';
    m_ascii_length = 0;
    return true;
}

bool BBaseOpcodeHandler::append_text_byte(char c) {
    if (!ensure_text_buffer()) return false;
    // One byte stays free for the terminator, so the buffer grows as soon as the text plus its
    // terminator would fill it.
    if (m_ascii_length + 1 >= m_ascii_size) {
        if (m_ascii_size >= Max_Text_Token) return false;
        char* grown = new (std::nothrow) char[m_ascii_size + Text_Buffer_Step];
        if (!grown) return false;
        // Only the text is copied; the terminator is rewritten just below.
        std::memcpy(grown, m_ascii_buffer, m_ascii_length);
        delete[] m_ascii_buffer;
        m_ascii_buffer = grown;
        m_ascii_size += Text_Buffer_Step;
    }
    m_ascii_buffer[m_ascii_length++] = c;
    // The buffer stays terminated after every append, so the text so far can be read as a C string
    // at any time.
    m_ascii_buffer[m_ascii_length] = '\0';
    return true;
}

// ---------------------------------------------------------------- writing

StreamStatus BBaseOpcodeHandler::WriteHSXOpcode(BStreamFileToolkit& tk, int object_count,
                                                bool closing, bool line_end) {
    // Builds the whole element line, for example "\t<TKE_Pause/>\r\n" at indent level 1, or
    // "</TKE_name>\r\n" for a closing line.
    std::string line;
    append_indent(line, tk.GetIndentLevel());
    line += closing ? "</TKE_" : "<TKE_";
    line.append(TK_Opcode_Names[m_opcode], opcode_name_length(m_opcode));
    if (closing) {
        line += ">\r\n";
    } else {
        line += is_empty_element(m_opcode) ? "/>" : ">";
        // Without line_end the opening tag ends right after its '>'; ReadElementOpcode reads only
        // up to that byte, so either form reads back.
        if (line_end) line += "\r\n";
    }
    // The whole line goes to the buffer in one piece: Pending means none of it went out.
    StreamStatus status = tk.GetByteBuffer().write_bytes(line.data(), static_cast<int>(line.size()));
    if (status != Ok) return status;
    // Objects are counted once per element, on its opening line only.
    if (!closing) tk.SetObjectCount(tk.GetObjectCount() + object_count);
    // Stage and progress are shared with the staged readers below; clearing them here makes the
    // handler's next staged read start from its first step.
    m_ascii_stage = 0;
    m_ascii_progress = 0;
    // Each written element line, opening or closing, counts as one opcode and is logged under the
    // new count.
    tk.SetOpcodeCount(tk.GetOpcodeCount() + 1);
    if (tk.GetLogging()) tk.LogOpcode(tk.GetOpcodeCount(), m_opcode);
    return Ok;
}

// A field sits one level deeper than its element and looks like "<tag> value </tag>" followed by
// CR LF. The value goes in as given, so callers add the quotes.
StreamStatus BBaseOpcodeHandler::write_field_line(BStreamFileToolkit& tk, const char* tag,
                                                  const char* value, size_t length) {
    std::string line;
    append_indent(line, tk.GetIndentLevel() + 1);
    line += '<';
    line += tag;
    line += "> ";
    line.append(value, length);
    line += " </";
    line += tag;
    line += ">\r\n";
    return tk.GetByteBuffer().write_bytes(line.data(), static_cast<int>(line.size()));
}

namespace {

// The quoted value of a list: items separated by single blanks, or the lone quote of an
// empty list.
template <typename T, typename Format>
std::string quoted_list(const T* values, int count, Format format) {
    // {1, 2, 3} becomes "1 2 3" in quotes: each item is followed by a blank, and the last blank is
    // turned into the closing quote. With no items the text is the single opening quote.
    std::string text("\"");
    char item[hsx::Number_Text_Size];
    for (int i = 0; i < count; ++i) {
        text.append(item, format(item, values[i]));
        text += ' ';
    }
    // An empty list keeps its lone quote, which is the one token read_tagged_items takes when
    // count is 0.
    if (count > 0) text.back() = '"';
    return text;
}

char* format_int_item(char* out, long long v) { return hsx::format_integer(out, v); }

}  // namespace

// A scalar is written as a one-item list, so it gives the same text as an array of one. Each value
// is widened to long long first, so an unsigned int of 4294967295 prints as that number and never
// as -1.
#define KESTRIN_HSX_INTEGER_WRITER(Type)                                                        \
    StreamStatus BBaseOpcodeHandler::WriteTaggedValue(BStreamFileToolkit& tk, const char* tag, \
                                                      Type value) {                            \
        return WriteTaggedValue(tk, tag, &value, 1);                                           \
    }                                                                                          \
    StreamStatus BBaseOpcodeHandler::WriteTaggedValue(BStreamFileToolkit& tk, const char* tag, \
                                                      const Type* values, int count) {         \
        if (count < 0 || (count > 0 && !values)) return tk.Error();                            \
        std::string text = quoted_list(values, count, [](char* out, Type v) {                  \
            return format_int_item(out, static_cast<long long>(v));                            \
        });                                                                                    \
        return write_field_line(tk, tag, text.data(), text.size());                            \
    }

// Five integer types get both a scalar and an array writer here; signed char has only the scalar
// writer below.
KESTRIN_HSX_INTEGER_WRITER(unsigned char)
KESTRIN_HSX_INTEGER_WRITER(short)
KESTRIN_HSX_INTEGER_WRITER(unsigned short)
KESTRIN_HSX_INTEGER_WRITER(int)
KESTRIN_HSX_INTEGER_WRITER(unsigned int)
#undef KESTRIN_HSX_INTEGER_WRITER

StreamStatus BBaseOpcodeHandler::WriteTaggedValue(BStreamFileToolkit& tk, const char* tag,
                                                  signed char value) {
    // A signed char is printed as a number, never as a character: -5 gives "-5" in quotes. The two
    // extra bytes of the buffer hold the quotes.
    char text[hsx::Number_Text_Size + 2];
    text[0] = '"';
    char* end = hsx::format_integer(text + 1, value);
    *end++ = '"';
    return write_field_line(tk, tag, text, static_cast<size_t>(end - text));
}

StreamStatus BBaseOpcodeHandler::WriteTaggedValue(BStreamFileToolkit& tk, const char* tag,
                                                  float value) {
    // A single float is "%f"; only float lists use "%.6g".
    char text[hsx::Number_Text_Size + 2];
    text[0] = '"';
    // For example, 2.5f gives "2.500000" between quotes.
    char* end = hsx::format_fixed(text + 1, value);
    *end++ = '"';
    return write_field_line(tk, tag, text, static_cast<size_t>(end - text));
}

// Float lists use the general form, so {0.5f, 2.0f} gives "0.5 2" in quotes.
StreamStatus BBaseOpcodeHandler::WriteTaggedValue(BStreamFileToolkit& tk, const char* tag,
                                                  const float* values, int count) {
    if (count < 0 || (count > 0 && !values)) return tk.Error();
    std::string text = quoted_list(values, count, hsx::format_general);
    return write_field_line(tk, tag, text.data(), text.size());
}

StreamStatus BBaseOpcodeHandler::WriteTaggedValue(BStreamFileToolkit& tk, const char* tag,
                                                  const char* text, int length) {
    if (length < 0 || (length > 0 && !text)) return tk.Error();
    std::string value("\"");
    // The bytes are copied raw between the quotes, with no escaping. The reader takes back exactly
    // length bytes, so the closing quote is found by count and not by search. A null text with
    // length 0 gives a pair of quotes.
    value.append(text ? text : "", static_cast<size_t>(length));
    value += '"';
    return write_field_line(tk, tag, value.data(), value.size());
}

StreamStatus BBaseOpcodeHandler::WriteTaggedHex(BStreamFileToolkit& tk, const char* tag,
                                                unsigned int value) {
    // One quote, ten characters of hex and one more quote make 12 bytes, which fits in 16.
    char text[16];
    text[0] = '"';
    char* end = hsx::format_hex(text + 1, value);
    *end++ = '"';
    return write_field_line(tk, tag, text, static_cast<size_t>(end - text));
}

// Each byte becomes a two-digit item, so {0x0A, 0xFF} gives "0A FF" in quotes.
StreamStatus BBaseOpcodeHandler::WriteTaggedHexBytes(BStreamFileToolkit& tk, const char* tag,
                                                     const unsigned char* bytes, int count) {
    if (count < 0 || (count > 0 && !bytes)) return tk.Error();
    std::string text = quoted_list(bytes, count, [](char* out, unsigned char b) {
        return hsx::format_hex_byte(out, b);
    });
    return write_field_line(tk, tag, text.data(), text.size());
}

// A bare tag on its own line at field depth, with no value; WriteCloseTag writes its matching
// closing line at the same depth.
StreamStatus BBaseOpcodeHandler::WriteOpenTag(BStreamFileToolkit& tk, const char* tag) {
    std::string line;
    append_indent(line, tk.GetIndentLevel() + 1);
    line += '<';
    line += tag;
    line += ">\r\n";
    return tk.GetByteBuffer().write_bytes(line.data(), static_cast<int>(line.size()));
}

StreamStatus BBaseOpcodeHandler::WriteCloseTag(BStreamFileToolkit& tk, const char* tag) {
    std::string line;
    append_indent(line, tk.GetIndentLevel() + 1);
    line += "</";
    line += tag;
    line += ">\r\n";
    return tk.GetByteBuffer().write_bytes(line.data(), static_cast<int>(line.size()));
}

// ---------------------------------------------------------------- reading

StreamStatus BBaseOpcodeHandler::SkipLayoutChars(BStreamFileToolkit& tk) {
    // Skips NUL, tab, CR and LF, but not the blank, which the token reader uses as a separator.
    StreamByteBuffer& buffer = tk.GetByteBuffer();
    for (;;) {
        unsigned char c;
        // Peeking leaves the first non-layout byte in the buffer. A Pending status from here keeps
        // the bytes already skipped consumed, so calling again simply continues.
        StreamStatus status = buffer.peek_byte(c);
        if (status != Ok) return status;
        if (c != '\0' && c != '\t' && c != '\n' && c != '\r') return Ok;
        if ((status = buffer.read_bytes(&c, 1)) != Ok) return status;
    }
}

// The token builds up in m_ascii_buffer across Pending returns, because m_ascii_length is cleared
// only once a separator arrives. The separator is consumed but never stored.
StreamStatus BBaseOpcodeHandler::ReadTextToken(BStreamFileToolkit& tk, int* length) {
    if (!ensure_text_buffer()) return tk.Error("memory allocation failed in ReadTextToken");
    StreamByteBuffer& buffer = tk.GetByteBuffer();
    for (;;) {
        unsigned char c;
        StreamStatus status = buffer.peek_byte(c);
        if (status != Ok) return status;
        if (c == '\r') {
            // A CR ends the token together with the byte after it; both are taken at once,
            // so a CR at the end of the input is read again with its partner.
            unsigned char pair[2];
            if ((status = buffer.read_bytes(pair, 2)) != Ok) return status;
            break;
        }
        if ((status = buffer.read_bytes(&c, 1)) != Ok) return status;
        // Only a blank or LF ends a token; a tab becomes part of it.
        if (c == ' ' || c == '\n') break;
        if (!append_text_byte(static_cast<char>(c))) return tk.Error("text token too long");
    }
    m_ascii_buffer[m_ascii_length] = '\0';
    if (length) *length = m_ascii_length;
    // The length is cleared for the next token, but the text stays in the buffer with its
    // terminator for the caller to use.
    m_ascii_length = 0;
    return Ok;
}

// Reads through the next LF, dropping every CR on the way. The LF is consumed and not stored.
StreamStatus BBaseOpcodeHandler::ReadTextLine(BStreamFileToolkit& tk, int* length) {
    if (!ensure_text_buffer()) return tk.Error("memory allocation failed in ReadTextLine");
    StreamByteBuffer& buffer = tk.GetByteBuffer();
    for (;;) {
        unsigned char c;
        StreamStatus status = buffer.read_bytes(&c, 1);
        if (status != Ok) return status;
        if (c == '\n') break;
        if (c == '\r') continue;
        if (!append_text_byte(static_cast<char>(c))) return tk.Error("text line too long");
    }
    m_ascii_buffer[m_ascii_length] = '\0';
    if (length) *length = m_ascii_length;
    m_ascii_length = 0;
    return Ok;
}

// Works in place: drops one leading '<' and cuts at the first '>', blank or '/', so "<Name/>"
// becomes "Name".
void BBaseOpcodeHandler::StripTagBrackets(char* text) {
    if (!text) return;
    if (text[0] == '<') std::memmove(text, text + 1, std::strlen(text));
    text[std::strcspn(text, "> /")] = '\0';
}

// Drops one leading quote and cuts at the next quote, which suits the tokens of a list: "\"1"
// gives "1", "3\"" gives "3", and a lone quote gives an empty string.
void BBaseOpcodeHandler::StripValueQuotes(char* text) {
    if (!text) return;
    if (text[0] == '"') std::memmove(text, text + 1, std::strlen(text));
    text[std::strcspn(text, "\"")] = '\0';
}

StreamStatus BBaseOpcodeHandler::read_expected_tag(BStreamFileToolkit& tk, const char* tag) {
    // A tag of several words ("Join Cutoff Angle") spans as many tokens: each is compared
    // with its word, m_ascii_progress counting the words done.
    const int words = tag_words(tag);
    std::string word;
    // The words are read as "<Join", "Cutoff", "Angle>". A Pending return keeps the words already
    // matched, so a retry resumes at the next word.
    while (m_ascii_progress < words) {
        StreamStatus status = ReadTextToken(tk);
        if (status != Ok) return status;
        char* token = m_ascii_buffer;
        // Only the first word may carry the '<'.
        if (m_ascii_progress == 0 && token[0] == '<') ++token;
        // Only the last word carries the '>' or '/>' that is cut off here.
        if (m_ascii_progress == words - 1) token[std::strcspn(token, ">/")] = '\0';
        tag_word(tag, m_ascii_progress, word);
        // A mismatch clears the progress, so the next call compares from the first word again.
        if (word != token) {
            m_ascii_progress = 0;
            std::string message = "expected ";
            message += tag;
            message += " not found";
            return tk.Error(message.c_str());
        }
        ++m_ascii_progress;
    }
    // Progress is cleared on success, so the caller can reuse it to count items.
    m_ascii_progress = 0;
    return Ok;
}

// A resumable sequence over m_ascii_stage: 0 skips layout, 1 matches the opening tag, 2 reads the
// items and 3 takes the closing tag. A non-Ok return leaves the stage in place, so the next call
// with the same arguments resumes there. "\t<Count> \"3\" </Count>\r\n" yields the tokens
// "<Count>", "\"3\"" and "</Count>".
StreamStatus BBaseOpcodeHandler::read_tagged_items(BStreamFileToolkit& tk, const char* tag,
                                                   void* destination, int count,
                                                   TextItemParser parse) {
    if (count < 0 || (count > 0 && !destination)) return tk.Error();
    StreamStatus status;
    switch (m_ascii_stage) {
        case 0:
            if ((status = SkipLayoutChars(tk)) != Ok) return status;
            m_ascii_progress = 0;
            ++m_ascii_stage;
            [[fallthrough]];
        case 1:
            if ((status = read_expected_tag(tk, tag)) != Ok) return status;
            ++m_ascii_stage;
            [[fallthrough]];
        case 2:
            if (count == 0) {
                // An empty list is written as one lone quote between the tags.
                if ((status = ReadTextToken(tk)) != Ok) return status;
            }
            while (m_ascii_progress < count) {
                if ((status = ReadTextToken(tk)) != Ok) return status;
                StripValueQuotes(m_ascii_buffer);
                // A bad item fails the field at once, and the stage is left where it was.
                if (!parse(m_ascii_buffer, destination, m_ascii_progress)) return tk.Error();
                ++m_ascii_progress;
            }
            m_ascii_progress = 0;
            ++m_ascii_stage;
            [[fallthrough]];
        case 3: {
            // The closing tag is taken, not compared.
            const int words = tag_words(tag);
            while (m_ascii_progress < words) {
                if ((status = ReadTextToken(tk)) != Ok) return status;
                ++m_ascii_progress;
            }
            // Both fields are cleared, so the handler's next staged read starts fresh.
            m_ascii_stage = 0;
            m_ascii_progress = 0;
            return Ok;
        }
        default:
            return tk.Error();
    }
}

// Every value goes through store_integer and wraps to the width of the type. An array of count 0
// expects the lone quote of an empty list.
#define KESTRIN_HSX_INTEGER_READER(Type)                                                          \
    StreamStatus BBaseOpcodeHandler::ReadTaggedValue(BStreamFileToolkit& tk, const char* tag,    \
                                                     Type& value) {                              \
        return read_tagged_items(tk, tag, &value, 1, store_integer<Type>);                       \
    }                                                                                            \
    StreamStatus BBaseOpcodeHandler::ReadTaggedValue(BStreamFileToolkit& tk, const char* tag,    \
                                                     Type* values, int count) {                  \
        return read_tagged_items(tk, tag, values, count, store_integer<Type>);                   \
    }

KESTRIN_HSX_INTEGER_READER(int)
KESTRIN_HSX_INTEGER_READER(unsigned int)
KESTRIN_HSX_INTEGER_READER(unsigned char)
KESTRIN_HSX_INTEGER_READER(short)
KESTRIN_HSX_INTEGER_READER(unsigned short)
#undef KESTRIN_HSX_INTEGER_READER

StreamStatus BBaseOpcodeHandler::ReadTaggedValue(BStreamFileToolkit& tk, const char* tag,
                                                 signed char& value) {
    // The signed char form reads a decimal number, matching its writer.
    return read_tagged_items(tk, tag, &value, 1, store_integer<signed char>);
}

StreamStatus BBaseOpcodeHandler::ReadTaggedValue(BStreamFileToolkit& tk, const char* tag,
                                                 float& value) {
    // parse_float takes both the "%f" text of a single float and the "%g" text of a list, so
    // either reads back.
    return read_tagged_items(tk, tag, &value, 1, store_float);
}

StreamStatus BBaseOpcodeHandler::ReadTaggedValue(BStreamFileToolkit& tk, const char* tag,
                                                 float* values, int count) {
    return read_tagged_items(tk, tag, values, count, store_float);
}

// Each hex reader needs "0x" plus up to eight digits and keeps the low bits of its target:
// "0x00012345" read into an unsigned short stores 0x2345.
StreamStatus BBaseOpcodeHandler::ReadTaggedHex(BStreamFileToolkit& tk, const char* tag,
                                               unsigned char& value) {
    return read_tagged_items(tk, tag, &value, 1, store_hex<unsigned char>);
}
StreamStatus BBaseOpcodeHandler::ReadTaggedHex(BStreamFileToolkit& tk, const char* tag, char& value) {
    return read_tagged_items(tk, tag, &value, 1, store_hex<char>);
}
StreamStatus BBaseOpcodeHandler::ReadTaggedHex(BStreamFileToolkit& tk, const char* tag,
                                               unsigned short& value) {
    return read_tagged_items(tk, tag, &value, 1, store_hex<unsigned short>);
}
StreamStatus BBaseOpcodeHandler::ReadTaggedHex(BStreamFileToolkit& tk, const char* tag, short& value) {
    return read_tagged_items(tk, tag, &value, 1, store_hex<short>);
}
StreamStatus BBaseOpcodeHandler::ReadTaggedHex(BStreamFileToolkit& tk, const char* tag, int& value) {
    return read_tagged_items(tk, tag, &value, 1, store_hex<int>);
}
StreamStatus BBaseOpcodeHandler::ReadTaggedHex(BStreamFileToolkit& tk, const char* tag,
                                               unsigned int& value) {
    return read_tagged_items(tk, tag, &value, 1, store_hex<unsigned int>);
}

// The bytes are prefix-free two-digit items, as WriteTaggedHexBytes writes them.
StreamStatus BBaseOpcodeHandler::ReadTaggedHexBytes(BStreamFileToolkit& tk, const char* tag,
                                                    unsigned char* bytes, int count) {
    return read_tagged_items(tk, tag, bytes, count, store_hex_byte);
}

// Reads count bare tokens with no tags around them, skipping layout before each one. For example
// "\"1", "0x10" and "3\"" give 1, 16 and 3.
StreamStatus BBaseOpcodeHandler::ReadTaggedIntList(BStreamFileToolkit& tk, int* values, int count) {
    if (count < 0 || (count > 0 && !values)) return tk.Error();
    StreamStatus status;
    // m_ascii_stage: 0 before an item's layout, 1 before its token; bit 8 remembers a bad item.
    while (m_ascii_progress < count) {
        // The layout before an item is skipped only once, even when its token read comes back
        // Pending and is resumed.
        if ((m_ascii_stage & 0xFF) == 0) {
            if ((status = SkipLayoutChars(tk)) != Ok) return status;
            m_ascii_stage = (m_ascii_stage & 0x100) | 1;
        }
        if ((status = ReadTextToken(tk)) != Ok) return status;
        StripValueQuotes(m_ascii_buffer);
        // A bad value fails the list, but the remaining values are still read.
        if (!store_bare_integer(m_ascii_buffer, values, m_ascii_progress)) m_ascii_stage |= 0x100;
        // Clears the per-item step back to 0 for the next item and keeps the bad-item bit.
        m_ascii_stage &= 0x100;
        ++m_ascii_progress;
    }
    const bool bad = (m_ascii_stage & 0x100) != 0;
    m_ascii_stage = 0;
    m_ascii_progress = 0;
    // The error comes only after every item has been consumed, so the stream is left past the list
    // either way.
    return bad ? tk.Error() : Ok;
}

// A resumable sequence over m_ascii_stage: layout, opening tag, opening quote, exactly length raw
// bytes, the closing quote and blank, and then the closing tag. With length 0 the text is two
// quotes.
StreamStatus BBaseOpcodeHandler::ReadTaggedValue(BStreamFileToolkit& tk, const char* tag,
                                                 char* text, int length) {
    if (length < 0 || (length > 0 && !text)) return tk.Error();
    StreamByteBuffer& buffer = tk.GetByteBuffer();
    StreamStatus status;
    switch (m_ascii_stage) {
        case 0:
            if ((status = SkipLayoutChars(tk)) != Ok) return status;
            m_ascii_progress = 0;
            ++m_ascii_stage;
            [[fallthrough]];
        case 1:
            if ((status = read_expected_tag(tk, tag)) != Ok) return status;
            ++m_ascii_stage;
            [[fallthrough]];
        case 2: {
            // The blank after "<tag>" ended the tag token, so the next byte is the opening quote.
            unsigned char quote;  // the opening quote, not checked
            if ((status = buffer.read_bytes(&quote, 1)) != Ok) return status;
            m_ascii_progress = 0;
            ++m_ascii_stage;
        }
            [[fallthrough]];
        case 3:
            // The text is raw bytes: take whatever is there, in as large pieces as arrived.
            while (m_ascii_progress < length) {
                // n never exceeds the bytes still wanted, so a piece never runs into the closing
                // quote.
                int available = buffer.pending() + buffer.room();
                int want = length - m_ascii_progress;
                int n = available < want ? available : want;
                if (n <= 0) n = 1;  // asks for more input
                if ((status = buffer.read_bytes(text + m_ascii_progress, n)) != Ok) return status;
                m_ascii_progress += n;
            }
            m_ascii_progress = 0;
            ++m_ascii_stage;
            [[fallthrough]];
        case 4: {
            unsigned char two[2];
            if ((status = buffer.read_bytes(two, 2)) != Ok) return status;
            // write_field_line puts a blank after the value, so the closing quote and that blank
            // are checked together.
            if (two[0] != '"' || two[1] != ' ') return tk.Error("expected \"  not found");
            ++m_ascii_stage;
        }
            [[fallthrough]];
        case 5: {
            if ((status = ReadTextToken(tk)) != Ok) return status;
            char* token = m_ascii_buffer;
            if (token[0] == '<') ++token;
            // "</Name>" becomes "/Name", and the comparison below skips the '/'. The closing tag
            // must therefore arrive as one token.
            token[std::strcspn(token, ">")] = '\0';
            // What follows the '/' of the closing tag must be the tag.
            if (token[0] == '\0' || std::strcmp(token + 1, tag) != 0) {
                std::string message = "expected ";
                message += tag;
                message += " not found";
                return tk.Error(message.c_str());
            }
            // Stage and progress are cleared only once the whole field has been read.
            m_ascii_stage = 0;
            m_ascii_progress = 0;
            return Ok;
        }
        default:
            return tk.Error();
    }
}

// Reads byte by byte up to the first '>' rather than by token, so an opening tag written without a
// line end is read exactly and nothing after it is taken.
StreamStatus BBaseOpcodeHandler::ReadElementOpcode(BStreamFileToolkit& tk, int& opcode) {
    StreamStatus status;
    switch (m_ascii_stage) {
        case 0:
            if ((status = SkipLayoutChars(tk)) != Ok) return status;
            if (!ensure_text_buffer()) return tk.Error("memory allocation failed in ReadElementOpcode");
            // The length counts the bytes of the tag gathered so far and survives Pending returns
            // between bytes.
            m_ascii_length = 0;
            ++m_ascii_stage;
            [[fallthrough]];
        case 1:
            while (m_ascii_length == 0 || m_ascii_buffer[m_ascii_length - 1] != '>') {
                // A run of 1024 bytes with no '>' is not taken as a tag; the state is cleared and
                // the read fails.
                if (m_ascii_length >= 1024) {
                    m_ascii_stage = 0;
                    m_ascii_length = 0;
                    return tk.Error(" error, expected <OPCODE\n");
                }
                unsigned char c;
                if ((status = tk.GetByteBuffer().read_bytes(&c, 1)) != Ok) return status;
                if (!append_text_byte(static_cast<char>(c))) return tk.Error();
            }
            {
                const char* name;
                size_t name_length;
                int found = -1;
                // A closing tag, a name without the "<tke_" prefix or an unknown name all leave
                // found at -1.
                if (hsx::element_name_of_tag(m_ascii_buffer, (size_t)m_ascii_length, &name, &name_length))
                    found = hsx::opcode_of_element_name(name, name_length);
                // The state is cleared before the result is checked, so both success and a failed
                // match leave the next call starting at stage 0.
                m_ascii_stage = 0;
                m_ascii_length = 0;
                if (found < 0) return tk.Error(" error, expected <OPCODE\n");
                opcode = found;
            }
            return Ok;
        default:
            return tk.Error();
    }
}
