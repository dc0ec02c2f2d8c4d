// The presentation reader: hostile documents in a table, the model scene elements replayed
// into a node (malformed ones included), provider flags, the filter, and the reader's state
// after a failure.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PresentationReadingSupport.h"
#include "dwf/presentation/ContentPresentationReader.h"
#include "ostrel/Exception.h"

using namespace Parvane;
using namespace Ostrel;
using presentationtest::outline;
using presentationtest::parse;
using presentationtest::sceneOf;

namespace {

// Wraps zPresentations in a version 1.0 root and its presentation list, so each row only spells
// out the part it tests.
std::string document(const std::string& zPresentations) {
    return "<ContentPresentation version=\"1.0\"><Presentations>" + zPresentations +
           "</Presentations></ContentPresentation>";
}

// One presentation "p" with one view "v" holding zNodes in its node list.
std::string viewDocument(const std::string& zNodes) {
    return document("<Presentation id=\"p\"><Views><View id=\"v\"><Nodes>" + zNodes +
                    "</Nodes></View></Views></Presentation>");
}

// Puts zScene inside the model scene of a model view node with id "m" in view "v". The scene tests
// later look the node up by that id.
std::string sceneDocument(const std::string& zScene) {
    return viewDocument("<ModelViewNode id=\"m\"><ModelScene>" + zScene + "</ModelScene></ModelViewNode>");
}

// Builds nDepth Node elements, each inside the node list of the one before, with ids n0
// (outermost) to n(nDepth-1). For nDepth 2 it gives <Node id="n0"><Nodes><Node
// id="n1"><Nodes></Nodes></Node></Nodes></Node>. Each level adds two element depths.
std::string nested(int nDepth) {
    std::string z;
    for (int i = 0; i < nDepth; ++i) z += "<Node id=\"n" + std::to_string(i) + "\"><Nodes>";
    for (int i = 0; i < nDepth; ++i) z += "</Nodes></Node>";
    return z;
}

// A small sound document in which the presentation, the view and the node all have id "ok". It is
// parsed after every row to show that the reader reads a later document whole.
const char kGood[] = "<ContentPresentation version=\"1.0\"><Presentations><Presentation id=\"ok\"><Views>"
                     "<View id=\"ok\"><Nodes><Node id=\"ok\"/></Nodes></View></Views></Presentation>"
                     "</Presentations></ContentPresentation>";

// A reader that keeps what it is handed and counts the hooks.
class Keeper : public DWFContentPresentationReader {
public:
    // Hands the base reader a null first argument and the flags that choose which provide hooks it
    // calls. The default is every kind.
    explicit Keeper(unsigned int nFlags = kProvideAll) : DWFContentPresentationReader(nullptr, nFlags) {}
    // Takes ownership of each presentation handed over, so the presentations are freed with the
    // Keeper. Views, nodes and references are only recorded in oCalls.
    std::vector<std::unique_ptr<DWFContentPresentation> > oPresentations;
    std::vector<double> oVersions;
    // One entry per hook call: a kind letter (P, V, Q, N, R or M) followed by the id. The tests
    // join these entries and compare the call order as one string.
    std::vector<std::string> oCalls;

    double provideVersion(double d) override {
        oVersions.push_back(d);
        return d;
    }
    DWFContentPresentation* providePresentation(DWFContentPresentation* p) override {
        oCalls.push_back("P" + presentationtest::idOf(p->getID()));
        oPresentations.emplace_back(p);
        return p;
    }
    DWFContentPresentationView* provideView(DWFContentPresentationView* p) override {
        oCalls.push_back("V" + presentationtest::idOf(p->getID()));
        return p;
    }
    DWFPropertyReference* providePropertyReference(DWFPropertyReference* p) override {
        oCalls.push_back("Q" + presentationtest::idOf(p->getID()));
        return p;
    }
    DWFContentPresentationNode* provideNode(DWFContentPresentationNode* p) override {
        oCalls.push_back("N" + presentationtest::idOf(p->getID()));
        return p;
    }
    DWFContentPresentationReferenceNode* provideReferenceNode(DWFContentPresentationReferenceNode* p) override {
        oCalls.push_back("R" + presentationtest::idOf(p->getID()));
        return p;
    }
    DWFContentPresentationModelViewNode* provideModelViewNode(DWFContentPresentationModelViewNode* p) override {
        oCalls.push_back("M" + presentationtest::idOf(p->getID()));
        return p;
    }

