/*
 * Tests the segment opcode handlers by building each one from a factory lambda and passing it to
 * the harness helpers. The helpers return the bytes written, and the tests compare them exactly.
 * Round-trip checks then read those bytes back and run a callback against the toolkit and the
 * handler, checking fields and the segment depth that open, reopen and close change. Target
 * versions are set on the toolkit through a callback before writing, and they decide which layout
 * a record uses or whether it is written at all.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/RecordHarness.h"
#include "dwf/mirrax/SegmentRecords.h"

using harness::Bytes;
using harness::bytes;

namespace {

// Takes a by value so the caller's buffer is left alone, appends b and returns the joined bytes.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(TkSegmentOpen, WritesNameAndReadsItBackRaisingDepth) {
    const std::string name = "?Style Library/_dwfw3d_PublishedEdges";
    auto make = [&] {
        auto h = std::make_unique<TK_Open_Segment>();
        h->SetName(name.c_str());
        return h;
    };
    Bytes data = harness::check_round_trip(make, [&](BStreamFileToolkit& tk, BBaseOpcodeHandler& h) {
        EXPECT_EQ(static_cast<TK_Open_Segment&>(h).GetName(), name);
        EXPECT_EQ(tk.GetSegmentDepth(), 1);
    });
    // 0x28 is the opcode and 0x25 is 37, the name's length, followed by its characters with no
    // terminator.
    EXPECT_EQ(data, concat(bytes({0x28, 0x25}), bytes(name)));
}

TEST(TkSegmentClose, WritesOpcodeAndLowersDepth) {
    Bytes data = harness::check_write([] { return std::make_unique<TK_Close_Segment>(); });
    // Close carries no payload, so the record is its opcode byte alone.
    EXPECT_EQ(data, bytes({0x29}));
    // With no segment open the depth goes below zero rather than failing.
    harness::check_read_back(data, [] { return std::make_unique<TK_Close_Segment>(); }, [](BStreamFileToolkit& tk, BBaseOpcodeHandler&) {
        EXPECT_EQ(tk.GetSegmentDepth(), -1);
    }, nullptr);
}

TEST(TkSegmentIndexRecords, RoundTripIndex) {
    auto reopen = [] {
        auto h = std::make_unique<TK_Reopen_Segment>();
        // Every byte of this value differs, so the expected bytes show the order: 04 03 02 01
        // after opcode 0x73, low byte first.
        h->SetIndex(0x01020304);
        return h;
    };
    EXPECT_EQ(harness::check_round_trip(reopen,
                                        [](BStreamFileToolkit& tk, BBaseOpcodeHandler& h) {
                                            EXPECT_EQ(static_cast<TK_Reopen_Segment&>(h).GetIndex(),
                                                      0x01020304);
                                            // Reopening counts as entering a segment, just like an
                                            // open record.
                                            EXPECT_EQ(tk.GetSegmentDepth(), 1);
                                        }),
              bytes({0x73, 0x04, 0x03, 0x02, 0x01}));
    auto remove = [] {
        auto h = std::make_unique<TK_Delete_Object>();
        // -2 as a 32-bit two's-complement value is 0xFFFFFFFE, written low byte first as FE FF FF
        // FF.
        h->SetIndex(-2);
        return h;
    };
    EXPECT_EQ(harness::check_round_trip(remove,
                                        [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                                            EXPECT_EQ(static_cast<TK_Delete_Object&>(h).GetIndex(), -2);
                                        }),
              bytes({0x7F, 0xFE, 0xFF, 0xFF, 0xFF}));
}

// One row gives the opcode, the target version, the condition text, the exact bytes expected and
// the version the handler must report needing.
struct IncludeCase {
    int opcode;
    int target_version;
    const char* condition;
    Bytes expected;
    unsigned int required_version;
};

TEST(TkSegmentReferenced, ConditionFormFollowsTargetVersion) {
    // Below 1150 the condition is dropped and only a length byte and the path are written. From
    // 1150, a nonempty condition selects a 0x00 marker, then the path and the condition, each with
    // a length byte, and requires 1150. An empty condition keeps the short form even at 1555.
    const IncludeCase cases[] = {
        {TKE_Include_Segment, 1149, "x", bytes({0x3C, 0x03, 'a', '/', 'b'}), 0},
        {TKE_Include_Segment, 1150, "x", bytes({0x3C, 0x00, 0x03, 'a', '/', 'b', 0x01, 'x'}), 1150},
        {TKE_Include_Segment, 1555, "", bytes({0x3C, 0x03, 'a', '/', 'b'}), 0},
        {TKE_Style_Segment, 1555, "x", bytes({0x7B, 0x00, 0x03, 'a', '/', 'b', 0x01, 'x'}), 1150},
    };
    for (const IncludeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.opcode << " " << c.target_version);
        std::string condition = c.condition;
        auto make = [&] {
            auto h = std::make_unique<TK_Referenced_Segment>(c.opcode);
            h->SetName("a/b");
            h->SetCondition(condition.c_str());
            return h;
        };
        auto target = [&](BStreamFileToolkit& tk) { tk.SetTargetVersion(c.target_version); };
        // The harness checks the bytes while the configured target version is in force.
        EXPECT_EQ(harness::check_write(make, target), c.expected);
        // Fresh handler per row: required_version only ever rises.
        auto h = make();
        harness::RecordingToolkit tk;
        tk.SetTargetVersion(c.target_version);
        // The 64-byte chunk is larger than the longest expected record of 8 bytes, so Write can
        // finish in one call.
        char chunk[64];
        tk.set_output_chunk(chunk, sizeof chunk);
        ASSERT_EQ(h->Write(tk), StreamStatus::Ok);
        EXPECT_EQ(h->RequiredVersion(), c.required_version);
    }
}

TEST(TkSegmentReferenced, ReadsBothForms) {
    struct Case {
        Bytes data;
        const char* condition;
    };
    // A nonzero byte after the opcode is the path length. A zero byte marks the form that also
    // carries a condition.
    const Case cases[] = {
        {bytes({0x3C, 0x03, 0x61, 0x2F, 0x62}), ""},
        {bytes({0x3C, 0x00, 0x03, 0x61, 0x2F, 0x62, 0x01, 0x78}), "x"},
    };
    for (const Case& c : cases) {
        harness::check_read(c.data, nullptr, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            auto& r = static_cast<TK_Referenced_Segment&>(h);
            EXPECT_STREQ(r.GetName(), "a/b");
            EXPECT_STREQ(r.GetCondition(), c.condition);
        });
    }
}

TEST(TkSegmentTexts, UnrepresentableTextsAreRefusedBeforeAnyByte) {
    // 256 characters is one more than a single length byte can hold.
    const std::string long_text(256, 'n');
    struct Case {
        const char* what;
        harness::HandlerFactory make;
    };
    const Case cases[] = {
        {"open segment name over 255",
         [&] {
             auto h = std::make_unique<TK_Open_Segment>();
             h->SetName(long_text.c_str());
             return std::unique_ptr<BBaseOpcodeHandler>(std::move(h));
         }},
        {"include with empty path",  // would read back as the condition marker
         [] { return std::unique_ptr<BBaseOpcodeHandler>(new TK_Referenced_Segment(TKE_Include_Segment)); }},
        {"include path over 255",
         [&] {
             auto h = std::make_unique<TK_Referenced_Segment>(TKE_Include_Segment);
             h->SetName(long_text.c_str());
             return std::unique_ptr<BBaseOpcodeHandler>(std::move(h));
         }},
        {"style condition over 255",
         [&] {
             auto h = std::make_unique<TK_Referenced_Segment>(TKE_Style_Segment);
             h->SetName("s");
             h->SetCondition(long_text.c_str());
             return std::unique_ptr<BBaseOpcodeHandler>(std::move(h));
         }},
        {"reference condition over 255",
         [&] {
             auto h = std::make_unique<TK_Reference>();
             h->SetCondition(long_text.c_str());
             return std::unique_ptr<BBaseOpcodeHandler>(std::move(h));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The 4096-byte buffer rules out running out of space as the cause of the error.
        harness::Written written = harness::write_record(c.make, 1 << 12);
        EXPECT_EQ(written.status, StreamStatus::Error);
        // The record must be refused as a whole, so not even the opcode byte may appear.
        EXPECT_TRUE(written.bytes.empty()) << harness::hex(written.bytes);
        // Each refusal must also leave an error message behind.
        EXPECT_FALSE(written.error.empty());
    }
}

TEST(TkSegmentReference, WrittenFromVersion1520) {
    auto make = [] {
        auto h = std::make_unique<TK_Reference>();
        h->SetIndex(7);
        h->SetCondition("c1");
        return h;
    };
    // Below version 1520 the reference record is skipped and produces no bytes.
    EXPECT_TRUE(harness::check_write(make, [](BStreamFileToolkit& tk) { tk.SetTargetVersion(1519); })
                    .empty());
    Bytes data = harness::check_round_trip(make, [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        auto& r = static_cast<TK_Reference&>(h);
        EXPECT_EQ(r.GetIndex(), 7);
        EXPECT_STREQ(r.GetCondition(), "c1");
    });
    // Opcode 0x72, index 7 as four little-endian bytes, then the condition's length 2 and its
    // text. Unlike the include record there is no marker byte.
    EXPECT_EQ(data, bytes({0x72, 0x07, 0x00, 0x00, 0x00, 0x02, 'c', '1'}));
}

TEST(TkSegmentInstance, MatrixTravelsWithoutFourthColumn) {
    float matrix[16];
    for (int i = 0; i < 16; ++i) matrix[i] = (float)(i + 1);  // fourth column 4, 8, 12, 16
    // The arguments are from index 1, from variant 2, to index 3, to variant -1 and options 0x105,
    // followed by the matrix.
    auto make = [&] { return std::make_unique<TK_Instance>(1, 2, 3, -1, 0x105, matrix); };
    Bytes data = harness::check_round_trip(make, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        auto& r = static_cast<TK_Instance&>(h);
        EXPECT_EQ(r.GetFromIndex(), 1);
        EXPECT_EQ(r.GetFromVariant(), 2);
        EXPECT_EQ(r.GetToIndex(), 3);
        EXPECT_EQ(r.GetToVariant(), -1);
        EXPECT_EQ(r.GetOptions(), 0x05);  // the low byte travels
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col) {
                // Read back, the fourth column is filled in as 0, 0, 0, 1, whatever was sent.
                float expected = col < 3 ? matrix[row * 4 + col] : (row == 3 ? 1.0f : 0.0f);
                EXPECT_EQ(r.GetMatrix()[row * 4 + col], expected) << row << "," << col;
            }
    });
    // 66 bytes: the opcode, 16 bytes for the four index and variant values, the option byte at
    // offset 17, and 12 floats making 48 bytes.
    ASSERT_EQ(data.size(), 1u + 16 + 1 + 48);
    EXPECT_EQ(data[0], 0x26);
    EXPECT_EQ(data[17], 0x05);
}

TEST(TkSegmentInstance, TagsEachLastKeyOnceAndRecordsVariantOffset) {
    harness::RecordingToolkit tk;
    char chunk[256];
    tk.set_output_chunk(chunk, sizeof chunk);
    // Two pending last keys, 11 and 12, so Write must tag each of them.
    tk.SetLastKey(11);
    tk.append_last_key(12);
    // The position recorded for the variant is base plus offset, 1000 + 5.
    tk.SetPositionBase(1000);
    tk.SetPositionOffset(5);
    TK_Instance instance(0, 0, 0, 2);
    ASSERT_EQ(instance.Write(tk), StreamStatus::Ok);
    // One 'q' byte per pending key follows the 66-byte record.
    EXPECT_EQ(tk.CurrentBufferLength(), 66 + 2);  // the record and two Tags
    EXPECT_EQ((unsigned char)chunk[66], 'q');
    EXPECT_EQ((unsigned char)chunk[67], 'q');
    int index = -1, offset = 0, length = 0;
    // Key 12 was tagged second and so gets index 1.
    ASSERT_EQ(tk.KeyToIndex(12, index), StreamStatus::Ok);
    EXPECT_EQ(index, 1);
    // The variant offset is stored under key 11 and variant 2, the to-variant passed to the
    // constructor.
    ASSERT_EQ(tk.GetKeyTable().get_variant_offset(11, 2, offset, length, index), StreamStatus::Ok);
    EXPECT_EQ(offset, 1005);
}

}  // namespace
