#include "ostrel/SkipList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ContainerTestHelpers.h"

using namespace Ostrel;
using containers_test::textOf;

namespace {

typedef DWFSkipList<long, int> LongList;
typedef DWFWCharKeySkipList<int> WideList;
typedef DWFStringKeySkipList<int> StringList;

// Texts over a small alphabet with units above 0x7FFF, so ordering must treat code units as
// unsigned and prefixes come first.
std::u16string randomText(std::mt19937& rng) {
    static const char16_t kUnits[] = {u'a', u'b', u'B', u'z', u'0', char16_t(0x00E9),
                                      char16_t(0x8000), char16_t(0xFFFD)};
    std::u16string s;
    const int n = std::uniform_int_distribution<int>(0, 4)(rng);
    for (int i = 0; i < n; ++i) {
        s += kUnits[std::uniform_int_distribution<int>(0, 7)(rng)];
    }
    return s;
}

// Adapts each key kind to a common model key (long or std::u16string).
struct LongKeys {
    typedef LongList List;
    typedef long Model;
    long make(const long& k) { return k; }
    static long model(const long& k) { return k; }
    long draw(std::mt19937& rng) { return std::uniform_int_distribution<long>(-300, 300)(rng); }
};

// Wide keys are stored as the caller's pointers: each text lives in a stable deque, and
// every use takes a fresh copy, so look-ups succeed only by comparing text.
struct WideKeys {
    typedef WideList List;
    typedef std::u16string Model;
    std::deque<std::u16string> texts;
    const DWFWChar* make(const std::u16string& k) {
        texts.push_back(k);
        return texts.back().c_str();
    }
    static std::u16string model(const DWFWChar* k) { return std::u16string(k); }
    std::u16string draw(std::mt19937& rng) { return randomText(rng); }
};

struct StringKeys {
    typedef StringList List;
    typedef std::u16string Model;
    DWFString make(const std::u16string& k) { return DWFString(k.c_str()); }
    static std::u16string model(const DWFString& k) { return textOf(k); }
    std::u16string draw(std::mt19937& rng) { return randomText(rng); }
};

template <class Keys>
void runAgainstMap(unsigned seed) {
    Keys keys;
    typename Keys::List list;
    std::map<typename Keys::Model, int> model;
    std::mt19937 rng(seed);

    for (int step = 0; step < 20000; ++step) {
        const typename Keys::Model k = keys.draw(rng);
        const int op = std::uniform_int_distribution<int>(0, 9)(rng);
        if (op < 4) {
            const bool bReplace = (op % 2) == 0;
            const bool bNew = model.find(k) == model.end();
            ASSERT_EQ(bNew, list.insert(keys.make(k), step, bReplace));
            if (bNew || bReplace) {
                model[k] = step;
            }
        } else if (op < 7) {
            ASSERT_EQ(model.erase(k) == 1, list.erase(keys.make(k)));
        } else if (op < 9) {
            const int* pFound = list.find(keys.make(k));
            auto it = model.find(k);
            ASSERT_EQ(it != model.end(), pFound != nullptr);
            if (pFound) {
                ASSERT_EQ(it->second, *pFound);
            }
        } else {
            // A keyed walk runs from the key's entry to the end of the list.
            std::unique_ptr<typename Keys::List::Iterator> pIt(list.iterator(keys.make(k)));
            ASSERT_TRUE(pIt);
            auto it = model.find(k);
            if (it == model.end()) {
                ASSERT_FALSE(pIt->valid());
            } else {
                for (; it != model.end(); ++it, pIt->next()) {
                    ASSERT_TRUE(pIt->valid());
                    ASSERT_EQ(it->first, Keys::model(pIt->key()));
                    ASSERT_EQ(it->second, pIt->value());
                }
                ASSERT_FALSE(pIt->valid());
            }
        }
        ASSERT_EQ(model.size(), list.size());

        if (step % 2500 == 0 || step == 19999) {
            // Full walks, both kinds, and positional access agree with the model.
            std::unique_ptr<typename Keys::List::ConstIterator> pIt(list.constIterator());
            ASSERT_TRUE(pIt);
            std::uint64_t i = 0;
            for (const auto& entry : model) {
                ASSERT_TRUE(pIt->valid());
                ASSERT_EQ(entry.first, Keys::model(pIt->key()));
                ASSERT_EQ(entry.second, pIt->value());
                ASSERT_EQ(entry.first, Keys::model(list.key(i)));
                ASSERT_EQ(entry.second, list.value(i));
                pIt->next();
                ++i;
            }
            ASSERT_FALSE(pIt->valid());
        }
        if (step == 12000) {
            list.clear();
            model.clear();
        }
    }
}

TEST(ContainersSkipList, MatchesStdMapUnderRandomOperations) {
    runAgainstMap<LongKeys>(1);
    runAgainstMap<WideKeys>(2);
    runAgainstMap<StringKeys>(3);
}

TEST(ContainersSkipList, NewListIsEmpty) {
    WideList list;
    EXPECT_EQ(0u, list.size());
    EXPECT_EQ(nullptr, list.find(u"a"));
    EXPECT_FALSE(list.erase(u"a"));
    std::unique_ptr<WideList::Iterator> pIt(list.iterator());
    ASSERT_TRUE(pIt);
    EXPECT_FALSE(pIt->valid());
    EXPECT_FALSE(pIt->next());
    EXPECT_DWF_THROW(pIt->key(), DWFIllegalStateException, u"Cannot get key from iterator");
    EXPECT_DWF_THROW(pIt->value(), DWFIllegalStateException, u"Cannot get value from iterator");
    std::unique_ptr<WideList::ConstIterator> pConst(list.constIterator());
    ASSERT_TRUE(pConst);
    EXPECT_FALSE(pConst->valid());
    EXPECT_DWF_THROW(pConst->key(), DWFIllegalStateException, u"Cannot get key from iterator");
    EXPECT_DWF_THROW(pConst->value(), DWFIllegalStateException, u"Cannot get value from iterator");
    EXPECT_DWF_THROW(list.key(0), DWFOverflowException, u"Index exceeds list size");
    EXPECT_DWF_THROW(list.value(0), DWFOverflowException, u"Index exceeds list size");
}

TEST(ContainersSkipList, WideTextsOrderByUnsignedCodeUnit) {
    // Inserted out of order; "B" (0x42) < "a" (0x61) < "ab" (prefix first) < U+00E9 < U+8000.
    const std::u16string high1(1, char16_t(0x00E9));
    const std::u16string high2(1, char16_t(0x8000));
    const DWFWChar* inserted[] = {u"ab", high2.c_str(), u"B", high1.c_str(), u"a"};
    const std::u16string expected[] = {u"B", u"a", u"ab", high1, high2};
    WideList wide;
    StringList strings;
    for (const DWFWChar* k : inserted) {
        EXPECT_TRUE(wide.insert(k, 0));
        EXPECT_TRUE(strings.insert(DWFString(k), 0));
    }
    for (std::uint64_t i = 0; i < 5; ++i) {
        EXPECT_EQ(expected[i], std::u16string(wide.key(i))) << i;
        EXPECT_EQ(expected[i], textOf(strings.key(i))) << i;
    }
}

TEST(ContainersSkipList, InsertOfPresentKeyReplacesOnlyWithFlag) {
    const std::u16string first = u"key";
    const std::u16string second = u"key";  // equal text, another address
    WideList list;
    ASSERT_TRUE(list.insert(first.c_str(), 1));

    EXPECT_FALSE(list.insert(second.c_str(), 2, false));
    EXPECT_EQ(first.c_str(), list.key(0));
    EXPECT_EQ(1, list.value(0));

    EXPECT_FALSE(list.insert(second.c_str(), 3, true));
    EXPECT_EQ(1u, list.size());
    EXPECT_EQ(second.c_str(), list.key(0));  // the node now holds the new pointer
    EXPECT_EQ(3, list.value(0));
}

TEST(ContainersSkipList, PositionalAccessChecksTheFullIndex) {
    LongList list;
    for (long k : {30L, 10L, 20L}) {
        list.insert(k, static_cast<int>(k));
    }
    EXPECT_EQ(30, list.key(2));
    EXPECT_EQ(10, list.value(0));
    const std::uint64_t badIndexes[] = {3, 4, std::uint64_t(1) << 32, (std::uint64_t(1) << 32) + 1,
                                        ~std::uint64_t(0)};
    for (std::uint64_t i : badIndexes) {
        EXPECT_DWF_THROW(list.key(i), DWFOverflowException, u"Index exceeds list size");
        EXPECT_DWF_THROW(list.value(i), DWFOverflowException, u"Index exceeds list size");
    }
}

TEST(ContainersSkipList, FullWidthIntegerAndPointerKeys) {
    // Keys that agree in their low 32 bits are still distinct.
    LongList longs;
    const long low = 5;
    const long high = (1L << 32) + 5;
    EXPECT_TRUE(longs.insert(low, 1));
    EXPECT_TRUE(longs.insert(high, 2));
    EXPECT_TRUE(longs.insert(-high, 3));
    EXPECT_EQ(3u, longs.size());
    EXPECT_EQ(-high, longs.key(0));  // signed order
    EXPECT_EQ(2, *longs.find(high));

    // Pointer keys are never dereferenced; these only differ above bit 31 and order by
    // unsigned address.
    DWFSkipList<int*, int> pointers;
    int* const pLow = reinterpret_cast<int*>(std::uintptr_t(0x100000010ull));
    int* const pHigh = reinterpret_cast<int*>(std::uintptr_t(0x200000010ull));
    int* const pTop = reinterpret_cast<int*>(~std::uintptr_t(0xF));
    EXPECT_TRUE(pointers.insert(pTop, 3));
    EXPECT_TRUE(pointers.insert(pHigh, 2));
    EXPECT_TRUE(pointers.insert(pLow, 1));
    EXPECT_EQ(3u, pointers.size());
    EXPECT_EQ(pLow, pointers.key(0));
    EXPECT_EQ(pTop, pointers.key(2));
    EXPECT_EQ(2, *pointers.find(pHigh));
}

TEST(ContainersSkipList, KeyedIteratorRunsToTheEndAndResetsToItsKey) {
    LongList list;
    for (long k = 1; k <= 5; ++k) {
        list.insert(k * 10, static_cast<int>(k));
    }
    std::unique_ptr<LongList::Iterator> pAbsent(list.iterator(25));
    ASSERT_TRUE(pAbsent);
    EXPECT_FALSE(pAbsent->valid());

    std::unique_ptr<LongList::Iterator> pIt(list.iterator(30));
    ASSERT_TRUE(pIt);
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<long> seen;
        std::vector<const long*> keys;
        for (; pIt->valid(); pIt->next()) {
            seen.push_back(pIt->key());
            keys.push_back(&pIt->key());
        }
        EXPECT_EQ((std::vector<long>{30, 40, 50}), seen);
        // The keys handed out are the nodes' own members, not a copy inside the iterator:
        // they still hold their values after the walk and are the list's stored keys.
        for (std::size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(seen[i], *keys[i]);
            EXPECT_EQ(&list.key(i + 2), keys[i]);
        }
        EXPECT_FALSE(pIt->next());  // past the end it stays there
        pIt->reset();
    }
    // Writing through value changes the stored entry.
    pIt->value() = 99;
    EXPECT_EQ(99, *list.find(30));
}

