#pragma once
// Small JT 9 (zlib) and JT 10 (xz) files written here for the tests of node
// properties: a root partition holding `groups` empty groups, string, float and
// late-loaded property atoms, a property table given pair by pair, and meta data
// segments of property proxies. The scene graph and meta data segments may carry
// zero bytes after their elements, as a writer may pad them (or an attacker
// inflate them).
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "JtMeshFiles.h"

namespace jtprops {

using jtmesh::element;
using jtmesh::endOfElements;
using jtmesh::Out;
using jtmesh::segment;

class File {
public:
    explicit File(int major, bool compress = true) : _major(major), _compress(compress) {}

    // Empty groups under the root (ids 2, 3, ...), for tables that give many nodes.
    File& groups(std::uint32_t count) {
        _groups = count;
        return *this;
    }
    // The root names each group this many times (so places it as often).
    File& uses(std::uint32_t times) {
        _uses = times;
        return *this;
    }
    // Atoms; each answers its object id.
    std::int32_t text(const std::string& value) {
        Out a = atomHead();
        a.mb(value);
        return atom("10dd106e-2ac8-11d1-9b6b-0080c7bb5997", 5, a);
    }
    std::int32_t real(float value) {
        Out a = atomHead();
        a.f32(value);
        return atom("10dd1019-2ac8-11d1-9b6b-0080c7bb5997", 5, a);
    }
    // A late-loaded atom naming meta data segment `which` (see meta()).
    std::int32_t metaReference(std::size_t which) {
        Out a = atomHead();
        a.guid(metaId(which).c_str());
        a.u32(4);
        a.u32(0);
        if (_major < 10) a.u32(0);
        return atom("e0b05be5-fbbd-11d1-a3a7-00aa00d10954", 8, a);
    }
    // One table of the property table: node id (1 the root), then its pairs.
    File& table(std::int32_t node, const std::vector<std::pair<std::int32_t, std::int32_t>>& pairs) {
        _table.i32(node);
        for (const auto& pair : pairs) {
            _table.i32(pair.first);
            _table.i32(pair.second);
        }
        _table.i32(0);
        ++_tables;
        return *this;
    }
    // A meta data segment of one property proxy; answers its index.
    struct MetaProperty {
        std::string key;
        unsigned type;  // 1 text, 2 integer, 3 float
        std::string text;
        std::int32_t integer;
        float real;
    };
    std::size_t meta(const std::vector<MetaProperty>& properties, std::size_t padding = 0) {
        Out p;
        if (_major >= 9) ver(p);
        for (const MetaProperty& m : properties) {
            p.mb(m.key);
            p.u8(m.type);
            if (m.type == 1) p.mb(m.text);
            if (m.type == 2) p.i32(m.integer);
            if (m.type == 3) p.f32(m.real);
        }
        p.mb("");
        Out s;
        element(s, "ce357247-38fb-11d1-a506-006097bdc6e1", 9, 0, p);
        endOfElements(s);
        s.u16(1);
        s.u32(0);
        s.b.resize(s.b.size() + padding, 0);
        _metas.push_back(s);
        return _metas.size() - 1;
    }
    // Zero bytes after the scene graph's property table.
    File& lsgPadding(std::size_t bytes) {
        _lsgPadding = bytes;
        return *this;
    }
    // A graph element of a kind no loader knows, of `bytes` zero bytes, before the root.
    File& paddedElement(std::size_t bytes) {
        _paddedElement = bytes;
        return *this;
    }

    std::vector<std::uint8_t> bytes() const {
        std::vector<Out> segments{segment(kLsg, 1, compressed(sceneGraph()))};
        std::vector<std::string> ids{kLsg};
        for (std::size_t i = 0; i < _metas.size(); ++i) {
            ids.push_back(metaId(i));
            segments.push_back(segment(ids.back().c_str(), 4, compressed(_metas[i])));
        }
        std::vector<const char*> names;
        std::vector<std::uint32_t> types;
        for (const std::string& id : ids) {
            names.push_back(id.c_str());
            types.push_back(names.size() == 1 ? 1u : 4u);
        }
        return jtmesh::fileOf(_major, names, types, segments);
    }

private:
    static constexpr const char* kLsg = "6a000001-dfdf-11d7-8000-93c131e9c7d7";

    static std::string metaId(std::size_t which) {
        char text[40];
        std::snprintf(text, sizeof text, "6b%06x-dfdf-11d7-8000-93c131e9c7d7", static_cast<unsigned>(which));
        return text;
    }

    void ver(Out& o) const { if (_major >= 10) o.u8(1); else o.u16(1); }

    Out atomHead() const {
        Out a;
        ver(a);
        a.u32(0);
        ver(a);
        return a;
    }
    std::int32_t atom(const char* type, unsigned base, const Out& body) {
        const std::int32_t id = _nextAtom++;
        element(_atoms, type, base, id, body);
        return id;
    }

    Out compressed(const Out& plain) const { return jtmesh::compressedContent(plain, _major, _compress); }

    Out sceneGraph() const {
        Out s;
        if (_paddedElement > 0) {
            Out pad;
            pad.b.resize(_paddedElement, 0);
            element(s, "6c000001-dfdf-11d7-8000-93c131e9c7d7", 9, 900, pad);
        }
        Out partition;
        ver(partition);
        partition.u32(0);
        partition.u32(0);  // no attributes
        ver(partition);
        partition.u32(_groups * _uses);
        for (std::uint32_t i = 0; i < _groups; ++i) {
            for (std::uint32_t k = 0; k < _uses; ++k) partition.u32(2 + i);
        }
        if (_major >= 10) ver(partition);
        partition.u32(0);
        partition.mb("model.jt");
        for (float v : {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f}) partition.f32(v);
        partition.f32(0);
        for (int i = 0; i < 6; ++i) partition.u32(0);
        element(s, "10dd103e-2ac8-11d1-9b6b-0080c7bb5997", 1, 1, partition);
        for (std::uint32_t i = 0; i < _groups; ++i) {
            Out g;
            ver(g);
            g.u32(0);
            g.u32(0);
            ver(g);
            g.u32(0);
            element(s, "10dd101b-2ac8-11d1-9b6b-0080c7bb5997", 1, static_cast<std::int32_t>(2 + i), g);
        }
        endOfElements(s);
        s.add(_atoms);
        endOfElements(s);
        s.u16(1);
        s.u32(_tables);
        s.add(_table);
        s.b.resize(s.b.size() + _lsgPadding, 0);
        return s;
    }

    int _major;
    bool _compress;
    std::uint32_t _groups = 0;
    std::uint32_t _uses = 1;
    std::int32_t _nextAtom = 100000;
    Out _atoms;
    Out _table;
    std::uint32_t _tables = 0;
    std::vector<Out> _metas;
    std::size_t _lsgPadding = 0;
    std::size_t _paddedElement = 0;
};

// One string of a million characters (a kilobyte deflated) as the key and value of a
// property of 100 groups (asProperty), or as the name of one group placed 100 times: some
// 200 MB of package text from a file of a kilobyte, were each copy made.
inline File oneLongStringFile(bool asProperty) {
    File file(9);
    const std::int32_t text = file.text(std::string(1000000, 'x'));
    if (asProperty) {
        file.groups(100);
        for (std::int32_t node = 2; node < 102; ++node) file.table(node, {{text, text}});
    } else {
        file.groups(1).uses(100).table(2, {{file.text("JT_PROP_NAME"), text}});
    }
    return file;
}

}  // namespace jtprops
