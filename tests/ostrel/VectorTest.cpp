/*
 * Checks DWFOrderedVector and DWFSortedVector against std::vector and std::set models under seeded
 * random operations, and compares contents through both iterator kinds every 1000 steps. Further
 * tests cover the errors raised on empty vectors and bad indexes, how findFirst sets its index
 * out-parameter on a hit and a miss, duplicates in a sorted vector, pointer elements compared by
 * address and left undeleted, and a snapshot iterator against a live string iterator.
 */
#include "ostrel/Vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ContainerTestHelpers.h"

using namespace Ostrel;
using containers_test::textOf;

namespace {

typedef DWFOrderedVector<long> Ordered;
typedef DWFSortedVector<long> Sorted;

template <class It>
std::vector<long> drain(It* pIt) {
    // drain reads every value from the iterator's current position until valid is false, leaving
    // the iterator exhausted.
    std::vector<long> seen;
    for (; pIt->valid(); pIt->next()) {
        seen.push_back(pIt->get());
    }
    return seen;
}

TEST(ContainersVector, OrderedMatchesStdVectorUnderRandomOperations) {
    Ordered vector;
    std::vector<long> model;
    // A fixed seed makes a failing run repeat the same sequence of operations.
    std::mt19937 rng(5);
    for (int step = 0; step < 20000; ++step) {
        const long v = std::uniform_int_distribution<long>(0, 40)(rng);
        const size_t n = model.size();
        // at goes up to n + 1, one past the last valid insert position, so insertAt and eraseAt
        // are also tried out of range.
        const size_t at = std::uniform_int_distribution<size_t>(0, n + 1)(rng);
        switch (std::uniform_int_distribution<int>(0, 6)(rng)) {
            case 0:
                vector.push_back(v);
                model.push_back(v);
                break;
            case 1:
                // insertAt accepts any index up to n, and n appends.
                if (at <= n) {
                    vector.insertAt(v, at);
                    model.insert(model.begin() + at, v);
                } else {
                    EXPECT_DWF_THROW(vector.insertAt(v, at), DWFUnexpectedException,
                                     u"The insertion index is larger than the vector size");
                }
                break;
            case 2:
                if (at < n) {
                    vector.eraseAt(at);
                    model.erase(model.begin() + at);
                } else {
                    EXPECT_DWF_THROW(vector.eraseAt(at), DWFUnexpectedException,
                                     u"Vector index is past the end of range");
                }
                break;
            case 3: {
                // The model drops every copy of v, and removeValue must report whether any copy
                // existed.
                auto end = std::remove(model.begin(), model.end(), v);
                const bool bAny = end != model.end();
                model.erase(end, model.end());
                ASSERT_EQ(bAny, vector.removeValue(v));
                break;
            }
            case 4: {
                // 12345 is a marker: on a miss std::find gives n, so the ordered vector must set
                // index to its size, not leave it.
                size_t index = 12345;
                const bool bFound = vector.findFirst(v, index);
                const size_t expected = std::find(model.begin(), model.end(), v) - model.begin();
                ASSERT_EQ(expected < n, bFound);
                ASSERT_EQ(expected, index);
                ASSERT_EQ(static_cast<size_t>(std::count(model.begin(), model.end(), v)),
                          vector.count(v));
                break;
            }
            case 5: {
                Ordered::tIndexVector indices;
                // 999 shows whether findAll empties the index vector before filling it rather than
                // appending to it.
                indices.push_back(999);  // emptied first
                const size_t nFound = vector.findAll(v, indices);
                std::vector<size_t> expected;
                for (size_t i = 0; i < n; ++i) {
                    if (model[i] == v) {
                        expected.push_back(i);
                    }
                }
                ASSERT_EQ(expected.size(), nFound);
                ASSERT_EQ(expected.size(), indices.size());
                for (size_t i = 0; i < expected.size(); ++i) {
                    ASSERT_EQ(expected[i], indices[i]);
                }
                break;
            }
            default:
                // Elements are read only at a valid index; at < n also means the vector is not
                // empty, so front and back are safe to check here.
                if (at < n) {
                    ASSERT_EQ(model[at], vector[at]);
                    ASSERT_EQ(model.front(), vector.front());
                    ASSERT_EQ(model.back(), vector.back());
                }
        }
        ASSERT_EQ(model.size(), vector.size());
        if (step % 1000 == 0) {
            std::unique_ptr<DWFIterator<long>> pIt(vector.iterator());
            std::unique_ptr<DWFConstIterator<long>> pConst(vector.constIterator());
            ASSERT_EQ(model, drain(pIt.get()));
            ASSERT_EQ(model, drain(pConst.get()));
        }
    }
}

TEST(ContainersVector, SortedMatchesStdSetUnderRandomOperations) {
    Sorted vector;
    std::set<long> model;
    std::mt19937 rng(6);
    for (int step = 0; step < 20000; ++step) {
        const long v = std::uniform_int_distribution<long>(-50, 50)(rng);
        switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
            case 0:
            case 1:
                // Two of the four cases insert; std::set ignores duplicates, so the default sorted
                // vector must ignore them too.
                vector.insert(v);
                model.insert(v);
                break;
            case 2:
                // model.erase returns 1 only when v was present.
                ASSERT_EQ(model.erase(v) == 1, vector.removeValue(v));
                break;
            default: {
                // Unlike the ordered vector, a sorted miss leaves index untouched, so it stays
                // 777.
                size_t index = 777;
                const bool bFound = vector.findFirst(v, index);
                auto it = model.find(v);
                ASSERT_EQ(it != model.end(), bFound);
                // On a hit the index is v's rank among the distinct values, taken as its distance
                // from the start of the set.
                ASSERT_EQ(bFound ? static_cast<size_t>(std::distance(model.begin(), it)) : 777u,
                          index);
                ASSERT_EQ(model.count(v), vector.count(v));
            }
        }
        ASSERT_EQ(model.size(), vector.size());
        if (step % 1000 == 0) {
            std::unique_ptr<DWFConstIterator<long>> pConst(vector.constIterator());
            ASSERT_EQ(std::vector<long>(model.begin(), model.end()), drain(pConst.get()));
        }
    }
}