TEST(ContainersSkipList, EraseAndClearLeavePointedToValuesAlone) {
    // Under the address sanitizer a list that freed its values would fail here.
    DWFStringKeySkipList<std::string*> list;
    std::vector<std::unique_ptr<std::string>> values;
    for (int i = 0; i < 50; ++i) {
        values.emplace_back(new std::string(100, 'x'));
        list.insert(DWFString(std::to_string(i).c_str()), values.back().get());
    }
    EXPECT_TRUE(list.erase(DWFString("7")));
    list.clear();
    EXPECT_EQ(0u, list.size());
    for (const auto& p : values) {
        EXPECT_EQ(100u, p->size());
    }
    // A cleared list is usable again.
    EXPECT_TRUE(list.insert(DWFString("7"), values[7].get()));
    EXPECT_EQ(values[7].get(), *list.find(DWFString("7")));
}

TEST(ContainersSkipList, DescendingAndAscendingBulkInsertsStayOrdered) {
    // Long monotone runs stress the level bookkeeping (growth bound, top level after erase).
    LongList list;
    for (long k = 5000; k > 0; --k) {
        ASSERT_TRUE(list.insert(k, 0));
    }
    for (long k = 5001; k <= 10000; ++k) {
        ASSERT_TRUE(list.insert(k, 0));
    }
    for (long k = 1; k <= 10000; k += 2) {
        ASSERT_TRUE(list.erase(k));
    }
    std::unique_ptr<LongList::ConstIterator> pIt(list.constIterator());
    long expected = 2;
    for (; pIt->valid(); pIt->next(), expected += 2) {
        ASSERT_EQ(expected, pIt->key());
    }
    EXPECT_EQ(10002, expected);
    for (long k = 2; k <= 10000; k += 2) {
        ASSERT_TRUE(list.erase(k));
    }
    EXPECT_EQ(0u, list.size());
    EXPECT_TRUE(list.insert(1, 1));
    EXPECT_EQ(1, *list.find(1));
}

TEST(ContainersSkipList, LevelsLeaveTheHostsRandomGeneratorAlone) {
    // The first insert of an instantiation seeds its level generator; the C library's
    // generator, which the host shares, is neither reseeded nor consumed.
    std::srand(1234);
    const int expected[] = {std::rand(), std::rand(), std::rand()};
    std::srand(1234);
    DWFSkipList<short, int> list;
    for (short k = 0; k < 200; ++k) {
        list.insert(k, k);
    }
    EXPECT_EQ(expected[0], std::rand());
    EXPECT_EQ(expected[1], std::rand());
    EXPECT_EQ(expected[2], std::rand());
}

}  // namespace
