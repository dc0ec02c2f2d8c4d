/*
 * Opens a named file for reading with one look-up of its name, then reads it within bounds.
 * OpenRegularFile holds the name's file by an O_PATH descriptor, checks that it is regular,
 * reopens it through /proc/self/fd, and compares device and inode, so the descriptor handed back
 * is the file that was checked. The read helpers retry interrupted reads; ReadToEnd and ReadSized
 * use ReadFully for the bytes and ReadsMore to tell whether anything lies past their limit.
 */
#include "ostrel/posix/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Ostrel {

DWFRegularFile OpenRegularFile(const std::string& zPath) {
    DWFRegularFile oFile;
    const int hFound = ::open(zPath.c_str(), O_PATH | O_CLOEXEC);
    if (hFound < 0) {
        oFile.zReason = std::strerror(errno);
        return oFile;
    }
    // Closes the O_PATH descriptor on every return below, success included; the caller gets the
    // second descriptor, not this one.
    struct Closer {
        int hFile;
        ~Closer() { ::close(hFile); }
    } oCloser{hFound};
    if (::fstat(hFound, &oFile.oInfo) != 0) {
        oFile.zReason = std::strerror(errno);
        return oFile;
    }
    if (!S_ISREG(oFile.oInfo.st_mode)) {
        oFile.bNotRegular = true;
        oFile.zReason = "it is not a regular file";
        return oFile;
    }
    // Opened again through the descriptor: the kernel reaches the file it holds, and the
    // read permission is checked on that file.
    const std::string zHeld = "/proc/self/fd/" + std::to_string(hFound);
    const int hFile = ::open(zHeld.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (hFile < 0) {
        // Without /proc the file cannot be reached through its descriptor.
        oFile.zReason = errno == ENOENT ? "it cannot be opened through " + zHeld + " (is /proc mounted?)"
                                        : std::string(std::strerror(errno));
        return oFile;
    }
    struct stat oOpened {};
    if (::fstat(hFile, &oOpened) != 0) {
        oFile.zReason = std::strerror(errno);
        ::close(hFile);
        return oFile;
    }
    // Device and inode must match what the first fstat saw; a mismatch closes the new descriptor
    // instead of returning it.
    if (oOpened.st_dev != oFile.oInfo.st_dev || oOpened.st_ino != oFile.oInfo.st_ino) {
        ::close(hFile);
        oFile.zReason = "the file changed while it was opened";
        return oFile;
    }
    // On success oInfo describes hFile itself rather than the O_PATH look-up.
    oFile.oInfo = oOpened;
    oFile.hFile = hFile;
    return oFile;
}

int ReadFully(int hFile, void* pBuffer, std::size_t nBytes, std::size_t& rGot) {
    rGot = 0;
    while (rGot < nBytes) {
        const ssize_t nGot = ::read(hFile, static_cast<char*>(pBuffer) + rGot, nBytes - rGot);
        if (nGot < 0 && errno == EINTR) {
            continue;
        }
        if (nGot < 0) {
            return errno;
        }
        if (nGot == 0) {
            break;
        }
        rGot += static_cast<std::size_t>(nGot);
    }
    return 0;
}

// The probe's bytes are consumed and dropped, so the file position moves past them; callers probe
// only once their limit is reached.
int ReadsMore(int hFile, bool& rMore) {
    char aProbe[64];
    for (;;) {
        const ssize_t nGot = ::read(hFile, aProbe, sizeof(aProbe));
        if (nGot < 0 && errno == EINTR) {
            continue;
        }
        if (nGot < 0) {
            return errno;
        }
        rMore = nGot > 0;
        return 0;
    }
}

// rBytes is appended to, not cleared, and bytes already in it count toward nMaxBytes. With
// nMaxBytes 10000 and an empty rBytes, blocks of 4096, 4096 and 1808 are read, then the probe.
int ReadToEnd(int hFile, std::size_t nMaxBytes, std::string& rBytes) {
    char aBlock[4096];
    for (;;) {
        const std::size_t nRoom = nMaxBytes > rBytes.size() ? nMaxBytes - rBytes.size() : 0;
        if (nRoom == 0) {
            bool bMore = false;
            const int nError = ReadsMore(hFile, bMore);
            // A probe error wins; otherwise EFBIG when a byte followed, else 0.
            return nError != 0 ? nError : bMore ? EFBIG : 0;
        }
        std::size_t nGot = 0;
        const int nError = ReadFully(hFile, aBlock, std::min(sizeof(aBlock), nRoom), nGot);
        rBytes.append(aBlock, nGot);
        if (nError != 0) {
            return nError;
        }
        if (nGot == 0) {
            return 0;
        }
    }
}

int ReadSized(int hFile, std::size_t nSize, std::string& rBytes) {
    rBytes.clear();
    std::size_t nGot = 0;
    // With nSize 0 nothing is read and the probe decides: a kernel file reporting size 0 that
    // gives bytes yields EFBIG.
    rBytes.resize(nSize);
    int nError = ReadFully(hFile, &rBytes[0], nSize, nGot);
    // Trimmed to what arrived, so rBytes holds only real bytes on error or short read.
    rBytes.resize(nGot);
    if (nError != 0) {
        return nError;
    }
    if (nGot < nSize) {
        return ENODATA;
    }
    bool bMore = false;
    nError = ReadsMore(hFile, bMore);
    return nError != 0 ? nError : bMore ? EFBIG : 0;
}

const char* FileKind(mode_t nMode) {
    if (S_ISDIR(nMode)) return "a folder";
    if (S_ISCHR(nMode)) return "a character device";
    if (S_ISBLK(nMode)) return "a block device";
    if (S_ISFIFO(nMode)) return "a FIFO (named pipe)";
    if (S_ISSOCK(nMode)) return "a socket";
    return "not a regular file";
}

}  // namespace Ostrel
