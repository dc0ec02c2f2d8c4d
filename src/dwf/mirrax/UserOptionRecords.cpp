/*
 * Reads and writes the user-level records of the stream: a callback name, a conditions string, a
 * user-options string followed by up to two attached handlers, a 16-bit Unicode options string, a
 * table of index/value integer pairs and a single user value. Each Write and Read is a resumable
 * state machine on m_stage: a step advances m_stage only once its PutData or GetData returns Ok,
 * so a call that stops on a full or empty buffer can simply be repeated, and a finished record
 * leaves m_stage at -1. HSX mode sends every call to the WriteHSX or ReadHSX counterpart instead.
 * Writers emit the opcode through WriteOpcode, while no Read here consumes an opcode; readers test
 * each length with check_stream_count and mostly grow their buffers as data arrives. Writers
 * refuse, before the opcode goes out, what those readers would refuse.
 */
#include "dwf/mirrax/UserOptionRecords.h"

#include <cstring>
#include <new>

#include "dwf/mirrax/AttributeSupport.h"
#include "dwf/mirrax/ArrayReading.h"
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/RecordSupport.h"

namespace {

constexpr StreamStatus Ok = StreamStatus::Ok;

using tk_record::clone_into;
using tk_record::copy_text;
using tk_record::release_text;
using tk_record::replace_text;

// Longest text the length fields can carry.
constexpr size_t k_max_text = 0x7FFFFFFF;

// Texts a reader would refuse are refused by the writer too, before any byte goes out.
bool text_fits(int length, const void* text) {
    // Zero and negative lengths always pass, so each writer decides what they mean; a positive
    // length needs a non-null text no longer than TK_Max_Stream_Count.
    return length <= 0 || (text && static_cast<unsigned int>(length) <= TK_Max_Stream_Count);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TK_Callback

TK_Callback::TK_Callback() : BBaseOpcodeHandler(TKE_Callback) {}
TK_Callback::~TK_Callback() { delete[] String; }

void TK_Callback::Reset() {
    // Only the text is dropped here; the base Reset runs after it.
    release_text(Length, String);
    BBaseOpcodeHandler::Reset();
}

// The k_max_text cap follows the 31-bit limit, looser than the Max_Length test in Write, so a name
// accepted here can still fail at write time.
bool TK_Callback::SetCallback(const char* text) { return copy_text(Length, String, text, k_max_text); }
bool TK_Callback::SetCallbackLength(int length) { return replace_text(Length, String, length); }

TK_Status TK_Callback::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // An empty callback writes nothing, not even the opcode, and returns Ok with m_stage
            // still 0.
            if (Length <= 0) return Ok;
            // The length travels as a signed 16-bit value; a longer name would read back
            // as negative.
            if (Length > Max_Length || !String) return tk.Error("bad Callback length");
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            // Each stage is stepped past only after its data is accepted, so a repeated call after
            // a full buffer resends just the piece that failed.
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, static_cast<short>(Length))) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            // Exactly Length bytes go out, with no terminator; the length field tells the reader
            // where the text stops.
            if ((status = PutData(tk, String, Length)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Callback::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0: {
            short length = 0;
            if ((status = GetData(tk, length)) != Ok) return status;
            if ((status = check_stream_count(tk, length, "bad Callback length")) != Ok) return status;
            // Unlike Conditions and User Options, the text buffer is set up for the declared
            // length before any text arrives; the 16-bit field keeps that length at most 32767.
            if (!SetCallbackLength(length)) return tk.Error("memory allocation failure in TK_Callback::Read");
            m_stage++;
        }
            [[fallthrough]];
        case 1:
            // A zero length reads no text bytes and still completes the record.
            if (Length > 0)
                if ((status = GetData(tk, String, Length)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Callback::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    // new (std::nothrow) yields null instead of throwing when memory runs out, and that result
    // goes to clone_into along with the error message.
    return clone_into(tk, handler, new (std::nothrow) TK_Callback,
                      "memory allocation inTK_Callback::clone failed");
}

// ---------------------------------------------------------------------------------------
// TK_Conditions

TK_Conditions::TK_Conditions() : BBaseOpcodeHandler(TKE_Conditional) {}
TK_Conditions::~TK_Conditions() { delete[] String; }

void TK_Conditions::Reset() {
    release_text(Length, String);
    BBaseOpcodeHandler::Reset();
}

bool TK_Conditions::SetConditions(const char* text) { return copy_text(Length, String, text, k_max_text); }
bool TK_Conditions::SetConditionsLength(int length) { return replace_text(Length, String, length); }

TK_Status TK_Conditions::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // Targets older than 1150 silently drop the record: Ok comes back, nothing is written
            // and m_stage stays 0.
            if (tk.GetTargetVersion() < 1150) return Ok;
            if (Length < 0 || !text_fits(Length, String)) return tk.Error("bad Conditions length");
            // Marks the stream as needing version 1150 before the first byte of this record goes
            // out.
            raise_required_version(1150);
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            // Lengths up to 253 fit in the byte itself, 254..65535 take 0xFE plus 16 bits, and
            // longer ones take 0xFF plus 32 bits. For example, 300 is written as 0xFE then 300,
            // and 70000 as 0xFF then 70000.
            m_length_byte = Length <= 253 ? static_cast<unsigned char>(Length) : Length <= 65535 ? 0xFE : 0xFF;
            if ((status = PutData(tk, m_length_byte)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            // The marker is kept in m_length_byte, so a repeated call at this stage still knows
            // which width follows.
            if (m_length_byte == 0xFE) {
                if ((status = PutData(tk, static_cast<unsigned short>(Length))) != Ok) return status;
            } else if (m_length_byte == 0xFF) {
                if ((status = PutData(tk, Length)) != Ok) return status;
            }
            m_stage++;
            [[fallthrough]];
        case 3:
            // A zero length writes only the single length byte 0.
            if (Length > 0)
                if ((status = PutData(tk, String, Length)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Conditions::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // Keeping the byte in a member lets stage 1 resume without reading it again.
            if ((status = GetData(tk, m_length_byte)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1: {
            // A 64-bit length holds any 32-bit unsigned value, up to 4294967295, so it reaches
            // check_stream_count without turning negative.
            long long length = m_length_byte;
            if (m_length_byte == 0xFE) {
                unsigned short s = 0;
                if ((status = GetData(tk, s)) != Ok) return status;
                length = s;
            } else if (m_length_byte == 0xFF) {
                unsigned int u = 0;
                if ((status = GetData(tk, u)) != Ok) return status;
                length = u;
            }
            if ((status = check_stream_count(tk, length, "bad Conditions length")) != Ok) return status;
            // The text grows with the bytes that arrive, never to the length up front.
            release_text(Length, String);
            Length = static_cast<int>(length);
            m_text_held = 0;
            m_progress = 0;
            m_stage++;
        }
            [[fallthrough]];
        case 2:
            if ((status = tk_record::read_growing(*this, tk, String, m_text_held, m_progress,
                                                  Length, 1)) != Ok)
                return status;
            // Clearing m_progress lets the next record count its bytes from zero.
            m_progress = 0;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Conditions::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return clone_into(tk, handler, new (std::nothrow) TK_Conditions,
                      "memory allocation inTK_Conditions::clone failed");
}

// ---------------------------------------------------------------------------------------
// TK_User_Options

TK_User_Options::TK_User_Options() : BBaseOpcodeHandler(TKE_User_Options) {}
TK_User_Options::~TK_User_Options() { delete[] String; }

void TK_User_Options::Reset() {
    release_text(Length, String);
    // The attached handlers are reset and then only detached; this handler never deletes them,
    // here or in its destructor.
    if (Attached_First) Attached_First->Reset();
    if (Attached_Second) Attached_Second->Reset();
    Attached_First = Attached_Second = nullptr;
    BBaseOpcodeHandler::Reset();
}

bool TK_User_Options::SetOptions(const char* text) { return copy_text(Length, String, text, k_max_text); }
bool TK_User_Options::SetOptionsLength(int length) { return replace_text(Length, String, length); }

TK_Status TK_User_Options::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // A negative length passes this test and then writes no opcode or text, though the
            // attached handlers below are still written.
            if (!text_fits(Length, String)) return tk.Error("bad User Options length");
            if (Length > 0)
                if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if (Length > 0)
                if ((status = PutData(tk, static_cast<unsigned short>(Length <= 65534 ? Length : 0xFFFF))) != Ok)
                    return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if (Length >= 65535)
                if ((status = PutData(tk, Length)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            if (Length > 0)
                if ((status = PutData(tk, String, Length)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 4:
            // If an attached handler stops short, m_stage stays here, so the next call goes back
            // into that same handler, which keeps its own progress.
            if (Attached_First)
                if ((status = Attached_First->Write(tk)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 5:
            if (Attached_Second)
                if ((status = Attached_Second->Write(tk)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_User_Options::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0: {
            unsigned short s = 0;
            if ((status = GetData(tk, s)) != Ok) return status;
            Length = s;
            // 0xFFFF means a 32-bit length follows; any other value is the length itself, at most
            // 65534, so it skips the count check.
            m_stage = s == 0xFFFF ? 1 : 2;
            if (m_stage == 2) {
                // start_text takes its length by value, so passing Length itself is fine even
                // though the old text is released first.
                start_text(Length);
                // With m_stage now 2, the call goes straight to the text stage and skips the
                // 32-bit length.
                return Read(tk);
            }
        }
            [[fallthrough]];
        case 1: {
            unsigned int u = 0;
            if ((status = GetData(tk, u)) != Ok) return status;
            if ((status = check_stream_count(tk, u, "bad User Options length")) != Ok) return status;
            start_text(static_cast<int>(u));
            m_stage++;
        }
            [[fallthrough]];
        case 2:
            if ((status = tk_record::read_growing(*this, tk, String, m_text_held, m_progress,
                                                  Length, 1)) != Ok)
                return status;
            // Reset only after the whole text is in, so a partial read resumes at the byte where
            // it stopped.
            m_progress = 0;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// The text grows with the bytes that arrive, never to the length up front.
void TK_User_Options::start_text(int length) {
    // The buffer is freed and m_text_held cleared, so the first read at stage 2 starts from an
    // empty buffer.
    release_text(Length, String);
    Length = length;
    m_text_held = 0;
    m_progress = 0;
}

TK_Status TK_User_Options::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return clone_into(tk, handler, new (std::nothrow) TK_User_Options,
                      "memory allocation inTK_User_Options::clone failed");
}

// ---------------------------------------------------------------------------------------
// TK_Unicode_Options

TK_Unicode_Options::TK_Unicode_Options() : BBaseOpcodeHandler(TKE_Unicode_Options) {}
TK_Unicode_Options::~TK_Unicode_Options() { delete[] String; }

void TK_Unicode_Options::Reset() {
    release_text(Length, String);
    BBaseOpcodeHandler::Reset();
}

// The cap counts characters; Write refuses a text whose bytes, two per character, go over
// TK_Max_Stream_Count.
bool TK_Unicode_Options::SetOptions(const char16_t* text) { return copy_text(Length, String, text, k_max_text); }
bool TK_Unicode_Options::SetOptionsLength(int length) { return replace_text(Length, String, length); }

// The characters travel as 16-bit little-endian units.
TK_Status TK_Unicode_Options::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // Targets before version 905 drop the record without writing or reporting anything.
            if (tk.GetTargetVersion() < 905) return Ok;
            // The byte count is formed in 64 bits, so doubling even 0x7FFFFFFF (giving 4294967294)
            // cannot wrap before it is compared with the limit.
            if (Length > 0 && (!String || 2ull * static_cast<unsigned int>(Length) > TK_Max_Stream_Count))
                return tk.Error("bad Unicode Options length");
            if (Length > 0)
                if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if (Length > 0)
                if ((status = PutData(tk, static_cast<unsigned short>(Length <= 65534 ? Length : 0xFFFF))) != Ok)
                    return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if (Length >= 65535)
                if ((status = PutData(tk, Length)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            if (Length > 0)
                if ((status = PutData(tk, reinterpret_cast<const unsigned short*>(String), Length)) != Ok)
                    return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Unicode_Options::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0: {
            unsigned short s = 0;
            if ((status = GetData(tk, s)) != Ok) return status;
            // The short form is used directly and jumps to stage 2; only the 0xFFFF escape goes on
            // to read 32 bits.
            if (s != 0xFFFF) {
                start_text(s);
                m_stage = 2;
                return Read(tk);
            }
            m_stage++;
        }
            [[fallthrough]];
        case 1: {
            unsigned int u = 0;
            if ((status = GetData(tk, u)) != Ok) return status;
            // The limit applies to the bytes the characters take.
            if ((status = check_stream_count(tk, 2ll * u, "bad Unicode Options length")) != Ok) return status;
            start_text(static_cast<int>(u));
            m_stage++;
        }
            [[fallthrough]];
        case 2:
            // The characters grow with the bytes that arrive, a batch at a time.
            while (m_progress < Length || !String) {
                int n = Length - m_progress < tk_record::Read_Batch_Values ? Length - m_progress
                                                                            : tk_record::Read_Batch_Values;
                if (!String || m_progress + n > m_text_held) {
                    // The buffer doubles, but never below what this batch needs and never past
                    // Length. With batch size B and Length 3B, it holds B, then 2B, and then 3B
                    // instead of 4B.
                    long long room = 2LL * m_text_held;
                    if (room < m_progress + n) room = m_progress + n;
                    if (room > Length) room = Length;
                    if (!tk_record::grow_array(String, m_text_held, m_progress, room, 1))
                        return tk.Error("memory allocation failure in TK_Unicode_Options::Read");
                }
                // m_progress moves on only after a whole batch arrives, so a repeated call asks
                // for that same batch again.
                if (n > 0 && (status = GetData(tk, reinterpret_cast<unsigned short*>(String + m_progress),
                                               n)) != Ok)
                    return status;
                m_progress += n;
            }
            m_progress = 0;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

void TK_Unicode_Options::start_text(int length) {
    release_text(Length, String);
    Length = length;
    m_text_held = 0;
    m_progress = 0;
}

TK_Status TK_Unicode_Options::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return clone_into(tk, handler, new (std::nothrow) TK_Unicode_Options,
                      "memory allocation inTK_Unicode_Options::clone failed");
}

// ---------------------------------------------------------------------------------------
// TK_User_Index

TK_User_Index::TK_User_Index() : BBaseOpcodeHandler(TKE_User_Index) {}

TK_User_Index::~TK_User_Index() {
    delete[] Indices;
    delete[] Values;
}

void TK_User_Index::Reset() {
    delete[] Indices;
    delete[] Values;
    Indices = Values = nullptr;
    Count = 0;
    BBaseOpcodeHandler::Reset();
}

// Both arrays are replaced by zero-filled ones of count entries.
bool TK_User_Index::SetCount(int count) { return SetIndices(count, nullptr, nullptr); }

bool TK_User_Index::SetIndices(int count, const int* indices, const int* values) {
    if (count < 0) return false;
    // Each array holds count + 1 zeroed ints, so a count of 0 still gives non-null arrays. The
    // size_t cast keeps count + 1 from overflowing int.
    int* new_indices = new (std::nothrow) int[static_cast<size_t>(count) + 1]();
    int* new_values = new (std::nothrow) int[static_cast<size_t>(count) + 1]();
    // On either failure both new arrays are freed, and the old arrays and Count are left as they
    // were.
    if (!new_indices || !new_values) {
        delete[] new_indices;
        delete[] new_values;
        return false;
    }
    // Copied before the old arrays go, so the handler may be given its own arrays.
    if (count > 0 && indices) std::memcpy(new_indices, indices, sizeof(int) * static_cast<size_t>(count));
    if (count > 0 && values) std::memcpy(new_values, values, sizeof(int) * static_cast<size_t>(count));
    delete[] Indices;
    delete[] Values;
    Indices = new_indices;
    Values = new_values;
    Count = count;
    return true;
}

TK_Status TK_User_Index::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // Counts the reader would reject, and missing arrays behind a positive count, fail
            // before the opcode is written.
            if (Count < 0 || static_cast<unsigned int>(Count) > TK_Max_Stream_Count ||
                (Count > 0 && (!Indices || !Values)))
                return tk.Error("bad User Index count");
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, Count)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            // The layout is the count, then all indices in one call, then all values.
            if (Count > 0)
                if ((status = PutData(tk, Indices, Count)) != Ok) return status;
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 3:
            // Values go out one at a time, and m_progress records how many are done, so a repeated
            // call resumes at the next value.
            while (m_progress < Count) {
                if ((status = PutData(tk, Values[m_progress])) != Ok) return status;
                m_progress++;
            }
            m_progress = 0;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_User_Index::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0: {
            unsigned int count = 0;
            if ((status = GetData(tk, count)) != Ok) return status;
            // The count is read unsigned and must pass the check before it is stored as an int.
            if ((status = check_stream_count(tk, count, "bad User Index count")) != Ok) return status;
            // Both arrays grow with the entries that arrive, never to the count up front.
            delete[] Indices;
            delete[] Values;
            Indices = Values = nullptr;
            m_indices_held = m_values_held = 0;
            Count = static_cast<int>(count);
            m_progress = 0;
            m_stage++;
        }
            [[fallthrough]];
        case 1:
            if ((status = tk_record::read_growing(*this, tk, Indices, m_indices_held, m_progress,
                                                  Count, 1)) != Ok)
                return status;
            // m_progress is cleared between the two arrays, since each one counts its entries from
            // zero.
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 2:
            if ((status = tk_record::read_growing(*this, tk, Values, m_values_held, m_progress,
                                                  Count, 1)) != Ok)
                return status;
            m_progress = 0;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_User_Index::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return clone_into(tk, handler, new (std::nothrow) TK_User_Index,
                      "memory allocation inTK_User_Index::clone failed");
}

// ---------------------------------------------------------------------------------------
// TK_User_Value

TK_User_Value::TK_User_Value() : BBaseOpcodeHandler(TKE_User_Value) {}

TK_Status TK_User_Value::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            // The record is just the opcode and Value; stage 1 alone is repeated if Value does not
            // fit in the buffer.
            if ((status = PutData(tk, Value)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_User_Value::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // The reader takes only Value; a short buffer leaves m_stage at 0, so the next call
            // reads it again.
            if ((status = GetData(tk, Value)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_User_Value::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return clone_into(tk, handler, new (std::nothrow) TK_User_Value,
                      "memory allocation inTK_User_Value::clone failed");
}
