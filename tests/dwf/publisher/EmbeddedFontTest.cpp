// Embedded fonts: forwarding to the implementation, refusal without one, visitor chaining.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dwf/package/FontResource.h"
#include "dwf/publisher/EmbeddedFont.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"

using namespace Parvane;
using Ostrel::DWFString;

namespace {

// Records every call it receives.
class RecordingFont : public DWFEmbeddedFontImpl {
public:
    explicit RecordingFont(std::vector<std::string>& rCalls) : _rCalls(rCalls) {}
    ~RecordingFont() override { _rCalls.push_back("deleted"); }
    void addCharacters(const DWFString& zCharacters) override {
        _rCalls.push_back("add " + std::to_string(zCharacters.chars()));
    }
    void embed() override { _rCalls.push_back("embed"); }
    Ostrel::DWFInputStream* getInputStream() override {
        _rCalls.push_back("stream");
        return new Ostrel::DWFBufferInputStream("font", 4);
    }
    DWFString getFaceName() override { return DWFString("Face"); }
    DWFString getLogfontName() override { return DWFString("Logfont"); }
    std::int32_t getRequest() override { return 7; }
    int getPrivilege() override { return DWFFontResource::eEditable; }
    int getCharacterCode() override { return DWFFontResource::eSymbol; }
    void load() override { _rCalls.push_back("load"); }
    DWFString loadedFontName() override { return DWFString("Loaded"); }
    void unload() override { _rCalls.push_back("unload"); }

private:
    std::vector<std::string>& _rCalls;
};

class CountingVisitor : public DWFEmbeddedFontVisitor {
public:
    using DWFEmbeddedFontVisitor::DWFEmbeddedFontVisitor;
    void visitEmbeddedFont(DWFEmbeddedFont& rFont) override {
        ++nVisits;
        DWFEmbeddedFontVisitor::visitEmbeddedFont(rFont);
    }
    int nVisits = 0;
};

}  // namespace

TEST(EmbeddedFont, EveryOperationRefusesWithoutImplementation) {
    DWFEmbeddedFont oFont;
    const std::vector<std::function<void()>> aCalls = {
        [&] { oFont.addCharacters(DWFString("a")); },
        [&] { oFont.embed(); },
        [&] { delete oFont.getInputStream(); },
        [&] { oFont.getFaceName(); },
        [&] { oFont.getLogfontName(); },
        [&] { oFont.getRequest(); },
        [&] { oFont.getPrivilege(); },
        [&] { oFont.getCharacterCode(); },
        [&] { oFont.load(); },
        [&] { oFont.loadedFontName(); },
        [&] { oFont.unload(); },
    };
    for (const auto& rCall : aCalls) {
        try {
            rCall();
            ADD_FAILURE() << "no exception";
        } catch (const Ostrel::DWFNullPointerException& e) {
            EXPECT_EQ(std::u16string(u"No implementation provided"), std::u16string(e.message()));
        }
    }
}

TEST(EmbeddedFont, ForwardsToItsImplementationAndDeletesIt) {
    std::vector<std::string> oCalls;
    {
        DWFEmbeddedFont oFont(new RecordingFont(oCalls));
        oFont.addCharacters(DWFString("abc"));
        oFont.load();
        oFont.embed();
        std::unique_ptr<Ostrel::DWFInputStream> pStream(oFont.getInputStream());
        char acBytes[8] = {};
        EXPECT_EQ(4u, pStream->read(acBytes, sizeof acBytes));
        EXPECT_EQ("font", std::string(acBytes, 4));
        EXPECT_TRUE(oFont.getFaceName() == DWFString("Face"));
        EXPECT_TRUE(oFont.getLogfontName() == DWFString("Logfont"));
        EXPECT_TRUE(oFont.loadedFontName() == DWFString("Loaded"));
        EXPECT_EQ(7, oFont.getRequest());
        EXPECT_EQ(DWFFontResource::eEditable, oFont.getPrivilege());
        EXPECT_EQ(DWFFontResource::eSymbol, oFont.getCharacterCode());
        oFont.unload();
    }
    EXPECT_EQ((std::vector<std::string>{"add 3", "load", "embed", "stream", "unload", "deleted"}), oCalls);
}

TEST(EmbeddedFont, VisitorsPassFontsAlongTheChain) {
    CountingVisitor oLast;
    CountingVisitor oFirst(&oLast);
    DWFEmbeddedFont oFont;
    oFirst.visitEmbeddedFont(oFont);
    oFirst.visitEmbeddedFont(oFont);
    EXPECT_EQ(2, oFirst.nVisits);
    EXPECT_EQ(2, oLast.nVisits);
    oFirst.setChainedFontVisitor(nullptr);
    oFirst.visitEmbeddedFont(oFont);
    EXPECT_EQ(2, oLast.nVisits);
}
