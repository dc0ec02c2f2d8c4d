// Reading object definition documents: the reader's walk, the definition's model, inheritance
// of properties, and hostile documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dwf/package/ObjectDefinition.h"
#include "dwf/package/ObjectDefinitionResource.h"
#include "dwf/package/Property.h"
#include "dwf/package/PropertySet.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"
#include "PackageTestHelpers.h"
#include "PackageTestSupport.h"
#include "support/TestSupport.h"

using namespace Ostrel;
using namespace Parvane;
using packagetest::utf8;

namespace {

// Checks DWFObjectDefinition and DWFObjectDefinitionReader on object definition XML. A document
// written by DWFObjectDefinitionResource reads back to the same objects, instances and properties.
// Instance properties merge the instance's own properties, its sets, the object's own properties
// and the object's sets, in that priority. Provider flags select what the reader hands out.
// Malformed, cyclic, deep or oversized documents either throw or read, after which the same
// definition reads a good document. Read feeds a string to the reader, and Listed and Value
// flatten a property container into strings for comparison.
DWFString S(const char* z) { return DWFString(z); }

// Several tests reuse one reader across calls to Read, so state carried between documents, such as
// instance numbering, becomes visible.
void Read(DWFObjectDefinitionReader& rReader, const std::string& zDocument) {
    DWFBufferInputStream oInput(zDocument.data(), zDocument.size());
    rReader.read(oInput);
}

// "category/name=value" of every property of the container, in order.
std::vector<std::string> Listed(DWFPropertyContainer& rContainer) {
    std::vector<std::string> oListed;
    std::unique_ptr<DWFIterator<DWFProperty*>> pProperties(rContainer.getPropertiesInOrder());
    for (; pProperties->valid(); pProperties->next()) {
        DWFProperty* p = pProperties->get();
        oListed.push_back(utf8(p->category()) + "/" + utf8(p->name()) + "=" + utf8(p->value()));
    }
    // Sorting makes the result independent of the container's own order, so tests compare which
    // properties are present.
    std::sort(oListed.begin(), oListed.end());
    return oListed;
}

std::string Value(DWFPropertyContainer& rContainer, const char* zName, const char* zCategory = "") {
    DWFProperty* p = rContainer.findProperty(S(zName), S(zCategory));
    return p == nullptr ? "<none>" : utf8(p->value());
}

}  // namespace

TEST(ObjectDefinitionReader, WrittenDocumentsReadBackIntoAnEqualModel) {
    DWFObjectDefinitionResource oResource(S("SpaceObjectDefinition"), S("object definition"));
    DWFDefinedObject* pPart = new DWFDefinedObject(S("part"));
    DWFDefinedObject* pBolt = new DWFDefinedObject(S("bolt"));
    pPart->addChild(pBolt, 1);
    // UTF-8 bytes and the characters <, & and > in the value check that writing escapes them and
    // reading restores them byte for byte.
    pPart->addProperty(S("Name"), S("W\xC3\xA4lzlager <A&B> \xE6\x97\xA5"), S("General"));
    pBolt->addProperty(S("Size"), S("M8"), S("Physical"), S("text"), S("mm"));
    oResource.addObject(pBolt, 2);
    oResource.addObject(pPart, 1);
    DWFDefinedObjectInstance* pWhole = pPart->instance(S("100"));
    DWFDefinedObjectInstance* pBoltAt = pBolt->instance(S("101"));
    pWhole->setId(S("i-whole"));
    pBoltAt->setId(S("i-bolt"));
    pWhole->addChild(pBoltAt, 1);
    pBoltAt->addProperty(S("Torque"), S("25"), S("Assembly"));
    oResource.addInstance(pWhole, 1);
    oResource.addInstance(pBoltAt, 2);
    DWFPropertySet* pShared = new DWFPropertySet(S("Material"));
    pShared->setId(S("shared1"));
    pShared->addProperty(S("Steel"), S("S235"));
    pWhole->addPropertyContainer(pShared);
    DWFDefinedObjectPropertyVisitor oVisitor;
    oVisitor.setObjectDefinitionResource(&oResource);
    oVisitor.visitPropertyContainer(*pWhole);
    // Drains the resource's input stream to get the XML text that is read back below.
    const std::string zDocument = packagetest::ReadAll(oResource.getInputStream());

    DWFObjectDefinition oRead;
    Read(oRead, zDocument);
    ASSERT_EQ(2u, oRead.objects().size());
    ASSERT_EQ(2u, oRead.instances().size());
    EXPECT_EQ("W\xC3\xA4lzlager <A&B> \xE6\x97\xA5", Value(*oRead.findObject(S("part")), "Name", "General"));
    DWFProperty* pSize = oRead.findObject(S("bolt"))->findProperty(S("Size"), S("Physical"));
    ASSERT_NE(nullptr, pSize);
    EXPECT_EQ("mm", utf8(pSize->units()));
    EXPECT_EQ("text", utf8(pSize->type()));

    // Only the whole instance is a root, because the bolt instance was added as its child. The
    // sequences 1 and 2 are the ones given to addInstance.
    std::vector<DWFDefinedObjectInstance*> oRoots;
    oRead.getRootInstances(oRoots);
    ASSERT_EQ(1u, oRoots.size());
    EXPECT_EQ("i-whole", utf8(oRoots[0]->id()));
    EXPECT_EQ(oRead.findObject(S("part")), oRoots[0]->getObject());
    DWFDefinedObjectInstance* pReadBolt = oRead.findInstance(S("i-bolt"));
    EXPECT_EQ(oRoots[0], pReadBolt->getParent());
    EXPECT_EQ(oRead.findObject(S("bolt")), pReadBolt->getObject());
    EXPECT_EQ(1u, oRoots[0]->getSequence());
    EXPECT_EQ(2u, pReadBolt->getSequence());

    // getInstanceProperties returns a new container that the caller deletes. The whole instance
    // gets Steel from the shared set, with an empty category, and Name from its object. The bolt
    // instance gets its own Torque and its object's Size.
    std::unique_ptr<DWFPropertyContainer> pWholeProperties(oRead.getInstanceProperties(S("i-whole")));
    EXPECT_EQ((std::vector<std::string>{"/Steel=S235", "General/Name=W\xC3\xA4lzlager <A&B> \xE6\x97\xA5"}),
              Listed(*pWholeProperties));
    std::unique_ptr<DWFPropertyContainer> pBoltProperties(oRead.getInstanceProperties(S("i-bolt")));
    EXPECT_EQ((std::vector<std::string>{"Assembly/Torque=25", "Physical/Size=M8"}), Listed(*pBoltProperties));
}

