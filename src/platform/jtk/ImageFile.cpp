// Texture image files: binary PPM (P6, 8-bit) and PAM (P7) with an RGB,
// RGB_ALPHA or GRAYSCALE tuple type, 8-bit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

#include "platform/jtk/Document.h"
#include "platform/jtk/ModelLoader.h"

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

bool takePixels(const unsigned char* data, std::size_t size, std::size_t start, int width,
                int height, int channels, int format, Texture& texture) {
    if (width <= 0 || height <= 0) return false;
    const std::uint64_t needed = static_cast<std::uint64_t>(width) *
                                 static_cast<std::uint64_t>(height) *
                                 static_cast<std::uint64_t>(channels);
    if (start > size || size - start < needed) return false;
    texture.hasPixels = true;
    texture.pixelFormat = format;
    texture.width = width;
    texture.height = height;
    texture.pixels.assign(data + start, data + start + needed);
    return true;
}

}  // namespace

bool readImageBytes(const unsigned char* data, std::size_t size, Texture& texture) {
    HeaderReader reader(data, size);
    const std::string magic = reader.word();
    if (magic == "P6") {
        int width = 0, height = 0, maxval = 0;
        if (!reader.number(width) || !reader.number(height) || !reader.number(maxval) ||
            maxval != 255 || !reader.endOfHeader()) {
            return false;
        }
        return takePixels(data, size, reader.position(), width, height, 3, kRgbPixels, texture);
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
            return takePixels(data, size, reader.position(), width, height, 3, kRgbPixels, texture);
        }
        if (tupleType == "RGB_ALPHA" && depth == 4) {
            return takePixels(data, size, reader.position(), width, height, 4, kRgbaPixels, texture);
        }
        if (tupleType == "GRAYSCALE" && depth == 1) {
            return takePixels(data, size, reader.position(), width, height, 1, 3, texture);
        }
        return false;
    }
    return false;
}

ImageFileResult readImageFile(const std::string& path, Texture& texture, std::string& reason) {
    // What is not a regular file is never opened (opening a device may act on
    // it). The open is non-blocking, so that a FIFO put in the file's place
    // meanwhile does not wait for a writer, and what was opened is checked again.
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
        reason = "it is not a regular file";
        return ImageFileResult::Refused;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return ImageFileResult::Unreadable;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        reason = std::strerror(errno);
        return ImageFileResult::Unreadable;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = "it is not a regular file";
        return ImageFileResult::Refused;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    if (size > kMaxImageFileBytes) {
        reason = "it holds " + std::to_string(size) + " bytes, more than the largest image (" +
                 std::to_string(kMaxImageFileBytes) + " bytes)";
        return ImageFileResult::Refused;
    }
    // At most the size found: a file that grows meanwhile is read to that size.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = std::strerror(errno);
            return ImageFileResult::Unreadable;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (!readImageBytes(bytes.data(), got, texture)) {
        reason = "it is not a PPM or PAM image of 8-bit RGB, RGBA or grey pixels";
        return ImageFileResult::Unreadable;
    }
    return ImageFileResult::Read;
}

bool readImageFile(const std::string& path, Texture& texture) {
    std::string reason;
    return readImageFile(path, texture, reason) == ImageFileResult::Read;
}

}  // namespace jtk
