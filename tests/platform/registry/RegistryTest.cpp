#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/registry/Registry.h"
#include "support/TestSupport.h"

// Each test works on its own registry file.
class Registry : public ::testing::Test {
protected:
    void SetUp() override { setenv("KESTRIN_REGISTRY", dir.file("reg.ini").c_str(), 1); }
    void TearDown() override { unsetenv("KESTRIN_REGISTRY"); }
    testsupport::TempDir dir;
};

TEST_F(Registry, ValuesAreWrittenReadAndRemovedWithTheirSubkeys) {
    std::string value;
    EXPECT_FALSE(registry::readValue("HKEY_CLASSES_ROOT\\A", "", value));  // no file yet
    ASSERT_TRUE(registry::writeValue("HKEY_CLASSES_ROOT\\A", "", "default"));
    ASSERT_TRUE(registry::writeValue("HKEY_CLASSES_ROOT\\A\\B", "Name", "one"));
    ASSERT_TRUE(registry::writeValue("HKEY_CLASSES_ROOT\\A\\B", "name", "two"));  // same value, any case
    ASSERT_TRUE(registry::writeValue("HKEY_CLASSES_ROOT\\AB", "x", "kept"));
    EXPECT_TRUE(registry::readValue("hkey_classes_root\\a", "@", value));
    EXPECT_EQ(value, "default");
    EXPECT_TRUE(registry::readValue("HKEY_CLASSES_ROOT\\A\\B", "NAME", value));
    EXPECT_EQ(value, "two");
    EXPECT_EQ(registry::subkeys("HKEY_CLASSES_ROOT\\A"), std::vector<std::string>{"B"});

    ASSERT_TRUE(registry::deleteTree("HKEY_CLASSES_ROOT\\A"));
    EXPECT_FALSE(registry::readValue("HKEY_CLASSES_ROOT\\A", "", value));
    EXPECT_FALSE(registry::readValue("HKEY_CLASSES_ROOT\\A\\B", "Name", value));
    EXPECT_TRUE(registry::readValue("HKEY_CLASSES_ROOT\\AB", "x", value));  // a sibling, not a subkey
    EXPECT_TRUE(registry::deleteTree("HKEY_CLASSES_ROOT\\Missing"));
}

TEST_F(Registry, RefusesWhatTheFileCannotHold) {
    const std::string key = "HKEY_LOCAL_MACHINE\\K";
    EXPECT_FALSE(registry::writeValue(key, "a=b", "v"));
    EXPECT_FALSE(registry::writeValue(key, "n", "two\nlines"));
    EXPECT_FALSE(registry::writeValue("HKEY_LOCAL_MACHINE\\K]", "n", "v"));
    EXPECT_FALSE(registry::writeValue("", "n", "v"));
    // An unwritable folder: the write fails and nothing is half written.
    setenv("KESTRIN_REGISTRY", dir.file("missing-folder/reg.ini").c_str(), 1);
    EXPECT_FALSE(registry::writeValue(key, "n", "v"));
}

TEST_F(Registry, HandWrittenFileIsRead) {
    testsupport::writeFile(dir.file("reg.ini"),
                           std::string("; settings\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Vistrel\\Settings]\r\n"
                                       "Locale=DEU\r\nstray line\r\n=no name\r\n"));
    std::string value;
    EXPECT_TRUE(registry::readValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Vistrel\\Settings", "Locale", value));
    EXPECT_EQ(value, "DEU");
}

// The registry file is replaced as the import's output is: a link stays a link and its file
// takes the keys, a read-only file is not replaced, and the file keeps its mode.
TEST_F(Registry, TheFileIsReplacedAsAnOutputIs) {
    const std::string key = "HKEY_LOCAL_MACHINE\\K";
    const std::string real = dir.file("real.ini");
    struct Case {
        const char* name;
        bool link;
        mode_t mode;
        bool written;
    } cases[] = {
        {"a link to the file", true, 0640, true},
        {"a private file", false, 0600, true},
        {"a read-only file", false, 0444, false},
        {"a read-only file behind a link", true, 0444, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(dir.file("reg.ini").c_str());
        std::remove(real.c_str());
        const std::string earlier = "[HKEY_LOCAL_MACHINE\\Earlier]\nx=1\n";
        testsupport::writeFile(c.link ? real : dir.file("reg.ini"), earlier);
        ASSERT_EQ(::chmod((c.link ? real : dir.file("reg.ini")).c_str(), c.mode), 0);
        if (c.link) {
            ASSERT_EQ(::symlink("real.ini", dir.file("reg.ini").c_str()), 0);
        }
        EXPECT_EQ(registry::writeValue(key, "n", "v"), c.written);
        struct stat info;
        ASSERT_EQ(::lstat(dir.file("reg.ini").c_str(), &info), 0);
        EXPECT_EQ(S_ISLNK(info.st_mode), c.link);
        const std::string file = c.link ? real : dir.file("reg.ini");
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        const std::vector<unsigned char> bytes = testsupport::readFile(file);
        const std::string text(bytes.begin(), bytes.end());
        EXPECT_EQ(text.find("[HKEY_LOCAL_MACHINE\\K]\nn=v\n") != std::string::npos, c.written) << text;
        EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Earlier]\nx=1\n"), std::string::npos) << text;
        // Nothing is left beside it.
        std::string listing;
        testsupport::run("ls -A '" + dir.path() + "'", &listing);
        EXPECT_EQ(listing, c.link ? "real.ini\nreg.ini\n" : "reg.ini\n");
    }
}
