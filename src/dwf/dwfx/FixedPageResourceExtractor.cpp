/*
 * Pulls the resource canvases out of one fixed page's XML. The parser calls back into
 * notifyStartElement and notifyEndElement, which count canvas depth in _nCanvasDepth. When a
 * canvas has a name attribute with the resource prefix, a new buffer is attached to the serializer
 * as _pCapture, and the elements below that canvas are written into it. When the same canvas
 * closes, the buffer is stored under its name in _oResources. The order of use is construct, then
 * parse, then getResourceStream as often as needed.
 */
#include "dwf/dwfx/FixedPageResourceExtractor.h"

#include <cstring>
#include <memory>
#include <new>

#include "dwf/dwfx/Constants.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"

using namespace Ostrel;

namespace Parvane {

DWFXFixedPageResourceExtractor::DWFXFixedPageResourceExtractor(DWFInputStream* pPageStream, bool bOwnStream)
    : _pStream(pPageStream),
      _bOwnStream(bOwnStream),
      _pParser(nullptr),
      _pSerializer(nullptr),
      _pCapture(nullptr),
      _nCanvasDepth(0),
      _nCaptureDepth(0) {
    _pParser = new (std::nothrow) DWFXMLParser(this);
    if (_pParser == nullptr) {
        // A constructor that throws runs no destructor, so an owned stream must be released here.
        _releaseStream();
        OSTREL_THROW(DWFMemoryException, u"Unable to allocate parser",
                     "Parvane::DWFXFixedPageResourceExtractor::DWFXFixedPageResourceExtractor");
    }
    _pSerializer = new (std::nothrow) DWFXMLSerializer(_oUUID);
    if (_pSerializer == nullptr) {
        delete _pParser;
        _releaseStream();
        OSTREL_THROW(DWFMemoryException, u"Unable to allocate xml serializer",
                     "Parvane::DWFXFixedPageResourceExtractor::DWFXFixedPageResourceExtractor");
    }
}

DWFXFixedPageResourceExtractor::~DWFXFixedPageResourceExtractor() {
    // The serializer lets go of an unfinished capture before the capture goes.
    delete _pSerializer;
    delete _pCapture;
    // The map owns every stored capture buffer.
    for (auto& r : _oResources) {
        delete r.second;
    }
    delete _pParser;
    _releaseStream();
}

void DWFXFixedPageResourceExtractor::_releaseStream() {
    if (_bOwnStream) {
        delete _pStream;
    }
    // Clearing both the pointer and the flag makes a second call do nothing, so the destructor
    // after parse deletes nothing twice.
    _pStream = nullptr;
    _bOwnStream = false;
}

void DWFXFixedPageResourceExtractor::parse() {
    if (_pStream == nullptr) {
        OSTREL_THROW(DWFIllegalStateException, u"No fixed page part stream to parse",
                     "Parvane::DWFXFixedPageResourceExtractor::parse");
    }
    try {
        _pParser->parseDocument(*_pStream);
    } catch (...) {
        // An unfinished capture is not a resource.
        if (_pCapture != nullptr) {
            // Detaching first means the serializer no longer points at the buffer that is about to
            // be freed.
            _pSerializer->detach();
            delete _pCapture;
            _pCapture = nullptr;
        }
        // The owned stream goes whether parsing throws or not, so a second parse of an owned
        // stream hits the null check and throws.
        if (_bOwnStream) _releaseStream();
        throw;
    }
    if (_bOwnStream) _releaseStream();
}

DWFInputStream* DWFXFixedPageResourceExtractor::getResourceStream(const DWFString& zName) const {
    auto it = _oResources.find(zName);
    if (it == _oResources.end()) {
        return nullptr;
    }
    const std::size_t nBytes = it->second->bytes();
    // The copy is at least one byte, so an empty capture still gets a real buffer pointer; the
    // length passed stays 0.
    std::unique_ptr<unsigned char[]> pCopy(new unsigned char[nBytes == 0 ? 1 : nBytes]);
    if (nBytes > 0) {
        std::memcpy(pCopy.get(), it->second->rawBuffer(), nBytes);
    }
    DWFInputStream* pStream = new DWFBufferInputStream(pCopy.get(), nBytes, true);
    // The unique_ptr lets go only after the stream is built, so the copy is freed if that
    // construction throws.
    pCopy.release();
    return pStream;
}

void DWFXFixedPageResourceExtractor::notifyStartElement(const char* zName, const char** ppAttributeList) {
    // Canvases are counted even outside a capture, because the capture's end is matched by depth.
    const bool bCanvas = std::strcmp(zName, DWFXXML::kCanvas) == 0;
    if (bCanvas) {
        ++_nCanvasDepth;
    }
    if (_pCapture != nullptr) {
        _pSerializer->startElement(DWFString(zName));
        // Attributes come as name, value pairs, and a null name ends the list.
        for (const char** pp = ppAttributeList; pp != nullptr && pp[0] != nullptr; pp += 2) {
            _pSerializer->addAttribute(DWFString(pp[0]), DWFString(pp[1]));
        }
        return;
    }
    if (!bCanvas) {
        return;
    }
    const std::size_t nPrefix = std::strlen(DWFXXML::kResourceCanvasPrefix);
    for (const char** pp = ppAttributeList; pp != nullptr && pp[0] != nullptr; pp += 2) {
        if (std::strcmp(pp[0], DWFXXML::kName) == 0) {
            if (std::strncmp(pp[1], DWFXXML::kResourceCanvasPrefix, nPrefix) == 0) {
                std::unique_ptr<DWFBufferOutputStream> pCapture(new DWFBufferOutputStream(1024));
                _zCaptureName = DWFString(pp[1]);
                // Example: a resource canvas inside one outer canvas gets depth 2. A canvas nested
                // in it reaches depth 3, and its end only closes an element. The end back at depth
                // 2 finishes the capture.
                _nCaptureDepth = _nCanvasDepth;
                _pSerializer->attach(*pCapture);
                _pCapture = pCapture.release();
            }
            // Only the first name attribute is looked at, whether it matched or not.
            return;
        }
    }
}

void DWFXFixedPageResourceExtractor::notifyEndElement(const char* zName) {
    const bool bCanvas = std::strcmp(zName, DWFXXML::kCanvas) == 0;
    if (_pCapture != nullptr && bCanvas && _nCanvasDepth == _nCaptureDepth) {
        _endCapture();
    } else if (_pCapture != nullptr) {
        _pSerializer->endElement();
    }
    // The guard keeps an unbalanced end tag from wrapping the unsigned count.
    if (bCanvas && _nCanvasDepth > 0) {
        --_nCanvasDepth;
    }
}

void DWFXFixedPageResourceExtractor::_endCapture() {
    // Because the unique_ptr takes the buffer, a capture dropped as a duplicate name is freed when
    // this function returns.
    std::unique_ptr<DWFBufferOutputStream> pCapture(_pCapture);
    _pCapture = nullptr;
    _pSerializer->detach();
    // The first canvas of a name keeps it; a later one is dropped.
    if (_oResources.find(_zCaptureName) == _oResources.end()) {
        _oResources[_zCaptureName] = pCapture.get();
        pCapture.release();
    }
    _zCaptureName.clear();
}

}  // namespace Parvane
