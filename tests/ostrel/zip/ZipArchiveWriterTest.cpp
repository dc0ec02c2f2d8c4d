// The zip writer, judged by outside zip readers (Python's zipfile, unzip, 7z).
#include <gtest/gtest.h>

#include <cstring>

#include "ostrel/zip/ZipCryptKeys.h"
#include "ostrel/zip/ZipTestSupport.h"
#include "support/TestSupport.h"

using namespace Ostrel;
using namespace ziptest;
using testsupport::TempDir;

namespace {

// Reads the little-endian 32-bit value that starts at byte offset at; the top byte is widened to
// uint32_t before its 24-bit shift so that a byte of 0x80 or more does not overflow the int that
// the other bytes are promoted to.
uint32_t le32(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
// Reads a little-endian 16-bit value; the result is returned as uint32_t so that it compares
// directly with the unsigned literals and sizes used in the assertions.
uint32_t le16(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }

// Python checks that testzip() finds nothing wrong, checks the date and attributes, and
// lists every entry as
// "name method flags compressed size header_offset content-hex".
const char* kListScript = R"(
import sys, zipfile, datetime
z = zipfile.ZipFile(sys.argv[1])
pwd = sys.argv[2].encode() if len(sys.argv) > 2 else None
if pwd: z.setpassword(pwd)
assert z.testzip() is None
for i in z.infolist():
    # Entries carry the local wall-clock time of their writing.
    assert abs((datetime.datetime(*i.date_time) - datetime.datetime.now()).total_seconds()) < 600
    assert i.external_attr == 0x20 and i.create_version == 20 and i.extract_version == 20
    print(i.filename, i.compress_type, i.flag_bits, i.compress_size, i.file_size, i.header_offset,
          z.read(i).hex())
)";

// Dumps one entry's bytes as hex.
const char* kReadScript = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
pwd = sys.argv[3].encode() if len(sys.argv) > 3 else None
print(z.read(sys.argv[2], pwd=pwd).hex())
)";

// Lowercase hex with the high nibble first, two digits per byte, matching Python's bytes.hex();
// for example, 0xA5 becomes "a5" and an empty buffer gives "".
std::string hexOf(const Bytes& b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

}  // namespace

// Checks both layouts: with the 12-byte version header and without any leading bytes.
TEST(ZipWriter, EmptyArchiveIsHeaderAndEndRecord) {
    TempDir dir;
    for (bool header : {true, false}) {
        std::string path = dir.file(header ? "h.dwf" : "n.zip");
        ASSERT_EQ(0, writeArchive(path, {}, header));
        Bytes b = testsupport::readFile(path);
        const std::size_t lead = header ? 12 : 0;
        // An archive with no entries holds only the 22-byte end-of-central-directory record after
        // the optional header.
        ASSERT_EQ(lead + 22, b.size());
        if (header) {
            EXPECT_EQ("(DWF V06.21)", std::string(b.begin(), b.begin() + 12));
        }
        // The end record fields are the signature at 0, the entries on this disk at 8, the total
        // entries at 10, the directory size at 12, the directory offset at 16 and the comment
        // length at 20.
        EXPECT_EQ(0x06054B50u, le32(b, lead));
        EXPECT_EQ(0u, le16(b, lead + 8));
        EXPECT_EQ(0u, le16(b, lead + 10));
        EXPECT_EQ(0u, le32(b, lead + 12));
        // The empty directory begins right where the end record sits, so its offset equals lead;
        // offsets therefore count the version header as part of the file.
        EXPECT_EQ(lead, le32(b, lead + 16));
        EXPECT_EQ(0u, le16(b, lead + 20));
        std::string out;
        EXPECT_EQ(0, testsupport::runPython(kListScript, {path}, &out)) << out;
        // With no entries the listing script prints nothing, while testzip and the assertions
        // still pass.
        EXPECT_EQ("", out);
    }
}

