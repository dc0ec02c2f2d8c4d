#pragma once
// Small JT 9 and JT 10 files written here, byte by byte, for the loader's tests
// and as fuzz seeds: a partition holding one part whose tri-strip shape refers
// to a topologically compressed shape segment (two triangles A B C and D A C
// sharing the edge A C, closed by a hole polygon) and to a meta data segment.
//
// The mesh streams are those worked out by hand in JtTopologyTest: valences
// 3 4 3, groups 0 -1 0, degrees A 3 (context 1), B 2, C 3 (context 0), D 2
// (context 3); masks A 0b110, B 1, C 0b011, D 1, six attribute records; the
// rebuilt triangles are A B C with records 1 2 3 and D A C with records 5 0 4.
//
// JT 9 (zlib scene graph): lossless coordinates A (0,0,0), B (2,0,0),
// C (2,1.5,0), D (0,1.5,0) as exponent and mantissa packets; lossless normals,
// record 0..5 = +x, +z, +y, -z, -x, -y; vertex flags; valences in a bit length
// packet. JT 10 (xz scene graph): 2-bit quantised coordinates A (0,0,0),
// B (2,0,0), C (2,3,0), D (0,3,0); Deering normals, even records (0,7,1,0) and
// odd records (0,7,0,1) at one bit per angle; 8-bit RGB colours, record r =
// (0.2 r, 0, 1); texture channel 0 with lossless (u, v) = (r % 2, 0.5).
#include <lzma.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/jtk/jt/JtData.h"

namespace jtmesh {

struct Out {
    std::vector<std::uint8_t> b;
    void u8(unsigned v) { b.push_back(static_cast<std::uint8_t>(v)); }
    void u16(unsigned v) { u8(v & 0xFF); u8((v >> 8) & 0xFF); }
    void u32(std::uint32_t v) { for (int i = 0; i < 4; ++i) u8((v >> (8 * i)) & 0xFF); }
    void i32(std::int64_t v) { u32(static_cast<std::uint32_t>(v)); }
    void u64(std::uint64_t v) { for (int i = 0; i < 8; ++i) u8((v >> (8 * i)) & 0xFF); }
    void f32(float v) { std::uint32_t x; std::memcpy(&x, &v, 4); u32(x); }
    void guid(const char* text) { const auto g = jtk::jt::guidFrom(text); b.insert(b.end(), g.begin(), g.end()); }
    void mb(const std::string& s) { u32(static_cast<std::uint32_t>(s.size())); for (char c : s) u16(static_cast<unsigned char>(c)); }
    void add(const Out& o) { b.insert(b.end(), o.b.begin(), o.b.end()); }
};

// A segment's element stream as stored: plain (flag 0, algorithm 1), or deflated
// (JT 8 and 9, algorithm 2) or xz (JT 10, algorithm 3), with the stored length.
inline Out compressedContent(const Out& plain, int major, bool compress) {
    if (!compress) {
        Out o;
        o.u32(0);
        o.u32(static_cast<std::uint32_t>(plain.b.size() + 1));
        o.u8(1);
        o.add(plain);
        return o;
    }
    std::vector<std::uint8_t> packed(plain.b.size() * 2 + 1024);
    std::size_t size = packed.size();
    if (major >= 10) {
        std::size_t used = 0;
        lzma_easy_buffer_encode(0, LZMA_CHECK_CRC64, nullptr, plain.b.data(), plain.b.size(), packed.data(), &used,
                                packed.size());
        size = used;
    } else {
        uLongf n = static_cast<uLongf>(packed.size());
        compress2(packed.data(), &n, plain.b.data(), static_cast<uLong>(plain.b.size()), 9);
        size = n;
    }
    Out o;
    o.u32(major >= 10 ? 3 : 2);
    o.u32(static_cast<std::uint32_t>(size + 1));
    o.u8(major >= 10 ? 3 : 2);
    o.b.insert(o.b.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(size));
    return o;
}

// One element of a segment: its length, type, base type and object id, then its body.
inline void element(Out& out, const char* type, unsigned base, std::int32_t id, const Out& body) {
    out.u32(static_cast<std::uint32_t>(16 + 1 + 4 + body.b.size()));
    out.guid(type);
    out.u8(base);
    out.i32(id);
    out.add(body);
}

inline void endOfElements(Out& out) {
    out.u32(16);
    out.guid("ffffffff-ffff-ffff-ffff-ffffffffffff");
}

// A segment's header (its id, "" for zeros; its type and length) before its content.
inline Out segment(const char* id, std::uint32_t type, const Out& content) {
    Out s;
    s.guid(*id ? id : "00000000-0000-0000-0000-000000000000");
    s.u32(type);
    s.u32(static_cast<std::uint32_t>(24 + content.b.size()));
    s.add(content);
    return s;
}

// A JT 9.5 or 10 file: its header (the first segment the root's), its table of contents
// and the segments with their ids and types.
inline std::vector<std::uint8_t> fileOf(int major, const std::vector<const char*>& ids,
                                        const std::vector<std::uint32_t>& types, const std::vector<Out>& segments) {
    Out f;
    std::string version = major >= 10 ? "Version 10.0 JT" : "Version 9.5 JT";
    version.resize(80, ' ');
    f.b.assign(version.begin(), version.end());
    f.u8(0);
    f.u32(0);
    const std::size_t header = major >= 10 ? 109 : 105;
    if (major >= 10) f.u64(header); else f.u32(static_cast<std::uint32_t>(header));
    f.guid(ids[0]);
    std::size_t offset = header + 4 + segments.size() * (major >= 10 ? 32 : 28);
    f.u32(static_cast<std::uint32_t>(segments.size()));
    for (std::size_t i = 0; i < segments.size(); ++i) {
        f.guid(ids[i]);
        if (major >= 10) f.u64(offset); else f.u32(static_cast<std::uint32_t>(offset));
        f.u32(static_cast<std::uint32_t>(segments[i].b.size()));
        f.u32(types[i] << 24);
        offset += segments[i].b.size();
    }
    for (const Out& s : segments) f.add(s);
    return f.b;
}

class Writer {
public:
    // `compress` false writes the scene graph and meta data segments with the
    // "not compressed" prefix (quicker to load many times over).
    explicit Writer(int major, bool compress = true) : _major(major), _compress(compress) {}

