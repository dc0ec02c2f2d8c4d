/*
 * Tests the XML a content model writes for different flag values and the attribute lists that
 * instances and content manifest entries read back. Each test builds a model through a content
 * manager, writes it with the `written` helper and compares the exact text. Most results are also
 * passed through `expectWellFormed`, together with the complaints the checker is expected to
 * raise. Instance output is parsed again with `StartTags::parse` so that values can be compared
 * after a round trip. `MemoryPackage` serves package parts from a map, so a content can be read
 * without an archive.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "PackageTestSupport.h"
#include "dwf/package/Content.h"
#include "dwf/package/ContentManager.h"
#include "dwf/package/reader/PackageReader.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"

using namespace Ostrel;
using namespace Parvane;
using packagetest::serialize;
using packagetest::utf8;

namespace {

DWFString S(const char* z) { return DWFString(z); }

const char* const kRoot =
    R"(<dwf:Content xmlns:dwf="DWF-Content:1.0" )"
    R"(xmlns:schemaLocation="DWF-Content:1.0 https://schemas.kestrin.invalid/global/dwf/content.xsd")";
// Expected complaint for every document, because the root declares `schemaLocation` as a namespace
// whose value holds a space and so is not a single URI.
const char* const kSchemaMessage = "xmlns:schemaLocation: 'DWF-Content:1.0 https://schemas.kestrin.invalid/global/dwf/content.xsd' is not a valid URI";

// Writes the content with its own ID provider and the given flags, and returns the text the
// serializer produced.
std::string written(DWFContent& rContent, unsigned int nFlags) {
    return serialize(rContent.getIDProvider(), [&](DWFXMLSerializer& s) { rContent.serializeXML(s, nFlags); });
}

// A package with members held in memory.
class MemoryPackage : public DWFPackageReader {
public:
    // Part names mapped to their bytes, and keyed by the UTF-8 form of the href that `extract`
    // receives.
    std::map<std::string, std::string> oMembers;
    // Throws `DWFDoesNotExistException` for an unknown href, so tests can add a part just before a
    // content reads it.
    DWFInputStream* extract(const DWFString& zHRef, bool) override {
        std::map<std::string, std::string>::iterator i = oMembers.find(utf8(zHRef));
        if (i == oMembers.end()) {
            OSTREL_THROW(DWFDoesNotExistException, u"Requested archive not found in DWF package", "MemoryPackage::extract");
        }
        return new DWFBufferInputStream(i->second.data(), i->second.size(), false);
    }
    // Reports no password by clearing the argument and returning a length of 0.
    std::size_t getPackagePassword(DWFString& rPassword) override {
        rPassword = DWFString();
        return 0;
    }
};

}  // namespace

TEST(ContentXML, AnEmptyDocumentIsOneRootWithItsDeclarations) {
    DWFContentManager oManager;
    DWFContent* c = oManager.getContent();
    // Writing with 0x1000 gives the whole document, which for an empty model is a self-closed root
    // that carries the declarations and version.
    const std::string zEmpty = written(*c, 0x1000);
    EXPECT_EQ(std::string(kRoot) + R"( version="1.0"/>)", zEmpty);
    packagetest::expectWellFormed(zEmpty, {kSchemaMessage});

    // A section flag chooses the root's prefix only; the lists keep "dwf:".
    c->addClass(nullptr, S("C1"));
    EXPECT_EQ(R"(<eModel:Content xmlns:dwf="DWF-Content:1.0" )"
              R"(xmlns:schemaLocation="DWF-Content:1.0 https://schemas.kestrin.invalid/global/dwf/content.xsd" )"
              R"(version="1.0"><dwf:Classes><eModel:Class id="C1"/></dwf:Classes></eModel:Content>)",
              written(*c, 0x1002));
    // With 0x1002 the `eModel` prefix is used but never declared, so the checker must also report
    // it on `Content` and `Class`.
    packagetest::expectWellFormed(written(*c, 0x1002), {kSchemaMessage, "Namespace prefix eModel on Content is not defined",
                                                        "Namespace prefix eModel on Class is not defined"});

    // Only the manifest reference when both forms are asked for; nothing for none of the forms.
    EXPECT_EQ("<dwf:Content href=\"" + utf8(c->getID()) + ".content.xml\" contentId=\"" + utf8(c->getID()) +
                  "\" mime=\"text/xml\"/>",
              written(*c, 0x1100));
    // As these cases show, 0x0400 on its own produces no text at all.
    EXPECT_EQ("", written(*c, 0x0400));
}

TEST(ContentXML, ASmallDocumentInFull) {
    packagetest::CommaLocale oComma;
    DWFContentManager oManager;
    DWFContent* c = oManager.addContent(S("doc"));
    DWFPropertySet* pShared = c->addSharedPropertySet(S("common"), S("SS1"));
    pShared->addProperty(S("unit"), S("mm"));
    DWFClass* pClass = c->addClass(nullptr, S("C1"));
    DWFFeature* pFeature = c->addFeature(pClass, S("F1"));
    DWFEntity* pEntity = c->addEntity(pClass, nullptr, S("E1"));
    c->addFeatureToEntity(pEntity, pFeature);
    DWFObject* pObject = c->addObject(pEntity, nullptr, S("O1"));
    pObject->addProperty(S("Mass"), S("12.5"), S("Physical"), S(""), S("kg"));
    c->addObject(pEntity, pObject, S("O2"));
    c->referenceSharedPropertySet(pObject, pShared);
    c->addElementToGroup(c->addGroup(S("G1")), pObject);
    c->addNamespace(S("ns1"), S("urn:ns1"));
    // Added after `ns1` but written first, which shows the declarations come out ordered by prefix
    // rather than by when they were added.
    c->addNamespace(S("a"), S("urn:a"));

    const std::string zDocument = written(*c, 0x1000);
    // The sections follow a fixed order. Every id list ends in a space, and the child object O2 is
    // nested inside its parent O1.
    EXPECT_EQ(std::string(R"(<dwf:Content xmlns:dwf="DWF-Content:1.0" )"
                          R"(xmlns:schemaLocation="DWF-Content:1.0 https://schemas.kestrin.invalid/global/dwf/content.xsd" )"
                          R"(xmlns:a="urn:a" xmlns:ns1="urn:ns1" version="1.0">)"
                          R"(<dwf:SharedProperties><dwf:Properties id="SS1" label="common"><dwf:Property name="unit" value="mm"/></dwf:Properties></dwf:SharedProperties>)"
                          R"(<dwf:Classes><dwf:Class id="C1"/></dwf:Classes>)"
                          R"(<dwf:Features><dwf:Feature id="F1" classRefs="C1 "/></dwf:Features>)"
                          R"(<dwf:Entities><dwf:Entity id="E1" classRefs="C1 " featureRefs="F1 "/></dwf:Entities>)"
                          R"(<dwf:Objects><dwf:Object id="O1" refs="SS1 " entityRef="E1">)"
                          R"(<dwf:Property name="Mass" value="12.5" category="Physical" units="kg"/>)"
                          R"(<dwf:Object id="O2" entityRef="E1"/></dwf:Object></dwf:Objects>)"
                          R"(<dwf:Groups><dwf:Group id="G1" contentElementRefs="O1 "/></dwf:Groups>)"
                          R"(</dwf:Content>)"),
              zDocument);
    packagetest::expectWellFormed(zDocument, {kSchemaMessage});
}

TEST(ContentXML, NamespacesTheRootDeclaresCannotBeDeclaredAgain) {
    DWFContentManager oManager;
    DWFContent* c = oManager.getContent();
    c->addNamespace(S("ns1"), S("urn:one"));
    // `ns1` clashes with the namespace added just above, while `dwf` and `schemaLocation` clash
    // with the declarations the root already writes. Each of them must throw with the same
    // message.
    for (const char* zPrefix : {"ns1", "dwf", "schemaLocation"}) {
        try {
            c->addNamespace(S(zPrefix), S("urn:two"));
            ADD_FAILURE() << zPrefix;
        } catch (const DWFUnexpectedException& e) {
            EXPECT_EQ(std::u16string(u"This namespace has already been defined."), std::u16string(e.message()));
        }
    }
    // A prefix that contains a colon is rejected as an argument rather than as a duplicate.
    EXPECT_THROW(c->addNamespace(S("dwf:"), S("urn:x")), DWFInvalidArgumentException);
    packagetest::expectWellFormed(written(*c, 0x1000), {kSchemaMessage});
}

TEST(ContentXML, InstancesOfTheSerializingResource) {
    packagetest::CommaLocale oComma;
    DWFContentManager oManager;
    DWFContent* c = oManager.getContent();
    DWFObject* pObject = c->addObject(c->addEntity(nullptr, S("E")), nullptr, S("O"));
    c->registerResource(S("empty"));
    // The three trailing values are the node, the graphics flags and the geometric variation. As
    // the expected text shows, bit 1 is visibility and bit 2 is transparency, and -1 leaves the
    // variation unwritten.
    DWFInstance* p1 = c->addInstance(S("r"), pObject, 10, 1, -1);
    DWFInstance* p2 = c->addInstance(S("r"), pObject, -20, 0, -1);
    DWFInstance* p3 = c->addInstance(S("r"), pObject, 2147483647, 3, 7);

    // With 0x2000 only the instances of the serializing resource are written. Without a resource,
    // or with an unregistered one, nothing is written.
    EXPECT_EQ("", written(*c, 0x2000)) << "no serializing resource";
    c->setSerializingResourceID(S("unregistered"));
    EXPECT_EQ("", written(*c, 0x2000));
    c->setSerializingResourceID(S("empty"));
    // A registered resource that has no instances still gives an empty `Instances` element.
    EXPECT_EQ("<dwf:Instances/>", written(*c, 0x2000));
    c->setSerializingResourceID(S("r"));
    const std::string zInstances = written(*c, 0x2000);
    EXPECT_EQ("<dwf:Instances>"
              "<dwf:Instance id=\"" + utf8(p1->id()) + "\" renderableRef=\"O\" node=\"10\"/>"
              "<dwf:Instance id=\"" + utf8(p2->id()) + "\" renderableRef=\"O\" node=\"-20\" visible=\"false\"/>"
              "<dwf:Instance id=\"" + utf8(p3->id()) + "\" renderableRef=\"O\" node=\"2147483647\" transparent=\"true\" geometricVariation=\"7\"/>"
              "</dwf:Instances>",
              zInstances);
    packagetest::expectWellFormed(packagetest::wrapFragment(zInstances));

    // Each element reads back into a fresh instance with the same values.
    std::vector<DWFInstance*> oWritten{p1, p2, p3};
    std::size_t n = 0;
    // Parsing covers every start tag, so only `dwf:Instance` elements are compared. The `ASSERT`
    // stops a surplus element before it could index past `oWritten`.
    packagetest::StartTags::parse(zInstances, [&](const std::string& zElement, const char** ppAttributes) {
        if (zElement != "dwf:Instance") return;
        DWFInstance oFresh;
        oFresh.parseAttributeList(ppAttributes);
        ASSERT_LT(n, oWritten.size());
        EXPECT_EQ(oWritten[n]->id(), oFresh.id());
        EXPECT_EQ(oWritten[n]->getNode(), oFresh.getNode());
        EXPECT_EQ(oWritten[n]->getGraphicsFlags(), oFresh.getGraphicsFlags());
        EXPECT_EQ(oWritten[n]->getGeometricVariation(), oFresh.getGeometricVariation());
        ++n;
    });
    EXPECT_EQ(3u, n);
    EXPECT_EQ(std::string::npos, written(*c, 0x1000).find("Instance")) << "instances stay out of the document";
}

namespace {

// The renderableRef of each instance written for the resource, in document order.
std::vector<std::string> writtenRenderables(DWFContent& rContent, const char* zResource) {
    rContent.setSerializingResourceID(S(zResource));
    std::vector<std::string> oRefs;
    packagetest::StartTags::parse(written(rContent, 0x2000), [&](const std::string& zElement, const char** ppAttributes) {
        for (std::size_t i = 0; zElement == "dwf:Instance" && ppAttributes[i] != nullptr; i += 2) {
            if (std::strcmp(ppAttributes[i], "renderableRef") == 0) oRefs.push_back(ppAttributes[i + 1]);
        }
    });
    return oRefs;
}

}  // namespace

TEST(ContentXML, InstancesAreWrittenInTheOrderTheyWereAddedWhateverTheAddresses) {
    DWFContentManager oManager;
    DWFContent* c = oManager.getContent();
    DWFEntity* pEntity = c->addEntity(nullptr, S("E"));
    std::vector<DWFObject*> oObjects;
    for (int i = 0; i < 24; ++i) {
        oObjects.push_back(c->addObject(pEntity, nullptr, S(("O" + std::to_string(i)).c_str())));
    }
    // Against the order of the addresses, and against the order of the ids.
    std::sort(oObjects.begin(), oObjects.end(), std::greater<DWFObject*>());
    std::vector<std::string> oAdded;
    for (DWFObject* pObject : oObjects) {
        c->addInstance(S("r"), pObject, 0);
        oAdded.push_back(utf8(pObject->id()));
    }
    EXPECT_EQ(oAdded, writtenRenderables(*c, "r"));

    std::vector<std::string> oListed;
    std::unique_ptr<DWFIterator<DWFInstance*>> pAll(c->findInstancesByResourceID(S("r")));
    for (; pAll && pAll->valid(); pAll->next()) oListed.push_back(utf8(pAll->get()->getRenderable()->id()));
    EXPECT_EQ(oAdded, oListed);

    // Instances of one renderable stay together, in the order added; a renderable that lost its
    // instances comes after the others when it gets one again. A resource renamed onto another
    // follows with the other's instances.
    DWFObject* pA = c->findObject(S("O1"));
    DWFObject* pB = c->findObject(S("O2"));
    DWFInstance* pFirstA = c->addInstance(S("s"), pA, 1);
    c->addInstance(S("s"), pB, 2);
    c->addInstance(S("s"), pA, 3);
    // Added as O1, O2, O1 but written with both O1 instances together, in the order their
    // renderables first appeared.
    EXPECT_EQ((std::vector<std::string>{"O1", "O1", "O2"}), writtenRenderables(*c, "s"));
    c->removeInstance(pFirstA);
    std::unique_ptr<DWFIterator<DWFInstance*>> pLeft(c->findInstances(pA, S("s")));
    // After `pFirstA` is removed, the only instance of `pA` under `s` left is the one with node 3.
    // Removing it leaves `pA` with no instances.
    c->removeInstance(pLeft->get());
    c->addInstance(S("s"), pA, 4);
    EXPECT_EQ((std::vector<std::string>{"O2", "O1"}), writtenRenderables(*c, "s"));
    c->addInstance(S("t"), pB, 5);
    c->renameResource(S("s"), S("t"));
    // `t` already held the instance of `pB` with node 5. The instances of `s` are appended after
    // it, and grouping then gives O2, O2, O1.
    EXPECT_EQ((std::vector<std::string>{"O2", "O2", "O1"}), writtenRenderables(*c, "t"));
}

TEST(ContentXML, InstanceAttributesAreReadExactly) {
    struct Row {
        std::vector<const char*> oList;
        const char* zId;
        int nNode;
        unsigned int nFlags;
        int nVariation;
    } const kRows[] = {
        {{}, "", 0, 1, -1},
        {{"id", "a", "id", "b", "node", "12abc"}, "a", 12, 1, -1},
        {{"visible", "True"}, "", 0, 0, -1},
        {{"visible", "false", "transparent", "true"}, "", 0, 2, -1},
        {{"transparent", "1", "visible", "true"}, "", 0, 1, -1},
        {{"node", "  -7", "geometricVariation", "x"}, "", -7, 1, 0},
        {{"node", "99999999999999999999", "geometricVariation", "-99999999999"}, "", 2147483647, 1, -2147483647 - 1},
        {{"dwf:node", "5", "renderableRef", "R"}, "", 0, 1, -1},
    };
    for (const Row& r : kRows) {
        std::vector<const char*> oList(r.oList);
        oList.push_back(nullptr);
        DWFInstance oInstance;
        oInstance.parseAttributeList(oList.data());
        EXPECT_EQ(r.zId, utf8(oInstance.id()));
        EXPECT_EQ(r.nNode, oInstance.getNode());
        EXPECT_EQ(r.nFlags, oInstance.getGraphicsFlags());
        EXPECT_EQ(r.nVariation, oInstance.getGeometricVariation());
    }
    DWFInstance oInstance;
    try {
        oInstance.parseAttributeList(nullptr);
        FAIL();
    } catch (const DWFInvalidArgumentException& e) {
        EXPECT_EQ(std::u16string(u"No attributes provided"), std::u16string(e.message()));
    }
    // Without a renderable the element cannot be finished.
    DWFInstance oOrphan(S("I"), nullptr, 1);
    try {
        serialize([&](DWFXMLSerializer& s) { oOrphan.serializeXML(s, 0x2000); });
        FAIL();
    } catch (const DWFNullPointerException& e) {
        EXPECT_EQ(std::u16string(u"The renderable reference in object should not be NULL"), std::u16string(e.message()));
    }
}

TEST(ContentXML, ManifestEntryOfAContentBeingRead) {
    MemoryPackage oPackage;
    struct Row {
        std::vector<const char*> oList;
        const char* zId;     // null: refused
        const char* zHRef;
    } const kRows[] = {
        {{"href", "abc.content.xml"}, "abc", "abc.content.xml"},
        {{"dwf:href", "x/y.content.xml", "dwf:contentId", "id1", "href", "ignored"}, "id1", "x/y.content.xml"},
        {{"href", "abc.xml"}, nullptr, "abc.xml"},
        {{"contentId", "only"}, "only", "only.content.xml"},
    };
    for (const Row& r : kRows) {
        std::vector<const char*> oList(r.oList);
        oList.push_back(nullptr);
        DWFContent oContent(&oPackage);
        EXPECT_FALSE(oContent.isLoaded());
        if (r.zId == nullptr) {
            try {
                oContent.parseAttributeList(oList.data());
                ADD_FAILURE() << r.zHRef;
            } catch (const DWFUnexpectedException& e) {
                EXPECT_EQ(std::u16string(u"The content ID could not be determined"), std::u16string(e.message()));
            }
            continue;
        }
        oContent.parseAttributeList(oList.data());
        EXPECT_EQ(r.zId, utf8(oContent.getID()));
        EXPECT_EQ(r.zHRef, utf8(oContent.getHRef()));
    }

    // The stored part is read through the package.
    oPackage.oMembers["p.content.xml"] = "<dwf:Content/>";
    DWFContent oContent(&oPackage, S("p"));
    DWFInputStream* pStream = oContent.getInputStream();
    ASSERT_NE(nullptr, pStream);
    // The array is zeroed and longer than the 14-byte part, so it stays null-terminated for
    // `EXPECT_STREQ`.
    char aBytes[32] = {0};
    EXPECT_EQ(14u, pStream->read(aBytes, sizeof aBytes));
    EXPECT_STREQ("<dwf:Content/>", aBytes);
    delete pStream;
    // A content from a reader keeps its part name when renamed.
    oContent.setID(S("q"));
    EXPECT_EQ("p.content.xml", utf8(oContent.getHRef()));
}
