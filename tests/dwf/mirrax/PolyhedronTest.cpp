// The polyhedron base: setters, existence bits, the optional-attribute list in every form,
// the quantised point block, the collection of appended records and the reordering.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dwf/mirrax/GeometryTestSupport.h"
#include "dwf/mirrax/PolyCylinder.h"
#include "dwf/mirrax/Polyhedron.h"
#include "dwf/mirrax/RecordHarness.h"
#include "dwf/mirrax/Shell.h"

namespace {

using harness::Bytes;
using tkgeom::Build;

constexpr int Test_Opcode = 0xF0;

// A record around the attribute list, as the shell and mesh records wrap it: subop (and
// subop2 after it when 0x80 is set), then
// quantised (subop 0x01) or raw points, the face count, then the list. Its edges join
// consecutive points, so edge attributes have somewhere to live.
class TestPolyhedron : public TK_Polyhedron {
public:
    TestPolyhedron() : TK_Polyhedron(Test_Opcode) {}

    void SetFaceCount(int count) { m_face_count = count; }
    // Replaces the base's edge enumeration with a chain that joins each point to the next, so with
    // N = 6 points there are 5 edges: (0,1), (1,2) up to (4,5). The old list is freed first, so
    // calling it again does not leak. The array holds 2 * (count + 1) ints, which is two slots
    // even when there are no edges. It always returns 0.
    int enumerate_edges() override {
        delete[] m_edge_list;
        // With zero points or one point there is nothing to join, so the count is 0 rather than -1
        // or 0 - 1.
        m_edge_count = m_point_count > 1 ? m_point_count - 1 : 0;
        m_edge_list = new int[2 * (m_edge_count + 1)];
        for (int i = 0; i < m_edge_count; ++i) {
            m_edge_list[2 * i] = i;
            m_edge_list[2 * i + 1] = i + 1;
        }
        return 0;
    }

    // Writing runs as a staged state machine. m_stage names the next piece to emit, so a non-Ok
    // status, such as a full buffer, returns at once and the next call resumes at that same piece.
    // The fallthroughs carry on within one call while each piece succeeds. After the list the
    // stage becomes -1, and any stage outside 0 to 5 reports tk.Error().
    StreamStatus Write(BStreamFileToolkit& tk) override {
        StreamStatus s;
        switch (m_stage) {
            case 0:
                if ((s = WriteOpcode(tk)) != StreamStatus::Ok) return s;
                m_stage++;
                [[fallthrough]];
            case 1:
                // m_progress records that subop has already gone out. A resume that stalled on
                // subop2 then does not emit subop a second time.
                if (m_progress == 0) {
                    if ((s = PutData(tk, m_subop)) != StreamStatus::Ok) return s;
                    m_progress = 1;
                }
                // subop2 follows only when the TKSH_EXPANDED bit is set. In the collection test
                // that bit makes 0x80 go out followed by a 16-bit subop2.
                if ((m_subop & TKSH_EXPANDED) && (s = PutData(tk, m_subop2)) != StreamStatus::Ok) return s;
                m_progress = 0;
                m_stage++;
                [[fallthrough]];
            case 2:
                // On the quantised path the scheme is set just before the block is written. The
                // block carries its own point count, which is why this branch writes no separate
                // count and stage 3 writes no raw floats.
                if (m_subop & TKSH_COMPRESSED_POINTS) {
                    m_compression_scheme = CS_Trivial;
                    if ((s = write_trivial_points(tk)) != StreamStatus::Ok) return s;
                } else if ((s = PutData(tk, m_point_count)) != StreamStatus::Ok) {
                    return s;
                }
                m_stage++;
                [[fallthrough]];
            case 3:
                // Raw points are three floats per point, 12 bytes each. The quantised branch
                // already wrote its coordinates in stage 2, so it skips this stage.
                if (!(m_subop & TKSH_COMPRESSED_POINTS) && (s = PutData(tk, m_points, 3 * m_point_count)) != StreamStatus::Ok)
                    return s;
                m_stage++;
                [[fallthrough]];
            case 4:
                if ((s = PutData(tk, m_face_count)) != StreamStatus::Ok) return s;
                m_stage++;
                [[fallthrough]];
            case 5:
                // The base class writes the optional-attribute list, which the tests expect to end
                // in a 0 sub-opcode. The stage changes only once it reports Ok.
                if ((s = TK_Polyhedron::Write(tk)) != StreamStatus::Ok) return s;
                m_stage = -1;
                return StreamStatus::Ok;
            default:
                return tk.Error();
        }
    }

    // Reading mirrors Write but has no opcode step, so each stage number here is one lower than
    // the matching piece in Write. Status and resume rules are the same: a non-Ok return leaves
    // m_stage and m_progress pointing at the piece to retry.
    StreamStatus Read(BStreamFileToolkit& tk) override {
        StreamStatus s;
        switch (m_stage) {
            case 0:
                if (m_progress == 0) {
                    if ((s = GetData(tk, m_subop)) != StreamStatus::Ok) return s;
                    m_progress = 1;
                }
                if ((m_subop & TKSH_EXPANDED) && (s = GetData(tk, m_subop2)) != StreamStatus::Ok) return s;
                m_progress = 0;
                m_stage++;
                [[fallthrough]];
            case 1:
                if (m_subop & TKSH_COMPRESSED_POINTS) {
                    // The scheme byte is guarded by m_progress. A Pending return from
                    // read_trivial_points part way through then resumes without reading the scheme
                    // again.
                    if (m_progress == 0) {
                        if ((s = GetData(tk, m_compression_scheme)) != StreamStatus::Ok) return s;
                        m_progress = 1;
                    }
                    if ((s = read_trivial_points(tk)) != StreamStatus::Ok) return s;
                    m_progress = 0;
                    // The jump of two skips the raw count stage and the raw points stage and lands
                    // on the face count. The recursive call goes on reading in the same call
                    // instead of returning Ok early.
                    m_stage += 2;
                    return Read(tk);
                }
                if ((s = GetData(tk, m_int)) != StreamStatus::Ok) return s;
                // The count is checked before set_points sizes the arrays from it. A negative or
                // oversized value from the stream therefore fails here rather than in an
                // allocation.
                if (check_stream_count(tk, m_int, "bad count") != StreamStatus::Ok) return StreamStatus::Error;
                // set_points with a count alone only sizes the points array, and stage 2 then
                // fills it from the stream.
                set_points(m_int);
                m_stage++;
                [[fallthrough]];
            case 2:
                if ((s = GetData(tk, m_points, 3 * m_point_count)) != StreamStatus::Ok) return s;
                m_stage++;
                [[fallthrough]];
            case 3:
                if ((s = GetData(tk, m_int)) != StreamStatus::Ok) return s;
                // The face count goes through the same check before it is stored, because the
                // attribute list sizes its face data by it.
                if (check_stream_count(tk, m_int, "bad count") != StreamStatus::Ok) return StreamStatus::Error;
                m_face_count = m_int;
                m_stage++;
                [[fallthrough]];
            case 4:
                if ((s = TK_Polyhedron::Read(tk)) != StreamStatus::Ok) return s;
                m_stage = -1;
                return StreamStatus::Ok;
            default:
                return tk.Error();
        }
    }
};

// Factory the harness calls for each fresh reader. It hands over ownership of a new
// TestPolyhedron.
std::unique_ptr<BBaseOpcodeHandler> fresh() { return std::unique_ptr<BBaseOpcodeHandler>(new TestPolyhedron); }

// Points on a small helix, normals of unit length, a few values per element.
std::vector<float> helix(int n) {
    // Point i is (cos 0.7i, 0.1i, sin 0.7i). For example, i = 1 gives about (0.765, 0.1, 0.644),
    // so the points rise slowly around a unit circle.
    std::vector<float> p;
    for (int i = 0; i < n; ++i) {
        p.push_back(std::cos(0.7f * i));
        p.push_back(0.1f * i);
        p.push_back(std::sin(0.7f * i));
    }
    return p;
}
// x and z come from cos and sin of the same angle, so x*x + z*z = 1 and l is at least 1. The
// division therefore never meets zero, and each triple comes out with length 1.
std::vector<float> unit_normals(int n) {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) {
        float x = std::cos(1.3f * i), y = std::sin(0.4f * i) * 0.8f, z = std::sin(1.3f * i);
        float l = std::sqrt(x * x + y * y + z * z);
        v.insert(v.end(), {x / l, y / l, z / l});
    }
    return v;
}
// (i * 7) % 11 visits 0 to 10 in a scrambled order: 0, 7, 3, 10, 6, 2 and so on. Values run from
// offset to offset + scale. For example, ramp(12, 4, -1) spans -1 to 3 and reaches 3 at i = 3.
std::vector<float> ramp(int n, float scale, float offset = 0.0f) {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) v.push_back(offset + scale * static_cast<float>((i * 7) % 11) / 10.0f);
    return v;
}

