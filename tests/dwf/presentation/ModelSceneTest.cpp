// The model scene recorded on a model view node: one change of each kind written and
// pinned, the instance bookkeeping that keeps the scene well nested, copies between nodes,
// and the refusals of the scene and of the handler builders.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PresentationTestSupport.h"
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/CameraRecords.h"
#include "dwf/mirrax/ShellRecords.h"
#include "dwf/mirrax/TextureRecords.h"
#include "dwf/presentation/ContentPresentationModelViewNode.h"
#include "dwf/presentation/SegmentHandlerBuilder.h"

using namespace Parvane;
using namespace Ostrel;
using presentationtest::Attributes;
using presentationtest::CommaLocale;
using presentationtest::expectWellFormed;
using presentationtest::write;

namespace {

// Write flag that selects the presentation form, in which a model view node writes its scene.
const unsigned int kPresentation = DWFXMLSerializable::ePresentation;

// The node written in a form (the node is a serializable twice over: as a node and as a scene).
std::string writeNode(DWFContentPresentationNode& rNode, unsigned int nFlags) {
    // The cast passes write the node's DWFXMLSerializable base, so it writes the node's form.
    return write(static_cast<DWFXMLSerializable&>(rNode), nFlags);
}

// The scene element of a node's presentation form.
std::string scene(DWFContentPresentationModelViewNode& rNode) {
    // Returns the text from "<ModelScene" up to, not including, "</ModelViewNode>", or an empty
    // string when there is no scene.
    const std::string zNode = writeNode(rNode, kPresentation);
    const std::size_t nAt = zNode.find("<ModelScene");
    const std::size_t nEnd = zNode.rfind("</ModelViewNode>");
    return nAt == std::string::npos ? std::string() : zNode.substr(nAt, nEnd - nAt);
}

W3DCamera camera(int nProjection) {
    // Position (1.5, 2, 3), target at the origin, up vector (0, 0, 1), field 4 by 0.25. In the
    // expected output, nProjection 0 writes Orthographic and 1 writes Perspective.
    return W3DCamera(1.5f, 2, 3, 0, 0, 0, 0, 0, 1, 4, 0.25f, nProjection);
}

// Records one change of every kind on a node.
void recordEveryKind(DWFContentPresentationModelViewNode& rNode) {
    // The true argument shows up as smoothTransition="true" in the expected output.
    rNode.setCamera(camera(0), true);
    rNode.setCurrentInstanceID(DWFString("I1"));
    rNode.setVisibility(false);
    rNode.setTransparency(true);
    rNode.setGeometricVariationIndex(3);
    rNode.lockAttribute(DWFModelScene::Color);
    rNode.unlockAttribute(DWFModelScene::Visibility);

    TK_Color* pColor = rNode.getColorHandler();
    pColor->SetGeometryMask(0x1);
    pColor->diffuse.RGB[0] = 0.5f;
    pColor->diffuse.RGB[1] = 1;
    pColor->channels |= TK_Color::Diffuse;
    pColor->SetChannelName(pColor->specular, "steel", 1);
    pColor->SetChannelName(pColor->bump, "dents", 9);
    pColor->channels |= TK_Color::Gloss_Bit;
    pColor->Gloss = 0.75f;
    // Two user attributes are added, but the expected output shows only the one with namespace
    // "ns".
    dynamic_cast<DWFModelSceneChangeHandler*>(pColor)->addUserAttribute(DWFString("tag"), DWFString("a"),
                                                                        DWFString("ns"));
    dynamic_cast<DWFModelSceneChangeHandler*>(pColor)->addUserAttribute(DWFString("tag"), DWFString("b"),
                                                                        DWFString("ns:"));
    // serialize hands the filled handler to the node, which queues it as a change for instance I1.
    pColor->serialize(0);

    TK_Matrix* pMatrix = rNode.getModellingMatrixHandler();
    const float aIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    pMatrix->SetMatrix(aIdentity);
    pMatrix->serialize(0);
    TK_Matrix* pTexture = rNode.getTextureMatrixHandler();
    pTexture->SetMatrix(aIdentity);
    pTexture->Matrix[3] = 0.5f;
    pTexture->serialize(7);
    TK_Visibility* pVisibility = rNode.getVisibilityHandler();
    pVisibility->SetGeometryMask(0x3);
    pVisibility->Value = 1;
    pVisibility->serialize(0);

    // Needs no instance: the instance is suspended, then reopened by the next change for it.
    TK_Cutting_Plane* pPlanes = rNode.getCuttingPlaneHandler();
    const float aPlane[4] = {0, 0, 1, -0.5f};
    pPlanes->SetPlanes(1, aPlane);
    pPlanes->serialize(0);
    // A display mode also needs no instance, so I1 stays suspended.
    rNode.setDisplayMode(DWFModelScene::Edges);
    // This change for an instance reopens I1 as a second InstanceAttributes element, and close
    // ends it.
    rNode.setVisibility(true);
    rNode.close();
}

}  // namespace

