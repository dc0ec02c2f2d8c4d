#include "ostrel/XMLParser.h"

#include <expat.h>

#include <cstdio>
#include <new>

#include "ostrel/Exception.h"

namespace Ostrel {

const std::size_t DWFXMLParser::kBlockSize;
const std::size_t DWFXMLParser::kMaxBlockSize;

// expat's handlers. A callback's exception is caught here and parsing stopped; the parser
// rethrows it once expat has returned.
struct DWFXMLParser::tExpatHandlers {
    static void XMLCALL startElement(void* pUserData, const XML_Char* zName,
                                     const XML_Char** ppAttributes) {
        DWFXMLParser* pParser = static_cast<DWFXMLParser*>(pUserData);
        ++pParser->_nEvents;
        if (pParser->_pPending) {
            return;
        }
        try {
            pParser->_pCallback->notifyStartElement(zName, ppAttributes);
        } catch (...) {
            stop(pParser);
        }
    }

    static void XMLCALL endElement(void* pUserData, const XML_Char* zName) {
        DWFXMLParser* pParser = static_cast<DWFXMLParser*>(pUserData);
        ++pParser->_nEvents;
        if (pParser->_pPending) {
            return;
        }
        try {
            pParser->_pCallback->notifyEndElement(zName);
        } catch (...) {
            stop(pParser);
        }
    }

    static void XMLCALL characterData(void* pUserData, const XML_Char* zData, int nLength) {
        DWFXMLParser* pParser = static_cast<DWFXMLParser*>(pUserData);
        ++pParser->_nEvents;
        if (pParser->_pPending) {
            return;
        }
        try {
            pParser->_pCallback->notifyCharacterData(zData, nLength);
        } catch (...) {
            stop(pParser);
        }
    }

    // Everything else expat completes (declarations, comments, processing instructions, white
    // space outside the root) only counts as progress; nothing is expanded differently.
    static void XMLCALL otherMarkup(void* pUserData, const XML_Char*, int) {
        ++static_cast<DWFXMLParser*>(pUserData)->_nEvents;
    }

    static void stop(DWFXMLParser* pParser) noexcept {
        pParser->_pPending = std::current_exception();
        XML_StopParser(pParser->_pParser, XML_FALSE);
    }
};

DWFXMLParser::DWFXMLParser(DWFXMLCallback* pCallback)
    : _pBuffer(nullptr, true),
      _nBufferSize(0),
      _nEvents(0),
      _pParser(nullptr),
      _pCallback(pCallback),
      _bFinished(false),
      _bSixteenBit(false) {
    initializeParser();
}

DWFXMLParser::~DWFXMLParser() {
    _releaseParser();
}

void DWFXMLParser::initializeParser() {
    if (_pCallback == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"Callback Pointer is Null ",
                      "Ostrel::DWFXMLParser::initializeParser");
    }
    // Kept from one initialisation to the next; allocating again would leak the first.
    if (_pBuffer.isNull()) {
        _pBuffer = new (std::nothrow) unsigned char[kBlockSize];
        if (_pBuffer.isNull()) {
            OSTREL_THROW(DWFMemoryException, u"Failed to allocate work buffer",
                          "Ostrel::DWFXMLParser::initializeParser");
        }
        _nBufferSize = kBlockSize;
    }
    _releaseParser();
    _bFinished = false;
    _bSixteenBit = false;
    _pPending = nullptr;

    // No namespace processing; the document's own declaration chooses its encoding. No
    // external entity handler is installed, so external entities are never fetched.
    _pParser = XML_ParserCreate(nullptr);
    if (_pParser == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate XML parser",
                      "Ostrel::DWFXMLParser::initializeParser");
    }
    XML_SetUserData(_pParser, this);
    XML_SetElementHandler(_pParser, &tExpatHandlers::startElement, &tExpatHandlers::endElement);
    XML_SetCharacterDataHandler(_pParser, &tExpatHandlers::characterData);
    XML_SetDefaultHandlerExpand(_pParser, &tExpatHandlers::otherMarkup);
}

void DWFXMLParser::_releaseParser() noexcept {
    if (_pParser) {
        XML_ParserFree(_pParser);
        _pParser = nullptr;
    }
}

void DWFXMLParser::_raiseParseError() {
    XML_Error eCode = XML_GetErrorCode(_pParser);
    const XML_LChar* zText = XML_ErrorString(eCode);
    char aMessage[DWFException::kMaxMessage + 1];
    std::snprintf(aMessage, sizeof(aMessage), "%s [line: %lu]", zText ? zText : "unknown error",
                  static_cast<unsigned long>(XML_GetCurrentLineNumber(_pParser)));
    _releaseParser();

    // expat's texts are ASCII, which needs no decoding to reach UTF-16.
    DWFWChar aWide[DWFException::kMaxMessage + 1];
    std::size_t i = 0;
    for (; aMessage[i] != '\0'; ++i) {
        aWide[i] = static_cast<DWFWChar>(static_cast<unsigned char>(aMessage[i]));
    }
    aWide[i] = 0;

    if (eCode == XML_ERROR_DUPLICATE_ATTRIBUTE) {
        OSTREL_THROW(DWFXMLDuplicateAttributeException, aWide,
                      "Ostrel::DWFXMLParser::parseDocument");
    }
    OSTREL_THROW(DWFIOException, aWide, "Ostrel::DWFXMLParser::parseDocument");
}

