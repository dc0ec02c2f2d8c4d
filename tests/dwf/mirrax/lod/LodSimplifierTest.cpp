/*
 * Drives the simplifier from start to finish and tests the LodModel edits beneath it. Meshes from
 * the test support (icospheres, grids, a fan, an optional OFF file) are copied into a LodModel by
 * model_of, run through prepare, decimate and release, and read back by mesh_of, which keeps only
 * live faces. The checks then compare face counts, manifoldness, Hausdorff distance and area with
 * stated bounds. Other tests call the model's edits directly (flip, split, subdivide, contract and
 * uncontract, compact), and expect_consistent checks that the live flags, the per-vertex face
 * lists and the live counts still agree. Each test releases the simplifier before destroying its
 * model.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "dwf/mirrax/lod/LodSimplifier.h"
#include "dwf/mirrax/lod/MeshTestSupport.h"
#include "dwf/mirrax/shell/VertexWelding.h"

using lodtest::Mesh;

namespace {

const char* const Wuson = "/usr/share/assimp/models/OFF/Wuson.off";  // Debian's assimp-testmodels

LodModel* model_of(const Mesh& mesh) {
    // Vertices are added in mesh order, so mesh point i becomes model vertex i and the triangle
    // indices carry over unchanged.
    LodModel* model = lod_model_create(static_cast<int>(mesh.points.size() / 3));
    for (size_t i = 0; i < mesh.points.size(); i += 3)
        lod_model_add_vertex(model, mesh.points[i], mesh.points[i + 1], mesh.points[i + 2]);
    for (const auto& t : mesh.triangles) lod_model_add_face(model, t[0], t[1], t[2]);
    return model;
}

// The live faces over the model's (moved) vertices; dead vertices stay unused.
Mesh mesh_of(const LodModel& model) {
    Mesh m;
    // Dead vertices are copied too, so face indices need no renumbering; coordinates narrow from
    // double to float.
    for (double c : model.vertices) m.points.push_back(static_cast<float>(c));
    for (int f = 0; f < model.face_count(); ++f) {
        if (!model.face_live[f]) continue;
        std::array<int, 3> t = {model.faces[3 * f], model.faces[3 * f + 1], model.faces[3 * f + 2]};
        for (int v : t) EXPECT_TRUE(model.vertex_live[v]) << "a live face names a removed vertex";
        m.triangles.push_back(t);
    }
    return m;
}

struct Simplified {
    Mesh mesh;
    int result;
};

// Builds a fresh model on each call, so every run starts from the untouched input; it checks that
// the model and the simplifier agree on the live face count before tearing both down.
Simplified simplify(const Mesh& input, int target, const LodOptions& options = lod_default_options()) {
    LodModel* model = model_of(input);
    LodSimplifier* s = lod_simplifier_prepare(model, options);
    EXPECT_NE(s, nullptr);
    Simplified out;
    out.result = lod_simplifier_decimate(s, target);
    EXPECT_EQ(model->live_faces, s->live_faces);
    out.mesh = mesh_of(*model);
    lod_simplifier_release(s);
    lod_model_destroy(model);
    return out;
}

TEST(LodSimplifier, SphereReachesItsTargetStaysClosedAndClose) {
    const Mesh sphere = lodtest::icosphere(4);  // 5120 triangles
    ASSERT_EQ(lodtest::non_manifold_edges(sphere), 0);
    const int target = 512;
    Simplified s = simplify(sphere, target);
    EXPECT_EQ(s.result, 1);
    EXPECT_LE(static_cast<int>(s.mesh.triangles.size()), target);
    // A single contraction can remove two faces at once (the two on an edge), so the result may
    // land up to two below the target.
    EXPECT_GE(static_cast<int>(s.mesh.triangles.size()), target - 2);
    EXPECT_EQ(lodtest::non_manifold_edges(s.mesh), 0);
    // A closed sphere must stay closed: no edge may be left with a single face.
    EXPECT_EQ(lodtest::boundary_edges(s.mesh), 0);
    // Stated bound: within 1.5 % of the radius of the unit sphere.
    EXPECT_LT(lodtest::hausdorff(sphere, s.mesh), 0.015);
}

TEST(LodSimplifier, ARealMeshReachesItsTargetAndKeepsItsShape) {
    Mesh file;
    // Skips instead of failing when the file is absent.
    if (!lodtest::read_off(Wuson, file)) GTEST_SKIP() << Wuson << " is not installed (assimp-testmodels)";
    // The file repeats points along its seams; welded as level generation does, its parts
    // connect.
    const std::vector<int> faces = file.face_list();
    // The outputs take the input sizes; n and length come back as the welded point count and index
    // count that Mesh::from reads.
    std::vector<float> points(file.points.size());
    std::vector<int> welded(faces.size());
    int n = 0, length = 0;
    ASSERT_EQ(WeldShellVertices(static_cast<int>(file.points.size() / 3), file.points.data(), nullptr, 0, nullptr,
                                static_cast<int>(faces.size()), faces.data(), weld_default_match, 0, 0, 0, false, &n,
                                points.data(), &length, welded.data(), nullptr, nullptr),
              1);
    const Mesh wuson = Mesh::from(points.data(), n, welded.data(), length);
    // Welding merges points only, so every triangle must survive it.
    ASSERT_EQ(wuson.triangles.size(), file.triangles.size());
    // Manifoldness is required afterwards only if the welded input already had it.
    const int before = lodtest::non_manifold_edges(wuson);
    const int target = static_cast<int>(wuson.triangles.size()) / 10;
    Simplified s = simplify(wuson, target);
    EXPECT_EQ(s.result, 1);
    EXPECT_LE(static_cast<int>(s.mesh.triangles.size()), target);
    EXPECT_GE(static_cast<int>(s.mesh.triangles.size()), target - 2);
    if (before == 0) {
        EXPECT_EQ(lodtest::non_manifold_edges(s.mesh), 0);
    }
    // Stated bound: within 5 % of the model's bounding-box diagonal (a tenth of the faces of
    // a figure with open seams; measured 3.6 %).
    const double error = lodtest::hausdorff(wuson, s.mesh);
    EXPECT_LT(error, 0.05 * lodtest::diagonal(wuson)) << "Hausdorff distance " << error;
}

TEST(LodSimplifier, AFlatGridKeepsItsPlaneAndOutline) {
    const Mesh flat = lodtest::grid(12, 2.5f);  // 288 triangles, 12 × 12
    Simplified s = simplify(flat, 40);
    EXPECT_EQ(s.result, 1);
    EXPECT_LE(s.mesh.triangles.size(), 40u);
    std::set<int> used;
    for (const auto& t : s.mesh.triangles) used.insert(t.begin(), t.end());
    double area = 0;
    // Every used vertex must stay at z = 2.5, so no collapse may lift a point off the plane.
    for (int v : used) EXPECT_NEAR(s.mesh.points[3 * v + 2], 2.5f, 1e-6);
    for (const auto& t : s.mesh.triangles) {
        const float* a = &s.mesh.points[3 * t[0]];
        const float* b = &s.mesh.points[3 * t[1]];
        const float* c = &s.mesh.points[3 * t[2]];
        // Twice this is the z component of (b − a) × (c − a); it is positive for counterclockwise
        // faces seen from +z, and a face that flipped would add negative area.
        const double signed_area = ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) / 2;
        EXPECT_GT(signed_area, 0) << "a face turned over";
        area += signed_area;
    }
    EXPECT_NEAR(area, 144.0, 1e-3);  // the outline keeps the whole square
    EXPECT_EQ(lodtest::non_manifold_edges(s.mesh), 0);
}

TEST(LodSimplifier, OptionsShapeTheCollapses) {
    const Mesh sphere = lodtest::icosphere(2);  // 320 triangles
    {
        // Placement 0: every remaining vertex sits where an input vertex was.
        LodOptions o = lod_default_options();
        // Positions are compared exactly, as float triples in a set, so any vertex moved to a
        // computed point fails.
        o.placement_policy = 0;
        Simplified s = simplify(sphere, 100, o);
        EXPECT_EQ(s.result, 1);
        std::set<std::array<float, 3>> inputs;
        for (size_t i = 0; i < sphere.points.size(); i += 3)
            inputs.insert({sphere.points[i], sphere.points[i + 1], sphere.points[i + 2]});
        for (const auto& t : s.mesh.triangles)
            for (int v : t)
                EXPECT_TRUE(inputs.count({s.mesh.points[3 * v], s.mesh.points[3 * v + 1], s.mesh.points[3 * v + 2]}));
    }
    {
        // Join only: no face may go, so the target cannot be reached on a closed mesh.
        LodOptions o = lod_default_options();
        o.join_only = 1;
        Simplified s = simplify(sphere, 100, o);
        // Decimate returns 0 when it stops short of the target, and the face count stays at 320.
        EXPECT_EQ(s.result, 0);
        EXPECT_EQ(s.mesh.triangles.size(), sphere.triangles.size());
    }
    {
        // A target at the current count: done at once, nothing changed.
        Simplified s = simplify(sphere, 320);
        EXPECT_EQ(s.result, 1);
        EXPECT_EQ(s.mesh.triangles, sphere.triangles);
        EXPECT_EQ(s.mesh.points, sphere.points);
    }
    // Nine combinations of placement and weighting must each reach 80 faces and stay manifold.
    for (int placement : {1, 2, 3}) {
        for (int weighting : {0, 2, 5}) {
            LodOptions o = lod_default_options();
            o.placement_policy = placement;
            o.weighting_policy = weighting;
            Simplified s = simplify(sphere, 80, o);
            EXPECT_EQ(s.result, 1) << placement << " " << weighting;
            EXPECT_EQ(lodtest::non_manifold_edges(s.mesh), 0);
        }
    }
    {
        // Options of -1 give the defaults.
        LodOptions none = {-1, -1, -1.0f, -1.0f, -1.0f, -1, -1.0f, -1};
        LodOptions merged = lod_merge_options(&none);
        LodOptions defaults = lod_default_options();
        EXPECT_EQ(merged.placement_policy, 4);
        EXPECT_EQ(merged.weighting_policy, 1);
        EXPECT_EQ(merged.boundary_weight, 1000.0f);
        EXPECT_EQ(merged.ratio, defaults.ratio);
        EXPECT_EQ(merged.maximum_degree, 15);
        EXPECT_EQ(lod_merge_options(nullptr).join_only, 0);
    }
}

TEST(LodSimplifier, HighDegreeEdgesGoLast) {
    // A fan of 24 triangles around one hub on a flat disc: every edge at the hub carries
    // the penalty, so the rim collapses first.
    Mesh fan;
    // Vertex 0 is the hub at the origin; vertices 1 to 24 lie on the unit circle, and every
    // triangle contains the hub.
    fan.points = {0, 0, 0};
    const int n = 24;
    for (int k = 0; k < n; ++k)
        fan.points.insert(fan.points.end(), {static_cast<float>(std::cos(2 * M_PI * k / n)),
                                             static_cast<float>(std::sin(2 * M_PI * k / n)), 0});
    for (int k = 0; k < n; ++k) fan.triangles.push_back({0, 1 + k, 1 + (k + 1) % n});
    LodModel* model = model_of(fan);
    LodSimplifier* s = lod_simplifier_prepare(model, lod_default_options());
    ASSERT_NE(s, nullptr);
    // Before any collapse, the heap top is the first edge decimation would take; neither its k nor
    // its r may be the hub, vertex 0.
    LodHeapRecord* top = lod_heap_top(s->heap);
    ASSERT_NE(top, nullptr);
    const LodEdge* first = static_cast<const LodEdge*>(top->payload);
    EXPECT_NE(first->k, 0);
    EXPECT_NE(first->r, 0);
    EXPECT_GT(top->key, -1.0e12);
    lod_simplifier_release(s);
    lod_model_destroy(model);
}

TEST(LodSimplifier, DegenerateInputEndsCleanly) {
    LodModel* model = lod_model_create(0);
    ASSERT_NE(model, nullptr);
    // add_face returns −1 for a missing or repeated corner and the new face index otherwise.
    EXPECT_EQ(lod_model_add_face(model, 0, 1, 2), -1);  // no such vertices
    // Four collinear points, so every face built on them has zero area.
    for (int i = 0; i < 4; ++i) lod_model_add_vertex(model, i, 0, 0);  // all on one line
    EXPECT_EQ(lod_model_add_face(model, 0, 0, 1), -1);  // a corner named twice
    EXPECT_EQ(lod_model_add_face(model, 0, 1, 2), 0);
    EXPECT_EQ(lod_model_add_face(model, 1, 2, 3), 1);
    // The same corners as face 0 in reverse order are accepted as a new face.
    EXPECT_EQ(lod_model_add_face(model, 0, 2, 1), 2);  // folded back onto the first
    LodSimplifier* s = lod_simplifier_prepare(model, lod_default_options());
    ASSERT_NE(s, nullptr);
    // Only a clean end is required: a result of 0 or 1 and a live count that is not negative.
    const int result = lod_simplifier_decimate(s, 0);
    EXPECT_TRUE(result == 0 || result == 1);
    EXPECT_GE(model->live_faces, 0);
    lod_simplifier_release(s);
    lod_model_destroy(model);

    // Two triangles on one edge and a third hanging on it (non-manifold input).
    Mesh fin;
    // Edge 0-1 is shared by three faces, one more than a manifold edge allows.
    fin.points = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1};
    fin.triangles = {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}};
    Simplified out = simplify(fin, 1);
    EXPECT_TRUE(out.result == 0 || out.result == 1);
    EXPECT_GE(out.mesh.triangles.size(), 1u);

    // An empty model has nothing to do.
    LodModel* empty = lod_model_create(0);
    // Prepare still succeeds on an empty model; decimating to 0 is done at once and the heap is
    // empty.
    LodSimplifier* none = lod_simplifier_prepare(empty, lod_default_options());
    EXPECT_EQ(lod_simplifier_decimate(none, 0), 1);
    EXPECT_EQ(lod_heap_extract(none->heap), nullptr);
    lod_simplifier_release(none);
    lod_model_destroy(empty);
}

TEST(LodSimplifier, ContractionsAreReportedAndVerticesFollowTheirMerges) {
    const Mesh sphere = lodtest::icosphere(1);
    LodModel* model = model_of(sphere);
    LodSimplifier* s = lod_simplifier_prepare(model, lod_default_options());
    int contractions = 0;
    // The lambda captures nothing, so it converts to a plain function pointer; the counter reaches
    // it through contraction_user_data.
    s->contraction_callback = [](const LodContraction& c, void* count) {
        EXPECT_NE(c.k, c.r);
        EXPECT_FALSE(c.dead_faces.empty());
        ++*static_cast<int*>(count);
    };
    s->contraction_user_data = &contractions;
    EXPECT_EQ(lod_simplifier_decimate(s, 40), 1);
    // icosphere(1) has 42 vertices and each contraction removes exactly one, so the count of
    // callbacks equals 42 minus the survivors.
    EXPECT_EQ(contractions, 42 - lod_model_live_vertices(model));
    for (int v = 0; v < model->vertex_count(); ++v) {
        // Every vertex, dead or alive, must lead through its merges to a live vertex.
        const int final_vertex = lod_model_final_vertex(model, v);
        ASSERT_GE(final_vertex, 0);
        EXPECT_TRUE(model->vertex_live[final_vertex]);
    }
    double normal[3];
    for (int v = 0; v < model->vertex_count(); ++v)
        if (model->vertex_live[v]) {
            ASSERT_EQ(lod_model_vertex_normal(model, v, normal), 1);
            // Outward on a sphere.
            EXPECT_GT(normal[0] * model->vertices[3 * v] + normal[1] * model->vertices[3 * v + 1] +
                          normal[2] * model->vertices[3 * v + 2],
                      0.5);
        }
    lod_simplifier_release(s);
    lod_model_destroy(model);
}

}  // namespace

namespace {

// Every live face is listed by its corners and every list entry is a live face holding the
// vertex; live counts agree.
void expect_consistent(const LodModel& m) {
    int faces = 0, vertices = 0;
    for (int f = 0; f < m.face_count(); ++f) {
        if (!m.face_live[f]) continue;
        ++faces;
        for (int a = 0; a < 3; ++a) {
            const int v = m.faces[3 * f + a];
            ASSERT_TRUE(v >= 0 && v < m.vertex_count());
            EXPECT_TRUE(m.vertex_live[v]);
            EXPECT_EQ(std::count(m.vertex_faces[v].begin(), m.vertex_faces[v].end(), f), 1);
        }
    }
    for (int v = 0; v < m.vertex_count(); ++v) {
        vertices += m.vertex_live[v];
        for (int f : m.vertex_faces[v]) {
            EXPECT_TRUE(m.face_live[f]);
            EXPECT_TRUE(m.faces[3 * f] == v || m.faces[3 * f + 1] == v || m.faces[3 * f + 2] == v);
        }
    }
    EXPECT_EQ(faces, m.live_faces);
    EXPECT_EQ(vertices, m.live_vertices);
}

// Signed area of the live faces in the x-y plane.
double flat_area(const LodModel& m) {
    double area = 0;
    for (int f = 0; f < m.face_count(); ++f) {
        if (!m.face_live[f]) continue;
        const double* a = &m.vertices[3 * m.faces[3 * f]];
        const double* b = &m.vertices[3 * m.faces[3 * f + 1]];
        const double* c = &m.vertices[3 * m.faces[3 * f + 2]];
        const double signed_area = ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) / 2;
        // Also catches flipped faces, which would have negative area.
        EXPECT_GT(signed_area, 0);
        area += signed_area;
    }
    return area;
}

LodModel* unit_square() {
    // Two counterclockwise triangles split along the diagonal 0-2.
    LodModel* m = lod_model_create(4);
    lod_model_add_vertex(m, 0, 0, 0);
    lod_model_add_vertex(m, 1, 0, 0);
    lod_model_add_vertex(m, 1, 1, 0);
    lod_model_add_vertex(m, 0, 1, 0);
    lod_model_add_face(m, 0, 1, 2);
    lod_model_add_face(m, 0, 2, 3);
    return m;
}

TEST(LodModel, EditsKeepAreaWindingAndAdjacency) {
    LodModel* m = unit_square();
    ASSERT_EQ(m->vertex_count(), 4);
    EXPECT_NEAR(flat_area(*m), 1.0, 1e-12);

    // Replaces diagonal 0-2 with 1-3; the area stays 1.
    ASSERT_EQ(lod_model_flip_edge(m, 0, 2), 1);
    expect_consistent(*m);
    EXPECT_NEAR(flat_area(*m), 1.0, 1e-12);
    EXPECT_EQ(lod_model_flip_edge(m, 0, 2), 0);  // no longer an edge
    EXPECT_EQ(lod_model_flip_edge(m, 0, 1), 0);  // on the outline: one face

    // The midpoint of (1, 0) and (0, 1) is (0.5, 0.5); both faces on the edge split, giving 4.
    const int mid = lod_model_split_edge(m, 1, 3);
    ASSERT_GE(mid, 0);
    EXPECT_NEAR(m->vertices[3 * mid], 0.5, 1e-12);
    EXPECT_EQ(m->live_faces, 4);
    expect_consistent(*m);
    EXPECT_NEAR(flat_area(*m), 1.0, 1e-12);
    EXPECT_EQ(lod_model_split_edge(m, 0, 2), -1);  // not an edge

    // Subdividing face 0 must add at least three live faces, taking 4 to 7 or more.
    ASSERT_EQ(lod_model_subdivide_face(m, 0), 1);
    expect_consistent(*m);
    EXPECT_NEAR(flat_area(*m), 1.0, 1e-12);
    EXPECT_GE(m->live_faces, 7);

    const double perimeter = lod_model_face_perimeter(m, 0);
    EXPECT_GT(perimeter, 0);
    EXPECT_NEAR(lod_model_face_perimeter(m, 0, 1) + lod_model_face_perimeter(m, 0, 6), perimeter, 1e-12);

    m->face_mark[m->vertex_faces[mid].back()] = 1;
    EXPECT_EQ(lod_model_partition_faces(m, mid), 1);
    EXPECT_EQ(m->face_mark[m->vertex_faces[mid].front()], 1);

    // An unused vertex goes, the last one taking its place.
    const int lonely = lod_model_add_vertex(m, 5, 5, 5);
    // A vertex still used by a face is refused.
    EXPECT_EQ(lod_model_remove_vertex(m, mid), 0);  // in use
    const int before = m->vertex_count();
    // This last vertex moves into lonely's slot on removal, so the count returns to before and
    // that slot now holds (7, 7, 7).
    const int moved = lod_model_add_vertex(m, 7, 7, 7);
    EXPECT_EQ(lod_model_remove_vertex(m, lonely), 1);
    EXPECT_EQ(m->vertex_count(), before);
    EXPECT_EQ(m->vertices[3 * lonely], 7.0);
    (void)moved;
    expect_consistent(*m);

    EXPECT_EQ(lod_model_add_face_unlinked(m, 0, 1, 2) >= 0, true);
    lod_model_destroy(m);
}

TEST(LodModel, AContractionUndoesAndACompactedModelRenumbers) {
    const Mesh sphere = lodtest::icosphere(1);
    LodModel* m = model_of(sphere);
    const std::vector<double> positions = m->vertices;
    const std::vector<int> faces = m->faces;
    LodContraction record;
    const double target[3] = {0, 0, 0};
    // The first two corners of face 0 always share an edge.
    const int k = m->faces[0], r = m->faces[1];
    ASSERT_EQ(lod_model_contract(m, k, r, target, &record), 1);
    // The 80 faces of icosphere(1) less the two on the edge leave 78.
    EXPECT_EQ(record.dead_faces.size(), 2u);  // the two faces on the edge
    EXPECT_EQ(m->live_faces, 78);
    expect_consistent(*m);
    EXPECT_EQ(lod_model_contract(m, k, r, target, nullptr), 0);  // r is gone
    ASSERT_EQ(lod_model_uncontract(m, record), 1);
    expect_consistent(*m);
    // Undoing restores face indices exactly and positions to 1e-12.
    EXPECT_EQ(m->faces, faces);
    for (size_t i = 0; i < positions.size(); ++i) EXPECT_NEAR(m->vertices[i], positions[i], 1e-12);
    EXPECT_EQ(lod_model_uncontract(m, record), 0);  // nothing left to undo

    // A simplifier keeps working after a split undone under it.
    LodSimplifier* s = lod_simplifier_prepare(m, lod_default_options());
    // Static so the capture-free callback can store into it; it ends up holding the last
    // contraction.
    static LodContraction last;
    s->contraction_callback = [](const LodContraction& c, void*) { last = c; };
    // 78 is one contraction on the closed 80-face sphere; it is undone and the simplifier is told,
    // bringing the count back to 80 before decimating to 40.
    ASSERT_EQ(lod_simplifier_decimate(s, 78), 1);
    ASSERT_EQ(lod_model_uncontract(m, last), 1);
    ASSERT_EQ(lod_simplifier_update_after_split(s, last), 1);
    EXPECT_EQ(s->live_faces, 80);
    ASSERT_EQ(lod_simplifier_decimate(s, 40), 1);
    expect_consistent(*m);
    EXPECT_EQ(lodtest::non_manifold_edges(mesh_of(*m)), 0);
    lod_simplifier_release(s);

    // map receives each old vertex's new index, and every entry, dead vertices included, must land
    // in range.
    std::vector<int> map(static_cast<size_t>(m->vertex_count()));
    const int old_count = m->vertex_count();
    const std::vector<double> old_positions = m->vertices;
    ASSERT_EQ(lod_model_compact(m, map.data()), 1);
    EXPECT_EQ(m->vertex_count(), m->live_vertices);
    EXPECT_EQ(m->face_count(), m->live_faces);
    expect_consistent(*m);
    for (int v = 0; v < old_count; ++v) {
        ASSERT_GE(map[v], 0);
        ASSERT_LT(map[v], m->vertex_count());
    }
    lod_model_destroy(m);
}

TEST(LodSimplifier, OfferedMeasuresAndCandidates) {
    LodModel* m = unit_square();
    LodOptions o = lod_default_options();
    o.compactness_ratio = 0.9f;
    LodSimplifier* s = lod_simplifier_prepare(m, o);
    ASSERT_NE(s, nullptr);
    // The constraint of the edge 0-1 over the first face: a plane through the edge, upright.
    const int face = 0;
    // The constraint plane contains edge 0-1 and stands upright on the face, so it is y = 0: (0.5,
    // 0, 3) lies on it and (0.5, 1, 0) does not; with no faces the quadric is empty and evaluates
    // to 0.
    LodQuadric q = lod_simplifier_edge_constraint(s, 0, 1, &face, 1);
    EXPECT_NEAR(lod_quadric_evaluate(q, 0.5, 0, 3), 0, 1e-9);
    EXPECT_GT(lod_quadric_evaluate(q, 0.5, 1, 0), 0);
    EXPECT_EQ(lod_quadric_evaluate(lod_simplifier_edge_constraint(s, 0, 2, &face, 0), 1, 1, 1), 0);

    // Moving corner 1 across the diagonal turns its face over.
    const double across[3] = {-1, 2, 0}, inside[3] = {0.9, 0.1, 0};
    EXPECT_EQ(lod_simplifier_fold_count(*m, 1, -1, across, 0.0), 1);
    EXPECT_EQ(lod_simplifier_fold_count(*m, 1, -1, inside, 0.0), 0);
    EXPECT_LT(lod_simplifier_min_cosine(*m, 1, -1, across), 0);

    // 1-3 is not an edge of the square, yet it is accepted and placed in the heap; a vertex paired
    // with itself is refused.
    LodEdge* e = lod_simplifier_add_edge(s, 1, 3);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e->heap.position, Lod_Outside_Heap);
    EXPECT_EQ(lod_simplifier_add_edge(s, 1, 1), nullptr);
    // Collapsing 1 and 3 to the centre leaves two slivers of no area: least compactness 0.
    lod_vec_fill(3, e->target, 0.5);
    e->target[2] = 0;
    EXPECT_NEAR(lod_simplifier_compactness_penalty(s, *e), 90.0, 1e-3);
    lod_simplifier_release(s);
    lod_model_destroy(m);
}

}  // namespace

namespace {

TEST(LodModel, AttributesFollowTheirBindingThroughRemovalAndCompaction) {
    LodModel* m = unit_square();
    // Vertices 4 and 5 belong to no face.
    lod_model_add_vertex(m, 9, 9, 9);  // 4, unused
    lod_model_add_vertex(m, 8, 8, 8);  // 5, unused
    // Normals bind to vertices (2), colours to faces (1), and "Vertex" leaves texture coordinates
    // unbound (0).
    lod_model_set_bindings(m, "vertex", "face", "Vertex");
    EXPECT_EQ(m->normal_binding, 2);
    EXPECT_EQ(m->colour_binding, 1);
    EXPECT_EQ(m->texture_binding, 0);  // names match exactly
    const double up[3] = {0, 0, 1}, side[3] = {1, 0, 0}, uv[2] = {0.5, 0.5};
    for (int v = 0; v < 6; ++v) EXPECT_EQ(lod_model_set_normal(m, v, v == 5 ? side : up), 1);
    EXPECT_EQ(lod_model_set_normal(m, 6, up), 0);  // no such vertex
    EXPECT_EQ(lod_model_set_texture_coordinate(m, 0, uv), 0);  // unbound
    const double red[3] = {2.0, 0.5, -1.0};
    // Face 1's colour is clamped and scaled to three bytes at offsets 3 to 5: 255, 127 and 0.
    EXPECT_EQ(lod_model_set_colour(m, 1, red), 1);
    EXPECT_EQ(m->colours[3], 255);
    EXPECT_EQ(m->colours[4], 127);
    EXPECT_EQ(m->colours[5], 0);

    // Vertex 4 goes; vertex 5 takes its place with its normal.
    ASSERT_EQ(lod_model_remove_vertex(m, 4), 1);
    ASSERT_EQ(m->normals.size(), 15u);
    EXPECT_EQ(m->normals[12], 1.0);

    // Face 0 dies in a contraction; the compacted model keeps face 1's colour.
    const double corner[3] = {0, 0, 0};
    // Joining 0 and 1 kills face 0 (0, 1, 2); face 1 (0, 2, 3) survives and becomes face 0 after
    // compaction, carrying its 255.
    ASSERT_EQ(lod_model_contract(m, 0, 1, corner, nullptr), 1);
    ASSERT_EQ(lod_model_compact(m, nullptr), 1);
    ASSERT_EQ(m->face_count(), 1);
    EXPECT_EQ(m->colours.size(), 3u);
    EXPECT_EQ(m->colours[0], 255);
    EXPECT_EQ(m->normals.size(), 3u * m->vertex_count());

    m->binding_mask = 0x0C;  // colours only
    // With this mask the "vertex" name no longer binds normals (0) but does bind colours (2).
    lod_model_set_bindings(m, "vertex", "vertex", nullptr);
    EXPECT_EQ(m->normal_binding, 0);
    EXPECT_EQ(m->colour_binding, 2);
    lod_model_destroy(m);
}

}  // namespace
