#pragma once
// What a published JT node hands its segment besides geometry: its placement, its
// material and its properties; and the one conversion every JT text passes on its way
// into the package.
#include "dwf/package/Property.h"
#include "ostrel/String.h"
#include "platform/jtk/JtkToolkit.h"

namespace Parvane {
class DWFAttributeHandlerBuilder;
class DWFSegment;
}  // namespace Parvane

// Attribute type of transforms on a JT node.
constexpr int kJtTransformAttribute = 30;

// JT text as a DWFString: printable ASCII unchanged; any other text is taken as UTF-8
// (the 8-bit text of this platform), refused (empty) when it is not valid UTF-8 or when
// it starts with a UTF-16 byte-order mark. Text ends at its first zero byte.
Ostrel::DWFString ToDwfString(const JtkString& text);

// Composes the node's transform attributes (the last one applied first) and writes them
// as the segment's modelling matrix. Answers the 16 values written (new[], the caller
// keeps and delete[]s them), or null when the node has no transform attributes and
// nothing was written.
float* ApplyNodeTransform(JtkHierarchy* node, Parvane::DWFAttributeHandlerBuilder& segment);

// Writes 16 values kept from ApplyNodeTransform as the segment's modelling matrix again;
// nothing for null.
void ApplyCachedMatrix(const float* matrix, Parvane::DWFAttributeHandlerBuilder& segment);

// Writes one colour record for faces and lines: diffuse (its alpha as transmission
// 1 - alpha), specular and emission, each when the material has it; nothing when it has
// none of them (or for a null material).
void ApplyMaterial(JtkMaterial* material, Parvane::DWFAttributeHandlerBuilder& segment);

// Fills property with the JT property's name and value text: text through ToDwfString,
// integers in decimal, floats with 10 significant digits (a whole number keeps its
// decimal point), dates as "y.m.d  hh:mm:ss". Answers false, property untouched, for a
// kind that has no text form here.
bool MakeDwfProperty(JtkProperty* jtProperty, Parvane::DWFProperty& property);

// The text of a float property value.
Ostrel::DWFString FormatFloatProperty(float value);

// Adds the JT property to the segment (the segment keeps its own copy); nothing for a
// kind that has no text form here.
void TranslateProperty(JtkProperty* jtProperty, Parvane::DWFSegment& segment);