TEST(ModelScene, OneChangeOfEachKindIsPinnedAndWellFormed) {
    DWFContentPresentationModelViewNode oNode(DWFString("Front"), DWFString("mv1"));
    // Written as xmlns:ns on the node element.
    oNode.addNamespace(DWFString("ns"), DWFString("urn:example:ns"));
    oNode.setResetFlags(5);
    recordEveryKind(oNode);
    const std::string zExpected =
        "<ModelViewNode xmlns:ns=\"urn:example:ns\" resetFlags=\"5\" id=\"mv1\" label=\"Front\"><ModelScene>"
        "<Camera positionX=\"1.5\" positionY=\"2\" positionZ=\"3\" targetX=\"0\" targetY=\"0\" targetZ=\"0\" "
        "upVectorX=\"0\" upVectorY=\"0\" upVectorZ=\"1\" fieldWidth=\"4\" fieldHeight=\"0.25\" "
        "projectionType=\"Orthographic\" smoothTransition=\"true\"/>"
        "<InstanceAttributes id=\"I1\">"
        "<InstanceVisibility state=\"off\"/><InstanceTransparency state=\"on\"/><GeometricVariation index=\"3\"/>"
        "<AttributeLock type=\"Color\"/><AttributeUnlock type=\"Visibility\"/>"
        "<Color mask=\"1\" gloss=\"0.75\"><Channels><Channel type=\"diffuse\" red=\"0.5\" green=\"1\" blue=\"0\"/>"
        "<Channel type=\"specular\" name=\"steel\"/><Channel type=\"bump\" name=\"dents\"/></Channels>"
        "<UserAttributes ns:tag=\"a\"/></Color>"
        "<ModellingMatrix elements=\"1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\"/>"
        "<TextureMatrix elements=\"1 0 0 0.5 0 1 0 0 0 0 1 0 0 0 0 1\"/>"
        "<Visibility mask=\"3\" value=\"1\"/>"
        "</InstanceAttributes>"
        "<CuttingPlane count=\"1\"><Planes><Plane a=\"0\" b=\"0\" c=\"1\" d=\"-0.5\"/></Planes></CuttingPlane>"
        "<DisplayMode mode=\"Edges\"/>"
        "<InstanceAttributes id=\"I1\"><InstanceVisibility state=\"on\"/></InstanceAttributes>"
        "</ModelScene></ModelViewNode>";
    const std::string zWritten = writeNode(oNode, kPresentation);
    EXPECT_EQ(zExpected, zWritten);
    expectWellFormed(zWritten);
    // Writing changes nothing queued, also under a decimal-comma locale.
    CommaLocale oComma;
    if (oComma.ok()) {
        EXPECT_EQ(zExpected, writeNode(oNode, kPresentation));
    }
}

TEST(ModelScene, AChangeWithoutAnInstanceIsRefusedAndNotQueued) {
    DWFContentPresentationModelViewNode oNode(DWFString(), DWFString("n"));
    EXPECT_DWF_THROW(oNode.setVisibility(false), DWFIllegalStateException,
                     "There is no currently instance to receive this change");
    // A filled handler refused stays the caller's.
    TK_Color* pColor = oNode.getColorHandler();
    EXPECT_DWF_THROW(pColor->serialize(0), DWFIllegalStateException,
                     "There is no currently instance to receive this change");
    // The node refused the handler and did not take it, so the test frees it.
    delete pColor;
    EXPECT_EQ("<ModelScene/>", scene(oNode));

    // A handler that is no scene change is refused and not taken.
    TK_Camera oForeign('>');
    oForeign.SetObserver(&oNode);
    EXPECT_DWF_THROW(oForeign.serialize(0), DWFTypeMismatchException,
                     "Bad handler observed - this handler cannot modify the scene.");
    EXPECT_EQ("<ModelScene/>", scene(oNode));
}

