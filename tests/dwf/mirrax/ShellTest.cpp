// The shell record: the shells the importer writes, every point and face form, the
// degenerate forms, face packing and counting, and refused input.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dwf/mirrax/GeometryTestSupport.h"
#include "dwf/mirrax/RecordHarness.h"
#include "dwf/mirrax/ShellRecords.h"
#include "dwf/mirrax/shell/FloatQuantization.h"

namespace {

using harness::Bytes;
using tkgeom::Build;

// Factory for the handler that a read starts from.
std::unique_ptr<BBaseOpcodeHandler> fresh_shell() { return std::unique_ptr<BBaseOpcodeHandler>(new TK_Shell); }

// The import road's toolkit: write flags 0x9A06, 24 normal bits, the rest at defaults.
void import_road(BStreamFileToolkit& tk) {
    tk.SetWriteFlags(0x9A06);
    tk.SetNumNormalBits(24);
}

// The shapes the importer publishes. Every primitive has vertices of its own; a polygon
// is (n + 1, v1 ... vn, v1).
struct Shape {
    // Three floats per point.
    std::vector<float> points;
    // Counts followed by point indices, read as polygons or, when strips is set, as strips.
    std::vector<int> faces;
    std::vector<float> normals;  // per vertex, or empty
    // One normal per polygon, used only when a shell is built without vertex normals.
    std::vector<float> face_normals;
    bool strips = false;
};

// A small z offset that varies with i and stays within ±0.25.
float wobble(int i) { return 0.25f * std::sin(0.37f * static_cast<float>(i)); }

// Triangles on points of their own, laid out ten per row: t = 13 sits at x = 3, y = 1.
// Neighbouring triangles still produce coincident positions: triangle t's second corner and
// triangle t+1's first are both (t+1, 0, wobble(t+1)).
Shape triangle_soup(int triangles) {
    Shape s;
    for (int t = 0; t < triangles; ++t) {
        const int base = static_cast<int>(s.points.size() / 3);
        const float x = static_cast<float>(t % 10), y = static_cast<float>(t / 10);
        s.points.insert(s.points.end(), {x, y, wobble(t), x + 1, y, wobble(t + 1), x, y + 1, wobble(t + 2)});
        // Each triangle is written as the polygon (4, a, b, c, a).
        s.faces.insert(s.faces.end(), {4, base, base + 1, base + 2, base});
        for (int k = 0; k < 3; ++k) s.normals.insert(s.normals.end(), {0.0f, 0.0f, 1.0f});
    }
    return s;
}

// Each polygon is a regular polygon on the unit circle, shifted by p along x. With 4 corners,
// polygon p has corners near (p+1,0), (p,1), (p-1,0) and (p,-1). It also gets one face normal
// equal to its vertex normals.
Shape polygon_set(int polygons, int corners) {
    Shape s;
    for (int p = 0; p < polygons; ++p) {
        const int base = static_cast<int>(s.points.size() / 3);
        s.faces.push_back(corners + 1);
        for (int c = 0; c < corners; ++c) {
            const float a = 6.2831853f * static_cast<float>(c) / static_cast<float>(corners);
            s.points.insert(s.points.end(), {static_cast<float>(p) + std::cos(a), std::sin(a), wobble(p)});
            s.normals.insert(s.normals.end(), {0.0f, 0.6f, 0.8f});
            s.faces.push_back(base + c);
        }
        s.faces.push_back(base);
        s.face_normals.insert(s.face_normals.end(), {0.0f, 0.6f, 0.8f});
    }
    return s;
}

// Strip k zigzags over `length` points of its own, alternating between y = 2k and y = 2k+1 while x
// steps every second point. Its entry is the count `length` with no repeated index.
Shape strip_set(int strips, int length) {
    Shape s;
    s.strips = true;
    for (int k = 0; k < strips; ++k) {
        const int base = static_cast<int>(s.points.size() / 3);
        s.faces.push_back(length);
        for (int i = 0; i < length; ++i) {
            s.points.insert(s.points.end(), {static_cast<float>(i / 2), static_cast<float>(i % 2) + 2.0f * k, wobble(i)});
            s.normals.insert(s.normals.end(), {0.0f, 0.0f, -1.0f});
            s.faces.push_back(base + i);
        }
    }
    return s;
}

// The side of a cylinder: two rings of 100 points, 100 quads between them.
Shape cylinder_side() {
    Shape s;
    const int n = 100;
    for (int ring = 0; ring < 2; ++ring)
        for (int i = 0; i < n; ++i) {
            const float a = 6.2831853f * static_cast<float>(i) / n;
            s.points.insert(s.points.end(), {std::cos(a), std::sin(a), static_cast<float>(ring)});
            s.normals.insert(s.normals.end(), {std::cos(a), std::sin(a), 0.0f});
        }
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        s.faces.insert(s.faces.end(), {5, i, j, n + j, n + i, i});
    }
    return s;
}

