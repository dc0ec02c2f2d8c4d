/*
 * Checks the bytes that the heuristics, visibility and selectability records write for each target
 * version, and that each record reads back. Each case makes fresh handlers through a lambda,
 * harness::check_write pins the exact bytes, and a read-back compares only the fields whose bits
 * survive on the stream. A 16-bit mask word with 0x8000 set announces a second, upper word. Older
 * targets drop whole parts, so the version a reader assumes decides what it expects to find.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "dwf/mirrax/AttributeTestSupport.h"
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/HeuristicsRecords.h"

using attrtest::cat;
using attrtest::f32;
using attrtest::u16;
using attrtest::u32;
using harness::Bytes;
using harness::bytes;

namespace {

// One write case: fill sets the handler's fields, target is the target version, expected holds the
// exact bytes, and required is a lower bound on RequiredVersion after writing.
struct HeuristicsCase {
    const char* what;
    std::function<void(TK_Heuristics&)> fill;
    int target;
    Bytes expected;
    unsigned int required;  // at least
};

TEST(TkAttrHeuristics, WrittenBytesPerTargetAndRoundTrip) {
    const HeuristicsCase cases[] = {
        {"related select limit", [](TK_Heuristics& h) {
             // 0x40 alone fits the lower half, so mask and value each take one 16-bit word,
             // followed by the 32-bit limit.
             h.Mask = h.Value = 0x40;
             h.Related_Select_Limit = 7;
         },
         1555, cat({bytes({0x48}), u16(0x40), u16(0x40), u32(7)}), 0},
        {"culling stripped below 1201", [](TK_Heuristics& h) {
             // At target 1200 the writer drops the culling bit; with nothing left, both words are
             // written as zero and no culling byte follows.
             h.Mask = h.Value = 0x10000;
             h.Culling = 0x2;
             h.Pixel_Threshold = 5;
         },
         1200, cat({bytes({0x48}), u16(0), u16(0)}), 0},
        // The upper half of the words needs its marker 0x8000; the writer adds it.
        {"culling and pixel threshold", [](TK_Heuristics& h) {
             // Each 32-bit word goes out low half then high half. The writer sets 0x8000 only in
             // the mask's low word, so the value's low word stays 0. The culling byte 0x02 and the
             // 32-bit Pixel_Threshold follow.
             h.Mask = h.Value = 0x10000;
             h.Culling = 0x2;
             h.Pixel_Threshold = 5;
         },
         1555, cat({bytes({0x48}), u16(0x8000), u16(0x1), u16(0), u16(0x1), bytes({0x02}), u32(5)}), 1201},
        {"culling off in the value word", [](TK_Heuristics& h) {
             // Value is 0, so culling is off: the words are written but no culling byte follows
             // them.
             h.Mask = 0x18000;
             h.Culling = 0x2;
         },
         1555, cat({bytes({0x48}), u16(0x8000), u16(0x1), u16(0), u16(0)}), 0},
        {"culling high byte emptied at 1549", [](TK_Heuristics& h) {
             // Culling 0x480 goes out as two bytes, and the low byte 0x80 announces the second. At
             // 1549 the 0x400 bit and its vector are left out, which empties that second byte.
             // Value includes 0x8000 here, so the value's low word is 0x8000.
             h.Mask = h.Value = 0x18000;
             h.Culling = 0x480;
             h.Culling_Vector_400[0] = 1.0f;
         },
         1549, cat({bytes({0x48}), u16(0x8000), u16(0x1), u16(0x8000), u16(0x1), bytes({0x80, 0x00})}), 1200},
        {"culling vector and value 800 at 1555", [](TK_Heuristics& h) {
             // At 1555 the second culling byte keeps 0x0C: 0x400 adds three floats (0, 2, 0) and
             // 0x800 adds a 32-bit value, in that order.
             h.Mask = h.Value = 0x18000;
             h.Culling = 0xC80;
             h.Culling_Vector_400[1] = 2.0f;
             h.Culling_Value_800 = 0x800;
         },
         1555,
         cat({bytes({0x48}), u16(0x8000), u16(0x1), u16(0x8000), u16(0x1), bytes({0x80, 0x0C}), f32(0), f32(2.0f),
              f32(0), u32(0x800)}),
         1200},
        {"ordered weights 0 and 5", [](TK_Heuristics& h) {
             // Ordered weights are written although Value is 0, and only those whose bits are set
             // in Ordered_Weight_Mask. 0x21 selects indices 0 and 5, so two floats follow the mask
             // byte.
             h.Mask = 0x208000;
             h.Ordered_Weight_Mask = 0x21;
             h.Ordered_Weights[0] = 1.5f;
             h.Ordered_Weights[5] = 2.5f;
         },
         1555, cat({bytes({0x48}), u16(0x8000), u16(0x20), u16(0), u16(0), bytes({0x21}), f32(1.5f), f32(2.5f)}), 0},
        {"upper half stripped below 705", [](TK_Heuristics& h) {
             // Below 705 the upper half is left out: the mask loses 0x8000 and keeps 0x40, while
             // the value's low word is written as it is, 0x8040.
             h.Mask = h.Value = 0x208040;
             h.Related_Select_Limit = 1;
         },
         704, cat({bytes({0x48}), u16(0x40), u16(0x8040), u32(1)}), 0},
        {"extras, limits, polyline limit, extent mode", [](TK_Heuristics& h) {
             // The mask's low word gains the 0x8000 marker (0x80CC) while the value's low word
             // stays 0x00CC; the 32-bit and one-byte fields after the four words belong to the
             // bits set here.
             h.Mask = h.Value = 0x14000CC;
             h.Internal_Select_Limit = 3;
             h.Extras = 9;
             h.Internal_Polyline_Limit = 11;
             h.Maximum_Extent_Mode = 2;
         },
         1555,
         cat({bytes({0x48}), u16(0x80CC), u16(0x140), u16(0x00CC), u16(0x140), u32(0), u32(3), bytes({9}), u32(11), bytes({2})}),
         0},
    };
    for (const HeuristicsCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto fill = c.fill;
        // Each call builds a new handler filled the same way, because the write, the version check
        // and the read-back each need their own.
        auto make = [fill] {
            auto h = std::make_unique<TK_Heuristics>();
            fill(*h);
            return h;
        };
        Bytes written = harness::check_write(make, attrtest::target(c.target));
        EXPECT_EQ(written, c.expected) << harness::hex(written);
        auto h = make();
        // This second write is on a handler the test keeps, so its RequiredVersion can be read
        // afterwards.
        attrtest::write_with(*h, c.target);
        EXPECT_GE(h->RequiredVersion(), c.required);
        // Read back at the version the record claims: every sub-field written is read.
        int claimed = h->RequiredVersion() > 1000 ? (int)h->RequiredVersion() : 1000;
        // claimed has a floor of 1000, past the 705 that the upper words need. A record whose
        // RequiredVersion stays 0 is still read with its upper half.
        harness::check_read_back(written, make, [&](BStreamFileToolkit&, BBaseOpcodeHandler& r) {
            auto& read = static_cast<TK_Heuristics&>(r);
            auto& original = *h;
            // A field is compared only when both mask and value kept its bit, since the 1200 and
            // 704 cases drop bits the original still holds.
            if (read.Mask & read.Value & 0x40) {
                EXPECT_EQ(read.Related_Select_Limit, original.Related_Select_Limit);
            }
            if (read.Mask & read.Value & 0x10000) {
                // Only the low seven bits are compared: 0x80 marks a second byte and 0x400 is
                // dropped at 1549, so the upper culling bits can differ.
                EXPECT_EQ(read.Culling & 0x7F, original.Culling & 0x7F);
            }
            // Ordered weights depend on the mask alone, as the writing cases showed.
            if (read.Mask & 0x200000) {
                EXPECT_EQ(read.Ordered_Weights[5], original.Ordered_Weights[5]);
            }
        }, attrtest::target(c.target), attrtest::file_version(claimed));
    }
}

TEST(TkAttrHeuristics, ReadersOfOlderStreamsSkipWhatTheyDoNotKnow) {
    // Each read starts from an empty handler, so fields absent from the stream keep their
    // defaults.
    auto make = [] { return std::make_unique<TK_Heuristics>(); };
    // Before 706 the culling word is not on the stream.
    harness::check_read(cat({bytes({0x48}), u16(0x8000), u16(0x1), u16(0), u16(0x1)}), make,
                        [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                            EXPECT_EQ(static_cast<TK_Heuristics&>(h).Culling, 0);
                        },
                        attrtest::file_version(705));
    // Before 1201 the culling sub-fields are not.
    harness::check_read(cat({bytes({0x48}), u16(0x8000), u16(0x1), u16(0), u16(0x1), bytes({0x06})}), make,
                        [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                            EXPECT_EQ(static_cast<TK_Heuristics&>(h).Culling, 0x6);
                        },
                        attrtest::file_version(1200));
    // At the current version, bits 0x2 and 0x4 of culling 0x06 each bring a 32-bit sub-field;
    // every shorter prefix must leave the reader Pending.
    auto full = cat({bytes({0x48}), u16(0x8000), u16(0x1), u16(0), u16(0x1), bytes({0x06}), u32(1), u32(2)});
    attrtest::expect_prefixes_pending(full, make);
}

// mask_read is the mask expected after reading, without the markers or parts that the target
// drops.
struct VisibilityCase {
    const char* what;
    unsigned int mask;
    unsigned int value;
    int target;
    Bytes expected;
    unsigned int mask_read;
};

TEST(TkAttrVisibility, MaskPartsPerTarget) {
    TK_Visibility v;
    // SetGeometryMask adds the markers the parts need: 0x80 for bits 8-23, and for bits 24-31 both
    // 0x800000 and 0x80.
    v.SetGeometryMask(0x100);
    EXPECT_EQ(v.Mask, 0x180u);
    v.SetGeometryMask(0x1000000);
    EXPECT_EQ(v.Mask, 0x1800080u);

    // Each part is a mask field, then a value field: one byte for bits 0-7; 16 bits for bits 8-23
    // when 0x80 is set; one byte for bits 24-31 when 0x800000 is set. 0x1800080 thus writes 80 00,
    // then 00 80 00 00, then 01 01. Without 0x80 no later part is written, and below 1305 the last
    // part is dropped.
    const VisibilityCase cases[] = {
        {"segment visibility", 0x7F, 0x05, 1555, bytes({0x56, 0x7F, 0x05}), 0x7F},
        {"two parts", 0x180, 0x1FF, 1555, bytes({0x56, 0x80, 0xFF, 0x01, 0x00, 0x01, 0x00}), 0x180},
        {"three parts", 0x1800080, 0x1000000, 1555, bytes({0x56, 0x80, 0x00, 0x00, 0x80, 0x00, 0x00, 0x01, 0x01}),
         0x1800080},
        {"bits 24-31 dropped below 1305", 0x800080, 0, 1304, bytes({0x56, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00}), 0x80},
        {"upper marker without the first", 0x800001, 1, 1555, bytes({0x56, 0x01, 0x01}), 0x01},
    };
    for (const VisibilityCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto make = [&c] {
            auto h = std::make_unique<TK_Visibility>();
            h->Mask = c.mask;
            h->Value = c.value;
            return h;
        };
        Bytes written = harness::check_write(make, attrtest::target(c.target));
        EXPECT_EQ(written, c.expected) << harness::hex(written);
        harness::check_read_back(written, make, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            auto& read = static_cast<TK_Visibility&>(h);
            EXPECT_EQ(read.Mask, c.mask_read);
            // The marker bits 0x80 and 0x800000 are left out of the value comparison.
            EXPECT_EQ(read.Value & read.Mask & ~0x800080u, c.value & c.mask_read & ~0x800080u);
        }, attrtest::target(c.target));
    }
}

struct SelectCase {
    const char* what;
    int mask;
    // In order: Mouse_Down, Mouse_Up, Mouse_Move_Down, Mouse_Move_Up and Invisible.
    int words[5];
    int target;
    Bytes expected;
};

TEST(TkAttrSelectability, ByteAndShortWords) {
    // Below 650 nothing is written. Mask bit 0x80 switches all five words to 16 bits, and the
    // writer sets it itself when a word needs more than a byte, as 0x100 does.
    const SelectCase cases[] = {
        {"not before 650", 0x81, {1, 2, 3, 4, 5}, 649, Bytes{}},
        {"one-byte words", 0x05, {1, 2, 3, 4, 5}, 1555, bytes({0x21, 0x05, 1, 2, 3, 4, 5})},
        {"16-bit words", 0x81, {0x101, 2, 3, 4, 0x8005}, 1555,
         cat({bytes({0x21}), u16(0x81), u16(0x101), u16(2), u16(3), u16(4), u16(0x8005)})},
        // A high bit in any word switches the record to 16-bit words rather than drop it.
        {"high bit without the marker", 0x01, {0x100, 0, 0, 0, 0}, 1555,
         cat({bytes({0x21}), u16(0x81), u16(0x100), u16(0), u16(0), u16(0), u16(0)})},
    };
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto make = [&c] {
            auto h = std::make_unique<TK_Selectability>();
            h->Mask = c.mask;
            h->Mouse_Down = c.words[0], h->Mouse_Up = c.words[1], h->Mouse_Move_Down = c.words[2];
            h->Mouse_Move_Up = c.words[3], h->Invisible = c.words[4];
            return h;
        };
        Bytes written = harness::check_write(make, attrtest::target(c.target));
        EXPECT_EQ(written, c.expected) << harness::hex(written);
        // An empty write has nothing to read back.
        if (written.empty()) continue;
        harness::check_read_back(written, make, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            auto& s = static_cast<TK_Selectability&>(h);
            EXPECT_EQ(s.Mouse_Down, c.words[0]);
            EXPECT_EQ(s.Invisible, c.words[4]);
        }, attrtest::target(c.target));
        attrtest::expect_prefixes_pending(written, make);
    }
}

}  // namespace
