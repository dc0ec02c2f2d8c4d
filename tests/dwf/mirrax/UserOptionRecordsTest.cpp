/*
 * Tests the user text records (options, conditions, callback and Unicode options) along with the
 * user index and value records. Each record is written through the harness, compared against bytes
 * built with cat, bytes, u16, u32 and text, and read back into a fresh handler. Each record type
 * has its own length prefix, so each test walks the lengths where the prefix form changes. Long
 * texts are written with several chunk sizes, and every size must give identical output. Below a
 * record's version threshold nothing is written, with an Ok status.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dwf/mirrax/AttributeTestSupport.h"
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/UserOptionRecords.h"

using attrtest::cat;
using attrtest::text;
using attrtest::u16;
using attrtest::u32;
using harness::Bytes;
using harness::bytes;

namespace {

// Long texts are checked with a few chunk sizes, not every one.
void check_long_write(const harness::HandlerFactory& make, const Bytes& expected, int target = 1555) {
    // With 333 the chunk edges fall at uneven points inside the text.
    for (int chunk : {1 << 20, 4096, 333}) {
        auto w = harness::write_record(make, chunk, attrtest::target(target));
        EXPECT_EQ(w.status, StreamStatus::Ok) << w.error;
        // The bytes are compared with == so that a mismatch prints only the chunk and size, not
        // the whole buffer.
        EXPECT_TRUE(w.bytes == expected) << "chunk " << chunk << ", " << w.bytes.size() << " bytes";
    }
}

TEST(TkAttrUserOptions, LengthForms) {
    auto make_text = [](const std::string& s) {
        return [s] {
            auto h = std::make_unique<TK_User_Options>();
            h->SetOptions(s.c_str());
            return h;
        };
    };
    Bytes node = harness::check_write(make_text("node"));
    // Opcode 0x55, a little-endian 16-bit length of 4, then the text with no terminator.
    EXPECT_EQ(node, bytes({0x55, 0x04, 0x00, 0x6E, 0x6F, 0x64, 0x65}));
    harness::check_read(node, make_text(""), [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        EXPECT_STREQ(static_cast<TK_User_Options&>(h).String, "node");
    });
    attrtest::expect_prefixes_pending(node, make_text(""));

    // An empty options text writes no record at all.
    EXPECT_TRUE(harness::check_write(make_text("")).empty());

    for (int n : {65534, 65535, 70000}) {
        SCOPED_TRACE(n);
        std::string s((size_t)n, 'o');
        // Up to 65534 the length is a 16-bit word. 0xFFFF is the escape, so 65535 and 70000 go out
        // as 0xFFFF followed by a 32-bit length.
        Bytes expected = n <= 65534 ? cat({bytes({0x55}), u16((unsigned)n), text(s)})
                                    : cat({bytes({0x55, 0xFF, 0xFF}), u32((unsigned)n), text(s)});
        check_long_write(make_text(s), expected);
        harness::read_record(expected, 1 << 20, make_text(""), [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            auto& read = static_cast<TK_User_Options&>(h);
            // The text is compared over the read length, since the read record is checked by count
            // rather than by terminator.
            ASSERT_EQ(read.Length, n);
            EXPECT_TRUE(std::string(read.String, (size_t)n) == s);
        });
    }
}

TEST(TkAttrUserOptions, AttachedRecordsFollow) {
    TK_User_Value value;
    value.Value = 9;
    TK_User_Options options;
    options.SetOptions("a");
    // The attached value record follows the options record directly, as opcode 0x76 and a 32-bit
    // value.
    options.Attached_First = &value;
    auto w = attrtest::write_with(options);
    EXPECT_EQ(w.status, StreamStatus::Ok);
    EXPECT_EQ(w.bytes, cat({bytes({0x55, 0x01, 0x00, 'a', 0x76}), u32(9)}));
    // Without a text only the attached record goes out.
    TK_User_Options empty;
    empty.Attached_Second = &value;
    // value was already written once, so it is reset and refilled before it is attached again.
    value.Reset();
    value.Value = 9;
    w = attrtest::write_with(empty);
    EXPECT_EQ(w.bytes, cat({bytes({0x76}), u32(9)}));
    // Reset also clears the attached pointer.
    empty.Reset();
    EXPECT_EQ(empty.Attached_Second, nullptr);
}

TEST(TkAttrConditions, LengthForms) {
    // Conditions lengths use one byte up to 253. 0xFE escapes to a 16-bit length, covering 254
    // through 65535, and 0xFF escapes to 32 bits. Unlike user options, a zero length still writes
    // a record.
    const struct {
        int length;
        Bytes head;
    } cases[] = {
        {0, bytes({0x3F, 0x00})},
        {253, bytes({0x3F, 0xFD})},
        {254, bytes({0x3F, 0xFE, 0xFE, 0x00})},
        {65535, bytes({0x3F, 0xFE, 0xFF, 0xFF})},
        {70000, cat({bytes({0x3F, 0xFF}), u32(70000)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::string s((size_t)c.length, 'c');
        auto make = [s] {
            auto h = std::make_unique<TK_Conditions>();
            h->SetConditions(s.c_str());
            return h;
        };
        Bytes expected = cat({c.head, text(s)});
        // Short texts use the ordinary write and read checks; longer ones go through the
        // chunk-size loop.
        if (c.length < 300) {
            EXPECT_EQ(harness::check_write(make), expected);
            harness::check_read(expected, make, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                EXPECT_EQ(std::string(static_cast<TK_Conditions&>(h).String), s);
            });
        } else {
            check_long_write(make, expected);
            harness::read_record(expected, 1 << 20, make, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                auto& read = static_cast<TK_Conditions&>(h);
                ASSERT_EQ(read.Length, c.length);
                EXPECT_TRUE(std::string(read.String, (size_t)c.length) == s);
            });
        }
        auto h = make();
        attrtest::write_with(*h);
        // Every conditions record requires version 1150, whatever its length form.
        EXPECT_EQ(h->RequiredVersion(), 1150u);
    }
    // Below 1150 the conditions record is left out: status Ok and no bytes.
    auto old = harness::write_record(
        [] {
            auto h = std::make_unique<TK_Conditions>();
            h->SetConditions("x");
            return h;
        },
        64, attrtest::target(1149));
    EXPECT_EQ(old.status, StreamStatus::Ok);
    EXPECT_TRUE(old.bytes.empty());
}

TEST(TkAttrCallback, SignedShortLength) {
    auto make = [] {
        auto h = std::make_unique<TK_Callback>();
        h->SetCallback("cb");
        return h;
    };
    Bytes written = harness::check_round_trip(make, [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        EXPECT_STREQ(static_cast<TK_Callback&>(h).String, "cb");
    });
    // Opcode 0x07, a 16-bit length of 2, then the text.
    EXPECT_EQ(written, bytes({0x07, 0x02, 0x00, 'c', 'b'}));

    TK_Callback empty;
    // An empty callback writes nothing.
    EXPECT_TRUE(attrtest::write_with(empty).bytes.empty());

    // 32,768 characters would read back as a negative length.
    TK_Callback too_long;
    too_long.SetCallback(std::string(32768, 'x').c_str());
    auto w = attrtest::write_with(too_long);
    EXPECT_EQ(w.status, StreamStatus::Error);
    EXPECT_TRUE(w.bytes.empty());
    // 32767, the largest positive signed 16-bit value, still writes.
    TK_Callback longest;
    longest.SetCallback(std::string(32767, 'x').c_str());
    EXPECT_EQ(attrtest::write_with(longest).status, StreamStatus::Ok);
}

TEST(TkAttrUnicodeOptions, SixteenBitCharacters) {
    auto make = [] {
        auto h = std::make_unique<TK_Unicode_Options>();
        h->SetOptions(u"a\u00E9\u4E2D");
        return h;
    };
    Bytes written = harness::check_round_trip(make, [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        auto& u = static_cast<TK_Unicode_Options&>(h);
        EXPECT_EQ(u.Length, 3);
        EXPECT_EQ(std::u16string(u.String), u"a\u00E9\u4E2D");
    });
    // Length counts characters, not bytes. Each character follows as a little-endian 16-bit unit;
    // for example, U+4E2D goes out as 0x2D 0x4E.
    EXPECT_EQ(written, bytes({0x16, 0x03, 0x00, 0x61, 0x00, 0xE9, 0x00, 0x2D, 0x4E}));
    // At target 904 the Unicode record is left out with an Ok status.
    auto old = harness::write_record(make, 64, attrtest::target(904));
    EXPECT_EQ(old.status, StreamStatus::Ok);
    EXPECT_TRUE(old.bytes.empty());
}

TEST(TkAttrUserIndex, PairsRoundTrip) {
    auto make = [] {
        auto h = std::make_unique<TK_User_Index>();
        const int indices[2] = {5, 7}, values[2] = {10, 20};
        h->SetIndices(2, indices, values);
        return h;
    };
    Bytes written = harness::check_round_trip(make, [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        auto& u = static_cast<TK_User_Index&>(h);
        ASSERT_EQ(u.Count, 2);
        EXPECT_EQ(u.Indices[1], 7);
        EXPECT_EQ(u.Values[0], 10);
        EXPECT_EQ(u.Values[1], 20);
    });
    // The count comes first, then all indices, then all values, each as 32 bits, not as
    // interleaved pairs.
    EXPECT_EQ(written, cat({bytes({0x6E}), u32(2), u32(5), u32(7), u32(10), u32(20)}));
    attrtest::expect_prefixes_pending(written, make);

    auto makeValue = [] {
        auto h = std::make_unique<TK_User_Value>();
        h->Value = -2;
        return h;
    };
    written = harness::check_round_trip(makeValue, [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        EXPECT_EQ(static_cast<TK_User_Value&>(h).Value, -2);
    });
    // -2 goes out as its two's-complement 32-bit pattern 0xFFFFFFFE.
    EXPECT_EQ(written, cat({bytes({0x76}), u32(0xFFFFFFFE)}));
}

// Lengths and counts read from a stream that no record could carry end in an error.
TEST(TkAttrUserOptionRecords, CorruptLengthsAreRefused) {
    // 0x1000001 is one more than 2^24 index pairs, and 0xFFFFFFFF is -1. A callback length of
    // 0xFFFF is -1 as a signed 16-bit value, and 0xFFFFFFF0 is negative as a signed 32-bit
    // conditions length.
    const struct {
        const char* what;
        harness::HandlerFactory make;
        Bytes data;
        const char* message;
    } cases[] = {
        {"user index count", [] { return std::make_unique<TK_User_Index>(); }, cat({bytes({0x6E}), u32(0x1000001)}),
         "bad User Index count"},
        {"negative user index count", [] { return std::make_unique<TK_User_Index>(); },
         cat({bytes({0x6E}), u32(0xFFFFFFFF)}), "bad User Index count"},
        {"negative callback length", [] { return std::make_unique<TK_Callback>(); }, bytes({0x07, 0xFF, 0xFF}),
         "bad Callback length"},
        {"conditions length", [] { return std::make_unique<TK_Conditions>(); },
         cat({bytes({0x3F, 0xFF}), u32(0xFFFFFFF0)}), "bad Conditions length"},
        {"user options length", [] { return std::make_unique<TK_User_Options>(); },
         cat({bytes({0x55, 0xFF, 0xFF}), u32(0x7FFFFFFF)}), "bad User Options length"},
        {"unicode options length", [] { return std::make_unique<TK_Unicode_Options>(); },
         cat({bytes({0x16, 0xFF, 0xFF}), u32(0x800001)}), "bad Unicode Options length"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = attrtest::read_once(c.data, c.make);
        EXPECT_EQ(r.status, StreamStatus::Error);
        // The error text must match the expected message exactly.
        EXPECT_EQ(r.error, c.message);
    }
}

}  // namespace
