#pragma once
// Loader of binary JT files (versions 8, 9 and 10): the file header, the table
// of contents, the segments (zlib or xz compressed where the writer compressed
// them), the logical scene graph with its attributes and properties, and the
// shape data of the finest level of detail referred to from it.
#include "platform/jtk/ModelLoader.h"

namespace jtk {

// Most (node, placement) pairs the shape walks inside the parts of one file may
// keep, over all its parts: a part's walk keeps each node once per placement
// and material it is met at, which groups shared inside a part can double at
// every level. The parts of the real samples keep 2 or 3 each (132 over the
// whole of the largest); a file whose parts would keep more than this (each
// pair costs about 200 bytes and 3 microseconds) is refused before the walk
// that would pass the limit.
constexpr double kMaxPartPlacements = 1000000;

class JtModelLoader : public ModelLoader {
public:
    const char* formatName() const override { return "JT"; }
    // "Version " followed by a digit.
    bool recognises(const unsigned char* data, std::size_t size) const override;
    Model load(const unsigned char* data, std::size_t size, const LoadProgress& progress,
               const PlacementCheck& placements) const override;
};

}  // namespace jtk
