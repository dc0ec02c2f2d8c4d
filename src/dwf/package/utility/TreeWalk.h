#pragma once
// walkDescendants: a depth-first walk over a tree of owned children that keeps its own stack,
// for trees nested deeper than the call stack allows.
#include <cstddef>
#include <utility>
#include <vector>

namespace Parvane {

// Visits the descendants of pRoot in document order: enter(pChild) as each is reached,
// leave() once all of that child's own descendants have been visited. pChildren names the
// member of Node that holds a node's children (anything with size() and operator[]).
template <typename Node, typename Children, typename Enter, typename Leave>
void walkDescendants(Node* pRoot, Children pChildren, Enter enter, Leave leave) {
    // Each entry is an open node and the index of its next child.
    std::vector<std::pair<Node*, std::size_t> > oOpen(1, std::make_pair(pRoot, std::size_t(0)));
    while (!oOpen.empty()) {
        Node* pAt = oOpen.back().first;
        std::size_t& rNext = oOpen.back().second;
        if (rNext == (pAt->*pChildren).size()) {
            oOpen.pop_back();
            if (!oOpen.empty()) {
                leave();
            }
            continue;
        }
        Node* pChild = (pAt->*pChildren)[rNext++];
        enter(pChild);
        oOpen.emplace_back(pChild, 0);
    }
}

}  // namespace Parvane
