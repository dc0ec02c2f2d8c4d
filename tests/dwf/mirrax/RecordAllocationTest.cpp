/*
 * Guards against readers reserving memory from counts that a record announces before its data
 * arrives. Under the address sanitizer, each short record, carrying a huge count but only a few
 * payload bytes, is fed to ParseChunk, and the runtime's allocated-byte total is compared before
 * and after. Without the sanitizer the test is skipped.
 */
#include <gtest/gtest.h>

#include "dwf/mirrax/GeometryTestSupport.h"

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// Heap statistics of the address sanitizer's runtime.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
// Defined only when the sanitizer's allocation counter is declared, and it gates the test below.
#define KESTRIN_HEAP_PROBE 1
#endif

using harness::Bytes;
using tkgeom::Build;

namespace {

// A tiny record that announces the largest count its reader accepts, with a little data
// behind it: the reader must wait for the rest without holding memory for all of it.
TEST(TkRecordAllocation, AnnouncedCountsDoNotReserveMemory) {
#ifndef KESTRIN_HEAP_PROBE
    GTEST_SKIP() << "needs the address sanitizer's heap statistics";
#else
    // 0x1000000 is 16,777,216 elements; even as floats that would be 64 MiB, far above the 1 MiB
    // of growth allowed. The NURBS surface reaches the same total as 4096 by 4096.
    const int most = 0x1000000;
    struct Case {
        const char* what;
        Bytes data;
    };
    const Case cases[] = {
        {"NURBS curve", Build().u8('N').u8(0x03).u8(3).i32(most).f32({1, 2, 3})},
        {"NURBS surface", Build().u8('A').u8(0x01).u8(1).u8(1).i32(4096).i32(4096).f32({1})},
        {"NURBS trim", Build().u8('A').u8(4).u8(0).u8(0).i32(0).i32(0).u8(1).u8(0).i32(most).f32({1})},
        {"area light", Build().u8('a').i32(most).f32({1, 2})},
        {"cutting plane", Build().u8('/').i32(most).f32({1})},
        {"clip region", Build().u8('O').u8(0).i32(most).f32({1})},
        {"text", Build().u8('T').f32({0, 0, 0}).u8(255).i32(most).text("abc")},
        {"text attributes", Build().u8('T').f32({0, 0, 0}).u8(0).u8(2).i32(most).u16(1).i32(most).text("x")},
        {"font data", Build().u8('f').u8(0).u8(0).u8(0).u8(0).i32(most).u8(1)},
        {"user data", Build().u8('[').i32(most).u8(1)},
        {"XML", Build().u8(0x18).i32(most).text("<a>")},
        {"URL", Build().u8(0x15).u8(255).i32(most).text("http")},
        {"external reference", Build().u8(0x12).u8(255).i32(most).text("a/b")},
        {"colour diffuse name", Build().u8(0x22).u8(0x01).u8(0x01).u8(0xFF).i32(most).text("tex")},
        {"texture name", Build().u8(0x74).u8(0xFF).i32(most).text("name")},
        {"texture image", Build().u8(0x74).u8(1).text("n").u8(0xFF).i32(most).text("image")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        harness::RecordingToolkit tk;
        // Reads at the current format version so each record is parsed with its newest layout.
        tk.SetFileVersion(TK_File_Format_Version);
        size_t before = __sanitizer_get_current_allocated_bytes();
        // Pending means the reader accepted the header and is waiting for more data rather than
        // failing; last_error explains any other result.
        EXPECT_EQ(tk.ParseChunk(reinterpret_cast<const char*>(c.data.data()), (int)c.data.size()),
                  StreamStatus::Pending)
            << tk.last_error();
        size_t after = __sanitizer_get_current_allocated_bytes();
        // The unsigned subtraction would wrap if the total dropped, so a drop counts as 0; growth
        // must stay under 1 MiB.
        EXPECT_LT(after > before ? after - before : 0, (size_t)1 << 20);
    }
#endif
}

}  // namespace
