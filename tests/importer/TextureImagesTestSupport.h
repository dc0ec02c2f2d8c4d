#pragma once
// Decoding texture images with outside readers: djpeg for JPEG, a PNG reader in Python's
// standard library (zlib and struct, CRCs checked, every filter type) for PNG; and the two
// coders a texture is written with, each as one call.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "importer/TextureImages.h"
#include "ostrel/Exception.h"
#include "support/TestSupport.h"

struct DecodedImage {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<unsigned char> pixels;
    std::string chunks;  // PNG chunk types in order, blank separated
};

// Reads a binary PPM (P6, maxval 255) as djpeg writes it.
inline DecodedImage decodeWithDjpeg(const std::string& path) {
    DecodedImage image;
    testsupport::TempDir dir;
    std::string ppm = dir.file("out.ppm");
    std::string output;
    int status = testsupport::run("djpeg -pnm -outfile '" + ppm + "' '" + path + "'", &output);
    EXPECT_EQ(status, 0) << output;
    if (status != 0) return image;
    std::vector<unsigned char> bytes = testsupport::readFile(ppm);
    std::string text(bytes.begin(), bytes.end());
    std::istringstream header(text);
    std::string magic;
    int maxval = 0;
    header >> magic >> image.width >> image.height >> maxval;
    EXPECT_EQ(magic, "P6");
    EXPECT_EQ(maxval, 255);
    std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;
    image.channels = 3;
    image.pixels.assign(bytes.begin() + static_cast<long>(start), bytes.end());
    EXPECT_EQ(image.pixels.size(), static_cast<std::size_t>(image.width) * image.height * 3);
    return image;
}

inline const char* kPngReader = R"PY(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'signature'
pos, chunks, idat, ihdr = 8, [], b'', None
while pos < len(data):
    length, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    crc, = struct.unpack('>I', data[pos + 8 + length:pos + 12 + length])
    assert zlib.crc32(kind + body) & 0xffffffff == crc, 'crc'
    chunks.append(kind.decode())
    if kind == b'IHDR': ihdr = struct.unpack('>IIBBBBB', body)
    if kind == b'IDAT': idat += body
    pos += 12 + length
assert chunks[0] == 'IHDR' and chunks[-1] == 'IEND', 'order'
width, height, depth, ctype, _, _, interlace = ihdr
assert depth == 8 and interlace == 0
channels = {2: 3, 6: 4}[ctype]
raw = zlib.decompress(idat)
stride = width * channels
out, prev, pos = bytearray(), bytearray(stride), 0
for y in range(height):
    ftype = raw[pos]; line = bytearray(raw[pos + 1:pos + 1 + stride]); pos += 1 + stride
    for i in range(stride):
        a = line[i - channels] if i >= channels else 0
        b = prev[i]; c = prev[i - channels] if i >= channels else 0
        if ftype == 1: line[i] = (line[i] + a) & 255
        elif ftype == 2: line[i] = (line[i] + b) & 255
        elif ftype == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif ftype == 4:
            p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            line[i] = (line[i] + pred) & 255
    out += line; prev = line
print(width, height, channels, ' '.join(chunks))
print(out.hex())
)PY";

// Decodes an 8-bit RGB or RGBA PNG with the reader above.
inline DecodedImage decodeWithPython(const std::string& path) {
    DecodedImage image;
    std::string output;
    int status = testsupport::runPython(kPngReader, {path}, &output);
    EXPECT_EQ(status, 0) << output;
    if (status != 0) return image;
    std::istringstream lines(output);
    std::string first, hex;
    std::getline(lines, first);
    std::getline(lines, hex);
    std::istringstream fields(first);
    fields >> image.width >> image.height >> image.channels;
    std::getline(fields, image.chunks);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        image.pixels.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return image;
}

inline int maxDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    EXPECT_EQ(a.size(), b.size());
    int worst = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        int difference = std::abs(int(a[i]) - int(b[i]));
        if (difference > worst) worst = difference;
    }
    return worst;
}

// A coder of one image of width x height pixels of four bytes each (JPEG reads three of
// them): `code` answers true when it coded the image whole into the file, false when it gave
// up (the PNG coder answers non-zero, the JPEG coder raises).
struct ImageCoder {
    const char* format;
    int channels;  // bytes of each pixel the coder reads
    std::function<bool(std::FILE*)> code;
};

// PNG (with alpha), then JPEG, over pixels that outlive the coders.
inline std::vector<ImageCoder> imageCoders(int width, int height, const unsigned char* pixels) {
    return {
        {"PNG", 4, [=](std::FILE* file) { return WritePngImage(width, height, pixels, file, true) == 0; }},
        {"JPEG", 3,
         [=](std::FILE* file) {
             try {
                 WriteJpegFile(width, height, pixels, 90, file);
                 return true;
             } catch (const Ostrel::DWFIOException&) {
                 return false;
             }
         }},
    };
}
