/*
 * Writes an XML document as UTF-8 through a buffered stream that the serializer owns, placed in
 * front of a caller's stream. Text passes through an escaping stage into a UTF-8 stage into the
 * buffer, while ASCII punctuation and numbers go straight to the buffer. Output is driven by two
 * flags: whether a start tag is still open (so attributes may follow) and whether the newest
 * element has no content yet (so it can end with "/>"). A stack of full names supplies the end
 * tags. attach must come before any writing method, and detach or destruction flushes the buffer.
 */
#include "ostrel/XMLSerializer.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale.h>

#include "ostrel/Exception.h"
#include "ostrel/UTF8EncodingOutputStream.h"
#include "ostrel/XMLEncodingOutputStream.h"

namespace Ostrel {

// The write-behind buffer in front of the attached stream, with the two text
// stages: escaping (wide text to escaped wide text) and UTF-8 encoding.
class DWFXMLSerializer::XMLOutputStream : public DWFBufferOutputStream {
public:
    // _oUTF8 is declared before _oXML, so it is constructed first and is ready when _oXML takes
    // its address; both write into this buffer and own nothing.
    explicit XMLOutputStream(DWFOutputStream& rStream)
        : DWFBufferOutputStream(&rStream, false, 16384), _oUTF8(this, false), _oXML(&_oUTF8, false, true) {}

    // Markup punctuation and numbers are ASCII: their UTF-8 form is the bytes themselves.
    void punctuation(const char* zText) { write(zText, std::strlen(zText)); }

