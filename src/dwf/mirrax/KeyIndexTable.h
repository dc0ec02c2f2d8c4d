#pragma once
// The table between application keys and stream indices, and the hashed key set beside it.
#include "dwf/mirrax/BOpcodeHandler.h"

// Bucket of a key in the 1024-bucket hashes of the key table and the key set.
inline int key_bucket(int key) { return (key ^ (key >> 16)) & 0x3FF; }

// Up to 32 values of one hash bucket; buckets chain these nodes, newest first.
struct KeyBucketNode {
    static constexpr int Capacity = 32;
    KeyBucketNode* next = nullptr;
    int count = 0;
    int values[Capacity] = {};
};

// Per-key byte offsets of up to eight variants and an optional bounding box.
struct VariantOffsets {
    static constexpr int Variants = 8;
    int offset[Variants] = {};
    int length[Variants] = {};
    unsigned int flags = 0;     // 0x1: the bounding box is valid
    float bounding[6] = {};     // minimum x, y, z, maximum x, y, z
};

// Maps the application's object keys to the stream indices that tags assign.
class KeyIndexTable {
public:
    static constexpr int Buckets = 1024;
    static constexpr int Growth = 4096;
    // Entry i describes stream index i; a free entry holds index -1, key -1, no record.
    struct Entry {
        int index = -1;
        int key = -1;
        VariantOffsets* offsets = nullptr;
    };

    KeyIndexTable() = default;
    ~KeyIndexTable() { clear(); }
    KeyIndexTable(const KeyIndexTable&) = delete;
    KeyIndexTable& operator=(const KeyIndexTable&) = delete;

    // Records index for key; a negative index reports Error.
    StreamStatus add_pair(int index, int key);
    StreamStatus index_of(int key, int& index) const;
    StreamStatus key_of(int index, int& key) const;
    // Stores offset and length of a variant (negative values leave that value unchanged,
    // a negative variant means 0); NotFound for an unknown key or a variant above 7.
    StreamStatus set_variant_offset(int key, int variant, int offset, int length);
    // Offset and length of a variant (0 without a record) and the key's index.
    StreamStatus get_variant_offset(int key, int variant, int& offset, int& length,
                                    int& index) const;
    // Sets (box of six floats) or clears (null) the key's bounding box.
    StreamStatus set_bounding(int key, const float* box);
    StreamStatus get_bounding(int key, float* box) const;
    // Frees everything; capacity and used become 0.
    void clear();

    int capacity() const { return m_capacity; }
    // One more than the highest index recorded.
    int used() const { return m_used; }
    // Entry of a stream index, or null outside the table.
    const Entry* entry(int index) const;
    // Offset record of a stream index, created zeroed on demand (null outside the table).
    VariantOffsets* offsets_of_index(int index, bool create);
    // The first bucket node of a key's bucket (diagnostics and tests).
    const KeyBucketNode* bucket_of(int key) const { return m_buckets[key_bucket(key)]; }

private:
    int m_capacity = 0;
    int m_used = 0;
    Entry* m_entries = nullptr;
    KeyBucketNode* m_buckets[Buckets] = {};
};

// Hash set of keys, hashed like the key table (the toolkit's visited keys).
class KeySet {
public:
    KeySet() = default;
    ~KeySet() { clear(); }
    KeySet(const KeySet&) = delete;
    KeySet& operator=(const KeySet&) = delete;

    // Adds key without looking for duplicates.
    void add(int key);
    StreamStatus contains(int key) const;
    void clear();

private:
    KeyBucketNode* m_buckets[KeyIndexTable::Buckets] = {};
};
