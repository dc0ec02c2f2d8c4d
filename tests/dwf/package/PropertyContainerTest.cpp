/*
 * Tests for the property container: adding a property under a name and category pair already filed
 * replaces the stored one, ownership passes between containers, and a deletion notice from another
 * owner clears the index. They also cover which listings come back null or empty, how owned and
 * referenced sub-containers are kept and copied, and the XML the container writes. Each test
 * builds containers on the stack or heap and checks results through the local helpers, which
 * flatten iterators into strings such as "2;3;" and delete the iterator they are given.
 */
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "PackageTestSupport.h"
#include "dwf/package/PropertyContainer.h"
#include "ostrel/Exception.h"

using namespace Ostrel;
using namespace Parvane;
using packagetest::serialize;
using packagetest::utf8;

namespace {

// Records deletion notices of the properties it observes.
class Watcher : public DWFOwner {
public:
    // Every property whose deletion notice reached this owner, in notice order; the tests compare
    // entries by pointer only.
    std::vector<DWFOwnable*> oDeleted;
    void onOwnableDeleted(DWFOwnable* p) override { oDeleted.push_back(p); }
};

// Joins the values of the iterated properties, each followed by ";", and deletes the iterator; a
// null iterator yields "null", so a test can tell it from an empty listing, which yields "".
std::string values(DWFIterator<DWFProperty*>* pIterator) {
    std::string z;
    if (pIterator == nullptr) return "null";
    for (; pIterator->valid(); pIterator->next()) z += utf8(pIterator->get()->value()) + ";";
    delete pIterator;
    return z;
}

// Same for keyed listings: each entry becomes key=value; in the iterator's order, so properties m
// and renamed with values 2 and 3 give "m=2;renamed=3;".
std::string values(DWFProperty::tMap::Iterator* pIterator) {
    std::string z;
    if (pIterator == nullptr) return "null";
    for (; pIterator->valid(); pIterator->next()) z += utf8(pIterator->key()) + "=" + utf8(pIterator->value()->value()) + ";";
    delete pIterator;
    return z;
}

// XML the container's serializable writes for nFlags; passing the same DWFUUID to repeated calls
// lets a test compare generated ids across writes.
std::string written(DWFPropertyContainer& rContainer, unsigned int nFlags, DWFUUID& rIds) {
    return serialize(rIds, [&](DWFXMLSerializer& s) { rContainer.getSerializable().serializeXML(s, nFlags); });
}

DWFString S(const char* z) { return DWFString(z); }

}  // namespace

// The pair is name plus category: adding "n" in "c" a second time deletes the first property and
// notifies its observers, while the ordered listing keeps m and puts the new n at the end, not in
// the old slot.
TEST(PropertyContainer, APairAddedAgainReplacesTheOlderProperty) {
    Watcher oWatcher;
    DWFPropertyContainer oContainer;
    DWFProperty* pFirst = oContainer.addProperty(S("n"), S("1"), S("c"));
    // The observer is attached before the replacement so that the deletion notice is recorded.
    pFirst->addObserver(&oWatcher);
    oContainer.addProperty(S("m"), S("2"), S("c"));
    DWFProperty* pSecond = oContainer.addProperty(S("n"), S("3"), S("c"));
    ASSERT_EQ(1u, oWatcher.oDeleted.size()) << "the older property is deleted";
    EXPECT_EQ(pFirst, oWatcher.oDeleted[0]);
    EXPECT_EQ(pSecond, oContainer.findProperty(S("n"), S("c")));
    EXPECT_EQ("2;3;", values(oContainer.getPropertiesInOrder()));

    // Adding the very property stored under its pair changes nothing.
    oContainer.addProperty(pSecond, true);
    EXPECT_EQ("2;3;", values(oContainer.getPropertiesInOrder()));
    EXPECT_EQ(pSecond, oContainer.findProperty(S("n"), S("c")));

    // Renamed after filing and added again: filed once, under its new pair.
    pSecond->setName(S("renamed"));
    oContainer.addProperty(pSecond, true);
    EXPECT_EQ(nullptr, oContainer.findProperty(S("n"), S("c")));
    EXPECT_EQ(pSecond, oContainer.findProperty(S("renamed"), S("c")));
    EXPECT_EQ("2;3;", values(oContainer.getPropertiesInOrder()));
    // The keyed listing for category c runs by name, m before renamed, whatever the insertion
    // order.
    EXPECT_EQ("m=2;renamed=3;", values(oContainer.getProperties(S("c"))));
}