TEST(ContainersVector, EmptyVectorsRaiseTheirErrors) {
    Ordered ordered;
    Sorted sorted;
    DWFVector<long>* kinds[] = {&ordered, &sorted};
    for (DWFVector<long>* p : kinds) {
        EXPECT_EQ(0u, p->count(1));
        EXPECT_DWF_THROW(p->front(), DWFUnexpectedException, u"The vector has no elements");
        EXPECT_DWF_THROW(p->back(), DWFUnexpectedException, u"The vector has no elements");
        // operator[] on an empty vector raises the out-of-range error, not "The vector has no
        // elements".
        EXPECT_DWF_THROW((*p)[0], DWFUnexpectedException, u"Vector index is past the end of range");
        EXPECT_DWF_THROW(p->eraseAt(0), DWFUnexpectedException,
                         u"Vector index is past the end of range");
        std::unique_ptr<DWFConstIterator<long>> pIt(p->constIterator());
        ASSERT_TRUE(pIt);
        // An empty vector still returns an iterator, but it is not valid, next returns false and
        // get raises.
        EXPECT_FALSE(pIt->valid());
        EXPECT_FALSE(pIt->next());
        EXPECT_DWF_THROW(pIt->get(), DWFDoesNotExistException, u"No more elements");
    }
    size_t index = 42;
    EXPECT_FALSE(ordered.findFirst(1, index));
    // The ordered miss overwrites 42 with the size of the empty vector, 0.
    EXPECT_EQ(0u, index);
    EXPECT_FALSE(sorted.findFirst(1, index));
    EXPECT_EQ(0u, index);  // left as it was
    // Assigning through operator[] raises the same error. insertAt at index 0, which equals the
    // size, then appends.
    EXPECT_DWF_THROW(ordered[0] = 1, DWFUnexpectedException,
                     u"Vector index is past the end of range");
    ordered.insertAt(7, 0);
    EXPECT_EQ(7, ordered.front());
}

