#pragma once
// Texture images of JT parts as package files: RGB pixels become a JPEG, RGBA pixels a
// PNG. Both libraries report fatal errors by jumping out of themselves; the encoders keep
// that jump inside and turn it into an exception or a failure answer, so a bad image
// never ends the process.
#include <cstddef>
#include <cstdio>
#include <string>

// Pixel bytes the encoders code between two charges of the import's work meter, which asks
// the host by the clock: coding a large image takes seconds, and a stop asked for meanwhile
// is answered within one such stretch.
constexpr std::size_t kTexturePollBytes = std::size_t{4} << 20;

// Codes width x height RGB pixels (3 bytes each, rows from the top) as a baseline JPEG of
// the given quality (above 100 counts as 100). Answers a buffer allocated with malloc
// (the caller frees it with std::free) and its length. Throws Ostrel::DWFIOException when
// the image cannot be coded (no pixels, a size of 0 or beyond the library's limit) and
// Ostrel::DWFMemoryException when memory runs out. Charges the work meter every
// kTexturePollBytes of pixels; a stop there throws Ostrel::DWFIOException and clears the continue flag.
unsigned char* EncodeJpegToMemory(int width, int height, const unsigned char* pixels, int quality,
                                  std::size_t& length);

// Codes the pixels as EncodeJpegToMemory does and writes the JPEG to the open file. Throws
// as EncodeJpegToMemory, and Ostrel::DWFIOException when the file does not take every byte.
void WriteJpegFile(int width, int height, const unsigned char* pixels, int quality, std::FILE* file);

// Writes width x height pixels as an 8-bit PNG to the open file: RGBA (4 bytes a pixel,
// with significant bits 8 for every channel) when alpha is set, else RGB (3 bytes).
// Answers 0 on success, 1 when the image or the file write fails, or when the host, asked
// by the work meter charged every kTexturePollBytes of pixels, asked to stop.
int WritePngImage(int width, int height, const unsigned char* pixels, std::FILE* file, bool alpha);

class CPackageTarget;
class JtkTextureImage;
namespace Parvane {
class DWFFeatureHandlerBuilder;
}

// Publishes the texture image of a part: its level-0 pixels (when the JT file holds none,
// the image file it names, a relative name taken below jtFolder, which ends in '/') become
// a JPEG (RGB) or PNG (RGBA) texture of the package target's model, and the segment gets a
// texture record named -n for image n. The part's texture state takes that identifier
// (textureId) and the image's texture matrix (16 values). Pixels of another format publish
// nothing and leave the state as it was (no texture), as does an image file the toolkit
// refuses to read (not a regular file, or larger than any image; its warning is in the
// import log). Answers false with code 110 pushed when the image has no pixels or
// cannot be published; when memory ran out, the import log's reason will say so. Reading
// an image file and coding the image poll the host; a stop answers false with no code.
bool TranslateTexture(Parvane::DWFFeatureHandlerBuilder& segment, JtkTextureImage* image,
                      CPackageTarget& target, int& textureId, float (&matrix)[16],
                      const std::string& jtFolder);
