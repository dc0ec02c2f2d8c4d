/*
 * Maps keys to untyped item pointers using open addressing with linear probing over a power-of-two
 * slot array, and all memory comes from the allocate and free callbacks given to create. Each key
 * owns one slot. A count of 0 means empty and -1 means a removed marker that keeps probe chains
 * intact. A count of 1 stores the item directly in value, and a larger count stores a
 * callback-allocated array in insertion order. Text keys are folded to an unsigned hash, and each
 * item is wrapped in a TextPair that holds a copy of the text. Integer operations refuse a text
 * table, only an empty table can become text-keyed, and clear resets the mode.
 */
#include "dwf/mirrax/shell/HashTable.h"

#include <cstring>
#include <new>

namespace {

// This cap keeps slot counts, and the doubling in insert_hashed, within int range.
constexpr int kLargestSlotCount = 1 << 30;

}  // namespace

// Gives the smallest power of two at least n, capped at 2^30; n ≤ 1 gives 1 and 100 gives 128. A
// power of two lets a hash be reduced with & (count - 1).
int HashTable::next_power_of_two(int n) {
    int p = 1;
    while (p < n && p < kLargestSlotCount)
        p <<= 1;
    return p;
}

// Only the low bits survive the slot mask, so the shifts and multiplies fold every input bit down
// into them.
unsigned int HashTable::mix(unsigned int k) {
    unsigned int h = ((k >> 16) ^ 0x3Du ^ k) * 9u;
    h ^= h >> 4;
    h *= 0x27D4EB2Du;
    h ^= h >> 15;
    return h;
}

// Multiplicative hash over the bytes up to the terminator. Bytes are read as signed, so a byte
// above 127 adds its negative value modulo 2^32. Distinct texts can fold to the same key, which is
// why text lookups also compare the stored text.
unsigned int HashTable::fold(const char* text) {
    unsigned int h = 0;
    for (const signed char* p = reinterpret_cast<const signed char*>(text); *p != 0; ++p)
        h = h * 65599u + static_cast<unsigned int>(static_cast<int>(*p));
    return h;
}

// Both callbacks are required because the table object itself lives in memory from allocate,
// constructed in place, and destroy hands it back to release.
HashTable* HashTable::create(int minimum_slots, Allocate allocate, Free release) {
    if (allocate == nullptr || release == nullptr)
        return nullptr;
    void* memory = allocate(sizeof(HashTable));
    if (memory == nullptr)
        return nullptr;
    HashTable* table = new (memory) HashTable();
    table->m_allocate = allocate;
    table->m_free = release;
    table->m_slot_count = next_power_of_two(minimum_slots);
    // Zeroed slots all read as empty, since their count is 0.
    const size_t bytes = sizeof(Slot) * static_cast<size_t>(table->m_slot_count);
    table->m_slots = static_cast<Slot*>(allocate(bytes));
    if (table->m_slots == nullptr) {
        // When the slot array cannot be allocated, the construction is undone and the table's
        // memory is returned.
        table->~HashTable();
        release(memory);
        return nullptr;
    }
    std::memset(static_cast<void*>(table->m_slots), 0, bytes);
    return table;
}

void HashTable::destroy() {
    free_contents();
    m_free(m_slots);
    // release is copied out before the destructor runs, because members must not be read
    // afterwards and the object's memory is freed last.
    Free release = m_free;
    this->~HashTable();
    release(this);
}

void HashTable::clear() {
    free_contents();
    std::memset(static_cast<void*>(m_slots), 0, sizeof(Slot) * static_cast<size_t>(m_slot_count));
    m_item_count = 0;
    m_key_count = 0;
    // Resetting the mode lets an emptied table take either kind of key again.
    m_text_keys = false;
}

// Lets callers index items[0..count) the same way whether the slot holds one inline item or an
// array.
void** HashTable::items_of(Slot& slot) const {
    return slot.count > 1 ? static_cast<void**>(slot.value) : &slot.value;
}

