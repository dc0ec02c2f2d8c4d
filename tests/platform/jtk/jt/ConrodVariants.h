#pragma once
// Files made from the bytes of conrod.jt (JT 8.0, little-endian) for tests and
// benchmarks of the loader and the importer:
// - diamondGraph: the first group that holds shape nodes (a part's level-0
//   group) points twice at a chain of k new groups, each pointing twice at the
//   next, the last holding the group's former children: 2^k paths reach each
//   of those shapes, through k + 1 groups.
// - damagedShape: one shape segment whose shape element announces a length
//   far beyond the segment, so that shape cannot be read.
// - unknownKind: that same first group of shapes given a type id no loader
//   knows and the base type given (1 group, 0 base node, 9 not a graph node).
// - fanGraph: that first group of shapes holds k levels of a group with two
//   child groups, one with a transform attribute that sets one matrix element
//   (to the value times step^i at level i) and one without, both holding the
//   next level; the last level holds the group's former children or nothing.
// - withTransformValue, withPartitionBoxValue, withMaterialValue: one float of the
//   scene graph's first transform attribute, of its first partition node's box or
//   of its first material's diffuse colour changed.
// - unreachedGroups: n empty groups after the graph's nodes that no node names,
//   optionally followed by one more group that takes an id already used (a
//   fault found only once all of them were read).
// - wideGroup: a group of n distinct empty groups made the first child of the
//   root (above every part) or of that first group of shapes (inside a part);
//   optionally the last of them names the wide group again (a cycle found only
//   once all of them were walked).
// - danglingGroup: a group, the root's first child, whose n children name ids that
//   no element has: the loader leaves each out with a warning, so the file makes n
//   warnings with 4 bytes each.
// - groupTree: n distinct groups, each naming the next `arity` of them in
//   breadth-first order (a full tree), the first of them the root's first child.
// The scene graph is written again uncompressed at the end of the file and the
// table of contents points at it; everything else keeps its place.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace conrodvariants {

using Bytes = std::vector<unsigned char>;

inline void putFloat(Bytes& b, std::size_t at, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(bits >> (8 * i));
}

inline std::uint32_t get32(const Bytes& b, std::size_t at) {
    if (at + 4 > b.size()) throw std::runtime_error("conrod variant: read beyond the bytes");
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

inline void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

inline void append32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

struct TocEntry {
    std::size_t at;  // where the entry is in the file
    Bytes guid;
    std::uint32_t offset, length, type;
};

inline std::vector<TocEntry> toc(const Bytes& file) {
    const std::size_t tocOffset = get32(file, 81 + 4);
    const std::uint32_t count = get32(file, tocOffset);
    std::vector<TocEntry> entries;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = tocOffset + 4 + i * 28;
        entries.push_back({at, Bytes(file.begin() + at, file.begin() + at + 16), get32(file, at + 16),
                           get32(file, at + 20), get32(file, at + 24) >> 24});
    }
    return entries;
}

// Offsets of the shape segments (type 7), in table order.
inline std::vector<std::size_t> shapeSegments(const Bytes& file) {
    std::vector<std::size_t> out;
    for (const TocEntry& e : toc(file)) {
        if (e.type == 7) out.push_back(e.offset);
    }
    return out;
}

inline Bytes damagedShape(Bytes file, std::size_t which) {
    const std::size_t segment = shapeSegments(file).at(which);
    put32(file, segment + 24, 0x7FFFFFF0u);  // the shape element's length
    return file;
}

inline Bytes guidBytes(const char* text) {
    Bytes g;
    unsigned v[16];
    if (std::sscanf(text, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                    &v[6], &v[7], &v[8], &v[9], &v[10]) != 11) {
        throw std::runtime_error("bad guid");
    }
    append32(g, v[0]);
    g.push_back(static_cast<unsigned char>(v[1])), g.push_back(static_cast<unsigned char>(v[1] >> 8));
    g.push_back(static_cast<unsigned char>(v[2])), g.push_back(static_cast<unsigned char>(v[2] >> 8));
    for (int i = 3; i < 11; ++i) g.push_back(static_cast<unsigned char>(v[i]));
    return g;
}

