/*
 * Tests the image record end to end. head() spells out the 23-byte header, kDataOffset marks where
 * coded data starts, and byte 22 is the compression byte. JPEG output is compared with cjpeg and
 * djpeg when those tools are installed. Run-length, raw, reference, named and explicitly sized
 * records are round-tripped through the harness. Refusals on writing and reading are checked by
 * their exact messages, and corrupt, cut, flipped or oversized records must fail without pixels
 * for a picture their data cannot fill.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dwf/mirrax/GeometryTestSupport.h"
#include "dwf/mirrax/ImageRecords.h"
#include "support/TestSupport.h"

using harness::Bytes;
using tkgeom::Build;

namespace {

// 32 x 24 keeps gradient's red within a byte: 31 * 8 = 248.
constexpr int kWidth = 32, kHeight = 24;
// Offset of the data in a record without a name: opcode, position, format byte, size,
// compression and the 4-byte data length.
constexpr size_t kDataOffset = 1 + 12 + 1 + 8 + 1 + 4;

// A smooth picture with red and blue far apart, so a channel swap would show.
Bytes gradient(int channels) {
    // Red rises with x, blue is 255 minus red, and green rises with y. The alpha of a four-channel
    // picture is 255 on the left half and 40 + y on the right, so it is neither constant nor
    // opaque.
    Bytes pixels;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            pixels.push_back((unsigned char)(x * 8));
            pixels.push_back((unsigned char)(y * 10));
            pixels.push_back((unsigned char)(255 - x * 8));
            if (channels == 4) pixels.push_back((unsigned char)(x < 16 ? 255 : 40 + y));
        }
    return pixels;
}

std::unique_ptr<TK_Image> image(int format, int width, int height, const Bytes& pixels,
                                unsigned char compression) {
    // SetData's result is checked here, so every caller catches a refused copy.
    auto h = std::make_unique<TK_Image>();
    h->SetFormat((unsigned char)format);
    h->Size[0] = width;
    h->Size[1] = height;
    EXPECT_TRUE(h->SetData((int)pixels.size(), pixels.data()));
    h->Compression = compression;
    return h;
}

Build head(int format_byte, int width, int height, int compression) {
    Build b;
    // Opcode 'i', position (0, 0, 0), format byte, width, height and compression make the 23 bytes
    // before any data length or pixels.
    b.u8('i').f32({0, 0, 0}).u8(format_byte).i32(width).i32(height).u8(compression);
    return b;
}

int read_le32(const Bytes& data, size_t at) {
    // The top byte is made unsigned before its shift, so a byte of 0x80 or more does not shift
    // into an int's sign bit.
    return (int)(data[at] | data[at + 1] << 8 | data[at + 2] << 16 | (unsigned)data[at + 3] << 24);
}

// The pixels of a binary PPM ("P6 w h 255") after checking its size.
Bytes ppm_pixels(const Bytes& ppm, int width, int height) {
    // For three-channel output of this size djpeg writes exactly this P6 header, so a mismatch
    // flags another size or a greyscale file.
    const std::string header =
        "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    EXPECT_GE(ppm.size(), header.size());
    if (ppm.size() < header.size() ||
        std::string(ppm.begin(), ppm.begin() + (long)header.size()) != header) {
        ADD_FAILURE() << "unexpected PPM header";
        return Bytes();
    }
    return Bytes(ppm.begin() + (long)header.size(), ppm.end());
}

// Decodes a JPEG with the outside decoder; the RGB pixels, or empty when it refuses.
Bytes djpeg(const testsupport::TempDir& dir, const Bytes& jpeg, int width, int height) {
    testsupport::writeFile(dir.file("in.jpg"), jpeg);
    std::string output;
    // -strict makes djpeg treat its warnings as fatal, so a JPEG that decodes only with warnings
    // fails here.
    int rc = testsupport::run(
        "djpeg -strict -pnm -outfile '" + dir.file("out.ppm") + "' '" + dir.file("in.jpg") + "'",
        &output);
    EXPECT_EQ(rc, 0) << output;
    if (rc != 0) return Bytes();
    return ppm_pixels(testsupport::readFile(dir.file("out.ppm")), width, height);
}

// Mean and largest difference between the RGB channels of two pictures.
void expect_close(const Bytes& got, const Bytes& source, int got_stride, int source_stride) {
    // Strides let a four-channel picture be compared with a three-channel one on its first three
    // channels; the pixel counts must agree first.
    ASSERT_EQ(got.size() / got_stride, source.size() / source_stride);
    double total = 0;
    int largest = 0;
    size_t pixels = source.size() / source_stride;
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c) {
            int d = std::abs((int)got[i * got_stride + c] - (int)source[i * source_stride + c]);
            total += d;
            if (d > largest) largest = d;
        }
    // Quality 75 on a smooth picture: a few levels on average, never a swapped channel.
    EXPECT_LT(total / (pixels * 3.0), 3.0);
    EXPECT_LT(largest, 40);
}

TEST(TkGeomImageJpeg, RgbIsTheOutsideCodersJpegAndDecodesLikeIt) {
    if (!testsupport::haveTool("djpeg") || !testsupport::haveTool("cjpeg")) GTEST_SKIP();
    testsupport::TempDir dir;
    const Bytes source = gradient(3);
    auto make = [&] { return image(2, kWidth, kHeight, source, TK_Image::Compression_JPEG); };
    Bytes data = harness::check_write(make);
    ASSERT_GT(data.size(), kDataOffset);
    // The header must match head() with compression 2.
    EXPECT_EQ(Bytes(data.begin(), data.begin() + (long)kDataOffset - 4),
              Bytes(head(2, kWidth, kHeight, 2)));
    const int length = read_le32(data, kDataOffset - 4);
    // The length field covers the rest exactly, because RGB carries no alpha plane after the JPEG.
    ASSERT_EQ(data.size(), kDataOffset + (size_t)length);
    const Bytes jpeg(data.begin() + (long)kDataOffset, data.end());

    // The same library at quality 75 with its defaults makes the same file as cjpeg.
    testsupport::writeFile(dir.file("src.ppm"), "P6\n" + std::to_string(kWidth) + " " +
                                                    std::to_string(kHeight) + "\n255\n" +
                                                    std::string(source.begin(), source.end()));
    ASSERT_EQ(testsupport::run("cjpeg -quality 75 -outfile '" + dir.file("ref.jpg") + "' '" +
                               dir.file("src.ppm") + "'"),
              0);
    EXPECT_EQ(jpeg, testsupport::readFile(dir.file("ref.jpg")));

    // djpeg's pixels must be close to the source, and the record's own reader must give those same
    // pixels byte for byte.
    const Bytes decoded = djpeg(dir, jpeg, kWidth, kHeight);
    expect_close(decoded, source, 3, 3);
    harness::check_read(data, nullptr, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        auto& img = static_cast<TK_Image&>(h);
        ASSERT_EQ(img.GetBytesSize(), kWidth * kHeight * 3);
        EXPECT_EQ(Bytes(img.GetBytes(), img.GetBytes() + img.GetBytesSize()), decoded);
    });

    // The context's quality reaches the coder.
    tkgeom::Once low =
        tkgeom::write_once(*make(), [](BStreamFileToolkit& tk) { tk.SetJpegQuality(20); });
    ASSERT_EQ(testsupport::run("cjpeg -quality 20 -outfile '" + dir.file("ref20.jpg") + "' '" +
                               dir.file("src.ppm") + "'"),
              0);
    // Only the JPEG after the 27 bytes of header and length is compared with cjpeg at quality 20.
    ASSERT_GT(low.bytes.size(), kDataOffset);
    EXPECT_EQ(Bytes(low.bytes.begin() + (long)kDataOffset, low.bytes.end()),
              testsupport::readFile(dir.file("ref20.jpg")));
}

TEST(TkGeomImageJpeg, JpegFileHandedOverWholeIsWrittenUnchanged) {
    if (!testsupport::haveTool("djpeg") || !testsupport::haveTool("cjpeg")) GTEST_SKIP();
    testsupport::TempDir dir;
    const Bytes source = gradient(3);
    testsupport::writeFile(dir.file("src.ppm"), "P6\n" + std::to_string(kWidth) + " " +
                                                    std::to_string(kHeight) + "\n255\n" +
                                                    std::string(source.begin(), source.end()));
    ASSERT_EQ(testsupport::run("cjpeg -quality 90 -outfile '" + dir.file("fixture.jpg") + "' '" +
                               dir.file("src.ppm") + "'"),
              0);
    const Bytes file = testsupport::readFile(dir.file("fixture.jpg"));
    auto make = [&] {
        auto h = std::make_unique<TK_Image>();
        // SetData with Compression_JPEG takes a whole JPEG file and sets format and size from its
        // header, as the checks below show.
        EXPECT_TRUE(h->SetData((int)file.size(), file.data(), TK_Image::Compression_JPEG));
        return h;
    };
    auto h = make();
    EXPECT_EQ(h->GetFormat(), 2);
    EXPECT_EQ(h->Compression, TK_Image::Compression_JPEG);
    EXPECT_EQ(h->Size[0], kWidth);
    EXPECT_EQ(h->Size[1], kHeight);
    Bytes data = harness::check_write(make);
    // The file is stored unchanged after the 27 bytes of header and length.
    ASSERT_EQ(data.size(), kDataOffset + file.size());
    EXPECT_EQ(Bytes(data.begin() + (long)kDataOffset, data.end()), file);
    const Bytes decoded = djpeg(dir, file, kWidth, kHeight);
    harness::check_read(data, nullptr, [&](BStreamFileToolkit&, BBaseOpcodeHandler& r) {
        auto& img = static_cast<TK_Image&>(r);
        EXPECT_EQ(Bytes(img.GetBytes(), img.GetBytes() + img.GetBytesSize()), decoded);
    });

    // Bytes that are no JPEG leave the record's fields as they were.
    TK_Image bad;
    const Bytes junk = {1, 2, 3, 4};
    // SetData still returns true for junk; only the unchanged format (Format_Unset) and width (-1)
    // show that nothing was taken from it.
    EXPECT_TRUE(bad.SetData((int)junk.size(), junk.data(), TK_Image::Compression_JPEG));
    EXPECT_EQ(bad.GetFormat(), TK_Image::Format_Unset);
    EXPECT_EQ(bad.Size[0], -1);

    // So does a greyscale JPEG: as format 2 it would make a record no reader can decode.
    ASSERT_EQ(testsupport::run("cjpeg -grayscale -outfile '" + dir.file("grey.jpg") + "' '" +
                               dir.file("src.ppm") + "'"),
              0);
    const Bytes grey = testsupport::readFile(dir.file("grey.jpg"));
    TK_Image mono;
    EXPECT_TRUE(mono.SetData((int)grey.size(), grey.data(), TK_Image::Compression_JPEG));
    EXPECT_EQ(mono.GetFormat(), TK_Image::Format_Unset);
    EXPECT_EQ(mono.Size[0], -1);
    // Writing the unset-format record fails with its message, and a greyscale JPEG read under
    // format 2 fails in the decoder.
    EXPECT_EQ(tkgeom::write_once(mono).error, "bad (perhaps uninitialized) image format");
    tkgeom::expect_read_error(
        head(2, kWidth, kHeight, 2).i32((int)grey.size()).raw(grey),
        "-- jpeg decompression failure");
}

TEST(TkGeomImageJpeg, RgbaCarriesItsAlphaPlaneBesideTheJpeg) {
    if (!testsupport::haveTool("djpeg")) GTEST_SKIP();
    testsupport::TempDir dir;
    for (int format : {3, 4}) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        const Bytes source = gradient(4);
        // BGRA: the stored order puts blue first.
        Bytes stored = source;
        if (format == 4)
            for (size_t i = 0; i < stored.size(); i += 4) std::swap(stored[i], stored[i + 2]);
        auto make = [&] {
            return image(format, kWidth, kHeight, stored, TK_Image::Compression_JPEG);
        };
        Bytes data = harness::check_write(make);
        // The JPEG's length sits in the 4 bytes just before kDataOffset.
        const int length = read_le32(data, kDataOffset - 4);
        const Bytes jpeg(data.begin() + (long)kDataOffset,
                         data.begin() + (long)kDataOffset + length);
        // The JPEG holds red, green, blue whatever the stored order.
        expect_close(djpeg(dir, jpeg, kWidth, kHeight), source, 3, 4);
        size_t at = kDataOffset + (size_t)length;
        ASSERT_LT(at, data.size());
        EXPECT_EQ(data[at], 1);  // alpha varies: run-length coded
        const int alpha_length = read_le32(data, at + 1);
        // After the JPEG come a form byte, a 4-byte length and the alpha code, which runs to the
        // end of the record.
        EXPECT_EQ(data.size(), at + 5 + (size_t)alpha_length);
        harness::check_read(data, nullptr, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            auto& img = static_cast<TK_Image&>(h);
            ASSERT_EQ(img.GetBytesSize(), kWidth * kHeight * 4);
            Bytes got(img.GetBytes(), img.GetBytes() + img.GetBytesSize());
            // Alpha must come back exactly, since only the colour channels pass through JPEG.
            for (size_t i = 3; i < got.size(); i += 4) ASSERT_EQ(got[i], stored[i]) << i;
            // Format 4 is swapped back to RGB order before the closeness check.
            if (format == 4)
                for (size_t i = 0; i < got.size(); i += 4) std::swap(got[i], got[i + 2]);
            expect_close(got, source, 4, 4);
        });
        tkgeom::check_truncations(data);
        auto fresh = make();
        tkgeom::write_once(*fresh);
        // A JPEG with an alpha plane beside it raises the required version to exactly 1340.
        EXPECT_EQ(fresh->RequiredVersion(), 1340u);
    }
}

TEST(TkGeomImageJpeg, OpaqueRgbaAndOldTargets) {
    Bytes opaque = gradient(4);
    for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
    auto make = [&] { return image(3, kWidth, kHeight, opaque, TK_Image::Compression_JPEG); };
    auto h = make();
    tkgeom::Once once = tkgeom::write_once(*h);
    ASSERT_EQ(once.status, StreamStatus::Ok);
    // Byte 22 is the compression byte: 1 + 12 + 1 + 8 bytes precede it.
    EXPECT_EQ(once.bytes[22], TK_Image::Compression_JPEG);
    // Constant alpha: format 0 and the one byte.
    EXPECT_EQ(Bytes(once.bytes.end() - 2, once.bytes.end()), Bytes({0, 255}));
    EXPECT_EQ(h->RequiredVersion(), 1340u);

    // Before 1340 the alpha plane has no form: raw pixels, four bytes each.
    auto old = [](BStreamFileToolkit& tk) { tk.SetTargetVersion(1339); };
    // At 1339 the record falls back to compression 0, and all 32 x 24 x 4 bytes go out raw after
    // the header.
    Bytes data = harness::check_write(make, old);
    EXPECT_EQ(data, Bytes(head(3, kWidth, kHeight, 0).raw(opaque)));
    harness::check_read(data, nullptr, [&](BStreamFileToolkit&, BBaseOpcodeHandler& r) {
        auto& img = static_cast<TK_Image&>(r);
        EXPECT_EQ(Bytes(img.GetBytes(), img.GetBytes() + img.GetBytesSize()), opaque);
    });
}

TEST(TkGeomImageRle, CodesAndRoundTripsExactly) {
    struct Case {
        const char* label;
        Bytes pixels;
        int compression;
        Bytes code;
    };
    Bytes run132(132, 9), run135(135, 9), mixed;
    // Zeros come in pairs between the multiples of three, too short for runs, so the first 200
    // bytes are literals; 300 fives follow as runs.
    for (int i = 0; i < 200; ++i) mixed.push_back((unsigned char)(i % 3 == 0 ? i : 0));
    mixed.insert(mixed.end(), 300, 5);
    // By these vectors, a control byte b of 0x80 or more repeats the next byte 259 - b times (0xFE
    // gives 5, 0xFF gives 4), and a smaller byte copies that many literal bytes. So 132 equal
    // bytes are 0x83 (128) then 0xFF (4), and 135 are 0x80 (131) then 0xFF (4). Code that saves
    // nothing gives way to compression 0.
    const Case cases[] = {
        {"spec vector", {7, 7, 7, 7, 7, 1, 2, 3}, 1, {0xFE, 0x07, 0x03, 0x01, 0x02, 0x03}},
        {"no repeats", {1, 2, 3, 4, 5, 6, 7, 8}, 0, {}},
        {"132 equal", run132, 1, {0x83, 9, 0xFF, 9}},
        {"135 equal", run135, 1, {0x80, 9, 0xFF, 9}},
        {"literals split at 127 then repeats", mixed, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int n = (int)c.pixels.size();
        // The n bytes are one row of n pixels, since format 0 takes a byte per pixel.
        auto make = [&] { return image(0, n, 1, c.pixels, TK_Image::Compression_RLE); };
        Bytes data =
            harness::check_round_trip(make, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                auto& img = static_cast<TK_Image&>(h);
                EXPECT_EQ(Bytes(img.GetBytes(), img.GetBytes() + img.GetBytesSize()), c.pixels);
            });
        ASSERT_GT(data.size(), 22u);
        EXPECT_EQ(data[22], c.compression);
        // Uncompressed data follows the header directly; run-length code is preceded by its 32-bit
        // length.
        if (c.compression == 0) {
            EXPECT_EQ(data, Bytes(head(0, n, 1, 0).raw(c.pixels)));
        } else if (!c.code.empty()) {
            EXPECT_EQ(data, Bytes(head(0, n, 1, 1).i32((int)c.code.size()).raw(c.code)));
        }
    }
}

TEST(TkGeomImageRle, PrecodedDataIsWrittenAsGiven) {
    const Bytes code = {0xFE, 0x07, 0x03, 0x01, 0x02, 0x03};
    auto make = [&] {
        auto h = std::make_unique<TK_Image>();
        h->SetFormat(0);
        h->Size[0] = 8, h->Size[1] = 1;
        // SetData with Compression_RLE stores the code as given, and setting Compression makes the
        // writer send it unchanged with its length of 6.
        EXPECT_TRUE(h->SetData((int)code.size(), code.data(), TK_Image::Compression_RLE));
        h->Compression = TK_Image::Compression_RLE;
        return h;
    };
    Bytes data = harness::check_round_trip(make, [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        auto& img = static_cast<TK_Image&>(h);
        // Reading decodes the code: 0xFE repeats 7 five times, then 0x03 copies 1, 2 and 3.
        EXPECT_EQ(Bytes(img.GetBytes(), img.GetBytes() + img.GetBytesSize()),
                  Bytes({7, 7, 7, 7, 7, 1, 2, 3}));
    });
    EXPECT_EQ(data, Bytes(head(0, 8, 1, 1).i32(6).raw(code)));
}

TEST(TkGeomImageRaw, OtherFormatsRoundTripExactly) {
    for (int format : {0, 1, 2, 5}) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        // bytes_per_pixel gives one pixel's size in each format, and the 3 x 2 picture holds six
        // pixels.
        const int bpp = TK_Image::bytes_per_pixel(format);
        Bytes pixels((size_t)(3 * 2 * bpp));
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (unsigned char)(i * 37 + 1);
        auto make = [&] {
            auto h = image(format, 3, 2, pixels, TK_Image::Compression_None);
            h->Position[1] = 4.5f;
            return h;
        };
        Bytes data =
            harness::check_round_trip(make, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                auto& img = static_cast<TK_Image&>(h);
                EXPECT_EQ(img.Position[1], 4.5f);
                EXPECT_EQ(img.GetFormat(), format);
                EXPECT_EQ(Bytes(img.GetBytes(), img.GetBytes() + img.GetBytesSize()), pixels);
            });
        // Uncompressed data has no length field: the 23-byte header, then the pixels.
        EXPECT_EQ(data.size(), 23 + pixels.size());
    }
    // Format 5 is unknown before 1505: no record at all.
    tkgeom::Once once = tkgeom::write_once(
        *image(5, 1, 1, Bytes(4), 0), [](BStreamFileToolkit& tk) { tk.SetTargetVersion(1504); });
    // The write succeeds with nothing written rather than failing.
    EXPECT_EQ(once.status, StreamStatus::Ok);
    EXPECT_TRUE(once.bytes.empty());
}

TEST(TkGeomImageReference, ReadsBackWithoutPixelsAndMakesThePlaceholderOnRequest) {
    auto make = [] {
        auto h = std::make_unique<TK_Image>();
        h->SetFormat(2);
        h->Size[0] = 20, h->Size[1] = 10;
        h->Compression = TK_Image::Compression_Reference;
        EXPECT_TRUE(h->SetReference("ext/picture.png"));
        return h;
    };
    Bytes data = harness::check_round_trip(make, [](BStreamFileToolkit& tk, BBaseOpcodeHandler& h) {
        auto& img = static_cast<TK_Image&>(h);
        EXPECT_STREQ(img.GetReference(), "ext/picture.png");
        // The record holds a name, not pixels: reading makes none.
        EXPECT_EQ(img.GetBytesSize(), 0);
        EXPECT_EQ(img.GetBytes(), nullptr);
        // decompress_image makes a placeholder of the record's size, 3 bytes a pixel for format 2.
        ASSERT_EQ(img.decompress_image(tk, 0), StreamStatus::Ok);
        ASSERT_EQ(img.GetBytesSize(), 20 * 10 * 3);
        for (int row = 0; row < 10; ++row)
            for (int column = 0; column < 20; ++column) {
                const unsigned char* p = img.GetBytes() + (row * 20 + column) * 3;
                // Black squares of 8 pixels, the first at the top-left corner.
                unsigned char expected = (row < 8) == (column < 8 || column >= 16) ? 0 : 255;
                // For example, at row 0, column 8, the two sides differ (true against false), so
                // the pixel is 255; row 8, column 8 is 0 again.
                ASSERT_EQ(p[0], expected) << row << "," << column;
                ASSERT_EQ(p[2], expected);
            }
    });
    // Compression byte 99, then the name's 16-bit length of 15 and its bytes, in place of pixel
    // data.
    EXPECT_EQ(data, Bytes(head(2, 20, 10, 99).u16(15).text("ext/picture.png")));

    // A picture with no columns has nothing to draw, however many rows it claims; the
    // placeholder is made at once instead of walking two billion empty rows.
    harness::check_read(head(2, 0, 0x7FFFFFFF, 99).u16(0), nullptr,
                        [](BStreamFileToolkit& tk, BBaseOpcodeHandler& h) {
                            auto& img = static_cast<TK_Image&>(h);
                            EXPECT_EQ(img.decompress_image(tk, 0), StreamStatus::Ok);
                            EXPECT_EQ(img.GetBytesSize(), 0);
                        });
}

// An image record that counts how many pixel bytes each record it reads holds.
class PixelCountingImage : public TK_Image {
public:
    // The counts are taken before the base Execute runs, while the record's pixels and reference
    // are as read.
    StreamStatus Execute(BStreamFileToolkit& tk) override {
        ++records;
        pixel_bytes += GetBytesSize();
        if (GetReference()) references += GetReference();
        return TK_Image::Execute(tk);
    }
    int records = 0;
    long long pixel_bytes = 0;
    std::string references;
};

// 100 records of 26 bytes, each a 4096 x 4096 RGBA image by the one-letter reference "a":
// the stream reads to its end, every reference arrives, and no record is given pixels.
TEST(TkGeomImageReference, StreamOfLargeReferenceImagesHoldsNoPixels) {
    const Bytes file =
        testsupport::readFile(std::string(KESTRIN_TEST_DATA_DIR) + "/mirrax/image-reference-records.w3d");
    // Checking the size first makes a changed fixture show as such rather than as a count
    // mismatch.
    ASSERT_EQ(file.size(), 2638u);
    harness::RecordingToolkit tk;
    auto* counting = new PixelCountingImage();
    // Installed for TKE_Image, so every image record in the stream passes through the Execute
    // above.
    tk.SetOpcodeHandler(TKE_Image, counting);
    EXPECT_EQ(tk.ParseChunk(reinterpret_cast<const char*>(file.data()), (int)file.size()),
              StreamStatus::Complete)
        << tk.last_error();
    EXPECT_EQ(counting->records, 100);
    EXPECT_EQ(counting->references, std::string(100, 'a'));
    // Zero pixel bytes across all 100 records: reading a reference never decodes it into pixels.
    EXPECT_EQ(counting->pixel_bytes, 0);
}

TEST(TkGeomImageWrite, NamesOptionsAndRefusals) {
    const Bytes pixel = {42};
    auto named = [&](const std::string& name) {
        auto h = image(0, 1, 1, pixel, 0);
        EXPECT_TRUE(h->SetName(name.c_str()));
        return h;
    };
    const std::string longest(255, 'n');
    Bytes data =
        harness::check_round_trip([&] { return named(longest); },
                                  [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                                      EXPECT_EQ(static_cast<TK_Image&>(h).GetName(), longest);
                                  });
    // The format byte gains 0x80 for the name, then the one-byte length 255 and the name come
    // before width and height.
    EXPECT_EQ(
        data,
        Bytes(Build().u8('i').f32({0, 0, 0}).u8(0x80).u8(255).text(longest).i32(1).i32(1).u8(0).u8(
            42)));

    struct Refusal {
        const char* label;
        std::unique_ptr<TK_Image> handler;
        const char* message;
    };
    Refusal refusals[] = {
        {"name of 300", named(std::string(300, 'n')),
         "image name does not fit its one-byte length"},
        {"unset format", std::make_unique<TK_Image>(), "bad (perhaps uninitialized) image format"},
        {"negative size", image(0, -1, 1, pixel, 0), "bad image size"},
        {"too few pixels", image(2, 2, 2, Bytes(11), 0), "image pixels missing or too short"},
        {"reference of 65536", nullptr, "image reference does not fit its 16-bit length"},
    };
    // The reference case's handler is made after the array so that SetReference's result can be
    // asserted; 65536 characters are one more than a 16-bit length holds.
    refusals[4].handler = image(0, 1, 1, pixel, TK_Image::Compression_Reference);
    ASSERT_TRUE(refusals[4].handler->SetReference(std::string(65536, 'r').c_str()));
    for (Refusal& r : refusals) {
        SCOPED_TRACE(r.label);
        tkgeom::Once once = tkgeom::write_once(*r.handler);
        // Each refusal must give Error, its exact message and no bytes at all.
        EXPECT_EQ(once.status, StreamStatus::Error);
        EXPECT_EQ(once.error, r.message);
        EXPECT_TRUE(once.bytes.empty());
    }

    // Only the reader bounds the size: an 8192 x 8192 texture (by reference here, so no
    // pixels need to be held) is written, and a reader of this version refuses it.
    auto big = image(2, 1, 1, Bytes(3), TK_Image::Compression_Reference);
    big->Size[0] = big->Size[1] = 8192;
    ASSERT_TRUE(big->SetReference("big.png"));
    tkgeom::Once written = tkgeom::write_once(*big);
    EXPECT_EQ(written.status, StreamStatus::Ok) << written.error;
    EXPECT_EQ(written.bytes, Bytes(head(2, 8192, 8192, TK_Image::Compression_Reference).u16(7).text("big.png")));
    tkgeom::expect_read_error(written.bytes, "bad image size");
    // What no 32-bit length can count is refused on writing too.
    auto huge = image(2, 1, 1, Bytes(3), TK_Image::Compression_Reference);
    // 0x10000 x 0x10000 pixels at 3 bytes each is 3 x 2^32 bytes, beyond any 32-bit length.
    huge->Size[0] = huge->Size[1] = 0x10000;
    ASSERT_TRUE(huge->SetReference("huge.png"));
    EXPECT_EQ(tkgeom::write_once(*huge).error, "bad image size");

    // The explicit size is unknown before 1001: left out, and its option bit cleared.
    auto sized = [&] {
        auto h = image(0, 1, 1, pixel, 0);
        h->Format_Options = TK_Image::Explicit_Size_Option;
        h->Explicit_Size[0] = 2.5f, h->Explicit_Size[1] = 1;
        h->Explicit_Units[0] = 3, h->Explicit_Units[1] = 4;
        return h;
    };
    // At 1000 the record is the plain 1 x 1 one with format byte 0x00.
    EXPECT_EQ(
        harness::check_write(sized, [](BStreamFileToolkit& tk) { tk.SetTargetVersion(1000); }),
        Bytes(head(0x00, 1, 1, 0).u8(42)));
    data = harness::check_round_trip(sized, [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        auto& img = static_cast<TK_Image&>(h);
        EXPECT_EQ(img.Explicit_Size[0], 2.5f);
        EXPECT_EQ(img.Explicit_Units[1], 4);
    });
    // At the current version the format byte carries 0x10, and the two floats and two unit bytes
    // follow the pixel.
    EXPECT_EQ(data, Bytes(head(0x10, 1, 1, 0).u8(42).f32({2.5f, 1}).u8(3).u8(4)));
    auto h = sized();
    tkgeom::write_once(*h);
    EXPECT_EQ(h->RequiredVersion(), 1001u);
}

TEST(TkGeomImageRead, CorruptRecordsFailCleanly) {
    Bytes wrong_size_jpeg;
    {
        // A valid 32 x 24 JPEG placed in a 16 x 16 record.
        auto h = image(2, kWidth, kHeight, gradient(3), TK_Image::Compression_JPEG);
        // From kDataOffset on, these bytes are the 32 x 24 JPEG alone.
        Bytes data = tkgeom::write_once(*h).bytes;
        wrong_size_jpeg.assign(data.begin() + (long)kDataOffset, data.end());
    }
    Bytes half_jpeg(wrong_size_jpeg.begin(),
                    wrong_size_jpeg.begin() + (long)wrong_size_jpeg.size() / 2);
    struct Case {
        const char* label;
        Bytes record;
        const char* message;
    };
    // Each record is spelled out byte by byte and must fail with exactly its message. For example,
    // 0x7FFFFFFF squared is near 2^62, and times 4 bytes for format 3 it passes 2^64. A lone 0xFF
    // run gives 4 pixels: too few for 8, too many for 2. The alpha bound is crossed by 1536 bytes
    // for 768 values.
    const Case cases[] = {
        {"format 6", head(6, 1, 1, 0).u8(0), "bad image format"},
        {"format 15", head(0x8F, 1, 1, 0), "bad image format"},
        {"negative width", head(0, -1, -1, 0).u8(0), "bad image size"},
        {"huge size", head(3, 100000, 100000, 0), "bad image size"},
        {"width times height overflows", head(0, 0x10000, 0x10001, 0), "bad image size"},
        {"bytes of the pixels overflow 64 bits", head(3, 0x7FFFFFFF, 0x7FFFFFFF, 0), "bad image size"},
        {"rle of rgb", head(2, 1, 1, 1).i32(2).u8(0xFF).u8(1),
         "Unexpected image compression/format combination"},
        {"unknown compression", head(0, 1, 1, 7).i32(1).u8(0),
         "Unexpected image compression/format combination"},
        {"rle length over its bound", head(0, 4, 4, 1).i32(18), "bad image data length"},
        {"negative data length", head(2, 4, 4, 2).i32(-1), "bad image data length"},
        {"jpeg length over its bound", head(2, 1, 1, 2).i32(0x7FFFFFFF), "bad image data length"},
        {"rle short", head(0, 8, 1, 1).i32(2).u8(0xFF).u8(1), "RLE did not fill image"},
        {"rle literal short", head(0, 8, 1, 1).i32(3).u8(5).u8(1).u8(2),
         "RLE literal data exhausted"},
        {"rle literal too long", head(0, 2, 1, 1).i32(3).u8(3).u8(1).u8(2),
         "RLE literal data exhausted"},
        {"rle literal overflow", head(0, 4, 1, 1).i32(4).u8(0xFF).u8(7).u8(1).u8(9),
         "RLE literal output overflow"},
        {"rle run cut", head(0, 8, 1, 1).i32(1).u8(0xFF), "RLE run data exhausted"},
        {"rle run overflow", head(0, 2, 1, 1).i32(2).u8(0xFF).u8(7), "RLE run output overflow"},
        {"empty rle", head(0, 2, 1, 1).i32(0), "RLE did not fill image"},
        {"jpeg garbage",
         head(2, 4, 4, 2).i32(6).u8(0xAB).u8(0xAB).u8(0xAB).u8(0xAB).u8(0xAB).u8(0xAB),
         "-- jpeg decompression failure"},
        {"jpeg of another size",
         head(2, 16, 16, 2).i32((int)wrong_size_jpeg.size()).raw(wrong_size_jpeg),
         "-- jpeg decompression failure"},
        {"jpeg cut in half", head(2, kWidth, kHeight, 2).i32((int)half_jpeg.size()).raw(half_jpeg),
         "-- jpeg decompression failure"},
        {"empty alpha code",
         head(3, kWidth, kHeight, 2)
             .i32((int)wrong_size_jpeg.size())
             .raw(wrong_size_jpeg)
             .u8(1)
             .i32(0),
         "bad image alpha length"},
        {"alpha code over its bound",
         head(3, kWidth, kHeight, 2)
             .i32((int)wrong_size_jpeg.size())
             .raw(wrong_size_jpeg)
             .u8(1)
             .i32(kWidth * kHeight * 2),
         "bad image alpha length"},
        {"alpha code short",
         head(3, kWidth, kHeight, 2)
             .i32((int)wrong_size_jpeg.size())
             .raw(wrong_size_jpeg)
             .u8(1)
             .i32(2)
             .u8(0xFF)
             .u8(1),
         "RLE did not fill image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        tkgeom::expect_read_error(c.record, c.message);
    }
}

// Coded data that cannot fill a large picture is refused before anything of the picture's
// size is made: a JPEG of another size, a JPEG whose header claims the record's large size
// over the scan of a small picture (which the decoder would pad out to the whole picture),
// and run-length codes (of the pixels or of the alpha plane) too short for the picture.
TEST(TkGeomImageRead, CodedDataTooShortForThePictureGetsNoPixels) {
    auto h = image(2, kWidth, kHeight, gradient(3), TK_Image::Compression_JPEG);
    const Bytes data = tkgeom::write_once(*h).bytes;
    const Bytes jpeg(data.begin() + (long)kDataOffset, data.end());
    Bytes claims_large = jpeg;
    // After the 0xFFC0 marker come a 2-byte length and a precision byte, then the big-endian
    // height at i+5 and width at i+7; 0x10 0x00 is 4096.
    for (size_t i = 0; i + 8 < claims_large.size(); ++i)
        if (claims_large[i] == 0xFF && claims_large[i + 1] == 0xC0) {
            claims_large[i + 5] = claims_large[i + 7] = 0x10;  // height and width 4096
            claims_large[i + 6] = claims_large[i + 8] = 0x00;
            break;
        }
    ASSERT_NE(claims_large, jpeg);
    // Enough bytes for the size by count (one per 512 pixels), yet a picture of another size.
    Bytes padded = jpeg;
    // 4096 x 4096 / 512 = 32768, so 40000 bytes pass the byte count while the picture inside is
    // still 32 x 24.
    padded.resize(40000, 0);
    struct Case {
        const char* what;
        Bytes record;
        const char* message;
    };
    // 0x80 repeats the next byte 131 times, far short of 4096 x 4096 pixels or the 768 alpha
    // values of a 32 x 24 picture.
    const Case cases[] = {
        {"JPEG of another size", head(2, 4096, 4096, 2).i32((int)padded.size()).raw(padded),
         "-- jpeg decompression failure"},
        {"RGBA JPEG of another size", head(3, 4096, 4096, 2).i32((int)padded.size()).raw(padded).u8(0).u8(255),
         "-- jpeg decompression failure"},
        {"JPEG claiming the size", head(2, 4096, 4096, 2).i32((int)claims_large.size()).raw(claims_large),
         "-- jpeg decompression failure"},
        {"RGBA JPEG claiming the size",
         head(4, 4096, 4096, 2).i32((int)claims_large.size()).raw(claims_large).u8(0).u8(255),
         "-- jpeg decompression failure"},
        {"run-length code", head(0, 4096, 4096, 1).i32(2).u8(0x80).u8(7), "RLE did not fill image"},
        {"alpha code", head(3, kWidth, kHeight, 2).i32((int)jpeg.size()).raw(jpeg).u8(1).i32(2).u8(0x80).u8(7),
         "RLE did not fill image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        harness::RecordingToolkit tk;
        tk.SetFileVersion(TK_File_Format_Version);
        // Read is called on this handler directly, past the opcode byte, so GetBytesSize can be
        // checked on the same handler after it fails.
        tk.GetByteBuffer().set_input(c.record.data() + 1, (int)c.record.size() - 1);
        TK_Image reader;
        EXPECT_EQ(reader.Read(tk), StreamStatus::Error);
        EXPECT_EQ(tk.last_error(), c.message);
        EXPECT_EQ(reader.GetBytesSize(), 0);
    }
}

TEST(TkGeomImageRead, FlippedBytesNeverCrash) {
    Bytes rle_pixels(64, 3);
    // Every third byte of the first 60 varies, which leaves pairs of 3s as literals and a six-byte
    // tail as a run, so flips land in both kinds of code.
    for (int i = 0; i < 20; ++i) rle_pixels[(size_t)i * 3] = (unsigned char)i;
    auto rle = image(0, 8, 8, rle_pixels, TK_Image::Compression_RLE);
    // The name adds its length byte and text to what the flips can reach.
    ASSERT_TRUE(rle->SetName("n"));
    tkgeom::check_flipped_bytes(tkgeom::write_once(*rle).bytes);
    Bytes small(8 * 8 * 4);
    for (size_t i = 0; i < small.size(); ++i) small[i] = (unsigned char)(i * 13);
    // Format 4 with JPEG also writes an alpha form, length and code after the JPEG, so flips reach
    // those too.
    tkgeom::check_flipped_bytes(
        tkgeom::write_once(*image(4, 8, 8, small, TK_Image::Compression_JPEG)).bytes);
}

// Fuzz inputs (a chunk-size byte, then the stream) whose image sizes once overflowed while
// their pixel bytes were counted: they fail, and the sanitizers see nothing.
TEST(TkGeomImageRead, FuzzInputsWithOverflowingSizesFail) {
    for (const char* name : {"shell-records-image-size-overflow.bin", "w3d-stream-image-size-overflow.bin"}) {
        SCOPED_TRACE(name);
        const std::vector<unsigned char> input =
            testsupport::readFile(std::string(KESTRIN_TEST_DATA_DIR) + "/mirrax/" + name);
        ASSERT_FALSE(input.empty());
        // Parsed as the fuzz targets parse: a fresh toolkit, in chunks of the first byte.
        const size_t step = input[0] ? input[0] : input.size();
        BStreamFileToolkit tk;
        StreamStatus status = StreamStatus::Pending;
        // Feeding stops at the first status other than Pending.
        for (size_t at = 1; at < input.size() && status == StreamStatus::Pending; at += step) {
            const size_t n = input.size() - at < step ? input.size() - at : step;
            status = tk.ParseChunk(reinterpret_cast<const char*>(input.data() + at), (int)n);
        }
        EXPECT_EQ(status, StreamStatus::Error);
    }
}

}  // namespace
