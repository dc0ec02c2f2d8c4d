#pragma once
// The nodes of a JT tree that the publish walk writes once as include
// segments: every node is registered in the order the counting walk meets it
// (pre-order), the collecting walk lists the registered nodes in post-order,
// and marking spreads from each shared node to everything below it.
#include <unordered_map>
#include <vector>

class JtkHierarchy;

class CSharedNodeTable {
public:
    CSharedNodeTable() = default;
    CSharedNodeTable(const CSharedNodeTable&) = delete;
    CSharedNodeTable& operator=(const CSharedNodeTable&) = delete;

    // Appends an entry (no include key; marked when shared) for a node the table
    // does not hold yet and answers its index; a node already held keeps its entry.
    int RegisterNode(const JtkHierarchy* node, bool shared);
    // The node's entry index, or -1.
    int LookupNode(const JtkHierarchy* node) const;
    // Forgets every entry and node (a new tree is about to be registered).
    void Clear();

    int Count() const { return static_cast<int>(_entries.size()); }
    bool IsMarked(int entry) const { return _entries[entry].marked; }
    // The key of the entry's include segment, -1 while it has none.
    int GetIncludeKey(int entry) const { return _entries[entry].includeKey; }
    void SetIncludeKey(int entry, int key) { _entries[entry].includeKey = key; }

    // Appends an entry to the post-order list; an entry already listed (a node
    // met again under another parent) is not listed twice.
    void Collect(int entry);
    const std::vector<int>& PostOrder() const { return _postOrder; }

    // Marks every entry below a marked one. Entry indices follow the pre-order of
    // registration and a node's descendants come just before it in post-order,
    // so from each marked position the earlier positions with greater indices
    // are its descendants.
    void MarkDescendants();
    // Hands out the next marked entry of the post-order list (children before
    // their parents); false when none is left.
    bool NextMarked(int& entry);

private:
    struct Entry {
        int includeKey = -1;
        bool marked = false;
        bool collected = false;
    };
    std::vector<Entry> _entries;
    std::unordered_map<const JtkHierarchy*, int> _index;
    std::vector<int> _postOrder;
    std::size_t _cursor = 0;
};
