/*
 * Tests the bookkeeping opcode handlers (Tag, geometry open and close, Renumber, Dictionary
 * locater, LOD and Dictionary) by running Execute on a RecordingToolkit and by writing and reading
 * through harness helpers that compare bytes. le32, floats and cat build the expected streams. The
 * Dictionary tests share dictionary_setup, which seeds one tagged key into the writing toolkit. On
 * the read side the key-to-index pair has to be rebuilt first, so the entry read for index 0 can
 * resolve to key 42. Several LOD tests feed failing handlers to show that errors come back as
 * statuses and that partly built records are freed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/BookkeepingRecords.h"
#include "dwf/mirrax/RecordHarness.h"
#include "dwf/mirrax/SegmentRecords.h"
#include "support/TestSupport.h"

using harness::Bytes;
using harness::bytes;

namespace {

// Least significant byte first: le32(5) is 05 00 00 00.
Bytes le32(int v) {
    return bytes({v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, (v >> 24) & 0xFF});
}
// Copies the floats' in-memory bytes, 4 per value, as the expected box bytes.
Bytes floats(const float* values, int n) {
    Bytes out(n * 4);
    std::memcpy(out.data(), values, out.size());
    return out;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Execute gives the last keys consecutive indices from next index 5: 100→5, 200→6, 300→7. With no
// last keys it still spends index 8, recorded for key -1, leaving next index 9. A Tag writes as
// the single byte 'q', and Interpret is refused with an error.
TEST(TkBookkeepingTag, ExecuteGivesEachLastKeyTheNextIndex) {
    harness::RecordingToolkit tk;
    tk.SetNextIndex(5);
    tk.SetLastKey(100);
    tk.append_last_key(200);
    tk.append_last_key(300);
    TK_Tag tag;
    EXPECT_EQ(tag.Execute(tk), StreamStatus::Ok);
    const int keys[] = {100, 200, 300};
    for (int i = 0; i < 3; ++i) {
        int index = -1;
        ASSERT_EQ(tk.KeyToIndex(keys[i], index), StreamStatus::Ok);
        EXPECT_EQ(index, 5 + i);
    }
    // With no last keys the tag still uses an index, recorded for key -1.
    tk.clear_last_keys();
    EXPECT_EQ(tag.Execute(tk), StreamStatus::Ok);
    EXPECT_EQ(tk.GetNextIndex(), 9);
    int key = 0;
    ASSERT_EQ(tk.IndexToKey(8, key), StreamStatus::Ok);
    EXPECT_EQ(key, -1);

    EXPECT_EQ(harness::check_write([] { return std::make_unique<TK_Tag>(); }), bytes({'q'}));
    EXPECT_EQ(tag.Interpret(tk, -1, 0), StreamStatus::Error);
    EXPECT_EQ(tk.last_error(), "TK_Tag::Interpret should never be possible");
}

// A second open is logged as "recursive geometry open" yet still returns Executed, so reading
// continues. The close record returns Ok without clearing the open flag.
TEST(TkBookkeepingGeometry, SecondOpenIsReportedButReadingGoesOn) {
    harness::RecordingToolkit tk;
    TK_Geometry_Attributes open;
    EXPECT_EQ(open.Execute(tk), StreamStatus::Executed);
    EXPECT_TRUE(tk.errors.empty());
    EXPECT_EQ(open.Execute(tk), StreamStatus::Executed);
    EXPECT_EQ(tk.last_error(), "recursive geometry open");
    EXPECT_TRUE(tk.GetGeometryOpen());
    TK_Close_Geometry_Attributes close;
    EXPECT_EQ(close.Execute(tk), StreamStatus::Ok);
    EXPECT_TRUE(tk.GetGeometryOpen());  // only a Termination closes the block
    EXPECT_EQ(harness::check_write([] { return std::make_unique<TK_Geometry_Attributes>(); }),
              bytes({':'}));
    EXPECT_EQ(harness::check_write([] { return std::make_unique<TK_Close_Geometry_Attributes>(); }),
              bytes({'9'}));
}

// Both Renumber opcodes and Priority share TK_Renumber: the opcode byte, then the key as 32-bit
// little endian (-7 reads back as -7). The locater writes '_', size and offset, and its Execute
// copies them into the toolkit.
TEST(TkBookkeepingValues, RenumberAndLocaterRoundTrip) {
    for (int opcode : {TKE_Renumber_Key_Global, TKE_Renumber_Key_Local, TKE_Priority}) {
        auto make = [opcode] { return std::make_unique<TK_Renumber>(opcode, -7); };
        Bytes data = harness::check_round_trip(make, [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            EXPECT_EQ(static_cast<TK_Renumber&>(h).GetKey(), -7);
        });
        EXPECT_EQ(data, cat({bytes({opcode}), le32(-7)}));
    }
    auto locater = [] {
        auto h = std::make_unique<TK_Dictionary_Locater>();
        h->SetSize(40);
        h->SetOffset(1234);
        return h;
    };
    Bytes data = harness::check_round_trip(locater, [](BStreamFileToolkit& tk, BBaseOpcodeHandler& h) {
        EXPECT_EQ(h.Execute(tk), StreamStatus::Ok);
        EXPECT_EQ(tk.GetDictionarySize(), 40);
        EXPECT_EQ(tk.GetDictionaryOffset(), 1234);
    });
    EXPECT_EQ(data, cat({bytes({'_'}), le32(40), le32(1234)}));
}

// Only level 2 gets a record, a Delete Object with index 7, so levels 0 and 1 stay empty.
std::unique_ptr<TK_LOD> lod_with_level_2() {
    auto lod = std::make_unique<TK_LOD>();
    auto record = new TK_Delete_Object();
    record->SetIndex(7);
    lod->AddRecord(2, record);
    return lod;
}

// The expected bytes are LOD opcode 0x19, level 2, the record as 0x7F with 32-bit index 7, then
// 0x00 0xFF. Target version 906, and a LOD with no levels, both write nothing.
TEST(TkBookkeepingLOD, WritesLevelsAndReadsThemBack) {
    const Bytes expected = bytes({0x19, 0x02, 0x7F, 0x07, 0x00, 0x00, 0x00, 0x00, 0xFF});
    EXPECT_EQ(harness::check_write(lod_with_level_2), expected);
    EXPECT_TRUE(harness::check_write(lod_with_level_2, [](BStreamFileToolkit& tk) {
                    tk.SetTargetVersion(906);
                }).empty());
    EXPECT_TRUE(harness::check_write([] { return std::make_unique<TK_LOD>(); }).empty());

    harness::check_read(expected, [] { return std::make_unique<TK_LOD>(); },
                        [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                            auto& lod = static_cast<TK_LOD&>(h);
                            // The level count is one past the highest level read: level 2 gives 3
                            // levels.
                            ASSERT_EQ(lod.GetLevelCount(), 3);
                            EXPECT_TRUE(lod.GetLevel(0).empty());
                            ASSERT_EQ(lod.GetLevel(2).size(), 1u);
                            auto* record = static_cast<TK_Delete_Object*>(lod.GetLevel(2)[0]);
                            EXPECT_EQ(record->Opcode(), 0x7F);
                            EXPECT_EQ(record->GetIndex(), 7);
                        });
}

// A record that writes its opcode afresh on every call.
class StatelessRecord : public BBaseOpcodeHandler {
public:
    StatelessRecord() : BBaseOpcodeHandler(0x7E) {}
    StreamStatus Read(BStreamFileToolkit&) override { return StreamStatus::Ok; }
    // It keeps no progress, so each Write call emits 0x7E again; the LOD must itself remember
    // which records it has already written.
    StreamStatus Write(BStreamFileToolkit& tk) override { return PutData(tk, (unsigned char)0x7E); }
};

// One TK_LOD is written four times with different chunk sizes and no Reset in between. Each write
// must give the same bytes, so a completed write has to leave the LOD starting over at its opcode.
// Chunks of 1 and 2 bytes split the write into many resumed steps.
TEST(TkBookkeepingLOD, FinishedWriteStartsOverAtTheOpcode) {
    TK_LOD lod;
    lod.AddRecord(1, new StatelessRecord());
    const Bytes expected = bytes({0x19, 0x01, 0x7E, 0x00, 0xFF});
    // Without any Reset between them: the end of one write is the start of the next.
    for (int chunk : {1 << 20, 1, 2, 1 << 20}) {
        harness::Written written = harness::write_handler(lod, chunk);
        EXPECT_EQ(written.status, StreamStatus::Ok) << written.error;
        EXPECT_EQ(written.bytes, expected) << "chunk size " << chunk;
    }
}

// A record whose reading runs out of memory.
class OutOfMemoryRecord : public BBaseOpcodeHandler {
public:
    OutOfMemoryRecord() : BBaseOpcodeHandler(0x7E) {}
    // Throws bad_alloc from Read so TK_LOD's handling of allocation failure can be seen.
    StreamStatus Read(BStreamFileToolkit&) override { throw std::bad_alloc(); }
    StreamStatus Write(BStreamFileToolkit&) override { return StreamStatus::Ok; }
    // TK_LOD reads each record through a clone of the registered handler, as the clone-failure
    // message below shows, so clone must return a new object.
    StreamStatus clone(BStreamFileToolkit&, BBaseOpcodeHandler** handler) const override {
        *handler = new OutOfMemoryRecord();
        return StreamStatus::Ok;
    }
};

// A record whose copy fails half made.
class UncopiableRecord : public OutOfMemoryRecord {
public:
    // Returns a new object and still reports Error, leaving the caller a half-made copy that it
    // must free.
    StreamStatus clone(BStreamFileToolkit&, BBaseOpcodeHandler** handler) const override {
        *handler = new OutOfMemoryRecord();
        return StreamStatus::Error;
    }
};

// The stream gives level 2, a finished Delete Object with index 7, and then a 0x7E record whose
// Read throws. TK_LOD::Read catches the bad_alloc and returns Error with its own message instead
// of letting it escape.
TEST(TkBookkeepingLOD, RunningOutOfMemoryIsReportedNotThrown) {
    const Bytes data = bytes({0x02, 0x7F, 0x07, 0x00, 0x00, 0x00, 0x7E, 0x01});
    harness::RecordingToolkit tk;
    tk.SetOpcodeHandler(0x7E, new OutOfMemoryRecord());
    tk.GetByteBuffer().set_input(data.data(), (int)data.size());
    TK_LOD lod;
    StreamStatus status = StreamStatus::Ok;
    EXPECT_NO_THROW(status = lod.Read(tk));
    EXPECT_EQ(status, StreamStatus::Error);
    EXPECT_EQ(tk.last_error(), "memory allocation failed in TK_LOD::Read");
    // Both the finished record and the one that failed are owned and freed with the handler.
    lod.Reset();
    EXPECT_EQ(lod.GetLevelCount(), 0);

    // A table handler that cannot be copied leaves nothing behind either.
    const Bytes uncopied = bytes({0x01, 0x7F, 0x07, 0x00, 0x00, 0x00, 0x7E});
    // A separate toolkit with a fresh stream, where the failure comes from clone rather than Read.
    harness::RecordingToolkit tk2;
    tk2.SetOpcodeHandler(0x7E, new UncopiableRecord());
    tk2.GetByteBuffer().set_input(uncopied.data(), (int)uncopied.size());
    TK_LOD other;
    EXPECT_EQ(other.Read(tk2), StreamStatus::Error);
    EXPECT_EQ(tk2.last_error(), "BBaseOpcodeHandler clone failed during TK_LOD::Read");
}

TEST(TkBookkeepingLOD, HighLevelsAndDeepNestingAreSafe) {
    // Level 200 lies far beyond the first growth step of the level arrays.
    harness::check_read(bytes({0x19, 200, 0x29, 0x00, 0xFF}), [] { return std::make_unique<TK_LOD>(); },
                        [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                            auto& lod = static_cast<TK_LOD&>(h);
                            // Level 200 gives 201 levels, so the level arrays grew past their
                            // first step in one go.
                            ASSERT_EQ(lod.GetLevelCount(), 201);
                            EXPECT_EQ(lod.GetLevel(200).size(), 1u);
                        });
    // A LOD inside a LOD inside ... must not recurse as deep as the stream likes.
    Bytes nested = {0x19};
    // Each appended pair nests one more LOD inside the previous one, 64 deep. Read has to stop
    // with "LOD records nested too deeply" rather than follow every level.
    for (int i = 0; i < 64; ++i) nested.insert(nested.end(), {0x00, 0x19});
    harness::RecordingToolkit tk;
    tk.SetOpcodeHandler(TKE_LOD, new TK_LOD());
    tk.GetByteBuffer().set_input(nested.data(), (int)nested.size());
    EXPECT_EQ(tk.GetDefaultHandler()->Read(tk), StreamStatus::Error);
    EXPECT_EQ(tk.last_error(), "LOD records nested too deeply");
    // Clears the handler left partway through the failed read.
    tk.GetCurrentHandler()->Reset();
}

// A key table with one tagged object: key 42 at index 0, variants 0 and 3, a bounding box,
// and one pause at offset 50.
const float k_box[6] = {1, 2, 3, 4, 5, 6};
// Works on the key table directly, so key 42 has index 0 without any Tag having been written.
void dictionary_setup(BStreamFileToolkit& tk) {
    tk.GetKeyTable().add_pair(0, 42);
    tk.GetKeyTable().set_variant_offset(42, 0, 100, 10);
    tk.GetKeyTable().set_variant_offset(42, 3, 200, 20);
    tk.GetKeyTable().set_bounding(42, k_box);
    tk.record_pause_offset(50);
}

// format is the format requested. The byte actually written, expected[1], also depends on target
// version.
struct DictionaryCase {
    int format;
    int target_version;
    Bytes expected;
};

// The written format follows both settings. Requests of 1 or 3 at 709 write format 0, 1 at 1555
// writes 1, and 3 at 1154 or 2 at 1555 writes 2. Format 0 entries hold only the index and offsets.
// Formats 1 and 2 add lengths and a flagged box. Format 1 puts the pause list after the entries,
// and format 2 puts a two-byte count and the pauses before them.
TEST(TkBookkeepingDictionary, FormatFollowsTargetVersion) {
    const Bytes entry0 = cat({le32(0), bytes({0x09}), le32(100), le32(200)});
    const Bytes entry1 = cat({le32(0), bytes({0x09}), le32(100), le32(10), le32(200), le32(20),
                              bytes({0x01}), floats(k_box, 6)});
    // Each case ends with le32(0), the dictionary's own offset, which is 0 because nothing
    // precedes it.
    const DictionaryCase cases[] = {
        {3, 709, cat({bytes({'D', 0}), le32(1), entry0, le32(0)})},
        {1, 709, cat({bytes({'D', 0}), le32(1), entry0, le32(0)})},
        {1, 1555, cat({bytes({'D', 1}), le32(1), entry1, le32(50), le32(0)})},
        {3, 1154, cat({bytes({'D', 2, 1, 0}), le32(50), le32(1), entry1, le32(0)})},
        {2, 1555, cat({bytes({'D', 2, 1, 0}), le32(50), le32(1), entry1, le32(0)})},
    };
    for (const DictionaryCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " target " << c.target_version);
        auto configure = [&](BStreamFileToolkit& tk) {
            dictionary_setup(tk);
            tk.SetDictionaryFormat(c.format);
            tk.SetTargetVersion(c.target_version);
        };
        Bytes data = harness::check_write([] { return std::make_unique<TK_Dictionary>(); }, configure);
        EXPECT_EQ(data, c.expected) << harness::hex(data);
        // Read into a toolkit whose Tag named index 0: offsets and box arrive for key 42.
        harness::check_read_back(
            data, [] { return std::make_unique<TK_Dictionary>(); },
            [&](BStreamFileToolkit& tk, BBaseOpcodeHandler&) {
                int offset = 0, length = 0, index = -1;
                ASSERT_EQ(tk.GetKeyTable().get_variant_offset(42, 3, offset, length, index),
                          StreamStatus::Ok);
                EXPECT_EQ(offset, 200);
                // Format 0 carries no lengths or box, so the length reads back as 0 and
                // get_bounding fails.
                EXPECT_EQ(length, c.expected[1] == 0 ? 0 : 20);
                float box[6] = {};
                EXPECT_EQ(tk.GetKeyTable().get_bounding(42, box) == StreamStatus::Ok,
                          c.expected[1] != 0);
            }, configure,
            [](BStreamFileToolkit& tk) { tk.GetKeyTable().add_pair(0, 42); });
    }
}

// A 5-byte Priority record is written first, then a format-0 dictionary ('D', 0 and a zero entry
// count). Its last 4 bytes hold 5, the position of its 'D'.
TEST(TkBookkeepingDictionary, EndsWithTheOffsetOfItsOwnOpcode) {
    harness::RecordingToolkit tk;
    tk.SetTargetVersion(709);
    char chunk[256];
    tk.set_output_chunk(chunk, sizeof chunk);
    TK_Renumber before(TKE_Priority, 1);  // 5 bytes ahead of the dictionary
    ASSERT_EQ(before.Write(tk), StreamStatus::Ok);
    TK_Dictionary dictionary;
    ASSERT_EQ(dictionary.Write(tk), StreamStatus::Ok);
    const int used = tk.CurrentBufferLength();
    ASSERT_EQ(used, 5 + 2 + 4 + 4);
    EXPECT_EQ(chunk[5], 'D');
    EXPECT_EQ(Bytes(chunk + used - 4, chunk + used), le32(5));
}

// With default settings the dictionary writes format 3. The layout is 'D', 3, the pause count and
// offset, a zlib stream, and finally the 4-byte own offset. Python's zlib must inflate the stream
// exactly, with nothing left over, into the entry count followed by the entry in uncompressed
// form.
TEST(TkBookkeepingDictionary, CompressedEntriesInflateWithZlib) {
    if (!testsupport::haveTool("python3")) GTEST_SKIP() << "python3 missing";
    auto configure = [](BStreamFileToolkit& tk) { dictionary_setup(tk); };
    Bytes data = harness::check_write([] { return std::make_unique<TK_Dictionary>(); }, configure);
    ASSERT_GT(data.size(), 12u);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 8), cat({bytes({'D', 3, 1, 0}), le32(50)}));
    const Bytes entries = cat({le32(1), le32(0), bytes({0x09}), le32(100), le32(10), le32(200),
                               le32(20), bytes({0x01}), floats(k_box, 6)});
    testsupport::TempDir dir;
    // Drops the 8-byte header and the trailing 4-byte offset, so Python sees only the compressed
    // stream.
    testsupport::writeFile(dir.file("z.bin"), Bytes(data.begin() + 8, data.end() - 4));
    std::string out;
    ASSERT_EQ(testsupport::runPython(
                  "import sys,zlib\n"
                  "d=zlib.decompressobj(); o=d.decompress(open(sys.argv[1],'rb').read())\n"
                  "assert d.eof and not d.unused_data\n"
                  "sys.stdout.write(o.hex())\n",
                  {dir.file("z.bin")}, &out),
              0)
        << out;
    // Lower-case two-digit hex, matching the output of Python's bytes.hex().
    EXPECT_EQ(out, [&] {
        std::string h;
        char two[3];
        for (unsigned char b : entries) {
            std::snprintf(two, sizeof two, "%02x", b);
            h += two;
        }
        return h;
    }());
    harness::check_read_back(data, [] { return std::make_unique<TK_Dictionary>(); }, [](BStreamFileToolkit& tk, BBaseOpcodeHandler&) {
        float box[6] = {};
        ASSERT_EQ(tk.GetKeyTable().get_bounding(42, box), StreamStatus::Ok);
        EXPECT_EQ(box[5], 6.0f);
        // Reading the compressed entries must leave the inflater switched off.
        EXPECT_FALSE(tk.GetByteBuffer().zlib_active());
    }, configure, [](BStreamFileToolkit& tk) { tk.GetKeyTable().add_pair(0, 42); });
}

// The pause offsets of a format 2 dictionary replace the toolkit's list, also when the list
// already holds offsets (for instance from reading the same dictionary before) or when the
// dictionary carries none.
TEST(TkBookkeepingDictionary, PauseOffsetsReadReplaceTheList) {
    struct Case {
        Bytes pauses;  // count and offsets as written
        std::vector<int> expected;
    };
    const Case cases[] = {
        {cat({bytes({2, 0}), le32(10), le32(20)}), {10, 20}},
        {bytes({0, 0}), {}},
    };
    for (const Case& c : cases) {
        // The layout is 'D', format 2, the pause count and offsets, a zero entry count, and own
        // offset 42.
        Bytes record = cat({bytes({'D', 2}), c.pauses, le32(0), le32(42)});
        harness::check_read(
            record, nullptr,
            [&](BStreamFileToolkit& tk, BBaseOpcodeHandler&) {
                std::vector<int> got(tk.GetPauseOffsets(), tk.GetPauseOffsets() + tk.GetPauseCount());
                EXPECT_EQ(got, c.expected);
                EXPECT_EQ(tk.GetDictionaryOffset(), 42);
            },
            [](BStreamFileToolkit& tk) {
                // Offsets 5, 6 and 7 are seeded before reading and must be gone afterwards, even
                // when the dictionary holds no pauses.
                for (int offset : {5, 6, 7}) tk.record_pause_offset(offset);
            });
    }
}

// Index 5 has no pair in the empty key table. Its offsets, lengths and box are still consumed, so
// the trailing own offset reads as 77 and nothing is added.
TEST(TkBookkeepingDictionary, IndicesFromTheStreamAreChecked) {
    // Index 5 was named by no Tag: its fields are read and skipped.
    Bytes unknown = cat({bytes({'D', 1}), le32(1), le32(5), bytes({0x01}), le32(100), le32(10),
                         bytes({0x01}), floats(k_box, 6), le32(0), le32(77)});
    harness::check_read(unknown, nullptr, [](BStreamFileToolkit& tk, BBaseOpcodeHandler&) {
        EXPECT_EQ(tk.GetDictionaryOffset(), 77);
        EXPECT_EQ(tk.GetKeyTable().used(), 0);
    });
    struct Case {
        int index;
        const char* what;
    };
    // Both -1 and 0x7FFFFFFF are rejected with "bad dictionary index" instead of being used as a
    // table position.
    for (const Case& c : {Case{-1, "negative"}, Case{0x7FFFFFFF, "huge"}}) {
        SCOPED_TRACE(c.what);
        Bytes bad = cat({bytes({'D', 0}), le32(1), le32(c.index), bytes({0x01}), le32(100), le32(0)});
        harness::RecordingToolkit tk;
        tk.GetByteBuffer().set_input(bad.data(), (int)bad.size());
        EXPECT_EQ(tk.GetDefaultHandler()->Read(tk), StreamStatus::Error);
        EXPECT_EQ(tk.last_error(), "bad dictionary index");
        tk.GetCurrentHandler()->Reset();
    }
    harness::RecordingToolkit tk;
    // The reader does not accept format byte 4, and the read fails.
    Bytes format4 = bytes({'D', 4});
    tk.GetByteBuffer().set_input(format4.data(), (int)format4.size());
    EXPECT_EQ(tk.GetDefaultHandler()->Read(tk), StreamStatus::Error);
    tk.GetCurrentHandler()->Reset();
}

}  // namespace
