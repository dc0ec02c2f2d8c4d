// Text forms of the shell in every scheme, the mesh, the multi-polyline in each form and
// the poly-cylinder; hostile elements; a multi-record stream read back in text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dwf/mirrax/GeometryRecords.h"
#include "dwf/mirrax/PolyCylinder.h"
#include "dwf/mirrax/ShellRecords.h"
#include "dwf/mirrax/text/HSXTestSupport.h"
#include "support/TestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
// Heap statistics of the address sanitizer's runtime.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
// Defined only under the address sanitizer; the two memory tests below run their checks only when
// it is set and skip otherwise.
#define KESTRIN_HEAP_PROBE 1
#endif

namespace {

using harness::Configure;
using harness::HandlerFactory;

// Builds a toolkit setup that sets target and file version to the same number, so the writer's and
// the reader's version gates agree in a round trip; write flags default to none.
Configure at(int version, unsigned int write_flags = 0) {
    // The version and flags are captured by value, so the returned setup can run after at() has
    // returned.
    return [version, write_flags](BStreamFileToolkit& tk) {
        tk.SetTargetVersion(version);
        tk.SetFileVersion(version);
        tk.SetWriteFlags(write_flags);
    };
}

// Fresh handlers with nothing set, used as the reading side of round trips and text reads.
std::unique_ptr<BBaseOpcodeHandler> empty_shell() { return std::make_unique<TK_Shell>(); }
std::unique_ptr<BBaseOpcodeHandler> empty_mesh() { return std::make_unique<TK_Mesh>(); }

// Turns a fill function into a factory: each call builds a new default handler of type H and fills
// it, so every round trip gets its own source object.
template <typename H>
HandlerFactory with(const std::function<void(H&)>& fill) {
    // The fill function is copied into the factory, so the factory may outlive the argument it was
    // made from.
    return [fill]() -> std::unique_ptr<BBaseOpcodeHandler> {
        auto h = std::make_unique<H>();
        fill(*h);
        return h;
    };
}

// The side of a cylinder: two rings of 60 points, 60 quads between them (360 face ints,
// enough for the connectivity compression). Coordinates survive six digits.
void cylinder_side(TK_Shell& s, bool normals) {
    // Points per ring; the second ring's indices start at n, so point i of ring 1 has index n + i.
    const int n = 60;
    std::vector<float> points, vertex_normals;
    for (int ring = 0; ring < 2; ++ring)
        for (int i = 0; i < n; ++i) {
            // Every coordinate is a multiple of 1/8 and prints exactly: for i = 9, x = 1/4 = 0.25
            // and y = 1/2 + 9/8 = 1.625; for i = 59, x = 0.75 and y = 3.5 + 7.375 = 10.875.
            const float a = static_cast<float>(i) / 8.0f;
            points.insert(points.end(), {static_cast<float>(i % 8) / 4.0f, static_cast<float>(i / 8) / 2.0f + a,
                                         static_cast<float>(ring)});
            // One normal per point, pushed for both rings, so the normal array holds as many
            // triples as there are points.
            vertex_normals.insert(vertex_normals.end(), {0, 0, 1});
        }
    std::vector<int> faces;
    for (int i = 0; i < n; ++i) {
        // j wraps to 0 for the last i, so the final quad closes the ring back to its first point.
        const int j = (i + 1) % n;
        // Each entry is a vertex count of 4 followed by i and j on ring 0, then j and i on ring 1,
        // which walks the quad's border in order.
        faces.insert(faces.end(), {4, i, j, n + j, n + i});
    }
    // 2 * n points, i.e. 120.
    s.set_points(2 * n, points.data());
    s.set_faces(static_cast<int>(faces.size()), faces.data());
    // The normal setter takes no count, so it is called only after set_points has fixed how many
    // points there are.
    if (normals) s.set_vertex_normals(vertex_normals.data());
}

// A unit square in the z = 0 plane split into triangles (0,1,2) and (0,2,3); the face list has 8
// ints, a count of 3 plus three indices for each triangle.
void square(TK_Shell& s) {
    const float points[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const int faces[8] = {3, 0, 1, 2, 3, 0, 2, 3};
    s.set_points(4, points);
    s.set_faces(8, faces);
}

// A toolkit whose key table knows key 77 (on both sides of a round trip).
Configure with_key(const Configure& base) {
    // The base setup runs first, so version and flags are in place before the key pair is added.
    return [base](BStreamFileToolkit& tk) {
        base(tk);
        // With this pair the indexed-key row expects "<Index> \"0\"": key 77 is written as its
        // index in the table.
        tk.GetKeyTable().add_pair(0, 77);
    };
}

// Records read into a polyhedron's list finish their reads: they write again once restarted.
void restart_nested(BStreamFileToolkit&, BBaseOpcodeHandler& h) {
    // The cast relies on the hook being passed only with shell factories, whose handlers are
    // polyhedra.
    auto& p = static_cast<TK_Polyhedron&>(h);
    // Each object in the polyhedron's list is restarted in turn, from index 0 to GetObjectCount()
    // - 1.
    for (int i = 0; i < p.GetObjectCount(); ++i) hsxtest::StageAccess::restart(*p.GetObject(i));
}

// Every scheme of the shell goes out raw and reads back to the same binary record.
TEST(HsxShell, EverySchemeSurvivesTheTextForm) {
    // One case: a name for the trace, a fill function, a toolkit setup and a piece of text that
    // must appear in the output.
    struct Row {
        const char* name;
        std::function<void(TK_Shell&)> fill;
        Configure configure;
        const char* expect;  // a piece of the text
    };
    const std::vector<Row> rows = {
        {"raw", [](TK_Shell& s) { square(s); }, at(1555), "<SubOptions> \"0x00000010\""},
        {"quantised", [](TK_Shell& s) { square(s); s.SetSubop(TK_Polyhedron::TKSH_COMPRESSED_POINTS); }, at(1555),
         "<SubOptions> \"0x00000011\""},
        {"connectivity-compressed",
         [](TK_Shell& s) {
             // The subop is set before the geometry is filled in.
             s.SetSubop(TK_Polyhedron::TKSH_CONNECTIVITY_COMPRESSION);
             cylinder_side(s, true);
         },
         at(1555), "<SubOptions> \"0x00000058\""},
        {"connectivity-compressed, quantised points",
         [](TK_Shell& s) {
             s.SetSubop(TK_Polyhedron::TKSH_CONNECTIVITY_COMPRESSION | TK_Polyhedron::TKSH_COMPRESSED_POINTS);
             // Without normals, unlike the previous row, so this row checks the quantised points
             // on their own.
             cylinder_side(s, false);
         },
         at(1555), "<SubOptions> \"0x00000051\""},
        {"strips",
         [](TK_Shell& s) {
             s.SetSubop(TK_Polyhedron::TKSH_TRISTRIPS);
             // Five points zig-zagging up the plane, so consecutive triples form triangles.
             const float points[15] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 2, 0};
             // One strip entry: its length 5 followed by five indices; the text carries the list
             // exactly as given.
             const int strip[6] = {5, 0, 1, 2, 3, 4};
             s.set_points(5, points);
             s.set_faces(6, strip);
         },
         at(1555), "<Face_List> \"5 0 1 2 3 4\""},
        {"face with a hole",
         [](TK_Shell& s) {
             square(s);
             // The -4 entry is a hole of four vertices after the triangle; the writer marks it
             // with SubOptions2 0x00000004, the same value the bounding-only row gets from
             // TKSH2_HAS_NEGATIVE_FACES.
             const int faces[9] = {3, 0, 1, 2, -4, 0, 1, 2, 3};
             s.set_faces(9, faces);
         },
         at(1555), "<SubOptions2> \"0x00000004\""},
        {"global quantisation dropped below 806",
         [](TK_Shell& s) {
             square(s);
             // At version 805 the text carries the same SubOptions as the raw row, so neither this
             // bit nor the global quantisation set below shows up.
             s.SetSubop(TK_Polyhedron::TKSH_EXPANDED);
             s.SetSubop2(TK_Polyhedron::TKSH2_GLOBAL_QUANTIZATION);
         },
         at(805), "<SubOptions> \"0x00000010\""},
        {"indexed key", [](TK_Shell& s) { square(s); s.SetKey(77); s.SetLodLevel(2); }, with_key(at(1555)),
         "<Index> \"0\""},
        {"no points", [](TK_Shell& s) { s.SetSubop(0x41); }, at(1555), "<Point_Count> \"0\""},
        {"bounding only",
         [](TK_Shell& s) {
             square(s);
             // The expected box is the square's minimum then maximum corner: 0 0 0 and 1 1 0.
             s.SetSubop(TK_Polyhedron::TKSH_BOUNDING_ONLY);
         },
         at(1555), "<Bounding_Box> \"0 0 0 1 1 0\""},
        {"bounding only with subop2",
         [](TK_Shell& s) {
             square(s);
             s.SetSubop(TK_Polyhedron::TKSH_BOUNDING_ONLY);
             s.SetSubop2(TK_Polyhedron::TKSH2_HAS_NEGATIVE_FACES);
         },
         at(1555), "<SubOptions2> \"0x00000004\""},
        {"null shell", [](TK_Shell& s) { s.SetSubop2(TK_Polyhedron::TKSH2_NULL); }, at(1555),
         "<SubOptions> \"0x00000090\""},
        {"collection",
         [](TK_Shell& s) {
             s.SetSubop(TK_Polyhedron::TKSH_EXPANDED);
             // The collection form carries a list of other records in place of the shell's own
             // geometry.
             s.SetSubop2(TK_Polyhedron::TKSH2_COLLECTION);
             // A two-point polyline with one length of 2 forms the collection's only member.
             auto* inner = new TK_PolyPolypoint;
             const float pts[6] = {0, 0, 0, 1, 1, 1};
             const int length = 2;
             inner->set_points(2, pts);
             inner->set_lengths(1, &length);
             // A throwaway toolkit, needed only because AppendObject takes one.
             harness::RecordingToolkit tk;
             s.AppendObject(tk, inner);
         },
         at(1555), "<TKE_Termination/>\r\n\t</TKE_Shell>\r\n"},
    };
    // Each row runs on its own, so a failing row does not hide the ones after it.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The factory is rebuilt for each row from that row's fill function.
        auto make = with<TK_Shell>(row.fill);
        // restart_nested is the hook for nested records and empty_shell supplies the reader; the
        // returned text is searched for the row's piece.
        const std::string text =
            hsxtest::check_binary_round_trip(make, row.configure, restart_nested, empty_shell);
        EXPECT_NE(text.find(row.expect), std::string::npos) << text;
    }
}

