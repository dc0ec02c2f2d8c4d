// The zip reader on archives made by outside tools, and on truncated and corrupt input.
#include <gtest/gtest.h>

#include <cstring>

#include "ostrel/BufferInputStream.h"
#include "ostrel/zip/ZipTestSupport.h"
#include "support/TestSupport.h"

using namespace Ostrel;
using namespace ziptest;
using testsupport::TempDir;

namespace {

// Opens a file with an index; null when it does not open.
struct OpenArchive {
    // Filled in by the open when an index is asked for. The tests then check `index.records` for
    // how many central records were accepted.
    ZipEntryIndex index;
    ZipArchiveReader* r = nullptr;
    explicit OpenArchive(const std::string& path, bool withIndex = true) {
        // A null index makes the reader find names by scanning, which the tests label "scanned".
        r = unzLocal_OpenFile(path.c_str(), withIndex ? &index : nullptr);
    }
    ~OpenArchive() {
        // Closes only a reader that opened, so a failed open is not closed again.
        if (r) unzCloseArchive(r);
    }
};

// Python writes an archive with zipfile; argv[1] is the path, the rest is the script's.
int python(const std::string& script, const std::string& path) {
    std::string out;
    // Puts the imports and `p = sys.argv[1]` in front of the script, so every script writes to
    // `p`.
    int rc = testsupport::runPython("import sys, zipfile, struct\np = sys.argv[1]\n" + script, {path}, &out);
    EXPECT_EQ(0, rc) << out;
    return rc;
}

}  // namespace

TEST(ZipReader, ReadsArchivesMadeByZipTool) {
    if (!testsupport::haveTool("zip")) GTEST_SKIP() << "zip not installed";
    TempDir dir;
    const Bytes text = bytesOf("hello from the zip tool\n");
    const Bytes big = sampleBytes(120000, 11);
    testsupport::writeFile(dir.file("f.txt"), text);
    testsupport::writeFile(dir.file("big.bin"), big);
    const std::string cd = "cd " + dir.path() + " && ";
    struct Row {
        const char* file;
        const char* command;
        const char* name;
        const char* password;
        bool bigContent;
    } rows[] = {
        {"d.zip", "zip -q d.zip f.txt big.bin", "big.bin", "", true},
        {"d.zip", "true", "f.txt", "", false},
        {"s.zip", "zip -q -0 s.zip f.txt big.bin", "big.bin", "", true},
        {"e.zip", "zip -q -P pw e.zip f.txt big.bin", "big.bin", "pw", true},
        {"es.zip", "zip -q -0 -P pw es.zip f.txt", "f.txt", "pw", false},
        // Streamed through a pipe: bit 3 and a data descriptor, the entry named "-".
        {"p.zip", "cat big.bin | zip -q - - | cat > p.zip", "-", "", true},
        // Leading bytes with offsets relative to the zip data, then made absolute.
        {"rel.zip", "{ printf '(DWF V06.21)'; cat d.zip; } > rel.zip", "big.bin", "", true},
        {"abs.zip", "cp rel.zip abs.zip && zip -q -A abs.zip", "f.txt", "", false},
    };
    // Rows run in order in one folder. The second d.zip row reuses the first row's archive,
    // rel.zip is built from d.zip, and abs.zip from rel.zip.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file + std::string(" ") + row.name);
        std::string out;
        ASSERT_EQ(0, testsupport::run(cd + row.command, &out)) << out;
        OpenArchive a(dir.file(row.file));
        ASSERT_NE(nullptr, a.r);
        int rc = 0;
        Bytes got = readEntry(a.r, row.name, rc, row.password);
        EXPECT_EQ(0, rc);
        EXPECT_TRUE(got == (row.bigContent ? big : text));
        // For an enciphered entry, a wrong password must give kUnzBadPassword rather than garbage
        // data.
        if (row.password[0]) {
            EXPECT_EQ(kUnzBadPassword, wrongPasswordResult(a.r, row.name));
        }
    }
}