// Traced on this document: p exists only in base, so the value is base. q is also in objset, which
// refs base, so objset wins. r is also in instset and in the object, so instset wins. s is set on
// the instance itself, so instance wins.
TEST(ObjectDefinitionReader, InheritedPropertiesFollowTheirPriority) {
    // The instance's own beat its sets, which beat the object's own, which beat the object's sets.
    const std::string zDocument =
        "<eModel:SpaceObjectDefinition version='1.25'>"
        "<Properties id='base'><Property name='p' value='base'/><Property name='q' value='base'/>"
        "<Property name='r' value='base'/><Property name='s' value='base'/></Properties>"
        "<Properties id='objset' refs='base'><Property name='q' value='objset'/></Properties>"
        "<Properties id='instset'><Property name='s' value='instset'/><Property name='r' value='instset'/></Properties>"
        "<Objects><Object id='o'><Properties refs='objset'/><Properties><Property name='r' value='object'/>"
        "<Property name='s' value='object'/></Properties></Object></Objects>"
        "<Instances><Instance id='i' object='o' nodes='1'><Properties refs='instset'/>"
        "<Properties><Property name='s' value='instance'/></Properties></Instance></Instances>"
        "</eModel:SpaceObjectDefinition>";
    DWFObjectDefinition oRead;
    Read(oRead, zDocument);
    EXPECT_DOUBLE_EQ(1.25, oRead.getVersion());
    std::vector<DWFDefinedObjectInstance*> oRoots;
    oRead.getRootInstances(oRoots);
    // The second call returns the same pointer, so the definition keeps the cached container; the
    // test never deletes it.
    DWFPropertyContainer* pCached = oRead.getCachedInstanceProperties(S("i"));
    EXPECT_EQ(pCached, oRead.getCachedInstanceProperties(S("i")));
    EXPECT_EQ("base", Value(*pCached, "p"));
    EXPECT_EQ("objset", Value(*pCached, "q"));
    EXPECT_EQ("instset", Value(*pCached, "r"));
    EXPECT_EQ("instance", Value(*pCached, "s"));
    // An unknown instance id throws DWFDoesNotExistException from both the fresh and the cached
    // lookup.
    EXPECT_THROW(oRead.getInstanceProperties(S("nope")), DWFDoesNotExistException);
    EXPECT_THROW(oRead.getCachedInstanceProperties(S("nope")), DWFDoesNotExistException);
}

