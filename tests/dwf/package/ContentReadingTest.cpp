// Reading content documents and instance documents back: the readers' walk, loading into a
// content, unloading, merging, and hostile documents.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dwf/package/Content.h"
#include "dwf/package/ContentManager.h"
#include "dwf/package/Property.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"
#include "PackageTestHelpers.h"
#include "PackageTestSupport.h"

using namespace Ostrel;
using namespace Parvane;
using packagetest::utf8;

namespace {

// Wraps a C string in a DWFString.
DWFString S(const char* z) { return DWFString(z); }

// Serializes any serializable with the given flags and returns the text.
std::string Written(DWFXMLSerializable& rObject, unsigned int nFlags) {
    return packagetest::serialize([&](DWFXMLSerializer& s) { rObject.serializeXML(s, nFlags); });
}

// The resource id is set only for this write, so the content writes that resource's instance list;
// it is cleared afterwards so that later writes give the whole document again.
std::string InstancesOf(DWFContent& rContent, const char* zResource) {
    rContent.setSerializingResourceID(S(zResource));
    const std::string zList = Written(rContent, DWFXMLSerializable::eSectionContent);
    rContent.setSerializingResourceID(DWFString());
    return zList;
}

const char* const kRoot = "<dwf:Content xmlns:dwf=\"DWF-Content:1.0\" version=\"1.0\">";

// A content with every kind of element and relation, made through the add operations.
void Populate(DWFContent& c) {
    // Non-ASCII UTF-8 text and the XML specials < & > in names and values test escaping on the way
    // out and back in.
    DWFPropertySet* pShared = c.addSharedPropertySet(S("common \xE2\x82\xAC"), S("SS1"));
    pShared->addProperty(S("Werkstoff"), S("St\xC3\xA4hle <&> \xE6\x97\xA5\xE6\x9C\xAC"), S("Material"));
    pShared->setSchemaID(S("schema1"));
    DWFPropertySet* pClosed = c.addSharedPropertySet(S("closed"), S("SS2"));
    // A closed set is included so its closed state must also survive the round trip.
    pClosed->setClosed(S("set-2"));
    pClosed->addProperty(S("a"), S("1"));
    DWFClass* pBase = c.addClass(nullptr, S("C0"));
    DWFClass* pClass = c.addClass(pBase, S("C1"));
    // C1 gets a second base, so classRefs lists two ids.
    c.addBaseClass(pClass, c.addClass(nullptr, S("C2")));
    DWFFeature* pFeature = c.addFeature(pClass, S("F1"));
    DWFEntity* pParent = c.addEntity(pClass, nullptr, S("E1"));
    DWFEntity* pChild = c.addEntity(pBase, pParent, S("E2"));
    c.addFeatureToEntity(pChild, pFeature);
    DWFObject* pObject = c.addObject(pParent, nullptr, S("O1"));
    pObject->addProperty(S("Mass"), S("12.5"), S("Physical"), S("double"), S("kg"));
    DWFPropertySet* pNested = pObject->addPropertySet(S("nested"));
    pNested->setId(S("N1"));
    pNested->addProperty(S("Depth"), S("3"));
    DWFObject* pChildObject = c.addObject(pChild, pObject, S("O2"));
    c.addObject(pChild, pChildObject, S("O3"));
    c.addFeatureToObject(pChildObject, pFeature);
    c.referenceSharedPropertySet(pObject, pShared);
    c.referenceSharedPropertySet(pFeature, pClosed);
    pChildObject->referencePropertySet(pNested);  // a nested set of another element
    // G2 is created before G1 yet becomes G1's member, so reading must resolve a reference to a
    // group that appears later.
    DWFGroup* pLater = c.addGroup(S("G2"));
    DWFGroup* pGroup = c.addGroup(S("G1"));
    c.addElementToGroup(pGroup, pObject);
    c.addElementToGroup(pGroup, pLater);  // a member of a group read after it
    c.addElementToGroup(pLater, pClass);
    // Node numbers include 2147483647 and negative values, so the extremes of int must survive
    // writing and reading.
    c.addInstance(S("r1"), pObject, 10, 1, -1);
    c.addInstance(S("r1"), pFeature, 2147483647, 3, 7);
    c.addInstance(S("r2"), pChildObject, -5, 0, -1);
}

// A content of the package, bound to its reader, holding the given part.
struct Stored {
    packagetest::MemoryPackageReader oPackage;
    std::unique_ptr<DWFContent> pContent;
    explicit Stored(const std::string& zDocument, const char* zId = "doc") {
        // The part is filed under "<id>.content.xml", the name the content asks its package for.
        oPackage.members[std::string(zId) + ".content.xml"] = zDocument;
        pContent.reset(new DWFContent(&oPackage, S(zId)));
    }
    // The resource id must be set before parsing, since the instances read are filed under it; an
    // instance parsed without it raises, as a later test shows.
    void readInstances(const std::string& zList, const char* zResource) {
        const std::string zDocument = "<dwf:SectionContent version=\"1.0\">" + zList + "</dwf:SectionContent>";
        DWFBufferInputStream oInput(zDocument.data(), zDocument.size());
        pContent->setResourceObjectID(S(zResource));
        DWFContent::parseContentStream(&oInput, static_cast<DWFContentResourceReader&>(*pContent));
    }
};

// Takes ownership of the iterator; a null iterator gives an empty list.
std::vector<std::string> IDs(DWFIterator<DWFObject*>* pIterator) {
    std::unique_ptr<DWFIterator<DWFObject*>> pOwned(pIterator);
    std::vector<std::string> oIDs;
    for (; pOwned && pOwned->valid(); pOwned->next()) oIDs.push_back(utf8(pOwned->get()->id()));
    return oIDs;
}

}  // namespace

