/*
 * Reads a single-disk zip archive of at most 4 GiB from a DWFInputStream. Opening searches the
 * tail for the end record, validates it and moves to the first central record, optionally filling
 * a sorted name index. unzFindEntry, unzEntryInfo and unzOpenEntry share one current entry, so a
 * find comes before an open. unzOpenEntry checks the local header, sets up keys and creates the
 * single ZipEntryReader. unzReadEntry then reads, deciphers and inflates or copies blocks, keeping
 * a CRC that unzEntryVerify and unzCloseEntry compare.
 */
#include "ostrel/zip/ZipArchiveReader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>
#include <zlib.h>

#include "ostrel/Exception.h"
#include "ostrel/FileInputStream.h"
#include "ostrel/ansi/StreamFileDescriptor.h"
#include "ostrel/zip/ZipCryptKeys.h"
#include "ostrel/zip/ZipFormat.h"

namespace Ostrel {

namespace {

// Compressed bytes read per block, and the lookup buffer for unzFindEntry, which refuses UTF-8
// names of 256 bytes or more.
const std::size_t kReadBufferSize = 16384;
const std::size_t kLookupNameSize = 256;
// The end record is 22 bytes and may carry a comment of up to 65,535 bytes.
const uint64_t kEndSearchLimit = zipfmt::kEndRecordSize + 0xFFFF;
// The largest stream size accepted, since the format's offsets are 32 bits.
const uint64_t kMax32 = 0xFFFFFFFFu;

// Skips leading '/' and '\' and turns every '/' into '\'.
std::string normalise(const char* pName, std::size_t nName) {
    // For example, /dir/a.xml becomes dir\a.xml, so the index and lookups agree on separators.
    std::size_t i = 0;
    while (i < nName && (pName[i] == '/' || pName[i] == '\\')) {
        ++i;
    }
    std::string zResult(pName + i, nName - i);
    std::replace(zResult.begin(), zResult.end(), '/', '\\');
    return zResult;
}

// Folds only ASCII a to z; bytes above 0x7F must match exactly.
bool equalIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'a' && ca <= 'z') {
            ca = static_cast<unsigned char>(ca - 'a' + 'A');
        }
        if (cb >= 'a' && cb <= 'z') {
            cb = static_cast<unsigned char>(cb - 'a' + 'A');
        }
        if (ca != cb) {
            return false;
        }
    }
    return true;
}

bool indexLess(const ZipIndexRecord& a, const ZipIndexRecord& b) {
    // std::string compares bytes as unsigned char.
    return a.name < b.name;
}

}  // namespace

// State of the entry open for reading.
struct ZipEntryReader {
    // Holds one block of deciphered compressed data; between calls, oInflater's next_in points
    // into it.
    unsigned char aBuffer[kReadBufferSize];
    z_stream oInflater;
    bool bInflaterReady = false;
    uint64_t nNextPosition = 0;  // next compressed byte, as the archive counts
    // Start and length of the local extra field, counted as the archive counts its offsets.
    uint64_t nExtraOffset = 0;
    uint32_t nExtraSize = 0;
    // The running CRC of delivered output, and the value the central record promises.
    uint32_t nCrc = 0;
    uint32_t nExpectedCrc = 0;
    // Compressed bytes still to read from the archive, with the encryption header already
    // excluded.
    uint64_t nCompressedLeft = 0;
    uint64_t nUncompressedLeft = 0;
    // Total output handed out so far; readEntry uses it to tell an entry's first output from later
    // output.
    uint64_t nDelivered = 0;
    int nMethod = 0;
    bool bEncrypted = false;
    // The deciphered check byte did not match: the first read reports a bad password.
    bool bBadPassword = false;

    // Zeroed so zlib uses its default allocator when inflateInit2 runs.
    ZipEntryReader() { std::memset(&oInflater, 0, sizeof(oInflater)); }
    ~ZipEntryReader() {
        if (bInflaterReady) {
            inflateEnd(&oInflater);
        }
    }
};

struct ZipArchiveReader {
    DWFInputStream* pStream = nullptr;
    bool bOwnsStream = false;
    uint64_t nStreamSize = 0;
    uint32_t nEntryCount = 0;
    uint32_t nCommentLength = 0;
    // Bytes in front of the archive's own offset zero; this is added to every offset read from the
    // archive.
    uint64_t nBytesBefore = 0;
    uint32_t nEntryNumber = 0;
    // Offset of the current central record, counted from the archive's offset zero.
    uint64_t nEntryRecordOffset = 0;
    bool bEntryValid = false;
    uint64_t nEndRecordOffset = 0;
    uint32_t nCentralDirectorySize = 0;
    uint32_t nCentralDirectoryOffset = 0;
    ZipEntryInfo oEntryInfo = {};
    uint32_t nLocalHeaderOffset = 0;
    // At most one entry is open at a time; a new open replaces it.
    std::unique_ptr<ZipEntryReader> pEntry;
    ZipCryptKeys oKeys = {0, 0, 0};
    ZipEntryIndex* pIndex = nullptr;
    // Incremented by each successful open, so each open entry gets its own serial.
    uint32_t nEntriesOpened = 0;

