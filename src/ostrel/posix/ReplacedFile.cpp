#include "ostrel/posix/ReplacedFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "ostrel/posix/RegularFile.h"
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

// The letters of a partial file's name that no one can foretell.
const std::size_t kRandomLetters = 8;

bool isRandomPart(const std::string& zText) {
    if (zText.size() != kRandomLetters) {
        return false;
    }
    for (char c : zText) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

std::string randomPart() {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char aBytes[kRandomLetters];
    std::size_t nGot = 0;
    while (nGot < sizeof(aBytes)) {
        const ssize_t nRead = ::getrandom(aBytes + nGot, sizeof(aBytes) - nGot, 0);
        if (nRead < 0 && errno == EINTR) {
            continue;
        }
        if (nRead <= 0) {
            break;
        }
        nGot += static_cast<std::size_t>(nRead);
    }
    if (nGot < sizeof(aBytes)) {
        // A kernel without getrandom: the clock and a count, mixed.
        static std::atomic<std::uint64_t> nCount(0);
        struct timespec oNow = {};
        ::clock_gettime(CLOCK_REALTIME, &oNow);
        std::uint64_t nMix = (static_cast<std::uint64_t>(oNow.tv_sec) << 30) ^ static_cast<std::uint64_t>(oNow.tv_nsec) ^
                             (++nCount * 0x9E3779B97F4A7C15ull);
        for (unsigned char& rByte : aBytes) {
            nMix ^= nMix >> 29;
            nMix *= 0xBF58476D1CE4E5B9ull;
            rByte = static_cast<unsigned char>(nMix >> 56);
        }
    }
    std::string zPart;
    for (unsigned char nByte : aBytes) {
        zPart += kLetters[nByte % (sizeof(kLetters) - 1)];
    }
    return zPart;
}

// ".~PID.RANDOM.tmp": the process id says whose it is, the random part keeps others from
// making the name first. Writers before had ".~PID.tmp"; their files are cleaned up too.
std::string partialSuffix() {
    return ".~" + std::to_string(static_cast<long>(::getpid())) + "." + randomPart() + ".tmp";
}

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

// True when zEntry is the name of a partial file of zName, of any process, old or new form:
// NAME.~PID.RANDOM.tmp or NAME.~PID.tmp, NAME cut as the suffix needs.
bool isPartialOf(const std::string& zEntry, const std::string& zName, std::size_t nMax) {
    if (zEntry.size() < 4 || zEntry.compare(zEntry.size() - 4, 4, ".tmp") != 0) {
        return false;
    }
    std::string zRest = zEntry.substr(0, zEntry.size() - 4);
    const std::size_t nDot = zRest.rfind('.');
    if (nDot != std::string::npos && isRandomPart(zRest.substr(nDot + 1))) {
        zRest.resize(nDot);
    }
    const std::size_t nMark = zRest.rfind(".~");
    if (nMark == std::string::npos) {
        return false;
    }
    const std::string zDigits = zRest.substr(nMark + 2);
    if (zDigits.empty() || zDigits.size() > 9 || zDigits.find_first_not_of("0123456789") != std::string::npos ||
        zDigits[0] == '0') {
        return false;
    }
    return zEntry.substr(0, nMark) == fitName(zName, zEntry.size() - nMark, nMax);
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
        if (isPartialOf(zEntry, zName, nMax)) {
            oNames.push_back(zEntry);
        }
    }
    ::closedir(pFolder);
    return oNames;
}

// Removes zName of hFolder while it still holds the open file hFile.
void removeHeld(int hFolder, const std::string& zName, int hFile) {
    struct stat oOpened, oNamed;
    if (::fstat(hFile, &oOpened) == 0 && ::fstatat(hFolder, zName.c_str(), &oNamed, AT_SYMLINK_NOFOLLOW) == 0 &&
        sameFile(oOpened, oNamed)) {
        ::unlinkat(hFolder, zName.c_str(), 0);
    }
}

// The kernel's own name of an open file ("" where /proc is not there).
std::string kernelName(int hFile) {
    char aName[PATH_MAX];
    const std::string zLink = "/proc/self/fd/" + std::to_string(hFile);
    const ssize_t nName = ::readlink(zLink.c_str(), aName, sizeof(aName));
    if (nName <= 0 || nName >= static_cast<ssize_t>(sizeof(aName)) || aName[0] != '/') {
        return std::string();
    }
    return std::string(aName, static_cast<std::size_t>(nName));
}

