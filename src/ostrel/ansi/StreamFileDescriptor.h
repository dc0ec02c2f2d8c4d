#pragma once
// File descriptor over the C library's buffered file functions.
#include <cstdio>

#include "ostrel/FileDescriptor.h"

namespace Ostrel {

// A file opened with a C library mode text ("rb", "wb", ...); it opens itself on first use.
class DWFStreamFileDescriptor : public DWFFileDescriptor {
public:
    DWFStreamFileDescriptor(const DWFFile& rFile, const DWFString& zMode);
    ~DWFStreamFileDescriptor() override;

    void open() override;
    void close() override;
    // The size recorded when the file was opened; later writes do not change it.
    size_t size() override;
    size_t read(void* pBuffer, size_t nBytesToRead) override;
    // Returns the position before the move.
    off_t seek(int eOrigin, off_t nOffset) override;
    size_t write(const void* pBuffer, size_t nBytesToWrite) override;
    void flush() override;

private:
    FILE* _pFile;
    size_t _nSize;
    DWFString _zMode;
};

}  // namespace Ostrel
