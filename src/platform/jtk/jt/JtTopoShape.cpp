/*
 * Reads one topologically compressed tri-strip set shape LOD into a ShapeSet. `read` walks the
 * element's fields in file order; `readMesh` gathers the connectivity symbol streams and the
 * vertex attribute pools into the reader's own fields. It then hands the streams to `rebuildMesh`
 * and passes the rebuilt corners to `build`, which makes one primitive per polygon of three or
 * more corners. Every packet and every expanded corner is charged to the shared Budget. Faults
 * throw through the Cursor, while unreadable colours, texture coordinates or trailing auxiliary
 * fields are dropped with a warning.
 */
#include "platform/jtk/jt/JtTopoShape.h"

#include <cmath>
#include <cstring>

#include "platform/jtk/jt/JtTopology.h"

namespace jtk {
namespace jt {

namespace {

// The nested mesh element of 10.x must carry this GUID; any other type fails the read rather than
// being parsed as a mesh.
const Guid kNestedTopology = guidFrom("f830a5ad-be4c-4fbc-9b5f-b9269278d2e1");

// Vertex binding bits of the later releases.
constexpr std::uint64_t kCoordinateBits = 0x7;
// The vertex binding packs one field per attribute: coordinates in bits 0 to 2, normals in bit 3,
// colours in bits 4 and 5, and vertex flags in bit 6. Texture channels take four bits each from
// bit 8, and bits 62 and 63 announce auxiliary fields.
constexpr std::uint64_t kNormalBit = 0x8;
constexpr std::uint64_t kColourBits = 0x30;
constexpr std::uint64_t kFlagBit = 0x40;
constexpr std::uint64_t kAuxiliaryBits = std::uint64_t{3} << 62;

// An attribute pool: `width` floats per entry.
struct Pool {
    // A width of 0 marks a pool that was never read; size() then answers 0, and build uses that to
    // leave the attribute unbound.
    std::size_t width = 0;
    std::vector<float> values;
    std::size_t size() const { return width == 0 ? 0 : values.size() / width; }
};

class TopoReader {
public:
    // The packet form follows the release: Mk3 packets for 10.x, Mk2 for 9.x.
    TopoReader(int major, Budget& budget, const Warn& warn)
        : _major(major), _form(major >= 10 ? PacketForm::Mk3 : PacketForm::Mk2), _budget(budget), _warn(warn) {}

    void read(Cursor& in, ShapeSet& out) {
        version(in);  // base shape LOD
        version(in);  // vertex shape LOD
        in.u64();     // vertex binding (the vertex records carry their own)
        if (_major >= 10) {
            // The mesh sits in a nested element that ends at its own length.
            const std::int32_t length = in.i32();
            // 21 bytes is the least a nested element can hold: a 16-byte GUID, the 1-byte base
            // type and the 4-byte object id read below.
            if (length < 21) in.fail("nested mesh element of length " + std::to_string(length));
            Cursor nested = in.take(static_cast<std::size_t>(length));
            if (nested.guid() != kNestedTopology) nested.fail("nested mesh element of an unknown type");
            nested.u8();   // base type
            nested.i32();  // object id
            readMesh(nested, out);
            // Once fields of an unknown layout remain, the reader cannot tell where the element
            // ends, so the left-over checks are skipped.
            if (_unreadTail) return;
            leftOver(nested, "nested mesh element");
        } else {
            readMesh(in, out);
            if (_unreadTail) return;
        }
        version(in);  // tri-strip set
        // Only reached when the whole layout was read, so any remaining byte means a misread and
        // fails the load.
        leftOver(in, "tri-strip set shape data");
    }

private:
    // Every byte of the shape data has its place: bytes left over mean the
    // reading went astray somewhere, and its result cannot be trusted.
    static void leftOver(const Cursor& in, const char* what) {
        if (!in.atEnd()) in.fail(std::to_string(in.remaining()) + " bytes left over at the end of the " + what);
    }

    int version(Cursor& in) const {
        // The version fields are one byte wide in 10.x and two in 9.x; getting this wrong shifts
        // every later field.
        return _major >= 10 ? in.u8() : in.i16();
    }

