#pragma once
// Our own layer in place of the JT toolkit: the classes and operations the
// importer calls, over the in-memory Model that a ModelLoader builds from a file.
//
// Ownership, as the importer expects it:
// - Objects are reference counted: ref() takes a reference, unref() drops one and
//   deletes the object when none is left.
// - Importers, exporters, transforms and image descriptions made by
//   JtkEntityFactory belong to the caller's references.
// - Everything reached from a loaded tree (nodes, points, materials, properties,
//   attributes, shape sets, texture images) belongs to the loaded document;
//   ref()/unref() on any of them counts on the document, which lives while the
//   importer that loaded it or any reference on its objects lives.
// - Arrays handed out (matrix values, colours, geometry) are allocated with
//   new[] and freed by the caller with delete[].
// - JtkEntityFactory::fini frees whatever is still alive (see JtkStandin).
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace jtk {
class Document;
struct Node;
struct Material;
struct Property;
struct Texture;
struct ShapeSet;
struct PrimitiveShapeSet;
}  // namespace jtk

class JtkHierarchy;
class JtkPart;

// Answers of the load and export callbacks.
constexpr int kJtkCallbackStop = 0;
constexpr int kJtkCallbackGoOn = 2;

// Told the load's progress (phase, then a value rising to 100); answers
// kJtkCallbackGoOn, or kJtkCallbackStop to abandon the load.
typedef int (*JtkLoadCallback)(int phase, int progress);
// Told after each part the exporter wrote; answers as the load callback.
typedef int (*JtkPartExportCallback)(JtkHierarchy* part);

// Base of every toolkit object.
class JtkRefCounted {
public:
    JtkRefCounted() = default;
    JtkRefCounted(const JtkRefCounted&) = delete;
    JtkRefCounted& operator=(const JtkRefCounted&) = delete;
    virtual ~JtkRefCounted();

    virtual void ref();
    virtual void unref();

private:
    int _references = 0;
};

// An object of the toolkit's type system.
class JtkEntity : public JtkRefCounted {
public:
    // Subtype 2 is the reference-counted kind, which every object of this layer is.
    int isOfSubType(int subType) const { return subType == 2 ? 1 : 0; }
};

// Text as the toolkit keeps it: bytes, no encoding of its own.
class JtkString {
public:
    JtkString() = default;
    // Implicit, so 8-bit text passes wherever a JtkString is asked for.
    JtkString(const char* text) : _bytes(text != nullptr ? text : "") {}  // NOLINT(runtime/explicit)
    JtkString(const JtkString&) = default;
    JtkString& operator=(const JtkString&) = default;
    ~JtkString() = default;

    // Writes the bytes unchanged.
    friend std::ostream& operator<<(std::ostream& out, const JtkString& text) {
        return out.write(text._bytes.data(), static_cast<std::streamsize>(text._bytes.size()));
    }

private:
    friend class JtkHierarchy;
    friend class JtkTextureImage;
    friend class JtkProperty;
    explicit JtkString(std::string bytes, int) : _bytes(std::move(bytes)) {}
    std::string _bytes;
};

// An object that lives inside a loaded document and counts on it.
class JtkDocumentEntity : public JtkEntity {
public:
    void ref() override;
    void unref() override;

protected:
    explicit JtkDocumentEntity(jtk::Document* document) : _document(document) {}
    jtk::Document* _document;
};

// A corner point of a bounding box.
class JtkPoint : public JtkDocumentEntity {
public:
    JtkPoint(jtk::Document* document, double x, double y, double z)
        : JtkDocumentEntity(document), _x(x), _y(y), _z(z) {}
    double x() const { return _x; }
    double y() const { return _y; }
    double z() const { return _z; }

private:
    double _x, _y, _z;
};

// A 4x4 matrix of 16 floats, row after row, meant for row vectors: a point p
// is placed at p x M, so the translation sits in elements 12, 13 and 14.
class JtkTransform : public JtkEntity {
public:
    JtkTransform();  // the identity
    explicit JtkTransform(const float (&elements)[16]);

    // Hands out the 16 values (new[]); answers 1.
    int getTElements(float*& elements) const;
    // this = this x other: the result places a point by this first, then by other.
    JtkTransform& operator*=(const JtkTransform& other);

private:
    float _m[16];
};

// A transform attribute of a node (type 30), owned by its document.
class JtkTransformAttribute : public JtkTransform {
public:
    JtkTransformAttribute(jtk::Document* document, const float (&elements)[16])
        : JtkTransform(elements), _document(document) {}
    void ref() override;
    void unref() override;

private:
    jtk::Document* _document;
};