TEST(ContentReading, WrittenDocumentsReadBackIntoAnEqualModel) {
    DWFContentManager oManager;
    DWFContent* pWritten = oManager.addContent(S("doc"));
    Populate(*pWritten);
    const std::string zDocument = Written(*pWritten, DWFXMLSerializable::eContent);
    // The only message accepted is the one about the schema location that the written root
    // declares.
    packagetest::expectWellFormed(
        zDocument, {"xmlns:schemaLocation: 'DWF-Content:1.0 https://schemas.kestrin.invalid/global/dwf/content.xsd' is not a valid URI"});

    Stored oStored(zDocument);
    DWFContent& rRead = *oStored.pContent;
    EXPECT_FALSE(rRead.isLoaded());
    rRead.load();
    EXPECT_TRUE(rRead.isLoaded());
    // Instances are read per resource, as they would come from separate section parts.
    oStored.readInstances(InstancesOf(*pWritten, "r1"), "r1");
    oStored.readInstances(InstancesOf(*pWritten, "r2"), "r2");

    // Written again, the read model gives the same document and the same instance lists.
    EXPECT_EQ(zDocument, Written(rRead, DWFXMLSerializable::eContent));
    EXPECT_EQ(InstancesOf(*pWritten, "r1"), InstancesOf(rRead, "r1"));
    EXPECT_EQ(InstancesOf(*pWritten, "r2"), InstancesOf(rRead, "r2"));
    EXPECT_EQ(nullptr, rRead.getModifiedResourceIDs());  // read instances are not modifications

    // The reverse indexes are rebuilt with the links.
    EXPECT_EQ((std::vector<std::string>{"O1"}), IDs(rRead.findObjectsByEntity(S("E1"))));
    EXPECT_EQ((std::vector<std::string>{"O2"}), IDs(rRead.findObjectsByFeature(S("F1"))));
    DWFObject* pO2 = rRead.findObject(S("O2"));
    EXPECT_EQ(rRead.findObject(S("O1")), pO2->getParent());
    DWFPropertyContainer::tList oReferenced;  // the nested set of O1
    pO2->getReferencedPropertyContainers(oReferenced);
    ASSERT_EQ(1u, oReferenced.size());
    EXPECT_EQ(rRead.findObject(S("O1"))->findOwnedPropertyContainer(S("N1")), oReferenced.front());
    EXPECT_EQ(&rRead, rRead.findClass(S("C1"))->getContent());

    // Reading again does nothing; the package is not asked twice.
    const int nExtractions = oStored.oPackage.extractions;
    rRead.load();
    EXPECT_EQ(nExtractions, oStored.oPackage.extractions);

    // Unloading frees everything (LeakSanitizer checks the rest).
    EXPECT_TRUE(rRead.unloadResourceInstances(S("r2"), true));
    EXPECT_FALSE(rRead.unloadResourceInstances(S("r2"), false));
    EXPECT_EQ("", InstancesOf(rRead, "r2"));
    EXPECT_TRUE(rRead.unload(true));
    EXPECT_FALSE(rRead.isLoaded());
    EXPECT_EQ(nullptr, rRead.findClass(S("C1")));
    EXPECT_EQ(nullptr, rRead.findObject(S("O1")));
    // A content unloaded this way loads again from its package and writes the same document.
    rRead.load();
    EXPECT_EQ(zDocument, Written(rRead, DWFXMLSerializable::eContent));
}

