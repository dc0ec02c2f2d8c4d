/*
 * Implements a singly linked list of opaque pointers in which the list object, every node and the
 * temporary array used for sorting all come from the two callbacks handed to create. A cursor
 * records one node, its predecessor and its index. Head and tail pointers make insertion at either
 * end constant time. The cursor makes insertion and removal at a walked-to position constant time,
 * and it lets item_at carry on forward instead of rescanning. Head insertion, sorted insertion,
 * removal from the head or by value, and reversal put the cursor back on the head. Sorting moves
 * items between nodes and never relinks them.
 */
#include "dwf/mirrax/CursorList.h"

#include <new>

// Both callbacks are required. The list object is carved from allocate and built with placement
// new, so it has to be freed through destroy and not with delete.
CursorList* CursorList::create(Allocate allocate, Free release) {
    if (!allocate || !release) return nullptr;
    void* memory = allocate(sizeof(CursorList));
    if (!memory) return nullptr;
    CursorList* list = new (memory) CursorList();
    list->m_allocate = allocate;
    list->m_free = release;
    return list;
}

// release is copied out first because m_free can no longer be read once the destructor has ended
// the object's lifetime. clear runs before that so that every node goes back through the same
// callback.
void CursorList::destroy() {
    clear();
    Free release = m_free;
    this->~CursorList();
    release(this);
}

// Only nodes are freed; the items they point to stay with the caller. All pointers, the index and
// the count return to the empty state, so the list can be reused.
void CursorList::clear() {
    Node* node = m_head;
    while (node) {
        Node* next = node->next;
        m_free(node);
        node = next;
    }
    m_head = m_tail = m_cursor = m_cursor_prev = nullptr;
    m_cursor_index = 0;
    m_count = 0;
}

// Each insert creates its node before relinking anything, so an allocation failure comes back as a
// null return with the list unchanged.
CursorList::Node* CursorList::make_node(void* item) {
    Node* node = static_cast<Node*>(m_allocate(sizeof(Node)));
    if (!node) return nullptr;
    node->item = item;
    node->next = nullptr;
    return node;
}

void CursorList::reset_cursor() {
    m_cursor = m_head;
    m_cursor_prev = nullptr;
    m_cursor_index = 0;
}

// Because the cursor is reset, it ends on the new node at index 0.
CursorList::Node* CursorList::add_first(void* item) {
    Node* node = make_node(item);
    if (!node) return nullptr;
    node->next = m_head;
    m_head = node;
    if (!m_tail) m_tail = node;
    ++m_count;
    reset_cursor();
    return node;
}

// An empty list goes through add_first, which also resets the cursor. Otherwise the cursor is left
// alone, so a cursor that had run past the end stays null even though a node now follows its
// predecessor.
CursorList::Node* CursorList::add_last(void* item) {
    if (!m_head) return add_first(item);
    Node* node = make_node(item);
    if (!node) return nullptr;
    m_tail->next = node;
    m_tail = node;
    ++m_count;
    return node;
}

// When the list is empty or the cursor is on the head, the item becomes the new head and the
// cursor is reset onto it. Otherwise the cursor keeps its node and the new node goes just before
// it.
CursorList::Node* CursorList::insert_before_cursor(void* item) {
    if (!m_head || m_cursor == m_head) return add_first(item);
    if (!m_cursor) {
        // Run past the end: the new node is appended and becomes the predecessor.
        Node* node = add_last(item);
        // Example: with three nodes and the cursor run past the end at index 3, the append makes
        // the count 4 and the index 4, so the cursor still sits just past the last node.
        if (node) {
            m_cursor_prev = node;
            ++m_cursor_index;
        }
        return node;
    }
    // The cursor is neither null nor the head here, so m_cursor_prev is its predecessor. Example:
    // in A, B, C with the cursor on C at index 2, inserting X links B to X to C, prev becomes X
    // and the index becomes 3.
    Node* node = make_node(item);
    if (!node) return nullptr;
    node->next = m_cursor;
    m_cursor_prev->next = node;
    m_cursor_prev = node;
    ++m_cursor_index;
    ++m_count;
    return node;
}

