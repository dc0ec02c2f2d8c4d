#include "platform/jtk/NodeText.h"

namespace jtk {

namespace {

// 'START...' (DETAIL of N bytes), START the first kMaxNameInMessage bytes or fewer.
std::string cutText(const std::string& text, const std::string& detail) {
    std::size_t cut = kMaxNameInMessage;
    // UTF-8 continuation bytes (10xxxxxx) belong to the character before them.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return "'" + text.substr(0, cut) + "...' (" + detail + " of " + std::to_string(text.size()) + " bytes)";
}

}  // namespace

std::string nodeText(const std::string& id, const std::string& name) {
    if (name.empty()) return id.empty() ? "''" : "node " + id;
    if (name.size() <= kMaxNameInMessage) return "'" + name + "'";
    return cutText(name, "node " + id + ", a name");
}

double writtenTextBytes(const std::string& text) {
    double bytes = 0;
    for (const char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20) {
            bytes += 8;
        } else if (b < 0x80) {
            bytes += b == '<' || b == '>' ? 4 : b == '&' ? 5 : b == '"' || b == '\'' ? 6 : 1;
        } else if (b >= 0xC0) {
            // A character's first byte stands for it; the bytes that continue it add nothing.
            bytes += b >= 0xF0 && b < 0xF8 ? 12 : 8;
        }
    }
    return bytes;
}

std::string quotedText(const std::string& text, const char* what) {
    if (text.size() <= kMaxNameInMessage) return "'" + text + "'";
    return cutText(text, std::string("a ") + what);
}

}  // namespace jtk
