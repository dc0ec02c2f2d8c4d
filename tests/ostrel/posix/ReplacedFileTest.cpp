// Replacing a file whole where another user may write its folder: links raced into a new
// file's name, the file the kernel makes through a link, partial file names others try to
// take first, file systems without locks, and the owner, group, mode, access list and
// extended attributes of the file replaced, checked with getfacl and getfattr.
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "ostrel/posix/ReplacedFile.h"
#include "ostrel/posix/SystemFailure.h"
#include "support/TestSupport.h"

// The tests' stand-in for the system's flock: it forwards to the kernel unless a test makes
// it fail as a file system without locks does, or runs a step in the moment the lock is asked.
namespace {
std::atomic<int> gLockError{0};
std::function<void(int, int)> gOnLock;
}  // namespace

extern "C" int flock(int hFile, int nOperation) {
    if (gOnLock) gOnLock(hFile, nOperation);
    if (const int nError = gLockError.load()) {
        errno = nError;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_flock, hFile, nOperation));
}

// And of fsetxattr: it refuses the attributes whose names begin as gRefusedAttributes says,
// as a file system may.
namespace {
std::string gRefusedAttributes;
}  // namespace

extern "C" int fsetxattr(int hFile, const char* zName, const void* pValue, size_t nSize, int nFlags) {
    if (!gRefusedAttributes.empty() && std::string(zName).rfind(gRefusedAttributes, 0) == 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fsetxattr, hFile, zName, pValue, nSize, nFlags));
}

// And of getrandom, readlink and fstatat: a test may make the next partial file's random part
// one it foretells, run a step in the moment a link or a descriptor's name is read, or have
// a look at a name fail once, as a busy system may.
namespace {
std::atomic<int> gForetoldRandom{0};
std::function<void(const std::string&)> gOnReadLink;
std::function<int(const std::string&)> gFailLook;
}  // namespace

extern "C" ssize_t getrandom(void* pBuffer, size_t nSize, unsigned int nFlags) {
    if (gForetoldRandom > 0) {
        --gForetoldRandom;
        std::memset(pBuffer, 0, nSize);
        return static_cast<ssize_t>(nSize);
    }
    return static_cast<ssize_t>(::syscall(SYS_getrandom, pBuffer, nSize, nFlags));
}

extern "C" ssize_t readlink(const char* zPath, char* pBuffer, size_t nSize) {
    const ssize_t nRead = static_cast<ssize_t>(::syscall(SYS_readlink, zPath, pBuffer, nSize));
    if (gOnReadLink) {
        const int nError = errno;
        gOnReadLink(zPath);
        errno = nError;
    }
    return nRead;
}

extern "C" int fstatat(int hFolder, const char* zName, struct stat* pInfo, int nFlags) {
    if (gFailLook) {
        if (const int nError = gFailLook(zName)) {
            errno = nError;
            return -1;
        }
    }
    return static_cast<int>(::syscall(SYS_newfstatat, hFolder, zName, pInfo, nFlags));
}

namespace {

using Ostrel::DWFReplacedFile;

mode_t modeOf(const std::string& zPath) {
    struct stat oInfo;
    return ::lstat(zPath.c_str(), &oInfo) == 0 ? oInfo.st_mode : 0;
}

std::string contentOf(const std::string& zPath) { return testsupport::readText(zPath); }

std::vector<std::string> namesIn(const std::string& zFolder) {
    std::vector<std::string> oNames;
    if (DIR* pFolder = ::opendir(zFolder.c_str())) {
        while (const struct dirent* pEntry = ::readdir(pFolder)) {
            const std::string zName = pEntry->d_name;
            if (zName != "." && zName != "..") oNames.push_back(zName);
        }
        ::closedir(pFolder);
    }
    std::sort(oNames.begin(), oNames.end());
    return oNames;
}

std::string quoted(const std::string& zPath) { return "'" + zPath + "'"; }

// Replaces zPath with zBytes; false with errno when a step fails.
bool replace(const std::string& zPath, const std::string& zBytes) {
    DWFReplacedFile oFile(zPath, "K");
    if (!oFile.create()) return false;
    if (::write(oFile.descriptor(), zBytes.data(), zBytes.size()) != static_cast<ssize_t>(zBytes.size())) return false;
    return oFile.commit();
}


class ReplacedFile : public ::testing::Test {
protected:
    void TearDown() override {
        gLockError = 0;
        gOnLock = nullptr;
        gRefusedAttributes.clear();
        gForetoldRandom = 0;
        gOnReadLink = nullptr;
        gFailLook = nullptr;
    }
    testsupport::TempDir oDir;
};

}  // namespace