constexpr int N = 6;  // points (5 edges) and faces of the table's records

// Reads a test record that must fail; gives the message passed to Error.
std::string read_failure(const Bytes& data, int version = TK_File_Format_Version) {
    if (version == TK_File_Format_Version) harness::read_record(data, 1, fresh, nullptr, nullptr, StreamStatus::Error);
    harness::RecordingToolkit tk;
    tk.SetFileVersion(version);
    tk.SetOpcodeHandler(Test_Opcode, new TestPolyhedron);
    tk.GetByteBuffer().set_input(data.data(), static_cast<int>(data.size()));
    // The whole record is in the buffer at once, so a single Read must end in Error rather than
    // Pending. last_error then holds the text that was passed to tk.Error.
    EXPECT_EQ(tk.GetCurrentHandler()->Read(tk), StreamStatus::Error);
    return tk.last_error();
}

void import_road(BStreamFileToolkit& tk) {
    // This sets the flags and the normal bit budget that several form cases share. Its 24 normal
    // bits appear as 12 in the first case's pinned bytes, one half per polar value.
    tk.SetWriteFlags(0x9A06);
    tk.SetNumNormalBits(24);
}

// Compares got[i] with want[i] for every value in want. When bits is given, value i counts only if
// bits[i / per] has bit. With per = 3, value 7 is vertex 2's y and is skipped when vertex 2 lacks
// the bit. A null got stops this helper with a failure.
void expect_near_all(const float* got, const std::vector<float>& want, float tolerance, const char* what,
                     const unsigned int* bits = nullptr, unsigned int bit = 0, int per = 1) {
    ASSERT_NE(got, nullptr) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        // Values of elements without the bit are skipped, because the reader leaves their contents
        // undefined as far as these tests are concerned.
        if (bits && !(bits[i / per] & bit)) continue;
        EXPECT_NEAR(got[i], want[i], tolerance) << what << " value " << i;
    }
}

// One attribute form to round-trip. fill sets the attribute on a writer, configure sets up the
// writing toolkit, and check inspects the reader.
struct FormCase {
    const char* name;
    std::function<void(TestPolyhedron&)> fill;
    harness::Configure configure;
    // Compared only up to the shorter of itself and what was written. An empty list_start pins
    // nothing.
    Bytes list_start;  // the list's first bytes, when pinned
    std::function<void(TK_Polyhedron&)> check;
    // Checked with EXPECT_GE, so the default 0 always passes.
    unsigned int required = 0;  // least required version of the writer afterwards
};