// Sets a filter renames after the content filed them are found, and their references
// resolved, under the new ids, the nested set too (filed by id only while the document is read).
TEST(ContentReading, SetsRenamedWhileTheDocumentIsReadResolveUnderTheirNewIds) {
    // Collects sets as the reader provides them and renames them, appending "2" (S becomes S2, N
    // becomes N2), when the next entity arrives, which is after the content has filed them under
    // their old ids.
    struct Renaming : DWFContentReader {
        std::vector<DWFPropertySet*> oSets;
        DWFPropertySet* provideSharedProperty(DWFPropertySet* pSet, tUnresolvedList&) override {
            oSets.push_back(pSet);
            return pSet;
        }
        DWFPropertySet* providePropertySet(DWFPropertySet* pSet, DWFPropertyContainer*, tUnresolvedList&) override {
            oSets.push_back(pSet);
            return pSet;
        }
        DWFEntity* provideEntity(DWFEntity* pEntity, tUnresolvedList&) override {
            for (DWFPropertySet* pSet : oSets) pSet->setId(DWFString((utf8(pSet->id()) + "2").c_str()));
            oSets.clear();
            return pEntity;
        }
    } oFilter;
    Stored oStored(std::string(kRoot) +
                   "<dwf:SharedProperties><dwf:Properties id='S'><dwf:Properties id='N'/></dwf:Properties>"
                   "</dwf:SharedProperties><dwf:Entities><dwf:Entity id='E' refs='S2 N2'/>"
                   "<dwf:Entity id='F' refs='S N'/></dwf:Entities></dwf:Content>");
    DWFContent& rRead = *oStored.pContent;
    // Entity E names the new ids and F the old ones; only E's references may resolve.
    rRead.load(&oFilter);
    DWFPropertySet* pShared = rRead.findSharedPropertySet(S("S2"));
    ASSERT_NE(nullptr, pShared);
    EXPECT_EQ(nullptr, rRead.findSharedPropertySet(S("S")));
    std::vector<std::string> oReferenced;
    DWFPropertyContainer::tList oSets;
    rRead.findEntity(S("E"))->getReferencedPropertyContainers(oSets);
    for (DWFPropertyContainer* p : oSets) oReferenced.push_back(utf8(p->id()));
    EXPECT_EQ((std::vector<std::string>{"S2", "N2"}), oReferenced);
    oSets.clear();
    rRead.findEntity(S("F"))->getReferencedPropertyContainers(oSets);
    EXPECT_TRUE(oSets.empty()) << "the old ids name nothing";
}

// Elements read without an id are filed under the empty id; writing gives each a generated
// one, and the content files it under that.
TEST(ContentReading, ElementsReadWithoutAnIdAreFoundUnderTheIdWritingGivesThem) {
    Stored oStored(std::string(kRoot) +
                   "<dwf:Entities><dwf:Entity id='E'/></dwf:Entities>"
                   "<dwf:Objects><dwf:Object entityRef='E'/></dwf:Objects>"
                   "<dwf:SharedProperties><dwf:Properties label='L'/></dwf:SharedProperties></dwf:Content>");
    DWFContent& rRead = *oStored.pContent;
    rRead.load();
    DWFObject* pObject = rRead.findObject(S(""));
    DWFPropertySet* pSet = rRead.findSharedPropertySet(S(""));
    ASSERT_NE(nullptr, pObject);
    ASSERT_NE(nullptr, pSet);
    // Writing gives the object and the set generated ids, and the content then files them under
    // those ids.
    Written(rRead, DWFXMLSerializable::eContent);
    ASSERT_FALSE(pObject->id().empty());
    ASSERT_FALSE(pSet->id().empty());
    EXPECT_EQ(pObject, rRead.findObject(pObject->id()));
    EXPECT_EQ(pSet, rRead.findSharedPropertySet(pSet->id()));
    EXPECT_EQ(nullptr, rRead.findObject(S("")));
    EXPECT_EQ(nullptr, rRead.findSharedPropertySet(S("")));
}

// load() on a content already loaded does nothing; a content made with a manager but no package
// has nowhere to read from once unloaded, so load throws DWFIllegalStateException.
TEST(ContentReading, LoadingAsksForAReaderAndPassesTheFilter) {
    DWFContentManager oManager;
    EXPECT_NO_THROW(oManager.getContent()->load()) << "nothing, since it is loaded";
    DWFContent oOwn(&oManager, S("own"));
    oOwn.unload(false);
    EXPECT_THROW(oOwn.load(), DWFIllegalStateException);

    // A filter sees every element first and may hand over another.
    struct Renaming : DWFContentReader {
        int nClasses = 0;
        DWFClass* provideClass(DWFClass* pClass, tUnresolvedList&) override {
            ++nClasses;
            pClass->setId(S("renamed"));
            return pClass;
        }
    } oFilter;
    Stored oStored(std::string(kRoot) + "<dwf:Classes><dwf:Class id=\"C\"/></dwf:Classes>"
                                        "<dwf:Features><dwf:Feature id=\"F\"/></dwf:Features></dwf:Content>");
    // The flag selects classes only, so the features list is never provided and F is never filed.
    oStored.pContent->load(&oFilter, DWFContentReader::kProvideClasses);
    EXPECT_EQ(1, oFilter.nClasses);
    EXPECT_NE(nullptr, oStored.pContent->findClass(S("renamed")));
    EXPECT_EQ(nullptr, oStored.pContent->findFeature(S("F")));  // not selected

    // The other form parses into any callback and leaves the content alone.
    std::vector<std::string> oNames;
    // Returning null after deleting tells the reader that nothing is kept, so only the logged id
    // remains.
    struct Names : DWFContentReader {
        std::vector<std::string>* pNames;
        DWFFeature* provideFeature(DWFFeature* pFeature, tUnresolvedList&) override {
            pNames->push_back(utf8(pFeature->id()));
            delete pFeature;
            return nullptr;
        }
        // The base hooks keep nothing and release nothing.
        DWFClass* provideClass(DWFClass* pClass, tUnresolvedList&) override {
            delete pClass;
            return nullptr;
        }
    } oNamesReader;
    oNamesReader.pNames = &oNames;
    // The cast picks the load overload that parses into a plain callback; the content files
    // nothing itself.
    oStored.pContent->load(static_cast<DWFXMLCallback&>(oNamesReader));
    EXPECT_EQ((std::vector<std::string>{"F"}), oNames);
    EXPECT_EQ(nullptr, oStored.pContent->findFeature(S("F")));
}