    // Adds each kept presentation to a local holder and outlines that holder. The unique_ptrs in
    // oPresentations stay where the presentations are held.
    std::string outline() {
        DWFPackageContentPresentations oHolder;
        for (auto& p : oPresentations) oHolder.addPresentation(p.get(), false);
        return presentationtest::outline(oHolder);
    }
};

// Joins with single spaces and no space at either end: {"Pp", "Vv"} gives "Pp Vv" and an empty
// list gives "".
std::string join(const std::vector<std::string>& oParts) {
    std::string z;
    for (const auto& s : oParts) z += (z.empty() ? "" : " ") + s;
    return z;
}

}  // namespace

// Each row is read into a fresh document; what the document holds afterwards is its outline.
// A row that fails must leave neither a leak nor a reader that misreads the next document.
TEST(ContentPresentationReader, HostileDocumentsFailCleanlyOrReadWhatIsSound) {
    // The label is 1 << 20 = 1048576 'x' characters. The loop gives 200000 copies of "1.5 ", which
    // is 800000 characters of matrix elements.
    const std::string zHugeLabel(1 << 20, 'x');
    std::string zHugeElements;
    for (int i = 0; i < 200000; ++i) zHugeElements += "1.5 ";
    // zOutline is what the document holds after the parse, whether or not it threw. bThrows says
    // whether a DWFException is expected.
    struct Row {
        const char* zName;
        std::string zDocument;
        bool bThrows;
        std::string zOutline;
    };
    // In "truncated", presentation a ends before the cut and stays as Pa{}, while b is lost.
    // "wrong root" and unknown or misplaced elements are skipped rather than refused. "duplicate
    // ids" keeps one presentation p, one view v and one node m. "deep nesting" at 3000 levels
    // throws, while the next test reads 2000. In the amplification row each entity is ten copies
    // of the one before: a has 10 characters, so h would have 10^8.
    const Row aRows[] = {
        {"truncated", document("<Presentation id=\"a\"/><Presentation id=\"b\"><Views><View id=\"v\"><Nodes><Node id=\"n\">"),
         true, "Pa{}"},
        {"mismatched end tag", document("<Presentation id=\"a\"><Views></Presentation>"), true, ""},
        {"empty input", "", true, ""},
        {"binary", std::string("\x00\xff\x01<Pre", 7), true, ""},
        {"doubled attribute", viewDocument("<Node id=\"a\" id=\"b\"/>"), true, ""},
        {"wrong root", "<Foo version=\"9\"><Presentations><Presentation id=\"p\"><Views><View id=\"v\"/></Views>"
                       "</Presentation></Presentations></Foo>",
         false, "Pp{Vv}"},
        {"unknown elements",
         "<ContentPresentation><Bogus/><Presentations><Junk/><Presentation id=\"p\"><Extra/><Views><View id=\"v\">"
         "<Junk><Node id=\"x\"/></Junk><Nodes><Odd/><Node id=\"y\"><Stray a=\"1\"/></Node></Nodes></View></Views>"
         "</Presentation></Presentations></ContentPresentation>",
         false, "Pp{Vv[Nx Ny]}"},
        {"wrong depths",
         document("<X><Presentation id=\"deep\"/></X><Presentation id=\"p\"><Views><X><View id=\"deep\"><Nodes>"
                  "<Node id=\"lost\"/></Nodes></View></X><View id=\"v\"/></Views></Presentation>"),
         false, "Pp{Vv}"},
        {"outside their parents",
         document("<Presentation id=\"p\"><Views><Other><Node id=\"n\"/><ReferenceNode id=\"r\"/>"
                  "<ModelViewNode id=\"m\"><ModelScene><Camera positionX=\"1\"/></ModelScene></ModelViewNode>"
                  "<PropertyReference id=\"q\" name=\"x\"/></Other></Views></Presentation>"),
         false, "Pp{}"},
        {"missing ids", document("<Presentation><Views><View><Nodes><Node label=\"a\"/><Node label=\"b\"/></Nodes>"
                                 "</View></Views></Presentation>"),
         false, "P-{V-[N- N-]}"},
        {"empty id", viewDocument("<Node id=\"\"/>"), true, ""},
        {"property reference without name", document("<Presentation id=\"p\"><Views><View id=\"v\"><PropertyReferences>"
                                                     "<PropertyReference id=\"q\"/></PropertyReferences></View></Views>"
                                                     "</Presentation>"),
         true, ""},
        {"duplicate ids",
         document("<Presentation id=\"p\"><Views><View id=\"v\"><Nodes><Node id=\"n\"/></Nodes></View></Views>"
                  "</Presentation><Presentation id=\"p\"><Views><View id=\"v\"><Nodes><Node id=\"n\"><Nodes>"
                  "<Node id=\"c\"/></Nodes></Node><Node id=\"n\"/></Nodes></View><View id=\"v\"><Nodes>"
                  "<Node id=\"m\"/><Node id=\"m\"/></Nodes></View></Views></Presentation>"),
         false, "Pp{Vv[Nm]}"},
        {"dangling references",
         viewDocument("<ReferenceNode id=\"r\" contentElementRefs=\"missing other\" resourceURI=\"resource=nowhere\">"
                      "<PropertyReferenceURIs><PropertyReferenceURI propertyReferenceID=\"ghost\" uri=\"u\"/>"
                      "<PropertyReferenceURI uri=\"no id\"/></PropertyReferenceURIs></ReferenceNode>"),
         false, "Pp{Vv[Rr]}"},
        {"huge attribute values",
         viewDocument("<ModelViewNode id=\"m\" label=\"" + zHugeLabel +
                      "\" resetFlags=\"99999999999999999999\"><ModelScene><CuttingPlane count=\"2147483647\"><Planes>"
                      "<Plane a=\"1\"/></Planes></CuttingPlane><CuttingPlane count=\"1e300\"/>"
                      "<InstanceAttributes id=\"" + zHugeLabel + "\"><ModellingMatrix elements=\"" + zHugeElements +
                      "\"/><GeometricVariation index=\"-99999999999\"/></InstanceAttributes></ModelScene>"
                      "</ModelViewNode>"),
         false, "Pp{Vv[Mm]}"},
        {"deep nesting", viewDocument(nested(3000)), true, ""},
        {"instance change without an instance",
         sceneDocument("<InstanceVisibility state=\"on\"/>"), true, ""},
        {"external entity",
         "<!DOCTYPE ContentPresentation [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" +
             document("<Presentation id=\"p\" label=\"&e;\"/>"),
         true, ""},
        {"entity amplification",
         "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
         "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
         "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]>" +
             document("<Presentation id=\"p\" label=\"&h;\"/>"),
         true, ""},
    };
    // Each row gets a fresh document. Only DWFException is caught, so any other exception type
    // fails the test.
    for (const Row& rRow : aRows) {
        SCOPED_TRACE(rRow.zName);
        DWFPackageContentPresentations oDocument;
        bool bThrew = false;
        try {
            // The document itself is the reader here.
            parse(rRow.zDocument, oDocument);
        } catch (const DWFException&) {
            bThrew = true;
        }
        EXPECT_EQ(rRow.bThrows, bThrew);
        // The outline is checked even after a throw, because whatever was completed before the
        // failure stays in the document.
        EXPECT_EQ(rRow.zOutline, outline(oDocument));
        // Whatever the row left behind, the same reader reads the next document whole.
        parse(kGood, oDocument);
        EXPECT_NE(nullptr, oDocument.findNode(DWFString("ok")));
        EXPECT_NE(nullptr, oDocument.findView(DWFString("ok")));
    }
}