// Reads a value whose size is asked first (an extended attribute, the list of their names):
// one that grows between the two calls is asked again. 0, or the failed call's errno.
int readGrowing(const std::function<ssize_t(void*, std::size_t)>& fRead, std::string& rValue) {
    for (int nTry = 0;; ++nTry) {
        const ssize_t nSize = fRead(nullptr, 0);
        if (nSize < 0) {
            return errno;
        }
        std::vector<char> aValue(static_cast<std::size_t>(nSize));
        const ssize_t nGot = nSize > 0 ? fRead(aValue.data(), aValue.size()) : 0;
        if (nGot >= 0) {
            rValue.assign(aValue.data(), static_cast<std::size_t>(nGot));
            return 0;
        }
        if (errno != ERANGE || nTry == 8) {
            return errno;
        }
    }
}

// The extended attributes of a file, read through /proc/self/fd of its O_PATH descriptor (no
// name is looked up again), else through a read-only open of its name in hFolder that
// follows no link. 0, or the reason they cannot be read.
int readAttributes(int hTarget, int hFolder, const std::string& zName,
                   std::vector<std::pair<std::string, std::string>>& rAttributes) {
    const std::string zProc = "/proc/self/fd/" + std::to_string(hTarget);
    int hRead = -1;
    struct stat oProc;
    if (::stat(zProc.c_str(), &oProc) != 0) {
        hRead = ::openat(hFolder, zName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat oTarget, oOpened;
        if (hRead < 0) {
            return errno;
        }
        if (::fstat(hTarget, &oTarget) != 0 || ::fstat(hRead, &oOpened) != 0 || !sameFile(oTarget, oOpened)) {
            ::close(hRead);
            return EAGAIN;
        }
    }
    auto list = [&](char* pNames, std::size_t nSize) {
        return hRead >= 0 ? ::flistxattr(hRead, pNames, nSize) : ::listxattr(zProc.c_str(), pNames, nSize);
    };
    auto get = [&](const char* zAttribute, void* pValue, std::size_t nSize) {
        return hRead >= 0 ? ::fgetxattr(hRead, zAttribute, pValue, nSize)
                          : ::getxattr(zProc.c_str(), zAttribute, pValue, nSize);
    };
    std::string zNames;
    int nError = readGrowing([&](void* pValue, std::size_t nSize) { return list(static_cast<char*>(pValue), nSize); },
                             zNames);
    if (nError == ENOTSUP) {
        nError = 0;
        zNames.clear();
    }
    // The names stand one after another, each ended by a zero byte.
    for (std::size_t nAt = 0; nError == 0 && nAt < zNames.size();) {
        const std::string zAttribute(zNames.c_str() + nAt);
        nAt += zAttribute.size() + 1;
        std::string zValue;
        const int nGot = readGrowing(
            [&](void* pValue, std::size_t nSize) { return get(zAttribute.c_str(), pValue, nSize); }, zValue);
        if (nGot == ENODATA) {
            continue;  // removed meanwhile
        }
        nError = nGot;
        if (nError == 0) {
            rAttributes.emplace_back(zAttribute, zValue);
        }
    }
    if (hRead >= 0) {
        ::close(hRead);
    }
    return nError;
}

// What becomes of an extended attribute of a replaced file on the file that replaces it.
enum class Carry {
    kMust,      // it decides who may use the file: carried, or the replace is refused
    kMay,       // it grants nothing: carried where the file system takes it
    kNever,     // it belongs to the earlier bytes (file capabilities, integrity hashes)
};

Carry carryOf(const std::string& zAttribute) {
    if (zAttribute == "system.posix_acl_access" || zAttribute == "system.nfs4_acl" ||
        zAttribute == "security.selinux" || zAttribute.compare(0, 16, "security.SMACK64") == 0) {
        return Carry::kMust;
    }
    if (zAttribute.compare(0, 5, "user.") == 0 || zAttribute.compare(0, 8, "trusted.") == 0) {
        return Carry::kMay;
    }
    return Carry::kNever;
}

// A time after which every file made so far was born, and which the coarse real-time clock
// (the one the kernel stamps new files with) has reached, so that a file made from now on is
// born at or after it. The fine clock is read first: a file's stamp may be finer than the
// coarse clock, which lags the true time by up to a tick, but never later than the true
// time. False where the clocks cannot be read or the coarse one does not catch up.
bool nextClockTick(struct timespec& rTick) {
    if (::clock_gettime(CLOCK_REALTIME, &rTick) != 0) {
        return false;
    }
    for (int nWait = 0; nWait < 2000; ++nWait) {
        struct timespec oCoarse;
        if (::clock_gettime(CLOCK_REALTIME_COARSE, &oCoarse) != 0) {
            return false;
        }
        if (oCoarse.tv_sec > rTick.tv_sec || (oCoarse.tv_sec == rTick.tv_sec && oCoarse.tv_nsec >= rTick.tv_nsec)) {
            return true;
        }
        const struct timespec oPause = {0, 500000};
        ::nanosleep(&oPause, nullptr);
    }
    return false;
}

// 1 when the open file hFile was born at or after rTick, 0 when before it, -1 when the file
// system keeps no birth times.
int bornSince(int hFile, const struct timespec& rTick) {
    struct statx oInfo;
    if (::statx(hFile, "", AT_EMPTY_PATH, STATX_BTIME, &oInfo) != 0 || (oInfo.stx_mask & STATX_BTIME) == 0) {
        return -1;
    }
    if (oInfo.stx_btime.tv_sec != rTick.tv_sec) {
        return oInfo.stx_btime.tv_sec > rTick.tv_sec ? 1 : 0;
    }
    return static_cast<long>(oInfo.stx_btime.tv_nsec) >= rTick.tv_nsec ? 1 : 0;
}

const char kAccessList[] = "system.posix_acl_access";
const char kDefaultList[] = "system.posix_acl_default";

// The folder's default access list in the kernel's form ("" when it has none, or its file
// system keeps none), read through /proc/self/fd of its O_PATH descriptor (a folder that may
// be written but not read still answers), else through a read-only open. 0, or the reason.
int readDefaultList(int hFolder, std::string& rList) {
    rList.clear();
    const std::string zProc = "/proc/self/fd/" + std::to_string(hFolder);
    int hRead = -1;
    struct stat oProc;
    if (::stat(zProc.c_str(), &oProc) != 0) {
        hRead = ::openat(hFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (hRead < 0) {
            return errno;
        }
    }
    int nError = readGrowing(
        [&](void* pValue, std::size_t nSize) {
            return hRead >= 0 ? ::fgetxattr(hRead, kDefaultList, pValue, nSize)
                              : ::getxattr(zProc.c_str(), kDefaultList, pValue, nSize);
        },
        rList);
    if (nError == ENODATA || nError == ENOTSUP) {
        nError = 0;
        rList.clear();
    }
    if (hRead >= 0) {
        ::close(hRead);
    }
    return nError;
}

// The access list a file made with nMode gets from its folder's default list zDefault, as the
// kernel makes it, and the mode that goes with it. The list is the kernel's form: the version
// 2, then entries of a tag, permission bits and an id, little-endian. The owner's and others'
// entries are masked by the mode, and the mask entry (the group's where there is none); the
// named users' and groups' entries stay, held in by the mask. The list is empty where the
// mode says it all. False when zDefault is not such a list.
bool listForNewFile(const std::string& zDefault, mode_t nMode, std::string& rAccess, mode_t& rMode) {
    const std::size_t nSize = zDefault.size();
    auto word = [&](std::size_t nAt) {
        return static_cast<unsigned>(static_cast<unsigned char>(zDefault[nAt])) |
               static_cast<unsigned>(static_cast<unsigned char>(zDefault[nAt + 1])) << 8;
    };
    if (nSize < 4 || (nSize - 4) % 8 != 0 || word(0) != 2 || word(2) != 0) {
        return false;
    }
    std::string zList = zDefault;
    auto mask = [&](std::size_t nAt, unsigned nAllowed) {
        const unsigned nPermissions = word(nAt + 2) & nAllowed;
        zList[nAt + 2] = static_cast<char>(nPermissions);
        zList[nAt + 3] = 0;
        return nPermissions;
    };
    const std::size_t kNone = 0;
    std::size_t nOwner = kNone, nGroup = kNone, nMask = kNone, nOthers = kNone;
    bool bNamed = false;
    for (std::size_t nAt = 4; nAt < nSize; nAt += 8) {
        switch (word(nAt)) {
            case 0x01: nOwner = nAt; break;   // the owner
            case 0x02: case 0x08: bNamed = true; break;  // a named user or group
            case 0x04: nGroup = nAt; break;   // the owning group
            case 0x10: nMask = nAt; break;    // the mask
            case 0x20: nOthers = nAt; break;  // others
            default: return false;
        }
    }
    if (nOwner == kNone || nGroup == kNone || nOthers == kNone) {
        return false;
    }
    const unsigned nOwnerBits = mask(nOwner, (nMode >> 6) & 7);
    const unsigned nGroupBits = mask(nMask != kNone ? nMask : nGroup, (nMode >> 3) & 7);
    const unsigned nOthersBits = mask(nOthers, nMode & 7);
    rMode = static_cast<mode_t>(nOwnerBits << 6 | nGroupBits << 3 | nOthersBits);
    rAccess = bNamed || nMask != kNone ? zList : std::string();
    return true;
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
    // know where the file it bound is, and taken only when they hold that same file.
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
        if (::lstat(zNamed.c_str(), &oNamed) == 0 && sameFile(oNamed, oTarget.oInfo)) {
            oTarget.zPath = zNamed;
        }
        return oTarget;
    }
    if (errno != ENOENT) {
        oTarget.nError = errno;
        return oTarget;
    }
    struct stat oNamed;
    if (::lstat(zPath.c_str(), &oNamed) != 0) {
        if (errno != ENOENT) {
            oTarget.nError = errno;
            return oTarget;
        }
        // Nothing there: the new file goes at the path's own name.
        oTarget.zPath = zPath;
        return oTarget;
    }
    if (!S_ISLNK(oNamed.st_mode)) {
        // Something appeared meanwhile: look again.
        oTarget.nError = EAGAIN;
        return oTarget;
    }
    // A link the kernel follows to a name where nothing is yet. The name is read only to say
    // where the file is expected; the write lets the kernel make it through the path.
    oTarget.bThroughLink = true;
    oTarget.zPath = followNames(zPath);
    return oTarget;
}

int WriteRefusal(const std::string& zPath, const DWFWriteTarget& rTarget, std::string& rReason,
                 const DWFKeptFile* pKept) {
    rReason.clear();
    if (!rTarget.bExists) {
        return 0;
    }
    const struct stat& rFound = rTarget.oInfo;
    if (pKept != nullptr && rFound.st_dev == pKept->nDevice && rFound.st_ino == pKept->nInode) {
        rReason = "'" + zPath + "' is the input file '" + pKept->zName + "'; it is not replaced";
        return EPERM;
    }
    if (!S_ISREG(rFound.st_mode)) {
        if (!rTarget.zPath.empty() && rTarget.zPath != zPath) {
            rReason = "cannot write '" + zPath + "': it links to '" + rTarget.zPath + "', which is " +
                      FileKind(rFound.st_mode);
        } else {
            rReason = "cannot write '" + zPath + "': it is " + FileKind(rFound.st_mode);
        }
        return EPERM;
    }
    if (rTarget.zPath.empty()) {
        rReason = "cannot write '" + zPath + "': no name leads to the file it reaches";
        return EPERM;
    }
    // The new file is moved over the old one, which would replace a read-only file without a
    // word: refused, as cp would.
    if ((rFound.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(rTarget.zPath.c_str(), W_OK) != 0) {
        rReason = "'" + zPath + "' is read-only; it is not replaced";
        return EACCES;
    }
    return 0;
}

DWFReplacedFile::DWFReplacedFile(const std::string& zTarget, const char* zSignature, mode_t nNewMode)
    : _zTarget(zTarget),
      _zSignature(zSignature),
      _nNewMode(nNewMode),
      _hFolder(-1),
      _hFile(-1),
      _hTarget(-1),
      _hPlaceholder(-1),
      _bPlaceholderMade(false) {}

DWFReplacedFile::~DWFReplacedFile() { abandon(); }

// Opens the folder of zPath and checks that its name there holds rFile, which the kernel bound.
// 0, EAGAIN when it does not (the names changed), or the reason the folder cannot be opened.
int DWFReplacedFile::_openFolderHolding(const std::string& zPath, const struct stat& rFile) {
    const std::string zFolder = folderPart(zPath);
    const int hFolder = ::open(zFolder.empty() ? "." : zFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (hFolder < 0) {
        return errno;
    }
    const std::string zName = zPath.substr(zFolder.size());
    struct stat oNamed;
    if (::fstatat(hFolder, zName.c_str(), &oNamed, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(oNamed, rFile)) {
        ::close(hFolder);
        return EAGAIN;
    }
    _hFolder = hFolder;
    _zName = zName;
    _oTarget.zPath = zPath;
    return 0;
}

// Finds the target and opens its folder: 0, EAGAIN to look again, or the reason to refuse.
// rTickFirst: a link to a name where nothing is was met, and the clock's tick is to be taken
// before this look-up (set here when one is met without it: look again).
int DWFReplacedFile::_findTarget(bool& rTickFirst) {
    // The clock's reading waits for the coarse clock's next tick (milliseconds): taken before
    // the look-up, so that nothing that waits stands between the look-up and the open through
    // the link, while which the link's owner could point it at a FIFO or a device.
    struct timespec oTick = {};
    const bool bTicked = rTickFirst && nextClockTick(oTick);
    _oTarget = FindWriteTarget(_zTarget);
    if (_oTarget.nError != 0) {
        return _oTarget.nError;
    }
    if (_oTarget.bExists) {
        // Decided on what the kernel bound: the name may have been pointed elsewhere (at a
        // device, say) since anyone checked it. A file no name leads to is refused here too.
        const int nRefused = WriteRefusal(_zTarget, _oTarget, _zRefusal, _bKept ? &_oKept : nullptr);
        if (nRefused != 0) {
            return nRefused;
        }
        // Only that very file is replaced: its name in its folder must still hold it.
        const int nError = _openFolderHolding(_oTarget.zPath, _oTarget.oInfo);
        if (nError != 0) {
            return nError;
        }
        // The file as bound, for its extended attributes at the commit.
        _hTarget = ::openat(_hFolder, _zName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat oOpened;
        if (_hTarget < 0 || ::fstat(_hTarget, &oOpened) != 0 || !sameFile(oOpened, _oTarget.oInfo)) {
            return EAGAIN;
        }
        return 0;
    }
    if (!_oTarget.bThroughLink) {
        const std::string zFolder = folderPart(_zTarget);
        _hFolder = ::open(zFolder.empty() ? "." : zFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (_hFolder < 0) {
            return errno;
        }
        _zName = _zTarget.substr(zFolder.size());
        struct stat oNamed;
        if (::fstatat(_hFolder, _zName.c_str(), &oNamed, AT_SYMLINK_NOFOLLOW) == 0) {
            return EAGAIN;
        }
        return 0;
    }
    // The kernel makes the file through the link, by its own rules (fs.protected_symlinks
    // among them: EACCES for a link it refuses); everything after works from that file.
    // O_NONBLOCK: a FIFO that appeared meanwhile must not hold the write up. The open cannot
    // say whether it made the file or found one: the link's owner may re-point it at an
    // existing empty file of this user's just before. The file's birth time tells: one made
    // by this open is born at or after the tick taken before the look-up, which every earlier
    // file was born before. Met without that tick, the name is looked up again after it.
    if (!rTickFirst) {
        rTickFirst = true;
        return EAGAIN;
    }
    const int hMade = ::open(_zTarget.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (hMade < 0) {
        return errno;
    }
    struct stat oMade;
    const int nBorn = bTicked ? bornSince(hMade, oTick) : -1;
    if (::fstat(hMade, &oMade) != 0 || !S_ISREG(oMade.st_mode) || oMade.st_size != 0 ||
        oMade.st_uid != ::geteuid() || nBorn == 0) {
        // A file that was there or appeared meanwhile, not the one made here: look again, and
        // the kernel binds it as an existing file.
        ::close(hMade);
        return EAGAIN;
    }
    // Where the file system keeps no birth times, the file is written as a new one but never
    // removed: it may have been another's.
    _hPlaceholder = hMade;
    _bPlaceholderMade = nBorn > 0;
    // Its name, from the kernel or from the links as they read now, taken only where the
    // folder holds the very file made.
    for (const std::string& zNamed : {kernelName(hMade), followNames(_zTarget)}) {
        if (!zNamed.empty() && _openFolderHolding(zNamed, oMade) == 0) {
            return 0;
        }
    }
    // Made, but no name leads to it any more.
    ::close(_hPlaceholder);
    _hPlaceholder = -1;
    _bPlaceholderMade = false;
    return ENOENT;
}

// Makes the partial file beside the target under a new name each try, and locks it. 0, or
// the reason it cannot be made; nothing made stays behind on a failure.
int DWFReplacedFile::_makePartial() {
    const std::string zFolder = folderPart(_oTarget.zPath);
    const std::size_t nMax = longestName(zFolder);
    int nError = EEXIST;
    for (int nTry = 0; nTry < 100; ++nTry) {
        const std::string zSuffix = partialSuffix();
        const std::string zName = fitName(_zName, zSuffix.size(), nMax) + zSuffix;
        _zPartial = zFolder + zName;
        const int hFile = ::openat(_hFolder, zName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (hFile < 0) {
            nError = errno;
            if (nError == EEXIST) {
                continue;  // someone made the name first: another one
            }
            return nError;
        }
        // Where the file system keeps no locks (ENOLCK, EOPNOTSUPP, ...) the write goes on
        // without one: no clean-up can take the lock either, so none removes the file.
        int nLocked;
        do {
            nLocked = ::flock(hFile, LOCK_EX);
        } while (nLocked != 0 && errno == EINTR);
        (void)nLocked;
        struct stat oMade, oNow;
        if (::fstat(hFile, &oMade) == 0 && ::fstatat(_hFolder, zName.c_str(), &oNow, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(oMade, oNow)) {
            _hFile = hFile;
            _zPartialName = zName;
            return 0;
        }
        // A clean-up took it for a dead writer's between its making and the lock: another.
        nError = EAGAIN;
        removeHeld(_hFolder, zName, hFile);
        ::close(hFile);
    }
    return nError;
}

bool DWFReplacedFile::create() {
    abandon();
    int nError = EAGAIN;
    bool bTickFirst = false;
    for (int nLook = 0; nLook < 8 && nError == EAGAIN; ++nLook) {
        abandon();
        _zRefusal.clear();
        nError = _findTarget(bTickFirst);
    }
    if (nError != 0) {
        abandon();
        if (!_zRefusal.empty()) {
            RecordSystemRefusal(_zTarget, _zRefusal, nError);
        } else {
            RecordSystemFailure(_zTarget, "create", nError);
        }
        errno = nError;
        return false;
    }
    for (const std::string& zStale : partialNames(_hFolder, _zName, longestName(folderPart(_oTarget.zPath)))) {
        removeIfStale(_hFolder, zStale, _zSignature);
    }
    nError = _makePartial();
    if (nError != 0) {
        const std::string zPartial = _zPartial;
        abandon();
        RecordSystemFailure(zPartial, "create", nError);
        errno = nError;
        return false;
    }
    return true;
}

// Gives the partial file the replaced file's access list and extended attributes: 0, or
// the reason one that decides access cannot be carried over.
int DWFReplacedFile::_carryAttributes() {
    std::vector<std::pair<std::string, std::string>> oAttributes;
    int nError = readAttributes(_hTarget, _hFolder, _zName, oAttributes);
    if (nError != 0) {
        return nError;
    }
    // An access list the partial file took from its folder's default list is not the file's.
    bool bListed = false;
    for (const auto& rAttribute : oAttributes) {
        bListed = bListed || rAttribute.first == "system.posix_acl_access";
    }
    if (!bListed && ::fremovexattr(_hFile, "system.posix_acl_access") != 0 && errno != ENODATA &&
        errno != ENOTSUP) {
        return errno;
    }
    for (const auto& rAttribute : oAttributes) {
        const Carry eCarry = carryOf(rAttribute.first);
        if (eCarry == Carry::kNever) {
            continue;
        }
        if (::fsetxattr(_hFile, rAttribute.first.c_str(), rAttribute.second.data(), rAttribute.second.size(), 0) != 0 &&
            eCarry == Carry::kMust) {
            return errno;
        }
    }
    return 0;
}

// Gives the new partial file, made 0600, what the kernel gives any file made in its folder
// with the new file's mode (0666, as `>` and cp make one): with a default access list, that list masked by the
// mode and no umask (the partial file's list was masked by 0600 instead); without one, the
// umask's mode. 0 and the mode, or the reason.
int DWFReplacedFile::_giveFolderAccess(mode_t& rMode) {
    std::string zDefault;
    const int nError = readDefaultList(_hFolder, zDefault);
    if (nError != 0) {
        return nError;
    }
    if (zDefault.empty()) {
        rMode = _nNewMode & 0777 & ~currentUmask();
        return 0;
    }
    std::string zAccess;
    if (!listForNewFile(zDefault, _nNewMode & 0777, zAccess, rMode)) {
        return EINVAL;
    }
    if (zAccess.empty()) {
        return ::fremovexattr(_hFile, kAccessList) != 0 && errno != ENODATA && errno != ENOTSUP ? errno : 0;
    }
    return ::fsetxattr(_hFile, kAccessList, zAccess.data(), zAccess.size(), 0) != 0 ? errno : 0;
}

DWFMadeFile DWFReplacedFile::partialFile() const {
    DWFMadeFile oMade;
    struct stat oInfo;
    if (_hFile >= 0 && !_zPartialName.empty() && ::fstat(_hFile, &oInfo) == 0) {
        oMade = {_zPartial, oInfo.st_dev, oInfo.st_ino};
    }
    return oMade;
}

DWFMadeFile DWFReplacedFile::placeholder() const {
    DWFMadeFile oMade;
    struct stat oInfo;
    if (_hPlaceholder >= 0 && _bPlaceholderMade && ::fstat(_hPlaceholder, &oInfo) == 0) {
        oMade = {_oTarget.zPath, oInfo.st_dev, oInfo.st_ino};
    }
    return oMade;
}

bool DWFReplacedFile::commit() {
    if (_hFile < 0) {
        errno = EBADF;
        return false;
    }
    mode_t nMode = 0;
    if (!_oTarget.bExists) {
        const int nError = _giveFolderAccess(nMode);
        if (nError != 0) {
            RecordSystemFailure(_oTarget.zPath, "give the folder's default access list to", nError);
            errno = nError;
            return false;
        }
    } else {
        // The owner where this process may give it (root always), else the group where it
        // may; a change of owner clears the set-id bits, so the mode comes after.
        if (::fchown(_hFile, _oTarget.oInfo.st_uid, _oTarget.oInfo.st_gid) != 0) {
            const int nIgnored = ::fchown(_hFile, static_cast<uid_t>(-1), _oTarget.oInfo.st_gid);
            (void)nIgnored;
        }
        nMode = _oTarget.oInfo.st_mode & 07777;
        // The access list sets the owner's, group's and others' bits as the file has them;
        // the mode after it puts the set-id and sticky bits back.
        const int nError = _carryAttributes();
        if (nError != 0) {
            RecordSystemFailure(_oTarget.zPath, "keep the access list and attributes of", nError);
            errno = nError;
            return false;
        }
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
    // The file the kernel made through a link is replaced now.
    if (_hPlaceholder >= 0) {
        ::close(_hPlaceholder);
        _hPlaceholder = -1;
        _bPlaceholderMade = false;
    }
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
        if (!_zPartialName.empty()) {
            removeHeld(_hFolder, _zPartialName, _hFile);
        }
        ::close(_hFile);
        _hFile = -1;
    }
    _zPartialName.clear();
    if (_hPlaceholder >= 0) {
        // Never left behind, and removed only while it is the empty file made here.
        struct stat oMade;
        if (_bPlaceholderMade && _hFolder >= 0 && ::fstat(_hPlaceholder, &oMade) == 0 && oMade.st_size == 0) {
            removeHeld(_hFolder, _zName, _hPlaceholder);
        }
        ::close(_hPlaceholder);
        _hPlaceholder = -1;
        _bPlaceholderMade = false;
    }
    if (_hTarget >= 0) {
        ::close(_hTarget);
        _hTarget = -1;
    }
    if (_hFolder >= 0) {
        ::close(_hFolder);
        _hFolder = -1;
    }
}

}  // namespace Ostrel
