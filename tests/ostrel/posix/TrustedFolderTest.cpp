// Which folders may be handed on by path: those whose every folder and link on the way, as
// the kernel resolves it, only root and the running user can rename or replace.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "ostrel/posix/TrustedFolder.h"
#include "support/TestSupport.h"

namespace {

// One scenario run in a fresh scratch folder: the shell setup that builds it, the path checked
// below that folder, and the expected reason, which is matched as a fragment and may leave out the
// mode.
struct Case {
    const char* name;
    const char* setup;   // shell commands run in the scratch folder
    const char* folder;  // the folder checked, below the scratch folder
    // Empty when the folder is accepted; else what the reason says, "@" standing for the
    // scratch folder.
    std::string reason;
};

// Copies the text one character at a time and puts the base path in place of each '@'. For
// example, "'@/g'" with base "/tmp/x" becomes "'/tmp/x/g'". The text has no escape, so a literal
// '@' cannot be expected.
std::string expanded(const std::string& text, const std::string& base) {
    std::string result;
    for (char c : text) result += c == '@' ? base : std::string(1, c);
    return result;
}

// Runs the case's setup inside the scratch folder, then checks the path with both the boolean form
// and the descriptor form. The reason is searched for, not compared whole, so a case such as
// "below a folder anyone may write" need not give the mode.
void check(const Case& c, const std::string& base) {
    SCOPED_TRACE(c.name);
    // The scratch path is put in single quotes, so a base holding a quote would break the shell
    // command.
    ASSERT_EQ(testsupport::run(std::string("cd '") + base + "' && " + c.setup), 0);
    std::string reason;
    const bool trusted = Ostrel::TrustedFolder(base + "/" + c.folder, reason);
    if (c.reason.empty()) {
        EXPECT_TRUE(trusted) << reason;
        // An accepted folder must leave the reason empty, not merely return true.
        EXPECT_EQ(reason, "");
    } else {
        EXPECT_FALSE(trusted);
        EXPECT_NE(reason.find(expanded(c.reason, base)), std::string::npos) << reason;
    }
    // The descriptor form agrees, and hands back the folder itself.
    const int folder = Ostrel::OpenTrustedFolder(base + "/" + c.folder, reason);
    // The descriptor form reuses the reason string from the first call and must open exactly when
    // the boolean form accepts.
    EXPECT_EQ(folder >= 0, trusted);
    if (folder >= 0) {
        // Comparing inode numbers shows the descriptor is the folder the path resolves to after
        // links and "..", not the link or some other folder on the way.
        struct stat opened, named;
        ASSERT_EQ(::fstat(folder, &opened), 0);
        ASSERT_EQ(::stat((base + "/" + c.folder).c_str(), &named), 0);
        EXPECT_EQ(opened.st_ino, named.st_ino);
        ::close(folder);
    }
}

// Each case gets its own scratch folder, because several setups create the same names, such as "o"
// and "sticky".
TEST(TrustedFolder, FoldersOthersMayWriteAreRefusedWhereverOnThePathTheyAre) {
    const Case cases[] = {
        {"the running user's private folder", "mkdir -m 700 mine", "mine", ""},
        {"a folder others may read", "mkdir -m 755 pub", "pub", ""},
        {"a sticky folder anyone may write", "mkdir -m 1777 sticky", "sticky", ""},
        {"our folder in a sticky one", "mkdir -m 1777 sticky && mkdir -m 700 sticky/inner", "sticky/inner", ""},
        {"our link to our folder", "mkdir -m 755 pub && ln -s pub link", "link/", ""},
        {"a way back up", "mkdir -m 700 a b", "a/../b", ""},
        {"group may write", "mkdir -m 770 g", "g",
         "the folder '@/g' may be written by its group or users its ACL names (mode 0770) and is not sticky"},
        {"anyone may write", "mkdir -m 777 o", "o", "the folder '@/o' may be written by every user (mode 0777)"},
        {"others may write, its group may not", "mkdir -m 703 o", "o",
         "the folder '@/o' may be written by every user (mode 0703)"},
        {"below a folder anyone may write", "mkdir -m 777 o && mkdir -m 700 o/inner", "o/inner",
         "the folder '@/o' may be written by every user"},
        {"a link into such a folder", "mkdir -m 777 o && mkdir -m 700 o/inner && ln -s o/inner link", "link",
         "the folder '@/o' may be written by every user"},
        {"a link in such a folder", "mkdir -m 777 o && mkdir -m 700 safe && ln -s ../safe o/link", "o/link",
         "the folder '@/o' may be written by every user"},
        {"a way back up through such a folder", "mkdir -m 777 o && mkdir -m 700 a", "o/../a",
         "the folder '@/o' may be written by every user"},
        {"missing", "true", "gone", "'@/gone': No such file or directory"},
        {"a file", "touch f", "f", "'@/f': Not a directory"},
        {"a loop", "ln -s loop loop", "loop", "'@/loop': Too many levels of symbolic links"},
    };
    // A new TempDir for each case removes the previous case's folders and links before the next
    // setup runs.
    for (const Case& c : cases) {
        testsupport::TempDir base;
        check(c, base.path());
    }

    // A relative path passes through the current folder and the folders above it.
    testsupport::TempDir base;
    ASSERT_EQ(testsupport::run("cd '" + base.path() + "' && mkdir -m 777 o && mkdir -m 700 o/inner"), 0);
    // The working folder is saved so it can be restored before any expectation is checked.
    char saved[4096];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(::chdir((base.path() + "/o").c_str()), 0);
    std::string reason;
    // "inner" is resolved from the current folder "o", mode 0777. The refusal therefore shows that
    // the walk covers the current folder, and the reason names "o" by its full path.
    const bool trusted = Ostrel::TrustedFolder("inner", reason);
    ASSERT_EQ(::chdir(saved), 0);
    EXPECT_FALSE(trusted);
    EXPECT_NE(reason.find("the folder '" + base.path() + "/o' may be written by every user"), std::string::npos)
        << reason;

    // The system's /tmp, where it is root's and sticky.
    struct stat tmp;
    // Runs only where /tmp is owned by root with mode 01777. Elsewhere nothing is checked, so the
    // case never fails on a system set up another way.
    if (::stat("/tmp", &tmp) == 0 && tmp.st_uid == 0 && (tmp.st_mode & 07777) == 01777) {
        EXPECT_TRUE(Ostrel::TrustedFolder("/tmp", reason)) << reason;
    }
}

TEST(TrustedFolder, WriteAnACLGrantsCountsAsWrite) {
    if (!testsupport::haveTool("setfacl")) GTEST_SKIP() << "needs setfacl (package acl)";
    testsupport::TempDir base;
    ASSERT_EQ(testsupport::run("cd '" + base.path() + "' && mkdir -m 700 acl"), 0);
    // Gives uid 65534 rwx through an ACL on a folder made with mode 0700. The reported mode 0770
    // comes from the ACL mask that now fills the group bits. The test is skipped where the file
    // system refuses the entry.
    if (testsupport::run("setfacl -m u:65534:rwx '" + base.file("acl") + "'") != 0) {
        GTEST_SKIP() << "the file system of " << base.path() << " takes no ACL";
    }
    std::string reason;
    EXPECT_FALSE(Ostrel::TrustedFolder(base.file("acl"), reason));
    EXPECT_NE(reason.find("the folder '" + base.file("acl") +
                          "' may be written by its group or users its ACL names (mode 0770)"),
              std::string::npos)
        << reason;
    // Read and search granted only: no one else may write.
    ASSERT_EQ(testsupport::run("setfacl -m u:65534:r-x '" + base.file("acl") + "'"), 0);
    // With the named entry cut to r-x, nobody else can write, so the same folder is accepted
    // again.
    EXPECT_TRUE(Ostrel::TrustedFolder(base.file("acl"), reason)) << reason;
}

TEST(TrustedFolder, FoldersAndLinksOfAnotherUserAreRefused) {
    // Giving files to uid 65534 with chown needs root, so the test is skipped otherwise.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give folders and links to another user (uid 65534)";
    // An owner other than root or the running user is refused for folders, and for links in sticky
    // folders. The link case in a folder only root may write is accepted, so a link's owner
    // matters only where others can write its folder.
    const Case cases[] = {
        {"another user's folder", "mkdir -m 755 theirs && chown 65534 theirs", "theirs",
         "the folder '@/theirs' belongs to uid 65534"},
        {"root's folder in another user's", "mkdir -m 755 theirs && mkdir -m 700 theirs/mine && chown 65534 theirs",
         "theirs/mine", "the folder '@/theirs' belongs to uid 65534"},
        {"another user's link in a sticky folder",
         "mkdir -m 1777 sticky && mkdir -m 755 pub && ln -s ../pub sticky/link && chown -h 65534 sticky/link",
         "sticky/link", "'@/sticky/link' belongs to uid 65534"},
        {"another user's folder in a sticky folder",
         "mkdir -m 1777 sticky && mkdir -m 700 sticky/theirs && chown 65534 sticky/theirs", "sticky/theirs",
         "'@/sticky/theirs' belongs to uid 65534"},
        {"another user's link in a sticky folder only others may write",
         "mkdir -m 1703 sticky && mkdir -m 755 pub && ln -s ../pub sticky/link && chown -h 65534 sticky/link",
         "sticky/link", "'@/sticky/link' belongs to uid 65534"},
        {"another user's link in a folder only root may write",
         "mkdir -m 755 pub && ln -s pub link && chown -h 65534 link", "link", ""},
        {"root's folder, mode 0755", "mkdir -m 755 pub && chown 0:0 pub", "pub", ""},
    };
    for (const Case& c : cases) {
        testsupport::TempDir base;
        check(c, base.path());
    }
}

// The folder that holds a file: links at the path's end are followed as the kernel follows
// them, each through folders walked the same way, and the file itself may be missing.
TEST(TrustedFolder, TheFolderOfAFileIsFoundThroughTheLinksAtThePathsEnd) {
    // `folder` and `file` give where the name ends up once links are followed, and `error` is the
    // errno expected when the path is refused.
    struct FileCase {
        const char* name;
        const char* setup;
        const char* path;
        const char* folder;  // where the file is, below the scratch folder; null when refused
        const char* file;
        std::string reason;  // '@' standing for the scratch folder
        int error;
    } cases[] = {
        {"a file", "mkdir -m 755 pub && touch pub/f", "pub/f", "pub", "f", "", 0},
        {"a missing file", "mkdir -m 755 pub", "pub/new", "pub", "new", "", 0},
        {"two links, the second relative to the first one's target",
         "mkdir -m 755 a b && touch b/f && ln -s ../b/g a/l && ln -s f b/g", "a/l", "b", "f", "", 0},
        {"a link to a missing name", "mkdir -m 755 pub && ln -s new pub/l", "pub/l", "pub", "new", "", 0},
        {"a link into a folder anyone may write", "mkdir -m 777 o && ln -s o/f l", "l", nullptr, nullptr,
         "the folder '@/o' may be written by every user (mode 0777)", EPERM},
        {"a loop", "ln -s l l", "l", nullptr, nullptr, "'@/l': Too many levels of symbolic links", ELOOP},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir base;
        ASSERT_EQ(testsupport::run(std::string("cd '") + base.path() + "' && " + c.setup), 0);
        std::string folder, name, reason;
        // errno is cleared first, so the value checked for a refusal must come from this call.
        errno = 0;
        const int opened = Ostrel::OpenTrustedFolderOf(base.file(c.path), folder, name, reason);
        // A refusal by policy is expected to set EPERM, while a link loop keeps the system's
        // ELOOP.
        if (c.folder == nullptr) {
            EXPECT_EQ(opened, -1);
            EXPECT_EQ(errno, c.error);
            EXPECT_NE(reason.find(expanded(c.reason, base.path())), std::string::npos) << reason;
            continue;
        }
        ASSERT_GE(opened, 0) << reason;
        struct stat held, expected, named;
        ASSERT_EQ(::fstat(opened, &held), 0);
        ::close(opened);
        // The held descriptor, the expected folder and the returned folder path must all have one
        // inode. For example, "a/l" leads to "../b/g", which leads to "f", so the folder is b and
        // the name is "f".
        ASSERT_EQ(::stat(base.file(c.folder).c_str(), &expected), 0);
        ASSERT_EQ(::stat(folder.c_str(), &named), 0) << folder;
        EXPECT_EQ(held.st_ino, expected.st_ino);
        EXPECT_EQ(named.st_ino, expected.st_ino);
        EXPECT_EQ(name, c.file);
    }
}

}  // namespace
