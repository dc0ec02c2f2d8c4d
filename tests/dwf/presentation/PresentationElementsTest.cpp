// Property references, presentations, views and nodes: their checks, their attribute
// parsing and the elements they write.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PresentationTestSupport.h"
#include "dwf/package/Resource.h"
#include "dwf/package/Section.h"
#include "dwf/presentation/ContentPresentation.h"
#include "dwf/presentation/ContentPresentationModelViewNode.h"
#include "dwf/presentation/ContentPresentationNode.h"
#include "dwf/presentation/ContentPresentationReferenceNode.h"
#include "dwf/presentation/ContentPresentationView.h"
#include "dwf/presentation/PropertyReference.h"
#include "support/TestSupport.h"

using namespace Parvane;
using namespace Ostrel;
using presentationtest::Attributes;
using presentationtest::utf8;
using presentationtest::write;

namespace {
// The form flag that makes write produce the presentation document's own elements; every
// written-text check below uses it.
const unsigned int kPresentation = DWFXMLSerializable::ePresentation;
}

// Each case lists attribute name/value pairs in order; a case either expects the exact exception
// text or the element written back after parsing.
TEST(PropertyReference, AttributeParsing) {
    struct Case {
        std::vector<const char*> oAttributes;
        std::string zError;  // empty: parses
        // Only checked when zError is empty, so error cases leave it blank.
        std::string zWritten;
    };
    // The cases show that when both ids appear the set id wins, but a set id given as empty still
    // throws even beside a valid schema id.
    const std::vector<Case> oCases = {
        {{}, "A non-null property name must be provided", ""},
        {{"id", "r1", "name", "Mass", "category", "Physical", "label", "Mass"}, "",
         "<PropertyReference id=\"r1\" name=\"Mass\" category=\"Physical\" label=\"Mass\"/>"},
        // Both ids: the set id is kept and no schema id is written.
        {{"id", "r2", "schemaId", "S", "setId", "T", "name", "n"}, "",
         "<PropertyReference id=\"r2\" setId=\"T\" name=\"n\"/>"},
        {{"id", "r3", "schemaId", "S", "name", "n"}, "", "<PropertyReference id=\"r3\" schemaId=\"S\" name=\"n\"/>"},
        // A present but empty set id fails even with a schema id.
        {{"setId", "", "schemaId", "S", "name", "n"}, "A non-null property set id must be provided", ""},
        {{"schemaId", "", "name", "n"}, "A non-null property schema id must be provided", ""},
        // First occurrence counts; names are exact.
        {{"id", "r4", "name", "first", "name", "second", "Category", "ignored"}, "",
         "<PropertyReference id=\"r4\" name=\"first\"/>"},
    };
    for (const Case& rCase : oCases) {
        std::vector<const char*> oList(rCase.oAttributes);
        // parseAttributeList reads alternating names and values up to a null entry, so the list is
        // terminated here rather than in each case.
        oList.push_back(nullptr);
        DWFPropertyReference oReference;
        // Failing cases stop at the throw: nothing is written for a reference whose parse failed.
        if (!rCase.zError.empty()) {
            EXPECT_DWF_THROW(oReference.parseAttributeList(oList.data()), DWFInvalidArgumentException, rCase.zError);
            continue;
        }
        oReference.parseAttributeList(oList.data());
        EXPECT_EQ(rCase.zWritten, write(oReference, kPresentation));
    }
    // A fresh reference, since a null list must be rejected on its own and not after an earlier
    // parse.
    DWFPropertyReference oReference;
    EXPECT_DWF_THROW(oReference.parseAttributeList(nullptr), DWFInvalidArgumentException, "No attributes provided");
}

// Each setter replaces both ids, and a setter that throws leaves the earlier name and ids as they
// were.
TEST(PropertyReference, SettersKeepOneIdAndAGeneratedIdIsKept) {
    DWFPropertyReference oReference;
    oReference.setReferenceWithSetID(DWFString("S"), DWFString("n"), DWFString("c"), DWFString("l"));
    // Setting by name alone clears the set id given a line earlier, so neither id remains.
    oReference.setReference(DWFString("m"), DWFString());
    EXPECT_TRUE(oReference.getSetID().empty());
    // The empty name is rejected, so the schema id X is not stored and the name stays m.
    EXPECT_DWF_THROW(oReference.setReferenceWithSchemaID(DWFString("X"), DWFString(), DWFString()),
                     DWFInvalidArgumentException, "A non-null property name must be provided");
    EXPECT_EQ(std::string("m"), utf8(oReference.getName()));
    EXPECT_TRUE(oReference.getSchemaID().empty());

    // Form 0 writes nothing, and that write must not be the one that assigns the id.
    EXPECT_EQ("", write(oReference, 0));
    // The first presentation write gives the reference a generated 22-character id; the repeat
    // proves it is stored, not drawn again.
    const std::string zFirst = write(oReference, kPresentation);
    EXPECT_EQ(22u, oReference.getID().chars());
    EXPECT_EQ(zFirst, write(oReference, kPresentation));
}

