/*
 * Checks how BuildErrorText builds the importer's error text and how ReadLocale picks the locale.
 * The texts come from a KestrinRes.txt file of "code, tab, text" lines in a locale folder under a
 * given directory. The texts of the asked codes are joined newest first and handed back as a BSTR.
 * makeTexts writes such a file, and toUtf8 turns the result back into UTF-8 for comparing. The
 * cases cover the fallback from one locale folder to another, cutting long lines, malformed files,
 * files that are not regular or are too large, and a locale read from the registry file that
 * KESTRIN_REGISTRY names.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "importer/ErrorText.h"
#include "platform/com/Utf.h"
#include "platform/registry/Registry.h"
#include "support/TestSupport.h"

using testsupport::TempDir;

namespace {

// SysStringLen gives the length in UTF-16 units, so the whole BSTR is converted; a failed
// conversion fails the test.
std::string toUtf8(BSTR text) {
    std::string out;
    EXPECT_TRUE(comstandin::utf16ToUtf8(std::u16string(text, SysStringLen(text)), out));
    return out;
}

void makeTexts(const TempDir& dir, const std::string& locale, const std::string& lines) {
    // The folder is made first because writeFile is given a path inside it; the path is quoted for
    // the shell.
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
    // Folders are always written as "DEU" and "ENU", so "deu" finding the German file shows the
    // locale's case is folded. A missing DEU folder falls back to ENU, but a missing ENU folder
    // gives nothing, and so does a missing DEU with no ENU.
    const Case cases[] = {
        {"DEU", true, true, "deutsch\n"}, {"deu", true, true, "deutsch\n"},
        {"deu", false, true, "english\n"}, {"ENU", false, true, "english\n"},
        {"enu", true, false, nullptr},    {"DEU", false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        TempDir dir;
        if (c.deu) makeTexts(dir, "DEU", "106\tdeutsch\n");
        // The comment line and the empty line must be skipped, or the file would count as
        // malformed.
        if (c.enu) makeTexts(dir, "ENU", "# comment\n\n106\tenglish\n");
        // A sentinel address rather than null, so that any write to text on failure is seen.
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
    // Code 111's text is "été" in UTF-8, whose é is a single UTF-16 unit; code 999 has no line in
    // the file.
    makeTexts(dir, "ENU", "103\tno root\n106\tfailed\n110\t" + longText + "\n111\t\xc3\xa9t\xc3\xa9\n");
    BSTR text = nullptr;
    ASSERT_TRUE(BuildErrorText(dir.path(), "ENU", {103, 106, 110, 111, 999}, &text));
    // Traced newest first: 999 has no text and gives an empty line, then "été", then the 70 x's of
    // 110 cut to 63, then "failed", then "no root".
    EXPECT_EQ(toUtf8(text), "\n\xc3\xa9t\xc3\xa9\n" + std::string(63, 'x') + "\nfailed\nno root\n");
    SysFreeString(text);
    text = reinterpret_cast<BSTR>(&dir);
    // An empty code list still succeeds, and it sets the result to null, overwriting the sentinel.
    ASSERT_TRUE(BuildErrorText(dir.path(), "ENU", {}, &text));
    EXPECT_EQ(text, nullptr);
}

TEST(ErrorText, MalformedTextFileDoesNotLoad) {
    // Each file is malformed in a different way: a missing tab, a code that is not a number, a
    // byte that is not valid UTF-8, and a duplicated code.
    for (const char* bad : {"106 no tab\n", "x\ttext\n", "106\t\xff\n", "106\ta\n106\tb\n"}) {
        TempDir dir;
        makeTexts(dir, "ENU", bad);
        BSTR text = nullptr;
        EXPECT_FALSE(BuildErrorText(dir.path(), "ENU", {106}, &text)) << bad;
    }
}

// The texts are read only from a regular file of a text file's size: a FIFO in its place is
// never opened (opening it would wait for a writer), nor a file far larger than any.
TEST(ErrorText, TextsOnlyFromARegularFileOfATextFilesSize) {
    {
        SCOPED_TRACE("a FIFO");
        TempDir dir;
        testsupport::run("mkdir -p '" + dir.file("ENU") + "'");
        ASSERT_EQ(::mkfifo(dir.file("ENU/KestrinRes.txt").c_str(), 0600), 0);
        // A writer that comes until the texts are built: a reader that opened the FIFO is given
        // texts (and its open, which would wait for a writer, ends).
        std::atomic<bool> built{false};
        // An open for writing with O_NONBLOCK fails while no reader has the FIFO open, so the
        // writer keeps retrying. It stops once a reader opens the FIFO, or once built is set.
        std::thread writer([&] {
            while (!built) {
                const int fifo = ::open(dir.file("ENU/KestrinRes.txt").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fifo >= 0) {
                    const char text[] = "106\tfrom the FIFO\n";
                    EXPECT_EQ(::write(fifo, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
                    ::close(fifo);
                    return;
                }
                std::this_thread::yield();
            }
        });
        BSTR text = nullptr;
        EXPECT_FALSE(BuildErrorText(dir.path(), "ENU", {106}, &text));
        // Set only after the call returns, so that a blocked open in BuildErrorText is always
        // released by the writer.
        built = true;
        writer.join();
    }
    {
        SCOPED_TRACE("a file larger than any text file");
        TempDir dir;
        // One line of text followed by a mebibyte of comment: the size alone makes the file
        // refused. The small file below, which ends without a line feed, loads.
        makeTexts(dir, "ENU", "106\ttext\n" + std::string(1 << 20, '#'));
        BSTR text = nullptr;
        EXPECT_FALSE(BuildErrorText(dir.path(), "ENU", {106}, &text));
        makeTexts(dir, "ENU", "106\ttext\n#");
        ASSERT_TRUE(BuildErrorText(dir.path(), "ENU", {106}, &text));
        EXPECT_EQ(toUtf8(text), "text\n");
        SysFreeString(text);
    }
    {
        // A kernel file says it holds nothing and gives texts: it is read no further than its size.
        SCOPED_TRACE("a file that gives more than its size");
        TempDir dir;
        testsupport::run("mkdir -p '" + dir.file("ENU") + "'");
        char name[16] = {};
        // The thread name is saved so it can be restored afterwards. The new name fits within the
        // kernel's 16 bytes, so /proc/self/comm reads back as a valid text line.
        ASSERT_EQ(::prctl(PR_GET_NAME, name, 0, 0, 0), 0);
        ASSERT_EQ(::prctl(PR_SET_NAME, "106\tfrom comm", 0, 0, 0), 0);
        ASSERT_EQ(::symlink("/proc/self/comm", dir.file("ENU/KestrinRes.txt").c_str()), 0);
        BSTR text = nullptr;
        const bool loaded = BuildErrorText(dir.path(), "ENU", {106}, &text);
        ::prctl(PR_SET_NAME, name, 0, 0, 0);
        EXPECT_FALSE(loaded) << (loaded ? toUtf8(text) : std::string());
        if (loaded) SysFreeString(text);
    }
}

TEST(ErrorText, LocaleComesFromTheRegistryAndIsChecked) {
    TempDir dir;
    // The registry file does not exist yet, so the first ReadLocale falls back to ENU.
    setenv("KESTRIN_REGISTRY", dir.file("reg.ini").c_str(), 1);
    EXPECT_EQ(ReadLocale(), "ENU");  // no file
    struct Case {
        const char* value;
        const char* locale;
    };
    // A lower-case value is upper-cased, and so is one with a hyphen, an underscore and a digit.
    // An empty value, a value with a path and a 16-letter value all give ENU.
    const Case cases[] = {{"deu", "DEU"},          {"", "ENU"},       {"../../etc", "ENU"},
                          {"ABCDEFGHIJKLMNOP", "ENU"}, {"fr-CA_1", "FR-CA_1"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(registry::writeValue(kSettingsKey, kLocaleValue, c.value));
        EXPECT_EQ(ReadLocale(), c.locale) << c.value;
    }
    // Removed so that later tests read no registry file from a folder that is already gone.
    unsetenv("KESTRIN_REGISTRY");
}
