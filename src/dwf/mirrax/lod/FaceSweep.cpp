/*
 * Triangulates faces given as loops of corners projected to (u, v) by sweeping upward in v. run
 * cuts each loop into runs of equal v and classifies each run by its two loop neighbours: a pit
 * opens a region, rising and falling runs extend one side of it, and a peak closes it. Open
 * regions form a left-to-right list. Each region keeps a left and a right chain of corners still
 * waiting for triangles, plus the target corner each side expects next. Triangles go out as
 * triples of Corner::index, wound after the direction of the lowest run.
 */
#include "dwf/mirrax/lod/FaceSweep.h"

#include <algorithm>
#include <memory>

namespace lodsweep {

namespace {

// Kinds of runs: a peak has both neighbours below, a pit both above.
enum Kind { Peak = 0, Rising = 1, Falling = 2, Pit = 3 };

// A maximal stretch of consecutive loop corners at one height. before and after are the loop
// neighbours next to first and last, kind is a Kind value, and flag is 1 when the loop ran toward
// larger u along it.
struct Run {
    std::vector<const Corner*> corners;  // left to right once directed
    const Corner* first;
    const Corner* last;
    const Corner* before;
    const Corner* after;
    int kind;
    int flag;
};

// An open area of the sweep; chains are stacks of pending corners, top at the back.
struct Region {
    // Neighbours in the left-to-right list of open regions; null at the ends.
    Region* prev = nullptr;
    Region* next = nullptr;
    // Corners on each side still waiting to be joined into triangles; the newest is at the back.
    std::vector<const Corner*> right, left;
    // The corner each side climbs to next, compared with a run's ends to find its region. Null
    // means that side ended at a peak, and the region is unlinked when its other side is next
    // extended.
    const Corner* left_target = nullptr;
    const Corner* right_target = nullptr;
};

// Coincident in the projection; such pairs are skipped so that no zero-width triangle is built
// from them.
bool same_place(const Corner* a, const Corner* b) { return a->u == b->u && a->v == b->v; }

class Sweeper {
public:
    explicit Sweeper(std::vector<std::array<int, 3>>& out) : m_out(out) {}

    int run(const std::vector<std::vector<const Corner*>>& loops);

private:
    void emit(const Corner* a, const Corner* b, const Corner* c) { m_out.push_back({a->index, b->index, c->index}); }
    // Hands out a triangle wound as the face (counter-clockwise in the projection when the
    // winding flag is set); a triangle without area is left out.
    void emit_wound(const Corner* a, const Corner* b, const Corner* c, bool) {
        // Twice the signed area in the (u, v) plane. For a=(0,0), b=(1,0), c=(0,1) it is 1, so
        // with m_w set the triangle goes out as a, b, c.
        const double turn = (b->u - a->u) * (c->v - a->v) - (b->v - a->v) * (c->u - a->u);
        // Collinear corners give no triangle.
        if (turn == 0) return;
        if ((turn > 0) == m_w)
            emit(a, b, c);
        else
            emit(a, c, b);
    }
    // m_regions owns every region for the sweeper's lifetime, so a region pointer stays valid
    // after it is unlinked.
    Region* make_region() {
        m_regions.push_back(std::make_unique<Region>());
        return m_regions.back().get();
    }
    // Also empties both chains, while the Region object stays in m_regions.
    void unlink(Region* r) {
        if (r->prev) r->prev->next = r->next;
        if (r->next) r->next->prev = r->prev;
        if (m_head == r) m_head = r->next;
        r->prev = r->next = nullptr;
        r->left.clear();
        r->right.clear();
    }
    // n takes r's place, and becomes the head when r was the head.
    void link_before(Region* n, Region* r) {
        n->next = r;
        n->prev = r->prev;
        if (r->prev) r->prev->next = n;
        r->prev = n;
        if (m_head == r) m_head = n;
    }
    void link_after(Region* n, Region* r) {
        n->prev = r;
        n->next = r->next;
        if (r->next) r->next->prev = n;
        r->next = n;
    }
    // Walks to the tail, so the new region becomes the rightmost one; this is linear in the number
    // of open regions.
    void append(Region* n) {
        if (!m_head) {
            m_head = n;
            return;
        }
        Region* last = m_head;
        while (last->next) last = last->next;
        link_after(n, last);
    }
    // peak uses this to learn whether add_left or add_right already unlinked a region.
    bool in_list(const Region* r) const {
        for (const Region* x = m_head; x; x = x->next)
            if (x == r) return true;
        return false;
    }