TEST(ZipReader, ReadsOwnArchivesBehindAnyLeadingBytes) {
    TempDir dir;
    const std::string path = dir.file("p.dwf");
    const Bytes data = sampleBytes(30000, 4);
    ASSERT_EQ(0, writeArchive(path, {{"content/a.w3d", data}, {"s", bytesOf("stored"), 0, 0, "pw"},
                                     {"pkg.xml", bytesOf("<p/>"), 8, 6, "pw", true}}));
    // The same bytes with further leading bytes put in front, offsets unchanged.
    Bytes moved = bytesOf("0123456789");
    // Ten bytes are put in front of the archive without changing any stored offset, so the reader
    // must find the shift itself.
    Bytes orig = testsupport::readFile(path);
    moved.insert(moved.end(), orig.begin(), orig.end());
    testsupport::writeFile(dir.file("moved.dwf"), moved);
    for (const char* file : {"p.dwf", "moved.dwf"}) {
        SCOPED_TRACE(file);
        OpenArchive a(dir.file(file));
        ASSERT_NE(nullptr, a.r);
        int rc = 0;
        EXPECT_TRUE(readEntry(a.r, "content/a.w3d", rc) == data);
        EXPECT_EQ(0, rc);
        EXPECT_TRUE(readEntry(a.r, "s", rc, "pw") == bytesOf("stored"));
        EXPECT_EQ(0, rc);
        EXPECT_TRUE(readEntry(a.r, "pkg.xml", rc, "pw") == bytesOf("<p/>"));
        EXPECT_EQ(0, rc);
        EXPECT_EQ(kUnzBadPassword, wrongPasswordResult(a.r, "s"));
        EXPECT_EQ(kUnzBadPassword, wrongPasswordResult(a.r, "pkg.xml"));
    }
}

TEST(ZipReader, LookupRules) {
    TempDir dir;
    const std::string path = dir.file("l.zip");
    // Writes four entries in this order: "dir/Sub/File.txt", "top.txt", a 300-character name, and
    // a 255-character name. The entry walk below depends on that order.
    ASSERT_EQ(0, python("z = zipfile.ZipFile(p, 'w')\n"
                        "z.writestr('dir/Sub/File.txt', b'inner')\n"
                        "z.writestr('top.txt', b'top')\n"
                        "z.writestr('a/' + 'n' * 298, b'long')\n"
                        "z.writestr('b' * 255, b'b255')\n"
                        "z.close()\n",
                        path));
    struct Row {
        const char* lookup;
        int caseMode;
        int expected;
    } rows[] = {
        {"dir/Sub/File.txt", 1, 0},
        {"/dir/Sub/File.txt", 1, 0},
        {"\\dir\\Sub\\File.txt", 1, 0},
        {"//\\dir\\Sub/File.txt", 1, 0},
        {"DIR/sub/file.TXT", 1, kUnzEndOfList},
        {"DIR/sub/file.TXT", 0, 0},
        {"top.txt", 1, 0},
        {"missing.txt", 1, kUnzEndOfList},
    };
    // Index lookup and scan lookup must agree on every row.
    for (bool withIndex : {true, false}) {
        OpenArchive a(path, withIndex);
        ASSERT_NE(nullptr, a.r);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.lookup) + (withIndex ? " indexed" : " scanned"));
            int rc = 0;
            Bytes got = readEntry(a.r, row.lookup, rc, "", row.caseMode);
            EXPECT_EQ(row.expected, rc);
            if (row.expected == 0) {
                // Only "top.txt" contains "top"; all other found rows are spellings of the inner
                // file.
                const bool top = std::string(row.lookup).find("top") != std::string::npos;
                EXPECT_TRUE(got == bytesOf(top ? "top" : "inner"));
            }
        }
        int rc = 0;
        // A 255-character name still fits the lookup and is found whole.
        EXPECT_TRUE(readEntry(a.r, std::string(255, 'b'), rc) == bytesOf("b255"));
        EXPECT_EQ(0, rc);
        // Names longer than the lookup buffer are refused, not cut.
        EXPECT_THROW(unzFindEntry(a.r, ("a/" + std::string(298, 'n')).c_str(), 1),
                     DWFOverflowException);
        // Entry information always hands back a terminated name.
        char name[256];
        ZipEntryInfo info;
        // The first entry plus two steps makes the 300-character name current. Its info reports
        // 300, but the 256-byte buffer holds only 255 characters and the terminator.
        ASSERT_EQ(0, unzFirstEntry(a.r));
        ASSERT_EQ(0, unzNextEntry(a.r));
        ASSERT_EQ(0, unzNextEntry(a.r));
        ASSERT_EQ(0, unzEntryInfo(a.r, &info, name, sizeof name, nullptr, 0, nullptr, 0));
        EXPECT_EQ(300u, info.nameLength);
        EXPECT_EQ(255u, std::strlen(name));
        ASSERT_EQ(0, unzNextEntry(a.r));
        // After the fourth entry the walk reports end of list.
        EXPECT_EQ(kUnzEndOfList, unzNextEntry(a.r));
    }
}

