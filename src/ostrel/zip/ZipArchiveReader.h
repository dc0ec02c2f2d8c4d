#pragma once
// Procedural zip archive reader: finds an archive behind leading bytes, looks entries up by
// name and delivers one entry's uncompressed, deciphered bytes at a time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ostrel/Core.h"
#include "ostrel/InputStream.h"
#include "ostrel/String.h"

namespace Ostrel {

// Handle of one open archive; opaque to callers, freed by unzCloseArchive.
struct ZipArchiveReader;

// Result codes of the reader (0 is success; zlib's own negative codes pass through).
const int kUnzOk = 0;
// Reading the archive's stream failed or ended early.
const int kUnzIoError = -1;
// No such entry, or no further entry.
const int kUnzEndOfList = -100;
// Null handle, no current entry or no open entry.
const int kUnzBadArgument = -102;
// Inconsistent end record, central record or local header.
const int kUnzBadZipFile = -103;
// An allocation failed.
const int kUnzOutOfMemory = -104;
// The CRC-32 of a fully read entry differs from the stored one.
const int kUnzCrcError = -105;
// The password does not decipher the entry.
const int kUnzBadPassword = -106;

// One entry's central-directory information.
struct ZipEntryInfo {
    uint32_t versionMadeBy;
    uint32_t versionNeeded;
    uint32_t flags;
    uint32_t method;
    // DOS time in the low 16 bits, DOS date in the high 16 bits.
    uint32_t dosDateTime;
    uint32_t crc;
    uint32_t compressedSize;
    uint32_t uncompressedSize;
    uint32_t nameLength;
    uint32_t extraLength;
    uint32_t commentLength;
    uint32_t diskNumberStart;
    uint32_t internalAttributes;
    uint32_t externalAttributes;
    // The date broken down: seconds, minutes, hours, day, month from 0, full year.
    uint32_t second;
    uint32_t minute;
    uint32_t hour;
    uint32_t day;
    uint32_t month;
    uint32_t year;
};

// One entry of the name index: its normalised name, number and central record offset.
struct ZipIndexRecord {
    std::string name;
    uint32_t entryNumber;
    uint32_t recordOffset;
};

// Sorted name index of an archive, owned by the caller and filled by the first open that
// is given it (an index that already holds records is kept as it is).
struct ZipEntryIndex {
    // Records sorted by name, comparing unsigned bytes.
    std::vector<ZipIndexRecord> records;
};

// Opens the file at zPath and the archive in it. Returns null when the file cannot be
// read or holds no end record. Raises DWFInvalidTypeException "Bad zip file" for an
// inconsistent end record, DWFOverflowException for a file past 4 GiB.
ZipArchiveReader* unzLocal_OpenFile(const DWFString& zPath, ZipEntryIndex* pIndex);

// Opens the archive in a lent stream, which must outlive the handle. Results as above.
ZipArchiveReader* unzLocal_OpenStream(DWFInputStream* pStream, ZipEntryIndex* pIndex);

// Make the first or next entry current; unzNextEntry returns -100 after the last one.
int unzFirstEntry(ZipArchiveReader* pArchive);
int unzNextEntry(ZipArchiveReader* pArchive);

// Makes the named entry current. Names are compared after skipping leading '/' and '\'
// and turning '/' into '\'; case mode 1 compares bytes, any other ignores ASCII case.
// Raises the string's DWFOverflowException for a name of more than 255 UTF-8 bytes.
int unzFindEntry(ZipArchiveReader* pArchive, const DWFString& zName, int nCaseMode);

// Reads the current entry's central record; each buffer may be null. The name is copied
// as far as it fits and always zero-terminated; extra field and comment are copied raw.
int unzEntryInfo(ZipArchiveReader* pArchive, ZipEntryInfo* pInfo, char* pName,
                 std::size_t nNameSize, void* pExtra, std::size_t nExtraSize, char* pComment,
                 std::size_t nCommentSize);

// Moves to the first entry and returns its encryption flag (1 or 0), or a negative code.
int unzFirstEntryEncrypted(ZipArchiveReader* pArchive);

// Opens the current entry for reading (closing an open one). With the package marker the
// entry's stored name takes part in the key set-up; zEntryName, the name the caller asked
// for, may differ from it by separators or case and is not used for the keys.
int unzOpenEntry(ZipArchiveReader* pArchive, const DWFString& zPassword,
                 const DWFString& zEntryName);

// Delivers up to nBytes uncompressed bytes; 0 at the end of the entry, or a negative code.
int unzReadEntry(ZipArchiveReader* pArchive, void* pBuffer, std::size_t nBytes);

// Uncompressed bytes delivered so far by the open entry, or -102.
long unzEntryOutput(ZipArchiveReader* pArchive);

// -105 when the open entry has delivered all its bytes and their CRC-32 is wrong, -102
// without an open entry, else 0; lets a reader report corrupt data at its last byte.
int unzEntryVerify(ZipArchiveReader* pArchive);

// Serial number of the open entry (every open counts, from 1), 0 when none is open; lets
// entry streams sharing one handle tell whether the open entry is still theirs.
uint32_t unzOpenEntrySerial(const ZipArchiveReader* pArchive);

// Releases the open entry; -105 on a CRC mismatch of a fully read entry.
int unzCloseEntry(ZipArchiveReader* pArchive);

// Closes an open entry, destroys an owned stream and frees the handle.
int unzCloseArchive(ZipArchiveReader* pArchive);

// The archive's stream.
DWFInputStream* unzArchiveStream(ZipArchiveReader* pArchive);

}  // namespace Ostrel