    // A name or a value; empty text writes nothing (the escaping stage refuses empty blocks).
    void text(const DWFString& zText, bool bEscape) {
        const size_t nBytes = zText.bytes();
        if (nBytes == 0) {
            return;
        }
        const DWFWChar* pText = zText;
        // Short plain ASCII text (the common case of names and values) needs neither
        // stage: its escaped UTF-8 form is its own bytes.
        char achPlain[256];
        const size_t nUnits = nBytes / sizeof(DWFWChar);
        // Text longer than 256 units skips the scan and always takes the staged path.
        if (nUnits <= sizeof(achPlain)) {
            size_t i = 0;
            for (; i < nUnits; ++i) {
                const DWFWChar c = pText[i];
                // The single quote, the double quote and the angle brackets are excluded, so any
                // text that would need escaping falls through to the stages.
                if (c < 0x20 || c > 0x7E || c == u'<' || c == u'>' || c == u'&' || c == u'"' || c == u'\'') {
                    break;
                }
                achPlain[i] = static_cast<char>(c);
            }
            if (i == nUnits) {
                write(achPlain, nUnits);
                return;
            }
        }
        if (bEscape) {
            _oXML.write(pText, nBytes);
        } else {
            // Names are never escaped; they are only encoded as UTF-8.
            _oUTF8.write(pText, nBytes);
        }
    }

private:
    DWFUTF8EncodingOutputStream _oUTF8;
    DWFXMLEncodingOutputStream _oXML;
};

namespace {

// Numbers are formatted in the C locale so that no locale can put its own decimal
// separator (or a multi-byte one) into a document.
locale_t CLocale() {
    // This is created once on first use. A zero handle means the C locale could not be made, and
    // callers then format in the current locale.
    static locale_t hLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    return hLocale;
}

int FormatNumber(char* pOut, size_t nOut, const char* zFormat, int nValue) {
    return std::snprintf(pOut, nOut, zFormat, nValue);
}

// The float is widened explicitly so that it matches the %g conversion.
int FormatNumber(char* pOut, size_t nOut, const char* zFormat, float fValue) {
    return std::snprintf(pOut, nOut, zFormat, static_cast<double>(fValue));
}

int FormatNumber(char* pOut, size_t nOut, const char* zFormat, double dValue) {
    return std::snprintf(pOut, nOut, zFormat, dValue);
}

}  // namespace

DWFXMLSerializer::DWFXMLSerializer(DWFUUID& rUUID)
    : _pOutput(nullptr),
      _rUUID(rUUID),
      _bStartTagOpen(false),
      _bElementPending(false),
      _pNumberBuffer(nullptr),
      _nNumberBufferSize(0) {}

DWFXMLSerializer::~DWFXMLSerializer() {
    try {
        // Flushing can throw; the object is then deleted directly so that the destructor itself
        // never throws.
        detach();
    } catch (...) {
        // The buffered stream's own destructor makes one more attempt and drops any failure.
        try {
            delete _pOutput;
        } catch (...) {
        }
        _pOutput = nullptr;
    }
    delete[] _pNumberBuffer;
}

void DWFXMLSerializer::attach(DWFOutputStream& rStream) {
    // A failing flush of the previous stream throws here and leaves that stream attached.
    detach();
    _pOutput = new (std::nothrow) XMLOutputStream(rStream);
    if (_pOutput == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate buffered stream", "Ostrel::DWFXMLSerializer::attach");
    }
    // A new stream starts a new document.
    _oElementStack.clear();
    _bStartTagOpen = false;
    _bElementPending = false;
}

void DWFXMLSerializer::detach() {
    if (_pOutput == nullptr) {
        return;
    }
    // When delivery fails the bytes stay buffered and the stream stays attached.
    _pOutput->flush();
    delete _pOutput;
    _pOutput = nullptr;
}

// Every writing method goes through this check, so a detached serializer throws
// DWFUnexpectedException naming the caller.
DWFXMLSerializer::XMLOutputStream& DWFXMLSerializer::_output(const char* zFunction) {
    if (_pOutput == nullptr) {
        OSTREL_THROW(DWFUnexpectedException, u"No output stream attached", zFunction);
    }
    return *_pOutput;
}

void DWFXMLSerializer::emitXMLHeader() {
    XMLOutputStream& rOut = _output("Ostrel::DWFXMLSerializer::emitXMLHeader");
    rOut.punctuation("<?xml version=\"1.0\" encoding=\"utf-8\" ?>");
}

void DWFXMLSerializer::startElement(const DWFString& zName, const DWFString& zNamespace) {
    XMLOutputStream& rOut = _output("Ostrel::DWFXMLSerializer::startElement");
    // A start tag left open by a parent is closed first: startElement("a") then startElement("b")
    // writes "<a><b".
    if (_bStartTagOpen) {
        rOut.punctuation(">");
    }
    rOut.punctuation("<");
    // The namespace text is prepended as given, so it must carry its own colon, e.g. "dwf:" and
    // "Page" give "dwf:Page". The full name is stacked for the end tag.
    if (zNamespace.chars() == 0) {
        rOut.text(zName, false);
        _oElementStack.push_back(zName);
    } else {
        DWFString zFullName(zNamespace);
        zFullName.append(zName);
        rOut.text(zFullName, false);
        _oElementStack.push_back(zFullName);
    }
    // The pending flag is shared, not kept per element; a child's end clears it, which makes the
    // parent's end write a full end tag.
    _bElementPending = true;
    _bStartTagOpen = true;
}

void DWFXMLSerializer::_writeAttributeText(XMLOutputStream& rOut, const DWFString& zName,
                                           const DWFString& zNamespace) {
    // Outside an open start tag an attribute would land in character data and
    // make the document malformed.
    if (!_bStartTagOpen) {
        OSTREL_THROW(DWFUnexpectedException, u"No open element", "Ostrel::DWFXMLSerializer::addAttribute");
    }
    rOut.punctuation(" ");
    // The namespace is written directly before the name, so it needs its trailing colon; an empty
    // namespace writes nothing.
    rOut.text(zNamespace, false);
    rOut.text(zName, false);
    rOut.punctuation("=\"");
}

void DWFXMLSerializer::addAttribute(const DWFString& zName, const DWFString& zValue, const DWFString& zNamespace) {
    XMLOutputStream& rOut = _output("Ostrel::DWFXMLSerializer::addAttribute");
    // An empty value omits the attribute completely and is checked before the open-tag test, so it
    // never throws for a closed tag.
    if (zValue.chars() == 0) {
        return;
    }
    _writeAttributeText(rOut, zName, zNamespace);
    rOut.text(zValue, true);
    rOut.punctuation("\"");
}

template <class T>
void DWFXMLSerializer::_addNumbers(const DWFString& zName, const T* pValues, size_t nCount,
                                   const DWFString& zNamespace, const char* zFormat,
                                   const DWFWChar* zMemoryMessage, const char* zFunction) {
    XMLOutputStream& rOut = _output(zFunction);
    if (pValues == nullptr || nCount == 0) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No values provided for attribute", zFunction);
    }
    if (_pNumberBuffer == nullptr) {
        _pNumberBuffer = new (std::nothrow) char[1024];
        if (_pNumberBuffer == nullptr) {
            OSTREL_THROW(DWFMemoryException, zMemoryMessage, zFunction);
        }
        _nNumberBufferSize = 1024;
    }