// A property handed to a second container with ownership leaves the first one as an observer only;
// when the first container later files a new "n", it drops its entry but does not delete p, which
// keeps the value "1" in its owner.
TEST(PropertyContainer, ReplacingAPropertyOwnedElsewhereLeavesItToItsOwner) {
    DWFPropertyContainer oFirst, oOwner;
    DWFProperty* p = oFirst.addProperty(S("n"), S("1"));
    oOwner.addProperty(p, true);  // ownership moves; oFirst only observes now
    EXPECT_EQ(&oOwner, p->getOwner());
    oFirst.addProperty(S("n"), S("2"));
    EXPECT_EQ(p, oOwner.findProperty(S("n")));
    EXPECT_EQ("1", utf8(p->value()));
    EXPECT_EQ("2;", values(oFirst.getPropertiesInOrder()));
}

// Passing false stores a copy owned by the container, carrying every field down to the units; the
// caller's object never gets an owner and outlives the container.
TEST(PropertyContainer, AddingACopyLeavesTheCallersPropertyAlone) {
    DWFProperty oMine(S("n"), S("v"), S("c"), S("t"), S("u"));
    {
        DWFPropertyContainer oContainer;
        oContainer.addProperty(&oMine, false);
        DWFProperty* pStored = oContainer.findProperty(S("n"), S("c"));
        ASSERT_NE(nullptr, pStored);
        EXPECT_NE(&oMine, pStored);
        EXPECT_EQ("u", utf8(pStored->units()));
        EXPECT_EQ(&oContainer, pStored->getOwner());
    }
    EXPECT_EQ(nullptr, oMine.getOwner());
    EXPECT_EQ("v", utf8(oMine.value()));
    DWFPropertyContainer oContainer;
    // Null pointers are refused with an exception by both add and remove, whatever the ownership
    // flag.
    EXPECT_THROW(oContainer.addProperty(nullptr, true), DWFNullPointerException);
    EXPECT_THROW(oContainer.removeProperty(nullptr, true), DWFNullPointerException);
}

// Removal finds the stored property by the given object's name and category, not by identity, so a
// distinct object with the same pair removes the stored one.
TEST(PropertyContainer, RemovalActsOnTheStoredPropertyOfThePair) {
    DWFPropertyContainer oContainer;
    DWFProperty* pStored = oContainer.addProperty(S("n"), S("stored"), S("c"));
    oContainer.addProperty(S("other"), S("x"), S("c"));
    DWFProperty oLookalike(S("n"), S("lookalike"), S("c"));
    oContainer.removeProperty(&oLookalike, false);
    EXPECT_EQ(nullptr, oContainer.findProperty(S("n"), S("c")));
    EXPECT_EQ("x;", values(oContainer.getPropertiesInOrder()));
    // Handed back without an owner: the caller deletes it.
    std::unique_ptr<DWFProperty> pBack(pStored);
    EXPECT_EQ(nullptr, pBack->getOwner());
    EXPECT_EQ(nullptr, oLookalike.getOwner());
    oContainer.removeProperty(&oLookalike, true);  // nothing stored any more: nothing happens
}

// Keyed listings return null when there is nothing to list, for an empty container as for an
// unknown category, while the ordered listing for an unknown category is an empty iterator.
TEST(PropertyContainer, ListingsAndNullResults) {
    DWFPropertyContainer oContainer;
    EXPECT_EQ("null", values(oContainer.getProperties()));
    oContainer.addProperty(S("b"), S("1"), S("y"));
    oContainer.addProperty(S("a"), S("2"), S("y"));
    oContainer.addProperty(S("z"), S("3"), S("x"));
    oContainer.addProperty(S("k"), S("4"));
    EXPECT_EQ("a=2;b=1;", values(oContainer.getProperties(S("y"))));
    // Without a category, keys run category by category, each sorted by name: the empty category
    // (k), then x (z), then y (a, b).
    EXPECT_EQ("k=4;z=3;a=2;b=1;", values(oContainer.getProperties())) << "every category, not only the empty one";
    EXPECT_EQ("null", values(oContainer.getProperties(S("none"))));
    EXPECT_EQ("1;2;", values(oContainer.getPropertiesInOrder(S("y"))));
    EXPECT_EQ("", values(oContainer.getPropertiesInOrder(S("none")))) << "empty, never null";
    EXPECT_EQ("1;2;3;4;", values(oContainer.getPropertiesInOrder()));
    // Removing the last of a category leaves no listing behind.
    oContainer.removeProperty(oContainer.findProperty(S("z"), S("x")), true);
    EXPECT_EQ("null", values(oContainer.getProperties(S("x"))));
}

