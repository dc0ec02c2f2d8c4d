#pragma once
// Reusable checks for record handlers: every record is written through output chunks of
// every size from 1 byte up (the Pending/resume path) and must give the same bytes as one
// large chunk; the bytes are then read back through the dispatcher one byte at a time and
// in one chunk, and the caller compares the handler's state.
//
// Typical use:
//   auto make = [] { auto h = std::make_unique<TK_Color_RGB>(); h->SetGeometry(1); ...; return h; };
//   auto bytes = harness::check_write(make);                 // all chunk sizes agree
//   EXPECT_EQ(bytes, harness::bytes({0x7E, 0x01, ...}));     // spelled-out vector
//   harness::check_read(bytes, make, [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
//       auto& c = static_cast<TK_Color_RGB&>(h); EXPECT_EQ(c.GetGeometry(), 1); });
//   harness::check_prefixes(bytes, make);                   // cut input asks for more
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "dwf/mirrax/BStreamFileToolkit.h"

namespace harness {

// A toolkit that remembers the messages passed to Error, so tests can name the failure.
class RecordingToolkit : public BStreamFileToolkit {
public:
    StreamStatus Error(const char* message = nullptr) override {
        errors.push_back(message ? message : "");
        return BStreamFileToolkit::Error(message);
    }
    std::string last_error() const { return errors.empty() ? std::string() : errors.back(); }
    std::vector<std::string> errors;
};

using Bytes = std::vector<unsigned char>;
// Makes a new handler (filled with the record's values for writing).
using HandlerFactory = std::function<std::unique_ptr<BBaseOpcodeHandler>()>;
// Adjusts a fresh toolkit (target or file version, write flags) before use.
using Configure = std::function<void(BStreamFileToolkit&)>;
// Compares the state of a handler that has just read a record.
using Check = std::function<void(BStreamFileToolkit&, BBaseOpcodeHandler&)>;

inline Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back((unsigned char)v);
    return out;
}

inline Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline std::string hex(const Bytes& data) {
    std::string out;
    char two[4];
    for (unsigned char b : data) {
        std::snprintf(two, sizeof two, "%02x ", b);
        out += two;
    }
    return out;
}

struct Written {
    StreamStatus status = StreamStatus::Error;
    Bytes bytes;
    std::string error;  // last message passed to Error
};

// Writes one record through output chunks of chunk_size bytes, lending a fresh chunk
// whenever the handler answers Pending, until it answers something else.
inline Written write_record(const HandlerFactory& make, int chunk_size,
                            const Configure& configure = nullptr) {
    Written result;
    RecordingToolkit tk;
    if (configure) configure(tk);
    std::unique_ptr<BBaseOpcodeHandler> handler = make();
    std::vector<char> chunk((size_t)chunk_size);
    auto collect = [&] {
        int used = tk.CurrentBufferLength();
        result.bytes.insert(result.bytes.end(), chunk.begin(), chunk.begin() + used);
    };
    tk.set_output_chunk(chunk.data(), chunk_size);
    // Each round either moves a byte or lends a fresh chunk, so this bounds a stuck handler.
    for (int round = 0; round < 4000000; ++round) {
        StreamStatus status = handler->Write(tk);
        if (status == StreamStatus::Pending) {
            collect();
            tk.set_output_chunk(chunk.data(), chunk_size);
            continue;
        }
        collect();
        // Bytes that did not fit wait in the side buffer; they go out in further chunks.
        while (status == StreamStatus::Ok && tk.GetByteBuffer().pending() > 0) {
            tk.set_output_chunk(chunk.data(), chunk_size);
            collect();
        }
        result.status = status;
        result.error = tk.last_error();
        return result;
    }
    result.error = "handler never finished writing";
    return result;
}

// Writes the record with every chunk size from 1 to one more than its length and checks
// each against one large chunk; returns the bytes of the large chunk.
inline Bytes check_write(const HandlerFactory& make, const Configure& configure = nullptr,
                         StreamStatus expected = StreamStatus::Ok) {
    Written reference = write_record(make, 1 << 20, configure);
    EXPECT_EQ(reference.status, expected) << "error: " << reference.error;
    if (reference.status != expected) return reference.bytes;
    int largest = (int)reference.bytes.size() + 1;
    for (int chunk = 1; chunk <= largest; ++chunk) {
        Written written = write_record(make, chunk, configure);
        EXPECT_EQ(written.status, expected) << "chunk size " << chunk << ", error: " << written.error;
        EXPECT_EQ(written.bytes, reference.bytes)
            << "chunk size " << chunk << "\n  got      " << hex(written.bytes)
            << "\n  expected " << hex(reference.bytes);
        if (written.bytes != reference.bytes || written.status != expected) break;
    }
    return reference.bytes;
}