    ~ZipArchiveReader() {
        // The open entry goes first, the keys are wiped, and the stream is deleted only when the
        // reader owns it.
        pEntry.reset();
        zipCryptClearKeys(oKeys);
        if (bOwnsStream) {
            delete pStream;
        }
    }

    // Reads exactly nBytes at an absolute position; every offset taken from the archive
    // goes through here, so none can reach outside the stream.
    int readAt(uint64_t nPosition, void* pBuffer, std::size_t nBytes) {
        // Written so nothing can overflow: with a 1000-byte stream, position 990 and 20 bytes, the
        // test 20 > 1000 - 990 fails the read.
        if (nPosition > nStreamSize || nBytes > nStreamSize - nPosition) {
            return kUnzIoError;
        }
        try {
            pStream->seek(0, static_cast<off_t>(nPosition));
            std::size_t nGot = 0;
            while (nGot < nBytes) {
                std::size_t n = pStream->read(static_cast<unsigned char*>(pBuffer) + nGot,
                                              nBytes - nGot);
                // A source that yields nothing is reported as an error rather than retried.
                if (n == 0) {
                    return kUnzIoError;
                }
                nGot += n;
            }
        } catch (const DWFException&) {
            return kUnzIoError;
        }
        return kUnzOk;
    }

    // Reads the central record at nRecordOffset (as the end record counts) into rInfo and
    // the local header offset; pName receives the whole name when given.
    int readCentral(uint64_t nRecordOffset, ZipEntryInfo& rInfo, uint32_t& rLocalOffset,
                    std::string* pName) {
        unsigned char a[zipfmt::kCentralRecordSize];
        int nResult = readAt(nBytesBefore + nRecordOffset, a, sizeof(a));
        if (nResult != kUnzOk) {
            return nResult;
        }
        // A record without the central signature means the offset or the directory is damaged.
        if (zipfmt::get32(a) != zipfmt::kCentralSignature) {
            return kUnzBadZipFile;
        }
        rInfo.versionMadeBy = zipfmt::get16(a + 4);
        rInfo.versionNeeded = zipfmt::get16(a + 6);
        rInfo.flags = zipfmt::get16(a + 8);
        rInfo.method = zipfmt::get16(a + 10);
        rInfo.dosDateTime = zipfmt::get32(a + 12);
        rInfo.crc = zipfmt::get32(a + 16);
        rInfo.compressedSize = zipfmt::get32(a + 20);
        rInfo.uncompressedSize = zipfmt::get32(a + 24);
        rInfo.nameLength = zipfmt::get16(a + 28);
        rInfo.extraLength = zipfmt::get16(a + 30);
        rInfo.commentLength = zipfmt::get16(a + 32);
        rInfo.diskNumberStart = zipfmt::get16(a + 34);
        rInfo.internalAttributes = zipfmt::get16(a + 36);
        rInfo.externalAttributes = zipfmt::get32(a + 38);
        rLocalOffset = zipfmt::get32(a + 42);
        // A record must end inside the central directory the end record bounds; one whose
        // lengths run past it would let the end record or the archive comment pass for
        // further entries.
        const uint64_t nRecordEnd = nRecordOffset + zipfmt::kCentralRecordSize +
                                    rInfo.nameLength + rInfo.extraLength + rInfo.commentLength;
        if (nRecordOffset < nCentralDirectoryOffset ||
            nRecordEnd > static_cast<uint64_t>(nCentralDirectoryOffset) + nCentralDirectorySize) {
            return kUnzBadZipFile;
        }
        // DOS time packs halved seconds, minutes and hours: time 0x6D3A gives second 26 * 2 = 52,
        // minute 41 and hour 13. Months are stored from 1 and made 0-based here; years count from
        // 1980.
        const uint32_t nDate = rInfo.dosDateTime >> 16;
        const uint32_t nTime = rInfo.dosDateTime & 0xFFFF;
        rInfo.second = (nTime & 0x1F) * 2;
        rInfo.minute = (nTime >> 5) & 0x3F;
        rInfo.hour = nTime >> 11;
        rInfo.day = nDate & 0x1F;
        rInfo.month = ((nDate >> 5) & 0xF) - 1;
        rInfo.year = (nDate >> 9) + 1980;
        if (pName) {
            // Sized from the record first, so the name is read directly into the string.
            pName->assign(rInfo.nameLength, '\0');
            if (rInfo.nameLength > 0) {
                nResult = readAt(nBytesBefore + nRecordOffset + zipfmt::kCentralRecordSize,
                                 &(*pName)[0], rInfo.nameLength);
            }
        }
        return nResult;
    }

