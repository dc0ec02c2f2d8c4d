#include <gtest/gtest.h>

#include <cmath>

#include "ostrel/WorkMeter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "importer/ImportContext.h"
#include "importer/ImportProgress.h"
#include "importer/ImportState.h"
#include "importer/ImportTestSupport.h"
#include "importer/TextureImages.h"
#include "importer/TextureImagesTestSupport.h"
#include "ostrel/Exception.h"
#include "platform/jtk/Document.h"
#include "platform/jtk/ImageFileCheck.h"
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
    const importtest::ScopedTmp tmpVariable(tmp.path());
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
}

// Coding a large image charges the import's work meter every kTexturePollBytes of pixels,
// which asks the host (here at every charge); a host that answers stop at the second ask
// ends the coding there: nothing is asked after it, and the coder fails (PNG) or raises
// (JPEG) with the continue flag clear.
TEST(TextureImages, AStopWhileALargeImageIsCodedEndsTheCoding) {
    constexpr int kWidth = 1024, kHeight = 4096;  // 12 MiB of RGB, 16 MiB of RGBA
    const std::vector<unsigned char> pixels(std::size_t{kWidth} * kHeight * 4, 0);
    for (const ImageCoder& c : imageCoders(kWidth, kHeight, pixels.data())) {
        SCOPED_TRACE(c.format);
        const std::size_t polls = std::size_t{kWidth} * kHeight * static_cast<std::size_t>(c.channels) /
                                  kTexturePollBytes;
        ASSERT_GE(polls, 3u);
        for (int stopAt : {0, 2}) {
            SCOPED_TRACE(stopAt);
            TempDir dir;
            importtest::RecordingHost host;
            ImportState::BeginImport(&host);
            CImportProgress progress;
            progress.Start(&host);  // report 1
            host.stopFrom = stopAt > 0 ? 1 + stopAt : 0;
            Ostrel::DWFWorkMeter meter(HUGE_VAL, &AskHost, nullptr);
            const Ostrel::DWFWorkMeter::Scope metering(meter);
            std::FILE* file = std::fopen(dir.file("image").c_str(), "wb");
            ASSERT_NE(file, nullptr);
            const bool whole = c.code(file);
            std::fclose(file);
            EXPECT_EQ(whole, stopAt == 0);
            EXPECT_EQ(ImportState::Continue(), stopAt == 0);
            // Every poll of a whole image, or none after the stop.
            EXPECT_EQ(host.reports.size() - 1, stopAt == 0 ? polls : static_cast<std::size_t>(stopAt));
            ImportState::EndImport();
        }
    }
}

using testsupport::bytesRead;