TEST(HsxShell, PinnedElements) {
    // A plain shell: element lines at one TAB, fields at two, wrapper fields at three.
    EXPECT_EQ(hsxtest::write_text(with<TK_Shell>([](TK_Shell& s) {
                                      // 1.5f checks that a fractional coordinate prints in its
                                      // short form, "1.5".
                                      const float points[9] = {0, 0, 0, 1, 0, 0, 0, 1.5f, 0};
                                      const int faces[4] = {3, 0, 1, 2};
                                      s.set_points(3, points);
                                      s.set_faces(4, faces);
                                  }),
                                  at(1555)),
              "\t<TKE_Shell>\r\n"
              "\t\t<SubOptions> \"0x00000010\" </SubOptions>\r\n"
              "\t\t<LOD_Level> \"0\" </LOD_Level>\r\n"
              "\t\t<Points>\r\n"
              "\t\t\t<Point_Count> \"3\" </Point_Count>\r\n"
              "\t\t\t<Coordinates> \"0 0 0 1 0 0 0 1.5 0\" </Coordinates>\r\n"
              "\t\t</Points>\r\n"
              "\t\t<Faces>\r\n"
              "\t\t\t<Compression_Scheme> \"1\" </Compression_Scheme>\r\n"
              "\t\t\t<Face_List_Length> \"4\" </Face_List_Length>\r\n"
              "\t\t\t<Face_List> \"3 0 1 2\" </Face_List>\r\n"
              "\t\t</Faces>\r\n"
              "\t</TKE_Shell>\r\n");
    // Bounding only: three fields (the level of detail as one raw byte) and no closing line.
    EXPECT_EQ(hsxtest::write_text(with<TK_Shell>([](TK_Shell& s) {
                                      s.SetSubop(TK_Polyhedron::TKSH_BOUNDING_ONLY);
                                      // The character '2', not the number 2, since the level goes
                                      // out as one raw byte and the text shows that byte.
                                      s.SetLodLevel('2');
                                  }),
                                  at(1555)),
              "\t<TKE_Shell>\r\n"
              "\t\t<SubOptions> \"0x00000030\" </SubOptions>\r\n"
              "\t\t<LOD_Level> \"2\" </LOD_Level>\r\n"
              "\t\t<Bounding_Box> \"0 0 0 0 0 0\" </Bounding_Box>\r\n");
    // The null shell says that SubOptions2 follows and no Index.
    EXPECT_EQ(hsxtest::write_text(with<TK_Shell>([](TK_Shell& s) { s.SetSubop2(TK_Polyhedron::TKSH2_NULL); }),
                                  at(1555)),
              "\t<TKE_Shell>\r\n"
              "\t\t<SubOptions> \"0x00000090\" </SubOptions>\r\n"
              "\t\t<SubOptions2> \"0x00000002\" </SubOptions2>\r\n"
              "\t\t<LOD_Level> \"0\" </LOD_Level>\r\n"
              "\t</TKE_Shell>\r\n");
}