    int moveTo(uint32_t nNumber, uint64_t nRecordOffset) {
        // Number and offset are updated even when the read fails; bEntryValid then stays false and
        // next refuses to continue.
        nEntryNumber = nNumber;
        nEntryRecordOffset = nRecordOffset;
        int nResult = readCentral(nRecordOffset, oEntryInfo, nLocalHeaderOffset, nullptr);
        bEntryValid = nResult == kUnzOk;
        return nResult;
    }

    int first() {
        bEntryValid = false;
        // An empty archive has no current entry, so later lookups end at once.
        if (nEntryCount == 0) {
            return kUnzEndOfList;
        }
        return moveTo(0, nCentralDirectoryOffset);
    }

    int next() {
        if (!bEntryValid) {
            return kUnzBadArgument;
        }
        // The count from the end record ends the walk, even if more records follow.
        if (nEntryNumber + 1 >= nEntryCount) {
            return kUnzEndOfList;
        }
        // Records vary in length, so the next one starts after this one's name, extra field and
        // comment.
        const uint64_t nNext = nEntryRecordOffset + zipfmt::kCentralRecordSize +
                               oEntryInfo.nameLength + oEntryInfo.extraLength +
                               oEntryInfo.commentLength;
        return moveTo(nEntryNumber + 1, nNext);
    }

    // Names are normalised the same way lookups are, and stable_sort keeps duplicate names in
    // directory order so lower_bound finds the first of them.
    void buildIndex() {
        std::vector<ZipIndexRecord> oRecords;
        oRecords.reserve(nEntryCount);
        // A central directory shorter than its count ends the index at the last good record.
        for (int nResult = first(); nResult == kUnzOk; nResult = next()) {
            std::string zName;
            ZipEntryInfo oInfo;
            uint32_t nLocal = 0;
            // moveTo has already checked this record; the second read is only for its name.
            if (readCentral(nEntryRecordOffset, oInfo, nLocal, &zName) != kUnzOk) {
                break;
            }
            // Record offsets fit in 32 bits because openOnStream refuses streams over 4 GiB.
            oRecords.push_back(ZipIndexRecord{normalise(zName.data(), zName.size()), nEntryNumber,
                                              static_cast<uint32_t>(nEntryRecordOffset)});
        }
        std::stable_sort(oRecords.begin(), oRecords.end(), indexLess);
        pIndex->records.swap(oRecords);
        // The walk leaves the reader past the last record, so it is repositioned on the first.
        first();
    }

    int readEntry(unsigned char* pOut, std::size_t nWanted);
};