// A box as strips: 21 ints (three strips of six).
Shape box_strips() {
    Shape s;
    s.strips = true;
    // Point k is placed at (k & 1, (k >> 1) & 1, k >> 2). The faces use only indices 0 to 17 of
    // the 24 points, and no normals are given.
    for (int k = 0; k < 24; ++k) s.points.insert(s.points.end(), {static_cast<float>(k & 1), static_cast<float>((k >> 1) & 1), static_cast<float>(k >> 2)});
    for (int k = 0; k < 3; ++k) {
        s.faces.push_back(6);
        for (int i = 0; i < 6; ++i) s.faces.push_back(6 * k + i);
    }
    return s;
}

// Builds a shell the way the importer does. Vertex normals are set only when per_vertex_normals is
// true, and face normals only when it is false, so a shell never gets both.
std::unique_ptr<TK_Shell> build(const Shape& shape, BStreamFileToolkit& road, bool per_vertex_normals = true) {
    auto shell = std::make_unique<TK_Shell>();
    // The road's write flags and normal bits decide the starting subop; the strip flag is added on
    // top of it.
    shell->init_subop_from_toolkit(road, 0, true);
    if (shape.strips) shell->SetSubop(static_cast<unsigned char>(shell->GetSubop() | TK_Polyhedron::TKSH_TRISTRIPS));
    shell->set_points(static_cast<int>(shape.points.size() / 3), shape.points.data());
    shell->set_faces(static_cast<int>(shape.faces.size()), shape.faces.data());
    if (per_vertex_normals && !shape.normals.empty()) shell->set_vertex_normals(shape.normals.data());
    if (!per_vertex_normals && !shape.face_normals.empty()) shell->set_face_normals(shape.face_normals.data());
    return shell;
}

