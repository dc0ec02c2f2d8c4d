#include "ostrel/posix/TrustedFolder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace Ostrel {

namespace {

// The kernel's own bound on links followed in one lookup.
const int kMaxLinks = 40;

// A descriptor closed when it goes out of scope or is replaced.
class Descriptor {
public:
    explicit Descriptor(int hFile = -1) : _hFile(hFile) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return _hFile; }
    void reset(int hFile = -1) {
        if (_hFile >= 0) ::close(_hFile);
        _hFile = hFile;
    }
    int release() {
        const int hFile = _hFile;
        _hFile = -1;
        return hFile;
    }

private:
    int _hFile;
};

bool trustedOwner(uid_t nOwner) { return nOwner == 0 || nOwner == ::geteuid(); }

bool sameFile(const struct stat& rA, const struct stat& rB) {
    return rA.st_dev == rB.st_dev && rA.st_ino == rB.st_ino;
}

// Others than the owner may write it (the group bits hold an ACL's mask), and it is not sticky.
bool openToOthers(mode_t nMode) { return (nMode & S_ISVTX) == 0 && (nMode & (S_IWGRP | S_IWOTH)) != 0; }

// Others may add entries, but only an entry's owner (and the folder's) may rename or remove it.
bool stickyAndShared(mode_t nMode) { return (nMode & S_ISVTX) != 0 && (nMode & (S_IWGRP | S_IWOTH)) != 0; }

std::string userText(uid_t nUser) {
    std::string zText = "uid " + std::to_string(nUser);
    struct passwd oEntry;
    struct passwd* pFound = nullptr;
    char aBuffer[1024];
    if (::getpwuid_r(nUser, &oEntry, aBuffer, sizeof(aBuffer), &pFound) == 0 && pFound != nullptr) {
        zText += std::string(" (") + pFound->pw_name + ")";
    }
    return zText;
}

std::string modeText(mode_t nMode) {
    char aText[8];
    std::snprintf(aText, sizeof(aText), "%04o", static_cast<unsigned>(nMode & 07777));
    return aText;
}

// Why someone else could rename or replace what is in the folder; empty when no one can.
std::string folderRisk(const struct stat& rInfo, const std::string& zName) {
    if (!trustedOwner(rInfo.st_uid)) {
        return "the folder '" + zName + "' belongs to " + userText(rInfo.st_uid) +
               ", who could rename or replace what is in it";
    }
    if (openToOthers(rInfo.st_mode)) {
        const char* zWho = (rInfo.st_mode & S_IWOTH) != 0 ? "every user" : "its group or users its ACL names";
        return "the folder '" + zName + "' may be written by " + zWho + " (mode " + modeText(rInfo.st_mode) +
               ") and is not sticky, so they could rename or replace what is in it";
    }
    return std::string();
}

std::string joined(const std::string& zFolder, const std::string& zName) {
    return zFolder == "/" ? "/" + zName : zFolder + "/" + zName;
}

std::string parentOf(const std::string& zFolder) {
    const std::size_t nSlash = zFolder.find_last_of('/');
    return nSlash == 0 || nSlash == std::string::npos ? std::string("/") : zFolder.substr(0, nSlash);
}

// Why another user could remove or replace the entry of a sticky folder others may write.
std::string entryRisk(const struct stat& rFolder, const struct stat& rEntry, const std::string& zPath,
                      const std::string& zFolder) {
    if (!stickyAndShared(rFolder.st_mode) || trustedOwner(rEntry.st_uid)) return std::string();
    return "'" + zPath + "' belongs to " + userText(rEntry.st_uid) + " in the sticky folder '" + zFolder +
           "', who could remove or replace it";
}

// Puts the names of zPath on the stack of names still to walk, the first on top.
void pushNames(const std::string& zPath, std::vector<std::string>& rPending) {
    std::size_t nEnd = zPath.size();
    while (nEnd > 0) {
        const std::size_t nSlash = zPath.find_last_of('/', nEnd - 1);
        const std::size_t nStart = nSlash == std::string::npos ? 0 : nSlash + 1;
        const std::string zName = zPath.substr(nStart, nEnd - nStart);
        if (!zName.empty() && zName != ".") rPending.push_back(zName);
        if (nSlash == std::string::npos) break;
        nEnd = nSlash;
    }
}