namespace {

// Finds the end record and builds the handle; the stream is destroyed on failure when owned.
ZipArchiveReader* openOnStream(DWFInputStream* pStream, bool bOwnsStream, ZipEntryIndex* pIndex) {
    // On every early return below the handle is deleted, and once bOwnsStream is set, its
    // destructor also deletes an owned stream.
    std::unique_ptr<ZipArchiveReader> pArchive(new (std::nothrow) ZipArchiveReader);
    if (!pArchive) {
        if (bOwnsStream) {
            delete pStream;
        }
        return nullptr;
    }
    pArchive->pStream = pStream;
    pArchive->bOwnsStream = bOwnsStream;

    uint64_t nSize = 0;
    try {
        // The size comes from available after a seek to the start.
        pStream->seek(0, 0);
        nSize = pStream->available();
    } catch (const DWFException&) {
        return nullptr;
    }
    if (nSize > kMax32) {
        pArchive.reset();
        OSTREL_THROW(DWFOverflowException, u"Zip archives larger than 4 GiB are not supported",
                      "Ostrel::unzLocal_OpenStream");
    }
    pArchive->nStreamSize = nSize;

    // Backwards search in overlapping windows; the match nearest the end wins.
    const uint64_t nLimit = std::min(nSize, kEndSearchLimit);
    unsigned char aWindow[1028];
    bool bFound = false;
    uint64_t nEndPosition = 0;
    uint64_t nSearched = 0;
    // Each step moves the window 1024 bytes further back but reads 1028 bytes, so a signature
    // straddling two windows is still seen. With a 3000-byte stream, the first window covers bytes
    // 1976 to 2999 (only 1024 remain); the next starts at 952 and reads 1028 bytes.
    while (!bFound && nSearched < nLimit) {
        nSearched = std::min(nSearched + 1024, nLimit);
        const uint64_t nStart = nSize - nSearched;
        const std::size_t nRead =
            static_cast<std::size_t>(std::min<uint64_t>(sizeof(aWindow), nSize - nStart));
        if (pArchive->readAt(nStart, aWindow, nRead) != kUnzOk) {
            return nullptr;
        }
        // Scans each window from its last possible start down to 0, and accepts a match only if a
        // whole end record fits before the end of the stream.
        for (std::size_t i = nRead >= 4 ? nRead - 4 + 1 : 0; i-- > 0;) {
            if (aWindow[i] == 0x50 && aWindow[i + 1] == 0x4B && aWindow[i + 2] == 0x05 &&
                aWindow[i + 3] == 0x06 && nStart + i + zipfmt::kEndRecordSize <= nSize) {
                bFound = true;
                nEndPosition = nStart + i;
                break;
            }
        }
    }
    if (!bFound) {
        return nullptr;
    }

    unsigned char aEnd[zipfmt::kEndRecordSize];
    if (pArchive->readAt(nEndPosition, aEnd, sizeof(aEnd)) != kUnzOk) {
        return nullptr;
    }
    const uint32_t nThisDisk = zipfmt::get16(aEnd + 4);
    const uint32_t nCentralDisk = zipfmt::get16(aEnd + 6);
    const uint32_t nEntriesHere = zipfmt::get16(aEnd + 8);
    const uint32_t nEntriesTotal = zipfmt::get16(aEnd + 10);
    const uint32_t nCentralSize = zipfmt::get32(aEnd + 12);
    const uint32_t nCentralOffset = zipfmt::get32(aEnd + 16);
    // Multi-disk archives, disagreeing entry counts and a central directory that would run into
    // the end record are refused with an exception rather than nullptr.
    if (nEntriesHere != nEntriesTotal || nThisDisk != 0 || nCentralDisk != 0 ||
        nEndPosition < static_cast<uint64_t>(nCentralOffset) + nCentralSize) {
        pArchive.reset();
        OSTREL_THROW(DWFInvalidTypeException, u"Bad zip file", "Ostrel::unzLocal_OpenStream");
    }
    pArchive->nEntryCount = nEntriesTotal;
    pArchive->nCommentLength = zipfmt::get16(aEnd + 20);
    pArchive->nEndRecordOffset = nEndPosition;
    pArchive->nCentralDirectorySize = nCentralSize;
    pArchive->nCentralDirectoryOffset = nCentralOffset;
    // For example, an end record at 1300 with directory offset 1000 and size 200 gives 100 bytes
    // in front of the archive.
    pArchive->nBytesBefore = nEndPosition - (static_cast<uint64_t>(nCentralOffset) + nCentralSize);
    pArchive->pIndex = pIndex;
    try {
        // An index that is already filled is reused as it is; otherwise it is built once here.
        if (pIndex && pIndex->records.empty()) {
            pArchive->buildIndex();
        } else {
            pArchive->first();
        }
    } catch (const std::bad_alloc&) {
        // An allocation failure returns nullptr; the unique_ptr deletes the handle and, with it,
        // an owned stream.
        return nullptr;
    }
    return pArchive.release();
}

}  // namespace

// Opens the file by path. A failed open returns nullptr, allocation failures raise
// DWFMemoryException, and from openOnStream onwards the handle owns the stream.
ZipArchiveReader* unzLocal_OpenFile(const DWFString& zPath, ZipEntryIndex* pIndex) {
    DWFStreamFileDescriptor* pDescriptor =
        new (std::nothrow) DWFStreamFileDescriptor(DWFFile(zPath), DWFString("rb"));
    if (pDescriptor == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate file descriptor",
                      "Ostrel::unzLocal_OpenFile");
    }
    try {
        pDescriptor->open();
    } catch (const DWFException&) {
        delete pDescriptor;
        return nullptr;
    }
    DWFFileInputStream* pStream = new (std::nothrow) DWFFileInputStream;
    if (pStream == nullptr) {
        try {
            pDescriptor->close();
        } catch (...) {
        }
        delete pDescriptor;
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate file stream",
                      "Ostrel::unzLocal_OpenFile");
    }
    try {
        pStream->attach(pDescriptor, true);
    } catch (const DWFException&) {
        delete pStream;
        delete pDescriptor;
        return nullptr;
    }
    // The handle owns the stream from here on, including when openOnStream fails.
    return openOnStream(pStream, true, pIndex);
}

ZipArchiveReader* unzLocal_OpenStream(DWFInputStream* pStream, ZipEntryIndex* pIndex) {
    if (pStream == nullptr) {
        return nullptr;
    }
    // The caller keeps ownership of a stream passed in here.
    return openOnStream(pStream, false, pIndex);
}

int unzFirstEntry(ZipArchiveReader* pArchive) {
    return pArchive ? pArchive->first() : kUnzBadArgument;
}

int unzNextEntry(ZipArchiveReader* pArchive) {
    return pArchive ? pArchive->next() : kUnzBadArgument;
}

