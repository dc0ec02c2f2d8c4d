/*
 * Implements the shared parts of every record handler. Typed GetData and PutData calls all go
 * through get_bytes and put_bytes to the toolkit's byte buffer, which holds values little-endian;
 * on a big-endian host the bytes of each value are reversed. The default Execute, Interpret and
 * clone report through tk.Error. The log text and the text form's scratch buffers live in the
 * handler and are emptied by Reset, not freed. parse_float_text and format_float_text read and
 * write numbers without the C locale. WriteOpcode begins each record's binary write and keeps the
 * toolkit's counts.
 */
#include "dwf/mirrax/BOpcodeHandler.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "dwf/mirrax/BStreamFileToolkit.h"

namespace {

// Hosts whose compiler does not define __BYTE_ORDER__ are taken as little-endian.
constexpr bool host_is_little_endian() {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return false;
#else
    return true;
#endif
}

// Reverses the bytes of each of count values of size bytes (stream order <-> host order).
void swap_values(unsigned char* data, int size, int count) {
    // Example: size 4, count 2 reverses bytes 0–3 and then 4–7; with size 1 the inner loop never
    // runs.
    for (int i = 0; i < count; ++i, data += size)
        for (int a = 0, b = size - 1; a < b; ++a, --b) {
            unsigned char t = data[a];
            data[a] = data[b];
            data[b] = t;
        }
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Only the low byte of opcode is kept.
BBaseOpcodeHandler::BBaseOpcodeHandler(int opcode) : m_opcode((unsigned char)opcode) {}

BBaseOpcodeHandler::~BBaseOpcodeHandler() {
    delete[] m_log_text;
    delete[] m_ascii_buffer;
}

void BBaseOpcodeHandler::serialize(int tag) {
    if (m_observer) m_observer->notify(this, tag);
}

StreamStatus BBaseOpcodeHandler::Execute(BStreamFileToolkit& tk) {
    // The last keys are cleared before the flag check, so even the Ok path leaves no stale keys.
    tk.clear_last_keys();
    // A missing Execute is an error only when read flag 0x1 is set; otherwise the record simply
    // counts as applied.
    if (tk.GetReadFlags(0x1) != 0) {
        char name[64], message[128];
        std::snprintf(message, sizeof message, "Execute function not implemented for opcode %s",
                      opcode_name(name, m_opcode));
        return tk.Error(message);
    }
    return StreamStatus::Ok;
}

StreamStatus BBaseOpcodeHandler::Interpret(BStreamFileToolkit& tk, int, const char*) {
    char name[64], message[128];
    std::snprintf(message, sizeof message,
                  "Interpret(string) function not implemented for opcode %s",
                  opcode_name(name, m_opcode));
    return tk.Error(message);
}

StreamStatus BBaseOpcodeHandler::Interpret(BStreamFileToolkit& tk, int, int) {
    char name[64], message[128];
    std::snprintf(message, sizeof message, "Interpret function not implemented for opcode %s",
                  opcode_name(name, m_opcode));
    return tk.Error(message);
}

void BBaseOpcodeHandler::Reset() {
    m_stage = 0;
    m_progress = 0;
    m_log_text_length = 0;
    if (m_log_text) m_log_text[0] = '\0';
    // Reset keeps the buffers it already has and only empties them; the scratch buffer is
    // allocated at most once.
    if (!m_ascii_buffer) {
        // Kept for the handler's lifetime; a failed allocation leaves the text form without
        // its scratch buffer, which its readers and writers check.
        m_ascii_buffer = new (std::nothrow) char[Text_Buffer_Size];
        m_ascii_size = m_ascii_buffer ? Text_Buffer_Size : 0;
    }
    if (m_ascii_buffer) m_ascii_buffer[0] = '\0';
    m_ascii_length = 0;
    m_ascii_stage = 0;
    m_ascii_progress = 0;
    m_text_list_stage = 0;
    // Swapping with an empty vector also gives back the memory, which clear would keep.
    std::vector<float>().swap(m_text_list_floats);
    std::vector<int>().swap(m_text_list_ints);
    m_byte = 0;
    m_unsigned_short = 0;
    m_int = 0;
    m_char = 0;
}

bool BBaseOpcodeHandler::match_instance(BStreamFileToolkit&, InstanceCandidate*) { return false; }

StreamStatus BBaseOpcodeHandler::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    // The output pointer is nulled first, so a caller that ignores the status gets no stale
    // handler.
    if (handler) *handler = nullptr;
    return tk.Error();
}

bool BBaseOpcodeHandler::needs_tag(BStreamFileToolkit& tk) const {
    return m_needs_tag || tk.GetWriteFlags(0x20) != 0;
}

void BBaseOpcodeHandler::remember_instance(BStreamFileToolkit& tk, int key, int variant,
                                           int count1, int count2, int count3) {
    tk.remember_instance(key, variant, this, count1, count2, count3);
}

void BBaseOpcodeHandler::set_log_text_length(int length) {
    if (length < 0) length = 0;
    // The buffer grows with 16 bytes to spare. Example: length 20 with nothing allocated gives 36
    // bytes. Length 36 grows it again, because the terminator needs byte 36. On a failed
    // allocation the length stays as it was.
    if (length >= m_log_text_allocated) {
        char* grown = new (std::nothrow) char[length + 16];
        if (!grown) return;  // the log line is a diagnostic; keep the old text
        if (m_log_text) std::memcpy(grown, m_log_text, m_log_text_length + 1);
        else grown[0] = '\0';
        delete[] m_log_text;
        m_log_text = grown;
        m_log_text_allocated = length + 16;
    }
    m_log_text_length = length;
    m_log_text[length] = '\0';
}

void BBaseOpcodeHandler::set_log_text(const char* text) {
    int length = text ? (int)std::strlen(text) : 0;
    int old_length = m_log_text_length;
    set_log_text_length(length);
    // The length did not move, so the allocation failed; the old text and length stay.
    if (m_log_text_length != length) {  // could not grow
        m_log_text_length = old_length;
        return;
    }
    if (length) std::memcpy(m_log_text, text, length);
}

void BBaseOpcodeHandler::log_string(BStreamFileToolkit& tk, const char* text) {
    if (text) set_log_text(text);
    // With null text, the text set earlier is logged again.
    if (tk.GetLogging() && m_log_text_length > 0) tk.write_log(m_log_text);
}

char* BBaseOpcodeHandler::opcode_name(char* buffer, int opcode) {
    opcode &= 0xFF;
    // Printable opcodes also show their character, for example 0x41 gives "0x41 (A)" before the
    // name. The output, terminator included, never passes 40 bytes.
    if (opcode >= 0x20 && opcode <= 0x7E)
        std::snprintf(buffer, 40, "0x%02X (%c)    %s", opcode, opcode, TK_Opcode_Names[opcode]);
    else
        std::snprintf(buffer, 40, "0x%02X        %s", opcode, TK_Opcode_Names[opcode]);
    return buffer;
}

float BBaseOpcodeHandler::parse_float_text(const char* text, const char** end) {
    if (end) *end = nullptr;
    if (!text) return 0.0f;
    const char* p = text;
    while (is_blank(*p)) ++p;
    // The compact copy drops the '+' and the blanks after 'e', which from_chars refuses.
    std::string compact;
    // A leading '+' is dropped and a '-' kept, because from_chars rejects a plus sign.
    if (*p == '+' || *p == '-') {
        if (*p == '-') compact += '-';
        ++p;
    }
    int digits = 0;
    while (std::isdigit((unsigned char)*p)) compact += *p++, ++digits;
    if (*p == '.') {
        compact += *p++;
        while (std::isdigit((unsigned char)*p)) compact += *p++, ++digits;
    }
    // With no digit, end stays null so the caller can tell that nothing was read; "." alone ends
    // here.
    if (digits == 0) return 0.0f;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        while (is_blank(*q)) ++q;
        std::string exponent = "e";
        if (*q == '+' || *q == '-') exponent += *q++;
        // The exponent is taken only when a digit follows. "2e" gives 2 and leaves end at the 'e'.
        if (std::isdigit((unsigned char)*q)) {
            while (std::isdigit((unsigned char)*q)) exponent += *q++;
            compact += exponent;
            p = q;
        }
    }
    // Example: " +1.5e 3" becomes "1.5e3", giving 1500, with end just past the '3'.
    if (end) *end = p;
    float value = 0.0f;
    const char* first = compact.c_str();
    const char* last = first + compact.size();
    auto result = std::from_chars(first, last, value);
    // Example: "1e50" gives HUGE_VALF and "-1e-50" gives -0.
    if (result.ec == std::errc::result_out_of_range) {
        // Too large gives the largest magnitude, too small gives 0, like strtof.
        size_t e = compact.find('e');
        bool tiny = e != std::string::npos && compact[e + 1] == '-';
        bool negative = compact[0] == '-';
        value = tiny ? 0.0f : HUGE_VALF;
        if (negative) value = -value;
    }
    return value;
}

