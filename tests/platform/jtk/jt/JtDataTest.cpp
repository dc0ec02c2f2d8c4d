// The compressed-data pieces of the JT reader against small vectors worked out
// by hand: predictors, the 8.x bit length, Huffman and arithmetic codecs in
// whole packets, quantisation, Deering normals, GUIDs and the checked cursor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/jtk/jt/JtData.h"

namespace {

using jtk::jt::Budget;
using jtk::jt::CodeText;
using jtk::jt::Cursor;
using jtk::jt::Predictor;

// Little-endian packet bytes plus MSB-first bit fields, as the files hold them.
struct Bytes {
    std::vector<std::uint8_t> data;
    int bitsUsed = 8;  // of the last byte
    void u8(unsigned v) { data.push_back(static_cast<std::uint8_t>(v)); bitsUsed = 8; }
    void i32(std::int64_t v) {
        for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
        bitsUsed = 8;
    }
    void bits(std::uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (bitsUsed == 8) { data.push_back(0); bitsUsed = 0; }
            data.back() |= static_cast<std::uint8_t>(((v >> i) & 1u) << (7 - bitsUsed));
            ++bitsUsed;
        }
    }
    void endBits() { bitsUsed = 8; }
};

std::vector<std::int32_t> decode(const Bytes& b, Predictor p = Predictor::Null) {
    Cursor in(b.data.data(), b.data.size(), false, "test");
    Budget budget(1000);
    std::vector<std::int32_t> values = jtk::jt::readInt32Packet8(in, budget, p);
    EXPECT_TRUE(in.atEnd());
    return values;
}

