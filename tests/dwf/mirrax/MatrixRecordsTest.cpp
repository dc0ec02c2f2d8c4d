/*
 * Checks the attribute records that carry a matrix, an enumerated byte, a size with units, a line
 * pattern and a named index, plus the streaming marker. Each case builds its handler from a
 * factory lambda so the harness can make fresh copies, pins the exact bytes written, then reads
 * them back and compares the fields. Refused input must end in StreamStatus::Error with nothing
 * written. One test compares the matrix and size bytes with Python's struct module, and one checks
 * that clones keep their opcode.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <typeinfo>

#include "dwf/mirrax/AttributeTestSupport.h"
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/MatrixRecords.h"
#include "support/TestSupport.h"

using attrtest::cat;
using attrtest::f32;
using attrtest::text;
using harness::Bytes;
using harness::bytes;

namespace {

// The matrix goes out as the opcode and 12 floats: indices 3, 7, 11 and 15, the last of each group
// of four, are dropped, and the reader puts 0, 0, 0 and 1 back there.
TEST(TkAttrMatrix, ElevenFloatsLeftOutAndRestoredOnReading) {
    // Both opcodes share one layout, so each runs the same checks.
    for (unsigned char opcode : {0x25, 0x24}) {
        SCOPED_TRACE(opcode);
        // A factory rather than one handler, because the harness needs a fresh handler for each
        // write or read it does.
        auto make = [opcode] {
            auto h = std::make_unique<TK_Matrix>(opcode);
            float m[16];
            // Distinct values 0.5, 1.0, … 8.0, so a dropped or shifted element shows up.
            for (int i = 0; i < 16; ++i) m[i] = (float)(i + 1) * 0.5f;
            h->SetMatrix(m);
            return h;
        };
        Bytes expected = bytes({opcode});
        // Skips 3, 7, 11 and 15; f32 gives a little-endian single, as the Python test also
        // expects.
        for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14}) expected = cat({expected, f32((float)(i + 1) * 0.5f)});
        Bytes written = harness::check_write(make);
        // 1 opcode byte plus 12 floats of 4 bytes gives 49.
        EXPECT_EQ(written.size(), 49u);
        EXPECT_EQ(written, expected);
        harness::check_read_back(written, make, [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            const float* m = static_cast<TK_Matrix&>(h).Matrix;
            for (int i = 0; i < 16; ++i) {
                // Index 15 was set to 8.0 but reads back as 1.0, and 3, 7 and 11 read back as 0.
                float want = (i == 3 || i == 7 || i == 11) ? 0.0f : i == 15 ? 1.0f : (float)(i + 1) * 0.5f;
                EXPECT_EQ(m[i], want) << i;
            }
        }, nullptr);
        attrtest::expect_prefixes_pending(written, make);
    }
}

// Python's struct packs the same records from the layout alone: opcode, then little-endian
// IEEE singles (and the unit byte).
TEST(TkAttrMatrix, BytesAgreeWithPythonStruct) {
    // Skipped rather than failed where python3 is absent.
    if (!testsupport::haveTool("python3")) GTEST_SKIP() << "python3 not available";
    std::string out;
    // Prints two hex lines: the matrix as '<B12f' from the first three entries of each row, and
    // the size as '<BfB' with the value negated because a unit byte follows.
    int rc = testsupport::runPython(
        "import struct\n"
        "m = [(i + 1) * 0.5 for i in range(16)]\n"
        "rows = [m[r * 4 + c] for r in range(4) for c in range(3)]\n"
        "print(struct.pack('<B12f', 0x25, *rows).hex())\n"
        "print(struct.pack('<BfB', 0x3D, -2.5, 2).hex())\n",
        {}, &out);
    ASSERT_EQ(rc, 0) << out;
    // Lowercase two-digit hex per byte, the same text bytes.hex() prints.
    auto hex = [](const Bytes& b) {
        std::string s;
        char two[3];
        // snprintf needs three chars, two digits and the terminator; the comma operator appends
        // each pair right after it is formatted.
        for (unsigned char c : b) std::snprintf(two, sizeof two, "%02x", c), s += two;
        return s;
    };
    TK_Matrix matrix(0x25);
    float m[16];
    for (int i = 0; i < 16; ++i) m[i] = (float)(i + 1) * 0.5f;
    matrix.SetMatrix(m);
    // Unit 2 is not the default 6, so 2.5 goes out as -2.5 followed by the byte 2.
    TK_Size size(0x3D);
    size.Value = 2.5f;
    size.Units = 2;
    // The newline after each line matches what print adds.
    EXPECT_EQ(hex(attrtest::write_with(matrix).bytes) + "\n" + hex(attrtest::write_with(size).bytes) + "\n", out);
}

// Each of these opcodes writes just the opcode and the Index byte; 0xC3 has its top bit set.
TEST(TkAttrEnumerated, OneByteUnderEachOpcode) {
    for (unsigned char opcode : {0x23, 0x2A, 0x50, 0x68, 0x70}) {
        SCOPED_TRACE(opcode);
        auto make = [opcode] {
            auto h = std::make_unique<TK_Enumerated>(opcode);
            h->Index = 0xC3;
            return h;
        };
        // Writes, reads back into the checker, and returns the written bytes for the exact
        // comparison below.
        Bytes written = harness::check_round_trip(make, [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            EXPECT_EQ(static_cast<TK_Enumerated&>(h).Index, 0xC3);
        });
        EXPECT_EQ(written, bytes({opcode, 0xC3}));
    }
}

// An empty expected means the writer must refuse; value_read is what the reader must yield
// otherwise.
struct SizeCase {
    const char* what;
    float value;
    unsigned char units;
    Bytes expected;  // empty: refused
    float value_read;
};

// Unit 6 goes out as the bare value; any other unit negates the value and appends the unit byte,
// so the reader tells them apart by the sign bit. A value already carrying a sign bit is therefore
// refused, except -0.0 with unit 6, which goes out as +0.0.
TEST(TkAttrSize, UnitsRideOnTheSignBit) {
    const SizeCase cases[] = {
        {"default unit", 2.5f, 6, cat({bytes({0x3D}), f32(2.5f)}), 2.5f},
        {"explicit unit", 2.5f, 2, cat({bytes({0x3D}), f32(-2.5f), bytes({2})}), 2.5f},
        // Zero with a unit goes out as negative zero; the reader looks at the sign bit.
        {"zero with a unit", 0.0f, 2, cat({bytes({0x3D}), f32(-0.0f), bytes({2})}), 0.0f},
        {"negative zero, default unit", -0.0f, 6, cat({bytes({0x3D}), f32(0.0f)}), 0.0f},
        {"negative size", -1.0f, 6, Bytes{}, 0},
        {"negative zero with a unit", -0.0f, 2, Bytes{}, 0},
        // Its sign bit would make the reader take the next byte as a unit.
        {"negative NaN, default unit", std::copysign(std::numeric_limits<float>::quiet_NaN(), -1.0f), 6, Bytes{}, 0},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto make = [&c] {
            auto h = std::make_unique<TK_Size>(0x3D);
            h->Value = c.value;
            h->Units = c.units;
            return h;
        };
        // Refused: the write reports Error and emits no byte at all.
        if (c.expected.empty()) {
            auto w = harness::write_record(make, 64);
            EXPECT_EQ(w.status, StreamStatus::Error);
            EXPECT_TRUE(w.bytes.empty());
            continue;
        }
        Bytes written = harness::check_write(make);
        EXPECT_EQ(written, c.expected) << harness::hex(written);
        harness::check_read_back(written, make, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            auto& s = static_cast<TK_Size&>(h);
            EXPECT_EQ(s.Value, c.value_read);
            // Even the case written as -0.0 reads back without its sign bit.
            EXPECT_FALSE(std::signbit(s.Value));
            // The unit-6 cases carry no unit byte, yet Units reads back as 6, so the reader
            // supplies 6 itself.
            EXPECT_EQ(s.Units, c.units);
        }, nullptr);
    }
}

// The 16-bit pattern goes out little-endian: 0xABCD as CD AB.
TEST(TkAttrLinearPattern, SixteenBits) {
    auto make = [] {
        auto h = std::make_unique<TK_Linear_Pattern>(0x99);
        h->Pattern = 0xABCD;
        return h;
    };
    Bytes written = harness::check_round_trip(make, [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        EXPECT_EQ(static_cast<TK_Linear_Pattern&>(h).Pattern, 0xABCD);
    });
    EXPECT_EQ(written, bytes({0x99, 0xCD, 0xAB}));
}

// target is the toolkit's target version; pattern_read is -1 where a name stands instead of an
// index.
struct NamedCase {
    const char* what;
    unsigned char opcode;
    int pattern;
    std::string name;
    int target;
    Bytes expected;
    int pattern_read;
};

// Line and edge patterns write the index as a signed byte plus a name-length byte (0 without a
// name); the marker writes only the byte. A name goes out as 0xFF, its length in one byte and its
// text, and reads back with Pattern -1. Targets below 1160 get no bytes.
TEST(TkAttrNamed, IndexOrName) {
    const std::string n255(255, 'n');
    const NamedCase cases[] = {
        {"line pattern index", 0x2D, 3, "", 1555, bytes({0x2D, 0x03, 0x00}), 3},
        {"edge pattern negative index", 0x0D, -5, "", 1555, bytes({0x0D, 0xFB, 0x00}), -5},
        {"marker symbol index", 0x40, 3, "", 1555, bytes({0x40, 0x03}), 3},
        {"named line pattern", 0x2D, 0, "dash", 1555, cat({bytes({0x2D, 0xFF, 0x04}), text("dash")}), -1},
        {"named marker", 0x40, 0, "x", 1555, cat({bytes({0x40, 0xFF, 0x01}), text("x")}), -1},
        {"longest name", 0x40, 0, n255, 1555, cat({bytes({0x40, 0xFF, 0xFF}), text(n255)}), -1},
        {"not before 1160", 0x2D, 3, "", 1159, Bytes{}, 0},
    };
    for (const NamedCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto make = [&c] {
            auto h = std::make_unique<TK_Named>(c.opcode);
            h->Pattern = c.pattern;
            // Pattern stays 0 for named cases, but the reader reports -1 there.
            if (!c.name.empty()) {
                EXPECT_TRUE(h->SetName(c.name.c_str()));
            }
            return h;
        };
        Bytes written = harness::check_write(make, attrtest::target(c.target));
        EXPECT_EQ(written, c.expected) << harness::hex(written);
        // The 1159 case wrote nothing, so there is nothing to read back.
        if (written.empty()) continue;
        harness::check_read_back(written, make, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            auto& n = static_cast<TK_Named&>(h);
            EXPECT_EQ(n.Pattern, c.pattern_read);
            EXPECT_EQ(n.Name_Length, (int)c.name.size());
            if (!c.name.empty()) {
                EXPECT_EQ(std::string(n.Name), c.name);
            }
        }, attrtest::target(c.target));
        attrtest::expect_prefixes_pending(written, make);
        // A fresh handler written once at the case's target, so RequiredVersion reflects that
        // write: 1160 at or above 1160, 0 below.
        auto h = make();
        attrtest::write_with(*h, c.target);
        EXPECT_EQ(h->RequiredVersion(), c.target >= 1160 ? 1160u : 0u);
    }
}

// -1, 255 and 511 all put 0xFF in the index byte. Below, a 256-char name is rejected by SetName,
// leaving the length at 0, while a length of 300 passes SetNameLength but is refused at write, as
// one length byte holds at most 255.
TEST(TkAttrNamed, RefusesWhatWouldNotReadBack) {
    // An index whose byte is 0xFF would read back as the name marker.
    for (int pattern : {-1, 255, 511}) {
        TK_Named named(0x2D);
        named.Pattern = pattern;
        auto w = attrtest::write_with(named);
        EXPECT_EQ(w.status, StreamStatus::Error) << pattern;
        EXPECT_TRUE(w.bytes.empty());
    }
    TK_Named named(0x40);
    EXPECT_FALSE(named.SetName(std::string(256, 'n').c_str()));
    EXPECT_EQ(named.Name_Length, 0);
    ASSERT_TRUE(named.SetNameLength(300));
    auto w = attrtest::write_with(named);
    EXPECT_EQ(w.status, StreamStatus::Error);
    EXPECT_TRUE(w.bytes.empty());
}

// The opcode decides which attribute a record sets, so a clone of each table handler must
// carry the same opcode and be of the same class, fresh.
TEST(TkAttrMatrix, ClonesKeepTheirOpcode) {
    harness::RecordingToolkit tk;
    // Each opcode of the handler table must clone to the same class and opcode.
    ASSERT_NO_FATAL_FAILURE(attrtest::expect_clones_keep_opcode(
        tk, {0x24, 0x25, 0x23, 0x2A, 0x50, 0x68, 0x70, 0x0E, 0x20, 0x2B, 0x3D, 0x0D, 0x2D, 0x40, 0x2C}));
    // A handler holding a name clones to one whose Name is null, so the clone carries no data.
    TK_Named named(0x2D);
    named.SetName("dash");
    BBaseOpcodeHandler* copy = nullptr;
    ASSERT_EQ(named.clone(tk, &copy), StreamStatus::Ok);
    // owned deletes each clone; the reset at the second clone frees the first.
    std::unique_ptr<BBaseOpcodeHandler> owned(copy);
    EXPECT_EQ(static_cast<TK_Named*>(copy)->Name, nullptr);
    // 0x11 is outside the list above; its clone keeps it too.
    TK_Linear_Pattern pattern(0x11);
    ASSERT_EQ(pattern.clone(tk, &copy), StreamStatus::Ok);
    owned.reset(copy);
    EXPECT_EQ(copy->Opcode(), 0x11);
}

// TK_Streaming writes no bytes and reports Ok, while reading its opcode 0x2C reports Pause.
TEST(TkAttrStreaming, WritesNothingAndPausesTheReader) {
    TK_Streaming streaming;
    auto w = attrtest::write_with(streaming);
    EXPECT_EQ(w.status, StreamStatus::Ok);
    EXPECT_TRUE(w.bytes.empty());
    auto r = attrtest::read_once(bytes({0x2C}), [] { return std::make_unique<TK_Streaming>(); });
    EXPECT_EQ(r.status, StreamStatus::Pause);
    // The same in text mode: the record has no text form.
    harness::RecordingToolkit tk;
    tk.SetHSXMode(true);
    EXPECT_EQ(streaming.Read(tk), StreamStatus::Pause);
    EXPECT_EQ(streaming.Write(tk), StreamStatus::Ok);
}

}  // namespace
