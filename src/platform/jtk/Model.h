#pragma once
// The in-memory model behind the JT toolkit layer: a plain description of one
// loaded file (assembly tree, transforms, materials, properties, textures, shape
// sets) that every model loader fills and the toolkit classes of JtkToolkit.h
// hand out. Loaders only build a Model; checking it is `validateModel`'s job, so
// the toolkit can trust every index and array length once a model has passed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace jtk {

// Node type codes, as the toolkit reports them.
constexpr int kAssemblyType = 35;
constexpr int kPartType = 36;
constexpr int kInstanceType = 37;

// Tessellated shape set type codes.
constexpr int kTriStripSetType = 21;
constexpr int kPolylineSetType = 23;
constexpr int kPolygonSetType = 24;

// Primitive shape set type codes.
constexpr int kBoxSetType = 56;
constexpr int kCylinderSetType = 58;
constexpr int kPyramidSetType = 59;
constexpr int kSphereSetType = 60;
constexpr int kWedgeSetType = 61;

// Property value kinds.
constexpr int kTextProperty = 0;
constexpr int kIntegerProperty = 1;
constexpr int kFloatProperty = 2;
constexpr int kDateProperty = 3;

// Texture pixel formats: 1 RGB, 2 RGBA; any other value is a format the
// importer does not encode (a grey image, for instance).
constexpr int kRgbPixels = 1;
constexpr int kRgbaPixels = 2;

// Deepest nesting of assemblies and instances a model may have: the importer
// walks the tree recursively, so a hostile file must not be able to exhaust the stack.
constexpr std::size_t kMaxModelDepth = 1000;

constexpr std::size_t kNoNode = static_cast<std::size_t>(-1);

// A malformed model. The message names where (the line of a text model, the
// offset of a binary one) and what was wrong.
class ModelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A load abandoned because the load callback answered stop.
class LoadStopped : public std::exception {
public:
    const char* what() const noexcept override { return "load stopped"; }
};

// A load refused before its tree was built because the model places more nodes
// (see countPlacedNodes) than the caller takes.
class PlacementRefused : public std::exception {
public:
    explicit PlacementRefused(double placed) : placed(placed) {}
    const char* what() const noexcept override { return "the model places more nodes than the load takes"; }
    double placed;
};

// Colours of a material; each group is present or not.
struct Material {
    bool hasDiffuse = false;
    std::array<float, 4> diffuse{};  // red, green, blue, alpha
    bool hasSpecular = false;
    std::array<float, 3> specular{};
    bool hasEmission = false;
    std::array<float, 3> emission{};
};

// A named value of a node. Only the member that matches the kind is meaningful;
// an unknown kind carries only its key.
struct Property {
    int kind = kTextProperty;
    std::string key;                 // bytes as stored in the file
    std::string text;                // kTextProperty
    std::int32_t integer = 0;        // kIntegerProperty
    float real = 0.0f;               // kFloatProperty
    std::array<std::int16_t, 6> date{};  // kDateProperty: year, month, day, hour, minute, second
};

// The texture image of a part: embedded pixels, or the name of an image file, or both.
struct Texture {
    bool hasPixels = false;
    int pixelFormat = kRgbPixels;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // rows top first; 3 bytes per pixel for format 1,
                                       // 4 for format 2, 1 for any other format
    std::string fileName;              // empty when none
    bool hasMatrix = false;            // without one the toolkit answers the identity
    std::array<float, 16> matrix{};
};

// One primitive of a tessellated shape set (one strip, polyline or polygon).
struct Primitive {
    std::vector<float> vertices;   // x, y, z per vertex
    std::vector<float> normals;    // x, y, z per normal
    std::vector<float> colors;     // r, g, b per colour
    std::vector<float> texCoords;  // u, v per texture coordinate
};

// A tessellated shape set of a part.
struct ShapeSet {
    int type = kTriStripSetType;
    int lod = 0;  // level of detail; the importer reads level 0
    int normalBinding = 0;
    int colorBinding = 0;
    int textureBinding = 0;
    bool hasMaterial = false;
    Material material;
    std::vector<Primitive> primitives;
};

// One primitive of a primitive shape set: its placement points, its size
// parameters and optional colours (r, g, b each).
struct PrimitiveShape {
    std::vector<float> points;  // x, y, z per point
    std::vector<float> parameters;
    std::vector<float> colors;
};

// A primitive shape set (boxes, cylinders, pyramids, spheres, wedges) of a part.
struct PrimitiveShapeSet {
    int type = kBoxSetType;
    int binding1 = 0;
    int binding2 = 0;
    bool hasMaterial = false;
    Material material;
    std::vector<PrimitiveShape> primitives;
};

// One node of the tree. Children and instanced nodes are indices into
// Model::nodes, so a node under several parents is one Node.
struct Node {
    int type = kPartType;     // kAssemblyType, kPartType, kInstanceType or another code
    std::string id;           // the loader's identifier, kept by the exporter; may be empty
    std::string name;         // bytes as stored in the file
    int units = 0;            // the file's units code, 0 when not given
    int users = -1;           // count of users; -1 lets the toolkit count them
    bool hasBBox = false;
    std::array<double, 6> bbox{};  // min x, y, z, max x, y, z
    std::vector<std::array<float, 16>> transforms;  // transform attributes, in file order
    bool hasMaterial = false;
    Material material;
    bool hasTexture = false;
    Texture texture;
    std::vector<Property> properties;

    std::vector<std::size_t> children;  // assemblies: child nodes in order
    std::size_t original = kNoNode;     // instances: the instanced node