// A material: up to three colours.
class JtkMaterial : public JtkDocumentEntity {
public:
    JtkMaterial(jtk::Document* document, const jtk::Material* material)
        : JtkDocumentEntity(document), _material(material) {}
    // Each answers 1 with a new[] array (4 floats: red, green, blue, alpha), or 0.
    int getDiffuseColor(float*& color) const;
    // 3 floats each.
    int getSpecularColor(float*& color) const;
    int getEmissionColor(float*& color) const;

private:
    const jtk::Material* _material;
};

// A named value of a node.
class JtkProperty : public JtkDocumentEntity {
public:
    JtkProperty(jtk::Document* document, const jtk::Property* property)
        : JtkDocumentEntity(document), _property(property) {}
    // 0 text, 1 integer, 2 float, 3 date, other codes for kinds of no use here.
    int valueKind() const;
    // Each answers 1 with the key and the value when the kind matches, else 0.
    int get(JtkString& key, JtkString& value) const;
    int get(JtkString& key, int& value) const;
    int get(JtkString& key, float& value) const;
    // Year, month, day, hour, minute, second.
    int get(JtkString& key, short (&date)[6]) const;

private:
    const jtk::Property* _property;
};

// What a texture image gives: level-0 pixels with their size and format.
class JtkTexImageDescription : public JtkEntity {
public:
    // Level 0 only: the pixels (owned by the description) or null.
    const unsigned char* getImage(int level) const;
    int getWidth() const { return _width; }
    int getHeight() const { return _height; }
    // 1 RGB, 2 RGBA, anything else a format the importer does not encode.
    int getPixelFormat() const { return _format; }

private:
    friend class JtkTextureImage;
    bool _hasPixels = false;
    std::vector<unsigned char> _pixels;
    int _width = 0;
    int _height = 0;
    int _format = 0;
};

// The texture image of a part.
class JtkTextureImage : public JtkDocumentEntity {
public:
    // `owner`: the index of the node the image belongs to, named in warnings.
    JtkTextureImage(jtk::Document* document, const jtk::Texture* texture, std::size_t owner);
    // Fills the description with the embedded pixels or, when there are none,
    // with the image file named by the file name (binary PPM, or PAM with an
    // RGB, RGB_ALPHA or GRAYSCALE tuple type). Without pixels the description
    // answers null. A file that is not a regular file or is larger than any image
    // is not read: the import log gets a warning naming it and the part, and the
    // answer is 2. A file the program's image file memory recalls as known
    // (ImageFileCheck.h) is not read either: the answer is 3. Answers 1 otherwise.
    int fillDescription(JtkTexImageDescription* description) const;
    int getFileName(JtkString& name) const;
    int setFileName(const JtkString& name);
    // The 16 values of the texture matrix (new[]); the identity when the model
    // gives none. Answers 1.
    int getTextureMatrix(float*& matrix) const;

private:
    const jtk::Texture* _texture;
    std::string _fileName;
    std::size_t _owner;
};

// A tessellated shape set: strips (21), polylines (23) or polygons (24).
class JtkShape : public JtkDocumentEntity {
public:
    JtkShape(jtk::Document* document, const jtk::ShapeSet* set, JtkMaterial* material)
        : JtkDocumentEntity(document), _set(set), _material(material) {}
    int typeID() const;
    int getNormalBinding() const;
    int getColorBinding() const;
    int getTextureBinding() const;
    // Answers 1 with the set's material, or 0.
    int getMaterial(JtkMaterial*& material) const;
    // Count of primitives.
    int numOfSets() const;
    // Primitive i: vertices (x, y, z each), normals (x, y, z), colours (r, g, b),
    // texture coordinates (u, v), each a new[] array with the count of its
    // tuples, or null with 0. Answers 1, or 0 for an index out of range (all null).
    int getInternal(int index, float*& vertices, int& vertexCount, float*& normals,
                    int& normalCount, float*& colors, int& colorCount, float*& texCoords,
                    int& texCoordCount) const;

private:
    friend class JtkPart;
    const jtk::ShapeSet* _set;
    JtkMaterial* _material;
};

