#pragma once
// Helpers for the tests of the geometry, camera, image and texture records: a little-endian
// byte builder for spelled-out records, a single write that keeps the handler for
// inspection, and checks for cut and corrupt input.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "dwf/mirrax/RecordHarness.h"
#include "dwf/mirrax/StreamChunkParser.h"

namespace tkgeom {

using harness::Bytes;

// Builds expected record bytes field by field, little-endian.
struct Build {
    Bytes b;
    Build& u8(int v) {
        b.push_back((unsigned char)v);
        return *this;
    }
    Build& u16(int v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
    Build& i32(long long v) {
        for (int i = 0; i < 4; ++i) u8((int)((v >> (8 * i)) & 0xFF));
        return *this;
    }
    Build& f32(std::initializer_list<float> values) {
        for (float f : values) {
            unsigned int bits;
            std::memcpy(&bits, &f, 4);
            i32(bits);
        }
        return *this;
    }
    Build& f32(const float* values, int count) {
        for (int i = 0; i < count; ++i) f32({values[i]});
        return *this;
    }
    Build& text(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Build& raw(const Bytes& bytes) {
        b.insert(b.end(), bytes.begin(), bytes.end());
        return *this;
    }
    operator Bytes() const { return b; }
};

struct Once {
    StreamStatus status = StreamStatus::Error;
    Bytes bytes;
    std::string error;
};

// Writes handler once into one large chunk (configure adjusts the toolkit first); the
// handler stays with the caller, so its required version can be inspected.
inline Once write_once(BBaseOpcodeHandler& handler, const harness::Configure& configure = nullptr) {
    Once result;
    harness::RecordingToolkit tk;
    if (configure) configure(tk);
    std::vector<char> chunk(1 << 22);
    tk.set_output_chunk(chunk.data(), (int)chunk.size());
    result.status = handler.Write(tk);
    result.bytes.assign(chunk.begin(), chunk.begin() + tk.CurrentBufferLength());
    result.error = tk.last_error();
    return result;
}

// Parses data as a stream at file version 1555 (unless configure says otherwise) and
// returns the final status; error receives the last message passed to Error.
inline StreamStatus parse(const Bytes& data, std::string* error = nullptr,
                          const harness::Configure& configure = nullptr) {
    harness::RecordingToolkit tk;
    tk.SetFileVersion(TK_File_Format_Version);
    if (configure) configure(tk);
    StreamStatus status =
        ParseChunk(tk, reinterpret_cast<const char*>(data.data()), (int)data.size());
    if (error) *error = tk.last_error();
    return status;
}

// Every proper prefix of a record leaves the reader waiting for more (Pending); none may
// finish, fail or touch memory beyond the input.
inline void check_truncations(const Bytes& record) {
    for (size_t n = 1; n < record.size(); ++n) {
        Bytes prefix(record.begin(), record.begin() + (long)n);
        std::string error;
        ASSERT_EQ(parse(prefix, &error), StreamStatus::Pending)
            << "prefix of " << n << " bytes, error: " << error;
    }
}

// The record must fail to read with exactly message.
inline void expect_read_error(const Bytes& data, const std::string& message) {
    std::string error;
    EXPECT_EQ(parse(data, &error), StreamStatus::Error) << harness::hex(data);
    EXPECT_EQ(error, message) << harness::hex(data);
}

// Flips each byte of a valid record in turn (the opcode excepted) and parses the result:
// any status may come back, but nothing may crash, hang or touch memory it should not.
inline void check_flipped_bytes(const Bytes& record) {
    for (size_t at = 1; at < record.size(); ++at)
        for (int mask : {0xFF, 0x80, 0x01}) {
            Bytes corrupt = record;
            corrupt[at] ^= (unsigned char)mask;
            // The bytes after a corrupt record may read as other records, so the status
            // varies; the sanitizers judge this check.
            SCOPED_TRACE(testing::Message() << "byte " << at << " mask " << mask);
            (void)parse(corrupt);
        }
}

}  // namespace tkgeom
