#pragma once
// The geometry of JT shape sets as the importer writes it: tessellated sets
// gathered into shells and polylines, primitive sets (boxes, cylinders,
// pyramids, spheres, wedges) tessellated into shells, circles and spheres.
// Nothing here writes a record; ShapeTranslation.h does that.
#include <array>
#include <vector>

class JtkShape;
class TK_Shell;

// Type codes of tessellated shape sets.
constexpr int kStripSetType = 21;
constexpr int kPolylineSetType = 23;
constexpr int kPolygonSetType = 24;

// Type codes of primitive shape sets.
constexpr int kBoxType = 56;
constexpr int kCylinderType = 58;
constexpr int kPyramidType = 59;
constexpr int kSphereType = 60;
constexpr int kWedgeType = 61;

// The texture a part's shapes take: the texture's identifier (minus its image
// number; 0 when the part has no texture) and its 16-value texture matrix.
struct TextureState {
    TextureState();
    int textureId = 0;
    float matrix[16];
};

// How per-element data of a shell is bound.
enum class ShellBinding { None, PerVertex, PerFace };

// One shell, ready for the shell record. Every array is complete: an array the
// shell would read past is never kept.
struct ShellGeometry {
    bool triangleStrips = false;     // face list entries are strips
    std::vector<float> points;       // x, y, z per point
    std::vector<int> faces;          // count, then point numbers, per entry
    ShellBinding normalBinding = ShellBinding::None;
    std::vector<float> normals;      // x, y, z per point or per face
    ShellBinding colorBinding = ShellBinding::None;
    std::vector<float> colors;       // r, g, b per point or per face
    std::vector<float> parameters;   // u, v per point (already through the texture matrix)

    int pointCount() const { return static_cast<int>(points.size() / 3); }
    // Faces by the strip or polygon rule (a strip of n corners makes n - 2 triangles).
    int faceCount() const;
};

// One polyline with the first colour of its primitive, when it has one.
struct PolylineGeometry {
    std::vector<float> points;
    bool hasColor = false;
    std::array<float, 3> color{};
};

// What one tessellated shape set becomes.
struct ShapeSetGeometry {
    int type = 0;
    // Polyline sets: one polyline per primitive; each goes into a child segment
    // of its own when the set has a colour binding.
    std::vector<PolylineGeometry> polylines;
    bool polylineSegments = false;
    // Strip and polygon sets: one shell.
    bool hasShell = false;
    ShellGeometry shell;
    // The faces take the part's texture (a diffuse colour naming it).
    bool textured = false;
    // The shell carries colours, so the transmission is cleared after them.
    bool clearTransmission = false;
};

// Gathers a tessellated shape set: every primitive's vertices become new points
// (nothing is shared between primitives), a strip adds (n, its vertices), a
// polygon (n + 1, its vertices, its first vertex again). Normals, colours and
// texture coordinates are kept when the set binds them, the last primitive
// carried them and they number exactly what the shell reads; texture
// coordinates only when the part has a texture, and then through its matrix
// with v turned over. Sets of any other type give nothing.
ShapeSetGeometry GatherShapeSet(const JtkShape& set, const TextureState& texture);

// A circle through three points (start, middle, end), without its centre.
struct CircleGeometry {
    std::array<float, 3> start{}, middle{}, end{};
};

// A sphere with the default orientation (axis (0, 1, 0), ortho (1, 0, 0)).
struct SphereGeometry {
    std::array<float, 3> centre{};
    float radius = 0.0f;
};

// What one primitive of a primitive shape set becomes, in the order written:
// circles, then shells, then spheres.
struct PrimitiveGeometry {
    std::vector<CircleGeometry> circles;
    std::vector<ShellGeometry> shells;
    std::vector<SphereGeometry> spheres;
    bool empty() const { return circles.empty() && shells.empty() && spheres.empty(); }
};

// Tessellates one primitive from its points (x, y, z each) and parameters.
// Nothing for a type it does not know, a cylinder whose axis gives no frame,
// or a primitive with fewer points or parameters than its type reads.
PrimitiveGeometry TessellatePrimitive(int type, const float* points, int pointCount,
                                      const float* parameters, int parameterCount);

// True for the primitive types that take the rendering-options record that
// switches their face and edge settings back to the defaults.
bool PrimitiveTypeTakesRenderingOptions(int type);

// Fills a shell handler from the geometry. The handler's sub-option byte
// (strips or not) must already be final, since the face count follows from it.
void FillShell(TK_Shell& shell, const ShellGeometry& geometry);
