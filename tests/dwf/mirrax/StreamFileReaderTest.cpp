/*
 * Tests the stream-file reader end to end. StreamBuilder writes records through one toolkit into
 * an in-memory chunk and saves the chunk as a file. NotingToolkit then reads that file and notes
 * each text and clip record as it executes, so a test can compare the order of the notes. The
 * cases cover chunk sizes, progress callbacks, logging, truncated and damaged files, newer version
 * stamps, external references, and seeking by dictionary. Only keyed() plus end() with write flag
 * 0x400 put a dictionary in a file. LocateDictionary and LocateEntity need a file opened with
 * OpenFile, because the read closes its own file.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "dwf/mirrax/BookkeepingRecords.h"
#include "dwf/mirrax/ClipRecords.h"
#include "dwf/mirrax/ControlRecords.h"
#include "dwf/mirrax/GeometryTestSupport.h"
#include "dwf/mirrax/NurbsRecords.h"
#include "dwf/mirrax/PayloadRecords.h"
#include "dwf/mirrax/TextRecords.h"

using harness::Bytes;

namespace {

// Writes records one after the other through a toolkit, as a stream file's writer does.
class StreamBuilder {
public:
    // Every record is written into this one 1 << 20 byte chunk, and bytes() later takes only the
    // prefix the toolkit reports as written.
    explicit StreamBuilder(unsigned int write_flags = 0) : m_chunk(1 << 20) {
        m_tk.SetWriteFlags(write_flags);
        m_tk.set_output_chunk(m_chunk.data(), (int)m_chunk.size());
    }
    StreamBuilder& header() {
        TK_Header h;
        return add(h);
    }
    StreamBuilder& add(BBaseOpcodeHandler& h) {
        // Each record is expected to be written whole in one call. Reset clears the handler's
        // progress so the same object can be written again.
        EXPECT_EQ(h.Write(m_tk), StreamStatus::Ok);
        h.Reset();
        return *this;
    }
    // A clip rectangle whose options name it, recorded in the dictionary as key's variant 0.
    StreamBuilder& keyed(int key, unsigned char name) {
        // The offset is taken before add() moves the buffer on, so it is the record's first byte,
        // which tag_pending_keys below records for the key.
        int position = m_tk.GetByteBuffer().total_written();
        TK_Clip_Rectangle r;
        r.Options = name;
        add(r);
        // The key given here is the writer's. While reading, KeyedClip assigns 100 + Options
        // instead, and the locate tests look entities up by that number.
        m_tk.SetLastKey(key);
        m_tk.SetPositionBase(position);
        m_tk.SetPositionOffset(0);
        EXPECT_EQ(m_tk.tag_pending_keys(0), StreamStatus::Ok);
        return *this;
    }
    StreamBuilder& text(const char* s) {
        TK_Text t(TKE_Text);
        t.SetString(s);
        return add(t);
    }
    StreamBuilder& reference(const char* name) {
        TK_External_Reference r;
        r.SetString(name);
        return add(r);
    }
    StreamBuilder& pause() {
        TK_Terminator p(TKE_Pause);
        return add(p);
    }
    StreamBuilder& end() {
        // Only with write flag 0x400 does the stream get a dictionary record before the
        // terminator. The locate tests read its offset from the four bytes before the final 0.
        if (m_tk.GetWriteFlags(0x400)) {
            TK_Dictionary d;
            add(d);
        }
        TK_Terminator t(TKE_Termination);
        return add(t);
    }
    Bytes bytes() const {
        // The chunk is far larger than the stream, so only the first CurrentBufferLength bytes are
        // returned.
        return Bytes(m_chunk.begin(), m_chunk.begin() + m_tk.CurrentBufferLength());
    }
    void save(const std::string& path) const { testsupport::writeFile(path, bytes()); }

private:
    BStreamFileToolkit m_tk;
    std::vector<char> m_chunk;
};

// A toolkit whose text and clip handlers note what they execute, and whose clip
// rectangles give the reader the key their options name (as an application would).
class NotingToolkit : public harness::RecordingToolkit {
public:
    // Replacing the handlers for these two opcodes is what lets tests see execution order. Other
    // opcodes keep whatever handlers RecordingToolkit installs.
    NotingToolkit() {
        SetOpcodeHandler(TKE_Text, new NotedText(this));
        SetOpcodeHandler(TKE_Clip_Rectangle, new KeyedClip(this));
    }
    // "T:" plus the string for each text record, "o:" plus the options number for each clip
    // rectangle, in execution order.
    std::vector<std::string> seen;
    // Read flags in force as each text record executed, one entry per "T:" note.
    std::vector<unsigned int> read_flags_seen;

private:
    struct NotedText : TK_Text {
        explicit NotedText(NotingToolkit* owner) : TK_Text(TKE_Text), owner(owner) {}
        StreamStatus Execute(BStreamFileToolkit& tk) override {
            owner->seen.push_back(std::string("T:") + GetString());
            owner->read_flags_seen.push_back(tk.GetReadFlags());
            // Delegating keeps the usual text behaviour after the note is taken.
            return TK_Text::Execute(tk);
        }
        NotingToolkit* owner;
    };
    struct KeyedClip : TK_Clip_Rectangle {
        explicit KeyedClip(NotingToolkit* owner) : owner(owner) {}
        StreamStatus Execute(BStreamFileToolkit& tk) override {
            owner->seen.push_back("o:" + std::to_string(Options));
            // Options 7 gives key 107. No base Execute runs for a clip rectangle here.
            tk.SetLastKey(100 + Options);
            return StreamStatus::Ok;
        }
        NotingToolkit* owner;
    };
};

// Records (bytes so far, expected total) and returns false. ProgressCallbackStopsTheRun expects
// this to end the read with Stopped after exactly one call.
bool stop_after_first(unsigned int so_far, unsigned int expected, void* data) {
    auto* calls = static_cast<std::vector<std::pair<unsigned, unsigned>>*>(data);
    calls->push_back({so_far, expected});
    return false;
}

// Returns true so the read carries on. The last pair recorded is expected to be (file size, file
// size).
bool keep_going(unsigned int so_far, unsigned int expected, void* data) {
    static_cast<std::vector<std::pair<unsigned, unsigned>>*>(data)->push_back({so_far, expected});
    return true;
}

// Chunk sizes from one byte upward split records at many points. Each size must give the same five
// notes. The curve, pause and user-data records need only be read without error, and the pause
// must not end the run.
TEST(TkStreamFile, ReadsEveryRecordInOrderThroughAnyChunkSize) {
    testsupport::TempDir dir;
    const std::string path = dir.file("model.hsf");
    StreamBuilder b;
    b.header().text("first").keyed(1, 7);
    TK_NURBS_Curve curve;
    curve.SetCurve(1, 2);
    b.add(curve).pause().text("second").keyed(2, 8);
    TK_User_Data u;
    u.SetUserData(2);
    b.add(u).text("third").end();
    b.save(path);
    const std::vector<std::string> expected = {"T:first", "o:7", "T:second", "o:8", "T:third"};
    for (int chunk : {1, 7, 64, 32768}) {
        SCOPED_TRACE(chunk);
        NotingToolkit tk;
        tk.SetFileName(path.c_str());
        tk.SetReadChunkSize(chunk);
        std::vector<std::pair<unsigned, unsigned>> calls;
        tk.SetProgressCallback(keep_going, &calls);
        EXPECT_EQ(tk.ReadStreamFile(), StreamStatus::Complete) << tk.last_error();
        EXPECT_EQ(tk.seen, expected);
        ASSERT_FALSE(calls.empty());
        // The final progress call reports the whole file, with bytes read equal to the expected
        // size.
        EXPECT_EQ(calls.back().first, (unsigned)b.bytes().size());
        EXPECT_EQ(calls.back().second, (unsigned)b.bytes().size());
        EXPECT_EQ(tk.GetFileNameCount(), 1);
        EXPECT_STREQ(tk.GetCurrentFileName(), path.c_str());
        EXPECT_EQ(tk.CloseFile(), StreamStatus::Error);  // the reader closed it
    }
}

TEST(TkStreamFile, LogNamesEachFileRead) {
    testsupport::TempDir dir;
    const std::string path = dir.file("model.hsf");
    StreamBuilder().header().text("logged").end().save(path);
    NotingToolkit tk;
    tk.SetFileName(path.c_str());
    tk.SetLogging(true);
    tk.SetLogFileName(dir.file("read.log").c_str());
    EXPECT_EQ(tk.ReadStreamFile(), StreamStatus::Complete);
    EXPECT_FALSE(tk.LogFileOpen());
    auto log = testsupport::readFile(dir.file("read.log"));
    const std::string text(log.begin(), log.end());
    // The rule under the name is as long as the name, within 30 to 80 characters.
    size_t rule = path.size() < 30 ? 30 : path.size() > 80 ? 80 : path.size();
    // rfind at position 0 returns 0 only when the log starts with the path, a newline, the dash
    // rule and a newline. For example, a 20-character path gets a 30-dash rule.
    EXPECT_EQ(text.rfind(path + "\n" + std::string(rule, '-') + "\n", 0), 0u) << text;
    EXPECT_NE(text.find("Text"), std::string::npos) << text;

    NotingToolkit nowhere;
    nowhere.SetFileName(path.c_str());
    nowhere.SetLogging(true);
    nowhere.SetLogFileName(dir.file("missing/read.log").c_str());
    // A log in a directory that does not exist fails the run before any record executes, so seen
    // stays empty.
    EXPECT_EQ(nowhere.ReadStreamFile(), StreamStatus::Error);
    EXPECT_EQ(nowhere.last_error(), "Log file open failure");
    EXPECT_TRUE(nowhere.seen.empty());
}

TEST(TkStreamFile, ProgressCallbackStopsTheRun) {
    testsupport::TempDir dir;
    const std::string path = dir.file("model.hsf");
    StreamBuilder().header().text("first").text("second").text("third").end().save(path);
    NotingToolkit tk;
    tk.SetFileName(path.c_str());
    tk.SetReadChunkSize(16);
    tk.SetReadFlags(0x1000);
    std::vector<std::pair<unsigned, unsigned>> calls;
    tk.SetProgressCallback(stop_after_first, &calls);
    EXPECT_EQ(tk.ReadStreamFile(), StreamStatus::Stopped);
    ASSERT_EQ(calls.size(), 1u);
    // With a 16-byte chunk, the single call reports 16 bytes, and no text record has executed by
    // then.
    EXPECT_EQ(calls[0].first, 16u);
    EXPECT_TRUE(tk.seen.empty());
    // The stopped run leaves the read flags set before it unchanged.
    EXPECT_EQ(tk.GetReadFlags(), 0x1000u);
    EXPECT_EQ(tk.CloseFile(), StreamStatus::Error);
    // The toolkit reads the same file again from the start after a Restart.
    tk.SetProgressCallback(nullptr);
    // Reading with the same toolkit again gives all three notes and nothing else, since the
    // stopped run added none.
    EXPECT_EQ(read_stream_file(path.c_str(), &tk), StreamStatus::Complete);
    EXPECT_EQ(tk.seen, (std::vector<std::string>{"T:first", "T:second", "T:third"}));
}

TEST(TkStreamFile, FreeReadersTruncatedAndDamagedFiles) {
    testsupport::TempDir dir;
    StreamBuilder b;
    b.header().text("only").end();
    const Bytes whole = b.bytes();
    b.save(dir.file("good.hsf"));
    testsupport::writeFile(dir.file("cut.hsf"), Bytes(whole.begin(), whole.end() - 3));
    Bytes damaged = whole;
    damaged.insert(damaged.end() - 1, 0x19);  // an opcode nothing handles, before the end
    testsupport::writeFile(dir.file("damaged.hsf"), damaged);

    // These overloads take read flags, a null toolkit, flags with a null toolkit, and a UTF-16
    // path. Each reads the good file to Complete.
    EXPECT_EQ(read_stream_file(dir.file("good.hsf").c_str(), 0u), StreamStatus::Complete);
    EXPECT_EQ(read_stream_file(dir.file("good.hsf").c_str(), (BStreamFileToolkit*)nullptr),
              StreamStatus::Complete);
    EXPECT_EQ(read_stream_file(dir.file("good.hsf").c_str(), 0x4u, nullptr), StreamStatus::Complete);
    const std::string wide_path = dir.file("good.hsf");
    // Widening each char one to one gives a correct UTF-16 path only for ASCII paths.
    std::u16string wide(wide_path.begin(), wide_path.end());
    EXPECT_EQ(read_stream_file(wide.c_str(), nullptr), StreamStatus::Complete);
    NotingToolkit wide_reader;
    EXPECT_EQ(read_stream_file(wide.c_str(), &wide_reader), StreamStatus::Complete);
    EXPECT_EQ(wide_reader.seen, std::vector<std::string>{"T:only"});

    // A file that ends inside a record leaves the reader waiting for more.
    EXPECT_EQ(read_stream_file(dir.file("cut.hsf").c_str(), 0u), StreamStatus::Pending);
    NotingToolkit tk;
    tk.SetFileName(dir.file("damaged.hsf").c_str());
    // The inserted opcode lies before the terminator, so the read reaches it and fails with an
    // "unhandled opcode" message.
    EXPECT_EQ(tk.ReadStreamFile(), StreamStatus::Error);
    EXPECT_NE(tk.last_error().find("unhandled opcode"), std::string::npos);
    EXPECT_EQ(read_stream_file(dir.file("missing.hsf").c_str(), 0u), StreamStatus::Error);
    NotingToolkit nameless;
    // With no file name set, the read fails at once.
    EXPECT_EQ(nameless.ReadStreamFile(), StreamStatus::Error);
}

TEST(TkStreamFile, NewerStreamsReadWithTheAllowanceForTheRun) {
    testsupport::TempDir dir;
    // Builds a stream stamped "; HSF V16.00 " with file info and one text. damaged adds an
    // unhandled opcode, and a separately written terminator is then appended after it.
    auto newer = [](bool damaged) {
        StreamBuilder b;
        TK_Comment stamp("; HSF V16.00 ");
        b.add(stamp);
        TK_File_Info info;
        b.add(info).text("late");
        Bytes data = b.bytes();
        if (damaged) data.push_back(0x19);
        TK_Terminator t(TKE_Termination);
        StreamBuilder tail;
        tail.add(t);
        Bytes end = tail.bytes();
        data.insert(data.end(), end.begin(), end.end());
        return data;
    };
    testsupport::writeFile(dir.file("newer.hsf"), newer(false));
    testsupport::writeFile(dir.file("newer-bad.hsf"), newer(true));
    NotingToolkit tk;
    tk.SetFileName(dir.file("newer.hsf").c_str());
    EXPECT_EQ(tk.ReadStreamFile(), StreamStatus::Complete);
    ASSERT_EQ(tk.read_flags_seen.size(), 1u);
    // During the run, text executes with bit 0x2 set in the read flags. After the run the flags
    // are back to 0.
    EXPECT_EQ(tk.read_flags_seen[0] & 0x2, 0x2u);
    EXPECT_EQ(tk.GetReadFlags(), 0u);
    // The stamp's 16.00 is kept as file version 1600.
    EXPECT_EQ(tk.GetFileVersion(), 1600);
    // In a newer stream the unhandled byte gives NewerVersion rather than Error.
    EXPECT_EQ(read_stream_file(dir.file("newer-bad.hsf").c_str(), 0u), StreamStatus::NewerVersion);

    struct Case {
        const char* text;
        int version;
    };
    // 15.55 gives 1555, and text after the number is ignored. A single ";" or no number gives 0. A
    // non-digit inside the number, or an overlong digit run, gives 1.
    const Case cases[] = {{";; HSF V15.55 ", 1555}, {";; HSF V16.00 x", 1600},
                          {"; HSF V16.00 ", 0},     {";; HSF V1x.00 ", 1},
                          {";; HSF V12345678901 ", 1}, {";; HSF", 0}};
    for (const Case& c : cases) {
        harness::RecordingToolkit probe;
        EXPECT_EQ(probe.read_version_number(c.text, (int)std::strlen(c.text)), c.version) << c.text;
    }
}

TEST(TkStreamFile, ExternalReferencesAreReadAfterTheFileUnlessAskedNot) {
    testsupport::TempDir dir;
    testsupport::run("mkdir -p '" + dir.file("sub") + "'");
    StreamBuilder().header().text("main").reference("sub/child.hsf").text("after").end().save(
        dir.file("main.hsf"));
    StreamBuilder().header().text("child").end().save(dir.file("sub/child.hsf"));
    {
        NotingToolkit tk;
        tk.SetFileName(dir.file("main.hsf").c_str());
        EXPECT_EQ(tk.ReadStreamFile(), StreamStatus::Complete) << tk.last_error();
        // The child is read after all of main, so its note follows "after". Its name resolves
        // against the main file's directory.
        EXPECT_EQ(tk.seen, (std::vector<std::string>{"T:main", "T:after", "T:child"}));
        EXPECT_EQ(tk.GetFileNameCount(), 2);
        EXPECT_STREQ(tk.GetCurrentFileName(), dir.file("sub/child.hsf").c_str());
        // Once the child has been read, no reference is left to follow.
        EXPECT_EQ(tk.next_external_reference(), nullptr);
    }
    {
        NotingToolkit tk;
        tk.SetFileName(dir.file("main.hsf").c_str());
        // Read flag 0x4 leaves the reference unread.
        tk.SetReadFlags(0x4);
        EXPECT_EQ(tk.ReadStreamFile(), StreamStatus::Complete);
        EXPECT_EQ(tk.seen, (std::vector<std::string>{"T:main", "T:after"}));
    }
    // Mended: two files that refer to each other end the run instead of looping.
    StreamBuilder().header().reference("b.hsf").end().save(dir.file("a.hsf"));
    StreamBuilder().header().reference("a.hsf").end().save(dir.file("b.hsf"));
    NotingToolkit tk;
    tk.SetFileName(dir.file("a.hsf").c_str());
    EXPECT_EQ(tk.ReadStreamFile(), StreamStatus::Error);
    EXPECT_EQ(tk.last_error(), "too many external references");
}

TEST(TkStreamFile, LocateDictionaryAndEntities) {
    testsupport::TempDir dir;
    const std::string path = dir.file("dict.hsf");
    StreamBuilder b(0x400);
    b.header().keyed(1, 1).text("between").pause().keyed(2, 2).end();
    b.save(path);
    const Bytes data = b.bytes();
    // The stream ends with the dictionary's offset as four little-endian bytes and then a 0 byte.
    // The offset must land on the dictionary opcode; for example, bytes 10 02 00 00 give 0x210.
    ASSERT_EQ(data.back(), 0);
    const int dictionary = (int)(data[data.size() - 5] | data[data.size() - 4] << 8 |
                                 data[data.size() - 3] << 16 | data[data.size() - 2] << 24);
    ASSERT_EQ(data[(size_t)dictionary], TKE_Dictionary);

    NotingToolkit tk;
    tk.SetFileName(path.c_str());
    ASSERT_EQ(tk.ReadStreamFile(), StreamStatus::Complete) << tk.last_error();
    // The read closed its file, so locating first needs a fresh OpenFile.
    EXPECT_EQ(tk.LocateDictionary(), StreamStatus::Error);
    EXPECT_EQ(tk.last_error(), "no open file");
    ASSERT_EQ(tk.OpenFile(path.c_str()), StreamStatus::Ok);
    ASSERT_EQ(tk.LocateDictionary(), StreamStatus::Ok) << tk.last_error();
    char byte[2] = {};
    int amount = 0;
    // After LocateDictionary, the next byte read is the dictionary opcode itself.
    ASSERT_EQ(tk.ReadBuffer(byte, 1, amount), StreamStatus::Ok);
    EXPECT_EQ((unsigned char)byte[0], TKE_Dictionary);
    for (int name : {1, 2}) {
        // Keys 101 and 102 are the ones KeyedClip assigned while reading. Each lookup must land on
        // a clip rectangle whose options byte is the name.
        ASSERT_EQ(tk.LocateEntity(100 + name, 0), StreamStatus::Ok) << tk.last_error();
        ASSERT_EQ(tk.ReadBuffer(byte, 2, amount), StreamStatus::Ok);
        EXPECT_EQ((unsigned char)byte[0], TKE_Clip_Rectangle);
        EXPECT_EQ(byte[1], name);
    }
    EXPECT_EQ(tk.LocateEntity(999, 0), StreamStatus::NotFound);
    EXPECT_EQ(tk.LocateEntity(101, 3), StreamStatus::NotFound);  // no such variant recorded
    // Mended: a recorded offset beyond the file is refused rather than sought.
    tk.GetKeyTable().set_variant_offset(101, 1, 1 << 20, 4);
    EXPECT_EQ(tk.LocateEntity(101, 1), StreamStatus::Error);
    EXPECT_EQ(tk.last_error(), "locate entity offset past end of file");
    tk.CloseFile();

    // Damaged endings, and a stream without a dictionary.
    struct Case {
        const char* what;
        Bytes bytes;
        unsigned int write_flags;
        const char* message;
    };
    Bytes bad_end = data;
    bad_end.back() = 1;
    Bytes far = data;
    // Setting the offset's top byte to 0x7F puts it far past the end.
    far[far.size() - 2] = 0x7F;
    StreamBuilder plain;
    plain.header().keyed(1, 1).end();
    const Case cases[] = {
        {"last byte not 0", bad_end, 0x400, "file does not end correctly"},
        {"offset past end", far, 0x400, "dictionary offset past end of file"},
        {"too short", {0, 0}, 0x400, "file does not end correctly"},
        {"no dictionary", plain.bytes(), 0, "file not generated with dictionary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeFile(dir.file("case.hsf"), c.bytes);
        harness::RecordingToolkit probe;
        probe.SetWriteFlags(c.write_flags);
        ASSERT_EQ(probe.OpenFile(dir.file("case.hsf").c_str()), StreamStatus::Ok);
        EXPECT_EQ(probe.LocateDictionary(), StreamStatus::Error);
        EXPECT_EQ(probe.last_error(), c.message);
        probe.CloseFile();
    }
    // Without a dictionary nothing locates an entity.
    NotingToolkit reader;
    testsupport::writeFile(dir.file("plain.hsf"), plain.bytes());
    reader.SetFileName(dir.file("plain.hsf").c_str());
    ASSERT_EQ(reader.ReadStreamFile(), StreamStatus::Complete);
    EXPECT_EQ(reader.LocateEntity(101, 0), StreamStatus::NotFound);
}

TEST(TkStreamFile, LocateEntityOpensTheFileItLiesIn) {
    testsupport::TempDir dir;
    StreamBuilder(0x400).header().keyed(1, 1).reference("child.hsf").keyed(2, 2).end().save(
        dir.file("main.hsf"));
    StreamBuilder(0x400).header().text("child").keyed(9, 9).end().save(dir.file("child.hsf"));
    NotingToolkit tk;
    tk.SetFileName(dir.file("main.hsf").c_str());
    ASSERT_EQ(tk.ReadStreamFile(), StreamStatus::Complete) << tk.last_error();
    // The child's records come after all of main's, since references are read after the file that
    // names them.
    EXPECT_EQ(tk.seen, (std::vector<std::string>{"o:1", "o:2", "T:child", "o:9"}));
    ASSERT_EQ(tk.OpenFile(dir.file("main.hsf").c_str()), StreamStatus::Ok);
    // select_file_name makes main current again. LocateEntity then switches to child.hsf for key
    // 109 and back to main.hsf for keys 102 and 101.
    ASSERT_EQ(tk.select_file_name(dir.file("main.hsf").c_str()), StreamStatus::Ok);
    char byte[2] = {};
    int amount = 0;
    struct Case {
        int key;
        const char* file;
    };
    for (const Case& c : {Case{109, "child.hsf"}, Case{102, "main.hsf"}, Case{101, "main.hsf"}}) {
        SCOPED_TRACE(c.key);
        ASSERT_EQ(tk.LocateEntity(c.key, 0), StreamStatus::Ok) << tk.last_error();
        EXPECT_STREQ(tk.GetCurrentFileName(), dir.file(c.file).c_str());
        ASSERT_EQ(tk.ReadBuffer(byte, 2, amount), StreamStatus::Ok);
        EXPECT_EQ((unsigned char)byte[0], TKE_Clip_Rectangle);
        EXPECT_EQ(byte[1], c.key - 100);
    }
    // A name not among the files read is NotFound.
    EXPECT_EQ(tk.select_file_name("elsewhere.hsf"), StreamStatus::NotFound);
    tk.CloseFile();
}

}  // namespace