// The flag's default follows which id is given: a set id alone reads true, a schema id alone
// false, and with neither the flag stays false even when given as true.
TEST(PresentationView, AttributeParsing) {
    struct Case {
        std::vector<const char*> oAttributes;
        std::string zSetID, zSchemaID;
        bool bUseDefault, bHidden;
        std::string zLabel;
    };
    // Unlike the property reference, a view given both ids keeps the schema id and drops the set
    // id; hidden is true only for the exact text true, and the first label wins.
    const std::vector<Case> oCases = {
        {{"id", "v", "setId", "S"}, "S", "", true, false, ""},
        {{"id", "v", "schemaId", "C"}, "", "C", false, false, ""},
        {{"id", "v", "setId", "S", "useDefaultPropertyIfMissing", "false"}, "S", "", false, false, ""},
        {{"id", "v", "setId", "S", "schemaId", "C", "useDefaultPropertyIfMissing", "true"}, "", "C", true, false, ""},
        {{"id", "v", "useDefaultPropertyIfMissing", "true"}, "", "", false, false, ""},
        {{"id", "v", "hidden", "true", "label", "first", "label", "second"}, "", "", false, true, "first"},
        {{"id", "v", "hidden", "TRUE"}, "", "", false, false, ""},
        {{"id", "v", "hidden", "1"}, "", "", false, false, ""},
    };
    for (const Case& rCase : oCases) {
        std::vector<const char*> oList(rCase.oAttributes);
        oList.push_back(nullptr);
        DWFContentPresentationView oView;
        oView.parseAttributeList(oList.data());
        EXPECT_EQ(rCase.zSetID, utf8(oView.getPropertySetID()));
        EXPECT_EQ(rCase.zSchemaID, utf8(oView.getPropertySchemaID()));
        EXPECT_EQ(rCase.bUseDefault, oView.getUseDefaultPropertyIfMissing());
        EXPECT_EQ(rCase.bHidden, oView.getHidden());
        EXPECT_EQ(rCase.zLabel, utf8(oView.getLabel()));
    }
    // Built with an id so a failed parse can be shown to leave it untouched.
    DWFContentPresentationView oView(DWFString(), DWFString("old"));
    EXPECT_DWF_THROW(oView.parseAttributeList(Attributes({"id", ""})), DWFInvalidArgumentException,
                     "A null id cannot be assigned to a content presentation view");
    EXPECT_EQ(std::string("old"), utf8(oView.getID()));
    EXPECT_DWF_THROW(oView.parseAttributeList(nullptr), DWFInvalidArgumentException, "No attributes provided");
}

// Empty ids are rejected by setters, and the view writes its flag attribute only once a set or
// schema id exists.
TEST(PresentationView, ChecksAndWrittenForms) {
    DWFContentPresentation oPresentation(DWFString("Navigation"), DWFString("P1"));
    EXPECT_EQ(std::string("Navigation"), utf8(oPresentation.getLabel()));
    // The rejected id leaves P1 in place, as the next check confirms.
    EXPECT_DWF_THROW(oPresentation.setID(DWFString()), DWFInvalidArgumentException,
                     "A null id cannot be assigned to a content presentation");
    EXPECT_EQ(std::string("P1"), utf8(oPresentation.getID()));

    DWFContentPresentationView* pView = new DWFContentPresentationView(DWFString("Model"), DWFString("V1"));
    EXPECT_DWF_THROW(pView->setPropertySetID(DWFString()), DWFInvalidArgumentException, "Property Set ID cannot be NULL");
    EXPECT_DWF_THROW(pView->setPropertySchemaID(DWFString()), DWFInvalidArgumentException,
                     "Property Schema ID cannot be NULL");
    oPresentation.addView(pView);
    // A view without children: only its attributes; no flag attribute without a set or schema.
    EXPECT_EQ("<Presentation id=\"P1\" label=\"Navigation\"><Views><View id=\"V1\" label=\"Model\"/></Views></Presentation>",
              write(oPresentation, kPresentation));
    // Passing false as the second argument is what makes useDefaultPropertyIfMissing come out as
    // false in the element below.
    pView->setPropertySchemaID(DWFString("Sch"), false);
    pView->setHidden(true);
    EXPECT_EQ("<View id=\"V1\" label=\"Model\" schemaId=\"Sch\" useDefaultPropertyIfMissing=\"false\" hidden=\"true\"/>",
              write(*pView, kPresentation));
    // Other forms write nothing of their own.
    EXPECT_EQ("", write(oPresentation, 0));
    // The descriptor form, like form 0, writes nothing for a presentation.
    EXPECT_EQ("", write(oPresentation, DWFXMLSerializable::eDescriptor));

    // Fresh ids are 22 characters and kept.
    DWFContentPresentation oUnnamed;
    // A view with no id gets one as well, or the written text could not repeat.
    oUnnamed.addView(new DWFContentPresentationView());
    // This first write generates the presentation id that the second write must reproduce.
    const std::string zFirst = write(oUnnamed, kPresentation);
    EXPECT_EQ(22u, oUnnamed.getID().chars());
    EXPECT_EQ(zFirst, write(oUnnamed, kPresentation));
}

