/*
 * Forwards writes and flushes to an attached descriptor, which it deletes on destruction or
 * replacement when owned; before attach both throw DWFInvalidArgumentException.
 */
#include "ostrel/FileOutputStream.h"

#include "ostrel/Exception.h"

namespace Ostrel {

DWFFileOutputStream::DWFFileOutputStream() : _bOwnDescriptor(false), _pDescriptor(nullptr) {}

DWFFileOutputStream::~DWFFileOutputStream() {
    if (_bOwnDescriptor) {
        delete _pDescriptor;
    }
}

void DWFFileOutputStream::attach(DWFFileDescriptor* pDescriptor, bool bOwnDescriptor) {
    if (pDescriptor == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No file provided", "Ostrel::DWFFileOutputStream::attach");
    }
    // Re-attaching the descriptor already held never deletes it, even when the previous attach
    // owned it; the new flag then decides.
    if (_bOwnDescriptor && _pDescriptor != pDescriptor) {
        delete _pDescriptor;
    }
    _pDescriptor = pDescriptor;
    _bOwnDescriptor = bOwnDescriptor;
}

void DWFFileOutputStream::flush() {
    if (_pDescriptor == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No file currently attached", "Ostrel::DWFFileOutputStream::flush");
    }
    _pDescriptor->flush();
}

size_t DWFFileOutputStream::write(const void* pBuffer, size_t nBytesToWrite) {
    if (_pDescriptor == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No file currently attached", "Ostrel::DWFFileOutputStream::write");
    }
    // The count is the descriptor's own; a short write is passed back, not retried.
    return _pDescriptor->write(pBuffer, nBytesToWrite);
}

}  // namespace Ostrel
