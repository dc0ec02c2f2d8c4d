#pragma once
// Loader of binary JT files (versions 8, 9 and 10): the file header, the table
// of contents, the segments (zlib or xz compressed where the writer compressed
// them), the logical scene graph with its attributes and properties, and the
// shape data of the finest level of detail referred to from it.
#include "platform/jtk/ModelLoader.h"

namespace jtk {

class JtModelLoader : public ModelLoader {
public:
    const char* formatName() const override { return "JT"; }
    // "Version " followed by a digit.
    bool recognises(const unsigned char* data, std::size_t size) const override;
    Model load(const unsigned char* data, std::size_t size, const LoadProgress& progress,
               const PlacementCheck& placements) const override;
};

}  // namespace jtk
