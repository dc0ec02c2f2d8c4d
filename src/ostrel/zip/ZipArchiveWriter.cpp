/*
 * Writes a zip archive front to back through an owned file descriptor, optionally after leading
 * bytes such as a package version header. Callers open the archive, then for each entry call
 * zipBeginEntry, zipWriteEntry and zipEndEntry, and finally zipCloseArchive; beginning an entry
 * ends any open one. Each entry writes a local header with zeros for its CRC and sizes. Its data
 * is checksummed, optionally raw-deflated, buffered, optionally enciphered and written, and the
 * header is patched by seeking back once the entry ends. Central-directory records stay in memory
 * until close writes them with the end record. The first failure is sticky: after it, calls return
 * it and only close still does work.
 */
#include "ostrel/zip/ZipArchiveWriter.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <strings.h>
#include <vector>
#include <zlib.h>

#include "ostrel/Exception.h"
#include "ostrel/ansi/StreamFileDescriptor.h"
#include "ostrel/zip/ZipCryptKeys.h"
#include "ostrel/zip/ZipFormat.h"

namespace Ostrel {

namespace {

// Deflated output or stored bytes collect here and are enciphered and written only when the buffer
// is full or the entry ends.
const std::size_t kOutputBufferSize = 16384;
const std::size_t kNameBufferSize = 4096;
const std::size_t kTextBufferSize = 1024;
// The end record holds entry counts in 16-bit fields.
const uint32_t kMaxEntries = 0xFFFF;
// Sizes, offsets and the archive length go into 32-bit fields; anything larger fails with
// kZipLimitExceeded instead of switching to another record format.
const uint64_t kMax32 = 0xFFFFFFFFu;

// Central-directory records wait in blocks of this payload until the archive closes.
struct CentralDirectoryBlock {
    static const std::size_t kPayload = 4080;
    std::size_t nFilled = 0;
    unsigned char aBytes[kPayload];
};

// Wipes a text buffer (passwords) on every way out.
class WipeOnExit {
public:
    explicit WipeOnExit(std::vector<char>& rBuffer) : _rBuffer(rBuffer) {}
    ~WipeOnExit() {
        if (!_rBuffer.empty()) {
            explicit_bzero(_rBuffer.data(), _rBuffer.size());
        }
    }

private:
    std::vector<char>& _rBuffer;
};

// The UTF-8 bytes of zText in a buffer of nBuffer bytes, one kept for the terminator.
std::size_t textBytes(const DWFString& zText, std::vector<char>& rBuffer, std::size_t nBuffer) {
    // Zero-filling leaves the byte after the text as its terminator, because a result below
    // nBuffer is required.
    rBuffer.assign(nBuffer, 0);
    std::size_t n = zText.getUTF8(rBuffer.data(), nBuffer);
    if (n >= nBuffer) {
        // A fixed-ASCII string fills the buffer without a terminator instead of raising.
        OSTREL_THROW(DWFOverflowException, u"Buffer too small", "Ostrel::zipBeginEntry");
    }
    return n;
}

// Packs local time into DOS form, with the date in the high 16 bits. For example, 13:05:41 gives
// 13*2048 + 5*32 + 41/2 = 26804 as the time half.
uint32_t dosDateTimeNow() {
    std::time_t nNow = std::time(nullptr);
    std::tm oLocal;
    // Without a local time the date falls back to day 1, month 1 of year offset 0.
    if (localtime_r(&nNow, &oLocal) == nullptr) {
        std::memset(&oLocal, 0, sizeof(oLocal));
        oLocal.tm_year = 80;
        oLocal.tm_mday = 1;
    }
    // tm_year counts from 1900, so the middle branch subtracts 80 to get years since 1980, the DOS
    // base year.
    uint32_t nYear = static_cast<uint32_t>(oLocal.tm_year);
    if (nYear > 1980) {
        nYear -= 1980;
    } else if (nYear > 80) {
        nYear -= 80;
    } else {
        nYear = 0;
    }
    // DOS time keeps seconds in 2-second steps, so odd seconds round down.
    uint32_t nTime = static_cast<uint32_t>(oLocal.tm_hour) * 2048 +
                     static_cast<uint32_t>(oLocal.tm_min) * 32 +
                     static_cast<uint32_t>(oLocal.tm_sec) / 2;
    // tm_mon counts from 0 but DOS months count from 1; days already count from 1.
    uint32_t nDate = nYear * 512 + static_cast<uint32_t>(oLocal.tm_mon + 1) * 32 +
                     static_cast<uint32_t>(oLocal.tm_mday);
    return (nDate << 16) | (nTime & 0xFFFF);
}

// Takes ownership and disposes of the descriptor on failure paths; errors from close are swallowed
// so cleanup cannot throw.
void destroyDescriptor(DWFFileDescriptor* pDescriptor) noexcept {
    if (pDescriptor == nullptr) {
        return;
    }
    try {
        pDescriptor->close();
    } catch (...) {
    }
    delete pDescriptor;
}

}  // namespace

// State of one open archive. The per-entry fields are reset by beginEntry and completed by
// endEntry.
struct ZipArchiveWriter {
    DWFFileDescriptor* pDescriptor = nullptr;
    std::vector<std::unique_ptr<CentralDirectoryBlock>> oCentralDirectory;
    bool bEntryOpen = false;
    z_stream oDeflater;
    // True only between a successful deflateInit2 and deflateEnd, so the destructor releases a
    // deflater left by an unfinished entry.
    bool bDeflaterReady = false;
    // Bytes in aOutput that have not yet been written.
    std::size_t nBuffered = 0;
    // Where the current entry's local header starts; endEntry seeks back to it and the central
    // record stores it.
    uint64_t nLocalHeaderOffset = 0;
    // The current entry's central record, built by beginEntry; endEntry fills in its CRC and
    // sizes.
    std::vector<unsigned char> oCentralRecord;
    uint32_t nFlags = 0;
    int nMethod = 0;
    uint32_t nDosDateTime = 0;
    uint32_t nCrc = 0;
    ZipCryptKeys oKeys = {0, 0, 0};
    bool bEncrypt = false;
    uint32_t nEntryCount = 0;
    // Own totals: stored entries run no deflater, and deflateInit2 resets zlib's.
    uint64_t nUncompressed = 0;
    uint64_t nCompressed = 0;
    // The first failure; once set, the archive is only closed.
    int nError = kZipOk;
    // Counts each successfully begun entry, so the number identifies the open entry.
    uint32_t nEntriesBegun = 0;
    unsigned char aOutput[kOutputBufferSize];