// Reads 2000 levels of nesting, below the depth at which the 3000-level row is refused.
TEST(ContentPresentationReader, NestingBelowTheLimitIsRead) {
    // Close to the limit: the tree is built, written and freed without running out of stack.
    const std::string zDocument = viewDocument(nested(2000));
    DWFPackageContentPresentations oDocument;
    parse(zDocument, oDocument);
    // The deepest node is n1999, because ids count up from the outermost level.
    DWFContentPresentationNode* pDeepest = oDocument.findNode(DWFString("n1999"));
    ASSERT_NE(nullptr, pDeepest);
    // Children end first, so the deepest node is read first and the outermost last.
    const auto oNodes = presentationtest::items(oDocument.getNodes());
    ASSERT_EQ(2000u, oNodes.size());
    EXPECT_EQ(pDeepest, oNodes.front());
    EXPECT_EQ(oDocument.findNode(DWFString("n0")), oNodes.back());
    // Written back, the innermost node has no node list.
    std::string zInnermost = "<Node id=\"n1999\"><Nodes></Nodes></Node>";
    std::string zExpected = zDocument;
    zExpected.replace(zExpected.find(zInnermost), zInnermost.size(), "<Node id=\"n1999\"/>");
    EXPECT_EQ(zExpected, presentationtest::write(oDocument, DWFXMLSerializable::ePresentation));
}