    // uselocale switches only this thread and returns the previous setting, which is restored on
    // every exit from the loop.
    locale_t hOld = (CLocale() != static_cast<locale_t>(0)) ? uselocale(CLocale()) : static_cast<locale_t>(0);
    size_t nUsed = 0;
    for (size_t i = 0; i < nCount; ++i) {
        const bool bLast = (i + 1 == nCount);
        for (;;) {
            size_t nRoom = _nNumberBufferSize - nUsed;
            int nWritten = FormatNumber(_pNumberBuffer + nUsed, nRoom, zFormat, pValues[i]);
            // One more character for the separating blank.
            if (nWritten >= 0 && static_cast<size_t>(nWritten) + 2 <= nRoom) {
                nUsed += static_cast<size_t>(nWritten);
                if (!bLast) {
                    _pNumberBuffer[nUsed++] = ' ';
                    _pNumberBuffer[nUsed] = '\0';
                }
                break;
            }
            // The value does not fit: double the buffer, keeping the text so far.
            size_t nNewSize = 2 * _nNumberBufferSize;
            char* pNew = new (std::nothrow) char[nNewSize];
            if (pNew == nullptr) {
                if (hOld != static_cast<locale_t>(0)) {
                    uselocale(hOld);
                }
                OSTREL_THROW(DWFMemoryException, zMemoryMessage, zFunction);
            }
            // Only the text built so far is copied; the failed attempt is written again in the
            // larger buffer.
            std::memcpy(pNew, _pNumberBuffer, nUsed);
            delete[] _pNumberBuffer;
            _pNumberBuffer = pNew;
            _nNumberBufferSize = nNewSize;
        }
    }
    _pNumberBuffer[nUsed] = '\0';
    if (hOld != static_cast<locale_t>(0)) {
        uselocale(hOld);
    }
    // A separator of several bytes becomes one '.', so the text may have shrunk.
    DWFString::RepairDecimalSeparators(_pNumberBuffer);
    // The length is measured again because the repaired text may be shorter.
    nUsed = std::strlen(_pNumberBuffer);
    if (nUsed == 0) {
        return;
    }
    _writeAttributeText(rOut, zName, zNamespace);
    // The formatted numbers are ASCII digits, signs, points, exponents and blanks, so they are
    // written raw without escaping.
    rOut.write(_pNumberBuffer, nUsed);
    rOut.punctuation("\"");
}

void DWFXMLSerializer::addAttribute(const DWFString& zName, int nValue, const DWFString& zNamespace) {
    addAttribute(zName, &nValue, 1, zNamespace);
}

void DWFXMLSerializer::addAttribute(const DWFString& zName, const int* anValues, size_t nCount,
                                    const DWFString& zNamespace) {
    _addNumbers(zName, anValues, nCount, zNamespace, "%d", u"Failed to allocate buffer for int to string conversion",
                "Ostrel::DWFXMLSerializer::addAttribute");
}

void DWFXMLSerializer::addAttribute(const DWFString& zName, float fValue, const DWFString& zNamespace) {
    addAttribute(zName, &fValue, 1, zNamespace);
}

void DWFXMLSerializer::addAttribute(const DWFString& zName, const float* afValues, size_t nCount,
                                    const DWFString& zNamespace) {
    // Nine significant digits for float and seventeen for double are enough to read back the same
    // value.
    _addNumbers(zName, afValues, nCount, zNamespace, "%.9g",
                u"Failed to allocate buffer for float to string conversion", "Ostrel::DWFXMLSerializer::addAttribute");
}

void DWFXMLSerializer::addAttribute(const DWFString& zName, double dValue, const DWFString& zNamespace) {
    addAttribute(zName, &dValue, 1, zNamespace);
}

void DWFXMLSerializer::addAttribute(const DWFString& zName, const double* adValues, size_t nCount,
                                    const DWFString& zNamespace) {
    _addNumbers(zName, adValues, nCount, zNamespace, "%.17g",
                u"Failed to allocate buffer for double to string conversion",
                "Ostrel::DWFXMLSerializer::addAttribute");
}

void DWFXMLSerializer::addCData(const DWFString& zData) {
    XMLOutputStream& rOut = _output("Ostrel::DWFXMLSerializer::addCData");
    if (!_bStartTagOpen) {
        OSTREL_THROW(DWFUnexpectedException, u"No open element", "Ostrel::DWFXMLSerializer::addCData");
    }
    // Character data closes the start tag, so the element must end with a full end tag and later
    // attributes or a second addCData throw.
    rOut.punctuation(">");
    _bElementPending = false;
    _bStartTagOpen = false;
    rOut.text(zData, true);
}

void DWFXMLSerializer::endElement() {
    XMLOutputStream& rOut = _output("Ostrel::DWFXMLSerializer::endElement");
    // An end without a start would have no name to write.
    if (_oElementStack.empty()) {
        OSTREL_THROW(DWFUnexpectedException, u"No open element", "Ostrel::DWFXMLSerializer::endElement");
    }
    // Example: startElement("a"), addAttribute("id", 1), endElement() writes <a id="1"/>, while a
    // child element or character data leads to </a>.
    if (_bElementPending) {
        rOut.punctuation("/>");
        _bElementPending = false;
    } else {
        rOut.punctuation("</");
        rOut.text(_oElementStack.back(), false);
        rOut.punctuation(">");
    }
    _oElementStack.pop_back();
    // After any end, the parent's start tag is already closed.
    _bStartTagOpen = false;
}

DWFString DWFXMLSerializer::nextUUID(bool bSquash) {
    // The UUID source is held by reference and is not owned.
    return _rUUID.next(bSquash);
}

}  // namespace Ostrel
