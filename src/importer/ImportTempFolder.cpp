#include "importer/ImportTempFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "importer/ImportState.h"
#include "ostrel/Exception.h"
#include "ostrel/String.h"
#include "ostrel/posix/TrustedFolder.h"

namespace {

// The user's temporary folder: TMP, else TMPDIR, else /tmp, without trailing '/'.
std::string UserTempFolder() {
    const char* folder = std::getenv("TMP");
    if (folder == nullptr || *folder == '\0') folder = std::getenv("TMPDIR");
    if (folder == nullptr || *folder == '\0') folder = "/tmp";
    std::string path(folder);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

[[noreturn]] void Refuse(const std::string& folder, const std::string& why) {
    // The message names the folder and the reason, for the import log.
    const std::string reason = "the import's temporary folder could not be made in " + folder + ": " + why;
    const Ostrel::DWFString message(reason.c_str());
    OSTREL_THROW(Ostrel::DWFIOException, static_cast<const Ostrel::DWFWChar*>(message), "CImportTempFolder::Path");
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// "kestrin_" and six random letters or digits, as mkdtemp would choose.
std::string RandomName() {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (errno != EINTR) {
            // Clashes are retried; any value will do.
            for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(std::rand());
            break;
        }
    }
    std::string name = "kestrin_";
    for (unsigned char byte : bytes) name += letters[byte % (sizeof letters - 1)];
    return name;
}

// A folder on the way down, for the way back up.
struct Level {
    std::string name;  // its name in its parent
    dev_t parentDevice;
    ino_t parentInode;
};

// Empties the folder open as top, working from descriptors only: nothing below it is
// reached through a path, a link is removed and never followed, and a folder that is not
// where it was when entered is left. The walk keeps the names of the folders it is in on a
// list of its own (not the call stack) and one descriptor at a time, so a tree of any depth
// is removed.
void EmptyFolder(int top) {
    int current = ::fcntl(top, F_DUPFD_CLOEXEC, 0);
    if (current < 0) return;
    std::vector<Level> levels;
    // Folders that could not be removed; they are not entered again.
    std::set<std::pair<dev_t, ino_t>> kept;
    for (;;) {
        struct stat here;
        if (::fstat(current, &here) != 0) break;
        const int listed = ::fcntl(current, F_DUPFD_CLOEXEC, 0);
        DIR* listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
        if (listing == nullptr) {
            if (listed >= 0) ::close(listed);
            break;
        }
        bool entered = false;
        while (struct dirent* entry = ::readdir(listing)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
            struct stat info;
            if (::fstatat(current, name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (!S_ISDIR(info.st_mode)) {
                ::unlinkat(current, name, 0);
                continue;
            }
            if (kept.count({info.st_dev, info.st_ino}) != 0) continue;
            if (::unlinkat(current, name, AT_REMOVEDIR) == 0) continue;
            const int below = ::openat(current, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (below < 0) {
                kept.insert({info.st_dev, info.st_ino});
                continue;
            }
            struct stat opened;
            if (::fstat(below, &opened) != 0 || !SameFile(opened, info)) {
                ::close(below);
                kept.insert({info.st_dev, info.st_ino});
                continue;
            }
            levels.push_back(Level{name, here.st_dev, here.st_ino});
            ::close(current);
            current = below;
            entered = true;
            break;
        }
        ::closedir(listing);
        if (entered) continue;
        // This folder is as empty as it can be made: back up to its parent and remove it.
        if (levels.empty()) break;
        const Level level = levels.back();
        levels.pop_back();
        const int above = ::openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat parent, named;
        if (above < 0 || ::fstat(above, &parent) != 0 || parent.st_dev != level.parentDevice ||
            parent.st_ino != level.parentInode) {
            // Moved while it was emptied: the way back is not the way down.
            if (above >= 0) ::close(above);
            break;
        }
        if (::fstatat(above, level.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(named, here) ||
            ::unlinkat(above, level.name.c_str(), AT_REMOVEDIR) != 0) {
            kept.insert({here.st_dev, here.st_ino});
        }
        ::close(current);
        current = above;
    }
    ::close(current);
}

}  // namespace

CImportTempFolder::CImportTempFolder(std::function<void(const std::string&)> beforeCleanUp)
    : _beforeCleanUp(std::move(beforeCleanUp)) {}

CImportTempFolder::~CImportTempFolder() { Remove(); }

const std::string& CImportTempFolder::Path() {
    if (!_path.empty()) return _path;
    const std::string temporary = UserTempFolder();
    std::string why;
    // Every later use of the folder by path (the toolkit's, the model stream's, a host's
    // clean-up) relies on this check; the folder's own handling relies on the descriptors.
    const int parent = Ostrel::OpenTrustedFolder(temporary, why);
    if (parent < 0) {
        // The system's reason about the folder itself needs no second mention of it.
        const std::string itself = "'" + temporary + "': ";
        Refuse(temporary, why.rfind(itself, 0) == 0 ? why.substr(itself.size()) : why);
    }
    std::string name;
    for (int attempt = 0;; ++attempt) {
        name = RandomName();
        if (::mkdirat(parent, name.c_str(), 0700) == 0) break;
        if (errno != EEXIST || attempt == 99) {
            const int error = errno;
            ::close(parent);
            Refuse(temporary, std::strerror(error));
        }
    }
    // Ours only if it is the folder just made, owned by us, and no one else may enter it
    // (the umask could have taken owner bits; a set-group-id parent passes its bit on, which
    // gives no one access).
    const int folder = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    if (folder < 0 || ::fstat(folder, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 0777) != 0700) {
        const int error = errno;
        std::string reason = folder < 0 ? std::strerror(error) : "the folder made is not private";
        if (folder >= 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
            reason = name + " was made with mode " + mode + ", not 0700 (the umask?)";
            struct stat named;
            if (::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(named, info)) {
                ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
            }
        }
        if (folder >= 0) ::close(folder);
        ::close(parent);
        Refuse(temporary, reason);
    }
    _parent = parent;
    _folder = folder;
    _name = name;
    const std::string made = (temporary == "/" ? std::string() : temporary) + "/" + name;
    _path = made + "/";
    ImportLog::Scratch(made);
    return _path;
}

void CImportTempFolder::RemoveFile(const std::string& path) noexcept {
    if (_folder < 0 || path.size() <= _path.size() || path.compare(0, _path.size(), _path) != 0) return;
    const char* name = path.c_str() + _path.size();
    if (std::strchr(name, '/') != nullptr || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return;
    ::unlinkat(_folder, name, 0);
}

void CImportTempFolder::Remove() noexcept {
    if (_path.empty()) return;
    if (_beforeCleanUp) {
        try {
            _beforeCleanUp(_path.substr(0, _path.size() - 1));
        } catch (...) {
        }
    }
    EmptyFolder(_folder);
    // The name goes only while it still holds the folder made: another folder or a link
    // put in its place stays.
    struct stat made, named;
    if (::fstat(_folder, &made) == 0 && ::fstatat(_parent, _name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(made, named)) {
        ::unlinkat(_parent, _name.c_str(), AT_REMOVEDIR);
    }
    ::close(_folder);
    ::close(_parent);
    _folder = _parent = -1;
    _name.clear();
    _path.clear();
}