// The id appears twice and the first, n1, is kept; exclusivity set to yes reads as false, and the
// element ref stays text with no element object behind it.
TEST(PresentationNode, AttributeParsing) {
    DWFContentPresentationReferenceNode oNode;
    oNode.parseAttributeList(Attributes({"id", "n1", "label", "Part", "exclusivity", "yes", "hidden", "true",
                                         "defaultIconURI", "d", "activeIconURI", "a", "expandedIconURI", "e",
                                         "contentElementRefs", "E1", "resourceURI", "r", "uri", "u", "id", "n2"}));
    EXPECT_EQ(std::string("n1"), utf8(oNode.getID()));
    EXPECT_FALSE(oNode.getExclusivity());
    EXPECT_TRUE(oNode.getHidden());
    EXPECT_EQ(std::string("E1"), utf8(oNode.getContentElementRefs()));
    EXPECT_EQ(nullptr, oNode.getContentElement());
    // Attributes come out in a fixed order that differs from the parsed order: element refs,
    // resource and uri first, then id and label, then hidden and the icons; a false exclusivity is
    // not written.
    EXPECT_EQ("<ReferenceNode contentElementRefs=\"E1\" resourceURI=\"r\" uri=\"u\" id=\"n1\" label=\"Part\" "
              "hidden=\"true\" defaultIconURI=\"d\" activeIconURI=\"a\" expandedIconURI=\"e\"/>",
              write(oNode, kPresentation));
    EXPECT_DWF_THROW(oNode.parseAttributeList(Attributes({"id", ""})), DWFInvalidArgumentException,
                     "A null id cannot be assigned to a content presentation node");
    EXPECT_DWF_THROW(oNode.parseAttributeList(nullptr), DWFInvalidArgumentException, "No attributes provided");
}

// An icon URI is built from the resource's object id, prefixed by the section name when a section
// is given, and text set afterwards replaces it.
TEST(PresentationNode, IconAndResourceURIs) {
    DWFSource oSource;
    DWFSection oSection(DWFString("com.velmora.dwf.eModel"), DWFString("Model"), DWFString("s"), 1.0, 1.0, oSource);
    DWFResource oIcon(DWFString("icon"), DWFString("icon"), DWFString("image/png"));
    DWFResource oNamedIcon(DWFString("icon"), DWFString("icon"), DWFString("image/png"));
    oNamedIcon.setObjectID(DWFString("IconId"));

    // The constructor takes the label first and the id second, so the element reads id N and label
    // n.
    DWFContentPresentationNode oNode(DWFString("n"), DWFString("N"));
    oNode.setDefaultIconResource(&oIcon);
    oNode.setActiveIconResource(&oNamedIcon, &oSection);
    oNode.setExpandedIconResource(&oNamedIcon);
    // Set after the expanded icon resource, this text is what expandedIconURI writes.
    oNode.setExpandedIconURI(DWFString("given"));
    // Writing assigns oIcon a 22-character object id and gives the section a name, which the
    // asserts then read back to build the expected text.
    const std::string zWritten = write(oNode, kPresentation);
    ASSERT_EQ(22u, oIcon.objectID().chars());
    ASSERT_FALSE(oSection.name().empty());
    EXPECT_EQ("<Node id=\"N\" label=\"n\" defaultIconURI=\"resource=" + utf8(oIcon.objectID()) +
                  "\" activeIconURI=\"section=" + utf8(oSection.name()) +
                  "&amp;resource=IconId\" expandedIconURI=\"given\"/>",
              zWritten);
    // The section named itself after its type.
    EXPECT_EQ(0u, utf8(oSection.name()).find("com.velmora.dwf.eModel_"));
    // Built once, then repeated.
    EXPECT_EQ(zWritten, write(oNode, kPresentation));

    // setResource empties the text; setResourceURI forgets the resource but keeps the section.
    DWFContentPresentationReferenceNode oReference(DWFString(), DWFString("R"));
    // Text set before a resource is emptied when the resource is set.
    oReference.setResourceURI(DWFString("old"));
    oReference.setResource(&oNamedIcon, &oSection);
    EXPECT_TRUE(oReference.getResourceURI().empty());
    EXPECT_EQ("<ReferenceNode resourceURI=\"section=" + utf8(oSection.name()) + "&amp;resource=IconId\" id=\"R\"/>",
              write(oReference, kPresentation));
    oReference.setResourceURI(DWFString());
    // No section is passed, yet the written URI still names the section kept from the earlier
    // setResource.
    oReference.setResource(&oNamedIcon);
    EXPECT_EQ("<ReferenceNode resourceURI=\"section=" + utf8(oSection.name()) + "&amp;resource=IconId\" id=\"R\"/>",
              write(oReference, kPresentation));
}

