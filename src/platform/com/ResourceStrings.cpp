#include "platform/com/ResourceStrings.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/com/Utf.h"

namespace comstandin {

std::unique_ptr<ResourceStrings> ResourceStrings::load(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return nullptr;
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
    if (file.bad()) return nullptr;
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
