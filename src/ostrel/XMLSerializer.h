#pragma once
// Writer of compact UTF-8 XML onto any output stream.
#include <cstddef>
#include <vector>

#include "ostrel/BufferOutputStream.h"
#include "ostrel/Core.h"
#include "ostrel/OutputStream.h"
#include "ostrel/String.h"
#include "ostrel/UUID.h"

namespace Ostrel {

// Writes XML with no indentation and no line breaks: elements without content
// close with "/>", empty attribute values are left out, names and values are
// escaped (non-ASCII as numeric character references) and numbers never depend
// on the user's locale. Output is buffered in 16384-byte blocks.
class DWFXMLSerializer : virtual public OstrelMemory {
public:
    // rUUID is the source of nextUUID(); it is not owned and must outlive the serializer.
    explicit DWFXMLSerializer(DWFUUID& rUUID);
    // Detaches (delivering everything buffered); never throws.
    virtual ~DWFXMLSerializer();

    DWFXMLSerializer(const DWFXMLSerializer&) = delete;
    DWFXMLSerializer& operator=(const DWFXMLSerializer&) = delete;

    // Starts a new document in rStream (not owned), first delivering what is buffered
    // for a previous stream.
    void attach(DWFOutputStream& rStream);
    // Delivers everything buffered, flushes the stream and lets go of it.
    void detach();

    // Writes the XML declaration (no line break follows it).
    void emitXMLHeader();

    // Opens element zNamespace + zName (the prefix carries its own colon, e.g. "dwf:").
    void startElement(const DWFString& zName, const DWFString& zNamespace = DWFString());

    // Adds an attribute to the open start tag; an empty value writes nothing.
    void addAttribute(const DWFString& zName, const DWFString& zValue,
                      const DWFString& zNamespace = DWFString());
    // Numeric attributes: "%d", "%.9g" for floats, "%.17g" for doubles; arrays are blank-separated.
    void addAttribute(const DWFString& zName, int nValue, const DWFString& zNamespace = DWFString());
    void addAttribute(const DWFString& zName, const int* anValues, size_t nCount,
                      const DWFString& zNamespace = DWFString());
    void addAttribute(const DWFString& zName, float fValue, const DWFString& zNamespace = DWFString());
    void addAttribute(const DWFString& zName, const float* afValues, size_t nCount,
                      const DWFString& zNamespace = DWFString());
    void addAttribute(const DWFString& zName, double dValue, const DWFString& zNamespace = DWFString());
    void addAttribute(const DWFString& zName, const double* adValues, size_t nCount,
                      const DWFString& zNamespace = DWFString());

    // Character data of the open element, escaped; allowed once, right after the start tag.
    void addCData(const DWFString& zData);

    // Closes the innermost open element.
    void endElement();

    // The next identifier of the UUID source (22 characters when bSquash is set).
    DWFString nextUUID(bool bSquash);

private:
    class XMLOutputStream;

    XMLOutputStream& _output(const char* zFunction);
    void _writeAttributeText(XMLOutputStream& rOut, const DWFString& zName, const DWFString& zNamespace);
    template <class T>
    void _addNumbers(const DWFString& zName, const T* pValues, size_t nCount, const DWFString& zNamespace,
                     const char* zFormat, const DWFWChar* zMemoryMessage, const char* zFunction);

    XMLOutputStream* _pOutput;
    DWFUUID& _rUUID;
    bool _bStartTagOpen;
    // The innermost element has neither content nor children yet. A flag rather than
    // a pointer into the stack, which moves when the stack grows.
    bool _bElementPending;
    std::vector<DWFString> _oElementStack;
    char* _pNumberBuffer;
    size_t _nNumberBufferSize;
};

}  // namespace Ostrel
