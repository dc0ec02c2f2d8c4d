/*
 * Turns JT shape sets and primitive shapes into plain geometry, and copies that geometry into a
 * shell record. GatherShapeSet reads each primitive's arrays from the toolkit and joins them into
 * one shell of points and face lists, or into polylines. It keeps normals, colours and texture
 * coordinates only when their counts match the shell. TessellatePrimitive builds boxes, pyramids
 * and wedges as triangle-strip shells, a cylinder as two rings plus a side shell, and spheres as
 * centre and radius. FillShell copies a ShellGeometry into a TK_Shell.
 */
#include "importer/ShapeGeometry.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "dwf/mirrax/Shell.h"
#include "platform/jtk/JtkToolkit.h"

// i % 5 == 0 holds for 0, 5, 10 and 15, the diagonal of a 4x4 matrix, so the texture starts with
// the identity transform.
TextureState::TextureState() {
    for (int i = 0; i < 16; ++i) matrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// Each face-list entry is a count n followed by n point indices, and the walk skips n + 1 values
// per entry. As strips, [5, 0,1,2,3,4] counts 3 triangles, and a strip of fewer than 3 points
// counts none. As polygons, every entry counts as one face.
int ShellGeometry::faceCount() const {
    int count = 0;
    for (std::size_t at = 0; at < faces.size();) {
        const int n = std::abs(faces[at]);
        count += triangleStrips ? (n >= 3 ? n - 2 : 0) : 1;
        at += static_cast<std::size_t>(n) + 1;
    }
    return count;
}

namespace {

// The arrays the toolkit hands out for one primitive, freed on every way out.
struct PrimitiveArrays {
    std::unique_ptr<float[]> vertices, normals, colors, texCoords;
    int vertexCount = 0, normalCount = 0, colorCount = 0, texCoordCount = 0;

    bool read(const JtkShape& set, int index) {
        float* v = nullptr;
        float* n = nullptr;
        float* c = nullptr;
        float* t = nullptr;
        // The toolkit fills the four arrays and their counts; they are owned here immediately
        // afterwards, so they are released however the caller leaves.
        const int answer = set.getInternal(index, v, vertexCount, n, normalCount, c, colorCount, t,
                                           texCoordCount);
        vertices.reset(v);
        normals.reset(n);
        colors.reset(c);
        texCoords.reset(t);
        // A count without its array (or a negative one) is treated as no data.
        if (!vertices || vertexCount < 0) vertexCount = 0;
        if (!normals || normalCount < 0) normalCount = 0;
        if (!colors || colorCount < 0) colorCount = 0;
        if (!texCoords || texCoordCount < 0) texCoordCount = 0;
        return answer != 0;
    }
};

// Toolkit binding codes 1 and 3 both map to per-vertex, 2 maps to per-face, and any other code, 0
// included, means no binding.
ShellBinding bindingOf(int code) {
    if (code == 1 || code == 3) return ShellBinding::PerVertex;
    if (code == 2) return ShellBinding::PerFace;
    return ShellBinding::None;
}

// Appends tuples * width floats. A zero count appends nothing, and read() zeroes the count
// whenever its array is null.
void append(std::vector<float>& to, const float* from, int tuples, int width) {
    to.insert(to.end(), from, from + static_cast<std::size_t>(tuples) * width);
}

// Keeps an attribute only when the last primitive carried it and it numbers
// exactly what the shell reads for its binding.
bool complete(const std::vector<float>& values, ShellBinding binding, int width,
              const ShellGeometry& shell) {
    // For example, per-vertex normals on a shell of 8 points must number exactly 24 floats; a
    // per-face attribute is checked against faceCount().
    if (binding == ShellBinding::None) return false;
    const std::size_t elements = binding == ShellBinding::PerVertex
                                     ? static_cast<std::size_t>(shell.pointCount())
                                     : static_cast<std::size_t>(shell.faceCount());
    return values.size() == elements * width;
}

}  // namespace

ShapeSetGeometry GatherShapeSet(const JtkShape& set, const TextureState& texture) {
    ShapeSetGeometry out;
    out.type = set.typeID();
    const int normalBinding = set.getNormalBinding();
    const int colorBinding = set.getColorBinding();
    const int textureBinding = set.getTextureBinding();
    const int primitives = set.numOfSets();

    // Each primitive becomes one polyline. When the primitive carries colours, only its first
    // colour triple is used as the line's colour.
    if (out.type == kPolylineSetType) {
        out.polylineSegments = colorBinding != 0;
        for (int i = 0; i < primitives; ++i) {
            PrimitiveArrays a;
            a.read(set, i);
            PolylineGeometry line;
            append(line.points, a.vertices.get(), a.vertexCount, 3);
            if (a.colorCount > 0) {
                line.hasColor = true;
                for (int k = 0; k < 3; ++k) line.color[k] = a.colors[k];
            }
            out.polylines.push_back(std::move(line));
        }
        return out;
    }
    // Any other shape type comes back with hasShell false and no geometry.
    if (out.type != kStripSetType && out.type != kPolygonSetType) return out;

    const bool strips = out.type == kStripSetType;
    ShellGeometry& shell = out.shell;
    shell.triangleStrips = strips;
    std::vector<float> normals, colors, texCoords;
    bool lastHadNormals = false, lastHadColors = false, lastHadTexCoords = false;
    for (int i = 0; i < primitives; ++i) {
        PrimitiveArrays a;
        a.read(set, i);
        // A strip needs three corners and a polygon one; anything less names no
        // face the shell record can hold, so the primitive is left out.
        if (a.vertexCount < (strips ? 3 : 1)) continue;
        // These flags are overwritten by each primitive that is kept, so only the last kept
        // primitive decides whether an attribute can survive.
        lastHadNormals = a.normalCount > 0;
        lastHadColors = a.colorCount > 0;
        lastHadTexCoords = a.texCoordCount > 0;
        // Indices are offset by the points already gathered. For example, a 4-point strip after 5
        // earlier points adds [4, 5,6,7,8].
        const int first = shell.pointCount();
        const int n = a.vertexCount;
        append(shell.points, a.vertices.get(), n, 3);
        if (strips) {
            shell.faces.push_back(n);
            for (int k = 0; k < n; ++k) shell.faces.push_back(first + k);
        } else {
            // A polygon is closed by repeating its first index, so a triangle starting at point 0
            // adds [4, 0,1,2,0].
            shell.faces.push_back(n + 1);
            for (int k = 0; k < n; ++k) shell.faces.push_back(first + k);
            shell.faces.push_back(first);
        }
        // A primitive that lacks the attribute adds nothing here, which leaves the total short so
        // that complete() drops the attribute for the whole shell.
        if (normalBinding != 0) append(normals, a.normals.get(), a.normalCount, 3);
        if (colorBinding != 0) append(colors, a.colors.get(), a.colorCount, 3);
        if (textureBinding != 0 && a.texCoordCount > 0) {
            // The faces name the part's texture once, when the first coordinates arrive.
            if (!out.textured && texture.textureId != 0) out.textured = true;
            append(texCoords, a.texCoords.get(), a.texCoordCount, 2);
        }
    }
    out.hasShell = true;

    const ShellBinding nb = bindingOf(normalBinding);
    if (lastHadNormals && complete(normals, nb, 3, shell)) {
        shell.normalBinding = nb;
        shell.normals = std::move(normals);
    }
    const ShellBinding cb = bindingOf(colorBinding);
    if (lastHadColors && complete(colors, cb, 3, shell)) {
        shell.colorBinding = cb;
        shell.colors = std::move(colors);
        // Shell colours are kept, and the caller is told through clearTransmission.
        out.clearTransmission = true;
    }
    // Texture coordinates count only per vertex. The texture matrix is read column-major, with its
    // translation in entries 12 and 13, and v is negated. With the identity matrix, (0.25, 0.75)
    // becomes (0.25, -0.75).
    if (lastHadTexCoords && textureBinding != 0 && texture.textureId != 0 &&
        complete(texCoords, ShellBinding::PerVertex, 2, shell)) {
        const float* m = texture.matrix;
        shell.parameters.resize(texCoords.size());
        for (std::size_t k = 0; k + 1 < texCoords.size(); k += 2) {
            const float u = texCoords[k], v = texCoords[k + 1];
            shell.parameters[k] = m[0] * u + m[4] * v + m[12];
            shell.parameters[k + 1] = -(m[1] * u + m[5] * v + m[13]);
        }
    }
    return out;
}

namespace {

using Vec = std::array<float, 3>;

Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

float length(const Vec& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

void addPoint(ShellGeometry& shell, float x, float y, float z) {
    shell.points.push_back(x);
    shell.points.push_back(y);
    shell.points.push_back(z);
}

ShellGeometry stripShell(std::initializer_list<int> faces) {
    ShellGeometry shell;
    shell.triangleStrips = true;
    shell.faces.assign(faces);
    return shell;
}

void cylinder(PrimitiveGeometry& out, const float* p, const float* par) {
    const Vec a = {par[0], par[1], par[2]};
    const float bottomRadius = par[3], topRadius = par[4];
    // u = a x k and w = a x u are perpendicular to the axis and to each other. They frame every
    // ring, so both must be non-zero before they are normalised.
    const Vec k = {1.1234567f, -1.2345678f, 1.3456789f};
    Vec u = cross(a, k);
    Vec w = cross(a, u);
    const float lu = length(u), lw = length(w);
    // An axis along k (or no axis at all) gives no frame to draw the rings in.
    if (!(lu > FLT_MIN) || !(lw > FLT_MIN)) return;
    for (int i = 0; i < 3; ++i) {
        u[i] /= lu;
        w[i] /= lw;
    }
    const Vec bottom = {p[0], p[1], p[2]};
    const Vec top = {p[0] + a[0], p[1] + a[1], p[2] + a[2]};
    // Each ring is given by three points on it: one at +u, the opposite point at -u, and one at +w
    // from the centre.
    auto circle = [&](const Vec& c, float r) {
        CircleGeometry g;
        for (int i = 0; i < 3; ++i) {
            g.start[i] = c[i] + r * u[i];
            g.middle[i] = c[i] - r * u[i];
            g.end[i] = c[i] + r * w[i];
        }
        out.circles.push_back(g);
    };
    circle(bottom, bottomRadius);
    circle(top, topRadius);

    // Points 0-99 lie on the bottom ring and points 100-199 on the top ring, 600 floats in all, at
    // 100 equal angle steps.
    ShellGeometry side;
    side.points.resize(600);
    const float step = static_cast<float>(2.0 * M_PI / 100.0);
    float t = 0.0f;
    for (int n = 0; n < 100; ++n) {
        const float c = std::cos(t), s = std::sin(t);
        for (int i = 0; i < 3; ++i) {
            const float around = c * u[i] + s * w[i];
            side.points[3 * n + i] = bottom[i] + bottomRadius * around;
            side.points[3 * (100 + n) + i] = top[i] + topRadius * around;
        }
        t += step;
    }
    for (int n = 1; n <= 100; ++n) {
        // Each side face is a quad joining two neighbours on the bottom ring to the same two on
        // the top ring. At n = 100 the face is [4, 99, 0, 100, 199], which closes the side.
        side.faces.insert(side.faces.end(), {4, n - 1, n % 100, 100 + n % 100, 99 + n});
    }
    out.shells.push_back(std::move(side));
}

}  // namespace

// Cylinders and spheres answer false; every other type answers true.
bool PrimitiveTypeTakesRenderingOptions(int type) {
    return type != kCylinderType && type != kSphereType;
}

PrimitiveGeometry TessellatePrimitive(int type, const float* points, int pointCount,
                                      const float* parameters, int parameterCount) {
    PrimitiveGeometry out;
    // The first point is read as three floats, so at least one point is needed.
    if (points == nullptr || pointCount < 1) return out;
    if (parameters == nullptr || parameterCount < 0) parameterCount = 0;
    const float x = points[0], y = points[1], z = points[2];
    const float* p = parameters;
    switch (type) {
        case kBoxType: {
            if (parameterCount < 9) break;
            // One 10-point strip wraps the four sides, and two 4-point strips cap the ends. Points
            // 0-3 lie at y and points 4-7 at y + p[4], spanning p[0] along x and p[8] along z.
            ShellGeometry box = stripShell({10, 4, 0, 5, 1, 6, 2, 7, 3, 4, 0, 4, 4, 5, 7, 6, 4, 0, 3, 1, 2});
            addPoint(box, x, y, z);
            addPoint(box, x + p[0], y, z);
            addPoint(box, x + p[0], y, z + p[8]);
            addPoint(box, x, y, z + p[8]);
            addPoint(box, x, y + p[4], z);
            addPoint(box, x + p[0], y + p[4], z);
            addPoint(box, x + p[0], y + p[4], z + p[8]);
            addPoint(box, x, y + p[4], z + p[8]);
            out.shells.push_back(std::move(box));
            break;
        }
        case kCylinderType:
            if (parameterCount < 5) break;
            cylinder(out, points, p);
            break;
        case kPyramidType: {
            if (parameterCount < 9) break;
            ShellGeometry pyramid =
                stripShell({3, 0, 4, 1, 3, 0, 1, 2, 3, 0, 2, 3, 3, 0, 3, 4, 4, 1, 4, 2, 3});
            addPoint(pyramid, x, y, z + p[8]);
            addPoint(pyramid, x - p[0] / 2, y + p[4] / 2, z);
            addPoint(pyramid, x + p[0] / 2, y + p[4] / 2, z);
            addPoint(pyramid, x + p[0] / 2, y - p[4] / 2, z);
            addPoint(pyramid, x - p[0] / 2, y - p[4] / 2, z);
            out.shells.push_back(std::move(pyramid));
            break;
        }
        case kSphereType:
            // Each radius needs its centre.
            if (pointCount < parameterCount) break;
            for (int j = 0; j < parameterCount; ++j) {
                SphereGeometry sphere;
                for (int i = 0; i < 3; ++i) sphere.centre[i] = points[3 * j + i];
                sphere.radius = p[j];
                out.spheres.push_back(sphere);
            }
            break;
        case kWedgeType: {
            if (parameterCount < 9) break;
            // These are the box's points, except that 4 and 5 coincide and 6 and 7 coincide, which
            // collapses the top to an edge at x. One 8-point strip and two triangles cover it.
            ShellGeometry wedge = stripShell({8, 4, 7, 0, 3, 1, 2, 4, 7, 3, 0, 1, 4, 3, 2, 3, 7});
            addPoint(wedge, x, y, z);
            addPoint(wedge, x + p[0], y, z);
            addPoint(wedge, x + p[0], y, z + p[8]);
            addPoint(wedge, x, y, z + p[8]);
            addPoint(wedge, x, y + p[4], z);
            addPoint(wedge, x, y + p[4], z);
            addPoint(wedge, x, y + p[4], z + p[8]);
            addPoint(wedge, x, y + p[4], z + p[8]);
            out.shells.push_back(std::move(wedge));
            break;
        }
        default:
            break;
    }
    return out;
}

// The attribute arrays must already hold what their binding reads; GatherShapeSet keeps them only
// after complete() has checked them.
void FillShell(TK_Shell& shell, const ShellGeometry& g) {
    // The setters answer 1 only when memory runs out.
    int failed = shell.set_points(g.pointCount(), g.points.data());
    failed |= shell.set_faces(static_cast<int>(g.faces.size()), g.faces.data());
    if (g.normalBinding == ShellBinding::PerVertex) failed |= shell.set_vertex_normals(g.normals.data());
    if (g.normalBinding == ShellBinding::PerFace) failed |= shell.set_face_normals(g.normals.data());
    if (g.colorBinding == ShellBinding::PerVertex) failed |= shell.set_vertex_face_colors(g.colors.data());
    if (g.colorBinding == ShellBinding::PerFace) failed |= shell.set_face_colors(g.colors.data());
    if (!g.parameters.empty()) failed |= shell.set_vertex_parameters(g.parameters.data(), 2);
    shell.SetOptimize(false, 0.0, 0.0, 0.0);
    // The failure is thrown only after every setter and SetOptimize have run.
    if (failed != 0) throw std::bad_alloc();
}
