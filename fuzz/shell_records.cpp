// The point-and-face records (shell, mesh, polypolyline, and the poly-cylinder's attribute
// list) through the chunk parser. Seeds: records filled the way the importer and the
// attribute forms fill them, each in a stream of its own.
#include <cmath>

#include "W3DFuzzSupport.h"
#include "W3DReproSeeds.h"
#include "dwf/mirrax/PolyCylinder.h"
#include "dwf/mirrax/ShellRecords.h"

namespace {

// Every kind of optional attribute on a polyhedron of nPoints points and nFaces faces.
void fill_attributes(TK_Polyhedron& rRecord, int nPoints, int nFaces, bool bEdges) {
    // The loop runs max(nPoints, nFaces) times, so each array covers both the points and the
    // faces. For example, 12 points and 9 faces give 12 rounds: 36 normals, 36 colours, 12 values
    // and 12 bytes.
    std::vector<float> oNormals, oColours, oValues;
    std::vector<unsigned char> oBytes;
    for (int i = 0; i < nPoints || i < nFaces; ++i) {
        const float a = 0.7f * static_cast<float>(i);
        oNormals.insert(oNormals.end(), {std::cos(a), 0.3f, std::sin(a)});
        oColours.insert(oColours.end(), {0.1f * static_cast<float>(i % 10), 0.5f, 1.0f});
        oValues.push_back(static_cast<float>(i % 7));
        // The byte is 255 when i is a multiple of 3 and i otherwise: 255, 1, 2, 255, 4 and so on.
        oBytes.push_back(static_cast<unsigned char>(i % 3 == 0 ? 255 : i));
    }
    // Zeroing the second entry's normal needs at least two rounds, so nPoints or nFaces must be 2
    // or more. The callers pass 3, 9 and 12 points.
    oNormals[3] = oNormals[4] = oNormals[5] = 0.0f;  // one vertex without: sparse form
    rRecord.set_vertex_normals(oNormals.data());
    // The colour array is reused as parameters of width 2. That reads 2 floats per vertex from a
    // buffer holding 3 per vertex.
    rRecord.set_vertex_parameters(oColours.data(), 2);
    rRecord.set_vertex_colors(oColours.data());
    rRecord.set_vertex_indices(oValues.data());
    rRecord.set_vertex_marker_visibilities(oBytes.data());
    rRecord.set_vertex_marker_sizes(oValues.data());
    rRecord.set_vertex_marker_symbols(oBytes.data());
    rRecord.set_vertex_marker_symbol_string(0, "star");
    // Face attributes are set only when there are faces; the poly-cylinder passes 0.
    if (nFaces > 0) {
        rRecord.set_face_colors(oColours.data());
        rRecord.set_face_indices(oValues.data());
        rRecord.set_face_normals(oNormals.data());
        rRecord.set_face_visibilities(oBytes.data());
        rRecord.set_face_patterns(oBytes.data());
        std::vector<int> oRegions;
        // Region is i / 3, so faces 0 to 2 fall in region 0, faces 3 to 5 in region 1, and so on.
        for (int i = 0; i < nFaces; ++i) oRegions.push_back(i / 3);
        rRecord.set_face_regions(oRegions.data());
    }
    // Edge attributes are set only when asked for and when set_edge_exists returns 0. Only after
    // that call is GetEdgeCount used to size the edge arrays.
    if (bEdges && rRecord.set_edge_exists(nullptr) == 0) {
        const int nEdges = rRecord.GetEdgeCount();
        // Three floats per edge serve as colours, and the same buffer is also given as indices and
        // weights.
        std::vector<float> oEdgeFloats(3 * static_cast<size_t>(nEdges), 0.5f);
        std::vector<unsigned char> oEdgeBytes(static_cast<size_t>(nEdges), 255);
        rRecord.set_edge_colors(oEdgeFloats.data());
        rRecord.set_edge_indices(oEdgeFloats.data());
        rRecord.set_edge_normals(oNormals.data());
        rRecord.set_edge_visibilities(oEdgeBytes.data());
        rRecord.set_edge_weights(oEdgeFloats.data());
        rRecord.set_edge_patterns(oEdgeBytes.data());
        rRecord.set_edge_pattern_string(0, "dash");
    }
}

// The seed is a zero byte, then the opening, this one record, and the ending.
std::string seed(BBaseOpcodeHandler& rRecord) {
    return std::string(1, '\0') + w3dfuzz::opening() + w3dfuzz::write(rRecord) + w3dfuzz::ending();
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
    std::vector<std::string> oSeeds;
    // Shells: raw and quantised points, polygons with a hole, strips with a fan, attributes.
    for (unsigned char nSubop : {0x02, 0x03, 0x0A, 0x06, 0x42}) {
        TK_Shell oShell;
        oShell.SetSubop(nSubop);
        std::vector<float> oPoints;
        // Point i sits at (i % 4, i / 4, 0.25·i), a 4×3 grid rising in z.
        for (int i = 0; i < 12; ++i) oPoints.insert(oPoints.end(), {static_cast<float>(i % 4), static_cast<float>(i / 4), 0.25f * i});
        oShell.set_points(12, oPoints.data());
        std::vector<int> oFaces = (nSubop & 0x04) ? std::vector<int>{5, 0, 1, 4, 5, 8, -4, 2, 3, 6, 7}
                                                  : std::vector<int>{4, 0, 1, 5, 4, -3, 1, 2, 6, 3, 8, 9, 10};
        // The length passed is the number of ints in the list, 13 or 11, not the number of faces.
        oShell.set_faces(static_cast<int>(oFaces.size()), oFaces.data());
        // GetFaceCount is read after set_faces, so the attribute arrays are sized from the parsed
        // face list.
        if (nSubop & 0x08) fill_attributes(oShell, 12, oShell.GetFaceCount(), true);
        oSeeds.push_back(seed(oShell));
    }
    // Connectivity-compressed shells: a grid of quads on shared points, with normals in the
    // block, raw or quantised points.
    for (unsigned char nSubop : {0x42, 0x43, 0x46}) {
        TK_Shell oShell;
        oShell.SetSubop(nSubop);
        std::vector<float> oPoints, oNormals;
        std::vector<int> oFaces;
        // This makes 49 points in a 7×7 grid, with point (r, c) at index r·7 + c and every normal
        // pointing along +z.
        for (int r = 0; r <= 6; ++r)
            for (int c = 0; c <= 6; ++c) {
                oPoints.insert(oPoints.end(), {static_cast<float>(c), static_cast<float>(r), 0.1f * static_cast<float>(r * c)});
                oNormals.insert(oNormals.end(), {0.0f, 0.0f, 1.0f});
            }
        for (int r = 0; r < 6; ++r) {
            // Of 0x42, 0x43 and 0x46, only 0x46 has bit 0x04. Its rows are a count of 14 followed
            // by alternating indices from rows r and r+1. The other two get six quads per row; for
            // r=0, c=0 that is 4, 0, 1, 8, 7.
            if (nSubop & 0x04) {
                oFaces.push_back(14);
                for (int c = 0; c <= 6; ++c) oFaces.insert(oFaces.end(), {r * 7 + c, r * 7 + c + 7});
            } else {
                for (int c = 0; c < 6; ++c) oFaces.insert(oFaces.end(), {4, r * 7 + c, r * 7 + c + 1, r * 7 + c + 8, r * 7 + c + 7});
            }
        }
        oShell.set_points(49, oPoints.data());
        oShell.set_faces(static_cast<int>(oFaces.size()), oFaces.data());
        oShell.set_vertex_normals(oNormals.data());
        oSeeds.push_back(seed(oShell));
    }
    // A mesh with attributes, quantised points.
    {
        TK_Mesh oMesh;
        // SetGrid(3, 3) matches the 9 points given next, laid out as x = i % 3 and y = i / 3.
        oMesh.SetSubop(0x0B);
        oMesh.SetGrid(3, 3);
        std::vector<float> oPoints;
        for (int i = 0; i < 9; ++i) oPoints.insert(oPoints.end(), {static_cast<float>(i % 3), static_cast<float>(i / 3), 0.0f});
        oMesh.set_points(9, oPoints.data());
        fill_attributes(oMesh, 9, oMesh.GetFaceCount(), true);
        oSeeds.push_back(seed(oMesh));
    }
    // Polypolylines: shared axes raw, quantised with leftovers, a single polyline.
    for (unsigned short nOptions : {0x0000, 0x0001, 0x0005}) {
        TK_PolyPolypoint oLines;
        // Six points form three polylines of 2 points each; the lengths sum to 6, the count passed
        // to set_points.
        const float aPoints[18] = {1, 0, 0, 1, 1, 0, 2, 3, 0, 2, 4, 0, 7, 5, 0, 7, 6, 0};
        const int aLengths[3] = {2, 2, 2};
        oLines.set_points(6, aPoints);
        oLines.set_lengths(3, aLengths);
        oLines.SetSuboptions(nOptions);
        oSeeds.push_back(seed(oLines));
    }
    // A poly-cylinder carrying the attribute list and an appended record.
    {
        TK_PolyCylinder oTube;
        const float aAxis[9] = {0, 0, 0, 0, 0, 1, 0, 1, 2};
        const float fRadius = 0.5f;
        oTube.SetPoints(3, aAxis);
        oTube.SetRadii(1, &fRadius);
        // Passing 0 faces and no edges to fill_attributes sets only vertex attributes, for the 3
        // axis points.
        oTube.Flags = TK_PolyCylinder::Options_Present;
        fill_attributes(oTube, 3, 0, false);
        BStreamFileToolkit oToolkit;
        oTube.AppendObject(oToolkit, new TK_PolyCylinder);
        oSeeds.push_back(seed(oTube));
    }
    // A closed shell (a torus of quads) compressed in the older block layout of target 806:
    // one residual triple per vertex, patches for the duplicated vertices.
    {
        TK_Shell oShell;
        oShell.SetSubop(0x42);
        std::vector<float> oPoints;
        std::vector<int> oFaces;
        // This builds 80 points, with major radius 3 and minor radius 1; 6.2831853 is 2π, split
        // into 10 and 8 steps.
        const int nU = 10, nV = 8;
        for (int i = 0; i < nU; ++i)
            for (int j = 0; j < nV; ++j) {
                const float fA = 6.2831853f * static_cast<float>(i) / nU, fB = 6.2831853f * static_cast<float>(j) / nV;
                oPoints.insert(oPoints.end(), {(3 + std::cos(fB)) * std::cos(fA), (3 + std::cos(fB)) * std::sin(fA), std::sin(fB)});
            }
        for (int i = 0; i < nU; ++i)
            for (int j = 0; j < nV; ++j)
                oFaces.insert(oFaces.end(), {4, i * nV + j, ((i + 1) % nU) * nV + j, ((i + 1) % nU) * nV + (j + 1) % nV,
                                             i * nV + (j + 1) % nV});
        oShell.set_points(nU * nV, oPoints.data());
        oShell.set_faces(static_cast<int>(oFaces.size()), oFaces.data());
        BStreamFileToolkit oToolkit;
        oToolkit.SetTargetVersion(806);
        // This is a 1 MiB output buffer. The seed is added only when Write returns Ok, cut to
        // CurrentBufferLength bytes.
        std::vector<char> oChunk(1 << 20);
        oToolkit.set_output_chunk(oChunk.data(), static_cast<int>(oChunk.size()));
        if (oShell.Write(oToolkit) == StreamStatus::Ok)
            oSeeds.push_back(std::string(1, '\0') + w3dfuzz::opening() +
                             std::string(oChunk.data(), static_cast<std::size_t>(oToolkit.CurrentBufferLength())) +
                             w3dfuzz::ending());
    }
    // These shared seeds are added as they are, with no leading byte added here.
    oSeeds.push_back(w3drepro::polypolyline_length_sum_wraps());
    oSeeds.push_back(w3drepro::shell_records_image_size());
    oSeeds.push_back(w3drepro::multipolyline_announced_points());
    oSeeds.push_back(w3drepro::image_reference_records());
    return oSeeds;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    w3dfuzz::parse_with_step(pData, nSize);
    return 0;
}
