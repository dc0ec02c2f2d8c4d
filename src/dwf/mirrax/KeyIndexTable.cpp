/*
 * Keeps a two-way map between record indices and keys. The entries array is addressed by index.
 * Per-bucket chains of fixed-size nodes hold indices, which gives the reverse lookup from key to
 * index. Each entry can lazily own a VariantOffsets holding per-variant offsets and lengths and a
 * bounding box marked by flag 0x1. KeySet reuses the same chains to store keys for a membership
 * test. clear releases chains, offset records and entries.
 */
#include "dwf/mirrax/KeyIndexTable.h"

#include <new>

namespace {

// Puts value into the first node of the bucket, with a new node in front when the first is
// full or absent.
bool bucket_add(KeyBucketNode*& head, int value) {
    // New nodes go in front, so only the head can have room; later nodes are always full.
    if (!head || head->count == KeyBucketNode::Capacity) {
        KeyBucketNode* node = new (std::nothrow) KeyBucketNode();
        if (!node) return false;
        node->next = head;
        head = node;
    }
    head->values[head->count++] = value;
    return true;
}

void bucket_free(KeyBucketNode*& head) {
    while (head) {
        KeyBucketNode* next = head->next;
        delete head;
        head = next;
    }
}

}  // namespace

StreamStatus KeyIndexTable::add_pair(int index, int key) {
    // A negative index (for instance one read from a stream) has no entry.
    if (index < 0 || index > 0x7FFFFFFF - Growth) return StreamStatus::Error;
    if (index >= m_capacity) {
        int capacity = index + Growth;
        // The array grows to index + Growth, so a run of increasing indices does not reallocate
        // each time.
        Entry* grown = new (std::nothrow) Entry[capacity];
        if (!grown) return StreamStatus::Error;
        // Offset record pointers move with their entries into the new array.
        for (int i = 0; i < m_capacity; ++i) grown[i] = m_entries[i];
        delete[] m_entries;
        m_entries = grown;
        m_capacity = capacity;
    }
    Entry& entry = m_entries[index];
    entry.index = index;
    entry.key = key;
    if (index + 1 > m_used) m_used = index + 1;
    // When this allocation fails, the entry is already written: key_of finds it, but index_of does
    // not.
    if (!bucket_add(m_buckets[key_bucket(key)], index)) return StreamStatus::Error;
    return StreamStatus::Ok;
}

StreamStatus KeyIndexTable::index_of(int key, int& index) const {
    for (const KeyBucketNode* node = m_buckets[key_bucket(key)]; node; node = node->next)
        for (int i = 0; i < node->count; ++i) {
            int candidate = node->values[i];
            const Entry& entry = m_entries[candidate];
            // Re-adding an index under another key leaves its old value in the old key's chain.
            // Both checks skip such stale values.
            if (entry.key == key && entry.index == candidate) {
                index = candidate;
                return StreamStatus::Ok;
            }
        }
    return StreamStatus::NotFound;
}

const KeyIndexTable::Entry* KeyIndexTable::entry(int index) const {
    // Compared as unsigned, so that a negative index read from a stream is outside too.
    if (!m_entries || (unsigned int)index >= (unsigned int)m_capacity) return nullptr;
    return &m_entries[index];
}

StreamStatus KeyIndexTable::key_of(int index, int& key) const {
    const Entry* e = entry(index);
    // Only a slot whose stored index equals its position counts as set.
    if (!e || e->index != index) return StreamStatus::NotFound;
    key = e->key;
    return StreamStatus::Ok;
}

VariantOffsets* KeyIndexTable::offsets_of_index(int index, bool create) {
    // The slot need not have been set by add_pair. The result is null when the index is out of
    // range, or when the record is absent and not created or cannot be allocated.
    if (!m_entries || (unsigned int)index >= (unsigned int)m_capacity) return nullptr;
    Entry& e = m_entries[index];
    if (!e.offsets && create) e.offsets = new (std::nothrow) VariantOffsets();
    return e.offsets;
}