void DWFXMLParser::parseDocument(DWFInputStream& rStream) {
    if (_bFinished) {
        return;
    }
    // After an error the expat parser is gone; parsing on would use a released handle.
    if (_pParser == nullptr) {
        OSTREL_THROW(DWFUnexpectedException, u"Parser must be initialized again after an error",
                      "Ostrel::DWFXMLParser::parseDocument");
    }

    XML_ParsingStatus tStatus;
    XML_GetParsingStatus(_pParser, &tStatus);
    if (tStatus.parsing == XML_FINISHED) {
        _bFinished = true;
        return;
    }
    if (tStatus.parsing == XML_SUSPENDED) {
        XML_Status eResumed = XML_ResumeParser(_pParser);
        if (eResumed == XML_STATUS_ERROR) {
            _raiseParseError();
        }
        if (eResumed == XML_STATUS_SUSPENDED) {
            return;
        }
        XML_GetParsingStatus(_pParser, &tStatus);
        if (tStatus.parsing == XML_FINISHED || tStatus.finalBuffer) {
            _bFinished = true;
            return;
        }
    }

    DWFInputStream* pSource = &rStream;
    DWFBufferInputStream* pFilter = _pCallback->getStreamFilter();
    if (pFilter) {
        pFilter->chainInputStream(&rStream, false);
        pSource = pFilter;
    }

    unsigned char* pBlock = _pBuffer;
    // Known only once the first block is read; a resumed document already had it.
    bool bFirstBlock = (XML_GetCurrentByteIndex(_pParser) <= 0);
    auto readInto = [&](unsigned char* pAt, std::size_t nRoom) {
        std::size_t n = 0;
        try {
            n = pSource->read(pAt, nRoom);
        } catch (...) {
            _releaseParser();
            throw;
        }
        return n > nRoom ? nRoom : n;
    };
    std::size_t nBlock = kBlockSize;
    for (;;) {
        if (nBlock > _nBufferSize) {
            // Grown only while one token is open; expat holds that token in full already.
            unsigned char* pLarger = new (std::nothrow) unsigned char[nBlock];
            if (pLarger == nullptr) {
                _releaseParser();
                OSTREL_THROW(DWFMemoryException, u"Failed to allocate work buffer",
                              "Ostrel::DWFXMLParser::parseDocument");
            }
            _pBuffer = pLarger;
            _nBufferSize = nBlock;
            pBlock = _pBuffer;
        }
        std::size_t nRead = readInto(pBlock, nBlock);
        // The form of the document is told by its first two bytes, however the reads split
        // them: a first read of one byte is topped up before anything is decided. A grown
        // block is filled as far as the stream goes, or growing it would gain nothing.
        while (nRead > 0 && nRead < nBlock && (nBlock > kBlockSize || (bFirstBlock && nRead == 1))) {
            std::size_t nMore = readInto(pBlock + nRead, nBlock - nRead);
            if (nMore == 0) {
                break;
            }
            nRead += nMore;
        }
        bool bFinal = (nRead == 0);
        if (bFirstBlock && nRead >= 2) {
            // A UTF-16 document starts with a byte order mark or with '<' as a 16-bit unit.
            unsigned char c0 = pBlock[0], c1 = pBlock[1];
            _bSixteenBit = (c0 == 0xFF && c1 == 0xFE) || (c0 == 0xFE && c1 == 0xFF) ||
                           (c0 == '<' && c1 == 0) || (c0 == 0 && c1 == '<');
        }
        if (nRead > 0) {
            bFirstBlock = false;
        }
        // A document stored with its terminating zero byte parses as if the zero were absent.
        // In a UTF-16 document zero bytes are half of ordinary characters and are kept.
        if (nRead > 0 && pBlock[nRead - 1] == 0 && !_bSixteenBit) {
            --nRead;
        }

        const std::size_t nEventsBefore = _nEvents;
        XML_Status eStatus = XML_Parse(_pParser, reinterpret_cast<const char*>(pBlock),
                                       static_cast<int>(nRead), bFinal ? XML_TRUE : XML_FALSE);
        if (_pPending) {
            std::exception_ptr pPending = _pPending;
            _pPending = nullptr;
            _releaseParser();
            std::rethrow_exception(pPending);
        }
        if (eStatus == XML_STATUS_ERROR) {
            _raiseParseError();
        }
        if (eStatus == XML_STATUS_SUSPENDED) {
            return;
        }
        if (bFinal) {
            _bFinished = true;
            return;
        }
        if (_nEvents != nEventsBefore) {
            nBlock = kBlockSize;
        } else if (nBlock <= kMaxBlockSize / 2) {
            nBlock *= 2;
        }
    }
}

}  // namespace Ostrel
