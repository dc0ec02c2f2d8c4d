// The walks over a JT tree: order of the handlers, the copy's tree in lock step,
// stops, deep, wide and cyclic trees; and the shared-node table.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "JtModel.h"
#include "importer/HierarchyWalk.h"
#include "importer/SharedNodeTable.h"
#include "platform/jtk/Document.h"

namespace {

// Answers "-" for a null node, so a call with no copy node reads as "name/-"; the name goes
// through JtkString's stream output into a std::string.
std::string nameOf(JtkHierarchy* node) {
    if (node == nullptr) return "-";
    JtkString name;
    node->getName(name);
    std::ostringstream out;
    out << name;
    return out.str();
}

// A dispatcher that writes down every call as "kind:name/copyname".
struct Recorder {
    // Each handler call is appended in the order the walk makes it, so a whole walk is checked by
    // comparing it with one expected list.
    std::vector<std::string> calls;
    std::string stopAt;  // a call that answers false
    CNodeDispatcher dispatcher;

    explicit Recorder(bool follow = false) {
        // Each handler records "kind:node/copy" and then answers false only when that string
        // equals stopAt. The stopping call is therefore the last entry in calls. An unset stopAt
        // matches no call, because every recorded string contains a colon.
        auto bind = [this](const char* kind) {
            return [this, kind](JtkHierarchy* node, JtkHierarchy* copy) {
                calls.push_back(std::string(kind) + ":" + nameOf(node) + "/" + nameOf(copy));
                return calls.back() != stopAt;
            };
        };
        dispatcher.OnPart = bind("part");
        dispatcher.OnAssembly = bind("asm");
        dispatcher.OnInstanceBegin = bind("inst");
        dispatcher.OnAssemblyEnd = bind("end");
        dispatcher.OnInstanceEnd = bind("instend");
        // No OnRevisit handler is set and visitOnce is left as it is, so these recorders see every
        // path through a shared node.
        dispatcher.followInstances = follow;
    }
};

const char* const kTree = R"(jtstandin 1
node r assembly "R" { child a child i child b child x }
node a assembly "A" { child p child q }
node p part "P" { }
node q part "Q" { }
node i instance "I" of p { }
node b assembly "B" { }
node x type=40 "X" { }
root r
)";

using Calls = std::vector<std::string>;

class HierarchyWalk : public jtmodel::ToolkitTest {};

TEST_F(HierarchyWalk, PreOrderWithAndWithoutInstances) {
    JtkHierarchy* r = load(kTree);
    ASSERT_NE(r, nullptr);
    Recorder plain;
    // A null copy makes every copy name print as "-".
    EXPECT_TRUE(WalkHierarchy(plain.dispatcher, r, nullptr));
    EXPECT_EQ(plain.calls, (Calls{"asm:R/-", "asm:A/-", "part:P/-", "part:Q/-", "end:A/-", "asm:B/-",
                                  "end:B/-", "end:R/-"}));
    Recorder follow(true);
    EXPECT_TRUE(WalkHierarchy(follow.dispatcher, r, nullptr));
    EXPECT_EQ(follow.calls, (Calls{"asm:R/-", "asm:A/-", "part:P/-", "part:Q/-", "end:A/-", "inst:I/-",
                                   "part:P/-", "instend:I/-", "asm:B/-", "end:B/-", "end:R/-"}));
    // Post-order: a followed instance gives no call of its own, only its node's.
    Recorder post;
    WalkHierarchyPostOrder(post.dispatcher, r, nullptr);
    EXPECT_EQ(post.calls, (Calls{"part:P/-", "part:Q/-", "asm:A/-", "asm:B/-", "asm:R/-"}));
    Recorder postFollow(true);
    WalkHierarchyPostOrder(postFollow.dispatcher, r, nullptr);
    EXPECT_EQ(postFollow.calls, (Calls{"part:P/-", "part:Q/-", "asm:A/-", "part:P/-", "asm:B/-", "asm:R/-"}));
}