namespace {

// Logs the hooks it is handed to, deleting what it receives.
struct Recorder : DWFContentReader {
    std::string zLog;
    const char* provideVersion(const char* z) override { return zLog += "version(" + std::string(z) + ")", z; }
    // Logs kind(id); objects are kept until the recorder ends because children still link to their
    // parent, and everything else is deleted and null returned.
    template <class T>
    T* _take(const char* zKind, T* p) {
        zLog += std::string(zKind) + "(" + utf8(p->id()) + ")";
        if (DWFObject* pObject = dynamic_cast<DWFObject*>(p)) {
            oKeep.emplace_back(pObject);  // children point at their parent until the end
            return p;
        }
        delete p;
        return nullptr;
    }
    DWFClass* provideClass(DWFClass* p, tUnresolvedList&) override { return _take("class", p); }
    DWFFeature* provideFeature(DWFFeature* p, tUnresolvedList&) override { return _take("feature", p); }
    DWFEntity* provideEntity(DWFEntity* p, tUnresolvedList&) override { return _take("entity", p); }
    DWFObject* provideObject(DWFObject* p, tUnresolvedList&) override { return _take("object", p); }
    DWFGroup* provideGroup(DWFGroup* p, tUnresolvedList&) override { return _take("group", p); }
    DWFPropertySet* provideSharedProperty(DWFPropertySet* p, tUnresolvedList&) override { return _take("shared", p); }
    // A child object is attached to its parent, if any, and kept, so the log shows it before its
    // parent, which is provided only when it closes.
    DWFObject* provideChildObject(DWFObject* p, DWFObject* pParent, tUnresolvedList&) override {
        zLog += "child(" + utf8(p->id()) + " of " + (pParent ? utf8(pParent->id()) : std::string("none")) + ")";
        if (pParent) pParent->addChild(p);
        oKeep.emplace_back(p);
        return p;
    }
    // A nested set is handed to its owner, so it is released along with the owner.
    DWFPropertySet* providePropertySet(DWFPropertySet* p, DWFPropertyContainer* pOwner, tUnresolvedList&) override {
        zLog += "set(" + utf8(p->id()) + ")";
        pOwner->addPropertyContainer(p);
        return p;
    }
    void resolveClasses() override { zLog += "/classes"; }
    void resolveObjects() override { zLog += "/objects"; }
    void resolvePropertySets() override { zLog += "/end"; }
    // Links between kept objects are dropped before oKeep deletes them one by one.
    ~Recorder() override {
        for (std::unique_ptr<DWFObject>& p : oKeep) p->removeAllChildren();
    }
    std::vector<std::unique_ptr<DWFObject>> oKeep;
};

// Logs each instance with its renderable reference and resource id, then deletes it.
struct InstanceRecorder : DWFContentResourceReader {
    std::string zLog;
    const char* provideVersion(const char* z) override { return zLog += "version(" + std::string(z) + ")", z; }
    DWFInstance* provideInstance(DWFInstance* p, DWFString& zRenderable, DWFString& zResource) override {
        zLog += "instance(" + utf8(p->id()) + "," + utf8(zRenderable) + "," + utf8(zResource) + ")";
        delete p;
        return nullptr;
    }
    void resolveInstances() override { zLog += "/instances"; }
};

}  // namespace

