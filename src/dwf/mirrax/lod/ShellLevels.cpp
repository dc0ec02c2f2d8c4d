#include "dwf/mirrax/lod/ShellLevels.h"

#include <new>
#include <vector>

#include "dwf/mirrax/BookkeepingRecords.h"
#include "dwf/mirrax/ShellRecords.h"
#include "dwf/mirrax/lod/LodGenerator.h"

namespace {

// The shell's faces as a polygon face list: strips and fans become triangles.
bool polygon_faces(const TK_Shell& shell, std::vector<int>& out) {
    const int* list = shell.GetFaceList();
    const int length = shell.GetFaceListLength();
    int faces = 0;
    const bool strips = (shell.GetSubop() & TK_Polyhedron::TKSH_TRISTRIPS) != 0;
    if (length > 0 && (!list || !TK_Shell::check_faces(list, length, strips, shell.GetPointCount(), faces)))
        return false;
    if (!strips) {
        out.assign(list, list + length);
        return true;
    }
    out.clear();
    for (int at = 0; at < length;) {
        const int n = list[at];
        const int corners = n < 0 ? -n : n;
        const int* c = list + at + 1;
        for (int k = 0; k + 2 < corners; ++k) {
            if (n > 0)  // strip: every other triangle turns the other way
                out.insert(out.end(), {3, c[k], (k & 1) ? c[k + 2] : c[k + 1], (k & 1) ? c[k + 1] : c[k + 2]});
            else  // fan around its first corner
                out.insert(out.end(), {3, c[0], c[k + 1], c[k + 2]});
        }
        at += corners + 1;
    }
    return true;
}

}  // namespace

int GenerateShellLevels(const TK_Shell& shell, TK_LOD& lod, int levels, float ratio, int method) {
    if (levels < 1 || levels > TK_LOD::Max_Level || !(ratio > 0.0f && ratio <= 1.0f)) return 0;
    const int n = shell.GetPointCount();
    if (n <= 0 || !shell.GetPoints() || shell.GetFaceListLength() <= 0) return 0;
    LodLevel* chain = nullptr;
    try {
        std::vector<int> faces;
        // Strips fan out to four ints per triangle: a list past the int range is refused,
        // not cut.
        if (!polygon_faces(shell, faces) || faces.size() > 0x7FFFFFFF) return 0;
        chain = method == 0 ? ClusterLevels(n, shell.GetPoints(), (int)faces.size(), faces.data(), ratio, levels)
                            : SimplifyLevels(n, shell.GetPoints(), (int)faces.size(), faces.data(), ratio, levels - 1);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    int added = 0;
    for (LodLevel* level = chain; level && added < levels; level = level->next) {
        TK_Shell* reduced = new (std::nothrow) TK_Shell();
        if (!reduced) break;
        // Points and plain polygon faces; the reader learns the level from LOD_Level.
        reduced->SetSubop(static_cast<unsigned char>(TK_Polyhedron::TKSH_STANDARD));
        const float* points = level->points ? level->points : shell.GetPoints();
        const int count = level->points ? level->point_count : n;
        if (reduced->set_points(count, points) != 0 || reduced->set_faces(level->face_list_length, level->face_list) != 0) {
            delete reduced;
            break;
        }
        reduced->SetLodLevel(added + 1);
        if (!lod.AddRecord(added + 1, reduced)) {
            delete reduced;
            break;
        }
        ++added;
    }
    lod_release_levels(chain);
    return added;
}