// Reads data as one record through the dispatcher in input chunks of step bytes. The
// handler from make (when given) is installed at its opcode first. The record must end
// with status expected, exactly at its last byte unless expected is Error; then check sees
// the handler. The file version is 1555 unless configure sets another.
inline void read_record(const Bytes& data, int step, const HandlerFactory& make, const Check& check,
                        const Configure& configure = nullptr,
                        StreamStatus expected = StreamStatus::Ok) {
    RecordingToolkit tk;
    // As if the version comment of a current stream had been read.
    tk.SetFileVersion(TK_File_Format_Version);
    if (configure) configure(tk);
    if (make) {
        std::unique_ptr<BBaseOpcodeHandler> reader = make();
        int opcode = reader->Opcode();
        tk.SetOpcodeHandler(opcode, reader.release());
    }
    StreamByteBuffer& buffer = tk.GetByteBuffer();
    StreamStatus status = StreamStatus::Pending;
    size_t position = 0;
    while (position < data.size()) {
        size_t n = data.size() - position < (size_t)step ? data.size() - position : (size_t)step;
        buffer.set_input(data.data() + position, (int)n);
        position += n;
        status = tk.GetCurrentHandler()->Read(tk);
        if (status != StreamStatus::Pending) break;
        ASSERT_EQ(buffer.save_input(), StreamStatus::Ok);
    }
    ASSERT_EQ(status, expected) << "step " << step << ", read " << position << " of "
                                << data.size() << " bytes, error: " << tk.last_error();
    // A refused record stops where it found the fault; any other ends on its last byte.
    if (expected != StreamStatus::Error) {
        EXPECT_EQ(position, data.size()) << "step " << step << ": the record ended early";
        EXPECT_EQ(buffer.room() + buffer.pending(), 0)
            << "step " << step << ": the record left bytes unread";
    }
    if (check) check(tk, *tk.GetCurrentHandler());
    tk.SetCurrentHandler(tk.GetDefaultHandler());
}

// Reads data one byte at a time and then in one chunk (see read_record).
inline void check_read(const Bytes& data, const HandlerFactory& make, const Check& check,
                       const Configure& configure = nullptr,
                       StreamStatus expected = StreamStatus::Ok) {
    {
        SCOPED_TRACE("one byte at a time");
        read_record(data, 1, make, check, configure, expected);
    }
    {
        SCOPED_TRACE("one chunk");
        read_record(data, (int)data.size() + 1, make, check, configure, expected);
    }
}

// Every proper prefix of a record is incomplete input: the reader must ask for more
// (Pending) and neither finish nor fail; the sanitizer build sees that nothing leaks.
inline void check_prefixes(const Bytes& data, const HandlerFactory& make,
                           const Configure& configure = nullptr) {
    for (size_t length = 0; length < data.size(); ++length) {
        RecordingToolkit tk;
        tk.SetFileVersion(TK_File_Format_Version);
        if (configure) configure(tk);
        if (make) {
            std::unique_ptr<BBaseOpcodeHandler> reader = make();
            int opcode = reader->Opcode();
            tk.SetOpcodeHandler(opcode, reader.release());
        }
        tk.GetByteBuffer().set_input(data.data(), (int)length);
        EXPECT_EQ(tk.GetCurrentHandler()->Read(tk), StreamStatus::Pending)
            << "prefix of " << length << " bytes, error: " << tk.last_error();
    }
}

// Both directions: writes make's record (all chunk sizes agree), reads it back and checks.
inline Bytes check_round_trip(const HandlerFactory& make, const Check& check,
                              const Configure& configure_write = nullptr,
                              const Configure& configure_read = nullptr) {
    Bytes data = check_write(make, configure_write);
    if (!data.empty()) check_read(data, make, check, configure_read);
    return data;
}

}  // namespace harness
