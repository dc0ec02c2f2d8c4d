// Segments, include segments and style segments opened by a real model, read back from the
// stream it serves, and their published objects visited into a content.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dwf/mirrax/ColourRecords.h"
#include "dwf/mirrax/HeuristicsRecords.h"
#include "dwf/mirrax/UserOptionRecords.h"
#include "dwf/package/Entity.h"
#include "dwf/package/Instance.h"
#include "dwf/package/Object.h"
#include "dwf/publisher/Image.h"
#include "dwf/publisher/PublishedContentElement.h"
#include "dwf/publisher/PublishedDefinedObject.h"
#include "dwf/publisher/PublisherTestSupport.h"
#include "dwf/publisher/model/IncludeSegment.h"
#include "dwf/publisher/model/Model.h"
#include "dwf/publisher/model/ModelTestSupport.h"
#include "dwf/publisher/model/Segment.h"
#include "dwf/publisher/model/StyleSegment.h"
#include "ostrel/Exception.h"

using namespace modeltest;
using namespace Parvane;
using publishtest::ContentFixture;
using publishtest::S;

namespace {

// Writes one triangle at height fZ through the segment's shell handler. The face list {3,0,1,2}
// gives a single face with three vertices.
void shell(DWFSegment& rSegment, float fZ) {
    TK_Shell* pShell = rSegment.getShellHandler();
    const float aPoints[9] = {0, 0, fZ, 1, 0, fZ, 0, 1, fZ};
    const int aFaces[4] = {3, 0, 1, 2};
    pShell->set_points(3, aPoints);
    pShell->set_faces(4, aFaces);
    pShell->serialize(0);
}

// Works for any builder that offers getColorRGBHandler, which here means both style segments and
// segments. Only the red channel is set.
template <class Builder>
void colour(Builder& rBuilder, float fRed) {
    TK_Color_RGB* pColour = rBuilder.getColorRGBHandler();
    pColour->geometry_mask = 1;
    pColour->RGB[0] = fRed;
    pColour->serialize(0);
}

// The records of a served stream as short texts: the opcode, then the segment name or
// reference path, the user options or the visibility value.
std::vector<std::string> records(const Bytes& rStream) {
    std::vector<std::string> oTexts;
    Recorder::Inspect fInspect = [&](const SeenRecord& r) {
        // Each text starts with the record's opcode as a single character, so '(' opens a segment,
        // ')' closes one, 'q' is a tag and 'S' is a shell.
        std::string zText(1, static_cast<char>(r.opcode));
        if (r.opcode == TKE_User_Options) {
            auto* p = static_cast<TK_User_Options*>(r.handler);
            zText += " " + std::string(p->String ? p->String : "", p->Length);
        } else if (r.opcode == TKE_Visibility) {
            zText += " " + std::to_string(static_cast<TK_Visibility*>(r.handler)->Value);
        } else if (r.opcode == TKE_W3D_Image) {
            // Image records are reduced to the word "image"; their opcode is dropped.
            zText = "image";
        } else {
            // For all other records, the segment name or reference path is appended; records
            // without one keep just the opcode.
            zText += r.name;
        }
        oTexts.push_back(zText);
    };
    read_back(rStream, fInspect);
    return oTexts;
}

}  // namespace

