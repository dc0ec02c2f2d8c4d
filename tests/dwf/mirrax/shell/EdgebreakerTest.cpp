#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dwf/mirrax/shell/Edgebreaker.h"

namespace {

struct Mesh {
    std::vector<float> points;
    std::vector<float> normals;
    std::vector<int> faces;  // polygons (or strips in strip mode)
    int point_count() const { return static_cast<int>(points.size() / 3); }
    int add(float x, float y, float z) {
        points.insert(points.end(), {x, y, z});
        return point_count() - 1;
    }
    void face(std::initializer_list<int> corners) {
        faces.push_back(static_cast<int>(corners.size()));
        faces.insert(faces.end(), corners);
    }
    void append(const Mesh& other) {
        const int base = point_count();
        points.insert(points.end(), other.points.begin(), other.points.end());
        normals.insert(normals.end(), other.normals.begin(), other.normals.end());
        for (size_t pos = 0; pos < other.faces.size();) {
            const int n = other.faces[pos];
            faces.push_back(n);
            for (int k = 1; k <= n; ++k)
                faces.push_back(other.faces[pos + k] + base);
            pos += 1 + n;
        }
    }
    void unit_normals_from_points(float cx = 0, float cy = 0, float cz = 0) {
        normals.clear();
        for (int i = 0; i < point_count(); ++i) {
            float d[3] = {points[3 * i] - cx, points[3 * i + 1] - cy, points[3 * i + 2] - cz};
            const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            for (float& v : d)
                normals.push_back(len > 0 ? v / len : 0.0f);
        }
    }
};

// Closed sphere: an icosahedron subdivided `levels` times.
Mesh sphere(int levels, float radius = 1.0f, float cx = 0) {
    Mesh m;
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    const float v[12][3] = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                            {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    std::vector<std::array<float, 3>> pts;
    for (auto& p : v) {
        const float l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        pts.push_back({p[0] / l, p[1] / l, p[2] / l});
    }
    std::vector<std::array<int, 3>> tris = {
        {0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
        {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
        {3, 8, 9},  {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
    for (int l = 0; l < levels; ++l) {
        std::map<std::pair<int, int>, int> mid;
        auto midpoint = [&](int a, int b) {
            auto key = std::minmax(a, b);
            auto it = mid.find(key);
            if (it != mid.end())
                return it->second;
            std::array<float, 3> p;
            for (int k = 0; k < 3; ++k)
                p[k] = (pts[a][k] + pts[b][k]) / 2;
            const float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            for (float& c : p)
                c /= len;
            pts.push_back(p);
            return mid[key] = static_cast<int>(pts.size()) - 1;
        };
        std::vector<std::array<int, 3>> next;
        for (auto& tr : tris) {
            const int a = midpoint(tr[0], tr[1]), b = midpoint(tr[1], tr[2]), c = midpoint(tr[2], tr[0]);
            next.push_back({tr[0], a, c});
            next.push_back({tr[1], b, a});
            next.push_back({tr[2], c, b});
            next.push_back({a, b, c});
        }
        tris = next;
    }
    for (auto& p : pts)
        m.add(cx + radius * p[0], radius * p[1], radius * p[2]);
    for (auto& tr : tris)
        m.face({tr[0], tr[1], tr[2]});
    m.unit_normals_from_points(cx, 0, 0);
    return m;
}

// A torus of u x v quads (genus 1), as quads or as triangles.
Mesh torus(int u, int v, bool quads) {
    Mesh m;
    for (int i = 0; i < u; ++i)
        for (int j = 0; j < v; ++j) {
            const float a = 2 * float(M_PI) * i / u, b = 2 * float(M_PI) * j / v;
            m.add((3 + std::cos(b)) * std::cos(a), (3 + std::cos(b)) * std::sin(a), std::sin(b));
        }
    auto at = [&](int i, int j) { return (i % u) * v + (j % v); };
    for (int i = 0; i < u; ++i)
        for (int j = 0; j < v; ++j) {
            if (quads) {
                m.face({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
            } else {
                m.face({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
                m.face({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
            }
        }
    return m;
}

// An n x n grid of quads, with the quads for which `hole` is true left out.
template <class Hole>
Mesh grid(int n, Hole hole) {
    Mesh m;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j)
            m.add(float(i), float(j), 0.1f * float((i * 7 + j * 3) % 5));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (!hole(i, j))
                m.face({i * (n + 1) + j, (i + 1) * (n + 1) + j, (i + 1) * (n + 1) + j + 1,
                        i * (n + 1) + j + 1});
    return m;
}

// The importer's cylinder side: two rings of 100 points, 100 quads around (an annulus).
Mesh cylinder_side() {
    Mesh m;
    for (int ring = 0; ring < 2; ++ring)
        for (int k = 0; k < 100; ++k) {
            const float a = 2 * float(M_PI) * k / 100;
            m.add(std::cos(a), std::sin(a), float(ring) * 2.0f);
        }
    for (int k = 0; k < 100; ++k)
        m.face({k, (k + 1) % 100, 100 + (k + 1) % 100, 100 + k});
    return m;
}

using Triangle = std::array<int, 3>;

// A triangle up to rotation (orientation kept).
Triangle canonical(int a, int b, int c) {
    if (b < a && b < c)
        return {b, c, a};
    if (c < a && c < b)
        return {c, a, b};
    return {a, b, c};
}

std::multiset<Triangle> input_triangles(const Mesh& m, bool strips) {
    std::multiset<Triangle> out;
    for (size_t pos = 0; pos < m.faces.size();) {
        const int n = m.faces[pos];
        const int* f = &m.faces[pos + 1];
        for (int k = 2; k < n; ++k) {
            Triangle t = strips ? (k % 2 == 0 ? Triangle{f[k - 2], f[k - 1], f[k]}
                                              : Triangle{f[k - 1], f[k - 2], f[k]})
                                : Triangle{f[0], f[k - 1], f[k]};
            if (t[0] != t[1] && t[1] != t[2] && t[0] != t[2])
                out.insert(canonical(t[0], t[1], t[2]));
        }
        pos += 1 + n;
    }
    return out;
}

struct Encoded {
    int result = 0;
    std::vector<unsigned char> block;
    std::vector<int> vertex_map;
};

Encoded encode(const Mesh& m, EdgebreakerConfig config = EdgebreakerConfig(), bool with_points = true,
               bool with_normals = false) {
    Encoded e;
    int size = 0, map_length = 0;
    if (!EdgebreakerSizeEstimate(m.point_count(), static_cast<int>(m.faces.size()), m.faces.data(),
                                 &config, &size, &map_length))
        return e;
    e.block.assign(static_cast<size_t>(size), 0xCD);
    e.vertex_map.assign(static_cast<size_t>(map_length) + 1, -7);
    int used = size, vertices = 0;
    e.result = EdgebreakerCompress(m.point_count(), with_points ? m.points.data() : nullptr,
                                   with_normals ? m.normals.data() : nullptr,
                                   static_cast<int>(m.faces.size()), m.faces.data(), &used,
                                   e.block.data(), &vertices, e.vertex_map.data(), &config);
    if (e.result == 1) {
        EXPECT_EQ(0, used % 4);
        EXPECT_LE(used, size);
        e.block.resize(static_cast<size_t>(used));
        e.vertex_map.resize(static_cast<size_t>(vertices));
    }
    return e;
}

struct Decoded {
    int result = 0;
    int point_count = 0;
    bool strips = false;
    std::vector<float> points, normals;
    std::vector<int> faces;
};

Decoded decode(const std::vector<unsigned char>& block,
               const EdgebreakerDecoderOptions* options = nullptr) {
    Decoded d;
    int points = 0, normals = 0, bound = 0;
    if (!EdgebreakerPeekHeader(static_cast<int>(block.size()), block.data(), &points, &normals, &bound))
        return d;
    // A block announcing more points than its opcodes can make is refused before anything is
    // written, so a corrupt header does not make this helper allocate for it.
    const int room = std::min(points, bound + 3);
    d.points.assign(3 * static_cast<size_t>(room), NAN);
    normals = std::min(normals, room);
    d.normals.assign(3 * static_cast<size_t>(normals), NAN);
    d.faces.assign(static_cast<size_t>(bound), -9);
    int length = bound;
    d.result = EdgebreakerDecompress(static_cast<int>(block.size()), block.data(), &d.point_count,
                                     d.points.data(), normals ? d.normals.data() : nullptr,
                                     &d.strips, &length, d.faces.data(), options);
    if (d.result) {
        EXPECT_LE(length, bound);
        d.faces.resize(static_cast<size_t>(std::max(length, 0)));
    }
    return d;
}

// Decoded triangles mapped back to input indices through the vertex map.
std::multiset<Triangle> output_triangles(const Decoded& d, const std::vector<int>& map) {
    std::multiset<Triangle> out;
    for (size_t pos = 0; pos < d.faces.size();) {
        const int n = d.faces[pos];
        EXPECT_TRUE(d.strips || n == 3);
        std::vector<int> f;
        for (int k = 1; k <= n; ++k) {
            const int v = d.faces[pos + k];
            EXPECT_GE(v, 0);
            EXPECT_LT(v, d.point_count);
            f.push_back(map.at(static_cast<size_t>(v)));
        }
        for (int k = 2; k < n; ++k) {
            if (d.strips)
                out.insert(k % 2 == 0 ? canonical(f[k - 2], f[k - 1], f[k])
                                      : canonical(f[k - 1], f[k - 2], f[k]));
            else
                out.insert(canonical(f[0], f[k - 1], f[k]));
        }
        pos += 1 + n;
    }
    return out;
}

// Encodes and decodes; the triangles and (within half a quantisation step) the points and
// normals must come back.
void expect_round_trip(const Mesh& m, const char* name, EdgebreakerConfig config = EdgebreakerConfig(),
                       bool with_normals = false) {
    SCOPED_TRACE(name);
    const bool strip_mode = (config.flags & EdgebreakerConfig::kStripMode) != 0;
    const Encoded e = encode(m, config, true, with_normals);
    ASSERT_EQ(1, e.result);
    const Decoded d = decode(e.block);
    ASSERT_EQ(1, d.result);
    ASSERT_EQ(static_cast<int>(e.vertex_map.size()), d.point_count);
    EXPECT_EQ(input_triangles(m, strip_mode), output_triangles(d, e.vertex_map));

    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (int v : e.vertex_map)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], m.points[3 * v + k]);
            hi[k] = std::max(hi[k], m.points[3 * v + k]);
        }
    const int bits[3] = {config.x_bits, config.y_bits, config.z_bits};
    for (int i = 0; i < d.point_count; ++i)
        for (int k = 0; k < 3; ++k) {
            const double step = (double(hi[k]) - lo[k]) / (std::pow(2.0, bits[k]) - 1);
            ASSERT_NEAR(m.points[3 * e.vertex_map[i] + k], d.points[3 * i + k], step / 2 + 1e-5)
                << "point " << i;
        }
    if (with_normals) {
        for (int i = 0; i < d.point_count; ++i)
            for (int k = 0; k < 3; ++k) {
                const double step = 2.0 / (std::pow(2.0, config.normal_x_bits) - 1);
                ASSERT_NEAR(m.normals[3 * e.vertex_map[i] + k], d.normals[3 * i + k], step / 2 + 1e-5);
            }
    }
}

TEST(Edgebreaker, RoundTripsOfGeneratedMeshes) {
    expect_round_trip(sphere(0), "icosahedron");
    expect_round_trip(sphere(3), "closed sphere");
    expect_round_trip(torus(12, 8, false), "torus");
    expect_round_trip(torus(20, 10, true), "torus of quads");
    expect_round_trip(grid(12, [](int, int) { return false; }), "grid");
    expect_round_trip(grid(12, [](int i, int j) { return (i == 3 && j == 3) || (i >= 6 && i <= 8 && j >= 5 && j <= 9); }),
                      "grid with holes");
    expect_round_trip(cylinder_side(), "cylinder side");
    Mesh several = sphere(2);
    several.append(sphere(1, 0.5f, 4.0f));
    several.append(grid(5, [](int, int) { return false; }));
    several.append(torus(9, 6, false));
    expect_round_trip(several, "several components");
    Mesh hexagons;  // each face two grid cells wide: six corners
    const int n = 8;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j)
            hexagons.add(float(i), float(j), 0.05f * float((i * j) % 3));
    for (int i = 0; i < n; i += 2)
        for (int j = 0; j < n; ++j)
            hexagons.face({i * (n + 1) + j, (i + 1) * (n + 1) + j, (i + 2) * (n + 1) + j,
                           (i + 2) * (n + 1) + j + 1, (i + 1) * (n + 1) + j + 1, i * (n + 1) + j + 1});
    expect_round_trip(hexagons, "hexagons");
}

int side_flags(const std::vector<unsigned char>& block) {
    int opcodes, flags;
    std::memcpy(&opcodes, &block[4], 4);
    const int header = block[0] == 0 ? 20 : 24;
    std::memcpy(&flags, &block[(header + opcodes + 3) / 4 * 4], 4);
    return flags;
}

// The paths the preparation takes, seen in the side table: a closed mesh is opened with one
// duplicated vertex (a patch, no dummy); holes but one are closed by dummy fans; a handle is
// cut and capped on a second attempt; non-manifold edges and vertices are split apart.
TEST(Edgebreaker, PreparationPaths) {
    Mesh tetra;
    tetra.add(0, 0, 0);
    tetra.add(1, 0, 0);
    tetra.add(0, 1, 0);
    tetra.add(0, 0, 1);
    tetra.faces = {3, 0, 2, 1, 3, 0, 1, 3, 3, 0, 3, 2, 3, 1, 2, 3};
    EdgebreakerConfig roomy;
    roomy.point_factor = 3.0f;
    expect_round_trip(tetra, "tetrahedron", roomy);
    const Encoded t = encode(tetra, roomy);
    ASSERT_EQ(1, t.result);
    EXPECT_EQ(0x10, side_flags(t.block) & 0x18);
    EXPECT_EQ(4u, t.vertex_map.size());

    const Encoded holes = encode(grid(12, [](int i, int j) { return (i == 3 && j == 3) || (i == 8 && j == 8); }));
    ASSERT_EQ(1, holes.result);
    EXPECT_EQ(0x08, side_flags(holes.block) & 0x08);
    const Encoded annulus = encode(cylinder_side());
    ASSERT_EQ(1, annulus.result);
    EXPECT_EQ(0x08, side_flags(annulus.block) & 0x18);
    const Encoded ring = encode(torus(12, 8, false));
    ASSERT_EQ(1, ring.result);
    EXPECT_EQ(0x18, side_flags(ring.block) & 0x18);

    // Points no face uses are left out of the vertex map and of the header's count.
    Mesh spare = grid(6, [](int, int) { return false; });
    spare.add(50, 50, 50);
    spare.add(-50, 0, 0);
    const Encoded sp = encode(spare);
    ASSERT_EQ(1, sp.result);
    EXPECT_EQ(spare.point_count() - 2, static_cast<int>(sp.vertex_map.size()));
    expect_round_trip(spare, "unused points");

    // An edge shared by three triangles (a fin on a grid), and two fans touching at one vertex.
    Mesh fin = grid(6, [](int, int) { return false; });
    const int top = fin.add(3, 3, 5);
    fin.face({3 * 7 + 3, 3 * 7 + 4, top});
    expect_round_trip(fin, "edge of three triangles");
    Mesh bowtie = grid(4, [](int, int) { return false; });
    Mesh other = grid(4, [](int, int) { return false; });
    for (size_t k = 0; k < other.points.size(); k += 3)
        other.points[k] += 4.0f;  // shares the column x = 4 with the first grid...
    bowtie.append(other);
    // ...but only through its corner vertex: weld that one point.
    const int corner_first = 4 * 5 + 0, corner_second = 25 + 0;
    for (size_t pos = 0; pos < bowtie.faces.size(); pos += 5)
        for (int k = 1; k <= 4; ++k)
            if (bowtie.faces[pos + k] == corner_second)
                bowtie.faces[pos + k] = corner_first;
    expect_round_trip(bowtie, "vertex shared by two fans");
}

// The older block layouts: associations and residuals (ladder from target 601, 16-bit below),
// normals from layout 1 (target 651 on).
TEST(Edgebreaker, OlderLayouts) {
    struct Case {
        int target, scheme, header, points_scheme;
        bool normals;
    } cases[] = {{600, 0, 20, 0, false}, {620, 0, 20, 1, false}, {700, 1, 24, 1, true},
                 {905, 1, 24, 1, true}, {906, 2, 24, 3, true}};
    Mesh several = sphere(2);
    several.append(torus(9, 6, false));
    several.append(grid(8, [](int i, int j) { return (i == 2 && j == 2) || (i == 5 && j == 5); }));
    several.unit_normals_from_points(1, 1, 1);
    for (const Case& c : cases) {
        EdgebreakerConfig config;
        config.target_version = c.target;
        config.x_bits = 12;
        config.z_bits = 9;
        config.normal_x_bits = config.normal_y_bits = config.normal_z_bits = 10;
        const std::string name = "target " + std::to_string(c.target);
        expect_round_trip(several, name.c_str(), config, c.normals);
        const Encoded e = encode(several, config, true, c.normals);
        ASSERT_EQ(1, e.result);
        EXPECT_EQ(c.scheme, e.block[0]) << c.target;
        EXPECT_EQ(c.points_scheme, e.block[2]) << c.target;
        int opcodes;
        std::memcpy(&opcodes, &e.block[4], 4);
        int flags;
        std::memcpy(&flags, &e.block[(c.header + opcodes + 3) / 4 * 4], 4);
        EXPECT_EQ(0x20, flags & 0x20) << c.target;  // the box sits in the side table
        int points = 0, normals = 0, bound = 0;
        ASSERT_EQ(1, EdgebreakerPeekHeader(static_cast<int>(e.block.size()), e.block.data(), &points,
                                           &normals, &bound));
        EXPECT_EQ(c.normals ? points : 0, normals) << c.target;
        // Truncations of the older layouts are refused as well.
        for (size_t n = 0; n + 1 < e.block.size(); n += 7) {
            std::vector<unsigned char> cut(e.block.begin(), e.block.begin() + static_cast<long>(n));
            EXPECT_EQ(0, decode(cut).result) << c.target << " " << n;
        }
    }
}

TEST(Edgebreaker, NormalsWidthsAndWorldBox) {
    Mesh s = sphere(2);
    EdgebreakerConfig config;
    config.normal_x_bits = config.normal_y_bits = config.normal_z_bits = 8;
    config.x_bits = 8;
    config.y_bits = 16;
    config.z_bits = 5;
    expect_round_trip(s, "normals and widths", config, true);

    // Global quantisation: the decoder takes the world box from its options.
    config = EdgebreakerConfig();
    config.has_world_box = true;
    const float world[6] = {-2, -2, -2, 2, 2, 2};
    std::memcpy(config.world_box, world, sizeof world);
    const Encoded e = encode(s, config);
    ASSERT_EQ(1, e.result);
    EXPECT_EQ(0, decode(e.block).result);  // no box in the block, none given
    EdgebreakerDecoderOptions options;
    options.has_world_box = true;
    std::memcpy(options.world_box, world, sizeof world);
    const Decoded d = decode(e.block, &options);
    ASSERT_EQ(1, d.result);
    for (int i = 0; i < d.point_count; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(s.points[3 * e.vertex_map[i] + k], d.points[3 * i + k], 4.0 / 2047 / 2 + 1e-5);

    // Normals only: scheme bytes (2, 0, 0, 3), points length = normals length = stream length.
    const Encoded n = encode(s, EdgebreakerConfig(), false, true);
    ASSERT_EQ(1, n.result);
    EXPECT_EQ((std::vector<unsigned char>{2, 0, 0, 3}), std::vector<unsigned char>(n.block.begin(), n.block.begin() + 4));
    int points_length, normals_length;
    std::memcpy(&points_length, &n.block[12], 4);
    std::memcpy(&normals_length, &n.block[20], 4);
    EXPECT_GT(points_length, 0);
    EXPECT_EQ(points_length, normals_length);
    int peek_points = 0, peek_normals = 0, bound = 0;
    ASSERT_EQ(1, EdgebreakerPeekHeader(static_cast<int>(n.block.size()), n.block.data(), &peek_points,
                                       &peek_normals, &bound));
    EXPECT_EQ(peek_points, peek_normals);
}

TEST(Edgebreaker, StripsComeBackAsStrips) {
    // Strips over a grid: one strip per row, alternating orientation as strips do.
    Mesh m;
    const int n = 10;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j)
            m.add(float(i), float(j), 0.0f);
    for (int i = 0; i < n; ++i) {
        m.faces.push_back(2 * (n + 1));
        for (int j = 0; j <= n; ++j) {
            m.faces.push_back(i * (n + 1) + j);
            m.faces.push_back((i + 1) * (n + 1) + j);
        }
    }
    EdgebreakerConfig config;
    config.flags = EdgebreakerConfig::kStripMode;
    expect_round_trip(m, "strips", config);
    const Encoded e = encode(m, config);
    const Decoded d = decode(e.block);
    ASSERT_EQ(1, d.result);
    EXPECT_TRUE(d.strips);
    ASSERT_EQ(m.faces.size(), d.faces.size());
    for (size_t k = 0; k < d.faces.size(); k += 2 * (n + 1) + 1) {
        EXPECT_EQ(2 * (n + 1), d.faces[k]);
        for (int i = 1; i <= 2 * (n + 1); ++i)
            EXPECT_EQ(m.faces[k + i], e.vertex_map[d.faces[k + i]]);
    }
}

TEST(Edgebreaker, StripsWithAnEdgeOfThreeTrianglesComeBackAsTriangles) {
    Mesh m;
    for (int k = 0; k < 8; ++k)
        m.add(float(k / 2), float(k % 2), 0.0f);
    const int a = m.add(1, 0.5f, 3), b = m.add(1, 0.5f, -3);
    m.faces = {8, 0, 1, 2, 3, 4, 5, 6, 7, 3, 2, 3, a, 3, 3, 2, b};
    EdgebreakerConfig config;
    config.flags = EdgebreakerConfig::kStripMode;
    config.point_factor = 2.0f;  // room for the duplicates the fins need
    expect_round_trip(m, "strip with fins", config);
    const Decoded d = decode(encode(m, config).block);
    ASSERT_EQ(1, d.result);
    EXPECT_FALSE(d.strips);
}

TEST(Edgebreaker, RefusedMeshes) {
    // A triangle soup shares no vertex: refused by the sharing test.
    Mesh soup;
    for (int k = 0; k < 30; ++k) {
        const int a = soup.add(float(k), 0, 0), b = soup.add(float(k), 1, 0), c = soup.add(float(k), 0, 1);
        soup.face({a, b, c, a});  // the importer's form: the first corner repeated
    }
    EXPECT_EQ(0, encode(soup).result);
    // Holes in the face list (negative counts), indices out of range, old targets.
    Mesh g = grid(4, [](int, int) { return false; });
    Mesh bad = g;
    bad.faces[3] = g.point_count();
    EXPECT_EQ(0, encode(bad).result);
    EdgebreakerConfig old;
    old.target_version = 600;  // 16-bit residuals hold codes of 15 bits at most
    old.x_bits = 16;
    EXPECT_EQ(0, encode(g, old).result);
    EdgebreakerConfig wide;
    wide.x_bits = 17;
    wide.target_version = 999;
    EXPECT_EQ(0, encode(g, wide).result);
    int size = 0, map_length = 0;
    const int with_hole[] = {3, 0, 1, 2, -3, 3, 4, 5};
    EXPECT_EQ(0, EdgebreakerSizeEstimate(6, 8, with_hole, nullptr, &size, &map_length));
}

TEST(Edgebreaker, SizeEstimate) {
    int size = 0, map_length = 0;
    const int triangle[] = {3, 0, 1, 2};
    ASSERT_EQ(1, EdgebreakerSizeEstimate(3, 4, triangle, nullptr, &size, &map_length));
    EXPECT_EQ(208, size);
    EXPECT_EQ(3, map_length);
    const int quads[] = {4, 0, 1, 2, 3, 4, 0, 1, 2, 3};
    ASSERT_EQ(1, EdgebreakerSizeEstimate(0, 10, quads, nullptr, &size, &map_length));
    EXPECT_EQ(2 * 9 * 4 + 82, size);
    EXPECT_EQ(0, EdgebreakerSizeEstimate(1, 10, quads, nullptr, &size, &map_length));  // 10 ints per point
}

// Blocks built by hand: header, opcodes, a side table of flags 0, no stream.
std::vector<unsigned char> hand_block(std::vector<unsigned char> ops, int points,
                                      std::vector<int> side = {0}) {
    std::vector<unsigned char> b(24 + ops.size(), 0);
    b[0] = 2;
    auto put = [&](size_t at, int v) { std::memcpy(&b[at], &v, 4); };
    put(4, static_cast<int>(ops.size()));
    put(8, static_cast<int>(4 * side.size()));
    put(16, points);
    std::copy(ops.begin(), ops.end(), b.begin() + 24);
    while (b.size() % 4 != 0)
        b.push_back(0);
    for (int w : side) {
        b.resize(b.size() + 4);
        std::memcpy(&b[b.size() - 4], &w, 4);
    }
    return b;
}

TEST(Edgebreaker, HandBuiltBlocks) {
    struct Case {
        const char* name;
        std::vector<unsigned char> ops;
        int points;
        std::vector<int> side;
        std::vector<int> faces;
    } cases[] = {
        {"E alone", {2}, 3, {0}, {3, 0, 1, 2}},
        {"R E", {3, 2}, 4, {0}, {3, 0, 1, 2, 3, 0, 2, 3}},
        {"L E", {1, 2}, 4, {0}, {3, 0, 1, 3, 3, 3, 1, 2}},
        {"C R E", {0, 3, 2}, 4, {0}, {3, 0, 1, 3, 3, 3, 1, 2, 3, 3, 2, 0}},
        // A dummy at position 3 (the C tip): every triangle uses it and disappears.
        {"dummy", {0, 3, 2}, 3, {0x08, 1, 3}, {}},
        // A dummy at position 1 of four triangles' worth: later positions move down by one.
        {"dummy moves later vertices", {0, 3, 3, 2}, 4, {0x08, 1, 1},
         {3, 3, 1, 2, 3, 3, 2, 0}},
    };
    for (const Case& c : cases) {
        const Decoded d = decode(hand_block(c.ops, c.points, c.side));
        ASSERT_EQ(1, d.result) << c.name;
        EXPECT_EQ(c.faces, d.faces) << c.name;
        EXPECT_EQ(c.points, d.point_count) << c.name;
        EXPECT_FALSE(d.strips);
    }
    // A patch makes the triangles of its position use the vertex it names; here that
    // vertex is already in each of them, so the block is refused. (Closed meshes, opened with
    // a duplicated vertex, cover the patch path in the round trips.)
    EXPECT_EQ(0, decode(hand_block({0, 3, 2}, 3, {0x10, 2, 3, 0})).result);
    // No opcodes: no faces, point count 0 whatever the header says.
    {
        const Decoded d = decode(hand_block({}, 7));
        ASSERT_EQ(1, d.result);
        EXPECT_EQ(0, d.point_count);
        EXPECT_TRUE(d.faces.empty());
    }
    // Refused: opcodes 5, 6 and 7; an E on a loop of four; opcodes ending inside a component;
    // a header point count that does not match; L on a loop of three; a dummy out of range.
    const std::vector<std::pair<std::vector<unsigned char>, int>> bad = {
        {{5, 2}, 3}, {{6, 2}, 3}, {{7}, 3}, {{3}, 4}, {{0}, 4}, {{2}, 4}, {{1, 1, 2}, 3}};
    for (const auto& b : bad)
        EXPECT_EQ(0, decode(hand_block(b.first, b.second)).result);
    EXPECT_EQ(0, decode(hand_block({2}, 2, {0x08, 1, 9})).result);
    EXPECT_EQ(0, decode(hand_block({2}, 3, {0x10, 2, 0, 5})).result);
}

// Blocks written out byte by byte from the layout, not by the encoder: each decodes to the
// shell it was built for.
struct Expected {
    std::vector<int> faces;
    std::vector<float> points;
};

void expect_decodes_to(const std::vector<unsigned char>& block, const Expected& x) {
    const Decoded d = decode(block);
    ASSERT_EQ(1, d.result);
    EXPECT_FALSE(d.strips);
    EXPECT_EQ(x.faces, d.faces);
    ASSERT_EQ(static_cast<int>(x.points.size() / 3), d.point_count);
    ASSERT_GE(d.points.size(), x.points.size());
    EXPECT_EQ(x.points, std::vector<float>(d.points.begin(), d.points.begin() + static_cast<long>(x.points.size())));
}

// A closed tetrahedron in the layout of target 806 (scheme 1, ladder residuals). Opcodes
// R C R E on an initial loop of positions 0 1 2 3 give the triangles (0 1 2) (0 2 4) (4 2 3)
// (4 3 0); position 3 is a patch of vertex 1, which closes the shell, and position 4 becomes
// vertex 3. Points at 2 bits per axis in the box -1..1 (codes 0 and 3 are -1 and 1), one
// residual triple per vertex of the shell: vertex i is predicted from the i-th association
// of the positions (0: none, 1: V0, 2: V1, 3 is the patch position's: V2), so the codes
// (0 0 0) (3 3 0) (3 0 3) (0 3 3) leave the residuals (0 0 0) (3 3 0) (0 -3 3) (-3 3 0).
TEST(Edgebreaker, HandBuiltClosedShellOfTheOlderLayout) {
    const std::vector<unsigned char> block = {
        0x01, 0x00, 0x01, 0x00,  // scheme 1, side-table scheme 0, points scheme 1, normals 0
        0x04, 0x00, 0x00, 0x00,  // 4 opcodes
        0x34, 0x00, 0x00, 0x00,  // side table: 52 bytes
        0x08, 0x00, 0x00, 0x00,  // points: 8 bytes
        0x04, 0x00, 0x00, 0x00,  // 4 points
        0x00, 0x00, 0x00, 0x00,  // no normals
        0x03, 0x00, 0x03, 0x02,  // R C R E
        0x70, 0x00, 0x00, 0x00,  // patches, box, point bits
        0x02, 0x00, 0x00, 0x00,  // two patch words
        0x03, 0x00, 0x00, 0x00,  // position 3 ...
        0x01, 0x00, 0x00, 0x00,  // ... is vertex 1
        0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x80, 0xBF,  // -1 -1 -1
        0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0x3F,  // 1 1 1
        0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,  // 2 bits each
        // 01 01 01 | 11 100010 11 100010 01 | 01 11 011100 11 100010 | 11 011100 11 100010 01
        0x77, 0x89, 0x8B, 0x57,  // word 0x578B8977
        0x90, 0x38, 0xB7, 0x38,  // word 0x38B73890
    };
    expect_decodes_to(block, {{3, 0, 1, 2, 3, 0, 2, 3, 3, 3, 2, 1, 3, 3, 1, 0},
                              {-1, -1, -1, 1, 1, -1, 1, -1, 1, -1, 1, 1}});

    // The same shell from the encoder, in the 16-bit layout of target 600: one residual
    // triple of 6 bytes per vertex of the shell, none for the duplicated position.
    Mesh tetra;
    tetra.add(-1, -1, -1);
    tetra.add(1, 1, -1);
    tetra.add(1, -1, 1);
    tetra.add(-1, 1, 1);
    tetra.faces = {3, 0, 1, 2, 3, 0, 2, 3, 3, 0, 3, 1, 3, 3, 2, 1};
    for (int target : {600, 806}) {
        EdgebreakerConfig config;
        config.point_factor = 3.0f;
        config.target_version = target;
        const Encoded e = encode(tetra, config);
        ASSERT_EQ(1, e.result);
        EXPECT_EQ(0x10, side_flags(e.block) & 0x18) << "one duplicated vertex";
        int points_bytes, point_count;
        std::memcpy(&points_bytes, &e.block[12], 4);
        std::memcpy(&point_count, &e.block[16], 4);
        EXPECT_EQ(4, point_count);
        if (target == 600) {
            EXPECT_EQ(6 * point_count, points_bytes);
        }
        expect_round_trip(tetra, "tetrahedron", config);
    }
}

// A triangle and a fan of three that shares its edge (0 1): a fin. The second component's
// first triangle (positions 3 4 6, of which 3 and 4 are patches of vertices 0 and 1) has its
// root at corner 2; its corners go on the stack in the order 0, 1, 2, so the first vertex
// predicted is the one across corner 2's edge: vertex 3 from (V4 + V0 - V1). Scheme 2 at
// 2 bits per axis in the box 0..3, where codes are the coordinates themselves.
TEST(Edgebreaker, HandBuiltFinPinsTheOrderOfARootTrianglesCorners) {
    const std::vector<unsigned char> block = {
        0x02, 0x00, 0x03, 0x00,  // scheme 2, side-table scheme 0, points scheme 3, normals 0
        0x04, 0x00, 0x00, 0x00,  // 4 opcodes
        0x3C, 0x00, 0x00, 0x00,  // side table: 60 bytes
        0x20, 0x00, 0x00, 0x00,  // stream: 32 bytes
        0x05, 0x00, 0x00, 0x00,  // 5 points
        0x00, 0x00, 0x00, 0x00,  // no normals
        0x02, 0x00, 0x03, 0x02,  // E | C R E
        0x70, 0x00, 0x00, 0x00,  // patches, box, point bits
        0x04, 0x00, 0x00, 0x00,  // four patch words
        0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // position 3 is vertex 0
        0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // position 3 + 1 is vertex 1
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0 0 0
        0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0x40, 0x40,  // 3 3 3
        0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,  // 2 bits each
        // strips 0 (01); 4 roots (0x8003) and 1 predicted (0x8000), short ladder; the roots
        // V0 V1 V2 V4 as (0 0 0) (3 0 0) (0 3 0) (0 0 3), 0x7FFF + code each; the residual
        // (-6 0 0) as prediction (-3 0 3) minus V3 (3 0 3): 11 011001, 01, 01.
        0x00, 0xE0, 0x00, 0x60, 0xFF, 0xDF, 0xFF, 0x1F, 0x00, 0xE0, 0xFF, 0xDF, 0xFF, 0xDF, 0xFF, 0x9F,
        0x00, 0xE0, 0xFF, 0xDF, 0xFF, 0xDF, 0xFF, 0x9F, 0x00, 0xE0, 0xFF, 0xDF, 0x00, 0x00, 0x54, 0xB6,
    };
    expect_decodes_to(block, {{3, 0, 1, 2, 3, 0, 1, 4, 3, 4, 1, 3, 3, 4, 3, 0},
                              {0, 0, 0, 3, 0, 0, 0, 3, 0, 3, 0, 3, 0, 0, 3}});
}

// A header's counts size what a reader allocates before it decodes anything: a header whose
// counts its own sections cannot hold is refused from the header alone.
TEST(Edgebreaker, HeadersAnnouncingMoreThanTheirBytesHoldAreRefused) {
    // A forged 1 MiB block: zero opcodes bytes, three points per opcode announced (the most
    // opcodes can make), with normals, all in a stream of 64 bytes.
    const int size = 1 << 20;
    std::vector<unsigned char> forged(size, 0);
    auto put = [&](size_t at, int v) { std::memcpy(&forged[at], &v, 4); };
    const int opcodes = size - 24 - 4 - 64;
    forged[0] = 2;
    forged[2] = 3;
    forged[3] = 3;
    put(4, opcodes);
    put(8, 4);
    put(12, 64);
    put(16, 3 * opcodes);
    put(20, 64);
    int points = -1, normals = -1, bound = -1;
    EXPECT_EQ(0, EdgebreakerPeekHeader(size, forged.data(), &points, &normals, &bound));
    EXPECT_EQ(0, decode(forged).result);

    struct Case {
        const char* what;
        std::vector<unsigned char> block;
        int peek;
    };
    auto with = [](std::vector<unsigned char> b, size_t at, int v) {
        std::memcpy(&b[at], &v, 4);
        return b;
    };
    // E alone with three points: 24 + 4 bytes, a side table of one word.
    const std::vector<unsigned char> e = hand_block({2}, 3);
    const std::vector<Case> cases = {
        {"E alone", e, 1},
        {"more points than three per opcode", with(e, 16, 4), 0},
        {"more opcodes than bytes", with(e, 4, 40), 0},
        {"a side table past the end", with(e, 8, 8), 0},
        {"a stream past the end", with(e, 12, 4), 0},
        {"negative counts", with(e, 16, -1), 0},
        {"no opcodes, any point count", with(with(e, 4, 0), 16, 1000), 1},
        // Section lengths whose sum passes the int range (a fuzz find).
        {"points and normals past the int range", [&] {
             std::vector<unsigned char> b = with(with(e, 12, 0x67676767), 20, 0x67676767);
             b[0] = 1;
             b[2] = 1;
             return b;
         }(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.peek, EdgebreakerPeekHeader(static_cast<int>(c.block.size()), c.block.data(), &points,
                                                 &normals, &bound))
            << c.what;
    }
    // Values need at least 6 bits per vertex and set: a 4-byte stream holds 3 points once,
    // not points and normals.
    std::vector<unsigned char> short_stream = with(with(e, 12, 4), 16, 3);
    short_stream[2] = 3;
    short_stream.insert(short_stream.end(), 4, 0);
    EXPECT_EQ(1, EdgebreakerPeekHeader(static_cast<int>(short_stream.size()), short_stream.data(), &points,
                                       &normals, &bound));
    short_stream[3] = 3;
    short_stream = with(short_stream, 20, 4);
    EXPECT_EQ(0, EdgebreakerPeekHeader(static_cast<int>(short_stream.size()), short_stream.data(), &points,
                                       &normals, &bound));
}

// The value stream of a block without points or normals, worked out bit by bit: one strip
// over five points.
TEST(Edgebreaker, LadderCodes) {
    Mesh m;
    for (int k = 0; k < 5; ++k)
        m.add(float(k), float(k % 2), 0.0f);
    m.faces = {5, 0, 1, 2, 3, 4};
    EdgebreakerConfig config;
    config.flags = EdgebreakerConfig::kStripMode;
    config.point_factor = 2.0f;
    int size = 0, map_length = 0;
    ASSERT_EQ(1, EdgebreakerSizeEstimate(5, 6, m.faces.data(), &config, &size, &map_length));
    std::vector<unsigned char> block(static_cast<size_t>(size));
    std::vector<int> map(5);
    int used = size, vertices = 0;
    ASSERT_EQ(1, EdgebreakerCompress(5, nullptr, nullptr, 6, m.faces.data(), &used, block.data(),
                                     &vertices, map.data(), &config));
    block.resize(static_cast<size_t>(used));
    // Strips flag 1 (long ladder: 10); 3 roots and 2 predicted vertices (short ladder: 0x8002,
    // 0x8001); one strip (0x8000) starting at corner 0 (0x7FFF); length 5 - 3 = 2 (long ladder:
    // the escape 11, then 2 + 31 = 33 in 6 bits: 100001). Words filled from the top bit.
    const std::vector<uint32_t> expected_words = {0xA000A000u, 0x60001FFFu, 0xF8400000u};
    int stream_bytes;
    std::memcpy(&stream_bytes, &block[12], 4);
    ASSERT_EQ(12, stream_bytes);
    for (int k = 0; k < 3; ++k) {
        uint32_t w;
        std::memcpy(&w, &block[block.size() - 12 + 4 * k], 4);
        EXPECT_EQ(expected_words[k], w) << k;
    }
    const Decoded d = decode(block);
    ASSERT_EQ(1, d.result);
    EXPECT_TRUE(d.strips);
}

// The block bytes of a fixed small mesh: a change in the wire format shows here.
TEST(Edgebreaker, PinnedBlock) {
    Mesh m = grid(2, [](int, int) { return false; });
    EdgebreakerConfig config;
    config.x_bits = config.y_bits = config.z_bits = 4;
    const Encoded e = encode(m, config);
    ASSERT_EQ(1, e.result);
    const std::vector<unsigned char> expected = {
#include "EdgebreakerPinned.inc"
    };
    EXPECT_EQ(expected, e.block);
}

// Every truncation is refused; every single-byte change is refused or decodes to something
// inside the block's own bounds, never a crash.
TEST(Edgebreaker, TruncatedAndCorruptedBlocks) {
    Mesh m = grid(5, [](int i, int j) { return i == 2 && j == 2; });
    m.unit_normals_from_points(2.5f, 2.5f, -3.0f);
    const Encoded e = encode(m, EdgebreakerConfig(), true, true);
    ASSERT_EQ(1, e.result);
    for (size_t n = 0; n < e.block.size(); ++n) {
        std::vector<unsigned char> cut(e.block.begin(), e.block.begin() + static_cast<long>(n));
        EXPECT_EQ(0, decode(cut).result) << n;
    }
    for (size_t at = 0; at < e.block.size(); ++at)
        for (unsigned char x : {0x01, 0x80, 0xFF}) {
            std::vector<unsigned char> bad = e.block;
            bad[at] ^= x;
            const Decoded d = decode(bad);
            if (d.result != 1)
                continue;
            for (size_t pos = 0; pos < d.faces.size(); pos += 4)
                for (int k = 1; k < 4 && pos + k < d.faces.size(); ++k) {
                    ASSERT_LT(d.faces[pos + k], d.point_count);
                }
        }
}

}  // namespace
