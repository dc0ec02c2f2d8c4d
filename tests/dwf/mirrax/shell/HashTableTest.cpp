/*
 * Tests a hash table that keeps several opaque pointer items under one integer or text key, using
 * hand-traced cases and a random comparison against a model multimap. Every table and cursor list
 * gets the counting allocate and free functions below, so the fixture fails any test that leaves a
 * block allocated. Items are small integers cast to pointers and are never dereferenced, so stored
 * values can be compared directly. The cases cover slot sizing, per-key item order, probe chains
 * after removals, colliding text keys, merge flags, removable walks and export to cursor lists.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "dwf/mirrax/shell/HashTable.h"

namespace {

// Count of blocks handed out and not yet freed. SetUp resets it before each test and TearDown
// expects it back at zero.
int g_live = 0;
void* counting_allocate(size_t size) {
    ++g_live;
    return std::malloc(size);
}
// Freeing null is passed on to std::free but not counted, so a null release cannot push the count
// below zero.
void counting_free(void* memory) {
    if (memory != nullptr)
        --g_live;
    std::free(memory);
}

// Turns an integer into an opaque item and back again, so that expected values stay plain numbers.
void* item(intptr_t v) { return reinterpret_cast<void*>(v); }
intptr_t value(void* p) { return reinterpret_cast<intptr_t>(p); }

class MirraxHashTable : public ::testing::Test {
protected:
    void SetUp() override { g_live = 0; }
    // Catches leaks from tables, lists and released records alike, because all of them allocate
    // through counting_allocate.
    void TearDown() override { EXPECT_EQ(0, g_live) << "blocks left allocated"; }
};

TEST_F(MirraxHashTable, SlotCountsArePowersOfTwo) {
    // Each pair is {requested size, expected slot count}: the next power of two at or above the
    // request, with 0 and 1 both giving 1, and 129 giving 256.
    const int cases[][2] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {100, 128}, {128, 128}, {129, 256}};
    for (const auto& c : cases) {
        HashTable* table = HashTable::create(c[0], counting_allocate, counting_free);
        ASSERT_NE(nullptr, table);
        EXPECT_EQ(c[1], table->slot_count()) << c[0];
        EXPECT_EQ(c[1], HashTable::next_power_of_two(c[0]));
        table->destroy();
    }
}

TEST_F(MirraxHashTable, SeveralItemsUnderOneKeyKeepTheirOrder) {
    HashTable* table = HashTable::create(4, counting_allocate, counting_free);
    for (intptr_t v : {10, 20, 30})
        ASSERT_EQ(1, table->insert(7, item(v)));
    EXPECT_EQ(1, table->key_count());
    EXPECT_EQ(3, table->item_count());
    void* out = nullptr;
    for (int n = 0; n < 3; ++n) {
        ASSERT_EQ(1, table->lookup(7, n, &out));
        EXPECT_EQ(10 * (n + 1), value(out));
    }
    // Position 3 is one past the last of the three items, so the lookup reports 0.
    EXPECT_EQ(0, table->lookup(7, 3, &out));
    EXPECT_EQ(nullptr, table->lookup(8));

    CursorList* list = CursorList::create(counting_allocate, counting_free);
    EXPECT_EQ(3, table->lookup_all(7, list));
    // lookup_all adds each item at the head of the list, so the last item inserted, 30, comes out
    // first.
    EXPECT_EQ(30, value(list->peek_first()));  // each added at the head
    list->destroy();

    // Removing position 1 of 10, 20, 30 takes out 20 and leaves 10, 30 in order, so position 1 is
    // now 30.
    ASSERT_EQ(1, table->remove(7, 1, &out));  // the middle one
    EXPECT_EQ(20, value(out));
    EXPECT_EQ(10, value(table->lookup(7)));
    ASSERT_EQ(1, table->lookup(7, 1, &out));
    EXPECT_EQ(30, value(out));

    void* old = nullptr;
    // On an existing key the first item, 10, is handed back through old, and the new item goes
    // after 30, as the two removes below show.
    EXPECT_EQ(1, table->insert_replace(7, item(40), &old));
    EXPECT_EQ(10, value(old));
    // A key with no items yet gives 2 instead of 1.
    EXPECT_EQ(2, table->insert_replace(9, item(90), &old));
    EXPECT_EQ(30, value(table->remove(7)));
    EXPECT_EQ(40, value(table->remove(7)));
    EXPECT_EQ(nullptr, table->remove(7));
    // Key 7 no longer counts once its last item is removed, so only key 9 is left.
    EXPECT_EQ(1, table->key_count());
    table->destroy();
}

// Random operations against a model: every key's items in insertion order.
TEST_F(MirraxHashTable, BehavesLikeAMultimapUnderRandomOperations) {
    HashTable* table = HashTable::create(1, counting_allocate, counting_free);
    std::unordered_map<int, std::vector<intptr_t>> model;
    std::mt19937 rng(3);
    intptr_t next_item = 1;
    for (int step = 0; step < 20000; ++step) {
        // Keys run from -150 to 149, and the operations split as 50% insert, 30% remove and 20%
        // lookup.
        const int key = static_cast<int>(rng() % 300) - 150;
        const unsigned op = rng() % 10;
        // operator[] adds empty vectors for keys that were never inserted, so the totals below
        // count only non-empty ones.
        std::vector<intptr_t>& items = model[key];
        if (op < 5) {
            ASSERT_EQ(1, table->insert(key, item(next_item)));
            items.push_back(next_item++);
        } else if (op < 8) {
            const int n = static_cast<int>(rng() % 3);
            void* out = nullptr;
            const int found = table->remove(key, n, &out);
            // A remove at position n succeeds exactly when the model holds more than n items under
            // that key.
            ASSERT_EQ(n < static_cast<int>(items.size()) ? 1 : 0, found) << step;
            if (found) {
                EXPECT_EQ(items[n], value(out));
                items.erase(items.begin() + n);
            }
        } else {
            // The loop runs to items.size() inclusive, so each lookup pass also checks that one
            // past the end reports 0.
            for (size_t n = 0; n <= items.size(); ++n) {
                void* out = nullptr;
                const int found = table->lookup(key, static_cast<int>(n), &out);
                ASSERT_EQ(n < items.size() ? 1 : 0, found) << step;
                if (found) {
                    EXPECT_EQ(items[n], value(out));
                }
            }
        }
        if (step % 997 == 0 && step > 0) {
            // Requests as small as 0 slots must still succeed while keys are stored, and later
            // operations must still match the model.
            ASSERT_EQ(1, table->resize(static_cast<int>(rng() % 64)));
        }
    }
    int keys = 0, count = 0;
    for (const auto& entry : model) {
        keys += entry.second.empty() ? 0 : 1;
        count += static_cast<int>(entry.second.size());
    }
    EXPECT_EQ(keys, table->key_count());
    EXPECT_EQ(count, table->item_count());
    // The table is expected to keep at least about twice as many slots as keys once the random run
    // ends.
    EXPECT_GE(table->slot_count(), 2 * (table->key_count() - 1));
    int visited = 0;
    // The walk must visit each item exactly once, so the visit count has to match the model's item
    // total.
    table->for_each([](void*, int, void* user) { ++*static_cast<int*>(user); }, &visited);
    EXPECT_EQ(count, visited);
    table->destroy();
}

TEST_F(MirraxHashTable, RemovedSlotsKeepProbeChainsIntact) {
    HashTable* table = HashTable::create(16, counting_allocate, counting_free);
    // Removing every other key leaves removed markers inside the probe chains. A second item
    // for a key further along a chain must join that key's slot, not a removed one before it,
    // so the key's items still come back in insertion order.
    for (int k = 0; k < 40; ++k)
        ASSERT_EQ(1, table->insert(k, item(k + 1)));
    // Every even key has one item, so each remove returns that item, k + 1, and empties the key.
    for (int k = 0; k < 40; k += 2)
        ASSERT_EQ(k + 1, value(table->remove(k)));
    for (int k = 1; k < 40; k += 2)
        ASSERT_EQ(1, table->insert(k, item(100 + k)));  // a second item, after removals
    for (int k = 0; k < 40; ++k) {
        void* first = nullptr;
        void* second = nullptr;
        if (k % 2 == 0) {
            // Removed keys answer the two-argument lookup with 0.
            EXPECT_EQ(0, table->lookup(k, &first)) << k;
            continue;
        }
        ASSERT_EQ(1, table->lookup(k, 0, &first)) << k;
        ASSERT_EQ(1, table->lookup(k, 1, &second)) << k;
        EXPECT_EQ(k + 1, value(first));
        EXPECT_EQ(100 + k, value(second));
    }
    EXPECT_EQ(20, table->key_count());
    table->destroy();
}

TEST_F(MirraxHashTable, TextKeys) {
    HashTable* table = HashTable::create(8, counting_allocate, counting_free);
    std::string key = "alpha";
    ASSERT_EQ(1, table->insert_string(key.c_str(), item(1)));
    // Changing the caller's buffer after the insert must not change the stored key.
    key[0] = 'X';  // the table keeps its own copy
    ASSERT_EQ(1, table->insert_string("alpha", item(2)));
    EXPECT_EQ(1, table->key_count());
    void* out = nullptr;
    ASSERT_EQ(1, table->lookup_string("alpha", 1, &out));
    EXPECT_EQ(2, value(out));
    // Once a table holds text keys, an integer insert is refused with 0.
    EXPECT_EQ(0, table->insert(5, item(5)));  // no integer keys in a text table

    // Two texts with the same folded hash share a slot but never answer for each other.
    ASSERT_EQ(1, table->insert_string("abBai", item(3)));
    const int keys = table->key_count();
    ASSERT_EQ(1, table->insert_string("iaaAa", item(4)));
    // The two texts fold to the same hash, so the second one shares the slot and key_count does
    // not grow.
    EXPECT_EQ(keys, table->key_count()) << "the two texts should collide";
    EXPECT_EQ(3, value(table->lookup_string("abBai")));
    EXPECT_EQ(4, value(table->lookup_string("iaaAa")));
    // abBai holds one item; the colliding text's item is not counted as its second.
    EXPECT_EQ(0, table->lookup_string("abBai", 1, &out));
    EXPECT_EQ(4, value(table->remove_string("iaaAa")));
    EXPECT_EQ(nullptr, table->lookup_string("iaaAa"));
    EXPECT_EQ(3, value(table->lookup_string("abBai")));

    void* old = nullptr;
    // alpha held items 1 and 2; the first, 1, is replaced, so the walk below sees alpha2 and
    // alpha9.
    EXPECT_EQ(1, table->insert_replace_string("alpha", item(9), &old));
    EXPECT_EQ(1, value(old));

    std::set<std::string> seen;
    table->for_each_string(
        [](void* it, const char* text, void* user) {
            static_cast<std::set<std::string>*>(user)->insert(text + std::to_string(value(it)));
        },
        &seen);
    EXPECT_EQ((std::set<std::string>{"alpha2", "alpha9", "abBai3"}), seen);

    CursorList* list = CursorList::create(counting_allocate, counting_free);
    ASSERT_EQ(1, table->to_list_string(list, nullptr));
    EXPECT_EQ(3, list->count());
    while (list->count() > 0) {
        auto* record = static_cast<HashTable::ListRecord*>(list->remove_first());
        EXPECT_NE(nullptr, record->text);
        // Records from to_list_string carry their own release function, which frees the record
        // through the table's allocator.
        record->release(record);
    }
    list->destroy();
    table->clear();
    EXPECT_EQ(0, table->item_count());
    // After clear the table accepts an integer key again.
    EXPECT_EQ(1, table->insert(5, item(5)));  // clear forgets the text mode
    table->destroy();
}

TEST_F(MirraxHashTable, MergeAndRemovableWalks) {
    auto build = [](std::initializer_list<std::pair<int, intptr_t>> entries) {
        HashTable* t = HashTable::create(4, counting_allocate, counting_free);
        for (const auto& e : entries)
            t->insert(e.first, item(e.second));
        return t;
    };
    auto dump = [](HashTable* t) {
        std::multiset<std::pair<int, intptr_t>> out;
        t->for_each(
            [](void* it, int key, void* user) {
                static_cast<std::multiset<std::pair<int, intptr_t>>*>(user)->insert({key, value(it)});
            },
            &out);
        return out;
    };
    using Set = std::multiset<std::pair<int, intptr_t>>;
    struct Case {
        int flags;
        int result;
        Set destination, source;
    } cases[] = {
        {0x06, 0, {{1, 10}, {2, 20}}, {{2, 21}, {3, 31}}},
        {0x00, 1, {{1, 10}, {2, 20}, {2, 21}, {3, 31}}, {{2, 21}, {3, 31}}},
        {0x01, 1, {{1, 10}, {2, 20}, {2, 21}, {3, 31}}, {}},
        {0x02, 1, {{1, 10}, {2, 21}, {3, 31}}, {{2, 21}, {3, 31}}},
        {0x04, 1, {{1, 10}, {2, 20}, {3, 31}}, {{2, 21}, {3, 31}}},
        {0x05, 1, {{1, 10}, {2, 20}, {3, 31}}, {{2, 21}}},
    };
    for (const Case& c : cases) {
        HashTable* destination = build({{1, 10}, {2, 20}});
        HashTable* source = build({{2, 21}, {3, 31}});
        EXPECT_EQ(c.result, HashTable::merge(destination, source, c.flags)) << c.flags;
        EXPECT_EQ(c.destination, dump(destination)) << c.flags;
        EXPECT_EQ(c.source, dump(source)) << c.flags;
        destination->destroy();
        source->destroy();
    }

    // The removable walk removes single items on 0x02 and stops on 0x01.
    HashTable* table = build({{1, 1}, {2, 2}, {3, 3}, {4, 4}});
    // Returning 0x02 removes the item just visited, so the even items 2 and 4 go.
    table->for_each_removable([](void* it, int, void*) { return value(it) % 2 == 0 ? 0x02 : 0; },
                              nullptr);
    EXPECT_EQ((Set{{1, 1}, {3, 3}}), dump(table));
    int calls = 0;
    // Returning 0x01 stops the walk after its first callback.
    table->for_each_removable([](void*, int, void* user) { return ++*static_cast<int*>(user), 0x01; },
                              &calls);
    EXPECT_EQ(1, calls);

    CursorList* list = CursorList::create(counting_allocate, counting_free);
    // Records made with a given allocator have no release function, so the caller frees each one
    // with the matching free.
    ASSERT_EQ(1, table->to_list(list, counting_allocate));
    EXPECT_EQ(2, list->count());
    while (list->count() > 0) {
        auto* record = static_cast<HashTable::ListRecord*>(list->remove_first());
        EXPECT_EQ(nullptr, record->release);
        // The tables were built with equal keys and item numbers, so each record's key must equal
        // its item's value.
        EXPECT_EQ(record->key, value(record->item));
        counting_free(record);
    }
    list->destroy();
    table->destroy();
}

}  // namespace
