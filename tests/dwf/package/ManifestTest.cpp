// The package manifest: what it holds and the document it writes.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

#include "PackageTestSupport.h"
#include "dwf/package/ContentManager.h"
#include "dwf/package/EModelSection.h"
#include "dwf/package/GlobalSection.h"
#include "dwf/package/Interface.h"
#include "dwf/package/Manifest.h"
#include "dwf/package/Property.h"
#include "dwf/package/utility/WebHost.h"
#include "ostrel/Exception.h"
#include "ostrel/UUID.h"
#include "support/TestSupport.h"

using namespace Parvane;
using Ostrel::DWFString;

namespace {

// Builds DWFManifest objects in memory, serializes them, and checks the written text, its
// structure and the section lookups. written serializes in eManifest mode through
// packagetest::serialize, and all drains and deletes a section iterator into a vector so lookups
// compare as whole lists. The tests also cover duplicate and missing interfaces, a section deleted
// by its owner, and content managers attached to the manifest.
DWFString S(const char* z) { return DWFString(z); }

// The lambda lets the helper own the serializer and return its text, while the manifest writes in
// eManifest mode.
std::string written(DWFManifest& rManifest) {
    return packagetest::serialize(
        [&](Ostrel::DWFXMLSerializer& rSerializer) { rManifest.serializeXML(rSerializer, DWFXMLSerializable::eManifest); });
}

// Takes ownership of the iterator and collects its sections in iteration order, so EXPECT_EQ can
// compare whole sequences.
std::vector<DWFSection*> all(DWFManifest::SectionIterator* pIterator) {
    std::unique_ptr<DWFManifest::SectionIterator> pOwned(pIterator);
    std::vector<DWFSection*> oSections;
    for (; pOwned->valid(); pOwned->next()) {
        oSections.push_back(pOwned->get());
    }
    return oSections;
}

}  // namespace

// Only one Interface element is written, so the second, equal interface is not kept. Empty
// Properties and Sections are still written as empty elements. The host part of the href comes
// from DWFWebHost::kAddress, so the expected text does not spell it out.
TEST(Manifest, SmallManifestText) {
    DWFManifest oManifest(S("ID"));
    DWFEModelSection oSection(S("t"), S("o"), 1.0, DWFSource());
    oManifest.provideInterface(oSection.buildInterface());
    // The same interface again is dropped (and deleted: the sanitizer would see a leak).
    oManifest.provideInterface(oSection.buildInterface());
    const std::string zHost(DWFWebHost::kAddress);
    EXPECT_EQ("<dwf:Manifest xmlns:dwf=\"DWF-Manifest:6.0\" version=\"6.0\" objectId=\"ID\"><dwf:Interfaces>"
              "<dwf:Interface objectId=\"75E513A9-6C41-4C91-BAA6-81E593FAAC10\" name=\"eModel\" href=\"" +
                  zHost + "/viewers\"/></dwf:Interfaces><dwf:Properties/><dwf:Sections/></dwf:Manifest>",
              written(oManifest));
}

// Serializing a manifest with no interface throws DWFDoesNotExistException instead of writing a
// document.
TEST(Manifest, NoInterfaceIsRefused) {
    DWFManifest oManifest(S("ID"));
    EXPECT_THROW(written(oManifest), Ostrel::DWFDoesNotExistException);
}