// URIs can be keyed by a reference object or by a reference id; a lookup by another object with
// the same id finds the id-keyed entry.
TEST(PresentationNode, PropertyReferenceURIs) {
    DWFPropertyReference oByObject;
    oByObject.setReference(DWFString("n"), DWFString());
    DWFPropertyReference oByID(DWFString("B"));
    DWFPropertyReference oUnknown(DWFString("Z"));

    DWFContentPresentationReferenceNode oNode(DWFString(), DWFString("N"));
    // An empty URI is rejected before any entry is stored.
    EXPECT_DWF_THROW(oNode.setPropertyReferenceURI(DWFString("X"), DWFString()), DWFInvalidArgumentException,
                     "URI cannot be a null string");
    oNode.setPropertyReferenceURI(&oByObject, DWFString("first"));
    // Setting the same object again replaces first with object rather than adding a second entry.
    oNode.setPropertyReferenceURI(&oByObject, DWFString("object"));
    oNode.setPropertyReferenceURI(DWFString("C"), DWFString("c"));
    oNode.setPropertyReferenceURI(DWFString("B"), DWFString("b"));
    // oByID is a different object, found through its id B, which matches the string key set above.
    EXPECT_EQ(std::string("b"), utf8(oNode.getPropertyReferenceURI(&oByID)));
    EXPECT_EQ(std::string("object"), utf8(oNode.getPropertyReferenceURI(&oByObject)));
    EXPECT_TRUE(oNode.getPropertyReferenceURI(&oUnknown).empty());

    // Writing gives oByObject its generated id; the object-keyed entry comes first, then B before
    // C even though C was set first.
    const std::string zWritten = write(oNode, kPresentation);
    ASSERT_EQ(22u, oByObject.getID().chars());
    EXPECT_EQ("<ReferenceNode id=\"N\"><PropertyReferenceURIs><PropertyReferenceURI propertyReferenceID=\"" +
                  utf8(oByObject.getID()) +
                  "\" uri=\"object\"/><PropertyReferenceURI propertyReferenceID=\"B\" uri=\"b\"/>"
                  "<PropertyReferenceURI propertyReferenceID=\"C\" uri=\"c\"/></PropertyReferenceURIs></ReferenceNode>",
              zWritten);
    // The element-open form writes only attributes and children, never the URI list.
    EXPECT_EQ("<X id=\"N\"/>", packagetest::serialize([&](DWFXMLSerializer& rSerializer) {
                  rSerializer.startElement(DWFString("X"));
                  oNode.serializeXML(rSerializer, kPresentation | DWFXMLSerializable::eElementOpen);
                  rSerializer.endElement();
              }));
    // Form 0 writes neither the node nor its URI list.
    EXPECT_EQ("", write(oNode, 0));
}