std::string systemReason(const std::string& zPath, int nError) {
    return "'" + zPath + "': " + std::strerror(nError);
}

// A refusal: the reason kept, errno set (EPERM for a risk, EAGAIN for a change seen while
// checking, else the system's error).
int failed(std::string& zReason, const std::string& zText, int nError) {
    zReason = zText;
    errno = nError;
    return -1;
}

int systemFailure(std::string& zReason, const std::string& zPath) {
    const int nError = errno;
    return failed(zReason, systemReason(zPath, nError), nError);
}

// Reads the link zName of hFolder (zPath in messages), rEntry being its status: 0, or -1
// after failed() (EAGAIN when it changed meanwhile, ENOENT for an empty link).
int readLink(int hFolder, const std::string& zName, const struct stat& rEntry, const std::string& zPath,
             std::string& zTarget, std::string& zReason) {
    std::vector<char> oTarget(static_cast<std::size_t>(rEntry.st_size > 0 ? rEntry.st_size : 0) + 1);
    const ssize_t nRead = ::readlinkat(hFolder, zName.c_str(), oTarget.data(), oTarget.size());
    if (nRead < 0) return systemFailure(zReason, zPath);
    if (nRead == 0) return failed(zReason, systemReason(zPath, ENOENT), ENOENT);
    if (static_cast<std::size_t>(nRead) >= oTarget.size()) {
        return failed(zReason, "'" + zPath + "' changed while it was checked", EAGAIN);
    }
    zTarget.assign(oTarget.data(), static_cast<std::size_t>(nRead));
    return 0;
}

}  // namespace

