/*
 * Handles records whose body is an opaque payload: user-data blocks, XML bytes, and
 * length-prefixed text for URLs and external references. Each Read and Write is a resumable stage
 * machine in which m_stage marks the step reached and m_progress counts bytes moved within a batch
 * step. Any status other than Ok returns at once, so the next call resumes at the same stage. In
 * HSX mode each handler switches to its text-form methods. Setters build buffers through
 * replace_bytes, while readers grow theirs with read_growing as bytes arrive. An external
 * reference's Execute resolves its text against the current file's folder and queues the path with
 * the toolkit.
 */
#include "dwf/mirrax/PayloadRecords.h"

#include <cstring>
#include <new>
#include <string>

#include "dwf/mirrax/ArrayReading.h"
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/RecordSupport.h"

namespace {

constexpr StreamStatus Ok = StreamStatus::Ok;

using tk_record::read_growing;
using tk_record::write_batches;

// Replaces data with a zero-filled array of size elements, copying the first keep bytes of the old
// array and then, when source is given, all size elements from source over them. held becomes
// size. A negative size or a failed allocation returns false and leaves data and held unchanged. A
// size of 0 frees data and leaves it null.
template <typename T>
bool replace_bytes(T*& data, int& held, int size, int keep, const T* source) {
    if (size < 0) return false;
    T* bigger = size ? new (std::nothrow) T[(size_t)size]() : nullptr;
    if (size && !bigger) return false;
    // Keep is clamped so that shrinking copies only what fits: with keep 10 and size 4, only 4
    // bytes move.
    if (keep > size) keep = size;
    if (keep > 0 && data) std::memcpy(bigger, data, (size_t)keep);
    // A source overwrites the whole new array, so anything kept from the old one is lost.
    if (source && size) std::memcpy(bigger, source, (size_t)size);
    delete[] data;
    data = bigger;
    held = size;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TK_User_Data

TK_User_Data::TK_User_Data() : BBaseOpcodeHandler(TKE_Start_User_Data) {}

TK_User_Data::~TK_User_Data() { delete[] m_data; }

// Frees the block and zeroes size and capacity before the base state is reset.
void TK_User_Data::Reset() {
    delete[] m_data;
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    BBaseOpcodeHandler::Reset();
}

// Keep is 0, so the old content is dropped, and null bytes give a zero-filled block. m_size
// changes only on success.
bool TK_User_Data::SetUserData(int size, const unsigned char* bytes) {
    if (!replace_bytes(m_data, m_capacity, size, 0, bytes)) return false;
    m_size = size;
    return true;
}

// Reallocates to n bytes and keeps the first m_size of them (fewer if n is smaller).
bool TK_User_Data::set_buffer_size(int n) { return replace_bytes<unsigned char>(m_data, m_capacity, n, m_size, nullptr); }

// Grows only when the capacity is short and never shrinks. With capacity 100, Resize(40) sets size
// 40 and keeps capacity 100; a later Resize(120) reallocates to 120, keeping the first 40 bytes
// and zero-filling the rest.
bool TK_User_Data::Resize(int n) {
    if (n < 0) return false;
    if (m_capacity < n && !set_buffer_size(n)) return false;
    m_size = n;
    return true;
}

TK_Status TK_User_Data::Execute(BStreamFileToolkit&) { return Ok; }

TK_Status TK_User_Data::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return tk_record::clone_into(tk, handler, new (std::nothrow) TK_User_Data,
                                 "memory allocation inTK_User_Data::clone failed");
}

TK_Status TK_User_Data::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // The check runs before anything is written, so a handler whose block is smaller than
            // its size emits nothing.
            if (m_size < 0 || m_capacity < m_size)
                return tk.Error("TK_User_Data data does not match its size");
            // User data opens no object.
            if ((status = WriteOpcode(tk, 0)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, m_size)) != Ok) return status;
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 2:
            // write_batches advances m_progress, so a write cut short resumes mid-block on the
            // next call.
            if ((status = write_batches(*this, tk, m_data, m_progress, m_size)) != Ok) return status;
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 3:
            // Closes the record with the byte that Read checks in its last stage.
            if ((status = PutData(tk, (unsigned char)TKE_Stop_User_Data)) != Ok) return status;
            // Finished: another call lands in default and fails until the stage is reset.
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_User_Data::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0: {
            int size = 0;
            if ((status = GetData(tk, size)) != Ok) return status;
            // A size the stream check rejects fails here with "bad User Data size", before any
            // memory is touched.
            if ((status = check_stream_count(tk, size, "bad User Data size")) != Ok) return status;
            // The block grows with the bytes that arrive.
            delete[] m_data;
            m_data = nullptr;
            m_capacity = 0;
            m_size = size;
            m_progress = 0;
            m_stage++;
        }
            [[fallthrough]];
        case 1:
            if ((status = read_growing(*this, tk, m_data, m_capacity, m_progress, m_size)) != Ok)
                return status;
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 2: {
            unsigned char end = 0;
            if ((status = GetData(tk, end)) != Ok) return status;
            // Any other closing byte rejects the record.
            if (end != TKE_Stop_User_Data) return tk.Error();
            m_stage = -1;
            return Ok;
        }
        default:
            return tk.Error();
    }
}

