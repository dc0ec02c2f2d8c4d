/*
 * Exercises CursorList, a list of opaque pointer items with one movable cursor, through a counting
 * allocator so that each test also proves destroy returns every allocation. Items are integers
 * cast to pointers, and to_array reads them back into a vector so whole lists can be compared. The
 * fixed tests pin stack use, insertion and removal around the cursor, sorted insertion and both
 * sort paths. The last test replays thousands of seeded random operations against a vector plus a
 * cursor position, and after every step it checks contents, count, cursor item, cursor index, next
 * item and tail.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dwf/mirrax/CursorList.h"

namespace {

// Counts live allocations so that every test can check nothing is left behind.
int g_live = 0;
// SetUp zeroes g_live before create, so every allocation the list makes through these hooks from
// create onward must be returned by the time TearDown checks for zero.
void* counting_allocate(size_t size) {
    ++g_live;
    return std::malloc(size);
}
void counting_free(void* memory) {
    --g_live;
    std::free(memory);
}

// Values stand in as pointers, so item(0) is nullptr; the random test draws values from 1 upward
// so that a null return can only mean "no item".
void* item(intptr_t value) { return reinterpret_cast<void*>(value); }
intptr_t value(void* item) { return reinterpret_cast<intptr_t>(item); }

// Compares value / 10 and ignores the context argument, so 10, 11 and 12 all compare equal, which
// lets a test see where equal items end up.
int by_value(const void* a, const void* b, const void*) {
    intptr_t x = reinterpret_cast<intptr_t>(a) / 10, y = reinterpret_cast<intptr_t>(b) / 10;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Sizes the buffer from count() before to_array fills it, then turns each pointer back into its
// integer.
std::vector<intptr_t> items(CursorList* list) {
    std::vector<void*> raw((size_t)list->count());
    list->to_array(raw.data());
    std::vector<intptr_t> out;
    for (void* p : raw) out.push_back(value(p));
    return out;
}

class MirraxCursorList : public ::testing::Test {
protected:
    void SetUp() override {
        g_live = 0;
        list = CursorList::create(counting_allocate, counting_free);
        ASSERT_NE(list, nullptr);
    }
    void TearDown() override {
        // destroy runs before the check so that the list's own memory is already returned when
        // g_live is read.
        list->destroy();
        EXPECT_EQ(g_live, 0);
    }
    CursorList* list = nullptr;
};

}  // namespace

TEST_F(MirraxCursorList, StackOperationsOfTheLevelOfDetailReader) {
    EXPECT_EQ(list->remove_first(), nullptr);
    EXPECT_EQ(list->peek_first(), nullptr);
    // On an empty list add_first sets the tail as well as the head.
    list->add_first(item(1));
    EXPECT_EQ(list->peek_last(), item(1));
    list->add_first(item(2));
    list->add_first(item(3));
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(list->peek_first(), item(3));
    EXPECT_EQ(list->remove_first(), item(3));
    EXPECT_EQ(list->remove_first(), item(2));
    EXPECT_EQ(list->remove_first(), item(1));
    EXPECT_EQ(list->peek_first(), nullptr);
    EXPECT_EQ(list->peek_last(), nullptr);  // removing the only item clears the tail too
    EXPECT_EQ(list->count(), 0);
    list->add_first(item(4));  // the emptied list is whole again
    EXPECT_EQ(list->peek_last(), item(4));
}

TEST_F(MirraxCursorList, CursorInsertionsAndRemovals) {
    for (int i = 1; i <= 4; ++i) list->add_last(item(i));
    EXPECT_EQ(list->item_at(2), item(3));
    EXPECT_EQ(list->item_at(4), nullptr);  // n == count leaves the cursor alone
    EXPECT_EQ(list->peek_cursor(), item(3));
    // Inserting before a cursor in mid-list leaves the cursor on 3 but shifts cursor_index from 2
    // to 3.
    list->insert_before_cursor(item(9));
    EXPECT_EQ(list->peek_cursor(), item(3));
    EXPECT_EQ(list->cursor_index(), 3);
    list->insert_after_cursor(item(8));
    EXPECT_EQ(items(list), (std::vector<intptr_t>{1, 2, 9, 3, 8, 4}));
    EXPECT_EQ(list->peek_next(), item(8));
    EXPECT_EQ(list->peek_after_next(), item(4));
    EXPECT_EQ(list->remove_after_cursor(), item(8));
    // Removing at the cursor moves it to the following item, here 4; removing 4, the last item,
    // then leaves no cursor.
    EXPECT_EQ(list->remove_at_cursor(), item(3));
    EXPECT_EQ(list->peek_cursor(), item(4));
    EXPECT_EQ(list->remove_at_cursor(), item(4));
    EXPECT_EQ(list->peek_last(), item(9));
    EXPECT_EQ(list->peek_cursor(), nullptr);  // run past the end
    list->insert_after_cursor(item(7));      // without a cursor: at the head
    EXPECT_EQ(items(list), (std::vector<intptr_t>{7, 1, 2, 9}));
    // remove_item returns 1 when it found and removed the item and 0 once the item is gone.
    EXPECT_EQ(list->remove_item(item(2)), 1);
    EXPECT_EQ(list->remove_item(item(2)), 0);
    EXPECT_EQ(list->contains(item(9)), 1);
    list->reverse();
    EXPECT_EQ(items(list), (std::vector<intptr_t>{9, 1, 7}));
    EXPECT_EQ(list->peek_last(), item(7));
    list->clear();
    EXPECT_EQ(list->count(), 0);
}

TEST_F(MirraxCursorList, SortedInsertionPutsEqualItemsAfterwards) {
    // With key value/10 the inserts give 5 (key 0), then 10, 11, 12 (all key 1) in arrival order,
    // 20 (key 2), then 30, 31 (key 3), so each new equal item lands after the equal items already
    // there.
    for (intptr_t v : {30, 10, 20, 11, 31, 5, 12}) list->insert_sorted(item(v), by_value, nullptr);
    EXPECT_EQ(items(list), (std::vector<intptr_t>{5, 10, 11, 12, 20, 30, 31}));
}

// Both the exchange sort (33 items or fewer) and the quicksort path sort correctly.
TEST_F(MirraxCursorList, SortOrdersSmallAndLargeLists) {
    // 33 and 34 straddle the size at which sort changes paths, and 0, 1 and 2 cover the trivial
    // lists.
    for (int size : {0, 1, 2, 33, 34, 500}) {
        list->clear();
        std::vector<intptr_t> expected;
        // A seeded linear congruential generator keeps runs repeatable; multiplying by 10 makes
        // by_value's key order match numeric order, so std::sort yields exactly the expected
        // sequence.
        unsigned int state = (unsigned int)size + 1;
        for (int i = 0; i < size; ++i) {
            state = state * 1103515245u + 12345u;
            intptr_t v = (intptr_t)((state >> 8) % 1000) * 10;
            list->add_last(item(v));
            expected.push_back(v);
        }
        list->sort(by_value, nullptr);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(items(list), expected) << size;
    }
}

// Random operations against a vector-and-position model, cursor included.
TEST_F(MirraxCursorList, BehavesLikeAModelUnderRandomOperations) {
    std::vector<intptr_t> model;
    int pos = -1;  // the cursor's position, -1 when it is off the list
    // index mirrors cursor_index(); it moves with pos and is compared only while pos >= 0.
    int index = 0;
    // Called after each operation that the list answers by putting the cursor back on the head, or
    // off the list when the list is empty.
    auto reset = [&] {
        pos = model.empty() ? -1 : 0;
        index = 0;
    };
    unsigned int state = 99;
    auto next = [&](unsigned int bound) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % bound;
    };
    for (int step = 0; step < 4000; ++step) {
        // Values from 1 to 500 keep every item non-null, and their shared tens give insert_sorted
        // many equal keys.
        const intptr_t v = 1 + static_cast<intptr_t>(next(500));
        const int size = static_cast<int>(model.size());
        // next(13) yields 0 to 12, so the default branch, which runs insert_sorted, handles only
        // 12 and gets one pick in thirteen.
        switch (next(13)) {
        case 0:
            list->add_first(item(v));
            model.insert(model.begin(), v);
            reset();
            break;
        case 1:
            list->add_last(item(v));
            model.push_back(v);
            if (size == 0) reset();
            break;
        case 2:
            // Model: on an empty list or with the cursor on the head, the item goes first and the
            // cursor lands on it; with no cursor it is appended; otherwise it goes before the
            // cursor, which keeps its item while its position and index rise by one.
            list->insert_before_cursor(item(v));
            if (size == 0 || pos == 0) {
                model.insert(model.begin(), v);
                reset();
            } else if (pos < 0) {
                model.push_back(v);
                ++index;
            } else {
                model.insert(model.begin() + pos, v);
                ++pos;
                ++index;
            }
            break;
        case 3:
            // Without a cursor, insert_after_cursor adds at the head and the cursor lands there;
            // with one, the new item follows it and the cursor stays put.
            list->insert_after_cursor(item(v));
            if (pos < 0) {
                model.insert(model.begin(), v);
                reset();
            } else {
                model.insert(model.begin() + pos + 1, v);
            }
            break;
        case 4: {
            void* got = list->remove_first();
            if (size == 0) {
                EXPECT_EQ(nullptr, got);
            } else {
                EXPECT_EQ(model.front(), value(got));
                model.erase(model.begin());
                reset();
            }
            break;
        }
        case 5: {
            auto it = std::find(model.begin(), model.end(), v);
            EXPECT_EQ(it != model.end() ? 1 : 0, list->remove_item(item(v)));
            if (it != model.end()) {
                model.erase(it);
                reset();
            }
            break;
        }
        case 6: {
            // The cursor moves to the item that followed the removed one, or off the list if the
            // removed one was last.
            void* got = list->remove_at_cursor();
            if (pos < 0) {
                EXPECT_EQ(nullptr, got);
            } else {
                EXPECT_EQ(model[pos], value(got));
                model.erase(model.begin() + pos);
                if (pos == static_cast<int>(model.size())) pos = -1;
            }
            break;
        }
        case 7: {
            // Nothing is removed when there is no cursor or when the cursor sits on the last item.
            void* got = list->remove_after_cursor();
            if (pos < 0 || pos + 1 >= size) {
                EXPECT_EQ(nullptr, got);
            } else {
                EXPECT_EQ(model[pos + 1], value(got));
                model.erase(model.begin() + pos + 1);
            }
            break;
        }
        case 8:
            // Advancing from the last item takes the cursor off the list; with no cursor the call
            // changes nothing.
            list->advance_cursor();
            if (pos >= 0) {
                ++index;
                if (++pos == size) pos = -1;
            }
            break;
        case 9: {
            // n runs up to size + 1, so n == size and n == size + 1 check that item_at returns
            // null and leaves the cursor where it was.
            const int n = static_cast<int>(next(static_cast<unsigned>(size) + 2));
            void* got = list->item_at(n);
            if (n < size) {
                EXPECT_EQ(model[n], value(got));
                pos = index = n;
            } else {
                EXPECT_EQ(nullptr, got);
            }
            break;
        }
        case 10:
            list->reset_cursor();
            reset();
            break;
        case 11:
            // Reverse runs only when a second draw is 0, about one step in 260.
            if (next(20) == 0) {
                list->reverse();
                std::reverse(model.begin(), model.end());
                reset();
            }
            break;
        // Model of insert_sorted: the item goes before the first item whose key is strictly
        // larger, so it follows any equal keys; for example, 14 into {10, 20} lands between them.
        // The cursor then returns to the head.
        default: {
            list->insert_sorted(item(v), by_value, nullptr);
            auto less = [](intptr_t a, intptr_t b) { return a / 10 < b / 10; };
            if (model.empty() || less(v, model.front())) {
                model.insert(model.begin(), v);
            } else if (less(v, model.back())) {
                // Starting at 1 is enough because v is not less than the front, and the loop stops
                // before the end because v is less than the back.
                size_t at = 1;
                while (!less(v, model[at])) ++at;
                model.insert(model.begin() + static_cast<long>(at), v);
            } else {
                model.push_back(v);
            }
            reset();
            break;
        }
        }
        // ASSERT stops at the first step that diverges and prints its number.
        ASSERT_EQ(items(list), model) << "step " << step;
        ASSERT_EQ(list->count(), static_cast<int>(model.size()));
        // A missing cursor reads as 0, which no real item can equal because values start at 1.
        ASSERT_EQ(value(list->peek_cursor()), pos < 0 ? 0 : model[pos]) << "step " << step;
        if (pos >= 0) {
            ASSERT_EQ(list->cursor_index(), index) << "step " << step;
            ASSERT_EQ(value(list->peek_next()), pos + 1 < static_cast<int>(model.size()) ? model[pos + 1] : 0);
        }
        ASSERT_EQ(value(list->peek_last()), model.empty() ? 0 : model.back());
        // Past 60 items both sides are cleared, so later steps again begin from an empty list.
        if (model.size() > 60) {
            list->clear();
            model.clear();
            reset();
        }
    }
}