TEST_F(ReplacedFile, ALinkRacedIntoANewFilesNameIsNeverFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to race links made as another user (uid 65534) against it";
    testsupport::ProtectedSymlinks oProtect;
    if (!oProtect.on) GTEST_SKIP() << "fs.protected_symlinks is not 1 and cannot be set here";
    // Another user makes and removes a link at the new file's name in a sticky folder anyone
    // may write, to a name in a folder only root may enter, again and again while root
    // replaces the name: the kernel never follows that link, so neither may the replacement.
    ASSERT_EQ(testsupport::run("cd " + quoted(oDir.path()) + " && chmod 755 . && mkdir -m 1777 shared && "
                               "mkdir -m 700 private"),
              0);
    const std::string zNew = oDir.file("shared/new.dwf");
    std::vector<pid_t> oOthers;
    for (int nOther = 0; nOther < 2; ++nOther) {
        const pid_t nPid = ::fork();
        ASSERT_GE(nPid, 0);
        if (nPid == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
            const std::string zStaged = oDir.file("shared/.staged" + std::to_string(nOther));
            for (;;) {
                if (::symlink("../private/planted.dwf", zStaged.c_str()) == 0 &&
                    ::rename(zStaged.c_str(), zNew.c_str()) != 0) {
                    ::unlink(zStaged.c_str());
                }
                ::unlink(zNew.c_str());
            }
        }
        oOthers.push_back(nPid);
    }
    int nWritten = 0, nRefused = 0;
    for (int nRound = 0; nRound < 10000 && modeOf(oDir.file("private/planted.dwf")) == 0; ++nRound) {
        Ostrel::ClearSystemFailure();
        if (replace(zNew, "K" + std::to_string(nRound))) {
            ++nWritten;
            EXPECT_TRUE(S_ISREG(modeOf(zNew)));
            ::unlink(zNew.c_str());
        } else {
            ++nRefused;
            const int nError = Ostrel::LastSystemFailure().nError;
            EXPECT_TRUE(nError == EACCES || nError == EAGAIN) << std::strerror(nError);
        }
    }
    for (pid_t nOther : oOthers) {
        ::kill(nOther, SIGKILL);
        ::waitpid(nOther, nullptr, 0);
    }
    EXPECT_EQ(namesIn(oDir.file("private")), std::vector<std::string>{});
    std::vector<std::string> oLeft = namesIn(oDir.file("shared"));
    oLeft.erase(std::remove_if(oLeft.begin(), oLeft.end(),
                               [&](const std::string& z) { return S_ISLNK(modeOf(oDir.file("shared/" + z))); }),
                oLeft.end());
    EXPECT_EQ(oLeft, std::vector<std::string>{}) << "written " << nWritten << ", refused " << nRefused;
}