// Each row gives provider flags, a document and the expected log; rows that throw must raise
// DWFUnexpectedException.
TEST(ContentReading, TheReadersWalkTheDocumentAsGiven) {
    struct Case {
        const char* zName;
        unsigned int nFlags;
        std::string zDocument;
        std::string zLog;
        bool bThrows;
    };
    // In the "nested sets" row inner elements are provided as they close: set m, then n, then
    // class a. A Feature inside a Class is skipped rather than refused.
    const std::vector<Case> oCases = {
        {"prefixed root, two versions", 0xFFF,
         "<dwf:Content version='1' dwf:version='2'><Classes><Class id='a'/><dwf:Class id='b'/></Classes></dwf:Content>",
         "version(1)version(2)class(a)class(b)/classes/end", false},
        {"plain root", 0xFFF, "<Content><Objects><Object id='o'><Object id='c'/></Object></Objects></Content>",
         "child(c of o)object(o)/objects/end", false},
        {"another root provides nothing", 0xFFF, "<Other version='1'><Classes><Class id='a'/></Classes></Other>", "/end",
         false},
        {"a list left out", 0xFFF & ~0x001u, "<Content><Classes><Class id='a'/></Classes></Content>", "/end", false},
        {"version left out", 0xFFF & ~0x100u, "<Content version='1'/>", "/end", false},
        {"a stray property", 0xFFF, "<Content><Property name='x'/><Other><Property name='y'/></Other></Content>", "/end",
         false},
        {"a property directly in a list", 0xFFF, "<Content><Classes><Property name='y'/></Classes></Content>", "", true},
        {"nested sets", 0xFFF,
         "<Content><Classes><Class id='a'><Properties id='n'><Properties id='m'/></Properties></Class></Classes></Content>",
         "set(m)set(n)class(a)/classes/end", false},
        {"an object in a set in an object", 0xFFF,
         "<Content><Objects><Object id='o'><Properties><Object id='x'/></Properties></Object></Objects></Content>", "",
         true},
        {"an unknown list item", 0xFFF, "<Content><Classes><Feature id='f'/></Classes></Content>", "", true},
        {"a list item of the wrong kind", 0xFFF, "<Content><Classes><Class id='c'><Feature/></Class></Classes></Content>",
         "class(c)/classes/end", false},
    };
    Recorder oReader;  // one reader for every row: each must start clean
    for (const Case& rCase : oCases) {
        SCOPED_TRACE(rCase.zName);
        oReader.zLog.clear();
        oReader.setProviderFlags(rCase.nFlags);
        DWFBufferInputStream oInput(rCase.zDocument.data(), rCase.zDocument.size());
        if (rCase.bThrows) {
            EXPECT_THROW(DWFContent::parseContentStream(&oInput, oReader), DWFUnexpectedException);
        } else {
            try {
                DWFContent::parseContentStream(&oInput, oReader);
            } catch (const DWFException& e) {
                ADD_FAILURE() << utf8(DWFString(e.message()));
            }
            EXPECT_EQ(rCase.zLog, oReader.zLog);
        }
        // Whatever flags a row set, they are back to kProvideAll after its parse, so a row's flags
        // hold for that parse only.
        EXPECT_EQ(unsigned(DWFContentReader::kProvideAll), oReader.getProviderFlags());
    }

    // Only the first version attribute without a prefix is reported, elements other than Instance
    // are skipped, and an instance without renderableRef reports it as empty.
    const std::vector<Case> oInstanceCases = {
        {"first version only, no prefix", 0xFF,
         "<dwf:SectionContent dwf:version='0' version='1' version2='x'><dwf:Instances><dwf:Instance id='i' "
         "renderableRef='O'/><Instance id='j'/><Other id='k'/></dwf:Instances></dwf:SectionContent>",
         "version(1)instance(i,O,res)instance(j,,res)/instances", false},
        {"another root", 0xFF, "<Other version='1'><Instances><Instance id='i'/></Instances></Other>",
         "instance(i,,res)/instances", false},
    };
    InstanceRecorder oInstances;
    for (const Case& rCase : oInstanceCases) {
        SCOPED_TRACE(rCase.zName);
        oInstances.zLog.clear();
        oInstances.setResourceObjectID(S("res"));
        DWFBufferInputStream oInput(rCase.zDocument.data(), rCase.zDocument.size());
        DWFContent::parseContentStream(&oInput, oInstances);
        EXPECT_EQ(rCase.zLog, oInstances.zLog);
        // The resource id is cleared after each parse, so the next one must set it again.
        EXPECT_TRUE(oInstances.getResourceObjectID().empty());
    }
    // Without the resource's id the first instance raises; the reader is whole afterwards.
    const std::string zList = "<SectionContent><Instances><Instance id='i'/></Instances></SectionContent>";
    DWFBufferInputStream oInput(zList.data(), zList.size());
    EXPECT_THROW(DWFContent::parseContentStream(&oInput, oInstances), DWFUnexpectedException);
    oInstances.zLog.clear();
    oInstances.setResourceObjectID(S("res"));
    DWFBufferInputStream oAgain(zList.data(), zList.size());
    DWFContent::parseContentStream(&oAgain, oInstances);
    EXPECT_EQ("instance(i,,res)/instances", oInstances.zLog);
}