// Face counting on reading: a strip of 5 gives 3 faces, a face of 3 and a hole of 4 gives 1.
TEST(HsxShell, FacesAreCountedOnReading) {
    // One case: the subop to set, the face list, and the face count expected after reading the
    // text back.
    struct Row {
        unsigned char subop;
        std::vector<int> faces;
        int expected;
    };
    // A strip of n indices gives n - 2 triangles, so 5 gives 3; in the second row the -4 entry is
    // a hole and adds no face.
    const std::vector<Row> rows = {{TK_Polyhedron::TKSH_TRISTRIPS, {5, 0, 1, 2, 3, 4}, 3},
                                   {0, {3, 0, 1, 2, -4, 0, 1, 3, 4}, 1}};
    for (const Row& row : rows) {
        // The row is captured by reference; this is safe because make is used within the same
        // iteration.
        auto make = with<TK_Shell>([&](TK_Shell& s) {
            s.SetSubop(row.subop);
            // Five points, enough for every index in both face lists, which go up to 4.
            const float points[15] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 2, 0};
            s.set_points(5, points);
            s.set_faces(static_cast<int>(row.faces.size()), row.faces.data());
        });
        // Writes the shell as text, reads those bytes back in text mode, and checks the face count
        // the reader derived.
        harness::check_read(harness::bytes(hsxtest::write_text(make, at(1555))), empty_shell,
                            [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                                EXPECT_EQ(static_cast<TK_Shell&>(h).GetFaceCount(), row.expected);
                            },
                            hsxtest::text(at(1555)));
    }
}

// A subclass that reaches the compressed payload's text twins.
struct PayloadShell : TK_Shell {
    // The binary compressor fills the handler's compressed block, which the text writer then
    // prints.
    StreamStatus compress(BStreamFileToolkit& tk) { return write_advanced(tk); }
    StreamStatus write_payload(BStreamFileToolkit& tk) { return write_advanced_payload_ascii(tk); }
    StreamStatus read_payload(BStreamFileToolkit& tk) { return read_advanced_ascii(tk); }
};

// The compressed payload has no route through the shell's own text element: its twins are
// checked directly, on a block from the binary compressor.
TEST(HsxShell, CompressedPayloadTwins) {
    // The cylinder side is used without normals so only points and faces go through the
    // compressor.
    PayloadShell source;
    source.SetSubop(TK_Polyhedron::TKSH_CONNECTIVITY_COMPRESSION);
    cylinder_side(source, false);
    harness::RecordingToolkit binary;
    binary.SetTargetVersion(1555);
    ASSERT_EQ(source.compress(binary), StreamStatus::Ok) << binary.last_error();
    // The scheme is set after compressing; the text below must open with Compression_Scheme "5".
    source.SetCompressionScheme(TKSH_Edgebreaker);

    harness::RecordingToolkit out;
    out.SetHSXMode(true);
    out.SetTargetVersion(1555);
    // A 1 MiB output chunk, large enough for the whole payload so the write completes in one call.
    std::vector<char> chunk(1 << 20);
    out.set_output_chunk(chunk.data(), static_cast<int>(chunk.size()));
    ASSERT_EQ(source.write_payload(out), StreamStatus::Ok) << out.last_error();
    // Only the bytes actually written are kept, as reported by CurrentBufferLength.
    const std::string text(chunk.data(), static_cast<size_t>(out.CurrentBufferLength()));
    // rfind with start 0 returns 0 only when the text begins with the given string, so this is a
    // prefix test.
    EXPECT_EQ(text.rfind("\t\t<Compression_Scheme> \"5\" </Compression_Scheme>\r\n\t\t<Workspace_Used> ", 0), 0u) << text;

    // The text is fed one byte at a time, seven bytes at a time, and all at once, so the reader
    // must resume correctly across every break.
    for (int step : {1, 7, static_cast<int>(text.size())}) {
        PayloadShell reader;
        reader.SetSubop(TK_Polyhedron::TKSH_CONNECTIVITY_COMPRESSION);
        harness::RecordingToolkit in;
        in.SetHSXMode(true);
        in.SetFileVersion(1555);
        StreamStatus status = StreamStatus::Pending;
        // The loop stops at the end of the text or as soon as the reader stops asking for more.
        for (size_t at_byte = 0; at_byte < text.size() && status == StreamStatus::Pending;) {
            // The last piece may be shorter than the step.
            const size_t n = std::min(text.size() - at_byte, static_cast<size_t>(step));
            in.GetByteBuffer().set_input(reinterpret_cast<const unsigned char*>(text.data()) + at_byte, static_cast<int>(n));
            at_byte += n;
            // Each call resumes the same reader with the next piece.
            status = reader.read_payload(in);
            if (status == StreamStatus::Pending) {
                // On Pending the unread input is saved, so the next piece is appended to it rather
                // than replacing it.
                ASSERT_EQ(in.GetByteBuffer().save_input(), StreamStatus::Ok);
            }
        }
        ASSERT_EQ(status, StreamStatus::Ok) << in.last_error();
        ASSERT_EQ(reader.GetPointCount(), source.GetPointCount());
        // Points must match exactly, which holds because every coordinate is a multiple of 1/8.
        EXPECT_EQ(std::vector<float>(reader.GetPoints(), reader.GetPoints() + 3 * reader.GetPointCount()),
                  std::vector<float>(source.GetPoints(), source.GetPoints() + 3 * source.GetPointCount()));
        // The faces are only required to be present; their exact list is not compared.
        EXPECT_GT(reader.GetFaceListLength(), 0);
        EXPECT_GT(reader.GetFaceCount(), 0);
    }
}