    // Parts.
    std::vector<ShapeSet> shapes;
    std::vector<PrimitiveShapeSet> primitiveShapes;
    // Exact-only geometry: which of the three exact-geometry tests finds it
    // (1, 2 or 3; 0 for none) and the tessellation the exporter writes for it.
    int exactTest = 0;
    std::vector<ShapeSet> exactShapes;
};

// A whole loaded file.
struct Model {
    std::vector<Node> nodes;
    std::size_t root = 0;
    // What the loader read but could not carry into the model (skipped data), one line
    // each, each once, for the load's log: kept only by a load that no warning sink takes
    // them from (see WarningSink.h; a load inside an import keeps none).
    std::vector<std::string> warnings;
};

// Checks what the toolkit relies on: the root and every child and instanced
// index exist, the graph has no cycle and is at most kMaxModelDepth deep, every
// coordinate array holds whole tuples, pixel data matches the image size,
// texture matrices are complete, and every transform (and the product of a
// node's transforms), bounding box and coordinate is a finite number. Throws
// ModelError naming the first fault.
void validateModel(const Model& model);

// A tree as the walks over a loaded model follow it, by node index: the edges of
// node i are targets[offsets[i]] up to targets[offsets[i + 1]] (an assembly's
// children in order, repeats kept; an instance's instanced node), and placed[i]
// says whether node i is an assembly, part or instance.
struct PlacementGraph {
    std::vector<std::size_t> offsets{0};
    std::vector<std::size_t> targets;
    std::vector<bool> placed;
};

// How many nodes the tree from root places: the uses of assemblies, parts and
// instances along every path from the root. An edge back onto the path (a cycle,
// which the walks pass over) is not followed. Each node and edge is handled once;
// the count is a double, exact below 2^53.
double countPlacedNodes(const PlacementGraph& graph, std::size_t root);

// The nodes a model's tree places (its indices need not have been validated:
// an index outside the model is no edge).
double countPlacedNodes(const Model& model);

// Most bytes of text the nodes of one file may carry into an import: so many per
// byte of the file, so many per placed node, and a constant. Each placed node
// already costs the import some kilobytes, bounded by the placed nodes an import
// takes, and the text of an ordinary name and a few properties is within that
// (the real samples carry 90 to 600 bytes per placed node). Each placed node
// takes its name and its properties' keys and text values into the package again
// (its segment, content object and navigation node), so a short file that places
// a long text many times, or gives it to many nodes, costs the import out of all
// proportion to its bytes (a 1 KB file could have it write 200 MB of XML). The
// real samples carry 0.06 to 0.32 bytes per byte of the file (CoffeeMaker.jt, the
// largest, 0.15: 87 KB of text), all of them inside the constant; a name becomes
// about two bytes of XML per byte in the package (content and navigation), a
// property one.
constexpr double kTextBytesPerFileByte = 16;
constexpr double kTextBytesPerPlacedNode = 256;
constexpr double kTextBytesAnyFile = 1 << 20;

// Bytes of text one node carries into an import each time it is placed.
struct CarriedText {
    double name = 0;        // its name
    double properties = 0;  // its properties' keys and text values
};

// What the tree from root places, and the text its placements carry: every
// placed node's name and properties once for each time it is placed, and the
// root's name once more for every other node placed (a node used in several
// places is written once, under the root's name, for its uses to refer to).
struct Placements {
    double nodes = 0;                 // as countPlacedNodes
    double text = 0;                  // bytes of text
    std::size_t heaviest = kNoNode;   // the node whose placements carry the most text
    double heaviestUses = 0;          // how often it is placed
    double heaviestText = 0;          // the text its placements carry
};

// Counts as countPlacedNodes does, asking textOf(node) once for each node placed
// (in an order where a node comes after every node placing it). Once the text
// passes textLimit the count of text stops: the rest is not asked for, and `text`
// and `heaviest` say as much as was counted.
Placements countPlacements(const PlacementGraph& graph, std::size_t root,
                           const std::function<CarriedText(std::size_t node)>& textOf, double textLimit);

// The same for a model, whose nodes' names and properties are their text, with
// the text limit of a file of fileBytes bytes.
Placements countPlacements(const Model& model, std::size_t fileBytes);

// Most bytes of text a file of fileBytes bytes that places placedNodes nodes may
// carry into an import.
double textLimit(std::size_t fileBytes, double placedNodes);

// Why placements carry too much text for a file of fileBytes bytes ("placed N
// times, it carries ..."; the caller puts the heaviest node's name before it), or
// empty when they do not.
std::string placedTextFault(const Placements& placements, std::size_t fileBytes);

// What validateModel would find wrong with one shape set (a coordinate array of
// partial tuples, a value that is not a finite number, its material's too), or
// empty when nothing is:
// loaders that can leave one shape out check each shape with it.
std::string shapeSetFault(const ShapeSet& set);

// What keeps a material (when there is one) or a texture's matrix from being
// used: a value that is not a finite number. Empty when nothing does.
std::string materialFault(bool hasMaterial, const Material& material);
std::string textureMatrixFault(const Texture& texture);

// a x b as a transform attribute composes them, in single precision.
std::array<float, 16> multiplyTransforms(const std::array<float, 16>& a, const std::array<float, 16>& b);

// What keeps a node's transforms (in file order) from placing it: a value that is
// not a finite number in one of them, or in their product as the toolkit composes
// them (the last applied first, in single precision), which finite values that
// are large enough overflow. Empty when nothing does.
std::string transformFault(const std::vector<std::array<float, 16>>& transforms);

// Replaces the two or more transforms of each node by their product as the importer
// composes them (the identity times the last, ..., times the first), so that placing
// a node costs one matrix however many transforms the file gives it; each product is
// charged on the current work meter. Transforms that are not finite, or whose product
// is not, stay as given for validateModel to find.
void composeTransforms(Model& model);

}  // namespace jtk
