// The Edgebreaker block decoder: the header is peeked, the outputs sized from it exactly as the
// shell reader sizes them, and the block decoded. The first input byte chooses whether the
// decoder gets a world box of its own; the rest is the block.
#include <cmath>
#include <cstring>

#include "FuzzSupport.h"
#include "dwf/mirrax/shell/Edgebreaker.h"

namespace {

// A small closed solid (an octahedron) in each block layout and an open grid, with and without
// normals and strips: the encoder's own blocks.
std::string encode(const std::vector<float>& points, const std::vector<int>& faces, bool normals,
                   int flags, int target = 1555) {
    EdgebreakerConfig config;
    config.flags = flags;
    config.target_version = target;
    const int n = static_cast<int>(points.size() / 3);
    int size = 0, map_length = 0;
    if (!EdgebreakerSizeEstimate(n, static_cast<int>(faces.size()), faces.data(), &config, &size,
                                 &map_length))
        return std::string();
    std::vector<unsigned char> block(static_cast<size_t>(size));
    std::vector<int> map(static_cast<size_t>(n) + 1);
    int used = size, vertices = 0;
    if (!EdgebreakerCompress(n, points.data(), normals ? points.data() : nullptr,
                             static_cast<int>(faces.size()), faces.data(), &used, block.data(),
                             &vertices, map.data(), &config))
        return std::string();
    return std::string(1, '\0') + std::string(block.begin(), block.begin() + used);
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
    std::vector<std::string> seeds;
    // Octahedron.
    const std::vector<float> octa = {1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1};
    const std::vector<int> octa_faces = {3, 0, 2, 4, 3, 2, 1, 4, 3, 1, 3, 4, 3, 3, 0, 4,
                                         3, 2, 0, 5, 3, 1, 2, 5, 3, 3, 1, 5, 3, 0, 3, 5};
    seeds.push_back(encode(octa, octa_faces, true, 0));
    seeds.push_back(encode(octa, octa_faces, true, 0, 700));  // the older layouts
    seeds.push_back(encode(octa, octa_faces, false, 0, 600));
    // A 6 x 6 grid of quads with a hole, and the same grid as strips.
    std::vector<float> grid;
    std::vector<int> quads, strips;
    const int n = 6;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j)
            grid.insert(grid.end(), {float(i), float(j), float((i + j) % 3) * 0.25f});
    for (int i = 0; i < n; ++i) {
        strips.push_back(2 * (n + 1));
        for (int j = 0; j <= n; ++j) {
            strips.push_back(i * (n + 1) + j);
            strips.push_back((i + 1) * (n + 1) + j);
            if (j < n && !(i == 3 && j == 3))
                quads.insert(quads.end(), {4, i * (n + 1) + j, (i + 1) * (n + 1) + j,
                                           (i + 1) * (n + 1) + j + 1, i * (n + 1) + j + 1});
        }
    }
    seeds.push_back(encode(grid, quads, false, 0));
    seeds.push_back(encode(grid, strips, false, EdgebreakerConfig::kStripMode));
    // Blocks written by hand from the layout: a closed tetrahedron in the older layout (one
    // residual triple per vertex, a patch), and a fin (two components sharing an edge).
    const unsigned char tetra[] = {
        0x01, 0x00, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x34, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00,
        0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x03, 0x02, 0x70, 0x00, 0x00, 0x00,
        0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xBF,
        0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0x3F,
        0x00, 0x00, 0x80, 0x3F, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
        0x77, 0x89, 0x8B, 0x57, 0x90, 0x38, 0xB7, 0x38};
    const unsigned char fin[] = {
        0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x00, 0x00, 0x3C, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00,
        0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x03, 0x02, 0x70, 0x00, 0x00, 0x00,
        0x04, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0x40, 0x40, 0x02, 0x00, 0x00, 0x00,
        0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x00, 0x60, 0xFF, 0xDF, 0xFF, 0x1F,
        0x00, 0xE0, 0xFF, 0xDF, 0xFF, 0xDF, 0xFF, 0x9F, 0x00, 0xE0, 0xFF, 0xDF, 0xFF, 0xDF, 0xFF, 0x9F,
        0x00, 0xE0, 0xFF, 0xDF, 0x00, 0x00, 0x54, 0xB6};
    seeds.push_back(std::string(1, '\0') + std::string(reinterpret_cast<const char*>(tetra), sizeof tetra));
    seeds.push_back(std::string(1, '\0') + std::string(reinterpret_cast<const char*>(fin), sizeof fin));
    // A header announcing three points per opcode with normals in a 64-byte stream: refused
    // from the header, before anything is sized by it.
    std::string forged(1 + 4096, '\0');
    const int opcodes = 4096 - 24 - 4 - 64;
    const int forged_fields[5] = {opcodes, 4, 64, 3 * opcodes, 64};
    forged[1] = 2;
    forged[3] = 3;
    forged[4] = 3;
    std::memcpy(&forged[5], forged_fields, sizeof forged_fields);
    seeds.push_back(forged);
    // Older layout: points and normals sections whose lengths sum past the int range.
    std::string wide = forged.substr(0, 1 + 64);
    const int wide_fields[5] = {8, 40, 0x67676767, 0x67676767, 0x67676767};
    wide[1] = 1;
    wide[3] = 1;
    wide[4] = 0;
    std::memcpy(&wide[5], wide_fields, sizeof wide_fields);
    seeds.push_back(wide);
    std::vector<std::string> kept;
    for (const std::string& s : seeds)
        if (!s.empty())
            kept.push_back(s);
    return kept;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::Input input(data, size);
    const bool world_box = (input.byte() & 1) != 0;
    const int length = static_cast<int>(input.size());
    // An exact copy, so that any read past the block's end is reported.
    std::vector<unsigned char> block(input.data(), input.data() + length);
    int points = 0, normals = 0, bound = 0;
    if (!EdgebreakerPeekHeader(length, block.data(), &points, &normals, &bound))
        return 0;
    std::vector<float> point_out(3 * static_cast<size_t>(points));
    std::vector<float> normal_out(3 * static_cast<size_t>(normals));
    std::vector<int> faces(static_cast<size_t>(bound));
    int face_length = bound, point_count = 0;
    bool strips = false;
    EdgebreakerDecoderOptions options;
    options.has_world_box = world_box;
    const float box[6] = {-1, -2, -3, 4, 5, 6};
    std::memcpy(options.world_box, box, sizeof box);
    if (EdgebreakerDecompress(length, block.data(), &point_count, point_out.data(),
                              normals ? normal_out.data() : nullptr, &strips, &face_length,
                              faces.data(), &options)) {
        if (point_count != points || face_length < 0 || face_length > bound)
            std::abort();
        for (int k = 0; k < face_length; ++k)
            if (faces[k] < 0 || (!strips && k % 4 == 0 && faces[k] != 3))
                std::abort();
    }
    return 0;
}
