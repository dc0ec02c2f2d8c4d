/*
 * Builds small triangle meshes for the level-of-detail tests and measures them. Meshes are
 * generated, read from OFF or OBJ text, or taken from an HSF face list, and each one ends up as a
 * Mesh. The checks work only from that form: edge counts come from maps keyed by vertex pairs. The
 * distance checks sample each triangle and search the other mesh's triangles, using per-triangle
 * bounding boxes to prune the search. No check tests indices against the point count, so a Mesh
 * must refer only to its own points.
 */
#pragma once
// Meshes for the level-of-detail tests: a generated sphere, a grid, a mesh file shipped by
// a Debian package, and the checks (edge manifoldness, sampled Hausdorff distance).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lodtest {

// Points hold three floats per vertex, so vertex v sits at points[3v..3v+2], and each triangle
// holds three such vertex indices.
struct Mesh {
    std::vector<float> points;
    std::vector<std::array<int, 3>> triangles;

    // Each triangle becomes the entry 3, a, b, c, so two triangles give a list of eight ints.
    std::vector<int> face_list() const {
        std::vector<int> list;
        for (const auto& t : triangles) list.insert(list.end(), {3, t[0], t[1], t[2]});
        return list;
    }
    // From an HSF list of triangles only.
    static Mesh from(const float* points, int point_count, const int* list, int length) {
        Mesh m;
        m.points.assign(points, points + 3 * point_count);
        // The scan takes four ints at a time while the entry starts with 3, and it stops at the
        // first other count or when fewer than four ints remain. With length 8 and list
        // {3,0,1,2,4,...}, it keeps one triangle and stops at index 4.
        for (int at = 0; at + 3 < length + 0 && list[at] == 3; at += 4)
            m.triangles.push_back({list[at + 1], list[at + 2], list[at + 3]});
        return m;
    }
};

// A unit icosphere: an icosahedron whose faces are split in four `levels` times.
inline Mesh icosphere(int levels) {
    // The golden ratio: the twelve points (±1, ±t, 0), with coordinates cyclically permuted, are
    // the corners of a regular icosahedron.
    const double t = (1.0 + std::sqrt(5.0)) / 2.0;
    std::vector<std::array<double, 3>> v = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                                            {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    std::vector<std::array<int, 3>> f = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                         {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                         {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                         {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    // Each corner has length sqrt(1 + t²), and dividing by it puts the corner on the unit sphere.
    for (auto& p : v) {
        double l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        for (double& c : p) c /= l;
    }
    for (int level = 0; level < levels; ++level) {
        // The midpoint cache is keyed by the sorted vertex pair. Both triangles that share an edge
        // therefore get the same new vertex, which keeps the mesh closed.
        std::map<std::pair<int, int>, int> middle;
        auto mid = [&](int a, int b) {
            auto key = std::make_pair(std::min(a, b), std::max(a, b));
            auto found = middle.find(key);
            if (found != middle.end()) return found->second;
            std::array<double, 3> m;
            for (int k = 0; k < 3; ++k) m[k] = (v[a][k] + v[b][k]) / 2;
            double l = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
            // The midpoint of a chord lies inside the sphere, so it is pushed back out to length
            // 1.
            for (double& c : m) c /= l;
            v.push_back(m);
            return middle[key] = static_cast<int>(v.size()) - 1;
        };
        std::vector<std::array<int, 3>> next;
        // Each triangle is replaced by three corner triangles and the middle one, all wound like
        // their parent. Counts go from 12 points and 20 faces to 42 and 80, then to 162 and 320.
        for (const auto& tri : f) {
            int a = mid(tri[0], tri[1]), b = mid(tri[1], tri[2]), c = mid(tri[2], tri[0]);
            next.push_back({tri[0], a, c});
            next.push_back({tri[1], b, a});
            next.push_back({tri[2], c, b});
            next.push_back({a, b, c});
        }
        f = next;
    }
    Mesh m;
    for (const auto& p : v)
        for (double c : p) m.points.push_back(static_cast<float>(c));
    m.triangles = f;
    return m;
}

// A flat n × n grid of squares (two triangles each) in the plane z = height.
inline Mesh grid(int n, float height) {
    Mesh m;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) m.points.insert(m.points.end(), {float(i), float(j), height});
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // Point (i, j) has index j(n+1)+i. With n = 2, the first square uses a = 0, b = 1, c =
            // 4 and d = 3. The grid has (n+1)² points and 2n² triangles.
            int a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
            m.triangles.push_back({a, b, c});
            m.triangles.push_back({a, c, d});
        }
    return m;
}

// Reads an OFF file of triangles (other polygons are fanned); false when it is not there.
inline bool read_off(const std::string& path, Mesh& m) {
    std::ifstream in(path);
    std::string magic;
    if (!(in >> magic) || magic != "OFF") return false;
    int nv = 0, nf = 0, ne = 0;
    if (!(in >> nv >> nf >> ne)) return false;
    m.points.resize(3 * static_cast<size_t>(nv));
    for (float& c : m.points)
        if (!(in >> c)) return false;
    for (int f = 0; f < nf; ++f) {
        int n = 0;
        // A face with fewer than three corners, or with an index outside the nv points read, makes
        // the whole read fail.
        if (!(in >> n) || n < 3) return false;
        std::vector<int> c(n);
        for (int& x : c)
            if (!(in >> x) || x < 0 || x >= nv) return false;
        // A polygon is fanned from its first corner into n-2 triangles, so the quad 0,1,2,3 gives
        // (0,1,2) and (0,2,3).
        for (int k = 2; k < n; ++k) m.triangles.push_back({c[0], c[k - 1], c[k]});
    }
    return true;
}

// The vertices and faces of a Wavefront OBJ file (corners "v", "v/t" or "v/t/n", counted
// from 1; faces fanned into triangles); other lines are skipped.
inline bool read_obj(const std::string& path, Mesh& m) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "v") {
            float x, y, z;
            if (!(words >> x >> y >> z)) return false;
            m.points.insert(m.points.end(), {x, y, z});
        } else if (kind == "f") {
            std::vector<int> c;
            std::string corner;
            while (words >> corner) {
                // atoi stops at the first '/', so "12/4/7" gives vertex 12, stored as index 11.
                // Negative, relative indices fail the check. The bound is the number of vertices
                // read so far, so a face must come after its vertices.
                const int v = std::atoi(corner.c_str()) - 1;
                if (v < 0 || v >= static_cast<int>(m.points.size() / 3)) return false;
                c.push_back(v);
            }
            if (c.size() < 3) return false;
            for (size_t k = 2; k < c.size(); ++k) m.triangles.push_back({c[0], c[k - 1], c[k]});
        }
    }
    // A file with vertices but no faces counts as a failure.
    return !m.triangles.empty();
}