// Flags by level (bit 1 for 8, 9 and 1; bit 2 for 2 and 1), methods, the "-" name and the
// absolute offsets, as Python's zipfile reads them.
TEST(ZipWriter, EntriesReadBackByPythonWithFlagsAndAbsoluteOffsets) {
    TempDir dir;
    std::string path = dir.file("p.dwf");
    std::vector<TestEntry> entries = {
        {"manifest.xml", bytesOf("<?xml version=\"1.0\"?><m/>"), 8, 9},
        {"level1.bin", sampleBytes(70000, 2), 8, 1},
        {"level2.bin", sampleBytes(5000, 3), 8, 2},
        {"level0.bin", sampleBytes(3000, 4), 8, 0},
        {"stored.bin", sampleBytes(40000, 5), 0, 6},
        {"", bytesOf("nameless"), 8, 6},
        {"dir/empty.txt", {}, 8, 6},
    };
    ASSERT_EQ(0, writeArchive(path, entries));
    std::string out;
    ASSERT_EQ(0, testsupport::runPython(kListScript, {path}, &out)) << out;
    // Each expected line is a prefix of "name method flags"; only the stored entry also pins its
    // sizes, because deflated sizes depend on zlib.
    const char* expected[] = {
        "manifest.xml 8 2 ", "level1.bin 8 6 ", "level2.bin 8 4 ", "level0.bin 8 0 ",
        "stored.bin 0 0 40000 40000 ", "- 8 0 ", "dir/empty.txt 8 0 ",
    };
    // Starting each search one byte past the last match makes the lines count only when they
    // appear in the order the entries were written.
    std::size_t pos = 0;
    for (const char* line : expected) {
        std::size_t at = out.find(line, pos);
        ASSERT_NE(std::string::npos, at) << line << "\n" << out;
        pos = at + 1;
    }
    // The first local header sits right after the 12-byte version header.
    EXPECT_NE(std::string::npos, out.find(" 12 " + hexOf(entries[0].data) + "\n")) << out;
    // Every entry's content must appear as the last field of some line; for the empty entry the
    // hex is "", so the search is for a trailing space followed by a newline.
    for (const auto& e : entries) {
        EXPECT_NE(std::string::npos, out.find(" " + hexOf(e.data) + "\n")) << e.name;
    }

    // Without password: no data descriptor, and the local header carries the real values.
    Bytes b = testsupport::readFile(path);
    // The first local header follows the version header: its signature is at 12, its flags at +6
    // (0x9 masks the encryption and data-descriptor bits), its CRC at +14 and its uncompressed
    // size at +22.
    EXPECT_EQ(0x04034B50u, le32(b, 12));
    EXPECT_EQ(0u, le16(b, 12 + 6) & 0x9);
    EXPECT_NE(0u, le32(b, 12 + 14));
    EXPECT_EQ(entries[0].data.size(), le32(b, 12 + 22));
}

TEST(ZipWriter, OutsideToolsTestArchiveWithoutWarnings) {
    TempDir dir;
    for (bool header : {true, false}) {
        // Each tool block runs only when the tool is installed, so without unzip or 7z the test
        // checks nothing further.
        SCOPED_TRACE(header ? "with version header" : "without leading bytes");
        std::string path = dir.file(header ? "p.dwf" : "p.zip");
        ASSERT_EQ(0, writeArchive(path, {{"a.xml", bytesOf("<a/>")},
                                         {"b/c.bin", sampleBytes(100000, 9), 8, 9},
                                         {"s.txt", bytesOf("stored"), 0, 0}},
                                  header));
        if (testsupport::haveTool("unzip")) {
            std::string out;
            EXPECT_EQ(0, testsupport::run("unzip -t " + path, &out)) << out;
            // Any warning from unzip about extra bytes would mean that stored offsets disagree
            // with the real positions past the leading header.
            EXPECT_EQ(std::string::npos, out.find("extra bytes")) << out;
            EXPECT_NE(std::string::npos, out.find("No errors detected")) << out;
        }
        if (testsupport::haveTool("7z")) {
            std::string out;
            EXPECT_EQ(0, testsupport::run("7z t " + path, &out)) << out;
            EXPECT_NE(std::string::npos, out.find("Everything is Ok")) << out;
        }
    }
}