char* BBaseOpcodeHandler::format_float_text(char* buffer, float value) {
    char* out = buffer;
    double v = value;
    // NaN and anything under 1e-38 in magnitude are written as "0"; anything above 1e38, infinity
    // included, is clamped to 1e38.
    if (std::isnan(v) || std::fabs(v) < 1e-38) {
        *out++ = '0';
        *out = '\0';
        return out;
    }
    if (v < 0) {
        *out++ = '-';
        v = -v;
    }
    if (v > 1e38) v = 1e38;
    // Six significant digits, rounded, as d.ddddde[+-]x; then laid out by magnitude.
    char sci[32];
    // Precision 5 in scientific form gives d.ddddde±xx, which rounds to six significant digits;
    // one byte is kept back for the terminator.
    auto result = std::to_chars(sci, sci + sizeof sci - 1, v, std::chars_format::scientific, 5);
    *result.ptr = '\0';
    char digits[7];
    // The lead digit and the five after the point are joined into six digits, skipping the '.'.
    digits[0] = sci[0];
    std::memcpy(digits + 1, sci + 2, 5);
    digits[6] = '\0';
    int exponent = std::atoi(std::strchr(sci, 'e') + 1);
    int used = 6;
    while (used > 1 && digits[used - 1] == '0') --used;

    // Example: 1234567 gives "1.23457e+06" and is written "1.23457e+6". 0.001 gives exponent -3
    // and is written "1e-3".
    if (exponent >= 6 || exponent < -2) {
        *out++ = digits[0];
        if (used > 1) {
            *out++ = '.';
            for (int i = 1; i < used; ++i) *out++ = digits[i];
        }
        out += std::sprintf(out, "e%c%d", exponent < 0 ? '-' : '+',
                            exponent < 0 ? -exponent : exponent);
        return out;
    }
    if (exponent < 0) {
        *out++ = '0';
        *out++ = '.';
        // Example: 0.0125 has digits "125" and exponent -2; one zero follows "0.", giving
        // "0.0125".
        for (int i = exponent + 1; i < 0; ++i) *out++ = '0';
        for (int i = 0; i < used; ++i) *out++ = digits[i];
    } else {
        // Example: 1500 has used 2 and exponent 3, giving "1500" with no point. 3.25 gives "3",
        // then ".25".
        for (int i = 0; i <= exponent; ++i) *out++ = i < used ? digits[i] : '0';
        if (used > exponent + 1) {
            *out++ = '.';
            for (int i = exponent + 1; i < used; ++i) *out++ = digits[i];
        }
    }
    *out = '\0';
    return out;
}

