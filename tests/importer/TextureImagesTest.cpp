#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "importer/ImportContext.h"
#include "importer/ImportState.h"
#include "importer/ImportTestSupport.h"
#include "importer/TextureImages.h"
#include "importer/TextureImagesTestSupport.h"
#include "ostrel/Exception.h"
#include "platform/jtk/Document.h"
#include "support/TestSupport.h"

using testsupport::TempDir;

namespace {

std::vector<unsigned char> gradient(int width, int height, int channels) {
    std::vector<unsigned char> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels.push_back(static_cast<unsigned char>(x * 255 / (width > 1 ? width - 1 : 1)));
            pixels.push_back(static_cast<unsigned char>(y * 255 / (height > 1 ? height - 1 : 1)));
            pixels.push_back(static_cast<unsigned char>(128));
            if (channels == 4) pixels.push_back(static_cast<unsigned char>((x + y) * 37 % 256));
        }
    }
    return pixels;
}

std::string writeJpeg(const TempDir& dir, const std::string& name, int width, int height,
                      const std::vector<unsigned char>& pixels, int quality) {
    std::string path = dir.file(name);
    std::FILE* file = std::fopen(path.c_str(), "wb+");
    EXPECT_NE(file, nullptr);
    WriteJpegFile(width, height, pixels.data(), quality, file);
    EXPECT_EQ(std::fclose(file), 0);
    return path;
}

TEST(TextureImages, JpegDecodesWithDjpegToThePixelsWithinItsLoss) {
    if (!testsupport::haveTool("djpeg")) GTEST_SKIP() << "djpeg missing";
    TempDir dir;
    const int width = 40, height = 24;
    std::vector<unsigned char> pixels = gradient(width, height, 3);
    // Quality above 100 is taken as 100.
    std::string path = writeJpeg(dir, "1.jpg", width, height, pixels, 117);
    DecodedImage image = decodeWithDjpeg(path);
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    ASSERT_EQ(image.channels, 3);
    EXPECT_LE(maxDifference(image.pixels, pixels), 8);
}

TEST(TextureImages, JpegBeyondTheFirstOutputBufferGrowsItAsOftenAsNeeded) {
    if (!testsupport::haveTool("djpeg")) GTEST_SKIP() << "djpeg missing";
    TempDir dir;
    // Grey noise at full quality codes to well over 200000 bytes; grey, so that the
    // subsampled colour planes lose nothing.
    const int width = 800, height = 600;
    std::vector<unsigned char> pixels;
    std::mt19937 random(7);
    for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), 3, static_cast<unsigned char>(random()));
    std::size_t length = 0;
    unsigned char* jpeg = EncodeJpegToMemory(width, height, pixels.data(), 100, length);
    std::vector<unsigned char> bytes(jpeg, jpeg + length);
    std::free(jpeg);
    EXPECT_GT(length, 400000u);
    ASSERT_GE(length, 4u);
    EXPECT_EQ(bytes[length - 2], 0xFF);  // the end-of-image marker arrived whole
    EXPECT_EQ(bytes[length - 1], 0xD9);
    testsupport::writeFile(dir.file("big.jpg"), bytes);
    DecodedImage image = decodeWithDjpeg(dir.file("big.jpg"));
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    double total = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        total += std::abs(int(image.pixels[i]) - int(pixels[i]));
    }
    EXPECT_LT(total / pixels.size(), 4.0);
}

TEST(TextureImages, JpegThatTheLibraryRefusesRaisesAndTheProcessLives) {
    // libjpeg's own limit is 65500 pixels a side; its default handler would end the process.
    std::vector<unsigned char> pixels(70000 * 3, 200);
    std::size_t length = 0;
    EXPECT_THROW(EncodeJpegToMemory(70000, 1, pixels.data(), 90, length), Ostrel::DWFIOException);
    EXPECT_THROW(EncodeJpegToMemory(0, 1, pixels.data(), 90, length), Ostrel::DWFIOException);
    EXPECT_THROW(EncodeJpegToMemory(1, 1, nullptr, 90, length), Ostrel::DWFIOException);
}

