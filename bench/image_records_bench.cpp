// Writing and reading image records and polylines. An RGB image record is JPEG coded on
// writing and decoded on reading; the references, measured in the same run, code and
// decode the same pixels with libjpeg's own memory managers, so the ratio shows what the
// record's stage machine and work areas add to the codec. Polylines are compared with a
// memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/GeometryRecords.h"
#include "dwf/mirrax/ImageRecords.h"

namespace {

// The picture is 256 by 256 RGB pixels, 196,608 bytes, and each coordinate fits in one byte.
constexpr int kSide = 256;

// Red is x, green is y and blue is x*y shifted right by 8. At x = y = 255, blue is 65025 >> 8 =
// 254.
std::vector<unsigned char> picture() {
    std::vector<unsigned char> rgb((size_t)kSide * kSide * 3);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            unsigned char* p = &rgb[((size_t)y * kSide + x) * 3];
            p[0] = (unsigned char)x;
            p[1] = (unsigned char)y;
            p[2] = (unsigned char)((x * y) >> 8);
        }
    return rgb;
}

// The toolkit writes into a 1 MiB chunk, which is then cut to the length the toolkit reports.
// Reset runs after the write, so the record has to be filled again before the next one.
std::vector<char> write_image(BStreamFileToolkit& tk, TK_Image& image) {
    std::vector<char> chunk(1 << 20);
    tk.set_output_chunk(chunk.data(), (int)chunk.size());
    image.Write(tk);
    chunk.resize((size_t)tk.CurrentBufferLength());
    image.Reset();
    return chunk;
}

// Sets the size, the pixel data and JPEG compression. Because write_image resets the record, this
// runs before every write.
void fill(TK_Image& image, const std::vector<unsigned char>& rgb) {
    image.SetFormat(2);
    image.Size[0] = image.Size[1] = kSide;
    image.SetData((int)rgb.size(), rgb.data());
    image.Compression = TK_Image::Compression_JPEG;
}

// The record is filled inside the loop since each write resets it. Bytes processed count the raw
// pixels, not the coded output, so this and its reference are compared on the same figure.
void BM_WriteJpegImageRecord(benchmark::State& state) {
    const std::vector<unsigned char> rgb = picture();
    BStreamFileToolkit tk;
    TK_Image image;
    for (auto _ : state) {
        fill(image, rgb);
        benchmark::DoNotOptimize(write_image(tk, image).data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)rgb.size());
}
BENCHMARK(BM_WriteJpegImageRecord);

// Reference: the same coding with libjpeg's own memory destination.
void BM_ReferenceLibjpegCompress(benchmark::State& state) {
    const std::vector<unsigned char> rgb = picture();
    for (auto _ : state) {
        // libjpeg is set up from scratch on every iteration. jpeg_mem_dest allocates out, which is
        // freed after the compressor is destroyed. Each scanline starts at next_scanline * 768, so
        // row 10 begins at byte 7,680. Quality 75 is set explicitly.
        jpeg_compress_struct info;
        jpeg_error_mgr error;
        info.err = jpeg_std_error(&error);
        jpeg_create_compress(&info);
        unsigned char* out = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&info, &out, &size);
        info.image_width = info.image_height = kSide;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 75, FALSE);
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = const_cast<unsigned char*>(&rgb[(size_t)info.next_scanline * kSide * 3]);
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)rgb.size());
}
BENCHMARK(BM_ReferenceLibjpegCompress);

void BM_ReadJpegImageRecord(benchmark::State& state) {
    const std::vector<unsigned char> rgb = picture();
    BStreamFileToolkit writer;
    TK_Image image;
    // The record is coded once, outside the timed loop, and only its reading is measured.
    fill(image, rgb);
    std::vector<char> record = write_image(writer, image);
    BStreamFileToolkit tk;
    tk.SetFileVersion(TK_File_Format_Version);
    TK_Image reader;
    for (auto _ : state) {
        // Resetting first makes each read start the handler's stage machine afresh rather than
        // continue from the previous pass.
        reader.Reset();
        // The opcode byte is the dispatcher's; the handler reads what follows it.
        tk.GetByteBuffer().set_input(reinterpret_cast<unsigned char*>(record.data()) + 1,
                                     (int)record.size() - 1);
        benchmark::DoNotOptimize(reader.Read(tk));
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)rgb.size());
}
BENCHMARK(BM_ReadJpegImageRecord);

// Reference: the same decoding with libjpeg's own memory source.
void BM_ReferenceLibjpegDecompress(benchmark::State& state) {
    const std::vector<unsigned char> rgb = picture();
    BStreamFileToolkit writer;
    TK_Image image;
    fill(image, rgb);
    std::vector<char> record = write_image(writer, image);
    // 27 bytes in all, where the JPEG data starts in the record as written here, so the reference
    // decodes only the codec's own bytes.
    const size_t offset = 1 + 12 + 1 + 8 + 1 + 4;
    std::vector<unsigned char> jpeg(record.begin() + (long)offset, record.end());
    // The output is sized to the raw picture; each decoded scanline lands at output_scanline *
    // 768.
    std::vector<unsigned char> out(rgb.size());
    for (auto _ : state) {
        jpeg_decompress_struct info;
        jpeg_error_mgr error;
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, jpeg.data(), (unsigned long)jpeg.size());
        jpeg_read_header(&info, TRUE);
        jpeg_start_decompress(&info);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = &out[(size_t)info.output_scanline * kSide * 3];
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)rgb.size());
}
BENCHMARK(BM_ReferenceLibjpegDecompress);

void BM_WritePolyline(benchmark::State& state) {
    // Each point is three floats, 12 bytes. The chunk leaves 64 bytes beyond the point data for
    // the rest of the record, and the points are i * 0.5.
    const int count = (int)state.range(0);
    std::vector<float> points((size_t)count * 3);
    for (size_t i = 0; i < points.size(); ++i) points[i] = (float)i * 0.5f;
    BStreamFileToolkit tk;
    TK_Polypoint polyline(TKE_Polyline);
    std::vector<char> chunk((size_t)count * 12 + 64);
    for (auto _ : state) {
        tk.set_output_chunk(chunk.data(), (int)chunk.size());
        polyline.SetPoints(count, points.data());
        polyline.Write(tk);
        polyline.Reset();
        benchmark::DoNotOptimize(chunk.data());
    }
    // Only the point bytes are counted: 192 for 16 points and 49,152 for 4096.
    state.SetBytesProcessed((int64_t)state.iterations() * count * 12);
}
BENCHMARK(BM_WritePolyline)->Arg(16)->Arg(4096);

// Reference: copying the points' bytes (the handler copies them in and writes them out).
void BM_ReferencePolylineMemcpy(benchmark::State& state) {
    const int count = (int)state.range(0);
    // Two copies per pass, first into copy and then into the chunk 5 bytes in, standing for the
    // handler taking the points in and writing them out.
    std::vector<float> points((size_t)count * 3), copy(points.size());
    std::vector<char> chunk((size_t)count * 12 + 64);
    for (auto _ : state) {
        std::memcpy(copy.data(), points.data(), points.size() * sizeof(float));
        std::memcpy(chunk.data() + 5, copy.data(), copy.size() * sizeof(float));
        benchmark::DoNotOptimize(chunk.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * count * 12);
}
BENCHMARK(BM_ReferencePolylineMemcpy)->Arg(16)->Arg(4096);

}  // namespace
