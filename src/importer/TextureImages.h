#pragma once
// Texture images of JT parts as package files: RGB pixels become a JPEG, RGBA pixels a
// PNG. Both libraries report fatal errors by jumping out of themselves; the encoders keep
// that jump inside and turn it into an exception or a failure answer, so a bad image
// never ends the process.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "platform/jtk/ImageFileCheck.h"

// Pixel bytes the encoders code between two charges of the import's work meter, which asks
// the host by the clock: coding a large image takes seconds, and a stop asked for meanwhile
// is answered within one such stretch.
constexpr std::size_t kTexturePollBytes = std::size_t{4} << 20;

// Codes width x height RGB pixels (3 bytes each, rows from the top) as a baseline JPEG of
// the given quality (above 100 counts as 100). Answers a buffer allocated with malloc
// (the caller frees it with std::free) and its length. Throws Ostrel::DWFIOException when
// the image cannot be coded (no pixels, a size of 0 or beyond the library's limit) and
// Ostrel::DWFMemoryException when memory runs out. Charges the work meter every
// kTexturePollBytes of pixels; a stop there throws Ostrel::DWFIOException and clears the
// continue flag, and so does a charge that would pass the meter's bound (nothing taken).
unsigned char* EncodeJpegToMemory(int width, int height, const unsigned char* pixels, int quality,
                                  std::size_t& length);

// Codes the pixels as EncodeJpegToMemory does and writes the JPEG to the open file. Throws
// as EncodeJpegToMemory, and Ostrel::DWFIOException when the file does not take every byte.
void WriteJpegFile(int width, int height, const unsigned char* pixels, int quality, std::FILE* file);

// Writes width x height pixels as an 8-bit PNG to the open file: RGBA (4 bytes a pixel,
// with significant bits 8 for every channel) when alpha is set, else RGB (3 bytes).
// Answers 0 on success, 1 when the image or the file write fails, or when the host, asked
// by the work meter charged every kTexturePollBytes of pixels, asked to stop, or a charge
// would pass the meter's bound.
int WritePngImage(int width, int height, const unsigned char* pixels, std::FILE* file, bool alpha);

// What each texture file of an import came to, by the file its name led to (device and
// inode, as the image reader found them through the descriptor it opened): a file is read
// and coded once per import, whatever name or link leads to it, and every part whose
// texture it is takes that one image (or its failure, or its leaving out), however large
// it is. The image reader asks it before it reads any byte of a file; the package target
// holds it for the import.
class CTextureFiles final : public jtk::ImageFileMemory {
public:
    // What reading a file came to.
    struct Outcome {
        enum Kind {
            Published,   // image `number` of the package
            Untextured,  // pixels of a format no image is made of
            LeftOut,     // its read and coding would pass the work the import may do
            Failed,      // its read failed as `failure` says
        };
        Kind kind = Published;
        int number = 0;
        jtk::ImageFileFailure failure;
    };

    // A file read before answers Known (Failed with its failure, for a failed read). A new
    // one whose read and coding (kUnitsPerTextureByte for each of its bytes, twice) would
    // not fit the current work meter's bound is left out unread, and answers Known too.
    Recall recall(const jtk::ImageFileId& file, jtk::ImageFileFailure& failure) override;

    // Forgets the file the reader asked about last; done before each read that may ask.
    void ForgetAsked() { _asked = false; }
    // The file the reader asked about since ForgetAsked, or null.
    const jtk::ImageFileId* Asked() const { return _asked ? &_last : nullptr; }
    // What the file came to, or null when nothing was recorded of it.
    const Outcome* Find(const jtk::ImageFileId& file) const;
    void Record(const jtk::ImageFileId& file, const Outcome& outcome);

private:
    std::map<std::pair<std::uint64_t, std::uint64_t>, Outcome> _files;
    jtk::ImageFileId _last;
    bool _asked = false;
};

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
// an image file and coding the image charge the import's work meter, which polls the host;
// a stop answers false with no code. Work that would pass the meter's bound leaves the
// texture out: the state stays as it was, and a warning names the part (`part`, its name)
// and the file. The name the texture gives is taken as it is written (any bytes): a name
// holding a NUL byte is refused by the reader with its warning, and no name at all (with
// no pixels) leaves the part untextured with a warning; neither leads to jtFolder itself.
// An image file reached before in the import, by this name or another, is not read again:
// the part takes what it came to (the package target's CTextureFiles).
bool TranslateTexture(Parvane::DWFFeatureHandlerBuilder& segment, JtkTextureImage* image,
                      CPackageTarget& target, int& textureId, float (&matrix)[16],
                      const std::string& jtFolder, const std::string& part = std::string());