void HashTable::free_pair(TextPair* pair) const {
    m_free(pair->text);
    m_free(pair);
}

// Frees only what the table allocated itself, which is text pairs and item arrays; the items are
// never released.
void HashTable::free_contents() {
    for (int s = 0; s < m_slot_count; ++s) {
        Slot& slot = m_slots[s];
        if (slot.count <= 0)
            continue;
        if (m_text_keys) {
            void** items = items_of(slot);
            for (int i = 0; i < slot.count; ++i)
                free_pair(static_cast<TextPair*>(items[i]));
        }
        if (slot.count > 1)
            m_free(slot.value);
    }
}

int HashTable::resize(int minimum) {
    // The new size is never below the key count: resize(4) with 6 keys still gives 8 slots.
    // Removed markers are not copied, so a resize also clears them.
    const int count = next_power_of_two(minimum > m_key_count ? minimum : m_key_count);
    const size_t bytes = sizeof(Slot) * static_cast<size_t>(count);
    Slot* slots = static_cast<Slot*>(m_allocate(bytes));
    // On failure the old slots stay and the table is unchanged.
    if (slots == nullptr)
        return 0;
    std::memset(static_cast<void*>(slots), 0, bytes);
    // Each key owns one slot, so a slot moves whole, items and order included.
    const unsigned int mask = static_cast<unsigned int>(count) - 1;
    for (int s = 0; s < m_slot_count; ++s) {
        if (m_slots[s].count <= 0)
            continue;
        // The new array has no removed markers and no key twice, so each slot takes the first
        // empty place on its chain.
        unsigned int at = mix(m_slots[s].key) & mask;
        while (slots[at].count != 0)
            at = (at + 1) & mask;
        slots[at] = m_slots[s];
    }
    m_free(m_slots);
    m_slots = slots;
    m_slot_count = count;
    return 1;
}

int HashTable::insert_hashed(unsigned int key, void* value, bool grow) {
    // Grows once keys exceed half the slots, counted before this insert: 8 slots with 5 keys
    // double to 16 before probing.
    if (grow && m_slot_count < 2 * m_key_count && m_slot_count < kLargestSlotCount)
        resize(2 * m_slot_count);  // on failure, go on while a free slot remains
    const unsigned int mask = static_cast<unsigned int>(m_slot_count) - 1;
    const unsigned int home = mix(key) & mask;
    // A removed slot is reused only once the chain is known not to hold the key already,
    // so a key keeps a single slot and its items stay in insertion order.
    int free_slot = -1;
    // The probe visits each slot at most once, so a table full of other keys ends with free_slot
    // still -1 and fails.
    for (int i = 0; i < m_slot_count; ++i) {
        const unsigned int at = (home + static_cast<unsigned int>(i)) & mask;
        Slot& slot = m_slots[at];
        if (slot.count == 0) {
            if (free_slot < 0)
                free_slot = static_cast<int>(at);
            // An empty slot ends the chain, so the key is absent; a removed slot seen earlier is
            // reused in preference to it.
            break;
        }
        if (slot.count < 0) {
            if (free_slot < 0)
                free_slot = static_cast<int>(at);
            continue;
        }
        if (slot.key != key)
            continue;
        // Appending copies the items into a new array of count + 1, so each append costs time in
        // proportion to the key's item count; if the allocation fails, the slot is untouched.
        void** items = static_cast<void**>(
            m_allocate(sizeof(void*) * (static_cast<size_t>(slot.count) + 1)));
        if (items == nullptr)
            return 0;
        void** old = items_of(slot);
        for (int k = 0; k < slot.count; ++k)
            items[k] = old[k];
        items[slot.count] = value;
        if (slot.count > 1)
            m_free(slot.value);
        slot.value = items;
        ++slot.count;
        ++m_item_count;
        return 1;
    }
    // Reached only when the probe found neither the key nor any free slot.
    if (free_slot < 0)
        return 0;
    Slot& slot = m_slots[free_slot];
    slot.key = key;
    slot.value = value;
    slot.count = 1;
    ++m_key_count;
    ++m_item_count;
    return 1;
}

