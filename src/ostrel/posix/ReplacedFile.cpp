#include "ostrel/posix/ReplacedFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ostrel/posix/SystemFailure.h"

namespace Ostrel {

namespace {

// The kernel's own bound on links followed in one lookup.
const int kMaxLinks = 40;

bool sameFile(const struct stat& rA, const struct stat& rB) {
    return rA.st_dev == rB.st_dev && rA.st_ino == rB.st_ino;
}

// The folder part of a path ("" for a bare name, else ending in '/').
std::string folderPart(const std::string& zPath) {
    const std::size_t nSlash = zPath.find_last_of('/');
    return nSlash == std::string::npos ? std::string() : zPath.substr(0, nSlash + 1);
}

// The name a chain of symbolic links from zPath ends at, read link by link. Only a name:
// whether the kernel follows the links is decided by its own open.
std::string followNames(std::string zPath) {
    for (int nHop = 0; nHop < kMaxLinks; ++nHop) {
        struct stat oInfo;
        if (::lstat(zPath.c_str(), &oInfo) != 0 || !S_ISLNK(oInfo.st_mode)) {
            return zPath;
        }
        char aLink[PATH_MAX];
        const ssize_t nLink = ::readlink(zPath.c_str(), aLink, sizeof(aLink));
        if (nLink <= 0 || nLink >= static_cast<ssize_t>(sizeof(aLink))) {
            return zPath;
        }
        std::string zNext(aLink, static_cast<std::size_t>(nLink));
        if (zNext[0] != '/') {
            zNext = folderPart(zPath) + zNext;
        }
        zPath = zNext;
    }
    return zPath;
}

std::size_t longestName(const std::string& zFolder) {
    const long nMax = ::pathconf(zFolder.empty() ? "." : zFolder.c_str(), _PC_NAME_MAX);
    return nMax > 0 ? static_cast<std::size_t>(nMax) : static_cast<std::size_t>(NAME_MAX);
}

std::string partialSuffix(long nProcess) { return ".~" + std::to_string(nProcess) + ".tmp"; }

// zName cut so that it and nSuffix bytes fit in nMax, never inside a UTF-8 sequence.
std::string fitName(const std::string& zName, std::size_t nSuffix, std::size_t nMax) {
    if (zName.size() + nSuffix <= nMax) {
        return zName;
    }
    std::size_t nCut = nMax > nSuffix ? nMax - nSuffix : 0;
    while (nCut > 0 && (static_cast<unsigned char>(zName[nCut]) & 0xC0) == 0x80) {
        --nCut;
    }
    return zName.substr(0, nCut);
}

// True when the first bytes of the open file h are a prefix of zSignature or hold it whole.
bool beginsAs(int hFile, const char* zSignature) {
    const std::size_t nSignature = std::strlen(zSignature);
    std::vector<char> aBytes(nSignature);
    std::size_t nGot = 0;
    while (nGot < nSignature) {
        const ssize_t nRead = ::pread(hFile, aBytes.data() + nGot, nSignature - nGot, static_cast<off_t>(nGot));
        if (nRead < 0 && errno == EINTR) {
            continue;
        }
        if (nRead < 0) {
            return false;
        }
        if (nRead == 0) {
            break;
        }
        nGot += static_cast<std::size_t>(nRead);
    }
    for (std::size_t n = 0; n < nGot; ++n) {
        const bool bDigit = aBytes[n] >= '0' && aBytes[n] <= '9';
        if (zSignature[n] == '#' ? !bDigit : aBytes[n] != zSignature[n]) {
            return false;
        }
    }
    return true;
}

// Removes the partial file zName of hFolder when its writer is gone: a regular file on which
// no lock is held, empty or beginning as zSignature. The lock is taken before the file is
// looked at and held while it is removed, and only the file looked at goes: a writer locks its
// partial file as soon as it has made it and checks that its name still holds it, so a live
// write is never removed, and another user swapping names in the folder cannot make this
// remove anything but a name.
void removeIfStale(int hFolder, const std::string& zName, const char* zSignature) {
    const int hFile = ::openat(hFolder, zName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (hFile < 0) {
        return;
    }
    struct stat oOpened, oNamed;
    if (::fstat(hFile, &oOpened) == 0 && S_ISREG(oOpened.st_mode) && ::flock(hFile, LOCK_EX | LOCK_NB) == 0 &&
        beginsAs(hFile, zSignature) && ::fstatat(hFolder, zName.c_str(), &oNamed, AT_SYMLINK_NOFOLLOW) == 0 &&
        sameFile(oOpened, oNamed)) {
        ::unlinkat(hFolder, zName.c_str(), 0);
    }
    ::close(hFile);
}

// The names in hFolder that partial files of zName would have for any process id.
std::vector<std::string> partialNames(int hFolder, const std::string& zName, std::size_t nMax) {
    std::vector<std::string> oNames;
    const int hList = ::openat(hFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (hList < 0) {
        return oNames;
    }
    DIR* pFolder = ::fdopendir(hList);
    if (pFolder == nullptr) {
        ::close(hList);
        return oNames;
    }
    while (const struct dirent* pEntry = ::readdir(pFolder)) {
        const std::string zEntry(pEntry->d_name);
        const std::size_t nMark = zEntry.rfind(".~");
        if (nMark == std::string::npos || zEntry.size() < nMark + 7 ||
            zEntry.compare(zEntry.size() - 4, 4, ".tmp") != 0) {
            continue;
        }
        const std::string zDigits = zEntry.substr(nMark + 2, zEntry.size() - nMark - 6);
        if (zDigits.empty() || zDigits.size() > 9 || zDigits.find_first_not_of("0123456789") != std::string::npos ||
            zDigits[0] == '0') {
            continue;
        }
        const long nProcess = std::strtol(zDigits.c_str(), nullptr, 10);
        if (zEntry.substr(0, nMark) == fitName(zName, partialSuffix(nProcess).size(), nMax)) {
            oNames.push_back(zEntry);
        }
    }
    ::closedir(pFolder);
    return oNames;
}

mode_t currentUmask() {
    // The status file says it without changing it; elsewhere it is set and put back.
    if (std::FILE* pStatus = std::fopen("/proc/self/status", "re")) {
        char aLine[256];
        unsigned int nMask = 0;
        bool bFound = false;
        while (!bFound && std::fgets(aLine, sizeof(aLine), pStatus) != nullptr) {
            bFound = std::sscanf(aLine, "Umask: %o", &nMask) == 1;
        }
        std::fclose(pStatus);
        if (bFound) {
            return static_cast<mode_t>(nMask);
        }
    }
    const mode_t nMask = ::umask(022);
    ::umask(nMask);
    return nMask;
}

}  // namespace

DWFWriteTarget FindWriteTarget(const std::string& zPath) {
    DWFWriteTarget oTarget;
    if (zPath.empty()) {
        oTarget.nError = ENOENT;
        return oTarget;
    }
    // The kernel's open decides whether the links are followed; the names are read only to
    // know where the file is.
    const int hPath = ::open(zPath.c_str(), O_PATH | O_CLOEXEC);
    if (hPath >= 0) {
        oTarget.bExists = ::fstat(hPath, &oTarget.oInfo) == 0;
        const int nError = errno;
        ::close(hPath);
        if (!oTarget.bExists) {
            oTarget.nError = nError;
            return oTarget;
        }
        const std::string zNamed = followNames(zPath);
        struct stat oNamed;
        if (::stat(zNamed.c_str(), &oNamed) == 0 && sameFile(oNamed, oTarget.oInfo)) {
            oTarget.zPath = zNamed;
        }
        return oTarget;
    }
    if (errno != ENOENT) {
        oTarget.nError = errno;
        return oTarget;
    }
    // Nothing there, or a link the kernel follows to a name where nothing is yet (as a
    // shell's redirection makes the file there).
    const std::string zNamed = followNames(zPath);
    struct stat oNamed;
    if (::lstat(zNamed.c_str(), &oNamed) == 0) {
        // Something appeared meanwhile: look again on the next write.
        oTarget.nError = EAGAIN;
        return oTarget;
    }
    oTarget.zPath = zNamed;
    return oTarget;
}

std::string PartialFilePath(const std::string& zTarget) {
    const DWFWriteTarget oTarget = FindWriteTarget(zTarget);
    const std::string zReal = oTarget.zPath.empty() ? zTarget : oTarget.zPath;
    const std::string zFolder = folderPart(zReal);
    const std::string zSuffix = partialSuffix(static_cast<long>(::getpid()));
    return zFolder + fitName(zReal.substr(zFolder.size()), zSuffix.size(), longestName(zFolder)) + zSuffix;
}

DWFReplacedFile::DWFReplacedFile(const std::string& zTarget, const char* zSignature)
    : _zTarget(zTarget), _zSignature(zSignature), _hFolder(-1), _hFile(-1) {}

DWFReplacedFile::~DWFReplacedFile() { abandon(); }

bool DWFReplacedFile::create() {
    _oTarget = FindWriteTarget(_zTarget);
    int nError = _oTarget.nError;
    if (nError == 0 && _oTarget.zPath.empty()) {
        // The kernel reaches a file that no name leads to: nothing could be put in its place.
        nError = ENOENT;
    }
    if (nError != 0) {
        RecordSystemFailure(_zTarget, "create", nError);
        errno = nError;
        return false;
    }
    const std::string zFolder = folderPart(_oTarget.zPath);
    _zName = _oTarget.zPath.substr(zFolder.size());
    const std::string zSuffix = partialSuffix(static_cast<long>(::getpid()));
    _zPartialName = fitName(_zName, zSuffix.size(), longestName(zFolder)) + zSuffix;
    _zPartial = zFolder + _zPartialName;
    // Every later step works in this folder as opened now, whatever its path names later.
    _hFolder = ::open(zFolder.empty() ? "." : zFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (_hFolder < 0) {
        nError = errno;
        RecordSystemFailure(_zPartial, "create", nError);
        errno = nError;
        return false;
    }
    struct stat oNamed;
    const bool bNamed = ::fstatat(_hFolder, _zName.c_str(), &oNamed, AT_SYMLINK_NOFOLLOW) == 0;
    if (bNamed != _oTarget.bExists || (bNamed && !sameFile(oNamed, _oTarget.oInfo))) {
        // The names changed while they were followed.
        RecordSystemFailure(_zTarget, "create", EAGAIN);
        errno = EAGAIN;
        return false;
    }
    for (const std::string& zStale : partialNames(_hFolder, _zName, longestName(zFolder))) {
        removeIfStale(_hFolder, zStale, _zSignature);
    }
    nError = EEXIST;
    for (int nTry = 0; nTry < 4; ++nTry) {
        const int hFile = ::openat(_hFolder, _zPartialName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                   0600);
        if (hFile < 0) {
            nError = errno;
            if (nError != EEXIST) {
                break;
            }
            // Under this process's id: left by a writer that had the id before, here or in
            // another process-id namespace; it goes only when that writer is gone.
            removeIfStale(_hFolder, _zPartialName, _zSignature);
            continue;
        }
        int nLocked;
        do {
            nLocked = ::flock(hFile, LOCK_EX);
        } while (nLocked != 0 && errno == EINTR);
        struct stat oMade, oNow;
        if (nLocked == 0 && ::fstat(hFile, &oMade) == 0 &&
            ::fstatat(_hFolder, _zPartialName.c_str(), &oNow, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(oMade, oNow)) {
            _hFile = hFile;
            return true;
        }
        // A clean-up took it for a dead writer's between its making and the lock: make it anew.
        nError = nLocked != 0 ? errno : EAGAIN;
        ::close(hFile);
    }
    RecordSystemFailure(_zPartial, "create", nError);
    errno = nError;
    return false;
}

bool DWFReplacedFile::commit() {
    if (_hFile < 0) {
        errno = EBADF;
        return false;
    }
    mode_t nMode = 0666 & ~currentUmask();
    if (_oTarget.bExists) {
        // The owner where this process may give it (root always), else the group where it
        // may; a change of owner clears the set-id bits, so the mode comes after.
        if (::fchown(_hFile, _oTarget.oInfo.st_uid, _oTarget.oInfo.st_gid) != 0) {
            const int nIgnored = ::fchown(_hFile, static_cast<uid_t>(-1), _oTarget.oInfo.st_gid);
            (void)nIgnored;
        }
        nMode = _oTarget.oInfo.st_mode & 07777;
    }
    struct stat oWritten, oNamed;
    if (::fchmod(_hFile, nMode) != 0 || ::fstat(_hFile, &oWritten) != 0) {
        const int nError = errno;
        RecordSystemFailure(_zPartial, "replace", nError);
        errno = nError;
        return false;
    }
    // The partial file's name must still hold the written file: a name swapped in the
    // folder would otherwise be moved into the target's place.
    if (::fstatat(_hFolder, _zPartialName.c_str(), &oNamed, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(oNamed, oWritten)) {
        RecordSystemFailure(_zPartial, "replace", ENOENT);
        errno = ENOENT;
        return false;
    }
    if (::renameat(_hFolder, _zPartialName.c_str(), _hFolder, _zName.c_str()) != 0) {
        const int nError = errno;
        RecordSystemFailure(_oTarget.zPath, "replace", nError);
        errno = nError;
        return false;
    }
    _zPartialName.clear();
    // What was moved must be what was written.
    const bool bPlaced = ::fstatat(_hFolder, _zName.c_str(), &oNamed, AT_SYMLINK_NOFOLLOW) == 0 &&
                         sameFile(oNamed, oWritten);
    abandon();
    if (!bPlaced) {
        RecordSystemFailure(_oTarget.zPath, "replace", ENOENT);
        errno = ENOENT;
    }
    return bPlaced;
}

void DWFReplacedFile::abandon() noexcept {
    if (_hFile >= 0) {
        struct stat oWritten, oNamed;
        if (!_zPartialName.empty() && ::fstat(_hFile, &oWritten) == 0 &&
            ::fstatat(_hFolder, _zPartialName.c_str(), &oNamed, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(oNamed, oWritten)) {
            ::unlinkat(_hFolder, _zPartialName.c_str(), 0);
        }
        ::close(_hFile);
        _hFile = -1;
    }
    if (_hFolder >= 0) {
        ::close(_hFolder);
        _hFolder = -1;
    }
}

}  // namespace Ostrel