TEST(ZipReader, EndRecordCases) {
    TempDir dir;
    // Byte offsets in the scripts follow the standard 22-byte end record: 4 is the disk number, 8
    // and 10 the two entry counts, 16 the central directory offset, and 20 the comment length.
    struct Row {
        const char* what;
        const char* script;
        int outcome;  // 0 opens, 1 null handle, 2 "Bad zip file"
        int entries;
        int missing = kUnzEndOfList;  // result of looking up an absent name
    } rows[] = {
        {"no entries, no leading bytes", "zipfile.ZipFile(p, 'w').close()", 0, 0},
        {"no entries, leading bytes",
         "open(p, 'wb').write(b'(DWF V06.21)' + b'PK\\x05\\x06' + bytes(18))", 0, 0},
        {"maximal comment",
         "z = zipfile.ZipFile(p, 'w'); z.writestr('a', b'x'); z.comment = b'c' * 65535; z.close()", 0, 1},
        {"no end record", "open(p, 'wb').write(b'not a zip file at all' * 10)", 1, 0},
        {"end record signature in the last 21 bytes only",
         "open(p, 'wb').write(b'x' * 100 + b'PK\\x05\\x06' + bytes(10))", 1, 0},
        {"empty file", "open(p, 'wb').close()", 1, 0},
        {"unequal entry counts",
         "z = zipfile.ZipFile(p, 'w'); z.writestr('a', b'x'); z.close()\n"
         "b = bytearray(open(p, 'rb').read()); b[-22 + 8] = 2; open(p, 'wb').write(b)", 2, 0},
        {"disk number not 0",
         "z = zipfile.ZipFile(p, 'w'); z.writestr('a', b'x'); z.close()\n"
         "b = bytearray(open(p, 'rb').read()); b[-22 + 4] = 1; open(p, 'wb').write(b)", 2, 0},
        {"central directory past the end record",
         "z = zipfile.ZipFile(p, 'w'); z.writestr('a', b'x'); z.close()\n"
         "b = bytearray(open(p, 'rb').read()); b[-22 + 16] += 200; open(p, 'wb').write(b)", 2, 0},
        {"count larger than the central directory",
         "z = zipfile.ZipFile(p, 'w'); z.writestr('a', b'xa'); z.writestr('b', b'xb'); z.close()\n"
         "b = bytearray(open(p, 'rb').read()); b[-22 + 8] = b[-22 + 10] = 40; open(p, 'wb').write(b)", 0, 2,
         kUnzIoError},
    };
    // One Python run writes every case file.
    std::string script;
    for (const Row& row : rows) {
        // Each case file is named after the row's index, taken as the difference of the row's
        // address from the array's start.
        script += "p = sys.argv[1] + '/case" + std::to_string(&row - rows) + ".zip'\n" + row.script + "\n";
    }
    ASSERT_EQ(0, python(script, dir.path()));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = dir.file("case" + std::to_string(&row - rows) + ".zip");
        ZipEntryIndex index;
        ZipArchiveReader* r = nullptr;
        // A rejected end record must raise DWFInvalidTypeException with the text "Bad zip file".
        // Returning normally is recorded as a failure.
        if (row.outcome == 2) {
            try {
                unzLocal_OpenFile(path.c_str(), &index);
                ADD_FAILURE() << "no exception";
            } catch (const DWFInvalidTypeException& e) {
                EXPECT_EQ(std::u16string(u"Bad zip file"), e.message());
            }
            continue;
        }
        // Outcome 1 means the open returns null without throwing, as with no end record, a
        // signature with too few bytes after it, or an empty file.
        r = unzLocal_OpenFile(path.c_str(), &index);
        if (row.outcome == 1) {
            EXPECT_EQ(nullptr, r);
            continue;
        }
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(std::size_t(row.entries), index.records.size());
        // With both counts raised to 40 over two real records, the open still keeps 2 records. A
        // lookup of an absent name then ends in kUnzIoError instead of end of list.
        EXPECT_EQ(row.missing, unzFindEntry(r, "zzz", 1));
        if (row.entries > 0) {
            int rc = 0;
            EXPECT_TRUE(readEntry(r, "a", rc) == bytesOf(row.entries == 2 ? "xa" : "x"));
            EXPECT_EQ(0, rc);
        }
        // This reader is not held by OpenArchive, so it is closed by hand.
        unzCloseArchive(r);
    }
}