TEST_F(ReplacedFile, ThroughALinkToANameWhereNothingIsTheKernelMakesTheFileAndNothingElseStays) {
    // As `>` does: the file is made where the link leads, and the link stays a link.
    ASSERT_EQ(::mkdir(oDir.file("there").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("there/made.dwf", oDir.file("out.dwf").c_str()), 0);
    ASSERT_EQ(::symlink("none/made.dwf", oDir.file("lost.dwf").c_str()), 0);
    {
        // Abandoned: the file made through the link goes again.
        DWFReplacedFile oFile(oDir.file("out.dwf"), "K");
        ASSERT_TRUE(oFile.create());
        EXPECT_TRUE(S_ISREG(modeOf(oDir.file("there/made.dwf"))));
        ASSERT_EQ(::write(oFile.descriptor(), "K1", 2), 2);
    }
    EXPECT_EQ(namesIn(oDir.file("there")), std::vector<std::string>{});
    const mode_t nMask = ::umask(027);
    const bool bReplaced = replace(oDir.file("out.dwf"), "K2");
    ::umask(nMask);
    ASSERT_TRUE(bReplaced);
    EXPECT_TRUE(S_ISLNK(modeOf(oDir.file("out.dwf"))));
    EXPECT_EQ(namesIn(oDir.file("there")), std::vector<std::string>{"made.dwf"});
    EXPECT_EQ(contentOf(oDir.file("there/made.dwf")), "K2");
    EXPECT_EQ(modeOf(oDir.file("there/made.dwf")) & 07777, 0640u);
    // A link into a folder that is not there is refused, as `>` refuses it.
    Ostrel::ClearSystemFailure();
    EXPECT_FALSE(replace(oDir.file("lost.dwf"), "K3"));
    EXPECT_EQ(Ostrel::LastSystemFailure().nError, ENOENT);
    EXPECT_NE(testsupport::run("echo x 2>/dev/null > " + quoted(oDir.file("lost.dwf"))), 0);
    EXPECT_EQ(namesIn(oDir.path()), (std::vector<std::string>{"lost.dwf", "out.dwf", "there"}));
}

TEST_F(ReplacedFile, OnlyTheFileItsOwnOpenMadeThroughALinkIsTakenAndRemoved) {
    testsupport::writeFile(oDir.file("probe"), std::string());
    std::string zBorn;
    testsupport::run("stat -c %W " + quoted(oDir.file("probe")), &zBorn);
    ::unlink(oDir.file("probe").c_str());
    if (zBorn.empty() || zBorn == "0\n" || zBorn == "-\n") {
        GTEST_SKIP() << "the temporary folder's file system keeps no birth times (stat -c %W says " << zBorn
                     << "), which tell the file an open made from one that was there";
    }
    ASSERT_EQ(::mkdir(oDir.file("there").c_str(), 0755), 0);
    const std::string zLink = oDir.file("out.dwf");
    auto linkTo = [&](const char* zTo) {
        ::unlink(oDir.file("new-link").c_str());
        return ::symlink(zTo, oDir.file("new-link").c_str()) == 0 &&
               ::rename(oDir.file("new-link").c_str(), zLink.c_str()) == 0;
    };
    {
        SCOPED_TRACE("the link re-pointed at an existing empty file right before the open");
        // As the link's owner may do between the writer's look at the link and its open: the
        // open then finds that file and does not make one. It is written as the existing file
        // it is, and a write abandoned (failed, cancelled) leaves it as it was.
        ASSERT_TRUE(linkTo("there/made.dwf"));
        testsupport::writeFile(oDir.file("kept.dwf"), std::string());
        bool bRepointed = false;
        gOnReadLink = [&](const std::string& zPath) {
            if (zPath == zLink && !bRepointed) bRepointed = linkTo("kept.dwf");
        };
        {
            DWFReplacedFile oFile(zLink, "K");
            ASSERT_TRUE(oFile.create()) << Ostrel::SystemFailureText();
            gOnReadLink = nullptr;
            ASSERT_TRUE(bRepointed);
            EXPECT_EQ(oFile.placeholder().zPath, "");
            ASSERT_EQ(::write(oFile.descriptor(), "K1", 2), 2);
        }
        EXPECT_TRUE(S_ISREG(modeOf(oDir.file("kept.dwf"))));
        EXPECT_EQ(contentOf(oDir.file("kept.dwf")), "");
        EXPECT_EQ(namesIn(oDir.file("there")), std::vector<std::string>{});
        EXPECT_EQ(namesIn(oDir.path()), (std::vector<std::string>{"kept.dwf", "out.dwf", "there"}));
    }
    {
        SCOPED_TRACE("the file made moved away, and another put at its name");
        ASSERT_TRUE(linkTo("there/made.dwf"));
        {
            DWFReplacedFile oFile(zLink, "K");
            ASSERT_TRUE(oFile.create()) << Ostrel::SystemFailureText();
            const Ostrel::DWFMadeFile oMade = oFile.placeholder();
            struct stat oInfo;
            ASSERT_EQ(::stat(oDir.file("there/made.dwf").c_str(), &oInfo), 0);
            EXPECT_EQ(oMade.nDevice, oInfo.st_dev);
            EXPECT_EQ(oMade.nInode, oInfo.st_ino);
            EXPECT_NE(oMade.zPath.find("/there/made.dwf"), std::string::npos) << oMade.zPath;
            ASSERT_EQ(::rename(oDir.file("there/made.dwf").c_str(), oDir.file("there/moved.dwf").c_str()), 0);
            testsupport::writeFile(oDir.file("there/made.dwf"), std::string());
        }
        EXPECT_EQ(namesIn(oDir.file("there")), (std::vector<std::string>{"made.dwf", "moved.dwf"}));
        ::unlink(oDir.file("there/made.dwf").c_str());
        ::unlink(oDir.file("there/moved.dwf").c_str());
    }
    {
        SCOPED_TRACE("the folder swapped right after the writer read the made file's name");
        ASSERT_TRUE(linkTo("there/made.dwf"));
        bool bSwapped = false;
        gOnReadLink = [&](const std::string& zPath) {
            if (zPath.rfind("/proc/self/fd/", 0) != 0 || bSwapped) return;
            bSwapped = ::rename(oDir.file("there").c_str(), oDir.file("there.old").c_str()) == 0 &&
                       ::mkdir(oDir.file("there").c_str(), 0755) == 0;
            testsupport::writeFile(oDir.file("there/made.dwf"), std::string("theirs"));
        };
        Ostrel::ClearSystemFailure();
        EXPECT_FALSE(replace(zLink, "K2"));
        gOnReadLink = nullptr;
        ASSERT_TRUE(bSwapped);
        EXPECT_EQ(Ostrel::LastSystemFailure().nError, ENOENT);
        EXPECT_EQ(contentOf(oDir.file("there/made.dwf")), "theirs");
        EXPECT_EQ(namesIn(oDir.file("there")), std::vector<std::string>{"made.dwf"});
    }
}

TEST_F(ReplacedFile, ANewFileGetsWhatItsFolderGivesAnyNewFile) {
    if (!testsupport::haveTool("getfacl") || !testsupport::haveTool("setfacl")) {
        GTEST_SKIP() << "needs getfacl and setfacl (Debian package acl)";
    }
    if (testsupport::run("setfacl -d -m u::rw " + quoted(oDir.path()) + " 2>/dev/null && setfacl -k " +
                         quoted(oDir.path())) != 0) {
        GTEST_SKIP() << "the temporary folder's file system takes no default access lists";
    }
    // Each output is compared with what a shell's `>` makes beside it under the same umask.
    struct Case {
        const char* zName;
        std::string zDefault;  // setfacl -d -m on the folder, or none
        mode_t nUmask;
        bool bThroughLink;     // the output is a link to a name where nothing is yet
    } aCases[] = {
        {"a default list that keeps files private", "u::rw,g::-,o::-", 022, false},
        {"the same, through a link", "u::rw,g::-,o::-", 022, true},
        {"a default list that grants a colleague, under a umask that would not", "u:65534:r,g::r,o::-", 077, false},
        {"the same, through a link", "u:65534:r,g::r,o::-", 077, true},
        {"a default list that grants the group write", "u::rw,g::rw,o::r", 022, false},
        // The group bits come from the mask, not the group's entry: else the named user and
        // the group would get write access the mask holds back.
        {"a default list whose mask holds back the group and a named user", "u::rw,u:65534:rw,g::rw,m::r,o::-", 022,
         false},
        {"the same, through a link", "u::rw,u:65534:rw,g::rw,m::r,o::-", 022, true},
        {"no default list: the umask's mode", "", 027, false},
    };
    int nCase = 0;
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.zName);
        const std::string zFolder = oDir.file("f" + std::to_string(++nCase));
        ASSERT_EQ(::mkdir(zFolder.c_str(), 0755), 0);
        if (!c.zDefault.empty()) {
            ASSERT_EQ(testsupport::run("setfacl -d -m " + c.zDefault + " " + quoted(zFolder)), 0);
        }
        std::string zOut = zFolder + "/new.dwf";
        if (c.bThroughLink) {
            zOut = oDir.file("link" + std::to_string(nCase));
            ASSERT_EQ(::symlink((zFolder + "/new.dwf").c_str(), zOut.c_str()), 0);
        }
        char aMask[8];
        std::snprintf(aMask, sizeof aMask, "%03o", static_cast<unsigned>(c.nUmask));
        ASSERT_EQ(testsupport::run(std::string("umask ") + aMask + " && : > " + quoted(zFolder + "/shell.dwf")), 0);
        const mode_t nMask = ::umask(c.nUmask);
        const bool bReplaced = replace(zOut, "K1");
        ::umask(nMask);
        ASSERT_TRUE(bReplaced) << Ostrel::SystemFailureText();
        EXPECT_EQ(contentOf(zFolder + "/new.dwf"), "K1");
        std::string zShell, zNew;
        ASSERT_EQ(testsupport::run("stat -c %a " + quoted(zFolder + "/shell.dwf") + " && getfacl -p -c -n " +
                                   quoted(zFolder + "/shell.dwf"), &zShell), 0);
        ASSERT_EQ(testsupport::run("stat -c %a " + quoted(zFolder + "/new.dwf") + " && getfacl -p -c -n " +
                                   quoted(zFolder + "/new.dwf"), &zNew), 0);
        EXPECT_EQ(zNew, zShell);
        EXPECT_EQ(namesIn(zFolder), (std::vector<std::string>{"new.dwf", "shell.dwf"}));
    }
}

