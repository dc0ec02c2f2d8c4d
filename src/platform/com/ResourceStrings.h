#pragma once
// The component's localized message texts, in place of a resource library:
// a data file of UTF-8 lines "<id><TAB><text>"; empty lines and lines starting
// with '#' are ignored. No code is ever loaded.
#include <map>
#include <memory>
#include <string>

namespace comstandin {

class ResourceStrings {
public:
    // The file's texts, or null when it is missing, unreadable or malformed
    // (the stand-in of a library that does not load).
    static std::unique_ptr<ResourceStrings> load(const std::string& path);

    // Copies text id into buffer, at most capacity - 1 units and a zero
    // (a surrogate pair is never split); answers the length copied, 0 when absent.
    int loadString(unsigned id, char16_t* buffer, int capacity) const;

private:
    std::map<unsigned, std::u16string> _texts;
};

}  // namespace comstandin