    // Zeroing leaves zalloc, zfree and opaque null, which makes zlib use its default allocator.
    ZipArchiveWriter() { std::memset(&oDeflater, 0, sizeof(oDeflater)); }
    ~ZipArchiveWriter() {
        if (bDeflaterReady) {
            deflateEnd(&oDeflater);
        }
        zipCryptClearKeys(oKeys);
    }

    // Records only the first failure but returns the given code, so callers can pass on whatever
    // just went wrong.
    int fail(int nCode) {
        if (nError == kZipOk) {
            nError = nCode;
        }
        return nCode;
    }

    // Writes all bytes or records an i/o failure.
    int put(const void* pBytes, std::size_t nBytes) {
        if (nBytes == 0) {
            return kZipOk;
        }
        std::size_t nWritten = 0;
        try {
            nWritten = pDescriptor->write(pBytes, nBytes);
        } catch (const DWFException&) {
            return fail(kZipIoError);
        }
        // A short write is treated like a failed one.
        return nWritten == nBytes ? kZipOk : fail(kZipIoError);
    }

    // The seek's result is taken as the current offset. An offset past 32 bits is a limit failure
    // because the headers store offsets in 32 bits.
    int position(uint64_t& rPosition) {
        off_t nPosition = -1;
        try {
            nPosition = pDescriptor->seek(1, 0);
        } catch (const DWFException&) {
            return fail(kZipIoError);
        }
        if (nPosition < 0) {
            return fail(kZipIoError);
        }
        rPosition = static_cast<uint64_t>(nPosition);
        return rPosition > kMax32 ? fail(kZipLimitExceeded) : kZipOk;
    }

