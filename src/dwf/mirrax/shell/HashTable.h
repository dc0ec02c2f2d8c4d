#pragma once
// Open-addressing hash table of the shell codec: 32-bit integer keys (or text keys) to
// opaque item pointers, several items per key, memory through the owner's callbacks.
#include <cstddef>

#include "dwf/mirrax/CursorList.h"

// Maps keys to items. A key with several items keeps one slot, its items in insertion order.
// Items are the caller's: the table stores and returns them, never frees them. Nothing throws;
// an allocation failure makes the operation return 0 and leaves the table as it was.
// A table holds either integer keys or text keys, never both: the first text-key operation
// switches it to text keys for good.
class HashTable {
public:
    typedef void* (*Allocate)(size_t size);
    typedef void (*Free)(void* memory);
    typedef void (*Visit)(void* item, int key, void* user_data);
    typedef void (*VisitString)(void* item, const char* key, void* user_data);
    // Result bits of the removable walks: 0x02 removes the entry, 0x01 stops the walk.
    typedef int (*VisitRemovable)(void* item, int key, void* user_data);
    typedef int (*VisitRemovableString)(void* item, const char* key, void* user_data);

    enum { kRemoveEntry = 0x02, kStopWalk = 0x01 };
    // Merge flags: remove merged items from the source; replace the destination's first item
    // of a key it already holds; skip items whose key the destination already holds.
    enum { kMergeMove = 0x01, kMergeReplace = 0x02, kMergeSkipExisting = 0x04 };

    // One entry handed out by to_list: the key (or the table's copy of the key text), the
    // item, and the callback that frees the record (null when the caller gave the allocator).
    struct ListRecord {
        int key;
        const char* text;
        void* item;
        Free release;
    };

    // A table with the smallest power of two not below minimum_slots (at least 1) as its slot
    // count; null when allocation fails or a callback is missing.
    static HashTable* create(int minimum_slots, Allocate allocate, Free release);
    // Frees everything the table owns (text copies, item arrays, slots) and the table.
    void destroy();
    // The same frees; the table stays usable with its slot count.
    void clear();
    // Rehashes into max(minimum, key count) slots rounded up to a power of two; 0 when the
    // new slots cannot be allocated (the table is then unchanged).
    int resize(int minimum);

    Allocate allocate_callback() const { return m_allocate; }
    Free free_callback() const { return m_free; }
    int item_count() const { return m_item_count; }
    int key_count() const { return m_key_count; }
    int slot_count() const { return m_slot_count; }
    // Smallest power of two not below n (1 for n below 2).
    static int next_power_of_two(int n);

    // Adds item under key; 1, or 0 when memory runs out.
    int insert(int key, void* item);
    // Removes the key's first item (into *old, result 1; none: result 2), then inserts item;
    // 0 when memory runs out.
    int insert_replace(int key, void* item, void** old);
    // The key's first (or n-th, from 0) item: 1 and *item, or 0.
    int lookup(int key, void** item) const { return lookup(key, 0, item); }
    int lookup(int key, int n, void** item) const;
    void* lookup(int key) const;
    // Removes the key's first (or n-th) item: 1 and *item, or 0.
    int remove(int key, void** item) { return remove(key, 0, item); }
    int remove(int key, int n, void** item);
    void* remove(int key);
    // Adds every item of key at the head of list; returns how many were added.
    int lookup_all(int key, CursorList* list) const;

    // Text-key forms: the table keeps its own copy of each key text.
    int insert_string(const char* key, void* item);
    int insert_replace_string(const char* key, void* item, void** old);
    int lookup_string(const char* key, void** item) const { return lookup_string(key, 0, item); }
    int lookup_string(const char* key, int n, void** item) const;
    void* lookup_string(const char* key) const;
    int remove_string(const char* key, void** item) { return remove_string(key, 0, item); }
    int remove_string(const char* key, int n, void** item);
    void* remove_string(const char* key);

    // Calls visit for every item.
    void for_each(Visit visit, void* user_data) const;
    void for_each_string(VisitString visit, void* user_data) const;
    // As for_each; for keys holding one item the result bits count (kRemoveEntry, kStopWalk).
    void for_each_removable(VisitRemovable visit, void* user_data);
    void for_each_removable_string(VisitRemovableString visit, void* user_data);

    // Offers every item of source to destination (see the merge flags); 0 when flags hold both
    // kMergeReplace and kMergeSkipExisting, when the tables are the same, or when memory runs
    // out; else 1.
    static int merge(HashTable* destination, HashTable* source, int flags);
    static int merge_string(HashTable* destination, HashTable* source, int flags);

    // Adds a ListRecord per item at the head of list, allocated with allocate, or with the
    // list's own allocator (and its free callback in the record) when allocate is null.
    // 1, or 0 when memory runs out.
    int to_list(CursorList* list, Allocate allocate) const;
    int to_list_string(CursorList* list, Allocate allocate) const;

private:
    // count: 0 empty, -1 removed, 1 one item held in value, n > 1 value points to n items.
    struct Slot {
        unsigned int key;
        int count;
        void* value;
    };
    // What a text-key table stores as its items.
    struct TextPair {
        char* text;
        void* item;
    };

    HashTable() = default;
    static unsigned int mix(unsigned int key);
    static unsigned int fold(const char* text);
    void** items_of(Slot& slot) const;
    int insert_hashed(unsigned int key, void* value, bool grow);
    int lookup_hashed(unsigned int key, const char* text, int n, void** value) const;
    int remove_hashed(unsigned int key, const char* text, int n, void** value);
    void remove_from_slot(Slot& slot, int index);
    void free_contents();
    TextPair* make_pair(const char* text, void* item);
    void free_pair(TextPair* pair) const;

    Slot* m_slots = nullptr;
    int m_item_count = 0;
    int m_key_count = 0;
    int m_slot_count = 0;
    bool m_text_keys = false;
    Allocate m_allocate = nullptr;
    Free m_free = nullptr;
};
