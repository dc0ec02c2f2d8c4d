#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "importer/ErrorText.h"
#include "platform/com/Utf.h"
#include "platform/registry/Registry.h"
#include "support/TestSupport.h"

using testsupport::TempDir;

namespace {

std::string toUtf8(BSTR text) {
    std::string out;
    EXPECT_TRUE(comstandin::utf16ToUtf8(std::u16string(text, SysStringLen(text)), out));
    return out;
}

void makeTexts(const TempDir& dir, const std::string& locale, const std::string& lines) {
    testsupport::run("mkdir -p '" + dir.file(locale) + "'");
    testsupport::writeFile(dir.file(locale + "/KestrinRes.txt"), lines);
}

}  // namespace

TEST(ErrorText, LocaleFolderFallsBackToEnuOnlyOnce) {
    struct Case {
        const char* locale;
        bool deu, enu;
        const char* expected;  // null: no text file loads
    };
    const Case cases[] = {
        {"DEU", true, true, "deutsch\n"}, {"deu", true, true, "deutsch\n"},
        {"deu", false, true, "english\n"}, {"ENU", false, true, "english\n"},
        {"enu", true, false, nullptr},    {"DEU", false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        TempDir dir;
        if (c.deu) makeTexts(dir, "DEU", "106\tdeutsch\n");
        if (c.enu) makeTexts(dir, "ENU", "# comment\n\n106\tenglish\n");
        BSTR text = reinterpret_cast<BSTR>(&dir);  // must stay untouched when nothing loads
        const bool loaded = BuildErrorText(dir.path(), c.locale, {106}, &text);
        EXPECT_EQ(loaded, c.expected != nullptr);
        if (c.expected != nullptr) {
            EXPECT_EQ(toUtf8(text), c.expected);
            SysFreeString(text);
        } else {
            EXPECT_EQ(text, reinterpret_cast<BSTR>(&dir));
        }
    }
}

TEST(ErrorText, CodesNewestFirstEachCutTo63UnitsAndEndedByALineFeed) {
    TempDir dir;
    const std::string longText(70, 'x');
    makeTexts(dir, "ENU", "103\tno root\n106\tfailed\n110\t" + longText + "\n111\t\xc3\xa9t\xc3\xa9\n");
    BSTR text = nullptr;
    ASSERT_TRUE(BuildErrorText(dir.path(), "ENU", {103, 106, 110, 111, 999}, &text));
    EXPECT_EQ(toUtf8(text), "\n\xc3\xa9t\xc3\xa9\n" + std::string(63, 'x') + "\nfailed\nno root\n");
    SysFreeString(text);
    text = reinterpret_cast<BSTR>(&dir);
    ASSERT_TRUE(BuildErrorText(dir.path(), "ENU", {}, &text));
    EXPECT_EQ(text, nullptr);
}

TEST(ErrorText, MalformedTextFileDoesNotLoad) {
    for (const char* bad : {"106 no tab\n", "x\ttext\n", "106\t\xff\n", "106\ta\n106\tb\n"}) {
        TempDir dir;
        makeTexts(dir, "ENU", bad);
        BSTR text = nullptr;
        EXPECT_FALSE(BuildErrorText(dir.path(), "ENU", {106}, &text)) << bad;
    }
}

TEST(ErrorText, LocaleComesFromTheRegistryAndIsChecked) {
    TempDir dir;
    setenv("KESTRIN_REGISTRY", dir.file("reg.ini").c_str(), 1);
    EXPECT_EQ(ReadLocale(), "ENU");  // no file
    struct Case {
        const char* value;
        const char* locale;
    };
    const Case cases[] = {{"deu", "DEU"},          {"", "ENU"},       {"../../etc", "ENU"},
                          {"ABCDEFGHIJKLMNOP", "ENU"}, {"fr-CA_1", "FR-CA_1"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(registry::writeValue(kSettingsKey, kLocaleValue, c.value));
        EXPECT_EQ(ReadLocale(), c.locale) << c.value;
    }
    unsetenv("KESTRIN_REGISTRY");
}
