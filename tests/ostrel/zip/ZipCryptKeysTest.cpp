// Traditional zip encryption: pinned key vectors and the two key set-ups as outside tools see them.
#include <gtest/gtest.h>

#include <cstring>

#include "ostrel/zip/ZipCryptKeys.h"
#include "ostrel/zip/ZipTestSupport.h"
#include "support/TestSupport.h"

using namespace Ostrel;
using namespace ziptest;
using testsupport::TempDir;

// Expected keys computed with Python's zlib.crc32 running the published key update over the
// same texts; the package rows pin the package key text, which is part of the file format.
TEST(ZipCrypt, PinnedKeyVectors) {
    struct Row {
        const char* name;  // null: standard set-up
        const char* password;
        uint32_t k0, k1, k2;
    } rows[] = {
        {nullptr, "", 0x12345678u, 0x23456789u, 0x34567890u},
        {nullptr, "pw", 0x84b08862u, 0xa9d03c15u, 0x0c0a49edu},
        {nullptr, "secret", 0xdda9e469u, 0x96212999u, 0xf9fc9651u},
        {"manifest.xml", "secret", 0x8704f519u, 0xa015cccbu, 0x7e6bfc36u},
        {"a", "pw", 0xc2683ca1u, 0x0543b270u, 0x443c4d47u},
        {"content/a_very_long_entry_name.xml", "p", 0xa864d070u, 0xd8a5b198u, 0x64324e4fu},
        // An empty name falls back to the standard set-up.
        {"", "pw", 0x84b08862u, 0xa9d03c15u, 0x0c0a49edu},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name ? row.name : "(standard)") + "/" + row.password);
        ZipCryptKeys keys;
        if (row.name) {
            zipCryptInitPackageKeys(row.name, row.password, keys);
        } else {
            zipCryptInitKeys(row.password, keys);
        }
        EXPECT_EQ(row.k0, keys.key0);
        EXPECT_EQ(row.k1, keys.key1);
        EXPECT_EQ(row.k2, keys.key2);
    }
}

TEST(ZipCrypt, HeaderAndDataRoundTrip) {
    ZipCryptKeys enc, dec;
    zipCryptInitKeys("pw", enc);
    zipCryptInitKeys("pw", dec);
    unsigned char header[12];
    zipCryptMakeHeader(0x5A3C1234u, header, enc);
    Bytes data = sampleBytes(1000);
    Bytes cipher = data;
    zipCryptEncode(cipher.data(), cipher.size(), enc);
    EXPECT_FALSE(cipher == data);
    zipCryptDecode(header, 12, dec);
    EXPECT_EQ(0x34, header[10]);
    EXPECT_EQ(0x12, header[11]);
    zipCryptDecode(cipher.data(), cipher.size(), dec);
    EXPECT_TRUE(cipher == data);
}

// Entries under the package set-up are closed to standard tools with the same password;
// an empty name or an extra field that is not the marker gives standard keys, which they read.
TEST(ZipCrypt, PackageSchemeAgainstOutsideTools) {
    TempDir dir;
    const std::string path = dir.file("k.dwf");
    const Bytes data = bytesOf("<manifest/>");
    ZipArchiveWriter* w = zipOpenWithHeader(path.c_str(), 6, 21);
    ASSERT_NE(nullptr, w);
    const unsigned char otherExtra[6] = {0xFE, 0xCA, 2, 0, 1, 2};
    struct Row {
        const char* name;
        const void* extra;
        uint16_t extraLength;
        bool standardReadable;
    } rows[] = {
        {"manifest.xml", kZipPackageMarker, 4, false},
        {"", kZipPackageMarker, 4, true},
        {"other.xml", otherExtra, 6, true},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(0, zipBeginEntry(w, row.name, row.extra, row.extraLength, "", 8, 6, "pw"));
        ASSERT_EQ(0, zipWriteEntry(w, data.data(), data.size()));
    }
    ASSERT_EQ(0, zipCloseArchive(w));

    ZipEntryIndex index;
    ZipArchiveReader* r = unzLocal_OpenFile(path.c_str(), &index);
    ASSERT_NE(nullptr, r);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string stored = row.name[0] ? row.name : "-";
        int rc = 0;
        EXPECT_TRUE(readEntry(r, stored, rc, "pw", 1) == data);
        EXPECT_EQ(0, rc);
        // A look-up by another spelling of the name still finds the keys.
        EXPECT_TRUE(readEntry(r, "/" + stored, rc, "pw", 1) == data);
        EXPECT_EQ(0, rc);
        std::string out;
        int py = testsupport::runPython(
            "import sys, zipfile\nprint(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2], pwd=b'pw'))",
            {path, stored}, &out);
        EXPECT_EQ(row.standardReadable, py == 0) << out;
    }
    unzCloseArchive(r);
}
