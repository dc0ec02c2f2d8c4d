#include "ostrel/zip/ZipCryptKeys.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>
#include <sys/random.h>
#include <zlib.h>

namespace Ostrel {

const unsigned char kZipPackageMarker[kZipPackageMarkerSize] = {0x44, 0x57, 0x46, 0x80};

namespace {

inline uint32_t crcStep(uint32_t nCrc, unsigned char c) {
    static const z_crc_t* const pTable = get_crc_table();
    return static_cast<uint32_t>(pTable[(nCrc ^ c) & 0xFF]) ^ (nCrc >> 8);
}

inline void updateKeys(ZipCryptKeys& rKeys, unsigned char c) {
    rKeys.key0 = crcStep(rKeys.key0, c);
    rKeys.key1 = (rKeys.key1 + (rKeys.key0 & 0xFF)) * 134775813u + 1;
    rKeys.key2 = crcStep(rKeys.key2, static_cast<unsigned char>(rKeys.key1 >> 24));
}

inline unsigned char streamByte(const ZipCryptKeys& rKeys) {
    uint32_t nTemp = (rKeys.key2 | 2) & 0xFFFF;
    return static_cast<unsigned char>((nTemp * (nTemp ^ 1)) >> 8);
}

}  // namespace

bool zipCryptIsPackageMarker(const unsigned char* pExtra, std::size_t nExtra) {
    return pExtra && nExtra == kZipPackageMarkerSize &&
           std::memcmp(pExtra, kZipPackageMarker, kZipPackageMarkerSize) == 0;
}

void zipCryptInitKeys(const char* zText, ZipCryptKeys& rKeys) {
    rKeys.key0 = 0x12345678u;
    rKeys.key1 = 0x23456789u;
    rKeys.key2 = 0x34567890u;
    if (zText == nullptr) {
        return;
    }
    for (const char* p = zText; *p; ++p) {
        updateKeys(rKeys, static_cast<unsigned char>(*p));
    }
}

void zipCryptInitPackageKeys(const char* zName, const char* zPassword, ZipCryptKeys& rKeys) {
    const std::size_t nPassword = zPassword ? std::strlen(zPassword) : 0;
    const std::size_t nName = zName ? std::strlen(zName) : 0;
    if (nPassword == 0 || nName == 0) {
        zipCryptInitKeys(zPassword, rKeys);
        return;
    }
    // The key text is part of the package format: the password, then whole copies of the
    // name until the text passes 32 bytes. Each added name byte is XORed with the password
    // byte at the same running position; a byte that would become zero keeps the name byte,
    // so the text never ends early at a zero.
    // Reserved whole up front, so that no reallocation leaves a copy of the password behind.
    std::string zText;
    zText.reserve(nPassword + nName + 33);
    zText.assign(zPassword, nPassword);
    std::size_t iMix = 0;
    do {
        for (std::size_t i = 0; i < nName; ++i, ++iMix) {
            unsigned char cName = static_cast<unsigned char>(zName[i]);
            unsigned char cMixed =
                cName ^ static_cast<unsigned char>(zPassword[iMix % nPassword]);
            zText.push_back(static_cast<char>(cMixed ? cMixed : cName));
        }
    } while (zText.size() <= 32);
    zipCryptInitKeys(zText.c_str(), rKeys);
    explicit_bzero(&zText[0], zText.size());
}

void zipCryptClearKeys(ZipCryptKeys& rKeys) {
    explicit_bzero(&rKeys.key0, sizeof(rKeys.key0));
    explicit_bzero(&rKeys.key1, sizeof(rKeys.key1));
    explicit_bzero(&rKeys.key2, sizeof(rKeys.key2));
}

void zipCryptEncode(unsigned char* pBuffer, std::size_t nBytes, ZipCryptKeys& rKeys) {
    for (std::size_t i = 0; i < nBytes; ++i) {
        unsigned char cPlain = pBuffer[i];
        pBuffer[i] = cPlain ^ streamByte(rKeys);
        updateKeys(rKeys, cPlain);
    }
}

void zipCryptDecode(unsigned char* pBuffer, std::size_t nBytes, ZipCryptKeys& rKeys) {
    for (std::size_t i = 0; i < nBytes; ++i) {
        unsigned char cPlain = pBuffer[i] ^ streamByte(rKeys);
        pBuffer[i] = cPlain;
        updateKeys(rKeys, cPlain);
    }
}

void zipCryptMakeHeader(uint32_t nDosDateTime, unsigned char pHeader[kZipCryptHeaderSize],
                        ZipCryptKeys& rKeys) {
    // The ten leading bytes only need to be unpredictable; they come from the kernel rather
    // than from reseeding the C library's generator, which the host process shares.
    unsigned char aRandom[10];
    std::size_t nGot = 0;
    while (nGot < sizeof(aRandom)) {
        ssize_t n = getrandom(aRandom + nGot, sizeof(aRandom) - nGot, 0);
        if (n <= 0) {
            break;
        }
        nGot += static_cast<std::size_t>(n);
    }
    for (std::size_t i = nGot; i < sizeof(aRandom); ++i) {
        int nValue = std::rand();
        unsigned char c = static_cast<unsigned char>((nValue >> 6) & 0xFF);
        aRandom[i] = c ? c : static_cast<unsigned char>(nValue & 0xFF);
    }
    std::memcpy(pHeader, aRandom, sizeof(aRandom));
    pHeader[10] = static_cast<unsigned char>(nDosDateTime & 0xFF);
    pHeader[11] = static_cast<unsigned char>((nDosDateTime >> 8) & 0xFF);
    zipCryptEncode(pHeader, kZipCryptHeaderSize, rKeys);
}

}  // namespace Ostrel
