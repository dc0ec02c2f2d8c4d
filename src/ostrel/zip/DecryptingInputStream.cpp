/*
 * Deciphers traditional zip encryption as data is read. The constructor sets up keys from the
 * UTF-8 form of the password, and each read deciphers in place exactly the bytes the source
 * returned, advancing the keys as it goes. Because the keys depend on every byte before, reads
 * must follow the source strictly in order.
 */
#include "ostrel/zip/DecryptingInputStream.h"

#include <memory>
#include <cstring>

#include "ostrel/Exception.h"

namespace Ostrel {

DWFDecryptingInputStream::DWFDecryptingInputStream(DWFInputStream* pSource,
                                                   const DWFString& zPassword)
    : _pSource(pSource) {
    char* pPassword = nullptr;
    std::size_t nPassword = 0;
    // If the UTF-8 conversion throws, the destructor never runs, so the owned source is deleted
    // here before rethrowing.
    try {
        nPassword = zPassword.getUTF8(&pPassword);
    } catch (...) {
        delete _pSource;
        throw;
    }
    std::unique_ptr<char[]> oPassword(pPassword);
    // An empty password sets up the keys from an empty string.
    zipCryptInitKeys(nPassword > 0 ? pPassword : "", _oKeys);
    if (pPassword) {
        // The password copy is wiped before unique_ptr frees it.
        explicit_bzero(pPassword, nPassword);
    }
}

DWFDecryptingInputStream::~DWFDecryptingInputStream() {
    zipCryptClearKeys(_oKeys);
    delete _pSource;
}

size_t DWFDecryptingInputStream::available() const {
    return _pSource ? _pSource->available() : 0;
}

size_t DWFDecryptingInputStream::read(void* pBuffer, size_t nBytesToRead) {
    if (_pSource == nullptr) {
        OSTREL_THROW(DWFIllegalStateException,
                      u"An input stream has not been linked to the Decrypting stream.",
                      "Ostrel::DWFDecryptingInputStream::read");
    }
    size_t nRead = _pSource->read(pBuffer, nBytesToRead);
    zipCryptDecode(static_cast<unsigned char*>(pBuffer), nRead, _oKeys);
    return nRead;
}

off_t DWFDecryptingInputStream::seek(int eOrigin, off_t nOffset) {
    if (_pSource == nullptr) {
        OSTREL_THROW(DWFIllegalStateException,
                      u"An input stream has not been linked to the Decrypting stream.",
                      "Ostrel::DWFDecryptingInputStream::seek");
    }
    if (eOrigin != 1 || nOffset != 0) {
        OSTREL_THROW(DWFNotImplementedException, u"Seeking not permitted on this stream",
                      "Ostrel::DWFDecryptingInputStream::seek");
    }
    return _pSource->seek(eOrigin, nOffset);
}

}  // namespace Ostrel
