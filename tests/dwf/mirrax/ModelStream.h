#pragma once
// A model-like W3D stream for the writer and parser tests: the model's opening, a
// compressed or plain body of segments with tags, images, styles and a long comment, and
// the Termination, written through the W3D stream writer or through one large chunk.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/BookkeepingRecords.h"
#include "dwf/mirrax/ControlRecords.h"
#include "dwf/mirrax/RecordHarness.h"
#include "dwf/mirrax/SegmentRecords.h"
#include "dwf/mirrax/StreamChunkParser.h"
#include "dwf/mirrax/W3DImage.h"
#include "dwf/mirrax/W3DStreamWriter.h"
#include "ostrel/Exception.h"
#include "ostrel/OutputStream.h"
#include "support/TestSupport.h"

namespace modelstream {

using harness::Bytes;
using harness::bytes;

// Output stream into memory; optionally takes at most `limit` bytes in all, or throws once
// it has taken `throw_after` bytes.
class MemoryStream : public Ostrel::DWFOutputStream {
public:
    size_t write(const void* data, size_t n) override {
        if (throw_after >= 0 && (long)bytes.size() + (long)n > throw_after)
            OSTREL_THROW(Ostrel::DWFIOException, u"disk full", "MemoryStream::write");
        size_t room = limit - bytes.size();
        size_t taken = n < room ? n : room;
        const unsigned char* p = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), p, p + taken);
        return taken;
    }
    void flush() override { ++flushes; }

    Bytes bytes;
    size_t limit = (size_t)-1;
    long throw_after = -1;
    int flushes = 0;
};

// Text nothing compresses well: a long comment spans several output chunks.
inline std::string noise(size_t n) {
    std::string text;
    unsigned int state = 12345;
    const char digits[] = "0123456789abcdef";
    while (text.size() < n) {
        state = state * 1103515245u + 12345u;
        text += digits[(state >> 16) & 0xF];
    }
    return text;
}

inline const char* const k_style = "?Style Library/_dwfw3d_PublishedEdges";

// Writes a model-like stream through put (handler, tag); returns the records expected from
// a reader, one line per executed record ("(name" for segments, the opcode otherwise).
inline std::vector<std::string> write_model(const std::function<void(BBaseOpcodeHandler&, int)>& put,
                                     bool compress, int segments, size_t noise_length) {
    std::vector<std::string> seen;
    auto note = [&](const std::string& line) { seen.push_back(line); };
    TK_Header header;
    put(header, 0);
    note(";");
    note("I");
    TK_Comment stamp("W3D V01.00");
    put(stamp, 0);
    note(";");
    TK_File_Info info;
    put(info, 0);
    note("I");
    TK_Compression start(TKE_Start_Compression), stop(TKE_Stop_Compression);
    if (compress) {
        put(start, 0);
        note("Z");
    }
    TK_Open_Segment open;
    TK_Close_Segment close;
    open.SetName(k_style);
    put(open, 0);
    note(std::string("(") + k_style);
    put(close, 0);
    note(")");
    open.SetName("root");
    put(open, 0);
    note("(root");
    for (int i = 0; i < segments; ++i) {
        std::string name = std::to_string(1000 + i);
        open.SetName(name.c_str());
        put(open, 100 + i);
        note("(" + name);
        note("q");
        W3D_Image image;
        image.SetName(("texture" + std::to_string(i) + ".png").c_str());
        image.SetSize(64, 32);
        image.SetBitsPerPixel(24);
        put(image, 0);
        note("0xE0");
        TK_Referenced_Segment style(TKE_Style_Segment);
        style.SetName(k_style);
        put(style, 0);
        note("{");
        put(close, 0);
        note(")");
    }
    if (noise_length) {
        TK_Comment big(noise(noise_length).c_str());
        put(big, 0);
        note(";");
    }
    put(close, 0);
    note(")");
    if (compress) {
        put(stop, 0);
        note("z");
    }
    TK_Terminator end(TKE_Termination);
    put(end, 0);
    return seen;
}

inline Bytes through_writer(bool compress, int segments, size_t noise_length,
                     std::vector<std::string>* expected = nullptr) {
    MemoryStream stream;
    BStreamFileToolkit tk;
    W3DStreamWriter writer(stream, tk);
    writer.open(0);
    tk.SetWriteFlags(0x9A06);
    auto seen = write_model([&](BBaseOpcodeHandler& h, int tag) { writer.notify(&h, tag); },
                            compress, segments, noise_length);
    if (expected) *expected = seen;
    EXPECT_EQ(writer.close(), 1000u);
    EXPECT_GE(stream.flushes, 1);
    return stream.bytes;
}

// The same records written straight through the toolkit into one chunk that holds them all.
inline Bytes through_one_chunk(bool compress, int segments, size_t noise_length) {
    BStreamFileToolkit tk;
    std::vector<char> chunk(1 << 22);
    tk.set_output_chunk(chunk.data(), (int)chunk.size());
    tk.SetWriteFlags(0x9A06);
    write_model(
        [&](BBaseOpcodeHandler& h, int tag) {
            EXPECT_EQ(h.Write(tk), StreamStatus::Ok);
            if (tag) {
                tk.SetLastKey(tag);
                EXPECT_EQ(tk.tag_pending_keys(-1), StreamStatus::Ok);
            }
            h.Reset();
        },
        compress, segments, noise_length);
    return Bytes(chunk.begin(), chunk.begin() + tk.CurrentBufferLength());
}

// The model's opening: header (20 bytes), the "W3D V01.00" comment and a File_Info of 0.
inline const Bytes k_prefix = [] {
    Bytes b = bytes({0x3B, 0x3B, 0x20, 0x48, 0x53, 0x46, 0x20, 0x56, 0x31, 0x35, 0x2E, 0x35, 0x35,
                     0x20, 0x0A, 0x49, 0x06, 0x9A, 0x00, 0x00});
    Bytes comment = bytes(";W3D V01.00\n");
    b.insert(b.end(), comment.begin(), comment.end());
    b.insert(b.end(), {0x49, 0, 0, 0, 0});
    return b;
}();

}  // namespace modelstream