TEST(PublisherModelSegments, ModelTreeWithSharedPartStyleViewAndTexture) {
    ScopedTempFolder oFolder;
    ContentFixture f;
    DWFModel oModel(u"segments");
    // All three open calls throw the same message until open() has been called.
    EXPECT_EQ(u"Model must be open", message_of([&] { oModel.openSegment(); }));
    EXPECT_EQ(u"Model must be open", message_of([&] { oModel.openIncludeSegment(); }));
    EXPECT_EQ(u"Model must be open", message_of([&] { oModel.openStyleSegment(); }));

    oModel.open(f.pContent, 2, 0);
    oModel.createView(u"default", W3DCamera(0, 0, 10, 0, 0, 0, 0, 1, 0, 4, 4, 0));
    // The texture is written as the "image" record right after "}", ahead of any segment.
    oModel.addResource(new DWFTexture(u"brick.png", u"image/png", 24, 64, 32));

    // Style segments are numbered in the order they are opened, from 0. The unused one is never
    // opened, so only Style Library/0 appears in the stream.
    DWFStyleSegment oStyle = oModel.openStyleSegment();
    DWFStyleSegment oUnused = oModel.openStyleSegment();
    EXPECT_EQ(0u, oStyle.index());
    EXPECT_EQ(1u, oUnused.index());
    oStyle.open();
    colour(oStyle, 0.75f);
    oStyle.close();

    DWFIncludeSegment oBolt = oModel.openIncludeSegment();
    oBolt.open(S("Bolt"));
    oBolt.addProperty(S("Material"), S("Steel"));
    shell(oBolt, 5);
    oBolt.close();

    // In the stream a named segment opens with its key as its name ("(" plus the key), followed by
    // a tag and a "node" user options record. Properties are not written to the stream at all.
    DWFSegment oFrame = oModel.openSegment();
    oFrame.open(S("Frame"));
    oFrame.style(oStyle);
    colour(oFrame, 0.5f);
    shell(oFrame, 0);
    oFrame.addProperty(S("Part Number"), S("F-100"));
    // Visibility is set after the shell, and "V 1" follows "S" in the stream, so records keep the
    // order of the calls.
    oFrame.setVisibility(1);
    DWFSegment oBracket = oFrame.openSegment();
    oBracket.open(S("Bracket"));
    oBracket.include(oBolt.key(), true);
    oBracket.addProperty(S("Mass"), S("2.5"));
    oBracket.close();
    DWFSegment oGroup = oFrame.openSegment();
    // An unnamed segment opens with a bare "(" and a tag but writes no "node" options record.
    oGroup.open();
    shell(oGroup, 1);
    oGroup.addProperty(S("Finish"), S("Matt"));
    oGroup.setVisibility(0);
    DWFSegment oUse = oGroup.openSegment();
    oUse.open();
    // A named include puts the reference before a "node" options record, the reverse of Bracket's
    // order. It also gives its published object the name "second bolt".
    oUse.include(oBolt, S("second bolt"));
    oUse.hideFromDefaultModel();
    oUse.close();
    oGroup.close();
    oFrame.close();
    oModel.close();

    std::unique_ptr<Ostrel::DWFInputStream> pServed(oModel.getInputStream());
    const std::vector<std::string> oRecords = records(read_all(*pServed));
    const std::string zBolt = "?Include Library/" + std::to_string(oBolt.key());
    const std::vector<std::string> oExpected = {
        ";", "I", ";", "I", "Z",
        "}", "image",
        "(?Style Library/0", "~", ")",
        "(" + zBolt, "q", "U node", "S", ")",
        "(" + std::to_string(oFrame.key()), "q", "U node", "{?Style Library/0", "~", "S", "V 1",
        "(" + std::to_string(oBracket.key()), "q", "U node", "<" + zBolt, ")",
        "(", "q", "S", "V 0",
        "(", "q", "<" + zBolt, "U node", ")",
        ")",
        ")",
        "z"};
    EXPECT_EQ(oExpected, oRecords);

    // The published objects, indexed from the model's stream and visited in key order.
    std::vector<DWFPublishedObject*> oObjects = {&oModel.findPublishedObject(oBolt.key()),
                                                 &oModel.findPublishedObject(oFrame.key()),
                                                 &oModel.findPublishedObject(oBracket.key())};
    // Indices are assigned by hand here, the same way publish would: for the object itself, for
    // each of its references, and for its own reference.
    for (DWFPublishedObject* pObject : oObjects) {
        pObject->setIndex(oModel.keyToIndex(static_cast<int>(pObject->key())));
        for (DWFPublishedObject::tReference* pReference : pObject->references()) {
            pReference->nIndex = oModel.keyToIndex(static_cast<int>(pReference->nKey));
        }
        auto* pElement = dynamic_cast<DWFPublishedContentElement*>(pObject);
        ASSERT_NE(nullptr, pElement);
        if (pElement->ownReference() != nullptr) {
            pElement->ownReference()->nIndex = oModel.keyToIndex(static_cast<int>(pElement->ownReference()->nKey));
        }
    }
    DWFPublishedContentElement::Visitor oVisitor;
    oVisitor.setContent(f.pContent);
    oVisitor.setContentResource(f.pResource.get());
    for (DWFPublishedObject* pObject : oObjects) {
        pObject->accept(oVisitor);
    }
    // Tag order: bolt 0, frame 1, bracket 2, group 3, the hidden use 4.
    ASSERT_EQ(1u, oVisitor.getHiddenInstances().size());
    EXPECT_EQ(4, oVisitor.getHiddenInstances()[0]->getNode());
    // The unnamed group's "Finish" property lands on Frame. Bolt becomes an entity, and both
    // Bracket and "second bolt" refer to its id.
    publishtest::expectContent(f.document(),
                               "assert set(objects) == {'Frame', 'Bracket', 'second bolt'}, objects.keys()\n"
                               "assert props(objects['Frame']) == {'Part Number': 'F-100', 'Finish': 'Matt'}\n"
                               "assert props(objects['Bracket']) == {'Mass': '2.5'}\n"
                               "assert props(entities['Bolt']) == {'Material': 'Steel'}\n"
                               "bolt = entities['Bolt'].get('id')\n"
                               "assert objects['Bracket'].get('entityRef') == bolt\n"
                               "assert objects['second bolt'].get('entityRef') == bolt\n");
}