TEST(ModelScene, ChangesAreWrittenOnceInOrderAndStayWellNested) {
    struct Case {
        const char* zName;
        void (*fRecord)(DWFContentPresentationModelViewNode&);
        std::string zScene;
    };
    // In the second case, opening B closes A, and a close with no instance open writes nothing. In
    // the third, an empty id only closes A. The variation index 0x80000000 writes nothing, lock
    // kind 64 writes a bare AttributeLock, and display mode 9 is written as ShadedWithEdges. The
    // last change reopens B and the writer ends it. In the fourth, B is opened fresh while A is
    // suspended, and A is not reopened.
    const std::vector<Case> oCases = {
        {"the worked example",
         [](DWFContentPresentationModelViewNode& r) {
             r.setCurrentInstanceID(DWFString("A"));
             r.setVisibility(false);
             r.close();
             r.setCamera(camera(1));
         },
         "<ModelScene><InstanceAttributes id=\"A\"><InstanceVisibility state=\"off\"/></InstanceAttributes>"
         "<Camera positionX=\"1.5\" positionY=\"2\" positionZ=\"3\" targetX=\"0\" targetY=\"0\" targetZ=\"0\" "
         "upVectorX=\"0\" upVectorY=\"0\" upVectorZ=\"1\" fieldWidth=\"4\" fieldHeight=\"0.25\" "
         "projectionType=\"Perspective\" smoothTransition=\"false\"/></ModelScene>"},
        {"two instances and a close; a close without an instance queues nothing",
         [](DWFContentPresentationModelViewNode& r) {
             r.close();
             r.setCurrentInstanceID(DWFString("A"));
             r.setCurrentInstanceID(DWFString("B"));
             r.close();
             r.close();
         },
         "<ModelScene><InstanceAttributes id=\"A\"/><InstanceAttributes id=\"B\"/></ModelScene>"},
        {"an instance left open is ended by the writer; an empty id only closes",
         [](DWFContentPresentationModelViewNode& r) {
             r.setCurrentInstanceID(DWFString("A"));
             r.setCurrentInstanceID(DWFString());
             r.setCurrentInstanceID(DWFString("B"));
             r.setGeometricVariationIndex(0x80000000u);
             r.lockAttribute(static_cast<DWFModelScene::AttributeKind>(64));
             r.setDisplayMode(static_cast<DWFModelScene::DisplayModeKind>(9));
             r.setDisplayMode(DWFModelScene::Shaded);
             r.setTransparency(false);
         },
         "<ModelScene><InstanceAttributes id=\"A\"/><InstanceAttributes id=\"B\"><AttributeLock/>"
         "</InstanceAttributes><DisplayMode mode=\"ShadedWithEdges\"/><DisplayMode mode=\"Shaded\"/>"
         "<InstanceAttributes id=\"B\"><InstanceTransparency state=\"off\"/></InstanceAttributes></ModelScene>"},
        {"an instance opened while one is suspended is not reopened twice",
         [](DWFContentPresentationModelViewNode& r) {
             r.setCurrentInstanceID(DWFString("A"));
             r.setDisplayMode(DWFModelScene::Edges);
             r.setCurrentInstanceID(DWFString("B"));
             r.setVisibility(true);
             r.close();
         },
         "<ModelScene><InstanceAttributes id=\"A\"/><DisplayMode mode=\"Edges\"/><InstanceAttributes id=\"B\">"
         "<InstanceVisibility state=\"on\"/></InstanceAttributes></ModelScene>"},
    };
    for (const Case& rCase : oCases) {
        DWFContentPresentationModelViewNode oNode(DWFString(), DWFString("n"));
        rCase.fRecord(oNode);
        EXPECT_EQ(rCase.zScene, scene(oNode)) << rCase.zName;
        // Writing a second time gives the same text, so writing does not consume the queued
        // changes.
        EXPECT_EQ(rCase.zScene, scene(oNode)) << rCase.zName << " (second write)";
        expectWellFormed(writeNode(oNode, kPresentation));
    }
}

