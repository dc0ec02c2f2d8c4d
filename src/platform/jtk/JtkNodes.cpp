// The toolkit objects that show a loaded document: nodes and what hangs on them.
#include <algorithm>
#include <cstring>
#include <sstream>
#include <utility>

#include "platform/jtk/Document.h"
#include "platform/jtk/ImageFileCheck.h"
#include "platform/jtk/JtkToolkit.h"
#include "platform/jtk/NodeText.h"

namespace {

// A new[] copy of a float array, or null for an empty one.
float* copyFloats(const std::vector<float>& values) {
    // Returns a new[] array the caller must free with delete[]; an empty vector gives null rather
    // than a zero-length allocation, so callers see null together with a count of zero.
    if (values.empty()) return nullptr;
    float* copy = new float[values.size()];
    std::copy(values.begin(), values.end(), copy);
    return copy;
}

// The fixed-size form always allocates N floats; the caller owns the array and frees it with
// delete[].
template <std::size_t N>
float* copyFloats(const std::array<float, N>& values) {
    float* copy = new float[N];
    std::copy(values.begin(), values.end(), copy);
    return copy;
}

// Takes the int indexes the toolkit methods receive; negative values are refused before the cast
// to size_t.
bool inRange(int index, std::size_t size) {
    return index >= 0 && static_cast<std::size_t>(index) < size;
}

}  // namespace

// Materials.

int JtkMaterial::getDiffuseColor(float*& color) const {
    // Each colour getter hands the caller a fresh array, to free with delete[], only when the
    // material has that colour; the answer 1 or 0 says whether one was given, and without one
    // color is null.
    color = _material->hasDiffuse ? copyFloats(_material->diffuse) : nullptr;
    return _material->hasDiffuse ? 1 : 0;
}

int JtkMaterial::getSpecularColor(float*& color) const {
    color = _material->hasSpecular ? copyFloats(_material->specular) : nullptr;
    return _material->hasSpecular ? 1 : 0;
}

int JtkMaterial::getEmissionColor(float*& color) const {
    color = _material->hasEmission ? copyFloats(_material->emission) : nullptr;
    return _material->hasEmission ? 1 : 0;
}

// Properties.

int JtkProperty::valueKind() const { return _property->kind; }

// Each get overload answers 0 and leaves key and value untouched unless the stored kind matches
// its value type, so a caller can check valueKind first or try overloads in turn.
int JtkProperty::get(JtkString& key, JtkString& value) const {
    if (_property->kind != jtk::kTextProperty) return 0;
    key = JtkString(_property->key, 0);
    value = JtkString(_property->text, 0);
    return 1;
}

int JtkProperty::get(JtkString& key, int& value) const {
    if (_property->kind != jtk::kIntegerProperty) return 0;
    key = JtkString(_property->key, 0);
    value = _property->integer;
    return 1;
}

int JtkProperty::get(JtkString& key, float& value) const {
    if (_property->kind != jtk::kFloatProperty) return 0;
    key = JtkString(_property->key, 0);
    value = _property->real;
    return 1;
}

// Copies all six date fields, in order, into the caller's array.
int JtkProperty::get(JtkString& key, short (&date)[6]) const {
    if (_property->kind != jtk::kDateProperty) return 0;
    key = JtkString(_property->key, 0);
    for (int i = 0; i < 6; ++i) date[i] = _property->date[static_cast<std::size_t>(i)];
    return 1;
}

// Texture images.

JtkTextureImage::JtkTextureImage(jtk::Document* document, const jtk::Texture* texture, std::size_t owner)
    : JtkDocumentEntity(document), _texture(texture), _fileName(texture->fileName), _owner(owner) {}

