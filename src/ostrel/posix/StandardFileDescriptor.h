#pragma once
// File descriptor over the operating system's file handles.
#include "ostrel/FileDescriptor.h"

namespace Ostrel {

// A file opened explicitly with access, sharing and creation settings. The
// settings keep their Windows values; on POSIX the share mode and attributes
// have no meaning and are ignored, and files are created private (mode 0600).
class DWFStandardFileDescriptor : public DWFFileDescriptor {
public:
    // Desired access bits.
    enum { eRead = 0x80000000u, eWrite = 0x40000000u };
    // Share mode bits.
    enum { eShareRead = 0x1u, eShareWrite = 0x2u };
    // Creation dispositions.
    enum { eCreateNew = 1, eCreateAlways = 2, eOpenExisting = 3, eOpenAlways = 4, eTruncateExisting = 5 };
    // Flags and attributes.
    enum { eAttributeNormal = 0x80u };

    DWFStandardFileDescriptor(const DWFFile& rFile, unsigned int nDesiredAccess, unsigned int nShareMode,
                              void* pSecurityAttributes, unsigned int nCreationDisposition,
                              unsigned int nFlagsAndAttributes);
    // Takes over hFile, a file the caller opened for reading and writing in ways the settings
    // above cannot say; open hands it to this descriptor and close closes it.
    DWFStandardFileDescriptor(const DWFFile& rFile, int hFile);
    // Closes the file when it is still open.
    ~DWFStandardFileDescriptor() override;

    void open() override;
    void close() override;
    // The current file size.
    size_t size() override;
    size_t read(void* pBuffer, size_t nBytesToRead) override;
    // Returns the position after the move, or -1 when the move is refused.
    off_t seek(int eOrigin, off_t nOffset) override;
    size_t write(const void* pBuffer, size_t nBytesToWrite) override;
    // Writes go straight to the system: nothing to flush.
    void flush() override;

private:
    int _hFile;
    // The file taken over, until open.
    int _hGiven;
    unsigned int _nDesiredAccess;
    // Kept as given: POSIX files have no share mode, attributes or security descriptor.
    [[maybe_unused]] unsigned int _nShareMode;
    unsigned int _nCreationDisposition;
    [[maybe_unused]] unsigned int _nFlagsAndAttributes;
    [[maybe_unused]] void* _pSecurityAttributes;
};

}  // namespace Ostrel
