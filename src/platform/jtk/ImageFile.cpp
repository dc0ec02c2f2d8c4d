// Texture image files: binary PPM (P6, 8-bit) and PAM (P7) with an RGB,
// RGB_ALPHA or GRAYSCALE tuple type, 8-bit.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <charconv>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/jtk/Document.h"
#include "platform/jtk/ImageFileCheck.h"
#include "platform/jtk/ModelLoader.h"
#include "ostrel/TerminalText.h"
#include "ostrel/posix/RegularFile.h"

namespace jtk {

namespace {

class HeaderReader {
public:
    HeaderReader(const unsigned char* data, std::size_t size) : _data(data), _size(size) {}

    // The next white-space separated word, skipping '#' comments; empty at the end.
    std::string word() {
        for (;;) {
            while (_pos < _size && isSpace(_data[_pos])) ++_pos;
            if (_pos < _size && _data[_pos] == '#') {
                while (_pos < _size && _data[_pos] != '\n') ++_pos;
                continue;
            }
            break;
        }
        std::string result;
        while (_pos < _size && !isSpace(_data[_pos]) && result.size() < 64) {
            result += static_cast<char>(_data[_pos++]);
        }
        return result;
    }
    bool number(int& value) {
        const std::string text = word();
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
    }
    // Skips the single white-space byte that ends a PPM header.
    bool endOfHeader() {
        if (_pos >= _size || !isSpace(_data[_pos])) return false;
        ++_pos;
        return true;
    }
    // The rest of the current line (PAM header lines carry words in order).
    std::size_t position() const { return _pos; }

private:
    static bool isSpace(unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }
    const unsigned char* _data;
    std::size_t _size;
    std::size_t _pos = 0;
};

// What an image file's header says: where its pixels start and their layout.
struct ImageHeader {
    std::size_t start = 0;
    int width = 0;
    int height = 0;
    int channels = 0;
    int format = 0;