bool BBaseOpcodeHandler::PrefixEqualIgnoringCase(const char* first, const char* second, int n) {
    for (int i = 0; i < n; ++i) {
        // The check stops where second ends, so "abcd" against "ab" with n 4 is true. A shorter
        // first fails on its terminator.
        if (second[i] == '\0') return true;
        if (std::tolower((unsigned char)first[i]) != std::tolower((unsigned char)second[i]))
            return false;
    }
    return true;
}

StreamStatus BBaseOpcodeHandler::check_stream_count(BStreamFileToolkit& tk, long long value,
                                                    const char* message,
                                                    unsigned long long limit) {
    // Example: with the default limit, 0x1000000 passes and 0x1000001 fails, as does any negative
    // value.
    if (value < 0 || (unsigned long long)value > limit) return tk.Error(message);
    return StreamStatus::Ok;
}

StreamStatus BBaseOpcodeHandler::text_form_unavailable(BStreamFileToolkit& tk) {
    return tk.Error("HSX text form not available");
}

StreamStatus BBaseOpcodeHandler::get_bytes(BStreamFileToolkit& tk, void* data, int size,
                                           int count) {
    // The bound keeps size * count inside an int. Example: size 4 with count 600000000 is refused.
    if (count < 0 || count > INT_MAX / size) return tk.Error();
    StreamStatus status = tk.GetByteBuffer().read_bytes(data, size * count);
    // Swapping runs only after the whole read succeeds, because a Pending read takes nothing.
    if (status == StreamStatus::Ok && size > 1 && !host_is_little_endian())
        swap_values(static_cast<unsigned char*>(data), size, count);
    return status;
}

StreamStatus BBaseOpcodeHandler::put_bytes(BStreamFileToolkit& tk, const void* data, int size,
                                           int count) {
    if (count < 0 || count > INT_MAX / size) return tk.Error();
    if (size == 1 || host_is_little_endian())
        return tk.GetByteBuffer().write_bytes(data, size * count);
    // On a big-endian host a private copy is swapped, so the caller's array stays in host order.
    std::string packed(static_cast<const char*>(data), (size_t)size * count);
    swap_values(reinterpret_cast<unsigned char*>(&packed[0]), size, count);
    return tk.GetByteBuffer().write_bytes(packed.data(), size * count);
}