// Makes a folder the current one for its lifetime, then goes back.
class InFolder {
public:
    explicit InFolder(const std::string& folder) : _previous(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        EXPECT_GE(_previous, 0);
        EXPECT_EQ(::chdir(folder.c_str()), 0);
    }
    ~InFolder() {
        if (_previous < 0) return;
        EXPECT_EQ(::fchdir(_previous), 0);
        ::close(_previous);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    int _previous;
};

// A texture file of 16 MiB of pixels is read, then coded, asking the host as each goes: a
// stop at any of those asks ends the import there as a cancel, with no code, no reason in
// the log and nothing left behind. Imported from the model's own folder (the usual way), the
// texture's name as given already names the file: that read asks as well, the file is read
// once, and a stop during the read leaves the rest of the file unread. (The model carries a
// comment of 640 KB, so that its bound takes the texture's read and coding whole.)
TEST(TextureImages, AStopWhileALargeTextureIsReadOrCodedCancelsTheImport) {
    TempDir dir, tmp, elsewhere;
    constexpr int kWidth = 1024, kHeight = 4096;
    const std::string header = "P7\nWIDTH " + std::to_string(kWidth) + "\nHEIGHT " + std::to_string(kHeight) +
                               "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    const std::size_t pixelBytes = std::size_t{kWidth} * kHeight * 4;
    testsupport::writeFile(dir.file("decal.pam"), header + std::string(pixelBytes, '\0'));
    const std::string model = "jtstandin 1\n# " + std::string(640000, 'x') +
                              "\nnode p part \"Decal\" { texture { file \"decal.pam\" }\n"
                              "  shapes strips tb=1 { prim v 0 0 0 1 0 0 0 1 0  t 0 0 1 0 0 1 } }\nroot p\n";
    testsupport::writeFile(dir.file("model.jt"), model);
    const importtest::ScopedTmp tmpVariable(tmp.path());
    auto import = [&](importtest::RecordingHost& host) {
        ImportState::BeginImport(&host);
        const HRESULT result = RunImport(importtest::u16(dir.file("model.jt")), importtest::u16(dir.file("out.dwf")));
        ImportState::EndImport();
        return result;
    };
    const std::size_t reads = pixelBytes / jtk::kImageReadCheckBytes;
    const std::size_t codes = pixelBytes / kTexturePollBytes;
    // Besides the texture's header block and its pixels: the model (read twice) and what
    // else the process reads meanwhile.
    const long long kOtherBytes = 2 * static_cast<long long>(model.size()) + (1 << 20);
    const long long headerBlock = 65536;
    const struct {
        const char* name;
        std::string path;
    } folders[] = {{"another folder", elsewhere.path()}, {"the model's folder", dir.path()}};
    for (const auto& folder : folders) {
        SCOPED_TRACE(std::string("imported from ") + folder.name);
        const InFolder current(folder.path);
        importtest::RecordingHost whole;
        ASSERT_EQ(import(whole), S_OK);
        std::remove(dir.file("out.dwf").c_str());
        // After counting's 15, the texture's asks repeat the percentage the publishing walk
        // stands at (its one part) until the part is written.
        const std::vector<long>& reports = whole.reports;
        const auto counted = std::find(reports.begin(), reports.end(), 15);
        ASSERT_NE(counted, reports.end());
        ASSERT_NE(counted + 1, reports.end());
        const long walking = counted[1];
        const auto written = std::find_if(counted + 1, reports.end(), [&](long p) { return p != walking; }) - 1;
        // The walk's end, the writer's last ask and the end's 100 show the same percentage.
        EXPECT_GE(static_cast<std::size_t>(written - counted) - 1, reads + codes) << testing::PrintToString(reports);
        const int first = static_cast<int>(counted - reports.begin()) + 2;  // from 1: the first ask
        struct Case {
            const char* what;
            int stop;
            long long mostRead;  // bytes
        } cases[] = {
            // At the read's second ask: its first two blocks are read, no more.
            {"reading", first + 1,
             headerBlock + 2 * static_cast<long long>(jtk::kImageReadCheckBytes) + kOtherBytes},
            // The file was read whole, and once.
            {"coding", first + static_cast<int>(reads) + 1,
             static_cast<long long>(header.size() + pixelBytes) + kOtherBytes},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            importtest::RecordingHost host;
            host.stopFrom = c.stop;
            const long long before = bytesRead();
            EXPECT_EQ(import(host), E_FAIL);
            const long long after = bytesRead();
            EXPECT_EQ(static_cast<int>(host.reports.size()), c.stop) << "nothing asked after the stop";
            // Where the system does not tell, the asks above still show every read.
            if (before >= 0 && after >= 0) {
                EXPECT_LE(after - before, c.mostRead);
            }
            EXPECT_TRUE(importtest::codes().empty());
            EXPECT_TRUE(ImportLog::Entries().empty());
            EXPECT_TRUE(importtest::filesIn(tmp.path()).empty());
            EXPECT_EQ(importtest::filesIn(dir.path()), (std::vector<std::string>{"decal.pam", "model.jt"}));
        }
    }
}

}  // namespace