// Triangles of a face list, as sorted corner triples of point positions, so that two
// shells with the same surface compare equal whatever their vertex order.
std::vector<std::vector<float>> triangles(const TK_Shell& shell) {
    std::vector<std::vector<float>> out;
    const int* f = shell.GetFaceList();
    const float* p = shell.GetPoints();
    // As in the stream test's surface(), positive counts are strips only in strip mode; every
    // other entry is fanned from its first corner. Degenerate triangles are dropped, and the list
    // is sorted.
    const bool strips = (shell.GetSubop() & TK_Polyhedron::TKSH_TRISTRIPS) != 0;
    auto add = [&](int a, int b, int c) {
        if (a == b || b == c || a == c) return;
        std::vector<std::vector<float>> corners = {{p[3 * a], p[3 * a + 1], p[3 * a + 2]},
                                                   {p[3 * b], p[3 * b + 1], p[3 * b + 2]},
                                                   {p[3 * c], p[3 * c + 1], p[3 * c + 2]}};
        std::sort(corners.begin(), corners.end());
        std::vector<float> flat;
        for (auto& v : corners) flat.insert(flat.end(), v.begin(), v.end());
        out.push_back(flat);
    };
    for (int pos = 0; pos < shell.GetFaceListLength();) {
        const int n = f[pos];
        const int m = std::abs(n);
        const int* c = f + pos + 1;
        if (!strips) {
            for (int k = 1; k + 1 < m; ++k) add(c[0], c[k], c[k + 1]);
        } else if (n > 0) {
            for (int k = 0; k + 2 < m; ++k) add(c[k], c[k + 1], c[k + 2]);
        } else {
            for (int k = 1; k + 1 < m; ++k) add(c[0], c[k], c[k + 1]);
        }
        // Skips the count and its |n| indices.
        pos += m + 1;
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Writes through every chunk size, reads back into a fresh shell (one byte at a time and
// whole) and hands it to check.
Bytes round_trip(const std::function<std::unique_ptr<BBaseOpcodeHandler>()>& make,
                 const std::function<void(TK_Shell&)>& check, const harness::Configure& configure = nullptr,
                 bool every_chunk_size = true) {
    // With every_chunk_size, check_write writes through every chunk size. Otherwise the record is
    // written once into a 4 MiB buffer, for shells whose many chunk sizes would be slow. The bytes
    // are returned so that callers can inspect the opcode and subop.
    Bytes data;
    if (every_chunk_size) {
        data = harness::check_write(make, configure);
    } else {
        auto written = harness::write_record(make, 1 << 22, configure);
        EXPECT_EQ(written.status, StreamStatus::Ok) << written.error;
        data = written.bytes;
    }
    // check_read reads one byte at a time and whole, and check runs on each result.
    harness::check_read(data, fresh_shell, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) { check(static_cast<TK_Shell&>(h)); });
    return data;
}

// The shells the importer writes, with its toolkit settings: each reads back to the same
// triangles on the same points, with normals within the 12-bit polar error, and the form
// the record chose.
TEST(Shell, ShellsTheImporterWrites) {
    // subop is compared with the byte after the opcode; bit 0x40 of it tells the tolerance check
    // which normal encoding to expect.
    struct Case {
        const char* name;
        Shape shape;
        bool vertex_normals;
        unsigned char subop;  // as written: 0x40 when compressed
    };
    // Triangle soups fail the codec's sharing test; short lists and face attributes keep
    // the plain form; polygon and strip sets and the cylinder's annulus are compressed.
    const std::vector<Case> cases = {
        {"triangle soup", triangle_soup(40), true, 0x1A},
        {"small polygon set", polygon_set(3, 5), true, 0x1A},
        {"polygon set", polygon_set(30, 4), true, 0x5A},
        {"strip set", strip_set(12, 14), true, 0x5A},
        {"cylinder side", cylinder_side(), true, 0x5A},
        {"box strips", box_strips(), false, 0x16},
        {"polygon set with face normals", polygon_set(30, 4), false, 0x1A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::RecordingToolkit road;
        import_road(road);
        // A fresh shell on each call, because the harness may write many times. The reference is
        // built separately, so triangles and normals are looked up on data that has never been
        // written.
        auto make = [&] { return std::unique_ptr<BBaseOpcodeHandler>(build(c.shape, road, c.vertex_normals).release()); };
        auto reference = build(c.shape, road, c.vertex_normals);
        const auto want = triangles(*reference);
        Bytes data = round_trip(make, [&](TK_Shell& s) {
            EXPECT_EQ(triangles(s), want);
            if (c.vertex_normals) {
                ASSERT_NE(s.GetVertexNormals(), nullptr);
                // Each point keeps its own normal, whatever order the points come in.
                for (int i = 0; i < s.GetPointCount(); ++i)
                    for (int j = 0; j < reference->GetPointCount(); ++j)
                        if (std::equal(s.GetPoints() + 3 * i, s.GetPoints() + 3 * i + 3, reference->GetPoints() + 3 * j)) {
                            // Normals in the block: 8 bits per component; in the attribute
                            // list: polar angles at 12 bits.
                            const float tolerance = (c.subop & 0x40) ? 1.0f / 255 + 1e-5f : 0.003f;
                            for (int k = 0; k < 3; ++k)
                                EXPECT_NEAR(s.GetVertexNormals()[3 * i + k], c.shape.normals[3 * j + k], tolerance);
                            break;
                        }
            } else if (!c.shape.face_normals.empty()) {
                ASSERT_NE(s.GetFaceNormals(), nullptr);
                for (int i = 0; i < s.GetFaceCount(); ++i)
                    EXPECT_NEAR(s.GetFaceNormals()[3 * i + 1], 0.6f, 1e-5f);
            }
        }, import_road, false);
        // data[1] is the subop as written, which may differ from the one the shell was built with.
        EXPECT_EQ(data[0], 'S');
        EXPECT_EQ(data[1], c.subop) << "subop";
    }
}

// When the codec is tried and when the plain form is kept. A grid of 5 x 6 quads on
// shared points is 150 ints.
// A handler written twice writes the same record twice, and keeps the data it was given:
// the compressed form reorders vertices and carries the normals in its block, and polar
// normals are converted in place, but only while the record is being written.
TEST(Shell, WritingTwiceWritesTheSameRecordAndKeepsTheData) {
    struct Case {
        const char* name;
        Shape shape;
        bool vertex_normals;
        // Target stream version; the 806 case asks for the older block layout.
        int target;
    };
    Shape box = box_strips();
    // The box gains 24 vertex normals, one per point, including the 6 points no face uses.
    for (int i = 0; i < 24; ++i) box.normals.insert(box.normals.end(), {0.0f, 0.6f, 0.8f});
    const std::vector<Case> cases = {
        {"compressed strips with normals", strip_set(40, 12), true, 1555},
        {"compressed polygons with normals", polygon_set(40, 6), true, 1555},
        {"compressed polygons in the older block", polygon_set(40, 6), true, 806},
        {"plain polygons with face normals", polygon_set(40, 6), false, 1555},
        {"plain box strips with normals", box, true, 1555},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BStreamFileToolkit road;
        import_road(road);
        const Shape& shape = c.shape;
        auto shell = build(shape, road, c.vertex_normals);
        // The points, the strip flag and the face count are taken before the first write; writing
        // may reorder or convert the data in place, and these values must be restored afterwards.
        const std::vector<float> points(shell->GetPoints(), shell->GetPoints() + 3 * shell->GetPointCount());
        const unsigned char strips = shell->GetSubop() & TK_Polyhedron::TKSH_TRISTRIPS;
        const int faces = shell->GetFaceCount();
        harness::Configure configure = [&c](BStreamFileToolkit& tk) {
            import_road(tk);
            tk.SetTargetVersion(c.target);
        };
        const auto first = harness::write_handler(*shell, 1 << 20, configure);
        ASSERT_EQ(first.status, StreamStatus::Ok) << first.error;
        // Resets the handler so that the second write starts from the beginning instead of
        // continuing the first one.
        harness::restart(*shell);
        const auto second = harness::write_handler(*shell, 1 << 20, configure);
        ASSERT_EQ(second.status, StreamStatus::Ok) << second.error;
        // Compared as hex so that a failure shows the differing bytes.
        EXPECT_EQ(harness::hex(first.bytes), harness::hex(second.bytes));

        EXPECT_EQ(points, std::vector<float>(shell->GetPoints(), shell->GetPoints() + 3 * shell->GetPointCount()));
        EXPECT_EQ(strips, shell->GetSubop() & TK_Polyhedron::TKSH_TRISTRIPS);
        EXPECT_EQ(faces, shell->GetFaceCount());
        const float* normals = c.vertex_normals ? shell->GetVertexNormals() : shell->GetFaceNormals();
        const std::vector<float>& given = c.vertex_normals ? shape.normals : shape.face_normals;
        ASSERT_NE(normals, nullptr);
        // The normals must be restored bit for bit, not just within tolerance.
        EXPECT_EQ(given, std::vector<float>(normals, normals + given.size()));

        // The second record, byte for byte the first, reads back to the shape's triangles.
        const auto want = triangles(*build(shape, road, c.vertex_normals));
        harness::check_read(second.bytes, fresh_shell, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            EXPECT_EQ(triangles(static_cast<TK_Shell&>(h)), want);
        }, [&c](BStreamFileToolkit& tk) { tk.SetFileVersion(c.target); });
    }
}

// Texture parameters in streams before 1175, which carry three per vertex and no width:
// fewer than three go out padded with zeros and read back as three; more are refused
// before the first byte.
TEST(Shell, TextureParametersOfOlderStreams) {
    for (int target : {649, 650, 1100, 1174}) {
        for (int width : {1, 2, 3, 4}) {
            SCOPED_TRACE(testing::Message() << "target " << target << ", width " << width);
            const Shape shape = box_strips();
            const int n = static_cast<int>(shape.points.size() / 3);
            std::vector<float> params;
            // Values (i % 7) / 6 in [0, 1], read back within one 1/255 step.
            for (int i = 0; i < n * width; ++i) params.push_back(static_cast<float>(i % 7) / 6.0f);
            auto make = [&] {
                BStreamFileToolkit tk;
                auto s = build(shape, tk, false);
                s->set_vertex_parameters(params.data(), width);
                return std::unique_ptr<BBaseOpcodeHandler>(s.release());
            };
            harness::Configure configure = [target](BStreamFileToolkit& tk) {
                tk.SetTargetVersion(target);
                tk.SetFileVersion(target);
            };
            const auto written = harness::write_record(make, 1 << 20, configure);
            // A width of more than 3 is refused before anything reaches the buffer, with the exact
            // message.
            if (width > 3) {
                EXPECT_EQ(written.status, StreamStatus::Error);
                EXPECT_EQ(written.error,
                          "texture parameters of more than 3 values per vertex need a stream of version 1175 or later "
                          "in TK_Shell::Write");
                EXPECT_TRUE(written.bytes.empty());
                continue;
            }
            ASSERT_EQ(written.status, StreamStatus::Ok) << written.error;
            harness::check_read(written.bytes, fresh_shell, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                auto& read = static_cast<TK_Shell&>(h);
                ASSERT_EQ(read.GetVertexParameterWidth(), 3);
                ASSERT_EQ(read.GetVertexParameterCount(), n);
                const float* got = read.GetVertexParameters();
                for (int i = 0; i < n; ++i)
                    for (int k = 0; k < 3; ++k)
                        EXPECT_NEAR(got[3 * i + k], k < width ? params[static_cast<size_t>(i) * width + k] : 0.0f,
                                    1.0f / 255)
                            << i << " " << k;
            }, configure);
        }
    }
}

TEST(Shell, CompressionIsChosenOrRefused) {
    // 42 points on a 7 × 6 lattice and 30 quads of five ints each: 150 ints.
    auto grid = [](bool last_is_triangle) {
        Shape s;
        for (int r = 0; r <= 5; ++r)
            for (int c = 0; c <= 6; ++c) s.points.insert(s.points.end(), {static_cast<float>(c), static_cast<float>(r), wobble(r * 7 + c)});
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 6; ++c) {
                const int a = r * 7 + c;
                s.faces.insert(s.faces.end(), {4, a, a + 1, a + 8, a + 7});
            }
        if (last_is_triangle) {
            // Pops the last quad's last index and rewrites its count from 4 to 3, which leaves 149
            // ints, one below the 150 of the full grid.
            s.faces.pop_back();
            s.faces[s.faces.size() - 4] = 3;
        }
        return s;
    };
    struct Case {
        const char* name;
        Shape shape;
        int target;
        unsigned char subop;
        std::function<void(TK_Shell&)> extra;
        bool compressed;
    };
    // 90 zeros, one triple per quad, used as face colours in one case and as face normals in
    // another.
    const float colours[3 * 30] = {};
    const std::vector<Case> cases = {
        {"150 ints", grid(false), 1555, 0x42, nullptr, true},
        {"149 ints", grid(true), 1555, 0x42, nullptr, false},
        // The record needs 651 for raw points behind the block; the codec writes only its
        // current block layout, from 906.
        {"raw points at 906", grid(false), 906, 0x42, nullptr, true},
        {"raw points at 650", grid(false), 650, 0x42, nullptr, false},
        {"quantised points in the block", grid(false), 1555, 0x43, nullptr, true},
        {"face colours", grid(false), 1555, 0x42, [&](TK_Shell& s) { s.set_face_colors(colours); }, false},
        {"face normals", grid(false), 1555, 0x42, [&](TK_Shell& s) { s.set_face_normals(colours); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto make = [&] {
            auto s = std::make_unique<TK_Shell>();
            s->SetSubop(c.subop);
            s->set_points(static_cast<int>(c.shape.points.size() / 3), c.shape.points.data());
            s->set_faces(static_cast<int>(c.shape.faces.size()), c.shape.faces.data());
            if (c.extra) c.extra(*s);
            return std::unique_ptr<BBaseOpcodeHandler>(s.release());
        };
        auto reference = make();
        const auto want = triangles(static_cast<TK_Shell&>(*reference));
        harness::Configure version = [&c](BStreamFileToolkit& tk) {
            tk.SetTargetVersion(c.target);
            tk.SetFileVersion(c.target);
        };
        auto written = harness::write_record(make, 1 << 20, version);
        ASSERT_EQ(written.status, StreamStatus::Ok) << written.error;
        // Bit 0x40 of the written subop shows whether the compressed block was used.
        EXPECT_EQ((written.bytes[1] & 0x40) != 0, c.compressed);
        // Quantised points (subop bit 0x01) may move by up to 6/255; raw points must come back
        // exactly.
        const float tolerance = (c.subop & 0x01) ? 6.0f / 255 : 0.0f;
        harness::check_read(written.bytes, fresh_shell, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            const auto got = triangles(static_cast<TK_Shell&>(h));
            ASSERT_EQ(got.size(), want.size());
            for (size_t t = 0; t < got.size(); ++t)
                for (size_t k = 0; k < 9; ++k) EXPECT_NEAR(got[t][k], want[t][k], tolerance);
        }, version);
        // The compressed form too resumes at every byte, writing and reading.
        if (c.compressed && c.subop == 0x42 && c.target == 1555) {
            EXPECT_EQ(harness::check_write(make, version), written.bytes);
            harness::check_prefixes(written.bytes, fresh_shell, version);
        }
    }
}

TEST(Shell, PointAndFaceFormsResumeAtEveryByte) {
    struct Case {
        const char* name;
        std::function<void(BStreamFileToolkit&)> configure;
        unsigned char subop;
        std::vector<int> faces;
        float tolerance;
    };
    const std::vector<Case> cases = {
        {"raw points, polygons", nullptr, 0x02, {3, 0, 1, 2, 4, 1, 2, 3, 4}, 0.0f},
        {"quantised points at 18 bits", [](BStreamFileToolkit& tk) { tk.SetNumVertexBits(54); }, 0x03, {3, 0, 1, 2, 4, 1, 2, 3, 4}, 1e-5f},
        {"quantised points as bytes", nullptr, 0x03, {3, 0, 1, 2}, 4.0f / 255},
        {"polygon with a hole", nullptr, 0x02, {3, 0, 1, 2, -3, 3, 4, 1}, 0.0f},
        {"strip and fan", nullptr, 0x06, {5, 0, 1, 2, 3, 4, -4, 2, 1, 3, 4}, 0.0f},
    };
    const float pts[15] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 2, 3, 4, 0.5f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto make = [&] {
            auto s = std::make_unique<TK_Shell>();
            s->SetSubop(c.subop);
            s->set_points(5, pts);
            s->set_faces(static_cast<int>(c.faces.size()), c.faces.data());
            return std::unique_ptr<BBaseOpcodeHandler>(s.release());
        };
        Bytes data = round_trip(make, [&](TK_Shell& s) {
            ASSERT_EQ(s.GetPointCount(), 5);
            for (int i = 0; i < 15; ++i) EXPECT_NEAR(s.GetPoints()[i], pts[i], c.tolerance) << i;
            ASSERT_EQ(s.GetFaceListLength(), static_cast<int>(c.faces.size()));
            EXPECT_TRUE(std::equal(c.faces.begin(), c.faces.end(), s.GetFaceList()));
        }, c.configure);
        // Every prefix of the record must leave the reader waiting rather than failing.
        harness::check_prefixes(data, fresh_shell, c.configure);
    }
}

