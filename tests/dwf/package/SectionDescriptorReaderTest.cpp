// The section descriptor readers on hand-written descriptors: what each kind reads and
// skips, the provider flags, the filters, bookmark trees, coordinate systems, hostile
// documents, and a reader that raised reading the next document correctly.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ReadBackPackage.h"
#include "dwf/package/Bookmark.h"
#include "dwf/package/ContentManager.h"
#include "dwf/package/CoordinateSystem.h"
#include "dwf/package/FontResource.h"
#include "dwf/package/GraphicResource.h"
#include "dwf/package/Property.h"
#include "dwf/package/SectionContentResource.h"
#include "dwf/package/Units.h"
#include "dwf/package/reader/SectionDescriptorReader.h"
#include "ostrel/Exception.h"
#include "support/TestSupport.h"

using namespace Parvane;
using Ostrel::DWFString;

namespace {

// Wraps a C string as a DWFString, so every table below can stay as plain literals.
DWFString S(const char* z) { return DWFString(z); }
// Converts back to a UTF-8 std::string, so EXPECT_EQ can compare against ordinary literals and
// print them readably on failure.
std::string text(const DWFString& z) { return packagetest::utf8(z); }

// Feeds a document straight to a stand-alone reader with no section behind it, so the reader's own
// provide overrides and flags receive every value it reads.
void parseWith(Ostrel::DWFXMLCallback& rReader, const std::string& zDocument) {
    Ostrel::DWFBufferInputStream oInput(zDocument.data(), zDocument.size(), false);
    Ostrel::DWFXMLParser oParser(&rReader);
    oParser.parseDocument(oInput);
}

// As a section reads its descriptor.
void parse(DWFSection& rSection, const std::string& zDocument) {
    Ostrel::DWFBufferInputStream oInput(zDocument.data(), zDocument.size(), false);
    rSection._parseDescriptor(*dynamic_cast<Ostrel::DWFXMLCallback*>(&rSection), oInput);
}

// Returned as int so it compares with the int counts in the tables.
int resourceCount(DWFSection& rSection) { return int(rSection.resourceCount()); }

// Yields the first resource filed under the role, or nullptr when none is. The iterator is freed
// on return, while the resource itself stays with the section.
DWFResource* onlyResource(DWFSection& rSection, const char* zRole) {
    std::unique_ptr<DWFSection::ResourceIterator> pFound(rSection.findResourcesByRole(S(zRole)));
    return pFound && pFound->valid() ? pFound->get() : nullptr;
}

// A package whose manifest files one content, "C1".
struct OneContentPackage : packagetest::ReadBackPackage {
    // The manifest lists content C1, so a resource naming contentIds="C1" can be resolved through
    // this package's content manager.
    OneContentPackage() {
        members["manifest.xml"] =
            "<dwf:Manifest xmlns:dwf=\"DWF-Manifest:6.0\" version=\"6.0\" objectId=\"M\"><dwf:Contents>"
            "<dwf:Content href=\"C1.content.xml\" contentId=\"C1\"/></dwf:Contents></dwf:Manifest>";
    }
};

// Name and objectId each appear twice, plain and with the Data: prefix. The expected values are
// the first of each ("Title", "ID-1"), so a later duplicate does not overwrite the earlier one.
TEST(DataSectionDescriptorReader, RootAttributesInAnyOrderAndEachOnce) {
    DWFDataSection oSection(S("sec"), S(""), nullptr);
    parse(oSection,
          "<Data:Section name=\"Title\" objectId=\"ID-1\" version=\"1.0\" plotOrder=\"3\" Data:name=\"Second\" "
          "Data:objectId=\"ID-2\"/>");
    EXPECT_EQ("Title", text(oSection.title()));
    EXPECT_EQ("ID-1", text(oSection.objectID()));
    EXPECT_DOUBLE_EQ(1.0, oSection.version());
    EXPECT_DOUBLE_EQ(3.0, oSection.plotOrder());
}

// Red goes in the high byte and blue in the low: "16 32 48" becomes 0x10, 0x20, 0x30, which is
// 0x00102030. Per the table, 256 gives byte 0 and -1 gives FF. A missing component reads 0, so "7"
// gives 0x00070000. An empty string gives 0, and an oversized number still leaves FF in red.
TEST(EPlotSectionDescriptorReader, ColorIsThreeBytesPackedAndHostileNumbersAreCut) {
    struct Row {
        const char* zColor;
        unsigned int nExpected;
    } aRows[] = {{"255 0 0", 0x00FF0000u},
                 {"16 32 48", 0x00102030u},
                 {"256 -1 1", 0x0000FF01u},
                 {"99999999999999999999999 x", 0x00FF0000u},
                 {"", 0u},
                 {"7", 0x00070000u}};
    for (const Row& rRow : aRows) {
        SCOPED_TRACE(rRow.zColor);
        // A fresh section per row, so no earlier colour can carry over.
        DWFEPlotSection oSection(S("sec"), S(""), nullptr);
        parse(oSection, std::string("<ePlot:Page color=\"") + rRow.zColor + "\"/>");
        EXPECT_EQ(rRow.nExpected, oSection.color());
    }
}

// The eModel root leaves objectId empty but reads its name and Units. Paper, Bookmark and the
// unknown element inside Resources produce nothing, so no resource is filed.
TEST(EModelSectionDescriptorReader, ReadsNoObjectIdAndSkipsWhatItDoesNotKnow) {
    DWFEModelSection oSection(S("sec"), S(""), nullptr);
    parse(oSection,
          "<eModel:Space objectId=\"X\" name=\"Space\" color=\"1 2 3\"><eModel:Paper width=\"1\"/>"
          "<eModel:Units type=\"mm\"/><eModel:Bookmark name=\"b\"/>"
          "<eModel:Resources><eModel:Unknown role=\"x\" href=\"u\"/></eModel:Resources></eModel:Space>");
    EXPECT_EQ("", text(oSection.objectID()));
    EXPECT_EQ("Space", text(oSection.title()));
    ASSERT_NE(nullptr, oSection.units());
    EXPECT_EQ("mm", text(oSection.units()->type()));
    EXPECT_EQ(0, resourceCount(oSection));
}

// The same Resources XML yields a DWFSectionContentResource under an eModel Space, but only a
// plain DWFResource under an eModel Global.
TEST(SectionDescriptorReaders, ContentDefinitionIsASectionContentResourceExceptInGlobals) {
    OneContentPackage oPackage;
    const std::string zResources =
        "<eModel:Resources><eModel:Resource role=\"content definition\" mime=\"text/xml\" href=\"s\\r.xml\" "
        "objectId=\"R\" contentIds=\"C1\"/></eModel:Resources>";
    DWFEModelSection oModel(S("sec"), S(""), &oPackage);
    parse(oModel, "<eModel:Space>" + zResources + "</eModel:Space>");
    auto* pContentResource = dynamic_cast<DWFSectionContentResource*>(onlyResource(oModel, "content definition"));
    ASSERT_NE(nullptr, pContentResource);
    // This compares pointers: the resource refers to the very content object the content manager
    // holds for C1.
    EXPECT_EQ(oPackage.getManifest()->getContentManager()->getContent(S("C1")), pContentResource->content());

    DWFEModelGlobalSection oGlobal(S("glob"), S(""), &oPackage);
    parse(oGlobal, "<eModel:Global>" + zResources + "</eModel:Global>");
    DWFResource* pPlain = onlyResource(oGlobal, "content definition");
    ASSERT_NE(nullptr, pPlain);
    EXPECT_EQ(nullptr, dynamic_cast<DWFSectionContentResource*>(pPlain));
}

// CoordinateSystems are read only inside a GraphicResource. Under a plain Resource the whole
// subtree is skipped, so its property "p" attaches to nothing. Inside the graphic resource, each
// block of Properties goes to its own owner.
TEST(EPlotSectionDescriptorReader, CoordinateSystemsOnlyUnderGraphicResources) {
    DWFEPlotSection oSection(S("sec"), S(""), nullptr);
    parse(oSection,
          "<ePlot:Page><ePlot:Resources>"
          "<ePlot:Resource role=\"a\" href=\"plain\"><ePlot:CoordinateSystems><ePlot:CoordinateSystem name=\"no\">"
          "<ePlot:Properties><ePlot:Property name=\"p\" value=\"1\"/></ePlot:Properties>"
          "</ePlot:CoordinateSystem></ePlot:CoordinateSystems></ePlot:Resource>"
          "<ePlot:GraphicResource role=\"b\" href=\"graphic\"><ePlot:CoordinateSystems>"
          "<ePlot:CoordinateSystem name=\"yes\"><ePlot:Properties><ePlot:Property name=\"p\" value=\"2\"/>"
          "</ePlot:Properties></ePlot:CoordinateSystem></ePlot:CoordinateSystems>"
          "<ePlot:Properties><ePlot:Property name=\"own\" value=\"3\"/></ePlot:Properties>"
          "</ePlot:GraphicResource></ePlot:Resources></ePlot:Page>");
    DWFResource* pPlain = onlyResource(oSection, "a");
    ASSERT_NE(nullptr, pPlain);
    EXPECT_EQ(nullptr, pPlain->findProperty(S("p")));
    auto* pGraphic = dynamic_cast<DWFGraphicResource*>(onlyResource(oSection, "b"));
    ASSERT_NE(nullptr, pGraphic);
    std::unique_ptr<DWFGraphicResource::tCoordinateSystemIterator> pSystems(pGraphic->getCoordinateSystems());
    ASSERT_TRUE(pSystems->valid());
    EXPECT_EQ("yes", text(pSystems->get()->name()));
    ASSERT_NE(nullptr, pSystems->get()->findProperty(S("p")));
    EXPECT_EQ("2", text(pSystems->get()->findProperty(S("p"))->value()));
    EXPECT_NE(nullptr, pGraphic->findProperty(S("own")));
    // The coordinate system's "p" stays with the system and is not added to the graphic resource
    // as well.
    EXPECT_EQ(nullptr, pGraphic->findProperty(S("p")));
    // Exactly one system was read, because the one under the plain resource was skipped.
    pSystems->next();
    EXPECT_FALSE(pSystems->valid());
}

// The bookmark tree as "name(children)" text.
std::string tree(const DWFBookmark* pBookmark) {
    // A missing tree prints "-". Each child is followed by a space, which gives forms like "R(A(A1
    // ) B )". The recursion goes as deep as the tree, so this helper is only used on shallow
    // trees.
    if (pBookmark == nullptr) return "-";
    std::string z = text(pBookmark->name());
    if (!pBookmark->children().empty()) {
        z += "(";
        for (const DWFBookmark* pChild : pBookmark->children()) z += tree(pChild) + " ";
        z += ")";
    }
    return z;
}

// The rows cover the following cases. A bookmark under a non-bookmark element is dropped with its
// whole subtree (X and Y), while the later sibling B still joins R. A bookmark inside Properties
// starts no tree. Of two top-level trees, the second replaces the first. Unknown elements nested
// under the root are ignored.
TEST(GlobalSectionDescriptorReader, BookmarkTreesAndMalformedNesting) {
    struct Row {
        const char* zCase;
        const char* zBody;
        const char* zTree;
    } aRows[] = {
        {"nested", "<ePlot:Bookmark name=\"R\"><ePlot:Bookmark name=\"A\"><ePlot:Bookmark name=\"A1\"/></ePlot:Bookmark>"
                   "<ePlot:Bookmark name=\"B\"/></ePlot:Bookmark>",
         "R(A(A1 ) B )"},
        {"under another element", "<ePlot:Bookmark name=\"R\"><ePlot:Bookmark name=\"A\"/><x><ePlot:Bookmark name=\"X\">"
                                  "<ePlot:Bookmark name=\"Y\"/></ePlot:Bookmark></x><ePlot:Bookmark name=\"B\"/>"
                                  "</ePlot:Bookmark>",
         "R(A B )"},
        {"outside the tree", "<ePlot:Properties><ePlot:Bookmark name=\"P\"/></ePlot:Properties>", "-"},
        {"two trees, the last kept", "<ePlot:Bookmark name=\"R1\"/><ePlot:Bookmark name=\"R2\"/>", "R2"},
        {"deep", "<ePlot:Bookmark name=\"R\"><b><b><b><b><b/></b></b></b></b></ePlot:Bookmark>", "R"},
    };
    for (const Row& rRow : aRows) {
        SCOPED_TRACE(rRow.zCase);
        // A fresh section per row, so a tree from one row cannot show up in the next.
        DWFEPlotGlobalSection oSection(S("g"), S(""), nullptr);
        parse(oSection, std::string("<ePlot:Global>") + rRow.zBody + "</ePlot:Global>");
        EXPECT_EQ(rRow.zTree, tree(oSection.bookmark()));
    }
}

TEST(GlobalSectionDescriptorReader, BookmarkTreesDeeperThanTheCallStackReadWriteAndGo) {
    // On a small stack, where reading, writing or deleting the tree by nested calls per level
    // overflows in every build.
    testsupport::runOnStack(testsupport::kSmallStack, [] {
        // Each of the 100000 levels holds exactly one child, so the depth counted below must equal
        // kLevels.
        const int kLevels = 100000;
        std::string zBody;
        for (int i = 0; i < kLevels; ++i) zBody += "<ePlot:Bookmark name=\"b\" href=\"h\">";
        for (int i = 0; i < kLevels; ++i) zBody += "</ePlot:Bookmark>";
        std::unique_ptr<DWFEPlotGlobalSection> pSection(new DWFEPlotGlobalSection(S("g"), S(""), nullptr));
        parse(*pSection, "<ePlot:Global>" + zBody + "</ePlot:Global>");
        int nDepth = 0;
        // The walk follows the first child in a loop rather than recursing, so the test itself
        // does not overflow the small stack.
        for (const DWFBookmark* p = pSection->bookmark(); p != nullptr; p = p->children().empty() ? nullptr : p->children()[0]) {
            ++nDepth;
        }
        EXPECT_EQ(kLevels, nDepth);
        // Written again: the root holds the tree; every level below it is one element.
        const std::string zWritten = packagetest::serialize(
            [&](Ostrel::DWFXMLSerializer& s) { pSection->bookmark()->serializeXML(s, DWFXMLSerializable::eDescriptor); });
        std::size_t nNamed = 0;
        // Counts every occurrence of name="b" in the written text; each search restarts one
        // character past the last match.
        for (std::size_t nAt = zWritten.find("name=\"b\""); nAt != std::string::npos; nAt = zWritten.find("name=\"b\"", nAt + 1)) {
            ++nNamed;
        }
        // 100000 levels give 99999 matches.
        EXPECT_EQ(std::size_t(kLevels - 1), nNamed);
        // The reset happens inside the lambda, so deleting the deep tree also runs on the small
        // stack.
        pSection.reset();
    });
}

TEST(DataSectionDescriptorReader, ProviderFlagsChooseWhatIsRead) {
    const std::string zDocument =
        "<Data:Section name=\"T\" version=\"1.0\"><Data:Properties><Data:Property name=\"p\" value=\"v\"/>"
        "</Data:Properties><Data:Resources><Data:Resource role=\"plain\" href=\"r\"/>"
        "<Data:FontResource role=\"font\" href=\"f\"/></Data:Resources></Data:Section>";
    // Each override logs its call. provideProperty deletes what it is handed and returns nullptr.
    // The resources are kept in oKept, so they are freed along with the recorder.
    struct Recorder : DWFDataSectionDescriptorReader {
        using DWFDataSectionDescriptorReader::DWFDataSectionDescriptorReader;
        std::vector<std::string> oSeen;
        std::vector<std::unique_ptr<DWFResource> > oKept;
        const char* provideName(const char* z) override { oSeen.push_back(std::string("name ") + z); return z; }
        double provideVersion(double n) override { oSeen.push_back("version"); return n; }
        DWFProperty* provideProperty(DWFProperty* p) override {
            oSeen.push_back("property");
            delete p;
            return nullptr;
        }
        DWFResource* provideResource(DWFResource* p) override {
            oSeen.push_back("resource");
            oKept.emplace_back(p);
            return p;
        }
        DWFFontResource* provideFontResource(DWFFontResource* p) override {
            oSeen.push_back("font");
            oKept.emplace_back(p);
            return p;
        }
    };
    // Reading the rows: with eProvideResources together with eProvideFontResource, only the font
    // is reported, since the group flag opens Resources and the per-kind flags choose the kinds.
    // With eProvideResource but not eProvideResources, no resource is seen at all. Version is
    // logged only when its flag is set.
    struct Row {
        unsigned int nFlags;
        std::vector<std::string> oExpected;
    } aRows[] = {
        {DWFDataSectionDescriptorReader::eProvideAll, {"name T", "version", "property", "resource", "font"}},
        {DWFDataSectionDescriptorReader::eProvideAll & ~DWFDataSectionDescriptorReader::eProvideResource,
         {"name T", "version", "property", "font"}},
        {DWFDataSectionDescriptorReader::eProvideResources | DWFDataSectionDescriptorReader::eProvideFontResource,
         {"font"}},
        {DWFDataSectionDescriptorReader::eProvideName | DWFDataSectionDescriptorReader::eProvideResource,
         {"name T"}},
        {0, {}},
    };
    // A new reader per row. The same reader then parses the document twice.
    for (const Row& rRow : aRows) {
        SCOPED_TRACE(rRow.nFlags);
        Recorder oReader(nullptr, rRow.nFlags);
        parseWith(oReader, zDocument);
        EXPECT_EQ(rRow.oExpected, oReader.oSeen);
        // The flags hold for the next document too.
        oReader.oSeen.clear();
        parseWith(oReader, zDocument);
        EXPECT_EQ(rRow.oExpected, oReader.oSeen);
    }
}

TEST(SectionDescriptorReaders, FilterSeesEveryValueFirstAndMayReplaceIt) {
    // The filter's provide methods run on each value before the section keeps it, and their return
    // value is what the section stores.
    struct Renamer : DWFEPlotSectionDescriptorReader {
        std::vector<std::string> oSeen;
        const char* provideName(const char* z) override {
            oSeen.push_back(z);
            return "Renamed";
        }
        // Ignores the "9 9 9" that was read and forces 0x00010203 instead.
        unsigned int provideColor(unsigned int) override { return 0x00010203u; }
        DWFProperty* provideProperty(DWFProperty* p) override {
            oSeen.push_back(text(p->name()));
            // Returning the property passes it on, so the section still files it; findProperty
            // below shows this.
            return p;
        }
    } oFilter;
    DWFEPlotSection oSection(S("sec"), S(""), nullptr);
    oSection.setFilter(&oFilter);
    parse(oSection,
          "<ePlot:Page name=\"Original\" color=\"9 9 9\"><ePlot:Properties><ePlot:Property name=\"p\" value=\"1\"/>"
          "</ePlot:Properties></ePlot:Page>");
    EXPECT_EQ("Renamed", text(oSection.title()));
    EXPECT_EQ(0x00010203u, oSection.color());
    // The filter saw the original name before the property, in document order.
    EXPECT_EQ((std::vector<std::string>{"Original", "p"}), oFilter.oSeen);
    EXPECT_NE(nullptr, oSection.findProperty(S("p")));
}

TEST(SectionDescriptorReaders, BaseFilterAndFlagsGuardTheRootName) {
    // provideElementName decides whether an element is handled at all. The filter's answer comes
    // before the reader's own.
    struct Names : DWFDataSectionDescriptorReader {
        using DWFDataSectionDescriptorReader::DWFDataSectionDescriptorReader;
        std::vector<std::string> oSeen;
        bool bAnswer = true;
        bool provideElementName(const char* z) override {
            oSeen.push_back(z);
            return bAnswer;
        }
    };
    Names oFilter;
    oFilter.bAnswer = false;
    Names oReader;
    // The filter is set through the base DWFSectionDescriptorReader, so it is the base's check
    // that guards the root name.
    oReader.DWFSectionDescriptorReader::setFilter(&oFilter);
    parseWith(oReader, "<Data:Section><Data:Properties/></Data:Section>");
    // The filter was asked only about the root. Once it answered false, neither the reader's
    // override nor the Data:Properties child was reached.
    EXPECT_EQ((std::vector<std::string>{"Data:Section"}), oFilter.oSeen);
    EXPECT_TRUE(oReader.oSeen.empty());
    oFilter.bAnswer = true;
    parseWith(oReader, "<Data:Section/>");
    EXPECT_EQ((std::vector<std::string>{"Data:Section"}), oReader.oSeen);
}

// Hostile descriptors: each parses or raises a library exception, and the section holds only
// what the table says.
TEST(SectionDescriptorReaders, HostileDescriptors) {
    // 2000 resources share the href "same". The table expects a single resource, because each one
    // replaces the one before it.
    std::string zManyResources = "<ePlot:Page><ePlot:Resources>";
    for (int i = 0; i < 2000; ++i) {
        zManyResources += "<ePlot:Resource role=\"r\" href=\"same\"><ePlot:Properties>"
                          "<ePlot:Property name=\"p\" value=\"" + std::to_string(i) + "\"/></ePlot:Properties></ePlot:Resource>";
    }
    zManyResources += "</ePlot:Resources></ePlot:Page>";
    // 3000 CoordinateSystem elements nested inside one graphic resource. The parse must still
    // finish and leave that single resource.
    std::string zDeep = "<ePlot:Page><ePlot:Resources><ePlot:GraphicResource href=\"g\">";
    for (int i = 0; i < 3000; ++i) zDeep += "<ePlot:CoordinateSystem>";
    for (int i = 0; i < 3000; ++i) zDeep += "</ePlot:CoordinateSystem>";
    zDeep += "</ePlot:GraphicResource></ePlot:Resources></ePlot:Page>";
    // One MiB of 'a', used for both the name and the href. That row sets zTitle to nullptr, so its
    // title is not compared.
    const std::string zHuge(1 << 20, 'a');
    // bRaises means a DWFException is expected. nResources is the count left after the parse. In
    // the malformed row, the title "T" read before the error is kept, but no half-read resource is
    // filed. Under a wrong or unknown root only the root's attributes are read. In the entity row,
    // each level multiplies by ten (a=10 characters up to g=10^7), so the name would expand to
    // 4×10^7 characters, and a raise is expected instead.
    struct Row {
        const char* zCase;
        std::string zDocument;
        bool bRaises;
        int nResources;
        const char* zTitle;
    } aRows[] = {
        {"malformed", "<ePlot:Page name=\"T\"><ePlot:Resources><ePlot:Resource href=\"a\">", true, 0, "T"},
        {"unclosed resource at the end", "<ePlot:Page><ePlot:Resources><ePlot:Resource href=\"a\"></ePlot:Page>",
         true, 0, ""},
        {"wrong root gives its attributes only",
         "<ePlot:Global name=\"T\"><ePlot:Resources><ePlot:Resource href=\"a\"/></ePlot:Resources></ePlot:Global>",
         false, 0, "T"},
        {"root behind an unknown prefix", "<eModel:Page name=\"T\"><ePlot:Resources><ePlot:Resource href=\"a\"/>"
                                          "</ePlot:Resources></eModel:Page>",
         false, 0, "T"},
        {"resources at the wrong depth", "<ePlot:Page><x><ePlot:Resources><ePlot:Resource href=\"a\"/>"
                                         "</ePlot:Resources></x><ePlot:Resource href=\"b\"/></ePlot:Page>",
         false, 0, ""},
        {"duplicate hrefs replace", zManyResources, false, 1, ""},
        {"deep coordinate systems", zDeep, false, 1, ""},
        {"huge attribute", "<ePlot:Page name=\"" + zHuge + "\"><ePlot:Resources><ePlot:Resource href=\"" + zHuge +
                               "\"/></ePlot:Resources></ePlot:Page>",
         false, 1, nullptr},
        {"paper without attributes", "<ePlot:Page><ePlot:Paper/></ePlot:Page>", false, 0, ""},
        {"not XML", "\x01\x02garbage", true, 0, ""},
        {"entity expansion", "<!DOCTYPE p [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                             "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
                             "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
                             "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]><ePlot:Page name=\"&g;&g;&g;&g;\"/>",
         true, 0, ""},
    };
    for (const Row& rRow : aRows) {
        SCOPED_TRACE(rRow.zCase);
        // One section per row. It is reused for the follow-up document, so any state left behind
        // by the first parse would show up there.
        DWFEPlotSection oSection(S("sec"), S(""), nullptr);
        if (rRow.bRaises) {
            EXPECT_THROW(parse(oSection, rRow.zDocument), Ostrel::DWFException);
        } else {
            EXPECT_NO_THROW(parse(oSection, rRow.zDocument));
        }
        EXPECT_EQ(rRow.nResources, resourceCount(oSection));
        if (rRow.zTitle != nullptr) {
            EXPECT_EQ(rRow.zTitle, text(oSection.title()));
        }
        // Whatever happened, the next document reads in full.
        parse(oSection, "<ePlot:Page name=\"Next\"><ePlot:Resources><ePlot:FontResource href=\"f\"/>"
                        "</ePlot:Resources></ePlot:Page>");
        EXPECT_EQ("Next", text(oSection.title()));
        EXPECT_NE(nullptr, dynamic_cast<DWFFontResource*>(oSection.findResourceByHREF(S("f"))));
    }
}

// A builder that raises on its nth build of the given kind.
struct FailingBuilder : DWFXMLElementBuilder {
    // Both counters count down, and the build throws once a counter is already zero. With 0, the
    // first build throws; with 2, the first two builds succeed and the third throws. 1000 is more
    // than any document here needs.
    int nPropertiesLeft = 1000;
    int nBookmarksLeft = 1000;
    DWFProperty* buildProperty(const char** pp) override {
        if (nPropertiesLeft-- == 0) throw std::runtime_error("property");
        return DWFXMLElementBuilder::buildProperty(pp);
    }
    DWFBookmark* buildBookmark(const char** pp) override {
        if (nBookmarksLeft-- == 0) throw std::runtime_error("bookmark");
        return DWFXMLElementBuilder::buildBookmark(pp);
    }
};

TEST(SectionDescriptorReaders, WhatIsHeldWhenABuildRaisesIsFreedAndTheReaderStartsAfresh) {
    FailingBuilder oBuilder;
    DWFEPlotGlobalSection oSection(S("g"), S(""), nullptr);
    // The section builds its properties and bookmarks through this builder, which lets the test
    // make a build raise partway through.
    oSection.setElementBuilder(&oBuilder);
    const std::string zDocument =
        "<ePlot:Global name=\"G\"><ePlot:Resources><ePlot:Resource role=\"r\" href=\"a\"><ePlot:Properties>"
        "<ePlot:Property name=\"p\" value=\"1\"/></ePlot:Properties></ePlot:Resource></ePlot:Resources>"
        "<ePlot:Bookmark name=\"R\"><ePlot:Bookmark name=\"A\"/><ePlot:Bookmark name=\"B\"/></ePlot:Bookmark>"
        "</ePlot:Global>";
    // The resource's property fails while the resource is held.
    oBuilder.nPropertiesLeft = 0;
    EXPECT_THROW(parse(oSection, zDocument), std::runtime_error);
    // The resource that was being read when its property failed is not filed.
    EXPECT_EQ(0, resourceCount(oSection));
    // A child bookmark fails while the root is held.
    oBuilder.nPropertiesLeft = 1000;
    // R and A are built and B throws. The partial tree under R is not kept, so the section ends up
    // with no bookmark.
    oBuilder.nBookmarksLeft = 2;
    EXPECT_THROW(parse(oSection, zDocument), std::runtime_error);
    EXPECT_EQ(nullptr, oSection.bookmark());
    // Then a whole document.
    oBuilder.nBookmarksLeft = 1000;
    // The same section and builder now read the whole document, so nothing from the two failed
    // parses remains.
    parse(oSection, zDocument);
    EXPECT_EQ(1, resourceCount(oSection));
    EXPECT_EQ("R(A B )", tree(oSection.bookmark()));
}

}  // namespace
