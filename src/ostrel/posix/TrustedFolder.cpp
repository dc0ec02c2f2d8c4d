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

}  // namespace

int OpenTrustedFolder(const std::string& zFolder, std::string& zReason) {
    zReason.clear();
    if (zFolder.empty()) {
        zReason = std::strerror(ENOENT);
        return -1;
    }
    // A relative path passes through the current folder and every folder above it.
    std::string zWhole = zFolder;
    if (zWhole[0] != '/') {
        char aCurrent[PATH_MAX];
        if (::getcwd(aCurrent, sizeof(aCurrent)) == nullptr) {
            zReason = std::string("the current folder: ") + std::strerror(errno);
            return -1;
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
    if (oCurrent.get() < 0 || ::fstat(oCurrent.get(), &oInfo) != 0) {
        zReason = systemReason(zCurrent, errno);
        return -1;
    }
    zReason = folderRisk(oInfo, zCurrent);
    if (!zReason.empty()) return -1;
    int nLinks = 0;
    while (!oPending.empty()) {
        const std::string zName = oPending.back();
        oPending.pop_back();
        if (zName == "..") {
            // The kernel's parent of the folder reached (across a mount too).
            oCurrent.reset(::openat(oCurrent.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            zCurrent = parentOf(zCurrent);
            if (oCurrent.get() < 0 || ::fstat(oCurrent.get(), &oInfo) != 0) {
                zReason = systemReason(zCurrent, errno);
                return -1;
            }
            zReason = folderRisk(oInfo, zCurrent);
            if (!zReason.empty()) return -1;
            continue;
        }
        const std::string zPath = joined(zCurrent, zName);
        struct stat oEntry;
        if (::fstatat(oCurrent.get(), zName.c_str(), &oEntry, AT_SYMLINK_NOFOLLOW) != 0) {
            zReason = systemReason(zPath, errno);
            return -1;
        }
        if (stickyAndShared(oInfo.st_mode) && !trustedOwner(oEntry.st_uid)) {
            zReason = "'" + zPath + "' belongs to " + userText(oEntry.st_uid) + " in the sticky folder '" + zCurrent +
                      "', who could remove or replace it";
            return -1;
        }
        if (S_ISLNK(oEntry.st_mode)) {
            if (++nLinks > kMaxLinks) {
                zReason = systemReason(zPath, ELOOP);
                return -1;
            }
            std::vector<char> oTarget(static_cast<std::size_t>(oEntry.st_size > 0 ? oEntry.st_size : 0) + 1);
            const ssize_t nRead = ::readlinkat(oCurrent.get(), zName.c_str(), oTarget.data(), oTarget.size());
            if (nRead <= 0 || static_cast<std::size_t>(nRead) >= oTarget.size()) {
                zReason = nRead < 0    ? systemReason(zPath, errno)
                          : nRead == 0 ? systemReason(zPath, ENOENT)
                                       : "'" + zPath + "' changed while it was checked";
                return -1;
            }
            const std::string zTarget(oTarget.data(), static_cast<std::size_t>(nRead));
            pushNames(zTarget, oPending);
            if (zTarget[0] == '/') {
                oCurrent.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                zCurrent = "/";
                if (oCurrent.get() < 0 || ::fstat(oCurrent.get(), &oInfo) != 0) {
                    zReason = systemReason(zCurrent, errno);
                    return -1;
                }
            }
            continue;
        }
        if (!S_ISDIR(oEntry.st_mode)) {
            zReason = systemReason(zPath, ENOTDIR);
            return -1;
        }
        oCurrent.reset(::openat(oCurrent.get(), zName.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (oCurrent.get() < 0 || ::fstat(oCurrent.get(), &oInfo) != 0) {
            zReason = systemReason(zPath, errno);
            return -1;
        }
        if (!sameFile(oInfo, oEntry)) {
            zReason = "'" + zPath + "' changed while it was checked";
            return -1;
        }
        zCurrent = zPath;
        zReason = folderRisk(oInfo, zCurrent);
        if (!zReason.empty()) return -1;
    }
    // The kernel's own lookup must land where the walk did; no one else can change the
    // path now, so it keeps landing there.
    Descriptor oBound(::open(zFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat oBoundInfo;
    if (oBound.get() < 0 || ::fstat(oBound.get(), &oBoundInfo) != 0) {
        zReason = systemReason(zFolder, errno);
        return -1;
    }
    if (!sameFile(oBoundInfo, oInfo)) {
        zReason = "'" + zFolder + "' changed while it was checked";
        return -1;
    }
    return oBound.release();
}

bool TrustedFolder(const std::string& zFolder, std::string& zReason) {
    const int hFolder = OpenTrustedFolder(zFolder, zReason);
    if (hFolder < 0) return false;
    ::close(hFolder);
    return true;
}

}  // namespace Ostrel