TEST(ModelScene, ChangesAddedAfterAWriteFollowInOrderAndAHandlerIsQueuedOnce) {
    DWFContentPresentationModelViewNode oNode(DWFString(), DWFString("n"));
    oNode.setCurrentInstanceID(DWFString("A"));
    TK_Visibility* pVisibility = oNode.getVisibilityHandler();
    // A visibility handler with nothing set is written with mask 0 and value 0.
    pVisibility->serialize(0);
    const std::string zFirst = scene(oNode);
    EXPECT_EQ("<ModelScene><InstanceAttributes id=\"A\"><Visibility mask=\"0\" value=\"0\"/></InstanceAttributes>"
              "</ModelScene>",
              zFirst);
    // Handed over again: still queued once.
    pVisibility->serialize(0);
    // Changes made after a write are appended after those already written.
    oNode.setTransparency(true);
    oNode.setDisplayMode(DWFModelScene::Edges);
    EXPECT_EQ("<ModelScene><InstanceAttributes id=\"A\"><Visibility mask=\"0\" value=\"0\"/>"
              "<InstanceTransparency state=\"on\"/></InstanceAttributes><DisplayMode mode=\"Edges\"/></ModelScene>",
              scene(oNode));
}

TEST(ModelScene, UserAttributes) {
    DWFContentPresentationModelViewNode oNode(DWFString(), DWFString("n"));
    oNode.addNamespace(DWFString("x"), DWFString("urn:x"));
    // A prefix that is already defined is refused, even with a different URI.
    EXPECT_DWF_THROW(oNode.addNamespace(DWFString("x"), DWFString("urn:y")), DWFUnexpectedException,
                     "This namespace has already been defined.");
    oNode.setCurrentInstanceID(DWFString("A"));
    TK_Matrix* pMatrix = oNode.getModellingMatrixHandler();
    DWFModelSceneChangeHandler* pChange = dynamic_cast<DWFModelSceneChangeHandler*>(pMatrix);
    // The arguments are (name, value, namespace), and each row leaves one of the three empty.
    const std::vector<std::vector<const char*>> oRefused = {{"", "v", "x"}, {"n", "", "x"}, {"n", "v", ""}};
    for (const std::vector<const char*>& rRow : oRefused) {
        EXPECT_DWF_THROW(pChange->addUserAttribute(DWFString(rRow[0]), DWFString(rRow[1]), DWFString(rRow[2])),
                         DWFInvalidArgumentException,
                         "The namespace, attribute and value must all be non null strings");
    }
    pChange->addUserAttribute(DWFString("k"), DWFString("1"), DWFString("x"));
    // The copy carries no user attributes, so its iterator is invalid at once.
    std::unique_ptr<DWFModelSceneChangeHandler> pCopy(pChange->copy());
    std::unique_ptr<DWFModelSceneChangeHandler::tUserAttributeIterator> pNone(pCopy->getUserAttributes());
    EXPECT_FALSE(pNone->valid());
    // No elements were set on this matrix, so all 16 are written as 0.
    pMatrix->serialize(0);
    oNode.setVisibility(false);
    // An options change carries its user attributes beside its elements; no way to reach it
    // through the recording operations, so one is made and handed over directly.
    DWFModelScene::_W3DInstanceOptions* pOptions = new DWFModelScene::_W3DInstanceOptions();
    pOptions->nGeometricVariation = 2;
    pOptions->addUserAttribute(DWFString("k"), DWFString("2"), DWFString("x:"));
    pOptions->SetObserver(&oNode);
    // Handing the change to the node queues it under A after the visibility change. A namespace
    // written as "x:" still comes out as the x prefix.
    pOptions->serialize(0);
    const std::string zNode = writeNode(oNode, kPresentation);
    EXPECT_NE(std::string::npos,
              zNode.find("<ModellingMatrix elements=\"0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\"><UserAttributes x:k=\"1\"/>"
                         "</ModellingMatrix>"));
    EXPECT_NE(std::string::npos, zNode.find("<GeometricVariation index=\"2\"/><UserAttributes x:k=\"2\"/>"));
    expectWellFormed(zNode);
}

