#pragma once
// Lossy compact form of float tuples: each coordinate mapped into a bounding box and turned
// into an unsigned code of b bits, the codes packed most significant bit first into 32-bit
// little-endian words. Shared by the shell, polyhedron and multi-polyline records.
#include <cstdint>

#include "dwf/mirrax/BOpcodeHandler.h"

class BStreamFileToolkit;

// Cursor over a run of 32-bit words, each stored little-endian, filled from the most
// significant bit. Appending and taking keep separate positions. A code that does not fit in
// what is left of a word continues at the top of the next one. The words are borrowed: the
// cursor never frees them.
struct BitPackBuffer {
    // Entry i has the low i bits set.
    static const uint32_t mask[33];

    unsigned char* words = nullptr;  // borrowed; 4 * length bytes
    int length = 0;                  // words available
    int write_index = 0;             // current word while appending
    int write_bits = 0;              // bits already used in that word
    int read_index = 0;              // current word while taking
    int read_bits = 0;               // bits already consumed in that word
    int status = 1;                  // 1 while good, 0 once an append or take passed the end

    BitPackBuffer(unsigned char* words, int length);

    // Appends the low `bits` bits (1..32) of code. Past the last word nothing is written
    // and status becomes 0.
    void put(uint32_t code, int bits);
    // Takes the next `bits` bits (1..32). Past the last word it gives 0 and status becomes 0.
    uint32_t get(int bits);
    // Words touched by the appends so far (a partly filled word counts).
    int used_words() const { return write_index + (write_bits != 0 ? 1 : 0); }
};

// Widths the quantisers accept. Writers clamp a configured width into this range before
// they record it, so the stream always says what was packed.
constexpr int kMinQuantizationBits = 1;
constexpr int kMaxQuantizationBits = 31;
// Widest code a reader accepts (the mask table's last entry).
constexpr int kMaxUnpackBits = 32;

// Clamps a width taken from the toolkit's settings into 1..31.
int clamp_quantization_bits(int bits);

// Bytes the packed form of n tuples of d codes of b bits takes: 3n for the byte form
// (b = 8, d = 3), else 4 * ceil(n * d * b / 32). Negative arguments give -1. Readers compare a
// stream's workspace length with it before unpacking.
long long quantized_size(long long n, int d, int b);

// Quantises n tuples of d floats into the box and packs the codes.
// box_in: 2d floats (minima, then maxima) or null: computed over the selected tuples when null,
// and also when box_out is asked for and every box_in value is exactly zero. box_out (2d floats
// or null) receives the box used. selection (n ints or null): tuple i takes part when
// (selection[i] & mask) != 0. The workspace (allocated with new[], owned by the caller) is grown
// to the size of all n tuples when smaller; workspace_used gets the bytes written. b = 8 with
// d = 3 takes the byte form. Codes are clamped to 0..2^b - 1 and NaN quantises to 0.
// Ok, or Error (reported through tk) for a width outside 1..31, bad counts or a failed
// allocation. n = 0 does nothing and leaves workspace_used alone.
TK_Status quantize_and_pack_floats(BStreamFileToolkit& tk, int n, int d, const float* values,
                                   const float* box_in, const int* selection, int mask, int b,
                                   float* box_out, int* workspace_capacity, int* workspace_used,
                                   unsigned char** workspace);
// The same without a selection: every tuple takes part.
TK_Status quantize_and_pack_floats(BStreamFileToolkit& tk, int n, int d, const float* values,
                                   const float* box_in, int b, float* box_out,
                                   int* workspace_capacity, int* workspace_used,
                                   unsigned char** workspace);

// Unpacks n tuples of d codes of b bits (1..32) from the workspace into floats. When *output is
// null, n * d floats are allocated with new[] and handed to the caller. The code with all bits
// set gives the box maximum exactly. The workspace must hold quantized_size(n, d, b) bytes.
TK_Status unpack_quantized_floats(BStreamFileToolkit& tk, int n, int d, int b, const float* box,
                                  const unsigned char* workspace, float** output);

// The byte form: three bytes (x, y, z codes) per selected point. Same rules as the general form,
// except that an all-zero box_in always counts as absent.
TK_Status quantize_floats_to_bytes(BStreamFileToolkit& tk, int n, const float* points,
                                   const float* box_in, const int* selection, int mask,
                                   int* workspace_capacity, int* workspace_used,
                                   unsigned char** workspace, float* box_out);

// Reverse of the byte form. *output is allocated with new[] (3n floats) when null; byte 255
// gives the box maximum exactly.
TK_Status dequantize_bytes_to_floats(BStreamFileToolkit& tk, int n, const unsigned char* bytes,
                                     float** output, const float* box);

// The "repulse" normal scheme is not built: both entry points report so and fail.
TK_Status repulse_compress_normals(BStreamFileToolkit& tk, void* ignored);
TK_Status repulse_decompress_normals(BStreamFileToolkit& tk, void* ignored);
