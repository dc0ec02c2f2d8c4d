#include <gtest/gtest.h>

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