// Walks the key's items along the probe chain; with text, only pairs holding an equal text
// count. Gives the slot and the index of the n-th, or null.
int HashTable::lookup_hashed(unsigned int key, const char* text, int n, void** value) const {
    if (n < 0)
        return 0;
    const unsigned int mask = static_cast<unsigned int>(m_slot_count) - 1;
    const unsigned int home = mix(key) & mask;
    // Unlike insert, the walk continues past a matching slot, so n keeps counting into any later
    // slot with the same key.
    for (int i = 0; i < m_slot_count; ++i) {
        Slot& slot = m_slots[(home + static_cast<unsigned int>(i)) & mask];
        if (slot.count == 0)
            return 0;
        if (slot.count < 0 || slot.key != key)
            continue;
        void** items = items_of(slot);
        if (text == nullptr) {
            if (n < slot.count) {
                *value = items[n];
                return 1;
            }
            n -= slot.count;
            continue;
        }
        for (int k = 0; k < slot.count; ++k) {
            if (std::strcmp(static_cast<TextPair*>(items[k])->text, text) != 0)
                continue;
            if (n == 0) {
                *value = items[k];
                return 1;
            }
            --n;
        }
    }
    return 0;
}

// A slot that loses its last item becomes a removed marker instead of empty, so keys further along
// its chain stay reachable. Otherwise later items shift down to keep insertion order, and a slot
// left with one item stores it inline again and frees the array.
void HashTable::remove_from_slot(Slot& slot, int index) {
    if (slot.count == 1) {
        slot.count = -1;
        slot.value = nullptr;
        --m_key_count;
    } else {
        void** items = static_cast<void**>(slot.value);
        for (int k = index; k + 1 < slot.count; ++k)
            items[k] = items[k + 1];
        if (--slot.count == 1) {
            slot.value = items[0];
            m_free(items);
        }
    }
    --m_item_count;
}

// Same walk as lookup_hashed, but the matched pointer is handed out before removal so that text
// callers can free the pair.
int HashTable::remove_hashed(unsigned int key, const char* text, int n, void** value) {
    if (n < 0)
        return 0;
    const unsigned int mask = static_cast<unsigned int>(m_slot_count) - 1;
    const unsigned int home = mix(key) & mask;
    for (int i = 0; i < m_slot_count; ++i) {
        Slot& slot = m_slots[(home + static_cast<unsigned int>(i)) & mask];
        if (slot.count == 0)
            return 0;
        if (slot.count < 0 || slot.key != key)
            continue;
        void** items = items_of(slot);
        for (int k = 0; k < slot.count; ++k) {
            if (text != nullptr && std::strcmp(static_cast<TextPair*>(items[k])->text, text) != 0)
                continue;
            if (n == 0) {
                *value = items[k];
                remove_from_slot(slot, k);
                return 1;
            }
            --n;
        }
    }
    return 0;
}

// Refused on a text-keyed table; growth is allowed, so the slot array may be reallocated.
int HashTable::insert(int key, void* item) {
    if (m_text_keys)
        return 0;
    return insert_hashed(static_cast<unsigned int>(key), item, true);
}

// Appends item and then removes the key's first item, so the new item lands last: [A] becomes [B]
// with *old = A, and [A, C] becomes [C, B]. Returns 2 when the key was absent, 1 after a
// replacement, and 0 when the insert fails.
int HashTable::insert_replace(int key, void* item, void** old) {
    void* first = nullptr;
    const bool had = lookup(key, 0, &first) != 0;
    if (!insert(key, item))
        return 0;
    if (!had)
        return 2;
    remove(key, 0, &first);
    if (old != nullptr)
        *old = first;
    return 1;
}