// Extra spaces in refs are skipped, so "a" refers to later and ghost. A set with refs but no
// properties (refsonly) is not stored. A referenced id that is never defined becomes an empty set.
// Of two sets with one id, the later one holds.
TEST(ObjectDefinitionReader, SetsAreKeptAsTheDocumentsGiveThem) {
    DWFObjectDefinition oRead;
    Read(oRead,
         "<ObjectDefinition>"
         "<Properties id='a' refs='  later  ghost '><Property name='x' value='a'/></Properties>"
         "<Properties id='refsonly' refs='a'/>"
         "<Properties id='later'><Property name='y' value='later'/></Properties>"
         "<Properties id='again'><Property name='z' value='1'/></Properties>"
         "<Properties id='again'><Property name='z' value='2'/></Properties>"
         "<Objects><Object id='o'><Properties refs='refsonly a'/></Object>"
         "<Object id='o'><Properties><Property name='dup' value='second'/></Properties></Object></Objects>"
         "<Instances><Instance id='i' object='o'/><Instance object='o'/></Instances>"
         "</ObjectDefinition>");
    ASSERT_NE(nullptr, oRead.findPropertySet(S("later")));
    EXPECT_EQ(1u, oRead.findPropertySet(S("later"))->size());
    EXPECT_EQ(nullptr, oRead.findPropertySet(S("refsonly")));
    ASSERT_NE(nullptr, oRead.findPropertySet(S("ghost")));  // referenced, never defined: empty
    EXPECT_TRUE(oRead.findPropertySet(S("ghost"))->empty());
    EXPECT_EQ("2", utf8((*oRead.findPropertySet(S("again")))[0]->value()));
    // The first object of an id stays.
    EXPECT_EQ(nullptr, oRead.findObject(S("o"))->findProperty(S("dup")));
    // The instance without an id is still counted, so two instances are read.
    ASSERT_EQ(2u, oRead.instances().size());

    std::vector<DWFDefinedObjectInstance*> oRoots;
    oRead.getRootInstances(oRoots);
    std::unique_ptr<DWFPropertyContainer> pProperties(oRead.getInstanceProperties(S("i")));
    // Traced: instance i has object o, whose refs are refsonly and a. refsonly refers to a, a
    // gives x and refers to later (y) and ghost (empty). Each property contributes once, with an
    // empty category.
    EXPECT_EQ((std::vector<std::string>{"/x=a", "/y=later"}), Listed(*pProperties));

    // The instance count goes on across documents.
    Read(oRead, "<GlobalObjectDefinition><Instances><Instance id='j'/></Instances></GlobalObjectDefinition>");
    // Instance sequence numbers continue across Read calls: the first document gave two instances,
    // so j gets 3.
    EXPECT_EQ(3u, oRead.findInstance(S("j"))->getSequence());
}

TEST(ObjectDefinitionReader, ProviderFlagsSelectWhatIsRead) {
    // Without property sets, neither the document's sets nor the "refs" are read, but the
    // properties inside objects are.
    struct Recorder : public DWFObjectDefinitionReader {
        // Built with no package reader. Hooks delete the refs and property vectors they receive,
        // and the destructor deletes the objects kept in oObjects.
        explicit Recorder(unsigned char nFlags) : DWFObjectDefinitionReader(nullptr, nFlags) {}
        ~Recorder() override {
            for (DWFDefinedObject* p : oObjects) delete p;
        }
        void providePropertySet(const DWFString& zId, std::vector<DWFString>* pRefs,
                                std::vector<DWFProperty*>* pProperties) override {
            oSets.push_back(utf8(zId));
            delete pRefs;
            if (pProperties) {
                for (DWFProperty* p : *pProperties) delete p;
                delete pProperties;
            }
        }
        DWFDefinedObject* provideDefinedObject(DWFDefinedObject* p) override {
            oObjects.push_back(p);
            return p;
        }
        std::vector<std::string> oSets;
        std::vector<DWFDefinedObject*> oObjects;
    };
    const std::string zDocument =
        "<ObjectDefinition><Properties id='s'><Property name='a' value='1'/></Properties>"
        "<Objects><Object id='o'><Properties refs='s'><Property name='b' value='2'/></Properties></Object></Objects>"
        "</ObjectDefinition>";
    // Masking with 0xFF keeps every flag except eProvidePropertySets.
    Recorder oNoSets(0xFF & ~DWFObjectDefinitionReader::eProvidePropertySets);
    Read(oNoSets, zDocument);
    EXPECT_TRUE(oNoSets.oSets.empty());
    ASSERT_EQ(1u, oNoSets.oObjects.size());
    EXPECT_EQ("2", Value(*oNoSets.oObjects[0], "b"));
    // The iterator may be null or empty; both count as having no references.
    std::unique_ptr<DWFIterator<DWFString>> pRefs(oNoSets.oObjects[0]->getPropertySetReferences());
    EXPECT_FALSE(pRefs && pRefs->valid());

    Recorder oAll(0xFF);
    Read(oAll, zDocument);
    EXPECT_EQ((std::vector<std::string>{"s"}), oAll.oSets);

    // A root of another name provides nothing, and the next document is read in full again.
    Recorder oNext(0xFF);
    // The reader ignores a document with this root, and the following Read on the same reader
    // still provides the object.
    Read(oNext, "<ReferencedObjectDefinition><Objects><Object id='x'/></Objects></ReferencedObjectDefinition>");
    EXPECT_TRUE(oNext.oObjects.empty());
    Read(oNext, zDocument);
    EXPECT_EQ(1u, oNext.oObjects.size());
}