// Every truncated prefix and every single corrupted byte of a small archive ends in a
// result or a clear error: no crash, no endless loop, nothing leaked.
TEST(ZipReader, TruncatedAndCorruptArchivesFailCleanly) {
    TempDir dir;
    const std::string path = dir.file("small.dwf");
    ASSERT_EQ(0, writeArchive(path, {{"a.xml", bytesOf("<a><b/><b/><b/></a>")},
                                     {"s.txt", bytesOf("stored text"), 0, 0},
                                     {"e.bin", sampleBytes(200, 5), 8, 6, "pw", true}}));
    const Bytes good = testsupport::readFile(path);

    // Any DWFException from the open counts as a clean refusal. The entry walk stops after 10
    // entries and each read loop after 1000 reads, so a reader that never advances cannot hang the
    // test.
    auto exercise = [](const Bytes& bytes, int& opened) {
        DWFBufferInputStream stream(bytes.data(), bytes.size());
        ZipEntryIndex index;
        ZipArchiveReader* r = nullptr;
        try {
            r = unzLocal_OpenStream(&stream, &index);
        } catch (const DWFException&) {
            return;
        }
        if (!r) return;
        ++opened;
        for (int rc = unzFirstEntry(r), n = 0; rc == 0 && n < 10; rc = unzNextEntry(r), ++n) {
            char name[300];
            if (unzEntryInfo(r, nullptr, name, sizeof name, nullptr, 0, nullptr, 0) != 0) break;
            // An entry that will not open is skipped, and the walk moves on to the next one.
            if (unzOpenEntry(r, "pw", name) != 0) continue;
            unsigned char buf[64];
            for (int i = 0; i < 1000 && unzReadEntry(r, buf, sizeof buf) > 0; ++i) {
            }
            unzCloseEntry(r);
        }
        // Named lookups run too, so corrupt input also reaches the lookup path and the password
        // check.
        for (const char* name : {"a.xml", "s.txt", "e.bin"}) {
            int rc = 0;
            readEntry(r, name, rc, "pw");
        }
        unzCloseArchive(r);
    };

    int opened = 0;
    // Every strict prefix, from the empty one up, must fail to open. `opened` has to stay 0
    // through this loop.
    for (std::size_t n = 0; n < good.size(); ++n) {
        exercise(Bytes(good.begin(), good.begin() + n), opened);
    }
    EXPECT_EQ(0, opened) << "a truncated archive opened";
    for (std::size_t i = 0; i < good.size(); ++i) {
        Bytes bad = good;
        // XOR with 0xA5 changes each byte in turn. At least one damaged copy must still open, for
        // example where only entry data was hit.
        bad[i] ^= 0xA5;
        exercise(bad, opened);
    }
    EXPECT_GT(opened, 0);

    // Targeted damage with the error each must give.
    {
        Bytes bad = good;
        bad[12] = 'X';  // first local header signature
        DWFBufferInputStream stream(bad.data(), bad.size());
        // Damage to a local header leaves the central directory whole, so the open succeeds. The
        // error must only appear when the entry is read.
        ZipArchiveReader* r = unzLocal_OpenStream(&stream, nullptr);
        ASSERT_NE(nullptr, r);
        int rc = 0;
        readEntry(r, "a.xml", rc);
        EXPECT_EQ(kUnzBadZipFile, rc);
        unzCloseArchive(r);
    }
}

