/*
 * Checks BStreamFileToolkit's bookkeeping and I/O through harness::RecordingToolkit, whose errors
 * vector collects each message the toolkit reports and whose last_error returns the newest one.
 * Each test builds its own toolkit and sets state through setters, and no state is shared between
 * tests. CountingTag, Watched and FailingStream are plugged into a handler slot or the input
 * stream. They count Tag writes, show when the toolkit deletes a handler, and turn every stream
 * call into a thrown DWFIOException, so the toolkit's own behaviour can be observed from outside.
 * The log test compares the written file byte for byte through read_text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/DispatchHandlers.h"
#include "dwf/mirrax/RecordHarness.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"
#include "support/TestSupport.h"

namespace {

// Stands in the Tag slot: writes its opcode byte and counts the writes.
class CountingTag : public BBaseOpcodeHandler {
public:
    // Built with opcode TKE_Tag so SetOpcodeHandler(TKE_Tag, ...) installs it as the handler
    // tag_pending_keys writes through; the counter belongs to the test and must outlive the
    // handler.
    explicit CountingTag(int* writes) : BBaseOpcodeHandler(TKE_Tag), m_writes(writes) {}
    StreamStatus Read(BStreamFileToolkit&) override { return StreamStatus::Ok; }
    StreamStatus Write(BStreamFileToolkit& tk) override {
        // With a zero-length output chunk the write does not complete and tag_pending_keys reports
        // Pending, so only a finished opcode write bumps the count.
        StreamStatus status = WriteOpcode(tk, 0);
        if (status == StreamStatus::Ok) ++*m_writes;
        return status;
    }

private:
    int* m_writes;
};

// A handler that notes its own deletion.
class Watched : public BBaseOpcodeHandler {
public:
    // 0x02 is a slot SetOpcodeHandler accepts, unlike 256; the test-owned flag must outlive the
    // handler because the destructor writes through it.
    explicit Watched(bool* deleted) : BBaseOpcodeHandler(0x02), m_deleted(deleted) {}
    ~Watched() override { *m_deleted = true; }
    StreamStatus Read(BStreamFileToolkit&) override { return StreamStatus::Ok; }
    StreamStatus Write(BStreamFileToolkit&) override { return StreamStatus::Ok; }

private:
    bool* m_deleted;
};

// An input stream whose every operation fails with a foundation exception.
class FailingStream : public Ostrel::DWFInputStream {
public:
    // Every override goes through fail(), so each of read, seek and available throws and the
    // toolkit's translation of that exception can be checked separately.
    size_t available() const override { return fail(); }
    size_t read(void*, size_t) override { return fail(); }
    off_t seek(int, off_t) override { return (off_t)fail(); }

private:
    // The size_t return type lets fail() stand in each override's return expression; OSTREL_THROW
    // leaves before any value is returned.
    static size_t fail() {
        OSTREL_THROW(Ostrel::DWFIOException, u"disk gone", "FailingStream::fail");
    }
};

// Keeps raw bytes, including the non-ASCII 0xE9, so the log comparison is exact.
std::string read_text(const std::string& path) {
    std::vector<unsigned char> bytes = testsupport::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// Fills per-stream state (versions, counters, key table, pauses, output chunk, an active
// compressor) and settings. Restart must put the stream state back to defaults, with target
// version 1555 and JPEG quality 75, while write flags, vertex bits and world bounding keep their
// values.
TEST(MirraxToolkit, RestartResetsTheStreamStateAndKeepsTheSettings) {
    harness::RecordingToolkit tk;
    tk.SetWriteFlags(0x9A06);
    tk.SetNumVertexBits(54);
    tk.SetTargetVersion(1200);
    tk.SetJpegQuality(90);
    tk.SetFileVersion(1500);
    tk.SetHeaderSeen(true);
    tk.SetNextIndex(9);
    tk.SetLastKey(4);
    tk.SetOpcodeCount(12);
    const float box[6] = {0, 0, 0, 1, 1, 1};
    tk.SetWorldBounding(box);
    tk.record_pause_offset(100);
    ASSERT_EQ(tk.GetKeyTable().add_pair(0, 4), StreamStatus::Ok);
    char chunk[16];
    tk.set_output_chunk(chunk, 16);
    ASSERT_EQ(tk.GetByteBuffer().start_compression(), StreamStatus::Ok);

    tk.Restart();
    EXPECT_FALSE(tk.GetByteBuffer().zlib_active());
    EXPECT_EQ(tk.GetByteBuffer().total_written(), 0);
    EXPECT_EQ(tk.GetTargetVersion(), 1555);
    EXPECT_EQ(tk.GetJpegQuality(), 75);
    EXPECT_EQ(tk.GetFileVersion(), 0);
    EXPECT_FALSE(tk.GetHeaderSeen());
    EXPECT_EQ(tk.GetNextIndex(), 0);
    EXPECT_EQ(tk.GetLastKeyCount(), 0);
    EXPECT_EQ(tk.GetOpcodeCount(), 0);
    EXPECT_EQ(tk.GetPauseCount(), 0);
    // Restart frees the key table down to zero capacity, not just zero entries.
    EXPECT_EQ(tk.GetKeyTable().capacity(), 0);
    EXPECT_EQ(tk.GetCurrentHandler(), tk.GetDefaultHandler());
    EXPECT_EQ(tk.GetWriteFlags(), 0x9A06u);
    EXPECT_EQ(tk.GetNumVertexBits(), 54);
    ASSERT_NE(tk.GetWorldBounding(), nullptr);
    EXPECT_EQ(tk.GetWorldBounding()[3], 1.0f);
    // Compression can start again on the restarted toolkit.
    EXPECT_EQ(tk.GetByteBuffer().start_compression(), StreamStatus::Ok);
}

// Growth doubles up to 128 and then adds 16: appending 161 keys passes capacities 1, 2, ... 128,
// 144, 160, 176.
TEST(MirraxToolkit, LastKeysGrowByDoublingThenBySixteen) {
    harness::RecordingToolkit tk;
    std::vector<int> capacities;
    for (int i = 0; i < 161; ++i) {
        ASSERT_EQ(tk.append_last_key(i), StreamStatus::Ok);
        // A capacity is pushed only when it differs from the last one, so each growth step appears
        // once.
        if (capacities.empty() || capacities.back() != tk.GetLastKeyCapacity())
            capacities.push_back(tk.GetLastKeyCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<int>{1, 2, 4, 8, 16, 32, 64, 128, 144, 160, 176}));
    EXPECT_EQ(tk.GetLastKeys()[160], 160);

    int key = 0;
    tk.SetLastKey(7);
    // GetLastKey needs exactly one key: SetLastKey(7) leaves one, the append makes two and the
    // call fails with key set to -1, and after clear_last_keys zero keys fails too.
    EXPECT_EQ(tk.GetLastKey(key), StreamStatus::Ok);
    EXPECT_EQ(key, 7);
    tk.append_last_key(8);
    EXPECT_EQ(tk.GetLastKey(key), StreamStatus::Error);
    EXPECT_EQ(key, -1);
    EXPECT_EQ(tk.last_error(),
              "BStreamFileToolkit::GetLastKey should only be called when the number of keys is exactly 1");
    tk.clear_last_keys();
    EXPECT_EQ(tk.GetLastKey(key), StreamStatus::Error);
}

// Keys 100 and 200 are pending, but 100 already has index 0, so only 200 needs a Tag. The argument
// 3 matches the variant later queried. Position base 40 plus offset 2 gives the recorded offset 42
// for both keys, and 200 takes next index 1, leaving 2.
TEST(MirraxToolkit, TagPendingKeysTagsEachNewKeyOnceAndResumesAfterPending) {
    harness::RecordingToolkit tk;
    int writes = 0;
    tk.SetOpcodeHandler(TKE_Tag, new CountingTag(&writes));
    tk.SetLastKey(100);
    tk.append_last_key(200);
    ASSERT_EQ(tk.GetKeyTable().add_pair(0, 100), StreamStatus::Ok);  // 100 is already tagged
    tk.SetNextIndex(1);
    char chunk[8];
    tk.set_output_chunk(chunk, 0);
    // No room in the chunk: nothing is written or counted, and the call can be retried once space
    // exists.
    EXPECT_EQ(tk.tag_pending_keys(-1), StreamStatus::Pending);
    EXPECT_EQ(writes, 0);
    tk.set_output_chunk(chunk, 8);
    tk.SetPositionBase(40);
    tk.SetPositionOffset(2);
    EXPECT_EQ(tk.tag_pending_keys(3), StreamStatus::Ok);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(tk.CurrentBufferLength(), 1);
    EXPECT_EQ(chunk[0], (char)TKE_Tag);
    int index = -1, offset = -1, length = -1;
    EXPECT_EQ(tk.KeyToIndex(200, index), StreamStatus::Ok);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(tk.GetNextIndex(), 2);
    EXPECT_EQ(tk.GetKeyTable().get_variant_offset(200, 3, offset, length, index), StreamStatus::Ok);
    EXPECT_EQ(offset, 42);
    EXPECT_EQ(tk.GetKeyTable().get_variant_offset(100, 3, offset, length, index), StreamStatus::Ok);
    EXPECT_EQ(offset, 42);
    // Everything tagged: -1 writes and records nothing more.
    EXPECT_EQ(tk.tag_pending_keys(-1), StreamStatus::Ok);
    EXPECT_EQ(writes, 1);
    int key = 0;
    // IndexToKey adds the index offset: 0 + 1 finds index 1, key 200, while -2 + 1 = -1 is
    // NotFound.
    tk.SetIndexOffset(1);
    EXPECT_EQ(tk.IndexToKey(0, key), StreamStatus::Ok);
    EXPECT_EQ(key, 200);
    EXPECT_EQ(tk.IndexToKey(-2, key), StreamStatus::NotFound);
}

// The sphere becomes a box centre minus and plus the radius: (1,2,3) with radius 1 gives {0,1,2,
// 2,3,4}.
TEST(MirraxToolkit, BoundingQuantisationRevisitsAndPauses) {
    harness::RecordingToolkit tk;
    const float centre[3] = {1, 2, 3};
    tk.SetWorldBoundingBySphere(centre, 1.0f);
    const float* box = tk.GetWorldBounding();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(std::vector<float>(box, box + 6), (std::vector<float>{0, 1, 2, 2, 3, 4}));

    const float cube[6] = {0, 0, 0, 255, 255, 255};
    tk.report_quantization_error(255, cube, 3);
    EXPECT_EQ(tk.GetWorstQuantizationError(), 1.0f);
    const float small[6] = {0, 0, 0, 1, 1, 1};
    // The worst error only rises: the unit cube, reported after the 255-wide cube gave 1.0, leaves
    // it at 1.0.
    tk.report_quantization_error(255, small, 3);
    EXPECT_EQ(tk.GetWorstQuantizationError(), 1.0f);

    // record_revisit needs exactly one last key: none gives the nonexistent error, two the
    // compound error.
    EXPECT_EQ(tk.record_revisit('S', 1.0f, 0), StreamStatus::Error);
    EXPECT_EQ(tk.last_error(), "illegal attempt to record nonexistent item for revisiting");
    tk.SetLastKey(1);
    tk.append_last_key(2);
    EXPECT_EQ(tk.record_revisit('S', 1.0f, 0), StreamStatus::Error);
    EXPECT_EQ(tk.last_error(), "illegal attempt to record compound item for revisiting");
    const float priorities[] = {0.5f, 3.0f, -1.0f, 2.0f};
    for (int i = 0; i < 4; ++i) {
        tk.SetLastKey(10 + i);
        ASSERT_EQ(tk.record_revisit('S', priorities[i], i), StreamStatus::Ok);
    }
    // Sorting puts the highest priority first: 3.0 (key 11), 2.0 (13), 0.5 (10), -1.0 (12).
    ASSERT_EQ(tk.sort_revisits(), StreamStatus::Ok);
    std::vector<int> keys;
    for (RevisitEntry* e = tk.GetRevisitList(); e; e = e->next) keys.push_back(e->key);
    EXPECT_EQ(keys, (std::vector<int>{11, 13, 10, 12}));

    // Two calls leave a single pause holding the second value, 6.
    tk.set_first_pause_offset(5);
    tk.set_first_pause_offset(6);
    EXPECT_EQ(tk.GetPauseCount(), 1);
    EXPECT_EQ(tk.GetPauseOffsets()[0], 6);
    // The Dictionary's pause count is 16-bit: recording stops at 65,535 instead of wrapping.
    for (int i = 0; i < 70000; ++i) tk.record_pause_offset(i);
    EXPECT_EQ(tk.GetPauseCount(), 65535);
}

// Ownership rules: a handler for out-of-range opcode 256 is deleted at once, replacing a slot
// deletes the old handler, and add_extra_handler handlers survive Restart and go with the toolkit.
TEST(MirraxToolkit, SetOpcodeHandlerReplacesAndOwns) {
    harness::RecordingToolkit tk;
    bool deleted = false;
    tk.SetOpcodeHandler(256, new Watched(&deleted));  // ignored, and not leaked
    EXPECT_TRUE(deleted);
    deleted = false;
    tk.SetOpcodeHandler(0x02, new Watched(&deleted));
    EXPECT_FALSE(deleted);
    tk.SetOpcodeHandler(0x02, new TK_Unavailable(0x02));
    EXPECT_TRUE(deleted);
    bool extra_deleted = false;
    {
        // A plain toolkit in its own scope, so its destructor runs before the final check.
        BStreamFileToolkit owner;
        owner.add_extra_handler(new Watched(&extra_deleted));
        owner.Restart();
        EXPECT_FALSE(extra_deleted);
    }
    EXPECT_TRUE(extra_deleted);
}

TEST(MirraxToolkit, FileOperationsAndTheirErrors) {
    testsupport::TempDir dir;
    std::string path = dir.file("stream.hsf");
    testsupport::writeFile(path, std::string("0123456789"));
    harness::RecordingToolkit tk;
    char buffer[16];
    int amount = -1;
    unsigned int size = 0;
    struct Row {
        StreamStatus status;
        const char* message;
    };
    // The calls in a braced initializer run left to right, so errors[i] lines up with
    // without_file[i].
    Row without_file[] = {{tk.ReadBuffer(buffer, 4, amount), "no file open for read"},
                          {tk.WriteBuffer("x", 1), "no file open for write"},
                          {tk.Seek(0), "no file open to position"},
                          {tk.GetFileSize(size), "no file open to query"},
                          {tk.CloseFile(), "no file open to close"},
                          {tk.OpenFile((dir.path() + "/missing/x").c_str()), "file open failure"}};
    // Bounding by errors.size() keeps the indexing inside the vector if fewer errors came back;
    // the size check after the loop catches that case.
    for (size_t i = 0; i < tk.errors.size() && i < 6; ++i) {
        EXPECT_EQ(without_file[i].status, StreamStatus::Error);
        EXPECT_EQ(tk.errors[i], without_file[i].message);
    }
    EXPECT_EQ(tk.errors.size(), 6u);

    ASSERT_EQ(tk.OpenFile(path.c_str()), StreamStatus::Ok);
    EXPECT_STREQ(tk.GetFileName(), path.c_str());
    EXPECT_EQ(tk.GetFileSize(size), StreamStatus::Ok);
    EXPECT_EQ(size, 10u);
    // A negative seek counts from the end: -5 on the 10-byte file lands on '5', so a 16-byte read
    // returns the 5 remaining bytes.
    EXPECT_EQ(tk.Seek(-5), StreamStatus::Ok);
    EXPECT_EQ(tk.ReadBuffer(buffer, 16, amount), StreamStatus::Ok);
    EXPECT_EQ(std::string(buffer, amount), "56789");
    // At end of file a read is an Error and sets amount to 0.
    EXPECT_EQ(tk.ReadBuffer(buffer, 16, amount), StreamStatus::Error);
    EXPECT_EQ(tk.last_error(), "read past end of file");
    EXPECT_EQ(amount, 0);
    EXPECT_EQ(tk.CloseFile(), StreamStatus::Ok);

    // The wide overload opens the same file through its UTF-8 form.
    std::u16string wide(path.begin(), path.end());
    ASSERT_EQ(tk.OpenFile(wide.c_str()), StreamStatus::Ok);
    // After the wide overload no narrow name is kept for GetFileName.
    EXPECT_EQ(tk.GetFileName(), nullptr);
    EXPECT_EQ(tk.ReadBuffer(buffer, 3, amount), StreamStatus::Ok);
    EXPECT_EQ(std::string(buffer, amount), "012");
    // Left open on purpose: the destructor closes it (the sanitizer build sees no leak).
}

// The same operations run over an attached stream: size is the stream length and Seek(-3) counts
// from the end. FailingStream's exceptions come back as Error statuses, reads give a different
// message than seek and size, and after DetachInputStream reads report no open file.
TEST(MirraxToolkit, ReadsFromAnInputStreamAndTurnsItsExceptionsIntoErrors) {
    harness::RecordingToolkit tk;
    const char data[] = "abcdefgh";
    Ostrel::DWFBufferInputStream stream(data, 8);
    ASSERT_EQ(tk.AttachInputStream(&stream), StreamStatus::Ok);
    unsigned int size = 0;
    EXPECT_EQ(tk.GetFileSize(size), StreamStatus::Ok);
    EXPECT_EQ(size, 8u);
    char buffer[16];
    int amount = 0;
    EXPECT_EQ(tk.Seek(-3), StreamStatus::Ok);
    EXPECT_EQ(tk.ReadBuffer(buffer, 16, amount), StreamStatus::Ok);
    EXPECT_EQ(std::string(buffer, amount), "fgh");
    EXPECT_EQ(tk.ReadBuffer(buffer, 16, amount), StreamStatus::Error);
    EXPECT_EQ(tk.last_error(), "end of stream");

    FailingStream failing;
    // Attaching again replaces the buffer stream without detaching it first.
    tk.AttachInputStream(&failing);
    EXPECT_EQ(tk.ReadBuffer(buffer, 16, amount), StreamStatus::Error);
    EXPECT_EQ(tk.last_error(), "DWFException occured - i/o error");
    EXPECT_EQ(tk.Seek(4), StreamStatus::Error);
    EXPECT_EQ(tk.last_error(), "DWFException - i/o error");
    EXPECT_EQ(tk.GetFileSize(size), StreamStatus::Error);
    EXPECT_EQ(tk.last_error(), "DWFException - i/o error");
    EXPECT_EQ(tk.DetachInputStream(), StreamStatus::Ok);
    EXPECT_EQ(tk.ReadBuffer(buffer, 16, amount), StreamStatus::Error);
    EXPECT_EQ(tk.last_error(), "no file open for read");
}

// The log, byte for byte.
TEST(MirraxToolkit, LogLines) {
    // Logging off makes write_log an Ok no-op, while logging on with no open file is an Error.
    // LogOpcode writes a right-aligned sequence number, hex opcode, printable character (blank for
    // 0x02) and padded name. SetLoggingOptions(0) drops the number column.
    testsupport::TempDir dir;
    std::string path = dir.file("log.txt");
    BStreamFileToolkit tk;
    EXPECT_EQ(tk.write_log("nothing while logging is off"), StreamStatus::Ok);
    tk.SetLogging(true);
    EXPECT_EQ(tk.write_log("x"), StreamStatus::Error);  // "Log file not open"
    ASSERT_EQ(tk.OpenLogFile(path.c_str(), "w"), StreamStatus::Ok);
    tk.LogOpcode(1, 0x53);
    tk.LogOpcode(2, 0x02);
    tk.SetLoggingOptions(0);
    tk.LogOpcode(3, 0x28);
    tk.write_log("\n");
    // Wide text is written as bytes, with 0x4E2D shown as '.', and then each line again as
    // slash-separated four-digit hex code units.
    tk.write_log_wide(u"A\u00e9\u4e2d\nB");
    tk.write_log("\n");
    // The rule width is not the count passed: 3 gives 30 dashes and 100 gives 80 equals signs.
    tk.write_log_rule('-', 3);
    tk.write_log_rule('=', 100);
    // Each Error starts a new line with the "TK_Error.  " prefix; a null message leaves the prefix
    // alone.
    tk.Error("broken");
    tk.Error(nullptr);
    tk.CloseLogFile();
    std::string expected =
        "     1: 0x53 (S)    Shell               \n"
        "     2: 0x02        -- 0x02 --          \n"
        "0x28 (()    Open_Segment        \n"
        "A\xe9.\nB\n/0041/00e9/4e2d/\n/0042/\n" +
        std::string(30, '-') + "\n" + std::string(80, '=') + "\n" +
        "\nTK_Error.  broken\nTK_Error.  ";
    EXPECT_EQ(read_text(path), expected);
}