    // A transform attribute (one stored matrix element, written in double
    // precision) on the root partition, on the part, placing it, or on its
    // shape node, placing the shape inside the part.
    Writer& rootTransform(int element, double value) {
        _rootTransform = {element, value};
        return *this;
    }
    Writer& partTransform(int element, double value) {
        _partTransform = {element, value};
        return *this;
    }
    Writer& shapeTransform(int element, double value) {
        _shapeTransform = {element, value};
        return *this;
    }

    // `levels` levels of groups between the part and its shape node: each a
    // group holding one group translated along x by 2^i (at level i) and one
    // not, both holding the next level; the last holds the shape node. Its
    // shape walk would keep 4 x 2^levels - 3 placements of nodes.
    Writer& fan(int levels) {
        _fanLevels = levels;
        return *this;
    }

    // The shape node's boxes with their minimum x set to value.
    Writer& shapeBoxMinimumX(float value) {
        _shapeBoxMinimumX = value;
        return *this;
    }

    // Bytes of no meaning written after the mesh's vertex records (inside the
    // nested element in 10.x) or after the whole shape data.
    Writer& pad(std::size_t inMesh, std::size_t atEnd) {
        _meshPadding = inMesh;
        _endPadding = atEnd;
        return *this;
    }

    std::vector<std::uint8_t> file() const {
        const char* lsg = "5f1632d0-dfdf-11d7-8000-93c131e9c7d7";
        const char* shape = "5f17ba07-dfdf-11d7-8000-93c131e9c7d7";
        const char* meta = "5f17ba08-dfdf-11d7-8000-93c131e9c7d7";
        const Out segments[3] = {segment(lsg, 1, compressed(sceneGraph())), segment(shape, 7, shapeElements()),
                                 segment(meta, 4, compressed(metaElements()))};
        const char* ids[3] = {lsg, shape, meta};
        const std::uint32_t types[3] = {1, 7, 4};
        return fileOf(_major, std::vector<const char*>(ids, ids + 3), std::vector<std::uint32_t>(types, types + 3),
                      std::vector<Out>(segments, segments + 3));
    }

    // The offsets of the three segments (scene graph, shape, meta data) in file().
    std::vector<std::size_t> segmentOffsets() const {
        const std::size_t first = (_major >= 10 ? 109 : 105) + 4 + 3 * (_major >= 10 ? 32 : 28);
        const std::size_t lsg = segment("", 1, compressed(sceneGraph())).b.size();
        const std::size_t shape = segment("", 7, shapeElements()).b.size();
        return {first, first + lsg, first + lsg + shape};
    }

private:
    void ver(Out& o) const { if (_major >= 10) o.u8(1); else o.u16(1); }