// The copy is walked by child position. A is paired with A2 even though A2 is a part. A2 has no
// children, so P and Q get "-". R2 has only one child, so B and its end call get "-".
TEST_F(HierarchyWalk, TheCopyTreeWalksInLockStep) {
    // A copy whose second child is missing and whose first is a part, not an assembly.
    const char* copyText = R"(jtstandin 1
node r assembly "R2" { child a }
node a part "A2" { }
root r
)";
    JtkHierarchy* r = load(kTree);
    testsupport::writeFile(dir.file("copy.jt"), copyText);
    // The importer holds a reference until the unref at the end of the test, so it stays alive
    // while the copy tree is walked.
    JtkCADImporter* importer = JtkEntityFactory::createCADImporter();
    importer->ref();
    JtkHierarchy* copy = importer->load(dir.file("copy.jt").c_str());
    ASSERT_NE(copy, nullptr);
    Recorder rec;
    EXPECT_TRUE(WalkHierarchy(rec.dispatcher, r, copy));
    EXPECT_EQ(rec.calls, (Calls{"asm:R/R2", "asm:A/A2", "part:P/-", "part:Q/-", "end:A/A2", "asm:B/-",
                                "end:B/-", "end:R/R2"}));
    Recorder post;
    WalkHierarchyPostOrder(post.dispatcher, r, copy);
    EXPECT_EQ(post.calls, (Calls{"part:P/-", "part:Q/-", "asm:A/A2", "asm:B/-", "asm:R/R2"}));
    importer->unref();
}

TEST_F(HierarchyWalk, AFalseAnswerEndsTheWalkAtOnce) {
    JtkHierarchy* r = load(kTree);
    // For each stop, the last recorded call is the stop itself, which shows that no handler ran
    // after the false answer.
    for (const char* stop : {"asm:A/-", "part:P/-", "end:A/-", "end:R/-"}) {
        Recorder rec;
        rec.stopAt = stop;
        EXPECT_FALSE(WalkHierarchy(rec.dispatcher, r, nullptr)) << stop;
        EXPECT_EQ(rec.calls.back(), stop);
    }
    Recorder inst(true);
    inst.stopAt = "inst:I/-";
    EXPECT_FALSE(WalkHierarchy(inst.dispatcher, r, nullptr));
    // The calls are asm R, asm A, part P, part Q, end A, then inst I, which answers false: 6
    // calls.
    EXPECT_EQ(inst.calls.size(), 6u);
}

// A tree built straight from a model, bypassing the loader's depth limit.
class BuiltTree {
public:
    // The document gets one reference here, and the destructor gives it back.
    explicit BuiltTree(jtk::Model model) : _document(new jtk::Document(std::move(model), "built")) {
        _document->ref();
    }
    ~BuiltTree() { _document->unref(); }
    JtkHierarchy* root() const { return _document->root(); }

private:
    jtk::Document* _document;
};

// Builds a node with no children and no original; the tests fill those in afterwards.
jtk::Node node(int type, const std::string& name) {
    jtk::Node n;
    n.type = type;
    n.name = name;
    return n;
}

// Builds a chain of 10000 assemblies, each holding the next, with a part at the bottom. The tree
// is passed as its own copy, so the copy is walked to the same depth as well.
TEST_F(HierarchyWalk, DeepAndWideTreesDoNotExhaustTheStack) {
    jtk::Model deep;
    const int levels = 10000;
    for (int i = 0; i < levels; ++i) {
        deep.nodes.push_back(node(kAssemblyNode, "a"));
        // Node i becomes the only child of node i-1. The part, appended at index levels, hangs
        // under the last assembly.
        if (i > 0) deep.nodes[i - 1].children.push_back(i);
    }
    deep.nodes.push_back(node(kPartNode, "leaf"));
    deep.nodes[levels - 1].children.push_back(levels);
    BuiltTree deepTree(std::move(deep));
    int parts = 0, assemblies = 0, ends = 0;
    CNodeDispatcher d;
    // Returning ++count > 0 counts the call and always answers true, so the walk never stops
    // early.
    d.OnPart = [&](JtkHierarchy*, JtkHierarchy*) { return ++parts > 0; };
    d.OnAssembly = [&](JtkHierarchy*, JtkHierarchy*) { return ++assemblies > 0; };
    d.OnAssemblyEnd = [&](JtkHierarchy*, JtkHierarchy*) { return ++ends > 0; };
    EXPECT_TRUE(WalkHierarchy(d, deepTree.root(), deepTree.root()));
    EXPECT_EQ(parts, 1);
    EXPECT_EQ(assemblies, levels);
    EXPECT_EQ(ends, levels);
    // assemblies is not reset, so the post-order walk adds another 10000, giving 2 * levels.
    WalkHierarchyPostOrder(d, deepTree.root(), nullptr);
    EXPECT_EQ(assemblies, 2 * levels);

    jtk::Model wide;
    wide.nodes.push_back(node(kAssemblyNode, "root"));
    const int children = 100000;
    for (int i = 1; i <= children; ++i) {
        wide.nodes.push_back(node(kPartNode, "p"));
        wide.nodes[0].children.push_back(i);
    }
    BuiltTree wideTree(std::move(wide));
    // Only parts is reset; the other counters keep counting but are not checked again.
    parts = 0;
    EXPECT_TRUE(WalkHierarchy(d, wideTree.root(), nullptr));
    EXPECT_EQ(parts, children);
}