// Small fixed shells, byte for byte.
TEST(Shell, GoldenRecords) {
    // No points: scheme 4 (no scheme byte), Point_Count 0, the face block of one width byte.
    TK_Shell empty;
    // Asked for 0x42, the empty shell goes out with subop 0x12, as the expected bytes show.
    empty.SetSubop(0x42);
    auto once = tkgeom::write_once(empty);
    // The i32(1) is the face block's length: just its width byte, 8.
    EXPECT_EQ(harness::hex(once.bytes), harness::hex(Build().u8('S').u8(0x12).u8(0).i32(0).u8(1).i32(1).u8(8)));
    // A hole: subop2 0x04, signed packing, the hole count as a signed byte.
    TK_Shell holed;
    holed.SetSubop(0x02);
    const float pts[18] = {0};
    holed.set_points(6, pts);
    const int faces[8] = {3, 0, 1, 2, -3, 3, 4, 5};
    holed.set_faces(8, faces);
    // The hole (-3 …) belongs to the first polygon, so the shell counts one face.
    EXPECT_EQ(holed.GetFaceCount(), 1);
    once = tkgeom::write_once(holed);
    Build expected;
    // The block length is 9: one width byte plus eight one-byte entries.
    expected.u8('S').u8(0x92).u16(0x04).u8(0).i32(6).f32(pts, 18).u8(1).i32(9).u8(8);
    // With signed 8-bit packing, -3 goes out as 0xFD.
    for (int f : faces) expected.u8(f & 0xFF);
    EXPECT_EQ(harness::hex(once.bytes), harness::hex(expected));
}

