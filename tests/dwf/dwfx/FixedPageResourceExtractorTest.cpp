// Resources carried inline by a fixed page, captured from their named canvases.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "DWFXTestUtil.h"
#include "dwf/dwfx/FixedPageResourceExtractor.h"
#include "ostrel/Exception.h"

using namespace Ostrel;
using namespace Parvane;

namespace {

// The captured bytes of a resource, or "<none>".
std::string resource(const DWFXFixedPageResourceExtractor& r, const char* zName) {
    std::unique_ptr<DWFInputStream> p(r.getResourceStream(DWFString(zName)));
    return p ? dwfxtest::readAll(*p) : std::string("<none>");
}

}  // namespace

TEST(DWFXFixedPageResourceExtractorTest, CapturesNamedCanvases) {
    struct tCase {
        const char* zName;
        const char* zPage;
        std::map<std::string, std::string> oResources;  // name -> bytes ("<none>": not captured)
    };
    // The cases fix what is captured. It is the inner XML of a Canvas whose exact Name attribute
    // starts with the case-sensitive dwfresource_ prefix, written out again: empty elements
    // self-close, text is dropped, entities are escaped again and non-ASCII values become
    // character references. A resource canvas inside a captured one stays in its content, and of
    // two canvases with the same name only the first is kept.
    const std::vector<tCase> kCases = {
        {"a canvas holding a path yields the path alone",
         "<FixedPage><Canvas Name=\"dwfresource_A\"><Path Data=\"M 0,0 L 1,1\" Fill=\"#FF000000\"/></Canvas></FixedPage>",
         {{"dwfresource_A", "<Path Data=\"M 0,0 L 1,1\" Fill=\"#FF000000\"/>"}}},
        {"the prefix is case-sensitive", "<FixedPage><Canvas Name=\"DWFRESOURCE_A\"><Path/></Canvas></FixedPage>",
         {{"DWFRESOURCE_A", "<none>"}}},
        {"nested canvases are captured with their content, character data is not",
         "<FixedPage><Canvas Name=\"dwfresource_B\"><Canvas Name=\"inner\"><Glyphs UnicodeString=\"x\">text</Glyphs>"
         "<Canvas><Path/></Canvas></Canvas><Path a=\"1\"/></Canvas></FixedPage>",
         {{"dwfresource_B", "<Canvas Name=\"inner\"><Glyphs UnicodeString=\"x\"/><Canvas><Path/></Canvas></Canvas>"
                            "<Path a=\"1\"/>"},
          {"inner", "<none>"}}},
        {"a resource canvas inside an ordinary one, and a second resource after it",
         "<FixedPage><Canvas><Canvas Name=\"dwfresource_C\"><x:Data xmlns:x=\"u\" v=\"&lt;&amp;\"/></Canvas></Canvas>"
         "<Canvas Name=\"dwfresource_D\"><y/></Canvas></FixedPage>",
         {{"dwfresource_C", "<x:Data xmlns:x=\"u\" v=\"&lt;&amp;\"/>"}, {"dwfresource_D", "<y/>"}}},
        {"a resource canvas inside a captured one belongs to it",
         "<FixedPage><Canvas Name=\"dwfresource_E\"><Canvas Name=\"dwfresource_F\"><z/></Canvas></Canvas></FixedPage>",
         {{"dwfresource_E", "<Canvas Name=\"dwfresource_F\"><z/></Canvas>"}, {"dwfresource_F", "<none>"}}},
        {"two canvases of one name: the first is kept",
         "<FixedPage><Canvas Name=\"dwfresource_G\"><first/></Canvas><Canvas Name=\"dwfresource_G\"><second/></Canvas>"
         "</FixedPage>",
         {{"dwfresource_G", "<first/>"}}},
        {"an empty resource canvas", "<FixedPage><Canvas Name=\"dwfresource_H\"/></FixedPage>", {{"dwfresource_H", ""}}},
        {"the name must be on a canvas, and exactly Name",
         "<FixedPage><Path Name=\"dwfresource_I\"><a/></Path><Canvas name=\"dwfresource_J\"><a/></Canvas>"
         "<Canvas x:Name=\"dwfresource_K\"><a/></Canvas></FixedPage>",
         {{"dwfresource_I", "<none>"}, {"dwfresource_J", "<none>"}, {"dwfresource_K", "<none>"}}},
        {"non-ASCII names and values",
         "<FixedPage><Canvas Name=\"dwfresource_\xC3\xA9\"><t v=\"\xE2\x82\xAC\"/></Canvas></FixedPage>",
         {{"dwfresource_\xC3\xA9", "<t v=\"&#x20AC;\"/>"}}},
    };
    for (const tCase& r : kCases) {
        // Passing true gives the new TextStream to the extractor to delete, whereas the second
        // test passes false for a stream on its stack.
        DWFXFixedPageResourceExtractor oExtractor(new dwfxtest::TextStream(r.zPage), true);
        oExtractor.parse();
        for (const auto& rResource : r.oResources) {
            EXPECT_EQ(resource(oExtractor, rResource.first.c_str()), rResource.second) << r.zName;
        }
    }
}