TEST(ZipWriter, PasswordEntriesReadByOutsideTools) {
    TempDir dir;
    std::string path = dir.file("e.dwf");
    Bytes big = sampleBytes(50000, 7);
    ASSERT_EQ(0, writeArchive(path, {{"secret.bin", big, 8, 6, "pw"},
                                     {"stored.txt", bytesOf("plain stored"), 0, 0, "pw"}}));
    std::string out;
    ASSERT_EQ(0, testsupport::runPython(kListScript, {path, "pw"}, &out)) << out;
    // Bits 0 and 3 with level 6; the stored entry is 12 header bytes longer than its data.
    EXPECT_NE(std::string::npos, out.find("secret.bin 8 9 ")) << out;
    // The stored entry's compressed size is 24, which is its 12 data bytes plus the 12-byte
    // encryption header.
    EXPECT_NE(std::string::npos, out.find("stored.txt 0 9 24 12 ")) << out;
    std::string hex;
    ASSERT_EQ(0, testsupport::runPython(kReadScript, {path, "secret.bin", "pw"}, &hex));
    EXPECT_EQ(hexOf(big) + "\n", hex);
    // A wrong password must make Python's read fail, which shows up as a nonzero exit status.
    EXPECT_NE(0, testsupport::runPython(kReadScript, {path, "secret.bin", "wrong"}, &hex));

    if (testsupport::haveTool("unzip")) {
        EXPECT_EQ(0, testsupport::run("unzip -P pw -t " + path, &out)) << out;
        out.clear();
        EXPECT_EQ(0, testsupport::run("unzip -P pw -p " + path + " stored.txt", &out));
        EXPECT_EQ("plain stored", out);
    }
    if (testsupport::haveTool("7z")) {
        EXPECT_EQ(0, testsupport::run("7z t -ppw " + path, &out)) << out;
    }

    // Layout: local header, 12-byte encryption header, data, then a data descriptor that
    // repeats the values patched into the local header.
    Bytes b = testsupport::readFile(path);
    const std::size_t lh = 12;
    // These are the values patched into the local header after the entry was written, which the
    // data descriptor must match.
    const uint32_t crc = le32(b, lh + 14), csize = le32(b, lh + 18), usize = le32(b, lh + 22);
    EXPECT_EQ(big.size(), usize);
    // The entry data, starting with the encryption header, follows the 30-byte fixed header, the
    // name (its length at +26) and the extra field (its length at +28).
    const std::size_t data = lh + 30 + le16(b, lh + 26) + le16(b, lh + 28);
    const std::size_t dd = data + csize;
    EXPECT_EQ(0x08074B50u, le32(b, dd));
    EXPECT_EQ(crc, le32(b, dd + 4));
    EXPECT_EQ(csize, le32(b, dd + 8));
    EXPECT_EQ(usize, le32(b, dd + 12));
    // Deciphered, header bytes 10 and 11 are the DOS time stored at local offset 10.
    ZipCryptKeys keys;
    zipCryptInitKeys("pw", keys);
    unsigned char header[12];
    // The bytes are copied so that the file buffer stays intact; the keys advance with every byte
    // decoded, so decoding has to start at the first header byte.
    std::memcpy(header, &b[data], 12);
    zipCryptDecode(header, 12, keys);
    EXPECT_EQ(b[lh + 10], header[10]);
    EXPECT_EQ(b[lh + 11], header[11]);
}

TEST(ZipWriter, SecondBeginEndsTheOpenEntry) {
    TempDir dir;
    std::string path = dir.file("s.zip");
    ZipArchiveWriter* w = zipOpenFile(path.c_str(), nullptr, 0);
    ASSERT_NE(nullptr, w);
    // The arguments are the name, no extra field, an empty comment, method 8, level 6 and an empty
    // password; that password leaves the entry unencrypted, which lets the Python read below use
    // no password.
    ASSERT_EQ(0, zipBeginEntry(w, "one", nullptr, 0, "", 8, 6, ""));
    ASSERT_EQ(0, zipWriteEntry(w, "first", 5));
    // Nothing ends "one" explicitly; the second begin must close it, and the close ends "two".
    ASSERT_EQ(0, zipBeginEntry(w, "two", nullptr, 0, "", 8, 6, ""));
    ASSERT_EQ(0, zipWriteEntry(w, "second", 6));
    ASSERT_EQ(0, zipCloseArchive(w));
    std::string hex;
    ASSERT_EQ(0, testsupport::runPython(kReadScript, {path, "one"}, &hex));
    EXPECT_EQ(hexOf(bytesOf("first")) + "\n", hex);
    hex.clear();
    ASSERT_EQ(0, testsupport::runPython(kReadScript, {path, "two"}, &hex));
    EXPECT_EQ(hexOf(bytesOf("second")) + "\n", hex);
}

