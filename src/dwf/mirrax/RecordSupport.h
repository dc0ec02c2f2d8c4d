#pragma once
// Small helpers shared by several record families (internal; not part of the public toolkit).
#include <cstring>
#include <new>

#include "dwf/mirrax/BOpcodeHandler.h"
#include "dwf/mirrax/BStreamFileToolkit.h"

namespace tk_record {

// Hands a freshly made handler copy to the caller; reports failure when it could not be made.
template <typename Handler>
inline StreamStatus clone_into(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler, Handler* made,
                               const char* failure) {
    *handler = made;
    if (!made) return tk.Error(failure);
    return StreamStatus::Ok;
}

// One transfer in either direction, so that a reader and its writer share one list of steps.
template <typename T>
inline StreamStatus io(BBaseOpcodeHandler& h, BStreamFileToolkit& tk, bool writing, T& value) {
    return writing ? h.PutData(tk, value) : h.GetData(tk, value);
}

// The same for a run of count values.
template <typename T>
inline StreamStatus io(BBaseOpcodeHandler& h, BStreamFileToolkit& tk, bool writing, T* values, int count) {
    return writing ? h.PutData(tk, values, count) : h.GetData(tk, values, count);
}

// A zero-filled buffer of length + 1 units (the terminator included), or null when out of
// memory or length is negative.
template <typename Char>
inline Char* new_text(long long length) {
    if (length < 0) return nullptr;
    Char* text = new (std::nothrow) Char[static_cast<size_t>(length) + 1];
    if (text) std::memset(text, 0, (static_cast<size_t>(length) + 1) * sizeof(Char));
    return text;
}

// Replaces a handler's text by a zeroed buffer of length units; on failure the old text
// and its length stay as they were.
template <typename Char>
inline bool replace_text(int& length_field, Char*& text, int length) {
    Char* buffer = new_text<Char>(length);
    if (!buffer) return false;
    delete[] text;
    text = buffer;
    length_field = length;
    return true;
}

// Replaces a handler's text by a zeroed buffer of length chars (negative counts as 0);
// the old text goes first, so when out of memory the text is left empty (null, length 0).
inline void reset_text(int& length_field, char*& text, int length) {
    if (length < 0) length = 0;
    delete[] text;
    text = new_text<char>(length);
    length_field = text ? length : 0;
}

// Replaces a handler's text by a copy of a zero-terminated text (null counts as empty);
// false, with the old text kept, when it is longer than max_length or out of memory. The
// copy is made before the old text is freed, so a handler may be given its own text.
template <typename Char>
inline bool copy_text(int& length_field, Char*& text, const Char* source, size_t max_length) {
    size_t length = 0;
    if (source)
        while (source[length]) ++length;
    if (length > max_length) return false;
    Char* buffer = new_text<Char>(static_cast<long long>(length));
    if (!buffer) return false;
    if (length) std::memcpy(buffer, source, length * sizeof(Char));
    delete[] text;
    text = buffer;
    length_field = static_cast<int>(length);
    return true;
}

// Frees a handler's text and leaves it empty.
template <typename Char>
inline void release_text(int& length_field, Char*& text) {
    delete[] text;
    text = nullptr;
    length_field = 0;
}

}  // namespace tk_record