// ---------------------------------------------------------------------------------------
// TK_XML

TK_XML::TK_XML() : BBaseOpcodeHandler(TKE_XML) {}

TK_XML::~TK_XML() { delete[] m_data; }

void TK_XML::Reset() {
    delete[] m_data;
    m_data = nullptr;
    m_held = 0;
    m_size = 0;
    BBaseOpcodeHandler::Reset();
}

bool TK_XML::SetXML(int size, const char* bytes) {
    if (!replace_bytes(m_data, m_held, size, 0, bytes)) return false;
    m_size = size;
    return true;
}

// Fails when n is negative or the total would pass the largest int. Otherwise it allocates exactly
// m_size + n bytes and keeps the old content. With m_size 10 and n 5, it builds a 15-byte array,
// keeps 10 bytes and copies the new 5 at offset 10; null bytes leave those 5 zero.
bool TK_XML::AppendXML(int n, const char* bytes) {
    if (n < 0 || (long long)m_size + n > 0x7FFFFFFF) return false;
    int old = m_size;
    if (!replace_bytes<char>(m_data, m_held, m_size + n, m_size, nullptr)) return false;
    if (bytes && n) std::memcpy(m_data + old, bytes, (size_t)n);
    m_size += n;
    return true;
}

TK_Status TK_XML::Execute(BStreamFileToolkit&) { return Ok; }

TK_Status TK_XML::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return tk_record::clone_into(tk, handler, new (std::nothrow) TK_XML,
                                 "memory allocation inTK_XML::clone failed");
}

TK_Status TK_XML::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // Below version 705 the record is skipped: it returns Ok with nothing written and the
            // stage still 0.
            if (tk.GetTargetVersion() < 705) return Ok;
            if (m_size < 0 || m_held < m_size) return tk.Error("TK_XML data does not match its size");
            if ((status = WriteOpcode(tk, 0)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, m_size)) != Ok) return status;
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 2:
            if ((status = write_batches(*this, tk, m_data, m_progress, m_size)) != Ok) return status;
            m_progress = 0;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// Reads the size, then the bytes; unlike user data there is no closing byte.
TK_Status TK_XML::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0: {
            int size = 0;
            if ((status = GetData(tk, size)) != Ok) return status;
            if ((status = check_stream_count(tk, size, "bad XML size")) != Ok) return status;
            delete[] m_data;
            m_data = nullptr;
            m_held = 0;
            m_size = size;
            m_progress = 0;
            m_stage++;
        }
            [[fallthrough]];
        case 1:
            if ((status = read_growing(*this, tk, m_data, m_held, m_progress, m_size)) != Ok)
                return status;
            m_progress = 0;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// ---------------------------------------------------------------------------------------
// TK_Length_Text_Record, TK_URL, TK_External_Reference

TK_Length_Text_Record::TK_Length_Text_Record(unsigned char opcode, const char* bad_length)
    : BBaseOpcodeHandler(opcode), m_bad_length(bad_length) {}