// What the host refuses before an import is refused where the file is written, on what the
// look-up found, in the same words, and left as it was: what is no regular file (also through
// a link) and a read-only file.
TEST_F(ReplacedFile, WhatIsNoRegularFileOrReadOnlyIsRefusedWhereItIsFoundAndLeftAsItWas) {
    ASSERT_EQ(testsupport::run("cd " + quoted(oDir.path()) + " && mkdir folder && mkfifo fifo && ln -s folder to-folder"
                               " && ln -s fifo to-fifo && echo kept > locked && chmod 444 locked"),
              0);
    struct Case {
        const char* zName;
        int nError;
        std::string zReason;
    } aCases[] = {
        {"folder", EPERM, "it is a folder"},
        {"to-folder", EPERM, "it links to '" + oDir.file("folder") + "', which is a folder"},
        {"fifo", EPERM, "it is a FIFO (named pipe)"},
        {"to-fifo", EPERM, "it links to '" + oDir.file("fifo") + "', which is a FIFO (named pipe)"},
        {"locked", EACCES, ""},
    };
    const std::vector<std::string> oBefore = namesIn(oDir.path());
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.zName);
        const std::string zPath = oDir.file(c.zName);
        const std::string zWords = c.zReason.empty() ? "'" + zPath + "' is read-only; it is not replaced"
                                                     : "cannot write '" + zPath + "': " + c.zReason;
        struct stat oWas, oNow;
        ASSERT_EQ(::stat(zPath.c_str(), &oWas), 0);
        Ostrel::ClearSystemFailure();
        DWFReplacedFile oFile(zPath, "K");
        errno = 0;
        EXPECT_FALSE(oFile.create());
        EXPECT_EQ(errno, c.nError);
        EXPECT_EQ(oFile.refusal(), zWords);
        EXPECT_EQ(Ostrel::SystemFailureText(), zWords);
        std::string zHost;
        EXPECT_EQ(Ostrel::WriteRefusal(zPath, Ostrel::FindWriteTarget(zPath), zHost), c.nError);
        EXPECT_EQ(zHost, zWords);
        ASSERT_EQ(::stat(zPath.c_str(), &oNow), 0);
        EXPECT_EQ(oNow.st_ino, oWas.st_ino);
        EXPECT_EQ(oNow.st_mode, oWas.st_mode);
        EXPECT_EQ(namesIn(oDir.path()), oBefore);
    }
    EXPECT_EQ(contentOf(oDir.file("locked")), "kept\n");
}

