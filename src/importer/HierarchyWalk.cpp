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

    // Handles one node; an assembly or followed instance stays open on the stack.
    auto enter = [&](JtkHierarchy* node, JtkHierarchy* copy) -> bool {
        if (node == nullptr || onPath.count(node) != 0) return true;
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

    auto enter = [&](JtkHierarchy* node, JtkHierarchy* copy) {
        if (node == nullptr || onPath.count(node) != 0) return;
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