// Edges used by more than two triangles, and edges used twice in the same direction.
inline int non_manifold_edges(const Mesh& m) {
    // In a closed, consistently wound mesh, every undirected edge is used exactly twice, once in
    // each direction. The uses map catches a third use. The directed map catches two neighbours
    // that run their shared edge the same way, for example after one triangle is flipped. One edge
    // can add to both counts.
    std::map<std::pair<int, int>, int> uses, directed;
    for (const auto& t : m.triangles)
        for (int k = 0; k < 3; ++k) {
            int a = t[k], b = t[(k + 1) % 3];
            ++uses[{std::min(a, b), std::max(a, b)}];
            ++directed[{a, b}];
        }
    int bad = 0;
    for (const auto& u : uses) bad += u.second > 2;
    for (const auto& d : directed) bad += d.second > 1;
    return bad;
}

// Counts edges used by exactly one triangle: 0 for the icosphere and 4n for grid(n, h).
inline int boundary_edges(const Mesh& m) {
    std::map<std::pair<int, int>, int> uses;
    for (const auto& t : m.triangles)
        for (int k = 0; k < 3; ++k) {
            int a = t[k], b = t[(k + 1) % 3];
            ++uses[{std::min(a, b), std::max(a, b)}];
        }
    int open = 0;
    for (const auto& u : uses) open += u.second == 1;
    return open;
}

using Vec = std::array<double, 3>;
inline Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// Reads vertex v as doubles, with no check on v.
inline Vec at(const Mesh& m, int v) { return {m.points[3 * v], m.points[3 * v + 1], m.points[3 * v + 2]}; }

