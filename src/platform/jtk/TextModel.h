#pragma once
// The text model format: a small hand-writable description of a model, used by
// tests and examples and written by the toolkit's exporter for its tessellated
// copies. The format is described in README-jtk.md beside this file.
#include <ostream>
#include <string>

#include "platform/jtk/ModelLoader.h"

namespace jtk {

// The first line every text model begins with.
constexpr const char* kTextModelSignature = "jtstandin 1";

class TextModelLoader : public ModelLoader {
public:
    const char* formatName() const override { return "text model"; }
    bool recognises(const unsigned char* data, std::size_t size) const override;
    // Errors read "line N: what was wrong". Reads the text as it parses it.
    using ModelLoader::load;
    Model load(const ModelSource& source, const LoadProgress& progress,
               const PlacementCheck& placements) const override;
};

// Writes a model in the text format. With tessellateExact, a part's exact-only
// geometry is written as the shape sets it tessellates to and the part no longer
// shows exact geometry. Ids that are missing or repeated are replaced by "n<index>".
void writeTextModel(const Model& model, std::ostream& out, bool tessellateExact);

}  // namespace jtk