TEST(DWFXFixedPageResourceExtractorTest, StreamsAreCopiesAndTheStreamGoesAfterParsing) {
    dwfxtest::TextStream oPage("<FixedPage><Canvas Name=\"dwfresource_A\"><p/></Canvas></FixedPage>");
    DWFInputStream* pStream = nullptr;
    {
        // Passing false leaves the stack stream with the test, so the extractor must not delete it
        // when it goes out of scope.
        DWFXFixedPageResourceExtractor oExtractor(&oPage, false);
        oExtractor.parse();
        // The stream is kept past the extractor's scope to show it carries its own bytes; the test
        // deletes it itself.
        pStream = oExtractor.getResourceStream(DWFString("dwfresource_A"));
        // A name with no captured canvas gives null rather than an empty stream.
        EXPECT_EQ(oExtractor.getResourceStream(DWFString("dwfresource_B")), nullptr);
    }
    // The stream outlives the extractor.
    ASSERT_NE(pStream, nullptr);
    EXPECT_EQ(dwfxtest::readAll(*pStream), "<p/>");
    delete pStream;

    // An owned stream is gone once parsed: a second parse has nothing to read.
    DWFXFixedPageResourceExtractor oOwning(new dwfxtest::TextStream("<FixedPage/>"), true);
    // The first parse uses up the owned stream and releases it. The second parse finds none and
    // throws DWFIllegalStateException with the message checked below.
    oOwning.parse();
    try {
        oOwning.parse();
        ADD_FAILURE() << "a second parse must be refused";
    } catch (const DWFIllegalStateException& e) {
        EXPECT_EQ(dwfxtest::utf8(DWFString(e.message())), "No fixed page part stream to parse");
    }
    // With a null stream, even the first parse is refused with the same exception type.
    DWFXFixedPageResourceExtractor oNone(nullptr, false);
    EXPECT_THROW(oNone.parse(), DWFIllegalStateException);
    // Never parsed: the owned stream goes with the extractor.
    DWFXFixedPageResourceExtractor oUnparsed(new dwfxtest::TextStream("<FixedPage/>"), true);
}

TEST(DWFXFixedPageResourceExtractorTest, MalformedPagesKeepTheResourcesFinishedBeforeTheError) {
    const char* const kPages[] = {
        "<FixedPage><Canvas Name=\"dwfresource_A\"><p/></Canvas><Canvas Name=\"dwfresource_B\"><q>",
        "<FixedPage><Canvas Name=\"dwfresource_A\"><p/></Canvas><Canvas Name=\"dwfresource_B\"><q></Canvas>",
        "<FixedPage><Canvas Name=\"dwfresource_A\"><p/></Canvas><Canvas Name=\"dwfresource_B\" Name=\"x\">",
        "<!DOCTYPE F [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c "
        "\"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e "
        "\"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g "
        "\"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]>"
        "<F><Canvas Name=\"dwfresource_A\"><p/></Canvas><Canvas Name=\"dwfresource_B\"><p v=\"&h;\"/></Canvas></F>",
    };
    // Each page breaks only after dwfresource_A has closed. B is left unterminated, is closed by a
    // mismatched end tag, carries a duplicate attribute, or holds a value built from eight levels
    // of entities, each repeating the one below it ten times. After the throw, A is still
    // readable, the unfinished B was never stored, and the stream is gone, so a second parse is an
    // illegal-state error.
    for (const char* z : kPages) {
        DWFXFixedPageResourceExtractor oExtractor(new dwfxtest::TextStream(z), true);
        EXPECT_THROW(oExtractor.parse(), DWFException) << z;
        EXPECT_EQ(resource(oExtractor, "dwfresource_A"), "<p/>") << z;
        EXPECT_EQ(resource(oExtractor, "dwfresource_B"), "<none>") << z;
        EXPECT_THROW(oExtractor.parse(), DWFIllegalStateException);
    }
}