// Ids come from a UUID generator, so the objectId is checked by shape rather than by value.
// Properties are written in the order provided. Sections are written with the global section first
// and then the eModel sections in the order provided.
TEST(Manifest, FullManifestIsWellFormedAndOrdered) {
    Ostrel::DWFUUID oIds;
    DWFManifest oManifest(oIds.next(false));
    DWFEModelSection* pFirst = new DWFEModelSection(S("A"), S("a"), 1.0, DWFSource(S("JT"), S("a.jt"), S("s")));
    pFirst->rename(oIds.next(false));
    DWFEModelSection* pSecond = new DWFEModelSection(S("B"), S("b"), 2.0, DWFSource());
    pSecond->rename(oIds.next(false));
    DWFEModelGlobalSection* pGlobal = new DWFEModelGlobalSection(S("global"), S("G"), DWFSource());
    oManifest.provideInterface(pFirst->buildInterface());
    oManifest.provideProperty(new DWFProperty(S("ParvaneVersion"), S("7.7.1.15"), S("")));
    oManifest.provideProperty(new DWFProperty(S("Zeta"), S("1"), S("A")));
    oManifest.provideSection(pFirst);
    oManifest.provideSection(pSecond);
    oManifest.provideSection(pGlobal);
    // A null section is accepted without effect: the written document still has exactly three
    // sections.
    oManifest.provideSection(nullptr);
    EXPECT_EQ(oManifest.getContentManager(), pFirst->getContentManager());

    const std::string zDocument = written(oManifest);
    packagetest::expectWellFormed(zDocument);
    testsupport::TempDir oDir;
    testsupport::writeFile(oDir.file("m.xml"), zDocument);
    std::string zOutput;
    // The script parses the written file independently and checks namespace, version, the
    // uppercase UUID shape of objectId, one interface, property order, and section types and
    // titles in order. On failure its output and the document are printed.
    EXPECT_EQ(0, testsupport::runPython(
                     "import sys, re\nimport xml.etree.ElementTree as ET\n"
                     "NS = '{DWF-Manifest:6.0}'\n"
                     "root = ET.parse(sys.argv[1]).getroot()\n"
                     "assert root.tag == NS + 'Manifest' and root.get('version') == '6.0'\n"
                     "assert re.fullmatch('[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}', root.get('objectId'))\n"
                     "assert len(root.findall(NS + 'Interfaces/' + NS + 'Interface')) == 1\n"
                     "props = [p.get('name') for p in root.find(NS + 'Properties')]\n"
                     "assert props == ['ParvaneVersion', 'Zeta'], props\n"
                     "secs = root.find(NS + 'Sections').findall(NS + 'Section')\n"
                     "assert [s.get('type') for s in secs] == ['com.velmora.dwf.eModelGlobal',\n"
                     "    'com.velmora.dwf.eModel', 'com.velmora.dwf.eModel'], [s.attrib for s in secs]\n"
                     "assert [s.get('title') for s in secs] == ['G', 'A', 'B']\n",
                     {oDir.file("m.xml")}, &zOutput))
        << zOutput << zDocument;

    // Lookups: by name, by type in the order provided, and global sections apart.
    EXPECT_EQ(pSecond, oManifest.findSectionByName(pSecond->name()));
    // getSections and findSectionsByType leave out the global section, which only
    // getGlobalSections returns.
    EXPECT_EQ((std::vector<DWFSection*>{pFirst, pSecond}), all(oManifest.findSectionsByType(S("com.velmora.dwf.eModel"))));
    EXPECT_EQ((std::vector<DWFSection*>{pFirst, pSecond}), all(oManifest.getSections()));
    EXPECT_EQ((std::vector<DWFSection*>{pGlobal}), all(oManifest.getGlobalSections()));
    // Stepping past the only global section makes get() throw DWFDoesNotExistException rather than
    // return null.
    std::unique_ptr<DWFManifest::SectionIterator> pEnd(oManifest.getGlobalSections());
    pEnd->next();
    EXPECT_THROW(pEnd->get(), Ostrel::DWFDoesNotExistException);
}

// The section belongs to another content manager and is deleted through unique_ptr. After that,
// name lookup, getSections and findSectionsByType no longer return it. The lookup name is the type
// joined to "X" by an underscore.
TEST(Manifest, SectionDeletedByItsOwnerLeavesEveryLookup) {
    DWFManifest oManifest(S("ID"));
    DWFContentManager oOwned;
    std::unique_ptr<DWFEModelSection> pSection(new DWFEModelSection(S("t"), S("o"), 1.0, DWFSource()));
    pSection->rename(S("X"));
    pSection->setOwner(&oOwned);
    oManifest.provideSection(pSection.get());
    EXPECT_EQ(pSection.get(), oManifest.findSectionByName(S("com.velmora.dwf.eModel_X")));
    pSection.reset();
    EXPECT_EQ(nullptr, oManifest.findSectionByName(S("com.velmora.dwf.eModel_X")));
    EXPECT_TRUE(all(oManifest.getSections()).empty());
    EXPECT_TRUE(all(oManifest.findSectionsByType(S("com.velmora.dwf.eModel"))).empty());
}

// A manager attached with these arguments is handed to sections as they are provided. Attaching
// oSecond must not delete the stack object oFirst, and attaching nullptr at the end means the
// manifest's destructor touches neither stack manager.
TEST(Manifest, AttachingKeepsAnObservedManagerAlive) {
    DWFManifest oManifest(S("ID"));
    DWFContentManager oFirst;
    DWFContentManager oSecond;
    oManifest.attachContentManager(&oFirst, false, true);
    DWFEModelSection* pSection = new DWFEModelSection(S("t"), S("o"), 1.0, DWFSource());
    oManifest.provideSection(pSection);
    EXPECT_EQ(&oFirst, pSection->getContentManager());
    // The observed manager must not be deleted by the next attach (its owner deletes it).
    oManifest.attachContentManager(&oSecond, false, true);
    EXPECT_EQ(&oSecond, oManifest.getContentManager());
    oManifest.attachContentManager(nullptr, false, true);
}