    std::vector<std::int32_t> packet(Cursor& in, Predictor p) { return readInt32PacketMk(in, _budget, p, _form); }

    // Checking the count here is what keeps the later codes[k][i] and parts[c][i] indexing for i
    // below n inside their vectors.
    std::vector<std::int32_t> packet(Cursor& in, Predictor p, std::size_t expected, const char* what) {
        std::vector<std::int32_t> v = packet(in, p);
        if (v.size() != expected) {
            in.fail(std::string(what) + ": " + std::to_string(v.size()) + " values where " + std::to_string(expected) +
                    " belong");
        }
        return v;
    }

    void readMesh(Cursor& in, ShapeSet& out) {
        const int meshVersion = version(in);  // topological mesh LOD data
        in.i32();                             // vertex records object id
        version(in);  // topologically compressed LOD data
        // The streams must be read in exactly this order, because each packet starts where the
        // previous one ended.
        TopologyStreams s;
        for (auto& d : s.degrees) d = packet(in, Predictor::Null);
        s.valences = packet(in, Predictor::Null);
        s.groups = packet(in, Predictor::Null);
        s.flags = packet(in, Predictor::Lag1);
        for (auto& m : s.masks) m = packet(in, Predictor::Null);
        // The masks of vertices of degree 9 to 64 need more than the first
        // packet's bits: 9.x adds bits 30..59 and 60..63, 10.x the high 32 bits.
        if (_major >= 10) {
            s.maskHighParts.emplace_back(32, packet(in, Predictor::Null));
        } else {
            s.maskHighParts.emplace_back(30, packet(in, Predictor::Null));
            s.maskHighParts.emplace_back(60, packet(in, Predictor::Null));
        }
        // The word count is charged to the budget before any word is read, so a huge count fails
        // before the vector grows.
        const std::size_t words = in.count(4);
        _budget.charge(words, in);
        for (std::size_t i = 0; i < words; ++i) s.highDegreeMasks.push_back(in.u32());
        s.splitFaces = packet(in, Predictor::Lag1);
        s.splitPositions = packet(in, Predictor::Null);
        in.u32();  // hash
        readVertexRecords(in);
        // Version 2 of the mesh (9.5) repeats the vertex binding after the
        // records; 10.x files carry the same two fields whatever their version.
        if (!_unreadTail && (meshVersion >= 2 || (_major >= 10 && in.remaining() >= 9))) {
            version(in);
            // The repeated binding overrides the auxiliary flag taken from the first binding in
            // readVertexRecords.
            _auxiliary = (in.u64() & kAuxiliaryBits) != 0;
        }
        if (!_unreadTail && _auxiliary) {
            // Auxiliary vertex fields follow, in a layout not known.
            _warn("auxiliary vertex fields of a JT mesh are not read");
            _unreadTail = true;
        }
        // The mesh is still rebuilt and built when a tail was left unread, so coordinates and
        // normals survive.
        const RebuiltMesh mesh = rebuildMesh(s, _budget, in);
        build(mesh, in, out);
    }

    // ---- vertex records ----

    Quantiser quantiser(Cursor& in) {
        Quantiser q;
        q.min = in.f32();
        q.max = in.f32();
        q.bits = in.u8();
        // A code of more than 32 bits cannot come from the uint32 codes the quantiser is applied
        // to.
        if (q.bits > 32) in.fail("quantiser of " + std::to_string(q.bits) + " bits");
        return q;
    }

    static float fromBits(std::uint32_t bits) {
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }

    // Lossless components: 9.x splits each IEEE single into an exponent packet
    // (sign and exponent) and a mantissa packet; 10.x stores the bit patterns whole.
    std::vector<float> losslessComponents(Cursor& in, std::size_t components, std::size_t count, Predictor p) {
        std::vector<std::vector<std::int32_t>> parts;
        for (std::size_t c = 0; c < components; ++c) {
            if (_major >= 10) {
                parts.push_back(packet(in, p, count, "value bits"));
            } else {
                const std::vector<std::int32_t> exponent = packet(in, p, count, "exponents");
                std::vector<std::int32_t> mantissa = packet(in, p, count, "mantissas");
                for (std::size_t i = 0; i < count; ++i) {
                    // In 9.x the exponent packet holds the sign and exponent (the top 9 bits) and
                    // is shifted above the 23 mantissa bits. For example, exponent 127 with
                    // mantissa 0 gives the pattern of 1.0f.
                    mantissa[i] = static_cast<std::int32_t>((static_cast<std::uint32_t>(exponent[i]) << 23) |
                                                            static_cast<std::uint32_t>(mantissa[i]));
                }
                parts.push_back(std::move(mantissa));
            }
        }
        // The result is interleaved per entry (x0 y0 z0 x1 ...), which is the layout the pools
        // index as i * width + c.
        std::vector<float> values;
        values.reserve(count * components);
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t c = 0; c < components; ++c) values.push_back(fromBits(static_cast<std::uint32_t>(parts[c][i])));
        }
        return values;
    }

    std::size_t poolCount(Cursor& in) {
        const std::int32_t n = in.i32();
        if (n < 0) in.fail("negative vertex attribute count");
        return static_cast<std::size_t>(n);
    }

    void readCoordinates(Cursor& in) {
        const std::size_t n = poolCount(in);
        const unsigned components = in.u8();
        if (components != 3) in.fail("vertex coordinates of " + std::to_string(components) + " components");
        Quantiser q[3];
        for (Quantiser& one : q) one = quantiser(in);
        _coordinates.width = 3;
        // Lossless storage is chosen only when all three quantisers have 0 bits; otherwise each
        // axis is dequantised from its own code packet.
        if (q[0].bits == 0 && q[1].bits == 0 && q[2].bits == 0) {
            _coordinates.values = losslessComponents(in, 3, n, Predictor::Lag1);
        } else {
            std::vector<std::int32_t> codes[3];
            for (auto& c : codes) c = packet(in, Predictor::Lag1, n, "coordinate codes");
            _coordinates.values.reserve(n * 3);
            for (std::size_t i = 0; i < n; ++i) {
                for (int k = 0; k < 3; ++k) {
                    _coordinates.values.push_back(static_cast<float>(q[k].value(static_cast<std::uint32_t>(codes[k][i]))));
                }
            }
        }
        // The hash is read to advance the cursor and is not checked.
        in.u32();  // hash
    }

    void readNormals(Cursor& in) {
        const std::size_t n = poolCount(in);
        const unsigned components = in.u8();
        const unsigned bits = in.u8();
        if (components != 3) in.fail("normals of " + std::to_string(components) + " components");
        _normals.width = 3;
        // Zero angle bits mean the normals are stored as raw floats rather than as angle codes.
        if (bits == 0) {
            _normals.values = losslessComponents(in, 3, n, Predictor::Null);
            // Some writers scale stored normals by a unit factor (lengths of
            // 39.37 are seen); only the direction is meant.
            for (std::size_t i = 0; i < n; ++i) unitLength(&_normals.values[i * 3]);
        } else {
            // Bits per angle; a 10.x code of a normal is 6 + 2 x bits wide.
            if (bits > (_major >= 10 ? 13u : 31u)) in.fail("normal angle of " + std::to_string(bits) + " bits");
            std::vector<std::int32_t> codes[4];
            if (_major >= 10) {
                // One packet of whole codes: sextant, octant, theta, psi from the top down.
                const std::vector<std::int32_t> packed = packet(in, Predictor::Null, n, "normal codes");
                for (auto& c : codes) c.resize(n);
                // For example, with bits = 2 the mask is 3, and a code splits as sextant = code >>
                // 7, octant = (code >> 4) & 7, theta = (code >> 2) & 3, psi = code & 3.
                const std::uint32_t angle = (1u << bits) - 1;
                for (std::size_t i = 0; i < n; ++i) {
                    const auto code = static_cast<std::uint32_t>(packed[i]);
                    codes[0][i] = static_cast<std::int32_t>(code >> (3 + 2 * bits));
                    codes[1][i] = static_cast<std::int32_t>((code >> (2 * bits)) & 7u);
                    codes[2][i] = static_cast<std::int32_t>((code >> bits) & angle);
                    codes[3][i] = static_cast<std::int32_t>(code & angle);
                }
            } else {
                for (auto& c : codes) c = packet(in, Predictor::Null, n, "normal codes");
            }
            _normals.values.reserve(n * 3);
            for (std::size_t i = 0; i < n; ++i) {
                const auto sextant = static_cast<std::uint32_t>(codes[0][i]);
                const auto octant = static_cast<std::uint32_t>(codes[1][i]);
                // Only six sextants and eight octants exist, so larger codes mean a misread
                // packet.
                if (sextant > 5 || octant > 7) in.fail("normal code outside its range");
                const auto v = deeringNormal(sextant, octant, static_cast<std::uint32_t>(codes[2][i]),
                                             static_cast<std::uint32_t>(codes[3][i]), bits);
                _normals.values.insert(_normals.values.end(), v.begin(), v.end());
            }
        }
        in.u32();  // hash
    }