TEST(Shell, FaceCounting) {
    struct Case {
        bool strips;
        std::vector<int> faces;
        int count;
    };
    // A strip or fan of 5 points is 3 triangles, a polygon with a hole is one face, and polygons
    // of 4 and 3 points are two faces.
    for (const Case& c : {Case{true, {5, 0, 1, 2, 3, 4}, 3}, Case{true, {-5, 0, 1, 2, 3, 4}, 3},
                          Case{false, {3, 0, 1, 2, -3, 3, 4, 5}, 1}, Case{false, {4, 0, 1, 2, 3, 3, 3, 4, 5}, 2}}) {
        TK_Shell s;
        s.SetSubop(c.strips ? 0x04 : 0);
        s.set_points(6);
        s.set_faces(static_cast<int>(c.faces.size()), c.faces.data());
        EXPECT_EQ(s.GetFaceCount(), c.count);
        auto data = tkgeom::write_once(s).bytes;
        // Read back one byte at a time, the count must be the same.
        harness::read_record(data, 1, fresh_shell, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            EXPECT_EQ(static_cast<TK_Polyhedron&>(h).GetFaceCount(), c.count);
        });
    }
}

// The packed width follows the entries; signed from 650 when the list has negatives.
TEST(Shell, FacePackingWidths) {
    struct Case {
        std::vector<int> faces;
        bool is_signed;
        int bits;
    };
    const std::vector<Case> cases = {
        {{127}, true, 8},   {{127}, false, 8},    {{128}, true, 16},    {{128}, false, 8},
        {{255}, false, 8},  {{256}, false, 16},   {{65536}, false, 32}, {{65536}, true, 32},
        {{-200, 3}, true, 16}, {{-3, 100}, false, 32}, {{-40000}, true, 32},
    };
    for (const Case& c : cases) {
        unsigned char* buffer = nullptr;
        int capacity = 0;
        // The buffer is allocated by the call and freed below with delete[].
        const int used = trivial_pack_faces(static_cast<int>(c.faces.size()), c.faces.data(), c.is_signed, buffer, capacity);
        EXPECT_EQ(buffer[0], c.bits) << c.faces[0];
        // Width byte plus the packed entries: {-200, 3} at 16 bits is 1 + 2 × 16 / 8 = 5 bytes.
        EXPECT_EQ(used, 1 + static_cast<int>(c.faces.size()) * c.bits / 8);
        harness::RecordingToolkit tk;
        int count = 0;
        int* back = nullptr;
        ASSERT_EQ(trivial_decompress_faces(tk, used, buffer, c.is_signed, count, back), StreamStatus::Ok);
        ASSERT_EQ(count, static_cast<int>(c.faces.size()));
        EXPECT_TRUE(std::equal(c.faces.begin(), c.faces.end(), back)) << c.faces[0];
        delete[] back;
        delete[] buffer;
    }
}

