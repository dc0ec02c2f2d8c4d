#pragma once
// Helpers of the text-form tests, on top of the record harness: the same record is written
// in binary and as text, the text is read back into a fresh handler (every chunk size, one
// byte at a time), and that handler written in binary must give the binary bytes again.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dwf/mirrax/RecordHarness.h"

namespace hsxtest {

using harness::Bytes;
using harness::Configure;
using harness::HandlerFactory;

inline std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Adds text mode to a configuration.
inline Configure text(const Configure& configure = nullptr) {
    return [configure](BStreamFileToolkit& tk) {
        if (configure) configure(tk);
        tk.SetHSXMode(true);
    };
}

// A handler that has completed a record restarts its stage machine without losing its
// values: the only way to write what a reader has just read.
struct StageAccess : BBaseOpcodeHandler {
    static void restart(BBaseOpcodeHandler& h) {
        h.*(&StageAccess::m_stage) = 0;
        h.*(&StageAccess::m_progress) = 0;
    }
};

// Writes an existing handler in one large chunk of a fresh toolkit.
inline harness::Written write_handler(BBaseOpcodeHandler& h, const Configure& configure) {
    harness::Written result;
    harness::RecordingToolkit tk;
    if (configure) configure(tk);
    std::vector<char> chunk(1 << 20);
    tk.set_output_chunk(chunk.data(), (int)chunk.size());
    result.status = h.Write(tk);
    result.bytes.assign(chunk.begin(), chunk.begin() + tk.CurrentBufferLength());
    result.error = tk.last_error();
    return result;
}

// An empty handler of the same class and opcode as make's.
inline HandlerFactory fresh(const HandlerFactory& make) {
    return [make]() -> std::unique_ptr<BBaseOpcodeHandler> {
        std::unique_ptr<BBaseOpcodeHandler> model = make();
        harness::RecordingToolkit tk;
        BBaseOpcodeHandler* copy = nullptr;
        model->clone(tk, &copy);
        EXPECT_NE(copy, nullptr) << "no clone: pass an empty-handler factory";
        if (!copy) return make();
        return std::unique_ptr<BBaseOpcodeHandler>(copy);
    };
}

// Writes make's record through output chunks of 1 to 16 bytes (the resume paths) and checks
// each against one large chunk; returns the large chunk's bytes.
inline Bytes check_write(const HandlerFactory& make, const Configure& configure) {
    harness::Written reference = harness::write_record(make, 1 << 20, configure);
    EXPECT_EQ(reference.status, StreamStatus::Ok) << "error: " << reference.error;
    for (int chunk = 1; chunk <= 16; ++chunk) {
        harness::Written written = harness::write_record(make, chunk, configure);
        EXPECT_EQ(written.status, reference.status) << "chunk size " << chunk << ": " << written.error;
        EXPECT_EQ(str(written.bytes), str(reference.bytes)) << "chunk size " << chunk;
        if (written.bytes != reference.bytes) break;
    }
    return reference.bytes;
}

// Text of make's record (every small output chunk size agrees).
inline std::string write_text(const HandlerFactory& make, const Configure& configure = nullptr) {
    return str(check_write(make, text(configure)));
}

// Every proper prefix of a record (a spread of them for long ones) is incomplete input: the
// reader asks for more. One toolkit serves all prefixes, restarted between them.
inline void check_prefixes(const Bytes& data, const HandlerFactory& make, const Configure& configure) {
    harness::RecordingToolkit tk;
    // Long records are cut at a spread of points rather than at every byte.
    const size_t stride = data.size() > 768 ? data.size() / 512 : 1;
    for (size_t length = 0; length < data.size(); length += (length < 256 ? 1 : stride)) {
        tk.Restart();
        tk.SetFileVersion(TK_File_Format_Version);
        if (configure) configure(tk);
        std::unique_ptr<BBaseOpcodeHandler> reader = make();
        int opcode = reader->Opcode();
        tk.SetOpcodeHandler(opcode, reader.release());
        tk.GetByteBuffer().set_input(data.data(), (int)length);
        EXPECT_EQ(tk.GetCurrentHandler()->Read(tk), StreamStatus::Pending)
            << "prefix of " << length << " bytes, error: " << tk.last_error();
    }
}

// Binary -> text -> binary: the text read back into a fresh handler (one byte at a time and
// in one chunk) writes the same binary bytes as make's handler; every prefix of the text asks
// for more. Returns the text.
inline std::string check_binary_round_trip(const HandlerFactory& make,
                                           const Configure& configure = nullptr,
                                           const harness::Check& extra = nullptr,
                                           const HandlerFactory& empty = nullptr) {
    const HandlerFactory reader = empty ? empty : fresh(make);
    harness::Written binary = harness::write_record(make, 1 << 20, configure);
    EXPECT_EQ(binary.status, StreamStatus::Ok) << binary.error;
    Bytes data = check_write(make, text(configure));
    harness::check_read(
        data, reader,
        [&](BStreamFileToolkit& tk, BBaseOpcodeHandler& h) {
            if (extra) extra(tk, h);
            StageAccess::restart(h);
            harness::Written again = write_handler(h, configure);
            EXPECT_EQ(again.status, StreamStatus::Ok) << again.error;
            EXPECT_EQ(again.bytes, binary.bytes) << "text:\n" << str(data) << "\n  got      "
                                                 << harness::hex(again.bytes) << "\n  expected "
                                                 << harness::hex(binary.bytes);
        },
        text(configure));
    check_prefixes(data, reader, text(configure));
    return str(data);
}

// Reads text as one record into make's (empty) handler in one chunk; the status and the
// last message.
struct ReadResult {
    StreamStatus status = StreamStatus::Error;
    std::string error;
};

inline ReadResult read_text(const std::string& data, const HandlerFactory& make,
                            const Configure& configure = nullptr) {
    harness::RecordingToolkit tk;
    tk.SetFileVersion(TK_File_Format_Version);
    text(configure)(tk);
    std::unique_ptr<BBaseOpcodeHandler> reader = make();
    int opcode = reader->Opcode();
    tk.SetOpcodeHandler(opcode, reader.release());
    tk.GetByteBuffer().set_input(reinterpret_cast<const unsigned char*>(data.data()), (int)data.size());
    ReadResult result;
    result.status = tk.GetCurrentHandler()->Read(tk);
    result.error = tk.last_error();
    tk.SetCurrentHandler(tk.GetDefaultHandler());
    return result;
}

// Switches every locale category to a decimal-comma locale for its lifetime. ok() is false
// when no such locale can be had (the test then skips).
class CommaLocale {
public:
    CommaLocale() {
        const char* old = std::setlocale(LC_ALL, nullptr);
        m_saved = old ? old : "C";
        m_ok = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        if (!m_ok) {
            // Build the locale privately when the system has none.
            std::string dir = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                              "/kestrin-locale";
            std::string command = "mkdir -p " + dir + " && localedef -i de_DE -f UTF-8 " + dir +
                                  "/de_DE.UTF-8 >/dev/null 2>&1";
            if (std::system(command.c_str()) == 0) {
                setenv("LOCPATH", dir.c_str(), 1);
                m_ok = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
            }
        }
        if (m_ok) {
            char text[16];
            std::snprintf(text, sizeof text, "%.1f", 2.5);
            m_ok = std::string(text) == "2,5";
        }
    }
    ~CommaLocale() { std::setlocale(LC_ALL, m_saved.c_str()); }
    bool ok() const { return m_ok; }

private:
    std::string m_saved;
    bool m_ok = false;
};

}  // namespace hsxtest
