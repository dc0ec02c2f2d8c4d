// Decrypting input filter stacked on a raw entry enciphered by the zip tool.
#include <gtest/gtest.h>

#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"
#include "ostrel/zip/DecompressingInputStream.h"
#include "ostrel/zip/DecryptingInputStream.h"
#include "ostrel/zip/ZipTestSupport.h"
#include "support/TestSupport.h"

using namespace Ostrel;
using namespace ziptest;

TEST(ZipDecryptingStream, DeciphersAStoredEntryOfTheZipTool) {
    if (!testsupport::haveTool("zip")) GTEST_SKIP() << "zip not installed";
    testsupport::TempDir dir;
    const Bytes plain = bytesOf("a secret stored by the zip tool, long enough to matter\n");
    testsupport::writeFile(dir.file("f.txt"), plain);
    std::string out;
    ASSERT_EQ(0, testsupport::run("cd " + dir.path() + " && zip -q -0 -P pw e.zip f.txt", &out)) << out;
    const Bytes zip = testsupport::readFile(dir.file("e.zip"));
    // The raw entry: after the 30-byte local header, its name and extra field.
    const std::size_t data = 30 + (zip[26] | zip[27] << 8) + (zip[28] | zip[29] << 8);
    const Bytes raw(zip.begin() + data, zip.begin() + data + 12 + plain.size());

    DWFDecryptingInputStream s(new DWFBufferInputStream(raw.data(), raw.size()), "pw");
    EXPECT_EQ(raw.size(), s.available());
    unsigned char header[12];
    ASSERT_EQ(12u, s.read(header, 12));
    Bytes got(plain.size());
    ASSERT_EQ(plain.size(), s.read(got.data(), got.size()));
    EXPECT_TRUE(got == plain);
    // Only a seek that does not move is allowed: the keys cannot follow a move.
    EXPECT_NO_THROW(s.seek(1, 0));
    EXPECT_THROW(s.seek(0, 0), DWFNotImplementedException);
}

TEST(ZipDecryptingStream, NoSource) {
    DWFDecryptingInputStream s(nullptr, "pw");
    unsigned char b[4];
    EXPECT_EQ(0u, s.available());
    EXPECT_THROW(s.read(b, 4), DWFIllegalStateException);
    EXPECT_THROW(s.seek(1, 0), DWFIllegalStateException);
}

// The stack a package resource builds on a raw entry: deciphering, then inflating, of a
// deflated entry that the zip tool enciphered.
TEST(ZipDecryptingStream, UnderAnInflatingStreamYieldsTheZipToolsEntry) {
    if (!testsupport::haveTool("zip")) GTEST_SKIP() << "zip not installed";
    testsupport::TempDir dir;
    const Bytes plain = sampleBytes(60000, 3);
    testsupport::writeFile(dir.file("f.bin"), plain);
    std::string out;
    ASSERT_EQ(0, testsupport::run("cd " + dir.path() + " && zip -q -9 -P pw e.zip f.bin", &out)) << out;
    const Bytes zip = testsupport::readFile(dir.file("e.zip"));
    ASSERT_EQ(8, zip[8]);  // deflated
    const std::size_t data = 30 + (zip[26] | zip[27] << 8) + (zip[28] | zip[29] << 8);
    const std::size_t compressed = zip[18] | zip[19] << 8 | zip[20] << 16 | uint32_t(zip[21]) << 24;
    const Bytes raw(zip.begin() + data, zip.begin() + data + compressed);

    auto* decrypting = new DWFDecryptingInputStream(new DWFBufferInputStream(raw.data(), raw.size()), "pw");
    unsigned char header[12];
    ASSERT_EQ(12u, decrypting->read(header, 12));
    DWFDecompressingInputStream s(decrypting, true);
    Bytes got, buf(3000);
    for (std::size_t n; (n = s.read(buf.data(), buf.size())) > 0;) got.insert(got.end(), buf.begin(), buf.begin() + n);
    EXPECT_TRUE(got == plain);
}