// A primitive shape set: boxes 56, cylinders 58, pyramids 59, spheres 60, wedges 61.
class JtkPrimShape : public JtkDocumentEntity {
public:
    JtkPrimShape(jtk::Document* document, const jtk::PrimitiveShapeSet* set,
                 JtkMaterial* material)
        : JtkDocumentEntity(document), _set(set), _material(material) {}
    int typeID() const;
    int getBinding1() const;
    int getBinding2() const;
    int getMaterial(JtkMaterial*& material) const;
    int numOfSets() const;
    // Primitive i: its points (x, y, z each, count of points), its parameters
    // (count of values) and colours (r, g, b, count of colours), new[] or null with 0.
    int getInternal(int index, float*& points, int& pointCount, float*& parameters,
                    int& parameterCount, float*& colors, int& colorCount) const;

private:
    const jtk::PrimitiveShapeSet* _set;
    JtkMaterial* _material;
};

// Exact (boundary) geometry of a part; the importer only asks whether there is some.
class JtkExactGeometry : public JtkDocumentEntity {
public:
    explicit JtkExactGeometry(jtk::Document* document) : JtkDocumentEntity(document) {}
};

// A node of the tree. typeID tells the kind: 35 JtkAssembly, 36 JtkPart,
// 37 JtkInstance; other codes are nodes of no kind the importer handles.
class JtkHierarchy : public JtkDocumentEntity {
public:
    JtkHierarchy(jtk::Document* document, std::size_t index);
    ~JtkHierarchy() override;

    int typeID() const;
    int getName(JtkString& name) const;
    int setName(const JtkString& name);
    // How many users share the node besides its first parent; above 0 means shared.
    int numUsers() const;
    // The file's units code (0 when the model gives none).
    int getUnits() const;
    // Answers 1 with the two corners when the node has a bounding box, else 0 (both null).
    int getBBox(JtkPoint*& minCorner, JtkPoint*& maxCorner) const;
    int getMaterial(JtkMaterial*& material) const;
    int getTexImage(JtkTextureImage*& image) const;
    int numProperties() const;
    // Answers 1 with property i and its key, or 0.
    int getProperty(int index, JtkString& key, JtkProperty*& property) const;
    // Count of attributes of a type; only transforms (30) exist here.
    int numAttribs(int type) const;
    // Answers 1 with attribute i of the type, in the model's order, or 0.
    int getAttrib(int index, JtkTransform*& attribute, int type) const;

protected:
    const jtk::Node& node() const;
    std::size_t _index;

private:
    friend class jtk::Document;
    friend class JtkCADExporter;
    std::unique_ptr<JtkPoint> _minCorner, _maxCorner;
    std::unique_ptr<JtkMaterial> _material;
    std::unique_ptr<JtkTextureImage> _texture;
    std::vector<std::unique_ptr<JtkProperty>> _properties;
    std::vector<std::unique_ptr<JtkTransformAttribute>> _transforms;
    int _users = 0;
};

class JtkAssembly : public JtkHierarchy {
public:
    using JtkHierarchy::JtkHierarchy;
    int numChildren() const;
    // Answers 1 with child i, or 0 (null).
    int getChild(int index, JtkHierarchy*& child) const;
};

class JtkInstance : public JtkHierarchy {
public:
    using JtkHierarchy::JtkHierarchy;
    // Answers 1 with the instanced node.
    int getOriginal(JtkHierarchy*& original) const;
};

class JtkPart : public JtkHierarchy {
public:
    JtkPart(jtk::Document* document, std::size_t index);
    ~JtkPart() override;
    // Tessellated shape sets of one level of detail.
    int numPolyShapes(int lod) const;
    int getPolyShape(JtkShape*& shape, int lod, int index) const;
    int numPrimShapes() const;
    int getPrimShape(JtkPrimShape*& shape, int index) const;
    // The three exact-geometry tests: the first and third answer 1 with an
    // object when they find exact geometry, the second a count above 0.
    int getExactBody(JtkEntity*& body) const;
    int numExactFaces() const;
    int getExactWireframe(JtkEntity*& wireframe) const;

private:
    friend class jtk::Document;
    std::vector<std::unique_ptr<JtkMaterial>> _shapeMaterials;
    std::vector<std::unique_ptr<JtkShape>> _shapes;
    std::vector<std::unique_ptr<JtkPrimShape>> _primShapes;
    std::unique_ptr<JtkExactGeometry> _exact;
};