// Searches from the first entry; the entry current before the call matters only for restoring it
// when the search fails.
int unzFindEntry(ZipArchiveReader* pArchive, const DWFString& zName, int nCaseMode) {
    if (pArchive == nullptr) {
        return kUnzBadArgument;
    }
    // A reader without a valid current entry, such as one on an empty archive, finds nothing.
    if (!pArchive->bEntryValid) {
        return kUnzEndOfList;
    }
    char aName[kLookupNameSize] = {};
    const std::size_t nName = zName.getUTF8(aName, sizeof(aName));
    // A result that fills the buffer may have been cut short, so it is refused rather than
    // matched.
    if (nName >= sizeof(aName)) {
        OSTREL_THROW(DWFOverflowException, u"Buffer too small", "Ostrel::unzFindEntry");
    }
    const std::string zWanted = normalise(aName, nName);

    // Saved so a failed search puts the reader back on the entry it was on.
    const uint32_t nSavedNumber = pArchive->nEntryNumber;
    const uint64_t nSavedOffset = pArchive->nEntryRecordOffset;
    const ZipEntryInfo oSavedInfo = pArchive->oEntryInfo;
    const uint32_t nSavedLocal = pArchive->nLocalHeaderOffset;
    auto restore = [&](int nResult) {
        pArchive->nEntryNumber = nSavedNumber;
        pArchive->nEntryRecordOffset = nSavedOffset;
        pArchive->oEntryInfo = oSavedInfo;
        pArchive->nLocalHeaderOffset = nSavedLocal;
        pArchive->bEntryValid = true;
        return nResult;
    };

    try {
        // The index answers only exact matches; when it misses, the linear scan below still runs
        // and also handles case-insensitive matches.
        if (pArchive->pIndex && !pArchive->pIndex->records.empty()) {
            const auto& rRecords = pArchive->pIndex->records;
            ZipIndexRecord oKey{zWanted, 0, 0};
            auto it = std::lower_bound(rRecords.begin(), rRecords.end(), oKey, indexLess);
            if (it != rRecords.end() && it->name == zWanted) {
                int nResult = pArchive->moveTo(it->entryNumber, it->recordOffset);
                return nResult == kUnzOk ? nResult : restore(nResult);
            }
        }
        int nResult = pArchive->first();
        while (nResult == kUnzOk) {
            std::string zStored;
            ZipEntryInfo oInfo;
            uint32_t nLocal = 0;
            nResult = pArchive->readCentral(pArchive->nEntryRecordOffset, oInfo, nLocal, &zStored);
            if (nResult != kUnzOk) {
                break;
            }
            const std::string zCandidate = normalise(zStored.data(), zStored.size());
            // Mode 1 is case-sensitive; every other mode folds ASCII case.
            if (nCaseMode == 1 ? zCandidate == zWanted : equalIgnoringCase(zCandidate, zWanted)) {
                return kUnzOk;
            }
            nResult = pArchive->next();
        }
        return restore(nResult);
    } catch (const std::bad_alloc&) {
        return restore(kUnzOutOfMemory);
    }
}

// Rereads the current central record. The name is cut to nNameSize - 1 bytes and terminated, the
// extra field is copied without a terminator, and the comment is terminated only when there is
// room.
int unzEntryInfo(ZipArchiveReader* pArchive, ZipEntryInfo* pInfo, char* pName,
                 std::size_t nNameSize, void* pExtra, std::size_t nExtraSize, char* pComment,
                 std::size_t nCommentSize) {
    if (pArchive == nullptr || !pArchive->bEntryValid) {
        return kUnzBadArgument;
    }
    ZipEntryInfo oInfo;
    uint32_t nLocal = 0;
    int nResult = pArchive->readCentral(pArchive->nEntryRecordOffset, oInfo, nLocal, nullptr);
    if (nResult != kUnzOk) {
        return nResult;
    }
    if (pInfo) {
        *pInfo = oInfo;
    }
    uint64_t nPosition = pArchive->nBytesBefore + pArchive->nEntryRecordOffset +
                         zipfmt::kCentralRecordSize;
    if (pName && nNameSize > 0) {
        const std::size_t nCopy = std::min<std::size_t>(oInfo.nameLength, nNameSize - 1);
        if (nCopy > 0 && (nResult = pArchive->readAt(nPosition, pName, nCopy)) != kUnzOk) {
            return nResult;
        }
        pName[nCopy] = '\0';
    }
    nPosition += oInfo.nameLength;
    if (pExtra && nExtraSize > 0) {
        const std::size_t nCopy = std::min<std::size_t>(oInfo.extraLength, nExtraSize);
        if (nCopy > 0 && (nResult = pArchive->readAt(nPosition, pExtra, nCopy)) != kUnzOk) {
            return nResult;
        }
    }
    nPosition += oInfo.extraLength;
    if (pComment && nCommentSize > 0) {
        const std::size_t nCopy = std::min<std::size_t>(oInfo.commentLength, nCommentSize);
        if (nCopy > 0 && (nResult = pArchive->readAt(nPosition, pComment, nCopy)) != kUnzOk) {
            return nResult;
        }
        if (nCopy < nCommentSize) {
            pComment[nCopy] = '\0';
        }
    }
    return kUnzOk;
}