// The degenerate forms: a null shell is four fields and the record after it is read as
// such; a bounding-only record carries subop2 when it says so; appended records.
TEST(Shell, NullBoundingAndCollectionForms) {
    {
        TK_Shell null_shell;
        null_shell.SetSubop2(TK_Polyhedron::TKSH2_NULL);
        auto bytes = tkgeom::write_once(null_shell).bytes;
        // A null shell is the opcode, subop 0x90, subop2 0x02 and a final zero byte.
        EXPECT_EQ(harness::hex(bytes), harness::hex(Build().u8('S').u8(0x90).u16(0x02).u8(0)));
        Bytes stream = Build().raw(bytes).u8('S').u8(0x10).u8(3).i32(0).u8(1).i32(1).u8(8);
        std::string error;
        // Pending with no error shows that the bytes after the null record were read as a record
        // of their own and that the parser waits for more.
        EXPECT_EQ(tkgeom::parse(stream, &error), StreamStatus::Pending) << error;
    }
    {
        auto make = [] {
            auto s = std::make_unique<TK_Shell>();
            const float pts[6] = {-1, 2, 3, 4, -5, 6};
            s->set_points(2, pts);
            s->SetSubop(0xA0);
            s->SetSubop2(TK_Polyhedron::TKSH2_GLOBAL_QUANTIZATION);
            return std::unique_ptr<BBaseOpcodeHandler>(s.release());
        };
        Bytes data = harness::check_write(make);
        // The bounding box is taken from the two points: min (-1, -5, 3) and max (4, 2, 6). The
        // written subop is 0xB0 and subop2 is 0x08.
        EXPECT_EQ(harness::hex(data), harness::hex(Build().u8('S').u8(0xB0).u16(0x08).u8(0).f32({-1, -5, 3, 4, 2, 6})));
        harness::check_read(data, fresh_shell, [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            // Index 4 is max y, which comes from the first point's y of 2.
            EXPECT_EQ(static_cast<TK_Shell&>(h).GetBounding()[4], 2.0f);
        });
    }
    {
        auto make = [] {
            auto s = std::make_unique<TK_Shell>();
            auto inner = new TK_PolyPolypoint;
            const float pts[6] = {0, 0, 0, 1, 1, 1};
            const int length = 2;
            inner->set_points(2, pts);
            inner->set_lengths(1, &length);
            harness::RecordingToolkit tk;
            // The inner polypolyline is appended to the shell and written as part of its record.
            s->AppendObject(tk, inner);
            return std::unique_ptr<BBaseOpcodeHandler>(s.release());
        };
        Bytes data = round_trip(make, [](TK_Shell& s) {
            ASSERT_EQ(s.GetObjectCount(), 1);
            auto* inner = static_cast<TK_PolyPolypoint*>(s.GetObject(0));
            EXPECT_EQ(inner->GetPointCount(), 2);
            EXPECT_EQ(inner->GetPoints()[5], 1.0f);
        });
        // A shell that carries only appended objects goes out with subop 0x90.
        EXPECT_EQ(data[1], 0x90);
    }
}

