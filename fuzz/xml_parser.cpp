// The XML parser over a whole document, handed over in reads of a size the input chooses,
// with a callback that keeps what it is given.
#include <cstring>

#include "FuzzSupport.h"
#include "ostrel/BufferOutputStream.h"
#include "ostrel/Exception.h"
#include "ostrel/InputStream.h"
#include "ostrel/UUID.h"
#include "ostrel/XMLCallback.h"
#include "ostrel/XMLParser.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace {

// Hands out at most a fixed number of bytes per read.
class TrickleStream : public DWFInputStream {
public:
    TrickleStream(const std::uint8_t* p, std::size_t n, std::size_t nStep) : _p(p), _n(n), _nStep(nStep) {}
    size_t available() const override { return _n; }
    size_t read(void* pBuffer, size_t nBytes) override {
        std::size_t nTake = nBytes < _nStep ? nBytes : _nStep;
        if (nTake > _n) nTake = _n;
        std::memcpy(pBuffer, _p, nTake);
        _p += nTake;
        _n -= nTake;
        return nTake;
    }
    off_t seek(int, off_t) override { return 0; }

private:
    const std::uint8_t* _p;
    std::size_t _n;
    std::size_t _nStep;
};

// Touches every byte it is given, so reading freed or unfinished memory is reported.
class Collector : public DWFXMLCallback {
public:
    void notifyStartElement(const char* zName, const char** ppAttributes) override {
        _nSum += std::strlen(zName);
        for (const char** pp = ppAttributes; pp && *pp; ++pp) _nSum += std::strlen(*pp);
    }
    void notifyEndElement(const char* zName) override { _nSum += std::strlen(zName); }
    void notifyStartNamespace(const char*, const char*) override {}
    void notifyEndNamespace(const char*) override {}
    void notifyCharacterData(const char* zData, int nLength) override {
        for (int i = 0; i < nLength; ++i) _nSum += static_cast<unsigned char>(zData[i]);
    }

private:
    std::size_t _nSum = 0;
};

}  // namespace

std::vector<std::string> FuzzSeeds() {
    // A document of the serializer's own, in steps of 1 and of a whole block.
    DWFUUID oIds;
    DWFBufferOutputStream oMemory(1024, -1);
    {
        DWFXMLSerializer oSerializer(oIds);
        oSerializer.attach(oMemory);
        oSerializer.emitXMLHeader();
        oSerializer.startElement(DWFString("dwf:Content"));
        oSerializer.addAttribute(DWFString("version"), DWFString("1.0"));
        double aValues[] = {0.1, -2.5e-7, 3.0};
        oSerializer.addAttribute(DWFString("v"), aValues, 3);
        oSerializer.startElement(DWFString("Item"));
        oSerializer.addCData(DWFString(u"a<b & \u00E9\U0001F600"));
        oSerializer.endElement();
        oSerializer.endElement();
        oSerializer.detach();
    }
    std::string sDocument(static_cast<const char*>(oMemory.rawBuffer()), oMemory.bytes());
    return {std::string(1, '\x01') + sDocument, std::string(1, '\xFF') + sDocument,
            std::string("\x03\xFF\xFE<\0a\0/\0>\0", 10),
            // Tokens many blocks long: an attribute, a comment, text.
            std::string(1, '\xFF') + "<a k=\"" + std::string(5 * DWFXMLParser::kBlockSize, 'v') + "\"><!--" +
                std::string(3 * DWFXMLParser::kBlockSize, 'c') + "-->" + std::string(2 * DWFXMLParser::kBlockSize, 't') +
                "</a>"};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    fuzzsupport::Input oInput(pData, nSize);
    std::size_t nStep = oInput.byte();
    if (nStep == 0xFF) nStep = DWFXMLParser::kBlockSize;
    if (nStep == 0) nStep = 1;
    Collector oCollector;
    DWFXMLParser oParser(&oCollector);
    TrickleStream oStream(oInput.data(), oInput.size(), nStep);
    try {
        oParser.parseDocument(oStream);
    } catch (const DWFException&) {
        // A malformed document is refused: that is the expected outcome of most inputs.
    }
    return 0;
}
