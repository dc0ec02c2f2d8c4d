#pragma once
// conrod.jt with one more group, the root's first child, whose n children name ids that no
// element has: the loader leaves each out with a warning, so the file makes n warnings
// with 4 bytes each.
#include <cstdint>
#include <vector>

#include "platform/jtk/jt/ConrodVariants.h"

namespace conrodvariants {

inline Bytes danglingGroup(const Bytes& file, std::uint32_t n) {
    const Graph g = readGraph(file);
    const Bytes& plain = g.plain;
    const std::size_t root = g.elements.front();
    const std::size_t countAt = root + 33 + 4 * get32(plain, root + 29);
    std::vector<std::uint32_t> children;
    for (std::uint32_t i = 1; i <= n; ++i) children.push_back(kFirstNewId + i);
    Bytes graph(plain.begin(), plain.begin() + countAt);
    append32(graph, get32(plain, countAt) + 1);
    append32(graph, kFirstNewId);
    graph.insert(graph.end(), plain.begin() + countAt + 4, plain.begin() + g.endOfGraph);
    put32(graph, root, get32(plain, root) + 4);
    const Bytes group = groupElement(kFirstNewId, children);
    graph.insert(graph.end(), group.begin(), group.end());
    graph.insert(graph.end(), plain.begin() + g.endOfGraph, plain.end());
    return withGraph(file, graph);
}

}  // namespace conrodvariants