TEST_F(ReplacedFile, NamesOthersTakeFirstNeverStopAReplacement) {
    // Another user who may write the folder makes the names the partial files of the next
    // process ids would have had, as links to nowhere and as files of their own.
    const long nPid = static_cast<long>(::getpid());
    std::vector<std::string> oPlanted;
    for (long nId = nPid; nId < nPid + 2000; ++nId) {
        const std::string zName = "out.dwf.~" + std::to_string(nId) + ".tmp";
        if (nId % 2 == 0) {
            ASSERT_EQ(::symlink("nowhere", oDir.file(zName).c_str()), 0);
        } else {
            testsupport::writeFile(oDir.file(zName), std::string("their own"));
        }
        oPlanted.push_back(zName);
    }
    testsupport::writeFile(oDir.file("out.dwf"), std::string("K0"));
    std::vector<std::string> oPartials;
    for (int nRound = 1; nRound <= 3; ++nRound) {
        DWFReplacedFile oFile(oDir.file("out.dwf"), "K");
        ASSERT_TRUE(oFile.create()) << Ostrel::SystemFailureText();
        oPartials.push_back(oFile.partialPath());
        ASSERT_EQ(::write(oFile.descriptor(), "K1", 2), 2);
        ASSERT_TRUE(oFile.commit()) << Ostrel::SystemFailureText();
    }
    const std::string zBegins = oDir.file("out.dwf.~" + std::to_string(nPid) + ".");
    for (const std::string& zPartial : oPartials) {
        EXPECT_EQ(zPartial.rfind(zBegins, 0), 0u) << zPartial;
        EXPECT_TRUE(std::regex_match(zPartial.substr(std::min(zBegins.size(), zPartial.size())),
                                     std::regex(R"([A-Za-z0-9]{8}\.tmp)")))
            << zPartial;
    }
    EXPECT_NE(oPartials[0], oPartials[1]);
    EXPECT_EQ(contentOf(oDir.file("out.dwf")), "K1");
    // Names of the new form taken first, met by making the random part one foretold (the
    // random bytes all zero): a file of the other user's and a link, each passed over for a
    // new name.
    const std::string zForetold = "out.dwf.~" + std::to_string(nPid) + ".AAAAAAAA.tmp";
    for (bool bLink : {false, true}) {
        SCOPED_TRACE(bLink ? "a link" : "a file");
        if (bLink) {
            ASSERT_EQ(::symlink("nowhere", oDir.file(zForetold).c_str()), 0);
        } else {
            testsupport::writeFile(oDir.file(zForetold), std::string("their own"));
        }
        gForetoldRandom = 1;
        DWFReplacedFile oFile(oDir.file("out.dwf"), "K");
        ASSERT_TRUE(oFile.create()) << Ostrel::SystemFailureText();
        EXPECT_EQ(gForetoldRandom, 0) << "the random part was not asked for";
        EXPECT_NE(oFile.partialPath(), oDir.file(zForetold));
        ASSERT_EQ(::write(oFile.descriptor(), "K2", 2), 2);
        ASSERT_TRUE(oFile.commit()) << Ostrel::SystemFailureText();
        EXPECT_EQ(contentOf(oDir.file("out.dwf")), "K2");
        if (bLink) {
            EXPECT_TRUE(S_ISLNK(modeOf(oDir.file(zForetold))));
        } else {
            EXPECT_EQ(contentOf(oDir.file(zForetold)), "their own");
        }
        ::unlink(oDir.file(zForetold).c_str());
    }
    oPlanted.push_back("out.dwf");
    std::sort(oPlanted.begin(), oPlanted.end());
    EXPECT_EQ(namesIn(oDir.path()), oPlanted);
}