    // The whole-segment prefix and the compressed element stream: zlib in 9.x, xz in 10.x.
    Out compressed(const Out& plain) const { return compressedContent(plain, _major, _compress); }

    Out stringAtom(const std::string& text) const {
        Out a;
        ver(a);
        a.u32(0x40000000);
        ver(a);
        a.mb(text);
        return a;
    }

    Out lateLoaded(const char* segmentId, std::uint32_t type) const {
        Out a;
        ver(a);
        a.u32(0);
        ver(a);
        a.guid(segmentId);
        a.u32(type);
        a.u32(0);
        if (_major < 10) a.u32(0);
        return a;
    }

    Out sceneGraph() const {
        Out s;
        Out partition;
        ver(partition); partition.u32(0);
        attributes(partition, _rootTransform, 22);
        ver(partition); partition.u32(1); partition.u32(1);
        if (_major >= 10) ver(partition);
        partition.u32(0);
        partition.mb("plate.jt");
        for (float v : {0.0f, 0.0f, 0.0f, 2.0f, 3.0f, 0.0f}) partition.f32(v);
        partition.f32(0);
        for (int i = 0; i < 6; ++i) partition.u32(0);
        element(s, "10dd103e-2ac8-11d1-9b6b-0080c7bb5997", 1, 0, partition);
        Out part;
        ver(part); part.u32(0);
        attributes(part, _partTransform, 20);
        ver(part); part.u32(1); part.u32(_fanLevels > 0 ? 100 : 2);
        ver(part); ver(part); part.u32(99);
        element(s, "ce357244-38fb-11d1-a506-006097bdc6e1", 1, 1, part);
        Out shape;
        ver(shape); shape.u32(0);
        attributes(shape, _shapeTransform, 21);
        ver(shape);
        for (int box = 0; box < (_major >= 10 ? 1 : 2); ++box) {
            for (float v : {_shapeBoxMinimumX, 0.0f, 0.0f, 2.0f, 3.0f, 0.0f}) shape.f32(v);
        }
        shape.f32(6.0f);
        for (int i = 0; i < 7; ++i) shape.u32(0);
        shape.f32(0.0f);
        element(s, "10dd1077-2ac8-11d1-9b6b-0080c7bb5997", 2, 2, shape);
        for (int i = 0; i < _fanLevels; ++i) {
            const std::uint32_t level = 100 + 3 * static_cast<std::uint32_t>(i);
            const std::uint32_t next = i + 1 < _fanLevels ? level + 3 : 2;
            group(s, level, {}, {level + 1, level + 2});
            group(s, level + 1, {500 + static_cast<std::uint32_t>(i)}, {next});
            group(s, level + 2, {}, {next});
            transformElement(s, {12, std::ldexp(1.0, i)}, 500 + i);
        }
        transformElement(s, _partTransform, 20);
        transformElement(s, _rootTransform, 22);
        transformElement(s, _shapeTransform, 21);
        endOfElements(s);
        element(s, "10dd106e-2ac8-11d1-9b6b-0080c7bb5997", 5, 3, stringAtom("JT_LLPROP_SHAPEIMPL"));
        element(s, "e0b05be5-fbbd-11d1-a3a7-00aa00d10954", 8, 4, lateLoaded("5f17ba07-dfdf-11d7-8000-93c131e9c7d7", 7));
        element(s, "10dd106e-2ac8-11d1-9b6b-0080c7bb5997", 5, 5, stringAtom("JT_PROP_NAME"));
        element(s, "10dd106e-2ac8-11d1-9b6b-0080c7bb5997", 5, 6, stringAtom("Plate"));
        element(s, "10dd106e-2ac8-11d1-9b6b-0080c7bb5997", 5, 7, stringAtom("JT_LLPROP_METADATA"));
        element(s, "e0b05be5-fbbd-11d1-a3a7-00aa00d10954", 8, 8, lateLoaded("5f17ba08-dfdf-11d7-8000-93c131e9c7d7", 4));
        endOfElements(s);
        s.u16(1);
        s.u32(2);
        for (std::uint32_t v : {1u, 5u, 6u, 7u, 8u, 0u, 2u, 3u, 4u, 0u}) s.u32(v);
        return s;
    }

    struct Transform {
        int element = -1;  // none
        double value = 0;
    };

