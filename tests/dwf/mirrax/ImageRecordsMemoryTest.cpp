// What reading an image record's JPEG costs in memory when its data ends early: a JPEG
// whose header announces a large picture over the scan of a few rows makes pixels for the
// rows decoded, never the whole picture up front.
//
// The image code allocates its pixel and work areas with nothrow new[]; this program's
// nothrow new[] notes the largest single request while a test watches, then allocates as
// the library's own does (the throwing form, a failure answered as null).
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <random>
#include <string>

#include "dwf/mirrax/GeometryTestSupport.h"
#include "dwf/mirrax/ImageRecords.h"
#include "dwf/mirrax/JpegCodec.h"

namespace {

std::atomic<bool> gWatching{false};
std::atomic<std::size_t> gLargest{0};

// Notes the largest nothrow new[] request for its lifetime.
class LargestAllocation {
public:
    LargestAllocation() {
        gLargest = 0;
        gWatching = true;
    }
    ~LargestAllocation() { gWatching = false; }
    std::size_t bytes() const { return gLargest; }
};

}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (gWatching) {
        std::size_t largest = gLargest;
        while (size > largest && !gLargest.compare_exchange_weak(largest, size)) {
        }
    }
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

using harness::Bytes;
using tkgeom::Build;

namespace {

constexpr int kSide = 4096;       // the picture the header announces: 48 MiB of RGB
constexpr int kRowsCoded = 16;    // the rows its scan holds

// A JPEG of kSide x kRowsCoded noisy RGB pixels (so that its data is well over one byte per
// 512 pixels of the large picture) whose header announces kSide rows and whose data ends
// after the last coded row, without its end marker: the decoder waits for rows that never come.
Bytes largePictureOverAFewRows() {
    Bytes pixels(std::size_t{3} * kSide * kRowsCoded);
    std::mt19937 random(7);
    for (unsigned char& value : pixels) value = static_cast<unsigned char>(random());
    ImageWorkArea area;
    EXPECT_EQ(tk_jpeg::compress_rgb(pixels.data(), kSide, kRowsCoded, 75, &area), 0);
    Bytes jpeg(area.data, area.data + area.used);
    area.Free();
    EXPECT_GE(jpeg.size(), std::size_t{kSide} * kSide / TK_Image::Max_Pixels_Per_Jpeg_Byte);
    bool announced = false;
    for (std::size_t i = 2; i + 8 < jpeg.size() && !announced; ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {  // start of frame: length, precision, height
            jpeg[i + 5] = static_cast<unsigned char>(kSide >> 8);
            jpeg[i + 6] = static_cast<unsigned char>(kSide & 0xFF);
            announced = true;
        }
    }
    EXPECT_TRUE(announced);
    EXPECT_TRUE(jpeg.size() > 2 && jpeg[jpeg.size() - 2] == 0xFF && jpeg.back() == 0xD9);
    jpeg.resize(jpeg.size() - 2);
    return jpeg;
}

Build head(int format, int width, int height) {
    Build b;
    b.u8('i').f32({0, 0, 0}).u8(format).i32(width).i32(height).u8(TK_Image::Compression_JPEG);
    return b;
}

// The record fails as the decoder runs out of data, and no allocation on the way comes
// near the picture's size: pixels grow with the rows decoded (16 here, 192 KiB), and for
// an RGBA picture the colour planes are decoded before its alpha plane and pixels are made.
TEST(TkImageReadMemory, AJpegEndingEarlyMakesPixelsForTheRowsDecodedOnly) {
    const Bytes jpeg = largePictureOverAFewRows();
    const std::size_t picture = std::size_t{3} * kSide * kSide;
    struct Case {
        const char* what;
        Bytes record;
    } cases[] = {
        {"RGB", head(2, kSide, kSide).i32((long long)jpeg.size()).raw(jpeg).b},
        {"RGBA with an opaque alpha plane", head(3, kSide, kSide).i32((long long)jpeg.size()).raw(jpeg).u8(0).u8(255).b},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        harness::RecordingToolkit tk;
        tk.SetFileVersion(TK_File_Format_Version);
        tk.GetByteBuffer().set_input(c.record.data() + 1, (int)c.record.size() - 1);
        TK_Image reader;
        std::size_t largest = 0;
        {
            LargestAllocation watch;
            EXPECT_EQ(reader.Read(tk), StreamStatus::Error);
            largest = watch.bytes();
        }
        EXPECT_EQ(tk.last_error(), "-- jpeg decompression failure");
        EXPECT_EQ(reader.GetBytesSize(), 0);
        EXPECT_GT(largest, 0u) << "the allocations were not watched";
        EXPECT_LE(largest, std::size_t{4} << 20) << "of a picture of " << picture << " bytes";
    }
}

}  // namespace