TEST(ZipWriter, ArgumentErrors) {
    ZipArchiveWriter* w = zipOpenDescriptor(new CountingDescriptor, nullptr, 0);
    ASSERT_NE(nullptr, w);
    // A null writer is refused, and so is method 12, which is neither stored (0) nor deflated (8).
    EXPECT_EQ(kZipBadArgument, zipBeginEntry(nullptr, "a", nullptr, 0, "", 8, 6, ""));
    EXPECT_EQ(kZipBadArgument, zipBeginEntry(w, "a", nullptr, 0, "", 12, 6, ""));
    // Writing to or ending an entry before any entry has begun is refused.
    EXPECT_EQ(kZipBadArgument, zipWriteEntry(w, "x", 1));
    EXPECT_EQ(kZipBadArgument, zipEndEntry(w));
    // A name too long for its buffer raises the string's overflow; the archive stays usable.
    EXPECT_THROW(zipBeginEntry(w, std::string(5000, 'n').c_str(), nullptr, 0, "", 8, 6, ""),
                 DWFOverflowException);
    // After the overflow exception, the same writer still begins an entry and closes cleanly.
    EXPECT_EQ(0, zipBeginEntry(w, "a", nullptr, 0, "", 8, 6, ""));
    EXPECT_EQ(0, zipCloseArchive(w));
    EXPECT_EQ(kZipBadArgument, zipCloseArchive(nullptr));
    // A path in a missing directory makes the open return null rather than a writer.
    EXPECT_EQ(nullptr, zipOpenFile("/nonexistent-dir/x.zip", nullptr, 0));
}

// A descriptor that throws inside the return-code layer: the failure becomes -1 at every
// stage, is repeated by the close, and nothing leaks (the sanitizer build checks).
TEST(ZipWriter, DescriptorFailuresBecomeCodesWithoutLeaks) {
    // Each row sets the byte budget after which the descriptor fails; a budget of 5 runs out
    // inside the 12-byte version header, so the open itself fails.
    struct Row {
        std::size_t failAfter;
        bool openFails;
    } rows[] = {{5, true}, {12, false}, {60, false}, {20000, false}, {150080, false}};
    const Bytes data = sampleBytes(150000, 3);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.failAfter);
        ZipArchiveWriter* w = zipOpenDescriptor(new CountingDescriptor(0, row.failAfter), "(DWF V06.21)", 12);
        if (row.openFails) {
            EXPECT_EQ(nullptr, w);
            continue;
        }
        ASSERT_NE(nullptr, w);
        // The entry is stored at level 0, so all 150000 bytes reach the descriptor unchanged; each
        // later step runs only while the earlier ones succeeded.
        int first = zipBeginEntry(w, "big.bin", nullptr, 0, "", 0, 0, "");
        if (first == 0) first = zipWriteEntry(w, data.data(), data.size());
        if (first == 0) first = zipEndEntry(w);
        // The close repeats the first failure. When every earlier step succeeded, the close must
        // fail on its own: the 12-byte header, the 37-byte local header and 150000 data bytes come
        // to 150049, so a budget of 150080 runs out in the central directory.
        EXPECT_EQ(first == 0 ? kZipIoError : first, zipCloseArchive(w));
        if (row.failAfter < 150000) {
            EXPECT_EQ(kZipIoError, first);
        }
    }
}