// The malformed scene elements of outside documents, each replayed into a fresh node and
// written again.
TEST(ContentPresentationReader, SceneElementsReplayIntoTheNode) {
    // An empty zWritten means the scene is expected to be written as <ModelScene/>.
    struct Row {
        const char* zName;
        std::string zScene;
        std::string zWritten;
    };
    // The expected form of a camera read with only positionX="1": every other number is 0, the
    // projection is Orthographic and smoothTransition is false.
    const std::string kCameraZeros =
        "<Camera positionX=\"1\" positionY=\"0\" positionZ=\"0\" targetX=\"0\" targetY=\"0\" targetZ=\"0\" "
        "upVectorX=\"0\" upVectorY=\"0\" upVectorZ=\"0\" fieldWidth=\"0\" fieldHeight=\"0\" "
        "projectionType=\"Orthographic\" smoothTransition=\"false\"/>";
    // A plane count caps the planes kept, and the written count follows the planes kept:
    // announcing 3 with one full plane writes 1. A short matrix is padded with zeros to 16
    // elements, and extra spaces are dropped. State values are case-sensitive, so "ON" reads as
    // off. Of the channels, only diffuse with colours, specular with a name and environment with a
    // name are expected to survive. An unknown lock type or display mode, or a missing required
    // attribute, drops just that element.
    const Row aRows[] = {
        {"planes beyond the count",
         "<CuttingPlane count=\"1\"><Planes><Plane a=\"1\" b=\"2\" c=\"3\" d=\"4\"/><Plane a=\"5\"/></Planes>"
         "</CuttingPlane>",
         "<CuttingPlane count=\"1\"><Planes><Plane a=\"1\" b=\"2\" c=\"3\" d=\"4\"/></Planes></CuttingPlane>"},
        {"planes after count 0", "<CuttingPlane count=\"0\"><Planes><Plane a=\"1\"/></Planes></CuttingPlane>",
         "<CuttingPlane count=\"0\"><Planes/></CuttingPlane>"},
        {"fewer planes than announced",
         "<CuttingPlane count=\"3\"><Planes><Plane a=\"1\"/><Plane b=\"7\"/></Planes></CuttingPlane>",
         "<CuttingPlane count=\"1\"><Planes><Plane a=\"1\" b=\"0\" c=\"0\" d=\"0\"/></Planes></CuttingPlane>"},
        {"two planes in document order",
         "<CuttingPlane count=\"2\"><Planes><Plane a=\"1\" b=\"0\" c=\"0\" d=\"0\"/><Plane a=\"0\" b=\"1\" c=\"0\" "
         "d=\"-2.5\"/></Planes></CuttingPlane>",
         "<CuttingPlane count=\"2\"><Planes><Plane a=\"1\" b=\"0\" c=\"0\" d=\"0\"/><Plane a=\"0\" b=\"1\" c=\"0\" "
         "d=\"-2.5\"/></Planes></CuttingPlane>"},
        {"a short matrix", "<InstanceAttributes id=\"i\"><ModellingMatrix elements=\"  1   2 3\"/></InstanceAttributes>",
         "<InstanceAttributes id=\"i\"><ModellingMatrix elements=\"1 2 3 0 0 0 0 0 0 0 0 0 0 0 0 0\"/>"
         "</InstanceAttributes>"},
        {"a channel under a matrix",
         "<InstanceAttributes id=\"i\"><TextureMatrix elements=\"1\"><Channel type=\"diffuse\" red=\"1\" green=\"1\" "
         "blue=\"1\"/></TextureMatrix></InstanceAttributes>",
         "<InstanceAttributes id=\"i\"><TextureMatrix elements=\"1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\"/>"
         "</InstanceAttributes>"},
        {"an instance without id closes the open one",
         "<InstanceAttributes id=\"i\"><InstanceVisibility state=\"on\"/></InstanceAttributes><InstanceAttributes/>"
         "<Camera positionX=\"1\"/>",
         "<InstanceAttributes id=\"i\"><InstanceVisibility state=\"on\"/></InstanceAttributes>" + kCameraZeros},
        {"user attributes without a namespace",
         "<InstanceAttributes id=\"i\"><Visibility mask=\"1\" value=\"1\"><UserAttributes plain=\"x\" ns:ok=\"y\" "
         "ns:=\"z\" a:b=\"\"/></Visibility></InstanceAttributes>",
         "<InstanceAttributes id=\"i\"><Visibility mask=\"1\" value=\"1\"><UserAttributes ns:ok=\"y\"/></Visibility>"
         "</InstanceAttributes>"},
        {"a visibility inside a colour",
         "<InstanceAttributes id=\"i\"><Color mask=\"1\"><Visibility mask=\"2\" value=\"0\"/></Color>"
         "</InstanceAttributes>",
         "<InstanceAttributes id=\"i\"><Visibility mask=\"2\" value=\"0\"/></InstanceAttributes>"},
        {"a camera with only positionX", "<Camera positionX=\"1\"><UserAttributes ns:a=\"dropped\"/></Camera>",
         kCameraZeros},
        {"a camera without positionX", "<Camera positionY=\"1\"/>", ""},
        {"ON is not on", "<InstanceAttributes id=\"i\"><InstanceVisibility state=\"ON\"/></InstanceAttributes>",
         "<InstanceAttributes id=\"i\"><InstanceVisibility state=\"off\"/></InstanceAttributes>"},
        {"a colour with a mask and no channels", "<InstanceAttributes id=\"i\"><Color mask=\"1\"/></InstanceAttributes>",
         "<InstanceAttributes id=\"i\"><Color mask=\"1\"><Channels/></Color></InstanceAttributes>"},
        {"channels of every kind",
         "<InstanceAttributes id=\"i\"><Color mask=\"3\" gloss=\"0.5\" index=\"1.25\"><Channels>"
         "<Channel type=\"diffuse\" red=\"0.5\" green=\"1\" blue=\"0\"/><Channel type=\"specular\" name=\"steel\"/>"
         "<Channel type=\"mirror\" red=\"1\"/><Channel type=\"environment\" name=\"sky\"/>"
         "<Channel type=\"bump\" red=\"1\" green=\"1\" blue=\"1\"/><Channel type=\"odd\" name=\"x\"/><Channel/>"
         "</Channels></Color></InstanceAttributes>",
         "<InstanceAttributes id=\"i\"><Color mask=\"3\" gloss=\"0.5\" index=\"1.25\"><Channels>"
         "<Channel type=\"diffuse\" red=\"0.5\" green=\"1\" blue=\"0\"/><Channel type=\"specular\" name=\"steel\"/>"
         "<Channel type=\"environment\" name=\"sky\"/></Channels></Color></InstanceAttributes>"},
        {"unknown lock types and modes",
         "<InstanceAttributes id=\"i\"><AttributeLock type=\"Paint\"/><AttributeLock/><AttributeUnlock type=\"Color\"/>"
         "</InstanceAttributes><DisplayMode mode=\"Wireframe\"/><DisplayMode mode=\"Shaded\"/>",
         "<InstanceAttributes id=\"i\"><AttributeUnlock type=\"Color\"/></InstanceAttributes>"
         "<DisplayMode mode=\"Shaded\"/>"},
        {"missing required attributes",
         "<InstanceAttributes id=\"i\"><Visibility mask=\"1\"/><ModellingMatrix/><GeometricVariation/>"
         "</InstanceAttributes><DisplayMode/>",
         "<InstanceAttributes id=\"i\"/>"},
    };
    for (const Row& rRow : aRows) {
        SCOPED_TRACE(rRow.zName);
        DWFPackageContentPresentations oDocument;
        // Each row is read into a fresh document, so no scene state carries over from the row
        // before.
        parse(sceneDocument(rRow.zScene), oDocument);
        // The cast gives null if "m" was not read as a model view node, and ASSERT then stops that
        // row.
        auto* pNode = dynamic_cast<DWFContentPresentationModelViewNode*>(oDocument.findNode(DWFString("m")));
        ASSERT_NE(nullptr, pNode);
        const std::string zScene = sceneOf(*pNode);
        EXPECT_EQ(rRow.zWritten.empty() ? "<ModelScene/>" : "<ModelScene>" + rRow.zWritten + "</ModelScene>", zScene);
    }
}

