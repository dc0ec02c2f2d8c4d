// Level-of-detail generation over face lists as a shell record delivers them: the polygon
// triangulation, the quadric simplifier and vertex clustering. The first byte picks the
// path and the ratio, the second the point count; then three bytes per point (small
// integer coordinates, so that coincident and collinear corners are common) and the rest
// as signed face-list entries.
#include <vector>

#include "FuzzSupport.h"
#include "dwf/mirrax/lod/FaceTriangulator.h"
#include "dwf/mirrax/lod/LodGenerator.h"

namespace {

std::string seed(std::uint8_t path, const std::vector<std::uint8_t>& coordinates, const std::vector<int>& faces) {
    std::string out(1, char(path));
    out.push_back(char(coordinates.size() / 3));
    for (std::uint8_t c : coordinates) out.push_back(char(c));
    for (int f : faces) out.push_back(char(static_cast<signed char>(f)));
    return out;
}

void count(void* user_data, int, int, int, int) { ++*static_cast<int*>(user_data); }

}  // namespace

std::vector<std::string> FuzzSeeds() {
    const std::vector<std::uint8_t> square_with_hole = {0, 0, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0,
                                                        1, 1, 0, 1, 3, 0, 3, 3, 0, 3, 1, 0};
    const std::vector<int> plate = {4, 0, 1, 2, 3, -4, 4, 5, 6, 7};
    const std::vector<std::uint8_t> cube = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
    const std::vector<int> cube_faces = {4, 0, 3, 2, 1, 4, 4, 5, 6, 7, 4, 0, 1, 5, 4,
                                         4, 1, 2, 6, 5, 4, 2, 3, 7, 6, 4, 3, 0, 4, 7};
    return {seed(0, square_with_hole, plate), seed(1, square_with_hole, plate), seed(2, square_with_hole, plate),
            seed(0, cube, cube_faces), seed(0x41, cube, cube_faces), seed(0x82, cube, cube_faces)};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    fuzzsupport::Input oInput(pData, nSize);
    const std::uint8_t choice = oInput.byte();
    const int n = oInput.byte() % 65;
    std::vector<float> points;
    for (int i = 0; i < 3 * n; ++i) points.push_back(static_cast<float>(oInput.byte() % 16));
    std::vector<int> faces;
    while (oInput.size() > 0) faces.push_back(static_cast<signed char>(oInput.byte()));
    const float ratio = 0.1f + 0.9f * static_cast<float>((choice >> 2) & 0x0F) / 15.0f;
    const int length = static_cast<int>(faces.size());
    switch (choice % 3) {
        case 0: {
            int triangles = 0;
            if (length > 0)
                (void)FaceTriangulator(points.data(), n, nullptr, faces.data(), faces.data() + length, count,
                                       &triangles);
            break;
        }
        case 1:
            lod_release_levels(SimplifyLevels(n, points.data(), length, faces.data(), ratio, 2));
            break;
        case 2:
            lod_release_levels(ClusterLevels(n, points.data(), length, faces.data(), ratio, 2));
            break;
    }
    return 0;
}