TEST(ContainersVector, SortedFindFirstAndDuplicates) {
    Sorted sorted;
    for (long v : {30L, 10L, 20L, 20L}) {
        sorted.insert(v);
    }
    // The second 20 is dropped, leaving three elements.
    EXPECT_EQ(3u, sorted.size());
    EXPECT_EQ(1u, sorted.count(20));
    struct Row {
        long value;
        bool found;
        size_t index;
    };
    // Hits give the sorted position; misses below, between and above the values all leave 99 in
    // place.
    const Row rows[] = {{10, true, 0}, {20, true, 1}, {30, true, 2},
                        {5, false, 99}, {25, false, 99}, {35, false, 99}};
    for (const Row& r : rows) {
        size_t index = 99;
        EXPECT_EQ(r.found, sorted.findFirst(r.value, index)) << r.value;
        EXPECT_EQ(r.index, index) << r.value;
    }

    // With duplicates allowed, equivalents sit together and count as a range.
    DWFSortedVector<long> dup(true);
    for (long v : {2L, 1L, 2L, 3L, 2L}) {
        dup.insert(v);
    }
    EXPECT_EQ(3u, dup.count(2));
    std::unique_ptr<DWFConstIterator<long>> pIt(dup.constIterator());
    EXPECT_EQ((std::vector<long>{1, 2, 2, 2, 3}), drain(pIt.get()));
}

TEST(ContainersVector, PointerVectorsCompareByPositionAndNeverOwn) {
    std::vector<std::unique_ptr<int>> owned;
    for (int i = 0; i < 3; ++i) {
        owned.emplace_back(new int(i));
    }
    int* a = owned[0].get();
    int* b = owned[1].get();
    auto* pOne = new DWFOrderedVector<int*>;
    DWFOrderedVector<int*> two;
    for (int* p : {a, b, a, a}) {
        pOne->push_back(p);
    }
    for (int* p : {b, a, a, a}) {
        two.push_back(p);
    }
    // a b a a against b a a a: the same values in a different order, so == compares by position
    // and finds them unequal.
    EXPECT_FALSE(*pOne == two);
    two = *pOne;
    EXPECT_TRUE(*pOne == two);
    EXPECT_FALSE(pOne->removeValue(owned[2].get()));
    // Every element equal to a is removed, leaving only b.
    EXPECT_TRUE(pOne->removeValue(a));  // all three copies
    EXPECT_EQ(1u, pOne->size());
    EXPECT_EQ(b, pOne->front());
    // Removing by one of the vector's own elements: compaction overwrites that element,
    // and every copy must still go.
    for (int* p : {a, a, b}) {
        pOne->push_back(p);
    }  // b a a b
    // b a a b with every b removed leaves a a.
    EXPECT_TRUE(pOne->removeValue((*pOne)[0]));
    ASSERT_EQ(2u, pOne->size());
    EXPECT_EQ(a, (*pOne)[0]);
    EXPECT_EQ(a, (*pOne)[1]);
    // Deleting the vector and clearing two must not free the ints, which owned still holds and
    // frees at the end of the test.
    delete pOne;
    two.clear();
    EXPECT_EQ(1, *owned[1]);  // still alive under the address sanitizer
}

TEST(ContainersVector, SnapshotAndLiveStringIterators) {
    DWFOrderedVector<DWFString> strings;
    strings.push_back("one");
    // iterator() works on a snapshot. The later push_back and the assignment through [] do not
    // reach it, and get returns a reference into its own copy.
    std::unique_ptr<DWFIterator<DWFString>> pSnapshot(strings.iterator());
    strings.push_back("two");
    strings[0] = "changed";
    pSnapshot->get() = "written";  // writes only the copy
    ASSERT_TRUE(pSnapshot->valid());
    EXPECT_EQ(u"written", textOf(pSnapshot->get()));
    // The snapshot holds one element, so next moves past the end.
    EXPECT_FALSE(pSnapshot->next());
    EXPECT_DWF_THROW(pSnapshot->get(), DWFDoesNotExistException, u"No more elements");
    EXPECT_EQ(u"changed", textOf(strings[0]));
    EXPECT_EQ(2u, strings.size());

    std::vector<DWFString> live = {DWFString("a")};
    // The iterator keeps the pointer to live and reads the vector at each call, so an element
    // appended after construction is seen.
    DWFStringVectorIterator<> it(&live);
    EXPECT_EQ(u"a", textOf(it.get()));
    live.push_back(DWFString("b"));  // read at each call
    EXPECT_TRUE(it.next());
    EXPECT_EQ(u"b", textOf(it.get()));
    EXPECT_FALSE(it.next());
    // Past the end, next keeps returning false.
    EXPECT_FALSE(it.next());
    EXPECT_DWF_THROW(it.get(), DWFDoesNotExistException, u"No more elements");
    // reset goes back to the first element.
    it.reset();
    EXPECT_EQ(u"a", textOf(it.get()));
}

}  // namespace