TEST(ZipReader, SizesThatLieAreReported) {
    TempDir dir;
    const std::string path = dir.file("lie.zip");
    // Central and local uncompressed sizes raised together: the deflate data ends early.
    ASSERT_EQ(0, python("z = zipfile.ZipFile(p, 'w', zipfile.ZIP_DEFLATED); z.writestr('a', b'abc' * 100); z.close()\n"
                        "b = bytearray(open(p, 'rb').read())\n"
                        "c = b.find(b'PK\\x01\\x02')\n"
                        "struct.pack_into('<I', b, 22, 400); struct.pack_into('<I', b, c + 24, 400)\n"
                        "open(p, 'wb').write(b)",
                        path));
    OpenArchive a(path);
    ASSERT_NE(nullptr, a.r);
    int rc = 0;
    readEntry(a.r, "a", rc);
    EXPECT_EQ(kUnzBadZipFile, rc);

    // A CRC that does not match the data.
    const std::string crcPath = dir.file("crc.zip");
    // Offset 14 of the local header and 16 of the central record hold the CRC. The same bit is
    // flipped in both, so they agree with each other but not with the data.
    ASSERT_EQ(0, python("z = zipfile.ZipFile(p, 'w', zipfile.ZIP_DEFLATED); z.writestr('a', b'abc' * 100); z.close()\n"
                        "b = bytearray(open(p, 'rb').read())\n"
                        "c = b.find(b'PK\\x01\\x02')\n"
                        "b[14] ^= 1; b[c + 16] ^= 1\n"
                        "open(p, 'wb').write(b)",
                        crcPath));
    OpenArchive c(crcPath);
    ASSERT_NE(nullptr, c.r);
    readEntry(c.r, "a", rc);
    EXPECT_EQ(kUnzCrcError, rc);
}

// Offsets in the format are 32-bit: a larger source is refused, not read with wrapped offsets.
TEST(ZipReader, RefusesSourcesPast4GiBAndMissingFiles) {
    // Claims 5 GiB from its position and reads zeros. `seek` ignores the whence argument, moves to
    // the absolute offset and returns the old position.
    class HugeStream : public DWFInputStream {
    public:
        size_t available() const override { return (size_t(5) << 30) - _nPosition; }
        size_t read(void* p, size_t n) override {
            std::memset(p, 0, n);
            _nPosition += n;
            return n;
        }
        off_t seek(int, off_t nOffset) override {
            off_t nOld = off_t(_nPosition);
            _nPosition = size_t(nOffset);
            return nOld;
        }

    private:
        size_t _nPosition = 0;
    } huge;
    // The source is past the 32-bit offset range, so the open throws before it reads any record.
    EXPECT_THROW(unzLocal_OpenStream(&huge, nullptr), DWFOverflowException);
    EXPECT_EQ(nullptr, unzLocal_OpenFile("/nonexistent-dir/x.zip", nullptr));
    // A missing file and a null stream both give a null reader rather than an exception.
    EXPECT_EQ(nullptr, unzLocal_OpenStream(nullptr, nullptr));
}

