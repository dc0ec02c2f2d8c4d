/*
 * Builds the message of a failed import from the resource text file of the host's locale.
 * ReadLocale gives the locale from the registry, or "ENU", and BuildErrorText takes it,
 * upper-cases it again and falls back to the "ENU" folder.
 */
#include "importer/ErrorText.h"

#include <memory>

#include "platform/com/ResourceStrings.h"
#include "platform/registry/Registry.h"

namespace {

// Only ASCII a-z change; other bytes, including UTF-8 ones, stay as they are.
std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

bool acceptableLocale(const std::string& locale) {
    if (locale.empty() || locale.size() > 15) return false;
    for (char c : locale) {
        const bool good = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '_' || c == '-';
        if (!good) return false;
    }
    return true;
}

std::unique_ptr<comstandin::ResourceStrings> loadTexts(const std::string& moduleDir,
                                                       const std::string& locale) {
    return comstandin::ResourceStrings::load(moduleDir + "/" + locale + "/" + kResourceFileName);
}

}  // namespace

std::string ReadLocale() {
    std::string locale;
    if (!registry::readValue(kSettingsKey, kLocaleValue, locale) || !acceptableLocale(locale)) {
        return "ENU";
    }
    return upper(locale);
}

bool BuildErrorText(const std::string& moduleDir, const std::string& locale,
                    const std::vector<int>& codes, BSTR* text) {
    // Upper-cased here too, so a locale given as "enu" reads the same folder as "ENU".
    std::unique_ptr<comstandin::ResourceStrings> texts = loadTexts(moduleDir, upper(locale));
    if (!texts) {
        // Already ENU: loading the same file again cannot help.
        if (upper(locale) == "ENU") return false;
        texts = loadTexts(moduleDir, "ENU");
        if (!texts) return false;
    }
    // With no output, the answer only tells whether a text file loaded.
    if (text == nullptr) return true;
    if (codes.empty()) {
        *text = nullptr;
        return true;
    }
    std::u16string built;
    // Reversed, so codes {3, 7} give the line of 7 first, then 3; each line, the last too, ends in
    // '\n'.
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
        char16_t buffer[kMaxCodeText + 1];
        const int length = texts->loadString(static_cast<unsigned>(*code), buffer, kMaxCodeText + 1);
        built.append(buffer, static_cast<std::size_t>(length));
        built += u'\n';
    }
    *text = SysAllocStringLen(built.data(), built.size());
    return true;
}