int unzFirstEntryEncrypted(ZipArchiveReader* pArchive) {
    if (pArchive == nullptr) {
        return kUnzBadArgument;
    }
    int nResult = pArchive->first();
    if (nResult != kUnzOk) {
        return nResult;
    }
    // Flag bit 0 marks encryption; the result is 1, 0 or an error code from first.
    return (pArchive->oEntryInfo.flags & 0x1) ? 1 : 0;
}

int unzOpenEntry(ZipArchiveReader* pArchive, const DWFString& zPassword,
                 const DWFString& zEntryName) {
    if (pArchive == nullptr || !pArchive->bEntryValid) {
        return kUnzBadArgument;
    }
    // Any open entry is dropped first, even when this open then fails.
    pArchive->pEntry.reset();
    const ZipEntryInfo& rInfo = pArchive->oEntryInfo;

    unsigned char aLocal[zipfmt::kLocalHeaderSize];
    const uint64_t nLocal = pArchive->nLocalHeaderOffset;
    int nResult = pArchive->readAt(pArchive->nBytesBefore + nLocal, aLocal, sizeof(aLocal));
    if (nResult != kUnzOk) {
        return nResult;
    }
    const uint32_t nLocalFlags = zipfmt::get16(aLocal + 6);
    const uint32_t nLocalMethod = zipfmt::get16(aLocal + 8);
    const uint32_t nLocalName = zipfmt::get16(aLocal + 26);
    const uint32_t nLocalExtra = zipfmt::get16(aLocal + 28);
    // The local header must match the central record in signature, method and name length, and
    // only methods 0 (copied) and 8 (inflated) are accepted.
    if (zipfmt::get32(aLocal) != zipfmt::kLocalSignature || nLocalMethod != rInfo.method ||
        (rInfo.method != 0 && rInfo.method != 8) || nLocalName != rInfo.nameLength) {
        return kUnzBadZipFile;
    }
    // With flag 0x8 the local CRC and sizes follow the data and are not compared; otherwise all
    // three must agree.
    if (!(nLocalFlags & 0x8) &&
        (zipfmt::get32(aLocal + 14) != rInfo.crc ||
         zipfmt::get32(aLocal + 18) != rInfo.compressedSize ||
         zipfmt::get32(aLocal + 22) != rInfo.uncompressedSize)) {
        return kUnzBadZipFile;
    }
    const bool bEncrypted = (rInfo.flags & 0x1) != 0;
    uint64_t nCompressed = rInfo.compressedSize;
    if (bEncrypted) {
        // The encryption header counts toward the compressed size, so a size too small to hold it
        // is rejected.
        if (nCompressed < kZipCryptHeaderSize) {
            return kUnzBadZipFile;
        }
        nCompressed -= kZipCryptHeaderSize;
    }
    // Stored data is copied as it is: its two sizes must agree, or the read could not end.
    if (rInfo.method == 0 && nCompressed != rInfo.uncompressedSize) {
        return kUnzBadZipFile;
    }

    std::unique_ptr<ZipEntryReader> pEntry(new (std::nothrow) ZipEntryReader);
    if (!pEntry) {
        return kUnzOutOfMemory;
    }
    pEntry->nExtraOffset = nLocal + zipfmt::kLocalHeaderSize + nLocalName;
    pEntry->nExtraSize = nLocalExtra;
    unsigned char aExtra[kZipPackageMarkerSize] = {};
    // The marker is read only when the extra field has exactly its size; otherwise aExtra stays
    // zero.
    if (nLocalExtra == kZipPackageMarkerSize &&
        (nResult = pArchive->readAt(pArchive->nBytesBefore + pEntry->nExtraOffset, aExtra,
                                    sizeof(aExtra))) != kUnzOk) {
        return nResult;
    }

    // Keys are set up for every entry; only encrypted ones use them. The package set-up
    // mixes in the name as stored, which is the name the writer mixed in; the name a caller
    // asked for may differ from it by separators or case and would give other keys.
    (void)zEntryName;
    std::string zStoredName;
    {
        ZipEntryInfo oInfo;
        uint32_t nUnused = 0;
        try {
            nResult = pArchive->readCentral(pArchive->nEntryRecordOffset, oInfo, nUnused, &zStoredName);
        } catch (const std::bad_alloc&) {
            return kUnzOutOfMemory;
        }
        if (nResult != kUnzOk) {
            return nResult;
        }
        char* pPassword = nullptr;
        const std::size_t nPassword = zPassword.getUTF8(&pPassword);
        std::unique_ptr<char[]> oPassword(pPassword);
        // Package keys need a non-empty password, a non-empty stored name without an embedded NUL
        // (c_str would cut it short), and the marker in the extra field.
        const bool bPackage = nPassword > 0 && !zStoredName.empty() &&
                              zStoredName.find('\0') == std::string::npos &&
                              zipCryptIsPackageMarker(aExtra, nLocalExtra);
        if (bPackage) {
            zipCryptInitPackageKeys(zStoredName.c_str(), pPassword, pArchive->oKeys);
        } else {
            zipCryptInitKeys(nPassword > 0 ? pPassword : "", pArchive->oKeys);
        }
        if (pPassword) {
            explicit_bzero(pPassword, nPassword);
        }
    }

    if (rInfo.method != 0) {
        // Raw deflate: the entry data carries no zlib header or checksum.
        if (inflateInit2(&pEntry->oInflater, -MAX_WBITS) != Z_OK) {
            return kUnzOutOfMemory;
        }
        pEntry->bInflaterReady = true;
    }
    pEntry->nMethod = static_cast<int>(rInfo.method);
    pEntry->nExpectedCrc = rInfo.crc;
    pEntry->nCompressedLeft = nCompressed;
    pEntry->nUncompressedLeft = rInfo.uncompressedSize;
    pEntry->nNextPosition = pEntry->nExtraOffset + nLocalExtra;
    // The initial CRC value as zlib defines it.
    pEntry->nCrc = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
    pEntry->bEncrypted = bEncrypted;
    if (bEncrypted) {
        unsigned char aHeader[kZipCryptHeaderSize];
        nResult = pArchive->readAt(pArchive->nBytesBefore + pEntry->nNextPosition, aHeader,
                                   sizeof(aHeader));
        if (nResult != kUnzOk) {
            return nResult;
        }
        // Deciphering the header advances the keys, so the data that follows deciphers in step.
        zipCryptDecode(aHeader, sizeof(aHeader), pArchive->oKeys);
        pEntry->nNextPosition += kZipCryptHeaderSize;
        // As other zip tools do: the last header byte is the high byte of the DOS time when
        // the sizes follow in a data descriptor, else the high byte of the CRC-32.
        const unsigned char cCheck = (rInfo.flags & 0x8)
                                         ? static_cast<unsigned char>(rInfo.dosDateTime >> 8)
                                         : static_cast<unsigned char>(rInfo.crc >> 24);
        // A mismatch is recorded rather than returned, so the open succeeds and every later read
        // reports kUnzBadPassword.
        pEntry->bBadPassword = aHeader[11] != cCheck;
    }
    pArchive->pEntry = std::move(pEntry);
    // The serial changes on each open, so a stream holding an older serial knows its entry is
    // gone.
    ++pArchive->nEntriesOpened;
    return kUnzOk;
}

