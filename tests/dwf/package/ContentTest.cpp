/*
 * Tests for the package content model: adding, linking, renaming and removing classes, features,
 * entities, objects, groups, shared property sets and instances must keep every lookup index in
 * step with the elements' own lists. The World fixture builds one content holding every kind of
 * relation through DWFContent's add and reference calls, and records each id's kind in oKinds.
 * expectConsistent rebuilds the reverse maps from the forward lists and compares them with the
 * content's find-by queries, so any test that renames elements must rewrite oKinds first. The
 * helpers above the fixture drain iterators into vectors, taking ownership of them, and turn
 * elements into id strings. The standalone tests cover generated ids, refused duplicates and
 * construction errors.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "PackageTestSupport.h"
#include "dwf/package/Content.h"
#include "dwf/package/ContentManager.h"
#include "ostrel/Exception.h"

using namespace Ostrel;
using namespace Parvane;
using packagetest::utf8;

namespace {

DWFString S(const std::string& z) { return DWFString(z.c_str()); }

// Reads every item and then deletes the iterator, so the caller must not touch it afterwards. A
// null iterator gives an empty vector, which lets callers drain queries that answer null when
// nothing matches.
template <class T>
std::vector<T> drain(DWFIterator<T>* pIterator) {
    std::vector<T> oItems;
    if (pIterator == nullptr) return oItems;
    for (; pIterator->valid(); pIterator->next()) oItems.push_back(pIterator->get());
    delete pIterator;
    return oItems;
}

// Keeps the order of the input. Comparisons that should not depend on index order wrap the result
// in sorted.
template <class T>
std::vector<std::string> ids(const std::vector<T*>& rElements) {
    std::vector<std::string> oIds;
    for (T* p : rElements) oIds.push_back(utf8(p->id()));
    return oIds;
}

// Copies by index so the result can be used in range-for loops, in the order operator[] gives.
template <class T>
std::vector<T*> listOf(const DWFOrderedVector<T*>& rList) {
    std::vector<T*> oItems;
    for (std::size_t i = 0; i < rList.size(); ++i) oItems.push_back(rList[i]);
    return oItems;
}

// Takes its argument by value, so the caller's vector keeps its order.
std::vector<std::string> sorted(std::vector<std::string> o) {
    std::sort(o.begin(), o.end());
    return o;
}

// The first 32-bit field of a 22-character identifier.
std::uint32_t firstField(const DWFString& zId) {
    // The buffer is zeroed, so any bytes the decode does not write read as zero. The first four
    // bytes are assembled little-endian: bytes 01 02 00 00 give 0x0201, which is 513.
    const std::string z = utf8(zId);
    unsigned char aBytes[17] = {0};
    DWFString::DecodeBase64(z.data(), z.size(), aBytes, sizeof aBytes, false);
    // Byte 3 is cast before the 24-bit shift because a promoted int shifted that far could
    // overflow its sign bit.
    return aBytes[0] | (aBytes[1] << 8) | (aBytes[2] << 16) | (static_cast<std::uint32_t>(aBytes[3]) << 24);
}

// A content with every kind of relation:
//   classes K1, K2 (base K1), K3 (bases K1, K2); features F1 (K2), F2 (K3)
//   entities E1 (K1; F1), E2 (child of E1; K3; F2), E3 (child of E1 and E2)
//   objects O1 (E1; F1), O2 (E1, in O1), O3 (E1), O4 (E2, in O3; F2)
//   groups G1 [O1, K2, E3], G2 [G1, F2]
//   shared sets S1 (referenced by K1, O2), S2 (by E2); set N nested in O3, referenced by E1
//   instances in r1: O1, O2, F1; in r2: O4, O1
class World : public ::testing::Test {
protected:
    // Declared before c, so it is constructed first and c's initializer can ask it for its
    // content.
    DWFContentManager oManager;
    DWFContent* c = oManager.getContent();
    // alive and living look elements up only through these ids; an element not recorded here is
    // never checked.
    std::map<std::string, std::string> oKinds;  // id -> kind, of everything made

    // The order of the steps matters: bases exist before the classes that derive from them,
    // features before they are attached, E1 before its children E2 and E3, O1 and O3 before the
    // objects nested in them, and the instances come last, once their renderables exist.
    void SetUp() override {
        DWFClass* K1 = cls("K1", {});
        DWFClass* K2 = cls("K2", {K1});
        DWFClass* K3 = cls("K3", {K1, K2});
        DWFFeature* F1 = c->addFeature(K2, S("F1"));
        DWFFeature* F2 = c->addFeature(K3, S("F2"));
        DWFEntity* E1 = c->addEntity(K1, nullptr, S("E1"));
        c->addFeatureToEntity(E1, F1);
        DWFEntity* E2 = c->addEntity(K3, E1, S("E2"));
        c->addFeatureToEntity(E2, F2);
        // E3 is made with its first parent E1 and no class; the next call gives it E2 as a second
        // parent.
        DWFEntity* E3 = c->addEntity(E1, S("E3"));
        c->addChildEntity(E2, E3);
        DWFObject* O1 = c->addObject(E1, nullptr, S("O1"));
        c->addFeatureToObject(O1, F1);
        DWFObject* O2 = c->addObject(E1, O1, S("O2"));
        DWFObject* O3 = c->addObject(E1, nullptr, S("O3"));
        DWFObject* O4 = c->addObject(E2, O3, S("O4"));
        c->addFeatureToObject(O4, F2);
        // G1 is made from an empty element vector and G2 from an id alone, so both forms of
        // addGroup are used.
        DWFGroup* G1 = c->addGroup(DWFContent::tElementVector(), S("G1"));
        c->addElementToGroup(G1, O1);
        c->addElementToGroup(G1, K2);
        c->addElementToGroup(G1, E3);
        DWFGroup* G2 = c->addGroup(S("G2"));
        c->addElementToGroup(G2, G1);
        c->addElementToGroup(G2, F2);
        DWFPropertySet* S1 = c->addSharedPropertySet(S("one"), S("S1"));
        DWFPropertySet* S2 = c->addSharedPropertySet(S("two"), S("S2"));
        c->referenceSharedPropertySet(K1, S1);
        c->referenceSharedPropertySet(O2, S1);
        c->referenceSharedPropertySet(E2, S2);
        // N is nested in O3 rather than filed as shared, yet E1 references it; removing O3 must
        // therefore also drop E1's reference. N is not recorded in oKinds, so alive never checks
        // it.
        DWFPropertySet* N = O3->addPropertySet(S("nested"));
        N->setId(S("N"));
        c->referenceSharedPropertySet(E1, N);
        // The node numbers 1 to 5 are distinct, so tests can tell the instances apart through
        // getNode.
        c->addInstance(S("r1"), O1, 1);
        c->addInstance(S("r1"), O2, 2);
        c->addInstance(S("r1"), F1, 3);
        c->addInstance(S("r2"), O4, 4);
        c->addInstance(S("r2"), O1, 5);
        for (const char* z : {"K1", "K2", "K3"}) oKinds[z] = "class";
        for (const char* z : {"F1", "F2"}) oKinds[z] = "feature";
        for (const char* z : {"E1", "E2", "E3"}) oKinds[z] = "entity";
        for (const char* z : {"O1", "O2", "O3", "O4"}) oKinds[z] = "object";
        for (const char* z : {"G1", "G2"}) oKinds[z] = "group";
        for (const char* z : {"S1", "S2"}) oKinds[z] = "set";
    }

    // Copies the bases into the content's own vector type; an empty list gives a class without
    // bases.
    DWFClass* cls(const char* zId, std::vector<DWFClass*> oBases) {
        DWFContent::tClassVector oVector;
        for (DWFClass* p : oBases) oVector.push_back(p);
        return c->addClass(oVector, S(zId));
    }

    // Dispatches on the recorded kind. An id recorded as "set", or not recorded at all, falls
    // through to the shared-set lookup, and operator[] adds an empty entry for an unrecorded id.
    bool alive(const std::string& zId) {
        const std::string& zKind = oKinds[zId];
        if (zKind == "class") return c->findClass(S(zId)) != nullptr;
        if (zKind == "feature") return c->findFeature(S(zId)) != nullptr;
        if (zKind == "entity") return c->findEntity(S(zId)) != nullptr;
        if (zKind == "object") return c->findObject(S(zId)) != nullptr;
        if (zKind == "group") return c->findGroup(S(zId)) != nullptr;
        return c->findSharedPropertySet(S(zId)) != nullptr;
    }

    template <class T>
    std::vector<T*> living(const char* zKind, std::function<T*(const DWFString&)> fFind) {
        std::vector<T*> oFound;
        for (const auto& r : oKinds) {
            if (r.second == zKind) {
                if (T* p = fFind(S(r.first))) oFound.push_back(p);
            }
        }
        return oFound;
    }

    // Every forward list agrees with its reverse index, both ways, and names only living
    // elements; every set reference names a living set; every instance shows a living element.
    void expectConsistent() {
        // Collects the living elements of each kind; elements merges them for the group, set and
        // reference checks below.
        auto classes = living<DWFClass>("class", [&](const DWFString& z) { return c->findClass(z); });
        auto features = living<DWFFeature>("feature", [&](const DWFString& z) { return c->findFeature(z); });
        auto entities = living<DWFEntity>("entity", [&](const DWFString& z) { return c->findEntity(z); });
        auto objects = living<DWFObject>("object", [&](const DWFString& z) { return c->findObject(z); });
        auto groups = living<DWFGroup>("group", [&](const DWFString& z) { return c->findGroup(z); });
        std::vector<DWFContentElement*> elements;
        elements.insert(elements.end(), classes.begin(), classes.end());
        elements.insert(elements.end(), features.begin(), features.end());
        elements.insert(elements.end(), entities.begin(), entities.end());
        elements.insert(elements.end(), objects.begin(), objects.end());
        elements.insert(elements.end(), groups.begin(), groups.end());

        // Each map is keyed by the target's id and holds the ids of its referrers, built from the
        // forward lists. For example, baseOf["K1"] becomes {K2, K3} and must match what
        // findClassesByBaseClass(K1) returns.
        std::map<std::string, std::vector<std::string> > baseOf, entitiesOf, featuresOf, objectsOfEntity,
            entitiesOfFeature, objectsOfFeature, groupsOf;
        for (DWFClass* p : classes)
            for (DWFClass* b : listOf(p->getBaseClasses())) {
                // A removed class must not stay in any base list.
                EXPECT_TRUE(alive(utf8(b->id())));
                baseOf[utf8(b->id())].push_back(utf8(p->id()));
            }
        for (DWFEntity* p : entities) {
            for (DWFClass* k : listOf(p->getClasses())) entitiesOf[utf8(k->id())].push_back(utf8(p->id()));
            for (DWFFeature* f : listOf(p->getFeatures())) entitiesOfFeature[utf8(f->id())].push_back(utf8(p->id()));
            for (DWFEntity* q : listOf(p->getChildren())) {
                EXPECT_TRUE(alive(utf8(q->id())));
                // The child must list this entity exactly once among its parents.
                EXPECT_EQ(1u, q->getParents().count(p));
            }
            for (DWFEntity* q : listOf(p->getParents())) EXPECT_TRUE(alive(utf8(q->id())));
        }
        for (DWFFeature* p : features)
            for (DWFClass* k : listOf(p->getClasses())) featuresOf[utf8(k->id())].push_back(utf8(p->id()));
        for (DWFObject* p : objects) {
            // The entity is dereferenced without a check, because addObject refuses a null entity,
            // as the IdentifiersAndDuplicates test expects.
            objectsOfEntity[utf8(p->getEntity()->id())].push_back(utf8(p->id()));
            EXPECT_TRUE(alive(utf8(p->getEntity()->id())));
            for (DWFFeature* f : listOf(p->getFeatures())) objectsOfFeature[utf8(f->id())].push_back(utf8(p->id()));
            // Each child's single parent must be this object.
            for (DWFObject* q : listOf(p->getChildren())) EXPECT_EQ(p, q->getParent());
            if (p->getParent()) {
                EXPECT_TRUE(alive(utf8(p->getParent()->id())));
            }
        }
        for (DWFGroup* g : groups)
            for (DWFContentElement* e : listOf(g->getElements())) {
                EXPECT_TRUE(alive(utf8(e->id())));
                groupsOf[utf8(e->id())].push_back(utf8(g->id()));
            }
        for (DWFClass* k : classes) {
            const std::string z = utf8(k->id());
            // Both sides are sorted because the index order is not fixed; a null answer drains to
            // empty and so matches an empty forward list. The streamed id names the failing class.
            EXPECT_EQ(sorted(baseOf[z]), sorted(ids(drain(c->findClassesByBaseClass(k))))) << z;
            EXPECT_EQ(sorted(entitiesOf[z]), sorted(ids(drain(c->findEntitiesByClass(k))))) << z;
            EXPECT_EQ(sorted(featuresOf[z]), sorted(ids(drain(c->findFeaturesByClass(k))))) << z;
        }
        for (DWFEntity* e : entities)
            EXPECT_EQ(sorted(objectsOfEntity[utf8(e->id())]), sorted(ids(drain(c->findObjectsByEntity(e)))));
        for (DWFFeature* f : features) {
            EXPECT_EQ(sorted(entitiesOfFeature[utf8(f->id())]), sorted(ids(drain(c->findEntitiesByFeature(f)))));
            EXPECT_EQ(sorted(objectsOfFeature[utf8(f->id())]), sorted(ids(drain(c->findObjectsByFeature(f)))));
        }
        for (DWFContentElement* e : elements)
            EXPECT_EQ(sorted(groupsOf[utf8(e->id())]), sorted(ids(drain(c->findGroupsByElement(e))))) << utf8(e->id());

        // Sets that still exist: the shared ones and those nested in living elements.
        std::set<DWFPropertyContainer*> oSets;
        // A set counts as existing only if it is filed as shared or nested in a living element; N
        // leaves once O3 is removed.
        for (const auto& r : oKinds)
            if (r.second == "set")
                if (DWFPropertySet* p = c->findSharedPropertySet(S(r.first))) oSets.insert(p);
        for (DWFContentElement* e : elements) {
            // The qualified call selects DWFPropertySet's getPropertySets; drain on the next line
            // deletes the iterator.
            DWFIterator<DWFPropertySet*>* pNested = e->DWFPropertySet::getPropertySets(true);
            for (DWFPropertySet* p : drain(pNested)) oSets.insert(p);
        }
        for (DWFContentElement* e : elements) {
            DWFPropertyContainer::tList oReferenced;
            e->getReferencedPropertyContainers(oReferenced);
            // A reference to a deleted set, or to a set nested in a removed element, fails here.
            for (DWFPropertyContainer* p : oReferenced) EXPECT_EQ(1u, oSets.count(p)) << utf8(e->id());
        }
        for (const char* zResource : {"r1", "r2"}) {
            // Guarded because findInstancesByResourceID throws for an unknown resource, as
            // InstancesByRenderableAndResource expects.
            if (!c->hasResourceInstances(S(zResource))) continue;
            for (DWFInstance* p : drain(c->findInstancesByResourceID(S(zResource)))) {
                // The instance id index must lead back to the same instance, and its renderable
                // must still be alive.
                EXPECT_EQ(p, c->findInstance(p->id()));
                EXPECT_TRUE(alive(utf8(p->getRenderable()->id())));
            }
        }
    }
};

// Drains the modified resource ids into strings; a null answer gives an empty vector.
std::vector<std::string> modified(DWFContent* c) {
    std::vector<std::string> o;
    for (const DWFString& z : drain(c->getModifiedResourceIDs())) o.push_back(utf8(z));
    return o;
}

}  // namespace

TEST_F(World, RemovalsKeepEveryIndexInStepWithTheLists) {
    expectConsistent();
    // Each row gives a removal, the ids expected to be gone and how many of the 5 instances in r1
    // and r2 remain.
    struct Row {
        const char* zWhat;
        std::function<void(DWFContent*)> fRemove;
        std::vector<std::string> oGone;
        std::size_t nInstancesLeft;
    };
    const std::vector<Row> kRows = {
        // An entity realised by three objects, one of them with a child of another entity.
        {"entity E1", [](DWFContent* c) { c->removeEntity(S("E1")); }, {"E1", "O1", "O2", "O3", "O4"}, 1},
        {"class K2", [](DWFContent* c) { c->removeClass(c->findClass(S("K2"))); }, {"K2"}, 5},
        {"class K1", [](DWFContent* c) { c->removeClass(S("K1")); }, {"K1"}, 5},
        {"group G1 (a member of G2)", [](DWFContent* c) { c->removeGroup(S("G1")); }, {"G1"}, 5},
        {"feature F1", [](DWFContent* c) { c->removeFeature(S("F1")); }, {"F1"}, 4},
        {"feature F2", [](DWFContent* c) { c->removeFeature(c->findFeature(S("F2"))); }, {"F2"}, 5},
        {"object O3 (its nested set is referenced by E1)", [](DWFContent* c) { c->removeObject(S("O3")); }, {"O3", "O4"}, 4},
        {"object O1", [](DWFContent* c) { c->removeObject(c->findObject(S("O1"))); }, {"O1", "O2"}, 2},
        {"shared set S1", [](DWFContent* c) { c->removeSharedPropertySet(S("S1")); }, {"S1"}, 5},
        {"entity E3", [](DWFContent* c) { c->removeEntity(S("E3")); }, {"E3"}, 5},
        {"nothing", [](DWFContent* c) {
             // Each call names an unknown id, a null pointer, a link that does not exist or an
             // unknown instance. Each must change nothing and throw nothing.
             c->removeClass(S("nope"));
             c->removeObject(static_cast<DWFObject*>(nullptr));
             c->removeClassFromEntity(c->findEntity(S("E3")), c->findClass(S("K1")));  // not listed
             c->removeInstance(S("no such instance"));
         }, {}, 5},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.zWhat);
        // Rebuilds the world for every row so rows do not affect each other. Without this step,
        // SetUp's fixed ids would collide with those already filed in the old content.
        TearDown();
        oManager.removeContent(c->getID(), DWFString(), true);
        c = oManager.getContent();
        // Cleared because SetUp fills it again.
        oKinds.clear();
        SetUp();
        r.fRemove(c);
        for (const auto& rKind : oKinds) {
            // Every recorded id must be alive exactly when the row does not list it as gone.
            const bool bGone = std::find(r.oGone.begin(), r.oGone.end(), rKind.first) != r.oGone.end();
            EXPECT_EQ(!bGone, alive(rKind.first)) << rKind.first;
        }
        std::size_t nInstances = 0;
        for (const char* zResource : {"r1", "r2"}) nInstances += drain(c->findInstancesByResourceID(S(zResource))).size();
        EXPECT_EQ(r.nInstancesLeft, nInstances);
        // Removing elements does not mark resources as modified beyond what the adds did.
        EXPECT_EQ((std::vector<std::string>{"r1", "r2"}), modified(c));
        expectConsistent();
        // The document still writes without touching anything removed.
        packagetest::serialize([&](DWFXMLSerializer& s) { c->serializeXML(s, 0x1000); });
    }
}

TEST_F(World, SingleReferencesAreKeptOnceAndReverseLookupsAnswerNullForNothing) {
    // Linking the same class to E3 twice must leave a single link. findEntitiesByClass is then
    // compared unsorted, so the order E1, E3 is expected as well.
    DWFClass* K1 = c->findClass(S("K1"));
    DWFEntity* E3 = c->findEntity(S("E3"));
    c->addClassToEntity(E3, K1);
    c->addClassToEntity(E3, K1);
    EXPECT_EQ(1u, E3->getClasses().size());
    EXPECT_EQ((std::vector<std::string>{"E1", "E3"}), ids(drain(c->findEntitiesByClass(K1))));
    DWFGroup* G2 = c->findGroup(S("G2"));
    c->addElementToGroup(G2, G2);
    EXPECT_EQ(2u, G2->getElements().size());
    // E3 is a known entity that no object realises, and the test expects null for it just as for
    // an unknown id.
    EXPECT_EQ(nullptr, c->findObjectsByEntity(S("E3")));
    EXPECT_EQ(nullptr, c->findObjectsByEntity(S("unknown")));
    EXPECT_EQ(nullptr, c->findGroupsByElement(S("G2")));
    EXPECT_EQ((std::vector<std::string>{"G2"}), ids(drain(c->findGroupsByElement(S("G1")))));
    expectConsistent();

    // A reference taken back no longer ties the referrer to the set.
    DWFPropertySet* S2 = c->findSharedPropertySet(S("S2"));
    DWFEntity* E2 = c->findEntity(S("E2"));
    // Drops the reference made in SetUp, so the two references that follow start from none and
    // must result in a single entry.
    c->unreferenceSharedPropertySet(E2, S2);
    c->referenceSharedPropertySet(E2, S2);
    c->referenceSharedPropertySet(E2, S2);
    DWFPropertyContainer::tList oReferenced;
    E2->getReferencedPropertyContainers(oReferenced);
    EXPECT_EQ(1u, oReferenced.size());
    // The last reference is taken back before the set is removed, so E2's list must end up empty.
    c->unreferenceSharedPropertySet(E2, S2);
    c->removeSharedPropertySet(S2);
    oReferenced.clear();
    E2->getReferencedPropertyContainers(oReferenced);
    EXPECT_TRUE(oReferenced.empty());
    expectConsistent();
}

TEST_F(World, ASharedSetFiledAgainUnderItsIdReplacesTheOldOne) {
    // K1 and O2 referenced the old S1; expectConsistent checks that O2 no longer names it.
    DWFPropertySet* pNew = c->addSharedPropertySet(S("replacement"), S("S1"));
    EXPECT_EQ(pNew, c->findSharedPropertySet(S("S1")));
    // Its referrers let go of the old set before it was deleted.
    DWFPropertyContainer::tList oReferenced;
    c->findClass(S("K1"))->getReferencedPropertyContainers(oReferenced);
    EXPECT_TRUE(oReferenced.empty());
    expectConsistent();
}

// An element filed by its id and then given another one through its own setter is found
// under the new id only; the object and instance indexes point into the element's id text,
// so a stale entry there reads freed memory.
TEST_F(World, ANewIdReFilesTheElementUnderIt) {
    // O1 has exactly one instance in r2, node 5, in the fixture.
    DWFInstance* pInstance = drain(c->findInstances(c->findObject(S("O1")), S("r2")))[0];
    const std::string zInstance = utf8(pInstance->id());
    struct Row {
        const char* zKind;
        std::string zOld;
        std::function<void*(const DWFString&)> fFind;
        std::function<void(const DWFString&)> fSetId;
    };
    // The setter captures the element pointer by value, so it stays usable after the row is built.
    // Each filed kind is passed here as a DWFPropertySet*.
    auto setId = [](DWFPropertySet* p) { return [p](const DWFString& z) { p->setId(z); }; };
    const Row kRows[] = {
        {"object", "O1", [&](const DWFString& z) { return c->findObject(z); }, setId(c->findObject(S("O1")))},
        {"class", "K2", [&](const DWFString& z) { return c->findClass(z); }, setId(c->findClass(S("K2")))},
        {"feature", "F1", [&](const DWFString& z) { return c->findFeature(z); }, setId(c->findFeature(S("F1")))},
        {"entity", "E2", [&](const DWFString& z) { return c->findEntity(z); }, setId(c->findEntity(S("E2")))},
        {"group", "G1", [&](const DWFString& z) { return c->findGroup(z); }, setId(c->findGroup(S("G1")))},
        {"shared set", "S1", [&](const DWFString& z) { return c->findSharedPropertySet(z); },
         setId(c->findSharedPropertySet(S("S1")))},
        {"instance", zInstance, [&](const DWFString& z) { return c->findInstance(z); },
         [&](const DWFString& z) { pInstance->setId(z); }},
        // A reader's attribute list is another way to a new id.
        {"instance (attributes)", "Z renamed instance",
         [&](const DWFString& z) { return c->findInstance(z); },
         [&](const DWFString& z) {
             // zText must outlive parseAttributeList, because aList points into it. The list is
             // name, value, null.
             const std::string zText = utf8(z);
             const char* aList[] = {"id", zText.c_str(), nullptr};
             pInstance->parseAttributeList(aList);
         }},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.zKind);
        void* pElement = r.fFind(S(r.zOld));
        ASSERT_NE(nullptr, pElement);
        // Longer than the old id and ordered after every other, so the entry has to move.
        const std::string zNew = "Z renamed " + std::string(r.zKind);
        r.fSetId(S(zNew));
        EXPECT_EQ(pElement, r.fFind(S(zNew)));
        EXPECT_EQ(nullptr, r.fFind(S(r.zOld)));
        // The same id again changes nothing.
        r.fSetId(S(zNew));
        EXPECT_EQ(pElement, r.fFind(S(zNew)));
    }
    // After the rename, findElement must answer with the object under its new id.
    EXPECT_EQ(static_cast<DWFContentElement*>(c->findObject(S("Z renamed object"))),
              c->findElement(S("Z renamed object")));
    // O1's two instances, node 1 in r1 and node 5 in r2, must now be found by the new id, and none
    // by the old one.
    EXPECT_EQ(2u, drain(c->findInstances(S("Z renamed object"))).size()) << "found by the renderable's new id";
    EXPECT_EQ(nullptr, c->findInstances(S("O1")));
    // Rewritten with the new ids so that alive and living look up the renamed elements; instances
    // are checked through their resources instead.
    oKinds.clear();
    for (const char* z : {"K1", "Z renamed class", "K3"}) oKinds[z] = "class";
    for (const char* z : {"Z renamed feature", "F2"}) oKinds[z] = "feature";
    for (const char* z : {"E1", "Z renamed entity", "E3"}) oKinds[z] = "entity";
    for (const char* z : {"Z renamed object", "O2", "O3", "O4"}) oKinds[z] = "object";
    for (const char* z : {"Z renamed group", "G2"}) oKinds[z] = "group";
    for (const char* z : {"Z renamed shared set", "S2"}) oKinds[z] = "set";
    expectConsistent();

    // Removal by the new id takes the element out; the old id names nothing.
    c->removeObject(S("O1"));
    EXPECT_NE(nullptr, c->findObject(S("Z renamed object")));
    c->removeObject(S("Z renamed object"));
    EXPECT_EQ(nullptr, c->findObject(S("Z renamed object")));
    EXPECT_EQ(nullptr, c->findInstance(S("Z renamed instance")));
}

// An id another element of the kind has is refused with the kind's message, and both stay
// where they were.
TEST_F(World, ANewIdTakenByAnotherElementOfTheKindIsRefused) {
    // Any two distinct instances of r1 will do; both come from the same drained list.
    std::vector<DWFInstance*> oInstances = drain(c->findInstancesByResourceID(S("r1")));
    const DWFString zFirst = oInstances[0]->id(), zSecond = oInstances[1]->id();
    struct Row {
        DWFString zOld, zTaken;
        std::function<void*(const DWFString&)> fFind;
        std::function<void(const DWFString&)> fSetId;
        const char16_t* zMessage;
    };
    auto setId = [](DWFPropertySet* p) { return [p](const DWFString& z) { p->setId(z); }; };
    const Row kRows[] = {
        {S("O1"), S("O2"), [&](const DWFString& z) { return c->findObject(z); }, setId(c->findObject(S("O1"))),
         u"An object with the provided ID already exists"},
        {S("K1"), S("K3"), [&](const DWFString& z) { return c->findClass(z); }, setId(c->findClass(S("K1"))),
         u"A class with the provided ID already exists"},
        {S("F2"), S("F1"), [&](const DWFString& z) { return c->findFeature(z); }, setId(c->findFeature(S("F2"))),
         u"A feature with the provided ID already exists"},
        {S("E3"), S("E1"), [&](const DWFString& z) { return c->findEntity(z); }, setId(c->findEntity(S("E3"))),
         u"An entity with the provided ID already exists"},
        {S("G2"), S("G1"), [&](const DWFString& z) { return c->findGroup(z); }, setId(c->findGroup(S("G2"))),
         u"A group with the provided ID already exists"},
        {S("S2"), S("S1"), [&](const DWFString& z) { return c->findSharedPropertySet(z); },
         setId(c->findSharedPropertySet(S("S2"))), u"A property set with the provided ID already exists"},
        {zFirst, zSecond, [&](const DWFString& z) { return c->findInstance(z); },
         [&](const DWFString& z) { oInstances[0]->setId(z); }, u"An instance with the provided ID already exists"},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(utf8(r.zOld));
        void* pElement = r.fFind(r.zOld);
        void* pOther = r.fFind(r.zTaken);
        ASSERT_NE(nullptr, pElement);
        ASSERT_NE(nullptr, pOther);
        // Only DWFInvalidArgumentException is caught; any other exception escapes and fails the
        // test.
        try {
            r.fSetId(r.zTaken);
            ADD_FAILURE() << "accepted";
        } catch (const DWFInvalidArgumentException& e) {
            EXPECT_EQ(std::u16string(r.zMessage), std::u16string(e.message()));
        }
        // Both elements must still be filed under their original ids after the refusal.
        EXPECT_EQ(pElement, r.fFind(r.zOld));
        EXPECT_EQ(pOther, r.fFind(r.zTaken));
    }
    EXPECT_EQ(utf8(zFirst), utf8(oInstances[0]->id()));
    EXPECT_EQ("O1", utf8(c->findObject(S("O1"))->id()));
    // Another kind's id is free to take.
    c->findObject(S("O1"))->setId(S("K1"));
    EXPECT_EQ(static_cast<DWFContentElement*>(c->findObject(S("K1"))), c->findElement(S("K1")));
    EXPECT_NE(nullptr, c->findClass(S("K1")));
    // A set that is not filed (nested in an object) takes any id.
    DWFPropertySet* pNested = c->findObject(S("O3"))->addPropertySet(S("free"));
    pNested->setId(S("S1"));
    EXPECT_EQ("S1", utf8(pNested->id()));
    EXPECT_NE(pNested, c->findSharedPropertySet(S("S1")));
}

TEST_F(World, InstancesByRenderableAndResource) {
    DWFObject* O1 = c->findObject(S("O1"));
    // O1's instances come in resource order: r1 with node 1, then r2 with node 5.
    std::vector<DWFInstance*> oO1 = drain(c->findInstances(O1));
    ASSERT_EQ(2u, oO1.size());
    EXPECT_EQ(1, oO1[0]->getNode()) << "the resource with the smaller id first";
    EXPECT_EQ(5, oO1[1]->getNode());
    EXPECT_EQ(1u, drain(c->findInstances(S("O1"), S("r2"))).size());
    // An unknown resource in this combined query must answer null rather than throw.
    EXPECT_EQ(nullptr, c->findInstances(O1, S("r9")));
    EXPECT_EQ(nullptr, c->findInstances(static_cast<DWFRenderable*>(nullptr)));
    EXPECT_EQ(1u, drain(c->findInstances(S("F1"))).size());
    // E1 is never used as a renderable, so no instances are expected for it.
    EXPECT_EQ(nullptr, c->findInstances(S("E1")));
    std::vector<DWFString> oResources = drain(c->findInstanceResourceIDs(S("O1")));
    ASSERT_EQ(2u, oResources.size());
    EXPECT_EQ("r1", utf8(oResources[0]));
    // O3 has no instances, but since resources exist the answer is an empty iterator. It is not
    // drained, so it is deleted by hand.
    DWFIterator<DWFString>* pNone = c->findInstanceResourceIDs(S("O3"));
    ASSERT_NE(nullptr, pNone) << "empty, not null, once resources are registered";
    EXPECT_FALSE(pNone->valid());
    delete pNone;
    EXPECT_EQ(nullptr, c->findInstanceResourceIDs(S("unknown")));

    // r0 is registered without instances, so its lookup answers null. Registering r1 again must
    // keep its three instances.
    c->registerResource(S("r0"));
    c->registerResource(S("r1"));  // keeps its index
    EXPECT_EQ(3u, drain(c->findInstancesByResourceID(S("r1"))).size());
    EXPECT_EQ(nullptr, c->findInstancesByResourceID(S("r0")));
    try {
        // r9 was never registered, so the lookup throws instead of answering null.
        c->findInstancesByResourceID(S("r9"));
        FAIL();
    } catch (const DWFInvalidArgumentException& e) {
        EXPECT_EQ(std::u16string(u"The given resource ID was not found in the map"), std::u16string(e.message()));
    }
    // r2's two instances, those of O4 and O1, must move to r3.
    c->renameResource(S("r2"), S("r3"));
    EXPECT_FALSE(c->hasResourceInstances(S("r2")));
    EXPECT_EQ(2u, drain(c->findInstancesByResourceID(S("r3"))).size());

    // A fresh manager with no resources: here an object without instances gets null, unlike O3
    // above.
    DWFContentManager oOther;
    DWFContent* pFresh = oOther.getContent();
    EXPECT_EQ(nullptr, pFresh->findInstanceResourceIDs(pFresh->addObject(pFresh->addEntity())));
    EXPECT_EQ(nullptr, pFresh->getModifiedResourceIDs());
    // The lookup finds nothing in a fresh content, so a new feature becomes the renderable.
    DWFInstance* pInstance = pFresh->addInstance(S("r5"), pFresh->findObject(S("nope")) ? nullptr : pFresh->addFeature(), 7);
    EXPECT_TRUE(pFresh->hasResourceInstances(S("r5")));
    EXPECT_EQ(std::vector<std::string>{"r5"}, modified(pFresh));
    // The test expects unload(false) to clear the list of modified resources.
    pFresh->unload(false);
    EXPECT_EQ(nullptr, pFresh->getModifiedResourceIDs());
    // An add and a remove within r6 must leave r6 marked as modified.
    pFresh->addInstance(S("r6"), pFresh->addFeature(), 1);
    pFresh->removeInstance(drain(pFresh->findInstancesByResourceID(S("r6")))[0]->id());
    EXPECT_EQ(std::vector<std::string>{"r6"}, modified(pFresh)) << "a removal marks the resource too";
    (void)pInstance;
}

TEST(Content, IdentifiersAndDuplicates) {
    DWFContentManager oManager;
    DWFContent* c = oManager.getContent();
    // The content id is expected in upper-case hex groups of 8-4-4-4-12, and its href is that id
    // plus ".content.xml".
    EXPECT_TRUE(std::regex_match(utf8(c->getID()),
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << utf8(c->getID());
    EXPECT_EQ(utf8(c->getID()) + ".content.xml", utf8(c->getHRef()));

    DWFClass* pA = c->addClass();
    DWFFeature* pB = c->addFeature();
    DWFEntity* pE = c->addEntity();
    // Generated element ids are expected to be 22 characters from the given alphabet.
    for (const DWFString* z : {&pA->id(), &pB->id(), &pE->id()}) {
        EXPECT_TRUE(std::regex_match(utf8(*z), std::regex("[A-Za-z0-9+_]{22}"))) << utf8(*z);
    }
    // Ids made one after another must have consecutive first fields; for example, 7 for the class,
    // 8 for the feature and 9 for the entity.
    EXPECT_EQ(firstField(pA->id()) + 1, firstField(pB->id()));
    EXPECT_EQ(firstField(pB->id()) + 1, firstField(pE->id()));

    // "dup" belongs to an entity with no class, and "K" to a class with no base.
    DWFEntity* pFirst = c->addEntity(nullptr, S("dup"));
    DWFClass* pClass = c->addClass(nullptr, S("K"));
    struct Row {
        std::function<void()> fAdd;
        const char16_t* zMessage;
    } const kRows[] = {
        {[&] { c->addEntity(pClass, pE, S("dup")); }, u"An entity with the provided ID already exists"},
        {[&] { c->addClass(pA, S("K")); }, u"A class with the provided ID already exists"},
        {[&] { c->addFeature(pClass, S(utf8(pB->id()))); }, u"A feature with the provided ID already exists"},
        {[&] { c->addObject(pE, nullptr, S("O")); c->addObject(pE, nullptr, S("O")); },
         u"An object with the provided ID already exists"},
        {[&] { c->addGroup(S("G")); c->addGroup(S("G")); }, u"A group with the provided ID already exists"},
        {[&] { c->addObject(nullptr, nullptr, S("O")); }, u"Cannot create an object without a valid entity"},
        {[&] { c->addInstance(S("r"), nullptr, 0); },
         u"Cannot create an instance without a valid renderable feature or object."},
    };
    for (const Row& r : kRows) {
        try {
            r.fAdd();
            ADD_FAILURE() << "accepted";
        } catch (const DWFInvalidArgumentException& e) {
            EXPECT_EQ(std::u16string(r.zMessage), std::u16string(e.message()));
        }
    }
    // The refused entity left the first one, its links and the indexes as they were.
    EXPECT_EQ(pFirst, c->findEntity(S("dup")));
    EXPECT_EQ(0u, pE->getChildren().size());
    EXPECT_EQ(nullptr, c->findEntitiesByClass(pClass));
    // A class may reuse an entity's id; findElement is still expected to give the entity.
    EXPECT_NE(nullptr, c->addClass(nullptr, S("dup"))) << "another kind may use the id";
    EXPECT_EQ(static_cast<DWFContentElement*>(c->findEntity(S("dup"))), c->findElement(S("dup")));
    // An object may reuse the class id "K"; findElement is expected to give the object here.
    c->addObject(pE, nullptr, S("K"));
    EXPECT_EQ(static_cast<DWFContentElement*>(c->findObject(S("K"))), c->findElement(S("K")));

    // Null entries of a vector are skipped; the others are linked in order.
    DWFContent::tClassVector oClasses;
    oClasses.push_back(pClass);
    oClasses.push_back(nullptr);
    oClasses.push_back(pA);
    // The null between pClass and pA is skipped, and the other two are linked in their given
    // order.
    DWFEntity* pLinked = c->addEntity(oClasses, nullptr, S("linked"));
    EXPECT_EQ((std::vector<DWFClass*>{pClass, pA}), listOf(pLinked->getClasses()));

    // Both forms with these last arguments must throw DWFUnexpectedException, and addInstance must
    // do so before it files the resource "r".
    EXPECT_THROW(DWFInstance(S("i"), nullptr, 0, 4), DWFUnexpectedException);
    EXPECT_THROW(c->addInstance(S("r"), pB, 0, 7), DWFUnexpectedException);
    EXPECT_FALSE(c->hasResourceInstances(S("r"))) << "refused before anything was filed";
}

TEST(Content, ConstructionErrorsAndTheIdProvider) {
    try {
        // Each constructor must refuse a null argument with its own message.
        DWFContent oContent(static_cast<DWFContentManager*>(nullptr));
        FAIL();
    } catch (const DWFInvalidArgumentException& e) {
        EXPECT_EQ(std::u16string(u"The content manager pointer cannot be NULL in the content constructor."),
                  std::u16string(e.message()));
    }
    try {
        DWFContent oContent(static_cast<DWFPackageReader*>(nullptr));
        FAIL();
    } catch (const DWFInvalidArgumentException& e) {
        EXPECT_EQ(std::u16string(u"The package reader pointer cannot be NULL in the content constructor."),
                  std::u16string(e.message()));
    }
    DWFContentManager oManager;
    DWFContent oContent(&oManager, S("given"));
    // Without a manager, an element needing a generated id cannot be made, and the add throws a
    // null pointer exception.
    oContent.setContentManager(nullptr);
    try {
        oContent.addClass();
        FAIL();
    } catch (const DWFNullPointerException& e) {
        EXPECT_EQ(std::u16string(u"ContentManager was not set for Content"), std::u16string(e.message()));
    }
    EXPECT_NE(nullptr, oContent.addClass(nullptr, S("explicit"))) << "an explicit id needs no provider";
    // The href follows the new id; setting an empty id is ignored, so "renamed" stays.
    oContent.setID(S("renamed"));
    EXPECT_EQ("renamed.content.xml", utf8(oContent.getHRef()));
    oContent.setID(S(""));
    EXPECT_EQ("renamed", utf8(oContent.getID()));
}
