/*
 * Tests a table that maps integer indices to keys and back. add_pair places an entry at a given
 * index, growing capacity in steps, and links the key into a hash bucket whose nodes hold 32
 * values each, so index_of finds an index by key and key_of finds a key by index. Each entry can
 * hold a record, reached by key, with eight variant offset/length pairs and a bounding box. A
 * randomized run checks both lookups against std::unordered_map. KeySet membership and
 * InstanceCandidate::build_frame, which needs enough non-flat points to span a volume, are tested
 * at the end.
 */
#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

#include "dwf/mirrax/InstanceCandidate.h"
#include "dwf/mirrax/KeyIndexTable.h"

TEST(MirraxKeyTable, AddPairGrowsInStepsAndLeavesOtherEntriesFree) {
    KeyIndexTable table;
    ASSERT_EQ(table.add_pair(10, 555), StreamStatus::Ok);
    // Adding at index 10 to an empty table grows it to 10 + 4096 entries, and used() reports 11,
    // one past the highest index set.
    EXPECT_EQ(table.capacity(), 10 + 4096);
    EXPECT_EQ(table.used(), 11);
    // Every entry other than 10 must read as free, with index and key at -1 and no offsets record.
    for (int i = 0; i < table.capacity(); ++i) {
        const KeyIndexTable::Entry* e = table.entry(i);
        ASSERT_NE(e, nullptr);
        if (i == 10) continue;
        EXPECT_EQ(e->index, -1);
        EXPECT_EQ(e->key, -1);
        EXPECT_EQ(e->offsets, nullptr);
    }
    int index = 0, key = 0;
    EXPECT_EQ(table.index_of(555, index), StreamStatus::Ok);
    EXPECT_EQ(index, 10);
    EXPECT_EQ(table.key_of(10, key), StreamStatus::Ok);
    EXPECT_EQ(key, 555);
    // Outside the table, before it, or a free entry: NotFound, never a read out of bounds.
    for (int probe : {9, 4106, -1, -4096, 0x7FFFFFFF})
        EXPECT_EQ(table.key_of(probe, key), StreamStatus::NotFound) << probe;
    // A negative index is refused with Error rather than NotFound.
    EXPECT_EQ(table.add_pair(-3, 1), StreamStatus::Error);
    // After clear, both counts drop to zero and earlier keys are no longer found.
    table.clear();
    EXPECT_EQ(table.capacity(), 0);
    EXPECT_EQ(table.used(), 0);
    EXPECT_EQ(table.index_of(555, index), StreamStatus::NotFound);
}

TEST(MirraxKeyTable, TheThirtyThirdKeyOfABucketGoesIntoANewNodeInFront) {
    KeyIndexTable table;
    // Keys k << 16 | k hash to bucket 0 for every k below 1024.
    for (int i = 0; i < 33; ++i) ASSERT_EQ(table.add_pair(i, (i << 16) | i), StreamStatus::Ok);
    // A bucket node holds 32 values, so index 32 lands in a new node pushed in front: the head
    // holds 1 value and the full node follows it.
    const KeyBucketNode* head = table.bucket_of(0);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->count, 1);
    EXPECT_EQ(head->values[0], 32);
    ASSERT_NE(head->next, nullptr);
    EXPECT_EQ(head->next->count, 32);
    // Lookups must still find all 33 keys across both nodes.
    for (int i = 0; i < 33; ++i) {
        int index = -1;
        EXPECT_EQ(table.index_of((i << 16) | i, index), StreamStatus::Ok);
        EXPECT_EQ(index, i);
    }
}

TEST(MirraxKeyTable, VariantOffsetsAndBoundingBoxes) {
    KeyIndexTable table;
    ASSERT_EQ(table.add_pair(3, 42), StreamStatus::Ok);
    int offset = -1, length = -1, index = -1;
    // A key without a record reports offset 0 and length 0, together with its index, 3.
    EXPECT_EQ(table.get_variant_offset(42, 0, offset, length, index), StreamStatus::Ok);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(table.set_variant_offset(42, 2, 100, 20), StreamStatus::Ok);
    EXPECT_EQ(table.set_variant_offset(42, 2, -1, 30), StreamStatus::Ok);  // offset kept
    EXPECT_EQ(table.set_variant_offset(42, -5, 7, -1), StreamStatus::Ok);  // variant 0
    // Variant 2 ends with offset 100 from the first call and length 30 from the second, because an
    // offset of -1 leaves the stored offset alone.
    EXPECT_EQ(table.get_variant_offset(42, 2, offset, length, index), StreamStatus::Ok);
    EXPECT_EQ(offset, 100);
    EXPECT_EQ(length, 30);
    EXPECT_EQ(table.get_variant_offset(42, 0, offset, length, index), StreamStatus::Ok);
    EXPECT_EQ(offset, 7);
    // A record holds eight variants; the ninth would write past it.
    EXPECT_EQ(table.set_variant_offset(42, 8, 1, 1), StreamStatus::NotFound);
    EXPECT_EQ(table.get_variant_offset(42, 8, offset, length, index), StreamStatus::NotFound);
    // Key 43 has not been added yet, so there is no entry to give a record.
    EXPECT_EQ(table.set_variant_offset(43, 0, 1, 1), StreamStatus::NotFound);

    ASSERT_EQ(table.add_pair(4, 43), StreamStatus::Ok);
    float box[6];
    EXPECT_EQ(table.set_bounding(43, nullptr), StreamStatus::Ok);  // no record: nothing made
    EXPECT_EQ(table.entry(4)->offsets, nullptr);
    EXPECT_EQ(table.get_bounding(43, box), StreamStatus::NotFound);
    const float given[6] = {0, 1, 2, 3, 4, 5};
    EXPECT_EQ(table.set_bounding(43, given), StreamStatus::Ok);
    EXPECT_EQ(table.get_bounding(43, box), StreamStatus::Ok);
    EXPECT_EQ(box[5], 5.0f);
    // Passing null after a box was set removes it, so get_bounding reports NotFound again.
    EXPECT_EQ(table.set_bounding(43, nullptr), StreamStatus::Ok);
    EXPECT_EQ(table.get_bounding(43, box), StreamStatus::NotFound);
}