    int seekTo(uint64_t nPosition) {
        try {
            if (pDescriptor->seek(0, static_cast<off_t>(nPosition)) < 0) {
                return fail(kZipIoError);
            }
        } catch (const DWFException&) {
            return fail(kZipIoError);
        }
        return kZipOk;
    }

    // Enciphers (when encrypting) and writes the bytes waiting in the output buffer.
    int flushOutput() {
        if (nBuffered == 0) {
            return kZipOk;
        }
        // Checked before enciphering, so the written total of an entry never passes 32 bits.
        if (nCompressed + nBuffered > kMax32) {
            return fail(kZipLimitExceeded);
        }
        if (bEncrypt) {
            // Enciphers in place. nBuffered is cleared only after the write, and a failed write
            // stops the archive, so no byte is enciphered twice.
            zipCryptEncode(aOutput, nBuffered, oKeys);
        }
        int nResult = put(aOutput, nBuffered);
        if (nResult != kZipOk) {
            return nResult;
        }
        nCompressed += nBuffered;
        nBuffered = 0;
        return kZipOk;
    }

    // Copies the current central record into fixed blocks, splitting it where a block fills. For
    // example, a block holding 4050 bytes takes 30 of a 60-byte record, and a new block takes the
    // other 30. Close writes the blocks in order, so records come out contiguous.
    void appendCentralRecord() {
        const unsigned char* p = oCentralRecord.data();
        std::size_t nLeft = oCentralRecord.size();
        while (nLeft > 0) {
            if (oCentralDirectory.empty() ||
                oCentralDirectory.back()->nFilled == CentralDirectoryBlock::kPayload) {
                oCentralDirectory.emplace_back(new CentralDirectoryBlock);
            }
            CentralDirectoryBlock& rBlock = *oCentralDirectory.back();
            std::size_t nTake = std::min(nLeft, CentralDirectoryBlock::kPayload - rBlock.nFilled);
            std::memcpy(rBlock.aBytes + rBlock.nFilled, p, nTake);
            rBlock.nFilled += nTake;
            p += nTake;
            nLeft -= nTake;
        }
    }

    int beginEntry(const char* pName, std::size_t nName, const void* pExtra, uint16_t nExtra,
                   const char* pComment, std::size_t nComment, int nMethodIn, int nLevel,
                   const char* zPassword, bool bNameGiven);
    int writeEntry(const unsigned char* pBytes, std::size_t nBytes);
    int endEntry();
};

// Returns 0 when no entry is open, so the serial of an ended entry never matches.
uint32_t zipOpenEntryNumber(const ZipArchiveWriter* pArchive) {
    return (pArchive && pArchive->bEntryOpen) ? pArchive->nEntriesBegun : 0;
}

namespace {

// The package version header "(DWF Vmm.nn)"; false when the numbers do not fit it.
bool packageHeader(unsigned int nMajor, unsigned int nMinor, char (&aHeader)[32], std::size_t& rLength) {
    // For example, versions 6 and 1 give "(DWF V06.01)", 12 bytes, which is written before the
    // first entry.
    int n = std::snprintf(aHeader, sizeof(aHeader), "(DWF V%02u.%02u)", nMajor, nMinor);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof(aHeader)) {
        return false;
    }
    rLength = static_cast<std::size_t>(n);
    return true;
}

}  // namespace

ZipArchiveWriter* zipOpenWithHeader(const DWFString& zPath, unsigned int nMajor,
                                    unsigned int nMinor) {
    char aHeader[32];
    std::size_t nHeader = 0;
    if (!packageHeader(nMajor, nMinor, aHeader, nHeader)) {
        return nullptr;
    }
    return zipOpenFile(zPath, aHeader, nHeader);
}