TEST(TextureImages, JpegToAFileThatRefusesWritesRaises) {
    TempDir dir;
    testsupport::writeFile(dir.file("ro.jpg"), std::string("x"));
    std::FILE* file = std::fopen(dir.file("ro.jpg").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::vector<unsigned char> pixels = gradient(4, 4, 3);
    EXPECT_THROW(WriteJpegFile(4, 4, pixels.data(), 90, file), Ostrel::DWFIOException);
    std::fclose(file);
}

TEST(TextureImages, PngDecodesToTheExactPixels) {
    TempDir dir;
    struct Case {
        bool alpha;
        int width, height;
    } cases[] = {{true, 5, 3}, {false, 7, 2}, {true, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha ? "rgba" : "rgb");
        std::vector<unsigned char> pixels = gradient(c.width, c.height, c.alpha ? 4 : 3);
        std::string path = dir.file("image.png");
        std::FILE* file = std::fopen(path.c_str(), "wb+");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(WritePngImage(c.width, c.height, pixels.data(), file, c.alpha), 0);
        ASSERT_EQ(std::fclose(file), 0);
        DecodedImage image = decodeWithPython(path);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.channels, c.alpha ? 4 : 3);
        EXPECT_EQ(image.pixels, pixels);
        // Only the alpha image carries significant bits.
        EXPECT_EQ(image.chunks.find("sBIT") != std::string::npos, c.alpha);
        if (testsupport::haveTool("pngcheck")) {
            std::string output;
            EXPECT_EQ(testsupport::run("pngcheck -v '" + path + "'", &output), 0) << output;
        }
    }
}

TEST(TextureImages, PngFailuresAnswerOne) {
    TempDir dir;
    testsupport::writeFile(dir.file("ro.png"), std::string("x"));
    std::FILE* file = std::fopen(dir.file("ro.png").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::vector<unsigned char> pixels = gradient(4, 4, 4);
    EXPECT_EQ(WritePngImage(4, 4, pixels.data(), file, true), 1);
    std::fclose(file);
    EXPECT_EQ(WritePngImage(0, 4, pixels.data(), stdout, true), 1);
    EXPECT_EQ(WritePngImage(4, 4, nullptr, stdout, true), 1);
}

// A texture file whose pixels need more memory than there is (the image reader's
// limit lowered to a byte less than this image needs): the import fails, and its
// reason says that memory ran out, not that the file holds no image.
TEST(TextureImages, ATextureBeyondTheMemoryFailsSayingSo) {
    TempDir dir, tmp;
    const std::string image = dir.file("decal.pam");
    testsupport::writeFile(image, "P7\nWIDTH 8\nHEIGHT 8\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
                                      std::string(8 * 8 * 4, '\x40'));
    testsupport::writeFile(dir.file("model.jt"),
                           std::string("jtstandin 1\nnode p part \"Decal\" { texture { file \"decal.pam\" }\n"
                                       "  shapes strips tb=1 { prim v 0 0 0 1 0 0 0 1 0  t 0 0 1 0 0 1 } }\nroot p\n"));
    const char* oldTmp = std::getenv("TMP");
    const std::string savedTmp = oldTmp != nullptr ? oldTmp : "";
    ::setenv("TMP", tmp.path().c_str(), 1);
    struct Case {
        std::uint64_t limit;
        HRESULT result;
        std::vector<std::pair<LONG, std::string>> log;
    } cases[] = {
        {8 * 8 * 4 - 1, E_FAIL,
         {{kImportLogReason, "texture file '" + image + "' named by part 'Decal' could not be translated: out of memory"}}},
        {UINT64_MAX, S_OK, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        jtk::setImageMemoryLimit(c.limit);
        ImportState::BeginImport(nullptr);
        EXPECT_EQ(RunImport(importtest::u16(dir.file("model.jt")), importtest::u16(dir.file("out.dwf"))), c.result);
        EXPECT_EQ(ImportLog::Entries(), c.log);
        ImportState::EndImport();
        jtk::setImageMemoryLimit(UINT64_MAX);
        EXPECT_TRUE(importtest::filesIn(tmp.path()).empty());
    }
    if (oldTmp != nullptr) {
        ::setenv("TMP", savedTmp.c_str(), 1);
    } else {
        ::unsetenv("TMP");
    }
}

}  // namespace