TEST(ContentPresentationReader, AnInstanceLeftOpenIsClosedWithItsNode) {
    DWFPackageContentPresentations oDocument;
    // The instance i is never closed by a scene element; reading the end of the node closes it.
    parse(sceneDocument("<InstanceAttributes id=\"i\"><InstanceTransparency state=\"on\"/></InstanceAttributes>"),
          oDocument);
    auto* pNode = dynamic_cast<DWFContentPresentationModelViewNode*>(oDocument.findNode(DWFString("m")));
    ASSERT_NE(nullptr, pNode);
    // Closed, not suspended: a later change for an instance has none to go to.
    EXPECT_THROW(pNode->setVisibility(true), DWFIllegalStateException);
    // The writer ends the instance element once, inside the scene.
    EXPECT_EQ("<ModelScene><InstanceAttributes id=\"i\"><InstanceTransparency state=\"on\"/></InstanceAttributes>"
              "</ModelScene>",
              sceneOf(*pNode));
}

TEST(ContentPresentationReader, ProviderFlagsChooseTheKindsHandled) {
    // Property reference q, node n holding reference node r, and model view node m holding node
    // "under" and a camera. Every kind of hook has something to provide.
    const std::string zDocument =
        document("<Presentation id=\"p\"><Views><View id=\"v\"><PropertyReferences><PropertyReference id=\"q\" "
                 "name=\"Mass\"/></PropertyReferences><Nodes><Node id=\"n\"><Nodes><ReferenceNode id=\"r\"/>"
                 "</Nodes></Node><ModelViewNode id=\"m\"><Nodes><Node id=\"under\"/></Nodes><ModelScene>"
                 "<Camera positionX=\"1\"/></ModelScene></ModelViewNode></Nodes></View></Views></Presentation>");
    struct Row {
        unsigned int nFlags;
        std::string zCalls;
        std::string zOutline;
    };
    // Calls come in end-tag order, so children come before their parents. Clearing the model-view
    // bit drops m but keeps its child "under", which moves up to the view. Clearing the node bit
    // moves r up the same way. With only presentations and nodes, views are not provided, so no
    // node reaches the outline. 0xFF & ~flag clears one bit from a full mask.
    const Row aRows[] = {
        {DWFContentPresentationReader::kProvideAll, "Qq Rr Nn Nunder Mm Vv Pp", "Pp{Vv(q)[Nn[Rr] Mm[Nunder]]}"},
        {0xFF & ~DWFContentPresentationReader::kProvideModelViewNodes, "Qq Rr Nn Nunder Vv Pp",
         "Pp{Vv(q)[Nn[Rr] Nunder]}"},
        {0xFF & ~DWFContentPresentationReader::kProvideNodes, "Qq Rr Mm Vv Pp", "Pp{Vv(q)[Rr Mm]}"},
        {0xFF & ~DWFContentPresentationReader::kProvidePropertyReferences, "Rr Nn Nunder Mm Vv Pp",
         "Pp{Vv[Nn[Rr] Mm[Nunder]]}"},
        {DWFContentPresentationReader::kProvidePresentations | DWFContentPresentationReader::kProvideNodes, "Pp",
         "Pp{}"},
        {DWFContentPresentationReader::kProvideVersion, "", ""},
    };
    for (const Row& rRow : aRows) {
        SCOPED_TRACE(rRow.nFlags);
        // A fresh Keeper per row, so oCalls and oVersions hold only this row's calls.
        Keeper oReader(rRow.nFlags);
        parse(zDocument, oReader);
        EXPECT_EQ(rRow.zCalls, join(oReader.oCalls));
        EXPECT_EQ(rRow.zOutline, oReader.outline());
        // The version hook runs exactly once per document when its flag is set, and never when it
        // is clear.
        EXPECT_EQ((rRow.nFlags & DWFContentPresentationReader::kProvideVersion) ? 1u : 0u, oReader.oVersions.size());
    }
}

