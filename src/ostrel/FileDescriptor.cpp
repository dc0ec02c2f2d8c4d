/*
 * Supplies the default refusals of a descriptor and the path conversion its subclasses use; each
 * of read, seek, write and flush throws DWFNotImplementedException until a kind of descriptor
 * overrides it.
 */
#include "ostrel/FileDescriptor.h"

#include "ostrel/Exception.h"
#include "ostrel/Pointer.h"

namespace Ostrel {

size_t DWFFileDescriptor::read(void*, size_t) {
    OSTREL_THROW(DWFNotImplementedException, u"Read operation not implemented for this descriptor",
                  "Ostrel::DWFFileDescriptor::read");
}

off_t DWFFileDescriptor::seek(int, off_t) {
    OSTREL_THROW(DWFNotImplementedException, u"Seek operation not implemented for this descriptor",
                  "Ostrel::DWFFileDescriptor::seek");
}

size_t DWFFileDescriptor::write(const void*, size_t) {
    OSTREL_THROW(DWFNotImplementedException, u"Write operation not implemented for this descriptor",
                  "Ostrel::DWFFileDescriptor::write");
}

void DWFFileDescriptor::flush() {
    OSTREL_THROW(DWFNotImplementedException, u"Flush operation not implemented for this descriptor",
                  "Ostrel::DWFFileDescriptor::flush");
}

std::string DWFFileDescriptor::_PathBytes(const DWFString& zPath) {
    // An empty path gives empty bytes without a conversion.
    if (zPath.chars() == 0) {
        return std::string();
    }
    char* pUTF8 = nullptr;
    size_t nBytes = zPath.getUTF8(&pUTF8);
    DWFPointer<char> apUTF8(pUTF8, true);
    // The std::string copies exactly nBytes bytes, so it needs no terminator from the converted
    // text.
    return std::string(pUTF8, nBytes);
}

}  // namespace Ostrel