TEST(HsxShell, HostileShellsAreRefused) {
    // An Index line where the toolkit from at() alone has had no key pairs added; the read must
    // fail.
    const std::string key_text =
        "<TKE_Shell>\r\n\t\t<SubOptions> \"0x00000000\" </SubOptions>\r\n\t\t<Index> \"5\" </Index>\r\n";
    auto result = hsxtest::read_text(key_text, empty_shell, at(1555));
    EXPECT_EQ(result.status, StreamStatus::Error);
    // Tag names are matched with their case, so "Suboptions" is not taken for "SubOptions".
    const std::string wrong_tag = "<TKE_Shell>\r\n\t\t<Suboptions> \"0x00000010\" </Suboptions>\r\n";
    result = hsxtest::read_text(wrong_tag, empty_shell, at(1555));
    EXPECT_EQ(result.error, "expected SubOptions not found");
}

// A point or face count at the limit with a short list line: the reader waits for the rest
// without holding memory for all of it (shell points and faces, mesh points, multi-polyline
// lengths and points).
// The compressed payload's announced workspace: a short byte line is waited for without
// holding memory for all of it.
TEST(HsxShell, AnnouncedWorkspaceDoesNotReserveMemory) {
#ifndef KESTRIN_HEAP_PROBE
    // Without the heap statistics there is nothing to measure.
    GTEST_SKIP() << "needs the address sanitizer's heap statistics";
#else
    harness::RecordingToolkit tk;
    tk.SetFileVersion(TK_File_Format_Version);
    // Puts the toolkit in text mode with version 1555, as the other text reads do.
    hsxtest::text(at(1555))(tk);
    PayloadShell reader;
    // The workspace announces 16,777,216 bytes, but its line holds only two values and no closing
    // quote, so the reader can only wait.
    const std::string text = "\t\t<Compression_Scheme> \"5\" </Compression_Scheme>\r\n"
                             "\t\t<Workspace_Used> \"16777216\" </Workspace_Used>\r\n\t\t<WorkSpace> \"ff 00";
    // The heap is sampled right before the input is handed over, so only the read's own
    // allocations count.
    const std::size_t before = __sanitizer_get_current_allocated_bytes();
    tk.GetByteBuffer().set_input(reinterpret_cast<const unsigned char*>(text.data()), (int)text.size());
    // Pending, not Error: the input is merely incomplete.
    EXPECT_EQ(reader.read_payload(tk), StreamStatus::Pending) << tk.last_error();
    const std::size_t after = __sanitizer_get_current_allocated_bytes();
    // Growth must stay under 1 MiB, far below the 16 MiB announced; a shrink counts as 0 instead
    // of wrapping the unsigned difference.
    EXPECT_LT(after > before ? after - before : 0, (std::size_t)1 << 20);
#endif
}

TEST(HsxShell, AnnouncedCountsDoNotReserveMemory) {
#ifndef KESTRIN_HEAP_PROBE
    GTEST_SKIP() << "needs the address sanitizer's heap statistics";
#else
    // The opening shared by both shell cases: the element, its SubOptions and level of detail, and
    // the start of the points block.
    const std::string head =
        "<TKE_Shell>\r\n\t\t<SubOptions> \"0x00000010\" </SubOptions>\r\n\t\t<LOD_Level> \"0\" </LOD_Level>\r\n"
        "\t\t<Points>\r\n";
    // Each case announces a large count and then breaks off inside the list that count describes.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"points", head + "\t\t\t<Point_Count> \"16777216\" </Point_Count>\r\n\t\t\t<Coordinates> \"0 1 2"},
        {"faces", head + "\t\t\t<Point_Count> \"3\" </Point_Count>\r\n"
                         "\t\t\t<Coordinates> \"0 0 0 1 0 0 0 1 0\" </Coordinates>\r\n\t\t</Points>\r\n\t\t<Faces>\r\n"
                         "\t\t\t<Compression_Scheme> \"1\" </Compression_Scheme>\r\n"
                         "\t\t\t<Face_List_Length> \"16777216\" </Face_List_Length>\r\n\t\t\t<Face_List> \"3 0 1"},
        {"mesh", "<TKE_Mesh>\r\n\t\t<SubOptions> \"0x00000000\" </SubOptions>\r\n\t\t<Rows> \"4096\" </Rows>\r\n"
                 "\t\t<Columns> \"4096\" </Columns>\r\n\t\t<Points> \"0 1 2"},
        {"polyline lengths", "<TKE_PolyPolyline>\r\n\t\t<Suboptions> \"2\" </Suboptions>\r\n"
                             "\t\t<Point_Count> \"16777216\" </Point_Count>\r\n"
                             "\t\t<Primitive_Count> \"16777216\" </Primitive_Count>\r\n\t\t<Length> \"1 2"},
        {"polyline points", "<TKE_PolyPolyline>\r\n\t\t<Suboptions> \"0\" </Suboptions>\r\n"
                            "\t\t<Point_Count> \"16777216\" </Point_Count>\r\n"
                            "\t\t<Length> \"16777216\" </Length>\r\n\t\t<Points> \"0 1 2"},
    };
    // Each case gets a fresh toolkit and reader, so state from one case cannot carry into the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        harness::RecordingToolkit tk;
        tk.SetFileVersion(TK_File_Format_Version);
        hsxtest::text(at(1555))(tk);
        std::unique_ptr<BBaseOpcodeHandler> reader = empty_shell();
        // 10 and 18 are the lengths of "<TKE_Mesh>" and "<TKE_PolyPolyline>", so the reader is
        // chosen by the element's opening tag; a shell reader is the default.
        if (c.text.compare(0, 10, "<TKE_Mesh>") == 0) reader = empty_mesh();
        if (c.text.compare(0, 18, "<TKE_PolyPolyline>") == 0) reader = std::make_unique<TK_PolyPolypoint>();
        // The opcode is read before release, while the unique_ptr still points at the handler.
        const int opcode = reader->Opcode();
        // release stops the unique_ptr from deleting the handler once it has been passed to the
        // toolkit.
        tk.SetOpcodeHandler(opcode, reader.release());
        const std::size_t before = __sanitizer_get_current_allocated_bytes();
        tk.GetByteBuffer().set_input(reinterpret_cast<const unsigned char*>(c.text.data()), (int)c.text.size());
        // The read must stop with Pending at the truncated list.
        EXPECT_EQ(tk.GetCurrentHandler()->Read(tk), StreamStatus::Pending) << tk.last_error();
        const std::size_t after = __sanitizer_get_current_allocated_bytes();
        EXPECT_LT(after > before ? after - before : 0, (std::size_t)1 << 20);
        // The default handler is made current again after each case.
        tk.SetCurrentHandler(tk.GetDefaultHandler());
    }
