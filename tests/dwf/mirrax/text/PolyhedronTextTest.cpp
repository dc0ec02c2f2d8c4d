// Text form of the optional-attribute list: every attribute in each of its forms, the
// version gates, the nested records of sub-opcode 99, and hostile lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dwf/mirrax/PolyCylinder.h"
#include "dwf/mirrax/ShellRecords.h"
#include "dwf/mirrax/text/HSXTestSupport.h"

namespace {

using harness::Configure;
using harness::HandlerFactory;

// The write flags are passed through to the toolkit unchanged. Only the rows that need a
// particular encoded form set them.
Configure at(int version, unsigned int write_flags = 0) {
    return [version, write_flags](BStreamFileToolkit& tk) {
        tk.SetTargetVersion(version);
        tk.SetFileVersion(version);
        tk.SetWriteFlags(write_flags);
    };
}

// The reading side of each round trip. The text has to rebuild the whole shell into a handler that
// starts empty.
std::unique_ptr<BBaseOpcodeHandler> empty_shell() { return std::make_unique<TK_Shell>(); }

// A square of two triangles: 4 points, 2 faces, 5 edges.
void square(TK_Shell& s) {
    // Four points of 3 floats each. The face list holds two entries, each a count of 3 followed by
    // three point indices. That makes 8 ints, and 5 edges: the four sides plus the shared diagonal
    // 0-2.
    const float points[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const int faces[8] = {3, 0, 1, 2, 3, 0, 2, 3};
    s.set_points(4, points);
    s.set_faces(8, faces);
}

// The fill runs after square(), so every attribute array it sets must be sized for 4 vertices, 2
// faces or 5 edges.
HandlerFactory shell_with(const std::function<void(TK_Shell&)>& fill) {
    return [fill]() -> std::unique_ptr<BBaseOpcodeHandler> {
        auto s = std::make_unique<TK_Shell>();
        square(*s);
        fill(*s);
        return s;
    };
}

// Clears the attribute's bit on element `drop` of each existence array it names, so that the
// sparse form is chosen.
struct Sparse {
    // Copies the existence bits, clears the attribute's bit on one vertex and stores them back.
    // Recounting afterwards makes the attribute count match, as the test below shows by reading a
    // normal count of 3. The default drop values 1, 0 and 2 stay within 4 vertices, 2 faces and 5
    // edges.
    static void vertex(TK_Shell& s, unsigned int bit, int drop = 1) {
        std::vector<unsigned int> bits(s.GetVertexExists(), s.GetVertexExists() + s.GetPointCount());
        bits[drop] &= ~bit;
        s.set_vertex_exists(bits.data());
        s.recount_attributes();
    }
    static void face(TK_Shell& s, unsigned int bit, int drop = 0) {
        std::vector<unsigned int> bits(s.GetFaceExists(), s.GetFaceExists() + s.GetFaceCount());
        bits[drop] &= ~bit;
        s.set_face_exists(bits.data());
        s.recount_attributes();
    }
    static void edge(TK_Shell& s, unsigned int bit, int drop = 2) {
        std::vector<unsigned int> bits(s.GetEdgeExists(), s.GetEdgeExists() + s.GetEdgeCount());
        bits[drop] &= ~bit;
        s.set_edge_exists(bits.data());
        s.recount_attributes();
    }
};

// Each normal here has length 1; for example, 0.6² + 0.8² = 1.
const float Normals4[12] = {0, 0, 1, 0.6f, 0, 0.8f, 0, 1, 0, -1, 0, 0};
const float Colours4[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5f, 0.25f, 0.75f};
const float Indices4[4] = {0, 3, 7, 12};
const float Params4[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0.5f, 0, 1, 0.25f};

// Returns the text from the first `from` through the end of the first `to` at or after it, or ""
// if either is missing. This lets the pinned tests compare one entry without the rest of the
// record.
std::string lines_of(const std::string& text, const std::string& from, const std::string& to) {
    const size_t a = text.find(from);
    // The search for `to` starts at `from`, so a matching line earlier in the text cannot end the
    // slice.
    const size_t b = text.find(to, a == std::string::npos ? 0 : a);
    if (a == std::string::npos || b == std::string::npos) return "";
    return text.substr(a, b + to.size() - a);
}

// Every attribute in its complete and sparse form, and the older forms of the quantised
// ones: binary -> text -> binary gives the same bytes, the text read into a fresh handler
// one byte at a time and whole.
TEST(HsxPolyhedron, EveryAttributeFormSurvivesTheTextForm) {
    struct Row {
        const char* name;
        std::function<void(TK_Shell&)> fill;
        int version;
        unsigned int flags;
        const char* announced;  // the sub-opcode line the text must carry ("" for none)
    };
    using S = TK_Shell;
    const std::vector<Row> rows = {
        {"normals, complete", [](S& s) { s.set_vertex_normals(Normals4); }, 1555, 0, "0x00000001"},
        {"normals, sparse (raw with vertices)",
         [](S& s) { s.set_vertex_normals(Normals4); Sparse::vertex(s, Vertex_Normal); }, 1555, 0, "0x00000012"},
        {"normals, complete, raw", [](S& s) { s.set_vertex_normals(Normals4); }, 906, 0x08, "0x00000011"},
        {"normals, sparse, raw", [](S& s) { s.set_vertex_normals(Normals4); Sparse::vertex(s, Vertex_Normal, 0); }, 906,
         0x08, "0x00000012"},
        {"normals before 650", [](S& s) { s.set_vertex_normals(Normals4); }, 600, 0, "0x00000001"},
        {"parameters, complete", [](S& s) { s.set_vertex_parameters(Params4, 3); }, 1555, 0, "0x00000003"},
        {"parameters, sparse",
         [](S& s) { s.set_vertex_parameters(Params4, 3); Sparse::vertex(s, Vertex_Parameter); }, 1555, 0, "0x00000004"},
        {"parameters of width 2", [](S& s) { s.set_vertex_parameters(Params4, 2); }, 1555, 0, "0x00000003"},
        {"parameters, raw", [](S& s) { s.set_vertex_parameters(Params4, 3); }, 1555, 0x8000, "0x0000001C"},
        {"parameters, raw, sparse",
         [](S& s) { s.set_vertex_parameters(Params4, 3); Sparse::vertex(s, Vertex_Parameter, 3); }, 1555, 0x8000,
         "0x0000001B"},
        {"parameters, raw flag at 1174", [](S& s) { s.set_vertex_parameters(Params4, 3); }, 1174, 0x8000, "0x00000003"},
        {"parameters at 1000", [](S& s) { s.set_vertex_parameters(Params4, 3); Sparse::vertex(s, Vertex_Parameter); },
         1000, 0, "0x00000004"},
        {"parameters before 650", [](S& s) { s.set_vertex_parameters(Params4, 3); }, 600, 0, "0x00000003"},
        {"parameters before 650, sparse",
         [](S& s) { s.set_vertex_parameters(Params4, 3); Sparse::vertex(s, Vertex_Parameter); }, 600, 0, "0x00000004"},
        {"vertex face colours", [](S& s) { s.set_vertex_face_colors(Colours4); }, 1555, 0, "0x00000005"},
        {"vertex edge colours, sparse",
         [](S& s) { s.set_vertex_edge_colors(Colours4); Sparse::vertex(s, Vertex_Edge_Color, 0); }, 1555, 0, "0x00000008"},
        {"vertex marker colours, sparse",
         [](S& s) { s.set_vertex_marker_colors(Colours4); Sparse::vertex(s, Vertex_Marker_Color, 2); }, 1555, 0,
         "0x0000000A"},
        {"vertex colours before 650", [](S& s) { s.set_vertex_face_colors(Colours4); }, 600, 0, "0x00000005"},
        {"vertex colours before 650, sparse",
         [](S& s) { s.set_vertex_face_colors(Colours4); Sparse::vertex(s, Vertex_Face_Color); }, 600, 0, "0x00000006"},
        {"vertex face indices", [](S& s) { s.set_vertex_face_indices(Indices4); }, 1555, 0, "0x0000000B"},
        {"vertex edge indices, sparse",
         [](S& s) { s.set_vertex_edge_indices(Indices4); Sparse::vertex(s, Vertex_Edge_Index); }, 1555, 0, "0x0000000E"},
        {"vertex marker indices", [](S& s) { s.set_vertex_marker_indices(Indices4); }, 1555, 0, "0x0000000F"},
        {"vertex indices before 650, sparse",
         [](S& s) { s.set_vertex_marker_indices(Indices4); Sparse::vertex(s, Vertex_Marker_Index); }, 600, 0,
         "0x00000010"},
        {"face colours", [](S& s) { s.set_face_colors(Colours4); }, 1555, 0, "0x00000021"},
        {"face colours, sparse", [](S& s) { s.set_face_colors(Colours4); Sparse::face(s, Face_Color); }, 1555, 0,
         "0x00000022"},
        {"face colours before 650, sparse", [](S& s) { s.set_face_colors(Colours4); Sparse::face(s, Face_Color, 1); },
         600, 0, "0x00000022"},
        {"face indices", [](S& s) { s.set_face_indices(Indices4); }, 1555, 0, "0x00000023"},
        {"face indices, sparse", [](S& s) { s.set_face_indices(Indices4); Sparse::face(s, Face_Index, 1); }, 1555, 0,
         "0x00000024"},
        {"face indices before 650, sparse", [](S& s) { s.set_face_indices(Indices4); Sparse::face(s, Face_Index); }, 600,
         0, "0x00000024"},
        {"face regions", [](S& s) { const int r[2] = {4, 9}; s.set_face_regions(r); }, 1555, 0, "0x00000033"},
        {"face regions at 704", [](S& s) { const int r[2] = {0, 1}; s.set_face_regions(r); }, 704, 0, ""},
        {"marker visibilities", [](S& s) { const unsigned char v[4] = {1, 0, '"', 255}; s.set_vertex_marker_visibilities(v); },
         1555, 0, "0x00000015"},
        {"marker visibilities, sparse",
         [](S& s) {
             const unsigned char v[4] = {1, 0, ' ', 0};
             s.set_vertex_marker_visibilities(v);
             Sparse::vertex(s, Vertex_Marker_Visibility);
         },
         1555, 0, "0x00000016"},
        {"marker symbols", [](S& s) { const unsigned char v[4] = {1, 2, 3, 254}; s.set_vertex_marker_symbols(v); }, 1555,
         0, "0x00000017"},
        {"marker symbols with names",
         [](S& s) {
             const unsigned char v[4] = {255, 2, 255, 4};
             s.set_vertex_marker_symbols(v);
             s.alloc_vertex_marker_symbol_strings();
             s.set_vertex_marker_symbol_string(0, "star");
             s.set_vertex_marker_symbol_string(2, "");
         },
         1555, 0, "0x00000018"},
        {"marker sizes", [](S& s) { const float v[4] = {1, 2.5f, 0.125f, 4}; s.set_vertex_marker_sizes(v); }, 1555, 0,
         "0x00000019"},
        {"marker sizes, sparse",
         [](S& s) {
             const float v[4] = {1, 2.5f, 0.125f, 4};
             s.set_vertex_marker_sizes(v);
             Sparse::vertex(s, Vertex_Marker_Size, 3);
         },
         1555, 0, "0x0000001A"},
        {"face visibilities", [](S& s) { const unsigned char v[2] = {1, 0}; s.set_face_visibilities(v); }, 1555, 0,
         "0x00000027"},
        {"face visibilities, sparse",
         [](S& s) { const unsigned char v[2] = {1, 7}; s.set_face_visibilities(v); Sparse::face(s, Face_Visibility); },
         1555, 0, "0x00000028"},
        {"face patterns", [](S& s) { const unsigned char v[2] = {'<', '&'}; s.set_face_patterns(v); }, 1555, 0,
         "0x00000029"},
        {"face patterns, sparse",
         [](S& s) { const unsigned char v[2] = {3, 4}; s.set_face_patterns(v); Sparse::face(s, Face_Pattern, 1); }, 1555,
         0, "0x0000002A"},
        {"edge colours", [](S& s) { const float c[15] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0.5f, 0.5f, 0.5f}; s.set_edge_colors(c); },
         1555, 0, "0x00000047"},
        {"edge colours, sparse",
         [](S& s) {
             const float c[15] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0.5f, 0.5f, 0.5f};
             s.set_edge_colors(c);
             Sparse::edge(s, Edge_Color);
         },
         1555, 0, "0x00000048"},
        {"edge indices", [](S& s) { const float v[5] = {1, 2, 3, 4, 5}; s.set_edge_indices(v); }, 1555, 0, "0x00000049"},
        {"edge indices, sparse",
         [](S& s) { const float v[5] = {1, 2, 3, 4, 5}; s.set_edge_indices(v); Sparse::edge(s, Edge_Index, 4); }, 1555, 0,
         "0x0000004A"},
        {"edge visibilities", [](S& s) { const unsigned char v[5] = {1, 0, 1, 0, 1}; s.set_edge_visibilities(v); }, 1555,
         0, "0x0000004D"},
        {"edge visibilities, sparse",
         [](S& s) {
             const unsigned char v[5] = {1, 0, 1, 0, 1};
             s.set_edge_visibilities(v);
             Sparse::edge(s, Edge_Visibility, 0);
         },
         1555, 0, "0x0000004E"},
        {"edge patterns", [](S& s) { const unsigned char v[5] = {1, 2, 3, 4, 5}; s.set_edge_patterns(v); }, 1555, 0,
         "0x0000004F"},
        {"edge patterns with a name",
         [](S& s) {
             const unsigned char v[5] = {1, 255, 3, 4, 5};
             s.set_edge_patterns(v);
             s.alloc_edge_pattern_strings();
             s.set_edge_pattern_string(1, "dash dot");
         },
         1555, 0, "0x00000050"},
        {"edge weights", [](S& s) { const float v[5] = {1, 0.5f, 2, 0.25f, 8}; s.set_edge_weights(v); }, 1555, 0,
         "0x00000051"},
        {"edge weights, sparse",
         [](S& s) { const float v[5] = {1, 0.5f, 2, 0.25f, 8}; s.set_edge_weights(v); Sparse::edge(s, Edge_Weight, 1); },
         1555, 0, "0x00000052"},
        {"later attributes at 1104", [](S& s) { const float v[5] = {1, 0.5f, 2, 0.25f, 8}; s.set_edge_weights(v); }, 1104,
         0, ""},
        {"several attributes",
         [](S& s) {
             s.set_vertex_normals(Normals4);
             s.set_vertex_face_colors(Colours4);
             s.set_face_indices(Indices4);
             const unsigned char v[5] = {1, 0, 1, 0, 1};
             s.set_edge_visibilities(v);
         },
         1555, 0, "0x00000001"},
    };
    // Every row shares the same square. Only the fill, the version and the flags change from row
    // to row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The shell is written at the row's version and flags and read back into empty_shell. No
        // extra check runs between passes.
        const std::string text = hsxtest::check_binary_round_trip(shell_with(row.fill), at(row.version, row.flags),
                                                                   nullptr, empty_shell);
        // With no expected announcement, the first Optional_Opcode line must be the terminating 0
        // line. If none is written, both finds give npos and the check passes as well. This is how
        // the 704 face-region and 1104 edge-weight rows show that nothing was announced.
        if (*row.announced)
            EXPECT_NE(text.find(std::string("<Optional_Opcode> \"") + row.announced + "\""), std::string::npos) << text;
        else
            EXPECT_EQ(text.find("<Optional_Opcode>"), text.find("<Optional_Opcode> \"0x00000000\"")) << text;
    }
}

