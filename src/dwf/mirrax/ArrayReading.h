#pragma once
// Reading arrays whose length the stream announces. The array grows with the values that
// actually arrive (a batch at a time, doubling), so a short hostile record cannot make a
// reader reserve or touch memory for a count it never delivers. Internal to the toolkit.
#include <cstring>
#include <new>

#include "dwf/mirrax/BOpcodeHandler.h"
#include "dwf/mirrax/BStreamFileToolkit.h"

namespace tk_record {

// Values one primitive call of a growing read takes at most.
constexpr int Read_Batch_Values = 4096;

// Replaces array (done values of it kept) by one of room + spare values, the rest zeroed;
// false when out of memory (the old array stays).
template <typename T>
inline bool grow_array(T*& array, int& capacity, int done, long long room, int spare) {
    T* bigger = new (std::nothrow) T[static_cast<size_t>(room) + static_cast<size_t>(spare)];
    if (!bigger) return false;
    if (done > 0) std::memcpy(bigger, array, sizeof(T) * static_cast<size_t>(done));
    std::memset(static_cast<void*>(bigger + done), 0,
                sizeof(T) * (static_cast<size_t>(room) + spare - static_cast<size_t>(done)));
    delete[] array;
    array = bigger;
    capacity = static_cast<int>(room);
    return true;
}

// Reads count values into array. array holds room for capacity values of which done are
// read; both persist across Pending (done is usually the handler's m_progress), and a
// caller starts a new array with array null (or reused), capacity 0 and done 0. spare
// zeroed values stay after the last one (terminators). One primitive call per batch, so
// a Pending resumes at the batch it stopped in. Out of memory reports through tk.Error.
template <typename T>
inline StreamStatus read_growing(BBaseOpcodeHandler& h, BStreamFileToolkit& tk, T*& array,
                                 int& capacity, int& done, long long count, int spare = 0) {
    if (count < 0 || done < 0 || done > count) return tk.Error();
    if (count == 0 && spare > 0 && !array) {
        if (!grow_array(array, capacity, 0, 0, spare)) return tk.Error("memory allocation failed");
    }
    while (done < count) {
        long long left = count - done;
        int n = left < Read_Batch_Values ? static_cast<int>(left) : Read_Batch_Values;
        if (!array || done + n > capacity) {
            long long room = 2LL * capacity;
            if (room < done + n) room = done + n;
            if (room > count) room = count;
            if (!grow_array(array, capacity, done, room, spare))
                return tk.Error("memory allocation failed");
        }
        StreamStatus status = h.GetData(tk, array + done, n);
        if (status != StreamStatus::Ok) return status;
        done += n;
    }
    return StreamStatus::Ok;
}

// Writes count values in batches, with the same resumption through done.
template <typename T>
inline StreamStatus write_batches(BBaseOpcodeHandler& h, BStreamFileToolkit& tk, const T* array,
                                  int& done, long long count) {
    while (done < count) {
        long long left = count - done;
        int n = left < Read_Batch_Values ? static_cast<int>(left) : Read_Batch_Values;
        StreamStatus status = h.PutData(tk, array + done, n);
        if (status != StreamStatus::Ok) return status;
        done += n;
    }
    return StreamStatus::Ok;
}

}  // namespace tk_record
