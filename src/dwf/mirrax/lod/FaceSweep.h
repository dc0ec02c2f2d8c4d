#pragma once
// The horizontal sweep of polygon triangulation, internal to FaceTriangulator.
#include <array>
#include <vector>

namespace lodsweep {

// A corner projected onto the face's plane; identity is the object, the index is the point's.
struct Corner {
    double u, v;
    int index;
};

// Triangulates the loops (the outer loop first, then the holes, each a cycle of corners)
// by sweeping runs of equal height from bottom to top. Triangles go to out as point indices
// wound as the sweep's winding flag says. 1 when the sweep ended cleanly, 0 when it found the
// polygon inconsistent (out then holds what was made before).
int sweep(const std::vector<std::vector<const Corner*>>& loops, std::vector<std::array<int, 3>>& out);

}  // namespace lodsweep
