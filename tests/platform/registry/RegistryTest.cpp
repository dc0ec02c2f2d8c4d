#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/registry/Registry.h"
#include "support/TestSupport.h"

// The tests' stand-ins for the system's openat and read: a test may have the next open of a
// file for reading refused, or the reads of one file fail once its first bytes are read, as
// a file of another's or a failing disk would.
namespace {
int gRefuseOpens = 0;
ino_t gFailingReads = 0;
}  // namespace

extern "C" int openat(int hFolder, const char* zName, int nFlags, ...) {
    mode_t nMode = 0;
    if ((nFlags & O_CREAT) != 0 || (nFlags & O_TMPFILE) == O_TMPFILE) {
        va_list oList;
        va_start(oList, nFlags);
        nMode = static_cast<mode_t>(va_arg(oList, int));
        va_end(oList);
    }
    if (gRefuseOpens > 0 && (nFlags & (O_PATH | O_ACCMODE)) == O_RDONLY && (nFlags & O_DIRECTORY) == 0) {
        --gRefuseOpens;
        errno = EACCES;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_openat, hFolder, zName, nFlags, nMode));
}

extern "C" ssize_t read(int hFile, void* pBuffer, size_t nSize) {
    struct stat oInfo;
    if (gFailingReads != 0 && ::fstat(hFile, &oInfo) == 0 && oInfo.st_ino == gFailingReads &&
        ::lseek(hFile, 0, SEEK_CUR) > 0) {
        errno = EIO;
        return -1;
    }
    return static_cast<ssize_t>(::syscall(SYS_read, hFile, pBuffer, nSize));
}

