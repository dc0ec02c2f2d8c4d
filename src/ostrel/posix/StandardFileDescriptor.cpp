/*
 * Puts a POSIX file descriptor behind the DWFFileDescriptor interface and maps the Windows-style
 * access and creation settings onto open(2) flags. A descriptor either opens its file's path or
 * adopts a handle the caller already opened, and in both cases only open() starts using it. size,
 * read, seek and write throw until open has succeeded. Read and write loop over partial transfers
 * and retry on EINTR. A failed open with write access or a failed write is recorded through
 * RecordSystemFailure before the exception is thrown, so a catcher can report the errno and path.
 */
#include "ostrel/posix/StandardFileDescriptor.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ostrel/Exception.h"
#include "ostrel/posix/SystemFailure.h"

namespace Ostrel {

// Only stores the settings; no file is touched until open().
DWFStandardFileDescriptor::DWFStandardFileDescriptor(const DWFFile& rFile, unsigned int nDesiredAccess,
                                                     unsigned int nShareMode, void* pSecurityAttributes,
                                                     unsigned int nCreationDisposition,
                                                     unsigned int nFlagsAndAttributes)
    : DWFFileDescriptor(rFile),
      _hFile(-1),
      _hGiven(-1),
      _nDesiredAccess(nDesiredAccess),
      _nShareMode(nShareMode),
      _nCreationDisposition(nCreationDisposition),
      _nFlagsAndAttributes(nFlagsAndAttributes),
      _pSecurityAttributes(pSecurityAttributes) {}

// The adopted handle waits in _hGiven. Because open() returns before reading any settings in this
// case, the fixed settings set here are never used to open anything.
DWFStandardFileDescriptor::DWFStandardFileDescriptor(const DWFFile& rFile, int hFile)
    : DWFFileDescriptor(rFile),
      _hFile(-1),
      _hGiven(hFile),
      _nDesiredAccess(eRead | eWrite),
      _nShareMode(0),
      _nCreationDisposition(eOpenExisting),
      _nFlagsAndAttributes(eAttributeNormal),
      _pSecurityAttributes(nullptr) {}

// If open() was never called, the adopted handle is still in _hGiven and is closed here, so
// ownership passes to this object at construction.
DWFStandardFileDescriptor::~DWFStandardFileDescriptor() {
    close();
    if (_hGiven >= 0) {
        ::close(_hGiven);
    }
}

void DWFStandardFileDescriptor::open() {
    // Refusing a second open keeps the first descriptor from being overwritten and leaked.
    if (_hFile >= 0) {
        OSTREL_THROW(DWFIOException, u"File already open", "Ostrel::DWFStandardFileDescriptor::open");
    }
    // Moving the handle and resetting _hGiven to -1 lets the destructor close it exactly once.
    if (_hGiven >= 0) {
        _hFile = _hGiven;
        _hGiven = -1;
        return;
    }
    // O_CLOEXEC keeps the descriptor from leaking into programs started through exec.
    int nFlags = O_CLOEXEC;
    const bool bRead = (_nDesiredAccess & eRead) != 0;
    const bool bWrite = (_nDesiredAccess & eWrite) != 0;
    // For example, eRead|eWrite gives O_RDWR and eWrite alone gives O_WRONLY. With neither bit
    // set, the file opens O_RDONLY.
    nFlags |= (bRead && bWrite) ? O_RDWR : (bWrite ? O_WRONLY : O_RDONLY);
    switch (_nCreationDisposition) {
        // An exclusive create also refuses a symbolic link planted under the name.
        case eCreateNew: nFlags |= O_CREAT | O_EXCL; break;
        // Creates the file if absent and empties it if present.
        case eCreateAlways: nFlags |= O_CREAT | O_TRUNC; break;
        case eOpenAlways: nFlags |= O_CREAT; break;
        case eTruncateExisting: nFlags |= O_TRUNC; break;
        // Unknown dispositions fall back to opening an existing file without creating it.
        case eOpenExisting:
        default: break;
    }
    std::string zPath = _PathBytes(_oFile.name());
    int hFile = -1;
    // An empty path skips the system call and fails as if the file were missing, recorded as
    // ENOENT.
    if (!zPath.empty()) {
        do {
            // Mode 0600 matters only when O_CREAT actually creates the file. EINTR retries the
            // open rather than failing it.
            hFile = ::open(zPath.c_str(), nFlags, 0600);
        } while (hFile < 0 && errno == EINTR);
    }
    if (hFile < 0) {
        // Only opens with write access are recorded, always under the action "create". A failed
        // read-only open throws without touching the record.
        if (bWrite) {
            RecordSystemFailure(zPath, "create", zPath.empty() ? ENOENT : errno);
        }
        OSTREL_THROW(DWFIOException, u"Failed to open file", "Ostrel::DWFStandardFileDescriptor::open");
    }
    _hFile = hFile;
}

void DWFStandardFileDescriptor::close() {
    // Safe to call repeatedly: resetting to -1 makes later calls do nothing.
    if (_hFile >= 0) {
        ::close(_hFile);
        _hFile = -1;
    }
}

size_t DWFStandardFileDescriptor::size() {
    if (_hFile < 0) {
        OSTREL_THROW(DWFIOException, u"No file currently open", "Ostrel::DWFStandardFileDescriptor::size");
    }
    struct stat oStat;
    if (::fstat(_hFile, &oStat) != 0) {
        OSTREL_THROW(DWFIOException, u"Failed to stat file", "Ostrel::DWFStandardFileDescriptor::size");
    }
    // A file of 4294967296 bytes (2^32) throws here, while one of 4294967295 bytes passes.
    if (static_cast<uint64_t>(oStat.st_size) > UINT32_MAX) {
        // Sizes are 32-bit throughout the package format; a wrapped size would corrupt it.
        OSTREL_THROW(DWFOverflowException, u"File size exceeds 32 bits", "Ostrel::DWFStandardFileDescriptor::size");
    }
    return static_cast<size_t>(oStat.st_size);
}

// Keeps reading until nBytesToRead bytes arrive or end of file is reached. A short count therefore
// means end of file, and 0 means the position was already there.
size_t DWFStandardFileDescriptor::read(void* pBuffer, size_t nBytesToRead) {
    if (_hFile < 0) {
        OSTREL_THROW(DWFIOException, u"No file currently open", "Ostrel::DWFStandardFileDescriptor::read");
    }
    unsigned char* pOut = static_cast<unsigned char*>(pBuffer);
    size_t nDone = 0;
    while (nDone < nBytesToRead) {
        ssize_t nRead = ::read(_hFile, pOut + nDone, nBytesToRead - nDone);
        if (nRead < 0) {
            if (errno == EINTR) {
                continue;
            }
            OSTREL_THROW(DWFIOException, u"File read error", "Ostrel::DWFStandardFileDescriptor::read");
        }
        // read(2) returning 0 is end of file; the bytes gathered so far are returned.
        if (nRead == 0) {
            break;
        }
        nDone += static_cast<size_t>(nRead);
    }
    return nDone;
}

off_t DWFStandardFileDescriptor::seek(int eOrigin, off_t nOffset) {
    if (_hFile < 0) {
        OSTREL_THROW(DWFIOException, u"No file currently open", "Ostrel::DWFStandardFileDescriptor::seek");
    }
    // Any other origin returns -1 without calling lseek, matching lseek's own -1 for a failed
    // move.
    if (eOrigin != SEEK_SET && eOrigin != SEEK_CUR && eOrigin != SEEK_END) {
        return -1;
    }
    return ::lseek(_hFile, nOffset, eOrigin);
}

// Loops until every byte is written, so a successful call always returns nBytesToWrite.
size_t DWFStandardFileDescriptor::write(const void* pBuffer, size_t nBytesToWrite) {
    if (_hFile < 0) {
        OSTREL_THROW(DWFIOException, u"No file currently open", "Ostrel::DWFStandardFileDescriptor::write");
    }
    const unsigned char* pIn = static_cast<const unsigned char*>(pBuffer);
    size_t nDone = 0;
    while (nDone < nBytesToWrite) {
        ssize_t nWritten = ::write(_hFile, pIn + nDone, nBytesToWrite - nDone);
        if (nWritten < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Recorded before the throw, with the errno still intact, so a catcher can report it.
            RecordSystemFailure(_PathBytes(_oFile.name()), "write", errno);
            OSTREL_THROW(DWFIOException, u"File write error", "Ostrel::DWFStandardFileDescriptor::write");
        }
        nDone += static_cast<size_t>(nWritten);
    }
    return nDone;
}

// No user-space buffer is kept, so nothing remains to flush.
void DWFStandardFileDescriptor::flush() {}

}  // namespace Ostrel
