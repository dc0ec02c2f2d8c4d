/*
 * Holds a 2D plot section until it is published: its paper, 4x4 transform, extents, clip, an
 * attached input stream with the plot data, embedded fonts and resources. Fonts and resources
 * handed to it are deleted with it, the stream only when it was attached as owned. publish runs
 * the publisher's preprocess, gives every font to its embedded-font visitor when there is one,
 * then runs postprocess.
 */
#include "dwf/publisher/plot/Plot.h"

#include <cstdio>

#include "dwf/publisher/EmbeddedFont.h"
#include "dwf/publisher/Publisher.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"

using namespace Ostrel;

namespace Parvane {

DWFPlot::DWFPlot(const DWFString& zTitle, const DWFString& zSourceProvider, const DWFString& zSourceObjectID,
                 const DWFString& zSourceHRef, const DWFString& zLabel)
    : DWFPublishableSection(DWFString(kType), zTitle, zSourceProvider, zSourceObjectID, zSourceHRef, zLabel),
      _zMIMEType("application/x-w2d"), _adTransform{}, _pStream(nullptr), _bOwnStream(false) {
    // Zeroed first, the 16 transform values get 1 at indices 0, 5, 10 and 15, the diagonal, which
    // makes the identity matrix.
    for (int i = 0; i < 4; ++i) {
        _adTransform[i * 5] = 1.0;
    }
}

DWFPlot::~DWFPlot() {
    for (DWFEmbeddedFont* pFont : _oFonts) {
        delete pFont;
    }
    for (DWFPublishableResource* pResource : _oResources) {
        delete pResource;
    }
    if (_bOwnStream) {
        delete _pStream;
    }
}

// A null argument leaves its part unchanged; a non-null one must hold 16 transform values or 4
// extent or clip values, and extents and clip are appended to what the vectors already hold.
void DWFPlot::configure(const DWFPaper& rPaper, const double* pTransform, const double* pExtents, const double* pClip) {
    _oPaper = rPaper;
    if (pTransform != nullptr) {
        for (int i = 0; i < 16; ++i) {
            _adTransform[i] = pTransform[i];
        }
    }
    if (pExtents != nullptr) {
        _oExtents.insert(_oExtents.end(), pExtents, pExtents + 4);
    }
    if (pClip != nullptr) {
        _oClip.insert(_oClip.end(), pClip, pClip + 4);
    }
}

void DWFPlot::attach(DWFInputStream* pStream, bool bOwnStream) {
    if (pStream == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No stream provided", "Parvane::DWFPlot::attach");
    }
    // Reattaching the stream already held must not delete it; any other owned stream is released
    // before it is replaced.
    if (_bOwnStream && _pStream != pStream) {
        delete _pStream;
    }
    _pStream = pStream;
    _bOwnStream = bOwnStream;
}

DWFInputStream* DWFPlot::getInputStream() {
    if (_pStream == nullptr) {
        return nullptr;
    }
    // Every stream handed out reads the attached stream, so each one starts from the
    // beginning: a second consumer would otherwise store only what the first left over.
    _pStream->seek(SEEK_SET, 0);
    return new DWFBufferInputStream(_pStream, false);
}

void DWFPlot::getTransform(double* anTransform) const {
    if (anTransform != nullptr) {
        for (int i = 0; i < 16; ++i) {
            anTransform[i] = _adTransform[i];
        }
    }
}

// Taken over: the destructor deletes every font and resource; null is ignored.
void DWFPlot::embedFont(DWFEmbeddedFont* pFont) {
    if (pFont != nullptr) {
        _oFonts.push_back(pFont);
    }
}

void DWFPlot::addResource(DWFPublishableResource* pResource) {
    if (pResource != nullptr) {
        _oResources.push_back(pResource);
    }
}

DWFPublishableSection::ResourceIterator* DWFPlot::getResources() { return new ResourceIterator(_oResources); }

void DWFPlot::publish(DWFPublisher& rPublisher) {
    rPublisher.preprocess(this);
    if (DWFEmbeddedFontVisitor* pVisitor = rPublisher.getEmbeddedFontVisitor()) {
        for (DWFEmbeddedFont* pFont : _oFonts) {
            pVisitor->visitEmbeddedFont(*pFont);
        }
    }
    rPublisher.postprocess(this);
}

}  // namespace Parvane
