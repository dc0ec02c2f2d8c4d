/*
 * Gives each node one entry index by first registration, and keeps a post-order list with a cursor
 * over it. MarkDescendants is meant to run after collecting and before NextMarked. Only Clear
 * resets the cursor that NextMarked advances.
 */
#include "importer/SharedNodeTable.h"

int CSharedNodeTable::RegisterNode(const JtkHierarchy* node, bool shared) {
    auto found = _index.find(node);
    if (found != _index.end()) return found->second;
    const int index = static_cast<int>(_entries.size());
    Entry entry;
    entry.marked = shared;
    _entries.push_back(entry);
    _index.emplace(node, index);
    return index;
}

int CSharedNodeTable::LookupNode(const JtkHierarchy* node) const {
    auto found = _index.find(node);
    return found == _index.end() ? -1 : found->second;
}

void CSharedNodeTable::Clear() {
    _entries.clear();
    _index.clear();
    _postOrder.clear();
    _cursor = 0;
}

void CSharedNodeTable::Collect(int entry) {
    if (entry < 0 || entry >= Count() || _entries[entry].collected) return;
    _entries[entry].collected = true;
    _postOrder.push_back(entry);
}

void CSharedNodeTable::MarkDescendants() {
    // Both scans run over the list itself: it can be shorter than the table
    // (nodes the collecting walk never met), and each entry is in it once.
    std::size_t position = _postOrder.size();
    // Take A(0) over B(1) over C(2), with D(3) also under A: the list is {2, 1, 3, 0}. With B
    // marked, the scan reaches position 1 and walks back over C (2 > 1), marking it. D and A stay
    // unmarked.
    while (position > 1) {
        --position;
        const int ancestor = _postOrder[position];
        if (!_entries[ancestor].marked) continue;
        while (position > 0 && _postOrder[position - 1] > ancestor) {
            --position;
            _entries[_postOrder[position]].marked = true;
        }
    }
}

bool CSharedNodeTable::NextMarked(int& entry) {
    while (_cursor < _postOrder.size() && !_entries[_postOrder[_cursor]].marked) ++_cursor;
    if (_cursor >= _postOrder.size()) return false;
    entry = _postOrder[_cursor++];
    return true;
}