std::vector<FormCase> form_cases() {
    const auto normals = unit_normals(N);
    auto sparse_normals = normals;
    // Values 6 to 8 are vertex 2's x, y and z. An all-zero normal leaves that vertex without one,
    // which the second case checks through a count of 5.
    sparse_normals[6] = sparse_normals[7] = sparse_normals[8] = 0.0f;  // vertex 2 has none
    const auto colours = ramp(3 * N, 1.0f);
    const auto params = ramp(2 * N, 4.0f, -1.0f);
    const auto indices = ramp(N, 30.0f);
    const unsigned char bytes[N] = {1, 0, 3, 255, 9, 2};
    const float polar_tol = 0.003f;
    // Half of one 8-bit colour step, plus a little slack for float rounding.
    const float colour_tol = 0.5f / 255 + 1e-6f;
    std::vector<FormCase> cases;

    // The workspace length here is 6 normals × 2 values × 12 bits = 144 bits. Rounded up to whole
    // 32-bit words that is (144 + 31) / 32 = 5 words, or 20 bytes.
    cases.push_back({"vertex normals, polar at 12 bits (import road)",
                     [=](TestPolyhedron& p) { p.set_vertex_normals(normals.data()); }, import_road,
                     Build().u8(1).u8(7).u8(12).i32(4 * ((N * 2 * 12 + 31) / 32)),
                     [=](TK_Polyhedron& p) {
                         EXPECT_EQ(p.GetVertexNormalCount(), N);
                         expect_near_all(p.GetVertexNormals(), normals, polar_tol, "normals");
                     }});
    // After the bits byte come the count 5 and the listed vertices 0, 1, 3, 4 and 5, with 2 left
    // out. The length is 5 × 2 × 12 = 120 bits, which is 4 words or 16 bytes.
    cases.push_back({"vertex normals, polar, one vertex without",
                     [=](TestPolyhedron& p) { p.set_vertex_normals(sparse_normals.data()); }, import_road,
                     Build().u8(2).u8(7).u8(12).u8(5).u8(0).u8(1).u8(3).u8(4).u8(5).i32(4 * ((5 * 2 * 12 + 31) / 32)),
                     [=](TK_Polyhedron& p) {
                         EXPECT_EQ(p.GetVertexNormalCount(), 5);
                         EXPECT_EQ(p.GetVertexExists()[2] & Vertex_Normal, 0u);
                         expect_near_all(p.GetVertexNormals(), sparse_normals, polar_tol, "normals", p.GetVertexExists(),
                                         Vertex_Normal, 3);
                     }});
    // Target 906 with 30 normal bits gives 10 per value, as the pinned 10 shows. The length is 6 ×
    // 3 × 10 = 180 bits, which is 6 words or 24 bytes. The tolerance is one step of 1023.
    cases.push_back({"vertex normals, xyz quantised before 907",
                     [=](TestPolyhedron& p) { p.set_vertex_normals(normals.data()); },
                     [](BStreamFileToolkit& tk) {
                         tk.SetTargetVersion(906);
                         tk.SetNumNormalBits(30);
                     },
                     Build().u8(1).u8(1).u8(10).i32(4 * ((N * 3 * 10 + 31) / 32)),
                     [=](TK_Polyhedron& p) { expect_near_all(p.GetVertexNormals(), normals, 1.0f / 1023 + 1e-6f, "normals"); }});
    // Before 650 only the bits byte follows, with no workspace length. The tolerance is one step
    // of 255.
    cases.push_back({"vertex normals, bytes before 650",
                     [=](TestPolyhedron& p) { p.set_vertex_normals(normals.data()); },
                     [](BStreamFileToolkit& tk) { tk.SetTargetVersion(649); }, Build().u8(1).u8(1).u8(8),
                     [=](TK_Polyhedron& p) { expect_near_all(p.GetVertexNormals(), normals, 1.0f / 255 + 1e-6f, "normals"); }});
    // Under write flag 0x08 the sparse normals go out with the count 5, and the first listed
    // vertex is 0.
    cases.push_back({"vertex normals raw polar (write flag 0x08)",
                     [=](TestPolyhedron& p) { p.set_vertex_normals(sparse_normals.data()); },
                     [](BStreamFileToolkit& tk) { tk.SetWriteFlags(0x08); }, Build().u8(20).u8(5).u8(0),
                     [=](TK_Polyhedron& p) {
                         expect_near_all(p.GetVertexNormals(), sparse_normals, 1e-5f, "normals");
                     }});
    cases.push_back({"vertex normals raw xyz before 907",
                     [=](TestPolyhedron& p) { p.set_vertex_normals(normals.data()); },
                     [](BStreamFileToolkit& tk) {
                         tk.SetWriteFlags(0x08);
                         tk.SetTargetVersion(906);
                     },
                     Build().u8(17).f32(normals.data(), 3),
                     [=](TK_Polyhedron& p) { expect_near_all(p.GetVertexNormals(), normals, 0.0f, "normals"); }});
    // Raw floats come back bit for bit, so the tolerance is 0. The case also needs the writer's
    // required version to reach 1175.
    cases.push_back({"vertex parameters width 2, raw floats (import road)",
                     [=](TestPolyhedron& p) { p.set_vertex_parameters(params.data(), 2); }, import_road,
                     Build().u8(28).u8(2).f32(params.data(), 2 * N),
                     [=](TK_Polyhedron& p) {
                         EXPECT_EQ(p.GetVertexParameterWidth(), 2);
                         expect_near_all(p.GetVertexParameters(), params, 0.0f, "parameters");
                     },
                     1175});
    cases.push_back({"vertex parameters quantised with width byte",
                     [=](TestPolyhedron& p) { p.set_vertex_parameters(params.data(), 2); }, nullptr,
                     Build().u8(3).u8(1).u8(2),
                     [=](TK_Polyhedron& p) {
                         EXPECT_EQ(p.GetVertexParameterWidth(), 2);
                         // The parameters span -1 to 3, a range of 4. The tolerance is half of one
                         // of 255 steps across that range.
                         expect_near_all(p.GetVertexParameters(), params, 4.0f / 255 / 2 + 1e-5f, "parameters");
                     }});
    cases.push_back({"vertex parameters quantised, width 3 before 650",
                     [=](TestPolyhedron& p) {
                         auto three = ramp(3 * N, 2.0f);
                         p.set_vertex_parameters(three.data(), 3);
                     },
                     [](BStreamFileToolkit& tk) { tk.SetTargetVersion(600); }, Build().u8(3).u8(1).u8(8),
                     [=](TK_Polyhedron& p) { expect_near_all(p.GetVertexParameters(), ramp(3 * N, 2.0f), 2.0f / 255, "parameters"); }});
    cases.push_back({"vertex parameters sparse raw",
                     [=](TestPolyhedron& p) {
                         p.set_vertex_parameters(params.data(), 2);
                         unsigned int bits[N] = {2, 2, 0, 2, 0, 2};
                         // Only vertices with a nonzero entry, 0, 1, 3 and 5, are listed after the
                         // count 4 in the pinned bytes. recount_attributes brings the stored
                         // counts in line with the new bits, so the reader expects 4.
                         p.set_vertex_exists(bits);
                         p.recount_attributes();
                     },
                     import_road, Build().u8(27).u8(2).u8(4).u8(0).u8(1).u8(3).u8(5).f32(params.data(), 4),
                     [=](TK_Polyhedron& p) {
                         EXPECT_EQ(p.GetVertexParameterCount(), 4);
                         expect_near_all(p.GetVertexParameters(), params, 0.0f, "parameters", p.GetVertexExists(),
                                         Vertex_Parameter, 2);
                     }});
    cases.push_back({"vertex face colours, 8-bit bytes (import road)",
                     [=](TestPolyhedron& p) { p.set_vertex_face_colors(colours.data()); }, import_road,
                     Build().u8(5).u8(1).u8(8).i32(3 * N),
                     [=](TK_Polyhedron& p) { expect_near_all(p.GetVertexFaceColors(), colours, colour_tol, "colours"); }});
    cases.push_back({"vertex edge and marker colours, sparse, 5 bits",
                     [=](TestPolyhedron& p) {
                         p.set_vertex_edge_colors(colours.data());
                         p.set_vertex_marker_colors(colours.data());
                         // Entries 0, 2, 3 and 5 are nonzero and are the four vertices listed in
                         // the pinned bytes. Only the three 0x18 entries count for marker colours,
                         // as the check for 3 shows.
                         unsigned int bits[N] = {0x18, 0, 0x18, 0x18, 0, 0x08};
                         p.set_vertex_exists(bits);
                         p.recount_attributes();
                     },
                     [](BStreamFileToolkit& tk) { tk.SetNumColorBits(15); }, Build().u8(8).u8(1).u8(5).u8(4).u8(0).u8(2).u8(3).u8(5),
                     [=](TK_Polyhedron& p) {
                         expect_near_all(p.GetVertexEdgeColors(), colours, 1.0f / 62 + 1e-6f, "edge colours",
                                         p.GetVertexExists(), Vertex_Edge_Color, 3);
                         expect_near_all(p.GetVertexMarkerColors(), colours, 1.0f / 62 + 1e-6f, "marker colours",
                                         p.GetVertexExists(), Vertex_Marker_Color, 3);
                         EXPECT_EQ(p.GetVertexAttributeCount(Vertex_Marker_Color), 3);
                     }});
    cases.push_back({"vertex colours before 650",
                     [=](TestPolyhedron& p) { p.set_vertex_face_colors(colours.data()); },
                     [](BStreamFileToolkit& tk) { tk.SetTargetVersion(600); }, Build().u8(5),
                     [=](TK_Polyhedron& p) { expect_near_all(p.GetVertexFaceColors(), colours, colour_tol, "colours"); }});
    cases.push_back({"vertex colour indices, all three, 8 bits in their own box",
                     [=](TestPolyhedron& p) { p.set_vertex_indices(indices.data()); }, nullptr,
                     Build().u8(11).u8(1).f32({0.0f, 30.0f, 0, 0, 0, 0}).u8(8),
                     [=](TK_Polyhedron& p) {
                         expect_near_all(p.GetVertexFaceIndices(), indices, 30.0f / 510 + 1e-5f, "face indices");
                         expect_near_all(p.GetVertexEdgeIndices(), indices, 30.0f / 510 + 1e-5f, "edge indices");
                         expect_near_all(p.GetVertexMarkerIndices(), indices, 30.0f / 510 + 1e-5f, "marker indices");
                     }});
    cases.push_back({"vertex colour indices raw before 650",
                     [=](TestPolyhedron& p) { p.set_vertex_face_indices(indices.data()); },
                     [](BStreamFileToolkit& tk) { tk.SetTargetVersion(600); }, Build().u8(11).f32(indices.data(), N),
                     [=](TK_Polyhedron& p) { expect_near_all(p.GetVertexFaceIndices(), indices, 0.0f, "indices"); }});
    cases.push_back({"face colours, 8-bit bytes (import road)",
                     [=](TestPolyhedron& p) { p.set_face_colors(colours.data()); }, import_road,
                     Build().u8(33).u8(1).u8(8).i32(3 * N),
                     [=](TK_Polyhedron& p) { expect_near_all(p.GetFaceColors(), colours, colour_tol, "face colours"); }});
    cases.push_back({"face colour indices snap to whole numbers",
                     [=](TestPolyhedron& p) {
                         const float whole[N] = {0, 3, 7, 7, 15, 2};
                         p.set_face_indices(whole);
                         // Face 3 has no bit, so only 5 faces are listed after the bits byte 4.
                         // The check skips face 3, whose value is undefined after reading.
                         unsigned int bits[N] = {2, 2, 2, 0, 2, 2};
                         p.set_face_exists(bits);
                         p.recount_attributes();
                     },
                     // 4 bits over 0..15: steps of one, off by float rounding only
                     [](BStreamFileToolkit& tk) { tk.SetNumIndexBits(4); }, Build().u8(36).u8(1).f32({0, 15, 0, 0, 0, 0}).u8(4).u8(5),
                     [=](TK_Polyhedron& p) {
                         const float whole[N] = {0, 3, 7, 0, 15, 2};
                         for (int i = 0; i < N; ++i)
                             if (i != 3) {
                                 EXPECT_EQ(p.GetFaceIndices()[i], whole[i]) << i;
                             }
                     }});
    cases.push_back({"face normals, raw polar from 1105 (import road)",
                     [=](TestPolyhedron& p) { p.set_face_normals(normals.data()); }, import_road, Build().u8(37).u8(4),
                     [=](TK_Polyhedron& p) {
                         expect_near_all(p.GetFaceNormals(), normals, 1e-5f, "face normals");
                     },
                     1105});
    cases.push_back({"face visibilities and patterns, sparse",
                     [=](TestPolyhedron& p) {
                         p.set_face_visibilities(bytes);
                         p.set_face_patterns(bytes);
                         // The listed faces 0, 1 and 3 are those whose entry has 0x08. Their bytes
                         // 1, 0 and 255 follow the count 3. Faces 0, 2 and 3 have 0x10, giving the
                         // pattern count of 3.
                         unsigned int bits[N] = {0x18, 0x08, 0x10, 0x18, 0, 0};
                         p.set_face_exists(bits);
                         p.recount_attributes();
                     },
                     nullptr, Build().u8(40).u8(4).i32(3).u8(0).u8(1).u8(3).u8(1).u8(0).u8(255),
                     [=](TK_Polyhedron& p) {
                         EXPECT_EQ(p.GetFaceVisibilities()[3], 255);
                         EXPECT_EQ(p.GetFacePatterns()[2], 3);
                         EXPECT_EQ(p.GetFaceAttributeCount(Face_Pattern), 3);
                     }});
    cases.push_back({"marker visibilities, sizes and named symbols",
                     [=](TestPolyhedron& p) {
                         p.set_vertex_marker_visibilities(bytes);
                         const float sizes[N] = {1, 2, 3, 4, 5, 6};
                         p.set_vertex_marker_sizes(sizes);
                         p.set_vertex_marker_symbols(bytes);
                         p.set_vertex_marker_symbol_string(3, "ab");
                     },
                     nullptr, Build().u8(21).u8(4).u8(1).u8(0).u8(3).u8(255).u8(9).u8(2).u8(24).u8(4).i32(6).u8(0).u8(1).u8(2).u8(3).u8(4).u8(5).u8(1).u8(0).u8(3).u8(255).u8(2).text("ab"),
                     [=](TK_Polyhedron& p) {
                         EXPECT_EQ(p.GetVertexMarkerSizes()[5], 6.0f);
                         EXPECT_EQ(p.GetVertexMarkerSymbols()[3], 255);
                         ASSERT_NE(p.GetVertexMarkerSymbolString(3), nullptr);
                         EXPECT_STREQ(p.GetVertexMarkerSymbolString(3), "ab");
                         EXPECT_EQ(p.GetVertexMarkerVisibilities()[4], 9);
                     },
                     1160});
    cases.push_back({"named symbol before 1160 becomes 0",
                     [=](TestPolyhedron& p) {
                         p.set_vertex_marker_symbols(bytes);
                         p.set_vertex_marker_symbol_string(3, "ab");
                     },
                     [](BStreamFileToolkit& tk) { tk.SetTargetVersion(1159); },
                     Build().u8(24).u8(4).i32(6).u8(0).u8(1).u8(2).u8(3).u8(4).u8(5).u8(1).u8(0).u8(3).u8(0).u8(9),
                     [=](TK_Polyhedron& p) { EXPECT_EQ(p.GetVertexMarkerSymbols()[3], 0); }});
    cases.push_back({"edge attributes, every kind",
                     [=](TestPolyhedron& p) {
                         // Five edges from the chain in enumerate_edges, so there are 15 colour
                         // floats and 5 values for each per-edge array.
                         const float c[15] = {0.5f, 0, 1, 1, 1, 1, 0, 0, 0, 0.25f, 0.5f, 0.75f, 1, 0, 0};
                         const float w[5] = {1, 2, 3, 4, 5};
                         p.set_edge_colors(c);
                         p.set_edge_indices(w);
                         p.set_edge_weights(w);
                         p.set_edge_normals(unit_normals(5).data());
                         p.set_edge_visibilities(bytes);
                         p.set_edge_patterns(bytes);
                         p.set_edge_pattern_string(3, "dash");
                     },
                     nullptr, Build().u8(77).u8(4),
                     [=](TK_Polyhedron& p) {
                         EXPECT_EQ(p.GetEdgeCount(), 5);
                         EXPECT_EQ(p.GetEdgeColors()[9], 0.25f);
                         EXPECT_EQ(p.GetEdgeIndices()[4], 5.0f);
                         EXPECT_EQ(p.GetEdgeWeights()[2], 3.0f);
                         EXPECT_EQ(p.GetEdgeVisibilities()[3], 255);
                         EXPECT_STREQ(p.GetEdgePatternString(3), "dash");
                         expect_near_all(p.GetEdgeNormals(), unit_normals(5), 1e-5f, "edge normals");
                         EXPECT_EQ(p.GetEdgeAttributeCount(Edge_Weight), 5);
                     }});
    return cases;
}