TEST_F(ReplacedFile, OnlyPartialFilesOfGoneWritersGoInTheOldAndTheNewForm) {
    std::string zText;
    ASSERT_EQ(testsupport::run("sh -c 'echo $$'", &zText), 0);
    const std::string zDead = std::to_string(std::stol(zText));
    struct Case {
        const char* zName;
        std::string zFile, zContent;
        bool bLocked, bGoes;
    } aCases[] = {
        {"old form, empty", "out.dwf.~" + zDead + ".tmp", "", false, true},
        {"new form, begun", "out.dwf.~" + zDead + ".Ab3dEf9h.tmp", "K12", false, true},
        {"new form, empty", "out.dwf.~3999991.ZZZZZZZZ.tmp", "", false, true},
        {"new form, a live writer's", "out.dwf.~3999992.abcdefgh.tmp", "K", true, false},
        {"new form, a user's own file", "out.dwf.~3999993.abcdefgh.tmp", "my notes", false, false},
        {"seven letters: no partial file's name", "out.dwf.~" + zDead + ".abcdefg.tmp", "", false, false},
        {"another output's", "other.dwf.~" + zDead + ".abcdefgh.tmp", "", false, false},
    };
    std::vector<int> oLocks;
    std::vector<std::string> oKept = {"out.dwf"};
    for (const Case& c : aCases) {
        testsupport::writeFile(oDir.file(c.zFile), c.zContent);
        if (c.bLocked) {
            const int hHeld = ::open(oDir.file(c.zFile).c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::flock(hHeld, LOCK_EX), 0);
            oLocks.push_back(hHeld);
        }
        if (!c.bGoes) oKept.push_back(c.zFile);
    }
    std::sort(oKept.begin(), oKept.end());
    ASSERT_TRUE(replace(oDir.file("out.dwf"), "K1")) << Ostrel::SystemFailureText();
    for (int hHeld : oLocks) ::close(hHeld);
    EXPECT_EQ(namesIn(oDir.path()), oKept);
}

TEST_F(ReplacedFile, WhereTheFileSystemKeepsNoLocksTheReplaceGoesOnAndLeavesNothing) {
    // A dead writer's partial file stays there: without locks no clean-up can tell it apart
    // from a live writer's.
    std::string zText;
    ASSERT_EQ(testsupport::run("sh -c 'echo $$'", &zText), 0);
    const std::string zStale = "out.dwf.~" + std::to_string(std::stol(zText)) + ".tmp";
    for (int nError : {ENOLCK, EOPNOTSUPP, ENOSYS, EINVAL}) {
        SCOPED_TRACE(std::strerror(nError));
        testsupport::writeFile(oDir.file("out.dwf"), std::string("K0"));
        testsupport::writeFile(oDir.file(zStale), std::string());
        gLockError = nError;
        EXPECT_TRUE(replace(oDir.file("out.dwf"), "K1")) << Ostrel::SystemFailureText();
        gLockError = 0;
        EXPECT_EQ(contentOf(oDir.file("out.dwf")), "K1");
        EXPECT_EQ(namesIn(oDir.path()), (std::vector<std::string>{"out.dwf", zStale}));
    }
    // Every partial file taken away before its lock, as a clean-up might: the replace gives
    // up, named, and leaves nothing of its own.
    gOnLock = [](int hFile, int nOperation) {
        if (nOperation != LOCK_EX) return;  // a clean-up's try, not a writer's own lock
        char aPath[PATH_MAX];
        const ssize_t n =
            ::readlink(("/proc/self/fd/" + std::to_string(hFile)).c_str(), aPath, sizeof(aPath) - 1);
        if (n > 0) ::unlink(std::string(aPath, static_cast<std::size_t>(n)).c_str());
    };
    Ostrel::ClearSystemFailure();
    EXPECT_FALSE(replace(oDir.file("out.dwf"), "K2"));
    EXPECT_EQ(Ostrel::LastSystemFailure().nError, EAGAIN);
    EXPECT_EQ(Ostrel::LastSystemFailure().zPath.rfind(oDir.file("out.dwf.~"), 0), 0u)
        << Ostrel::LastSystemFailure().zPath;
    gOnLock = nullptr;
    // With locks back, the dead writer's partial file went first.
    EXPECT_EQ(namesIn(oDir.path()), std::vector<std::string>{"out.dwf"});
    EXPECT_EQ(contentOf(oDir.file("out.dwf")), "K1");
    // The look that checks a partial file after its lock fails once: that file is still
    // there, under its name, and goes before the next name is tried.
    int nFailed = 0;
    gFailLook = [&](const std::string& zName) {
        return zName.rfind("out.dwf.~", 0) == 0 && nFailed++ == 0 ? ENOMEM : 0;
    };
    EXPECT_TRUE(replace(oDir.file("out.dwf"), "K3")) << Ostrel::SystemFailureText();
    gFailLook = nullptr;
    EXPECT_GT(nFailed, 0);
    EXPECT_EQ(namesIn(oDir.path()), std::vector<std::string>{"out.dwf"});
    EXPECT_EQ(contentOf(oDir.file("out.dwf")), "K3");
}

