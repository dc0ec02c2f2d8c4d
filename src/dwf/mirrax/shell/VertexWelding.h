#pragma once
// Merging of shell vertices that lie within a tolerance of each other (and agree in normal and
// texture parameters), with the face list rebuilt on the merged vertices.

// Decides whether vertices a and b may merge. Tolerances are squared: distance, normal
// (the squared distance between unit normals) and each parameter component. Nonzero: merge.
typedef int (*WeldMatchTest)(const float* points, const float* normals, int parameter_width,
                             const float* parameters, int a, int b, double distance_squared,
                             double normal_squared, double parameter_squared);

// The default test: positions within the distance tolerance, normals (when given) within the
// normal tolerance, and every parameter component (when given and the width is at least 1)
// within the parameter tolerance. Differences in single precision, comparisons in double.
int weld_default_match(const float* points, const float* normals, int parameter_width,
                       const float* parameters, int a, int b, double distance_squared,
                       double normal_squared, double parameter_squared);

// Welds the n points (and optional normals and parameters, parameter_width floats per vertex)
// of a shell whose face list holds face_list_length ints (a count, negative for a hole, then
// that many indices). distance_tolerance below 0 is relative: -t merges within t/10 of the
// shortest non-zero edge. normal_angle is in radians. With only_referenced, vertices no face
// uses are dropped (map -1).
// Outputs, each produced only when given: the new point count and points (room for n), the
// new face list and its length (room for face_list_length ints), vertex_map (n ints: new index,
// or -1) and face_map (one int per face-list entry, holes included: the face's number in the
// output, or -1 when it lost so many corners that it was dropped). A hole keeps its negative
// count. Returns 1, or 0 (outputs untouched) when memory runs out, an argument is negative
// or the face list runs past its end or names a vertex outside 0..n-1.
int WeldShellVertices(int n, const float* points, const float* normals, int parameter_width,
                      const float* parameters, int face_list_length, const int* face_list,
                      WeldMatchTest match, double distance_tolerance, double normal_angle,
                      double parameter_tolerance, bool only_referenced, int* new_point_count,
                      float* new_points, int* new_face_list_length, int* new_face_list,
                      int* vertex_map, int* face_map);
