/*
 * Opens a file lazily with a C library mode text and passes reads, writes, seeks and flushes
 * straight to the C stream. Every operation except close first calls open(), so the first use
 * creates or opens the file. open() also records the file's size, which stays fixed until close.
 * Failures raise exceptions. For creating modes and failed writes or flushes, the system error is
 * also recorded with the file's path first.
 */
#include "ostrel/ansi/StreamFileDescriptor.h"

#include <cerrno>
#include <cstdint>
#include <sys/stat.h>

#include "ostrel/Exception.h"
#include "ostrel/posix/SystemFailure.h"

namespace Ostrel {

DWFStreamFileDescriptor::DWFStreamFileDescriptor(const DWFFile& rFile, const DWFString& zMode)
    : DWFFileDescriptor(rFile), _pFile(nullptr), _nSize(0), _zMode(zMode) {}

DWFStreamFileDescriptor::~DWFStreamFileDescriptor() {
    close();
}

void DWFStreamFileDescriptor::open() {
    if (_pFile) {
        OSTREL_THROW(DWFIOException, u"File already open", "Ostrel::DWFStreamFileDescriptor::open");
    }
    std::string zPath = _PathBytes(_oFile.name());
    // Close-on-exec: the library runs inside a host process that may start others.
    std::string zMode = _PathBytes(_zMode) + "e";
    // An empty path never reaches fopen and fails like a missing file.
    FILE* pFile = zPath.empty() ? nullptr : std::fopen(zPath.c_str(), zMode.c_str());
    if (pFile == nullptr) {
        // Only modes that may create the file (w, a or +) record the failure. fopen was not called
        // for an empty path, so errno would say nothing; ENOENT is recorded instead.
        if (zMode.find_first_of("wa+") != std::string::npos) {
            RecordSystemFailure(zPath, "create", zPath.empty() ? ENOENT : errno);
        }
        OSTREL_THROW(DWFIOException, u"Failed to open file", "Ostrel::DWFStreamFileDescriptor::open");
    }
    struct stat oStat;
    // On every failure after fopen the stream is closed before throwing, so _pFile stays null and
    // a later call retries the open.
    if (::fstat(fileno(pFile), &oStat) != 0) {
        std::fclose(pFile);
        OSTREL_THROW(DWFIOException, u"Failed to stat file", "Ostrel::DWFStreamFileDescriptor::open");
    }
    if (static_cast<uint64_t>(oStat.st_size) > UINT32_MAX) {
        // Sizes are 32-bit throughout the package format; a wrapped size would corrupt it.
        std::fclose(pFile);
        OSTREL_THROW(DWFOverflowException, u"File size exceeds 32 bits", "Ostrel::DWFStreamFileDescriptor::open");
    }
    _pFile = pFile;
    // This is the only place the size is set, so size() reports the length at open time even after
    // writes.
    _nSize = static_cast<size_t>(oStat.st_size);
}

// Closing twice is harmless. The destructor relies on this and calls close() whatever state the
// object is in.
void DWFStreamFileDescriptor::close() {
    if (_pFile) {
        std::fclose(_pFile);
        _pFile = nullptr;
    }
    _nSize = 0;
}

size_t DWFStreamFileDescriptor::size() {
    if (_pFile == nullptr) {
        open();
    }
    return _nSize;
}

size_t DWFStreamFileDescriptor::read(void* pBuffer, size_t nBytesToRead) {
    if (_pFile == nullptr) {
        open();
    }
    size_t nRead = std::fread(pBuffer, 1, nBytesToRead, _pFile);
    // A short count without the error flag is end of file and is returned as is.
    if (nRead < nBytesToRead && std::ferror(_pFile)) {
        // The error flag is sticky. Clearing it makes the next call's ferror check reflect only
        // that call.
        std::clearerr(_pFile);
        OSTREL_THROW(DWFIOException, u"File read error", "Ostrel::DWFStreamFileDescriptor::read");
    }
    return nRead;
}

// eOrigin goes straight to fseeko as SEEK_SET, SEEK_CUR or SEEK_END. For example, at offset 100,
// seek(SEEK_SET, 0) moves to 0 and returns 100.
off_t DWFStreamFileDescriptor::seek(int eOrigin, off_t nOffset) {
    if (_pFile == nullptr) {
        open();
    }
    off_t nOld = ::ftello(_pFile);
    if (nOld < 0 || ::fseeko(_pFile, nOffset, eOrigin) != 0) {
        OSTREL_THROW(DWFIOException, u"Failed to seek", "Ostrel::DWFStreamFileDescriptor::seek");
    }
    return nOld;
}

size_t DWFStreamFileDescriptor::write(const void* pBuffer, size_t nBytesToWrite) {
    if (_pFile == nullptr) {
        open();
    }
    size_t nWritten = std::fwrite(pBuffer, 1, nBytesToWrite, _pFile);
    if (nWritten < nBytesToWrite && std::ferror(_pFile)) {
        RecordSystemFailure(_PathBytes(_oFile.name()), "write", errno);
        std::clearerr(_pFile);
        OSTREL_THROW(DWFIOException, u"File write error", "Ostrel::DWFStreamFileDescriptor::write");
    }
    return nWritten;
}

void DWFStreamFileDescriptor::flush() {
    if (_pFile == nullptr) {
        open();
    }
    if (std::fflush(_pFile) != 0) {
        RecordSystemFailure(_PathBytes(_oFile.name()), "write", errno);
        OSTREL_THROW(DWFIOException, u"File flush error", "Ostrel::DWFStreamFileDescriptor::flush");
    }
}

}  // namespace Ostrel
