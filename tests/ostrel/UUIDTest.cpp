/*
 * Tests the UUID sequences of DWFUUID and of two implementations, DWFUUIDImpl_POSIX and the
 * fallback DWFUUIDImpl_ANSI. uuid returns the current value without changing it. next counts up
 * one part while keeping the rest, and draws a fresh UUID once the count nears its top. The plain
 * form is 36 uppercase hex characters with dashes. The squashed form has 22 characters, and Python
 * decodes it back through base64 with '_' read as '/'. The Settable subclasses write protected
 * fields directly to reach the points where counting stops.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "StreamTestHelpers.h"
#include "support/TestSupport.h"
#include "ostrel/UUID.h"
#include "ostrel/ansi/UUIDImpl.h"
#include "ostrel/posix/UUIDImpl.h"

using namespace Ostrel;

namespace {

std::string Narrow(const DWFString& text) {
    std::string out;
    // Only the low byte of each wide character is kept, enough for the hex digits, dashes and
    // base64 characters compared here; a null pointer gives an empty string.
    const DWFWChar* p = text;
    for (size_t i = 0; p && i < text.chars(); ++i) out.push_back(static_cast<char>(p[i]));
    return out;
}

// Lets a test place the first field of the current UUID.
class SettableUUID : public DWFUUIDImpl_POSIX {
public:
    void setFirstField(uint32_t n) { _nData1 = n; }
};

// This is the base64 alphabet with '_' in place of '/', the swap the Python snippets undo.
const char kSquashAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+_";

}  // namespace

TEST(StreamsUUID, SequenceCountsUpTheFirstField) {
    DWFUUID ids;
    const std::string first = Narrow(ids.uuid(false));
    ASSERT_EQ(first.size(), 36u);
    EXPECT_EQ(Narrow(ids.uuid(false)), first);  // uuid does not advance
    // Position 14 holds the version digit and position 19 the variant digit, which must be 8, 9, A
    // or B.
    EXPECT_EQ(first[14], '4');                  // a random (version 4) UUID
    EXPECT_NE(std::string("89AB").find(first[19]), std::string::npos);
    for (char c : first) EXPECT_NE(std::string("0123456789ABCDEF-").find(c), std::string::npos) << first;

    const std::string second = Narrow(ids.next(false));
    EXPECT_EQ(second.substr(8), first.substr(8));
    // The first eight hex digits are read as a number and must rise by one, masked to 32 bits; for
    // example 0000000F becomes 00000010.
    EXPECT_EQ(std::strtoul(second.substr(0, 8).c_str(), nullptr, 16),
              (std::strtoul(first.substr(0, 8).c_str(), nullptr, 16) + 1) & 0xFFFFFFFFul);

    DWFUUID other;
    // A second DWFUUID draws its own random value, so its tail differs from this one.
    EXPECT_NE(Narrow(other.next(false)).substr(8), first.substr(8));
}

TEST(StreamsUUID, SquashedFormDecodesToThePlainForm) {
    DWFUUID ids;
    const std::string plain = Narrow(ids.next(false));
    const std::string squashed = Narrow(ids.uuid(true));
    // Sixteen bytes encode to 24 base64 characters ending in two '=' signs; the squashed form
    // drops the signs, giving 22, and the Python code adds them back.
    ASSERT_EQ(squashed.size(), 22u);
    for (char c : squashed) EXPECT_NE(std::string(kSquashAlphabet).find(c), std::string::npos) << squashed;
    if (!testsupport::haveTool("python3")) GTEST_SKIP() << "python3 missing";
    std::string out;
    // The squashed bytes are the structure in memory: numeric fields little-endian.
    ASSERT_EQ(testsupport::runPython("import sys, base64, uuid\n"
                                     "b = base64.b64decode(sys.argv[1].replace('_', '/') + '==')\n"
                                     "print(str(uuid.UUID(bytes_le=b)).upper())",
                                     {squashed}, &out),
              0)
        << out;
    // Python reads the bytes with bytes_le, so a match shows the first three fields were stored
    // little-endian.
    EXPECT_EQ(out, plain + "\n");
}

TEST(StreamsUUID, FirstFieldStartsOverNearItsTop) {
    SettableUUID impl;
    const std::string first = Narrow(impl.uuid(false));
    impl.setFirstField(0xFFFFFFEDu);
    const std::string atTop = Narrow(impl.next(false));
    // 0xFFFFFFED plus one is 0xFFFFFFEE, which is still counted in place.
    EXPECT_EQ(atTop.substr(0, 8), "FFFFFFEE");
    EXPECT_EQ(atTop.substr(8), first.substr(8));
    const std::string fresh = Narrow(impl.next(false));
    // From 0xFFFFFFEE the next call draws a whole new UUID instead of counting on, so the count
    // starts over before it reaches 0xFFFFFFFF.
    EXPECT_NE(fresh.substr(8), first.substr(8));  // a brand-new UUID

    std::unique_ptr<DWFUUIDImpl> clone(impl.clone());
    EXPECT_NE(Narrow(clone->uuid(false)), fresh);  // a clone draws its own
}

TEST(StreamsUUID, FallbackFormatsItsBytesInOrder) {
    DWFUUIDImpl_ANSI impl;
    const std::string plain = Narrow(impl.uuid(false));
    ASSERT_EQ(plain.size(), 36u);
    EXPECT_EQ(plain[8], '-');
    EXPECT_EQ(plain[13], '-');
    EXPECT_EQ(plain[18], '-');
    EXPECT_EQ(plain[23], '-');
    // The fallback's first byte leads with version nibble 1, so its text starts with '1'.
    EXPECT_EQ(plain[0] - '0', 1);  // version nibble 1 leads the first byte
    EXPECT_NE(std::string("89AB").find(plain[19]), std::string::npos);
    const std::string next = Narrow(impl.next(false));
    // next changes only the first eight hex digits.
    EXPECT_EQ(next.substr(8), plain.substr(8));
    EXPECT_NE(next, plain);

    const std::string squashed = Narrow(impl.uuid(true));
    ASSERT_EQ(squashed.size(), 22u);
    if (!testsupport::haveTool("python3")) GTEST_SKIP() << "python3 missing";
    std::string out;
    // Unlike the POSIX test, bytes= reads the squashed bytes in plain order, matching the fallback
    // printing its bytes one after another.
    ASSERT_EQ(testsupport::runPython("import sys, base64, uuid\n"
                                     "b = base64.b64decode(sys.argv[1].replace('_', '/') + '==')\n"
                                     "print(str(uuid.UUID(bytes=b)).upper())",
                                     {squashed}, &out),
              0);
    // The comparison uses next because the earlier next call made that the current value.
    EXPECT_EQ(out, next + "\n");
}

namespace {

// Lets a test place the four counting bytes of the fallback's UUID.
class SettableFallbackUUID : public DWFUUIDImpl_ANSI {
public:
    void setLeadingBytes(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
        _anBytes[0] = b0;
        _anBytes[1] = b1;
        _anBytes[2] = b2;
        _anBytes[3] = b3;
    }
};

}  // namespace

TEST(StreamsUUID, FallbackCountsUpItsLeadingBytesFourthFastest) {
    struct Row {
        uint8_t bytes[4];
        const char* next;  // the first eight hex digits after next(); null: a fresh UUID
    };
    // Each row traces one next call on the four leading bytes. The fourth byte rises first. A byte
    // at 0xFF stays there while the byte before it rises, so 10 20 30 FF becomes 10 20 31 FF. When
    // the first byte is 0xFE, a fresh UUID is drawn instead.
    const Row rows[] = {
        {{0x10, 0x20, 0x30, 0x40}, "10203041"},
        {{0x10, 0x20, 0x30, 0xFE}, "102030FF"},
        {{0x10, 0x20, 0x30, 0xFF}, "102031FF"},  // a byte at 255 stays there
        {{0x10, 0x20, 0xFF, 0xFF}, "1021FFFF"},
        {{0x10, 0xFF, 0xFF, 0xFF}, "11FFFFFF"},
        {{0xFD, 0xFF, 0xFF, 0xFF}, "FEFFFFFF"},
        {{0xFE, 0xFF, 0xFF, 0xFF}, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.next ? row.next : "fresh");
        SettableFallbackUUID impl;
        impl.setLeadingBytes(row.bytes[0], row.bytes[1], row.bytes[2], row.bytes[3]);
        const std::string before = Narrow(impl.uuid(false));
        const std::string after = Narrow(impl.next(false));
        ASSERT_EQ(after.size(), 36u);
        if (row.next) {
            EXPECT_EQ(after.substr(0, 8), row.next);
            EXPECT_EQ(after.substr(8), before.substr(8));
        } else {
            // A fresh UUID shows up as a changed tail, because its leading digits cannot be
            // predicted.
            EXPECT_NE(after.substr(8), before.substr(8));
        }
        // A clone carries on from the same bytes.
        std::unique_ptr<DWFUUIDImpl> clone(impl.clone());
        // The clone copies the bytes, so its uuid equals the value just produced.
        EXPECT_EQ(Narrow(clone->uuid(false)), after);
    }
}
