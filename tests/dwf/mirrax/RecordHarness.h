#pragma once
// Reusable checks for record handlers: every record is written through output chunks of
// every size from 1 byte up (the Pending/resume path) and must give the same bytes as one
// large chunk; the bytes are then read back through the dispatcher one byte at a time and
// in one chunk, into a FRESH handler of the same class (a clone, never the handler that
// was written), and the caller compares the handler's state. A round trip also writes the
// handler that read the record again and compares the bytes, so every field the record
// carries is compared with what was written: a reader that consumes a field's bytes but
// never stores the value fails there.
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
#include <typeinfo>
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

// A factory for handlers of class H, each filled by fill.
template <typename H, typename Fill>
HandlerFactory with(Fill fill) {
    return [fill]() -> std::unique_ptr<BBaseOpcodeHandler> {
        auto h = std::make_unique<H>();
        fill(*h);
        return h;
    };
}

// The same for classes that serve several opcodes, made for the given one.
template <typename H, typename Fill>
HandlerFactory with_opcode(unsigned char opcode, Fill fill) {
    return [opcode, fill]() -> std::unique_ptr<BBaseOpcodeHandler> {
        auto h = std::make_unique<H>(opcode);
        fill(*h);
        return h;
    };
}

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

// Writes handler through output chunks of chunk_size bytes, lending a fresh chunk
// whenever the handler answers Pending, until it answers something else.
inline Written write_handler(BBaseOpcodeHandler& handler, int chunk_size,
                             const Configure& configure = nullptr) {
    Written result;
    RecordingToolkit tk;
    if (configure) configure(tk);
    std::vector<char> chunk((size_t)chunk_size);
    auto collect = [&] {
        int used = tk.CurrentBufferLength();
        result.bytes.insert(result.bytes.end(), chunk.begin(), chunk.begin() + used);
    };
    tk.set_output_chunk(chunk.data(), chunk_size);
    // Each round either moves a byte or lends a fresh chunk, so this bounds a stuck handler.
    for (int round = 0; round < 4000000; ++round) {
        StreamStatus status = handler.Write(tk);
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

// Writes one new record from make through output chunks of chunk_size bytes.
inline Written write_record(const HandlerFactory& make, int chunk_size,
                            const Configure& configure = nullptr) {
    std::unique_ptr<BBaseOpcodeHandler> handler = make();
    return write_handler(*handler, chunk_size, configure);
}

// The stage machine's position of any handler, so that a handler that has just read a
// record can be restarted to write it again without Reset (which would forget the values).
struct StageAccess : BBaseOpcodeHandler {
    static int BBaseOpcodeHandler::*stage() { return &StageAccess::m_stage; }
    static int BBaseOpcodeHandler::*progress() { return &StageAccess::m_progress; }
};

inline void restart(BBaseOpcodeHandler& handler) {
    handler.*StageAccess::stage() = 0;
    handler.*StageAccess::progress() = 0;
}

// A new, empty handler of the same class and opcode as the one make gives: its clone, or,
// for a class without clone or whose clone serves another opcode, null (the toolkit's own
// table handler at that opcode is then used when it is of the same class, else the made
// handler after Reset).
inline std::unique_ptr<BBaseOpcodeHandler> fresh_like(const BBaseOpcodeHandler& model) {
    RecordingToolkit scratch;
    BBaseOpcodeHandler* copy = nullptr;
    if (model.clone(scratch, &copy) != StreamStatus::Ok || copy == nullptr) return nullptr;
    std::unique_ptr<BBaseOpcodeHandler> owned(copy);
    EXPECT_EQ(typeid(*copy), typeid(model)) << "clone gives another class";
    // A class serving several opcodes may clone to its first one (the view's camera does).
    if (copy->Opcode() != model.Opcode()) return nullptr;
    return owned;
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

// Reads data as one record through the dispatcher in input chunks of step bytes, into a
// fresh handler of the class make gives (see fresh_like). The record must end with status
// expected, exactly at its last byte unless expected is Error; then check sees the handler.
// With rewrite, the handler that read the record is restarted and writes it again (the
// toolkit set up by rewrite), and must give data back byte for byte. The file version is
// 1555 unless configure sets another.
inline void read_record(const Bytes& data, int step, const HandlerFactory& make, const Check& check,
                        const Configure& configure = nullptr,
                        StreamStatus expected = StreamStatus::Ok,
                        const Configure* rewrite = nullptr, bool into_made = false) {
    RecordingToolkit tk;
    // As if the version comment of a current stream had been read.
    tk.SetFileVersion(TK_File_Format_Version);
    if (configure) configure(tk);
    if (make) {
        std::unique_ptr<BBaseOpcodeHandler> model = make();
        int opcode = model->Opcode();
        std::unique_ptr<BBaseOpcodeHandler> reader = into_made ? std::move(model) : fresh_like(*model);
        BBaseOpcodeHandler* table = tk.GetOpcodeHandler(opcode);
        if (!reader && !(table != nullptr && typeid(*table) == typeid(*model))) {
            // A class with no clone and no table entry (a test's own record): its handler,
            // emptied by Reset, stands in for a fresh one.
            model->Reset();
            reader = std::move(model);
        }
        if (reader) tk.SetOpcodeHandler(opcode, reader.release());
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
    if (rewrite && expected == StreamStatus::Ok) {
        BBaseOpcodeHandler& reader = *tk.GetCurrentHandler();
        restart(reader);
        Written again = write_handler(reader, 1 << 20, *rewrite);
        EXPECT_EQ(again.status, StreamStatus::Ok) << "rewrite error: " << again.error;
        EXPECT_EQ(again.bytes, data) << "step " << step
                                     << ": the handler that read the record writes other bytes"
                                     << "\n  got      " << hex(again.bytes)
                                     << "\n  expected " << hex(data);
    }
    tk.SetCurrentHandler(tk.GetDefaultHandler());
}

// Reads data one byte at a time and then in one chunk (see read_record).
inline void check_read(const Bytes& data, const HandlerFactory& make, const Check& check,
                       const Configure& configure = nullptr,
                       StreamStatus expected = StreamStatus::Ok,
                       const Configure* rewrite = nullptr) {
    {
        SCOPED_TRACE("one byte at a time");
        read_record(data, 1, make, check, configure, expected, rewrite);
    }
    {
        SCOPED_TRACE("one chunk");
        read_record(data, (int)data.size() + 1, make, check, configure, expected, rewrite);
    }
}

// Reads data (one byte at a time, then in one chunk) into the very handler make gives,
// not a fresh one: only for checks of what a reader leaves as it was.
inline void check_read_into(const Bytes& data, const HandlerFactory& make, const Check& check,
                            const Configure& configure = nullptr) {
    {
        SCOPED_TRACE("one byte at a time, into the given handler");
        read_record(data, 1, make, check, configure, StreamStatus::Ok, nullptr, true);
    }
    {
        SCOPED_TRACE("one chunk, into the given handler");
        read_record(data, (int)data.size() + 1, make, check, configure, StreamStatus::Ok, nullptr, true);
    }
}

// Reads back bytes that make's handler wrote under configure_write: a fresh handler reads
// them (under configure_read), check sees it, and it must write the same bytes again.
inline void check_read_back(const Bytes& data, const HandlerFactory& make, const Check& check,
                            const Configure& configure_write = nullptr,
                            const Configure& configure_read = nullptr) {
    const Configure rewrite = configure_write ? configure_write : Configure([](BStreamFileToolkit&) {});
    check_read(data, make, check, configure_read, StreamStatus::Ok, &rewrite);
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

// Both directions: writes make's record (all chunk sizes agree), reads it back into a fresh
// handler, checks it, and has that handler write the record again: the same bytes must come
// out, so every field that travels was stored by the reader.
inline Bytes check_round_trip(const HandlerFactory& make, const Check& check,
                              const Configure& configure_write = nullptr,
                              const Configure& configure_read = nullptr) {
    Bytes data = check_write(make, configure_write);
    if (!data.empty()) check_read_back(data, make, check, configure_write, configure_read);
    return data;
}

}  // namespace harness
