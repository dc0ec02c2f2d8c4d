/*
 * Reads and writes three definition records: embedded font data, named glyph definitions and named
 * line styles. Each Read and Write switches on m_stage and falls through one field after another.
 * On a non-Ok status it returns with m_stage still on the unfinished field, so the next call
 * resumes there; -1 marks a finished record. Writes check every length before the opcode goes out,
 * so a refused record leaves no partial bytes. Some writes emit nothing for older target versions.
 * Each class owns its buffers, frees them in its destructor and replaces them through its Set
 * methods.
 */
#include "dwf/mirrax/FontRecords.h"

#include <cstring>
#include <new>

#include "dwf/mirrax/ArrayReading.h"
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/RecordSupport.h"

namespace {

// Short name for the status every stage compares against.
constexpr StreamStatus Ok = StreamStatus::Ok;

using tk_record::read_growing;
using tk_record::write_batches;

}  // namespace

// ---------------------------------------------------------------------------------------
// TK_Font

TK_Font::TK_Font() : BBaseOpcodeHandler(TKE_Font) {}

TK_Font::~TK_Font() {
    delete[] Name;
    delete[] LookUp;
    delete[] Bytes;
}

// Type and Length are not touched here; the base Reset runs last.
void TK_Font::Reset() {
    delete[] Bytes;
    Bytes = nullptr;
    m_bytes_held = 0;
    tk_record::release_text(Name_Length, Name);
    tk_record::release_text(LookUp_Length, LookUp);
    Encoding = 0;
    BBaseOpcodeHandler::Reset();
}

bool TK_Font::SetName(const char* name) {
    return tk_record::copy_text(Name_Length, Name, name, 0x7FFFFFFF);
}
bool TK_Font::SetNameLength(int length) { return tk_record::replace_text(Name_Length, Name, length); }
bool TK_Font::SetLookup(const char* lookup) {
    return tk_record::copy_text(LookUp_Length, LookUp, lookup, 0x7FFFFFFF);
}
bool TK_Font::SetLookupLength(int length) {
    return tk_record::replace_text(LookUp_Length, LookUp, length);
}

// Negative sizes are refused, and size 0 leaves Bytes null. The new buffer is zero-filled, so
// without bytes it holds zeros. The old buffer is freed only after the new one exists, so a failed
// allocation keeps the previous data. m_bytes_held is what Write checks Length against.
bool TK_Font::SetBytes(int size, const unsigned char* bytes) {
    if (size < 0) return false;
    unsigned char* data = size ? new (std::nothrow) unsigned char[(size_t)size]() : nullptr;
    if (size && !data) return false;
    if (bytes && size) std::memcpy(data, bytes, (size_t)size);
    delete[] Bytes;
    Bytes = data;
    m_bytes_held = size;
    return true;
}

// The new handler is allocated with nothrow, so clone_into may be handed null.
TK_Status TK_Font::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return tk_record::clone_into(tk, handler, new (std::nothrow) TK_Font,
                                 "memory allocation inTK_Font::clone failed");
}

