/*
 * Tests DWFSortedList of owner pointers. A seeded random run checks insert, erase, contains, size
 * and both iterator kinds against std::set. A directed test covers a duplicate insert, iterators
 * started at a present or an absent element, and erase and clear.
 */
#include "ostrel/SortedList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "ContainerTestHelpers.h"
#include "ostrel/Owner.h"

using namespace Ostrel;

namespace {

typedef DWFSortedList<DWFOwner*> OwnerList;

TEST(ContainersSortedList, MatchesStdSetUnderRandomOperations) {
    // Owners are unique by address and ordered by unsigned address.
    std::vector<DWFOwner> owners(200);
    OwnerList list;
    std::set<DWFOwner*> model;
    std::mt19937 rng(11);
    for (int step = 0; step < 20000; ++step) {
        // Drawing from only 200 owners over 20000 steps makes duplicate inserts and erases of
        // absent elements frequent.
        DWFOwner* p = &owners[std::uniform_int_distribution<int>(0, 199)(rng)];
        switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
            case 0:
            case 1:
                // The second argument alternates with the step's parity. The result must still
                // match std::set, which reports only whether the element was new; replacing an
                // equal pointer leaves nothing visible to compare.
                ASSERT_EQ(model.insert(p).second, list.insert(p, step % 2 == 0));
                break;
            case 2:
                ASSERT_EQ(model.erase(p) == 1, list.erase(p));
                break;
            default:
                ASSERT_EQ(model.count(p) == 1, list.contains(p));
        }
        ASSERT_EQ(model.size(), list.size());
        // Every 1000 steps both iterator kinds walk in lockstep with the set's ascending order,
        // and both must run out exactly when the set does.
        if (step % 1000 == 0) {
            std::unique_ptr<OwnerList::Iterator> pIt(list.iterator());
            std::unique_ptr<OwnerList::ConstIterator> pConst(list.constIterator());
            ASSERT_TRUE(pIt && pConst);
            for (DWFOwner* expected : model) {
                ASSERT_TRUE(pIt->valid() && pConst->valid());
                ASSERT_EQ(expected, pIt->get());
                ASSERT_EQ(expected, pConst->get());
                pIt->next();
                pConst->next();
            }
            ASSERT_FALSE(pIt->valid() || pConst->valid());
        }
    }
}

TEST(ContainersSortedList, ElementIteratorsAndClear) {
    std::vector<DWFOwner> owners(3);
    OwnerList list;
    for (DWFOwner& o : owners) {
        EXPECT_TRUE(list.insert(&o));
    }
    EXPECT_FALSE(list.insert(&owners[1]));
    EXPECT_EQ(3u, list.size());

    // A walk from an element runs to the end; reset returns to that element.
    std::unique_ptr<OwnerList::Iterator> pFrom(list.iterator(&owners[1]));
    ASSERT_TRUE(pFrom);
    int n = 0;
    for (; pFrom->valid(); pFrom->next()) {
        ++n;
    }
    // reset goes back to the element the iterator was made from, not to the head of the list.
    pFrom->reset();
    EXPECT_EQ(&owners[1], pFrom->get());
    EXPECT_EQ(2, n);  // the vector's elements ascend in address

    DWFOwner absent;
    std::unique_ptr<OwnerList::ConstIterator> pAbsent(list.constIterator(&absent));
    ASSERT_TRUE(pAbsent);
    EXPECT_FALSE(pAbsent->valid());
    // get on an iterator that never became valid throws, with the same "key" wording the skip list
    // uses.
    EXPECT_DWF_THROW(pAbsent->get(), DWFIllegalStateException, u"Cannot get key from iterator");

    EXPECT_TRUE(list.erase(&owners[0]));
    EXPECT_FALSE(list.contains(&owners[0]));
    // A second erase of the same element reports false rather than throwing.
    EXPECT_FALSE(list.erase(&owners[0]));
    list.clear();
    EXPECT_EQ(0u, list.size());
    EXPECT_FALSE(list.contains(&owners[2]));
}

}  // namespace
