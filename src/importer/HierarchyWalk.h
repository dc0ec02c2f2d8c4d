#pragma once
// The walks over a JT tree. One set of node handlers serves every walk; what a
// handler does depends on the import's phase. A walk over the loaded tree may
// carry a second tree in lock step (the tessellated copy), whose matching node
// is handed to each handler beside the node.
//
// The walks keep their own stack on the heap, so a tree of any depth or width
// is walked without deep recursion, and a node met again on its own path (a
// cycle through instances) is passed over.
#include <functional>
#include <unordered_map>

class JtkHierarchy;

// Node type codes of the toolkit.
constexpr int kAssemblyNode = 35;
constexpr int kPartNode = 36;
constexpr int kInstanceNode = 37;

class CNodeDispatcher {
public:
    // A handler of a node and its matching copy node (or none); false ends the walk.
    using Handler = std::function<bool(JtkHierarchy* node, JtkHierarchy* copy)>;

    Handler OnPart;
    Handler OnAssembly;
    Handler OnInstanceBegin;
    Handler OnAssemblyEnd;
    Handler OnInstanceEnd;
    // Instances are walked into only when set.
    bool followInstances = false;
    // When set, a walk enters each node once: a node met again under another
    // parent (a subtree shared by several assemblies or instances) gets
    // OnRevisit, when given, instead of its handlers and its subtree. The walk
    // then costs in proportion to the graph, not to the number of its paths.
    bool visitOnce = false;
    Handler OnRevisit;
};

// Walks a tree in pre-order: an assembly's handler, its children in order, its
// end handler; a part's handler; an instance (when followed) its begin
// handler, the node it instances, its end handler. Other nodes are passed
// over. Answers false as soon as a handler does.
bool WalkHierarchy(CNodeDispatcher& dispatcher, JtkHierarchy* node, JtkHierarchy* copy);

// Walks a tree in post-order: an assembly's children first, then the assembly's
// handler (answers not looked at); a part's handler; an instance (when followed)
// the node it instances, with no handler of its own; anything else is passed over.
void WalkHierarchyPostOrder(CNodeDispatcher& dispatcher, JtkHierarchy* node, JtkHierarchy* copy);

// How many times a walk that enters every node on every path (visitOnce clear)
// meets each node below the root, the root once; nodes it never meets are not
// in the answer. Computed over the graph in topological order, each node and
// each edge once, as a double, so no count overflows.
std::unordered_map<const JtkHierarchy*, double> CountPaths(JtkHierarchy* root, bool followInstances);
