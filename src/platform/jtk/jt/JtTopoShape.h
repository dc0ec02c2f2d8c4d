#pragma once
// The tri-strip set shape LOD of JT 9 and 10 in its topologically compressed
// form: mesh connectivity as symbol streams (rebuilt by JtTopology.h) and
// pools of vertex attributes (coordinates, normals, colours, texture
// coordinates), read into a shape set of the model.
#include <functional>
#include <string>

#include "platform/jtk/Model.h"
#include "platform/jtk/jt/JtData.h"

namespace jtk {
namespace jt {

using Warn = std::function<void(const std::string&)>;

// Reads the element body (after its header) of a tri-strip set shape LOD of
// release `major` (9 or 10). Triangles become one three-corner strip each
// (type kTriStripSetType); a mesh with any larger polygon becomes a polygon set.
// Faults throw ModelError; packets in a form this reader does not know throw
// Unsupported. What is skipped is passed to `warn`.
void readTopoTriStripLod(Cursor& body, int major, Budget& budget, const Warn& warn, ShapeSet& out);

}  // namespace jt
}  // namespace jtk