TK_Length_Text_Record::~TK_Length_Text_Record() { delete[] m_string; }

// Keeps the buffer and only empties the string, so its capacity is reused by the next record.
void TK_Length_Text_Record::Reset() {
    m_length = 0;
    if (m_string) m_string[0] = '\0';
    BBaseOpcodeHandler::Reset();
}

// Allocates a zero-filled buffer of the given capacity, up to the largest int. With keep set it
// copies the whole old capacity, so callers must only grow.
bool TK_Length_Text_Record::grow(long long capacity, bool keep) {
    if (capacity > 0x7FFFFFFF) return false;
    char* bigger = new (std::nothrow) char[(size_t)capacity]();
    if (!bigger) return false;
    if (keep && m_string) std::memcpy(bigger, m_string, (size_t)m_capacity);
    delete[] m_string;
    m_string = bigger;
    m_capacity = (int)capacity;
    return true;
}

// Takes the length by scanning for the terminator, so null text yields an empty string. The limit
// leaves room for the 16 spare bytes. With capacity 10, "hello" is moved in place and terminated
// at 5; text of 10 or more characters gets a new buffer of n + 16.
bool TK_Length_Text_Record::set_text(const char* text) {
    size_t n = 0;
    if (text)
        while (text[n]) ++n;
    if (n > 0x7FFFFFF0u) return false;
    if ((long long)n >= m_capacity) {
        // The copy comes first: text may be the handler's own.
        char* bigger = new (std::nothrow) char[n + 16]();
        if (!bigger) return false;
        if (n) std::memcpy(bigger, text, n);
        delete[] m_string;
        m_string = bigger;
        m_capacity = (int)n + 16;
    } else if (n) {
        // memmove, not memcpy, because text may overlap the handler's own buffer.
        std::memmove(m_string, text, n);
    }
    m_string[n] = '\0';
    m_length = (int)n;
    return true;
}

// Makes room for n characters plus the terminator; growing discards the old text (keep is false)
// and leaves zeros.
bool TK_Length_Text_Record::set_text_length(int n) {
    if (n < 0) return false;
    if (n >= m_capacity && !grow((long long)n + 16, false)) return false;
    m_length = n;
    m_string[n] = '\0';
    return true;
}

TK_Status TK_Length_Text_Record::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return write_text_form(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // Below version 805 nothing is written and Ok is returned.
            if (tk.GetTargetVersion() < 805) return Ok;
            // The capacity must exceed the length so the terminator fits; an empty string may have
            // no buffer at all.
            if (m_length < 0 || (m_length > 0 && m_capacity <= m_length)) return tk.Error();
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            // Lengths up to 253 go in this byte, 254 flags a following unsigned short and 255 a
            // following int. For example, 300 is written as 254 then 300 in 16 bits, and 70000 as
            // 255 then an int.
            m_length_byte = m_length <= 253 ? (unsigned char)m_length : m_length <= 65535 ? 254 : 255;
            if ((status = PutData(tk, m_length_byte)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if (m_length_byte == 254 && (status = PutData(tk, (unsigned short)m_length)) != Ok)
                return status;
            if (m_length_byte == 255 && (status = PutData(tk, m_length)) != Ok) return status;
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 3:
            if ((status = write_batches(*this, tk, m_string, m_progress, m_length)) != Ok)
                return status;
            m_progress = 0;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Length_Text_Record::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return read_text_form(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = GetData(tk, m_length_byte)) != Ok) return status;
            // Provisional: it holds only when the byte is below 254.
            m_length = m_length_byte;
            m_stage++;
            [[fallthrough]];
        case 1:
            // A 16-bit length cannot exceed 65535, so only the int form goes through the stream
            // count check.
            if (m_length_byte == 254) {
                unsigned short length = 0;
                if ((status = GetData(tk, length)) != Ok) return status;
                m_length = length;
            } else if (m_length_byte == 255) {
                int length = 0;
                if ((status = GetData(tk, length)) != Ok) return status;
                if ((status = check_stream_count(tk, length, m_bad_length)) != Ok) return status;
                m_length = length;
            }
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 2: {
            // The buffer grows with the text that arrives; its capacity counts the
            // terminator, which read_growing keeps as a spare byte.
            int room = m_capacity > 0 ? m_capacity - 1 : 0;
            // At the start of the text a buffer too small for it is discarded, so read_growing
            // starts afresh; a large enough one is reused.
            if (m_progress == 0 && room < m_length) {
                delete[] m_string;
                m_string = nullptr;
                room = 0;
            }
            status = read_growing(*this, tk, m_string, room, m_progress, m_length, 1);
            // The capacity is updated before the status check, so a partial read leaves it
            // matching the buffer that read_growing has grown.
            m_capacity = m_string ? room + 1 : 0;
            if (status != Ok) return status;
            // The terminator is written only once every character has arrived.
            m_string[m_length] = '\0';
            m_progress = 0;
            m_stage = -1;
            return Ok;
        }
        default:
            return tk.Error();
    }
}