// A random sequence of operations against a plain map as the model.
TEST(MirraxKeyTable, AgreesWithAMapModel) {
    KeyIndexTable table;
    std::unordered_map<int, int> index_of_key, key_of_index;
    std::mt19937 random(7);
    int next_index = 0;
    // Keys range over -2500..2499. Indices advance by 1 to 3, which leaves gaps that key_of must
    // report as NotFound.
    for (int step = 0; step < 20000; ++step) {
        int key = (int)(random() % 5000) - 2500;  // negative keys hash by arithmetic shift
        // A key is added only if it is new, so the model never holds a duplicate key.
        if (random() % 2 && !index_of_key.count(key)) {
            int index = next_index;
            next_index += 1 + (int)(random() % 3);
            ASSERT_EQ(table.add_pair(index, key), StreamStatus::Ok);
            index_of_key[key] = index;
            key_of_index[index] = key;
        }
        int index = -1, found_key = 0;
        StreamStatus status = table.index_of(key, index);
        if (index_of_key.count(key)) {
            ASSERT_EQ(status, StreamStatus::Ok);
            ASSERT_EQ(index, index_of_key[key]);
        } else {
            ASSERT_EQ(status, StreamStatus::NotFound);
        }
        // The probe reaches up to 9 past the last index handed out, so indices beyond the table
        // are checked as well.
        int probe = (int)(random() % (unsigned)(next_index + 10));
        status = table.key_of(probe, found_key);
        if (key_of_index.count(probe)) {
            ASSERT_EQ(status, StreamStatus::Ok);
            ASSERT_EQ(found_key, key_of_index[probe]);
        } else {
            ASSERT_EQ(status, StreamStatus::NotFound);
        }
    }
}

TEST(MirraxKeyTable, KeySetContains) {
    KeySet keys;
    for (int k = -100; k < 100; k += 3) keys.add(k);
    // Only keys reached from -100 in steps of 3 are members, for example -97 and -1 but not 0.
    for (int k = -100; k < 100; ++k)
        EXPECT_EQ(keys.contains(k), (k + 100) % 3 == 0 ? StreamStatus::Ok : StreamStatus::NotFound) << k;
    keys.clear();
    EXPECT_EQ(keys.contains(-100), StreamStatus::NotFound);
}

TEST(MirraxKeyTable, InstanceFrames) {
    // Too few points: nothing is built and the candidate can never match.
    InstanceCandidate few;
    few.opcode = 'S';
    const float three[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    EXPECT_FALSE(few.build_frame(3, three));
    // A failed build clears the opcode to 0.
    EXPECT_EQ(few.opcode, 0);

    // Flat points span no volume.
    InstanceCandidate flat;
    flat.opcode = 'S';
    const float plane[15] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 2, 3, 0};
    EXPECT_FALSE(flat.build_frame(5, plane));
    EXPECT_EQ(flat.opcode, 0);

    // A unit tetrahedron with a fifth point: the frame maps the spanning points to the axes.
    InstanceCandidate solid;
    solid.opcode = 'S';
    const float points[15] = {1, 1, 1, 2, 1, 1, 1, 2, 1, 1, 1, 2, 1.5f, 1.5f, 1.5f};
    ASSERT_TRUE(solid.build_frame(5, points));
    EXPECT_TRUE(solid.frame_built);
    EXPECT_EQ(solid.opcode, 'S');
    EXPECT_EQ(solid.check_index, 4);
    // Row vector (x, y, z, 1) times the inverse frame: the origin point goes to 0.
    const float* m = solid.matrix;
    const float* o = points + 3 * solid.points[0];
    // For each of the three output columns, take the dot product of the origin point with rows 0
    // to 2, then add the translation row at 12 to 14.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(o[0] * m[0 * 4 + c] + o[1] * m[1 * 4 + c] + o[2] * m[2 * 4 + c] + m[12 + c], 0.0f, 1e-5f);
    EXPECT_TRUE(solid.build_frame(5, points));  // already built
}