TEST(PublisherModelSegments, MetadataVersionOneAllowsSeveralIncludes) {
    ScopedTempFolder oFolder;
    DWFModel oModel(u"defined");
    // These open arguments differ from the previous test in the sixth one. The stream shows the
    // result: a published edges style segment, and "edges" added to the named segment's options.
    oModel.open(nullptr, 2, 0, nullptr, true, true, true, 0, 1);
    DWFIncludeSegment oBolt = oModel.openIncludeSegment();
    oBolt.open(S("Bolt"), true);
    oBolt.close();
    DWFSegment oTwice = oModel.openSegment();
    oTwice.open(S("twice"), true);
    oTwice.include(oBolt.key(), true);
    // Including the same definition twice, first by key and then by segment, writes two reference
    // records and keeps two references.
    oTwice.include(oBolt, true);
    // Defined objects record every use, the segment's own included.
    EXPECT_NE(nullptr, dynamic_cast<DWFPublishedDefinedObject*>(oTwice.publishedObject()));
    EXPECT_EQ(2u, oTwice.publishedObject()->references().size());
    oTwice.close();
    oModel.close();
    std::unique_ptr<Ostrel::DWFInputStream> pServed(oModel.getInputStream());
    const std::vector<std::string> oRecords = records(read_all(*pServed));
    const std::string zBolt = "?Include Library/" + std::to_string(oBolt.key());
    // The expected order below places the style reference to the edges segment before the "(" of
    // the segment that uses it, while the include segment Bolt carries none.
    const std::string zEdges = DWFSegment::kPublishedEdgesStyle;
    // The model's edges style first; the include segment never references it.
    const std::vector<std::string> oExpected = {
        ";", "I", ";", "I", "Z",
        "(" + zEdges, ")",
        "(" + zBolt, "q", "U node", ")",
        "{" + zEdges, "(" + std::to_string(oTwice.key()), "q", "U node,edges", "<" + zBolt, "<" + zBolt, ")",
        "z"};
    EXPECT_EQ(oExpected, oRecords);
}

// Ten thousand nested segments through the model: the served stream holds them balanced,
// each open tagged, and the deepest shell at the bottom.
TEST(PublisherModelSegments, TenThousandLevelsThroughTheModel) {
    const int kDepth = 10000;
    ScopedTempFolder oFolder;
    ContentFixture f;
    DWFModel oModel(u"deep");
    oModel.open(f.pContent, 2, 0);
    std::vector<DWFSegment> oOpen;
    // Every segment handle is kept so the levels can be closed innermost first; reserving the
    // space means the vector is not reallocated during the loop.
    oOpen.reserve(kDepth);
    oOpen.push_back(oModel.openSegment());
    for (int i = 0; i < kDepth; ++i) {
        // Every third level, starting at level 0, is named "n" and the rest are unnamed. Both
        // kinds must still produce a tag, so nTags should reach kDepth.
        if (i % 3 == 0) {
            oOpen.back().open(S("n"));
        } else {
            oOpen.back().open();
        }
        // The deepest level opens no child, so exactly kDepth segments exist.
        if (i + 1 < kDepth) {
            oOpen.push_back(oOpen.back().openSegment());
        }
    }
    shell(oOpen.back(), 1);
    // Closing runs from the deepest segment out to the first, matching the nesting.
    for (; !oOpen.empty(); oOpen.pop_back()) {
        oOpen.back().close();
    }
    oModel.close();
    std::unique_ptr<Ostrel::DWFInputStream> pServed(oModel.getInputStream());
    const std::vector<std::string> oRecords = records(read_all(*pServed));
    int nDepth = 0, nDeepest = 0, nTags = 0;
    bool bShellAtBottom = false;
    // A depth counter checks that the segments are balanced. ASSERT_GT stops the test if a ')'
    // arrives at depth 0, and the single shell must arrive while all kDepth levels are open.
    for (const std::string& zRecord : oRecords) {
        if (zRecord[0] == '(') {
            nDeepest = std::max(nDeepest, ++nDepth);
        } else if (zRecord[0] == ')') {
            ASSERT_GT(nDepth--, 0);
        } else if (zRecord[0] == 'q') {
            ++nTags;
        } else if (zRecord[0] == 'S') {
            bShellAtBottom = nDepth == kDepth;
        }
    }
    EXPECT_EQ(0, nDepth);
    EXPECT_EQ(kDepth, nDeepest);
    EXPECT_EQ(kDepth, nTags);
    EXPECT_TRUE(bShellAtBottom);
}
