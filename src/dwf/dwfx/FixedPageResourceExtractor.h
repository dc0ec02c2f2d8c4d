#pragma once
// DWFXFixedPageResourceExtractor: pulls the package resources a fixed page carries inline.
#include <cstddef>
#include <map>

#include "ostrel/BufferOutputStream.h"
#include "ostrel/InputStream.h"
#include "ostrel/String.h"
#include "ostrel/UUID.h"
#include "ostrel/XMLCallback.h"
#include "ostrel/XMLParser.h"
#include "ostrel/XMLSerializer.h"

namespace Parvane {

// A fixed page holds a resource as the children of a canvas named "dwfresource_..."; parsing
// the page captures each such canvas's elements and attributes (no character data), written
// compactly without an XML declaration, under the canvas's whole name. Canvases nested in a
// captured one are captured with it. When two canvases carry one name the first is kept.
// Captured resources stay in memory until the extractor goes.
class DWFXFixedPageResourceExtractor : public Ostrel::DWFXMLCallback {
public:
    // pPageStream is the page's content, deleted after parse (or with the extractor) when
    // bOwnStream. DWFMemoryException "Unable to allocate parser" / "Unable to allocate xml serializer".
    DWFXFixedPageResourceExtractor(Ostrel::DWFInputStream* pPageStream, bool bOwnStream);
    // Deletes every capture, the serializer, the parser and an owned page stream.
    ~DWFXFixedPageResourceExtractor() override;

    DWFXFixedPageResourceExtractor(const DWFXFixedPageResourceExtractor&) = delete;
    DWFXFixedPageResourceExtractor& operator=(const DWFXFixedPageResourceExtractor&) = delete;

    // Parses the whole page; an owned stream is deleted afterwards, also when the page is
    // malformed (resources captured before the error stay).
    // DWFIllegalStateException "No fixed page part stream to parse".
    void parse();

    // A new stream over its own copy of the bytes captured for zName, or null.
    Ostrel::DWFInputStream* getResourceStream(const Ostrel::DWFString& zName) const;

    void notifyStartElement(const char* zName, const char** ppAttributeList) override;
    void notifyEndElement(const char* zName) override;
    void notifyStartNamespace(const char*, const char*) override {}
    void notifyEndNamespace(const char*) override {}
    void notifyCharacterData(const char*, int) override {}

private:
    void _releaseStream();
    void _endCapture();

    Ostrel::DWFInputStream* _pStream;
    bool _bOwnStream;
    Ostrel::DWFXMLParser* _pParser;
    Ostrel::DWFUUID _oUUID;
    Ostrel::DWFXMLSerializer* _pSerializer;
    // The resource being captured, null when not capturing.
    Ostrel::DWFBufferOutputStream* _pCapture;
    std::size_t _nCanvasDepth;
    std::size_t _nCaptureDepth;
    Ostrel::DWFString _zCaptureName;
    std::map<Ostrel::DWFString, Ostrel::DWFBufferOutputStream*> _oResources;
};

}  // namespace Parvane