// An observing container is told when another owner deletes a property it still indexes; it must
// clear both its index and its order entry, even though the property's name changed after filing.
TEST(PropertyContainer, APropertyDeletedElsewhereLeavesTheIndexAndTheOrder) {
    DWFPropertyContainer oObserver;
    DWFProperty* p = oObserver.addProperty(S("n"), S("1"), S("c"));
    oObserver.addProperty(S("m"), S("2"), S("c"));
    {
        DWFPropertyContainer oOwner;
        oOwner.addProperty(p, true);
        // Renamed after it was filed: the observer still finds its entry by identity.
        p->setName(S("renamed"));
    }
    // oOwner's destruction deleted p, and the observer removed the entry it found by identity, so
    // only m remains.
    EXPECT_EQ(nullptr, oObserver.findProperty(S("n"), S("c")));
    EXPECT_EQ("2;", values(oObserver.getPropertiesInOrder()));
    oObserver.addProperty(S("n"), S("3"), S("c"));
    // Adding "n" again files a fresh property; no stale entry blocks it.
    EXPECT_EQ("m=2;n=3;", values(oObserver.getProperties(S("c"))));

    // Another object with the same pair is not the one being deleted.
    {
        DWFProperty oTwin(S("n"), S("twin"), S("c"));
        // oTwin's deletion notice reaches the observer when this scope ends; the stored n stays
        // because it is a different object.
        oTwin.addObserver(&oObserver);
    }
    EXPECT_EQ("3", utf8(oObserver.findProperty(S("n"), S("c"))->value()));
}

// Adding the same owned container twice keeps one entry, adding a container to itself is ignored,
// and a referenced container survives the owner's destruction with its properties intact.
TEST(PropertyContainer, OwnedContainersAreDeletedOnceAndReferencedOnesNever) {
    DWFPropertyContainer oReferenced;
    oReferenced.addProperty(S("r"), S("1"));
    {
        DWFPropertyContainer oContainer;
        DWFPropertyContainer* pOwned = new DWFPropertyContainer(S("o"));
        oContainer.addPropertyContainer(pOwned);
        oContainer.addPropertyContainer(pOwned);
        oContainer.addPropertyContainer(&oContainer);
        oContainer.referencePropertyContainer(&oReferenced);
        EXPECT_THROW(oContainer.addPropertyContainer(nullptr), DWFNullPointerException);
        DWFPropertyContainer::tList oAll;
        oContainer.getAllPropertyContainers(oAll);
        // Owned containers come before referenced ones in the combined list.
        EXPECT_EQ((DWFPropertyContainer::tList{pOwned, &oReferenced}), oAll);
        EXPECT_EQ(pOwned, oContainer.findOwnedPropertyContainer(S("o")));
        EXPECT_EQ(nullptr, oContainer.findOwnedPropertyContainer(S("")));
        // Lookups are split by relation: the owned container O is not found among the referenced
        // ones.
        EXPECT_EQ(nullptr, oContainer.findReferencedPropertyContainer(S("o")));
    }
    EXPECT_EQ("1;", values(oReferenced.getPropertiesInOrder()));
}

