#pragma once
// Procedural zip archive writer: leading bytes, then entries, central directory and end record.
#include <cstddef>
#include <cstdint>

#include "ostrel/Core.h"
#include "ostrel/FileDescriptor.h"
#include "ostrel/String.h"

namespace Ostrel {

// Handle of one archive being written; opaque to callers, freed by zipCloseArchive.
struct ZipArchiveWriter;

// Result codes of the writer (0 is success; zlib's own negative codes pass through).
const int kZipOk = 0;
// A write to the descriptor failed or stored fewer bytes than asked.
const int kZipIoError = -1;
// Null handle, no entry open, or a compression method other than 0 and 8.
const int kZipBadArgument = -102;
// An allocation failed.
const int kZipOutOfMemory = -104;
// The archive would pass the format's limits: 65,535 entries, or a size or an offset
// beyond 32 bits. Nothing wrapped is written; the archive is abandoned.
const int kZipLimitExceeded = -107;

// Compression methods an entry may use.
const int kZipMethodStored = 0;
const int kZipMethodDeflated = 8;

// Formats the package version header "(DWF Vmm.nn)" and opens an archive behind it.
ZipArchiveWriter* zipOpenWithHeader(const DWFString& zPath, unsigned int nMajor,
                                    unsigned int nMinor);

// The same on a caller-made descriptor, owned by the archive as with zipOpenDescriptor.
ZipArchiveWriter* zipOpenWithHeader(DWFFileDescriptor* pDescriptor, unsigned int nMajor, unsigned int nMinor);

// Creates the file at zPath (mode "wb"), writes nLeading leading bytes and opens an archive
// after them. Every offset in the archive counts from the first byte of the file. Returns
// null when the file cannot be created or written.
ZipArchiveWriter* zipOpenFile(const DWFString& zPath, const void* pLeading, std::size_t nLeading);

// The same on a caller-made descriptor, which the archive owns from this call on (it is
// closed and destroyed on failure and by zipCloseArchive). The descriptor must be seekable.
ZipArchiveWriter* zipOpenDescriptor(DWFFileDescriptor* pDescriptor, const void* pLeading,
                                    std::size_t nLeading);

// Writes the local header of a new entry and prepares it (ending an open entry first).
// pExtra/nExtra is the local extra field, written in the local header only. An empty name
// is stored as "-"; a non-empty password encrypts the entry. Text that does not fit its
// buffer (names 4,095 UTF-8 bytes, comment and password 1,023) raises the string's
// DWFOverflowException.
int zipBeginEntry(ZipArchiveWriter* pArchive, const DWFString& zName, const void* pExtra,
                  uint16_t nExtra, const DWFString& zComment, int nMethod, int nLevel,
                  const DWFString& zPassword);

// Adds uncompressed bytes to the open entry.
int zipWriteEntry(ZipArchiveWriter* pArchive, const void* pBytes, std::size_t nBytes);

// Finishes the open entry: remaining output, data descriptor, central record, and the CRC
// and sizes patched into the local header.
int zipEndEntry(ZipArchiveWriter* pArchive);

// Ends an open entry, writes the central directory, the end record and zComment (may be
// null), flushes, closes and destroys the descriptor and frees the handle, whatever the
// result. Returns the first failure met since the archive was opened.
int zipCloseArchive(ZipArchiveWriter* pArchive, const DWFString* zComment = nullptr);

// Number of the entry currently open (counting every begun entry from 1), 0 when none is
// open; lets entry streams tell whether the open entry is still theirs.
uint32_t zipOpenEntryNumber(const ZipArchiveWriter* pArchive);

}  // namespace Ostrel
