/*
 * Produces a random version-4 UUID and formats it as text. The value is drawn once from getrandom
 * and kept in the four numeric fields. _zText stays non-empty afterward, and uuid() reuses the
 * stored value, only reformatting it as hyphenated hex or as base64 of its 16 in-memory bytes.
 * next() steps the first field so consecutive identifiers differ without another draw.
 */
#include "ostrel/posix/UUIDImpl.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/random.h>

#include "ostrel/Exception.h"

namespace Ostrel {

DWFUUIDImpl_POSIX::DWFUUIDImpl_POSIX() : _nData1(0), _nData2(0), _nData3(0), _anData4() {}

// Copies the four numeric fields but not _zText.
DWFUUIDImpl* DWFUUIDImpl_POSIX::clone() const {
    DWFUUIDImpl_POSIX* pClone = new (std::nothrow) DWFUUIDImpl_POSIX;
    if (pClone == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate clone", "Ostrel::DWFUUIDImpl_POSIX::clone");
    }
    pClone->_nData1 = _nData1;
    pClone->_nData2 = _nData2;
    pClone->_nData3 = _nData3;
    std::memcpy(pClone->_anData4, _anData4, sizeof(_anData4));
    return pClone;
}

const DWFString& DWFUUIDImpl_POSIX::uuid(bool bSquash) {
    // An empty _zText means no value has been drawn yet. Once set, later calls reuse the same
    // fields.
    if (_zText.chars() == 0) {
        uint8_t anRandom[16];
        size_t nHave = 0;
        // getrandom may return fewer bytes than asked, so the loop gathers the rest; EINTR
        // retries, and any other error throws.
        while (nHave < sizeof(anRandom)) {
            ssize_t nGot = ::getrandom(anRandom + nHave, sizeof(anRandom) - nHave, 0);
            if (nGot < 0) {
                if (errno == EINTR) {
                    continue;
                }
                OSTREL_THROW(DWFNotImplementedException, u"Failed to acquire UUID", "Ostrel::DWFUUIDImpl_POSIX::uuid");
            }
            nHave += static_cast<size_t>(nGot);
        }
        _nData1 = (uint32_t(anRandom[0]) << 24) | (uint32_t(anRandom[1]) << 16) | (uint32_t(anRandom[2]) << 8) |
                  anRandom[3];
        _nData2 = static_cast<uint16_t>((anRandom[4] << 8) | anRandom[5]);
        // Version 4 (random) in the top nibble of the third field, RFC 4122 variant in byte 8.
        _nData3 = static_cast<uint16_t>((((anRandom[6] << 8) | anRandom[7]) & 0x0FFF) | 0x4000);
        std::memcpy(_anData4, anRandom + 8, 8);
        // Example: 0xFF & 0x3F = 0x3F, then | 0x80 = 0xBF, so the top bits read 10.
        _anData4[0] = static_cast<uint8_t>((_anData4[0] & 0x3F) | 0x80);
    }

    if (bSquash) {
        // The structure's bytes as they lie in memory: numeric fields little-endian.
        uint8_t anBytes[16] = {
            uint8_t(_nData1), uint8_t(_nData1 >> 8), uint8_t(_nData1 >> 16), uint8_t(_nData1 >> 24),
            uint8_t(_nData2), uint8_t(_nData2 >> 8), uint8_t(_nData3), uint8_t(_nData3 >> 8),
        };
        std::memcpy(anBytes + 8, _anData4, 8);
        char zOut[24];
        size_t nChars = DWFString::EncodeBase64(anBytes, sizeof(anBytes), zOut, sizeof(zOut), false);
        _zText.assign(zOut, nChars);
    } else {
        char zOut[40];
        // Hex digits appear in field order, with the first two bytes of _anData4 set apart by a
        // hyphen.
        std::snprintf(zOut, sizeof(zOut), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", unsigned(_nData1),
                      unsigned(_nData2), unsigned(_nData3), _anData4[0], _anData4[1], _anData4[2], _anData4[3],
                      _anData4[4], _anData4[5], _anData4[6], _anData4[7]);
        _zText.assign(zOut);
    }
    return _zText;
}

const DWFString& DWFUUIDImpl_POSIX::next(bool bSquash) {
    // Before any uuid() call, nothing is stepped and uuid() simply draws the first value.
    if (_zText.chars() > 0) {
        // Near the top of the 32-bit range, the text is cleared so uuid() draws a fresh random
        // value instead of wrapping. Otherwise, for example, 0x00000001 becomes 0x00000002.
        if (_nData1 >= 0xFFFFFFEEu) {
            _zText.clear();
        } else {
            ++_nData1;
        }
    }
    return uuid(bSquash);
}

}  // namespace Ostrel