// A key with a stream index writes it and tags with LOD_Level; without one, bit 0x10.
TEST(Shell, IndexAndLevelOfDetail) {
    harness::RecordingToolkit tk;
    std::vector<char> chunk(256);
    tk.set_output_chunk(chunk.data(), 256);
    tk.SetLastKey(77);
    // Tagging gives key 77 a stream index, which the shell then writes in place of the key.
    ASSERT_EQ(tk.tag_pending_keys(-1), StreamStatus::Ok);
    int index = -1;
    ASSERT_EQ(tk.KeyToIndex(77, index), StreamStatus::Ok);
    const int before = tk.CurrentBufferLength();
    TK_Shell s;
    s.SetKey(77);
    s.SetLodLevel(2);
    s.SetSubop(0x02);
    ASSERT_EQ(s.Write(tk), StreamStatus::Ok);
    Bytes written(chunk.begin() + before, chunk.begin() + tk.CurrentBufferLength());
    // The first seven bytes are the opcode, subop 0x02, the index as i32 and LOD level 2.
    EXPECT_EQ(harness::hex(Bytes(written.begin(), written.begin() + 7)), harness::hex(Build().u8('S').u8(0x02).i32(index).u8(2)));
    // Read back in the same toolkit: the index turns into the key again.
    TK_Shell reader;
    // The input starts after the opcode byte, because Read expects the opcode to have been
    // consumed already.
    tk.GetByteBuffer().set_input(written.data() + 1, static_cast<int>(written.size()) - 1);
    ASSERT_EQ(reader.Read(tk), StreamStatus::Ok);
    EXPECT_EQ(reader.GetKey(), 77);
    EXPECT_EQ(reader.GetLodLevel(), 2);
}