TEST(ContentPresentationReader, VersionIsOfferedOnlyOnTheRightRoot) {
    Keeper oReader;
    // "1.5" is offered as 1.5. A right root with no version attribute offers 0.0, and a root with
    // another name offers nothing.
    parse("<ContentPresentation version=\"1.5\"/>", oReader);
    parse("<ContentPresentation/>", oReader);
    parse("<Other version=\"2\"/>", oReader);
    EXPECT_EQ((std::vector<double>{1.5, 0.0}), oReader.oVersions);
}

TEST(ContentPresentationReader, FilterSeesEveryObjectFirst) {
    // The filter relabels every node and drops nothing; the document receives its results.
    class Relabel : public DWFContentPresentationReader {
    public:
        std::vector<std::string> oSeen;
        // Relabels in place and returns the same pointer, so the document receives the changed
        // object.
        DWFContentPresentationNode* provideNode(DWFContentPresentationNode* p) override {
            oSeen.push_back("N" + presentationtest::idOf(p->getID()));
            p->setLabel(DWFString("filtered"));
            return p;
        }
        DWFContentPresentationReferenceNode* provideReferenceNode(DWFContentPresentationReferenceNode* p) override {
            oSeen.push_back("R" + presentationtest::idOf(p->getID()));
            p->setLabel(DWFString("filtered"));
            return p;
        }
        DWFContentPresentationView* provideView(DWFContentPresentationView* p) override {
            oSeen.push_back("V" + presentationtest::idOf(p->getID()));
            return p;
        }
        DWFContentPresentation* providePresentation(DWFContentPresentation* p) override {
            oSeen.push_back("P" + presentationtest::idOf(p->getID()));
            return p;
        }
    } oFilter;
    DWFPackageContentPresentations oDocument;
    // The filter's hooks see each object before the document does.
    oDocument.setFilter(&oFilter);
    parse(viewDocument("<Node id=\"a\" label=\"x\"/><ReferenceNode id=\"b\" label=\"y\"/>"), oDocument);
    // Same end-tag order as with the Keeper: the nodes, then the view, then the presentation.
    EXPECT_EQ("Na Rb Vv Pp", join(oFilter.oSeen));
    EXPECT_EQ("filtered", presentationtest::utf8(oDocument.findNode(DWFString("a"))->getLabel()));
    // The reference node b is found through findNode as well.
    EXPECT_EQ("filtered", presentationtest::utf8(oDocument.findNode(DWFString("b"))->getLabel()));
    // The filter is still set after the parse.
    EXPECT_EQ(&oFilter, oDocument.getFilter());
}