// Each case gives a name, a document, whether Read must throw, and the number of instances the
// definition holds afterwards. Sets that refer to each other or to themselves, and an instance
// listing itself as a child, read without throwing. Of two instances with one id, one remains. The
// entity case nests eight tenfold expansions of a 10-character string, 10^8 characters in all, and
// must throw.
TEST(ObjectDefinitionReader, HostileDocuments) {
    struct Case {
        const char* zName;
        std::string zDocument;
        bool bThrows;
        std::size_t nInstances;  // read by the definition
    };
    std::string zDeep = "<ObjectDefinition><Instances><Instance id='deep'>";
    for (int i = 0; i < 2000; ++i) zDeep += "<Properties>";
    for (int i = 0; i < 2000; ++i) zDeep += "</Properties>";
    zDeep += "</Instance></Instances></ObjectDefinition>";
    // Each set inherits the next; the lookup of the instance's properties walks the whole chain.
    std::string zChain = "<ObjectDefinition>";
    const int kChain = 100000;
    for (int i = 0; i < kChain; ++i) {
        zChain += "<Properties id='s" + std::to_string(i) + "' refs='s" + std::to_string(i + 1) +
                  "'><Property name='p' value='" + std::to_string(i) + "'/></Properties>";
    }
    zChain += "<Instances><Instance id='c'><Properties refs='s0'/></Instance></Instances></ObjectDefinition>";
    const std::vector<Case> oCases = {
        {"truncated", "<ObjectDefinition><Instances><Instance id='t'><Properties><Property name='a'", true, 0},
        {"wrong root", "<Content><Instances><Instance id='w'/></Instances></Content>", false, 0},
        {"not xml", "\x01\x02garbage", true, 0},
        {"cyclic set refs",
         "<ObjectDefinition><Properties id='a' refs='b'><Property name='x' value='1'/></Properties>"
         "<Properties id='b' refs='a'><Property name='y' value='2'/></Properties>"
         "<Properties id='c' refs='c'><Property name='z' value='3'/></Properties>"
         "<Instances><Instance id='cy' children='cy'><Properties refs='a c'/></Instance></Instances>"
         "</ObjectDefinition>",
         false, 1},
        {"duplicate ids",
         "<ObjectDefinition><Instances><Instance id='d'/><Instance id='d'/></Instances></ObjectDefinition>", false, 1},
        // Instances without an id are numbered; a number must not cost an instance named by it.
        {"explicit id after a numbered one",
         "<SpaceObjectDefinition><Objects><Object id='o'/></Objects><Instances><Instance object='o' nodes='10'/>"
         "<Instance id='1' object='o' nodes='20'><Property name='p' value='lost'/></Instance></Instances>"
         "</SpaceObjectDefinition>",
         false, 2},
        {"long chain of inherited sets", zChain, false, 1},
        {"huge numbers", "<ObjectDefinition version='1e99999'><Instances><Instance id='h' nodes='99999999999999999999'/>"
                         "</Instances></ObjectDefinition>",
         false, 1},
        {"deep nesting", zDeep, false, 1},
        {"entity expansion",
         "<!DOCTYPE r [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>"
         "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'><!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'>"
         "<!ENTITY e '&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;'><!ENTITY f '&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;'>"
         "<!ENTITY g '&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;'><!ENTITY h '&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;'>]>"
         "<ObjectDefinition><Instances><Instance id='&h;'/></Instances></ObjectDefinition>",
         true, 0},
        {"external entity",
         "<!DOCTYPE r [<!ENTITY x SYSTEM 'file:///etc/passwd'>]>"
         "<ObjectDefinition><Instances><Instance id='&x;'/></Instances></ObjectDefinition>",
         true, 0},  // never loaded: the reference is an error
    };
    // On a small stack, where a walk of the chain by nested calls per set overflows in every build.
    testsupport::runOnStack(testsupport::kSmallStack, [&] {
        // Every parse and lookup runs inside the lambda, so each case uses the small stack.
        for (const Case& rCase : oCases) {
            SCOPED_TRACE(rCase.zName);
            DWFObjectDefinition oRead;
            if (rCase.bThrows) {
                EXPECT_ANY_THROW(Read(oRead, rCase.zDocument));
            } else {
                EXPECT_NO_THROW(Read(oRead, rCase.zDocument));
            }
            // After a throw the instance count is checked too, so a failed document must leave no
            // instances behind.
            EXPECT_EQ(rCase.nInstances, oRead.instances().size());
            std::vector<DWFDefinedObjectInstance*> oRoots;
            oRead.getRootInstances(oRoots);
            // Merging properties for every instance read walks cycles, chains and deep nesting;
            // the result is only freed, and it is the lack of a throw or crash that is checked.
            for (const auto& rEntry : oRead.instances()) {
                std::unique_ptr<DWFPropertyContainer> pProperties(oRead.getInstanceProperties(rEntry.first));
            }
            // The same definition reads a good document correctly afterwards.
            Read(oRead, "<ObjectDefinition><Instances><Instance id='after'><Properties><Property name='n' value='v'/>"
                        "</Properties></Instance></Instances></ObjectDefinition>");
            // The same definition reads a clean document after the case, whatever that case left.
            ASSERT_NE(nullptr, oRead.findInstance(S("after")));
            EXPECT_EQ("v", Value(*oRead.findInstance(S("after")), "n"));
        }
    });
}

