#pragma once
// Helpers of the attribute record tests, on top of the record harness.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>

#include "dwf/mirrax/RecordHarness.h"

namespace attrtest {

using harness::Bytes;

// Little-endian bytes of a float, as the stream carries it.
inline Bytes f32(float value) {
    unsigned char b[4];
    std::memcpy(b, &value, 4);
    return Bytes(b, b + 4);
}

inline Bytes u16(unsigned int value) { return Bytes{(unsigned char)value, (unsigned char)(value >> 8)}; }

inline Bytes u32(unsigned int value) {
    return Bytes{(unsigned char)value, (unsigned char)(value >> 8), (unsigned char)(value >> 16),
                 (unsigned char)(value >> 24)};
}

// Joins byte runs into one record.
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct ReadResult {
    StreamStatus status = StreamStatus::Error;
    std::string error;
};

// Feeds data to the dispatcher in one chunk, with make's handler installed at its opcode,
// and reports the status of that single read call.
inline ReadResult read_once(const Bytes& data, const harness::HandlerFactory& make,
                            int file_version = TK_File_Format_Version) {
    harness::RecordingToolkit tk;
    tk.SetFileVersion(file_version);
    std::unique_ptr<BBaseOpcodeHandler> reader = make();
    int opcode = reader->Opcode();
    tk.SetOpcodeHandler(opcode, reader.release());
    tk.GetByteBuffer().set_input(data.data(), (int)data.size());
    ReadResult result;
    result.status = tk.GetCurrentHandler()->Read(tk);
    result.error = tk.last_error();
    tk.SetCurrentHandler(tk.GetDefaultHandler());
    return result;
}

// Every proper prefix of a valid record leaves the reader waiting for more, never failing
// or reading past what it was given.
inline void expect_prefixes_pending(const Bytes& data, const harness::HandlerFactory& make,
                                    int file_version = TK_File_Format_Version) {
    for (size_t n = 1; n < data.size(); ++n) {
        Bytes prefix(data.begin(), data.begin() + (long)n);
        ReadResult r = read_once(prefix, make, file_version);
        EXPECT_EQ(r.status, StreamStatus::Pending) << "prefix of " << n << " bytes: " << r.error;
    }
}

// Writes one record into a large chunk with a fresh toolkit at the given target version;
// the handler stays with the caller so its state after writing can be checked.
inline harness::Written write_with(BBaseOpcodeHandler& handler, int target_version = TK_File_Format_Version) {
    harness::RecordingToolkit tk;
    tk.SetTargetVersion(target_version);
    std::vector<char> chunk(1 << 20);
    tk.set_output_chunk(chunk.data(), (int)chunk.size());
    harness::Written result;
    result.status = handler.Write(tk);
    result.bytes.assign(chunk.begin(), chunk.begin() + tk.CurrentBufferLength());
    result.error = tk.last_error();
    return result;
}

inline harness::Configure target(int version) {
    return [version](BStreamFileToolkit& tk) { tk.SetTargetVersion(version); };
}

inline harness::Configure file_version(int version) {
    return [version](BStreamFileToolkit& tk) { tk.SetFileVersion(version); };
}

// Clones the toolkit's handler at each opcode: every copy must be a fresh handler of the
// same class and opcode. Call through ASSERT_NO_FATAL_FAILURE so a failed clone stops the test.
inline void expect_clones_keep_opcode(BStreamFileToolkit& tk, std::initializer_list<int> opcodes) {
    for (int opcode : opcodes) {
        SCOPED_TRACE(opcode);
        BBaseOpcodeHandler* original = tk.GetOpcodeHandler(opcode);
        ASSERT_NE(original, nullptr);
        BBaseOpcodeHandler* copy = nullptr;
        ASSERT_EQ(original->clone(tk, &copy), StreamStatus::Ok);
        std::unique_ptr<BBaseOpcodeHandler> owned(copy);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->Opcode(), opcode);
        EXPECT_EQ(typeid(*copy), typeid(*original));
    }
}

}  // namespace attrtest