// Answers 1 when the description got the texture's own pixels or pixels read from its file, and
// also when there is no file name or the read failed in a way not listed here; 3 when the file
// memory already knows the file; 2 when the read was refused, after a warning naming the file and
// the owning part.
int JtkTextureImage::fillDescription(JtkTexImageDescription* description) const {
    if (description == nullptr) return 0;
    // Every output is cleared first, so a description reused from an earlier call never keeps an
    // old image when this call yields none.
    description->_hasPixels = false;
    description->_pixels.clear();
    description->_width = description->_height = description->_format = 0;
    // Holds pixels read from the file; it lives until the method returns so that source may point
    // at it.
    jtk::Texture loaded;
    const jtk::Texture* source = nullptr;
    int answer = 1;
    if (_texture->hasPixels) {
        source = _texture;
    } else if (!_fileName.empty()) {
        std::string reason;
        const jtk::ImageFileResult result = jtk::readImageFile(_fileName, loaded, reason);
        if (result == jtk::ImageFileResult::Read) {
            source = &loaded;
        } else if (result == jtk::ImageFileResult::Known) {
            answer = 3;
        } else if (result == jtk::ImageFileResult::Refused) {
            answer = 2;
            // _owner is the index of the node this texture hangs on, given by JtkHierarchy's
            // constructor, and names the part in the warning.
            const jtk::Node& part = _document->model().nodes[_owner];
            const std::string warning = "texture file '" + jtk::imageFileNameText(_fileName) + "' of part " +
                                        jtk::nodeText(part.id, part.name) + " was not read: " + reason;
            JtkStandin::addWarning(warning);
        }
    }
    if (source != nullptr) {
        description->_hasPixels = true;
        // Pixels read from a file move: a large image is never held twice.
        if (source == &loaded) {
            description->_pixels = std::move(loaded.pixels);
        } else {
            // Embedded pixels are copied, because the texture in the model keeps its own.
            description->_pixels = source->pixels;
        }
        description->_width = source->width;
        description->_height = source->height;
        description->_format = source->pixelFormat;
    }
    return answer;
}

int JtkTextureImage::getFileName(JtkString& name) const {
    name = JtkString(_fileName, 0);
    return 1;
}

int JtkTextureImage::setFileName(const JtkString& name) {
    _fileName = name._bytes;
    return 1;
}

// The caller owns the returned 16-float array. Without a stored matrix the answer is the identity:
// i % 5 == 0 holds for 0, 5, 10 and 15, the diagonal of a 4x4 matrix.
int JtkTextureImage::getTextureMatrix(float*& matrix) const {
    if (_texture->hasMatrix) {
        matrix = copyFloats(_texture->matrix);
    } else {
        matrix = new float[16];
        for (int i = 0; i < 16; ++i) matrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    }
    return 1;
}

// Shape sets.

int JtkShape::typeID() const { return _set->type; }
int JtkShape::getNormalBinding() const { return _set->normalBinding; }
int JtkShape::getColorBinding() const { return _set->colorBinding; }
int JtkShape::getTextureBinding() const { return _set->textureBinding; }

// Answers 0 with a null material when the set has none; the pointer belongs to the part that made
// the shape, as JtkPart's constructor shows, and must not be freed.
int JtkShape::getMaterial(JtkMaterial*& material) const {
    material = _material;
    return material != nullptr ? 1 : 0;
}

int JtkShape::numOfSets() const { return static_cast<int>(_set->primitives.size()); }

int JtkShape::getInternal(int index, float*& vertices, int& vertexCount, float*& normals,
                          int& normalCount, float*& colors, int& colorCount, float*& texCoords,
                          int& texCoordCount) const {
    // All outputs are cleared first, so an out-of-range index leaves null arrays and zero counts.
    // Counts are floats per item, three per vertex, normal and colour and two per texture
    // coordinate: seven vertex floats give 2 vertices, the extra float copied but not counted.
    vertices = normals = colors = texCoords = nullptr;
    vertexCount = normalCount = colorCount = texCoordCount = 0;
    if (!inRange(index, _set->primitives.size())) return 0;
    const jtk::Primitive& primitive = _set->primitives[static_cast<std::size_t>(index)];
    vertices = copyFloats(primitive.vertices);
    vertexCount = static_cast<int>(primitive.vertices.size() / 3);
    normals = copyFloats(primitive.normals);
    normalCount = static_cast<int>(primitive.normals.size() / 3);
    colors = copyFloats(primitive.colors);
    colorCount = static_cast<int>(primitive.colors.size() / 3);
    texCoords = copyFloats(primitive.texCoords);
    texCoordCount = static_cast<int>(primitive.texCoords.size() / 2);
    return 1;
}

int JtkPrimShape::typeID() const { return _set->type; }
int JtkPrimShape::getBinding1() const { return _set->binding1; }
int JtkPrimShape::getBinding2() const { return _set->binding2; }