// Loads a file into a tree of nodes.
class JtkCADImporter : public JtkEntity {
public:
    JtkCADImporter();
    ~JtkCADImporter() override;
    // Load options 0..3; recorded only (JtkStandin::lastLoadOptions).
    int setLoadOption(int slot, int value);
    int setLoadCallback(JtkLoadCallback callback);
    // Most nodes a loaded tree may place: the uses of assemblies, parts and instances
    // along every path from the root. A model that places more is refused as soon as
    // its tree is known, before it is built. 0 (the default) sets no limit.
    int setPlacedNodeLimit(double nodes);
    // The root node, or null when the file cannot be read, is malformed, is of
    // no known format, places more nodes than the limit, or the callback stopped
    // the load. The importer keeps a reference on the loaded document until it is
    // released. The load's messages, its import log and the exported copy name the file
    // by name (null: by path), so that a file handed over as /proc/self/fd/N, read through
    // the descriptor its caller checked, keeps the name its user gave.
    JtkHierarchy* load(const char* path, const char* name = nullptr);
    // The nodes the last load's tree places, also when the limit refused it; 0
    // when no tree was read.
    double placedNodes() const { return _placedNodes; }

private:
    std::vector<int> _options;
    JtkLoadCallback _callback = nullptr;
    double _placedNodeLimit = 0.0;
    double _placedNodes = 0.0;
    std::vector<jtk::Document*> _documents;
};

// Writes a tessellated copy of a loaded tree: exact-only parts become shape sets.
class JtkCADExporter : public JtkEntity {
public:
    JtkCADExporter();
    int setOutputDirectory(const char* folder);
    // Export options 0..11; recorded only (JtkStandin::lastExportOptions).
    int setExportOption(int slot, int value);
    int setPartExportPostCallback(JtkPartExportCallback callback);
    // Writes the tree below root (in the text model format) into the output
    // folder under the file name the document was loaded from, calling the part
    // callback once per distinct part; a stop answer abandons the export. Answers
    // 1 when the copy was written, else 0 (and writes nothing).
    int exportFile(JtkHierarchy* root);

private:
    std::string _folder;
    std::vector<int> _options;
    JtkPartExportCallback _callback = nullptr;
};

// Entry points of the toolkit: start and stop it, make its free-standing objects.
class JtkEntityFactory {
public:
    // Starts the toolkit; in a build for tests it reads the fault switches of JTK_STANDIN_FAULTS.
    static int init(int parasolidOption, int environmentOption, const char* path);
    // Stops it, freeing every object still alive.
    static int fini();
    static JtkCADImporter* createCADImporter();
    // Null with the no-exporter fault.
    static JtkCADExporter* createCADExporter();
    static JtkTransform* createTransform();
    static JtkTexImageDescription* createTexImageDescription();
};

// Controls and observations of this layer for tests and diagnostics.
class JtkStandin {
public:
    enum Fault : unsigned {
        kNoExporter = 1,      // createCADExporter answers null
        kExportFails = 2,     // exportFile writes nothing and answers 0
        kCopyUnloadable = 4,  // exportFile writes a copy that does not load
        kReloadFails = 8,     // a second load of a path since init answers null
        kLoadFails = 16,      // every load answers null
    };
    // Parses "no-exporter,export-fails,copy-unloadable,reload-fails,load-fails"
    // (any of them, comma separated); throws std::invalid_argument on an unknown name.
    static unsigned parseFaults(const std::string& names);
    static void setFaults(unsigned faults);
    static unsigned faults();
    // Importers, exporters, transforms, descriptions and documents alive now.
    static int liveObjects();
    // How many objects the last fini had to free because nobody released them.
    static int freedByLastFini();
    static int initCalls();
    static int finiCalls();
    // Why the last load failed ("path: line N: ..."), empty after a good load.
    static const std::string& lastLoadError();
    static const std::vector<int>& lastLoadOptions();
    static const std::vector<int>& lastExportOptions();
    // Hands a warning of the translation (a texture file refused) to the message sink,
    // charging the running task's work meter for it.
    static void addWarning(const std::string& text);
    // What a message to the sink says.
    enum class Message {
        Warning,            // something was left out, the load or translation went on
        SubtreeWarning,     // a node was left out with everything it places
        Failure,            // why a load failed
        LoadBegins,         // a load of the file named begins
        RepeatLoadBegins,   // a load of a file loaded before since init begins: what it warns
                            // of repeats the earlier load's warnings, but for what changed
        LoadEnds,           // the load that began last ended, however
    };
    // Where the messages go: a load's warnings, "path: ...", each as it is made (the layer
    // keeps none, nor looks for repeats: a load warns of a repeat once, and repeats over
    // loads are the sink's to find), the reason it failed, and marks of its start and end.
    // Without a sink (null) a load's warnings, each once, and its failure are written to
    // standard error as "jtk: path: ...".
    using MessageSink = void (*)(Message message, const std::string& text);
    static void setMessageSink(MessageSink sink);
};