TK_Status TK_Font::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // When the font is skipped, m_stage stays 0 and Ok is returned with no bytes written.
            if (Encoding == 6) {
                // Older readers do not know this encoding, so the font is left out.
                if (tk.GetTargetVersion() < 1210) return Ok;
                raise_required_version(1210);
            }
            // Both lengths go out as single bytes, so anything over 255 would wrap and the reader
            // would lose its place.
            if (Name_Length > Max_Name_Length || LookUp_Length > Max_Name_Length)
                return tk.Error("TK_Font name or lookup too long");
            // The Length data bytes come from Bytes, so Length may not exceed what SetBytes or
            // Read stored. Example: after SetBytes(100), a Length of 120 is refused, while 100 or
            // less passes.
            if (Length < 0 || m_bytes_held < Length)
                return tk.Error("TK_Font data does not match its length");
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, Type)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if ((status = PutData(tk, (unsigned char)Name_Length)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            if ((status = PutData(tk, Name, Name_Length)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 4:
            if ((status = PutData(tk, Encoding)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 5:
            if ((status = PutData(tk, (unsigned char)LookUp_Length)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 6:
            // A zero lookup length is followed by no lookup bytes; Read mirrors this at stage 5.
            if (LookUp_Length && (status = PutData(tk, LookUp, LookUp_Length)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 7:
            if ((status = PutData(tk, Length)) != Ok) return status;
            // m_progress starts from 0 for the data step and is zeroed again when the record ends,
            // so the next record starts clean.
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 8:
            if ((status = write_batches(*this, tk, Bytes, m_progress, Length)) != Ok) return status;
            m_progress = 0;
            m_stage = -1;
            return Ok;
        // A call after the record finished, with m_stage at -1, lands here as an error.
        default:
            return tk.Error();
    }
}

// Fields come back in the order Write sends them; the one-byte lengths limit the name and the
// lookup to 255 bytes each.
TK_Status TK_Font::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = GetData(tk, Type)) != Ok) return status;
            // The type is checked as soon as its byte arrives, so no further bytes of an unknown
            // type are taken.
            if (Type != 0) return tk.Error("Unknown font type");
            m_stage++;
            [[fallthrough]];
        case 1: {
            unsigned char length = 0;
            if ((status = GetData(tk, length)) != Ok) return status;
            // SetNameLength provides the buffer that stage 2 fills with Name_Length bytes.
            if (!SetNameLength(length)) return tk.Error("memory allocation failed in TK_Font::Read");
            m_stage++;
        }
            [[fallthrough]];
        case 2:
            if ((status = GetData(tk, Name, Name_Length)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            if ((status = GetData(tk, Encoding)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 4: {
            unsigned char length = 0;
            if ((status = GetData(tk, length)) != Ok) return status;
            // A zero length allocates nothing. After Reset, LookUp_Length is already 0, so stage 5
            // reads no bytes.
            if (length && !SetLookupLength(length))
                return tk.Error("memory allocation failed in TK_Font::Read");
            m_stage++;
        }
            [[fallthrough]];
        case 5:
            if (LookUp_Length && (status = GetData(tk, LookUp, LookUp_Length)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 6: {
            int length = 0;
            if ((status = GetData(tk, length)) != Ok) return status;
            // The count is validated before anything is freed or assigned, so a rejected value
            // never reaches Length.
            if ((status = check_stream_count(tk, length, "bad Font data length")) != Ok)
                return status;
            // The data grows with the bytes that arrive.
            delete[] Bytes;
            Bytes = nullptr;
            m_bytes_held = 0;
            // Any data left from an earlier SetBytes has just been dropped, so the buffer will
            // hold only this record's bytes.
            Length = length;
            m_progress = 0;
            m_stage++;
        }
            [[fallthrough]];
        case 7:
            if ((status = read_growing(*this, tk, Bytes, m_bytes_held, m_progress, Length)) != Ok)
                return status;
            m_progress = 0;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// ---------------------------------------------------------------------------------------
// TK_Glyph_Definition

TK_Glyph_Definition::TK_Glyph_Definition() : BBaseOpcodeHandler(TKE_Glyph_Definition) {}

TK_Glyph_Definition::~TK_Glyph_Definition() {
    delete[] Name;
    delete[] Data;
}

// Name_Length goes to 0 but Name is not freed here; the destructor frees it. Data is freed at
// once.
void TK_Glyph_Definition::Reset() {
    Name_Length = 0;
    Size = 0;
    delete[] Data;
    Data = nullptr;
    BBaseOpcodeHandler::Reset();
}

bool TK_Glyph_Definition::SetName(const char* name) {
    return tk_record::copy_text(Name_Length, Name, name, 0x7FFFFFFF);
}
bool TK_Glyph_Definition::SetNameLength(int length) {
    return tk_record::replace_text(Name_Length, Name, length);
}

// Allocates size + 1 zeroed bytes, so even size 0 yields a one-byte buffer holding a zero, and
// Data is non-null after success. Example: SetDefinition(3, "abc") stores a, b, c and a zero. A
// failed allocation keeps the old definition.
bool TK_Glyph_Definition::SetDefinition(int size, const char* bytes) {
    if (size < 0) return false;
    char* data = new (std::nothrow) char[(size_t)size + 1]();
    if (!data) return false;
    if (bytes && size) std::memcpy(data, bytes, (size_t)size);
    delete[] Data;
    Data = data;
    Size = size;
    return true;
}

TK_Status TK_Glyph_Definition::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return tk_record::clone_into(tk, handler, new (std::nothrow) TK_Glyph_Definition,
                                 "memory allocation inTK_Glyph_Definition::clone failed");
}

TK_Status TK_Glyph_Definition::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // Below target 1160 the record is dropped with Ok and m_stage stays 0.
            if (tk.GetTargetVersion() < 1160) return Ok;
            raise_required_version(1160);
            // Size goes out as an unsigned short, so it must lie in 0 to 65,535. A positive Size
            // needs Data to copy from.
            if (Name_Length > Max_Name_Length || Size > Max_Size || Size < 0 || (Size && !Data))
                return tk.Error("TK_Glyph_Definition name or definition too long");
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, (unsigned char)Name_Length)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if ((status = PutData(tk, Name, Name_Length)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            if ((status = PutData(tk, (unsigned short)Size)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 4:
            // Only Size bytes go out; the zero SetDefinition adds after them is not written.
            if ((status = PutData(tk, Data, Size)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Glyph_Definition::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0: {
            unsigned char length = 0;
            // The name length is one byte, so a name read here is at most 255 bytes.
            if ((status = GetData(tk, length)) != Ok) return status;
            if (!SetNameLength(length))
                return tk.Error("memory allocation failed in TK_Glyph_Definition::Read");
            m_stage++;
        }
            [[fallthrough]];
        case 1:
            if ((status = GetData(tk, Name, Name_Length)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2: {
            unsigned short size = 0;
            if ((status = GetData(tk, size)) != Ok) return status;
            // At most 64 KB, the most a 16-bit size can announce.
            if (!SetDefinition(size))
                return tk.Error("memory allocation failed in TK_Glyph_Definition::Read");
            m_stage++;
        }
            [[fallthrough]];
        case 3:
            // GetData fills the first Size bytes of the Size + 1 buffer, leaving the final zero in
            // place.
            if ((status = GetData(tk, Data, Size)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// ---------------------------------------------------------------------------------------
// TK_Line_Style

TK_Line_Style::TK_Line_Style() : BBaseOpcodeHandler(TKE_Line_Style) {}

TK_Line_Style::~TK_Line_Style() {
    delete[] Name;
    delete[] Definition;
}

// Only the lengths go to 0, so the getters return empty text. Name and Definition stay allocated
// until the destructor frees them.
void TK_Line_Style::Reset() {
    Name_Length = 0;
    Definition_Length = 0;
    BBaseOpcodeHandler::Reset();
}

bool TK_Line_Style::SetName(const char* name) {
    return tk_record::copy_text(Name_Length, Name, name, 0x7FFFFFFF);
}
bool TK_Line_Style::SetNameLength(int length) {
    return tk_record::replace_text(Name_Length, Name, length);
}
bool TK_Line_Style::SetDefinition(const char* definition) {
    return tk_record::copy_text(Definition_Length, Definition, definition, 0x7FFFFFFF);
}
bool TK_Line_Style::SetDefinitionLength(int length) {
    return tk_record::replace_text(Definition_Length, Definition, length);
}

TK_Status TK_Line_Style::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return tk_record::clone_into(tk, handler, new (std::nothrow) TK_Line_Style,
                                 "memory allocation inTK_Line_Style::clone failed");
}

TK_Status TK_Line_Style::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // Below target 1160 the record is dropped with Ok and m_stage stays 0.
            if (tk.GetTargetVersion() < 1160) return Ok;
            raise_required_version(1160);
            // The name length is sent as one byte and the definition length as an unsigned short,
            // which gives the 255 and 65,535 bounds.
            if (Name_Length > Max_Name_Length || Definition_Length > Max_Definition_Length)
                return tk.Error("TK_Line_Style name or definition too long");
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, (unsigned char)Name_Length)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if ((status = PutData(tk, Name, Name_Length)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            if ((status = PutData(tk, (unsigned short)Definition_Length)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 4:
            if ((status = PutData(tk, Definition, Definition_Length)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Line_Style::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0: {
            unsigned char length = 0;
            if ((status = GetData(tk, length)) != Ok) return status;
            if (!SetNameLength(length))
                return tk.Error("memory allocation failed in TK_Line_Style::Read");
            m_stage++;
        }
            [[fallthrough]];
        case 1:
            if ((status = GetData(tk, Name, Name_Length)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2: {
            unsigned short length = 0;
            // The length takes two bytes, so a definition read here is at most 65,535 bytes.
            // SetDefinitionLength provides the buffer that stage 3 fills.
            if ((status = GetData(tk, length)) != Ok) return status;
            if (!SetDefinitionLength(length))
                return tk.Error("memory allocation failed in TK_Line_Style::Read");
            m_stage++;
        }
            [[fallthrough]];
        case 3:
            if ((status = GetData(tk, Definition, Definition_Length)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}
