#pragma once
// Writes JT shape sets into a part's segment: tessellated sets as shells and
// polylines with their normals, colours and texture coordinates; primitive
// sets as shells, circles and spheres. Any failure pushes code 108 and answers
// false, and the part's walk then ends.
#include "importer/ShapeGeometry.h"

class JtkShape;
class JtkPrimShape;
namespace Parvane {
class DWFSegment;
}

// Error code of a shape set that could not be written.
constexpr int kShapeTranslationFailed = 108;

// Writes one tessellated shape set. A set with a material, a colour binding or
// (unless it is of polylines) a texture binding goes into an unnamed child
// segment of its own, which takes the material when the set binds no colours.
bool TranslateShape(JtkShape* set, Parvane::DWFSegment& segment, const TextureState& texture);

// Writes one primitive shape set: a child segment with its material when it
// has one; the rendering options every type but cylinders and spheres takes;
// each primitive (in a child segment with its first colour when it has colours).
bool TranslatePrimitiveShape(JtkPrimShape* set, Parvane::DWFSegment& segment);