#endif
}

// The mesh: 2 rows of 3 points give 6 points and 4 faces; with attributes, at version 100
// without SubOptions; a product of rows and columns beyond the limit is refused.
TEST(HsxMesh, MeshesSurviveTheTextForm) {
    // 2 rows of 3 points give 6 points and (2 - 1) × (3 - 1) × 2 = 4 triangles.
    auto grid = [](TK_Mesh& m) {
        m.SetGrid(2, 3);
        const float points[18] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0.5f, 2, 1, 0};
        m.set_points(6, points);
    };
    auto plain = with<TK_Mesh>(grid);
    // No hook is needed: a mesh here has no nested records.
    const std::string text = hsxtest::check_binary_round_trip(plain, at(1555), nullptr, empty_mesh);
    // 0.5f must print as "0.5"; the other coordinates print as integers.
    EXPECT_EQ(text,
              "\t<TKE_Mesh>\r\n"
              "\t\t<SubOptions> \"0x00000000\" </SubOptions>\r\n"
              "\t\t<Rows> \"2\" </Rows>\r\n"
              "\t\t<Columns> \"3\" </Columns>\r\n"
              "\t\t<Points> \"0 0 0 1 0 0 2 0 0 0 1 0 1 1 0.5 2 1 0\" </Points>\r\n"
              "\t</TKE_Mesh>\r\n");
    // Reading the text back must give the counts derived from the grid: 6 points and 4 faces.
    harness::check_read(harness::bytes(text), empty_mesh,
                        [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                            auto& m = static_cast<TK_Mesh&>(h);
                            EXPECT_EQ(m.GetPointCount(), 6);
                            EXPECT_EQ(m.GetFaceCount(), 4);
                        },
                        hsxtest::text(at(1555)));

    // With attributes: the list one level deeper than the element's lines.
    auto attributed = with<TK_Mesh>([&](TK_Mesh& m) {
        grid(m);
        // The optionals flag makes the writer add the attribute list.
        m.SetSubop(TK_Polyhedron::TKSH_HAS_OPTIONALS);
        // One colour per face: 4 faces × 3 floats = 12.
        const float colours[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0};
        m.set_face_colors(colours);
        // One normal per point: 6 points × 3 floats = 18.
        const float normals[18] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
        m.set_vertex_normals(normals);
        // One flag per edge: the 2 × 3 grid has 4 row edges, 3 column edges and 2 diagonals, 9 in
        // all.
        const unsigned char v[9] = {1, 0, 1, 0, 1, 0, 1, 0, 1};
        m.set_edge_visibilities(v);
    });
    const std::string with_list = hsxtest::check_binary_round_trip(attributed, at(1555), nullptr, empty_mesh);
    // The list ends with an Optional_Opcode of 0 at two tabs, one level deeper than the element's
    // closing line right after it.
    EXPECT_NE(with_list.find("\t\t<Optional_Opcode> \"0x00000000\" </Optional_Opcode>\r\n\t</TKE_Mesh>"), std::string::npos)
        << with_list;

    // Version 100: no SubOptions line.
    const std::string old_text = "<TKE_Mesh>\r\n\t\t<Rows> \"1\" </Rows>\r\n\t\t<Columns> \"1\" </Columns>\r\n"
                                 "\t\t<Points> \"1 2 3\" </Points>\r\n\t</TKE_Mesh>\r\n";
    // At file version 100 the reader goes straight to Rows, with no SubOptions expected.
    auto result = hsxtest::read_text(old_text, empty_mesh, at(100));
    EXPECT_EQ(result.status, StreamStatus::Ok) << result.error;

    struct Bad {
        std::string text;
        const char* error;
    };
    // 65536 × 257 = 16,842,752 points is refused, while 4096 × 4096 = 16,777,216 in the memory
    // test is accepted and waited on; -2 × -3 = 6 is positive but still refused, so the signs are
    // checked as well as the product.
    const std::vector<Bad> bad = {
        {"\t\t<SubOptions> \"0x00000000\" </SubOptions>\r\n\t\t<Rows> \"65536\" </Rows>\r\n"
         "\t\t<Columns> \"257\" </Columns>\r\n",
         "bad Mesh Point count"},
        {"\t\t<SubOptions> \"0x00000000\" </SubOptions>\r\n\t\t<Rows> \"-2\" </Rows>\r\n\t\t<Columns> \"-3\" </Columns>\r\n",
         "bad Mesh Point count"},
        {"\t\t<SubOptions> \"zz\" </SubOptions>\r\n", "TK_Mesh::expected SubOptions: or its value not found"},
        {"\t\t<SubOptions> \"0x00000000\" </SubOptions>\r\n\t\t<Rowz> \"1\" </Rowz>\r\n",
         "TK_Mesh::expected Rows: or its value not found"},
        {"\t\t<SubOptions> \"0x00000000\" </SubOptions>\r\n\t\t<Rows> \"1\" </Rows>\r\n\t\t<Columns> \"x\" </Columns>\r\n",
         "TK_Mesh::expected Columns: or its value not found"},
    };
    for (const Bad& b : bad) {
        // Every bad text gets the element's opening line in front of it.
        result = hsxtest::read_text("<TKE_Mesh>\r\n" + b.text, empty_mesh, at(1555));
        EXPECT_EQ(result.status, StreamStatus::Error) << b.text;
        EXPECT_EQ(result.error, b.error) << b.text;
    }
}