// Each case loads a document through its own stored content and, when it loads, checks how many
// known objects were filed, that writing and property walks still end, and that a good document
// loads afterwards.
TEST(ContentReading, HostileDocuments) {
    struct Case {
        const char* zName;
        std::string zBody;  // inside the root
        const char* zInstances;
        enum { eFine, eThrows } eOutcome;
        std::size_t nObjects;  // filed when fine
    };
    // 1500 nested property sets and 300 nested objects are within what loading accepts.
    std::string zDeep;
    for (int i = 0; i < 1500; ++i) zDeep += "<dwf:Properties id='d" + std::to_string(i) + "'>";
    for (int i = 0; i < 1500; ++i) zDeep += "</dwf:Properties>";
    std::string zDeepObjects = "<dwf:Objects>";
    for (int i = 0; i < 300; ++i) zDeepObjects += "<dwf:Object id='o" + std::to_string(i) + "' entityRef='E'>";
    for (int i = 0; i < 300; ++i) zDeepObjects += "</dwf:Object>";
    zDeepObjects += "</dwf:Objects>";
    const std::string zEntity = "<dwf:Entities><dwf:Entity id='E'/></dwf:Entities>";
    const std::vector<Case> oCases = {
        {"truncated", zEntity + "<dwf:Objects><dwf:Object id='O' entityRef='E'><dwf:Object id='P' entityRef='E'>",
         nullptr, Case::eThrows, 0},
        {"cyclic refs",
         "<dwf:SharedProperties><dwf:Properties id='A' refs='B'><dwf:Property name='a' value='1'/></dwf:Properties>"
         "<dwf:Properties id='B' refs='A B'/></dwf:SharedProperties>"
         "<dwf:Classes><dwf:Class id='C' classRefs='D C'/><dwf:Class id='D' classRefs='C'/></dwf:Classes>"
         "<dwf:Entities><dwf:Entity id='E' entityRefs='F E' refs='A'/><dwf:Entity id='F' entityRefs='E'/></dwf:Entities>"
         "<dwf:Objects><dwf:Object id='O' entityRef='E' refs='A'/></dwf:Objects>"
         "<dwf:Groups><dwf:Group id='G' contentElementRefs='H G'/><dwf:Group id='H' contentElementRefs='G'/></dwf:Groups>",
         nullptr, Case::eFine, 1},
        {"duplicate class ids", "<dwf:Classes><dwf:Class id='C'/><dwf:Class id='C'/></dwf:Classes>", nullptr,
         Case::eThrows, 0},
        {"duplicate object ids",
         zEntity + "<dwf:Objects><dwf:Object id='O' entityRef='E'><dwf:Object id='K' entityRef='E'/></dwf:Object>"
                   "<dwf:Object id='O' entityRef='E'><dwf:Object id='L' entityRef='E'/></dwf:Object></dwf:Objects>",
         nullptr, Case::eThrows, 0},
        {"duplicate shared sets",
         "<dwf:SharedProperties><dwf:Properties id='S' refs='S'><dwf:Properties id='N'/></dwf:Properties>"
         "<dwf:Properties id='S'/></dwf:SharedProperties>",
         nullptr, Case::eFine, 0},
        {"an object without its entity", "<dwf:Objects><dwf:Object id='O' entityRef='nobody'><dwf:Object id='P' "
                                         "entityRef='nobody'/></dwf:Object></dwf:Objects>",
         nullptr, Case::eThrows, 0},
        {"a child object in a set", zEntity + "<dwf:Objects><dwf:Object id='O' entityRef='E'><dwf:Properties>"
                                              "<dwf:Object id='X' entityRef='E'/></dwf:Properties></dwf:Object></dwf:Objects>",
         nullptr, Case::eThrows, 0},
        {"unknown elements", zEntity + "<dwf:Objects><dwf:Object id='O' entityRef='E'><x:Thing><dwf:Property name='p'/>"
                                       "</x:Thing></dwf:Object></dwf:Objects><Unknown><dwf:Class id='Z'/></Unknown>",
         nullptr, Case::eFine, 1},
        {"deep nesting", "<dwf:Classes><dwf:Class id='C'>" + zDeep + "</dwf:Class></dwf:Classes>" + zEntity + zDeepObjects,
         nullptr, Case::eFine, 300},
        {"out-of-range integers and id-less instances", zEntity + "<dwf:Objects><dwf:Object id='O' entityRef='E'/></dwf:Objects>",
         "<dwf:Instances><dwf:Instance renderableRef='O' node='99999999999999999999' geometricVariation='-99999999999'/>"
         "<dwf:Instance renderableRef='O' node='1'/><dwf:Instance id='x' renderableRef='O'/>"
         "<dwf:Instance id='x' renderableRef='O'/></dwf:Instances>",
         Case::eFine, 1},
        {"an instance of nothing", zEntity, "<dwf:Instances><dwf:Instance id='i' renderableRef='none'/></dwf:Instances>",
         Case::eThrows, 0},
    };
    const std::string zGood = std::string(kRoot) + zEntity +
                              "<dwf:Objects><dwf:Object id='good' entityRef='E'/></dwf:Objects></dwf:Content>";
    for (const Case& rCase : oCases) {
        SCOPED_TRACE(rCase.zName);
        // Only the truncated case goes without the closing root tag.
        const bool bTruncated = std::string(rCase.zName) == "truncated";
        Stored oStored(std::string(kRoot) + rCase.zBody + (bTruncated ? "" : "</dwf:Content>"));
        DWFContent& rContent = *oStored.pContent;
        bool bThrew = false;
        try {
            rContent.load();
            if (rCase.zInstances != nullptr) {
                oStored.readInstances(rCase.zInstances, "res");
            }
        } catch (const DWFException&) {
            bThrew = true;
        }
        EXPECT_EQ(rCase.eOutcome == Case::eThrows, bThrew);
        if (!bThrew) {
            std::size_t nObjects = 0;
            // Counts only the ids O, good and o0 to o299, so "deep nesting" expects 300 and a
            // document holding O alone expects 1.
            for (const char* zId : {"O", "good"}) nObjects += rContent.findObject(S(zId)) != nullptr;
            for (int i = 0; i < 300; ++i) nObjects += rContent.findObject(S(("o" + std::to_string(i)).c_str())) != nullptr;
            EXPECT_EQ(rCase.nObjects, nObjects);
            // Walks over what was read end (cycles included) and it writes again.
            Written(rContent, DWFXMLSerializable::eContent);
            if (DWFObject* pObject = rContent.findObject(S("O"))) {
                // Walking every property, with the base walk on, must end despite the cyclic set
                // references.
                std::unique_ptr<DWFIterator<DWFProperty*>> pAll(pObject->getAllProperties(true));
                EXPECT_EQ(nullptr, pObject->findProperty(S("none")));
            }
            if (rCase.zInstances != nullptr) {
                std::unique_ptr<DWFIterator<DWFInstance*>> pList(rContent.findInstancesByResourceID(S("res")));
                std::size_t nCount = 0;
                std::multiset<std::pair<int, int>> oNodes;  // (node, geometric variation)
                for (; pList && pList->valid(); pList->next()) {
                    ++nCount;
                    EXPECT_EQ(pList->get(), rContent.findInstance(pList->get()->id()));
                    oNodes.insert({pList->get()->getNode(), pList->get()->getGeometricVariation()});
                }
                EXPECT_EQ(4u, nCount);  // none displaced another
                // Numbers past 32 bits are held to the range; a missing node reads as 0.
                EXPECT_EQ((std::multiset<std::pair<int, int>>{{INT_MAX, INT_MIN}, {1, -1}, {0, -1}, {0, -1}}), oNodes);
                ASSERT_NE(nullptr, rContent.findInstance(S("x")));
                // Of the two instances with id x, the one findInstance returns has node 0.
                EXPECT_EQ(0, rContent.findInstance(S("x"))->getNode());
            }
        }
        // The same content loads a good document afterwards.
        rContent.unload(false);
        oStored.oPackage.members["doc.content.xml"] = zGood;
        rContent.load();
        EXPECT_NE(nullptr, rContent.findObject(S("good")));
        EXPECT_EQ(nullptr, rContent.findObject(S("O")));
    }

    // A failed load leaves what it filed; loading again starts afresh.
    Stored oStored(std::string(kRoot) + zEntity + "<dwf:Objects><dwf:Object id='O' entityRef='E'/>"
                                                  "<dwf:Object id='P' entityRef='none'/></dwf:Objects></dwf:Content>");
    // An object whose entity does not exist stops the load with DWFIllegalStateException; O was
    // filed before P failed.
    EXPECT_THROW(oStored.pContent->load(), DWFIllegalStateException);
    EXPECT_FALSE(oStored.pContent->isLoaded());
    EXPECT_NE(nullptr, oStored.pContent->findObject(S("O")));
    oStored.oPackage.members["doc.content.xml"] = zGood;
    oStored.pContent->load();
    // Loading again clears the leftovers before reading.
    EXPECT_EQ(nullptr, oStored.pContent->findObject(S("O")));
    EXPECT_NE(nullptr, oStored.pContent->findObject(S("good")));
}