// The first entry's encryption, as the procedural reader reports it.
TEST(ZipReader, FirstEntryEncryption) {
    TempDir dir;
    struct Row {
        std::vector<TestEntry> entries;
        int expected;
    } rows[] = {
        {{{"e", bytesOf("secret"), 8, 6, "pw"}, {"p", bytesOf("plain")}}, 1},
        {{{"p", bytesOf("plain")}, {"e", bytesOf("secret"), 8, 6, "pw"}}, 0},
        {{}, kUnzEndOfList},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        const std::string path = dir.file("f.zip");
        ASSERT_EQ(0, writeArchive(path, row.entries));
        ZipArchiveReader* r = unzLocal_OpenFile(path.c_str(), nullptr);
        ASSERT_NE(nullptr, r);
        // Asked with another entry current, the answer is still the first entry's.
        if (row.entries.size() > 1) {
            // The reader moves to the second entry first, so the answer must not come from the
            // current entry.
            ASSERT_EQ(0, unzNextEntry(r));
        }
        EXPECT_EQ(row.expected, unzFirstEntryEncrypted(r));
        unzCloseArchive(r);
    }
    // A null reader gives kUnzBadArgument.
    EXPECT_EQ(kUnzBadArgument, unzFirstEntryEncrypted(nullptr));
}

// The central record as Python's zipfile wrote it: the broken-down date, sizes, CRC-32,
// and the extra field and comment copied after the name.
TEST(ZipReader, EntryInfoAsPythonWroteIt) {
    TempDir dir;
    const std::string path = dir.file("i.zip");
    std::string out;
    ASSERT_EQ(0, testsupport::runPython(
                     "import sys, zipfile, zlib\n"
                     "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                     "i = zipfile.ZipInfo('d/e.txt', (2021, 3, 4, 5, 6, 8))\n"
                     "i.compress_type = zipfile.ZIP_DEFLATED\n"
                     "i.extra = b'\\xfe\\xca\\x02\\x00xy'\n"
                     "i.comment = b'note'\n"
                     "z.writestr(i, b'abc' * 50)\n"
                     "z.close()\n"
                     "print(zlib.crc32(b'abc' * 50))",
                     {path}, &out))
        << out;
    ZipArchiveReader* r = unzLocal_OpenFile(path.c_str(), nullptr);
    ASSERT_NE(nullptr, r);
    ZipEntryInfo info;
    // Four bytes hold only "d/e" and the terminator, even though the name is 7 long.
    char name[4];
    unsigned char extra[16] = {};
    char comment[16];
    ASSERT_EQ(0, unzEntryInfo(r, &info, name, sizeof name, extra, sizeof extra, comment, sizeof comment));
    EXPECT_EQ(std::stoul(out), info.crc);
    // The month is counted from 0, so Python's March is 2. Method 8 is deflate, and the 150 bytes
    // are "abc" written 50 times.
    const struct {
        const char* field;
        uint32_t got, expected;
    } rows[] = {
        {"year", info.year, 2021},      {"month from 0", info.month, 2}, {"day", info.day, 4},
        {"hour", info.hour, 5},         {"minute", info.minute, 6},      {"second", info.second, 8},
        {"method", info.method, 8},     {"size", info.uncompressedSize, 150},
        {"name length", info.nameLength, 7}, {"extra length", info.extraLength, 6},
        {"comment length", info.commentLength, 4},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.expected, row.got) << row.field;
    }
    // The name is cut to the buffer and terminated; extra field and comment are whole.
    EXPECT_EQ(std::string("d/e"), name);
    EXPECT_EQ(0, std::memcmp(extra, "\xfe\xca\x02\x00xy", 6));
    EXPECT_EQ(std::string("note"), comment);
    // Output is asked for before any entry is open, which gives kUnzBadArgument.
    EXPECT_EQ(kUnzBadArgument, unzEntryOutput(r));
    ASSERT_EQ(0, unzOpenEntry(r, "", "d/e.txt"));
    unsigned char buf[100];
    ASSERT_EQ(100, unzReadEntry(r, buf, sizeof buf));
    // After 100 bytes are read from the open entry, output reports 100.
    EXPECT_EQ(100, unzEntryOutput(r));
    EXPECT_EQ(0, unzCloseEntry(r));
    // Reading after the entry is closed gives kUnzBadArgument.
    EXPECT_EQ(kUnzBadArgument, unzReadEntry(r, buf, sizeof buf));
    unzCloseArchive(r);
}