StreamStatus KeyIndexTable::set_variant_offset(int key, int variant, int offset, int length) {
    int index;
    if (index_of(key, index) != StreamStatus::Ok) return StreamStatus::NotFound;
    // A negative variant means variant 0.
    if (variant < 0) variant = 0;
    // A record has eight variants; a larger one would write past it.
    if (variant >= VariantOffsets::Variants) return StreamStatus::NotFound;
    Entry& e = m_entries[index];
    // A negative offset or length leaves that value unchanged, so set(key, 3, 100, -1) writes only
    // offset[3]. With both negative, no record is created.
    if (!e.offsets && (offset >= 0 || length >= 0)) {
        e.offsets = new (std::nothrow) VariantOffsets();
        if (!e.offsets) return StreamStatus::Error;
    }
    if (offset >= 0) e.offsets->offset[variant] = offset;
    if (length >= 0) e.offsets->length[variant] = length;
    return StreamStatus::Ok;
}

StreamStatus KeyIndexTable::get_variant_offset(int key, int variant, int& offset, int& length,
                                               int& index) const {
    if (index_of(key, index) != StreamStatus::Ok) return StreamStatus::NotFound;
    if (variant < 0) variant = 0;
    if (variant >= VariantOffsets::Variants) return StreamStatus::NotFound;
    const VariantOffsets* record = m_entries[index].offsets;
    // A key without a record reports offset and length 0, but the call still succeeds.
    offset = record ? record->offset[variant] : 0;
    length = record ? record->length[variant] : 0;
    return StreamStatus::Ok;
}

StreamStatus KeyIndexTable::set_bounding(int key, const float* box) {
    int index;
    if (index_of(key, index) != StreamStatus::Ok) return StreamStatus::NotFound;
    Entry& e = m_entries[index];
    if (!box) {
        // Clearing drops only the flag; the stored box values remain but are no longer returned.
        if (e.offsets) e.offsets->flags &= ~0x1u;
        return StreamStatus::Ok;
    }
    if (!e.offsets) {
        e.offsets = new (std::nothrow) VariantOffsets();
        if (!e.offsets) return StreamStatus::Error;
    }
    e.offsets->flags |= 0x1u;
    for (int i = 0; i < 6; ++i) e.offsets->bounding[i] = box[i];
    return StreamStatus::Ok;
}

StreamStatus KeyIndexTable::get_bounding(int key, float* box) const {
    int index;
    if (index_of(key, index) != StreamStatus::Ok) return StreamStatus::NotFound;
    const VariantOffsets* record = m_entries[index].offsets;
    // The box counts only while flag 0x1 is set.
    if (!record || !(record->flags & 0x1u)) return StreamStatus::NotFound;
    for (int i = 0; i < 6; ++i) box[i] = record->bounding[i];
    return StreamStatus::Ok;
}

void KeyIndexTable::clear() {
    for (KeyBucketNode*& head : m_buckets) bucket_free(head);
    // The offset records are deleted before the array that points to them.
    for (int i = 0; i < m_capacity; ++i) delete m_entries[i].offsets;
    delete[] m_entries;
    m_entries = nullptr;
    m_capacity = 0;
    m_used = 0;
}

// Allocation failure is ignored here, and a key added twice is stored twice; contains finds it
// either way.
void KeySet::add(int key) { bucket_add(m_buckets[key_bucket(key)], key); }

StreamStatus KeySet::contains(int key) const {
    for (const KeyBucketNode* node = m_buckets[key_bucket(key)]; node; node = node->next)
        for (int i = 0; i < node->count; ++i)
            if (node->values[i] == key) return StreamStatus::Ok;
    return StreamStatus::NotFound;
}

void KeySet::clear() {
    for (KeyBucketNode*& head : m_buckets) bucket_free(head);
}