    std::uint64_t pixelBytes() const {
        return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
               static_cast<std::uint64_t>(channels);
    }
};

bool sized(ImageHeader& header, std::size_t start, int width, int height, int channels, int format) {
    if (width <= 0 || height <= 0) return false;
    header.start = start;
    header.width = width;
    header.height = height;
    header.channels = channels;
    header.format = format;
    return true;
}

// Reads the header at the start of `data`; false when it is not one of the images
// taken, or does not end within `size` bytes.
bool readHeader(const unsigned char* data, std::size_t size, ImageHeader& header) {
    HeaderReader reader(data, size);
    const std::string magic = reader.word();
    if (magic == "P6") {
        int width = 0, height = 0, maxval = 0;
        if (!reader.number(width) || !reader.number(height) || !reader.number(maxval) ||
            maxval != 255 || !reader.endOfHeader()) {
            return false;
        }
        return sized(header, reader.position(), width, height, 3, kRgbPixels);
    }
    if (magic == "P7") {
        int width = -1, height = -1, depth = -1, maxval = -1;
        std::string tupleType;
        for (;;) {
            const std::string key = reader.word();
            if (key.empty()) return false;
            if (key == "ENDHDR") break;
            bool good = true;
            if (key == "WIDTH") {
                good = reader.number(width);
            } else if (key == "HEIGHT") {
                good = reader.number(height);
            } else if (key == "DEPTH") {
                good = reader.number(depth);
            } else if (key == "MAXVAL") {
                good = reader.number(maxval);
            } else if (key == "TUPLTYPE") {
                tupleType = reader.word();
            } else {
                return false;
            }
            if (!good) return false;
        }
        if (!reader.endOfHeader() || maxval != 255) return false;
        if (tupleType == "RGB" && depth == 3) {
            return sized(header, reader.position(), width, height, 3, kRgbPixels);
        }
        if (tupleType == "RGB_ALPHA" && depth == 4) {
            return sized(header, reader.position(), width, height, 4, kRgbaPixels);
        }
        if (tupleType == "GRAYSCALE" && depth == 1) {
            return sized(header, reader.position(), width, height, 1, 3);
        }
        return false;
    }
    return false;
}

void describe(const ImageHeader& header, Texture& texture) {
    texture.hasPixels = true;
    texture.pixelFormat = header.format;
    texture.width = header.width;
    texture.height = header.height;
}

// Reads up to `count` bytes, fewer only at the end of the file.
bool readFully(int fd, unsigned char* into, std::size_t count, std::size_t& got, std::string& reason) {
    got = 0;
    while (got < count) {
        const ssize_t n = ::read(fd, into + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// The header of an image file is looked for in its first bytes only, so that a
// large file that is no image is refused without reading it.
constexpr std::size_t kImageHeaderBytes = 65536;

std::uint64_t gImageMemoryLimit = UINT64_MAX;  // no limit but the memory's own

ImageReadCheck gImageReadCheck = nullptr;

ImageFileMemory* gImageFileMemory = nullptr;

ImageFileFailure gLastFailure;

const char* const kNotAnImage = "it is not a PPM or PAM image of 8-bit RGB, RGBA or grey pixels";

}  // namespace

void setImageMemoryLimit(std::uint64_t bytes) { gImageMemoryLimit = bytes; }

void setImageReadCheck(ImageReadCheck check) { gImageReadCheck = check; }

void setImageFileMemory(ImageFileMemory* memory) { gImageFileMemory = memory; }

namespace {

// Whether text is well-formed UTF-8: no overlong form, surrogate, value past U+10FFFF or cut
// sequence.
bool wellFormedUtf8(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        std::size_t length = 1;
        unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
        if (lead < 0x80) {
            ++at;
            continue;
        } else if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            if (lead == 0xe0) low = 0xa0;
            if (lead == 0xed) high = 0x9f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            if (lead == 0xf0) low = 0x90;
            if (lead == 0xf4) high = 0x8f;
        } else {
            return false;
        }
        if (text.size() - at < length) return false;
        const unsigned char second = static_cast<unsigned char>(text[at + 1]);
        if (second < low || second > high) return false;
        for (std::size_t k = 2; k < length; ++k) {
            if ((static_cast<unsigned char>(text[at + k]) & 0xc0) != 0x80) return false;
        }
        at += length;
    }
    return true;
}

}  // namespace

std::string imageFileNameText(const std::string& name) {
    return wellFormedUtf8(name) ? name : Ostrel::TerminalText(name);
}

const ImageFileFailure& lastImageFileFailure() { return gLastFailure; }

bool readImageBytes(const unsigned char* data, std::size_t size, Texture& texture) {
    ImageHeader header;
    if (!readHeader(data, size, header)) return false;
    const std::uint64_t needed = header.pixelBytes();
    if (header.start > size || size - header.start < needed) return false;
    describe(header, texture);
    texture.pixels.assign(data + header.start, data + header.start + needed);
    return true;
}

namespace {

ImageFileResult readImage(const std::string& path, Texture& texture, std::string& reason, bool& noImage) {
    // A name is looked up as it is written or not at all: cut at a NUL byte, it would be
    // the name of another file.
    if (path.find('\0') != std::string::npos) {
        reason = "its name holds a NUL byte, which no file name can";
        return ImageFileResult::Refused;
    }
    // What is not a regular file is never opened for reading (opening a device may act
    // on it, a FIFO wait for a writer): the name is looked up once, and the file it led
    // to is checked and then read through that look-up's descriptor.
    const Ostrel::DWFRegularFile file = Ostrel::OpenRegularFile(path);
    if (file.bNotRegular) {
        reason = file.zReason;
        return ImageFileResult::Refused;
    }
    if (file.hFile < 0) {
        reason = file.zReason;
        return ImageFileResult::Unreadable;
    }
    const int fd = file.hFile;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const struct stat& info = file.oInfo;
    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    if (size > kMaxImageFileBytes) {
        reason = "it holds " + std::to_string(size) + " bytes, more than the largest image (" +
                 std::to_string(kMaxImageFileBytes) + " bytes)";
        return ImageFileResult::Refused;
    }
    // A file read before, under this name or another, is not read again.
    if (gImageFileMemory != nullptr) {
        const ImageFileId id{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), size};
        ImageFileFailure earlier;
        switch (gImageFileMemory->recall(id, earlier)) {
            case ImageFileMemory::Recall::New:
                break;
            case ImageFileMemory::Recall::Known:
                return ImageFileResult::Known;
            case ImageFileMemory::Recall::Failed:
                reason = earlier.reason;
                noImage = earlier.noImage;
                return ImageFileResult::Unreadable;
        }
    }
    // The header first: a file that is no image, or too short for the pixels its
    // header announces, is refused from it.
    std::vector<unsigned char> head(static_cast<std::size_t>(std::min<std::uint64_t>(size, kImageHeaderBytes)));
    std::size_t got = 0;
    if (!readFully(fd, head.data(), head.size(), got, reason)) return ImageFileResult::Unreadable;
    ImageHeader header;
    if (!readHeader(head.data(), got, header)) {
        reason = kNotAnImage;
        noImage = true;
        return ImageFileResult::Unreadable;
    }
    const std::uint64_t needed = header.pixelBytes();
    if (size - header.start < needed) {
        reason = kNotAnImage;
        noImage = true;
        return ImageFileResult::Unreadable;
    }
    // The pixels are read straight into the texture: the file is never held twice.
    // Their memory is reserved whole but touched only block by block as it is read:
    // the first touch of a gigabyte takes seconds, which would come before the first
    // ask of the check.
    if (needed > gImageMemoryLimit) throw std::bad_alloc();
    const std::size_t total = static_cast<std::size_t>(needed);
    std::vector<unsigned char> pixels;
    pixels.reserve(total);
    const std::size_t inHead = std::min<std::size_t>(got - header.start, total);
    pixels.assign(head.data() + header.start, head.data() + header.start + inHead);
    head = std::vector<unsigned char>();
    // In blocks, asking the check after each: a stop is answered within one block.
    while (pixels.size() < total) {
        const std::size_t done = pixels.size();
        const std::size_t block = std::min(total - done, kImageReadCheckBytes);
        pixels.resize(done + block);
        std::size_t rest = 0;
        if (!readFully(fd, pixels.data() + done, block, rest, reason)) return ImageFileResult::Unreadable;
        pixels.resize(done + rest);
        if (rest < block) break;
        if (gImageReadCheck != nullptr && !gImageReadCheck()) {
            reason = "the read was stopped";
            return ImageFileResult::Unreadable;
        }
    }
    // A file that shrank meanwhile.
    if (pixels.size() < total) {
        reason = kNotAnImage;
        noImage = true;
        return ImageFileResult::Unreadable;
    }
    describe(header, texture);
    texture.pixels = std::move(pixels);
    return ImageFileResult::Read;
}

}  // namespace

ImageFileResult readImageFile(const std::string& path, Texture& texture, std::string& reason) {
    bool noImage = false;
    gLastFailure = ImageFileFailure();
    gLastFailure.path = path;
    const ImageFileResult result = readImage(path, texture, reason, noImage);
    if (result == ImageFileResult::Read || result == ImageFileResult::Known) {
        gLastFailure = ImageFileFailure();
    } else {
        gLastFailure.noImage = noImage;
        gLastFailure.reason = reason;
    }
    return result;
}

bool readImageFile(const std::string& path, Texture& texture) {
    std::string reason;
    return readImageFile(path, texture, reason) == ImageFileResult::Read;
}

}  // namespace jtk
