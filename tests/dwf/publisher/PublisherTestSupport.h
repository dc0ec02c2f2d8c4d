#pragma once
// Helpers of the publishing tests: a content with its section content resource, the content
// document as text, and a Python check of that document.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dwf/package/Content.h"
#include "dwf/package/ContentManager.h"
#include "dwf/package/PackageTestSupport.h"
#include "dwf/package/SectionContentResource.h"
#include "dwf/package/XMLSerializable.h"
#include "ostrel/String.h"
#include "support/TestSupport.h"

namespace publishtest {

inline Ostrel::DWFString S(const char* z) { return Ostrel::DWFString(z); }
using packagetest::utf8;

// fCall throws an E whose message is zMessage; zWhat names the case in a failure.
template <class E, class F>
void expectThrow(F fCall, const char16_t* zMessage, const char* zWhat = "") {
    try {
        fCall();
        ADD_FAILURE() << "no exception: " << zWhat;
    } catch (const E& e) {
        EXPECT_EQ(Ostrel::DWFString(zMessage), Ostrel::DWFString(e.message())) << zWhat;
    }
}

// The primary content of a manager and the section content resource that names the graphics
// instances. The resource goes before the manager.
struct ContentFixture {
    Parvane::DWFContentManager oManager;
    Parvane::DWFContent* pContent;
    std::unique_ptr<Parvane::DWFSectionContentResource> pResource;

    ContentFixture() : pContent(oManager.getContent()), pResource(new Parvane::DWFSectionContentResource(pContent)) {}

    // The content document (no declaration, as the package stores it).
    std::string document() {
        return packagetest::serialize([&](Ostrel::DWFXMLSerializer& rSerializer) {
            pContent->serializeXML(rSerializer, Parvane::DWFXMLSerializable::eContent);
        });
    }
};

// Runs a Python check over the content document: `root` is the parsed document, `NS` the
// namespace in braces, and `objects` / `entities` map labels to elements. The script fails
// the test by raising.
inline void expectContent(const std::string& zDocument, const std::string& zChecks) {
    if (!testsupport::haveTool("python3")) {
        GTEST_SKIP() << "python3 missing";
    }
    testsupport::TempDir oDir;
    testsupport::writeFile(oDir.file("content.xml"), zDocument);
    std::string zOutput;
    const int nStatus = testsupport::runPython(
        "import sys, xml.etree.ElementTree as ET\n"
        "root = ET.parse(sys.argv[1]).getroot()\n"
        "NS = root.tag[:root.tag.index('}') + 1]\n"
        "objects = {o.get('label'): o for o in root.iter(NS + 'Object')}\n"
        "entities = {e.get('label'): e for e in root.iter(NS + 'Entity')}\n"
        "def props(element):\n"
        "    return {p.get('name'): p.get('value') for p in element.findall(NS + 'Property')}\n" +
            zChecks,
        {oDir.file("content.xml")}, &zOutput);
    EXPECT_EQ(0, nStatus) << zOutput << "\n" << zDocument;
}

}  // namespace publishtest
