// Quadric simplification of a bumpy sphere of about one million triangles to a tenth of
// them: input triangles per second, and the error of the result (the largest and the mean
// distance of the simplified surface's corners and face centres from the true surface).
// meshoptimizer's meshopt_simplify, when installed, simplifies the same mesh to the same
// count in the same run as the reference.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dwf/mirrax/lod/LodSimplifier.h"

#ifdef KESTRIN_HAVE_MESHOPTIMIZER
#include <meshoptimizer.h>
#endif

namespace {

// Radius of the true surface in a direction (polar angle theta, azimuth phi).
double radius(double theta, double phi) { return 1.0 + 0.04 * std::sin(6 * theta) * std::sin(7 * phi); }

struct Bumpy {
    std::vector<float> points;
    std::vector<unsigned int> triangles;  // three corners each
};

// A UV sphere of 500 rings by 1000 segments: 998,000 triangles.
const Bumpy& bumpy() {
    static const Bumpy mesh = [] {
        Bumpy m;
        const int rings = 500, segments = 1000;
        auto add = [&](double theta, double phi) {
            const double r = radius(theta, phi);
            m.points.insert(m.points.end(), {float(r * std::sin(theta) * std::cos(phi)),
                                             float(r * std::sin(theta) * std::sin(phi)), float(r * std::cos(theta))});
        };
        add(0, 0);  // north pole
        for (int i = 1; i < rings; ++i)
            for (int j = 0; j < segments; ++j) add(M_PI * i / rings, 2 * M_PI * j / segments);
        add(M_PI, 0);  // south pole
        const unsigned south = static_cast<unsigned>(m.points.size() / 3 - 1);
        auto at = [&](int ring, int j) { return 1u + unsigned((ring - 1) * segments + (j % segments)); };
        for (int j = 0; j < segments; ++j) m.triangles.insert(m.triangles.end(), {0u, at(1, j), at(1, j + 1)});
        for (int i = 1; i + 1 < rings; ++i)
            for (int j = 0; j < segments; ++j) {
                m.triangles.insert(m.triangles.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1)});
                m.triangles.insert(m.triangles.end(), {at(i, j), at(i + 1, j + 1), at(i, j + 1)});
            }
        for (int j = 0; j < segments; ++j)
            m.triangles.insert(m.triangles.end(), {at(rings - 1, j), south, at(rings - 1, j + 1)});
        return m;
    }();
    return mesh;
}

// Distance of a point from the true surface, along its direction from the centre.
double off_surface(double x, double y, double z) {
    const double r = std::sqrt(x * x + y * y + z * z);
    if (r == 0) return 1.0;
    return std::fabs(r - radius(std::acos(z / r), std::atan2(y, x)));
}

void report_error(benchmark::State& state, const float* points, const unsigned* triangles, size_t count) {
    double worst = 0, sum = 0;
    size_t samples = 0;
    for (size_t t = 0; t < count; ++t) {
        double centre[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            const float* p = points + 3 * static_cast<size_t>(triangles[3 * t + k]);
            const double e = off_surface(p[0], p[1], p[2]);
            worst = std::max(worst, e);
            sum += e;
            ++samples;
            for (int a = 0; a < 3; ++a) centre[a] += p[a] / 3.0;
        }
        const double e = off_surface(centre[0], centre[1], centre[2]);
        worst = std::max(worst, e);
        sum += e;
        ++samples;
    }
    state.counters["triangles_out"] = static_cast<double>(count);
    state.counters["max_error"] = worst;
    state.counters["mean_error"] = samples ? sum / static_cast<double>(samples) : 0;
}

void BM_QuadricSimplify(benchmark::State& state) {
    const Bumpy& m = bumpy();
    const size_t input = m.triangles.size() / 3;
    std::vector<float> points;
    std::vector<unsigned> result;
    for (auto _ : state) {
        LodModel* model = lod_model_create(static_cast<int>(m.points.size() / 3));
        for (size_t i = 0; i < m.points.size(); i += 3)
            lod_model_add_vertex(model, m.points[i], m.points[i + 1], m.points[i + 2]);
        for (size_t t = 0; t < m.triangles.size(); t += 3)
            lod_model_add_face(model, int(m.triangles[t]), int(m.triangles[t + 1]), int(m.triangles[t + 2]));
        LodSimplifier* s = lod_simplifier_prepare(model, lod_default_options());
        lod_simplifier_decimate(s, static_cast<int>(input / 10));
        state.PauseTiming();
        points.assign(model->vertices.begin(), model->vertices.end());
        result.clear();
        for (int f = 0; f < model->face_count(); ++f)
            if (model->face_live[f])
                for (int k = 0; k < 3; ++k) result.push_back(static_cast<unsigned>(model->faces[3 * f + k]));
        lod_simplifier_release(s);
        lod_model_destroy(model);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * input));
    report_error(state, points.data(), result.data(), result.size() / 3);
}
BENCHMARK(BM_QuadricSimplify)->Unit(benchmark::kMillisecond)->Iterations(1);

#ifdef KESTRIN_HAVE_MESHOPTIMIZER
void BM_MeshoptSimplify(benchmark::State& state) {
    const Bumpy& m = bumpy();
    const size_t input = m.triangles.size() / 3;
    std::vector<unsigned> result(m.triangles.size());
    size_t indices = 0;
    float relative_error = 0;
    for (auto _ : state) {
        indices = meshopt_simplify(result.data(), m.triangles.data(), m.triangles.size(), m.points.data(),
                                   m.points.size() / 3, 3 * sizeof(float), 3 * (input / 10), 1e9f, 0,
                                   &relative_error);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * input));
    report_error(state, m.points.data(), result.data(), indices / 3);
    state.counters["own_error_estimate"] =
        relative_error * meshopt_simplifyScale(m.points.data(), m.points.size() / 3, 3 * sizeof(float));
}
BENCHMARK(BM_MeshoptSimplify)->Unit(benchmark::kMillisecond)->Iterations(1);
#endif

}  // namespace