TEST(ContentPresentationReader, AFailedDocumentLeavesNothingHeld) {
    // The failure comes from a scene operation deep inside a node tree, with a colour and
    // planes being filled: everything the reader held goes, and the next document is read
    // from the start.
    Keeper oReader;
    // An id-less InstanceAttributes closes the open instance i, so the InstanceVisibility at the
    // end has no instance and the scene operation throws. When that happens, the reader is inside
    // a colour that sits inside the planes of a cutting plane, under nodes a and m.
    const std::string zOpen =
        "<ContentPresentation version=\"1.0\"><Presentations><Presentation id=\"p\"><Views><View id=\"v\">"
        "<PropertyReferences><PropertyReference id=\"q\" name=\"n\"/></PropertyReferences><Nodes>"
        "<Node id=\"done\"/><Node id=\"a\"><Nodes><Node id=\"b\"/><ModelViewNode id=\"m\"><ModelScene>"
        "<InstanceAttributes id=\"i\"/><InstanceAttributes/><CuttingPlane count=\"2\"><Planes><Plane a=\"1\"/>"
        "<Color mask=\"1\"><Channels><Channel type=\"diffuse\" red=\"1\" green=\"1\" blue=\"1\"/></Channels>"
        "<InstanceVisibility state=\"on\"/>";
    // zClose closes every element zOpen opened, innermost first, so in the first parse only the
    // scene operation fails.
    const std::string zClose =
        "</Color></Planes></CuttingPlane></ModelScene></ModelViewNode></Nodes></Node></Nodes></View></Views>"
        "</Presentation></Presentations></ContentPresentation>";
    // Presentation p is never handed over because its end tag is not reached.
    EXPECT_THROW(parse(zOpen + zClose, oReader), DWFIllegalStateException);
    EXPECT_TRUE(oReader.oPresentations.empty());
    // A document cut short fails in the parser, with the reader deep inside it.
    EXPECT_THROW(parse(zOpen.substr(0, zOpen.find("<Channel ")) + "<Channel type=\"dif", oReader), DWFIOException);
    EXPECT_TRUE(oReader.oPresentations.empty());
    parse(kGood, oReader);
    // Only the last three calls are compared: oCalls still holds Qq, Ndone and Nb from the failed
    // documents.
    EXPECT_EQ("Nok Vok Pok", join(std::vector<std::string>(oReader.oCalls.end() - 3, oReader.oCalls.end())));
    // Only Pok is outlined, because neither failed document handed over a presentation.
    EXPECT_EQ("Pok{Vok[Nok]}", oReader.outline());
}