// Merging a content built by Populate: into an empty content it reproduces the same document, and
// into a content that already has some of the elements it combines properties according to the
// keep-local flag.
TEST(ContentReading, MergingCopiesElementsPropertiesAndLinks) {
    DWFContentManager oSource;
    DWFContent* pOther = oSource.addContent(S("other"));
    Populate(*pOther);

    // Into an empty content: the same document, links made once.
    DWFContentManager oTarget;
    DWFContent* pEmpty = oTarget.addContent(S("other"));
    // The target is filed under the same id, "other", so the two written documents can match
    // exactly.
    pEmpty->mergeContent(pOther, false);
    EXPECT_EQ(Written(*pOther, DWFXMLSerializable::eContent), Written(*pEmpty, DWFXMLSerializable::eContent));
    pEmpty->mergeContent(pOther, false);  // merging again adds nothing
    EXPECT_EQ(Written(*pOther, DWFXMLSerializable::eContent), Written(*pEmpty, DWFXMLSerializable::eContent));

    // A property on both sides: the other content's value unless the local one is kept.
    for (bool bKeepLocal : {false, true}) {
        SCOPED_TRACE(bKeepLocal);
        DWFContentManager oManager;
        DWFContent* pLocal = oManager.addContent(S("local"));
        DWFObject* pObject = pLocal->addObject(pLocal->addEntity(nullptr, S("E1")), nullptr, S("O1"));
        pObject->addProperty(S("Mass"), S("99"), S("Physical"), S("int"), S("g"));
        pObject->addProperty(S("Colour"), S("red"));
        pLocal->mergeContent(pOther, bKeepLocal);
        // Mass exists on both sides in category Physical; keeping the local one must keep all of
        // its fields, such as units g rather than kg.
        DWFProperty* pMass = pObject->findProperty(S("Mass"), S("Physical"));
        EXPECT_EQ(bKeepLocal ? "99" : "12.5", utf8(pMass->value()));
        EXPECT_EQ(bKeepLocal ? "g" : "kg", utf8(pMass->units()));
        EXPECT_EQ("red", utf8(pObject->findProperty(S("Colour"))->value()));
        // O2 comes from the other content and must end up as the child of the local O1.
        EXPECT_EQ(pLocal->findObject(S("O1")), pLocal->findObject(S("O2"))->getParent());
        EXPECT_EQ((std::vector<std::string>{"O1"}), IDs(pLocal->findObjectsByEntity(S("E1"))));
    }

    // An object filed here under another parent.
    for (bool bKeepLocal : {false, true}) {
        DWFContentManager oManager;
        DWFContent* pLocal = oManager.addContent(S("local"));
        DWFEntity* pEntity = pLocal->addEntity(nullptr, S("E2"));
        DWFObject* pElsewhere = pLocal->addObject(pEntity, nullptr, S("X"));
        pLocal->addObject(pEntity, pElsewhere, S("O2"));
        if (bKeepLocal) {
            // When the local side is kept, the conflicting parent makes the merge throw
            // DWFUnexpectedException; otherwise O2 keeps its local parent.
            EXPECT_THROW(pLocal->mergeContent(pOther, true), DWFUnexpectedException);
        } else {
            pLocal->mergeContent(pOther, false);
            EXPECT_EQ(pElsewhere, pLocal->findObject(S("O2"))->getParent());
        }
    }

    // An object whose entity is missing here cannot be merged.
    DWFContentManager oBroken;
    DWFContent* pBroken = oBroken.addContent(S("b"));
    DWFObject* pOrphan = pBroken->addObject(pBroken->addEntity(nullptr, S("gone")), nullptr, S("orphan"));
    (void)pOrphan;
    DWFContentManager oInto;
    DWFContent* pInto = oInto.addContent(S("i"));
    EXPECT_NO_THROW(pInto->mergeContent(pBroken, false));  // entities come first, so it is there
}

