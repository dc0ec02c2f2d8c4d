// Image records (plain, run-length, JPEG with and without an alpha plane, by reference) in
// a stream of their own, so the fuzzer spends its time on the image readers and libjpeg.
#include "W3DFuzzSupport.h"
#include "W3DReproSeeds.h"
#include "dwf/mirrax/ImageRecords.h"
#include "dwf/mirrax/W3DImage.h"

namespace {

// Builds a TK_Image of the given format and size, with a pixel buffer of width * height *
// bytes_per_pixel(format) bytes.
std::string image(int nFormat, int nWidth, int nHeight, unsigned char nCompression) {
    TK_Image oImage;
    oImage.SetFormat(static_cast<unsigned char>(nFormat));
    oImage.Size[0] = nWidth;
    oImage.Size[1] = nHeight;
    std::vector<unsigned char> oPixels(static_cast<std::size_t>(nWidth * nHeight * TK_Image::bytes_per_pixel(nFormat)));
    // The bytes hold (i / 7) * 13 cut to a byte, so they come in runs of seven: bytes 0 to 6 are
    // 0, 7 to 13 are 13, and 14 to 20 are 26, which gives the run-length writer repeats to find.
    for (std::size_t i = 0; i < oPixels.size(); ++i) oPixels[i] = static_cast<unsigned char>((i / 7) * 13);
    oImage.SetData(static_cast<int>(oPixels.size()), oPixels.data());
    oImage.Compression = nCompression;
    return w3dfuzz::write(oImage);
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
    // Formats 2, 3 and 4 go through JPEG, format 0 is run-length coded, and formats 1 and 5 are
    // written uncompressed.
    std::vector<std::string> oRecords = {
        image(2, 16, 8, TK_Image::Compression_JPEG), image(3, 16, 8, TK_Image::Compression_JPEG),
        image(4, 8, 8, TK_Image::Compression_JPEG),  image(0, 32, 4, TK_Image::Compression_RLE),
        image(1, 4, 4, TK_Image::Compression_None),  image(5, 3, 3, TK_Image::Compression_None),
    };
    // The reference record carries a size and a file name but no pixel data.
    TK_Image oReference;
    oReference.SetFormat(2);
    oReference.Size[0] = oReference.Size[1] = 4;
    oReference.SetReference("texture.png");
    oReference.Compression = TK_Image::Compression_Reference;
    oRecords.push_back(w3dfuzz::write(oReference));
    W3D_Image oW3D;
    oW3D.SetName("texture0.png");
    oW3D.SetSize(64, 32);
    oW3D.SetBitsPerPixel(24);
    oRecords.push_back(w3dfuzz::write(oW3D));
    std::vector<std::string> oSeeds;
    for (const std::string& sRecord : oRecords) {
        // A record whose writing failed comes back empty and is skipped.
        if (sRecord.empty()) continue;
        oSeeds.push_back(std::string(1, '\0') + w3dfuzz::opening() + sRecord + w3dfuzz::ending());
    }
    // The ready-made repro seeds are added as they come from W3DReproSeeds, with no wrapping.
    oSeeds.push_back(w3drepro::shell_records_image_size());
    oSeeds.push_back(w3drepro::w3d_stream_image_size());
    oSeeds.push_back(w3drepro::image_reference_records());
    return oSeeds;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    w3dfuzz::parse_with_step(pData, nSize);
    return 0;
}
