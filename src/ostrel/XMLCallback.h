#pragma once
// DWFXMLCallback: the receiver of the XML parser's events, base of every XML reader.
#include "ostrel/BufferInputStream.h"
#include "ostrel/Core.h"

namespace Ostrel {

// Receives the elements and character data of a parsed document, in document order.
// Names, attribute texts and character data are UTF-8 exactly as the parser delivers them,
// prefixes included (the parser does no namespace processing).
class DWFXMLCallback : virtual public OstrelMemory {
public:
    DWFXMLCallback() noexcept
        : _nElementDepth(0), _pStreamFilter(nullptr), _bOwnStreamFilter(false) {}

    // Deletes the stream filter when the callback owns it.
    virtual ~DWFXMLCallback() {
        if (_bOwnStreamFilter) {
            delete _pStreamFilter;
        }
    }

    DWFXMLCallback(const DWFXMLCallback&) = delete;
    DWFXMLCallback& operator=(const DWFXMLCallback&) = delete;

    // A start tag. ppAttributeList alternates names and values and ends with a null name.
    virtual void notifyStartElement(const char* zName, const char** ppAttributeList) = 0;
    // An end tag (also sent for an empty-element tag, right after its start).
    virtual void notifyEndElement(const char* zName) = 0;
    // Namespace declarations; never sent by this parser.
    virtual void notifyStartNamespace(const char* zPrefix, const char* zURI) = 0;
    virtual void notifyEndNamespace(const char* zPrefix) = 0;
    // A piece of character data, not zero-terminated; one run may arrive in several pieces.
    virtual void notifyCharacterData(const char* zCData, int nLength) = 0;

    // Makes the parser read documents through pFilter (a pass-through buffer stream or a
    // subclass), which it chains in front of the document's stream. A previously owned
    // filter is deleted.
    void setStreamFilter(DWFBufferInputStream* pFilter, bool bOwnFilter) {
        if (_bOwnStreamFilter && _pStreamFilter != pFilter) {
            delete _pStreamFilter;
        }
        _pStreamFilter = pFilter;
        _bOwnStreamFilter = bOwnFilter;
    }

    // The filter documents are read through, or null.
    DWFBufferInputStream* getStreamFilter() const noexcept { return _pStreamFilter; }

protected:
    // Elements currently open; readers raise and lower it in their own handlers.
    unsigned int _nElementDepth;

private:
    DWFBufferInputStream* _pStreamFilter;
    bool _bOwnStreamFilter;
};

}  // namespace Ostrel
