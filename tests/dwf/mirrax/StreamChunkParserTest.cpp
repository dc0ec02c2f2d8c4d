#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dwf/mirrax/ModelStream.h"

using namespace modelstream;

namespace {

// Stands in for a table handler and notes every record the parser executes.
class Recorder : public BBaseOpcodeHandler {
public:
    Recorder(BBaseOpcodeHandler* inner, std::vector<std::string>* seen)
        : BBaseOpcodeHandler(inner->Opcode()), m_inner(inner), m_seen(seen) {}
    ~Recorder() override { delete m_inner; }
    StreamStatus Read(BStreamFileToolkit& tk) override { return m_inner->Read(tk); }
    StreamStatus Write(BStreamFileToolkit& tk) override { return m_inner->Write(tk); }
    StreamStatus Execute(BStreamFileToolkit& tk) override {
        if (m_inner->Opcode() == TKE_Open_Segment)
            m_seen->push_back(std::string("(") + static_cast<TK_Open_Segment*>(m_inner)->GetName());
        else if (m_inner->Opcode() >= 0x80) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", m_inner->Opcode());
            m_seen->push_back(hex);
        } else
            m_seen->push_back(std::string(1, (char)m_inner->Opcode()));
        return m_inner->Execute(tk);
    }
    void Reset() override {
        m_inner->Reset();
        BBaseOpcodeHandler::Reset();
    }

private:
    BBaseOpcodeHandler* m_inner;
    std::vector<std::string>* m_seen;
};

void install_recorders(BStreamFileToolkit& tk, std::vector<std::string>* seen) {
    tk.SetOpcodeHandler(TKE_Comment, new Recorder(new TK_Comment(), seen));
    tk.SetOpcodeHandler(TKE_File_Info, new Recorder(new TK_File_Info(), seen));
    tk.SetOpcodeHandler(TKE_Start_Compression, new Recorder(new TK_Compression(TKE_Start_Compression), seen));
    tk.SetOpcodeHandler(TKE_Stop_Compression, new Recorder(new TK_Compression(TKE_Stop_Compression), seen));
    tk.SetOpcodeHandler(TKE_Open_Segment, new Recorder(new TK_Open_Segment(), seen));
    tk.SetOpcodeHandler(TKE_Close_Segment, new Recorder(new TK_Close_Segment(), seen));
    tk.SetOpcodeHandler(TKE_Style_Segment, new Recorder(new TK_Referenced_Segment(TKE_Style_Segment), seen));
    tk.SetOpcodeHandler(TKE_Tag, new Recorder(new TK_Tag(), seen));
    tk.SetOpcodeHandler(TKE_W3D_Image, new Recorder(new W3D_Image(), seen));
}

// Feeds data to ParseChunk in pieces of step bytes; returns the last status.
StreamStatus parse(BStreamFileToolkit& tk, const Bytes& data, size_t step) {
    StreamStatus status = StreamStatus::Pending;
    for (size_t at = 0; at < data.size() && status == StreamStatus::Pending; at += step) {
        size_t n = data.size() - at < step ? data.size() - at : step;
        status = tk.ParseChunk(reinterpret_cast<const char*>(data.data()) + at, (int)n);
    }
    return status;
}

TEST(TkStreamChunkParser, ReadsWrittenStreamsBackInOrder) {
    for (bool compress : {false, true}) {
        std::vector<std::string> expected;
        Bytes data = through_writer(compress, 12, 5000, &expected);
        for (size_t step : {(size_t)1, (size_t)2, (size_t)3, (size_t)7, (size_t)4096, data.size()}) {
            SCOPED_TRACE(testing::Message() << (compress ? "compressed" : "plain") << ", step " << step);
            BStreamFileToolkit tk;
            std::vector<std::string> seen;
            install_recorders(tk, &seen);
            EXPECT_EQ(parse(tk, data, step), StreamStatus::Complete);
            EXPECT_EQ(seen, expected);
            EXPECT_EQ(tk.GetFileVersion(), 1555);
            EXPECT_EQ(tk.GetSegmentDepth(), 0);
            EXPECT_EQ(tk.GetNextIndex(), 12);  // one index per Tag
            EXPECT_FALSE(tk.GetByteBuffer().zlib_active());
        }
    }
}