// Each test works on its own registry file.
class Registry : public ::testing::Test {
protected:
    void SetUp() override { setenv("KESTRIN_REGISTRY", dir.file("reg.ini").c_str(), 1); }
    void TearDown() override {
        unsetenv("KESTRIN_REGISTRY");
        gRefuseOpens = 0;
        gFailingReads = 0;
    }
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

namespace {

// What a refused registry file must keep: no keys read, no write, the file as it was.
void expectRefused(const std::string& file, const std::string& reason) {
    const std::vector<unsigned char> before = testsupport::readFile(file);
    struct stat was;
    ASSERT_EQ(::stat(file.c_str(), &was), 0);
    std::string value;
    EXPECT_FALSE(registry::readValue("HKEY_LOCAL_MACHINE\\Earlier", "x", value));
    EXPECT_EQ(registry::lastRefusal(), reason);
    EXPECT_TRUE(registry::subkeys("HKEY_LOCAL_MACHINE").empty());
    errno = 0;
    EXPECT_FALSE(registry::writeValue("HKEY_LOCAL_MACHINE\\K", "n", "v"));
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(registry::lastRefusal(), reason);
    EXPECT_FALSE(registry::deleteTree("HKEY_LOCAL_MACHINE\\Earlier"));
    struct stat now;
    ASSERT_EQ(::stat(file.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, was.st_ino) << "the file was replaced";
    EXPECT_EQ(now.st_uid, was.st_uid);
    EXPECT_EQ(testsupport::readFile(file), before);
}

const char kEarlier[] = "[HKEY_LOCAL_MACHINE\\Earlier]\nx=1\n";

}  // namespace

// The file names the code the host loads, so a file another user could change is refused
// whole, as sudo and ssh refuse theirs: read as no keys and never written. These cases need
// no second user.
TEST_F(Registry, AFileOthersMayWriteIsRefused) {
    const std::string file = dir.file("reg.ini");
    struct Case {
        const char* name;
        mode_t mode;
        const char* acl;  // for setfacl -m, or null
        std::string reason;
    } cases[] = {
        {"writable by all", 0666, nullptr, "any user may write it (mode 0666)"},
        {"writable by its group", 0664, nullptr, "its group may write it (mode 0664)"},
        // With an ACL the group bits are its mask: a mask that writes lets a named user write.
        {"an ACL granting nobody write", 0644, "u:nobody:rw",
         "its ACL lets users other than its owner write it (mode 0664)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(file.c_str());
        testsupport::writeFile(file, std::string(kEarlier));
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        if (c.acl != nullptr) {
            std::string output;
            if (!testsupport::haveTool("setfacl") ||
                testsupport::run("setfacl -m " + std::string(c.acl) + " '" + file + "'", &output) != 0) {
                std::printf("skipped '%s': setfacl is missing or the file system has no ACLs: %s\n", c.name,
                            output.c_str());
                continue;
            }
        }
        expectRefused(file, c.reason);
    }
    // A FIFO in the file's place is refused, not waited on.
    std::remove(file.c_str());
    ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
    std::string value;
    EXPECT_FALSE(registry::readValue("HKEY_LOCAL_MACHINE\\Earlier", "x", value));
    EXPECT_EQ(registry::lastRefusal(), "it is not a regular file");
    // The usual file, writable by its owner only, is read and written.
    std::remove(file.c_str());
    testsupport::writeFile(file, std::string(kEarlier));
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    EXPECT_TRUE(registry::readValue("HKEY_LOCAL_MACHINE\\Earlier", "x", value));
    EXPECT_EQ(registry::lastRefusal(), "");
    EXPECT_TRUE(registry::writeValue("HKEY_LOCAL_MACHINE\\K", "n", "v"));
    EXPECT_TRUE(registry::readValue("HKEY_LOCAL_MACHINE\\K", "n", value));
}

// Another user's file: root would run the module it names, and a write would keep it
// theirs to change afterwards.
TEST_F(Registry, AFileOwnedByAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a file to another user (nobody, uid 65534)";
    const std::string file = dir.file("reg.ini");
    testsupport::writeFile(file, std::string(kEarlier));
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    const struct passwd* other = ::getpwuid(65534);
    const std::string name = other != nullptr ? std::string(" (") + other->pw_name + ")" : std::string();
    expectRefused(file, "it is owned by user 65534" + name + ", not by root or the running user");
    // Root's own file, 0644, is taken.
    ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
    std::string value;
    EXPECT_TRUE(registry::readValue("HKEY_LOCAL_MACHINE\\Earlier", "x", value));
    EXPECT_TRUE(registry::writeValue("HKEY_LOCAL_MACHINE\\K", "n", "v"));
}

// A registry holds a few keys per component: a file larger than any registry gets is refused
// before it is read, naming its size, and is never written; one at the bound is read.
TEST_F(Registry, AFileLargerThanAnyRegistryIsRefusedUnread) {
    const std::string file = dir.file("reg.ini");
    const off_t bound = 1 << 20;
    for (const off_t size : {bound, bound + 1}) {
        SCOPED_TRACE(size);
        std::remove(file.c_str());
        testsupport::writeFile(file, std::string(kEarlier));
        ASSERT_EQ(::truncate(file.c_str(), size), 0);  // zero bytes after the keys: a line of no value
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
        if (size > bound) {
            expectRefused(file, "it is 1048577 bytes, more than any registry file holds (1048576 at most)");
            continue;
        }
        std::string value;
        EXPECT_TRUE(registry::readValue("HKEY_LOCAL_MACHINE\\Earlier", "x", value));
        EXPECT_EQ(value, "1");
        EXPECT_TRUE(registry::writeValue("HKEY_LOCAL_MACHINE\\K", "n", "v"));
    }
}

// The file is reached only through folders and links no other user could change: one who
// could would put a link there to a file of root's, which register would then rewrite with
// registry text. Such a path is refused whole, naming the folder or link at fault.
TEST_F(Registry, AFileReachedThroughWhatAnotherUserCouldChangeIsRefused) {
    const struct passwd* other = ::getpwuid(65534);
    const std::string nobody = "uid 65534" + (other != nullptr ? std::string(" (") + other->pw_name + ")" : "");
    auto open = [](const char* mode) {
        return "the folder '@/open' may be written by every user (mode " + std::string(mode) +
               ") and is not sticky, so they could rename or replace what is in it";
    };
    struct Case {
        const char* name;
        const char* setup;  // shell commands run in a fresh folder
        const char* path;   // the registry path, in that folder
        const char* file;   // the file the path reaches
        std::string reason; // "" when taken; '@' stands for the folder, '%' for the other user
        bool root;          // needs root, to give files to another user (uid 65534)
    } cases[] = {
        {"a folder anyone may write", "mkdir -m 777 open", "open/reg.ini", "open/reg.ini", open("0777"), false},
        {"a folder others may write and its group may not", "mkdir -m 703 open", "open/reg.ini", "open/reg.ini",
         open("0703"), false},
        {"a link into such a folder", "mkdir -m 777 open && ln -s open/reg.ini reg.ini", "reg.ini", "open/reg.ini",
         open("0777"), false},
        {"a link in such a folder to a safe file", "mkdir -m 777 open && ln -s ../real.ini open/reg.ini",
         "open/reg.ini", "real.ini", open("0777"), false},
        {"our file in a sticky folder anyone may write", "mkdir -m 1777 sticky", "sticky/reg.ini", "sticky/reg.ini",
         "", false},
        {"our link to a file in our folder", "mkdir -m 755 safe && ln -s safe/real.ini reg.ini", "reg.ini",
         "safe/real.ini", "", false},
        {"another user's folder, with their link to root's file",
         "mkdir -m 755 theirs && ln -s ../real.ini theirs/reg.ini && chown 65534 theirs", "theirs/reg.ini",
         "real.ini", "the folder '@/theirs' belongs to %, who could rename or replace what is in it", true},
        {"another user's link to root's file in a sticky folder",
         "mkdir -m 1777 sticky && ln -s ../real.ini sticky/reg.ini && chown -h 65534 sticky/reg.ini",
         "sticky/reg.ini", "real.ini",
         "'@/sticky/reg.ini' belongs to % in the sticky folder '@/sticky', who could remove or replace it", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.root && ::geteuid() != 0) {
            std::printf("skipped '%s': needs root, to give a folder or link to another user (uid 65534)\n", c.name);
            continue;
        }
        testsupport::TempDir base;
        ASSERT_EQ(testsupport::run("cd '" + base.path() + "' && " + c.setup), 0);
        const std::string file = base.file(c.file);
        testsupport::writeFile(file, std::string(kEarlier));
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
        setenv("KESTRIN_REGISTRY", base.file(c.path).c_str(), 1);
        if (!c.reason.empty()) {
            std::string reason;
            for (char k : c.reason) reason += k == '@' ? base.path() : k == '%' ? nobody : std::string(1, k);
            expectRefused(file, reason);
            continue;
        }
        std::string value;
        EXPECT_TRUE(registry::readValue("HKEY_LOCAL_MACHINE\\Earlier", "x", value));
        EXPECT_TRUE(registry::writeValue("HKEY_LOCAL_MACHINE\\K", "n", "v"));
        EXPECT_NE(testsupport::readText(file).find("[HKEY_LOCAL_MACHINE\\K]\nn=v\n"), std::string::npos);
        struct stat named;
        ASSERT_EQ(::lstat(base.file(c.path).c_str(), &named), 0);
        EXPECT_EQ(S_ISLNK(named.st_mode), std::string(c.path) != c.file) << "a link stays a link";
    }
}

// A file whose keys cannot be read whole (it cannot be opened, or a read fails part way) is
// left alone: a write would replace its keys with the few read.
TEST_F(Registry, AFileWhoseKeysCannotBeReadIsNeverWritten) {
    const std::string file = dir.file("reg.ini");
    // More than one read's worth of keys, so that a read can fail after the first ones.
    std::string keys = kEarlier;
    for (int n = 0; n < 400; ++n) keys += "[HKEY_LOCAL_MACHINE\\More" + std::to_string(n) + "]\nvalue=" + std::to_string(n) + "\n";
    for (const bool opened : {false, true}) {
        SCOPED_TRACE(opened ? "a read fails part way" : "the file cannot be opened");
        testsupport::writeFile(file, keys);
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
        struct stat was, now;
        ASSERT_EQ(::stat(file.c_str(), &was), 0);
        for (int step = 0; step < 2; ++step) {
            if (opened) {
                gFailingReads = was.st_ino;
            } else {
                gRefuseOpens = 1;
            }
            if (step == 0) {
                EXPECT_FALSE(registry::writeValue("HKEY_LOCAL_MACHINE\\K", "n", "v"));
            } else {
                EXPECT_FALSE(registry::deleteTree("HKEY_LOCAL_MACHINE\\Earlier"));
            }
            gRefuseOpens = 0;
            gFailingReads = 0;
        }
        ASSERT_EQ(::stat(file.c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, was.st_ino) << "the file was replaced";
        EXPECT_EQ(testsupport::readText(file), keys);
    }
}