    void group(Out& s, std::uint32_t id, const std::vector<std::uint32_t>& attributes,
               const std::vector<std::uint32_t>& children) const {
        Out g;
        ver(g); g.u32(0);
        g.u32(static_cast<std::uint32_t>(attributes.size()));
        for (std::uint32_t a : attributes) g.u32(a);
        ver(g);
        g.u32(static_cast<std::uint32_t>(children.size()));
        for (std::uint32_t c : children) g.u32(c);
        element(s, "10dd101b-2ac8-11d1-9b6b-0080c7bb5997", 1, static_cast<std::int32_t>(id), g);
    }

    static void attributes(Out& node, const Transform& t, std::uint32_t id) {
        if (t.element < 0) {
            node.u32(0);
        } else {
            node.u32(1);
            node.u32(id);
        }
    }

    // Base attribute data (version, state flags, inhibit flags, 10.x final
    // flags), then version, mask and the one stored value.
    void transformElement(Out& s, const Transform& t, std::int32_t id) const {
        if (t.element < 0) return;
        Out a;
        ver(a); a.u8(0); a.u32(0);
        if (_major >= 10) a.u32(0);
        ver(a);
        a.u16(1u << (15 - t.element));
        std::uint64_t bits;
        std::memcpy(&bits, &t.value, 8);
        a.u64(bits);
        element(s, "10dd1083-2ac8-11d1-9b6b-0080c7bb5997", 3, id, a);
    }

    Out metaElements() const {
        Out p;
        if (_major >= 9) ver(p);
        p.mb("Material::"); p.u8(1); p.mb("Steel");
        p.mb("Mass::"); p.u8(3); p.f32(2.5f);
        p.mb("Count::"); p.u8(2); p.u32(7);
        p.mb("Made::"); p.u8(4); for (unsigned v : {2024u, 5u, 6u, 7u, 8u, 9u}) p.u16(v);
        p.mb("JT_PROP_NAME"); p.u8(1); p.mb("Not this one");
        p.mb("");
        Out s;
        element(s, "ce357247-38fb-11d1-a506-006097bdc6e1", 9, 0, p);
        endOfElements(s);
        s.u16(1);
        s.u32(0);
        return s;
    }

    // A null-codec packet of these releases.
    void packet(Out& o, const std::vector<std::int64_t>& values) const {
        o.i32(static_cast<std::int64_t>(values.size()));
        if (values.empty()) return;
        o.u8(0);
        o.i32(static_cast<std::int64_t>(values.size()) * (_major >= 10 ? 32 : 4));
        for (std::int64_t v : values) o.i32(v);
    }

    // Residuals of a Lag1 packet: values from the fifth on less the one before.
    static std::vector<std::int64_t> lag1(const std::vector<std::int64_t>& v) {
        std::vector<std::int64_t> r = v;
        for (std::size_t i = 4; i < v.size(); ++i) r[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(v[i]) - static_cast<std::uint32_t>(v[i - 1]));
        return r;
    }

    static std::int64_t bits(float f) { std::uint32_t x; std::memcpy(&x, &f, 4); return x; }

    void streams(Out& o) const {
        const std::vector<std::int64_t> degrees[8] = {{2, 3}, {3}, {}, {2}, {}, {}, {}, {}};
        for (const auto& d : degrees) packet(o, d);
        // Valences 3 4 3 in a bit length packet, fixed width. 9.x: 0 | 000011 |
        // 000100 | 011 | 0100 | width 1: 0 1 0. 10.x: 0 | 0011 0 | 0100 0 | 0 1 0.
        o.i32(3);
        o.u8(1);
        if (_major >= 10) { o.i32(14); o.u32(0x19080000u); } else { o.i32(23); o.u32(0x06234400u); }
        packet(o, {0, -1, 0});
        packet(o, {0, 0, 0});
        const std::vector<std::int64_t> masks[8] = {{1, 1}, {6, 3}, {}, {}, {}, {}, {}, {}};
        for (const auto& m : masks) packet(o, m);
        packet(o, {});
        if (_major < 10) packet(o, {});
        o.u32(0);       // high-degree masks
        packet(o, {});  // split faces
        packet(o, {});  // split positions
        o.u32(0x12345678);  // hash
    }