// Distance from p to the triangle a, b, c (closest point by regions).
inline double point_triangle(const Vec& p, const Vec& a, const Vec& b, const Vec& c) {
    // The dot products decide which Voronoi region of the triangle holds p: a corner, an edge or
    // the interior. For p = (0,0,1) and a, b, c = (0,0,0), (1,0,0), (0,1,0), d1 = d2 = 0, so the
    // result is the distance to a, which is 1.
    Vec ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
    double d1 = dot(ab, ap), d2 = dot(ac, ap);
    auto dist = [&](const Vec& q) { Vec d = sub(p, q); return std::sqrt(dot(d, d)); };
    if (d1 <= 0 && d2 <= 0) return dist(a);
    Vec bp = sub(p, b);
    double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return dist(b);
    double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) {
        // The closest point on edge ab is at parameter d1/(d1-d3) from a. The region test keeps
        // this between 0 and 1.
        double v = d1 / (d1 - d3);
        return dist({a[0] + v * ab[0], a[1] + v * ab[1], a[2] + v * ab[2]});
    }
    Vec cp = sub(p, c);
    double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return dist(c);
    double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        double w = d2 / (d2 - d6);
        return dist({a[0] + w * ac[0], a[1] + w * ac[1], a[2] + w * ac[2]});
    }
    double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
        double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return dist({b[0] + w * (c[0] - b[0]), b[1] + w * (c[1] - b[1]), b[2] + w * (c[2] - b[2])});
    }
    // Inside the triangle, va, vb and vc act as unnormalised barycentric weights, and v and w are
    // the weights of b and c.
    double denom = 1 / (va + vb + vc);
    double v = vb * denom, w = vc * denom;
    return dist({a[0] + ab[0] * v + ac[0] * w, a[1] + ab[1] * v + ac[1] * w, a[2] + ab[2] * v + ac[2] * w});
}

// Points on each triangle: its corners, centroid and edge midpoints.
inline std::vector<Vec> samples(const Mesh& m) {
    // Each triangle gives four points: its first corner, its centroid, and the midpoints of ab and
    // bc. A 320-triangle sphere therefore gives 1280 samples, and corners shared by several
    // triangles repeat.
    std::vector<Vec> out;
    for (const auto& t : m.triangles) {
        Vec a = at(m, t[0]), b = at(m, t[1]), c = at(m, t[2]);
        out.push_back(a);
        out.push_back({(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, (a[2] + b[2] + c[2]) / 3});
        out.push_back({(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2});
        out.push_back({(b[0] + c[0]) / 2, (b[1] + c[1]) / 2, (b[2] + c[2]) / 2});
    }
    return out;
}

// The largest distance from a sample point to the mesh (triangles whose box lies farther
// than the best distance so far are passed over).
inline double one_sided(const std::vector<Vec>& points, const Mesh& to) {
    std::vector<std::array<double, 6>> boxes;
    for (const auto& t : to.triangles) {
        // The box is stored as minimum x, y, z followed by maximum x, y, z.
        std::array<double, 6> b = {INFINITY, INFINITY, INFINITY, -INFINITY, -INFINITY, -INFINITY};
        for (int v : t)
            for (int a = 0; a < 3; ++a) {
                b[a] = std::min(b[a], (double)to.points[3 * v + a]);
                b[3 + a] = std::max(b[3 + a], (double)to.points[3 * v + a]);
            }
        boxes.push_back(b);
    }
    double worst = 0;
    for (const Vec& p : points) {
        double best = INFINITY;
        for (size_t k = 0; k < to.triangles.size(); ++k) {
            double d2 = 0;
            for (int a = 0; a < 3; ++a) {
                // This is the per-axis distance from p to the box, which is zero when p lies
                // within the box's range on that axis.
                const double out = std::max({boxes[k][a] - p[a], 0.0, p[a] - boxes[k][3 + a]});
                d2 += out * out;
            }
            // A triangle is never closer to p than its box, so once the box distance reaches the
            // best distance the triangle cannot win. best starts at infinity, so the first
            // triangle is always measured. With no triangles to measure, the result is infinite,
            // and with no points it is 0.
            if (d2 >= best * best) continue;
            const auto& t = to.triangles[k];
            best = std::min(best, point_triangle(p, at(to, t[0]), at(to, t[1]), at(to, t[2])));
        }
        worst = std::max(worst, best);
    }
    return worst;
}

// The larger of the two one-sided distances, each the largest distance from a sample of
// one mesh to the other mesh.
inline double hausdorff(const Mesh& a, const Mesh& b) {
    // The result is symmetric in a and b. It is measured only at the sample points, so it can fall
    // below the exact Hausdorff distance.
    return std::max(one_sided(samples(a), b), one_sided(samples(b), a));
}

// Returns the length of the bounding-box diagonal, where i % 3 picks the axis of each coordinate.
// For grid(n, h) this is n·sqrt(2), because z does not vary. An empty mesh gives infinity.
inline double diagonal(const Mesh& m) {
    Vec lo = {INFINITY, INFINITY, INFINITY}, hi = {-INFINITY, -INFINITY, -INFINITY};
    for (size_t i = 0; i < m.points.size(); ++i) {
        lo[i % 3] = std::min(lo[i % 3], (double)m.points[i]);
        hi[i % 3] = std::max(hi[i % 3], (double)m.points[i]);
    }
    Vec d = sub(hi, lo);
    return std::sqrt(dot(d, d));
}

}  // namespace lodtest