// Fills pOut with up to nWanted bytes and returns the count or a negative code; unzReadEntry has
// already capped nWanted at the entry's remaining size and at INT_MAX.
int ZipArchiveReader::readEntry(unsigned char* pOut, std::size_t nWanted) {
    ZipEntryReader& e = *pEntry;
    z_stream& z = e.oInflater;
    std::size_t nDelivered = 0;
    // Garbage from a wrong password may inflate to a few bytes before zlib sees the error,
    // so "nothing delivered yet" is judged as the call starts.
    const bool bNothingBefore = e.nDelivered == 0;
    while (nDelivered < nWanted) {
        // Refills only once zlib has consumed the whole block, and never reads past the entry's
        // compressed bytes.
        if (z.avail_in == 0 && e.nCompressedLeft > 0) {
            const std::size_t nRead =
                static_cast<std::size_t>(std::min<uint64_t>(kReadBufferSize, e.nCompressedLeft));
            int nResult = readAt(nBytesBefore + e.nNextPosition, e.aBuffer, nRead);
            if (nResult != kUnzOk) {
                return nResult;
            }
            if (e.bEncrypted) {
                zipCryptDecode(e.aBuffer, nRead, oKeys);
            }
            e.nNextPosition += nRead;
            e.nCompressedLeft -= nRead;
            z.next_in = e.aBuffer;
            z.avail_in = static_cast<uInt>(nRead);
        }
        // Stored data is copied unchanged, with the CRC updated over what was copied.
        if (e.nMethod == 0) {
            if (z.avail_in == 0) {
                // Cannot happen with agreeing sizes; never spin on it.
                return nDelivered > 0 ? static_cast<int>(nDelivered) : kUnzBadZipFile;
            }
            const std::size_t nCopy = std::min<std::size_t>(z.avail_in, nWanted - nDelivered);
            std::memcpy(pOut + nDelivered, z.next_in, nCopy);
            e.nCrc = static_cast<uint32_t>(crc32_z(e.nCrc, pOut + nDelivered, nCopy));
            z.next_in += nCopy;
            z.avail_in -= static_cast<uInt>(nCopy);
            nDelivered += nCopy;
            e.nUncompressedLeft -= nCopy;
            e.nDelivered += nCopy;
            continue;
        }
        // Input count before inflate; unchanged input together with no output means no progress.
        const uInt nInBefore = z.avail_in;
        z.next_out = pOut + nDelivered;
        z.avail_out = static_cast<uInt>(nWanted - nDelivered);
        const int nInflate = inflate(&z, Z_SYNC_FLUSH);
        const std::size_t nProduced = (nWanted - nDelivered) - z.avail_out;
        e.nCrc = static_cast<uint32_t>(crc32_z(e.nCrc, pOut + nDelivered, nProduced));
        nDelivered += nProduced;
        e.nUncompressedLeft -= nProduced;
        e.nDelivered += nProduced;
        // Z_STREAM_END with size still left means the data is short. Encrypted entries then report
        // a bad password; others return what was delivered, or kUnzBadZipFile if nothing was.
        if (nInflate == Z_STREAM_END) {
            if (e.nUncompressedLeft > 0) {
                // The deflate data ended before the entry's size was reached.
                if (e.bEncrypted) {
                    return kUnzBadPassword;
                }
                return nDelivered > 0 ? static_cast<int>(nDelivered) : kUnzBadZipFile;
            }
            break;
        }
        if (nInflate == Z_DATA_ERROR && e.bEncrypted && bNothingBefore) {
            return kUnzBadPassword;
        }
        // A stalled inflate first gets more input if any is left; otherwise the data has been cut
        // short.
        if (nInflate == Z_BUF_ERROR || (nInflate == Z_OK && nProduced == 0 && nInBefore == z.avail_in)) {
            if (z.avail_in == 0 && e.nCompressedLeft > 0) {
                continue;
            }
            // No progress and no input left: the deflate data is cut short.
            if (nDelivered > 0) {
                return static_cast<int>(nDelivered);
            }
            return e.bEncrypted ? kUnzBadPassword : kUnzBadZipFile;
        }
        if (nInflate != Z_OK) {
            // A positive code (a dictionary request) would read as a byte count.
            return nInflate > 0 ? Z_DATA_ERROR : nInflate;
        }
    }
    return static_cast<int>(nDelivered);
}