TEST(ModelScene, InsertingAndReplayingChanges) {
    DWFContentPresentationModelViewNode oSource(DWFString(), DWFString("s"));
    oSource.setResetFlags(5);
    oSource.setCurrentInstanceID(DWFString("B"));
    TK_Color* pColor = oSource.getColorHandler();
    pColor->SetGeometryMask(1);
    pColor->serialize(0);
    oSource.close();

    DWFContentPresentationModelViewNode oTarget(DWFString(), DWFString("t"));
    oTarget.setResetFlags(2);
    oTarget.setCurrentInstanceID(DWFString("A"));
    // The source's changes are inserted after the target's own, with A still open.
    oTarget.insertSceneChanges(oSource);
    // The target's 2 and the source's 5 combine to 7.
    EXPECT_EQ(7u, oTarget.getResetFlags());
    // A is closed before the source's B is written.
    EXPECT_EQ("<ModelScene><InstanceAttributes id=\"A\"/><InstanceAttributes id=\"B\"><Color mask=\"1\"><Channels/>"
              "</Color></InstanceAttributes></ModelScene>",
              scene(oTarget));
    // The open flag ended false: a change for an instance is refused.
    EXPECT_THROW(oTarget.setVisibility(true), DWFIllegalStateException);

    // Replaying into a fresh node opens and closes its own instances and copies the colour.
    oSource.setCamera(camera(0));
    DWFContentPresentationModelViewNode oReplay(DWFString(), DWFString("r"));
    // Replays the source's changes, including the camera added after its close, into a fresh node.
    // The replay must then write the same scene as the source.
    oSource.getModelSceneChanges(oReplay);
    const std::string zSource = scene(oSource);
    EXPECT_EQ(zSource, scene(oReplay));

    // Reset flags: 0 writes nothing; parsed with a clamp, no digits give 0.
    struct Row {
        const char* zText;
        unsigned int nFlags;
    };
    // "12" gives 12, no digits give 0, "-1" gives 0xFFFFFFFF, and a value too large is clamped to
    // 0x7FFFFFFF.
    for (const Row& rRow : std::vector<Row>{{"12", 12u}, {"abc", 0u}, {"-1", 0xFFFFFFFFu}, {"99999999999", 0x7FFFFFFFu}}) {
        DWFContentPresentationModelViewNode oParsed;
        // resetFlags appears twice in the list. Every expected value comes from the first
        // occurrence; the later "3" never shows.
        oParsed.parseAttributeList(Attributes({"id", "p", "resetFlags", rRow.zText, "resetFlags", "3"}));
        EXPECT_EQ(rRow.nFlags, oParsed.getResetFlags()) << rRow.zText;
    }
    DWFContentPresentationModelViewNode oPlain(DWFString(), DWFString("plain"));
    // Reset flags of 0 are not written, and a node with no changes writes an empty scene element.
    EXPECT_EQ("<ModelViewNode id=\"plain\"><ModelScene/></ModelViewNode>", writeNode(oPlain, kPresentation));
    // Without the presentation form the node is a reference node and writes no scene.
    EXPECT_EQ("", writeNode(oPlain, 0));
}

TEST(ModelScene, BuildersRefuseWhatTheyDoNotHand) {
    DWFContentPresentationModelViewNode oNode;
    EXPECT_DWF_THROW(oNode.getCameraHandler(), DWFNotImplementedException, "Handler not available in this builder");
    EXPECT_DWF_THROW(oNode.getShellHandler(true, false), DWFNotImplementedException,
                     "Handler not available in this builder");
    EXPECT_DWF_THROW(oNode.getTextureHandler(), DWFNotImplementedException, "Handler not available in this builder");
    EXPECT_DWF_THROW(oNode.openLocalLightAttributes(), DWFNotImplementedException,
                     "Handler not available in this builder");
    // An empty subclass, so the segment builder can be made and its refusal checked.
    struct Segments : DWFSegmentHandlerBuilder {};
    Segments oSegments;
    EXPECT_DWF_THROW(oSegments.getStyleSegmentHandler(), DWFNotImplementedException,
                     "Handler not available in this builder");

    // Pseudo changes never reach a stream.
    DWFModelScene::_W3DDisplayMode oMode(DWFModelScene::Edges);
    // Write and Read both throw, so these handlers cannot be turned into a stream or built from
    // one.
    BStreamFileToolkit oToolkit;
    EXPECT_DWF_THROW(oMode.Write(oToolkit), DWFUnexpectedException, "This handler cannot be serialized from the scene graph");
    EXPECT_DWF_THROW(oMode.Read(oToolkit), DWFUnexpectedException,
                     "This handler cannot be materialized into the scene graph");
}
