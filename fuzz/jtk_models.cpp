// The JT toolkit layer's readers of outside input: the text model loader (with
// model checking) and the texture image reader. The first input byte picks the
// reader; the rest is the file. A model that loads must write out as text that
// loads again to the same text; an image read from a file must read as the same
// bytes read from memory do.
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "FuzzSupport.h"
#include "platform/jtk/Document.h"
#include "platform/jtk/ModelLoader.h"
#include "platform/jtk/TextModel.h"

namespace {

enum Reader : std::uint8_t { kModel, kImage, kReaders };

const char* const kSeedModel = R"(jtstandin 1
node bike assembly "Bike" { units 5  bbox 0 0 0 2 1 0.5  property text "Maker" "A\x41\"" child frame child rear child brake }
node frame part "Frame" { transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0.5 0 1
  material diffuse 0.2 0.2 0.8 0.25 specular 1 1 1 emission 0 0 1
  property float "Mass" 2.5  property date "Made" 2004 5 7 9 3 0  property int "N" 3  property kind=7 "K"
  texture { pixels rgba 1 1 ff00ff80 file "t.ppm" matrix 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 }
  shapes strips nb=1 cb=1 tb=1 material diffuse 1 1 1 1 { prim v 0 0 0 1 0 0 0 1 0 n 0 0 1 c 1 0 0 t 0 0 1 1 }
  shapes polylines lod=1 { prim v 0 0 0 1 1 1 }
  primset sphere b1=1 b2=2 { prim p 0 0 0 par 0.5 c 1 1 1 } }
node rear instance "Rear" of frame { users 3 }
node brake part "Brake" { exact 3 { shapes type=99 { prim } } }
root bike
)";

std::string seed(Reader reader, const std::string& bytes) { return std::string(1, char(reader)) + bytes; }

// The file the image reader is handed, made once per process, rewritten for each input and
// removed when the process ends.
const std::string& imageFile() {
    struct ScratchFile {
        std::string path;
        ScratchFile() {
            char pattern[] = "/tmp/kestrin_fuzz_image_XXXXXX";
            const int fd = ::mkstemp(pattern);
            if (fd < 0) std::abort();
            ::close(fd);
            path = pattern;
        }
        ~ScratchFile() { ::unlink(path.c_str()); }
    };
    static const ScratchFile file;
    return file.path;
}

// Reads the bytes as an image file; aborts when the result differs from reading them from
// memory. Files whose header may lie past the file reader's first 64 KiB are not compared.
void compareWithFile(const std::uint8_t* data, std::size_t size, bool inMemory, const jtk::Texture& fromMemory) {
    if (size > 65536) return;
    std::FILE* file = std::fopen(imageFile().c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size != 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    if (std::fclose(file) != 0) std::abort();
    jtk::Texture fromFile;
    std::string reason;
    const bool read = jtk::readImageFile(imageFile(), fromFile, reason) == jtk::ImageFileResult::Read;
    if (read != inMemory) std::abort();
    if (read && (fromFile.width != fromMemory.width || fromFile.height != fromMemory.height ||
                 fromFile.pixelFormat != fromMemory.pixelFormat || fromFile.pixels != fromMemory.pixels)) {
        std::abort();
    }
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
    return {seed(kModel, kSeedModel),
            seed(kImage, std::string("P6\n2 1\n255\n") + std::string("\1\2\3\4\5\6", 6)),
            seed(kImage, std::string("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n") +
                             std::string("\1\2\3\4", 4))};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t reader = data[0] % kReaders;
    ++data;
    --size;
    if (reader == kImage) {
        jtk::Texture texture;
        const bool read = jtk::readImageBytes(data, size, texture);
        if (read) {
            const std::size_t channels = texture.pixelFormat == 1 ? 3 : texture.pixelFormat == 2 ? 4 : 1;
            if (texture.pixels.size() != static_cast<std::size_t>(texture.width) * texture.height * channels) {
                std::abort();
            }
        }
        compareWithFile(data, size, read, texture);
        return 0;
    }
    jtk::Model model;
    try {
        model = jtk::loadModel(data, size, nullptr);
    } catch (const jtk::ModelError&) {
        return 0;
    }
    for (bool tessellate : {false, true}) {
        std::ostringstream once;
        jtk::writeTextModel(model, once, tessellate);
        const std::string text = once.str();
        try {
            const jtk::Model again = jtk::loadModel(reinterpret_cast<const unsigned char*>(text.data()),
                                                    text.size(), nullptr);
            std::ostringstream twice;
            jtk::writeTextModel(again, twice, tessellate);
            if (twice.str() != text) std::abort();
        } catch (const jtk::ModelError&) {
            std::abort();  // what the writer wrote must load
        }
    }
    return 0;
}
