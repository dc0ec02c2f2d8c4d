/*
 * Creates a uniquely named file in a chosen or default temporary folder, hands out the stream that
 * writes it, and later reopens the same path read-only for any number of independent readers.
 * Create joins the folder, the prefix and eight random characters, then tries an exclusive create
 * up to 64 times, drawing a new name only when the failed path turns out to exist. The object owns
 * its output stream until getInputStream flushes and deletes it; after that getOutputStream
 * throws. The destructor flushes, closes and optionally unlinks, swallowing every error.
 */
#include "ostrel/TempFile.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ostrel/Exception.h"
#include "ostrel/posix/StandardFileDescriptor.h"

namespace Ostrel {

namespace {

// Attempts at a fresh name before giving up; a clash needs another file of the
// same prefix and the same 8 random characters.
const int kMaxAttempts = 64;

// The user's temporary folder: TMP, else TMPDIR, else /tmp.
std::string TempFolder() {
    const char* zFolder = std::getenv("TMP");
    if (zFolder == nullptr || *zFolder == '\0') {
        zFolder = std::getenv("TMPDIR");
    }
    if (zFolder == nullptr || *zFolder == '\0') {
        zFolder = "/tmp";
    }
    std::string zPath(zFolder);
    // Trailing slashes are trimmed but a lone "/" is kept, so "/tmp//" becomes "/tmp" and the path
    // is never emptied.
    while (zPath.size() > 1 && zPath.back() == '/') {
        zPath.pop_back();
    }
    return zPath;
}

// Eight characters from the system's random source; false when it gives none.
bool RandomSuffix(std::string& zSuffix) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char anRandom[8];
    size_t nHave = 0;
    // getrandom may return fewer bytes than asked, so this loops until all 8 arrive; EINTR
    // retries, while any other error gives up.
    while (nHave < sizeof(anRandom)) {
        ssize_t nGot = ::getrandom(anRandom + nHave, sizeof(anRandom) - nHave, 0);
        if (nGot < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        nHave += static_cast<size_t>(nGot);
    }
    zSuffix.clear();
    for (unsigned char nByte : anRandom) {
        // sizeof counts the terminator, so the modulus is 62; byte 200 gives 200 % 62 = 14, which
        // is 'O'.
        zSuffix.push_back(kAlphabet[nByte % (sizeof(kAlphabet) - 1)]);
    }
    return true;
}

std::string Utf8(const DWFString& zText) {
    // An empty text skips getUTF8 entirely; otherwise the buffer it fills is copied out and then
    // freed here with delete[].
    if (zText.chars() == 0) {
        return std::string();
    }
    char* pUTF8 = nullptr;
    size_t nBytes = zText.getUTF8(&pUTF8);
    std::string zResult(pUTF8, nBytes);
    delete[] pUTF8;
    return zResult;
}

}  // namespace

DWFTempFile::DWFTempFile(const DWFFile& rFile, DWFFileOutputStream* pOutputStream, bool bDeleteOnDestruction)
    : _oFile(rFile), _pOutputStream(pOutputStream), _bDeleteOnDestruction(bDeleteOnDestruction) {}

DWFTempFile* DWFTempFile::Create(const DWFString& zPrefix, bool bDeleteOnDestruction) {
    return Create(zPrefix, bDeleteOnDestruction, DWFString());
}

DWFTempFile* DWFTempFile::Create(const DWFString& zPrefix, bool bDeleteOnDestruction, const DWFString& zFolder) {
    std::string zDirectory = Utf8(zFolder);
    while (zDirectory.size() > 1 && zDirectory.back() == '/') {
        zDirectory.pop_back();
    }
    // With an empty zFolder, TMP="/var/tmp/" and prefix "dwf", the base is "/var/tmp/dwf", and
    // each attempt appends its suffix to that.
    const std::string zBase = (zDirectory.empty() ? TempFolder() : zDirectory) + "/" + Utf8(zPrefix);
    for (int nAttempt = 0; nAttempt < kMaxAttempts; ++nAttempt) {
        std::string zSuffix;
        if (!RandomSuffix(zSuffix)) {
            OSTREL_THROW(DWFIOException, u"Failed to open file", "Ostrel::DWFTempFile::Create");
        }
        const std::string zPath = zBase + zSuffix;
        DWFFile oFile(zPath.c_str());

        // The file holds the user's model data: created new (never reusing or following
        // an existing name) and readable by its owner only.
        DWFStandardFileDescriptor* pDescriptor = new (std::nothrow) DWFStandardFileDescriptor(
            oFile, DWFStandardFileDescriptor::eRead | DWFStandardFileDescriptor::eWrite,
            DWFStandardFileDescriptor::eShareRead | DWFStandardFileDescriptor::eShareWrite, nullptr,
            DWFStandardFileDescriptor::eCreateNew, DWFStandardFileDescriptor::eAttributeNormal);
        if (pDescriptor == nullptr) {
            OSTREL_THROW(DWFMemoryException, u"Failed to allocate standard file descriptor",
                          "Ostrel::DWFTempFile::Create");
        }
        DWFFileOutputStream* pStream = new (std::nothrow) DWFFileOutputStream;
        if (pStream == nullptr) {
            delete pDescriptor;
            OSTREL_THROW(DWFMemoryException, u"Failed to allocate new stream", "Ostrel::DWFTempFile::Create");
        }
        try {
            pDescriptor->open();
        } catch (DWFException&) {
            delete pStream;
            delete pDescriptor;
            struct stat oStat;
            // lstat does not follow links, so even a dangling link at the name counts as a clash
            // and the loop draws again; when nothing is there, the open failed for another reason
            // and that error is rethrown.
            if (::lstat(zPath.c_str(), &oStat) == 0) {
                continue;  // the name is taken: draw another
            }
            throw;
        }
        // From here on the failure path deletes only the stream, so the descriptor has to go with
        // it.
        pStream->attach(pDescriptor, true);

        DWFTempFile* pTempFile = new (std::nothrow) DWFTempFile(oFile, pStream, bDeleteOnDestruction);
        if (pTempFile == nullptr) {
            // The file already exists on disk at this point, so it is unlinked before throwing to
            // leave no empty file behind.
            delete pStream;
            ::unlink(zPath.c_str());
            OSTREL_THROW(DWFMemoryException, u"Failed to allocate new temporary file object",
                          "Ostrel::DWFTempFile::Create");
        }
        return pTempFile;
    }
    // Reached only after every one of the 64 drawn names already existed.
    OSTREL_THROW(DWFIOException, u"Failed to open file", "Ostrel::DWFTempFile::Create");
}

DWFTempFile::~DWFTempFile() {
    if (_pOutputStream) {
        try {
            // A failed flush is ignored so the destructor cannot throw; unflushed data is then
            // lost silently.
            _pOutputStream->flush();
        } catch (...) {
        }
        delete _pOutputStream;
        _pOutputStream = nullptr;
    }
    if (_bDeleteOnDestruction) {
        try {
            // Converting the name can throw, which is why it sits inside the try.
            std::string zPath = Utf8(_oFile.name());
            if (!zPath.empty()) {
                ::unlink(zPath.c_str());
            }
        } catch (...) {
        }
    }
}

DWFFileOutputStream& DWFTempFile::getOutputStream() {
    if (_pOutputStream == nullptr) {
        OSTREL_THROW(DWFIOException, u"No valid output stream is available", "Ostrel::DWFTempFile::getOutputStream");
    }
    return *_pOutputStream;
}

DWFFileInputStream* DWFTempFile::getInputStream() {
    if (_pOutputStream) {
        // Writing ends here: the writing handle is closed before reading starts.
        DWFFileOutputStream* pStream = _pOutputStream;
        // The member is cleared before flushing, so even a throwing flush leaves no dangling
        // stream, and later calls skip this block and just open another reader.
        _pOutputStream = nullptr;
        try {
            pStream->flush();
        } catch (...) {
            delete pStream;
            throw;
        }
        delete pStream;
    }

    DWFFileInputStream* pInput = new (std::nothrow) DWFFileInputStream;
    if (pInput == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate input stream", "Ostrel::DWFTempFile::getInputStream");
    }
    // Each call opens the existing file afresh with read access only, so every returned stream
    // starts at offset zero.
    DWFStandardFileDescriptor* pDescriptor = new (std::nothrow) DWFStandardFileDescriptor(
        _oFile, DWFStandardFileDescriptor::eRead,
        DWFStandardFileDescriptor::eShareRead | DWFStandardFileDescriptor::eShareWrite, nullptr,
        DWFStandardFileDescriptor::eOpenExisting, DWFStandardFileDescriptor::eAttributeNormal);
    if (pDescriptor == nullptr) {
        delete pInput;
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate new standard file descriptor",
                      "Ostrel::DWFTempFile::getInputStream");
    }
    try {
        pDescriptor->open();
        pInput->attach(pDescriptor, true);
    } catch (...) {
        delete pDescriptor;
        delete pInput;
        throw;
    }
    return pInput;
}

}  // namespace Ostrel
