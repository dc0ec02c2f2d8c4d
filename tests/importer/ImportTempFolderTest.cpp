#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "importer/ImportContext.h"
#include "importer/ImportState.h"
#include "importer/ImportTempFolder.h"
#include "importer/ImportTestSupport.h"
#include "ostrel/Exception.h"
#include "platform/jtk/JtkToolkit.h"
#include "support/TestSupport.h"

namespace {

using importtest::exists;
using importtest::filesIn;

// Every file and folder below a folder with its bytes, as find and cat see them: what a
// victim folder must still hold.
std::string contentOf(const std::string& folder) {
    std::string listing;
    testsupport::run("cd '" + folder + "' && find . -type f -o -type d | sort | while read -r f; do echo \"$f\"; "
                     "[ -f \"$f\" ] && cat \"$f\"; done",
                     &listing);
    return listing;
}

// A folder of root's with files named as the import names its own, and more.
void fillVictim(const std::string& folder) {
    ASSERT_EQ(testsupport::run("cd '" + folder + "' && echo copy > model.jt && echo image > 1.jpg && "
                               "echo own > keep && mkdir sub && echo deeper > sub/inner"),
              0);
}

std::string messageOf(const Ostrel::DWFException& exception) {
    const Ostrel::DWFString text(exception.message());
    char* utf8 = nullptr;
    const std::size_t length = text.getUTF8(&utf8);
    std::string result(utf8 == nullptr ? "" : utf8, length);
    delete[] utf8;
    return result;
}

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

// Another user who may write the temporary folder renames the private folder and puts a
// link to one of root's folders in its place: at the removal of the import's files one by
// one, or as the folder's clean-up begins. Nothing is removed through the link, and the
// folder made is emptied wherever it went.
TEST(ImportTempFolder, AFolderSwappedForALinkLeadsNoRemovalElsewhere) {
    enum Moment { kBeforeTheFilesAreRemoved, kAsTheCleanUpBegins };
    for (Moment moment : {kBeforeTheFilesAreRemoved, kAsTheCleanUpBegins}) {
        SCOPED_TRACE(moment == kBeforeTheFilesAreRemoved ? "before the files are removed" : "as the clean-up begins");
        testsupport::TempDir base, victim;
        importtest::ScopedTmp tmp(base.path());
        fillVictim(victim.path());
        const std::string before = contentOf(victim.path());
        const std::string moved = base.file("moved");
        auto swap = [&](const std::string& folder) {
            ASSERT_EQ(::rename(folder.c_str(), moved.c_str()), 0);
            ASSERT_EQ(::symlink(victim.path().c_str(), folder.c_str()), 0);
        };
        std::string folder;
        {
            CImportTempFolder temp(moment == kAsTheCleanUpBegins ? swap : std::function<void(const std::string&)>());
            const std::string path = temp.Path();
            folder = path.substr(0, path.size() - 1);
            fillVictim(folder);
            if (moment == kBeforeTheFilesAreRemoved) {
                swap(folder);
                temp.RemoveFile(path + "model.jt");
                temp.RemoveFile(path + "1.jpg");
                // Names that are not files of the folder itself are ignored.
                temp.RemoveFile(path + "sub/inner");
                temp.RemoveFile(path + "../" + folder.substr(folder.rfind('/') + 1) + "/keep");
                EXPECT_EQ(filesIn(moved), (std::vector<std::string>{"keep", "sub"}));
            }
        }
        EXPECT_EQ(contentOf(victim.path()), before);
        struct stat info;
        EXPECT_EQ(::lstat(folder.c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link put in its place stays";
        EXPECT_TRUE(filesIn(moved).empty());
    }
}

// A bike whose brake has exact geometry only (so the toolkit writes the tessellated copy
// model.jt into the private folder) and whose wheel has a texture (1.jpg there).
const char* const kBike = R"(jtstandin 1
node bike assembly "Bike" { child frame child wheel child brake }
node frame part "Frame" { shapes strips { prim v 0 0 0 1 0 0 0 1 0 } }
node wheel part "Wheel" { texture { pixels rgb 2 1 ff0000 00ff00 }
  shapes polygons tb=1 { prim v 0 0 0 1 0 0 1 1 0 0 1 0  t 0 0 1 0 1 1 0 1 } }
node brake part "Brake" { exact 1 { shapes strips { prim v 0 0 0 1 0 0 0 1 0 } } }
root bike
)";

// A host that, at one chosen progress report, swaps the import's private folder for a link
// to a victim folder once the copy and the image are in it.
class SwappingHost final : public importtest::ProgressOnlyHost {
public:
    HRESULT put_ImportProgress(LONG) override {
        ++reports;
        if (swapped) return S_OK;
        const std::vector<std::string> names = filesIn(tmp);
        if (names.size() != 1 || names[0].rfind("kestrin_", 0) != 0) return S_OK;
        folder = tmp + "/" + names[0];
        const std::vector<std::string> inside = filesIn(folder);
        auto has = [&](const char* name) { return std::find(inside.begin(), inside.end(), name) != inside.end(); };
        if (!has("model.jt") || !has("1.jpg")) return S_OK;
        ready.push_back(reports);
        if (reports < swapAt) return S_OK;
        swapped = ::rename(folder.c_str(), (tmp + "/../moved").c_str()) == 0 &&
                  ::symlink(victim.c_str(), folder.c_str()) == 0;
        return S_OK;
    }
    int reports = 0, swapAt = 0;
    std::vector<int> ready;  // the reports that came while the copy and the image were there
    bool swapped = false;
    std::string tmp, victim, folder;
};

// The same swap made by the import's host at each progress report in turn: the copy's removal
// after the publish, the images' removal and the folder's clean-up all stay in the folder made.
TEST(ImportTempFolder, AnImportWhosePrivateFolderIsSwappedRemovesNothingElsewhere) {
    ::unsetenv("JTK_STANDIN_FAULTS");
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("model.jt"), std::string(kBike));
    auto import = [&](SwappingHost& host) {
        importtest::ScopedTmp tmp(host.tmp);
        ImportState::BeginImport(&host);
        const HRESULT result = RunImport(importtest::u16(dir.file("model.jt")), importtest::u16(dir.file("out.dwf")));
        ImportState::EndImport();
        return result;
    };
    SwappingHost whole;
    whole.tmp = dir.file("tmp");
    ASSERT_EQ(::mkdir(whole.tmp.c_str(), 0700), 0);
    whole.swapAt = 1 << 30;
    ASSERT_EQ(import(whole), S_OK);
    ASSERT_FALSE(whole.ready.empty()) << "no report came while the copy and the image were in the private folder";
    for (int at : whole.ready) {
        SCOPED_TRACE("swapped at report " + std::to_string(at));
        testsupport::TempDir victim;
        fillVictim(victim.path());
        const std::string before = contentOf(victim.path());
        SwappingHost host;
        host.tmp = dir.file("tmp");
        host.victim = victim.path();
        host.swapAt = at;
        import(host);
        ASSERT_TRUE(host.swapped);
        // Files written through the link after the swap may be there; every file of the
        // victim's own is kept as it was.
        const std::string after = contentOf(victim.path());
        std::size_t line = 0;
        for (std::size_t end; (end = before.find('\n', line)) != std::string::npos; line = end + 1) {
            EXPECT_NE(after.find(before.substr(line, end + 1 - line)), std::string::npos)
                << before.substr(line, end - line) << " is gone";
        }
        EXPECT_NE(after.find("./model.jt\ncopy\n"), std::string::npos) << after;
        EXPECT_NE(after.find("./1.jpg\nimage\n"), std::string::npos) << after;
        EXPECT_TRUE(filesIn(dir.file("moved")).empty()) << "the folder made was emptied";
        testsupport::run("rm -rf '" + dir.file("moved") + "' '" + host.folder + "'");
    }
}

// A temporary folder another user could change is refused before anything is made in it,
// with the folder and the reason; the system's /tmp and a folder only its owner may write
// are taken.
TEST(ImportTempFolder, ATemporaryFolderOthersCouldChangeIsRefused) {
    testsupport::TempDir base;
    ASSERT_EQ(testsupport::run("cd '" + base.path() + "' && mkdir -m 777 open && mkdir -m 700 open/inner && "
                               "mkdir -m 703 others && mkdir -m 755 own"),
              0);
    struct Refused {
        const char* folder;
        const char* atFault;
        const char* mode;
    } refusals[] = {
        {"open", "open", "0777"},
        {"open/inner", "open", "0777"},
        // Others may write it though its group may not.
        {"others", "others", "0703"},
    };
    for (const Refused& refused : refusals) {
        SCOPED_TRACE(refused.folder);
        importtest::ScopedTmp tmp(base.file(refused.folder));
        CImportTempFolder temp;
        try {
            temp.Path();
            ADD_FAILURE() << "taken";
        } catch (const Ostrel::DWFIOException& exception) {
            const std::string message = messageOf(exception);
            EXPECT_NE(message.find("could not be made in " + base.file(refused.folder) + ": the folder '" +
                                   base.file(refused.atFault) + "' may be written by every user (mode " +
                                   refused.mode + ")"),
                      std::string::npos)
                << message;
        }
        EXPECT_FALSE(temp.Made());
    }
    EXPECT_EQ(filesIn(base.file("open")), std::vector<std::string>{"inner"});
    EXPECT_TRUE(filesIn(base.file("open/inner")).empty());
    EXPECT_TRUE(filesIn(base.file("others")).empty());

    std::vector<std::string> taken = {base.file("own")};
    struct stat tmp;
    if (::stat("/tmp", &tmp) == 0 && tmp.st_uid == 0 && (tmp.st_mode & 07777) == 01777) taken.push_back("/tmp");
    for (const std::string& folder : taken) {
        SCOPED_TRACE(folder);
        importtest::ScopedTmp variable(folder);
        std::string made;
        {
            CImportTempFolder temp;
            made = temp.Path();
            EXPECT_EQ(made.rfind(folder + "/kestrin_", 0), 0u) << made;
            struct stat info;
            ASSERT_EQ(::lstat(made.c_str(), &info), 0);
            EXPECT_TRUE(S_ISDIR(info.st_mode));
            EXPECT_EQ(info.st_mode & 07777, 0700u);
            EXPECT_EQ(info.st_uid, ::geteuid());
        }
        EXPECT_FALSE(exists(made));
    }
}

// The folder made must be ours and 0700 before anything is written in it. A umask that takes
// the owner's write (0277) makes it 0500: the import would fail at its first file, or, as
// root, write into a folder it did not mean to make that way; refused before anything is
// written, naming the mode, and the folder removed. A folder that comes out another user's
// (made here with that user's file-system identity, as a file system that maps owners would
// make it) is refused and left to its owner.
TEST(ImportTempFolder, AFolderThatDoesNotComeOutPrivateAndOursIsRefused) {
    testsupport::TempDir base;
    auto refusal = [](const std::string& variable) {
        importtest::ScopedTmp tmp(variable);
        CImportTempFolder temp;
        try {
            temp.Path();
        } catch (const Ostrel::DWFIOException& exception) {
            EXPECT_FALSE(temp.Made());
            return messageOf(exception);
        }
        return std::string("taken");
    };
    {
        SCOPED_TRACE("a umask of 0277");
        ASSERT_EQ(::mkdir(base.file("umask").c_str(), 0700), 0);
        const mode_t saved = ::umask(0277);
        const std::string message = refusal(base.file("umask"));
        ::umask(saved);
        EXPECT_NE(message.find("could not be made in " + base.file("umask") + ": kestrin_"), std::string::npos)
            << message;
        EXPECT_NE(message.find(" was made with mode 0500, not 0700 (the umask?)"), std::string::npos) << message;
        EXPECT_TRUE(filesIn(base.file("umask")).empty());
    }
    if (::geteuid() != 0) {
        std::printf("skipped 'another owner': needs root, to make the folder as another user (setfsuid 65534)\n");
        return;
    }
    SCOPED_TRACE("another owner");
    // That user must reach the temporary folder and make folders in it.
    ASSERT_EQ(::chmod(base.path().c_str(), 0711), 0);
    ASSERT_EQ(::mkdir(base.file("sticky").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(base.file("sticky").c_str(), 01777), 0);
    std::string message;
    testsupport::runOnStack(1 << 20, [&] {
        // Only this thread's file-system identity changes.
        ::setfsuid(65534);
        if (::setfsuid(65534) != 65534) {
            message = "setfsuid failed";
            return;
        }
        message = refusal(base.file("sticky"));
        ::setfsuid(0);
    });
    EXPECT_NE(message.find("could not be made in " + base.file("sticky") + ": the folder made is not private"),
              std::string::npos)
        << message;
    const std::vector<std::string> left = filesIn(base.file("sticky"));
    ASSERT_EQ(left.size(), 1u);
    struct stat info;
    ASSERT_EQ(::stat(base.file("sticky/" + left[0]).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u) << "another user's folder stays theirs";
}

// A tree whose bottom no path can name (2500 levels make 5000 bytes, past PATH_MAX), and
// that a walk recursing per level could not take on a small stack, is removed whole; a link
// at its bottom is removed, not followed.
TEST(ImportTempFolder, ATreeOfAnyDepthIsRemovedWithoutRecursion) {
    testsupport::TempDir base, victim;
    importtest::ScopedTmp tmp(base.path());
    testsupport::writeFile(victim.file("keep"), std::string("own"));
    std::string made;
    testsupport::runOnStack(testsupport::kSmallStack, [&] {
        CImportTempFolder temp;
        made = temp.Path();
        int level = ::open(made.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(level, 0);
        for (int depth = 0; depth < 2500; ++depth) {
            // A few files and folders beside the way down.
            if (depth % 250 == 0) {
                for (int i = 0; i < 20; ++i) {
                    const std::string name = "f" + std::to_string(i);
                    const int file = ::openat(level, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                    ASSERT_GE(file, 0);
                    ::close(file);
                    ASSERT_EQ(::mkdirat(level, ("e" + std::to_string(i)).c_str(), 0700), 0);
                }
            }
            ASSERT_EQ(::mkdirat(level, "d", 0700), 0);
            const int below = ::openat(level, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(level);
            ASSERT_GE(below, 0);
            level = below;
        }
        ASSERT_EQ(::symlinkat(victim.path().c_str(), level, "link"), 0);
        ::close(level);
        temp.Remove();
        EXPECT_FALSE(temp.Made());
    });
    EXPECT_FALSE(exists(made));
    EXPECT_TRUE(filesIn(base.path()).empty());
    EXPECT_EQ(filesIn(victim.path()), std::vector<std::string>{"keep"});
}

}  // namespace
