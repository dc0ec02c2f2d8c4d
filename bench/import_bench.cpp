// A whole import of a generated assembly of 1,000 parts with about 1,000 triangles
// each (a million in all), against the floor: zlib at level 9 over the mesh's raw
// bytes (points and face lists, what the W3D stream carries uncompressed). Peak
// memory is reported beside the mesh's size. The load of the model's text file alone
// reports its peak memory against the file's size (goal: under 3 times).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "importer/ImportContext.h"
#include "importer/ImportState.h"
#include "platform/jtk/ModelLoader.h"

namespace {

// Each part becomes a child of the root assembly node and carries one strip.
constexpr int kParts = 1000;
// 501 columns by 2 rows give 1,002 corners, and a strip of n corners makes n - 2 triangles, 1,000
// a part.
constexpr int kColumns = 500;  // one strip of 2 x 501 corners: 1,000 triangles a part

// Writes the text model into a fresh temporary folder and, beside it, builds the mesh bytes that
// the zlib floor compresses.
struct Fixture {
    std::string folder, model, output;
    std::vector<unsigned char> meshBytes;

    Fixture() {
        char pattern[] = "/tmp/kestrin_import_bench_XXXXXX";
        folder = ::mkdtemp(pattern);
        model = folder + "/assembly.jt";
        output = folder + "/assembly.dwf";
        // The root assembly node is written first, listing every part as a child, then one node
        // per part with a single strip of corners followed by their normals.
        std::string text = "jtstandin 1\nnode root assembly \"Assembly\" {";
        for (int p = 0; p < kParts; ++p) text += " child p" + std::to_string(p);
        text += " }\n";
        std::vector<float> points;
        std::vector<int> faces;
        for (int p = 0; p < kParts; ++p) {
            text += "node p" + std::to_string(p) + " part \"Part " + std::to_string(p) +
                    "\" { shapes strips nb=1 { prim v";
            std::string normals;
            // Each part's face list begins with its corner count, 1,002. Altogether the points
            // take 12,024,000 bytes and the faces 4,012,000, about 15.3 MiB of mesh.
            faces.push_back(2 * (kColumns + 1));
            for (int c = 0; c <= kColumns; ++c) {
                for (int row = 0; row < 2; ++row) {
                    // x steps 0.01 per column, y is 0 or 0.5 for the two rows, and z puts each
                    // part 0.1 above the last, adding up to 0.006 within a part from c % 7.
                    const float x = c * 0.01f, y = row * 0.5f, z = p * 0.1f + 0.001f * (c % 7);
                    char corner[64];
                    // %g writes the shortest form of each number, and every corner is led by a
                    // space. The normals, all 0 0 1, are gathered apart and written after "n".
                    std::snprintf(corner, sizeof corner, " %g %g %g", x, y, z);
                    text += corner;
                    normals += " 0 0 1";
                    points.insert(points.end(), {x, y, z});
                    faces.push_back(static_cast<int>(faces.size()));
                }
            }
            text += " n" + normals + " } }\n";
        }
        text += "root root\n";
        // When the file cannot be opened, no model is written at all.
        if (std::FILE* file = std::fopen(model.c_str(), "wb")) {
            std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
        }
        // The mesh bytes are the points followed by the faces, in the machine's own layout.
        const auto* p = reinterpret_cast<const unsigned char*>(points.data());
        meshBytes.assign(p, p + points.size() * sizeof(float));
        const auto* f = reinterpret_cast<const unsigned char*>(faces.data());
        meshBytes.insert(meshBytes.end(), f, f + faces.size() * sizeof(int));
    }
    // Runs at program exit, since the fixture is a function-local static.
    ~Fixture() {
        std::remove(model.c_str());
        std::remove(output.c_str());
        ::rmdir(folder.c_str());
    }
};

// The fixture is built on the first call, before that benchmark's timed loop, and shared by all
// three benchmarks.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// On Linux ru_maxrss is in kilobytes. It is the peak of the whole process so far, fixture building
// included.
double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// RunImport's result is not checked. The peak reported covers everything the process has done, not
// the imports alone.
void BM_ImportMillionTriangles(benchmark::State& state) {
    Fixture& f = fixture();
    const std::u16string model(f.model.begin(), f.model.end());
    const std::u16string output(f.output.begin(), f.output.end());
    for (auto _ : state) {
        ImportState::BeginImport(nullptr);
        benchmark::DoNotOptimize(RunImport(model, output));
        ImportState::EndImport();
    }
    state.counters["peak_MB"] = peakMegabytes();
    state.counters["mesh_MB"] = f.meshBytes.size() / (1024.0 * 1024.0);
}

void BM_Zlib9OverTheMeshBytes(benchmark::State& state) {
    Fixture& f = fixture();
    // out is sized by compressBound. length is set again on every pass because compress2
    // overwrites it with the compressed size.
    std::vector<unsigned char> out(compressBound(f.meshBytes.size()));
    for (auto _ : state) {
        uLongf length = out.size();
        benchmark::DoNotOptimize(compress2(out.data(), &length, f.meshBytes.data(), f.meshBytes.size(), 9));
    }
    state.counters["mesh_MB"] = f.meshBytes.size() / (1024.0 * 1024.0);
}

// Resident kilobytes now.
long residentKilobytes() {
    // The second field of statm is resident pages, turned into kilobytes by page size / 1024,
    // which is 4 for 4096-byte pages. It is 0 when the file cannot be read.
    long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The toolkit's load of the text file (read as it is parsed), in a child process so
// that its peak is its own: what the peak grew by, in kilobytes.
long loadPeakKilobytes(const std::string& path) {
    // The pipe carries one long from child to parent. The result is -1 when pipe or fork fails,
    // the load throws, or the read comes up short. The child leaves by _exit, so the static
    // fixture it inherited is not destroyed, which would otherwise delete the model and folder the
    // parent still uses.
    int ends[2];
    if (::pipe(ends) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        const long before = residentKilobytes();
        long grown = -1;
        try {
            const jtk::ModelFile file = jtk::openModelFile(path);
            // The callback returns true for every value it is given.
            jtk::Model model = jtk::loadModel(file, [](int) { return true; });
            benchmark::DoNotOptimize(model.nodes.size());
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            // Peak resident kilobytes minus the resident count taken before the load.
            grown = usage.ru_maxrss - before;
        } catch (...) {
        }
        const ssize_t written = ::write(ends[1], &grown, sizeof grown);
        ::_exit(written == sizeof grown ? 0 : 1);
    }
    ::close(ends[1]);
    long grown = -1;
    if (child < 0 || ::read(ends[0], &grown, sizeof grown) != sizeof grown) grown = -1;
    ::close(ends[0]);
    // The parent reads the value first and then reaps the child.
    if (child > 0) ::waitpid(child, nullptr, 0);
    return grown;
}

void BM_LoadTextModel(benchmark::State& state) {
    Fixture& f = fixture();
    // If stat fails, the size stays 0 and peak_over_file is reported as 0. Only the last
    // iteration's peak is kept.
    struct stat info{};
    ::stat(f.model.c_str(), &info);
    long peak = 0;
    for (auto _ : state) peak = loadPeakKilobytes(f.model);
    const double fileMegabytes = info.st_size / (1024.0 * 1024.0);
    state.counters["file_MB"] = fileMegabytes;
    state.counters["load_peak_MB"] = peak / 1024.0;
    state.counters["peak_over_file"] = fileMegabytes > 0 ? (peak / 1024.0) / fileMegabytes : 0.0;
}

// The load runs once, and the zlib floor and the import run three times each.
BENCHMARK(BM_LoadTextModel)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Zlib9OverTheMeshBytes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportMillionTriangles)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