// With no cursor node, whether the list is empty or the cursor ran past the end, the item goes to
// the head and the cursor resets. Otherwise the node is linked after the cursor, whose node and
// index do not change.
CursorList::Node* CursorList::insert_after_cursor(void* item) {
    if (!m_cursor) return add_first(item);
    Node* node = make_node(item);
    if (!node) return nullptr;
    node->next = m_cursor->next;
    m_cursor->next = node;
    // The tail must move when the new node follows it, or a later add_last would link after a node
    // that is no longer last.
    if (m_tail == m_cursor) m_tail = node;
    ++m_count;
    return node;
}

// Checking the head and the tail first lets front and back insertions skip the walk. An allocation
// failure returns before anything, the cursor included, has changed.
CursorList::Node* CursorList::insert_sorted(void* item, Compare compare, const void* user_data) {
    Node* node = make_node(item);
    if (!node) return nullptr;
    if (!m_head) {
        m_head = m_tail = node;
    } else if (compare(item, m_head->item, user_data) < 0) {
        node->next = m_head;
        m_head = node;
    } else if (compare(item, m_tail->item, user_data) < 0) {
        // Here the item is at least the head and less than the tail, so the walk stops before the
        // tail and m_tail never changes. Example: inserting 3 into 1, 3, 3, 5 passes 1 and both 3s
        // and links between the second 3 and 5.
        Node* before = m_head;
        while (before->next && compare(item, before->next->item, user_data) >= 0) before = before->next;
        node->next = before->next;
        before->next = node;
    } else {
        m_tail->next = node;
        m_tail = node;
    }
    ++m_count;
    reset_cursor();
    return node;
}

// A null return means either an empty list or a stored null item.
void* CursorList::remove_first() {
    if (!m_head) return nullptr;
    Node* node = m_head;
    void* item = node->item;
    m_head = node->next;
    if (!m_head) m_tail = nullptr;
    m_free(node);
    --m_count;
    reset_cursor();
    return item;
}

// Matches by pointer identity, not through a comparator, and unlinks only the first match. The
// cursor is reset because it may have been on the removed node or past it with an index that no
// longer fits.
int CursorList::remove_item(void* item) {
    Node* before = nullptr;
    for (Node* node = m_head; node; before = node, node = node->next) {
        if (node->item != item) continue;
        if (before) before->next = node->next;
        else m_head = node->next;
        if (m_tail == node) m_tail = before;
        m_free(node);
        --m_count;
        reset_cursor();
        return 1;
    }
    return 0;
}

// The cursor moves to the following node while m_cursor_prev and the index stay, so the index
// still names its position. Removing the last node leaves the cursor null and m_tail on the
// predecessor.
void* CursorList::remove_at_cursor() {
    if (!m_cursor) return nullptr;
    Node* node = m_cursor;
    void* item = node->item;
    if (m_cursor_prev) m_cursor_prev->next = node->next;
    else m_head = node->next;
    if (m_tail == node) m_tail = m_cursor_prev;
    m_cursor = node->next;
    m_free(node);
    --m_count;
    return item;
}

// Only the node after the cursor goes, so the cursor, its predecessor and its index all keep their
// values.
void* CursorList::remove_after_cursor() {
    if (!m_cursor || !m_cursor->next) return nullptr;
    Node* node = m_cursor->next;
    void* item = node->item;
    m_cursor->next = node->next;
    if (m_tail == node) m_tail = m_cursor;
    m_free(node);
    --m_count;
    return item;
}

// After the last node the cursor is null with the index equal to count, and further calls do
// nothing.
void CursorList::advance_cursor() {
    if (!m_cursor) return;
    m_cursor_prev = m_cursor;
    m_cursor = m_cursor->next;
    ++m_cursor_index;
}

void* CursorList::peek_next() const {
    return m_cursor && m_cursor->next ? m_cursor->next->item : nullptr;
}

void* CursorList::peek_after_next() const {
    return m_cursor && m_cursor->next && m_cursor->next->next ? m_cursor->next->next->item : nullptr;
}

// The cursor is reused when it is at or before n, so ascending calls walk only the gap. Example:
// with the cursor at 5, item_at(7) advances twice, while item_at(3) restarts from the head and
// advances three times.
void* CursorList::item_at(int n) {
    if (n < 0 || n >= m_count) return nullptr;
    if (!m_cursor || m_cursor_index > n) reset_cursor();
    while (m_cursor_index < n) advance_cursor();
    return m_cursor->item;
}