// The multi-polyline in each of its forms.
TEST(HsxPolyPolyline, EveryFormSurvivesTheTextForm) {
    struct Row {
        const char* name;
        unsigned short suboptions;
        std::vector<float> points;
        std::vector<int> lengths;
        const char* expect;
    };
    // Point lists are flat xyz triples: 12 floats are 4 points, 15 are 5 and 6 are 2; where
    // lengths are given they add up to the point count, as 3 + 0 + 2 = 5.
    const std::vector<Row> rows = {
        {"explicit count", TK_PolyPolypoint::TKPP_EXPLICIT_PRIMITIVE_COUNT, {0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {2, 2},
         "<Primitive_Count> \"2\""},
        {"lengths without a count", 0, {0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 1, 1}, {3, 0, 2}, "<Length> \"3 0 2\""},
        {"one polyline", TK_PolyPolypoint::TKPP_ONE_PRIMITIVE_ONLY, {0, 1, 2, 3, 4, 5}, {}, "<Point_Count> \"2\""},
        {"a scheme line", TK_PolyPolypoint::TKPP_COMPRESSED, {0, 0, 0, 1, 2, 3}, {2}, "<Compression_Scheme> \"4\""},
        {"flat lines share z", 0, {0, 0, 0, 1, 2, 0, 5, 5, 0}, {1, 2}, "<Suboptions> \"4096\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto make = [&]() -> std::unique_ptr<BBaseOpcodeHandler> {
            auto p = std::make_unique<TK_PolyPolypoint>();
            p->SetSuboptions(row.suboptions);
            // The point count is the float count divided by 3.
            p->set_points(static_cast<int>(row.points.size() / 3), row.points.data());
            // Lengths are set only when the row has them; the one-polyline form has none.
            if (!row.lengths.empty()) p->set_lengths(static_cast<int>(row.lengths.size()), row.lengths.data());
            return p;
        };
        // The default hook and reader are used: nothing here is nested.
        const std::string text = hsxtest::check_binary_round_trip(make, at(1555));
        EXPECT_NE(text.find(row.expect), std::string::npos) << text;
    }
    // Below 702 nothing at all is written.
    auto old = []() -> std::unique_ptr<BBaseOpcodeHandler> {
        auto p = std::make_unique<TK_PolyPolypoint>();
        const float pts[6] = {0, 0, 0, 1, 1, 1};
        const int length = 2;
        p->set_points(2, pts);
        p->set_lengths(1, &length);
        return p;
    };
    // At version 701 the writer emits no text at all.
    EXPECT_EQ(hsxtest::write_text(old, at(701)), "");

    // Hostile lengths: negative, not adding up, a huge primitive count.
    const std::vector<std::string> bad = {
        "\t\t<Suboptions> \"0\" </Suboptions>\r\n\t\t<Point_Count> \"2\" </Point_Count>\r\n"
        "\t\t<Length> \"-1 3\" </Length>\r\n",
        "\t\t<Suboptions> \"0\" </Suboptions>\r\n\t\t<Point_Count> \"4\" </Point_Count>\r\n"
        "\t\t<Length> \"1 1\" </Length>\r\n\t\t<Points> \"1 2 3 4 5 6\" </Points>\r\n\t</TKE_PolyPolyline>\r\n",
        "\t\t<Suboptions> \"2\" </Suboptions>\r\n\t\t<Point_Count> \"4\" </Point_Count>\r\n"
        "\t\t<Primitive_Count> \"99999999\" </Primitive_Count>\r\n",
        "\t\t<Suboptions> \"0\" </Suboptions>\r\n\t\t<Point_Count> \"-4\" </Point_Count>\r\n",
        // Lengths whose sum wraps in 32 bits to the point count.
        "\t\t<Suboptions> \"2\" </Suboptions>\r\n\t\t<Point_Count> \"2\" </Point_Count>\r\n"
        "\t\t<Primitive_Count> \"4\" </Primitive_Count>\r\n"
        "\t\t<Length> \"1 2147483647 2147483647 3\" </Length>\r\n\t\t<Points> \"1 2 3 4 5 6\" </Points>\r\n"
        "\t</TKE_PolyPolyline>\r\n",
    };
    auto empty = []() -> std::unique_ptr<BBaseOpcodeHandler> { return std::make_unique<TK_PolyPolypoint>(); };
    for (const std::string& b : bad)
        EXPECT_EQ(hsxtest::read_text("<TKE_PolyPolyline>\r\n" + b, empty).status, StreamStatus::Error) << b;
}

// A document of 100 multi-polylines each announcing 16,777,216 points stored once for all:
// refused at the first, before anything is made of it. With three points each the same
// document reads to its end.
TEST(HsxPolyPolyline, DocumentOfRecordsAnnouncingMillionsOfPointsIsRefused) {
    const std::vector<unsigned char> file =
        testsupport::readFile(std::string(KESTRIN_TEST_DATA_DIR) + "/mirrax/hsx-multipolyline-announced-points.hsx");
    // The file's bytes are used as text unchanged.
    const std::string text(file.begin(), file.end());
    harness::RecordingToolkit tk;
    tk.SetHSXMode(true);
    // The whole document goes in one chunk; the error must come from the first multi-polyline, as
    // the message checked below shows.
    EXPECT_EQ(tk.ParseChunk(text.data(), (int)text.size()), StreamStatus::Error);
    EXPECT_EQ(tk.last_error(), "invalid data in TK_PolyPolypoint: too many points without coordinates of their own");

    std::string small = text;
    // Each quoted count of 16777216 (10 characters with its quotes) becomes "3"; the search
    // resumes at the replacement, which cannot match again.
    for (size_t at = small.find("\"16777216\""); at != std::string::npos; at = small.find("\"16777216\"", at))
        small.replace(at, 10, "\"3\"");
    harness::RecordingToolkit again;
    again.SetHSXMode(true);
    // With small counts the same document must read to its end.
    EXPECT_EQ(again.ParseChunk(small.data(), (int)small.size()), StreamStatus::Complete) << again.last_error();
}

// The poly-cylinder: every line, the attribute list after the flags, the version gates.
TEST(HsxPolyCylinder, PolyCylindersSurviveTheTextForm) {
    // Builds a factory for a three-point poly-cylinder with the given flags, with or without
    // per-vertex colours.
    auto make = [](unsigned char flags, bool attributes) {
        return [flags, attributes]() -> std::unique_ptr<BBaseOpcodeHandler> {
            auto c = std::make_unique<TK_PolyCylinder>();
            const float points[9] = {0, 0, 0, 0, 0, 2, 1, 0, 2};
            // One radius per point, each printing exactly in the text.
            const float radii[3] = {0.5f, 0.25f, 0.125f};
            c->SetPoints(3, points);
            c->SetRadii(3, radii);
            c->Flags = flags;
            // Normals holds two triples in order: index 2 sets the first triple's z and index 3
            // the second triple's x, giving the lines "0 0 -1" and "1 0 0".
            c->Normals[2] = -1;
            c->Normals[3] = 1;
            if (attributes) {
                // One colour per point: 3 points × 3 floats.
                const float colours[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
                c->set_vertex_face_colors(colours);
            }
            return c;
        };
    };
    // All five low flag bits set, with attributes: the Vertex_Color list and the closing
    // Optional_Opcode are written at one tab, the level of the element's own lines.
    const std::string text = hsxtest::check_binary_round_trip(make(0x1F, true), at(1555));
    EXPECT_EQ(text,
              "\t<TKE_PolyCylinder>\r\n"
              "\t\t<Count> \"3\" </Count>\r\n"
              "\t\t<Points> \"0 0 0 0 0 2 1 0 2\" </Points>\r\n"
              "\t\t<Radius_Count> \"3\" </Radius_Count>\r\n"
              "\t\t<Radii> \"0.5 0.25 0.125\" </Radii>\r\n"
              "\t\t<Flags> \"0x0000001F\" </Flags>\r\n"
              "\t\t<Normals> \"0 0 -1\" </Normals>\r\n"
              "\t\t<Normals> \"1 0 0\" </Normals>\r\n"
              "\t\t<Optional_Opcode> \"0x00000005\" </Optional_Opcode>\r\n"
              "\t<Vertex_Color>\r\n"
              "\t\t<Compression_Scheme> \"1\" </Compression_Scheme>\r\n"
              "\t\t<Bits_Per_Sample> \"8\" </Bits_Per_Sample>\r\n"
              "\t\t<Point_Count> \"3\" </Point_Count>\r\n"
              "\t\t<Vertex_Face_Color> \"1 0 0 0 1 0 0 0 1\" </Vertex_Face_Color>\r\n"
              "\t</Vertex_Color>\r\n"
              "\t<Optional_Opcode> \"0x00000000\" </Optional_Opcode>\r\n"
              "\t</TKE_PolyCylinder>\r\n");
    // Other flags and no attributes; only the round trip itself is checked.
    hsxtest::check_binary_round_trip(make(0x06, false), at(1555));
    // Before 805 only the two low flag bits, and nothing after them.
    const std::string old = hsxtest::check_binary_round_trip(make(0x1F, true), at(805 - 1));
    EXPECT_NE(old.find("<Flags> \"0x00000003\" </Flags>\r\n\t</TKE_PolyCylinder>"), std::string::npos) << old;
    // At version 704 the writer emits nothing.
    EXPECT_EQ(hsxtest::write_text(make(0x1F, true), at(704)), "");
    auto empty = []() -> std::unique_ptr<BBaseOpcodeHandler> { return std::make_unique<TK_PolyCylinder>(); };
    // 16,777,217 points, one past 16,777,216, is refused by count.
    EXPECT_EQ(hsxtest::read_text("<TKE_PolyCylinder>\r\n\t\t<Count> \"16777217\" </Count>\r\n", empty).error, "bad TK_PolyCylinder count");
    // A count of 0 with an empty points line reads on, so the refusal comes from the negative
    // radius count.
    EXPECT_EQ(hsxtest::read_text("<TKE_PolyCylinder>\r\n\t\t<Count> \"0\" </Count>\r\n\t\t<Points> \" </Points>\r\n"
                                 "\t\t<Radius_Count> \"-1\" </Radius_Count>\r\n",
                                 empty)
                  .error,
              "bad TK_PolyCylinder radius_count");
}

}  // namespace

namespace {

// The raw point block of the polyhedron (its quantised block's twin): written and read
// back through output and input of every size.
TEST(HsxPolyhedronPoints, RawPointBlock) {
    TK_Shell source;
    // Fractional and negative values check that the text keeps each coordinate exactly.
    const float points[9] = {0, 1, 2, 3.5f, -4, 5, 6, 7, 0.125f};
    source.set_points(3, points);
    // The scheme set here is echoed into the block's Compression_Scheme line and must be read
    // back.
    source.SetCompressionScheme(4);
    harness::RecordingToolkit out;
    out.SetHSXMode(true);
    std::vector<char> chunk(4096);
    out.set_output_chunk(chunk.data(), static_cast<int>(chunk.size()));
    // Writes only the raw point block, not a whole shell element, so the expected text starts at
    // one tab.
    ASSERT_EQ(source.write_trivial_points(out), StreamStatus::Ok);
    const std::string text(chunk.data(), static_cast<size_t>(out.CurrentBufferLength()));
    EXPECT_EQ(text,
              "\t<Points>\r\n"
              "\t\t<Compression_Scheme> \"4\" </Compression_Scheme>\r\n"
              "\t\t<Point_Count> \"3\" </Point_Count>\r\n"
              "\t\t<Coordinates> \"0 1 2 3.5 -4 5 6 7 0.125\" </Coordinates>\r\n"
              "\t</Points>\r\n");
    // Fed one byte at a time and all at once; on Pending the unread bytes are saved before the
    // next piece.
    for (size_t step : {size_t(1), text.size()}) {
        TK_Shell reader;
        harness::RecordingToolkit in;
        in.SetHSXMode(true);
        StreamStatus status = StreamStatus::Pending;
        for (size_t at_byte = 0; at_byte < text.size() && status == StreamStatus::Pending; at_byte += step) {
            // The last piece may be shorter than the step.
            const size_t n = std::min(step, text.size() - at_byte);
            in.GetByteBuffer().set_input(reinterpret_cast<const unsigned char*>(text.data()) + at_byte, static_cast<int>(n));
            status = reader.read_trivial_points(in);
            if (status == StreamStatus::Pending) {
                ASSERT_EQ(in.GetByteBuffer().save_input(), StreamStatus::Ok);
            }
        }
        ASSERT_EQ(status, StreamStatus::Ok) << in.last_error();
        // All nine coordinates must come back exactly.
        EXPECT_EQ(std::vector<float>(reader.GetPoints(), reader.GetPoints() + 9), std::vector<float>(points, points + 9));
        EXPECT_EQ(reader.GetCompressionScheme(), 4);
    }
}

// Shells nested in collections read back to their depth; one level past the cap is refused
// rather than followed down the stack.
TEST(HsxShell, NestedCollectionsAreCapped) {
    // Builds a factory for a shell with depth shells chained below it; only the innermost one gets
    // a point.
    auto nest = [](int depth) {
        return [depth]() -> std::unique_ptr<BBaseOpcodeHandler> {
            auto outer = std::make_unique<TK_Shell>();
            TK_Shell* level = outer.get();
            // A throwaway toolkit, needed only because AppendObject takes one.
            harness::RecordingToolkit tk;
            for (int i = 0; i < depth; ++i) {
                auto* inner = new TK_Shell;
                level->AppendObject(tk, inner);
                // The next shell is appended to the one just added, so each level holds exactly
                // one shell.
                level = inner;
            }
            const float points[3] = {1, 2, 3};
            level->set_points(1, points);
            return outer;
        };
    };
    // Exactly the maximum depth must read back.
    const std::string allowed = hsxtest::write_text(nest(TK_Polyhedron::Max_Collection_Depth), at(1555));
    auto result = hsxtest::read_text(allowed, empty_shell, at(1555));
    EXPECT_EQ(result.status, StreamStatus::Ok) << result.error;
    // One level more must be refused, with the message checked below.
    const std::string deep = hsxtest::write_text(nest(TK_Polyhedron::Max_Collection_Depth + 1), at(1555));
    result = hsxtest::read_text(deep, empty_shell, at(1555));
    EXPECT_EQ(result.status, StreamStatus::Error);
    EXPECT_EQ(result.error, "collections nested too deeply in TK_Polyhedron::read_collection");
}

}  // namespace

namespace {

// The outside XML checker accepts shells and meshes with attribute lists, and refuses the
// two shapes kept for compatibility: the nested list's mid-element closing line and the
// bounding-only shell without one.
TEST(HsxShell, OutsideXmlChecker) {
    // The check needs the xmllint tool; without it the test is skipped.
    if (!testsupport::haveTool("xmllint")) GTEST_SKIP() << "xmllint not installed";
    auto shell = with<TK_Shell>([](TK_Shell& s) {
        square(s);
        const float colours[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5f, 0.5f, 0.5f};
        // One colour per point: 4 points × 3 floats = 12.
        s.set_vertex_face_colors(colours);
        const float weights[5] = {1, 2, 3, 4, 5};
        // One weight per edge: the square's two triangles share one diagonal, giving 5 distinct
        // edges.
        s.set_edge_weights(weights);
    });
    auto mesh = with<TK_Mesh>([](TK_Mesh& m) {
        m.SetGrid(1, 2);
        const float points[6] = {0, 0, 0, 1, 0, 0};
        m.set_points(2, points);
        m.SetSubop(TK_Polyhedron::TKSH_HAS_OPTIONALS);
        const float sizes[2] = {1, 2};
        // One marker size for each of the mesh's 2 points.
        m.set_vertex_marker_sizes(sizes);
    });
    auto nested = with<TK_Mesh>([](TK_Mesh& m) {
        m.SetGrid(1, 1);
        const float points[3] = {0, 0, 0};
        m.set_points(1, points);
        m.SetSubop(TK_Polyhedron::TKSH_HAS_OPTIONALS);
        harness::RecordingToolkit tk;
        // An empty shell appended to a mesh gives the nested list and its mid-element closing
        // line.
        m.AppendObject(tk, new TK_Shell);
    });
    auto bounding = with<TK_Shell>([](TK_Shell& s) {
        square(s);
        s.SetSubop(TK_Polyhedron::TKSH_BOUNDING_ONLY);
        // Bounding only: this shell's text has no closing line, as the pinned test shows.
        s.SetLodLevel('0');
    });
    testsupport::TempDir dir;
    // Wraps the text in one HSX root element and runs xmllint on it; the exit status is returned,
    // 0 when the file is accepted.
    auto check = [&](const std::string& name, const std::string& body) {
        testsupport::writeFile(dir.file(name), "<HSX>\r\n" + body + "</HSX>\r\n");
        // --nonet keeps xmllint off the network, and its messages are discarded.
        return testsupport::run("xmllint --noout --nonet " + dir.file(name) + " 2>/dev/null");
    };
    // A shell and a mesh written one after the other must pass together.
    EXPECT_EQ(check("plain.hsx", hsxtest::write_text(shell, at(1555)) + hsxtest::write_text(mesh, at(1555))), 0);
    EXPECT_NE(check("nested.hsx", hsxtest::write_text(nested, at(1555))), 0);
    EXPECT_NE(check("bounding.hsx", hsxtest::write_text(bounding, at(1555))), 0);
}

}  // namespace

namespace {

// A nested handler is written in the shell's place, at the shell's level.
TEST(HsxShell, NestedHandlerWritesInPlace) {
    auto make = with<TK_Shell>([](TK_Shell& s) {
        auto* line = new TK_Line;
        // Index 3 is the second point's x, so the line runs from the origin to (1, 0, 0).
        line->Points[3] = 1;
        s.SetNestedHandler(line);
    });
    // Only the line's element appears, at the level the shell's would have had; the shell writes
    // nothing of its own.
    EXPECT_EQ(hsxtest::write_text(make, at(1555)),
              "\t<TKE_Line>\r\n\t\t<Points> \"0 0 0 1 0 0\" </Points>\r\n\t</TKE_Line>\r\n");
}

}  // namespace