int OpenTrustedFolder(const std::string& zFolder, std::string& zReason) {
    zReason.clear();
    if (zFolder.empty()) return failed(zReason, std::strerror(ENOENT), ENOENT);
    // A relative path passes through the current folder and every folder above it.
    std::string zWhole = zFolder;
    if (zWhole[0] != '/') {
        char aCurrent[PATH_MAX];
        if (::getcwd(aCurrent, sizeof(aCurrent)) == nullptr) {
            const int nError = errno;
            return failed(zReason, std::string("the current folder: ") + std::strerror(nError), nError);
        }
        zWhole = std::string(aCurrent) + "/" + zFolder;
    }
    // The walk goes name by name from '/', reading links as the kernel reads them; each
    // step is made relative to the folder reached, never by a path, and on an explicit stack
    // of the names left.
    std::vector<std::string> oPending;
    pushNames(zWhole, oPending);
    Descriptor oCurrent(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string zCurrent = "/";
    struct stat oInfo;
    if (oCurrent.get() < 0 || ::fstat(oCurrent.get(), &oInfo) != 0) return systemFailure(zReason, zCurrent);
    std::string zRisk = folderRisk(oInfo, zCurrent);
    if (!zRisk.empty()) return failed(zReason, zRisk, EPERM);
    int nLinks = 0;
    while (!oPending.empty()) {
        const std::string zName = oPending.back();
        oPending.pop_back();
        if (zName == "..") {
            // The kernel's parent of the folder reached (across a mount too).
            oCurrent.reset(::openat(oCurrent.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            zCurrent = parentOf(zCurrent);
            if (oCurrent.get() < 0 || ::fstat(oCurrent.get(), &oInfo) != 0) return systemFailure(zReason, zCurrent);
            zRisk = folderRisk(oInfo, zCurrent);
            if (!zRisk.empty()) return failed(zReason, zRisk, EPERM);
            continue;
        }
        const std::string zPath = joined(zCurrent, zName);
        struct stat oEntry;
        if (::fstatat(oCurrent.get(), zName.c_str(), &oEntry, AT_SYMLINK_NOFOLLOW) != 0) {
            return systemFailure(zReason, zPath);
        }
        zRisk = entryRisk(oInfo, oEntry, zPath, zCurrent);
        if (!zRisk.empty()) return failed(zReason, zRisk, EPERM);
        if (S_ISLNK(oEntry.st_mode)) {
            if (++nLinks > kMaxLinks) return failed(zReason, systemReason(zPath, ELOOP), ELOOP);
            std::string zTarget;
            if (readLink(oCurrent.get(), zName, oEntry, zPath, zTarget, zReason) != 0) return -1;
            pushNames(zTarget, oPending);
            if (zTarget[0] == '/') {
                oCurrent.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                zCurrent = "/";
                if (oCurrent.get() < 0 || ::fstat(oCurrent.get(), &oInfo) != 0) {
                    return systemFailure(zReason, zCurrent);
                }
            }
            continue;
        }
        if (!S_ISDIR(oEntry.st_mode)) return failed(zReason, systemReason(zPath, ENOTDIR), ENOTDIR);
        oCurrent.reset(::openat(oCurrent.get(), zName.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (oCurrent.get() < 0 || ::fstat(oCurrent.get(), &oInfo) != 0) return systemFailure(zReason, zPath);
        if (!sameFile(oInfo, oEntry)) return failed(zReason, "'" + zPath + "' changed while it was checked", EAGAIN);
        zCurrent = zPath;
        zRisk = folderRisk(oInfo, zCurrent);
        if (!zRisk.empty()) return failed(zReason, zRisk, EPERM);
    }
    // The kernel's own lookup must land where the walk did; no one else can change the
    // path now, so it keeps landing there.
    Descriptor oBound(::open(zFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat oBoundInfo;
    if (oBound.get() < 0 || ::fstat(oBound.get(), &oBoundInfo) != 0) return systemFailure(zReason, zFolder);
    if (!sameFile(oBoundInfo, oInfo)) return failed(zReason, "'" + zFolder + "' changed while it was checked", EAGAIN);
    return oBound.release();
}

int OpenTrustedFolderOf(const std::string& zPath, std::string& zFolder, std::string& zName, std::string& zReason) {
    zReason.clear();
    std::string zNext = zPath;
    for (int nLinks = 0;; ++nLinks) {
        if (nLinks > kMaxLinks) return failed(zReason, systemReason(zPath, ELOOP), ELOOP);
        const std::size_t nSlash = zNext.find_last_of('/');
        const std::string zHolder =
            nSlash == std::string::npos ? std::string(".") : nSlash == 0 ? std::string("/") : zNext.substr(0, nSlash);
        const std::string zLast = nSlash == std::string::npos ? zNext : zNext.substr(nSlash + 1);
        if (zLast.empty() || zLast == "." || zLast == "..") {
            const int nError = zNext.empty() ? ENOENT : EISDIR;
            return failed(zReason, systemReason(zNext, nError), nError);
        }
        Descriptor oFolder(OpenTrustedFolder(zHolder, zReason));
        if (oFolder.get() < 0) return -1;
        struct stat oInfo, oEntry;
        if (::fstat(oFolder.get(), &oInfo) != 0) return systemFailure(zReason, zHolder);
        const std::string zWhere = joined(zHolder, zLast);
        if (::fstatat(oFolder.get(), zLast.c_str(), &oEntry, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return systemFailure(zReason, zWhere);
        } else if (S_ISLNK(oEntry.st_mode)) {
            // A link at the end is followed as the kernel would, through folders walked the same way.
            const std::string zRisk = entryRisk(oInfo, oEntry, zWhere, zHolder);
            if (!zRisk.empty()) return failed(zReason, zRisk, EPERM);
            std::string zTarget;
            if (readLink(oFolder.get(), zLast, oEntry, zWhere, zTarget, zReason) != 0) return -1;
            zNext = zTarget[0] == '/' ? zTarget : joined(zHolder, zTarget);
            continue;
        }
        // The file itself, or nothing yet at its name.
        zFolder = zHolder;
        zName = zLast;
        return oFolder.release();
    }
}

bool TrustedFolder(const std::string& zFolder, std::string& zReason) {
    const int hFolder = OpenTrustedFolder(zFolder, zReason);
    if (hFolder < 0) return false;
    ::close(hFolder);
    return true;
}

}  // namespace Ostrel