// The scene graph of the file, inflated, and where its parts are.
struct Graph {
    Bytes plain;                        // the inflated element stream
    std::vector<std::size_t> elements;  // graph elements
    std::size_t endOfGraph = 0;         // its End-Of-Elements marker
    std::size_t target = 0;             // the first group of shape nodes
    std::size_t childrenAt = 0;         // that group's child count
    std::uint32_t childCount = 0;
};

inline Bytes typeAt(const Bytes& plain, std::size_t element) {
    return Bytes(plain.begin() + element + 4, plain.begin() + element + 20);
}

inline Graph readGraph(const Bytes& file) {
    const std::vector<TocEntry> entries = toc(file);
    const Bytes lsgId(file.begin() + 81 + 8, file.begin() + 81 + 24);
    const TocEntry* lsg = nullptr;
    for (const TocEntry& e : entries) {
        if (e.guid == lsgId) lsg = &e;
    }
    if (lsg == nullptr) throw std::runtime_error("conrod variant: no scene graph segment");
    // Segment header (24 bytes), compression flag, packed length, algorithm, zlib data.
    const std::size_t packed = get32(file, lsg->offset + 28) - 1;
    Graph g;
    g.plain.resize(1 << 20);
    uLongf plainLength = g.plain.size();
    if (uncompress(g.plain.data(), &plainLength, file.data() + lsg->offset + 33, packed) != Z_OK) {
        throw std::runtime_error("conrod variant: the scene graph does not inflate");
    }
    g.plain.resize(plainLength);
    const Bytes& plain = g.plain;

    const Bytes group = guidBytes("10dd101b-2ac8-11d1-9b6b-0080c7bb5997");
    const Bytes triStrip = guidBytes("10dd1077-2ac8-11d1-9b6b-0080c7bb5997");
    const Bytes end = guidBytes("ffffffff-ffff-ffff-ffff-ffffffffffff");
    // Graph elements: length, type, base type, then (8.x) the object id.
    std::size_t at = 0;
    for (;;) {
        if (typeAt(plain, at) == end) {
            g.endOfGraph = at;
            break;
        }
        g.elements.push_back(at);
        at += 4 + get32(plain, at);
    }
    auto idAt = [&](std::size_t element) { return get32(plain, element + 21); };
    auto isShape = [&](std::uint32_t id) {
        for (std::size_t e : g.elements) {
            if (idAt(e) == id) return typeAt(plain, e) == triStrip;
        }
        return false;
    };
    // Group node data (8.x): id, flags, attribute count and ids, child count and ids.
    for (std::size_t e : g.elements) {
        if (typeAt(plain, e) != group) continue;
        const std::size_t attributes = get32(plain, e + 29);
        const std::size_t countAt = e + 33 + 4 * attributes;
        const std::uint32_t count = get32(plain, countAt);
        bool shapes = count > 0;
        for (std::uint32_t c = 0; c < count; ++c) shapes = shapes && isShape(get32(plain, countAt + 4 + 4 * c));
        if (shapes) {
            g.target = e;
            g.childrenAt = countAt;
            g.childCount = count;
            break;
        }
    }
    if (g.target == 0) throw std::runtime_error("conrod variant: no group of shapes");
    return g;
}

// The file with its scene graph replaced by `graph`, written uncompressed at the end.
inline Bytes withGraph(const Bytes& file, const Bytes& graph) {
    const Bytes lsgId(file.begin() + 81 + 8, file.begin() + 81 + 24);
    std::size_t entryAt = 0;
    for (const TocEntry& e : toc(file)) {
        if (e.guid == lsgId) entryAt = e.at;
    }
    Bytes out = file;
    const std::size_t offset = out.size();
    out.insert(out.end(), lsgId.begin(), lsgId.end());
    append32(out, 1);  // segment type: scene graph
    append32(out, static_cast<std::uint32_t>(24 + 9 + graph.size()));
    append32(out, 0);  // not compressed
    append32(out, static_cast<std::uint32_t>(graph.size() + 1));
    out.push_back(0);
    out.insert(out.end(), graph.begin(), graph.end());
    put32(out, entryAt + 16, static_cast<std::uint32_t>(offset));
    put32(out, entryAt + 20, static_cast<std::uint32_t>(out.size() - offset));
    return out;
}