// Takes ownership of pDescriptor, and destroys it when the header cannot be formed.
ZipArchiveWriter* zipOpenWithHeader(DWFFileDescriptor* pDescriptor, unsigned int nMajor, unsigned int nMinor) {
    char aHeader[32];
    std::size_t nHeader = 0;
    if (!packageHeader(nMajor, nMinor, aHeader, nHeader)) {
        destroyDescriptor(pDescriptor);
        return nullptr;
    }
    return zipOpenDescriptor(pDescriptor, aHeader, nHeader);
}

ZipArchiveWriter* zipOpenFile(const DWFString& zPath, const void* pLeading, std::size_t nLeading) {
    DWFFileDescriptor* pDescriptor = nullptr;
    try {
        // A failed allocation yields null, which zipOpenDescriptor turns into a null result.
        pDescriptor = new (std::nothrow) DWFStreamFileDescriptor(DWFFile(zPath), DWFString("wb"));
    } catch (const DWFException&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return zipOpenDescriptor(pDescriptor, pLeading, nLeading);
}

// Owns pDescriptor from here: on any failure it is destroyed, and on success the archive frees it
// at close.
ZipArchiveWriter* zipOpenDescriptor(DWFFileDescriptor* pDescriptor, const void* pLeading,
                                    std::size_t nLeading) {
    if (pDescriptor == nullptr) {
        return nullptr;
    }
    try {
        pDescriptor->open();
        // Leading bytes that are not fully written fail the open.
        if (nLeading > 0 && pLeading != nullptr &&
            pDescriptor->write(pLeading, nLeading) != nLeading) {
            destroyDescriptor(pDescriptor);
            return nullptr;
        }
    } catch (const DWFException&) {
        destroyDescriptor(pDescriptor);
        return nullptr;
    }
    ZipArchiveWriter* pArchive = new (std::nothrow) ZipArchiveWriter;
    if (pArchive == nullptr) {
        destroyDescriptor(pDescriptor);
        return nullptr;
    }
    pArchive->pDescriptor = pDescriptor;
    return pArchive;
}

int ZipArchiveWriter::beginEntry(const char* pName, std::size_t nName, const void* pExtra,
                                 uint16_t nExtra, const char* pComment, std::size_t nComment,
                                 int nMethodIn, int nLevel, const char* zPassword,
                                 bool bNameGiven) {
    // nEntryCount counts ended entries, so the check keeps the total within the end record's
    // 16-bit count.
    if (nEntryCount >= kMaxEntries) {
        return fail(kZipLimitExceeded);
    }
    // One date-time value serves both headers and the encryption header.
    nDosDateTime = dosDateTimeNow();
    nMethod = nMethodIn;
    bEncrypt = zPassword[0] != '\0';
    // Bit 11 (UTF-8 names) is never set although names are stored as UTF-8: packages
    // written earlier look the same, and package names are ASCII identifiers in practice.
    // Other tools show non-ASCII names as code page 437.
    nFlags = 0;
    // Deflate option bits from the level: 8 or 9 set 0x2, 2 sets 0x4, and 1 sets both (0x6).
    if (nLevel == 8 || nLevel == 9 || nLevel == 1) {
        nFlags |= 0x2;
    }
    if (nLevel == 2 || nLevel == 1) {
        nFlags |= 0x4;
    }
    // 0x1 marks encryption; 0x8 announces a data descriptor, which endEntry writes after the data.
    if (bEncrypt) {
        nFlags |= 0x1 | 0x8;
    }

    int nResult = position(nLocalHeaderOffset);
    if (nResult != kZipOk) {
        return nResult;
    }

    // The central record holds the fixed part, name and comment, but no extra field: its extra
    // length is 0, and pExtra goes only into the local header.
    oCentralRecord.assign(zipfmt::kCentralRecordSize + nName + nComment, 0);
    unsigned char* c = oCentralRecord.data();
    zipfmt::put32(c + 0, zipfmt::kCentralSignature);
    zipfmt::put16(c + 4, 20);
    zipfmt::put16(c + 6, 20);
    zipfmt::put16(c + 8, nFlags);
    zipfmt::put16(c + 10, static_cast<uint32_t>(nMethod));
    zipfmt::put32(c + 12, nDosDateTime);
    zipfmt::put16(c + 28, static_cast<uint32_t>(nName));
    zipfmt::put16(c + 30, 0);
    zipfmt::put16(c + 32, static_cast<uint32_t>(nComment));
    // 0x20 is the DOS archive attribute.
    zipfmt::put32(c + 38, 0x20);
    // This fits because position() rejected offsets past 32 bits.
    zipfmt::put32(c + 42, static_cast<uint32_t>(nLocalHeaderOffset));
    std::memcpy(c + zipfmt::kCentralRecordSize, pName, nName);
    if (nComment > 0) {
        std::memcpy(c + zipfmt::kCentralRecordSize + nName, pComment, nComment);
    }

    // Bytes 14 to 25 (CRC and both sizes) stay zero here and are patched by endEntry.
    unsigned char aLocal[zipfmt::kLocalHeaderSize] = {};
    zipfmt::put32(aLocal + 0, zipfmt::kLocalSignature);
    zipfmt::put16(aLocal + 4, 20);
    zipfmt::put16(aLocal + 6, nFlags);
    zipfmt::put16(aLocal + 8, static_cast<uint32_t>(nMethod));
    zipfmt::put32(aLocal + 10, nDosDateTime);
    // An encrypted entry without a name gets standard keys; the marker would tell a reader
    // to mix the stored "-" into them, so it is left out and the entry stays readable.
    const bool bMarker = zipCryptIsPackageMarker(static_cast<const unsigned char*>(pExtra), nExtra);
    if (bMarker && bEncrypt && !bNameGiven) {
        nExtra = 0;
    }
    zipfmt::put16(aLocal + 26, static_cast<uint32_t>(nName));
    zipfmt::put16(aLocal + 28, nExtra);
    // The chain stops at the first failed write, and nResult holds its code.
    if ((nResult = put(aLocal, sizeof(aLocal))) != kZipOk ||
        (nResult = put(pName, nName)) != kZipOk ||
        (nExtra > 0 && pExtra && (nResult = put(pExtra, nExtra)) != kZipOk)) {
        return nResult;
    }

    nCompressed = 0;
    if (bEncrypt) {
        // Package keys mix in the stored name only when the caller gave one and the marker is
        // present; otherwise the keys come from the password alone.
        const bool bPackage = bNameGiven && bMarker;
        if (bPackage) {
            zipCryptInitPackageKeys(pName, zPassword, oKeys);
        } else {
            zipCryptInitKeys(zPassword, oKeys);
        }
        unsigned char aHeader[kZipCryptHeaderSize];
        // The encryption header is built from the DOS date-time, because the CRC is known only
        // after the data.
        zipCryptMakeHeader(nDosDateTime, aHeader, oKeys);
        if ((nResult = put(aHeader, sizeof(aHeader))) != kZipOk) {
            return nResult;
        }
        // The encryption header counts in the entry's compressed size.
        nCompressed = kZipCryptHeaderSize;
    }

    nBuffered = 0;
    nUncompressed = 0;
    // crc32 with a null buffer yields zlib's initial CRC value.
    nCrc = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
    if (nMethod == kZipMethodDeflated) {
        std::memset(&oDeflater, 0, sizeof(oDeflater));
        // Negative window bits make zlib write raw deflate data without its own header or trailer,
        // as zip entries store it.
        nResult = deflateInit2(&oDeflater, nLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        if (nResult != Z_OK) {
            return fail(nResult);
        }
        bDeflaterReady = true;
    }
    // Reached only on success, so a failed begin leaves no entry open and does not consume a
    // serial number.
    ++nEntriesBegun;
    bEntryOpen = true;
    return kZipOk;
}

int zipBeginEntry(ZipArchiveWriter* pArchive, const DWFString& zName, const void* pExtra,
                  uint16_t nExtra, const DWFString& zComment, int nMethod, int nLevel,
                  const DWFString& zPassword) {
    // Only stored and deflated methods are accepted, and a nonzero extra length needs bytes.
    if (pArchive == nullptr || (nMethod != kZipMethodStored && nMethod != kZipMethodDeflated) ||
        (nExtra > 0 && pExtra == nullptr)) {
        return kZipBadArgument;
    }
    // The previous entry is finished first; if that fails, its code is returned and nothing of the
    // new entry is written.
    if (pArchive->bEntryOpen) {
        int nResult = zipEndEntry(pArchive);
        if (nResult != kZipOk) {
            return nResult;
        }
    }
    if (pArchive->nError != kZipOk) {
        return pArchive->nError;
    }

    // Text conversion may raise the string's own exceptions; nothing is written before it.
    std::vector<char> oName, oComment, oPassword;
    WipeOnExit oWipe(oPassword);
    std::size_t nName = textBytes(zName, oName, kNameBufferSize);
    std::size_t nComment = textBytes(zComment, oComment, kTextBufferSize);
    textBytes(zPassword, oPassword, kTextBufferSize);
    // An empty name is stored as "-"; bNameGiven keeps the difference for the key set-up.
    const bool bNameGiven = nName > 0;
    if (!bNameGiven) {
        oName[0] = '-';
        oName[1] = '\0';
        nName = 1;
    }
    try {
        return pArchive->beginEntry(oName.data(), nName, pExtra, nExtra, oComment.data(), nComment,
                                    nMethod, nLevel, oPassword.data(), bNameGiven);
    } catch (const std::bad_alloc&) {
        return pArchive->fail(kZipOutOfMemory);
    }
}

int ZipArchiveWriter::writeEntry(const unsigned char* pBytes, std::size_t nBytes) {
    // Checked before the CRC is updated, so a rejected call changes no totals.
    if (nUncompressed + nBytes > kMax32) {
        return fail(kZipLimitExceeded);
    }
    // The CRC covers the uncompressed bytes, as both headers require.
    nCrc = static_cast<uint32_t>(crc32_z(nCrc, pBytes, nBytes));
    nUncompressed += nBytes;
    while (nBytes > 0) {
        // A full buffer is written before more output is produced, so both branches always have
        // room.
        if (nBuffered == kOutputBufferSize) {
            int nResult = flushOutput();
            if (nResult != kZipOk) {
                return nResult;
            }
        }
        if (nMethod == kZipMethodDeflated) {
            // Chunks of at most 2^30 bytes fit zlib's 32-bit avail_in.
            const std::size_t nChunk = std::min<std::size_t>(nBytes, 1u << 30);
            oDeflater.next_in = const_cast<Bytef*>(pBytes);
            oDeflater.avail_in = static_cast<uInt>(nChunk);
            oDeflater.next_out = aOutput + nBuffered;
            oDeflater.avail_out = static_cast<uInt>(kOutputBufferSize - nBuffered);
            int nResult = deflate(&oDeflater, Z_NO_FLUSH);
            // deflate may fill only part of the room, so the buffered count is recomputed from
            // what remains.
            nBuffered = kOutputBufferSize - oDeflater.avail_out;
            const std::size_t nTaken = nChunk - oDeflater.avail_in;
            pBytes += nTaken;
            nBytes -= nTaken;
            if (nResult != Z_OK) {
                return fail(nResult);
            }
        } else {
            // Stored data is copied as it is. For example, 40000 bytes into an empty buffer go out
            // as 16384 and 16384, and 7232 stay buffered.
            const std::size_t nTake = std::min(nBytes, kOutputBufferSize - nBuffered);
            std::memcpy(aOutput + nBuffered, pBytes, nTake);
            nBuffered += nTake;
            pBytes += nTake;
            nBytes -= nTake;
        }
    }
    return kZipOk;
}

int zipWriteEntry(ZipArchiveWriter* pArchive, const void* pBytes, std::size_t nBytes) {
    if (pArchive == nullptr || !pArchive->bEntryOpen || (pBytes == nullptr && nBytes > 0)) {
        return kZipBadArgument;
    }
    if (pArchive->nError != kZipOk) {
        return pArchive->nError;
    }
    return pArchive->writeEntry(static_cast<const unsigned char*>(pBytes), nBytes);
}

int ZipArchiveWriter::endEntry() {
    int nResult = kZipOk;
    // Z_FINISH is repeated until zlib reports the stream end, emptying a full buffer between
    // rounds.
    if (nMethod == kZipMethodDeflated) {
        oDeflater.next_in = nullptr;
        oDeflater.avail_in = 0;
        for (;;) {
            if (nBuffered == kOutputBufferSize && (nResult = flushOutput()) != kZipOk) {
                return nResult;
            }
            oDeflater.next_out = aOutput + nBuffered;
            oDeflater.avail_out = static_cast<uInt>(kOutputBufferSize - nBuffered);
            int nDeflate = deflate(&oDeflater, Z_FINISH);
            nBuffered = kOutputBufferSize - oDeflater.avail_out;
            if (nDeflate == Z_STREAM_END) {
                break;
            }
            if (nDeflate != Z_OK) {
                return fail(nDeflate);
            }
        }
    }
    // Writes the last partial buffer for both methods.
    if ((nResult = flushOutput()) != kZipOk) {
        return nResult;
    }
    if (bDeflaterReady) {
        bDeflaterReady = false;
        int nEnd = deflateEnd(&oDeflater);
        if (nEnd != Z_OK) {
            return fail(nEnd);
        }
    }
    // The totals were capped at 32 bits while writing, so these casts keep every bit.
    const uint32_t nCompressed32 = static_cast<uint32_t>(nCompressed);
    const uint32_t nUncompressed32 = static_cast<uint32_t>(nUncompressed);
    // Only encrypted entries set 0x8, so only they get the 16-byte descriptor with its signature.
    if (nFlags & 0x8) {
        unsigned char aDescriptor[16];
        zipfmt::put32(aDescriptor + 0, zipfmt::kDataDescriptorSignature);
        zipfmt::put32(aDescriptor + 4, nCrc);
        zipfmt::put32(aDescriptor + 8, nCompressed32);
        zipfmt::put32(aDescriptor + 12, nUncompressed32);
        if ((nResult = put(aDescriptor, sizeof(aDescriptor))) != kZipOk) {
            return nResult;
        }
    }
    unsigned char* c = oCentralRecord.data();
    zipfmt::put32(c + 16, nCrc);
    zipfmt::put32(c + 20, nCompressed32);
    zipfmt::put32(c + 24, nUncompressed32);
    // Queued after its CRC and sizes are set, because the record is copied, not referenced.
    appendCentralRecord();

    // The local header was written with zeros; the descriptor must be seekable.
    uint64_t nHere = 0;
    // Offset 14 of the local header holds the CRC, followed by the compressed and uncompressed
    // sizes.
    if ((nResult = position(nHere)) != kZipOk || (nResult = seekTo(nLocalHeaderOffset + 14)) != kZipOk) {
        return nResult;
    }
    unsigned char aPatch[12];
    zipfmt::put32(aPatch + 0, nCrc);
    zipfmt::put32(aPatch + 4, nCompressed32);
    zipfmt::put32(aPatch + 8, nUncompressed32);
    // Returning to the end lets the next entry or the central directory follow the data.
    if ((nResult = put(aPatch, sizeof(aPatch))) != kZipOk || (nResult = seekTo(nHere)) != kZipOk) {
        return nResult;
    }
    ++nEntryCount;
    return kZipOk;
}

int zipEndEntry(ZipArchiveWriter* pArchive) {
    if (pArchive == nullptr || !pArchive->bEntryOpen) {
        return kZipBadArgument;
    }
    // Whatever happens, the entry is no longer open.
    pArchive->bEntryOpen = false;
    if (pArchive->nError != kZipOk) {
        return pArchive->nError;
    }
    try {
        return pArchive->endEntry();
    } catch (const std::bad_alloc&) {
        return pArchive->fail(kZipOutOfMemory);
    }
}

// Frees the archive on every path. The central directory and end record are written only while no
// failure is recorded; the descriptor is flushed, closed and deleted in any case.
int zipCloseArchive(ZipArchiveWriter* pArchive, const DWFString* zComment) {
    if (pArchive == nullptr) {
        return kZipBadArgument;
    }
    // Deleting the writer releases a pending deflater and clears the cipher keys.
    std::unique_ptr<ZipArchiveWriter> oArchive(pArchive);
    if (pArchive->bEntryOpen) {
        // Its result is not needed here, since any failure is already recorded in nError.
        zipEndEntry(pArchive);
    }
    std::vector<char> oComment;
    std::size_t nComment = 0;
    if (pArchive->nError == kZipOk && zComment) {
        try {
            nComment = textBytes(*zComment, oComment, kTextBufferSize);
        } catch (const DWFException&) {
            // A comment that cannot be converted fails the archive, so no end record is written.
            pArchive->fail(kZipBadArgument);
        }
    }
    if (pArchive->nError == kZipOk) {
        uint64_t nOffset = 0;
        uint64_t nSize = 0;
        // The central directory starts at the current end of the entry data, which the end record
        // stores as its offset.
        if (pArchive->position(nOffset) == kZipOk) {
            for (const auto& rBlock : pArchive->oCentralDirectory) {
                if (pArchive->put(rBlock->aBytes, rBlock->nFilled) != kZipOk) {
                    break;
                }
                nSize += rBlock->nFilled;
            }
        }
        // Queued records are dropped even when writing stopped early.
        pArchive->oCentralDirectory.clear();
        if (pArchive->nError == kZipOk && (nSize > kMax32 || nOffset + nSize > kMax32)) {
            pArchive->fail(kZipLimitExceeded);
        }
        if (pArchive->nError == kZipOk) {
            unsigned char aEnd[zipfmt::kEndRecordSize] = {};
            zipfmt::put32(aEnd + 0, zipfmt::kEndSignature);
            // Entries on this disk and in total are the same, since the archive is a single file.
            zipfmt::put16(aEnd + 8, pArchive->nEntryCount);
            zipfmt::put16(aEnd + 10, pArchive->nEntryCount);
            zipfmt::put32(aEnd + 12, static_cast<uint32_t>(nSize));
            zipfmt::put32(aEnd + 16, static_cast<uint32_t>(nOffset));
            zipfmt::put16(aEnd + 20, static_cast<uint32_t>(nComment));
            if (pArchive->put(aEnd, sizeof(aEnd)) == kZipOk && nComment > 0) {
                pArchive->put(oComment.data(), nComment);
            }
        }
        // The C library's close drops what it cannot write; flushing first makes a full
        // disk a reported failure instead of a silently short file.
        if (pArchive->nError == kZipOk) {
            try {
                pArchive->pDescriptor->flush();
            } catch (const DWFException&) {
                pArchive->fail(kZipIoError);
            }
        }
    }
    // Closing is attempted even after a failure, so the descriptor is always released.
    try {
        pArchive->pDescriptor->close();
    } catch (const DWFException&) {
        pArchive->fail(kZipIoError);
    }
    delete pArchive->pDescriptor;
    pArchive->pDescriptor = nullptr;
    // The first failure of the whole archive, or kZipOk.
    return pArchive->nError;
}

}  // namespace Ostrel