// n picks among the key's items in insertion order; item may be null to test presence only.
int HashTable::lookup(int key, int n, void** item) const {
    if (m_text_keys)
        return 0;
    void* value = nullptr;
    if (!lookup_hashed(static_cast<unsigned int>(key), nullptr, n, &value))
        return 0;
    if (item != nullptr)
        *item = value;
    return 1;
}

// A stored null item and a missing key both give null.
void* HashTable::lookup(int key) const {
    void* item = nullptr;
    return lookup(key, 0, &item) ? item : nullptr;
}

int HashTable::remove(int key, int n, void** item) {
    if (m_text_keys)
        return 0;
    void* value = nullptr;
    if (!remove_hashed(static_cast<unsigned int>(key), nullptr, n, &value))
        return 0;
    if (item != nullptr)
        *item = value;
    return 1;
}

void* HashTable::remove(int key) {
    void* item = nullptr;
    return remove(key, 0, &item) ? item : nullptr;
}

// Adds the key's items one at a time and stops when the list refuses one; the result counts those
// that were added.
int HashTable::lookup_all(int key, CursorList* list) const {
    int added = 0;
    void* item = nullptr;
    while (lookup(key, added, &item)) {
        if (list->add_first(item) == nullptr)
            break;
        ++added;
    }
    return added;
}

// The text is copied into allocator memory, so the caller's string need not outlive the entry; if
// either allocation fails, nothing is left allocated.
HashTable::TextPair* HashTable::make_pair(const char* text, void* item) {
    TextPair* pair = static_cast<TextPair*>(m_allocate(sizeof(TextPair)));
    if (pair == nullptr)
        return nullptr;
    const size_t length = std::strlen(text);
    pair->text = static_cast<char*>(m_allocate(length + 1));
    if (pair->text == nullptr) {
        m_free(pair);
        return nullptr;
    }
    std::memcpy(pair->text, text, length + 1);
    pair->item = item;
    return pair;
}

int HashTable::insert_string(const char* key, void* item) {
    // A null key fails, and so does a table that already holds integer items; an empty table
    // switches to text keys.
    if (key == nullptr || (!m_text_keys && m_item_count > 0))
        return 0;
    m_text_keys = true;
    TextPair* pair = make_pair(key, item);
    if (pair == nullptr)
        return 0;
    // The pair, not the bare item, is stored, and a failed insert frees it.
    if (!insert_hashed(fold(key), pair, true)) {
        free_pair(pair);
        return 0;
    }
    return 1;
}

// Same order of steps and same results as insert_replace, applied to text keys.
int HashTable::insert_replace_string(const char* key, void* item, void** old) {
    void* first = nullptr;
    const bool had = lookup_string(key, 0, &first) != 0;
    if (!insert_string(key, item))
        return 0;
    if (!had)
        return 2;
    remove_string(key, 0, &first);
    if (old != nullptr)
        *old = first;
    return 1;
}

int HashTable::lookup_string(const char* key, int n, void** item) const {
    if (key == nullptr || !m_text_keys)
        return 0;
    void* value = nullptr;
    if (!lookup_hashed(fold(key), key, n, &value))
        return 0;
    // Callers get the wrapped item, never the pair.
    if (item != nullptr)
        *item = static_cast<TextPair*>(value)->item;
    return 1;
}

void* HashTable::lookup_string(const char* key) const {
    void* item = nullptr;
    return lookup_string(key, 0, &item) ? item : nullptr;
}

int HashTable::remove_string(const char* key, int n, void** item) {
    if (key == nullptr || !m_text_keys)
        return 0;
    void* value = nullptr;
    if (!remove_hashed(fold(key), key, n, &value))
        return 0;
    TextPair* pair = static_cast<TextPair*>(value);
    if (item != nullptr)
        *item = pair->item;
    // The table's copy of the text is freed here; only the item is handed back.
    free_pair(pair);
    return 1;
}