inline Bytes unknownKind(const Bytes& file, unsigned base) {
    Graph g = readGraph(file);
    const Bytes unknown = guidBytes("7e57ab1e-0000-4000-8000-00000000b0b0");
    std::copy(unknown.begin(), unknown.end(), g.plain.begin() + g.target + 4);
    g.plain[g.target + 20] = static_cast<unsigned char>(base);
    return withGraph(file, g.plain);
}

// A group element (8.x): id, flags, attributes, children.
inline Bytes groupElement(std::uint32_t id, const std::vector<std::uint32_t>& attributes,
                          const std::vector<std::uint32_t>& children) {
    const Bytes group = guidBytes("10dd101b-2ac8-11d1-9b6b-0080c7bb5997");
    Bytes body;
    append32(body, id);
    append32(body, 0);  // node flags
    append32(body, static_cast<std::uint32_t>(attributes.size()));
    for (std::uint32_t a : attributes) append32(body, a);
    append32(body, static_cast<std::uint32_t>(children.size()));
    for (std::uint32_t c : children) append32(body, c);
    Bytes out;
    append32(out, static_cast<std::uint32_t>(16 + 1 + body.size()));
    out.insert(out.end(), group.begin(), group.end());
    out.push_back(1);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A group element without attributes.
inline Bytes groupElement(std::uint32_t id, const std::vector<std::uint32_t>& children) {
    return groupElement(id, {}, children);
}

inline Bytes diamondGraph(const Bytes& file, int k) {
    const Graph g = readGraph(file);
    const Bytes& plain = g.plain;
    std::vector<std::uint32_t> children;
    for (std::uint32_t c = 0; c < g.childCount; ++c) children.push_back(get32(plain, g.childrenAt + 4 + 4 * c));

    const std::uint32_t firstNew = 100000;
    auto twice = [&](std::uint32_t id) {
        Bytes b;
        append32(b, id);
        append32(b, id);
        return b;
    };
    Bytes chain;
    for (int i = 0; i < k; ++i) {
        const std::uint32_t id = firstNew + static_cast<std::uint32_t>(i);
        const Bytes e = groupElement(id, i + 1 < k ? std::vector<std::uint32_t>{id + 1, id + 1} : children);
        chain.insert(chain.end(), e.begin(), e.end());
    }
    // The target group's children become the first chain group, twice.
    Bytes graph(plain.begin(), plain.begin() + g.childrenAt);
    graph.insert(graph.end(), {2, 0, 0, 0});
    const Bytes first = twice(firstNew);
    graph.insert(graph.end(), first.begin(), first.end());
    graph.insert(graph.end(), plain.begin() + g.childrenAt + 4 + 4 * g.childCount, plain.begin() + g.endOfGraph);
    put32(graph, g.target, static_cast<std::uint32_t>(get32(plain, g.target) + 8 - 4 * g.childCount));
    graph.insert(graph.end(), chain.begin(), chain.end());
    graph.insert(graph.end(), plain.begin() + g.endOfGraph, plain.end());
    return withGraph(file, graph);
}

// A geometric transform attribute (8.x) storing one matrix element (0..15).
inline Bytes transformElement(std::uint32_t id, int element, float value) {
    const Bytes type = guidBytes("10dd1083-2ac8-11d1-9b6b-0080c7bb5997");
    Bytes body;
    append32(body, id);
    body.push_back(0);     // state flags
    append32(body, 0);     // field inhibit flags
    const unsigned mask = 1u << (15 - element);
    body.push_back(static_cast<unsigned char>(mask));
    body.push_back(static_cast<unsigned char>(mask >> 8));
    Bytes v(4);
    putFloat(v, 0, value);
    body.insert(body.end(), v.begin(), v.end());
    Bytes out;
    append32(out, static_cast<std::uint32_t>(16 + 1 + body.size()));
    out.insert(out.end(), type.begin(), type.end());
    out.push_back(3);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline Bytes fanGraph(const Bytes& file, int k, int element, float value, float step, bool shapesAtBottom) {
    const Graph g = readGraph(file);
    const Bytes& plain = g.plain;
    std::vector<std::uint32_t> shapes;
    for (std::uint32_t c = 0; c < g.childCount; ++c) shapes.push_back(get32(plain, g.childrenAt + 4 + 4 * c));
    // Level i: group 200000 + 3i with children 200001 + 3i (transformed by
    // attribute 300000 + i) and 200002 + 3i, both holding level i + 1.
    auto level = [](int i) { return static_cast<std::uint32_t>(200000 + 3 * i); };
    Bytes added;
    auto add = [&added](const Bytes& e) { added.insert(added.end(), e.begin(), e.end()); };
    float levelValue = value;
    for (int i = 0; i < k; ++i, levelValue *= step) {
        const std::uint32_t next = level(i + 1), attribute = static_cast<std::uint32_t>(300000 + i);
        add(groupElement(level(i), {}, {level(i) + 1, level(i) + 2}));
        add(groupElement(level(i) + 1, {attribute}, {next}));
        add(groupElement(level(i) + 2, {}, {next}));
        add(transformElement(attribute, element, levelValue));
    }
    add(groupElement(level(k), {}, shapesAtBottom ? shapes : std::vector<std::uint32_t>{}));
    // The target group's only child becomes level 0.
    Bytes graph(plain.begin(), plain.begin() + g.childrenAt);
    append32(graph, 1);
    append32(graph, level(0));
    graph.insert(graph.end(), plain.begin() + g.childrenAt + 4 + 4 * g.childCount, plain.begin() + g.endOfGraph);
    put32(graph, g.target, static_cast<std::uint32_t>(get32(plain, g.target) + 4 - 4 * g.childCount));
    graph.insert(graph.end(), added.begin(), added.end());
    graph.insert(graph.end(), plain.begin() + g.endOfGraph, plain.end());
    return withGraph(file, graph);
}

// Ids the variants give their new groups: far above conrod's own.
constexpr std::uint32_t kFirstNewId = 100000;

inline Bytes unreachedGroups(const Bytes& file, std::uint32_t n, bool idUsedTwice) {
    const Graph g = readGraph(file);
    Bytes graph(g.plain.begin(), g.plain.begin() + g.endOfGraph);
    for (std::uint32_t i = 0; i < n; ++i) {
        const Bytes e = groupElement(kFirstNewId + i, {});
        graph.insert(graph.end(), e.begin(), e.end());
    }
    if (idUsedTwice) {
        const Bytes e = groupElement(kFirstNewId, {});
        graph.insert(graph.end(), e.begin(), e.end());
    }
    graph.insert(graph.end(), g.plain.begin() + g.endOfGraph, g.plain.end());
    return withGraph(file, graph);
}

// The file with a new group `id` of the given children made the first child of the
// graph element at parent, and the elements `after` put after the graph's own.
inline Bytes withFirstChildGroup(const Bytes& file, const Graph& g, std::size_t parent, std::uint32_t id,
                                 const std::vector<std::uint32_t>& children, const Bytes& after) {
    const Bytes& plain = g.plain;
    const std::size_t countAt = parent + 33 + 4 * get32(plain, parent + 29);
    Bytes graph(plain.begin(), plain.begin() + countAt);
    append32(graph, get32(plain, countAt) + 1);
    append32(graph, id);
    graph.insert(graph.end(), plain.begin() + countAt + 4, plain.begin() + g.endOfGraph);
    put32(graph, parent, get32(plain, parent) + 4);
    const Bytes group = groupElement(id, children);
    graph.insert(graph.end(), group.begin(), group.end());
    graph.insert(graph.end(), after.begin(), after.end());
    graph.insert(graph.end(), plain.begin() + g.endOfGraph, plain.end());
    return withGraph(file, graph);
}

inline Bytes wideGroup(const Bytes& file, std::uint32_t n, bool insidePart, bool cycle) {
    const Graph g = readGraph(file);
    // The node that takes the wide group as its first child.
    const std::size_t parent = insidePart ? g.target : g.elements.front();
    const std::uint32_t wide = kFirstNewId;
    std::vector<std::uint32_t> members;
    Bytes elements;
    for (std::uint32_t i = 1; i <= n; ++i) {
        members.push_back(wide + i);
        const Bytes e = groupElement(wide + i, cycle && i == n ? std::vector<std::uint32_t>{wide}
                                                               : std::vector<std::uint32_t>{});
        elements.insert(elements.end(), e.begin(), e.end());
    }
    return withFirstChildGroup(file, g, parent, wide, members, elements);
}

inline Bytes danglingGroup(const Bytes& file, std::uint32_t n) {
    const Graph g = readGraph(file);
    std::vector<std::uint32_t> children;
    for (std::uint32_t i = 1; i <= n; ++i) children.push_back(kFirstNewId + i);
    return withFirstChildGroup(file, g, g.elements.front(), kFirstNewId, children, Bytes());
}

// Where the first element of a type starts in the inflated scene graph.
inline std::size_t firstOfType(const Graph& g, const char* type) {
    const Bytes wanted = guidBytes(type);
    for (std::size_t e : g.elements) {
        if (typeAt(g.plain, e) == wanted) return e;
    }
    throw std::runtime_error("conrod variant: no element of the type");
}

// The first transform attribute's stored value `which` (in mask order) set to value.
inline Bytes withTransformValue(const Bytes& file, std::size_t which, float value) {
    Graph g = readGraph(file);
    const std::size_t e = firstOfType(g, "10dd1083-2ac8-11d1-9b6b-0080c7bb5997");
    // Length, type, base type, id, state flags, inhibit flags, mask, values.
    putFloat(g.plain, e + 4 + 16 + 1 + 4 + 1 + 4 + 2 + 4 * which, value);
    return withGraph(file, g.plain);
}

// Value `which` (0..3) of the diffuse colour of the scene graph's first material
// attribute (after its ambient colour: one value where its flags say so, else four).
inline Bytes withMaterialValue(const Bytes& file, std::size_t which, float value) {
    Graph g = readGraph(file);
    const std::size_t e = firstOfType(g, "10dd1030-2ac8-11d1-9b6b-0080c7bb5997");
    // Length, type, base type, id, state flags, inhibit flags, then the material's flags.
    std::size_t at = e + 4 + 16 + 1 + 4 + 1 + 4;
    const unsigned flags = g.plain.at(at) | g.plain.at(at + 1) << 8;
    at += 2 + ((flags & 1u) != 0 && (flags & 2u) != 0 ? 4 : 16);
    putFloat(g.plain, at + 4 * which, value);
    return withGraph(file, g.plain);
}

// Value `which` (0..5) of the box the first partition node gives: the second box
// when its flags say one follows, else the first.
inline Bytes withPartitionBoxValue(const Bytes& file, std::size_t which, float value) {
    Graph g = readGraph(file);
    const std::size_t e = firstOfType(g, "10dd103e-2ac8-11d1-9b6b-0080c7bb5997");
    std::size_t at = e + 4 + 16 + 1 + 4 + 4;  // past length, type, base type, id, node flags
    at += 4 + 4 * get32(g.plain, at);         // attributes
    at += 4 + 4 * get32(g.plain, at);         // children
    const std::uint32_t flags = get32(g.plain, at);
    at += 4;
    at += 4 + 2 * get32(g.plain, at);  // the file name
    if ((flags & 1u) != 0) at += 24 + 4 + 24;
    putFloat(g.plain, at + 4 * which, value);
    return withGraph(file, g.plain);
}

inline Bytes groupTree(const Bytes& file, std::uint32_t n, std::uint32_t arity) {
    const Graph g = readGraph(file);
    auto childrenOf = [&](std::uint32_t i) {
        std::vector<std::uint32_t> children;
        for (std::uint64_t c = std::uint64_t{arity} * i + 1; c <= std::uint64_t{arity} * i + arity && c < n; ++c) {
            children.push_back(kFirstNewId + static_cast<std::uint32_t>(c));
        }
        return children;
    };
    Bytes elements;
    for (std::uint32_t i = 1; i < n; ++i) {
        const Bytes e = groupElement(kFirstNewId + i, childrenOf(i));
        elements.insert(elements.end(), e.begin(), e.end());
    }
    return withFirstChildGroup(file, g, g.elements.front(), kFirstNewId, childrenOf(0), elements);
}

}  // namespace conrodvariants
