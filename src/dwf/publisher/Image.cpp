#include "dwf/publisher/Image.h"

#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"

using Ostrel::DWFString;

namespace Parvane {

DWFImage::DWFImage(const DWFString& zMIMEType, teImageType eType, unsigned char nColorDepth,
                   double nWidth, double nHeight)
    : _bOwnStream(false), _pStream(nullptr), _zMIMEType(zMIMEType), _eType(eType),
      _nColorDepth(nColorDepth), _nWidth(nWidth), _nHeight(nHeight) {}

DWFImage::~DWFImage() {
    if (_bOwnStream) {
        delete _pStream;
    }
}

void DWFImage::attach(Ostrel::DWFInputStream* pStream, bool bOwnStream) {
    if (_bOwnStream && _pStream != pStream) {
        delete _pStream;
    }
    _pStream = pStream;
    _bOwnStream = bOwnStream;
}

Ostrel::DWFInputStream* DWFImage::getInputStream() {
    if (_pStream == nullptr) {
        OSTREL_THROW(Ostrel::DWFNullPointerException, u"No stream bound to object",
                      "Parvane::DWFImage::getInputStream");
    }
    // Every stream handed out reads the attached one; each starts at the first byte, so a
    // second consumer does not begin where the first stopped and store a short image.
    _pStream->seek(0, 0);
    return new Ostrel::DWFBufferInputStream(_pStream, false);
}

DWFTexture::DWFTexture(const DWFString& zName, const DWFString& zMIMEType, unsigned char nColorDepth,
                       double nWidth, double nHeight)
    : DWFImage(zMIMEType, eTexture, nColorDepth, nWidth, nHeight), _zName(zName) {}

}  // namespace Parvane
