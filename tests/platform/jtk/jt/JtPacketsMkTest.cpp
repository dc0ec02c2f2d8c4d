// The packet forms of JT 9 (Mk. 2) and JT 10 (Mk. 3) against vectors worked
// out by hand: bit length in fixed and variable width, nibble numbers,
// chopper, null, move-to-front and arithmetic packets with their probability
// tables, and malformed packets.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jtk/jt/JtData.h"

namespace {

using jtk::jt::Budget;
using jtk::jt::Cursor;
using jtk::jt::PacketForm;
using jtk::jt::Predictor;

// Little-endian fields plus MSB-first bit fields packed into bytes.
struct Bytes {
    std::vector<std::uint8_t> data;
    int bitsUsed = 8;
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
    void add(const Bytes& b) { data.insert(data.end(), b.data.begin(), b.data.end()); bitsUsed = 8; }
};

// A null-codec packet holding `values` as they are.
Bytes nullPacket(const std::vector<std::int32_t>& values, PacketForm form) {
    Bytes b;
    b.i32(static_cast<std::int64_t>(values.size()));
    if (values.empty()) return b;  // an empty packet is its count alone
    b.u8(0);
    b.i32(static_cast<std::int64_t>(values.size()) * (form == PacketForm::Mk2 ? 4 : 32));
    for (std::int32_t v : values) b.i32(v);
    return b;
}

// A bit length packet: value count, codec 1, code text length, words.
Bytes bitlengthPacket(std::size_t count, int bits, const std::vector<std::uint32_t>& words) {
    Bytes b;
    b.i32(static_cast<std::int64_t>(count));
    b.u8(1);
    b.i32(bits);
    for (std::uint32_t w : words) b.i32(w);
    return b;
}

std::vector<std::int32_t> decode(const Bytes& b, PacketForm form, Predictor p = Predictor::Null) {
    Cursor in(b.data.data(), b.data.size(), false, "test");
    Budget budget(10000);
    std::vector<std::int32_t> values = jtk::jt::readInt32PacketMk(in, budget, p, form);
    EXPECT_TRUE(in.atEnd());
    return values;
}

TEST(JtPacketsMk, BitLengthFixedAndVariableWidths) {
    const struct {
        PacketForm form;
        int bits;
        std::vector<std::uint32_t> words;
        std::vector<std::int32_t> values;
    } cases[] = {
        // Mk. 2 fixed: 0 | min bits 000011 | max bits 000100 | min 011 (3) | max 0101 (5) |
        // width of 5 - 3 = 2 bits: 00 10 01.
        {PacketForm::Mk2, 26, {0x06235240u}, {3, 5, 4}},
        // Mk. 2 variable: 1 | mean 10 (32 bits) | b 010 | r 010 |
        // deltas 01 01 00 (width 2) | run 11 | values 01 11 00 (+1 -1 0) |
        // deltas 01 00 (width 3) | run 01 | value 011 (+3).
        {PacketForm::Mk2, 62, {0x80000005u, 0x24A6E22Cu}, {11, 9, 10, 13}},
        // Mk. 3 fixed: 0 | min 0011 0 (3) | max 0101 0 (5) | 6 bits left / 3 values = 2: 00 10 01.
        {PacketForm::Mk3, 17, {0x19448000u}, {3, 5, 4}},
        // Mk. 3 fixed with negative nibble numbers: min 1101 0 (-3), max 1111 0 (-1); 00 10.
        {PacketForm::Mk3, 15, {0x6BC40000u}, {-3, -1}},
        // Mk. 3 variable: 1 | mean 0100 1 0110 0 (0x64 = 100) | delta 0011 (width 3) |
        // run 0010 | values 001 111 (+1 -1).
        {PacketForm::Mk3, 25, {0xA5864780u}, {101, 99}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(bitlengthPacket(c.values.size(), c.bits, c.words), c.form), c.values) << c.bits;
    }
    // A Lag1 predictor applies to the decoded residuals: 3 5 4 0 | +1 -> 1.
    // 0 000011 000100 011 0101 | 00 10 01 00 00: residuals 3 5 4 3 3.
    const Bytes five = bitlengthPacket(5, 30, {0x06235240u});
    EXPECT_EQ(decode(five, PacketForm::Mk2, Predictor::Lag1), (std::vector<std::int32_t>{3, 5, 4, 3, 6}));
}

TEST(JtPacketsMk, ChopperJoinsHighAndLowParts) {
    for (PacketForm form : {PacketForm::Mk2, PacketForm::Mk3}) {
        // Chop 8 of 16 bits, bias 1000: (low | high << 8) + 1000.
        Bytes b;
        b.i32(2);
        b.u8(4);
        b.u8(8);
        b.i32(1000);
        b.u8(16);
        b.add(nullPacket({1, 2}, form));
        b.add(nullPacket({3, 4}, form));
        EXPECT_EQ(decode(b, form), (std::vector<std::int32_t>{1259, 1516}));
        // Chop 0: the nested packet is the result.
        Bytes plain;
        plain.i32(2);
        plain.u8(4);
        plain.u8(0);
        plain.add(nullPacket({-5, 6}, form));
        EXPECT_EQ(decode(plain, form), (std::vector<std::int32_t>{-5, 6}));
    }
    // An empty packet is its count alone.
    Bytes empty;
    empty.i32(0);
    EXPECT_TRUE(decode(empty, PacketForm::Mk2).empty());
}

TEST(JtPacketsMk, MoveToFrontWindow) {
    // Window 10 20 30. Offsets: -1 (next new: index 0) 10 | -1 (index 1) 20, window 20 10 30 |
    // 1: 10, window 10 20 30 | -1 (index 2) 30, window 30 10 20 | -7 (8 - 7 = 1): 10.
    Bytes b;
    b.i32(5);
    b.u8(5);
    b.add(nullPacket({10, 20, 30}, PacketForm::Mk3));
    b.add(nullPacket({-1, -1, 1, -1, -7}, PacketForm::Mk3));
    EXPECT_EQ(decode(b, PacketForm::Mk3), (std::vector<std::int32_t>{10, 20, 10, 30, 10}));
}

// X (value 5) and the escape, one occurrence each; the code text 01 decodes
// X, then the escape, which takes the out-of-band value -7.
Bytes arithmeticPacket(PacketForm form, bool withEscape) {
    Bytes b;
    b.i32(2);
    b.u8(3);
    b.i32(2);
    b.i32(0x40000000u);
    if (form == PacketForm::Mk2) {
        b.bits(2, 16);  // entries
        b.bits(2, 6);   // symbol bits
        b.bits(1, 6);   // occurrence bits
        b.bits(3, 6);   // value bits
        b.bits(5, 32);  // minimum
        b.bits(3, 2); b.bits(1, 1); b.bits(0, 3);  // X: symbol 1 (+2)
        b.bits(0, 2); b.bits(1, 1); b.bits(0, 3);  // escape: symbol -2 (+2)
    } else {
        b.bits(2, 16);  // entries
        b.bits(1, 6);   // occurrence bits
        b.bits(3, 7);   // value bits
        b.bits(5, 32);  // minimum
        b.bits(0, 1); b.bits(1, 1); b.bits(0, 3);           // X
        b.bits(withEscape ? 1 : 0, 1); b.bits(1, 1); b.bits(1, 3);  // the escape, or value 6
    }
    if (form == PacketForm::Mk2 || withEscape) b.add(nullPacket({-7}, form));
    return b;
}

TEST(JtPacketsMk, ArithmeticWithTheLaterTables) {
    EXPECT_EQ(decode(arithmeticPacket(PacketForm::Mk2, true), PacketForm::Mk2), (std::vector<std::int32_t>{5, -7}));
    EXPECT_EQ(decode(arithmeticPacket(PacketForm::Mk3, true), PacketForm::Mk3), (std::vector<std::int32_t>{5, -7}));
    // Without an escape entry a Mk. 3 packet has no out-of-band packet.
    EXPECT_EQ(decode(arithmeticPacket(PacketForm::Mk3, false), PacketForm::Mk3), (std::vector<std::int32_t>{5, 6}));
}

TEST(JtPacketsMk, MalformedPacketsAreRefused) {
    const struct {
        const char* what;
        PacketForm form;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"no codec", PacketForm::Mk2, {1, 0, 0, 0}},
        {"unknown codec", PacketForm::Mk2, {1, 0, 0, 0, 9}},
        {"move-to-front in Mk. 2", PacketForm::Mk2, {1, 0, 0, 0, 5}},
        {"code words missing", PacketForm::Mk2, {1, 0, 0, 0, 1, 40, 0, 0, 0, 1, 0, 0, 0}},
        {"null packet short", PacketForm::Mk2, {2, 0, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0}},
        {"null size beyond the data", PacketForm::Mk3, {1, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"chop above the span", PacketForm::Mk2, {1, 0, 0, 0, 4, 9, 0, 0, 0, 0, 8}},
        {"count beyond the budget", PacketForm::Mk2, {0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0, 0}},
        // Bit length: one value, 1 bit of code text (0: fixed) and nothing more.
        {"bit length cut short", PacketForm::Mk2, {1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
        // Variable width with b = 0 and r = 0 would read nothing forever.
        {"variable width reading nothing", PacketForm::Mk2,
         {1, 0, 0, 0, 1, 39, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0}},
        // Mk. 3 fixed width, two values: 0 | 00000 | 00000 | 3 bits left, width 1, one bit over.
        {"surplus bits", PacketForm::Mk3, {2, 0, 0, 0, 1, 14, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        Cursor in(c.bytes.data(), c.bytes.size(), false, "test");
        Budget budget(1000);
        EXPECT_THROW(jtk::jt::readInt32PacketMk(in, budget, Predictor::Null, c.form), jtk::ModelError) << c.what;
    }
    // A Mk. 2 table whose entries have no bits at all (all field widths 0): two
    // entries of one value and no occurrences, so the code matches nothing.
    Bytes zeroWidth;
    zeroWidth.i32(1);
    zeroWidth.u8(3);
    zeroWidth.i32(1);
    zeroWidth.i32(0);
    zeroWidth.bits(2, 16);
    zeroWidth.bits(0, 6 + 6 + 6);
    zeroWidth.bits(0, 32);
    zeroWidth.add(nullPacket({}, PacketForm::Mk2));
    Cursor z(zeroWidth.data.data(), zeroWidth.data.size(), false, "test");
    Budget zb(1000);
    EXPECT_THROW(jtk::jt::readInt32PacketMk(z, zb, Predictor::Null, PacketForm::Mk2), jtk::ModelError);
    // Move-to-front offsets outside the window.
    Bytes b;
    b.i32(1);
    b.u8(5);
    b.add(nullPacket({10}, PacketForm::Mk3));
    b.add(nullPacket({3}, PacketForm::Mk3));
    Cursor in(b.data.data(), b.data.size(), false, "test");
    Budget budget(1000);
    EXPECT_THROW(jtk::jt::readInt32PacketMk(in, budget, Predictor::Null, PacketForm::Mk3), jtk::ModelError);
    // Nesting beyond four levels.
    Bytes deep;
    for (int i = 0; i < 6; ++i) {
        deep.i32(1);
        deep.u8(4);
        deep.u8(0);
    }
    deep.add(nullPacket({1}, PacketForm::Mk2));
    Cursor d(deep.data.data(), deep.data.size(), false, "test");
    Budget db(1000);
    EXPECT_THROW(jtk::jt::readInt32PacketMk(d, db, Predictor::Null, PacketForm::Mk2), jtk::ModelError);
    // A Huffman packet of these forms is known to exist but not read.
    const std::uint8_t huffman[] = {1, 0, 0, 0, 2};
    Cursor h(huffman, sizeof huffman, false, "test");
    Budget hb(1000);
    EXPECT_THROW(jtk::jt::readInt32PacketMk(h, hb, Predictor::Null, PacketForm::Mk2), jtk::jt::Unsupported);
}

}  // namespace