TEST_F(HierarchyWalk, ACycleIsPassedOverOnItsOwnPath) {
    // R holds I, an instance of R itself; A holds A.
    jtk::Model m;
    m.nodes.push_back(node(kAssemblyNode, "R"));
    m.nodes.push_back(node(kInstanceNode, "I"));
    m.nodes.push_back(node(kAssemblyNode, "A"));
    m.nodes.push_back(node(kPartNode, "P"));
    m.nodes[0].children = {1, 2, 3};
    m.nodes[1].original = 0;
    m.nodes[2].children = {2, 3};
    BuiltTree tree(std::move(m));
    Recorder rec(true);
    EXPECT_TRUE(WalkHierarchy(rec.dispatcher, tree.root(), nullptr));
    EXPECT_EQ(rec.calls, (Calls{"asm:R/-", "inst:I/-", "instend:I/-", "asm:A/-", "part:P/-", "end:A/-",
                                "part:P/-", "end:R/-"}));
    for (bool follow : {false, true}) {
        Recorder post(follow);
        WalkHierarchyPostOrder(post.dispatcher, tree.root(), nullptr);
        EXPECT_EQ(post.calls, (Calls{"part:P/-", "asm:A/-", "part:P/-", "asm:R/-"}));
    }
}

// Assemblies shared as a diamond chain: each of 40 levels holds the next twice
// (an instance at one level), so 2^40 paths reach the part at the bottom. Walks
// that visit each node once, and the path counts, cost in proportion to the 41
// nodes; the revisit handler is called once per further edge.
TEST_F(HierarchyWalk, SharedSubtreesAreVisitedOnceAndTheirPathsCounted) {
    jtk::Model m;
    const int levels = 40;
    // Nodes 0 to 39 are the levels, with node 7 an instance, and node 40 is the part.
    for (int i = 0; i < levels; ++i) m.nodes.push_back(node(i == 7 ? kInstanceNode : kAssemblyNode, "L"));
    m.nodes.push_back(node(kPartNode, "P"));
    for (int i = 0; i < levels; ++i) {
        if (i == 7) {
            m.nodes[i].original = i + 1;  // one use through an instance
        } else {
            // Each assembly lists the next node twice. That second edge is the one OnRevisit sees,
            // so the 39 assemblies give 39 revisits.
            m.nodes[i].children = {static_cast<std::size_t>(i + 1), static_cast<std::size_t>(i + 1)};
        }
    }
    BuiltTree tree(std::move(m));
    int parts = 0, assemblies = 0, revisits = 0;
    CNodeDispatcher d;
    d.OnPart = [&](JtkHierarchy*, JtkHierarchy*) { return ++parts > 0; };
    d.OnAssembly = [&](JtkHierarchy*, JtkHierarchy*) { return ++assemblies > 0; };
    d.OnAssemblyEnd = [](JtkHierarchy*, JtkHierarchy*) { return true; };
    d.OnInstanceBegin = d.OnInstanceEnd = [](JtkHierarchy*, JtkHierarchy*) { return true; };
    d.OnRevisit = [&](JtkHierarchy*, JtkHierarchy*) { return ++revisits > 0; };
    d.followInstances = true;
    d.visitOnce = true;
    EXPECT_TRUE(WalkHierarchy(d, tree.root(), nullptr));
    EXPECT_EQ(parts, 1);
    // With visitOnce, each of the 39 assemblies is entered once; the instance at level 7 is not an
    // assembly.
    EXPECT_EQ(assemblies, levels - 1);
    EXPECT_EQ(revisits, levels - 1);
    parts = assemblies = revisits = 0;
    WalkHierarchyPostOrder(d, tree.root(), nullptr);
    EXPECT_EQ(parts, 1);
    EXPECT_EQ(assemblies, levels - 1);

    // CountPaths maps each reachable node to its number of paths from the root. The map has 41
    // entries.
    const auto paths = CountPaths(tree.root(), true);
    EXPECT_EQ(paths.size(), static_cast<std::size_t>(levels + 1));
    EXPECT_EQ(paths.at(tree.root()), 1.0);
    // Walks down by the second child, or by an instance's original, until it reaches the part
    // node.
    JtkHierarchy* bottom = tree.root();
    while (bottom->typeID() != kPartNode) {
        JtkHierarchy* next = nullptr;
        if (bottom->typeID() == kInstanceNode) {
            static_cast<JtkInstance*>(bottom)->getOriginal(next);
        } else {
            static_cast<JtkAssembly*>(bottom)->getChild(1, next);
        }
        bottom = next;
    }
    // 39 assembly levels each double the count and the instance passes it on unchanged, so the
    // part has 2^39 paths.
    EXPECT_EQ(paths.at(bottom), std::ldexp(1.0, levels - 1));
    // Without following instances the walk stops at the instance.
    EXPECT_EQ(CountPaths(tree.root(), false).size(), 8u);
}

