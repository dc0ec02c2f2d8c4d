// The manifest reader on hand-written manifests: provider flags, the table of contents of a
// section, the root prefix, filters, when presentations are provided, hostile manifests, and
// a reader that raised reading the next manifest correctly.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ReadBackPackage.h"
#include "dwf/package/Content.h"
#include "dwf/package/Dependency.h"
#include "dwf/package/ContentManager.h"
#include "dwf/package/Interface.h"
#include "dwf/package/ManifestPresentations.h"
#include "dwf/package/Property.h"
#include "dwf/package/Resource.h"
#include "dwf/package/Source.h"
#include "dwf/package/reader/ManifestReader.h"
#include "ostrel/Exception.h"

using namespace Parvane;
using Ostrel::DWFString;

namespace {

// Feeds hand-written manifest XML through the manifest reader and checks what ends up in a
// DWFManifest or in a DWFManifestReader subclass. Each test builds a ReadBackPackage, whose
// members map supplies the documents a manifest refers to. It wraps a manifest or reader around
// that package and drives it with parse, which runs a DWFXMLParser over an in-memory buffer with
// the reader as the callback. Subclasses override the provide hooks to record which items are
// handed out and in what order. The hostile and failing-builder tests check that, after a parse
// throws, the same manifest still reads kManifest in full.
DWFString S(const char* z) { return DWFString(z); }
// Converts to std::string so EXPECT_EQ compares against plain literals and prints readable values
// on failure.
std::string text(const DWFString& z) { return packagetest::utf8(z); }

// Exceptions raised by the reader's callbacks or by the parser leave this function unchanged, and
// every EXPECT_THROW below relies on that; the stream reads zDocument's own buffer, which lives
// for the whole call.
void parse(Ostrel::DWFXMLCallback& rReader, const std::string& zDocument) {
    Ostrel::DWFBufferInputStream oInput(zDocument.data(), zDocument.size(), false);
    Ostrel::DWFXMLParser oParser(&rReader);
    oParser.parseDocument(oInput);
}

// Holds one item of each list: interface I-1, property Author in category Doc, one empty
// dependency, content C1, and two sections. S1 has the eModel type, a source and two TOC
// resources. S2 has a type the tests expect to come back as a plain section. The hrefs are written
// "\\" in C++, so the read href text is S1\g.w3d.
const char kManifest[] =
    "<dwf:Manifest xmlns:dwf=\"DWF-Manifest:6.0\" version=\"6.0\" objectId=\"M-1\">"
    "<dwf:Interfaces><dwf:Interface objectId=\"I-1\" name=\"eModel\" href=\"h\"/></dwf:Interfaces>"
    "<dwf:Properties><dwf:Property name=\"Author\" value=\"Kim\" category=\"Doc\"/></dwf:Properties>"
    "<dwf:Dependencies><dwf:Dependency/></dwf:Dependencies>"
    "<dwf:Contents><dwf:Content href=\"C1.content.xml\" contentId=\"C1\"/></dwf:Contents>"
    "<dwf:Sections><dwf:Section type=\"com.velmora.dwf.eModel\" name=\"S1\" title=\"Space\">"
    "<dwf:Source provider=\"JT\" href=\"gear.jt\" objectId=\"src\"/>"
    "<dwf:Toc><dwf:Resource role=\"descriptor\" mime=\"text/xml\" href=\"S1\\descriptor.xml\"/>"
    "<dwf:Resource role=\"3d streaming graphics\" mime=\"application/x-w3d\" href=\"S1\\g.w3d\"/></dwf:Toc>"
    "</dwf:Section><dwf:Section type=\"com.unknown\" name=\"S2\" title=\"Other\"/></dwf:Sections></dwf:Manifest>";

// A package presentations document with one presentation.
const char kPresentationsDocument[] =
    "<ContentPresentation version=\"1.0\"><Presentations><Presentation id=\"P-1\"><Views><View id=\"V-1\"/></Views>"
    "</Presentation></Presentations></ContentPresentation>";

// Takes ownership of the heap iterator that getSections and its kind return, deletes it on return,
// and counts steps until valid() is false.
int count(DWFManifest::SectionIterator* pIterator) {
    std::unique_ptr<DWFManifest::SectionIterator> pOwned(pIterator);
    int n = 0;
    for (; pOwned->valid(); pOwned->next()) ++n;
    return n;
}

// Narrows the size to int so EXPECT_EQ compares it with int literals without a signed/unsigned
// mismatch.
int resourceCount(DWFSection& rSection) { return int(rSection.resourceCount()); }

// The version is read from the root attribute as the double 6.0, and sections get their class from
// their type. The eModel type yields DWFEModelSection, while S2's unknown type does not.
TEST(ManifestReader, ReadsEveryListIntoTheManifest) {
    packagetest::ReadBackPackage oPackage;
    DWFManifest oManifest(&oPackage);
    parse(oManifest, kManifest);
    EXPECT_DOUBLE_EQ(6.0, oManifest.version());
    EXPECT_EQ("M-1", text(oManifest.objectID()));
    ASSERT_NE(nullptr, oManifest.findProperty(S("Author"), S("Doc")));
    EXPECT_NE(nullptr, oManifest.getContentManager()->getContent(S("C1")));
    // Exactly two sections, S1 and S2; the dependency and interface lists add none.
    EXPECT_EQ(2, count(oManifest.getSections()));
    DWFSection* pSection = oManifest.findSectionByName(S("S1"));
    ASSERT_NE(nullptr, dynamic_cast<DWFEModelSection*>(pSection));
    EXPECT_EQ("Space", text(pSection->title()));
    EXPECT_EQ("gear.jt", text(pSection->source().href()));
    EXPECT_EQ("JT", text(pSection->source().provider()));
    EXPECT_EQ(2, resourceCount(*pSection));
    EXPECT_NE(nullptr, pSection->findResourceByHREF(S("S1\\g.w3d")));
    // A section read by the manifest shares the manifest's own content manager rather than getting
    // one of its own.
    EXPECT_EQ(oManifest.getContentManager(), pSection->getContentManager());
    // A type without a factory is a plain section of that type.
    DWFSection* pOther = oManifest.findSectionByName(S("S2"));
    ASSERT_NE(nullptr, pOther);
    EXPECT_EQ("com.unknown", text(pOther->type()));
    EXPECT_EQ(nullptr, dynamic_cast<DWFEModelSection*>(pOther));
    // The interface is written back.
    const std::string zWritten = packagetest::Serialize(oManifest, DWFXMLSerializable::eManifest);
    EXPECT_NE(std::string::npos, zWritten.find("objectId=\"I-1\"")) << zWritten;
}

TEST(ManifestReader, SectionsOnlyFlagYieldsSectionsWithTheirSourcesAndResources) {
    // The hooks that return nullptr delete what they receive, so these hooks take ownership of
    // each item. Sections are kept in oSections so the test can look at them after the parse, and
    // the same pointer is also returned to the reader.
    struct Recorder : DWFManifestReader {
        Recorder(DWFPackageReader* pReader, unsigned char nFlags) : DWFManifestReader(pReader, nFlags) {}
        std::vector<std::string> oSeen;
        std::vector<std::unique_ptr<DWFSection> > oSections;
        // The version and objectId hooks pass their value through unchanged and only record that
        // they ran.
        double provideVersion(double n) override { oSeen.push_back("version"); return n; }
        const char* provideObjectID(const char* z) override { oSeen.push_back("objectId"); return z; }
        DWFDependency* provideDependency(DWFDependency* p) override {
            oSeen.push_back("dependency");
            delete p;
            return nullptr;
        }
        DWFInterface* provideInterface(DWFInterface* p) override {
            oSeen.push_back("interface");
            delete p;
            return nullptr;
        }
        DWFProperty* provideProperty(DWFProperty* p) override {
            oSeen.push_back("property");
            delete p;
            return nullptr;
        }
        DWFContent* provideContent(DWFContent* p) override {
            oSeen.push_back("content");
            delete p;
            return nullptr;
        }
        DWFSection* provideSection(DWFSection* p) override {
            oSeen.push_back("section " + text(p->name()));
            oSections.emplace_back(p);
            return p;
        }
    };
    // Each row pairs a flag mask with the hooks expected to run, in order. With eProvideAll the
    // order follows the document: the root's version and objectId, then interface, property,
    // dependency, content, and both sections. A mask of 0 calls no hook. Combining two flags calls
    // exactly those two.
    packagetest::ReadBackPackage oPackage;
    struct Row {
        unsigned char nFlags;
        std::vector<std::string> oExpected;
    } aRows[] = {
        {DWFManifestReader::eProvideAll,
         {"version", "objectId", "interface", "property", "dependency", "content", "section S1", "section S2"}},
        {DWFManifestReader::eProvideSections, {"section S1", "section S2"}},
        {DWFManifestReader::eProvideObjectID | DWFManifestReader::eProvideContents, {"objectId", "content"}},
        {0, {}},
    };
    for (const Row& rRow : aRows) {
        // The cast makes the flag byte print as a number rather than as a character.
        SCOPED_TRACE(int(rRow.nFlags));
        Recorder oReader(&oPackage, rRow.nFlags);
        parse(oReader, kManifest);
        EXPECT_EQ(rRow.oExpected, oReader.oSeen);
        // Even with only the sections flag set, S1 arrives with its source's objectId "src" and
        // both TOC resources already read into it.
        if (rRow.nFlags == DWFManifestReader::eProvideSections) {
            ASSERT_EQ(2u, oReader.oSections.size());
            EXPECT_EQ("src", text(oReader.oSections[0]->source().objectID()));
            EXPECT_EQ(2, resourceCount(*oReader.oSections[0]));
        }
    }
}

// Two TOC resources with the same href leave one resource, the later one, so the role found is
// "second".
TEST(ManifestReader, ATocResourceWithAHeldHrefReplacesTheOlderOne) {
    packagetest::ReadBackPackage oPackage;
    DWFManifest oManifest(&oPackage);
    parse(oManifest,
          "<dwf:Manifest><dwf:Sections><dwf:Section type=\"t\" name=\"S\"><dwf:Toc>"
          "<dwf:Resource role=\"first\" href=\"same\"/><dwf:Resource role=\"second\" href=\"same\"/>"
          "</dwf:Toc></dwf:Section></dwf:Sections></dwf:Manifest>");
    DWFSection* pSection = oManifest.findSectionByName(S("S"));
    ASSERT_NE(nullptr, pSection);
    EXPECT_EQ(1, resourceCount(*pSection));
    EXPECT_EQ("second", text(pSection->findResourceByHREF(S("same"))->role()));
}

// Only the names "dwf:Manifest" and the unprefixed "Manifest" start a read. Another prefix, or a
// change of case, makes the reader ignore the whole document without throwing, so objectID stays
// empty and no section is kept.
TEST(ManifestReader, RootOnlyBehindTheDwfPrefix) {
    struct Row {
        const char* zRoot;
        bool bRead;
    } aRows[] = {{"dwf:Manifest", true}, {"Manifest", true}, {"ePlot:Manifest", false}, {"dwf:manifest", false}};
    for (const Row& rRow : aRows) {
        SCOPED_TRACE(rRow.zRoot);
        packagetest::ReadBackPackage oPackage;
        DWFManifest oManifest(&oPackage);
        // The root name goes into both the start and the end tag, so every row is well-formed and
        // only the name varies.
        parse(oManifest, std::string("<") + rRow.zRoot + " objectId=\"M\"><dwf:Sections><dwf:Section name=\"S\"/>"
                                                        "</dwf:Sections></" + rRow.zRoot + ">");
        EXPECT_EQ(rRow.bRead ? "M" : "", text(oManifest.objectID()));
        EXPECT_EQ(rRow.bRead ? 1 : 0, count(oManifest.getSections()));
    }
}

// Swapper is attached with setFilter, so each section the manifest reads passes through it. It
// takes ownership of the read section and hands back a new one, and it replaces the objectId.
TEST(ManifestReader, FilterMayReplaceASection) {
    packagetest::ReadBackPackage oPackage;
    struct Swapper : DWFManifestReader {
        std::vector<std::unique_ptr<DWFSection> > oTaken;
        DWFSection* provideSection(DWFSection* p) override {
            oTaken.emplace_back(p);
            // Both read sections are swapped, so the manifest keeps two sections that
            // findSectionByName finds as "Swapped", and the name S1 is gone.
            return new DWFSection(S("swapped"), S("Swapped"), S(""), nullptr);
        }
        const char* provideObjectID(const char*) override { return "from filter"; }
    } oFilter;
    DWFManifest oManifest(&oPackage);
    oManifest.setFilter(&oFilter);
    parse(oManifest, kManifest);
    // The filter's value wins over the document's "M-1".
    EXPECT_EQ("from filter", text(oManifest.objectID()));
    EXPECT_EQ(2, count(oManifest.getSections()));
    EXPECT_NE(nullptr, oManifest.findSectionByName(S("Swapped")));
    EXPECT_EQ(nullptr, oManifest.findSectionByName(S("S1")));
    EXPECT_EQ(2u, oFilter.oTaken.size());
}

// Order records each hook call and then forwards it to DWFManifest, so the manifest still stores
// what it reads. The presentations element has a child <x/>, and the recorded order shows
// presentations are provided before the section that follows.
TEST(ManifestReader, PresentationsAreProvidedWhenTheirElementCloses) {
    struct Order : DWFManifest {
        explicit Order(DWFPackageReader* p) : DWFManifest(p) {}
        std::vector<std::string> oSeen;
        DWFManifestPresentations* providePresentations(DWFManifestPresentations* p) override {
            oSeen.push_back("presentations " + text(p->href()));
            return DWFManifest::providePresentations(p);
        }
        DWFSection* provideSection(DWFSection* p) override {
            oSeen.push_back("section");
            return DWFManifest::provideSection(p);
        }
    };
    packagetest::ReadBackPackage oPackage;
    // The href in the manifest names this member, so providing the presentations can load this
    // document from the package.
    oPackage.members["P.presentations.xml"] = kPresentationsDocument;
    Order oManifest(&oPackage);
    parse(oManifest,
          "<dwf:Manifest><dwf:Presentations href=\"P.presentations.xml\"><x/></dwf:Presentations>"
          "<dwf:Sections><dwf:Section name=\"S\"/></dwf:Sections></dwf:Manifest>");
    EXPECT_EQ((std::vector<std::string>{"presentations P.presentations.xml", "section"}), oManifest.oSeen);
    ASSERT_NE(nullptr, oManifest.getPresentations());
    // Provided means loaded: the document's presentation is held.
    EXPECT_EQ(1u, oManifest.getPresentations()->heldPresentationCount());
}

// Presentations whose document is not in the package cannot be held: reading the manifest fails.
TEST(ManifestReader, PresentationsWithoutTheirDocumentFailTheManifest) {
    // No member is named gone.presentations.xml, so providing the presentations throws, and
    // DWFDoesNotExistException leaves parse.
    packagetest::ReadBackPackage oPackage;
    DWFManifest oManifest(&oPackage);
    EXPECT_THROW(parse(oManifest, "<dwf:Manifest><dwf:Presentations href=\"gone.presentations.xml\"/></dwf:Manifest>"),
                 Ostrel::DWFDoesNotExistException);
}

// Reading a section needs a section builder from the package reader. Both a reader whose
// getSectionBuilder returns nullptr and a manifest with no package reader throw
// DWFNullPointerException at the first section.
TEST(ManifestReader, SectionsNeedASectionBuilder) {
    struct NoBuilder : packagetest::MemoryPackageReader {
        DWFSectionBuilder* getSectionBuilder() override { return nullptr; }
    } oNoBuilder;
    DWFManifest oManifest(&oNoBuilder);
    EXPECT_THROW(parse(oManifest, "<dwf:Manifest><dwf:Sections><dwf:Section name=\"S\"/></dwf:Sections></dwf:Manifest>"),
                 Ostrel::DWFNullPointerException);
    DWFManifest oNoPackage(nullptr);
    EXPECT_THROW(parse(oNoPackage, "<dwf:Manifest><dwf:Sections><dwf:Section name=\"S\"/></dwf:Sections></dwf:Manifest>"),
                 Ostrel::DWFNullPointerException);
}

// The many-sections case holds 1000 sections that all share the name "dup", each with two TOC
// resources of one href. The deep case nests 3000 Toc elements inside one section.
TEST(ManifestReader, HostileManifests) {
    std::string zManySections = "<dwf:Manifest><dwf:Sections>";
    for (int i = 0; i < 1000; ++i) {
        zManySections += "<dwf:Section type=\"com.velmora.dwf.ePlot\" name=\"dup\"><dwf:Toc>"
                         "<dwf:Resource href=\"r\"/><dwf:Resource href=\"r\"/></dwf:Toc></dwf:Section>";
    }
    zManySections += "</dwf:Sections></dwf:Manifest>";
    std::string zDeep = "<dwf:Manifest><dwf:Sections><dwf:Section name=\"S\">";
    for (int i = 0; i < 3000; ++i) zDeep += "<dwf:Toc>";
    for (int i = 0; i < 3000; ++i) zDeep += "</dwf:Toc>";
    zDeep += "</dwf:Section></dwf:Sections></dwf:Manifest>";
    // 1 << 20 is 1048576 characters, and the string is used in four attributes of one document.
    const std::string zHuge(1 << 20, 'x');
    // Each row gives a case, a document, whether parse must throw, and how many sections and
    // contents remain afterwards. Sections with equal names are all kept (1000), while duplicate
    // content ids keep one. A content with no contentId and an href lacking the expected suffix
    // throws. A Sections list nested under another element, or a Section directly under the root,
    // is ignored. The "not XML" document is built with an explicit length so its leading NUL byte
    // is kept.
    struct Row {
        const char* zCase;
        std::string zDocument;
        bool bRaises;
        int nSections;
        int nContents;
    } aRows[] = {
        {"malformed", "<dwf:Manifest><dwf:Sections><dwf:Section name=\"S\"><dwf:Toc>", true, 0, 0},
        {"mismatched end inside a section", "<dwf:Manifest><dwf:Sections><dwf:Section name=\"S\"></dwf:Sections>",
         true, 0, 0},
        {"wrong root", "<dwf:Package><dwf:Sections><dwf:Section name=\"S\"/></dwf:Sections></dwf:Package>", false, 0,
         0},
        {"many sections of one name", zManySections, false, 1000, 0},
        {"deep nesting", zDeep, false, 1, 0},
        {"duplicate content ids keep the first",
         "<dwf:Manifest><dwf:Contents><dwf:Content contentId=\"C\" href=\"a\"/><dwf:Content contentId=\"C\" "
         "href=\"b\"/></dwf:Contents></dwf:Manifest>",
         false, 0, 1},
        {"content without an id from a bad href",
         "<dwf:Manifest><dwf:Contents><dwf:Content href=\"no-suffix\"/></dwf:Contents></dwf:Manifest>", true, 0, 0},
        {"duplicate interfaces",
         "<dwf:Manifest><dwf:Interfaces><dwf:Interface objectId=\"I\"/><dwf:Interface objectId=\"I\"/>"
         "</dwf:Interfaces></dwf:Manifest>",
         false, 0, 0},
        {"huge attributes", "<dwf:Manifest objectId=\"" + zHuge + "\"><dwf:Sections><dwf:Section name=\"" + zHuge +
                                "\" type=\"" + zHuge + "\"><dwf:Source href=\"" + zHuge + "\"/></dwf:Section>"
                                "</dwf:Sections></dwf:Manifest>",
         false, 1, 0},
        {"lists at the wrong depth", "<dwf:Manifest><x><dwf:Sections><dwf:Section name=\"S\"/></dwf:Sections></x>"
                                     "<dwf:Section name=\"T\"/></dwf:Manifest>",
         false, 0, 0},
        {"presentations twice", "<dwf:Manifest><dwf:Presentations href=\"a\"/><dwf:Presentations href=\"b\"/>"
                                "</dwf:Manifest>",
         false, 0, 0},
        {"not XML", std::string("\0\xff\xfe", 3), true, 0, 0},
    };
    for (const Row& rRow : aRows) {
        SCOPED_TRACE(rRow.zCase);
        packagetest::ReadBackPackage oPackage;
        // Both presentations hrefs used by the "presentations twice" row resolve to a loadable
        // document; the chained assignment fills both members.
        oPackage.members["a"] = oPackage.members["b"] = kPresentationsDocument;
        DWFManifest oManifest(&oPackage);
        // A row that throws must leave no sections and no contents behind, as checked below;
        // resetReader then clears the reader's own state for the next parse.
        if (rRow.bRaises) {
            EXPECT_THROW(parse(oManifest, rRow.zDocument), Ostrel::DWFException);
            // The parser gave up: what the reader held goes, and it is ready again.
            oManifest.resetReader();
        } else {
            EXPECT_NO_THROW(parse(oManifest, rRow.zDocument));
        }
        // Checked after a throw as well, so items read before the failure must not stay in the
        // manifest.
        EXPECT_EQ(rRow.nSections, count(oManifest.getSections()));
        EXPECT_EQ(std::size_t(rRow.nContents), oManifest.getContentManager()->getContents().size());
        // Whatever happened, the next manifest reads in full.
        parse(oManifest, kManifest);
        // The objectId and the S1 lookup show the second parse took full effect over whatever the
        // earlier one left.
        EXPECT_EQ("M-1", text(oManifest.objectID()));
        EXPECT_NE(nullptr, oManifest.findSectionByName(S("S1")));
    }
}

// A builder that raises on its nth resource.
struct FailingBuilder : DWFXMLElementBuilder {
    // The counter is tested before it is decremented. With 1, the first resource builds (1 becomes
    // 0) and the second throws, so in kManifest the descriptor of S1 builds and g.w3d raises.
    int nResourcesLeft = 1000;
    DWFResource* buildResource(const char** pp, DWFPackageReader* pReader) override {
        if (nResourcesLeft-- == 0) throw std::runtime_error("resource");
        return DWFXMLElementBuilder::buildResource(pp, pReader);
    }
};

// The builder throws while S1 is half read. The manifest must keep no section afterwards, and with
// the counter back at 1000 the same manifest, without resetReader, reads both sections.
TEST(ManifestReader, TheSectionHeldWhenABuildRaisesIsFreedAndTheReaderStartsAfresh) {
    packagetest::ReadBackPackage oPackage;
    FailingBuilder oBuilder;
    DWFManifest oManifest(&oPackage);
    oManifest.setElementBuilder(&oBuilder);
    oBuilder.nResourcesLeft = 1;
    EXPECT_THROW(parse(oManifest, kManifest), std::runtime_error);
    EXPECT_EQ(0, count(oManifest.getSections()));
    oBuilder.nResourcesLeft = 1000;
    parse(oManifest, kManifest);
    EXPECT_EQ(2, count(oManifest.getSections()));
}

}  // namespace
