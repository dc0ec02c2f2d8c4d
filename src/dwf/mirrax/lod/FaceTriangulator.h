#pragma once
// Splitting one planar polygon face of a shell, possibly with holes, into triangles.

// Receives each triangle: (user data, 0, a, b, c), the corners being point indices wound
// like the face.
typedef void (*FaceTriangleCallback)(void* user_data, int zero, int a, int b, int c);

// Triangulates the face whose stretch of an HSF face list runs from face_start (its corner
// count) up to face_end (one past its last int): the outer loop, then any holes (negative
// count, then that many indices). points holds point_count float triples; normal (three
// floats, may be null) chooses the projection plane, else the outer loop's extents do.
// Returns 1 when the face was triangulated, 0 otherwise: fewer than 3 corners, a loop that
// runs past face_end or names a point outside 0..point_count-1, a corner with a NaN or
// infinite coordinate, a face of no area, or a
// polygon the triangulation cannot resolve (crossing loops); triangles already handed out
// then stay handed out. A triangle without holes is handed out as it is. Simple faces are
// swept from bottom to top in runs of equal height; faces the sweep cannot resolve exactly
// (touching loops, holes joined by bridges) are cut into ears instead.
int FaceTriangulator(const float* points, int point_count, const float* normal, const int* face_start,
                     const int* face_end, FaceTriangleCallback callback, void* user_data);
