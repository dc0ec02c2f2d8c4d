#pragma once
// Helpers of the package tests: writing objects to text, checking XML with outside parsers,
// reading elements back through the project's parser, and a package reader over memory.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dwf/package/XMLSerializable.h"
#include "dwf/package/reader/PackageReader.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/BufferOutputStream.h"
#include "ostrel/UUID.h"
#include "ostrel/XMLCallback.h"
#include "ostrel/XMLParser.h"
#include "ostrel/XMLSerializer.h"
#include "support/TestSupport.h"

namespace packagetest {

// What serializeXML writes for nFlags, as text.
inline std::string Serialize(Parvane::DWFXMLSerializable& rObject, unsigned int nFlags) {
    Ostrel::DWFUUID ids;
    Ostrel::DWFBufferOutputStream memory(1024, -1);
    Ostrel::DWFXMLSerializer serializer(ids);
    serializer.attach(memory);
    rObject.serializeXML(serializer, nFlags);
    serializer.detach();
    return std::string(static_cast<const char*>(memory.rawBuffer()), memory.bytes());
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
