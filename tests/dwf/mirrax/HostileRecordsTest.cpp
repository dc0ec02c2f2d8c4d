// Tiny records that announce huge counts: each must leave the reader waiting for data it
// never gets, or fail, while what it allocates stays in proportion to the bytes it was
// given. Each row runs in a child process, whose peak resident memory getrusage reports.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dwf/mirrax/GeometryTestSupport.h"

using harness::Bytes;
using tkgeom::Build;

namespace {

struct Outcome {
    long growth_kb = -1;  // peak resident memory added while parsing
    int status = -1;
};

// Parses data in a child process and reports its status and how far its peak resident
// memory rose meanwhile.
Outcome parse_in_child(const Bytes& data) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return Outcome();
    pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        long report[2];
        {
            harness::RecordingToolkit tk;
            tk.SetFileVersion(TK_File_Format_Version);
            report[1] = (long)ParseChunk(tk, reinterpret_cast<const char*>(data.data()), (int)data.size());
            getrusage(RUSAGE_SELF, &after);
        }
        report[0] = after.ru_maxrss - before.ru_maxrss;
        ssize_t written = write(pipe_ends[1], report, sizeof report);
        _exit(written == (ssize_t)sizeof report ? 0 : 1);
    }
    close(pipe_ends[1]);
    Outcome outcome;
    long report[2];
    if (read(pipe_ends[0], report, sizeof report) == (ssize_t)sizeof report) {
        outcome.growth_kb = report[0];
        outcome.status = (int)report[1];
    }
    close(pipe_ends[0]);
    int child_status = 0;
    waitpid(child, &child_status, 0);
    return outcome;
}

const int kHuge = 0x1000000;  // the largest count a reader accepts

Bytes padded(Build b, size_t size) {
    Bytes out = b;
    out.resize(size, 0x11);
    return out;
}

}  // namespace

TEST(TkHostileRecords, HugeCountsCostMemoryOnlyAsTheirBytesArrive) {
    struct Row {
        const char* what;
        Bytes data;
    };
    const Row rows[] = {
        {"polycylinder points", padded(Build().u8(TKE_PolyCylinder).i32(kHuge), 36)},
        {"polycylinder radii", padded(Build().u8(TKE_PolyCylinder).i32(1).f32({0, 0, 0}).i32(kHuge), 36)},
        {"user index pairs", padded(Build().u8(TKE_User_Index).i32(kHuge), 36)},
        {"JPEG image data",
         padded(Build().u8(TKE_Image).f32({0, 0, 0}).u8(2).i32(4096).i32(4096).u8(2).i32(100000000), 242)},
        {"raw RGBA image pixels", padded(Build().u8(TKE_Image).f32({0, 0, 0}).u8(3).i32(4096).i32(4096).u8(0), 242)},
        {"polyline points", padded(Build().u8(TKE_Polyline).i32(-kHuge), 36)},
        {"polygon points", padded(Build().u8(TKE_Polygon).i32(kHuge), 36)},
        {"conditions text", padded(Build().u8(TKE_Conditional).u8(0xFF).i32(kHuge), 36)},
        {"user options text", padded(Build().u8(TKE_User_Options).u16(0xFFFF).i32(kHuge), 36)},
        {"unicode options text", padded(Build().u8(TKE_Unicode_Options).u16(0xFFFF).i32(kHuge / 2), 36)},
        {"user data", padded(Build().u8(TKE_Start_User_Data).i32(kHuge), 36)},
        {"XML", padded(Build().u8(TKE_XML).i32(kHuge), 36)},
        {"colour diffuse name", padded(Build().u8(TKE_Color).u8(0x01).u8(0x01).u8(0xFF).i32(kHuge), 36)},
        {"colour map text", padded(Build().u8(TKE_Color_Map).u8(1).i32(0x10000), 36)},
        {"texture name", padded(Build().u8(TKE_Texture).u8(0xFF).i32(kHuge), 36)},
        {"texture image", padded(Build().u8(TKE_Texture).u8(1).u8('a').u8(0xFF).i32(kHuge), 36)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Outcome outcome = parse_in_child(row.data);
        ASSERT_GE(outcome.growth_kb, 0) << "the child did not report";
        // Waiting for the rest (Pending) or refusing the record (Error) are both clean ends.
        EXPECT_TRUE(outcome.status == (int)StreamStatus::Pending || outcome.status == (int)StreamStatus::Error)
            << "status " << outcome.status;
        EXPECT_LT(outcome.growth_kb, 16 * 1024) << "kB of resident memory for " << row.data.size() << " bytes";
    }
}
