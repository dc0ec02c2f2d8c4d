#include "platform/com/ResourceStrings.h"

#include <unistd.h>

#include <charconv>
#include <sstream>

#include "ostrel/posix/RegularFile.h"
#include "platform/com/Utf.h"

namespace comstandin {

namespace {

// Larger than any text file of the module's messages.
constexpr off_t kMaxResourceFileBytes = 1 << 20;

// The whole file, read through one look-up of its name: only a regular file of at most
// kMaxResourceFileBytes (a FIFO or device in its place is never opened), read as far as the
// size it was checked at and no further. False when not, or when it gives more or less than
// that size (it changed while read, or it is a kernel file whose size says nothing).
bool readResourceFile(const std::string& path, std::string& bytes) {
    const Ostrel::DWFRegularFile file = Ostrel::OpenRegularFile(path);
    if (file.hFile < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{file.hFile};
    return file.oInfo.st_size <= kMaxResourceFileBytes &&
           Ostrel::ReadSized(file.hFile, static_cast<std::size_t>(file.oInfo.st_size), bytes) == 0;
}

}  // namespace

std::unique_ptr<ResourceStrings> ResourceStrings::load(const std::string& path) {
    std::string bytes;
    if (!readResourceFile(path, bytes)) return nullptr;
    std::istringstream file(bytes);
    auto strings = std::unique_ptr<ResourceStrings>(new ResourceStrings());
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0) return nullptr;
        unsigned id = 0;
        const auto parsed = std::from_chars(line.data(), line.data() + tab, id);
        if (parsed.ec != std::errc() || parsed.ptr != line.data() + tab) return nullptr;
        std::u16string text;
        if (!utf8ToUtf16(line.substr(tab + 1), text)) return nullptr;
        if (!strings->_texts.emplace(id, std::move(text)).second) return nullptr;
    }
    return strings;
}

int ResourceStrings::loadString(unsigned id, char16_t* buffer, int capacity) const {
    if (buffer == nullptr || capacity <= 0) return 0;
    buffer[0] = 0;
    const auto found = _texts.find(id);
    if (found == _texts.end()) return 0;
    const std::u16string& text = found->second;
    std::size_t length = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
    if (length > 0 && length < text.size() && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) {
        --length;
    }
    text.copy(buffer, length);
    buffer[length] = 0;
    return static_cast<int>(length);
}

}  // namespace comstandin