    void vertexRecords(Out& o) const {
        const bool ten = _major >= 10;
        const std::uint64_t binding = ten ? 0x21A : 0x4A;
        o.u64(binding);
        o.u8(ten ? 2 : 0); o.u8(ten ? 1 : 0); o.u8(0); o.u8(ten ? 8 : 0);
        o.i32(4);
        o.i32(6);
        // Coordinates.
        o.i32(4);
        o.u8(3);
        for (int k = 0; k < 3; ++k) {
            o.f32(0.0f);
            o.f32(ten ? 3.0f : 0.0f);
            o.u8(ten ? 2 : 0);
        }
        if (ten) {
            packet(o, {0, 2, 2, 0});
            packet(o, {0, 0, 3, 3});
            packet(o, {0, 0, 0, 0});
        } else {
            packet(o, {0, 0x80, 0x80, 0}); packet(o, {0, 0, 0, 0});
            packet(o, {0, 0, 0x7F, 0x7F}); packet(o, {0, 0, 0x400000, 0x400000});
            packet(o, {0, 0, 0, 0}); packet(o, {0, 0, 0, 0});
        }
        o.u32(0);
        // Normals, one per attribute record.
        o.i32(6);
        o.u8(3);
        o.u8(ten ? 1 : 0);
        if (ten) {
            // One packet of whole codes, sextant << 5 | octant << 2 | theta << 1 | psi:
            // sextant 0, octant 7, (theta, psi) alternating (1, 0) and (0, 1).
            packet(o, {30, 29, 30, 29, 30, 29});
        } else {
            const std::vector<std::int64_t> exponents[3] = {
                {0x7F, 0, 0, 0, 0x17F, 0}, {0, 0, 0x7F, 0, 0, 0x17F}, {0, 0x7F, 0, 0x17F, 0, 0}};
            for (const auto& e : exponents) {
                packet(o, e);
                packet(o, {0, 0, 0, 0, 0, 0});
            }
        }
        o.u32(0);
        if (ten) {
            // Colours: 8-bit RGB(A) quantisers over 0..1.
            o.i32(6);
            o.u8(3);
            o.u8(8);
            o.u8(0);
            for (int k = 0; k < 4; ++k) { o.f32(0.0f); o.f32(1.0f); o.u8(8); }
            packet(o, lag1({0, 51, 102, 153, 204, 255}));
            packet(o, {0, 0, 0, 0, 0, 0});
            packet(o, lag1({255, 255, 255, 255, 255, 255}));
            packet(o, lag1({255, 255, 255, 255, 255, 255}));
            o.u32(0);
            // Texture channel 0: lossless (u, v).
            o.i32(6);
            o.u8(2);
            o.u8(0);
            packet(o, lag1({bits(0), bits(1), bits(0), bits(1), bits(0), bits(1)}));
            packet(o, lag1({bits(0.5f), bits(0.5f), bits(0.5f), bits(0.5f), bits(0.5f), bits(0.5f)}));
            o.u32(0);
        } else {
            o.i32(4);  // vertex flags
            packet(o, {0, 0, 0, 0});
        }
        // The version 2 trailer: version and the binding again.
        ver(o);
        o.u64(binding);
    }

    Out shapeElements() const {
        Out body;
        ver(body);
        ver(body);
        body.u64(_major >= 10 ? 0x21A : 0x4A);
        Out mesh;
        if (_major >= 10) ver(mesh); else mesh.u16(2);
        mesh.i32(-12345);  // vertex records object id
        if (_major >= 10) ver(mesh); else mesh.u16(2);
        streams(mesh);
        vertexRecords(mesh);
        mesh.b.resize(mesh.b.size() + _meshPadding, 0);
        if (_major >= 10) {
            body.u32(static_cast<std::uint32_t>(16 + 1 + 4 + mesh.b.size()));
            body.guid("f830a5ad-be4c-4fbc-9b5f-b9269278d2e1");
            body.u8(9);
            body.i32(0);
            body.add(mesh);
            ver(body);
        } else {
            body.add(mesh);
            ver(body);
        }
        body.b.resize(body.b.size() + _endPadding, 0);
        Out s;
        element(s, "10dd10ab-2ac8-11d1-9b6b-0080c7bb5997", 4, 0, body);
        endOfElements(s);
        s.u16(1);
        s.u32(0);
        return s;
    }

    int _major;
    bool _compress;
    std::size_t _meshPadding = 0;
    std::size_t _endPadding = 0;
    Transform _rootTransform, _partTransform, _shapeTransform;
    float _shapeBoxMinimumX = 0.0f;
    int _fanLevels = 0;
};

}  // namespace jtmesh