    static void unitLength(float* v) {
        const double length = std::sqrt(static_cast<double>(v[0]) * v[0] + static_cast<double>(v[1]) * v[1] +
                                        static_cast<double>(v[2]) * v[2]);
        // A zero, NaN or infinite length leaves the normal as it is, which avoids dividing by
        // zero; (39.37, 0, 0) becomes (1, 0, 0).
        if (!(length > 0.0) || !std::isfinite(length)) return;
        for (int k = 0; k < 3; ++k) v[k] = static_cast<float>(v[k] / length);
    }

    void readColours(Cursor& in) {
        const std::size_t n = poolCount(in);
        const unsigned components = in.u8();
        const unsigned bits = in.u8();
        if (components != 3 && components != 4) in.fail("colours of " + std::to_string(components) + " components");
        std::vector<float> rgb;
        if (bits == 0) {
            const std::vector<float> values = losslessComponents(in, components, n, Predictor::Lag1);
            // Only red, green and blue are kept; a fourth (alpha) component is skipped, so the
            // pool's width is always 3.
            for (std::size_t i = 0; i < n; ++i) rgb.insert(rgb.end(), &values[i * components], &values[i * components] + 3);
        } else {
            const bool hsv = in.u8() != 0;
            Quantiser q[4];
            for (int k = 0; k < 4; ++k) {
                // HSV quantisers store only their bit count; the hue's maximum is 6 (one unit per
                // sector) and the others' is 1.
                if (hsv) {
                    q[k].bits = in.u8();
                    if (q[k].bits > 32) in.fail("colour quantiser of " + std::to_string(q[k].bits) + " bits");
                    q[k].max = k == 0 ? 6.0f : 1.0f;
                } else {
                    q[k] = quantiser(in);
                }
            }
            std::vector<std::int32_t> codes[4];
            // Four code packets are read whatever the form, to keep the cursor in step, but only
            // the first three are turned into a colour.
            for (auto& c : codes) c = packet(in, Predictor::Lag1, n, "colour codes");
            for (std::size_t i = 0; i < n; ++i) {
                double v[3];
                for (int k = 0; k < 3; ++k) v[k] = q[k].value(static_cast<std::uint32_t>(codes[k][i]));
                if (hsv) hsvToRgb(v);
                for (double x : v) rgb.push_back(static_cast<float>(x));
            }
        }
        in.u32();  // hash
        _colours.width = 3;
        _colours.values = std::move(rgb);
    }

    static void hsvToRgb(double v[3]) {
        // Example: h = 1.5, s = 1, value = 1 gives sector 1 and f = 0.5, so p = 0, q = 0.5 and t =
        // 0.5, and the row {q, value, p} yields (0.5, 1, 0).
        const double h = std::fmod(std::max(0.0, v[0]), 6.0), s = v[1], value = v[2];
        const int sector = static_cast<int>(h) % 6;
        const double f = h - static_cast<int>(h);
        const double p = value * (1 - s), q = value * (1 - s * f), t = value * (1 - s * (1 - f));
        const double rgb[6][3] = {{value, t, p}, {q, value, p}, {p, value, t}, {p, q, value}, {t, p, value}, {value, p, q}};
        for (int k = 0; k < 3; ++k) v[k] = rgb[sector][k];
    }

