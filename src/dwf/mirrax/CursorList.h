#pragma once
// A C-style singly linked list of pointer-sized items with a built-in cursor.
#include <cstddef>

// Singly linked list of opaque items. All memory goes through the two callbacks given at
// creation; items are stored and returned, never owned. Operations that "reset the cursor"
// put it on the head with index 0.
class CursorList {
public:
    typedef void* (*Allocate)(size_t size);
    typedef void (*Free)(void* memory);
    // Negative when a goes before b.
    typedef int (*Compare)(const void* a, const void* b, const void* user_data);
    typedef void (*Visit)(void* item, void* user_data);

    struct Node {
        void* item;
        Node* next;
    };

    // A new empty list, allocated through allocate; null when that fails.
    static CursorList* create(Allocate allocate, Free release);
    // Frees every node and then the list itself.
    void destroy();
    // Frees every node; the list stays.
    void clear();

    // New node at the head; resets the cursor; null when the node cannot be allocated.
    Node* add_first(void* item);
    // New node at the tail; the cursor stays.
    Node* add_last(void* item);
    Node* insert_before_cursor(void* item);
    Node* insert_after_cursor(void* item);
    // Inserts after every item that compares equal; resets the cursor.
    Node* insert_sorted(void* item, Compare compare, const void* user_data);

    // Pops the head (null when empty); resets the cursor.
    void* remove_first();
    // Unlinks the first node holding item; 1 when found, else 0.
    int remove_item(void* item);
    void* remove_at_cursor();
    void* remove_after_cursor();

    void reset_cursor();
    void advance_cursor();
    void* peek_cursor() const { return m_cursor ? m_cursor->item : nullptr; }
    void* peek_next() const;
    void* peek_after_next() const;
    void* peek_first() const { return m_head ? m_head->item : nullptr; }
    void* peek_last() const { return m_tail ? m_tail->item : nullptr; }
    int count() const { return m_count; }
    Allocate allocate_callback() const { return m_allocate; }
    Free free_callback() const { return m_free; }
    int cursor_index() const { return m_cursor_index; }
    // Moves the cursor to position n and returns its item; null unless n < count.
    void* item_at(int n);
    int contains(const void* item) const;
    void to_array(void** array) const;
    void for_each(Visit visit, void* user_data) const;
    CursorList* reverse();
    // Sorts the items in place (not stable); the cursor's node stays where it was. Pivots come
    // from a generator private to the call, so equal items land the same way on every run.
    void sort(Compare compare, const void* user_data);

private:
    CursorList() = default;
    Node* make_node(void* item);

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    Node* m_cursor = nullptr;
    Node* m_cursor_prev = nullptr;
    int m_cursor_index = 0;
    int m_count = 0;
    Allocate m_allocate = nullptr;
    Free m_free = nullptr;
};