int JtkPrimShape::getMaterial(JtkMaterial*& material) const {
    material = _material;
    return material != nullptr ? 1 : 0;
}

int JtkPrimShape::numOfSets() const { return static_cast<int>(_set->primitives.size()); }

int JtkPrimShape::getInternal(int index, float*& points, int& pointCount, float*& parameters,
                              int& parameterCount, float*& colors, int& colorCount) const {
    points = parameters = colors = nullptr;
    pointCount = parameterCount = colorCount = 0;
    if (!inRange(index, _set->primitives.size())) return 0;
    const jtk::PrimitiveShape& primitive = _set->primitives[static_cast<std::size_t>(index)];
    points = copyFloats(primitive.points);
    pointCount = static_cast<int>(primitive.points.size() / 3);
    parameters = copyFloats(primitive.parameters);
    // Parameters count one per float, not grouped like points and colours.
    parameterCount = static_cast<int>(primitive.parameters.size());
    colors = copyFloats(primitive.colors);
    colorCount = static_cast<int>(primitive.colors.size() / 3);
    return 1;
}

// Nodes.

JtkHierarchy::JtkHierarchy(jtk::Document* document, std::size_t index)
    : JtkDocumentEntity(document), _index(index) {
    // Every wrapper is built once here from the model node, so the getters hand out pointers the
    // hierarchy owns and the caller must not free.
    const jtk::Node& n = node();
    if (n.hasBBox) {
        // bbox holds the minimum corner in elements 0 to 2 and the maximum in 3 to 5; both corners
        // are made together or not at all.
        _minCorner = std::make_unique<JtkPoint>(document, n.bbox[0], n.bbox[1], n.bbox[2]);
        _maxCorner = std::make_unique<JtkPoint>(document, n.bbox[3], n.bbox[4], n.bbox[5]);
    }
    if (n.hasMaterial) _material = std::make_unique<JtkMaterial>(document, &n.material);
    // The texture keeps this node's index so that its warnings can name the part.
    if (n.hasTexture) _texture = std::make_unique<JtkTextureImage>(document, &n.texture, index);
    for (const jtk::Property& property : n.properties) {
        _properties.push_back(std::make_unique<JtkProperty>(document, &property));
    }
    // Each stored matrix is copied into a plain 16-float array, the form JtkTransformAttribute
    // takes.
    for (const auto& matrix : n.transforms) {
        float elements[16];
        std::copy(matrix.begin(), matrix.end(), elements);
        _transforms.push_back(std::make_unique<JtkTransformAttribute>(document, elements));
    }
}

JtkHierarchy::~JtkHierarchy() = default;

const jtk::Node& JtkHierarchy::node() const { return _document->model().nodes[_index]; }

int JtkHierarchy::typeID() const { return node().type; }

int JtkHierarchy::getName(JtkString& name) const {
    name = JtkString(node().name, 0);
    return 1;
}

// Writes into the model's node, so getName here and any other wrapper of this node see the new
// name.
int JtkHierarchy::setName(const JtkString& name) {
    _document->model().nodes[_index].name = name._bytes;
    return 1;
}

int JtkHierarchy::numUsers() const { return _users; }

int JtkHierarchy::getUnits() const { return node().units; }

// Both corners are made together, so testing the minimum is enough for the answer.
int JtkHierarchy::getBBox(JtkPoint*& minCorner, JtkPoint*& maxCorner) const {
    minCorner = _minCorner.get();
    maxCorner = _maxCorner.get();
    return minCorner != nullptr ? 1 : 0;
}

int JtkHierarchy::getMaterial(JtkMaterial*& material) const {
    material = _material.get();
    return material != nullptr ? 1 : 0;
}

int JtkHierarchy::getTexImage(JtkTextureImage*& image) const {
    image = _texture.get();
    return image != nullptr ? 1 : 0;
}

int JtkHierarchy::numProperties() const { return static_cast<int>(_properties.size()); }

// The key comes from the model's property at the same index, which matches because the constructor
// built _properties in the node's order.
int JtkHierarchy::getProperty(int index, JtkString& key, JtkProperty*& property) const {
    property = nullptr;
    if (!inRange(index, _properties.size())) return 0;
    property = _properties[static_cast<std::size_t>(index)].get();
    key = JtkString(node().properties[static_cast<std::size_t>(index)].key, 0);
    return 1;
}

