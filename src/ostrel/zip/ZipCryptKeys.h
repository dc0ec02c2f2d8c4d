#pragma once
// Traditional zip encryption: the key set-ups, the cipher and the encryption header.
// The cipher is weak by today's measure; it is kept because the package format uses it.
#include <cstddef>
#include <cstdint>

#include "ostrel/Core.h"

namespace Ostrel {

// The three 32-bit keys of the traditional zip cipher. They advance with every byte
// enciphered or deciphered, so one key set serves exactly one entry, first byte to last.
struct ZipCryptKeys {
    uint32_t key0;
    uint32_t key1;
    uint32_t key2;
};

// Length of the encryption header that precedes the data of an encrypted entry.
const std::size_t kZipCryptHeaderSize = 12;

// The 4-byte local extra field that marks an entry of a package written with the
// package-specific key set-up. It only selects the scheme; it is no key.
const std::size_t kZipPackageMarkerSize = 4;
extern const unsigned char kZipPackageMarker[kZipPackageMarkerSize];

// True when the local extra field is exactly the package marker.
bool zipCryptIsPackageMarker(const unsigned char* pExtra, std::size_t nExtra);

// Initialises the keys over the zero-terminated bytes zText (null or "" leaves the
// initial key values).
void zipCryptInitKeys(const char* zText, ZipCryptKeys& rKeys);

// The package-specific set-up: the password, followed by copies of the entry name mixed
// with the password bytes until the text is longer than 32 bytes, run through
// zipCryptInitKeys. Both texts are zero-terminated UTF-8 bytes; the key text is wiped.
void zipCryptInitPackageKeys(const char* zName, const char* zPassword, ZipCryptKeys& rKeys);

// Overwrites the keys so that they do not linger in freed memory.
void zipCryptClearKeys(ZipCryptKeys& rKeys);

// Enciphers nBytes bytes in place; each plain byte then advances the keys.
void zipCryptEncode(unsigned char* pBuffer, std::size_t nBytes, ZipCryptKeys& rKeys);

// Deciphers nBytes bytes in place; each plain byte then advances the keys.
void zipCryptDecode(unsigned char* pBuffer, std::size_t nBytes, ZipCryptKeys& rKeys);

// Makes the enciphered 12-byte encryption header: ten random bytes, then the low and the
// high byte of the DOS time (the low half of nDosDateTime) as check bytes.
void zipCryptMakeHeader(uint32_t nDosDateTime, unsigned char pHeader[kZipCryptHeaderSize],
                        ZipCryptKeys& rKeys);

}  // namespace Ostrel