    void readTextureChannel(Cursor& in, bool keep) {
        const std::size_t n = poolCount(in);
        const unsigned components = in.u8();
        const unsigned bits = in.u8();
        if (components < 1 || components > 4) in.fail("texture coordinates of " + std::to_string(components) + " components");
        std::vector<float> values;
        if (bits == 0) {
            values = losslessComponents(in, components, n, Predictor::Lag1);
        } else {
            std::vector<Quantiser> q;
            for (unsigned c = 0; c < components; ++c) q.push_back(quantiser(in));
            std::vector<std::vector<std::int32_t>> codes;
            for (unsigned c = 0; c < components; ++c) codes.push_back(packet(in, Predictor::Lag1, n, "texture codes"));
            values.reserve(n * components);
            for (std::size_t i = 0; i < n; ++i) {
                for (unsigned c = 0; c < components; ++c) {
                    values.push_back(static_cast<float>(q[c].value(static_cast<std::uint32_t>(codes[c][i]))));
                }
            }
        }
        in.u32();  // hash
        // Channels that are not kept are still fully read, because the next channel starts after
        // them.
        if (!keep) return;
        _texCoords.width = 2;
        for (std::size_t i = 0; i < n; ++i) {
            // Only the first two components become texture coordinates; a one-component channel
            // gets 0 for its second. With 3 components, entry i takes values[3i] and values[3i +
            // 1].
            _texCoords.values.push_back(values[i * components]);
            _texCoords.values.push_back(components > 1 ? values[i * components + 1] : 0.0f);
        }
    }

    void readVertexRecords(Cursor& in) {
        const std::uint64_t binding = in.u64();
        _auxiliary = (binding & kAuxiliaryBits) != 0;
        in.skip(4);  // quantisation parameters (each array carries its own)
        const std::int32_t topologicalVertices = in.i32();
        if (topologicalVertices < 0) in.fail("negative topological vertex count");
        // A mesh without topological vertices has no pools to read, so none of the pools is set.
        if (topologicalVertices == 0) return;
        in.i32();  // vertex attribute records
        if ((binding & kCoordinateBits) != 0) readCoordinates(in);
        if ((binding & kNormalBit) != 0) readNormals(in);
        // Colours and texture coordinates were never seen in a file of these
        // releases: when their data does not read as laid out, the mesh keeps
        // its coordinates and normals and the rest is dropped with a warning.
        try {
            if ((binding & kColourBits) != 0) readColours(in);
            bool first = true;
            for (unsigned channel = 0; channel < 8; ++channel) {
                // Channel c is present when its four bits, starting at bit 8 + 4c, are not all
                // zero; the eight channels cover bits 8 to 39.
                if (((binding >> (8 + 4 * channel)) & 0xF) == 0) continue;
                // Only the first present channel is kept as the mesh's texture coordinates.
                readTextureChannel(in, first);
                first = false;
            }
            // Vertex flags are read only to move the cursor past them; their values are not used.
            if ((binding & kFlagBit) != 0) packet(in, Predictor::Null, poolCount(in), "vertex flags");
        } catch (const Unsupported&) {
            // An Unsupported packet form is passed on to the caller and never turned into the
            // warning below.
            throw;
        } catch (const ModelError& e) {
            // Both pools are cleared, because a failure may come part way through filling either
            // of them.
            _colours = Pool{};
            _texCoords = Pool{};
            _warn(std::string("colours or texture coordinates of a JT mesh could not be read and were dropped (") +
                  e.what() + ")");
            _unreadTail = true;  // where the rest lies is not known
        }
    }

    // ---- the shape set ----

