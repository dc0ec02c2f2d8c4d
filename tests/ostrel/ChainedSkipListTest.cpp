/*
 * Tests for the two-key skip list: a first key selects a chain, and a second key selects an entry
 * inside it. Values are int pointers, which the list never deletes. A random run is checked
 * against a std::map keyed by both keys. Other cases pin down chains that exist while empty, walks
 * over all chains that must step across empty ones, and the difference between a missing chain (no
 * iterator) and an empty chain or absent key (an iterator that is not valid).
 */
#include "ostrel/ChainedSkipList.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ContainerTestHelpers.h"

using namespace Ostrel;
using containers_test::textOf;

namespace {

typedef DWFStringKeyChainedSkipList<int*> Chained;
typedef std::pair<std::u16string, std::u16string> Pair;

// Collects (second key, value) of a walk, testing valid before each read as callers do.
template <class It>
std::vector<std::pair<std::u16string, int*>> walk(It* pIt) {
    std::vector<std::pair<std::u16string, int*>> seen;
    for (; pIt->valid(); pIt->next()) {
        // key gives only the second key, which is why the expected list in the random test takes
        // the second part of each model pair.
        seen.emplace_back(textOf(pIt->key()), pIt->value());
    }
    return seen;
}

// The same walk driven by next's result alone.
template <class It>
std::vector<std::u16string> walkByNext(It* pIt) {
    std::vector<std::u16string> seen;
    // valid is tested once, and then next's result alone ends the loop. So next must return false
    // exactly when it leaves no current entry.
    if (!pIt->valid()) {
        return seen;
    }
    do {
        seen.push_back(textOf(pIt->key()));
    } while (pIt->next());
    return seen;
}

TEST(ContainersChainedSkipList, MatchesStdMapUnderRandomOperations) {
    Chained list;
    std::map<Pair, int*> model;
    std::vector<int> values(64);
    // A fixed seed keeps the 20000 steps the same on every run. The empty string is a key in both
    // sets, and xy sorts between x and y, so the list's order must match std::u16string
    // comparison.
    std::mt19937 rng(7);
    const char16_t* firsts[] = {u"", u"a", u"b", u"c", u"d", u"e"};
    const char16_t* seconds[] = {u"", u"x", u"y", u"z", u"xy"};

    for (int step = 0; step < 20000; ++step) {
        const std::u16string k1 = firsts[std::uniform_int_distribution<int>(0, 5)(rng)];
        const std::u16string k2 = seconds[std::uniform_int_distribution<int>(0, 4)(rng)];
        int* v = &values[std::uniform_int_distribution<int>(0, 63)(rng)];
        // Out of twenty values: 0..7 insert, replacing on even values; 8..13 erase one entry; 14
        // drops a whole chain; 15..19 find.
        const int op = std::uniform_int_distribution<int>(0, 19)(rng);
        const DWFString s1(k1.c_str()), s2(k2.c_str());
        if (op < 8) {
            const bool bReplace = op % 2 == 0;
            const bool bNew = model.count(Pair(k1, k2)) == 0;
            // insert returns true only for a new pair. For a pair already present, the value
            // changes only when replace is set, and the model follows the same rule.
            ASSERT_EQ(bNew, list.insert(s1, s2, v, bReplace));
            if (bNew || bReplace) {
                model[Pair(k1, k2)] = v;
            }
        } else if (op < 14) {
            ASSERT_EQ(model.erase(Pair(k1, k2)) == 1, list.erase(s1, s2));
        } else if (op < 15) {
            // Dropping a whole chain; its entries go too.
            bool bHadChain = list.erase(s1);
            // The empty second key is the least, so this finds the chain's first entry in the
            // model.
            auto it = model.lower_bound(Pair(k1, u""));
            while (it != model.end() && it->first.first == k1) {
                ASSERT_TRUE(bHadChain);
                it = model.erase(it);
            }
        } else {
            int** ppFound = list.find(s1, s2);
            auto it = model.find(Pair(k1, k2));
            ASSERT_EQ(it != model.end(), ppFound != nullptr);
            if (ppFound) {
                ASSERT_EQ(it->second, *ppFound);
            }
        }

        // Step 0 is included, so the check also runs on the nearly empty list.
        if (step % 500 == 0) {
            // All-chains walks (emptied chains included) yield every entry in key order.
            std::vector<std::pair<std::u16string, int*>> expected;
            for (const auto& e : model) {
                expected.emplace_back(e.first.second, e.second);
            }
            std::unique_ptr<Chained::Iterator> pIt(list.iterator());
            std::unique_ptr<Chained::ConstIterator> pConst(list.constIterator());
            ASSERT_TRUE(pIt && pConst);
            ASSERT_EQ(expected, walk(pIt.get()));
            ASSERT_EQ(expected, walk(pConst.get()));
            pIt->reset();
            ASSERT_EQ(expected, walk(pIt.get()));
            ASSERT_EQ(model.size(), list.size());
            // Per-chain sizes are counted from the model, which gives 0 for first keys that have
            // no chain.
            for (const char16_t* k1s : firsts) {
                std::uint32_t n = 0;
                for (const auto& e : model) {
                    n += e.first.first == k1s ? 1 : 0;
                }
                ASSERT_EQ(n, list.size(DWFString(k1s)));
            }
        }
    }
}

TEST(ContainersChainedSkipList, AllChainsWalkPassesRunsOfEmptyChains) {
    // Chains a..e, with b, c and d emptied: e's entries must still be reached, by a loop on
    // valid/next and by a loop on next's result, for both iterator kinds.
    Chained list;
    int va = 1, vb = 2, vc = 3, vd = 4, ve = 5;
    list.insert("a", "1", &va);
    list.insert("b", "2", &vb);
    list.insert("c", "3", &vc);
    list.insert("d", "4", &vd);
    list.insert("e", "5", &ve);
    list.insert("e", "6", &ve);
    for (const char* k : {"b", "c", "d"}) {
        // The second key of b, c and d is the letter's position: b gives 2, c gives 3, d gives 4.
        // These three entries are removed, and their chains remain, empty.
        ASSERT_TRUE(list.erase(k, DWFString(std::to_string(k[0] - 'a' + 1).c_str())));
    }
    EXPECT_EQ(0u, list.size("c"));
    EXPECT_EQ(3u, list.size());

    const std::vector<std::u16string> expected = {u"1", u"5", u"6"};
    std::unique_ptr<Chained::Iterator> pIt(list.iterator());
    std::unique_ptr<Chained::ConstIterator> pConst(list.constIterator());
    EXPECT_EQ(expected, walkByNext(pIt.get()));
    EXPECT_EQ(expected, walkByNext(pConst.get()));
    pIt->reset();
    pConst->reset();
    EXPECT_EQ(3u, walk(pIt.get()).size());
    EXPECT_EQ(3u, walk(pConst.get()).size());

    // Leading and trailing empty chains as well.
    list.erase("a", "1");
    // Inserting and then erasing under f leaves an empty chain at the end. Erasing a's only entry
    // leaves an empty chain at the start.
    list.insert("f", "7", &va);
    list.erase("f", "7");
    std::unique_ptr<Chained::Iterator> pAgain(list.iterator());
    EXPECT_EQ((std::vector<std::u16string>{u"5", u"6"}), walkByNext(pAgain.get()));
}

TEST(ContainersChainedSkipList, ChainLifecycle) {
    Chained list;
    int x = 1, y = 2;
    EXPECT_TRUE(list.insert("a", "x", &x));
    EXPECT_EQ(1u, list.size("a"));
    EXPECT_EQ(1u, list.size());
    EXPECT_EQ(&x, *list.find("a", "x"));

    // Present second key: false; the value changes only with replace.
    EXPECT_FALSE(list.insert("a", "x", &y, false));
    EXPECT_EQ(&x, *list.find("a", "x"));
    EXPECT_FALSE(list.insert("a", "x", &y, true));
    EXPECT_EQ(&y, *list.find("a", "x"));

    // A first key without a chain.
    EXPECT_EQ(nullptr, list.find("q", "x"));
    EXPECT_FALSE(list.erase("q", "x"));
    EXPECT_EQ(0u, list.size("q"));
    // A missing chain yields no iterator at all. The emptied chain below yields one that is not
    // valid.
    EXPECT_EQ(nullptr, list.iterator("q"));
    EXPECT_EQ(nullptr, list.iterator("q", "x"));
    EXPECT_EQ(nullptr, list.constIterator("q"));
    EXPECT_EQ(nullptr, list.constIterator("q", "x"));

    // Emptying a chain keeps it.
    EXPECT_TRUE(list.erase("a", "x"));
    EXPECT_EQ(0u, list.size("a"));
    std::unique_ptr<Chained::Iterator> pEmpty(list.iterator("a"));
    ASSERT_TRUE(pEmpty);
    EXPECT_FALSE(pEmpty->valid());

    // Dropping it, twice, then making it anew.
    EXPECT_TRUE(list.erase("a"));
    EXPECT_FALSE(list.erase("a"));
    EXPECT_EQ(nullptr, list.iterator("a"));
    EXPECT_TRUE(list.insert("a", "x", &x));
    EXPECT_EQ(1u, list.size());

    // After clear, the all-chains iterator is still made, but it is not valid.
    list.clear();
    EXPECT_EQ(0u, list.size());
    EXPECT_EQ(1, x);  // values are never deleted
    std::unique_ptr<Chained::Iterator> pAll(list.iterator());
    ASSERT_TRUE(pAll);
    EXPECT_FALSE(pAll->valid());
}

TEST(ContainersChainedSkipList, IteratorRangesAndErrors) {
    Chained list;
    int x = 1, y = 2, z = 3;
    // Chain b is inserted before a, yet the all-chains walk still gives a's entry first.
    list.insert("b", "y", &y);
    list.insert("b", "z", &z);
    list.insert("a", "x", &x);

    // All chains: first keys in order, then second keys.
    std::unique_ptr<Chained::Iterator> pAll(list.iterator());
    EXPECT_EQ((std::vector<std::u16string>{u"x", u"y", u"z"}), walkByNext(pAll.get()));

    // One chain stays in its chain; a keyed walk runs to that chain's end.
    std::unique_ptr<Chained::Iterator> pOne(list.iterator("a"));
    EXPECT_EQ((std::vector<std::u16string>{u"x"}), walkByNext(pOne.get()));
    pOne->reset();
    EXPECT_EQ((std::vector<std::u16string>{u"x"}), walkByNext(pOne.get()));
    // From y, the walk yields y and z, the rest of chain b.
    std::unique_ptr<Chained::ConstIterator> pFrom(list.constIterator("b", "y"));
    EXPECT_EQ((std::vector<std::u16string>{u"y", u"z"}), walkByNext(pFrom.get()));
    // An absent second key still yields an iterator. It is not valid, and key and value throw an
    // illegal-state error.
    std::unique_ptr<Chained::Iterator> pAbsent(list.iterator("b", "q"));
    ASSERT_TRUE(pAbsent);
    EXPECT_FALSE(pAbsent->valid());
    EXPECT_DWF_THROW(pAbsent->key(), DWFIllegalStateException, u"Cannot get key from iterator");
    EXPECT_DWF_THROW(pAbsent->value(), DWFIllegalStateException, u"Cannot get value from iterator");

    // An all-chains walk over an empty list has no chain walk at all.
    Chained empty;
    std::unique_ptr<Chained::Iterator> pNone(empty.iterator());
    std::unique_ptr<Chained::ConstIterator> pNoneConst(empty.constIterator());
    ASSERT_TRUE(pNone && pNoneConst);
    EXPECT_FALSE(pNone->valid());
    EXPECT_FALSE(pNone->next());
    // On an empty list, the all-chains iterator throws does-not-exist, not the illegal-state error
    // of a chain walk at an absent key.
    EXPECT_DWF_THROW(pNone->key(), DWFDoesNotExistException, u"No more elements");
    EXPECT_DWF_THROW(pNone->value(), DWFDoesNotExistException, u"No more elements");
    EXPECT_DWF_THROW(pNoneConst->key(), DWFDoesNotExistException, u"No more elements");
}

}  // namespace
