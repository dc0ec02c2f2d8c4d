#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/shell/FloatQuantization.h"

namespace {

// Owns a workspace the way a record handler does.
struct Workspace {
    unsigned char* data = nullptr;
    int capacity = 0;
    int used = -7;
    ~Workspace() { delete[] data; }
};

struct Floats {
    float* data = nullptr;
    ~Floats() { delete[] data; }
};

// Reference layout: codes laid end to end as a bit string, most significant bit first, cut
// into 32-bit words, each stored little-endian.
std::vector<unsigned char> reference_pack(const std::vector<uint32_t>& codes, int b) {
    std::vector<bool> bits;
    for (uint32_t c : codes)
        for (int k = b - 1; k >= 0; --k)
            bits.push_back(((c >> k) & 1u) != 0);
    while (bits.size() % 32 != 0)
        bits.push_back(false);
    std::vector<unsigned char> bytes;
    for (size_t w = 0; w < bits.size(); w += 32) {
        uint32_t word = 0;
        for (size_t k = 0; k < 32; ++k)
            word = (word << 1) | (bits[w + k] ? 1u : 0u);
        for (int k = 0; k < 4; ++k)
            bytes.push_back(static_cast<unsigned char>(word >> (8 * k)));
    }
    return bytes;
}

TEST(FloatQuantization, ErrorStaysWithinHalfAStepForEveryWidth) {
    std::mt19937 rng(11);
    for (int d : {1, 2, 3, 5}) {
        for (int b = 1; b <= 31; ++b) {
            const int n = 37;
            std::uniform_real_distribution<float> value(-250.0f, 1300.0f);
            std::vector<float> values(static_cast<size_t>(n) * d);
            for (float& v : values)
                v = value(rng);
            // Box corners among the values.
            for (int j = 0; j < d; ++j) {
                values[j] = -250.0f;
                values[d + j] = 1300.0f;
            }
            BStreamFileToolkit tk;
            Workspace ws;
            std::vector<float> box(2 * d);
            ASSERT_EQ(TK_Status::Ok, quantize_and_pack_floats(tk, n, d, values.data(), nullptr, b,
                                                              box.data(), &ws.capacity, &ws.used,
                                                              &ws.data));
            ASSERT_EQ(quantized_size(n, d, b), ws.used) << "b=" << b << " d=" << d;
            Floats out;
            ASSERT_EQ(TK_Status::Ok,
                      unpack_quantized_floats(tk, n, d, b, box.data(), ws.data, &out.data));
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < d; ++j) {
                    const float lo = box[j], hi = box[d + j];
                    const double step = (double(hi) - lo) / (std::pow(2.0, b) - 1);
                    const double tol = step / 2 + 4 * FLT_EPSILON * 1300.0;
                    const float x = values[static_cast<size_t>(i) * d + j];
                    const float y = out.data[static_cast<size_t>(i) * d + j];
                    EXPECT_LE(std::fabs(double(x) - y), tol) << "b=" << b << " d=" << d;
                    if (x == hi) {  // the all-ones code gives the maximum bit for bit
                        EXPECT_EQ(0, std::memcmp(&x, &y, sizeof x)) << "b=" << b;
                    }
                    if (x == lo) {
                        EXPECT_EQ(lo, y);
                    }
                }
        }
    }
}

TEST(FloatQuantization, PackedLayoutMatchesTheBitStringForEveryWidth) {
    std::mt19937 rng(5);
    for (int b = 1; b <= 31; ++b) {
        // Box [0, 2^b - 1]: scale 1, so integer values are their own codes (exact while
        // v + 0.5 is exact in single precision, below 2^23). b = 8 with d = 1 packs too.
        const uint32_t max_code = BitPackBuffer::mask[b];
        const uint32_t exact = std::min<uint32_t>(max_code, 0x7FFFFF);
        const int n = 41;  // 41 codes straddle word boundaries for every width but 32's divisors
        std::vector<uint32_t> codes(n);
        std::vector<float> values(n);
        for (int i = 0; i < n; ++i) {
            codes[i] = std::uniform_int_distribution<uint32_t>(0, exact)(rng);
            values[i] = static_cast<float>(codes[i]);
        }
        codes[3] = max_code;
        values[3] = static_cast<float>(max_code);
        const float box[2] = {0.0f, static_cast<float>(max_code)};
        BStreamFileToolkit tk;
        Workspace ws;
        ASSERT_EQ(TK_Status::Ok, quantize_and_pack_floats(tk, n, 1, values.data(), box, b, nullptr,
                                                          &ws.capacity, &ws.used, &ws.data));
        const std::vector<unsigned char> expected = reference_pack(codes, b);
        ASSERT_EQ(static_cast<int>(expected.size()), ws.used) << "b=" << b;
        EXPECT_EQ(0, std::memcmp(expected.data(), ws.data, expected.size())) << "b=" << b;

        // The cursor reads the same codes back, and writes the same bytes.
        BitPackBuffer reader(ws.data, ws.used / 4);
        std::vector<unsigned char> again(expected.size() + 4, 0xEE);
        BitPackBuffer writer(again.data(), ws.used / 4);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(codes[i], reader.get(b)) << "b=" << b << " i=" << i;
            writer.put(codes[i], b);
        }
        EXPECT_EQ(1, reader.status);
        EXPECT_EQ(1, writer.status);
        EXPECT_EQ(ws.used / 4, writer.used_words());
        EXPECT_EQ(0, std::memcmp(expected.data(), again.data(), expected.size())) << "b=" << b;
    }
}