void* HashTable::remove_string(const char* key) {
    void* item = nullptr;
    return remove_string(key, 0, &item) ? item : nullptr;
}

// Visits keys in slot order and each key's items in insertion order. Empty and removed slots have
// counts of 0 or less, so the inner loop skips them.
void HashTable::for_each(Visit visit, void* user_data) const {
    if (m_text_keys)
        return;
    for (int s = 0; s < m_slot_count; ++s) {
        Slot& slot = m_slots[s];
        void** items = items_of(slot);
        for (int k = 0; k < slot.count; ++k)
            visit(items[k], static_cast<int>(slot.key), user_data);
    }
}

// pair->text is the table's copy and is freed when its entry is removed.
void HashTable::for_each_string(VisitString visit, void* user_data) const {
    if (!m_text_keys)
        return;
    for (int s = 0; s < m_slot_count; ++s) {
        Slot& slot = m_slots[s];
        void** items = items_of(slot);
        for (int k = 0; k < slot.count; ++k) {
            TextPair* pair = static_cast<TextPair*>(items[k]);
            visit(pair->item, pair->text, user_data);
        }
    }
}

// Only a key with a single item can be removed, or stop the walk, through the visitor's result.
// For keys with several items every item is visited and the results are ignored. A removal leaves
// a marker in the same slot, so the walk goes on undisturbed.
void HashTable::for_each_removable(VisitRemovable visit, void* user_data) {
    if (m_text_keys)
        return;
    for (int s = 0; s < m_slot_count; ++s) {
        Slot& slot = m_slots[s];
        if (slot.count == 1) {
            const int result = visit(slot.value, static_cast<int>(slot.key), user_data);
            if (result & kRemoveEntry)
                remove_from_slot(slot, 0);
            if (result & kStopWalk)
                return;
        } else if (slot.count > 1) {
            void** items = static_cast<void**>(slot.value);
            for (int k = 0; k < slot.count; ++k)
                visit(items[k], static_cast<int>(slot.key), user_data);
        }
    }
}

// Same rules as for_each_removable; a removed pair is freed after it leaves the slot, so the
// visitor must not keep its text pointer.
void HashTable::for_each_removable_string(VisitRemovableString visit, void* user_data) {
    if (!m_text_keys)
        return;
    for (int s = 0; s < m_slot_count; ++s) {
        Slot& slot = m_slots[s];
        if (slot.count == 1) {
            TextPair* pair = static_cast<TextPair*>(slot.value);
            const int result = visit(pair->item, pair->text, user_data);
            if (result & kRemoveEntry) {
                remove_from_slot(slot, 0);
                free_pair(pair);
            }
            if (result & kStopWalk)
                return;
        } else if (slot.count > 1) {
            void** items = static_cast<void**>(slot.value);
            for (int k = 0; k < slot.count; ++k) {
                TextPair* pair = static_cast<TextPair*>(items[k]);
                visit(pair->item, pair->text, user_data);
            }
        }
    }
}

