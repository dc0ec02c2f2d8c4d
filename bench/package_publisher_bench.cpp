// Publishes a model of one million triangles in 1,000 parts into a DWF 6 package: the model's
// W3D stream, its content, presentations and the package written by the DWF 6 package
// publisher. The floor beside it is zlib level 9 alone on the uncompressed bytes of the same
// W3D stream. Peak memory (the process's resident high-water mark) is reported next to the
// size of the mesh itself.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dwf/mirrax/MatrixRecords.h"
#include "dwf/mirrax/Shell.h"
#include "dwf/package/ContentManager.h"
#include "dwf/publisher/impl/DWF6PackagePublisher.h"
#include "dwf/publisher/model/Model.h"
#include "dwf/publisher/model/Segment.h"
#include "ostrel/OutputStream.h"

namespace {

constexpr int k_parts = 1000;
constexpr int k_columns = 26;  // grid points per row
constexpr int k_rows = 21;     // rows of points: 25 x 20 cells, two triangles each
constexpr int k_triangles_per_part = (k_columns - 1) * (k_rows - 1) * 2;
constexpr long long k_triangles = static_cast<long long>(k_parts) * k_triangles_per_part;

struct Grid {
    std::vector<float> points;
    std::vector<int> faces;
    Grid() {
        for (int r = 0; r < k_rows; ++r)
            for (int c = 0; c < k_columns; ++c) {
                points.push_back(static_cast<float>(c));
                points.push_back(static_cast<float>(r));
                points.push_back(0.1f * static_cast<float>((c * 7 + r * 3) % 5));
            }
        for (int r = 0; r + 1 < k_rows; ++r)
            for (int c = 0; c + 1 < k_columns; ++c) {
                const int a = r * k_columns + c, b = a + 1, d = a + k_columns, e = d + 1;
                faces.insert(faces.end(), {3, a, b, e, 3, a, e, d});
            }
    }
};

const Grid& grid() {
    static const Grid g;
    return g;
}

// The bytes of the mesh as the caller holds them: points and face lists of every part.
double mesh_bytes() {
    return static_cast<double>(k_parts) *
           static_cast<double>(grid().points.size() * sizeof(float) + grid().faces.size() * sizeof(int));
}

// Writes the parts into an open model, each in its own named segment with a translation.
void write_parts(Parvane::DWFModel& model) {
    Parvane::DWFSegment root = model.openSegment();
    root.open(Ostrel::DWFString("Root"));
    for (int i = 0; i < k_parts; ++i) {
        Parvane::DWFSegment part = root.openSegment();
        part.open(Ostrel::DWFString(("Part " + std::to_string(i)).c_str()));
        float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, static_cast<float>(i % 40) * 30.0f,
                            static_cast<float>(i / 40) * 25.0f, 0, 1};
        TK_Matrix* pMatrix = part.getModellingMatrixHandler();
        pMatrix->SetMatrix(matrix);
        pMatrix->serialize(0);
        // Every part has its own heights, so the stream does not repeat one part 1,000 times.
        std::vector<float> points = grid().points;
        for (size_t k = 2; k < points.size(); k += 3) {
            points[k] = 0.01f * static_cast<float>((k * 2654435761u + static_cast<size_t>(i) * 40503u) % 997);
        }
        TK_Shell* pShell = part.getShellHandler();
        pShell->set_points(static_cast<int>(points.size() / 3), points.data());
        pShell->set_faces(static_cast<int>(grid().faces.size()), grid().faces.data());
        pShell->serialize(0);
        part.close();
    }
    root.close();
}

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

// The model's W3D stream with its compressed part inflated: what zlib alone would see.
const std::vector<unsigned char>& uncompressed_stream() {
    static const std::vector<unsigned char> bytes = [] {
        VectorStream stream;
        {
            Parvane::DWFContentManager manager;
            Parvane::DWFModel model(stream, Ostrel::DWFString("Bench"));
            model.open(manager.getContent(), 2, 0);
            write_parts(model);
            model.close();
        }
        // 37 bytes of opening records, then 'Z' and the zlib stream.
        std::vector<unsigned char> plain(stream.bytes.begin(), stream.bytes.begin() + 37);
        z_stream z = {};
        inflateInit(&z);
        z.next_in = stream.bytes.data() + 38;
        z.avail_in = static_cast<uInt>(stream.bytes.size() - 38);
        std::vector<unsigned char> out(1 << 20);
        int status = Z_OK;
        while (status == Z_OK) {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            status = inflate(&z, Z_NO_FLUSH);
            plain.insert(plain.end(), out.data(), out.data() + (out.size() - z.avail_out));
        }
        inflateEnd(&z);
        return plain;
    }();
    return bytes;
}

double peak_rss_bytes() {
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

std::string package_path() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp != nullptr ? tmp : "/tmp") + "/kestrin_bench_" + std::to_string(::getpid()) + ".dwf";
}

void BM_PublishModelPackage(benchmark::State& state) {
    grid();
    const std::string path = package_path();
    for (auto _ : state) {
        Parvane::DWFContentManager manager;
        Parvane::DWF6PackagePublisher publisher{Ostrel::DWFFile(Ostrel::DWFString(path.c_str()))};
        Parvane::DWFModel model(Ostrel::DWFString("Bench"));
        model.open(manager.getContent(), 2, 0, nullptr, true, false, true, 0, 0);
        write_parts(model);
        model.close();
        model.publish(publisher);
        publisher.publish();
    }
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        state.counters["package_bytes"] = static_cast<double>(std::ftell(f));
        std::fclose(f);
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * k_triangles);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(uncompressed_stream().size()));
    state.counters["mesh_bytes"] = mesh_bytes();
    state.counters["peak_rss_bytes"] = peak_rss_bytes();
}
BENCHMARK(BM_PublishModelPackage)->Unit(benchmark::kMillisecond);

// The floor: zlib level 9 on the stream's uncompressed bytes, nothing else.
void BM_ZlibLevel9Floor(benchmark::State& state) {
    const std::vector<unsigned char>& plain = uncompressed_stream();
    std::vector<unsigned char> out(compressBound(static_cast<uLong>(plain.size())));
    uLongf size = 0;
    for (auto _ : state) {
        size = static_cast<uLongf>(out.size());
        compress2(out.data(), &size, plain.data(), static_cast<uLong>(plain.size()), 9);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * k_triangles);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(plain.size()));
    state.counters["compressed_bytes"] = static_cast<double>(size);
    state.counters["mesh_bytes"] = mesh_bytes();
}
BENCHMARK(BM_ZlibLevel9Floor)->Unit(benchmark::kMillisecond);

}  // namespace