TEST(FloatQuantization, HandComputedBytes) {
    BStreamFileToolkit tk;
    struct Case {
        int d, b;
        std::vector<float> values;
        std::vector<float> box;
        std::vector<unsigned char> bytes;
    } cases[] = {
        // Codes 1, 2, 3 at 4 bits: word 0x12300000, the first code in the fourth byte.
        {1, 4, {1, 2, 3}, {0, 15}, {0x00, 0x00, 0x30, 0x12}},
        // Eight 4-bit codes end exactly on the word; the ninth opens a new word.
        {1, 4, {1, 2, 3, 4, 5, 6, 7, 8, 15}, {0, 15},
         {0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00, 0xF0}},
        // 12-bit codes 0xABC, 0x123, 0xFFF: the third straddles the word boundary.
        {1, 12, {2748, 291, 4095}, {0, 4095}, {0xFF, 0x23, 0xC1, 0xAB, 0x00, 0x00, 0x00, 0xF0}},
        // b = 8 with d = 3: the byte form, three bytes per point.
        {3, 8, {0, 10, 1, 255, 0, 2}, {0, 0, 0, 255, 10, 2}, {0, 255, 128, 255, 0, 255}},
        // b = 8 with d = 1: packed words, not bytes.
        {1, 8, {1, 2, 3}, {0, 255}, {0x00, 0x03, 0x02, 0x01}},
    };
    for (const Case& c : cases) {
        Workspace ws;
        const int n = static_cast<int>(c.values.size()) / c.d;
        ASSERT_EQ(TK_Status::Ok,
                  quantize_and_pack_floats(tk, n, c.d, c.values.data(), c.box.data(), c.b, nullptr,
                                           &ws.capacity, &ws.used, &ws.data));
        EXPECT_EQ(std::vector<unsigned char>(ws.data, ws.data + ws.used), c.bytes)
            << "d=" << c.d << " b=" << c.b;
    }
}

TEST(FloatQuantization, BoxChoiceSelectionAndOddValues) {
    BStreamFileToolkit tk;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float zero_box[6] = {0, 0, 0, 0, 0, 0};

    // n = 0: nothing done, the used length kept.
    {
        Workspace ws;
        EXPECT_EQ(TK_Status::Ok, quantize_and_pack_floats(tk, 0, 2, nullptr, nullptr, 10, nullptr,
                                                          &ws.capacity, &ws.used, &ws.data));
        EXPECT_EQ(-7, ws.used);
        EXPECT_EQ(nullptr, ws.data);
    }
    // A flat dimension: every code 0, unpacked to the minimum.
    {
        const float v[6] = {4, 1, 4, 2, 4, 3};
        float box[4];
        Workspace ws;
        ASSERT_EQ(TK_Status::Ok, quantize_and_pack_floats(tk, 3, 2, v, nullptr, 5, box,
                                                          &ws.capacity, &ws.used, &ws.data));
        Floats out;
        ASSERT_EQ(TK_Status::Ok, unpack_quantized_floats(tk, 3, 2, 5, box, ws.data, &out.data));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(4.0f, out.data[2 * i]);
    }
    // An all-zero box in counts as absent only when a box out is asked for.
    {
        const float v[4] = {1, 2, 3, 4};
        float box[4];
        Workspace with_out, without_out;
        ASSERT_EQ(TK_Status::Ok, quantize_and_pack_floats(tk, 2, 2, v, zero_box, 6, box,
                                                          &with_out.capacity, &with_out.used,
                                                          &with_out.data));
        EXPECT_EQ(std::vector<float>({1, 2, 3, 4}), std::vector<float>(box, box + 4));
        ASSERT_EQ(TK_Status::Ok, quantize_and_pack_floats(tk, 2, 2, v, zero_box, 6, nullptr,
                                                          &without_out.capacity, &without_out.used,
                                                          &without_out.data));
        // The zero box is used as given: a flat box, every code 0.
        EXPECT_EQ(0u, BitPackBuffer(without_out.data, 1).get(24));
    }
    // A selection codes only the selected tuples, the box covers only them, the workspace is
    // sized for all of them.
    {
        const float v[8] = {0, 0, 100, 100, 1, 1, 3, 5};
        const int sel[4] = {0, 2, 6, 1};
        float box[4];
        Workspace ws;
        ASSERT_EQ(TK_Status::Ok, quantize_and_pack_floats(tk, 4, 2, v, nullptr, sel, 2, 16, box,
                                                          &ws.capacity, &ws.used, &ws.data));
        EXPECT_EQ(std::vector<float>({1, 1, 100, 100}), std::vector<float>(box, box + 4));
        EXPECT_EQ(8, ws.used);
        EXPECT_EQ(16, ws.capacity);
        BitPackBuffer r(ws.data, 2);
        EXPECT_EQ(0xFFFFu, r.get(16));
        EXPECT_EQ(0xFFFFu, r.get(16));
        EXPECT_EQ(0u, r.get(16));
        EXPECT_EQ(0u, r.get(16));
    }
    // Values outside a given box, NaN and infinities clamp into the code range instead of
    // spilling into their neighbours.
    {
        const float v[5] = {-5, nan, 20, std::numeric_limits<float>::infinity(), 5};
        const float box[2] = {0, 10};
        Workspace ws;
        ASSERT_EQ(TK_Status::Ok, quantize_and_pack_floats(tk, 5, 1, v, box, 4, nullptr,
                                                          &ws.capacity, &ws.used, &ws.data));
        BitPackBuffer r(ws.data, 1);
        const uint32_t expected[5] = {0, 0, 15, 15, 8};
        for (uint32_t e : expected)
            EXPECT_EQ(e, r.get(4));
    }
    // The byte form: an all-zero box always counts as absent, NaN gives 0, 255 gives the
    // maximum bit for bit.
    {
        const float p[6] = {0.1f, nan, -3.3f, 7.7f, 2.0f, 9.9f};
        float box[6];
        Workspace ws;
        ASSERT_EQ(TK_Status::Ok, quantize_floats_to_bytes(tk, 2, p, zero_box, nullptr, 0,
                                                          &ws.capacity, &ws.used, &ws.data, box));
        EXPECT_EQ(6, ws.used);
        EXPECT_EQ(0, ws.data[1]);
        Floats out;
        ASSERT_EQ(TK_Status::Ok, dequantize_bytes_to_floats(tk, 2, ws.data, &out.data, box));
        EXPECT_EQ(7.7f, out.data[3]);
        EXPECT_EQ(9.9f, out.data[5]);
        EXPECT_EQ(0.1f, out.data[0]);
    }
}

