/*
 * Tests for the caching iterator, which keeps its own copies of added elements in a growing array,
 * and for the basic iterator, which hands out the added elements themselves. They cover an empty
 * iterator, copies that outlive their sources, adding an element the iterator already holds across
 * a growth, and where the walk stands after adds.
 */
#include "ostrel/CachingIterator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ContainerTestHelpers.h"

using namespace Ostrel;
using containers_test::textOf;

namespace {

TEST(ContainersCachingIterator, NewIteratorHasNoElement) {
    // Both iterators are used through their iterator base, to check that an empty one reports no
    // element and that reset and next keep it that way.
    DWFCachingIterator<int*> caching;
    DWFBasicIteratorImpl<int> basic;
    DWFIterator<int*>* pCaching = &caching;
    DWFIterator<int>* pBasic = &basic;
    EXPECT_FALSE(pCaching->valid());
    EXPECT_FALSE(pCaching->next());
    pCaching->reset();
    EXPECT_FALSE(pCaching->valid());
    EXPECT_DWF_THROW(pCaching->get(), DWFDoesNotExistException, u"No element");
    EXPECT_FALSE(pBasic->valid());
    EXPECT_DWF_THROW(pBasic->get(), DWFDoesNotExistException, u"No element");
}

TEST(ContainersCachingIterator, StringSnapshotSurvivesGrowthAndItsSources) {
    DWFCachingIterator<DWFString> it;
    std::vector<std::u16string> expected;
    for (int i = 0; i < 40; ++i) {  // grows 16 -> 32 -> 64
        std::u16string text = u"item" + std::u16string(static_cast<size_t>(i), u'x');
        {
            // The copy made by add must not share storage with the source. The source is changed
            // and destroyed right after, yet the walk below yields the original text.
            DWFString source(text.c_str());
            it.add(source);
            source = "changed";
        }  // the source is gone
        expected.push_back(text);
        if (i == 0) {
            EXPECT_TRUE(it.valid());  // the first add makes it current without reset
            EXPECT_EQ(expected[0], textOf(it.get()));
        }
    }
    // The test makes two passes. After the walk runs off the end, next stays false, and reset
    // starts the next pass at the first element.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::u16string> seen;
        for (; it.valid(); it.next()) {
            seen.push_back(textOf(it.get()));
        }
        EXPECT_EQ(expected, seen);
        EXPECT_FALSE(it.next());
        it.reset();
    }
}

// Adding one of the iterator's own elements must survive the growth that frees the old
// array (the sanitizer build sees a read of freed memory otherwise).
TEST(ContainersCachingIterator, AddingItsOwnElementAcrossGrowth) {
    DWFCachingIterator<DWFString> it;
    for (int i = 0; i < 16; ++i) {
        it.add(DWFString(("own" + std::to_string(i)).c_str()));
    }
    // get still returns the first element, since nothing advanced. Its reference points into the
    // array this growth frees, so add must copy it before letting the old array go.
    it.add(it.get());  // full at 16: this add grows the array
    it.add(it.get());
    std::vector<std::u16string> seen;
    for (; it.valid(); it.next()) {
        seen.push_back(textOf(it.get()));
    }
    ASSERT_EQ(18u, seen.size());
    EXPECT_EQ(u"own0", seen[16]);
    EXPECT_EQ(u"own0", seen[17]);
    EXPECT_EQ(u"own15", seen[15]);
}

TEST(ContainersCachingIterator, AddAfterRunningPastTheEndRestartsAtFirst) {
    DWFCachingIterator<std::pair<DWFString, DWFString>> it;
    it.add(std::make_pair(DWFString("k1"), DWFString("v1")));
    // With one element, next moves past the end. The add after it makes the iterator valid again
    // at the first element, not at the new one.
    EXPECT_FALSE(it.next());
    it.add(std::make_pair(DWFString("k2"), DWFString("v2")));
    ASSERT_TRUE(it.valid());
    EXPECT_EQ(u"k1", textOf(it.get().first));
    EXPECT_TRUE(it.next());
    EXPECT_EQ(u"v2", textOf(it.get().second));
}

TEST(ContainersCachingIterator, PointersAndAddressesLeaveTheirTargetsAlone) {
    std::vector<std::unique_ptr<int>> owned;
    auto* pCaching = new DWFCachingIterator<int*>;
    // Seventeen pointers cross the growth at sixteen. The iterator copies only the pointers, never
    // what they point to.
    for (int i = 0; i < 17; ++i) {
        owned.emplace_back(new int(i));
        pCaching->add(owned.back().get());
    }
    int n = 0;
    for (; pCaching->valid(); pCaching->next(), ++n) {
        EXPECT_EQ(n, *pCaching->get());
    }
    EXPECT_EQ(17, n);
    delete pCaching;  // under the address sanitizer, a freed target would be caught below
    EXPECT_EQ(16, *owned[16]);

    // The basic form hands out the elements themselves.
    std::vector<int> values = {1, 2, 3};
    DWFBasicIteratorImpl<int> basic;
    for (int& v : values) {
        // add takes the element by reference, so get below writes through to the vector.
        basic.add(v);
    }
    for (; basic.valid(); basic.next()) {
        basic.get() *= 10;
    }
    EXPECT_EQ((std::vector<int>{10, 20, 30}), values);
}

}  // namespace
