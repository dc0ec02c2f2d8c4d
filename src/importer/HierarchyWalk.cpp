#include "importer/HierarchyWalk.h"

#include <unordered_set>
#include <vector>

#include "platform/jtk/JtkToolkit.h"

namespace {

int childCount(JtkHierarchy* node) {
    if (node == nullptr || node->typeID() != kAssemblyNode) return 0;
    const int count = static_cast<JtkAssembly*>(node)->numChildren();
    return count > 0 ? count : 0;
}

// Child i of an assembly, or none (also for a node that is not an assembly,
// as the copy's tree may differ).
JtkHierarchy* childOf(JtkHierarchy* node, int index) {
    if (index >= childCount(node)) return nullptr;
    JtkHierarchy* child = nullptr;
    if (static_cast<JtkAssembly*>(node)->getChild(index, child) == 0) return nullptr;
    return child;
}

JtkHierarchy* originalOf(JtkHierarchy* node) {
    if (node == nullptr || node->typeID() != kInstanceNode) return nullptr;
    JtkHierarchy* original = nullptr;
    if (static_cast<JtkInstance*>(node)->getOriginal(original) == 0) return nullptr;
    return original;
}

// A node being walked: its children (or its instanced node) are still to come.
struct Frame {
    JtkHierarchy* node;
    JtkHierarchy* copy;
    int type;
    int next;  // next child index; for an instance, 1 once its node was walked
};

}  // namespace

bool WalkHierarchy(CNodeDispatcher& d, JtkHierarchy* root, JtkHierarchy* rootCopy) {
    std::vector<Frame> stack;
    std::unordered_set<const JtkHierarchy*> onPath;
    std::unordered_set<const JtkHierarchy*> entered;

    // Handles one node; an assembly or followed instance stays open on the stack.
    auto enter = [&](JtkHierarchy* node, JtkHierarchy* copy) -> bool {
        if (node == nullptr || onPath.count(node) != 0) return true;
        if (d.visitOnce && !entered.insert(node).second) return d.OnRevisit ? d.OnRevisit(node, copy) : true;
        const int type = node->typeID();
        if (type == kAssemblyNode) {
            if (!d.OnAssembly(node, copy)) return false;
        } else if (type == kPartNode) {
            return d.OnPart(node, copy);
        } else if (type == kInstanceNode && d.followInstances) {
            if (!d.OnInstanceBegin(node, copy)) return false;
        } else {
            return true;
        }
        stack.push_back({node, copy, type, 0});
        onPath.insert(node);
        return true;
    };

    if (!enter(root, rootCopy)) return false;
    while (!stack.empty()) {
        Frame& top = stack.back();
        JtkHierarchy* next = nullptr;
        JtkHierarchy* nextCopy = nullptr;
        bool more = false;
        if (top.type == kAssemblyNode) {
            if (top.next < childCount(top.node)) {
                next = childOf(top.node, top.next);
                nextCopy = childOf(top.copy, top.next);
                ++top.next;
                more = true;
            }
        } else if (top.next == 0) {
            next = originalOf(top.node);
            nextCopy = originalOf(top.copy);
            top.next = 1;
            more = true;
        }
        if (more) {
            if (!enter(next, nextCopy)) return false;
            continue;
        }
        const Frame done = top;
        stack.pop_back();
        onPath.erase(done.node);
        const bool goOn = done.type == kAssemblyNode ? d.OnAssemblyEnd(done.node, done.copy)
                                                     : d.OnInstanceEnd(done.node, done.copy);
        if (!goOn) return false;
    }
    return true;
}

void WalkHierarchyPostOrder(CNodeDispatcher& d, JtkHierarchy* root, JtkHierarchy* rootCopy) {
    std::vector<Frame> stack;
    std::unordered_set<const JtkHierarchy*> onPath;
    std::unordered_set<const JtkHierarchy*> entered;

    auto enter = [&](JtkHierarchy* node, JtkHierarchy* copy) {
        if (node == nullptr || onPath.count(node) != 0) return;
        if (d.visitOnce && !entered.insert(node).second) {
            if (d.OnRevisit) d.OnRevisit(node, copy);
            return;
        }
        const int type = node->typeID();
        if (type == kPartNode) {
            d.OnPart(node, copy);
        } else if (type == kAssemblyNode || (type == kInstanceNode && d.followInstances)) {
            stack.push_back({node, copy, type, 0});
            onPath.insert(node);
        }
    };

    enter(root, rootCopy);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.type == kAssemblyNode && top.next < childCount(top.node)) {
            const int i = top.next++;
            enter(childOf(top.node, i), childOf(top.copy, i));
            continue;
        }
        if (top.type == kInstanceNode && top.next == 0) {
            top.next = 1;
            enter(originalOf(top.node), originalOf(top.copy));
            continue;
        }
        const Frame done = top;
        stack.pop_back();
        onPath.erase(done.node);
        // An instance has no handler here: only what it instances is collected.
        if (done.type == kAssemblyNode) d.OnAssembly(done.node, done.copy);
    }
}

std::unordered_map<const JtkHierarchy*, double> CountPaths(JtkHierarchy* root, bool followInstances) {
    // The nodes in post-order, each once; an edge to a node on the current path
    // (a cycle, which the walks pass over) is remembered as such and not counted.
    struct Visit {
        JtkHierarchy* node;
        int next;
    };
    auto edges = [&](JtkHierarchy* node) {
        const int type = node->typeID();
        if (type == kAssemblyNode) return childCount(node);
        return type == kInstanceNode && followInstances ? 1 : 0;
    };
    auto edge = [&](JtkHierarchy* node, int index) {
        return node->typeID() == kAssemblyNode ? childOf(node, index) : originalOf(node);
    };
    std::unordered_map<const JtkHierarchy*, std::size_t> position;  // in post-order
    std::vector<JtkHierarchy*> postOrder;
    std::unordered_set<const JtkHierarchy*> onPath;
    std::vector<Visit> stack;
    if (root != nullptr) {
        stack.push_back({root, 0});
        onPath.insert(root);
    }
    while (!stack.empty()) {
        Visit& top = stack.back();
        if (top.next < edges(top.node)) {
            JtkHierarchy* next = edge(top.node, top.next++);
            if (next != nullptr && onPath.count(next) == 0 && position.count(next) == 0) {
                onPath.insert(next);
                stack.push_back({next, 0});
            }
            continue;
        }
        position[top.node] = postOrder.size();
        postOrder.push_back(top.node);
        onPath.erase(top.node);
        stack.pop_back();
    }
    // Reverse post-order is a topological order; an edge to a later position
    // in post-order goes back up the path and is not followed by the walks.
    std::unordered_map<const JtkHierarchy*, double> paths;
    if (root != nullptr) paths[root] = 1.0;
    for (auto it = postOrder.rbegin(); it != postOrder.rend(); ++it) {
        JtkHierarchy* node = *it;
        const double here = paths[node];
        const std::size_t at = position[node];
        const int count = edges(node);
        for (int i = 0; i < count; ++i) {
            JtkHierarchy* next = edge(node, i);
            if (next == nullptr || position[next] >= at) continue;
            paths[next] += here;
        }
    }
    return paths;
}