TEST(FloatQuantization, WidthsAndArgumentsOutsideTheRangeAreRefused) {
    BStreamFileToolkit tk;
    const float v[3] = {1, 2, 3};
    const float box[2] = {0, 4};
    for (int b : {0, -3, 32, 40}) {
        Workspace ws;
        EXPECT_EQ(TK_Status::Error, quantize_and_pack_floats(tk, 3, 1, v, nullptr, b, nullptr,
                                                             &ws.capacity, &ws.used, &ws.data))
            << b;
    }
    Workspace ws;
    EXPECT_EQ(TK_Status::Error, quantize_and_pack_floats(tk, -1, 1, v, nullptr, 4, nullptr,
                                                         &ws.capacity, &ws.used, &ws.data));
    const unsigned char words[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (int b : {0, 33, -1}) {
        Floats out;
        EXPECT_EQ(TK_Status::Error, unpack_quantized_floats(tk, 1, 1, b, box, words, &out.data));
    }
    // 32-bit codes are readable.
    Floats out;
    EXPECT_EQ(TK_Status::Ok, unpack_quantized_floats(tk, 2, 1, 32, box, words, &out.data));
    EXPECT_EQ(4.0f, out.data[1]);
    EXPECT_EQ(1, clamp_quantization_bits(0));
    EXPECT_EQ(31, clamp_quantization_bits(36));
    EXPECT_EQ(12, clamp_quantization_bits(12));
    EXPECT_EQ(TK_Status::Error, repulse_compress_normals(tk, nullptr));
}

TEST(BitPackBuffer, NeverPassesTheLastWord) {
    unsigned char words[8] = {};
    BitPackBuffer buffer(words, 2);
    buffer.put(0x3FF, 10);
    buffer.put(0x3FF, 10);
    buffer.put(0x3FF, 10);
    buffer.put(0x3FF, 10);  // straddles into the second word
    EXPECT_EQ(1, buffer.status);
    buffer.put(0xFFFFFF, 24);  // 40 + 24 = 64: exactly fills the second word
    EXPECT_EQ(1, buffer.status);
    buffer.put(1, 1);
    EXPECT_EQ(0, buffer.status);
    EXPECT_EQ(2, buffer.used_words());

    BitPackBuffer reader(words, 2);
    EXPECT_EQ(0xFFFFFFFFu, reader.get(32));
    EXPECT_EQ(0xFFFFFFFFu, reader.get(32));
    EXPECT_EQ(1, reader.status);
    EXPECT_EQ(0u, reader.get(1));
    EXPECT_EQ(0, reader.status);
}

}  // namespace