TEST(Polyhedron, EveryAttributeFormRoundTrips) {
    for (const FormCase& c : form_cases()) {
        SCOPED_TRACE(c.name);
        auto make = [&c] {
            auto p = std::make_unique<TestPolyhedron>();
            auto pts = helix(N);
            p->set_points(N, pts.data());
            p->SetFaceCount(N);
            c.fill(*p);
            return std::unique_ptr<BBaseOpcodeHandler>(p.release());
        };
        Bytes data = harness::check_write(make, c.configure);
        // opcode, subop, point count, points, face count
        const size_t list = 1 + 1 + 4 + 12 * N + 4;
        ASSERT_GT(data.size(), list);
        Bytes start(data.begin() + list, data.begin() + list + std::min(c.list_start.size(), data.size() - list));
        EXPECT_EQ(harness::hex(start), harness::hex(c.list_start));
        EXPECT_EQ(data.back(), 0) << "the list ends with sub-opcode 0";
        // The reader takes the writer's target version, found by running configure on a throwaway
        // toolkit. Cases without configure read at that toolkit's default.
        harness::Configure read_version = [&c](BStreamFileToolkit& tk) {
            BStreamFileToolkit probe;
            if (c.configure) c.configure(probe);
            tk.SetFileVersion(probe.GetTargetVersion());
        };
        harness::check_read(data, fresh, [&c](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            c.check(static_cast<TK_Polyhedron&>(h));
        }, read_version);
        // The writer's own required version is what the check above saw on the reader:
        // look at the written handler too.
        auto written = make();
        tkgeom::write_once(*written, c.configure);
        EXPECT_GE(written->RequiredVersion(), c.required);
    }
}

