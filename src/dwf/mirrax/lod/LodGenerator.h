#pragma once
// Coarser versions of a shell (float points and an HSF face list: a count, then that many
// point indices; a negative count marks a hole of the face before it): vertex clustering on
// a regular grid (fast, rough) and quadric edge-collapse simplification (closer to the
// shape), each giving a chain of levels, each coarser than the one before by a ratio.
// Plain functions over caller-owned arrays; nothing throws.
#include "dwf/mirrax/lod/LodSimplifier.h"

// One level of a chain. Arrays come from malloc; lod_release_levels frees the chain.
struct LodLevel {
    float* points;         // float triples, or null (the level keeps the input points)
    int point_count;
    int* face_list;        // HSF layout
    int face_list_length;  // in ints
    int source_point_count;  // clustering only
    int* vertex_map;         // clustering only: per source point, its level point
    LodLevel* next;
    // 1 when the level came down to the face count asked of it; 0 when the simplifier ran
    // out of collapses first (the level then holds the faces it could reach). Clustered
    // levels always carry 1: their count is an estimate.
    int target_reached;
};

// Frees every level of a chain (null is fine).
void lod_release_levels(LodLevel* chain);

// Checks an HSF face list against n points: every loop fits and names existing points.
bool lod_check_face_list(int n, int length, const int* face_list);

// Quadric simplification: a chain of extra_levels + 1 levels, the first with about ratio of
// the faces (after polygons are triangulated), each further one ratio of the one before.
// options (may be null) are merged with the defaults, the ratio taking the place of theirs.
// Null for a face list that does not fit the points, a ratio outside (0, 1], or when out of
// memory. Faces of fewer than 3 corners (and those the triangulation cannot resolve) are
// left out; every level keeps at least one face of a shell that had faces.
LodLevel* SimplifyLevels(int n, const float* points, int face_list_length, const int* face_list, float ratio,
                         int extra_levels, const LodOptions* options = nullptr);

// One simplification of a face list without holes (each face split into a fan) to the
// options' ratio of its triangles. Outputs come from malloc (free them with std::free):
// points, faces (3 and three indices each) and, when asked, the vertex map (per input
// vertex, the output index of the live vertex it ended in). 1, or 0 when the face list has
// holes or does not fit, or when out of memory.
int SimplifyWithVertexMap(int n, const float* points, int face_list_length, const int* face_list,
                          const LodOptions* options, int* out_point_count, float** out_points,
                          int* out_face_list_length, int** out_face_list, int** out_vertex_map);

// The number of grid cells per axis that should leave about count × ratio clusters.
int EstimateClusterResolution(int count, const float* points, const float* box_min, const float* box_max,
                              float ratio);

// One clustered level at the given resolution (cells per axis) inside the box. Null when a
// point or the box has a NaN or infinite coordinate.
LodLevel* ClusterLevel(int n, const float* points, int face_list_length, const int* face_list,
                       const float* box_min, const float* box_max, int resolution);

// Vertex clustering: a chain of levels (one when levels < 2), each from the one before.
// Null for a face list that does not fit the points, a point with a NaN or infinite
// coordinate, or when out of memory.
LodLevel* ClusterLevels(int n, const float* points, int face_list_length, const int* face_list, float ratio,
                        int levels);

// One reduced level into the caller's arrays, which hold n points and face_list_length
// ints: method 0 clusters, any other welds coincident points and simplifies. 1, or 0 when
// the input is refused, the level does not fit the arrays, or memory runs out. 0 also when
// the simplifier could not come down to ratio of the faces (the topology allowed no more
// collapses): the arrays and counts then hold the level it reached.
int GenerateLod(int n, const float* points, int face_list_length, const int* face_list, double ratio, int method,
                int* out_point_count, float* out_points, int* out_face_list_length, int* out_face_list);