TEST(JtPredictors, TurnResidualsIntoValues) {
    const std::vector<std::int32_t> r{1, 2, 3, 4, 5, 6};
    const struct {
        Predictor p;
        std::vector<std::int32_t> want;
    } cases[] = {
        {Predictor::Lag1, {1, 2, 3, 4, 9, 15}},       {Predictor::Lag2, {1, 2, 3, 4, 8, 10}},
        {Predictor::Stride1, {1, 2, 3, 4, 10, 22}},   {Predictor::Stride2, {1, 2, 3, 4, 10, 12}},
        {Predictor::StripIndex, {1, 2, 3, 4, 10, 12}}, {Predictor::Ramp, {1, 2, 3, 4, 9, 11}},
        {Predictor::Xor1, {1, 2, 3, 4, 1, 7}},        {Predictor::Xor2, {1, 2, 3, 4, 6, 2}},
        {Predictor::Null, {1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        std::vector<std::int32_t> v = r;
        jtk::jt::unpredict(v, c.p);
        EXPECT_EQ(v, c.want) << static_cast<int>(c.p);
    }
    // StripIndex: a jump of 8 or more predicts two past the value two back.
    std::vector<std::int32_t> v{0, 0, 100, 0, 1};
    jtk::jt::unpredict(v, Predictor::StripIndex);
    EXPECT_EQ(v[4], 103);
    // Sums wrap at 32 bits.
    v = {0, 0, 0, 0x7FFFFFFF, 1};
    jtk::jt::unpredict(v, Predictor::Lag1);
    EXPECT_EQ(v[4], INT32_MIN);
}

TEST(JtPackets, BitLengthCodesWidenAndNarrow) {
    const struct {
        std::uint32_t word;
        int bits;
        std::vector<std::int32_t> values;
    } cases[] = {
        // 0 | 1 1 0 01 | 0 11 | 1 1 0 0011: widths 0, 2, 2, 4.
        {0x65E30000u, 16, {0, 1, -1, 3}},
        // 1 1 1 0 0111 | 0 1000: one prefix widening twice.
        {0xE7400000u, 13, {7, -8}},
        // 1 1 1 0 0111 | 1 0 1 01: narrowing back to 2 bits.
        {0xE7A80000u, 13, {7, 1}},
    };
    for (const auto& c : cases) {
        Bytes b;
        b.u8(1);
        b.i32(c.bits);
        b.i32(static_cast<std::int64_t>(c.values.size()));
        b.i32(1);
        b.i32(c.word);
        EXPECT_EQ(decode(b), c.values) << c.bits;
    }
}

// Huffman: counts A 1, B 1, C 2 build the tree C = 1, A = 01, B = 00.
Bytes huffmanPacket(std::int32_t valueCount) {
    Bytes b;
    b.u8(2);
    b.u8(1);
    b.bits(3, 32);  // entries
    b.bits(3, 6);   // symbol bits
    b.bits(2, 6);   // occurrence bits
    b.bits(5, 6);   // value bits
    b.bits(0, 6);   // next-context bits
    b.bits(10, 32); // minimum value
    const unsigned entries[3][3] = {{2, 1, 0}, {3, 1, 10}, {4, 2, 20}};  // symbol + 2, count, value - minimum
    for (const auto& e : entries) {
        b.bits(e[0], 3);
        b.bits(e[1], 2);
        b.bits(e[2], 5);
    }
    b.endBits();
    b.i32(0);  // out-of-band values
    b.i32(6);
    b.i32(valueCount);
    b.i32(1);
    b.i32(0xA4000000u);  // 1 01 00 1
    return b;
}

TEST(JtPackets, HuffmanFollowsTheTreeOfTheCounts) {
    EXPECT_EQ(decode(huffmanPacket(4)), (std::vector<std::int32_t>{30, 10, 20, 30}));
    // Lag1 applies to the decoded residuals.
    Bytes longer = huffmanPacket(4);
    EXPECT_EQ(decode(longer, Predictor::Lag1), (std::vector<std::int32_t>{30, 10, 20, 30}));
    // More symbols than the code text holds.
    const Bytes tooMany = huffmanPacket(5);
    EXPECT_THROW(decode(tooMany), jtk::ModelError);
}

TEST(JtPackets, ArithmeticWithAnEscapeToAnOutOfBandValue) {
    // X (value 5) and the escape, one occurrence each; code text 01: X, then the escape.
    Bytes b;
    b.u8(3);
    b.u8(1);
    b.bits(2, 32);
    b.bits(2, 6);
    b.bits(1, 6);
    b.bits(3, 6);
    b.bits(0, 6);
    b.bits(5, 32);
    b.bits(3, 2); b.bits(1, 1); b.bits(0, 3);  // X
    b.bits(0, 2); b.bits(1, 1); b.bits(0, 3);  // escape
    b.endBits();
    b.i32(1);  // one out-of-band value, in a null-codec packet
    b.u8(0);
    b.i32(1);
    b.i32(-7);
    b.i32(2);
    b.i32(2);
    b.i32(1);
    b.i32(0x40000000u);
    EXPECT_EQ(decode(b), (std::vector<std::int32_t>{5, -7}));
}

TEST(JtPackets, MalformedPacketsAreRefused) {
    const std::vector<std::vector<std::uint8_t>> cases{
        {},                                       // nothing
        {9},                                      // unknown codec
        {1, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, // 40 code bits, one word missing
        {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},     // negative value count... and no words
        {0, 0xFF, 0xFF, 0xFF, 0x7F},              // word count beyond the data
        {2, 3},                                   // three probability tables
    };
    for (const auto& bytes : cases) {
        Cursor in(bytes.data(), bytes.size(), false, "test");
        Budget budget(1000);
        EXPECT_THROW(jtk::jt::readInt32Packet8(in, budget, Predictor::Null), jtk::ModelError) << bytes.size();
    }
    // A count the budget cannot pay for is refused before anything is allocated.
    Bytes b;
    b.u8(1);
    b.i32(0);
    b.i32(0x7FFFFFFF);
    b.i32(0);
    Cursor in(b.data.data(), b.data.size(), false, "test");
    Budget budget(1000);
    EXPECT_THROW(jtk::jt::readInt32Packet8(in, budget, Predictor::Null), jtk::ModelError);
}

TEST(JtQuantisation, CodesSpanTheRangeEndToEnd) {
    const jtk::jt::Quantiser q{0.0f, 10.0f, 2};
    EXPECT_DOUBLE_EQ(q.value(0), 0.0);
    EXPECT_DOUBLE_EQ(q.value(1), 10.0 / 3);
    EXPECT_DOUBLE_EQ(q.value(3), 10.0);
    EXPECT_DOUBLE_EQ((jtk::jt::Quantiser{-2.0f, 5.0f, 0}.value(7)), -2.0);
    EXPECT_DOUBLE_EQ((jtk::jt::Quantiser{1.0f, 2.0f, 32}.value(0xFFFFFFFFu)), 2.0);
}

TEST(JtNormals, DeeringCodesGiveUnitNormals) {
    const struct {
        unsigned sextant, octant, theta, psi, bits;
        float x, y, z;
    } cases[] = {
        {0, 7, 0, 0, 0, 0.70711f, 0.0f, 0.70711f},
        {0, 7, 1, 0, 1, 0.94815f, 0.0f, 0.31784f},
        {0, 7, 0, 1, 1, 0.67389f, 0.30291f, 0.67389f},
        {0, 0, 0, 1, 1, -0.67389f, -0.30291f, -0.67389f},  // octant bits clear negate
        {2, 7, 0, 1, 1, 0.30291f, 0.67389f, 0.67389f},     // x = y0, y = z0, z = x0
        {1, 4, 0, 0, 1, 0.31784f, 0.0f, -0.94815f},        // odd sextant: theta + 1; x, z swapped
        {4, 7, 0, 1, 1, 0.67389f, 0.67389f, 0.30291f},     // x = z0, y = x0, z = y0
    };
    for (const auto& c : cases) {
        const auto n = jtk::jt::deeringNormal(c.sextant, c.octant, c.theta, c.psi, c.bits);
        EXPECT_NEAR(n[0], c.x, 1e-4) << c.sextant << c.octant << c.theta << c.psi;
        EXPECT_NEAR(n[1], c.y, 1e-4);
        EXPECT_NEAR(n[2], c.z, 1e-4);
        EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0, 1e-5);
    }
}

TEST(JtCursor, ReadsGuidsAndTextInEitherByteOrder) {
    const std::uint8_t lsb[] = {0x77, 0x10, 0xdd, 0x10, 0xc8, 0x2a, 0xd1, 0x11,
                                0x9b, 0x6b, 0x00, 0x80, 0xc7, 0xbb, 0x59, 0x97};
    Cursor a(lsb, sizeof lsb, false, "test");
    EXPECT_EQ(jtk::jt::guidText(a.guid()), "10dd1077-2ac8-11d1-9b6b-0080c7bb5997");
    const std::uint8_t msb[] = {0x10, 0xdd, 0x10, 0x77, 0x2a, 0xc8, 0x11, 0xd1,
                                0x9b, 0x6b, 0x00, 0x80, 0xc7, 0xbb, 0x59, 0x97};
    Cursor b(msb, sizeof msb, true, "test");
    EXPECT_EQ(b.guid(), jtk::jt::guidFrom("10dd1077-2ac8-11d1-9b6b-0080c7bb5997"));
    // UTF-16 text with a surrogate pair becomes UTF-8.
    const std::uint8_t text[] = {3, 0, 0, 0, 'a', 0, 0x3D, 0xD8, 0x00, 0xDE};
    Cursor c(text, sizeof text, false, "test");
    EXPECT_EQ(c.mbString(), "a\xF0\x9F\x98\x80");
    // Counts beyond the data and negative counts are refused.
    const std::uint8_t big[] = {0xFF, 0xFF, 0, 0, 'a', 0};
    Cursor d(big, sizeof big, false, "test");
    EXPECT_THROW(d.mbString(), jtk::ModelError);
    const std::uint8_t negative[] = {0xFF, 0xFF, 0xFF, 0xFF};
    Cursor e(negative, sizeof negative, false, "test");
    EXPECT_THROW(e.count(1), jtk::ModelError);
}

}  // namespace