namespace {

// Builds a view holding one chain of 8,192 nodes, writes it in every form and deletes it.
void writeAndFreeDeepTree() {
    // 8192 levels; since 8191 leaves remainder 1 modulo 3, the innermost node is a reference node.
    const int kDepth = 8192;
    // A lone model view node shows what that kind writes after its children, so the expected text
    // need not be written out by hand.
    DWFContentPresentationModelViewNode oSample(DWFString(), DWFString("m"));
    oSample.setCurrentInstanceID(DWFString("i"));
    oSample.setVisibility(false);
    const std::string zSample = write(static_cast<DWFContentPresentationNode&>(oSample), kPresentation);
    // Everything after the sample's first closing bracket is its ModelScene part and end tag,
    // reused as each model view node's tail.
    const std::string zSceneAndEnd = zSample.substr(zSample.find('>') + 1);
    ASSERT_NE(std::string::npos, zSceneAndEnd.find("<ModelScene>"));

    // Only the view is held; the whole chain hangs below its single root.
    std::unique_ptr<DWFContentPresentationView> pView(new DWFContentPresentationView(DWFString("v")));
    DWFContentPresentationNode* pParent = nullptr;
    std::string zOpen, zClose;
    std::vector<std::string> oCloses;
    // Kinds cycle by index: n0 is a plain node, r1 a reference node, m2 a model view node, n3
    // plain again, and so on.
    for (int i = 0; i < kDepth; ++i) {
        const std::string zId = std::to_string(i);
        DWFContentPresentationNode* pNode = nullptr;
        std::string zHead, zTail;
        switch (i % 3) {
            case 0:
                pNode = new DWFContentPresentationNode(DWFString(), DWFString(("n" + zId).c_str()));
                zHead = "<Node id=\"n" + zId + "\"";
                zTail = "</Node>";
                break;
            case 1: {
                DWFContentPresentationReferenceNode* pReference =
                    new DWFContentPresentationReferenceNode(DWFString(), DWFString(("r" + zId).c_str()));
                // One URI gives each reference node a part written after its child list.
                pReference->setPropertyReferenceURI(DWFString("P"), DWFString("u"));
                pNode = pReference;
                zHead = "<ReferenceNode id=\"r" + zId + "\"";
                zTail = "<PropertyReferenceURIs><PropertyReferenceURI propertyReferenceID=\"P\" uri=\"u\"/>"
                        "</PropertyReferenceURIs></ReferenceNode>";
                break;
            }
            default: {
                DWFContentPresentationModelViewNode* pScene =
                    new DWFContentPresentationModelViewNode(DWFString(), DWFString(("m" + zId).c_str()));
                pScene->setCurrentInstanceID(DWFString("i"));
                pScene->setVisibility(false);
                pNode = pScene;
                zHead = "<ModelViewNode id=\"m" + zId + "\"";
                zTail = zSceneAndEnd;
                break;
            }
        }
        // The first node becomes the view's root and each later node the only child of the one
        // before.
        if (pParent == nullptr) {
            pView->addNode(pNode);
        } else {
            pParent->addChild(pNode);
        }
        pParent = pNode;
        // Every node but the last opens a child list, and its closing text is stacked to be
        // emitted in reverse.
        if (i + 1 < kDepth) {
            zOpen += zHead + "><Nodes>";
            oCloses.push_back("</Nodes>" + zTail);
        } else {
            // The innermost node has no child list: a plain node closes itself.
            zOpen += (i % 3 == 0) ? zHead + "/>" : zHead + ">" + zTail;
        }
    }
    // Closings are appended innermost first, the reverse of the order they were pushed.
    for (std::size_t i = oCloses.size(); i-- > 0;) zClose += oCloses[i];

    // The iterator is released through unique_ptr; its first entry is the n0 root.
    std::unique_ptr<DWFContentPresentationNode::tNodeIterator> pRoots(pView->getNodes());
    DWFContentPresentationNode* pRoot = pRoots->get();
    // The whole chain must come out as one string, matching exactly what each node writes in a
    // shallow tree.
    EXPECT_EQ(zOpen + zClose, write(*pRoot, kPresentation));
    // The other forms walk the tree as well, writing nothing of a node.
    EXPECT_EQ("", write(*pRoot, DWFXMLSerializable::eDescriptor));
    // Destroying the view here keeps its teardown inside the small-stack run rather than after it.
    pView.reset();
}

}  // namespace

TEST(PresentationNode, TreesDeeperThanTheCallStackAreWrittenAndFreed) {
    // Far deeper than any reader accepts, on a thread whose small stack nested calls per
    // level (in writing or in deleting) would overflow in any build. Every kind of node takes
    // its turn, each with the parts it writes after its children, and each written form must
    // come out exactly as a shallow tree writes it.
    testsupport::runOnStack(testsupport::kSmallStack, [] { writeAndFreeDeepTree(); });
}