// Every record is moved through every chunk size, one byte at a time and cut at every byte.
TEST(Polyhedron, SeveralAttributesAtOnceResumeAtEveryByte) {
    auto make = [] {
        auto p = std::make_unique<TestPolyhedron>();
        auto pts = helix(N);
        p->set_points(N, pts.data());
        p->SetFaceCount(N);
        auto n = unit_normals(N);
        // Values 3 to 5 are vertex 1's normal. Zeroing them leaves N - 1 normals, which the reader
        // must reproduce.
        n[3] = n[4] = n[5] = 0;
        p->set_vertex_normals(n.data());
        p->set_vertex_parameters(ramp(2 * N, 1.0f).data(), 2);
        p->set_vertex_face_colors(ramp(3 * N, 1.0f).data());
        p->set_face_colors(ramp(3 * N, 1.0f).data());
        p->set_face_normals(unit_normals(N).data());
        const int regions[N] = {0, 0, 1, 1, 1, 2};
        p->set_face_regions(regions);
        // Vertex 0's 255 carries the name "star", so the named-symbol text also goes through the
        // chunked and cut reads.
        const unsigned char symbols[N] = {255, 1, 2, 3, 4, 5};
        p->set_vertex_marker_symbols(symbols);
        p->set_vertex_marker_symbol_string(0, "star");
        return std::unique_ptr<BBaseOpcodeHandler>(p.release());
    };
    Bytes data = harness::check_write(make, import_road);
    harness::check_read(data, fresh, [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        auto& p = static_cast<TK_Polyhedron&>(h);
        EXPECT_EQ(p.GetVertexNormalCount(), N - 1);
        EXPECT_EQ(p.GetVertexParameterWidth(), 2);
        EXPECT_EQ(p.GetFaceRegions()[4], 1);
        EXPECT_EQ(p.GetFaceRegions()[5], 2);
        EXPECT_STREQ(p.GetVertexMarkerSymbolString(0), "star");
        expect_near_all(p.GetFaceColors(), ramp(3 * N, 1.0f), 0.5f / 255 + 1e-6f, "face colours");
    });
    // Every prefix of the record must be read without a wrong result. This covers a Pending status
    // at each byte of the staged Write and Read above.
    harness::check_prefixes(data, fresh);
}

// The region codings, byte for byte.
TEST(Polyhedron, FaceRegionCodings) {
    struct Case {
        std::vector<int> regions;
        Bytes body;  // after sub-opcode 51
    };
    // Each body is pinned byte for byte after sub-opcode 51. -40000 does not fit 16 bits and goes
    // out as 32-bit ints.
    std::vector<Case> cases = {
        {{0, 0, 1, 1, 2}, Build().u8(0x09).u8(3).u8(2).u8(2).u8(1)},
        {{7, 7, 7, 7}, Build().u8(0x0A).u8(1).u8(7).u8(4)},
        {{5, 9, 5, 9}, Build().u8(0x08).u8(5).u8(9).u8(5).u8(9)},
        {{4, 4, 4, 9, 9, 9, 9, 4, 4, 4, 4}, Build().u8(0x0B).u8(3).u8(4).u8(3).u8(9).u8(4).u8(4).u8(4)},
        {{-40000, 3}, Build().u8(0x00).i32(-40000).i32(3)},
    };
    // 300 faces with distinct regions. The pinned body is 0x11, a 16-bit 300, then 300 16-bit
    // entries of 1.
    Case big;
    Build b;
    b.u8(0x11).u16(300);
    for (int i = 0; i < 300; ++i) {
        big.regions.push_back(i);
        b.u16(1);
    }
    big.body = b;
    cases.push_back(big);
    for (const Case& c : cases) {
        const int f = static_cast<int>(c.regions.size());
        // These records have no points at all, only a face count. That is why the expected bytes
        // carry point count 0 and no point floats.
        auto make = [&c, f] {
            auto p = std::make_unique<TestPolyhedron>();
            p->SetFaceCount(f);
            p->set_face_regions(c.regions.data());
            return std::unique_ptr<BBaseOpcodeHandler>(p.release());
        };
        Bytes data = harness::check_write(make);
        Bytes expected = Build().u8(Test_Opcode).u8(0).i32(0).i32(f).u8(51).raw(c.body).u8(0);
        EXPECT_EQ(harness::hex(data), harness::hex(expected));
        harness::check_read(data, fresh, [&c](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            auto& p = static_cast<TK_Polyhedron&>(h);
            for (size_t i = 0; i < c.regions.size(); ++i) EXPECT_EQ(p.GetFaceRegions()[i], c.regions[i]) << i;
        });
    }
}

// Index fields are as wide as the element count needs.
TEST(Polyhedron, IndexFieldWidthFollowsElementCount) {
    // 255 and 256 sit on either side of the 1-byte limit, and 65535 and 65536 on either side of
    // the 2-byte limit.
    for (int n : {255, 256, 65535, 65536}) {
        auto make = [n] {
            auto p = std::make_unique<TestPolyhedron>();
            p->set_points(n);
            std::vector<unsigned char> vis(static_cast<size_t>(n), 1);
            p->set_vertex_marker_visibilities(vis.data());
            std::vector<unsigned int> bits(static_cast<size_t>(n), 0);
            // Only the last vertex keeps the bit, so the list holds count 1 and index n - 1,
            // written in the width under test.
            bits[static_cast<size_t>(n - 1)] = Vertex_Marker_Visibility;
            p->set_vertex_exists(bits.data());
            p->recount_attributes();
            return p;
        };
        auto writer = make();
        auto once = tkgeom::write_once(*writer);
        const size_t list = 1 + 1 + 4 + 12 * static_cast<size_t>(n) + 4;
        // Width follows the count, not the index. With n = 256 the only index is 255, which fits
        // one byte, yet 2 bytes are expected.
        const int width = n < 256 ? 1 : n < 65536 ? 2 : 4;
        Build expected;
        expected.u8(22).u8(4).i32(1);
        // Low byte first. For n = 256, index 255 is written as FF 00.
        for (int i = 0; i < width; ++i) expected.u8(((n - 1) >> (8 * i)) & 0xFF);
        // The single visibility value 1, then the 0 that ends the list.
        expected.u8(1).u8(0);
        EXPECT_EQ(harness::hex(Bytes(once.bytes.begin() + list, once.bytes.end())), harness::hex(expected)) << n;
    }
}