    void build(const RebuiltMesh& mesh, const Cursor& at, ShapeSet& out) {
        // With no corners, the shape set is left exactly as it came in, including its type and
        // bindings.
        if (mesh.corners.empty()) return;
        // Each corner index is below vertexCount, so this check keeps the coordinate lookups in
        // build inside the pool.
        if (_coordinates.size() < mesh.vertexCount) at.fail("mesh has more vertices than coordinates");
        bool trianglesOnly = true;
        for (std::size_t p = 0; p + 1 < mesh.polygonStarts.size(); ++p) {
            trianglesOnly = trianglesOnly && mesh.polygonStarts[p + 1] - mesh.polygonStarts[p] == 3;
        }
        out.type = trianglesOnly ? kTriStripSetType : kPolygonSetType;
        const Pool* pools[3] = {&_normals, &_colours, &_texCoords};
        bool use[3];
        for (int k = 0; k < 3; ++k) use[k] = pools[k]->width != 0;
        for (std::size_t i = 0; i < mesh.cornerRecords.size() && (use[0] || use[1] || use[2]); ++i) {
            const std::int64_t r = mesh.cornerRecords[i];
            for (int k = 0; k < 3; ++k) {
                // A corner record outside the normals fails the load, while one outside the
                // colours or texture coordinates only unbinds that pool; the warning is given once
                // per pool, since use[k] is then false. The loop stops as soon as no pool is still
                // in use.
                if (use[k] && (r < 0 || static_cast<std::size_t>(r) >= pools[k]->size())) {
                    if (k == 0) at.fail("mesh corner refers outside the normals");
                    use[k] = false;
                    _warn("colours or texture coordinates of a JT mesh do not cover its corners and were dropped");
                }
            }
        }
        out.normalBinding = use[0] ? 1 : 0;
        out.colorBinding = use[1] ? 1 : 0;
        out.textureBinding = use[2] ? 1 : 0;
        // Every corner becomes a vertex of its own: its floats are charged before
        // the build, and told a polygon at a time as it is built, so that a long
        // build is asked about.
        const std::size_t perCorner = 3 + (use[0] ? 3 : 0) + (use[1] ? 3 : 0) + (use[2] ? 2 : 0);
        auto valuesOf = [&](std::size_t a, std::size_t b) {
            // Polygons of fewer than three corners cost nothing here, matching the skip in the
            // build loop.
            return b - a < 3 ? 0 : kValuesPerPrimitive + (b - a) * perCorner;
        };
        std::size_t values = 0;
        for (std::size_t p = 0; p + 1 < mesh.polygonStarts.size(); ++p) {
            values += valuesOf(mesh.polygonStarts[p], mesh.polygonStarts[p + 1]);
        }
        // The whole cost is charged up front so an oversized mesh fails before any primitive is
        // built; done() then reports progress one polygon at a time.
        _budget.chargeAhead(values, at);
        for (std::size_t p = 0; p + 1 < mesh.polygonStarts.size(); ++p) {
            const std::size_t a = mesh.polygonStarts[p], b = mesh.polygonStarts[p + 1];
            if (b - a < 3) continue;  // no face to draw
            _budget.done(valuesOf(a, b));
            Primitive prim;
            for (std::size_t c = a; c < b; ++c) {
                const float* xyz = &_coordinates.values[mesh.corners[c] * std::size_t{3}];
                prim.vertices.insert(prim.vertices.end(), xyz, xyz + 3);
                // A record is only read through a pool whose use flag survived the range check
                // above, so r indexes inside it.
                const std::size_t r = static_cast<std::size_t>(mesh.cornerRecords[c]);
                if (use[0]) prim.normals.insert(prim.normals.end(), &_normals.values[r * 3], &_normals.values[r * 3] + 3);
                if (use[1]) prim.colors.insert(prim.colors.end(), &_colours.values[r * 3], &_colours.values[r * 3] + 3);
                if (use[2]) prim.texCoords.insert(prim.texCoords.end(), &_texCoords.values[r * 2], &_texCoords.values[r * 2] + 2);
            }
            out.primitives.push_back(std::move(prim));
        }
    }

    int _major;
    PacketForm _form;
    Budget& _budget;
    const Warn& _warn;
    Pool _coordinates, _normals, _colours, _texCoords;
    bool _auxiliary = false;   // the vertex binding announces auxiliary fields
    // Once set, the left-over checks are skipped and no further fields are read from this shape.
    bool _unreadTail = false;  // the shape data ends in fields not read
};

}  // namespace

void readTopoTriStripLod(Cursor& body, int major, Budget& budget, const Warn& warn, ShapeSet& out) {
    // A fresh reader per call keeps the pools and flags of one shape from leaking into the next.
    TopoReader(major, budget, warn).read(body, out);
}

}  // namespace jt
}  // namespace jtk