// zNext is one more than the id a lone instance without an id receives, so an instance without an
// id can meet it. In either order, the named instance must keep that id with node 20. The instance
// without an id must get another id and report hasGeneratedID.
TEST(ObjectDefinitionReader, NumberedInstancesNeverDisplaceNamedOnes) {
    // The number the next instance without an id will get, whichever order the two come in.
    for (bool bNumberedFirst : {true, false}) {
        SCOPED_TRACE(bNumberedFirst ? "numbered first" : "named first");
        DWFObjectDefinition oProbe;
        Read(oProbe, "<ObjectDefinition><Instances><Instance nodes='0'/></Instances></ObjectDefinition>");
        ASSERT_EQ(1u, oProbe.instances().size());
        // std::stol throws if the generated id does not start with a number, which fails the test
        // here rather than below.
        const std::string zNext = std::to_string(std::stol(utf8(oProbe.instances().begin()->first)) + 1);
        const std::string zNumbered = "<Instance nodes='10'/>";
        const std::string zNamed = "<Instance id='" + zNext + "' nodes='20'/>";
        DWFObjectDefinition oRead;
        Read(oRead, "<ObjectDefinition><Instances>" + (bNumberedFirst ? zNumbered + zNamed : zNamed + zNumbered) +
                        "</Instances></ObjectDefinition>");
        ASSERT_EQ(2u, oRead.instances().size());
        ASSERT_NE(nullptr, oRead.findInstance(S(zNext.c_str())));
        EXPECT_EQ("20", utf8(oRead.findInstance(S(zNext.c_str()))->getNode()));
        // Each map key must equal the instance's own id, and hasGeneratedID is true only for the
        // node-10 instance.
        for (const auto& rEntry : oRead.instances()) {
            EXPECT_EQ(rEntry.first, rEntry.second->id());
            EXPECT_EQ(rEntry.second->hasGeneratedID(), utf8(rEntry.second->getNode()) == "10");
        }
    }
}

// Sets a and b refer to each other, and instance i lists itself as a child. i has itself as its
// parent, so it is not a root, and x and y each appear once in the merged properties.
TEST(ObjectDefinitionReader, CyclicSetsContributeOnce) {
    DWFObjectDefinition oRead;
    Read(oRead,
         "<ObjectDefinition><Properties id='a' refs='b'><Property name='x' value='a'/></Properties>"
         "<Properties id='b' refs='a'><Property name='y' value='b'/></Properties>"
         "<Instances><Instance id='i' children='i'><Properties refs='a'/></Instance></Instances></ObjectDefinition>");
    std::vector<DWFDefinedObjectInstance*> oRoots;
    oRead.getRootInstances(oRoots);
    EXPECT_TRUE(oRoots.empty());  // its own parent
    std::unique_ptr<DWFPropertyContainer> pProperties(oRead.getInstanceProperties(S("i")));
    EXPECT_EQ((std::vector<std::string>{"/x=a", "/y=b"}), Listed(*pProperties));
}