int unzReadEntry(ZipArchiveReader* pArchive, void* pBuffer, std::size_t nBytes) {
    // A null buffer is accepted only for a zero-byte request.
    if (pArchive == nullptr || !pArchive->pEntry || (pBuffer == nullptr && nBytes > 0)) {
        return kUnzBadArgument;
    }
    if (nBytes == 0) {
        return 0;
    }
    if (pArchive->pEntry->bBadPassword) {
        return kUnzBadPassword;
    }
    // Capped at INT_MAX so the count fits the int result, and at the bytes left, so a read at the
    // end returns 0.
    const std::size_t nWanted = static_cast<std::size_t>(std::min<uint64_t>(
        std::min<uint64_t>(nBytes, INT_MAX), pArchive->pEntry->nUncompressedLeft));
    if (nWanted == 0) {
        return 0;
    }
    return pArchive->readEntry(static_cast<unsigned char*>(pBuffer), nWanted);
}

long unzEntryOutput(ZipArchiveReader* pArchive) {
    if (pArchive == nullptr || !pArchive->pEntry) {
        return kUnzBadArgument;
    }
    // Total uncompressed bytes delivered so far from the open entry.
    return static_cast<long>(pArchive->pEntry->nDelivered);
}

int unzEntryVerify(ZipArchiveReader* pArchive) {
    if (pArchive == nullptr || !pArchive->pEntry) {
        return kUnzBadArgument;
    }
    const ZipEntryReader& e = *pArchive->pEntry;
    // The CRC counts only once every byte has been delivered; a partly read entry verifies as
    // kUnzOk.
    return (e.nUncompressedLeft == 0 && e.nCrc != e.nExpectedCrc) ? kUnzCrcError : kUnzOk;
}

uint32_t unzOpenEntrySerial(const ZipArchiveReader* pArchive) {
    // The first open gives serial 1, and 0 is returned when no entry is open.
    return (pArchive && pArchive->pEntry) ? pArchive->nEntriesOpened : 0;
}

int unzCloseEntry(ZipArchiveReader* pArchive) {
    if (pArchive == nullptr || !pArchive->pEntry) {
        return kUnzBadArgument;
    }
    // Closing reports a CRC mismatch on a fully read entry, but drops the entry either way.
    int nResult = unzEntryVerify(pArchive);
    pArchive->pEntry.reset();
    return nResult;
}

int unzCloseArchive(ZipArchiveReader* pArchive) {
    if (pArchive == nullptr) {
        return kUnzBadArgument;
    }
    // An open entry is closed first and its verify result returned; the handle is deleted
    // regardless.
    int nResult = pArchive->pEntry ? unzCloseEntry(pArchive) : kUnzOk;
    delete pArchive;
    return nResult;
}

DWFInputStream* unzArchiveStream(ZipArchiveReader* pArchive) {
    return pArchive ? pArchive->pStream : nullptr;
}

}  // namespace Ostrel
