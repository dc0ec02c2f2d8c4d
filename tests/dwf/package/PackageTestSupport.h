#pragma once
// Helpers shared by the package library's tests: writing objects into memory, checking the
// XML with outside parsers, parsing it back with the library's own parser, and building
// attribute lists as the parser hands them out.
#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>
#include <vector>

#include "ostrel/BufferInputStream.h"
#include "ostrel/BufferOutputStream.h"
#include "ostrel/String.h"
#include "ostrel/UUID.h"
#include "ostrel/XMLCallback.h"
#include "ostrel/XMLParser.h"
#include "ostrel/XMLSerializer.h"
#include "support/TestSupport.h"

namespace packagetest {

// UTF-8 form of a library string.
inline std::string utf8(const Ostrel::DWFString& z) {
    if (z.empty()) return std::string();
    char* p = nullptr;
    const std::size_t n = z.getUTF8(&p);
    std::string s(p, n);
    delete[] p;
    return s;
}

// Writes through a serializer attached to memory and returns the bytes.
inline std::string serialize(Ostrel::DWFUUID& rIds, const std::function<void(Ostrel::DWFXMLSerializer&)>& body) {
    Ostrel::DWFBufferOutputStream oMemory(1024, -1);
    Ostrel::DWFXMLSerializer oSerializer(rIds);
    oSerializer.attach(oMemory);
    body(oSerializer);
    oSerializer.detach();
    return std::string(static_cast<const char*>(oMemory.rawBuffer()), oMemory.bytes());
}
inline std::string serialize(const std::function<void(Ostrel::DWFXMLSerializer&)>& body) {
    Ostrel::DWFUUID oIds;
    return serialize(oIds, body);
}

// A fragment written with a "dwf:" prefix carries no declaration; a root gives it one.
inline std::string wrapFragment(const std::string& zFragment) {
    return "<r xmlns:dwf=\"DWF-Content:1.0\">" + zFragment + "</r>";
}

// What the two outside parsers say about a document.
struct XMLVerdict {
    int nXmllint = -1;              // xmllint --noout --nonet exit status
    std::vector<std::string> oErrors;  // xmllint's "error :" lines, text after "error : "
    int nExpat = -1;                // Python's expat (no namespace processing) exit status
    std::string zExpatOutput;
};

inline XMLVerdict checkXML(const std::string& zDocument) {
    XMLVerdict oVerdict;
    testsupport::TempDir oDir;
    const std::string zFile = oDir.file("doc.xml");
    testsupport::writeFile(zFile, zDocument);
    std::string zOutput;
    oVerdict.nXmllint = testsupport::run("xmllint --noout --nonet '" + zFile + "'", &zOutput);
    std::size_t nAt = 0;
    while (nAt < zOutput.size()) {
        std::size_t nEnd = zOutput.find('\n', nAt);
        if (nEnd == std::string::npos) nEnd = zOutput.size();
        const std::string zLine = zOutput.substr(nAt, nEnd - nAt);
        const std::size_t nError = zLine.find("error : ");
        if (nError != std::string::npos) oVerdict.oErrors.push_back(zLine.substr(nError + 8));
        nAt = nEnd + 1;
    }
    // The system interpreter starts much faster than a version-manager shim; expat is in the
    // standard library of either.
    const std::string zPython = testsupport::haveTool("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    oVerdict.nExpat = testsupport::run(
        zPython + " -c 'import sys, xml.parsers.expat as e; "
                  "e.ParserCreate().Parse(open(sys.argv[1], \"rb\").read(), True)' '" + zFile + "'",
        &oVerdict.zExpatOutput);
    return oVerdict;
}

// Both parsers accept the document, and xmllint reports exactly the namespace messages given
// (each expected text must occur in its message, in order).
inline void expectWellFormed(const std::string& zDocument, const std::vector<std::string>& oExpected = {}) {
    if (!testsupport::haveTool("xmllint")) {
        ADD_FAILURE() << "xmllint is not installed";
        return;
    }
    const XMLVerdict oVerdict = checkXML(zDocument);
    EXPECT_EQ(0, oVerdict.nXmllint) << zDocument;
    EXPECT_EQ(0, oVerdict.nExpat) << oVerdict.zExpatOutput << "\n" << zDocument;
    ASSERT_EQ(oExpected.size(), oVerdict.oErrors.size()) << zDocument << "\nfirst message: "
                                                         << (oVerdict.oErrors.empty() ? "" : oVerdict.oErrors[0]);
    for (std::size_t i = 0; i < oExpected.size(); ++i) {
        EXPECT_NE(std::string::npos, oVerdict.oErrors[i].find(oExpected[i])) << oVerdict.oErrors[i];
    }
}

// An attribute list as the parser gives it: names and values alternating, null-terminated.
class Attributes {
public:
    Attributes(std::initializer_list<const char*> oTexts) : _oTexts(oTexts) { _oTexts.push_back(nullptr); }
    const char** get() { return _oTexts.data(); }
    operator const char**() { return _oTexts.data(); }

private:
    std::vector<const char*> _oTexts;
};

// Parses a document with the library's own parser and hands every start tag to a function.
class StartTags : public Ostrel::DWFXMLCallback {
public:
    typedef std::function<void(const std::string&, const char**)> tHandler;
    explicit StartTags(tHandler fHandler) : _fHandler(std::move(fHandler)) {}
    void notifyStartElement(const char* zName, const char** ppAttributes) override { _fHandler(zName, ppAttributes); }
    void notifyEndElement(const char*) override {}
    void notifyStartNamespace(const char*, const char*) override {}
    void notifyEndNamespace(const char*) override {}
    void notifyCharacterData(const char*, int) override {}

    static void parse(const std::string& zDocument, tHandler fHandler) {
        StartTags oTags(std::move(fHandler));
        Ostrel::DWFXMLParser oParser(&oTags);
        Ostrel::DWFBufferInputStream oInput(zDocument.data(), zDocument.size(), false);
        oParser.parseDocument(oInput);
    }

private:
    tHandler _fHandler;
};

// Switches number formatting to a decimal-comma locale for a scope.
class CommaLocale {
public:
    CommaLocale() : _zOld(std::setlocale(LC_NUMERIC, nullptr)) {
        _bOk = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr || std::setlocale(LC_NUMERIC, "de_DE.utf8") != nullptr;
    }
    ~CommaLocale() { std::setlocale(LC_NUMERIC, _zOld.c_str()); }
    bool ok() const { return _bOk; }

private:
    std::string _zOld;
    bool _bOk;
};

}  // namespace packagetest