// Counts, indices, widths and lengths from the stream are checked before use.
TEST(Polyhedron, CorruptListsAreRefused) {
    struct Case {
        const char* what;
        Bytes list;  // after 4 points and 4 faces
        std::string error;
    };
    const std::vector<Case> cases = {
        {"sparse count above N", Build().u8(6).u8(1).u8(8).u8(5), "invalid vertex color count in TK_Polyhedron::read_vertex_colors"},
        {"index equal to N", Build().u8(6).u8(1).u8(8).u8(1).u8(4), "invalid vertex index during set color"},
        {"face colour index out of range", Build().u8(34).u8(1).u8(8).u8(1).u8(9), "invalid face index during read face colors"},
        {"negative long count", Build().u8(40).u8(4).i32(-1), "invalid face visibility count in TK_Polyhedron::read_face_visibilities"},
        {"long count above N", Build().u8(22).u8(4).i32(5), "invalid vertex marker visibility count in TK_Polyhedron::read_vertex_marker_visibilities"},
        {"parameter width 0", Build().u8(28).u8(0), "internal error in read_vertex_parameters_all (uncompressed)"},
        {"parameter width 200", Build().u8(3).u8(1).u8(200), "internal error in function read_vertex_parameters"},
        {"bits 0", Build().u8(5).u8(1).u8(0).i32(0), "internal error (1) in function read_vertex_colors_all"},
        {"bits 33", Build().u8(1).u8(7).u8(33).i32(100), "internal error in function read_vertex_normals_compressed"},
        {"workspace too short", Build().u8(1).u8(7).u8(12).i32(4), "internal error in function read_vertex_normals_compressed"},
        {"negative workspace length", Build().u8(9).u8(1).u8(8).i32(-8), "internal error (1) in function read_vertex_colors_all"},
        {"more region runs than faces", Build().u8(51).u8(0x09).u8(5), "invalid region count in TK_Polyhedron::read_face_regions"},
        {"both region width bits", Build().u8(51).u8(0x18), "unknown region compression"},
        {"unknown sub-opcode", Build().u8(48), "unrecognized case in TK_Polyhedron::Read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Build record;
        // Every corrupt list sits behind a valid header: subop 0, 4 raw points and 4 faces.
        // Indices 0 to 3 are therefore the only valid ones, and a count above 4 is too many.
        record.u8(Test_Opcode).u8(0).i32(4).f32(helix(4).data(), 12).i32(4).raw(c.list);
        EXPECT_EQ(read_failure(record), c.error);
    }
}

// A listed index past the elements in the sparse forms of streams before 650 and from 650:
// the older streams have texts of their own for parameters, colours and colour indices.
TEST(Polyhedron, SparseIndexErrorsNameTheStreamsVersion) {
    struct Case {
        int version;
        Bytes list;  // after 4 points and 4 faces; each lists one element, index 4
        std::string error;
    };
    const float box[6] = {0, 0, 0, 1, 1, 1};
    const std::vector<Case> cases = {
        {649, Build().u8(4).u8(1).u8(8).f32(box, 6).u8(1).u8(4), "invalid vertex parameter index (2)"},
        {650, Build().u8(4).u8(1).f32(box, 6).u8(8).u8(1).u8(4), "invalid vertex parameter index"},
        {649, Build().u8(6).u8(1).u8(4), "invalid vertex index during set color(2)"},
        {649, Build().u8(8).u8(1).u8(4), "invalid vertex index during set color(2)"},
        {649, Build().u8(10).u8(1).u8(4), "invalid vertex index during set color(2)"},
        {650, Build().u8(10).u8(1).u8(8).u8(1).u8(4), "invalid vertex index during set color"},
        {649, Build().u8(12).u8(1).u8(4), "invalid vertex index during set color by index (2)"},
        {649, Build().u8(16).u8(1).u8(4), "invalid vertex index during set color by index (2)"},
        {650, Build().u8(14).u8(1).f32(box, 6).u8(8).u8(1).u8(4), "invalid vertex index during set color by index"},
        {649, Build().u8(2).u8(1).u8(8).u8(1).u8(4), "invalid vertex normal index (2)"},
        {650, Build().u8(2).u8(1).u8(8).u8(1).u8(4), "invalid vertex normal index (2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << ": " << harness::hex(c.list));
        Build record;
        // The version is passed to read_failure. At 649 and 650 only the direct read runs, not the
        // harness pass.
        record.u8(Test_Opcode).u8(0).i32(4).f32(helix(4).data(), 12).i32(4).raw(c.list);
        EXPECT_EQ(read_failure(record, c.version), c.error);
    }
}

// A sub-opcode 1 with an unknown scheme is skipped: no normals, the list goes on.
TEST(Polyhedron, UnknownNormalSchemeIsSkipped) {
    Build record;
    // Two points and no faces. Scheme 3 is followed by a byte 8, a length 4 and four zero bytes.
    // The length lets the reader step over the data to the 0 that ends the list.
    record.u8(Test_Opcode).u8(0).i32(2).f32(helix(2).data(), 6).i32(0).u8(1).u8(3).u8(8).i32(4).i32(0).u8(0);
    harness::check_read(record, fresh, [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        EXPECT_EQ(static_cast<TK_Polyhedron&>(h).GetVertexNormalCount(), 0);
    });
}

TEST(Polyhedron, SubOptionsFromWriteFlags) {
    struct Case {
        unsigned int flags;
        bool world;
        int value;
        unsigned char subop;
        unsigned short subop2;
    };
    const float box[6] = {0, 0, 0, 1, 1, 1};
    // Flags 0x4000 give 0x87 with subop2 0x0008 only when a world box is set, and 0x07 without
    // one. Value 1 with flags 0x10 gives 0x27.
    for (const Case& c : {Case{0x9A06, false, 0, 0x42, 0}, Case{0, false, 0, 0x07, 0}, Case{0x4000, true, 0, 0x87, 0x0008},
                          Case{0x4000, false, 0, 0x07, 0}, Case{0x10, false, 1, 0x27, 0}, Case{0x1004, false, 0, 0x02, 0}}) {
        BStreamFileToolkit tk;
        tk.SetWriteFlags(c.flags);
        if (c.world) tk.SetWorldBounding(box);
        TK_Polyhedron p(Test_Opcode);
        // The subop and subop2 are derived from the toolkit's flags, its world box and the value
        // passed in, with no record written.
        p.init_subop_from_toolkit(tk, c.value, true);
        EXPECT_EQ(p.GetSubop(), c.subop) << std::hex << c.flags;
        EXPECT_EQ(p.GetSubop2(), c.subop2) << std::hex << c.flags;
    }
}

// The quantised point block: empty, the byte path, the packed path, a world box.
TEST(Polyhedron, QuantisedPointBlock) {
    {
        TestPolyhedron p;
        p.SetSubop(TK_Polyhedron::TKSH_COMPRESSED_POINTS);
        auto once = tkgeom::write_once(p);
        // With zero points the block is only the scheme byte and the count 0, with no box, bits or
        // codes. The face count 0 and the list's closing 0 follow.
        EXPECT_EQ(harness::hex(once.bytes), harness::hex(Build().u8(Test_Opcode).u8(1).u8(1).i32(0).i32(0).u8(0)));
    }
    const float world[6] = {-2, -2, -2, 2, 2, 2};
    struct Case {
        int vertex_bits;
        bool global;
        float tolerance;
    };
    constexpr int P = 20;
    for (const Case& c : {Case{24, false, 2.0f / 255}, Case{54, false, 2.0f / 262143}, Case{54, true, 4.0f / 262143}}) {
        SCOPED_TRACE(c.vertex_bits);
        auto pts = helix(P);
        auto make = [&] {
            auto p = std::make_unique<TestPolyhedron>();
            p->SetSubop(c.global ? 0x81 : 0x01);
            p->SetSubop2(c.global ? TK_Polyhedron::TKSH2_GLOBAL_QUANTIZATION : 0);
            p->set_points(P, pts.data());
            return std::unique_ptr<BBaseOpcodeHandler>(p.release());
        };
        harness::Configure configure = [&](BStreamFileToolkit& tk) {
            tk.SetNumVertexBits(c.vertex_bits);
            if (c.global) tk.SetWorldBounding(world);
        };
        Bytes data = harness::check_write(make, configure);
        // Opcode and subop are counted in the 2 outside. Inside the block come 2 bytes of subop2
        // when global, the scheme byte, the count, a 24-byte box only when not global, the bits
        // byte and a 4-byte length.
        const size_t block = (c.global ? 2 : 0) + 1 + 4 + (c.global ? 0 : 24) + 1 + 4;
        // With 24 bits there is one byte per coordinate, so 60 bytes. With 54 bits there are 18
        // per coordinate: 20 × 3 × 18 = 1080 bits, which is 34 words or 136 bytes.
        const size_t codes = c.vertex_bits == 24 ? 3 * P : 4 * ((P * 3 * 18 + 31) / 32);
        EXPECT_EQ(data.size(), 2 + block + codes + 4 + 1);
        harness::check_read(data, fresh, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            auto& p = static_cast<TK_Polyhedron&>(h);
            // ASSERT stops this check before reading GetPoints when the count is wrong, so the
            // comparison below never runs past a short array.
            ASSERT_EQ(p.GetPointCount(), P);
            expect_near_all(p.GetPoints(), pts, c.tolerance, "points");
        }, configure);
    }
}

TEST(Polyhedron, CorruptPointBlocksAreRefused) {
    const std::vector<std::pair<Bytes, std::string>> cases = {
        {Build().u8(Test_Opcode).u8(1).u8(1).i32(0x1000001), "invalid point count in TK_Polyhedron::read_trivial_points"},
        {Build().u8(Test_Opcode).u8(1).u8(1).i32(-3), "invalid point count in TK_Polyhedron::read_trivial_points"},
        {Build().u8(Test_Opcode).u8(1).u8(1).i32(2).f32({0, 0, 0, 1, 1, 1}).u8(0), "invalid bits per sample in TK_Polyhedron::read_trivial_points"},
        {Build().u8(Test_Opcode).u8(1).u8(1).i32(2).f32({0, 0, 0, 1, 1, 1}).u8(12).i32(8), "invalid workspace length in TK_Polyhedron::read_trivial_points"},
    };
    // Counts of 0x1000001 and -3 are refused, as are 0 bits per sample and a workspace length that
    // does not fit what precedes it.
    for (const auto& c : cases) EXPECT_EQ(read_failure(c.first), c.second);
    // A huge length with few bytes behind it waits for them instead of allocating.
    Bytes big = Build().u8(Test_Opcode).u8(1).u8(1).i32(0x1000000).f32({0, 0, 0, 1, 1, 1}).u8(8).i32(0x3000000).u8(1).u8(2);
    harness::RecordingToolkit tk;
    tk.SetFileVersion(TK_File_Format_Version);
    tk.SetOpcodeHandler(Test_Opcode, new TestPolyhedron);
    tk.GetByteBuffer().set_input(big.data(), static_cast<int>(big.size()));
    EXPECT_EQ(tk.GetCurrentHandler()->Read(tk), StreamStatus::Pending);
}

// Appended records travel as sub-opcode 99: each record whole, 0x00, then the list's end.
TEST(Polyhedron, CollectionOfAppendedRecords) {
    // Each call builds a new tube with two axis points and one radius. Callers own the result:
    // AppendObject takes it, or the unique_ptr at the one_tube line deletes it.
    auto tube = [] {
        auto t = new TK_PolyCylinder;
        const float axis[6] = {0, 0, 0, 0, 0, 5};
        const float radius = 0.5f;
        t->SetPoints(2, axis);
        t->SetRadii(1, &radius);
        return t;
    };
    auto make = [&] {
        auto p = std::make_unique<TestPolyhedron>();
        harness::RecordingToolkit tk;
        p->AppendObject(tk, tube());
        p->AppendObject(tk, tube());
        return std::unique_ptr<BBaseOpcodeHandler>(p.release());
    };
    Bytes data = harness::check_write(make);
    auto one_tube = tkgeom::write_once(*std::unique_ptr<BBaseOpcodeHandler>(tube())).bytes;
    // subop 0x80 with a 16-bit subop2 of 1, no points and no faces, then sub-opcode 99. Each tube
    // is written exactly as on its own. The first 0 closes the collection and the second ends the
    // list.
    Bytes expected = Build().u8(Test_Opcode).u8(0x80).u16(1).i32(0).i32(0).u8(99).raw(one_tube).raw(one_tube).u8(0).u8(0);
    EXPECT_EQ(harness::hex(data), harness::hex(expected));
    // The reader needs a handler registered for the nested opcode, or the tubes inside the
    // collection could not be parsed.
    harness::Configure with_tube = [](BStreamFileToolkit& tk) { tk.SetOpcodeHandler(TKE_PolyCylinder, new TK_PolyCylinder); };
    harness::check_read(data, fresh, [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        auto& p = static_cast<TK_Polyhedron&>(h);
        ASSERT_EQ(p.GetObjectCount(), 2);
        auto* t = static_cast<TK_PolyCylinder*>(p.GetObject(1));
        ASSERT_EQ(t->GetCount(), 2);
        EXPECT_EQ(t->GetAxisPoints()[5], 5.0f);
        EXPECT_EQ(t->GetRadii()[0], 0.5f);
    }, with_tube);
    // Before 705 neither the sub-opcode nor the records go out.
    auto old = make();
    auto once = tkgeom::write_once(*old, [](BStreamFileToolkit& tk) { tk.SetTargetVersion(704); });
    // At target 704 the header still says 0x80 and 1, but the list holds only its closing 0.
    EXPECT_EQ(harness::hex(once.bytes), harness::hex(Build().u8(Test_Opcode).u8(0x80).u16(1).i32(0).i32(0).u8(0)));
    // PopObject hands records back; none left gives null.
    auto p = make();
    auto* poly = static_cast<TK_Polyhedron*>(p.get());
    // Each PopObject hands back one appended record, which the caller then owns and deletes. After
    // two pops the collection is empty.
    delete poly->PopObject();
    delete poly->PopObject();
    EXPECT_EQ(poly->PopObject(), nullptr);
}

// A tube whose list holds a tube whose list holds a tube ... is cut off, not followed
// until the stack runs out; a shell record inside its own collection is refused.
TEST(Polyhedron, NestedCollectionsAreBounded) {
    Build nested;
    const int depth = TK_Polyhedron::Max_Collection_Depth + 4;
    // Each level is a tube record whose own list opens a collection with 99. Depth runs 4 past
    // Max_Collection_Depth, so the limit is crossed before the data ends.
    for (int i = 0; i < depth; ++i) nested.u8(TKE_PolyCylinder).i32(0).i32(0).u8(0x10).u8(99);
    Bytes data = Build().u8(Test_Opcode).u8(0).i32(0).i32(0).u8(99).raw(nested);
    std::string error;
    auto status = tkgeom::parse(data, &error, [](BStreamFileToolkit& tk) { tk.SetOpcodeHandler(Test_Opcode, new TestPolyhedron); });
    EXPECT_EQ(status, StreamStatus::Error);
    EXPECT_EQ(error, "collections nested too deeply in TK_Polyhedron::read_collection");
    // The table's record for an opcode that cannot be copied is the one reading now.
    Bytes self = Build().u8(Test_Opcode).u8(0).i32(0).i32(0).u8(99).u8(TKE_PolyCylinder).i32(0).i32(0).u8(0x10).u8(99).u8(Test_Opcode);
    status = tkgeom::parse(self, &error, [](BStreamFileToolkit& tk) { tk.SetOpcodeHandler(Test_Opcode, new TestPolyhedron); });
    EXPECT_EQ(status, StreamStatus::Error);
    EXPECT_EQ(error, "nested record cannot be read in TK_Polyhedron::read_collection");
}

TEST(Polyhedron, SettersExistenceAndGrowth) {
    TestPolyhedron p;
    auto pts = helix(4);
    p.set_points(4, pts.data());
    auto n = unit_normals(4);
    // Vertex 0's normal is all zero, so it gets no normal bit and the count is 3 of 4.
    n[0] = n[1] = n[2] = 0;
    EXPECT_EQ(p.set_vertex_normals(n.data()), 0);
    EXPECT_EQ(p.GetVertexNormalCount(), 3);
    EXPECT_EQ(p.GetVertexExists()[0], 0u);
    // More points later: the arrays grow with them, the new vertices carry nothing.
    auto more = helix(9);
    // Growing from 4 to 9 points keeps the existing normals, as vertex 3's z shows, and zero-fills
    // the new vertices' normals and bits.
    EXPECT_EQ(p.set_points(9, more.data()), 0);
    EXPECT_EQ(p.GetVertexExists()[8], 0u);
    EXPECT_EQ(p.GetVertexNormals()[3 * 3 + 2], n[3 * 3 + 2]);
    EXPECT_EQ(p.GetVertexNormals()[3 * 8], 0.0f);
    // A plain polyhedron has no edges, so edge setters fail.
    TK_Polyhedron plain(Test_Opcode);
    plain.set_points(4, pts.data());
    const float w[4] = {1, 2, 3, 4};
    // The plain class has no edges, so edge setters return 1 and store nothing.
    EXPECT_EQ(plain.set_edge_weights(w), 1);
    EXPECT_EQ(plain.set_edge_exists(nullptr), 1);
    EXPECT_FALSE(plain.has_optional_attributes());
    // Even a null region array counts as face regions for has_face_colors_or_regions.
    plain.set_face_regions(nullptr);
    EXPECT_TRUE(plain.has_face_colors_or_regions());
    // Reset frees everything (the sanitizer build checks for leaks) and restores defaults.
    p.set_vertex_marker_symbol_string(1, "x");
    p.set_edge_pattern_string(2, "y");
    p.Reset();
    // After Reset the edge count is -1 rather than 0, the parameter width is 3 and the key is -1.
    EXPECT_EQ(p.GetPointCount(), 0);
    EXPECT_EQ(p.GetEdgeCount(), -1);
    EXPECT_EQ(p.GetVertexParameterWidth(), 3);
    EXPECT_EQ(p.GetKey(), -1);
    EXPECT_EQ(p.GetVertexNormals(), nullptr);
}

TEST(Polyhedron, ReorderingFollowsTheMap) {
    harness::RecordingToolkit tk;
    TestPolyhedron p;
    auto pts = helix(4);
    p.set_points(4, pts.data());
    auto n = unit_normals(4);
    p.set_vertex_normals(n.data());
    const unsigned char symbols[4] = {255, 1, 255, 3};
    p.set_vertex_marker_symbols(symbols);
    p.set_vertex_marker_symbol_string(0, "zero");
    p.set_vertex_marker_symbol_string(2, "two");
    // New vertex 0 comes from old 2, new 1 from old 0 and new 2 from old 3. pts[6] is old vertex
    // 2's x, and n[0] lands at index 3 as new vertex 1's x.
    const int map[3] = {2, 0, 3};  // vertex 1 is dropped
    ASSERT_EQ(p.mangle_points(tk, 3, map), StreamStatus::Ok);
    ASSERT_EQ(p.mangle_point_attributes(tk, 3, map), StreamStatus::Ok);
    EXPECT_EQ(p.GetPointCount(), 3);
    EXPECT_EQ(p.GetPoints()[0], pts[6]);
    EXPECT_EQ(p.GetVertexNormals()[3], n[0]);
    EXPECT_EQ(p.GetVertexNormalCount(), 3);
    // New vertex 0 is old 2, whose 255 keeps its name "two". New 2 is old 3, whose plain symbol 3
    // has no name, so its string is null.
    EXPECT_EQ(p.GetVertexMarkerSymbols()[0], 255);
    EXPECT_STREQ(p.GetVertexMarkerSymbolString(0), "two");
    EXPECT_STREQ(p.GetVertexMarkerSymbolString(1), "zero");
    EXPECT_EQ(p.GetVertexMarkerSymbolString(2), nullptr);
    // Faces: colours and normals follow, counts are recounted.
    p.SetFaceCount(3);
    const float colours[9] = {0, 0, 0, 0.5f, 0.5f, 0.5f, 1, 1, 1};
    p.set_face_colors(colours);
    // New face 0 is old face 2, whose colour is 1.0. Old face 0 is dropped and the colour count
    // falls to 2.
    const int fmap[2] = {2, 1};
    ASSERT_EQ(p.mangle_faces(tk, 2, fmap), StreamStatus::Ok);
    EXPECT_EQ(p.GetFaceCount(), 2);
    EXPECT_EQ(p.GetFaceColors()[0], 1.0f);
    EXPECT_EQ(p.GetFaceAttributeCount(Face_Color), 2);
}

TEST(Polyhedron, PolarConversionHandlesNonUnitAndZeroNormals) {
    // Three inputs: (0, 2, 0) with length 2, (3, 4, 0) with length 5 and an all-zero vector. The
    // zero vector must still give finite pairs.
    const float in[9] = {0, 2, 0, 3, 4, 0, 0, 0, 0};
    float pairs[6];
    TK_Polyhedron::normals_to_polar(nullptr, 0, 3, in, pairs);
    for (float v : pairs) EXPECT_TRUE(std::isfinite(v));
    float out[9];
    TK_Polyhedron::normals_from_polar(nullptr, 0, 2, pairs, out);
    // Converting back gives unit vectors: (0, 1, 0) and (0.6, 0.8, 0), which is (3, 4, 0) divided
    // by 5.
    EXPECT_NEAR(out[1], 1.0f, 1e-6f);
    EXPECT_NEAR(out[3], 0.6f, 1e-6f);
    EXPECT_NEAR(out[4], 0.8f, 1e-6f);
    const unsigned int bits[3] = {1, 1, 0};
    // With bit 1 tested, the third entry lacks it, and the test expects its x and y to come out 0.
    TK_Polyhedron::normals_from_polar(bits, 1, 3, pairs, out);
    EXPECT_EQ(out[6], 0.0f);
    EXPECT_EQ(out[7], 0.0f);
}

// A record that has just read its list writes it again from the first attribute: the
// handler is restarted without a Reset, which would forget the values.
TEST(Polyhedron, ListReadBackWritesAgainFromItsFirstAttribute) {
    auto make = []() -> std::unique_ptr<BBaseOpcodeHandler> {
        auto s = std::make_unique<TK_Shell>();
        const float points[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        const int faces[4] = {3, 0, 1, 2};
        const float normals[9] = {0, 0, 1, 0, 1, 0, 1, 0, 0};
        const float colours[3] = {1, 0, 0};
        s->set_points(3, points);
        s->set_faces(4, faces);
        s->set_vertex_normals(normals);
        s->set_face_colors(colours);
        return s;
    };
    // The round trip includes writing the record again from the reader that has just filled it, so
    // vertex normals must still be there on that second write.
    harness::check_round_trip(make, [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        EXPECT_EQ(static_cast<TK_Shell&>(h).GetVertexNormalCount(), 3);
    });
}

}  // namespace