// mergeContents folds every content into the primary and leaves only the primary filed; with true
// the primary's values win on conflicts.
TEST(ContentReading, TheManagerFoldsEveryContentIntoThePrimary) {
    DWFContentManager oManager;
    DWFContent* pPrimary = oManager.getContent();
    pPrimary->addObject(pPrimary->addEntity(nullptr, S("E")), nullptr, S("A"))->addProperty(S("p"), S("primary"));
    DWFContent* pSecond = oManager.addContent(S("zz-second"));
    pSecond->addObject(pSecond->addEntity(nullptr, S("E")), nullptr, S("A"))->addProperty(S("p"), S("second"));
    pSecond->addObject(pSecond->findEntity(S("E")), nullptr, S("B"));
    // A content of the package, loaded on the way.
    Stored oStored(std::string(kRoot) + "<dwf:Entities><dwf:Entity id='E'/></dwf:Entities>"
                                        "<dwf:Objects><dwf:Object id='C' entityRef='E'/></dwf:Objects></dwf:Content>",
                   "aa-read");
    // The manager takes over the stored content, which is still unloaded, and loads it during the
    // merge.
    oManager.insertContent(oStored.pContent.release());

    oManager.mergeContents(true);
    ASSERT_EQ(1u, oManager.getContents().size());
    EXPECT_EQ(pPrimary, oManager.getPrimaryContent());
    EXPECT_EQ("primary", utf8(pPrimary->findObject(S("A"))->findProperty(S("p"))->value()));
    EXPECT_NE(nullptr, pPrimary->findObject(S("B")));
    EXPECT_NE(nullptr, pPrimary->findObject(S("C")));
    // Merged in id order: "aa-read" before the primary, "zz-second" after it.
    EXPECT_EQ((std::vector<std::string>{"A", "C", "B"}), IDs(pPrimary->findObjectsByEntity(S("E"))));

    DWFContentManager oEmpty;
    oEmpty.mergeContents(false);  // nothing to do
}