// Every chunk size from 1 to 64, so that a chunk boundary falls at every position of the
// deflate trailer and of the plain Termination byte behind it.
TEST(TkStreamChunkParser, CompressedStreamThroughEverySmallChunkSize) {
    std::vector<std::string> expected;
    Bytes data = through_writer(true, 3, 200, &expected);
    for (size_t step = 1; step <= 64; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        BStreamFileToolkit tk;
        std::vector<std::string> seen;
        install_recorders(tk, &seen);
        ASSERT_EQ(parse(tk, data, step), StreamStatus::Complete);
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(tk.GetInputLeft(), 0);  // the Termination is the last byte
    }
}

TEST(TkStreamChunkParser, HandAssembledStreamAndModes) {
    // Spelled-out records: version comment, File_Info with the dictionary bit, a segment
    // holding an include with a condition, a Pause, then the Termination.
    Bytes data = bytes(";; HSF V15.55 \n");
    data.insert(data.end(), {0x49, 0x00, 0x04, 0x00, 0x00});
    data.insert(data.end(), {0x28, 0x01, 'a', 0x3C, 0x00, 0x03, 'a', '/', 'b', 0x01, 'x', 0x29});
    data.insert(data.end(), {0x01, 0x28, 0x01, 'b', 0x29, 0x00});
    struct Case {
        int mode;
        std::vector<int> stops;  // bytes consumed when each call returned Complete
    };
    const Case cases[] = {
        {TK_Parse_Read_On, {(int)data.size()}},
        {TK_Parse_Pause_Ends, {33}},  // the Pause ends it: the File_Info has 0x400
        // Complete after every record that leaves no segment open.
        {TK_Parse_Top_Segments, {15, 20, 32, 33, 37, 38}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        BStreamFileToolkit tk;
        std::vector<int> stops;
        int at = 0;
        while (at < (int)data.size()) {
            StreamStatus status = ParseChunk(tk, reinterpret_cast<const char*>(data.data()) + at,
                                             (int)data.size() - at, c.mode);
            ASSERT_EQ(status, StreamStatus::Complete) << "at " << at;
            at = (int)data.size() - tk.GetInputLeft();
            stops.push_back(at);
            if (c.mode != TK_Parse_Top_Segments) break;
        }
        EXPECT_EQ(stops, c.stops);
    }
}

TEST(TkStreamChunkParser, TerminationInsideGeometryBlockDoesNotEndStream) {
    Bytes data = bytes(";; HSF V15.55 \n");
    data.insert(data.end(), {':', 0x00, 0x28, 0x01, 'a', 0x29, 0x00});
    BStreamFileToolkit tk;
    EXPECT_EQ(parse(tk, data, 1), StreamStatus::Complete);
    EXPECT_FALSE(tk.GetGeometryOpen());
    EXPECT_EQ(tk.GetSegmentDepth(), 0);
}

TEST(TkStreamChunkParser, TruncatedAndCorruptedStreamsFailCleanly) {
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "compressed" : "plain");
        Bytes data = through_writer(compress, 3, 300);
        // Every prefix: more input is wanted (or a clear error), never Complete, no crash.
        for (size_t length = 0; length + 1 < data.size(); ++length) {
            BStreamFileToolkit tk;
            StreamStatus status = parse(tk, Bytes(data.begin(), data.begin() + length), 64);
            ASSERT_NE(status, StreamStatus::Complete) << "prefix " << length;
            ASSERT_NE(status, StreamStatus::Ok) << "prefix " << length;
        }
        // Every byte damaged in turn: the parser ends with some status and leaks nothing.
        for (size_t at = 0; at < data.size(); ++at) {
            for (unsigned char flip : {0xA5, 0x01, 0x80}) {
                Bytes damaged = data;
                damaged[at] ^= flip;
                BStreamFileToolkit tk;
                parse(tk, damaged, 16);
            }
        }
    }
    struct Case {
        Bytes data;
        StreamStatus status;
    };
    const Case cases[] = {
        {bytes("; not a stream\n"), StreamStatus::Error},
        {bytes(";; HSF V15.55 \n\x02"), StreamStatus::Error},                 // unhandled opcode
        {bytes(";; HSF V99.99 \n(\x01" "a"), StreamStatus::NewerVersion},
        {bytes(";; HSF V15.55 \nZ\x01\x02\x03\x04"), StreamStatus::Error},  // not zlib data
    };
    for (const Case& c : cases) {
        BStreamFileToolkit tk;
        EXPECT_EQ(parse(tk, c.data, 1 << 16), c.status) << harness::hex(c.data);
    }
}

}  // namespace
