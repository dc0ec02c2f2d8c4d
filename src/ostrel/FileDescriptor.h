#pragma once
// Base of open files behind a path or a stream.
#include <cstddef>
#include <string>
#include <sys/types.h>

#include "ostrel/Core.h"
#include "ostrel/File.h"

namespace Ostrel {

// An openable file: open, close, size, and by default refusing read, seek,
// write and flush, which each kind of descriptor offers as it can.
class DWFFileDescriptor : virtual public OstrelMemory {
public:
    explicit DWFFileDescriptor(const DWFFile& rFile) : _oFile(rFile) {}
    virtual ~DWFFileDescriptor() {}

    DWFFileDescriptor(const DWFFileDescriptor&) = delete;
    DWFFileDescriptor& operator=(const DWFFileDescriptor&) = delete;

    virtual void open() = 0;
    virtual void close() = 0;
    // The file size in bytes.
    virtual size_t size() = 0;

    virtual size_t read(void* pBuffer, size_t nBytesToRead);
    // Moves the file position (origins of the C library); what is returned depends on the kind.
    virtual off_t seek(int eOrigin, off_t nOffset);
    virtual size_t write(const void* pBuffer, size_t nBytesToWrite);
    virtual void flush();

    // The file this descriptor opens.
    const DWFFile& file() const { return _oFile; }

protected:
    // The path as the UTF-8 bytes the operating system takes.
    static std::string _PathBytes(const DWFString& zPath);

    DWFFile _oFile;
};

}  // namespace Ostrel
