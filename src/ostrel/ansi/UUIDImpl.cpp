/*
 * Builds 16 UUID bytes from the processor tick and a minstd_rand generator seeded from the tick.
 * next() derives successors by counting up the first four bytes, and it regenerates only when
 * those are exhausted. uuid() renders the current bytes either as dashed hex or as base64, caching
 * the text in _zText.
 */
#include "ostrel/ansi/UUIDImpl.h"

#include <cstdio>
#include <cstring>

#include "ostrel/Exception.h"
#include "ostrel/posix/Platform.h"

namespace Ostrel {

// A private generator keeps the host's C library generator untouched.
DWFUUIDImpl_ANSI::DWFUUIDImpl_ANSI() : _anBytes(), _oRandom(static_cast<uint32_t>(ProcessorTick())) {
    _generate();
}

void DWFUUIDImpl_ANSI::_generate() {
    // Worked example: tick 0x0123456789ABCDEF gives nHigh 0x01234567 and nLow 0x89ABCDEF, so
    // nTimeHigh is 0x1123. Bytes 0 to 7 become 11 23 45 67 89 AB CD EF.
    uint64_t nTick = ProcessorTick();
    uint32_t nHigh = static_cast<uint32_t>(nTick >> 32);
    uint32_t nLow = static_cast<uint32_t>(nTick);
    // Version-1 style time fields: version nibble 1 above the low 12 bits of the top 16 bits.
    uint16_t nTimeHigh = static_cast<uint16_t>(((nHigh >> 16) & 0x0FFF) | 0x1000);
    _anBytes[0] = uint8_t(nTimeHigh >> 8);
    _anBytes[1] = uint8_t(nTimeHigh);
    _anBytes[2] = uint8_t(nHigh >> 8);
    _anBytes[3] = uint8_t(nHigh);
    _anBytes[4] = uint8_t(nLow >> 24);
    _anBytes[5] = uint8_t(nLow >> 16);
    _anBytes[6] = uint8_t(nLow >> 8);
    _anBytes[7] = uint8_t(nLow);
    // A 14-bit clock sequence with the variant bits 10.
    uint16_t nClock = static_cast<uint16_t>((_oRandom() & 0x3FFF) | 0x8000);
    _anBytes[8] = uint8_t(nClock >> 8);
    _anBytes[9] = uint8_t(nClock);
    // Bytes 10 to 15 come from the low 16 bits of three generator outputs, high byte first.
    for (int i = 0; i < 3; ++i) {
        uint16_t nValue = static_cast<uint16_t>(_oRandom());
        _anBytes[10 + 2 * i] = uint8_t(nValue >> 8);
        _anBytes[11 + 2 * i] = uint8_t(nValue);
    }
}

DWFUUIDImpl* DWFUUIDImpl_ANSI::clone() const {
    // The clone's constructor generates and seeds on its own. Only the bytes and text are copied
    // afterwards; the generator state is not.
    DWFUUIDImpl_ANSI* pClone = new (std::nothrow) DWFUUIDImpl_ANSI;
    if (pClone == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate clone", "Ostrel::DWFUUIDImpl_ANSI::clone");
    }
    std::memcpy(pClone->_anBytes, _anBytes, sizeof(_anBytes));
    pClone->_zText = _zText;
    return pClone;
}

const DWFString& DWFUUIDImpl_ANSI::uuid(bool bSquash) {
    const uint8_t* b = _anBytes;
    if (bSquash) {
        char zOut[24];
        // The 16 bytes (128 bits) need 22 base64 digits. The 24-byte buffer holds them.
        size_t nChars = DWFString::EncodeBase64(b, sizeof(_anBytes), zOut, sizeof(zOut), false);
        _zText.assign(zOut, nChars);
    } else {
        char zOut[40];
        // The output is 32 uppercase hex digits in 8-4-4-4-12 groups, 36 characters that fit the
        // 40-byte buffer.
        std::snprintf(zOut, sizeof(zOut), "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                      b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
        _zText.assign(zOut);
    }
    return _zText;
}

const DWFString& DWFUUIDImpl_ANSI::next(bool bSquash) {
    // Count up the first four bytes, the fourth fastest; a byte that reached 255 stays there.
    if (_anBytes[3] < 255) {
        ++_anBytes[3];
    } else if (_anBytes[2] < 255) {
        ++_anBytes[2];
    } else if (_anBytes[1] < 255) {
        ++_anBytes[1];
    } else if (_anBytes[0] < 254) {
        ++_anBytes[0];
    } else {
        _generate();
    }
    return uuid(bSquash);
}

}  // namespace Ostrel
