// Writes a one-million-triangle shell (a height field of 1001 x 501 points with a normal
// per point, as the importer fills it) into a compressed W3D stream, next to zlib level 9
// alone on the bytes of the same shell written uncompressed in its plain form. Reports
// triangles/s and the bytes per triangle of each.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <vector>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/ControlRecords.h"
#include "dwf/mirrax/ShellRecords.h"
#include "dwf/mirrax/W3DStreamWriter.h"
#include "ostrel/OutputStream.h"

namespace {

constexpr int k_columns = 1001, k_rows = 501;
constexpr long long k_triangles = 2LL * (k_columns - 1) * (k_rows - 1);

class VectorStream : public Ostrel::DWFOutputStream {
public:
    size_t write(const void* data, size_t n) override {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), p, p + n);
        return n;
    }
    void flush() override {}
    std::vector<unsigned char> bytes;
};

struct Surface {
    std::vector<float> points, normals;
    std::vector<int> faces;
};

const Surface& surface() {
    static const Surface s = [] {
        Surface out;
        for (int r = 0; r < k_rows; ++r)
            for (int c = 0; c < k_columns; ++c) {
                const float x = 0.01f * c, y = 0.01f * r, z = 0.2f * std::sin(3 * x) * std::cos(2 * y);
                out.points.insert(out.points.end(), {x, y, z});
                const float nx = -0.6f * std::cos(3 * x) * std::cos(2 * y), ny = 0.4f * std::sin(3 * x) * std::sin(2 * y);
                const float l = std::sqrt(nx * nx + ny * ny + 1);
                out.normals.insert(out.normals.end(), {nx / l, ny / l, 1 / l});
            }
        for (int r = 0; r + 1 < k_rows; ++r)
            for (int c = 0; c + 1 < k_columns; ++c) {
                const int a = r * k_columns + c;
                out.faces.insert(out.faces.end(), {3, a, a + 1, a + k_columns + 1, 3, a, a + k_columns + 1, a + k_columns});
            }
        return out;
    }();
    return s;
}

// The shell in a stream of its own; compressed: the stream deflated and the shell tried
// with the edgebreaker codec (the import road's settings), else both off.
std::vector<unsigned char> write_shell(bool compressed) {
    const Surface& s = surface();
    VectorStream stream;
    BStreamFileToolkit tk;
    W3DStreamWriter writer(stream, tk);
    writer.open(0);
    tk.SetWriteFlags(compressed ? 0x9A06 : 0x9206);
    tk.SetNumNormalBits(24);
    TK_Compression start(TKE_Start_Compression), stop(TKE_Stop_Compression);
    if (compressed) writer.notify(&start, 0);
    TK_Shell shell;
    shell.init_subop_from_toolkit(tk, 0, true);
    shell.set_points(static_cast<int>(s.points.size() / 3), s.points.data());
    shell.set_faces(static_cast<int>(s.faces.size()), s.faces.data());
    shell.set_vertex_normals(s.normals.data());
    writer.notify(&shell, 0);
    if (compressed) writer.notify(&stop, 0);
    TK_Terminator end(TKE_Termination);
    writer.notify(&end, 0);
    writer.close();
    return stream.bytes;
}

const std::vector<unsigned char>& plain_bytes() {
    static const std::vector<unsigned char> bytes = write_shell(false);
    return bytes;
}

void BM_ShellIntoCompressedStream(benchmark::State& state) {
    surface();
    size_t size = 0;
    for (auto _ : state) benchmark::DoNotOptimize(size = write_shell(true).size());
    state.SetItemsProcessed(state.iterations() * k_triangles);
    state.counters["bytes_per_triangle"] = static_cast<double>(size) / k_triangles;
}
BENCHMARK(BM_ShellIntoCompressedStream)->Unit(benchmark::kMillisecond);

// The floor: zlib level 9 over the plain shell's bytes, which the stream would deflate.
void BM_Zlib9OnPlainShellBytes(benchmark::State& state) {
    const std::vector<unsigned char>& plain = plain_bytes();
    std::vector<unsigned char> out(compressBound(static_cast<uLong>(plain.size())));
    uLongf size = 0;
    for (auto _ : state) {
        size = static_cast<uLongf>(out.size());
        benchmark::DoNotOptimize(compress2(out.data(), &size, plain.data(), static_cast<uLong>(plain.size()), 9));
    }
    state.SetItemsProcessed(state.iterations() * k_triangles);
    state.counters["bytes_per_triangle"] = static_cast<double>(size) / k_triangles;
    state.counters["plain_bytes_per_triangle"] = static_cast<double>(plain.size()) / k_triangles;
}
BENCHMARK(BM_Zlib9OnPlainShellBytes)->Unit(benchmark::kMillisecond);

}  // namespace
