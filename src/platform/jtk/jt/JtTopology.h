#pragma once
// Rebuilding a polygon mesh from the symbol streams of the topologically
// compressed shape form of JT 9 and later. The streams describe the dual of the
// mesh: each "dual vertex" is a polygon with one slot per corner, each "dual
// face" is a mesh vertex with one slot per polygon around it. Decoding grows the
// mesh polygon by polygon from an active list of mesh vertices, filling slots
// from neighbours where it can and reading a symbol where it cannot.
//
// The streams are untrusted: every symbol is checked before it is used (slot
// positions, split references, sizes), what is allocated is charged to the
// budget, and every loop is bounded by the symbols it consumes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/jtk/jt/JtData.h"

namespace jtk {
namespace jt {

// The symbol streams as decoded from their packets.
struct TopologyStreams {
    std::array<std::vector<std::int32_t>, 8> degrees;  // one stream per degree context
    std::vector<std::int32_t> valences;
    std::vector<std::int32_t> groups;
    std::vector<std::int32_t> flags;
    std::array<std::vector<std::int32_t>, 8> masks;  // attribute masks per context (low bits)
    // Further bits of context 7's masks: each stream's values are shifted left
    // by its amount and added to the low bits.
    std::vector<std::pair<unsigned, std::vector<std::int32_t>>> maskHighParts;
    std::vector<std::uint32_t> highDegreeMasks;  // ceil(degree / 32) words per vertex of degree above 64
    std::vector<std::int32_t> splitFaces;
    std::vector<std::int32_t> splitPositions;
};

// The rebuilt mesh: polygons of non-negative group, corners in winding order.
struct RebuiltMesh {
    std::vector<std::size_t> polygonStarts;  // polygon i has corners [starts[i], starts[i + 1])
    std::vector<std::uint32_t> corners;      // mesh vertex numbers
    std::vector<std::int64_t> cornerRecords; // vertex attribute record of each corner, -1 for none
    std::size_t vertexCount = 0;             // mesh vertices created
    std::size_t recordCount = 0;             // vertex attribute records numbered
};

// Runs the rebuild. Faults throw ModelError through `at`.
RebuiltMesh rebuildMesh(const TopologyStreams& streams, Budget& budget, const Cursor& at);

}  // namespace jt
}  // namespace jtk