    Region* add_right(Region* r, const Corner* p);
    Region* add_left(Region* r, const Corner* p);
    // Fans from a over the list, consuming all but its last entry.
    void fan(const Corner* a, std::vector<const Corner*>& list);
    // Fans from the top of a chain; false when the chain is empty (an inconsistent sweep).
    bool fan_top(const std::vector<const Corner*>& chain, std::vector<const Corner*>& list) {
        if (chain.empty()) return false;
        fan(chain.back(), list);
        return true;
    }

    bool pit(const Run& run);
    bool regular(const Run& run);
    bool peak(const Run& run);

    std::vector<std::array<int, 3>>& m_out;
    std::vector<std::unique_ptr<Region>> m_regions;
    Region* m_head = nullptr;
    bool m_w = true;
};

// Extends the right side to p. While the top two corners n, t and p pass the test below, it emits
// (p, n, t) and pops t; a duplicate top is dropped without a triangle. If the left chain holds
// more than one corner, p is fanned across its pairs and both chains restart from the left top.
// Returns r, or, when r has no left target, unlinks r and returns its previous neighbour, else its
// next one, which is null for a lone region.
Region* Sweeper::add_right(Region* r, const Corner* p) {
    auto& rc = r->right;
    while (rc.size() >= 2) {
        const Corner* t = rc[rc.size() - 1];
        const Corner* n = rc[rc.size() - 2];
        if (t->v == n->v) {
            if (n->u > t->u) break;
            if (same_place(n, t)) {
                rc.pop_back();
                continue;
            }
        } else if ((t->v - n->v) * (p->u - t->u) >= (p->v - t->v) * (t->u - n->u)) {
            break;
        }
        emit_wound(p, n, t, m_w);
        rc.pop_back();
    }
    auto& lc = r->left;
    // p is fanned over every consecutive pair of the left chain from the top down. The left chain
    // then keeps only its top, which also replaces the right chain's top, so both sides start from
    // the same corner.
    if (lc.size() > 1) {
        for (size_t k = lc.size() - 1; k >= 1; --k) {
            const Corner* a = lc[k];
            const Corner* b = lc[k - 1];
            if (!same_place(a, b)) emit_wound(p, a, b, m_w);
        }
        const Corner* top = lc.back();
        lc.assign(1, top);
        if (rc.empty())
            rc.push_back(top);
        else
            rc.back() = top;
    }
    // The left side already ended at a peak, so now that the right side has reached p the region
    // is complete and leaves the list.
    if (!r->left_target) {
        Region* other = r->prev ? r->prev : r->next;
        unlink(r);
        return other;
    }
    return r;
}

// Mirror of add_right on the left chain. Triangles are (p, t, n), and a same-height pair stops
// when n lies left of t. The right chain is fanned as (p, b, a), keeping the same winding. A
// region without a right target is unlinked, and its next neighbour is returned, or null at the
// tail.
Region* Sweeper::add_left(Region* r, const Corner* p) {
    auto& lc = r->left;
    while (lc.size() >= 2) {
        const Corner* t = lc[lc.size() - 1];
        const Corner* n = lc[lc.size() - 2];
        if (t->v == n->v) {
            if (n->u < t->u) break;
            if (same_place(n, t)) {
                lc.pop_back();
                continue;
            }
        } else if ((p->v - t->v) * (t->u - n->u) >= (t->v - n->v) * (p->u - t->u)) {
            break;
        }
        emit_wound(p, t, n, m_w);
        lc.pop_back();
    }
    auto& rc = r->right;
    if (rc.size() > 1) {
        for (size_t k = rc.size() - 1; k >= 1; --k) {
            const Corner* a = rc[k];
            const Corner* b = rc[k - 1];
            if (!same_place(a, b)) emit_wound(p, b, a, m_w);
        }
        const Corner* top = rc.back();
        rc.assign(1, top);
        if (lc.empty())
            lc.push_back(top);
        else
            lc.back() = top;
    }
    if (!r->right_target) {
        Region* other = r->next;
        unlink(r);
        return other;
    }
    return r;
}

// For list [x, y, y, z] it emits (a, x, y) and (a, y, z), skipping the coincident pair, and leaves
// [z].
void Sweeper::fan(const Corner* a, std::vector<const Corner*>& list) {
    for (size_t k = 0; k + 1 < list.size(); ++k)
        if (!same_place(list[k], list[k + 1])) emit_wound(a, list[k], list[k + 1], m_w);
    if (!list.empty()) list.erase(list.begin(), list.end() - 1);
}

// Opens a region n whose right chain is the run, whose left chain is F, and whose targets are B on
// the left and A on the right. It walks the list left to right. n is linked before the first
// region that has Z left of its left edge (chain top toward target). If F lies left of a region's
// right edge, the pit is inside that region and splits it, or merges it with the region before.
// Otherwise n is appended. Returns false when a needed chain or neighbour is missing.
bool Sweeper::pit(const Run& run) {
    const Corner *F = run.first, *Z = run.last, *B = run.before, *A = run.after;
    // True when the run covers more than one u; only then are its inner corners fanned.
    const bool horizontal = F->u != Z->u;
    Region* n = make_region();
    n->right = run.corners;
    n->left.assign(1, F);
    n->left_target = B;
    n->right_target = A;
    for (Region* r = m_head; r; r = r->next) {
        if (r->left_target && !r->left.empty()) {
            const Corner* K = r->left_target;
            const Corner* e = r->left.back();
            // Z left of the direction from e toward K, or at e's height but further left, or at e
            // with the edge Z→A leaving to the left of that direction, puts the whole pit left of
            // r.
            if ((Z->v != e->v && (K->u - e->u) * (Z->v - e->v) > (K->v - e->v) * (Z->u - e->u)) ||
                (Z->v == e->v && Z->u < e->u) ||
                (Z->v == e->v && Z->u == e->u && (A->v - Z->v) * (K->u - e->u) > (K->v - e->v) * (A->u - Z->u))) {
                link_before(n, r);
                return true;
            }
        }
        if (!r->right_target || r->right.empty()) continue;
        const Corner* L = r->right_target;
        const Corner* d = r->right.back();
        const bool inside = (F->v != d->v && (L->u - d->u) * (F->v - d->v) > (L->v - d->v) * (F->u - d->u)) ||
                            (F->v == d->v && d->u > F->u) ||
                            (F->u == d->u && (A->v - Z->v) * (L->u - d->u) > (L->v - d->v) * (A->u - Z->u));
        if (!inside) continue;
        // Split: the pit is joined to r's right chain when it holds more than one corner, else to
        // its left chain, else fanned from e. Afterwards r keeps the left part, ending at F with
        // target B. n takes the right part, starting at Z with target A and keeping r's old right
        // target.
        if (r->left_target) {
            const Corner* e = r->left.empty() ? nullptr : r->left.back();
            if (!e) return false;
            if (r->right.size() > 1) {
                if (!(r = add_right(r, Z))) return false;
                if (horizontal) {
                    if (!fan_top(r->right, n->right)) return false;
                    if (!(r = add_right(r, F))) return false;
                }
                n->right.assign(1, d);
                n->left.assign(1, d);
            } else if (r->left.size() > 1) {
                if (!(r = add_left(r, F))) return false;
                if (horizontal) {
                    if (!fan_top(r->left, n->right)) return false;
                    if (!(r = add_left(r, Z))) return false;
                }
                // n takes over r's current chains, and both of r's chains restart at e.
                std::swap(n->right, r->right);
                std::swap(n->left, r->left);
                const Corner* e2 = e;
                r->right.assign(1, e2);
                r->left.assign(1, e2);
            } else {
                if (horizontal) fan(e, n->right);
                n->right.assign(1, d);
                n->left.assign(1, d);
                if (r->right.empty()) return false;
                r->right.back() = e;
            }
            n->left.push_back(Z);
            r->right.push_back(F);
            n->left_target = A;
            n->right_target = r->right_target;
            r->right_target = B;
            link_after(n, r);
            return true;
        }
        // R without a left target: the pit joins R's left and the region before R.
        if (r->left.empty() || !r->prev) return false;
        if (!fan_top(r->left, n->right)) return false;
        if (!(r = add_left(r, Z))) return false;
        r->left.push_back(Z);
        r->left_target = A;
        Region* before = r->prev;
        if (!(before = add_right(before, F))) return false;
        before->right.push_back(F);
        before->right_target = B;
        return true;
    }
    // The pit is right of every open region.
    append(n);
    return true;
}

// A rising or falling run extends the side of a region whose target is F or Z. At target F the run
// is taken left to right and the new target is A; at target Z it is taken right to left and the
// new target is B. The side is first brought up to the end it reaches. For a horizontal run met on
// the left at F or on the right at Z, the inner corners are fanned from the chain top before the
// far end is pushed.
bool Sweeper::regular(const Run& run) {
    const Corner *F = run.first, *Z = run.last, *B = run.before, *A = run.after;
    const bool horizontal = F->u != Z->u;
    for (Region* r = m_head; r; r = r->next) {
        if (r->left_target == F) {
            if (!(r = add_left(r, F))) return false;
            if (horizontal) {
                std::vector<const Corner*> list = run.corners;
                if (!fan_top(r->left, list)) return false;
                if (!(r = add_left(r, Z))) return false;
            }
            r->left.push_back(Z);
            r->left_target = A;
            return true;
        }
        if (r->left_target == Z) {
            if (!(r = add_left(r, Z))) return false;
            // Pushed from Z back to F, so F ends on top of the chain.
            for (auto it = run.corners.rbegin(); it != run.corners.rend(); ++it) r->left.push_back(*it);
            r->left_target = B;
            return true;
        }
        if (r->right_target == F) {
            if (!(r = add_right(r, F))) return false;
            for (const Corner* c : run.corners) r->right.push_back(c);
            r->right_target = A;
            return true;
        }
        if (r->right_target == Z) {
            if (!(r = add_right(r, Z))) return false;
            if (horizontal) {
                std::vector<const Corner*> list(run.corners.rbegin(), run.corners.rend());
                if (!fan_top(r->right, list)) return false;
                if (!(r = add_right(r, F))) return false;
            }
            r->right.push_back(F);
            r->right_target = B;
            return true;
        }
    }
    return true;  // a regular run no region expects is skipped
}

// If a region's left side expects F, add_left finishes each region from there rightward until it
// reaches the one whose right side expects Z. That region t is fanned for a horizontal run,
// finished from both sides, and unlinked if still listed. If instead a region's right side expects
// F, the peak lies between it and the next region. Both facing sides end at the peak with null
// targets.
bool Sweeper::peak(const Run& run) {
    const Corner *F = run.first, *Z = run.last;
    const bool horizontal = F->u != Z->u;
    for (Region* r = m_head; r; r = r->next) {
        if (r->left_target == F) {
            Region* t = r;
            if (r->right_target != Z) {
                Region* current = r;
                for (;;) {
                    Region* following = add_left(current, F);
                    // Each step must unlink current and move on to its right neighbour. Staying on
                    // the same region, or running off the list, means the peak's two sides never
                    // meet.
                    if (following == current || !following) return false;
                    current = following;
                    if (current->right_target == Z) break;
                }
                t = current;
            }
            bool use_f = false;
            if (horizontal) {
                std::vector<const Corner*> list = run.corners;
                if (t->right.size() > 1) {
                    if (!fan_top(t->right, list)) return false;
                    use_f = true;
                } else if (!t->left.empty()) {
                    if (!fan_top(t->left, list)) return false;
                }
            }
            // The result is ignored; in_list below tells whether t is still open.
            Region* after = add_right(t, use_f ? F : Z);
            (void)after;
            if (in_list(t)) {
                add_left(t, F);
                if (in_list(t)) unlink(t);
            }
            return true;
        }
        if (r->right_target == F) {
            if (!(r = add_right(r, F))) return false;
            r->right.push_back(F);
            r->right_target = nullptr;
            Region* s = r->next;
            if (!s) return false;
            if (!(s = add_left(s, Z))) return false;
            for (auto it = run.corners.rbegin(); it != run.corners.rend(); ++it) s->left.push_back(*it);
            s->left_target = nullptr;
            return true;
        }
    }
    return true;  // a peak no region expects is skipped
}

// Returns 1 when every run was handled, and 0 when there were no runs or a step failed. Triangles
// emitted before a failure stay in out.
int Sweeper::run(const std::vector<std::vector<const Corner*>>& loops) {
    std::vector<Run> runs;
    for (const auto& loop : loops) {
        const size_t n = loop.size();
        if (n < 2) continue;
        // Cut the loop into runs of equal height.
        std::vector<std::vector<size_t>> pieces;
        // For heights [0,0,2,3,2] this gives pieces {0,1}, {2}, {3}, {4}.
        for (size_t i = 0; i < n; ++i) {
            if (pieces.empty() || loop[i]->v != loop[pieces.back().back()]->v) pieces.emplace_back();
            pieces.back().push_back(i);
        }
        if (pieces.size() < 2) continue;  // the whole loop at one height
        // The loop is circular, so a last piece at the first piece's height is the same run. With
        // heights [1,0,1], pieces {0}, {1}, {2} become {2,0}, {1}.
        if (loop[pieces.back().front()]->v == loop[pieces.front().front()]->v) {
            pieces.back().insert(pieces.back().end(), pieces.front().begin(), pieces.front().end());
            pieces.erase(pieces.begin());
        }
        if (pieces.size() < 2) continue;
        for (const auto& piece : pieces) {
            Run r;
            for (size_t i : piece) r.corners.push_back(loop[i]);
            r.first = r.corners.front();
            r.last = r.corners.back();
            // Neighbours wrap around the loop: in the example above run {0,1} has before index 4
            // and after index 2.
            r.before = loop[(piece.front() + n - 1) % n];
            r.after = loop[(piece.back() + 1) % n];
            const double h = r.first->v;
            const bool before_above = r.before->v > h, after_above = r.after->v > h;
            // With [0,0,2,3,2], run {0,1} has both neighbours at 2, so it is a Pit. {2} lies
            // between 0 and 3, so it is Rising. {4} lies between 3 and 0, so it is Falling. {3} is
            // a Peak.
            r.kind = before_above ? (after_above ? Pit : Falling) : (after_above ? Rising : Peak);
            r.flag = 1;
            // A run at a single u takes its flag from the slopes toward its neighbours, or, when
            // rising or falling, from which neighbour is lower.
            if (r.first->u != r.last->u) {
                r.flag = r.first->u < r.last->u ? 1 : 0;
            } else {
                const double left = (r.before->v - r.first->v) * (r.after->u - r.last->u);
                const double right = (r.after->v - r.last->v) * (r.before->u - r.first->u);
                if (r.kind == Peak)
                    r.flag = left > right ? 0 : 1;
                else if (r.kind == Pit)
                    r.flag = left < right ? 0 : 1;
                else
                    r.flag = r.after->v < r.before->v ? 0 : 1;
            }
            // After this, every run's corners go left to right, with before next to first and
            // after next to last.
            if (r.flag == 0) {
                std::swap(r.first, r.last);
                std::swap(r.before, r.after);
                std::reverse(r.corners.begin(), r.corners.end());
            }
            runs.push_back(std::move(r));
        }
    }
    if (runs.empty()) return 0;
    // Ascending v; at one height peaks come first and pits last. Being stable, ties keep loop
    // order.
    std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
        return a.first->v < b.first->v || (a.first->v == b.first->v && a.kind < b.kind);
    });
    // The front run lies at the lowest height, so both its neighbours are higher and it is a pit.
    // Its direction fixes the winding of every triangle.
    m_w = runs.front().flag == 1;
    for (const Run& r : runs) {
        bool ok = true;
        if (r.kind == Pit)
            ok = pit(r);
        else if (r.kind == Peak)
            ok = peak(r);
        else
            ok = regular(r);
        // Any failed step abandons the whole sweep.
        if (!ok) return 0;
    }
    return 1;
}

}  // namespace

// Triangles are appended to out; the return value is that of Sweeper::run.
int sweep(const std::vector<std::vector<const Corner*>>& loops, std::vector<std::array<int, 3>>& out) {
    Sweeper s(out);
    return s.run(loops);
}

}  // namespace lodsweep