namespace {

struct Kept {
    uid_t nOwner;
    gid_t nGroup;
    mode_t nMode;
};

// Replaces out.dwf made with each owner, group and mode, and checks that they stay.
void expectKept(const testsupport::TempDir& oDir, const std::vector<Kept>& oCases) {
    for (const Kept& c : oCases) {
        SCOPED_TRACE(testing::Message() << c.nOwner << ":" << c.nGroup << " " << std::oct << c.nMode);
        const std::string zOut = oDir.file("out.dwf");
        testsupport::writeFile(zOut, std::string("K0"));
        ASSERT_EQ(::chown(zOut.c_str(), c.nOwner, c.nGroup), 0);
        ASSERT_EQ(::chmod(zOut.c_str(), c.nMode), 0);
        ASSERT_TRUE(replace(zOut, "K1")) << Ostrel::SystemFailureText();
        struct stat oInfo;
        ASSERT_EQ(::stat(zOut.c_str(), &oInfo), 0);
        EXPECT_EQ(contentOf(zOut), "K1");
        EXPECT_EQ(oInfo.st_uid, c.nOwner);
        EXPECT_EQ(oInfo.st_gid, c.nGroup);
        EXPECT_EQ(oInfo.st_mode & 07777, c.nMode);
        EXPECT_EQ(namesIn(oDir.path()), std::vector<std::string>{"out.dwf"});
        ::unlink(zOut.c_str());
    }
}

}  // namespace

TEST_F(ReplacedFile, AReplacedFileKeepsItsGroupAndEveryModeBit) {
    // Any user may set these bits on a file of their own, and give it a group they are in:
    // a second one where the user has one.
    gid_t nOtherGroup = ::getegid();
    std::vector<gid_t> oGroups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    if (!oGroups.empty() && ::getgroups(static_cast<int>(oGroups.size()), oGroups.data()) >= 0) {
        for (gid_t nGroup : oGroups) {
            if (nGroup != ::getegid()) nOtherGroup = nGroup;
        }
    }
    if (::geteuid() == 0) nOtherGroup = 65534;
    const uid_t nMe = ::geteuid();
    expectKept(oDir, {{nMe, nOtherGroup, 02640}, {nMe, ::getegid(), 04750}, {nMe, nOtherGroup, 01666},
                      {nMe, ::getegid(), 0600}, {nMe, nOtherGroup, 06755}});
}

TEST_F(ReplacedFile, AReplacedFileKeepsItsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give the file to another user (uid 65534)";
    expectKept(oDir, {{65534, 65534, 02640}, {65534, 0, 0664}, {65534, 65534, 04755}});
}

