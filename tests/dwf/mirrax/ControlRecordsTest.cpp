/*
 * Checks the control records that frame a stream: header, comment, file info, terminator and
 * compression switch. Tests either write through the harness and compare bytes, read bytes back,
 * or call Write, Read and Execute on a recording toolkit directly. Calling the toolkit directly
 * shows the state each record leaves behind: header seen, file version, write flags, pause offsets
 * and the zlib state. The first comment a toolkit executes is parsed as the version line, and
 * later comments are plain text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/ControlRecords.h"
#include "dwf/mirrax/RecordHarness.h"

using harness::Bytes;
using harness::bytes;

namespace {

struct HeaderCase {
    int target_version;
    unsigned int write_flags;
    Bytes expected;
};

TEST(TkControlHeader, WritesVersionCommentAndFileInfo) {
    const HeaderCase cases[] = {
        {1555, 0x9A06, bytes({0x3B, 0x3B, 0x20, 0x48, 0x53, 0x46, 0x20, 0x56, 0x31, 0x35, 0x2E, 0x35,
                              0x35, 0x20, 0x0A, 0x49, 0x06, 0x9A, 0x00, 0x00})},
        {1200, 0, [] {
             // At target 1200 the version shows as two digits, a dot and two digits, with a space
             // before the line feed.
             Bytes b = bytes(";; HSF V12.00 \n");
             Bytes info = bytes({0x49, 0, 0, 0, 0});
             b.insert(b.end(), info.begin(), info.end());
             return b;
         }()},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.target_version);
        auto configure = [&](BStreamFileToolkit& tk) {
            tk.SetTargetVersion(c.target_version);
            tk.SetWriteFlags(c.write_flags);
        };
        Bytes written = harness::check_write([] { return std::make_unique<TK_Header>(); }, configure);
        EXPECT_EQ(written, c.expected) << harness::hex(written);
    }
}

TEST(TkControlHeader, MarksHeaderSeenAndNeverReads) {
    harness::RecordingToolkit tk;
    char chunk[64];
    tk.set_output_chunk(chunk, sizeof chunk);
    TK_Header header;
    // Writing a header marks it seen. A header is never read back, so its Read fails.
    EXPECT_EQ(header.Write(tk), StreamStatus::Ok);
    EXPECT_TRUE(tk.GetHeaderSeen());
    EXPECT_EQ(header.Read(tk), StreamStatus::Error);
}

struct CommentCase {
    const char* text;
    Bytes expected;
};

TEST(TkControlComment, WritesTextAndOneLineFeed) {
    const CommentCase cases[] = {
        {"W3D V01.00", bytes(";W3D V01.00\n")},
        {"", bytes({0x3B, 0x0A})},
        {"ends\n", bytes(";ends\n")},  // no second line feed
    };
    for (const CommentCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        auto make = [text] { return std::make_unique<TK_Comment>(text.c_str()); };
        Bytes written = harness::check_write(make);
        EXPECT_EQ(written, c.expected) << harness::hex(written);
    }
}

TEST(TkControlComment, ReadKeepsTextWithoutLineFeedAndWritesItBack) {
    Bytes data = bytes(";a comment that spans more than thirty-two bytes of text\n");
    std::string read_text;
    harness::check_read(data, nullptr, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        read_text = static_cast<TK_Comment&>(h).GetComment();
        EXPECT_EQ(static_cast<TK_Comment&>(h).GetLength(), (int)read_text.size());
    });
    // The reader drops the line feed, and GetLength counts only the text, so writing that text
    // back restores the original bytes.
    EXPECT_EQ(read_text, "a comment that spans more than thirty-two bytes of text");
    Bytes again = harness::check_write([&] { return std::make_unique<TK_Comment>(read_text.c_str()); });
    EXPECT_EQ(again, data);
}

TEST(TkControlComment, EndlessCommentIsRefused) {
    // A stream without a line feed must not make the reader grow without end.
    harness::RecordingToolkit tk;
    // Max_Length plus 16 bytes with no line feed push the reader past its limit.
    std::vector<char> data(TK_Comment::Max_Length + 16, 'x');
    data[0] = ';';
    tk.GetByteBuffer().set_input(reinterpret_cast<const unsigned char*>(data.data()), (int)data.size());
    EXPECT_EQ(tk.GetDefaultHandler()->Read(tk), StreamStatus::Error);
    EXPECT_EQ(tk.last_error(), "comment too long (no line feed)");
    // Reset clears the state the failed read left in the current handler.
    tk.GetCurrentHandler()->Reset();
}

struct VersionCase {
    const char* text;
    unsigned int read_flags;
    StreamStatus status;
    const char* error;
    int file_version;
};

TEST(TkControlComment, FirstCommentChecksVersion) {
    // The version must be followed by a space: without it, with a non-digit in place of the dot,
    // or with an overflowing number, the comment fails and the file version stays 0. A version of
    // 15.60 gives 1560 and NewerVersion unless read flag 0x2 is set. Trailing text after the space
    // is allowed.
    const VersionCase cases[] = {
        {"; HSF V15.55 ", 0, StreamStatus::Ok, "", 1555},
        {"; HSF V12.00 trailing text", 0, StreamStatus::Ok, "", 1200},
        {"; HSF V15.60 ", 0, StreamStatus::NewerVersion, "", 1560},
        {"; HSF V15.60 ", 0x2, StreamStatus::Ok, "", 1560},
        {"; HSF V15.55", 0, StreamStatus::Error, "error reading version number", 0},
        {"; HSF V15x55 ", 0, StreamStatus::Error, "error reading version number", 0},
        {"; HSF V99999999999999999999 ", 0, StreamStatus::Error, "error reading version number", 0},
        {"W3D V01.00", 0, StreamStatus::Error, "file does not appear to be HSF format", 0},
    };
    // The text form checks its first comment the same way.
    for (bool text_mode : {false, true})
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << (text_mode ? " (text form)" : ""));
        harness::RecordingToolkit tk;
        tk.SetReadFlags(c.read_flags);
        tk.SetHSXMode(text_mode);
        TK_Comment comment(c.text);
        EXPECT_EQ(comment.Execute(tk), c.status);
        EXPECT_EQ(tk.last_error(), c.error);
        EXPECT_EQ(tk.GetFileVersion(), c.file_version);
        // Even a refused version line marks the header seen, so the next comment is not parsed as
        // a version.
        EXPECT_TRUE(tk.GetHeaderSeen());
        // Later comments are plain text.
        TK_Comment later("anything at all");
        EXPECT_EQ(later.Execute(tk), StreamStatus::Ok);
    }
}

TEST(TkControlFileInfo, RoundTripsFlagsAndFlipsDictionaryBitOfOldStreams) {
    struct Case {
        int file_version;
        unsigned int expected;
    };
    // A stream of version 104 reads the flags 0x400 as 0, while 105 and later keep them. Execute
    // copies the flags read into the toolkit's write flags.
    const Case cases[] = {{104, 0}, {105, 0x400}, {1555, 0x400}};
    auto make = [] {
        auto h = std::make_unique<TK_File_Info>();
        h->SetFlags(0x400);
        return h;
    };
    Bytes data = harness::check_write(make);
    // Opcode 0x49 is followed by the flags as four little-endian bytes, so 0x400 gives 00 04 00
    // 00.
    EXPECT_EQ(data, bytes({0x49, 0x00, 0x04, 0x00, 0x00}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file_version);
        // Old streams change the flags on reading, so the bytes are not written back.
        harness::check_read(
            data, make,
            [&](BStreamFileToolkit& tk, BBaseOpcodeHandler& h) {
                EXPECT_EQ(static_cast<TK_File_Info&>(h).GetFlags(), c.expected);
                EXPECT_EQ(h.Execute(tk), StreamStatus::Ok);
                EXPECT_EQ(tk.GetWriteFlags(), c.expected);
            },
            [&](BStreamFileToolkit& tk) { tk.SetFileVersion(c.file_version); });
    }
}

TEST(TkControlTerminator, ReadsEndAndPause) {
    EXPECT_EQ(harness::check_write([] { return std::make_unique<TK_Terminator>(TKE_Termination); }),
              bytes({0x00}));
    EXPECT_EQ(harness::check_write([] { return std::make_unique<TK_Terminator>(TKE_Pause); }),
              bytes({0x01}));
    // Reading 0x00 ends the stream with Complete, and reading 0x01 stops it with Pause.
    harness::check_read(bytes({0x00}), nullptr, nullptr, nullptr, StreamStatus::Complete);
    harness::check_read(bytes({0x01}), nullptr, nullptr, nullptr, StreamStatus::Pause);
    harness::RecordingToolkit tk;
    EXPECT_EQ(TK_Terminator(TKE_Pause).Execute(tk), StreamStatus::Ok);
    // Executing a termination record returns Error while a pause returns Ok. GetTerminateFile is
    // true unless false is passed.
    EXPECT_EQ(TK_Terminator(TKE_Termination).Execute(tk), StreamStatus::Error);
    EXPECT_TRUE(TK_Terminator(TKE_Termination).GetTerminateFile());
    EXPECT_FALSE(TK_Terminator(TKE_Termination, false).GetTerminateFile());
}

TEST(TkControlTerminator, PauseRecordsOffsetAfterItself) {
    harness::RecordingToolkit tk;
    char chunk[256];
    tk.set_output_chunk(chunk, sizeof chunk);
    TK_Comment comment(std::string(98, 'c').c_str());  // opcode + 98 + line feed = 100 bytes
    ASSERT_EQ(comment.Write(tk), StreamStatus::Ok);
    ASSERT_EQ(tk.CurrentBufferLength(), 100);
    const int opcodes = tk.GetOpcodeCount(), objects = tk.GetObjectCount();
    TK_Terminator pause(TKE_Pause);
    ASSERT_EQ(pause.Write(tk), StreamStatus::Ok);
    ASSERT_EQ(tk.GetPauseCount(), 1);
    // The pause byte sits at offset 100, after the 100-byte comment, and the recorded offset is
    // 101, just past it.
    EXPECT_EQ(tk.GetPauseOffsets()[0], 101);
    EXPECT_EQ(tk.GetOpcodeCount(), opcodes + 1);
    EXPECT_EQ(tk.GetObjectCount(), objects);  // a terminator opens no object
    EXPECT_EQ((unsigned char)chunk[100], 0x01);
}

TEST(TkControlCompression, StartingTwiceOrStoppingInactiveFails) {
    harness::RecordingToolkit tk;
    char chunk[256];
    tk.set_output_chunk(chunk, sizeof chunk);
    TK_Compression stop(TKE_Stop_Compression);
    // Stopping compression that was never started fails, and so does starting it a second time.
    EXPECT_EQ(stop.Write(tk), StreamStatus::Error);
    TK_Compression start(TKE_Start_Compression);
    EXPECT_EQ(start.Write(tk), StreamStatus::Ok);
    TK_Compression again(TKE_Start_Compression);
    EXPECT_EQ(again.Write(tk), StreamStatus::Error);
    // Ends the deflate stream the successful start opened, so no zlib state is left in the buffer.
    tk.GetByteBuffer().end_zlib();
}

// In the text form the compression records switch nothing: text streams are never deflated.
TEST(TkControlCompression, TextFormExecuteSwitchesNothing) {
    harness::RecordingToolkit tk;
    tk.SetHSXMode(true);
    for (int opcode : {TKE_Start_Compression, TKE_Stop_Compression}) {
        TK_Compression record(opcode);
        // Execute returns Ok for both opcodes, and zlib stays inactive after each.
        EXPECT_EQ(record.Execute(tk), StreamStatus::Ok);
        EXPECT_FALSE(tk.GetByteBuffer().zlib_active());
    }
}

}  // namespace