// Central records are read only inside the central directory that the end record bounds:
// a record whose lengths run past it is corrupt, and the archive comment cannot smuggle in
// a further entry (here "b", a copy of "a"'s record, reached by stretching "a"'s comment
// length over the end record).
TEST(ZipReader, RecordsOutsideTheCentralDirectoryAreRefused) {
    TempDir dir;
    const std::string path = dir.file("phantom.zip");
    // Entry "a"'s comment length (central offset 32) is stretched to 22 so it covers the end
    // record. The counts become 2, and a copy of "a"'s record named "b" is appended as the archive
    // comment.
    ASSERT_EQ(0, python("z = zipfile.ZipFile(p, 'w'); z.writestr('a', b'x'); z.close()\n"
                        "b = bytearray(open(p, 'rb').read())\n"
                        "c = b.find(b'PK\\x01\\x02'); e = b.find(b'PK\\x05\\x06')\n"
                        "fake = bytes(b[c:c + 46]) + b'b'\n"
                        "struct.pack_into('<H', b, c + 32, 22)\n"
                        "struct.pack_into('<HH', b, e + 8, 2, 2)\n"
                        "struct.pack_into('<H', b, e + 20, len(fake))\n"
                        "open(p, 'wb').write(b + fake)",
                        path));
    for (bool withIndex : {true, false}) {
        SCOPED_TRACE(withIndex ? "indexed" : "scanned");
        OpenArchive a(path, withIndex);
        ASSERT_NE(nullptr, a.r);
        // Neither record is kept: "a"'s lengths now run past the directory end, and "b" lies
        // outside it.
        EXPECT_EQ(0u, a.index.records.size());
        EXPECT_EQ(kUnzEndOfList, unzFindEntry(a.r, "b", 1));
        // Walking the entries must report the archive as bad rather than hand back "a" or "b".
        EXPECT_EQ(kUnzBadZipFile, unzFirstEntry(a.r));
    }
}

// 7-Zip checks a password against the CRC's high byte (no data descriptor), where the zip
// tool's streamed entries use the DOS time: both must pass with the right password.
TEST(ZipReader, ReadsEncryptedArchivesMadeBy7z) {
    if (!testsupport::haveTool("7z")) GTEST_SKIP() << "7z not installed";
    TempDir dir;
    const Bytes text = bytesOf(std::string(3000, 'w'));
    const Bytes noise = sampleBytes(5000, 17);
    testsupport::writeFile(dir.file("t.txt"), text);
    testsupport::writeFile(dir.file("n.bin"), noise);
    // -mx0 stores the entries and -mx9 deflates them, so both methods are tried with ZipCrypto.
    for (const char* level : {"-mx0", "-mx9"}) {
        SCOPED_TRACE(level);
        std::string out;
        const std::string archive = std::string("a") + level + ".zip";
        ASSERT_EQ(0, testsupport::run("cd " + dir.path() + " && 7z a -tzip -ppw -mem=ZipCrypto " + level + " " +
                                          archive + " t.txt n.bin",
                                      &out))
            << out;
        OpenArchive a(dir.file(archive));
        ASSERT_NE(nullptr, a.r);
        for (const auto& entry : {std::make_pair("t.txt", &text), std::make_pair("n.bin", &noise)}) {
            int rc = 0;
            EXPECT_TRUE(readEntry(a.r, entry.first, rc, "pw") == *entry.second) << entry.first;
            EXPECT_EQ(0, rc);
            // Each entry must also refuse a wrong password with kUnzBadPassword.
            EXPECT_EQ(kUnzBadPassword, wrongPasswordResult(a.r, entry.first));
        }
    }
}
