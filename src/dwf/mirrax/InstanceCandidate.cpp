/*
 * Builds a local coordinate frame from four well-spread points of a point list, for matching later
 * geometry against a remembered polyhedron. build_frame picks four point indices, improves them by
 * a short deterministic search that keeps any swap enlarging the spanned volume, and rejects lists
 * too flat for the coordinate range. It then stores the inverse of the frame's 4x4 matrix and one
 * extra check point. A built frame is kept: later calls return true at once, and any failure sets
 * opcode to 0.
 */
#include "dwf/mirrax/InstanceCandidate.h"

#include <cmath>
#include <utility>

namespace {

const float* point(const float* xyz, int i) { return xyz + 3 * (long long)i; }

// Absolute volume spanned by the three differences to the first of four points.
double spanned_volume(const float* xyz, const int* idx) {
    const float* o = point(xyz, idx[0]);
    double d[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) d[r][c] = (double)point(xyz, idx[r + 1])[c] - o[c];
    double triple = d[0][0] * (d[1][1] * d[2][2] - d[1][2] * d[2][1]) -
                    d[0][1] * (d[1][0] * d[2][2] - d[1][2] * d[2][0]) +
                    d[0][2] * (d[1][0] * d[2][1] - d[1][1] * d[2][0]);
    return std::fabs(triple);
}

// Inverts a row-major 4x4 matrix by Gauss-Jordan elimination; false when it is singular.
bool invert(const double in[16], float out[16]) {
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c) a[r][c] = c < 4 ? in[r * 4 + c] : (c - 4 == r ? 1.0 : 0.0);
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        // Only an exact zero counts as singular; the pivot with the largest magnitude is taken
        // first.
        if (a[pivot][col] == 0.0) return false;
        if (pivot != col)
            for (int c = 0; c < 8; ++c) std::swap(a[pivot][c], a[col][c]);
        double scale = 1.0 / a[col][col];
        for (int c = 0; c < 8; ++c) a[col][c] *= scale;
        for (int r = 0; r < 4; ++r)
            if (r != col && a[r][col] != 0.0) {
                double f = a[r][col];
                for (int c = 0; c < 8; ++c) a[r][c] -= f * a[col][c];
            }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r * 4 + c] = (float)a[r][c + 4];
    return true;
}

}  // namespace

bool InstanceCandidate::build_frame(int count, const float* xyz) {
    if (frame_built) return true;
    if (count < 4 || !xyz) {
        opcode = 0;
        return false;
    }
    float smallest = xyz[0], largest = xyz[0];
    // The range is taken over x, y and z together, not per axis.
    for (long long i = 1; i < 3LL * count; ++i) {
        if (xyz[i] < smallest) smallest = xyz[i];
        if (xyz[i] > largest) largest = xyz[i];
    }
    // For count 10 the start is {0, 2, 5, 7}; r starts at 53 % 10 = 3 and then becomes (3 * 13 +
    // 1023) % 10 = 2.
    int idx[4] = {0, count / 4, (int)(2LL * count / 4), (int)(3LL * count / 4)};
    double volume = spanned_volume(xyz, idx);
    long long r = 53 % count;
    int trials = count < 8 ? count : 8;
    for (int trial = 0; trial < trials; ++trial) {
        int slot = trial % 4;
        int kept = idx[slot];
        idx[slot] = (int)r;
        double v = spanned_volume(xyz, idx);
        // A candidate equal to one already chosen spans zero volume, so it is never kept.
        if (v > volume) volume = v;
        else idx[slot] = kept;
        r = (r * 13 + 1023) % count;
    }
    double extent = ((double)largest - smallest) * 0.01;
    // The volume must reach the cube of 1% of the range: coordinates from 0 to 100 need a volume
    // of at least 1.
    if (volume < extent * extent * extent) {
        opcode = 0;
        return false;
    }
    const float* o = point(xyz, idx[0]);
    double m[16];
    // The three edge vectors are the rows and the origin is the last row, so the row vector (a, b,
    // c, 1) times m gives o + a*d0 + b*d1 + c*d2. The stored inverse maps world points back to
    // those frame coordinates.
    for (int row = 0; row < 3; ++row) {
        const float* p = point(xyz, idx[row + 1]);
        for (int c = 0; c < 3; ++c) m[row * 4 + c] = (double)p[c] - o[c];
        m[row * 4 + 3] = 0.0;
    }
    for (int c = 0; c < 3; ++c) m[12 + c] = o[c];
    m[15] = 1.0;
    if (!invert(m, matrix)) {
        opcode = 0;
        return false;
    }
    for (int i = 0; i < 4; ++i) points[i] = idx[i];
    // The highest index outside the four is taken; with exactly four points none is found, and
    // check_index keeps its earlier value.
    for (int i = count - 1; i >= 0; --i)
        if (i != idx[0] && i != idx[1] && i != idx[2] && i != idx[3]) {
            check_index = i;
            for (int c = 0; c < 3; ++c) check_point[c] = point(xyz, i)[c];
            break;
        }
    frame_built = true;
    return true;
}