StreamStatus BBaseOpcodeHandler::ReadByte(BStreamFileToolkit& tk, unsigned char& value) {
    return get_bytes(tk, &value, 1, 1);
}
StreamStatus BBaseOpcodeHandler::ReadShorts(BStreamFileToolkit& tk, short* values, int count) {
    return get_bytes(tk, values, 2, count);
}
StreamStatus BBaseOpcodeHandler::ReadWords(BStreamFileToolkit& tk, int* values, int count) {
    return get_bytes(tk, values, 4, count);
}
StreamStatus BBaseOpcodeHandler::ReadWords(BStreamFileToolkit& tk, float* values, int count) {
    return get_bytes(tk, values, 4, count);
}
StreamStatus BBaseOpcodeHandler::WriteShorts(BStreamFileToolkit& tk, const short* values,
                                             int count) {
    return put_bytes(tk, values, 2, count);
}
StreamStatus BBaseOpcodeHandler::WriteWords(BStreamFileToolkit& tk, const int* values, int count) {
    return put_bytes(tk, values, 4, count);
}
StreamStatus BBaseOpcodeHandler::WriteWords(BStreamFileToolkit& tk, const float* values,
                                            int count) {
    return put_bytes(tk, values, 4, count);
}

StreamStatus BBaseOpcodeHandler::GetData(BStreamFileToolkit& tk, char* v, int n) { return get_bytes(tk, v, 1, n); }
StreamStatus BBaseOpcodeHandler::GetData(BStreamFileToolkit& tk, unsigned char* v, int n) { return get_bytes(tk, v, 1, n); }
StreamStatus BBaseOpcodeHandler::GetData(BStreamFileToolkit& tk, short* v, int n) { return get_bytes(tk, v, 2, n); }
StreamStatus BBaseOpcodeHandler::GetData(BStreamFileToolkit& tk, unsigned short* v, int n) { return get_bytes(tk, v, 2, n); }
StreamStatus BBaseOpcodeHandler::GetData(BStreamFileToolkit& tk, int* v, int n) { return get_bytes(tk, v, 4, n); }
StreamStatus BBaseOpcodeHandler::GetData(BStreamFileToolkit& tk, unsigned int* v, int n) { return get_bytes(tk, v, 4, n); }
StreamStatus BBaseOpcodeHandler::GetData(BStreamFileToolkit& tk, float* v, int n) { return get_bytes(tk, v, 4, n); }

StreamStatus BBaseOpcodeHandler::PutData(BStreamFileToolkit& tk, const char* v, int n) { return put_bytes(tk, v, 1, n); }
StreamStatus BBaseOpcodeHandler::PutData(BStreamFileToolkit& tk, const unsigned char* v, int n) { return put_bytes(tk, v, 1, n); }
StreamStatus BBaseOpcodeHandler::PutData(BStreamFileToolkit& tk, const short* v, int n) { return put_bytes(tk, v, 2, n); }
StreamStatus BBaseOpcodeHandler::PutData(BStreamFileToolkit& tk, const unsigned short* v, int n) { return put_bytes(tk, v, 2, n); }
StreamStatus BBaseOpcodeHandler::PutData(BStreamFileToolkit& tk, const int* v, int n) { return put_bytes(tk, v, 4, n); }
StreamStatus BBaseOpcodeHandler::PutData(BStreamFileToolkit& tk, const unsigned int* v, int n) { return put_bytes(tk, v, 4, n); }
StreamStatus BBaseOpcodeHandler::PutData(BStreamFileToolkit& tk, const float* v, int n) { return put_bytes(tk, v, 4, n); }

StreamStatus BBaseOpcodeHandler::WriteOpcode(BStreamFileToolkit& tk, int adjustment) {
    // m_opcode is an unsigned char, so this writes the single opcode byte.
    StreamStatus status = PutData(tk, m_opcode);
    if (status != StreamStatus::Ok) return status;
    // The counts rise only once the byte is accepted, so a call repeated after Pending does not
    // count the opcode twice.
    tk.SetOpcodeCount(tk.GetOpcodeCount() + 1);
    tk.SetObjectCount(tk.GetObjectCount() + adjustment);
    if (tk.GetLogging()) tk.LogOpcode(tk.GetOpcodeCount(), m_opcode);
    return status;
}