namespace {

// Carries merge's destination and flags into the visitors. failed blocks later inserts after one
// fails, because visits of keys with several items ignore kStopWalk.
struct MergeState {
    HashTable* destination;
    int flags;
    bool failed;
};

int merge_one(void* item, int key, void* user_data) {
    MergeState& state = *static_cast<MergeState*>(user_data);
    if (state.failed)
        return 0;
    void* existing = nullptr;
    // With kMergeSkipExisting a key already in the destination keeps its items. With kMergeReplace
    // its first item is removed before the new one goes in. With neither flag the item is appended
    // beside the existing ones.
    if ((state.flags & (HashTable::kMergeReplace | HashTable::kMergeSkipExisting)) &&
        state.destination->lookup(key, &existing)) {
        if (state.flags & HashTable::kMergeSkipExisting)
            return 0;
        state.destination->remove(key, &existing);
    }
    // A failed insert marks the merge failed, including one refused because the destination has
    // the other kind of key.
    if (!state.destination->insert(key, item)) {
        state.failed = true;
        return HashTable::kStopWalk;
    }
    // With kMergeMove the source entry is removed, which happens only for keys with a single item.
    return (state.flags & HashTable::kMergeMove) ? HashTable::kRemoveEntry : 0;
}

int merge_one_string(void* item, const char* key, void* user_data) {
    MergeState& state = *static_cast<MergeState*>(user_data);
    if (state.failed)
        return 0;
    void* existing = nullptr;
    if ((state.flags & (HashTable::kMergeReplace | HashTable::kMergeSkipExisting)) &&
        state.destination->lookup_string(key, &existing)) {
        if (state.flags & HashTable::kMergeSkipExisting)
            return 0;
        state.destination->remove_string(key, &existing);
    }
    if (!state.destination->insert_string(key, item)) {
        state.failed = true;
        return HashTable::kStopWalk;
    }
    return (state.flags & HashTable::kMergeMove) ? HashTable::kRemoveEntry : 0;
}

}  // namespace

// Conflicting flags, or merging a table into itself, return 0 with no change. Items inserted
// before a failure stay in the destination.
int HashTable::merge(HashTable* destination, HashTable* source, int flags) {
    if ((flags & kMergeReplace) && (flags & kMergeSkipExisting))
        return 0;
    if (destination == source)
        return 0;
    MergeState state{destination, flags, false};
    source->for_each_removable(merge_one, &state);
    return state.failed ? 0 : 1;
}

// Text counterpart of merge; the destination makes its own copy of each text through
// insert_string.
int HashTable::merge_string(HashTable* destination, HashTable* source, int flags) {
    if ((flags & kMergeReplace) && (flags & kMergeSkipExisting))
        return 0;
    if (destination == source)
        return 0;
    MergeState state{destination, flags, false};
    source->for_each_removable_string(merge_one_string, &state);
    return state.failed ? 0 : 1;
}

namespace {

// State for to_list: the allocator for records, the release stored in each record (null when the
// caller supplies the allocator), and a failure flag, since a for_each walk cannot be stopped.
struct ListState {
    CursorList* list;
    HashTable::Allocate allocate;
    HashTable::Free release;
    bool failed;
};

void add_record(ListState& state, int key, const char* text, void* item) {
    if (state.failed)
        return;
    // Each entry becomes one record pushed with add_first; once a record fails, the remaining
    // entries are skipped.
    auto* record = static_cast<HashTable::ListRecord*>(state.allocate(sizeof(HashTable::ListRecord)));
    if (record == nullptr) {
        state.failed = true;
        return;
    }
    *record = HashTable::ListRecord{key, text, item, state.release};
    if (state.list->add_first(record) == nullptr) {
        // A record from the caller's allocator has no known release: it is left to the caller.
        if (state.release != nullptr)
            state.release(record);
        state.failed = true;
    }
}

}  // namespace

// Records carry the integer key, a null text and the item; records already on the list stay there
// after a failure.
int HashTable::to_list(CursorList* list, Allocate allocate) const {
    ListState state{list, allocate ? allocate : list->allocate_callback(),
                    allocate ? nullptr : list->free_callback(), false};
    for_each([](void* item, int key, void* user) {
        add_record(*static_cast<ListState*>(user), key, nullptr, item);
    }, &state);
    return state.failed ? 0 : 1;
}

// For text entries the recorded key is the folded hash, and the text pointer is the table's own
// copy, which is valid only while the entry stays in the table.
int HashTable::to_list_string(CursorList* list, Allocate allocate) const {
    ListState state{list, allocate ? allocate : list->allocate_callback(),
                    allocate ? nullptr : list->free_callback(), false};
    for_each_string([](void* item, const char* text, void* user) {
        add_record(*static_cast<ListState*>(user), static_cast<int>(fold(text)), text, item);
    }, &state);
    return state.failed ? 0 : 1;
}
