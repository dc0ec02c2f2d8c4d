#pragma once
// Helpers shared by the package library's tests: writing objects into memory, checking the
// XML with outside parsers, parsing it back with the library's own parser, building
// attribute lists as the parser hands them out, and a package reader over memory.
#include <gtest/gtest.h>

#include <clocale>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dwf/package/XMLSerializable.h"
#include "dwf/package/reader/PackageReader.h"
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

// Runs a Python check over the document: `root` is its parsed root element, and `sys` and
// `re` are imported. The script fails the test by raising or exiting non-zero.
inline void expectPythonTree(const std::string& zDocument, const std::string& zScript) {
    testsupport::TempDir oDir;
    const std::string zFile = oDir.file("doc.xml");
    testsupport::writeFile(zFile, zDocument);
    std::string zOutput;
    EXPECT_EQ(0, testsupport::runPython("import sys, re\nimport xml.etree.ElementTree as ET\n"
                                        "root = ET.parse(sys.argv[1]).getroot()\n" + zScript,
                                        {zFile}, &zOutput))
        << zOutput << "\n" << zDocument;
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

// What serializeXML writes for nFlags, as text.
inline std::string Serialize(Parvane::DWFXMLSerializable& rObject, unsigned int nFlags) {
    return serialize([&](Ostrel::DWFXMLSerializer& rSerializer) { rObject.serializeXML(rSerializer, nFlags); });
}

// Every fragment, wrapped in a root element that declares the package prefixes, must be
// well-formed and namespace-correct for xmllint and for Python's expat (with namespace
// processing, so an unbound prefix fails). Empty fragments are allowed.
inline void ExpectWellFormed(const std::vector<std::string>& fragments) {
    testsupport::TempDir dir;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < fragments.size(); ++i) {
        const std::string file = dir.file("f" + std::to_string(i) + ".xml");
        testsupport::writeFile(file,
                               "<root xmlns:dwf=\"DWF-Manifest:6.0\" xmlns:eModel=\"DWF-eModel:1.0\" "
                               "xmlns:ePlot=\"DWF-ePlot:1.2\" xmlns:Data=\"DWF-Data:1.0\" "
                               "xmlns:Signatures=\"DWF-Signatures:1.0\">" +
                                   fragments[i] + "</root>");
        files.push_back(file);
    }
    if (testsupport::haveTool("xmllint")) {
        std::string command = "xmllint --noout --nonet";
        for (const std::string& file : files) {
            command += " '" + file + "'";
        }
        std::string output;
        EXPECT_EQ(testsupport::run(command, &output), 0) << output;
        EXPECT_EQ(output, "");
    }
    std::string output;
    const int status = testsupport::runPython(
        "import sys, xml.parsers.expat\n"
        "for name in sys.argv[1:]:\n"
        "    p = xml.parsers.expat.ParserCreate(namespace_separator=' ')\n"
        "    try:\n"
        "        p.Parse(open(name, 'rb').read(), True)\n"
        "    except xml.parsers.expat.ExpatError as e:\n"
        "        print(name, e); sys.exit(1)\n",
        files, &output);
    EXPECT_EQ(status, 0) << output;
}

// One parsed element: its name and its attribute list (names and values as parsed).
struct ParsedElement {
    std::string name;
    std::vector<std::string> attributes;  // name, value, name, value, ...
    // A null-terminated list as the parser hands it to parseAttributeList.
    const char** list() {
        _pointers.clear();
        for (const std::string& text : attributes) {
            _pointers.push_back(text.c_str());
        }
        _pointers.push_back(nullptr);
        _pointers.push_back(nullptr);
        return _pointers.data();
    }

private:
    std::vector<const char*> _pointers;
};

// Parses a fragment (wrapped in a root element) with the project's XML parser and returns
// its elements in document order, the root left out.
inline std::vector<ParsedElement> Parse(const std::string& fragment) {
    class Collector : public Ostrel::DWFXMLCallback {
    public:
        std::vector<ParsedElement> elements;
        void notifyStartElement(const char* zName, const char** ppAttributeList) override {
            if (_nElementDepth++ == 0) {
                return;
            }
            ParsedElement element;
            element.name = zName;
            for (const char** pp = ppAttributeList; *pp != nullptr; pp += 2) {
                element.attributes.push_back(pp[0]);
                element.attributes.push_back(pp[1]);
            }
            elements.push_back(element);
        }
        void notifyEndElement(const char*) override { --_nElementDepth; }
        void notifyStartNamespace(const char*, const char*) override {}
        void notifyEndNamespace(const char*) override {}
        void notifyCharacterData(const char*, int) override {}
    };
    const std::string document = "<root>" + fragment + "</root>";
    Ostrel::DWFBufferInputStream input(document.data(), document.size());
    Collector collector;
    Ostrel::DWFXMLParser parser(&collector);
    parser.parseDocument(input);
    return collector.elements;
}

// A package over members held in memory. Counts the extractions it serves.
class MemoryPackageReader : public Parvane::DWFPackageReader {
public:
    std::map<std::string, std::string> members;  // UTF-8 member name -> bytes
    Ostrel::DWFString password;
    int extractions = 0;

    Ostrel::DWFInputStream* extract(const Ostrel::DWFString& zHRef, bool) override {
        ++extractions;
        char* pName = nullptr;
        zHRef.getUTF8(&pName);
        const std::string name = pName != nullptr ? pName : "";
        delete[] pName;
        const auto it = members.find(name);
        if (it == members.end()) {
            return nullptr;
        }
        return new Ostrel::DWFBufferInputStream(it->second.data(), it->second.size());
    }
    std::size_t getPackagePassword(Ostrel::DWFString& rPassword) override {
        rPassword = password;
        return password.chars() * 2;
    }
};

// All bytes a stream delivers (the stream is deleted).
inline std::string ReadAll(Ostrel::DWFInputStream* pStream) {
    std::unique_ptr<Ostrel::DWFInputStream> stream(pStream);
    std::string bytes;
    char block[333];
    for (;;) {
        const std::size_t n = stream->read(block, sizeof(block));
        if (n == 0) {
            break;
        }
        bytes.append(block, n);
    }
    return bytes;
}

// UTF-8 text of a string.
inline std::string Utf8(const Ostrel::DWFString& text) {
    char* pText = nullptr;
    text.getUTF8(&pText);
    const std::string result = pText != nullptr ? pText : "";
    delete[] pText;
    return result;
}

}  // namespace packagetest
