/*
 * Turns float tuples into fixed-width unsigned codes relative to a per-dimension box, and turns
 * the codes back into floats. The writers first compute or copy the box. They derive a scale of
 * (2^b - 1) / (max - min) for each dimension and round each value to a code. Codes are then stored
 * one byte each (b = 8, d = 3) or pushed through a 64-bit accumulator into 32-bit words, most
 * significant bit first. The readers reverse this with a step of (max - min) / (2^b - 1). Output
 * goes into a caller-owned workspace that reserve grows and that keeps its size between calls;
 * BitPackBuffer produces the same bit layout one code at a time, with a sticky status.
 */
#include "dwf/mirrax/shell/FloatQuantization.h"

#include <climits>
#include <limits>
#include <new>

#include "dwf/mirrax/BStreamFileToolkit.h"

namespace {

// Error text passed to the toolkit when a buffer here cannot be allocated or a needed size exceeds
// INT_MAX.
const char kOutOfMemory[] =
    "Out of memory.  Buffer allocation failed from function quantize_and_pack_floats.";

// Writes w as four bytes, least significant first, so the stream layout does not depend on the
// host's byte order.
inline void store_word(unsigned char* p, uint32_t w) {
    p[0] = static_cast<unsigned char>(w);
    p[1] = static_cast<unsigned char>(w >> 8);
    p[2] = static_cast<unsigned char>(w >> 16);
    p[3] = static_cast<unsigned char>(w >> 24);
}

// Inverse of store_word: assembles four little-endian bytes into one word.
inline uint32_t load_word(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Truncates toward zero into 0..max_code. Converting NaN or an out-of-range float to an
// integer directly is undefined, and an unclamped code would spill into its neighbours.
inline uint32_t to_code(float x, uint32_t max_code) {
    // The negated test sends NaN and everything below one to code 0; for values in [0, 1)
    // truncation would give 0 anyway.
    if (!(x >= 1.0f))
        return 0;
    // Example with max_code 255: 255.7 and infinity both give 255 instead of an undefined
    // conversion.
    if (x >= static_cast<float>(max_code))
        return max_code;
    return static_cast<uint32_t>(x);
}

// True when all 2d floats (d minima, then d maxima) compare equal to zero, negative zero included.
bool box_is_zero(const float* box, int d) {
    for (int i = 0; i < 2 * d; ++i)
        if (box[i] != 0.0f)
            return false;
    return true;
}

// A null selection means every tuple takes part, whatever mask is.
inline bool selected(const int* selection, int mask, int i) {
    return selection == nullptr || (selection[i] & mask) != 0;
}

// Box over the selected tuples. NaN never widens it; a dimension no value reached keeps
// the traditional empty box (1e20, -1e20).
void compute_box(int n, int d, const float* values, const int* selection, int mask, float* box) {
    // Starts from an inverted infinite box so that the first selected value sets both bounds of
    // each dimension.
    const float inf = std::numeric_limits<float>::infinity();
    for (int j = 0; j < d; ++j) {
        box[j] = inf;
        box[d + j] = -inf;
    }
    for (int i = 0; i < n; ++i) {
        if (!selected(selection, mask, i))
            continue;
        const float* v = values + static_cast<size_t>(i) * d;
        for (int j = 0; j < d; ++j) {
            if (v[j] < box[j])
                box[j] = v[j];
            if (v[j] > box[d + j])
                box[d + j] = v[j];
        }
    }
    for (int j = 0; j < d; ++j)
        if (box[j] > box[d + j]) {
            box[j] = 1.0e20f;
            box[d + j] = -1.0e20f;
        }
}

// Grows the caller's workspace to at least needed bytes.
TK_Status reserve(BStreamFileToolkit& tk, long long needed, int* capacity, unsigned char** workspace) {
    // A size beyond INT_MAX cannot be held in the int capacity, so it fails as out of memory; the
    // LLONG_MAX that quantized_size gives on overflow ends here.
    if (needed > INT_MAX)
        return tk.Error(kOutOfMemory);
    // A big enough buffer is kept. Otherwise the old contents are discarded rather than copied,
    // which suits both callers because they write from the start of the workspace.
    if (*capacity >= needed && *workspace != nullptr)
        return TK_Status::Ok;
    delete[] *workspace;
    *workspace = new (std::nothrow) unsigned char[static_cast<size_t>(needed > 0 ? needed : 1)];
    if (*workspace == nullptr) {
        // A capacity without storage would let the next call write through a null pointer.
        *capacity = 0;
        return tk.Error(kOutOfMemory);
    }
    *capacity = static_cast<int>(needed);
    return TK_Status::Ok;
}

// Per-dimension scratch: small tuples on the stack, wide parameter tuples on the heap.
class Scratch {
public:
    // Up to kLocal floats use the inline array; larger counts come from nothrow new, so get() may
    // return null and every caller checks it.
    explicit Scratch(int count)
        : m_data(count <= kLocal ? m_local : new (std::nothrow) float[static_cast<size_t>(count)]) {}
    // Only heap storage is freed; the inline array goes with the object.
    ~Scratch() {
        if (m_data != m_local)
            delete[] m_data;
    }
    // Copying is disabled because m_data may point into this object's own m_local.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    float* get() { return m_data; }

private:
    static constexpr int kLocal = 64;
    float m_local[kLocal];
    float* m_data;
};

}  // namespace

// Indexed by bit width, so mask[b] is also the largest code of b bits, e.g. mask[8] = 255.
const uint32_t BitPackBuffer::mask[33] = {
    0x00000000u, 0x00000001u, 0x00000003u, 0x00000007u, 0x0000000Fu, 0x0000001Fu, 0x0000003Fu,
    0x0000007Fu, 0x000000FFu, 0x000001FFu, 0x000003FFu, 0x000007FFu, 0x00000FFFu, 0x00001FFFu,
    0x00003FFFu, 0x00007FFFu, 0x0000FFFFu, 0x0001FFFFu, 0x0003FFFFu, 0x0007FFFFu, 0x000FFFFFu,
    0x001FFFFFu, 0x003FFFFFu, 0x007FFFFFu, 0x00FFFFFFu, 0x01FFFFFFu, 0x03FFFFFFu, 0x07FFFFFFu,
    0x0FFFFFFFu, 0x1FFFFFFFu, 0x3FFFFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu,
};

// A negative length is treated as zero, so every later put and get fails.
BitPackBuffer::BitPackBuffer(unsigned char* words_, int length_)
    : words(words_), length(length_ > 0 ? length_ : 0) {}

void BitPackBuffer::put(uint32_t code, int bits) {
    // The status is sticky: once it is 0, every later put does nothing.
    if (status == 0 || bits < 1 || bits > 32) {
        status = 0;
        return;
    }
    // Bits above the width are dropped, so they cannot spill into the code before this one.
    code &= mask[bits];
    const int total = write_bits + bits;
    // A code that crosses a word boundary needs the next word too. The check runs before anything
    // is written, so a failed put leaves the words unchanged.
    if (write_index >= length || (total > 32 && write_index + 1 >= length)) {
        status = 0;
        return;
    }
    unsigned char* p = words + 4 * static_cast<size_t>(write_index);
    // A fresh word starts from zero instead of whatever bytes were in the buffer; a partly filled
    // word is read back and extended.
    uint32_t word = write_bits == 0 ? 0 : load_word(p);
    // Example: write_bits 20, bits 8 gives total 28, and the code shifted left by 4 sits just
    // below the 20 bits already used.
    if (total <= 32) {
        if (bits == 32)
            word = code;
        else
            word |= code << (32 - total);
        store_word(p, word);
        write_bits = total;
        // A word that is filled exactly moves the cursor on, so the next put starts a fresh word.
        if (write_bits == 32) {
            ++write_index;
            write_bits = 0;
        }
    } else {
        // Example: write_bits 28, bits 8 gives rest 4; the top 4 bits of the code finish this word
        // and the low 4 open the next word at its top.
        const int rest = total - 32;
        store_word(p, word | (code >> rest));
        ++write_index;
        store_word(p + 4, code << (32 - rest));
        write_bits = rest;
    }
}

uint32_t BitPackBuffer::get(int bits) {
    if (status == 0 || bits < 1 || bits > 32) {
        status = 0;
        return 0;
    }
    const int total = read_bits + bits;
    if (read_index >= length || (total > 32 && read_index + 1 >= length)) {
        status = 0;
        return 0;
    }
    const unsigned char* p = words + 4 * static_cast<size_t>(read_index);
    // Joining both words into 64 bits lets a straddling code come out in one shift. Example:
    // read_bits 28, bits 8 gives total 36; shifting by 28 drops the unread tail of the second
    // word, and mask[8] drops the bits already read.
    const uint64_t pair = (static_cast<uint64_t>(load_word(p)) << 32) |
                          (total > 32 ? load_word(p + 4) : 0u);
    const uint32_t code = static_cast<uint32_t>(pair >> (64 - total)) & mask[bits];
    // Reading exactly to the end of a word (total 32) advances to the next word with read_bits 0.
    if (total < 32) {
        read_bits = total;
    } else {
        ++read_index;
        read_bits = total - 32;
    }
    return code;
}

int clamp_quantization_bits(int bits) {
    if (bits < kMinQuantizationBits)
        return kMinQuantizationBits;
    if (bits > kMaxQuantizationBits)
        return kMaxQuantizationBits;
    return bits;
}

long long quantized_size(long long n, int d, int b) {
    if (n < 0 || d < 0 || b < 0)
        return -1;
    // The byte form uses one byte per code with no word padding, matching what
    // quantize_floats_to_bytes writes.
    if (b == 8 && d == 3)
        return 3 * n;
    // Guards n * d * b against overflow, treating b as at most 64; reserve rejects the LLONG_MAX
    // result.
    if (d > 0 && n > (LLONG_MAX / 64) / d)
        return LLONG_MAX;
    // Rounds up to whole 32-bit words: n = 10, d = 3, b = 10 is 300 bits, 10 words, 40 bytes.
    const long long bits = n * d * b;
    return 4 * ((bits + 31) / 32);
}

TK_Status quantize_floats_to_bytes(BStreamFileToolkit& tk, int n, const float* points,
                                   const float* box_in, const int* selection, int mask,
                                   int* workspace_capacity, int* workspace_used,
                                   unsigned char** workspace, float* box_out) {
    // Returns before any check, leaving the workspace, box_out and workspace_used unchanged.
    if (n == 0)
        return TK_Status::Ok;
    if (n < 0 || points == nullptr)
        return tk.Error("bad point count in quantize_floats_to_bytes");
    float box[6];
    // An all-zero box_in is replaced by a computed box here even when box_out is null.
    if (box_in == nullptr || box_is_zero(box_in, 3))
        compute_box(n, 3, points, selection, mask, box);
    else
        for (int i = 0; i < 6; ++i)
            box[i] = box_in[i];
    if (box_out != nullptr)
        for (int i = 0; i < 6; ++i)
            box_out[i] = box[i];
    // Room is reserved for all n points, even when the selection skips some.
    TK_Status status = reserve(tk, 3LL * n, workspace_capacity, workspace);
    if (status != TK_Status::Ok)
        return status;
    float s[3];
    // Maps min..max onto 0..255. A flat dimension gets scale 0, so every value in it codes to 0.
    // Example: box 0..10 and x = 5 give 5 * 25.5 + 0.5 = 128.
    for (int c = 0; c < 3; ++c)
        s[c] = box[3 + c] == box[c] ? 0.0f : 255.0f / (box[3 + c] - box[c]);
    unsigned char* out = *workspace;
    for (int i = 0; i < n; ++i) {
        if (!selected(selection, mask, i))
            continue;
        const float* v = points + 3 * static_cast<size_t>(i);
        for (int c = 0; c < 3; ++c)
            *out++ = static_cast<unsigned char>(to_code((v[c] - box[c]) * s[c] + 0.5f, 255));
    }
    *workspace_used = static_cast<int>(out - *workspace);
    return TK_Status::Ok;
}

TK_Status quantize_and_pack_floats(BStreamFileToolkit& tk, int n, int d, const float* values,
                                   const float* box_in, const int* selection, int mask, int b,
                                   float* box_out, int* workspace_capacity, int* workspace_used,
                                   unsigned char** workspace) {
    if (n == 0)
        return TK_Status::Ok;
    // The width is checked before the counts, so a bad width is reported even when n is also bad.
    if (b < kMinQuantizationBits || b > kMaxQuantizationBits)
        return tk.Error("quantize_and_pack_floats: bits per code outside 1..31");
    if (n < 0 || d < 1 || values == nullptr)
        return tk.Error("quantize_and_pack_floats: bad tuple count or dimensions");
    // Without box_out an all-zero box_in is used as given, and every dimension then collapses to
    // code 0.
    if (box_in != nullptr && box_out != nullptr && box_is_zero(box_in, d))
        box_in = nullptr;
    if (b == 8 && d == 3)
        return quantize_floats_to_bytes(tk, n, values, box_in, selection, mask,
                                        workspace_capacity, workspace_used, workspace, box_out);

    // One block of 3d floats: the first 2d hold the box and the last d hold the scales.
    Scratch scratch(3 * d);
    float* box = scratch.get();
    if (box == nullptr)
        return tk.Error(kOutOfMemory);
    float* scale = box + 2 * d;
    if (box_in == nullptr)
        compute_box(n, d, values, selection, mask, box);
    else
        for (int i = 0; i < 2 * d; ++i)
            box[i] = box_in[i];
    if (box_out != nullptr)
        for (int i = 0; i < 2 * d; ++i)
            box_out[i] = box[i];

    // Since mask[b] = 2^b - 1, this is the top code, which to_code clamps to.
    const uint32_t max_code = BitPackBuffer::mask[b];
    // Example: b = 4 with box 0..3 gives scale 15 / 3 = 5, so 1.0 becomes 5.5 and then code 5.
    for (int j = 0; j < d; ++j)
        scale[j] = box[d + j] == box[j]
                       ? 0.0f
                       : static_cast<float>(max_code) / (box[d + j] - box[j]);

    TK_Status status = reserve(tk, quantized_size(n, d, b), workspace_capacity, workspace);
    if (status != TK_Status::Ok)
        return status;

    // Codes gather in a 64-bit accumulator and leave it a whole word at a time.
    unsigned char* out = *workspace;
    uint64_t acc = 0;
    // pending counts the low bits of acc not yet stored. It is below 32 before each shift, so with
    // b at most 31 the live bits never exceed 62 and none of them is shifted out.
    int pending = 0;
    for (int i = 0; i < n; ++i) {
        if (!selected(selection, mask, i))
            continue;
        const float* v = values + static_cast<size_t>(i) * d;
        for (int j = 0; j < d; ++j) {
            acc = (acc << b) | to_code((v[j] - box[j]) * scale[j] + 0.5f, max_code);
            pending += b;
            // Example with b = 10: after four codes pending is 40, so the 32 oldest bits go out as
            // one word and 8 remain.
            if (pending >= 32) {
                pending -= 32;
                store_word(out, static_cast<uint32_t>(acc >> pending));
                out += 4;
            }
        }
    }
    // The last partial word is left-aligned and zero-padded, which is the same layout
    // BitPackBuffer::put produces.
    if (pending > 0) {
        store_word(out, static_cast<uint32_t>(acc << (32 - pending)));
        out += 4;
    }
    *workspace_used = static_cast<int>(out - *workspace);
    return TK_Status::Ok;
}

TK_Status quantize_and_pack_floats(BStreamFileToolkit& tk, int n, int d, const float* values,
                                   const float* box_in, int b, float* box_out,
                                   int* workspace_capacity, int* workspace_used,
                                   unsigned char** workspace) {
    return quantize_and_pack_floats(tk, n, d, values, box_in, nullptr, 0, b, box_out,
                                    workspace_capacity, workspace_used, workspace);
}

TK_Status dequantize_bytes_to_floats(BStreamFileToolkit& tk, int n, const unsigned char* bytes,
                                     float** output, const float* box) {
    // n = 0 may come with null bytes; box and output are required in every case.
    if (n < 0 || box == nullptr || output == nullptr || (n > 0 && bytes == nullptr))
        return tk.Error();
    // A caller-supplied *output is written with 3n floats; only a null one is allocated here.
    if (*output == nullptr) {
        *output = new (std::nothrow) float[3 * static_cast<size_t>(n) + 1];
        if (*output == nullptr)
            return tk.Error();
    }
    float step[3];
    for (int c = 0; c < 3; ++c)
        step[c] = (box[3 + c] - box[c]) * 0.003921569f;
    float* out = *output;
    for (size_t k = 0; k < 3 * static_cast<size_t>(n); ++k) {
        const int c = static_cast<int>(k % 3);
        // Code 255 maps to the maximum directly, which avoids rounding error in 255 * step + min.
        out[k] = bytes[k] == 255 ? box[3 + c] : static_cast<float>(bytes[k]) * step[c] + box[c];
    }
    return TK_Status::Ok;
}

TK_Status unpack_quantized_floats(BStreamFileToolkit& tk, int n, int d, int b, const float* box,
                                  const unsigned char* workspace, float** output) {
    // The byte form is dispatched before the width check and does its own validation.
    if (b == 8 && d == 3)
        return dequantize_bytes_to_floats(tk, n, workspace, output, box);
    if (b < 1 || b > kMaxUnpackBits)
        return tk.Error("unpack_quantized_floats: bits per code outside 1..32");
    // An n * d above INT_MAX is rejected before it sizes the allocation.
    if (n < 0 || d < 1 || box == nullptr || output == nullptr ||
        (n > 0 && workspace == nullptr) || static_cast<long long>(n) * d > INT_MAX)
        return tk.Error("unpack_quantized_floats: bad tuple count or dimensions");
    if (*output == nullptr) {
        *output = new (std::nothrow) float[static_cast<size_t>(n) * d + 1];
        if (*output == nullptr)
            return tk.Error(kOutOfMemory);
    }
    Scratch scratch(d);
    float* step = scratch.get();
    if (step == nullptr)
        return tk.Error(kOutOfMemory);
    const uint32_t max_code = BitPackBuffer::mask[b];
    // Example: b = 4 with box 0..3 gives step 0.2, so code 5 becomes 1.0 and code 15 becomes
    // exactly 3.
    const float r = 1.0f / static_cast<float>(max_code);
    for (int j = 0; j < d; ++j)
        step[j] = (box[d + j] - box[j]) * r;

    const unsigned char* in = workspace;
    float* out = *output;
    uint64_t acc = 0;
    int available = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < d; ++j) {
            // A whole word is loaded once fewer than b unread bits remain; because available is
            // below b ≤ 32 before the refill, it stays below 64.
            if (available < b) {
                acc = (acc << 32) | load_word(in);
                in += 4;
                available += 32;
            }
            available -= b;
            // The mask drops older bits that are still in acc.
            const uint32_t code = static_cast<uint32_t>(acc >> available) & max_code;
            *out++ = code == max_code ? box[d + j] : static_cast<float>(code) * step[j] + box[j];
        }
    }
    return TK_Status::Ok;
}

// Always fails through tk; the argument is never read.
TK_Status repulse_compress_normals(BStreamFileToolkit& tk, void*) {
    return tk.Error("Function not implemented build with repulse compression disabled");
}

TK_Status repulse_decompress_normals(BStreamFileToolkit& tk, void*) {
    return tk.Error("Function not implemented build with repulse compression disabled");
}