// ---- the shared-node table ----

// Stand-in node addresses: the table never looks inside them.
const JtkHierarchy* at(int i) { return reinterpret_cast<const JtkHierarchy*>(0x1000 + 16 * i); }

// Registering at(0) a second time gives back entry 0 and keeps its unmarked flag. Unknown nodes
// look up as -1, and an include key reads -1 until it is set.
TEST(SharedNodeTable, RegisteringKeepsTheFirstEntry) {
    CSharedNodeTable table;
    EXPECT_EQ(table.RegisterNode(at(0), false), 0);
    EXPECT_EQ(table.RegisterNode(at(1), true), 1);
    EXPECT_EQ(table.RegisterNode(at(0), true), 0);
    EXPECT_FALSE(table.IsMarked(0));
    EXPECT_TRUE(table.IsMarked(1));
    EXPECT_EQ(table.LookupNode(at(1)), 1);
    EXPECT_EQ(table.LookupNode(at(7)), -1);
    EXPECT_EQ(table.GetIncludeKey(1), -1);
    table.SetIncludeKey(1, 42);
    EXPECT_EQ(table.GetIncludeKey(1), 42);
    table.Clear();
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.LookupNode(at(0)), -1);
}

// Registers a tree given in pre-order as (depth, shared) and collects it in post-order.
void build(CSharedNodeTable& table, const std::vector<std::pair<int, bool>>& preorder) {
    // open holds the entries on the current path and depths their depths. Before a node is pushed,
    // every open entry at the same depth or deeper is collected. This collects each entry after
    // all of its descendants.
    std::vector<int> open;  // entry indices of the path
    std::vector<int> depths;
    for (size_t i = 0; i < preorder.size(); ++i) {
        table.RegisterNode(at(static_cast<int>(i)), preorder[i].second);
        while (!depths.empty() && depths.back() >= preorder[i].first) {
            table.Collect(open.back());
            open.pop_back();
            depths.pop_back();
        }
        open.push_back(static_cast<int>(i));
        depths.push_back(preorder[i].first);
    }
    // Whatever is still open at the end is collected deepest first, so the root comes last.
    while (!open.empty()) {
        table.Collect(open.back());
        open.pop_back();
    }
}

// Calls NextMarked until it answers false and returns the entries in the order it gave them.
std::vector<int> marked(CSharedNodeTable& table) {
    std::vector<int> out;
    int entry;
    while (table.NextMarked(entry)) out.push_back(entry);
    return out;
}

TEST(SharedNodeTable, EverythingBelowASharedNodeIsMarkedChildrenFirst) {
    // 0 root; 1 part; 2 shared assembly { 3 part, 4 assembly { 5 part } }; 6 part; 7 shared part.
    CSharedNodeTable table;
    build(table, {{0, false}, {1, false}, {1, true}, {2, false}, {2, false}, {3, false}, {1, false},
                  {1, true}});
    // Entry 1 is collected when entry 2 arrives at the same depth. Entries 3 and 5 are collected
    // before their parents 4 and 2, and the root, entry 0, is collected last.
    EXPECT_EQ(table.PostOrder(), (std::vector<int>{1, 3, 5, 4, 2, 6, 7, 0}));
    table.MarkDescendants();
    // Shared entry 2 marks itself and its descendants 3, 4 and 5. Shared part 7 marks only itself.
    // The entries come back in post-order.
    EXPECT_EQ(marked(table), (std::vector<int>{3, 5, 4, 2, 7}));
    int entry;
    // Once drained, NextMarked keeps answering false.
    EXPECT_FALSE(table.NextMarked(entry));
}

TEST(SharedNodeTable, ScansStayWithinTheCollectedList) {
    // More entries than collected ones, and an entry collected twice.
    CSharedNodeTable table;
    for (int i = 0; i < 6; ++i) table.RegisterNode(at(i), i == 5);
    // A second Collect of 5 and a Collect of the nonexistent entry 9 both leave no trace in
    // PostOrder. Entries 0 to 4 are never collected, so neither scan reports them.
    table.Collect(5);
    table.Collect(5);
    table.Collect(9);  // no such entry
    table.MarkDescendants();
    EXPECT_EQ(table.PostOrder(), (std::vector<int>{5}));
    EXPECT_EQ(marked(table), (std::vector<int>{5}));

    CSharedNodeTable empty;
    empty.MarkDescendants();
    int entry;
    EXPECT_FALSE(empty.NextMarked(entry));
}

}  // namespace