TK_URL::TK_URL() : TK_Length_Text_Record(TKE_URL, "bad URL length") {}

TK_Status TK_URL::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return tk_record::clone_into(tk, handler, new (std::nothrow) TK_URL,
                                 "memory allocation inTK_URL::clone failed");
}

TK_External_Reference::TK_External_Reference()
    : TK_Length_Text_Record(TKE_External_Reference, "bad External Reference length") {}

TK_Status TK_External_Reference::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return tk_record::clone_into(tk, handler, new (std::nothrow) TK_External_Reference,
                                 "memory allocation inTK_External_Reference::clone failed");
}

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// True when text at position at begins with step and the next character is a separator. For
// "../a", step "." fails because text[1] is '.', while ".." succeeds because text[2] is '/', so
// the order of the tests below does not matter.
bool starts_with_step(const std::string& text, size_t at, const char* step) {
    size_t n = std::strlen(step);
    return text.compare(at, n, step) == 0 && at + n < text.size() && is_separator(text[at + n]);
}

}  // namespace

TK_Status TK_External_Reference::Execute(BStreamFileToolkit& tk) {
    const std::string reference(GetString(), (size_t)m_length);
    std::string path;
    // A colon anywhere or a leading '/' marks the reference as absolute, and it is used unchanged.
    if (reference.find(':') != std::string::npos || (!reference.empty() && reference[0] == '/')) {
        path = reference;
    } else {
        std::string base;
        bool cut = false;
        // With no current file name, or one without a separator, base is empty and cut stays
        // false, so leading "./" and "../" steps are kept in the path.
        if (const char* current = tk.GetCurrentFileName()) {
            base = current;
            size_t last = base.find_last_of("/\\");
            if (last != std::string::npos) {
                base.erase(last + 1);
                cut = true;
            } else {
                base.clear();
            }
        }
        size_t at = 0;
        // Consumes leading steps only. With current "models/sub/a.dwf" and "../tex/b.png", base
        // goes from "models/sub/" to "models/", and the path becomes "models/tex/b.png".
        while (cut) {
            if (starts_with_step(reference, at, ".")) {
                at += 2;
            } else if (starts_with_step(reference, at, "..")) {
                at += 3;
                // Up one folder: drop the final separator, then everything after the one
                // before it; with none left the base is empty.
                if (!base.empty()) {
                    base.pop_back();
                    size_t before = base.find_last_of("/\\");
                    // Once base is empty, further ".." steps are consumed with nothing to remove:
                    // base "sub/" with "../../x" gives "x".
                    if (before == std::string::npos)
                        base.clear();
                    else
                        base.erase(before + 1);
                }
            } else {
                break;
            }
        }
        path = base + reference.substr(at);
    }
    // The resolved path has a fixed limit; a longer one is not followed.
    if (path.size() >= (size_t)Max_Path) return tk.Error("external reference path too long");
    // Queues the path with the key of the innermost context, or -1 when the stack is empty.
    const ContextNode* top = tk.GetContextStack();
    tk.queue_external_reference(path.c_str(), top ? top->key : -1);
    return Ok;
}
