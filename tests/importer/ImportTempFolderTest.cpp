#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "importer/ImportTempFolder.h"
#include "importer/ImportTestSupport.h"
#include "support/TestSupport.h"

namespace {

using importtest::exists;

TEST(ImportTempFolder, PrivateFolderMadeOnFirstUseAndRemovedWithItsContent) {
    testsupport::TempDir outside;
    std::string victim = outside.file("victim");
    testsupport::writeFile(victim, std::string("keep"));
    std::string folder;
    {
        CImportTempFolder temp;
        EXPECT_FALSE(temp.Made());
        folder = temp.Path();
        EXPECT_EQ(folder.back(), '/');
        EXPECT_EQ(temp.Path(), folder);
        struct stat info;
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        testsupport::writeFile(folder + "1.jpg", std::string("x"));
        ASSERT_EQ(::mkdir((folder + "sub").c_str(), 0700), 0);
        testsupport::writeFile(folder + "sub/copy.jt", std::string("y"));
        // A link inside is removed, never followed.
        ASSERT_EQ(::symlink(victim.c_str(), (folder + "link").c_str()), 0);
        ASSERT_EQ(::symlink(outside.path().c_str(), (folder + "dirlink").c_str()), 0);
    }
    EXPECT_FALSE(exists(folder));
    EXPECT_TRUE(exists(victim));
}

TEST(ImportTempFolder, FolderFollowsTheTemporaryFolderSetting) {
    testsupport::TempDir base;
    const char* old = std::getenv("TMP");
    std::string saved = old != nullptr ? old : "";
    ::setenv("TMP", base.path().c_str(), 1);
    {
        CImportTempFolder temp;
        EXPECT_EQ(temp.Path().rfind(base.path() + "/kestrin_", 0), 0u) << temp.Path();
    }
    if (old != nullptr) ::setenv("TMP", saved.c_str(), 1); else ::unsetenv("TMP");
    ::setenv("TMP", (base.path() + "/missing/deeper").c_str(), 1);
    {
        CImportTempFolder temp;
        EXPECT_ANY_THROW(temp.Path());
        EXPECT_FALSE(temp.Made());
    }
    if (old != nullptr) ::setenv("TMP", saved.c_str(), 1); else ::unsetenv("TMP");
}

}  // namespace