int CursorList::contains(const void* item) const {
    for (Node* node = m_head; node; node = node->next)
        if (node->item == item) return 1;
    return 0;
}

// The caller must supply room for count pointers.
void CursorList::to_array(void** array) const {
    int i = 0;
    for (Node* node = m_head; node; node = node->next) array[i++] = node->item;
}

void CursorList::for_each(Visit visit, void* user_data) const {
    for (Node* node = m_head; node; node = node->next) visit(node->item, user_data);
}

// The old head is recorded as the tail before the links turn; an empty list keeps both null. The
// cursor is reset because its predecessor and index no longer hold.
CursorList* CursorList::reverse() {
    Node* previous = nullptr;
    Node* node = m_head;
    m_tail = m_head;
    while (node) {
        Node* next = node->next;
        node->next = previous;
        previous = node;
        node = next;
    }
    m_head = previous;
    reset_cursor();
    return this;
}

namespace {

// Only items move, so node links, head, tail and the cursor's node are untouched by sorting.
void swap_items(CursorList::Node** nodes, int a, int b) {
    void* t = nodes[a]->item;
    nodes[a]->item = nodes[b]->item;
    nodes[b]->item = t;
}

// Pivot positions come from a small generator private to each sort: no shared state.
struct PivotRandom {
    unsigned int state;
    // One 32-bit xorshift step; a nonzero state never becomes zero, and the remainder picks a
    // position from 0 to size - 1.
    int next(int size) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<int>(state % static_cast<unsigned int>(size));
    }
};

// Each pass partitions around a pivot, recurses into the lower part and loops on the upper part,
// so only one side recurses. budget caps partitions along any call chain, and ranges of at most 33
// items finish with the quadratic pass below.
void quick_sort(CursorList::Node** nodes, int lo, int hi, int budget, CursorList::Compare compare,
                const void* user_data, PivotRandom& random) {
    while (budget > 0 && hi - lo > 32) {
        // Median of three random positions, by raw item value, as the pivot at hi.
        int size = hi - lo + 1;
        int p[3] = {lo + random.next(size), lo + random.next(size), lo + random.next(size)};
        auto value = [&](int i) { return (size_t)nodes[p[i]]->item; };
        int median;
        // The median is chosen by the item pointers' own values, not by compare. Example: values
        // 7, 5, 9 fail the first test and pass the second (5 <= 7 and 7 <= 9), so position 0 is
        // chosen.
        if ((value(0) <= value(1)) == (value(1) <= value(2))) median = 1;
        else if ((value(1) <= value(0)) == (value(0) <= value(2))) median = 0;
        else median = 2;
        swap_items(nodes, p[median], hi);
        void* pivot = nodes[hi]->item;
        // left skips items not above the pivot and right skips items not below it. Mismatched
        // pairs are swapped until the scans meet, and then the pivot moves from hi to left.
        int left = lo, right = hi - 1;
        for (;;) {
            while (left < hi && compare(pivot, nodes[left]->item, user_data) >= 0) ++left;
            while (right > lo && compare(nodes[right]->item, pivot, user_data) >= 0) --right;
            if (left >= right) break;
            swap_items(nodes, left, right);
        }
        if (left != hi) swap_items(nodes, left, hi);
        --budget;
        quick_sort(nodes, lo, left - 1, budget, compare, user_data, random);
        lo = left + 1;
    }
    // Each outer step swaps in any later item that does not compare greater, so a smallest item
    // ends at s. Swapping equal items is one reason the sort is not stable.
    for (int s = lo; s <= hi; ++s)
        for (int i = s + 1; i <= hi; ++i)
            if (compare(nodes[s]->item, nodes[i]->item, user_data) >= 0) swap_items(nodes, s, i);
}

}  // namespace

// Node pointers are gathered into an array so quick_sort can index positions. If that allocation
// fails, the list stays unsorted with no report. The fixed seed gives the same pivot positions on
// every call.
void CursorList::sort(Compare compare, const void* user_data) {
    if (m_count < 2) return;
    Node** nodes = static_cast<Node**>(m_allocate(sizeof(Node*) * (size_t)m_count));
    if (!nodes) return;
    int i = 0;
    for (Node* node = m_head; node; node = node->next) nodes[i++] = node;
    PivotRandom random{2463534242u};
    quick_sort(nodes, 0, m_count - 1, 1024, compare, user_data, random);
    m_free(nodes);
}