// Each row sets the take and references flags of copyProperties and gives the expected counts of
// owned and referenced containers on the target and the source afterwards.
TEST(PropertyContainer, CopyPropertiesMovesOrReferencesTheSourcesContainers) {
    struct Row {
        bool bTake, bReferences;
        std::size_t nOwned, nReferenced, nSourceOwned, nSourceReferenced;
    } const kRows[] = {
        {false, false, 0, 2, 1, 1},
        {true, false, 1, 1, 0, 1},
        {true, true, 1, 2, 0, 2},  // moved and still referenced, from both sides
    };
    for (const Row& r : kRows) {
        DWFPropertyContainer oShared;
        DWFPropertyContainer oSource;
        oSource.addProperty(S("n"), S("source"), S("c"));
        oSource.addProperty(S("m"), S("only"), S("c"));
        oSource.addPropertyContainer(new DWFPropertyContainer(S("owned")));
        oSource.referencePropertyContainer(&oShared);
        DWFPropertyContainer oTarget;
        oTarget.addProperty(S("n"), S("target"), S("c"));
        // Properties with a pair the target already holds are replaced by copies of the source's,
        // so the target's n becomes "source" and is a different object from the source's n.
        oTarget.copyProperties(oSource, r.bTake, r.bReferences);
        EXPECT_EQ("m=only;n=source;", values(oTarget.getProperties(S("c"))));
        EXPECT_NE(oSource.findProperty(S("n"), S("c")), oTarget.findProperty(S("n"), S("c"))) << "copies";
        DWFPropertyContainer::tList oOwned, oReferenced, oSourceOwned, oSourceReferenced;
        oTarget.getOwnedPropertyContainers(oOwned);
        oTarget.getReferencedPropertyContainers(oReferenced);
        oSource.getOwnedPropertyContainers(oSourceOwned);
        oSource.getReferencedPropertyContainers(oSourceReferenced);
        EXPECT_EQ(r.nOwned, oOwned.size());
        EXPECT_EQ(r.nReferenced, oReferenced.size());
        EXPECT_EQ(r.nSourceOwned, oSourceOwned.size());
        EXPECT_EQ(r.nSourceReferenced, oSourceReferenced.size());
        if (!r.bTake) {
            // The target only references the source's owned container; the source deletes it.
            oTarget.removeReferencedPropertyContainers(oReferenced);
        }
    }
}

// Checks the text written for several flag values: the order of owned siblings, escaping of values
// and the refs attribute.
TEST(PropertyContainer, XMLForms) {
    DWFUUID oIds;
    DWFPropertyContainer oEmpty;
    // An empty container writes nothing at all.
    EXPECT_EQ("", written(oEmpty, 0x1000, oIds));

    // Owned containers are written first, as siblings; an empty container writes no element.
    DWFPropertyContainer* pOwned = new DWFPropertyContainer(S("O1"));
    pOwned->addProperty(S("inner"), S("1"));
    oEmpty.addPropertyContainer(pOwned);
    EXPECT_EQ(R"(<dwf:Properties id="O1"><dwf:Property name="inner" value="1"/></dwf:Properties>)",
              written(oEmpty, 0x1000, oIds));

    DWFPropertyContainer oContainer, oNamed(S("R1")), oUnnamed;
    oContainer.addProperty(S("a"), S("1"), S("c"));
    oContainer.addProperty(S("b"), S("<2>"));
    oContainer.referencePropertyContainer(&oNamed);
    oContainer.referencePropertyContainer(&oUnnamed);
    // Refs name each referenced container by its id followed by a space; oUnnamed was built
    // without an id, so one is generated and matched by the 22-character pattern, and the value
    // "<2>" is written escaped.
    const std::string zFirst = written(oContainer, 0x1000, oIds);
    const std::regex oShape(
        R"re(<dwf:Properties id="([A-Za-z0-9+_]{22})" refs="R1 ([A-Za-z0-9+_]{22}) ">)re"
        R"re(<dwf:Property name="a" value="1" category="c"/><dwf:Property name="b" value="&lt;2&gt;"/></dwf:Properties>)re");
    std::smatch oMatch;
    ASSERT_TRUE(std::regex_match(zFirst, oMatch, oShape)) << zFirst;
    EXPECT_EQ(oMatch[1].str(), utf8(oContainer.id()));
    EXPECT_EQ(oMatch[2].str(), utf8(oUnnamed.id()));
    EXPECT_NE(oMatch[1].str(), oMatch[2].str());
    EXPECT_EQ(zFirst, written(oContainer, 0x1000, oIds)) << "generated ids are kept";
    packagetest::expectWellFormed(packagetest::wrapFragment(zFirst));

    // The manifest form alone gives a container no prefix (its properties take "dwf:").
    DWFPropertyContainer oPlain(S("P"));
    oPlain.addProperty(S("a"), S("1"));
    EXPECT_EQ(R"(<Properties id="P"><dwf:Property name="a" value="1"/></Properties>)", written(oPlain, 0x100, oIds));
    // Another flag value puts both the container and its properties under the "eModel:" prefix.
    EXPECT_EQ(R"(<eModel:Properties id="P"><eModel:Property name="a" value="1"/></eModel:Properties>)",
              written(oPlain, 0x402, oIds));
}
