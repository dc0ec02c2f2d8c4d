/*
 * Inflates raw deflate data pulled from a source stream. Each read first serves bytes left in the
 * spill buffer, then refills a growing input buffer from the source and inflates straight into the
 * caller's buffer. When that buffer comes out exactly full, it inflates ahead into the spill
 * buffer. Between reads the z_stream keeps unconsumed input; _bSourceDone records that the source
 * returned zero bytes, and _bEnded that zlib reported the end of the deflate stream. available and
 * read raise DWFIOException when the constructor's inflateInit2 did not succeed.
 */
#include "ostrel/zip/DecompressingInputStream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "ostrel/Exception.h"

namespace Ostrel {

namespace {

// Floors for buffer growth: the spill buffer is never made smaller than kMinSpill, and a new input
// buffer never smaller than kMinInput.
const size_t kMinSpill = 16384;
const size_t kMinInput = 1024;
// zlib counts in 32-bit units; larger requests are served in pieces.
const size_t kMaxStep = 1u << 30;

}  // namespace

// Never throws: a null source or a failed inflateInit2 leaves _bReady false, and available and
// read raise from then on.
DWFDecompressingInputStream::DWFDecompressingInputStream(DWFInputStream* pSource, bool bOwnSource)
    : _pSource(pSource), _bOwnSource(bOwnSource), _bReady(false), _bEnded(false),
      _bSourceDone(false), _pInput(nullptr), _nInputSize(0), _pSpill(nullptr), _nSpillSize(0),
      _nSpillPos(0), _nSpillCount(0) {
    // Zeroed so zalloc, zfree and opaque are null, which makes zlib use its default allocator.
    std::memset(&_oInflater, 0, sizeof(_oInflater));
    // Negative window bits select raw deflate, so no zlib header or trailing checksum is expected.
    if (_pSource && inflateInit2(&_oInflater, -MAX_WBITS) == Z_OK) {
        _bReady = true;
    }
}

DWFDecompressingInputStream::~DWFDecompressingInputStream() {
    // inflateEnd runs only after a successful inflateInit2; the buffers and an owned source are
    // freed either way.
    if (_bReady) {
        inflateEnd(&_oInflater);
    }
    delete[] _pInput;
    delete[] _pSpill;
    if (_bOwnSource) {
        delete _pSource;
    }
}

size_t DWFDecompressingInputStream::available() const {
    if (!_bReady) {
        OSTREL_THROW(DWFIOException, u"Decompression stream failed to initialize",
                      "Ostrel::DWFDecompressingInputStream::available");
    }
    // Only the spill count is inflated bytes; the next two figures count compressed input still
    // waiting in zlib or in the source.
    if (_nSpillCount > 0) {
        return _nSpillCount;
    }
    if (_oInflater.avail_in > 0) {
        return _oInflater.avail_in;
    }
    return _pSource->available();
}

size_t DWFDecompressingInputStream::read(void* pBuffer, size_t nBytesToRead) {
    if (!_bReady) {
        OSTREL_THROW(DWFIOException, u"Decompression stream failed to initialize",
                      "Ostrel::DWFDecompressingInputStream::read");
    }
    unsigned char* pOut = static_cast<unsigned char*>(pBuffer);
    // Requests above kMaxStep are trimmed, so a 3 GiB request returns at most 1 GiB and the caller
    // reads again for the rest.
    const size_t nWanted = std::min(nBytesToRead, kMaxStep);
    // Spilled bytes go out first so the output keeps its order.
    size_t nDelivered = std::min(nWanted, _nSpillCount);
    if (nDelivered > 0) {
        std::memcpy(pOut, _pSpill + _nSpillPos, nDelivered);
        _nSpillPos += nDelivered;
        _nSpillCount -= nDelivered;
    }
    // A request served entirely from the spill neither reads the source nor calls inflate.
    if (nDelivered == nWanted) {
        return nDelivered;
    }

    size_t nBeforeStep = nDelivered;
    while (nDelivered < nWanted && !_bEnded) {
        if (_oInflater.avail_in == 0 && !_bSourceDone) {
            // The input buffer grows to hold at least one request: a first read of 100 bytes
            // allocates max(100, 1024) = 1024, and a later read of 5000 allocates max(5000, 2048)
            // = 5000. A failed allocation keeps the old buffer and only throws when there is none.
            if (_nInputSize < nWanted) {
                size_t nNew = std::max(nWanted, std::max(kMinInput, 2 * _nInputSize));
                unsigned char* pNew = new (std::nothrow) unsigned char[nNew];
                if (pNew) {
                    delete[] _pInput;
                    _pInput = pNew;
                    _nInputSize = nNew;
                } else if (_pInput == nullptr) {
                    OSTREL_THROW(DWFMemoryException, u"Failed to allocate input buffer",
                                  "Ostrel::DWFDecompressingInputStream::read");
                }
            }
            // The source read is bounded both by the buffer size and by zlib's 32-bit counter.
            size_t nRead = _pSource->read(_pInput, std::min(_nInputSize, kMaxStep));
            if (nRead == 0) {
                // Still inflate once more: zlib may hold output that needs no input.
                _bSourceDone = true;
            }
            _oInflater.next_in = _pInput;
            // avail_in is set even when nRead is 0, so the loop still makes one final inflate
            // call.
            _oInflater.avail_in = static_cast<uInt>(nRead);
        }
        // Output count before this inflate call; both the stall check below and the spill sizing
        // use it.
        nBeforeStep = nDelivered;
        _oInflater.next_out = pOut + nDelivered;
        _oInflater.avail_out = static_cast<uInt>(nWanted - nDelivered);
        int nResult = inflate(&_oInflater, Z_SYNC_FLUSH);
        // zlib lowers avail_out by what it wrote, so the remainder gives the total delivered in
        // this call.
        nDelivered = nWanted - _oInflater.avail_out;
        if (nResult == Z_STREAM_END) {
            _bEnded = true;
            break;
        }
        if (nResult == Z_BUF_ERROR && _bSourceDone) {
            break;  // no input and nothing more inside zlib
        }
        switch (nResult) {
            case Z_OK:
            case Z_BUF_ERROR:
                break;
            case Z_MEM_ERROR:
                OSTREL_THROW(DWFIOException, u"ZLIB memory error occured",
                              "Ostrel::DWFDecompressingInputStream::read");
            case Z_DATA_ERROR:
                OSTREL_THROW(DWFZlibDataException, u"ZLIB data error occured",
                              "Ostrel::DWFDecompressingInputStream::read");
            case Z_STREAM_ERROR:
                OSTREL_THROW(DWFIOException, u"ZLIB stream error occured",
                              "Ostrel::DWFDecompressingInputStream::read");
            default:
                OSTREL_THROW(DWFIOException, u"Unexpected ZLIB error occured",
                              "Ostrel::DWFDecompressingInputStream::read");
        }
        // With the source finished, a Z_OK call that wrote nothing would repeat forever, so the
        // loop stops instead.
        if (nResult == Z_OK && _bSourceDone && nDelivered == nBeforeStep) {
            break;
        }
    }

    // The caller's buffer was filled exactly: inflate ahead into the spill, so that what
    // zlib still holds is not left behind when the source runs out.
    if (nDelivered == nWanted && !_bEnded) {
        // The spill size follows recent output plus pending input: with nBeforeStep 0 and 500
        // bytes left in zlib, max(16384, 1000) = 16384. The buffer only ever grows and is capped
        // at kMaxStep. Its old contents can be dropped, because reaching here means the spill was
        // drained earlier in this call.
        size_t nSpill = std::max(kMinSpill, 2 * (nBeforeStep + _oInflater.avail_in));
        nSpill = std::min(nSpill, kMaxStep);
        if (_nSpillSize < nSpill) {
            unsigned char* pNew = new (std::nothrow) unsigned char[nSpill];
            if (pNew == nullptr) {
                OSTREL_THROW(DWFMemoryException, u"Failed to allocate buffer",
                              "Ostrel::DWFDecompressingInputStream::read");
            }
            delete[] _pSpill;
            _pSpill = pNew;
            _nSpillSize = nSpill;
        }
        _oInflater.next_out = _pSpill;
        _oInflater.avail_out = static_cast<uInt>(_nSpillSize);
        int nResult = inflate(&_oInflater, Z_SYNC_FLUSH);
        _nSpillPos = 0;
        // The spill starts over at position 0 and holds whatever inflate wrote.
        _nSpillCount = _nSpillSize - _oInflater.avail_out;
        // A data error here is left for the next read, which meets it again and reports
        // it once the caller has had the good bytes before it.
        if (nResult == Z_STREAM_END) {
            _bEnded = true;
        } else if (nResult != Z_OK && nResult != Z_BUF_ERROR && nResult != Z_DATA_ERROR) {
            OSTREL_THROW(DWFIOException, u"Unexpected ZLIB error occured during inflation!",
                          "Ostrel::DWFDecompressingInputStream::read");
        }
    }

    // A source that ran out before the end of the deflate stream is corrupt data, not
    // the end of the entry.
    if (nDelivered == 0 && nWanted > 0 && _bSourceDone && !_bEnded) {
        OSTREL_THROW(DWFZlibDataException, u"ZLIB data error occured",
                      "Ostrel::DWFDecompressingInputStream::read");
    }
    return nDelivered;
}

// Always raises; inflated output cannot be repositioned.
off_t DWFDecompressingInputStream::seek(int, off_t) {
    OSTREL_THROW(DWFNotImplementedException, u"Seeking not permitted on this stream",
                  "Ostrel::DWFDecompressingInputStream::seek");
}

}  // namespace Ostrel
