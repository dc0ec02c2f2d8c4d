// A compressed W3D stream holding every record family, shells, meshes and polylines among
// them, written through the stream writer and read back whole by the chunk parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dwf/mirrax/ColourRecords.h"
#include "dwf/mirrax/GeometryRecords.h"
#include "dwf/mirrax/MatrixRecords.h"
#include "dwf/mirrax/ModelStream.h"
#include "dwf/mirrax/PolyCylinder.h"
#include "dwf/mirrax/ShellRecords.h"

namespace {

using modelstream::MemoryStream;
using harness::Bytes;

// What a reader saw of each geometry record, noted when the parser executes it.
struct Seen {
    // Taken from Opcode() when the record is executed; the expected list writes 'S', 'M' and 0x10,
    // and each must equal the opcode of the handler that read the matching record.
    char kind;
    std::vector<float> points;
    // For a shell this is the raw face list, for a polypolyline the length of each primitive, and
    // for a mesh the pair {rows, columns}.
    std::vector<int> faces_or_lengths;
    // Three floats per point, in the same order as points; empty when the reader had no vertex
    // normals.
    std::vector<float> normals;
    // Set from TKSH_TRISTRIPS; surface() reads a positive count as a triangle strip only when this
    // is true.
    bool strips = false;
};

// The triangles of a shell as sorted corner positions, whatever the point order and
// whether the faces are polygons (a repeated first corner included) or strips.
std::vector<std::vector<float>> surface(const Seen& s) {
    std::vector<std::vector<float>> out;
    const auto& f = s.faces_or_lengths;
    const bool strips = s.strips;
    // Copies point v's three coordinates; there is no bounds check, so every face index must be
    // below the point count.
    auto corner = [&](int v) { return std::vector<float>(&s.points[3 * v], &s.points[3 * v] + 3); };
    auto add = [&](int a, int b, int c) {
        // A triangle with a repeated index is dropped, so a polygon's repeated first corner adds
        // nothing: (5, a, b, c, d, a) fans into (a,b,c), (a,c,d) and the dropped (a,d,a).
        if (a == b || b == c || a == c) return;
        std::vector<std::vector<float>> t = {corner(a), corner(b), corner(c)};
        // Sorting the corners makes the triangle independent of winding and of which corner comes
        // first.
        std::sort(t.begin(), t.end());
        std::vector<float> flat;
        for (auto& v : t) flat.insert(flat.end(), v.begin(), v.end());
        out.push_back(flat);
    };
    // Each entry is a count n followed by |n| point indices; pos always lands on the next count.
    for (size_t pos = 0; pos < f.size();) {
        const int n = f[pos], m = std::abs(n);
        const int* c = &f[pos + 1];
        if (strips && n > 0) {
            // Strip triples: a count of 4 over corners 0 to 3 gives (0,1,2) and (1,2,3).
            for (int k = 0; k + 2 < m; ++k) add(c[k], c[k + 1], c[k + 2]);
        } else {
            // Polygons, and negative counts in either mode, are fanned from their first corner.
            for (int k = 1; k + 1 < m; ++k) add(c[0], c[k], c[k + 1]);
        }
        pos += static_cast<size_t>(m) + 1;
    }
    // Sorting the whole list makes the result independent of face order too, so a shell read back
    // on reordered points still compares equal.
    std::sort(out.begin(), out.end());
    return out;
}

// Stands in for the reader's own handler of one opcode: Execute copies what the record read into a
// shared vector instead of acting on it, and Base chooses which getters are used.
template <typename Base>
class Capture : public Base {
public:
    // The vector is not owned; it must outlive every Capture that points at it.
    explicit Capture(std::vector<Seen>* seen) : m_seen(seen) {}
    StreamStatus Execute(BStreamFileToolkit&) override {
        Seen s{static_cast<char>(this->Opcode()), {}, {}, {}, false};
        const float* p = this->GetPoints();
        s.points.assign(p, p + 3 * this->GetPointCount());
        // if constexpr compiles only the branch for this Base, so getters that exist only on
        // TK_Shell or TK_PolyPolypoint are never named for other bases.
        if constexpr (std::is_same<Base, TK_Shell>::value) {
            s.faces_or_lengths.assign(this->GetFaceList(), this->GetFaceList() + this->GetFaceListLength());
            // Copied only when the record carried vertex normals, with one normal per point, hence
            // the same float count as points.
            if (this->GetVertexNormals()) s.normals.assign(this->GetVertexNormals(), this->GetVertexNormals() + s.points.size());
            s.strips = (this->GetSubop() & TK_Polyhedron::TKSH_TRISTRIPS) != 0;
        } else if constexpr (std::is_same<Base, TK_PolyPolypoint>::value) {
            s.faces_or_lengths.assign(this->GetLengths(), this->GetLengths() + this->GetPrimitiveCount());
        } else {
            // The remaining base, TK_Mesh here, records only its grid size.
            s.faces_or_lengths = {this->GetRows(), this->GetColumns()};
        }
        m_seen->push_back(s);
        // Ok lets the parser go on to the next record.
        return StreamStatus::Ok;
    }

private:
    std::vector<Seen>* m_seen;
};

TEST(ShellStream, EveryRecordFamilyThroughACompressedStream) {
    MemoryStream stream;
    std::vector<Seen> written;
    {
        // The toolkit and writer live only in this block, so the stream is fully written and
        // closed before any reading starts.
        BStreamFileToolkit tk;
        W3DStreamWriter writer(stream, tk);
        writer.open(0);
        // The same settings as the import road in ShellTest: write flags 0x9A06 and 24 normal
        // bits.
        tk.SetWriteFlags(0x9A06);
        tk.SetNumNormalBits(24);
        // Records reach the stream in the order put is called.
        auto put = [&](BBaseOpcodeHandler& h) { writer.notify(&h, 0); };
        TK_Header header;
        put(header);
        TK_Comment stamp("W3D V01.00");
        put(stamp);
        TK_File_Info info;
        put(info);
        // Everything put between start and stop is written compressed; stop is put only after the
        // segment is closed.
        TK_Compression start(TKE_Start_Compression), stop(TKE_Stop_Compression);
        put(start);
        TK_Open_Segment open;
        open.SetName("part");
        put(open);
        TK_Color_RGB colour;
        colour.geometry_mask = 1;
        colour.RGB[0] = 0.5f;
        put(colour);
        TK_Matrix matrix(TKE_Modelling_Matrix);
        // Despite the array's name, its last row carries a translation of (3, 4, 5).
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1};
        matrix.SetMatrix(identity);
        put(matrix);
        TK_Polypoint line(TKE_Polyline);
        const float two[6] = {0, 0, 0, 1, 1, 1};
        line.SetPoints(2, two);
        put(line);
        TK_PolyCylinder tube;
        const float radius = 0.25f;
        tube.SetPoints(2, two);
        tube.SetRadii(1, &radius);
        put(tube);
        // Shells as the importer fills them: quads of their own points with normals, and
        // strips; then a mesh and a polypolyline.
        for (bool strips : {false, true}) {
            TK_Shell shell;
            // Takes the subop from the toolkit's settings, as the importer does; the strip flag is
            // then OR'd in on the second pass.
            shell.init_subop_from_toolkit(tk, 0, true);
            if (strips) shell.SetSubop(static_cast<unsigned char>(shell.GetSubop() | TK_Polyhedron::TKSH_TRISTRIPS));
            std::vector<float> points, normals;
            std::vector<int> faces;
            // 40 quads, each on four points of its own; z = 0.5q keeps every position distinct, so
            // a position identifies its point.
            for (int q = 0; q < 40; ++q) {
                const int base = static_cast<int>(points.size() / 3);
                // As strips, a quad is the count 4 and its corners 0 to 3; as a polygon, it is the
                // count 5 with the first corner repeated at the end.
                faces.push_back(strips ? 4 : 5);
                for (int c = 0; c < 4; ++c) {
                    // Corner c of quad q: for q = 2 the corners are (2,0,1), (3,0,1), (3,1,1) and
                    // (2,1,1).
                    points.insert(points.end(), {static_cast<float>(q + (c == 1 || c == 2)), static_cast<float>(c >= 2), 0.5f * q});
                    normals.insert(normals.end(), {0, 0, 1});
                    faces.push_back(base + c);
                }
                if (!strips) faces.push_back(base);
            }
            shell.set_points(static_cast<int>(points.size() / 3), points.data());
            shell.set_faces(static_cast<int>(faces.size()), faces.data());
            shell.set_vertex_normals(normals.data());
            // The expectation keeps the test's own vectors, so the comparison does not depend on
            // what writing does to the handler's data.
            written.push_back({'S', points, faces, normals, strips});
            put(shell);
        }
        TK_Mesh mesh;
        mesh.SetGrid(2, 3);
        const float grid[18] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 1, 2, 1, 0};
        mesh.set_points(6, grid);
        written.push_back({'M', std::vector<float>(grid, grid + 18), {2, 3}, {}, false});
        put(mesh);
        TK_PolyPolypoint lines;
        const float pts[12] = {0, 0, 0, 1, 0, 0, 5, 5, 0, 6, 6, 0};
        const int lengths[2] = {2, 2};
        lines.set_points(4, pts);
        lines.set_lengths(2, lengths);
        written.push_back({0x10, std::vector<float>(pts, pts + 12), {2, 2}, {}, false});
        put(lines);
        TK_Close_Segment close;
        put(close);
        put(stop);
        TK_Terminator end(TKE_Termination);
        put(end);
        writer.close();
    }
    // Guards against an almost empty stream before the comparisons.
    ASSERT_GT(stream.bytes.size(), 100u);
    // The stream is read twice: in 7-byte chunks, so records and the compressed data are split
    // across calls, then in one call.
    for (size_t step : {static_cast<size_t>(7), stream.bytes.size()}) {
        SCOPED_TRACE(step);
        BStreamFileToolkit tk;
        std::vector<Seen> seen;
        // Only these three opcodes are captured; every other record goes through the toolkit's
        // default handler.
        tk.SetOpcodeHandler(TKE_Shell, new Capture<TK_Shell>(&seen));
        tk.SetOpcodeHandler(TKE_Mesh, new Capture<TK_Mesh>(&seen));
        tk.SetOpcodeHandler(TKE_PolyPolyline, new Capture<TK_PolyPolypoint>(&seen));
        StreamStatus status = StreamStatus::Pending;
        // Stops at the end of the bytes or as soon as the status leaves Pending; the last chunk
        // may be short, e.g. min(7, 3) = 3.
        for (size_t at = 0; at < stream.bytes.size() && status == StreamStatus::Pending; at += step) {
            const size_t n = std::min(step, stream.bytes.size() - at);
            status = ParseChunk(tk, reinterpret_cast<const char*>(stream.bytes.data() + at), static_cast<int>(n));
        }
        // Complete means the parser reached the terminator record.
        ASSERT_EQ(status, StreamStatus::Complete);
        ASSERT_EQ(seen.size(), written.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].kind, written[i].kind) << i;
            // Meshes and polypolylines must come back exactly.
            if (seen[i].kind != 'S') {
                EXPECT_EQ(seen[i].points, written[i].points) << i;
                EXPECT_EQ(seen[i].faces_or_lengths, written[i].faces_or_lengths) << i;
                continue;
            }
            // A compressed shell comes back as triangles on reordered points: compare the
            // surface and each point's normal (8 bits per component in the block).
            EXPECT_EQ(surface(seen[i]), surface(written[i])) << i;
            ASSERT_EQ(seen[i].normals.size(), seen[i].points.size()) << i;
            // Each read point is matched to the written point at the same position, and the
            // normals are compared within one 8-bit step plus slack.
            for (size_t v = 0; v < seen[i].points.size(); v += 3)
                for (size_t w = 0; w < written[i].points.size(); w += 3)
                    if (std::equal(&seen[i].points[v], &seen[i].points[v] + 3, &written[i].points[w])) {
                        for (int k = 0; k < 3; ++k) EXPECT_NEAR(seen[i].normals[v + k], written[i].normals[w + k], 1.0f / 255 + 1e-5f);
                        break;
                    }
        }
    }
}

}  // namespace
