#pragma once
// DWFXMLParser: reads an XML document from a stream and reports it to a DWFXMLCallback.
#include <exception>

#include "ostrel/Core.h"
#include "ostrel/InputStream.h"
#include "ostrel/Pointer.h"
#include "ostrel/XMLCallback.h"

struct XML_ParserStruct;

namespace Ostrel {

// Feeds a stream to an expat parser in blocks and passes its events to the callback.
// External entities are never loaded and expat's limits on entity expansion stay in force,
// so documents from outside can be parsed. One document per initialisation.
class DWFXMLParser : virtual public OstrelMemory {
public:
    // Bytes read from the stream per block.
    static const std::size_t kBlockSize = 16384;

    // pCallback (not owned) receives the events; initialises the parser at once.
    explicit DWFXMLParser(DWFXMLCallback* pCallback);
    virtual ~DWFXMLParser();

    DWFXMLParser(const DWFXMLParser&) = delete;
    DWFXMLParser& operator=(const DWFXMLParser&) = delete;

    // Prepares for a new document: "Callback Pointer is Null " (DWFNullPointerException),
    // "Failed to allocate work buffer" (DWFMemoryException). Needed again after an error.
    void initializeParser();

    // Parses the document in rStream (read through the callback's filter when it has one).
    // Returns at once when the document was already parsed completely. Malformed input
    // raises DWFIOException (DWFXMLDuplicateAttributeException for a repeated attribute)
    // with expat's text and " [line: N]"; exceptions of the stream and of the callback pass
    // through unchanged. After any of these the parser must be initialised again; until
    // then parseDocument raises DWFUnexpectedException.
    void parseDocument(DWFInputStream& rStream);

private:
    struct tExpatHandlers;
    friend struct tExpatHandlers;

    void _releaseParser() noexcept;
    [[noreturn]] void _raiseParseError();

    DWFPointer<unsigned char> _pBuffer;
    XML_ParserStruct* _pParser;
    DWFXMLCallback* _pCallback;
    bool _bFinished;
    // The document is UTF-16, whose zero bytes are never terminators.
    bool _bSixteenBit;
    // An exception a callback raised inside expat, held until expat has returned: it must
    // not unwind through expat's C frames.
    std::exception_ptr _pPending;
};

}  // namespace Ostrel