TEST(ZipWriter, LimitsAreRefusedInsteadOfWrapped) {
    // Offsets past 32 bits: the descriptor pretends the file already holds almost 4 GiB.
    {
        // The descriptor reports 0xFFFFFF00, which is 256 bytes below 2^32. Entry "a" still starts
        // below that limit, but "b" or the central directory lands past it. The intermediate
        // results are not pinned; only the close must report the limit.
        ZipArchiveWriter* w = zipOpenDescriptor(new CountingDescriptor(0xFFFFFF00u), nullptr, 0);
        ASSERT_NE(nullptr, w);
        ASSERT_EQ(0, zipBeginEntry(w, "a", nullptr, 0, "", 0, 0, ""));
        ASSERT_EQ(0, zipWriteEntry(w, "0123456789012345678901234567890123456789", 40));
        int rc = zipEndEntry(w);
        if (rc == 0) rc = zipBeginEntry(w, "b", nullptr, 0, "", 0, 0, "");
        if (rc == 0) rc = zipWriteEntry(w, sampleBytes(300).data(), 300);
        if (rc == 0) rc = zipEndEntry(w);
        EXPECT_EQ(kZipLimitExceeded, zipCloseArchive(w));
    }
    {
        // Starting exactly at 2^32, the first local header offset cannot be stored, so the first
        // begin is refused and the close repeats the refusal.
        ZipArchiveWriter* w = zipOpenDescriptor(new CountingDescriptor(0x100000000ull), nullptr, 0);
        ASSERT_NE(nullptr, w);
        EXPECT_EQ(kZipLimitExceeded, zipBeginEntry(w, "a", nullptr, 0, "", 0, 0, ""));
        EXPECT_EQ(kZipLimitExceeded, zipCloseArchive(w));
    }
    // 65,535 entries fit the end record's counts; one more is refused.
    {
        TempDir dir;
        std::string path = dir.file("many.zip");
        ZipArchiveWriter* w = zipOpenFile(path.c_str(), nullptr, 0);
        ASSERT_NE(nullptr, w);
        int rc = 0;
        // Empty stored entries with distinct names are used, each begun and ended, up to exactly
        // 65535.
        for (unsigned i = 0; i < 65535 && rc == 0; ++i) {
            rc = zipBeginEntry(w, ("e" + std::to_string(i)).c_str(), nullptr, 0, "", 0, 0, "");
            if (rc == 0) rc = zipEndEntry(w);
        }
        ASSERT_EQ(0, rc);
        EXPECT_EQ(kZipLimitExceeded, zipBeginEntry(w, "one-too-many", nullptr, 0, "", 0, 0, ""));
        // The close reports the earlier refusal rather than writing an end record.
        EXPECT_EQ(kZipLimitExceeded, zipCloseArchive(w));

        path = dir.file("max.zip");
        w = zipOpenFile(path.c_str(), nullptr, 0);
        // rc is still 0 here, because the refused begin was not assigned to it. These entries are
        // only begun, each begin ends the previous entry, and the close ends the last one.
        for (unsigned i = 0; i < 65535 && rc == 0; ++i) {
            rc = zipBeginEntry(w, ("e" + std::to_string(i)).c_str(), nullptr, 0, "", 0, 0, "");
        }
        ASSERT_EQ(0, zipCloseArchive(w));
        std::string out;
        ASSERT_EQ(0, testsupport::runPython(
                         "import sys,zipfile\nprint(len(zipfile.ZipFile(sys.argv[1]).infolist()))",
                         {path}, &out));
        // All 65535 entries are listed, so the count fields hold their maximum without wrapping.
        EXPECT_EQ("65535\n", out);
    }
}

// Names at the 4,095-byte limit: their central records run across the 4,080-byte blocks
// in which the directory waits, and Python still reads every name and entry.
TEST(ZipWriter, LongNamesSpanCentralDirectoryBlocks) {
    TempDir dir;
    const std::string path = dir.file("n.zip");
    std::vector<TestEntry> entries;
    for (char c : {'a', 'b', 'c'}) {
        // Each central record is 46 fixed bytes plus 4095 name bytes, which makes 4141 bytes and
        // so more than one 4080-byte block.
        entries.push_back({std::string(4095, c), bytesOf(std::string(1, c))});
    }
    ASSERT_EQ(0, writeArchive(path, entries));
    std::string out;
    ASSERT_EQ(0, testsupport::runPython("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                                        "assert z.testzip() is None\n"
                                        "for i in z.infolist(): print(len(i.filename), i.filename[0], z.read(i))",
                                        {path}, &out))
        << out;
    EXPECT_EQ("4095 a b'a'\n4095 b b'b'\n4095 c b'c'\n", out);
}

// Entry and archive comments, and a non-ASCII name: stored as UTF-8 bytes without flag
// bit 11, so Python reads the name as code page 437 and its bytes decode as UTF-8.
TEST(ZipWriter, CommentsAndUtf8NamesAsPythonReadsThem) {
    TempDir dir;
    const std::string path = dir.file("c.dwf");
    // The arguments 6 and 21 give the "(DWF V06.21)" version header seen in the other tests.
    ZipArchiveWriter* w = zipOpenWithHeader(path.c_str(), 6, 21);
    ASSERT_NE(nullptr, w);
    // The UTF-16 name is stored as UTF-8, so é becomes two bytes.
    ASSERT_EQ(0, zipBeginEntry(w, u"n\u00e9.txt", nullptr, 0, "entry note", 8, 6, ""));
    ASSERT_EQ(0, zipWriteEntry(w, "hi", 2));
    const DWFString comment("archive note");
    // The close takes the archive comment for the end record and also ends the entry left open,
    // without any zipEndEntry call.
    ASSERT_EQ(0, zipCloseArchive(w, &comment));
    std::string out;
    ASSERT_EQ(0, testsupport::runPython(
                     "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\n"
                     "i = z.infolist()[0]\n"
                     "print(z.comment, i.comment, i.flag_bits & 0x800, i.filename.encode('cp437').decode('utf-8') == 'n\\u00e9.txt')",
                     {path}, &out))
        << out;
    // The name round-trips through code page 437 to the original UTF-8, and the zero confirms that
    // flag bit 11 was left clear.
    EXPECT_EQ("b'archive note' b'entry note' 0 True\n", out);
}
