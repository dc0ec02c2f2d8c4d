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
    // Bytes read from the stream per block. A block that completes nothing (one long token
    // still open) makes the next block twice as large, back to this size once something is
    // reported: expat scans an open token again with every block, so fixed blocks would make
    // the time a token takes grow with the square of its length.
    static const std::size_t kBlockSize = 16384;
    // The largest block: expat takes a block's length as an int.
    static const std::size_t kMaxBlockSize = std::size_t(1) << 30;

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
    std::size_t _nBufferSize;
    // Events expat reported, counted to tell a block that completed nothing.
    std::size_t _nEvents;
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