TEST(Shell, CorruptRecordsAreRefused) {
    const std::vector<std::pair<Bytes, std::string>> cases = {
        {Build().u8('S').u8(0x10).u8(0).i32(0x1000001), "bad Shell Point count"},
        {Build().u8('S').u8(0x10).u8(0).i32(-1), "bad Shell Point count"},
        {Build().u8('S').u8(0x10).u8(0).i32(1).f32({0, 0, 0}).u8(1).i32(5).u8(8).u8(3).u8(0).u8(0).u8(1), "invalid face list in TK_Shell::Read"},
        {Build().u8('S').u8(0x10).u8(0).i32(3).f32({0, 0, 0, 0, 0, 0, 0, 0, 0}).u8(1).i32(3).u8(8).u8(5).u8(0), "invalid face list in TK_Shell::Read"},
        {Build().u8('S').u8(0x14).u8(0).i32(3).f32({0, 0, 0, 0, 0, 0, 0, 0, 0}).u8(1).i32(4).u8(8).u8(2).u8(0).u8(1), "invalid face list in TK_Shell::Read"},
        {Build().u8('S').u8(0x10).u8(0).i32(0).u8(1).i32(2).u8(4).u8(0), "Invalid bits_per_sample detected in trivial_decompress_faces."},
        {Build().u8('S').u8(0x10).u8(0).i32(0).u8(1).i32(4).u8(24).u8(0).u8(0).u8(0), ""},
        {Build().u8('S').u8(0x10).u8(0).i32(0).u8(1).i32(0), "Invalid bits_per_sample detected in trivial_decompress_faces."},
        {Build().u8('S').u8(0x11).u8(0).u8(9), ""},
        {Build().u8('S').u8(0x02).i32(12345).u8(0), ""},
    };
    for (const auto& c : cases) tkgeom::expect_read_error(c.first, c.second);
    // The largest point count is accepted: the reader waits for its points.
    std::string error;
    // Only 3 floats follow a count of 0x1000000, so the reader reports Pending with no error.
    EXPECT_EQ(tkgeom::parse(Build().u8('S').u8(0x10).u8(0).i32(0x1000000).f32({1, 2, 3}), &error), StreamStatus::Pending) << error;
    // A face list naming a point that does not exist is refused before anything is written.
    TK_Shell bad;
    bad.set_points(2);
    const int faces[4] = {3, 0, 1, 2};
    bad.set_faces(4, faces);
    auto once = tkgeom::write_once(bad);
    EXPECT_EQ(once.status, StreamStatus::Error);
    EXPECT_TRUE(once.bytes.empty());
}

TEST(Shell, EdgesFromFaces) {
    TK_Shell s;
    s.set_points(6);
    // A quad (0,1,2,3) and a triangle (2,1,4) share the edge 1–2, which appears once in the list.
    // That leaves 6 edges as sorted pairs in order.
    const int faces[9] = {4, 0, 1, 2, 3, 3, 2, 1, 4};
    s.set_faces(9, faces);
    ASSERT_EQ(s.enumerate_edges(), 0);
    const std::vector<int> want = {0, 1, 0, 3, 1, 2, 1, 4, 2, 3, 2, 4};
    ASSERT_EQ(s.GetEdgeCount(), 6);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), s.GetEdgeList()));
    TK_Shell strip;
    strip.SetSubop(0x04);
    strip.set_points(5);
    // In strip mode, -4 is a fan from point 0, with edges 0–1, 0–2, 0–3, 1–2 and 2–3.
    const int fan[5] = {-4, 0, 1, 2, 3};
    strip.set_faces(5, fan);
    ASSERT_EQ(strip.enumerate_edges(), 0);
    const std::vector<int> fan_edges = {0, 1, 0, 2, 0, 3, 1, 2, 2, 3};
    ASSERT_EQ(strip.GetEdgeCount(), 5);
    EXPECT_TRUE(std::equal(fan_edges.begin(), fan_edges.end(), strip.GetEdgeList()));
    // Edge attributes travel with the edges the reader enumerates from the same faces.
    auto make = [] {
        auto shell = std::make_unique<TK_Shell>();
        shell->set_points(6);
        const int list[9] = {4, 0, 1, 2, 3, 3, 2, 1, 4};
        shell->set_faces(9, list);
        const float weights[6] = {1, 2, 3, 4, 5, 6};
        // One weight per enumerated edge; the last one, 6, must come back on the reader's sixth
        // edge.
        shell->set_edge_weights(weights);
        return std::unique_ptr<BBaseOpcodeHandler>(shell.release());
    };
    round_trip(make, [](TK_Shell& shell) {
        ASSERT_NE(shell.GetEdgeWeights(), nullptr);
        EXPECT_EQ(shell.GetEdgeWeights()[5], 6.0f);
    });
}

// Welding before writing merges coincident points and keeps the surface.
TEST(Shell, OptimiseWeldsCoincidentPoints) {
    harness::RecordingToolkit road;
    import_road(road);
    Shape soup = triangle_soup(4);
    // Make the four triangles share corners: two quads' worth of points repeated.
    auto shell = build(soup, road);
    const auto before = triangles(*shell);
    // Points closer than 0.0001 are merged when the shell is serialised.
    shell->SetOptimize(true, 0.0001);
    struct Writer : BaseOpcodeHandlerObserver {
        void notify(BBaseOpcodeHandler*, int) override { ++calls; }
        int calls = 0;
    } writer;
    shell->SetObserver(&writer);
    // Serialising hands the record to the observer once; welding has already happened by then.
    shell->serialize(0);
    EXPECT_EQ(writer.calls, 1);
    EXPECT_LT(shell->GetPointCount(), 12);
    EXPECT_EQ(triangles(*shell), before);
    // Each welded point keeps exactly one vertex normal.
    EXPECT_EQ(shell->GetVertexNormalCount(), shell->GetPointCount());
}

}  // namespace