// Only attribute type 30 is kept; any other type counts none, and getAttrib refuses it.
int JtkHierarchy::numAttribs(int type) const {
    return type == 30 ? static_cast<int>(_transforms.size()) : 0;
}

int JtkHierarchy::getAttrib(int index, JtkTransform*& attribute, int type) const {
    attribute = nullptr;
    if (type != 30 || !inRange(index, _transforms.size())) return 0;
    attribute = _transforms[static_cast<std::size_t>(index)].get();
    return 1;
}

int JtkAssembly::numChildren() const { return static_cast<int>(node().children.size()); }

// Children are node indexes into the model; the document turns each one into its wrapper.
int JtkAssembly::getChild(int index, JtkHierarchy*& child) const {
    child = nullptr;
    if (!inRange(index, node().children.size())) return 0;
    child = _document->node(node().children[static_cast<std::size_t>(index)]);
    return 1;
}

int JtkInstance::getOriginal(JtkHierarchy*& original) const {
    original = _document->node(node().original);
    return 1;
}

// A shape set's own material gets a wrapper kept in _shapeMaterials, which owns it; the shape
// holds only a raw pointer, null when the set has none.
JtkPart::JtkPart(jtk::Document* document, std::size_t index) : JtkHierarchy(document, index) {
    const jtk::Node& n = node();
    for (const jtk::ShapeSet& set : n.shapes) {
        JtkMaterial* material = nullptr;
        if (set.hasMaterial) {
            _shapeMaterials.push_back(std::make_unique<JtkMaterial>(document, &set.material));
            material = _shapeMaterials.back().get();
        }
        _shapes.push_back(std::make_unique<JtkShape>(document, &set, material));
    }
    for (const jtk::PrimitiveShapeSet& set : n.primitiveShapes) {
        JtkMaterial* material = nullptr;
        if (set.hasMaterial) {
            _shapeMaterials.push_back(std::make_unique<JtkMaterial>(document, &set.material));
            material = _shapeMaterials.back().get();
        }
        _primShapes.push_back(std::make_unique<JtkPrimShape>(document, &set, material));
    }
    // Any nonzero exactTest builds one exact-geometry object; which getter hands it out depends on
    // the value, as the three methods below show.
    if (n.exactTest != 0) _exact = std::make_unique<JtkExactGeometry>(document);
}

JtkPart::~JtkPart() = default;

int JtkPart::numPolyShapes(int lod) const {
    int count = 0;
    for (const auto& shape : _shapes) {
        if (shape->_set->lod == lod) ++count;
    }
    return count;
}

// index counts only shapes of the asked level of detail: with levels [0, 1, 0], lod 0 and index 1
// give the third shape. A negative or too large index never matches and answers 0 with shape null.
int JtkPart::getPolyShape(JtkShape*& shape, int lod, int index) const {
    shape = nullptr;
    int seen = 0;
    for (const auto& candidate : _shapes) {
        if (candidate->_set->lod != lod) continue;
        if (seen++ == index) {
            shape = candidate.get();
            return 1;
        }
    }
    return 0;
}

int JtkPart::numPrimShapes() const { return static_cast<int>(_primShapes.size()); }

int JtkPart::getPrimShape(JtkPrimShape*& shape, int index) const {
    shape = nullptr;
    if (!inRange(index, _primShapes.size())) return 0;
    shape = _primShapes[static_cast<std::size_t>(index)].get();
    return 1;
}

// exactTest 1 gives the object as a body, 3 gives it as a wireframe, and 2 gives a face count of
// one with neither.
int JtkPart::getExactBody(JtkEntity*& body) const {
    body = node().exactTest == 1 ? _exact.get() : nullptr;
    return body != nullptr ? 1 : 0;
}

int JtkPart::numExactFaces() const { return node().exactTest == 2 ? 1 : 0; }

int JtkPart::getExactWireframe(JtkEntity*& wireframe) const {
    wireframe = node().exactTest == 3 ? _exact.get() : nullptr;
    return wireframe != nullptr ? 1 : 0;
}