TEST_F(ReplacedFile, AReplacedFileKeepsItsAccessListAndExtendedAttributes) {
    if (!testsupport::haveTool("getfacl") || !testsupport::haveTool("setfacl") || !testsupport::haveTool("getfattr") ||
        !testsupport::haveTool("setfattr")) {
        GTEST_SKIP() << "needs getfacl, setfacl, getfattr and setfattr (Debian packages acl and attr)";
    }
    const std::string zOut = oDir.file("out.dwf");
    testsupport::writeFile(zOut, std::string("K0"));
    if (testsupport::run("setfacl -m u:65534:r " + quoted(zOut) + " && setfattr -n user.k -v 1 " + quoted(zOut)) != 0) {
        GTEST_SKIP() << "the temporary folder's file system takes no access lists or user attributes";
    }
    ::unlink(zOut.c_str());
    // Root may check with uid 65534 itself who can read the file, where that user can reach it.
    auto otherReads = [&](const std::string& zFile) {
        return testsupport::run("setpriv --reuid=65534 --regid=65534 --clear-groups cat " + quoted(zFile) +
                                " >/dev/null 2>&1") == 0;
    };
    testsupport::writeFile(oDir.file("open"), std::string("K0"));
    const bool bAsOther = ::geteuid() == 0 && ::chmod(oDir.path().c_str(), 0755) == 0 &&
                          ::chmod(oDir.file("open").c_str(), 0644) == 0 && otherReads(oDir.file("open"));
    ::unlink(oDir.file("open").c_str());
    struct Case {
        const char* zName;
        mode_t nMode;
        std::string zSet;  // setfacl and setfattr arguments before the file
        bool bOtherReads;
    } aCases[] = {
        {"a list that denies a user", 0644, "setfacl -m u:65534:---", false},
        {"a list that grants a user", 0640, "setfacl -m u:65534:r--,g::---", true},
        {"user attributes, and a group's entry the mask cuts", 0660,
         "setfattr -n user.note -v 'kept as it was' " + quoted(zOut) + " && setfattr -n user.empty " + quoted(zOut) +
             " && setfacl -m g:65534:rw,m::r",
         true},
        {"no list", 0600, "true", false},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.zName);
        testsupport::writeFile(zOut, std::string("K0"));
        ASSERT_EQ(::chmod(zOut.c_str(), c.nMode), 0);
        ASSERT_EQ(testsupport::run(c.zSet + " " + quoted(zOut)), 0);
        std::string zListBefore, zAttributesBefore, zListAfter, zAttributesAfter;
        ASSERT_EQ(testsupport::run("getfacl -p " + quoted(zOut), &zListBefore), 0);
        ASSERT_EQ(testsupport::run("getfattr -d -m 'user\\.' " + quoted(zOut), &zAttributesBefore), 0);
        if (bAsOther) {
            EXPECT_EQ(otherReads(zOut), c.bOtherReads);
        }
        const mode_t nMode = modeOf(zOut) & 07777;
        ASSERT_TRUE(replace(zOut, "K1")) << Ostrel::SystemFailureText();
        EXPECT_EQ(contentOf(zOut), "K1");
        ASSERT_EQ(testsupport::run("getfacl -p " + quoted(zOut), &zListAfter), 0);
        ASSERT_EQ(testsupport::run("getfattr -d -m 'user\\.' " + quoted(zOut), &zAttributesAfter), 0);
        EXPECT_EQ(zListAfter, zListBefore);
        EXPECT_EQ(zAttributesAfter, zAttributesBefore);
        EXPECT_EQ(modeOf(zOut) & 07777, nMode);
        if (bAsOther) {
            EXPECT_EQ(otherReads(zOut), c.bOtherReads);
        }
        EXPECT_EQ(namesIn(oDir.path()), std::vector<std::string>{"out.dwf"});
        ::unlink(zOut.c_str());
    }
    // Where the access list cannot be given to the new file the output is not replaced, and
    // the failure names it; a user attribute that cannot be given is dropped.
    testsupport::writeFile(zOut, std::string("K0"));
    ASSERT_EQ(testsupport::run("setfacl -m u:65534:--- " + quoted(zOut) + " && setfattr -n user.note -v n " +
                               quoted(zOut)),
              0);
    gRefusedAttributes = "system.posix_acl_access";
    Ostrel::ClearSystemFailure();
    EXPECT_FALSE(replace(zOut, "K1"));
    EXPECT_EQ(Ostrel::SystemFailureText(),
              "cannot keep the access list and attributes of '" + zOut + "': " + std::strerror(EOPNOTSUPP));
    EXPECT_EQ(contentOf(zOut), "K0");
    EXPECT_EQ(namesIn(oDir.path()), std::vector<std::string>{"out.dwf"});
    gRefusedAttributes = "user.";
    ASSERT_TRUE(replace(zOut, "K1")) << Ostrel::SystemFailureText();
    gRefusedAttributes.clear();
    std::string zList;
    ASSERT_EQ(testsupport::run("getfacl -n -c -p " + quoted(zOut) + " && getfattr -d " + quoted(zOut), &zList), 0);
    EXPECT_NE(zList.find("user:65534:---"), std::string::npos) << zList;
    EXPECT_EQ(zList.find("user.note"), std::string::npos) << zList;
    ::unlink(zOut.c_str());

    // A folder's default list that grants more than a file without a list has: the file
    // replaced keeps having no list, so no one gains access.
    ASSERT_EQ(testsupport::run("setfacl -d -m u:65534:rw " + quoted(oDir.path())), 0);
    testsupport::writeFile(oDir.file("plain"), std::string("K0"));
    ASSERT_EQ(testsupport::run("setfacl -b " + quoted(oDir.file("plain")) + " && chmod 640 " +
                               quoted(oDir.file("plain"))),
              0);
    ASSERT_TRUE(replace(oDir.file("plain"), "K1")) << Ostrel::SystemFailureText();
    zList.clear();
    ASSERT_EQ(testsupport::run("getfacl -c -p " + quoted(oDir.file("plain")), &zList), 0);
    EXPECT_EQ(zList, "user::rw-\ngroup::r--\nother::---\n\n");
    // Who may read is also tried as uid 65534 where the test runs as root; otherwise getfacl
    // alone says it.
    if (bAsOther) {
        EXPECT_FALSE(otherReads(oDir.file("plain")));
    }
}