// The polar forms carry angles: the normals come back within the text's six digits.
TEST(HsxPolyhedron, PolarNormalsComeBackClose) {
    struct Row {
        const char* name;
        std::function<void(TK_Shell&)> fill;
        std::function<const float*(const TK_Polyhedron&)> get;
        int count;
        unsigned int flags;
        const char* announced;
        int dropped;  // the element the sparse form leaves out (-1 for none)
    };
    // Two face normals and five edge normals, each of length 1, matching the square's 2 faces and
    // 5 edges.
    const float face_normals[6] = {0, 0, 1, 0.6f, 0.8f, 0};
    const float edge_normals[15] = {0, 0, 1, 1, 0, 0, 0, 1, 0, 0, -1, 0, 0.8f, 0, -0.6f};
    const std::vector<Row> rows = {
        {"vertex normals, complete", [](TK_Shell& s) { s.set_vertex_normals(Normals4); },
         [](const TK_Polyhedron& p) { return p.GetVertexNormals(); }, 4, 0x08, "0x00000013", -1},
        {"vertex normals, sparse",
         [](TK_Shell& s) { s.set_vertex_normals(Normals4); Sparse::vertex(s, Vertex_Normal, 2); },
         [](const TK_Polyhedron& p) { return p.GetVertexNormals(); }, 4, 0x08, "0x00000014", 2},
        {"face normals", [&](TK_Shell& s) { s.set_face_normals(face_normals); },
         [](const TK_Polyhedron& p) { return p.GetFaceNormals(); }, 2, 0, "0x00000025", -1},
        {"face normals, sparse", [&](TK_Shell& s) { s.set_face_normals(face_normals); Sparse::face(s, Face_Normal); },
         [](const TK_Polyhedron& p) { return p.GetFaceNormals(); }, 2, 0, "0x00000026", 0},
        {"edge normals", [&](TK_Shell& s) { s.set_edge_normals(edge_normals); },
         [](const TK_Polyhedron& p) { return p.GetEdgeNormals(); }, 5, 0, "0x0000004B", -1},
        {"edge normals, sparse", [&](TK_Shell& s) { s.set_edge_normals(edge_normals); Sparse::edge(s, Edge_Normal, 3); },
         [](const TK_Polyhedron& p) { return p.GetEdgeNormals(); }, 5, 0, "0x0000004C", 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto make = shell_with(row.fill);
        // A separate handler from the same factory supplies the expected values, since the handler
        // that gets written is never exposed here.
        auto original = make();
        const float* expected = row.get(static_cast<TK_Polyhedron&>(*original));
        std::vector<float> want(expected, expected + 3 * row.count);
        // Only the text is written here, not a byte round trip, because the angle forms bring
        // values back close to the originals but not bit-exact.
        const std::string text = hsxtest::write_text(make, at(1555, row.flags));
        EXPECT_NE(text.find(std::string("<Optional_Opcode> \"") + row.announced + "\""), std::string::npos) << text;
        // Reads the text into a fresh shell and compares inside the callback, while the read
        // handler is still alive.
        harness::check_read(
            harness::bytes(text), empty_shell,
            [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                const float* got = row.get(static_cast<TK_Polyhedron&>(h));
                ASSERT_NE(got, nullptr);
                // The element left out carries no normal after reading.
                for (int i = 0; i < 3 * row.count; ++i)
                    EXPECT_NEAR(got[i], i / 3 == row.dropped ? 0.0f : want[i], 2e-5f) << "value " << i;
            },
            hsxtest::text(at(1555, row.flags)));
    }
}

// Pinned lines: the entry's announcement one level deeper than its wrappers, Progress lines
// before the values, the end of the list at the list's level.
TEST(HsxPolyhedron, PinnedEntries) {
    {
        // Vertex 1 is dropped, so the entry lists Progress 0, 2 and 3 with a count of 3. The
        // colours that follow are Colours4 without vertex 1's 0 1 0.
        auto make = shell_with([](TK_Shell& s) {
            s.set_vertex_face_colors(Colours4);
            Sparse::vertex(s, Vertex_Face_Color, 1);
        });
        const std::string text = hsxtest::write_text(make, at(1555));
        EXPECT_EQ(lines_of(text, "\t\t<Optional_Opcode>", "</Vertex_Marker_Color>\r\n"),
                  "\t\t<Optional_Opcode> \"0x00000006\" </Optional_Opcode>\r\n"
                  "\t<Vertex_Marker_Color>\r\n"
                  "\t\t<Compression_Scheme> \"1\" </Compression_Scheme>\r\n"
                  "\t\t<Bits_Per_Sample> \"8\" </Bits_Per_Sample>\r\n"
                  "\t\t<Count> \"3\" </Count>\r\n"
                  "\t\t<Progress> \"0\" </Progress>\r\n"
                  "\t\t<Progress> \"2\" </Progress>\r\n"
                  "\t\t<Progress> \"3\" </Progress>\r\n"
                  "\t\t<Vertex_Face_Color_Count> \"3\" </Vertex_Face_Color_Count>\r\n"
                  "\t\t<Vertex_Face_Color> \"1 0 0 0 0 1 0.5 0.25 0.75\" </Vertex_Face_Color>\r\n"
                  "\t</Vertex_Marker_Color>\r\n");
        // After the entry's closing line comes the terminating sub-opcode 0 at one TAB, and then
        // the record's own close.
        EXPECT_NE(text.find("\t</Vertex_Marker_Color>\r\n\t<Optional_Opcode> \"0x00000000\" </Optional_Opcode>\r\n\t</TKE_Shell>\r\n"),
                  std::string::npos)
            << text;
    }
    {
        // Vertex 0 has a name (symbol 255) and vertex 3 is dropped. The expected slice lists
        // Progress 0 to 2 first, then the symbols in that order, with the name's length and text
        // right after the 255.
        auto make = shell_with([](TK_Shell& s) {
            const unsigned char v[4] = {255, 2, 3, 4};
            s.set_vertex_marker_symbols(v);
            s.alloc_vertex_marker_symbol_strings();
            s.set_vertex_marker_symbol_string(0, "star");
            Sparse::vertex(s, Vertex_Marker_Symbol, 3);
        });
        const std::string text = hsxtest::write_text(make, at(1555));
        EXPECT_EQ(lines_of(text, "\t<Vertex_Marker_Symbols>", "</Vertex_Marker_Symbols>\r\n"),
                  "\t<Vertex_Marker_Symbols>\r\n"
                  "\t\t<Compression_Scheme> \"4\" </Compression_Scheme>\r\n"
                  "\t\t<Symbol_Count> \"3\" </Symbol_Count>\r\n"
                  "\t\t<Progress> \"0\" </Progress>\r\n"
                  "\t\t<Progress> \"1\" </Progress>\r\n"
                  "\t\t<Progress> \"2\" </Progress>\r\n"
                  "\t\t<Symbols> \"255\" </Symbols>\r\n"
                  "\t\t<String_Length> \"4\" </String_Length>\r\n"
                  "\t\t<Symbol_Strings> \"star\" </Symbol_Strings>\r\n"
                  "\t\t<Symbols> \"2\" </Symbols>\r\n"
                  "\t\t<Symbols> \"3\" </Symbols>\r\n"
                  "\t</Vertex_Marker_Symbols>\r\n");
    }
    {
        // Before 1160 a named symbol goes out as 0 with no name.
        auto make = shell_with([](TK_Shell& s) {
            const unsigned char v[4] = {255, 2, 3, 4};
            s.set_vertex_marker_symbols(v);
            s.alloc_vertex_marker_symbol_strings();
            s.set_vertex_marker_symbol_string(0, "star");
        });
        const std::string text = hsxtest::write_text(make, at(1159));
        // All four Progress lines come before the values, and the named vertex 0 goes out as
        // symbol 0, directly followed by the next symbol, 2.
        EXPECT_NE(text.find("\t\t<Progress> \"3\" </Progress>\r\n\t\t<Symbols> \"0\" </Symbols>\r\n\t\t<Symbols> \"2\""),
                  std::string::npos)
            << text;
        // No name length is written anywhere at this version.
        EXPECT_EQ(text.find("String_Length"), std::string::npos);
    }
    {
        // Face regions: scheme 1 for steps of one from 0.
        auto make = shell_with([](TK_Shell& s) { const int r[2] = {0, 1}; s.set_face_regions(r); });
        // 705 is the version used here, while the row at 704 above announced no face regions.
        EXPECT_NE(hsxtest::write_text(make, at(705)).find("\t<Face_Regions>\r\n"
                                                          "\t\t<Compression_Scheme> \"1\" </Compression_Scheme>\r\n"
                                                          "\t\t<Face_Regions> \"0 1\" </Face_Regions>\r\n"
                                                          "\t</Face_Regions>\r\n"),
                  std::string::npos);
    }
}

// Writing raises the required version where the forms say so.
TEST(HsxPolyhedron, RequiredVersions) {
    struct Row {
        std::function<void(TK_Shell&)> fill;
        int version;
        unsigned int flags;
        // The RequiredVersion the handler must report after writing. The 1174 row expects 0.
        unsigned int required;
    };
    const std::vector<Row> rows = {
        {[](TK_Shell& s) { const float v[4] = {1, 2, 3, 4}; s.set_vertex_marker_sizes(v); }, 1555, 0, 1105},
        {[](TK_Shell& s) { s.set_vertex_parameters(Params4, 3); }, 1555, 0, 1175},
        {[](TK_Shell& s) { s.set_vertex_parameters(Params4, 3); }, 1174, 0, 0},
        {[](TK_Shell& s) {
             const unsigned char v[4] = {255, 2, 3, 4};
             s.set_vertex_marker_symbols(v);
             s.alloc_vertex_marker_symbol_strings();
             s.set_vertex_marker_symbol_string(0, "x");
         },
         1159, 0, 1160},
    };
    for (const Row& row : rows) {
        auto h = shell_with(row.fill)();
        // RequiredVersion is read from this same handler afterwards, so the write has to happen
        // first for the check to mean anything.
        auto written = hsxtest::write_handler(*h, hsxtest::text(at(row.version, row.flags)));
        ASSERT_EQ(written.status, StreamStatus::Ok) << written.error;
        EXPECT_EQ(h->RequiredVersion(), row.required) << row.version;
    }
}

// Sparse values land at their listed vertices; the others keep nothing.
TEST(HsxPolyhedron, SparseValuesLandAtTheirVertices) {
    // Two sparse attributes on one shell, each missing a different vertex: 1 for the edge colours
    // and 0 for the normals.
    auto make = shell_with([](TK_Shell& s) {
        s.set_vertex_edge_colors(Colours4);
        Sparse::vertex(s, Vertex_Edge_Color, 1);
        s.set_vertex_normals(Normals4);
        Sparse::vertex(s, Vertex_Normal, 0);
    });
    const std::string text = hsxtest::write_text(make, at(1555));
    harness::check_read(
        harness::bytes(text), empty_shell,
        [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            auto& s = static_cast<TK_Shell&>(h);
            const float* c = s.GetVertexEdgeColors();
            // Vertex 1's slot reads back as zeros, and the others keep their Colours4 values at
            // their own positions.
            EXPECT_EQ(std::vector<float>(c, c + 12), std::vector<float>({1, 0, 0, 0, 0, 0, 0, 0, 1, 0.5f, 0.25f, 0.75f}));
            EXPECT_EQ(s.GetVertexExists()[1] & Vertex_Edge_Color, 0u);
            EXPECT_NE(s.GetVertexExists()[2] & Vertex_Edge_Color, 0u);
            const float* n = s.GetVertexNormals();
            // Vertex 1 gets Normals4's second entry, 0.6 0 0.8. Vertex 0 has no normal bit, and
            // the count is 3, not 4.
            EXPECT_EQ(std::vector<float>(n + 3, n + 6), std::vector<float>({0.6f, 0, 0.8f}));
            EXPECT_EQ(s.GetVertexExists()[0] & Vertex_Normal, 0u);
            EXPECT_EQ(s.GetVertexNormalCount(), 3);
        },
        hsxtest::text(at(1555)));
}

// Index fields of a shell with more than 255 points take the next width; the values travel.
TEST(HsxPolyhedron, LargeElementCounts) {
    auto make = []() -> std::unique_ptr<BBaseOpcodeHandler> {
        auto s = std::make_unique<TK_Shell>();
        std::vector<float> points, colours;
        for (int i = 0; i < 300; ++i) {
            points.insert(points.end(), {static_cast<float>(i), static_cast<float>(i % 7), 0});
            colours.insert(colours.end(), {static_cast<float>(i % 2), 0, 1});
        }
        s->set_points(300, points.data());
        // One face that uses the first, a middle and the last point, so index values both below
        // and above 255 appear.
        const int faces[4] = {3, 0, 150, 299};
        s->set_faces(4, faces);
        s->set_vertex_face_colors(colours.data());
        std::vector<unsigned int> bits(s->GetVertexExists(), s->GetVertexExists() + 300);
        // Clears every bit on vertices 0, 3, …, 297. The colours therefore go sparse: 100 vertices
        // are dropped and 200 are kept.
        for (int i = 0; i < 300; i += 3) bits[i] = 0;
        s->set_vertex_exists(bits.data());
        s->recount_attributes();
        return s;
    };
    const std::string text = hsxtest::check_binary_round_trip(make, at(1555), nullptr, empty_shell);
    // 299 % 3 is 2, so vertex 299 keeps its colour and its index, above 255, must show in a
    // Progress line.
    EXPECT_NE(text.find("<Progress> \"299\" </Progress>"), std::string::npos);
}

// The nested records of sub-opcode 99 are written mid-element with the record's closing
// line after their terminator; the reader takes that line with them.
TEST(HsxPolyhedron, NestedRecordsInTheList) {
    HandlerFactory make = []() -> std::unique_ptr<BBaseOpcodeHandler> {
        auto m = std::make_unique<TK_Mesh>();
        m->SetGrid(1, 2);
        const float points[6] = {0, 0, 0, 1, 0, 0};
        m->set_points(2, points);
        m->SetSubop(TK_Polyhedron::TKSH_HAS_OPTIONALS);
        const unsigned char v[2] = {1, 0};
        m->set_vertex_marker_visibilities(v);
        // A poly-polypoint of one polyline of 2 points, added to the mesh as its single nested
        // object.
        auto* inner = new TK_PolyPolypoint;
        const float pts[6] = {0, 0, 0, 1, 1, 1};
        const int length = 2;
        inner->set_points(2, pts);
        inner->set_lengths(1, &length);
        harness::RecordingToolkit tk;
        m->AppendObject(tk, inner);
        return m;
    };
    auto empty_mesh = []() -> std::unique_ptr<BBaseOpcodeHandler> { return std::make_unique<TK_Mesh>(); };
    // Hook given to the round trip. It requires exactly one nested object and calls
    // StageAccess::restart on it.
    auto restart_nested = [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        auto& p = static_cast<TK_Polyhedron&>(h);
        ASSERT_EQ(p.GetObjectCount(), 1);
        hsxtest::StageAccess::restart(*p.GetObject(0));
    };
    const std::string text = hsxtest::check_binary_round_trip(make, at(1555), restart_nested, empty_mesh);
    // 0x63 is 99, the sub-opcode that carries the nested records.
    EXPECT_NE(text.find("\t\t<Optional_Opcode> \"0x00000063\" </Optional_Opcode>\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("<TKE_Termination/>\r\n\t</TKE_Mesh>\r\n\t\t<Optional_Opcode> \"0x00000000\""), std::string::npos)
        << text;
    // Before 705 neither the announcement nor the records go out.
    EXPECT_EQ(hsxtest::write_text(make, at(704)).find("TKE_PolyPolyline"), std::string::npos);

    // The terminator's name in any case; an unknown nested element is refused.
    std::string lower = text;
    // 15 is the length of "TKE_Termination". The replacement has the same length and differs only
    // in case, so the reader must accept the terminator's name in any case.
    const size_t at_term = lower.find("TKE_Termination");
    lower.replace(at_term, 15, "tke_TERMINATION");
    harness::check_read(harness::bytes(lower), empty_mesh,
                        [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                            EXPECT_EQ(static_cast<TK_Mesh&>(h).GetObjectCount(), 1);
                        },
                        hsxtest::text(at(1555)));
    std::string unknown = text;
    // Matching with the trailing '>' finds the name inside both the opening and the closing tag.
    // The first replace changes the opening tag and the second the closing one, each keeping the
    // same length.
    unknown.replace(unknown.find("TKE_PolyPolyline>"), 16, "TKE_PolyPolyLime");
    unknown.replace(unknown.find("TKE_PolyPolyline>"), 16, "TKE_PolyPolyLime");
    const auto result = hsxtest::read_text(unknown, empty_mesh, at(1555));
    EXPECT_EQ(result.status, StreamStatus::Error);
    // The expected error is the reader's literal message, newline included.
    EXPECT_EQ(result.error, " error, expected <OPCODE\n");
}

// A poly-cylinder with nothing in its list writes the list's end alone.
TEST(HsxPolyhedron, EmptyListIsOneLine) {
    auto make = []() -> std::unique_ptr<BBaseOpcodeHandler> {
        auto c = std::make_unique<TK_PolyCylinder>();
        const float points[6] = {0, 0, 0, 0, 0, 2};
        const float radius = 0.5f;
        c->SetPoints(2, points);
        c->SetRadii(1, &radius);
        // Options_Present is set with nothing added to the list. In the expected text the Flags
        // value is followed directly by the one-TAB end-of-list line.
        c->Flags = TK_PolyCylinder::Options_Present;
        return c;
    };
    EXPECT_EQ(hsxtest::write_text(make, at(1555)),
              "\t<TKE_PolyCylinder>\r\n"
              "\t\t<Count> \"2\" </Count>\r\n"
              "\t\t<Points> \"0 0 0 0 0 2\" </Points>\r\n"
              "\t\t<Radius_Count> \"1\" </Radius_Count>\r\n"
              "\t\t<Radii> \"0.5\" </Radii>\r\n"
              "\t\t<Flags> \"0x00000010\" </Flags>\r\n"
              "\t<Optional_Opcode> \"0x00000000\" </Optional_Opcode>\r\n"
              "\t</TKE_PolyCylinder>\r\n");
}

// Hostile lists: counts and indices beyond their elements, unknown sub-opcodes, bad widths
// and name lengths give the toolkit's error.
TEST(HsxPolyhedron, HostileListsAreRefused) {
    // A sparse vertex-colour shell gives a base text that contains every field the rows below
    // corrupt.
    auto make = shell_with([](TK_Shell& s) {
        s.set_vertex_face_colors(Colours4);
        Sparse::vertex(s, Vertex_Face_Color, 1);
    });
    const std::string text = hsxtest::write_text(make, at(1555));
    struct Row {
        const char* from;
        const char* to;
        const char* error;
    };
    // Vertex index 4 is past the last of 4 points. Both count rows disagree with the 3 listed
    // entries. 0x1E is an unknown sub-opcode. In the face-list rows, the last index 4 is out of
    // range, and a face count of 9 runs past the end of the list.
    const std::vector<Row> rows = {
        {"<Progress> \"3\"", "<Progress> \"4\"", "invalid vertex index during set color"},
        {"<Count> \"3\"", "<Count> \"5\"", "invalid vertex color count in TK_Polyhedron::read_vertex_colors"},
        {"<Vertex_Face_Color_Count> \"3\"", "<Vertex_Face_Color_Count> \"2\"",
         "invalid vertex color count in TK_Polyhedron::read_vertex_colors"},
        {"\"0x00000006\"", "\"0x0000001E\"", "unrecognized case in TK_Polyhedron::Read"},
        {"<Point_Count> \"4\"", "<Point_Count> \"16777217\"", "bad Shell Point count"},
        {"<Face_List_Length> \"8\"", "<Face_List_Length> \"-8\"", "bad Shell Face_List_Length"},
        {"\"3 0 1 2 3 0 2 3\"", "\"3 0 1 2 3 0 2 4\"", "invalid face list in TK_Shell::Read"},
        {"\"3 0 1 2 3 0 2 3\"", "\"3 0 1 2 9 0 2 3\"", "invalid face list in TK_Shell::Read"},
    };
    for (const Row& row : rows) {
        std::string bad = text;
        // Asserts that the substring exists, so that a change in the writer fails here instead of
        // passing on unchanged text.
        const size_t at_from = bad.find(row.from);
        ASSERT_NE(at_from, std::string::npos) << row.from;
        bad.replace(at_from, std::strlen(row.from), row.to);
        const auto result = hsxtest::read_text(bad, empty_shell, at(1555));
        EXPECT_EQ(result.status, StreamStatus::Error) << row.to;
        EXPECT_EQ(result.error, row.error) << row.to;
    }
    // A complete colour form whose point count differs from the shell's.
    auto complete = shell_with([](TK_Shell& s) { s.set_vertex_face_colors(Colours4); });
    std::string bad = hsxtest::write_text(complete, at(1555));
    // The first Point_Count belongs to the shell and the second to the colour form. Searching from
    // one past the first finds the second. 17 is the length of the replaced field.
    const size_t second = bad.find("<Point_Count> \"4\"", bad.find("<Point_Count>") + 1);
    ASSERT_NE(second, std::string::npos);
    bad.replace(second, 17, "<Point_Count> \"3\"");
    EXPECT_EQ(hsxtest::read_text(bad, empty_shell, at(1555)).error,
              "invalid vertex color count in TK_Polyhedron::read_vertex_colors");

    // Names longer than a byte counts, widths outside 1..127.
    auto named = shell_with([](TK_Shell& s) {
        const unsigned char v[4] = {255, 2, 3, 4};
        s.set_vertex_marker_symbols(v);
        s.alloc_vertex_marker_symbol_strings();
        s.set_vertex_marker_symbol_string(0, "x");
    });
    bad = hsxtest::write_text(named, at(1555));
    // 19 is the length of the replaced field. 300 is more than a byte can count.
    bad.replace(bad.find("<String_Length> \"1\""), 19, "<String_Length> \"300\"");
    EXPECT_EQ(hsxtest::read_text(bad, empty_shell, at(1555)).status, StreamStatus::Error);
    auto params = shell_with([](TK_Shell& s) { s.set_vertex_parameters(Params4, 3); });
    // Written with the same flags as the raw parameter rows, whose text carries a Parameter_Width
    // line. 21 is the replaced field's length, and 0 is below the allowed range.
    bad = hsxtest::write_text(params, at(1555, 0x8000));
    bad.replace(bad.find("<Parameter_Width> \"3\""), 21, "<Parameter_Width> \"0\"");
    EXPECT_EQ(hsxtest::read_text(bad, empty_shell, at(1555)).status, StreamStatus::Error);
}

// Sparse quantised normals (sub-opcode 2) from older writers: a count and the first entries
// of the normal array, for no vertex in particular.
TEST(HsxPolyhedron, OlderSparseQuantisedNormalsAreRead) {
    // The face-colour entry's announcement serves as an anchor. The older normals entry is
    // inserted before it, so the face colours must still be read correctly after it.
    auto make = shell_with([](TK_Shell& s) { s.set_face_colors(Colours4); });
    std::string text = hsxtest::write_text(make, at(1555));
    const size_t announce = text.find("\t\t<Optional_Opcode> \"0x00000021\"");
    ASSERT_NE(announce, std::string::npos);
    text.insert(announce,
                "\t\t<Optional_Opcode> \"0x00000002\" </Optional_Opcode>\r\n\t<Vertex_Normals>\r\n"
                "\t\t<Vertex_Normal_Count> \"2\" </Vertex_Normal_Count>\r\n"
                "\t\t<Vertex_Normals> \"0 0 1 0 1 0\" </Vertex_Normals>\r\n\t</Vertex_Normals>\r\n");
    harness::check_read(harness::bytes(text), empty_shell,
                        [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                            auto& s = static_cast<TK_Shell&>(h);
                            // Two normals are taken as the first six floats of the array.
                            EXPECT_EQ(s.GetVertexNormalCount(), 2);
                            EXPECT_EQ(std::vector<float>(s.GetVertexNormals(), s.GetVertexNormals() + 6),
                                      std::vector<float>({0, 0, 1, 0, 1, 0}));
                            // No vertex has its normal bit set, because the older form names no
                            // vertices.
                            EXPECT_EQ(s.GetVertexExists()[0] & Vertex_Normal, 0u);
                            EXPECT_EQ(s.GetFaceColors()[0], 1.0f);
                        },
                        hsxtest::text(at(1555)));
}

}  // namespace
