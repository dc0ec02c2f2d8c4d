#include "platform/jtk/jt/JtTopology.h"

#include <algorithm>
#include <string>

namespace jtk {
namespace jt {

namespace {

constexpr std::int64_t kEmpty = -1;

// Searches over more slots than this are paid from the budget, so that a
// hostile record of huge degree cannot make the rebuild quadratic for free.
constexpr std::size_t kFreeSearch = 16;

// How many unfinished active vertices the choice of the next one looks at.
constexpr std::size_t kActiveWindow = 16;

// One symbol stream; an exhausted stream answers its fallback.
class Stream {
public:
    Stream(const std::vector<std::int32_t>& values, std::int32_t fallback) : _values(values), _fallback(fallback) {}
    std::int32_t next() { return _pos < _values.size() ? _values[_pos++] : _fallback; }
    bool consumed() const { return _pos >= _values.size(); }
    std::size_t left() const { return _values.size() - std::min(_pos, _values.size()); }

private:
    const std::vector<std::int32_t>& _values;
    std::int32_t _fallback;
    std::size_t _pos = 0;
};

class Decoder {
public:
    Decoder(const TopologyStreams& s, Budget& budget, const Cursor& at)
        : _s(s), _budget(budget), _at(at), _valences(s.valences, -1), _groups(s.groups, -1), _flags(s.flags, 0),
          _splitFaces(s.splitFaces, -1), _splitPositions(s.splitPositions, -1) {
        for (std::size_t c = 0; c < 8; ++c) {
            _degrees.emplace_back(s.degrees[c], -1);
            _masks.emplace_back(s.masks[c], 0);
        }
        for (const auto& part : s.maskHighParts) {
            if (part.first >= 64) at.fail("attribute mask part beyond 64 bits");
            _maskHigh.emplace_back(part.second, 0);
        }
    }

    RebuiltMesh run() {
        for (;;) {
            const std::int64_t p = newPolygon();
            if (p < 0) break;
            for (std::uint32_t i = 0; i < _polygons[p].valence; ++i) readCorner(p, i);
            for (;;) {
                const std::int64_t f = nextActive();
                if (f < 0) break;
                completeVertex(f);
                _vertices[f].finished = true;
            }
        }
        bool consumed = _valences.consumed() && _groups.consumed() && _flags.consumed() && _splitFaces.consumed() &&
                        _splitPositions.consumed() && _highDegreeUsed == _s.highDegreeMasks.size();
        for (const Stream& d : _degrees) consumed = consumed && d.consumed();
        for (const Stream& m : _masks) consumed = consumed && m.consumed();
        for (const Stream& m : _maskHigh) consumed = consumed && m.consumed();
        if (!consumed) _at.fail("mesh topology symbols are left over after the rebuild");
        return output();
    }

private:
    struct Polygon {
        std::size_t first = 0;  // into _polygonSlots
        std::uint32_t valence = 0;
        std::int32_t group = 0;
    };
    struct Vertex {
        std::size_t first = 0;  // into _vertexSlots
        std::uint32_t degree = 0;
        std::uint32_t empty = 0;
        std::uint32_t lowestEmpty = 0;  // no slot below it is empty
        std::size_t maskFirst = 0;      // into _maskWords
        std::size_t recordFirst = 0;
        std::uint32_t records = 0;
        bool finished = false;
    };

    std::int64_t& pslot(std::int64_t p, std::size_t i) { return _polygonSlots[_polygons[p].first + i]; }
    std::int64_t& vslot(std::int64_t f, std::size_t j) { return _vertexSlots[_vertices[f].first + j]; }

    // Step 1: a new polygon with empty corners; -1 when the valences are exhausted.
    std::int64_t newPolygon() {
        const std::int32_t valence = _valences.next();
        if (valence == -1 && _valences.consumed()) return -1;
        if (valence < 1) _at.fail("mesh polygon of valence " + std::to_string(valence));
        _budget.charge(static_cast<std::size_t>(valence), _at);
        Polygon p;
        p.first = _polygonSlots.size();
        p.valence = static_cast<std::uint32_t>(valence);
        p.group = _groups.next();
        _flags.next();
        _polygonSlots.resize(_polygonSlots.size() + p.valence, kEmpty);
        _polygons.push_back(p);
        return static_cast<std::int64_t>(_polygons.size() - 1);
    }

    // Step 2: the degree context from the corners already known.
    std::size_t degreeContext(std::int64_t p) {
        const Polygon& poly = _polygons[p];
        if (poly.valence != 3 && poly.valence != 4) return poly.valence == 5 ? 6 : 7;
        std::uint64_t n = 0, sum = 0;
        for (std::uint32_t i = 0; i < poly.valence; ++i) {
            const std::int64_t f = _polygonSlots[poly.first + i];
            if (f >= 0 && _vertices[f].degree != 0) {
                ++n;
                sum += _vertices[f].degree;
            }
        }
        if (poly.valence == 3) return sum < 6 * n ? 0 : sum == 6 * n ? 1 : 2;
        return sum < 4 * n ? 3 : sum == 4 * n ? 4 : 5;
    }

    // A new mesh vertex of degree d with its attribute mask.
    std::int64_t newVertex(std::uint32_t degree) {
        _budget.charge(degree, _at);
        Vertex v;
        v.first = _vertexSlots.size();
        v.degree = degree;
        v.empty = degree;
        v.maskFirst = _maskWords.size();
        if (degree > 64) {
            const std::size_t words = (static_cast<std::size_t>(degree) + 31) / 32;
            if (words > _s.highDegreeMasks.size() - _highDegreeUsed) _at.fail("attribute masks of high-degree vertices run out");
            _maskWords.insert(_maskWords.end(), _s.highDegreeMasks.begin() + static_cast<std::ptrdiff_t>(_highDegreeUsed),
                              _s.highDegreeMasks.begin() + static_cast<std::ptrdiff_t>(_highDegreeUsed + words));
            _highDegreeUsed += words;
        } else {
            const std::size_t context = std::min<std::size_t>(7, degree < 2 ? 0 : degree - 2);
            std::uint64_t mask = static_cast<std::uint32_t>(_masks[context].next());
            if (context == 7) {
                for (std::size_t k = 0; k < _maskHigh.size(); ++k) {
                    mask |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_maskHigh[k].next()))
                            << _s.maskHighParts[k].first;
                }
            }
            _maskWords.push_back(static_cast<std::uint32_t>(mask));
            _maskWords.push_back(static_cast<std::uint32_t>(mask >> 32));
        }
        for (std::uint32_t k = 0; k < degree; ++k) v.records += maskBit(v, k) ? 1 : 0;
        v.recordFirst = _recordCount;
        _recordCount += v.records;
        _vertexSlots.resize(_vertexSlots.size() + degree, kEmpty);
        _vertices.push_back(v);
        return static_cast<std::int64_t>(_vertices.size() - 1);
    }

    bool maskBit(const Vertex& v, std::uint32_t k) const { return ((_maskWords[v.maskFirst + k / 32] >> (k % 32)) & 1u) != 0; }

    // Step 3: corner i of polygon p is a new mesh vertex, or (degree 0) one
    // already made, named by its place in the active list.
    void readCorner(std::int64_t p, std::uint32_t i) {
        const std::int32_t degree = _degrees[degreeContext(p)].next();
        if (degree > 0) {
            const std::int64_t f = newVertex(static_cast<std::uint32_t>(degree));
            vslot(f, 0) = p;
            --_vertices[f].empty;
            pslot(p, i) = f;
            _active.push_back(f);
        } else if (degree == 0) {
            const std::int32_t k = _splitFaces.next();
            if (k < 1 || static_cast<std::size_t>(k) > _active.size()) _at.fail("mesh split refers outside the active vertices");
            const std::int64_t f = _active[_active.size() - static_cast<std::size_t>(k)];
            const std::int32_t j = _splitPositions.next();
            if (j < 0 || static_cast<std::uint32_t>(j) >= _vertices[f].degree) _at.fail("mesh split position outside the vertex");
            pslot(p, i) = f;
            attach(p, i, f, static_cast<std::uint32_t>(j));
        } else {
            _at.fail("mesh degree symbols end inside a polygon");
        }
    }

    std::size_t findInPolygon(std::int64_t p, std::int64_t f) {
        const Polygon& poly = _polygons[p];
        if (poly.valence > kFreeSearch) _budget.charge(poly.valence, _at);
        for (std::uint32_t i = 0; i < poly.valence; ++i) {
            if (_polygonSlots[poly.first + i] == f) return i;
        }
        _at.fail("mesh topology is inconsistent (a vertex is missing from its polygon)");
    }

    std::size_t findInVertex(std::int64_t f, std::int64_t p) {
        const Vertex& v = _vertices[f];
        if (v.degree > kFreeSearch) _budget.charge(v.degree, _at);
        for (std::uint32_t j = 0; j < v.degree; ++j) {
            if (_vertexSlots[v.first + j] == p) return j;
        }
        _at.fail("mesh topology is inconsistent (a polygon is missing from its vertex)");
    }

    // Step 6: polygon p (at its slot s) goes into slot j of vertex f; the
    // polygons beside it around f tell p's neighbouring corners.
    void attach(std::int64_t p, std::uint32_t s, std::int64_t f, std::uint32_t j) {
        std::int64_t& slot = vslot(f, j);
        if (slot == kEmpty) {
            slot = p;
            --_vertices[f].empty;
        } else if (slot != p) {
            _at.fail("mesh vertex slot already holds another polygon");
        }
        const std::uint32_t degree = _vertices[f].degree;
        const std::uint32_t valence = _polygons[p].valence;
        const std::int64_t before = vslot(f, (j + degree - 1) % degree);
        if (before >= 0) {
            const std::size_t q = findInPolygon(before, f);
            const std::uint32_t vb = _polygons[before].valence;
            std::int64_t& corner = pslot(p, (s + 1) % valence);
            if (corner == kEmpty) corner = pslot(before, (q + vb - 1) % vb);
        }
        const std::int64_t after = vslot(f, (j + 1) % degree);
        if (after >= 0) {
            const std::size_t q = findInPolygon(after, f);
            const std::uint32_t va = _polygons[after].valence;
            std::int64_t& corner = pslot(p, (s + valence - 1) % valence);
            if (corner == kEmpty) corner = pslot(after, (q + 1) % va);
        }
    }

    // Step 7: polygon p, whose slot 0 holds f0 with p in f0's slot j, is
    // walked forward and backward through the corners its neighbours give;
    // what neither walk reaches is read.
    void completePolygon(std::int64_t p, std::uint32_t j) {
        const std::int64_t f0 = pslot(p, 0);
        const std::int64_t valence = _polygons[p].valence;
        std::int64_t previous = f0;
        std::uint32_t position = j;
        std::int64_t i = 1;
        while (i < valence) {
            const std::int64_t g = pslot(p, static_cast<std::size_t>(i));
            if (g < 0) break;
            const std::uint32_t dp = _vertices[previous].degree;
            const std::int64_t q = vslot(previous, (position + dp - 1) % dp);
            if (q < 0) break;
            const std::uint32_t dg = _vertices[g].degree;
            const std::uint32_t slot = static_cast<std::uint32_t>((findInVertex(g, q) + dg - 1) % dg);
            attach(p, static_cast<std::uint32_t>(i), g, slot);
            previous = g;
            position = slot;
            ++i;
        }
        const std::int64_t forwardStop = i;
        previous = f0;
        position = j;
        i = valence - 1;
        while (i >= forwardStop) {
            const std::int64_t g = pslot(p, static_cast<std::size_t>(i));
            if (g < 0) break;
            const std::uint32_t dp = _vertices[previous].degree;
            const std::int64_t q = vslot(previous, (position + 1) % dp);
            if (q < 0) break;
            const std::uint32_t dg = _vertices[g].degree;
            const std::uint32_t slot = static_cast<std::uint32_t>((findInVertex(g, q) + 1) % dg);
            attach(p, static_cast<std::uint32_t>(i), g, slot);
            previous = g;
            position = slot;
            --i;
        }
        for (std::int64_t k = forwardStop; k <= i; ++k) readCorner(p, static_cast<std::uint32_t>(k));
    }

    // Step 5: every empty slot of vertex f gets a new polygon.
    void completeVertex(std::int64_t f) {
        for (;;) {
            Vertex& v = _vertices[f];
            while (v.lowestEmpty < v.degree && _vertexSlots[v.first + v.lowestEmpty] != kEmpty) ++v.lowestEmpty;
            if (v.lowestEmpty == v.degree) return;
            const std::uint32_t j = v.lowestEmpty;
            const std::int64_t p = newPolygon();
            if (p < 0) _at.fail("mesh valences end before the mesh is closed");
            pslot(p, 0) = f;
            attach(p, 0, f, j);
            completePolygon(p, j);
        }
    }

    // Step 8: among the last 16 unfinished active vertices, the one with the
    // fewest empty slots (the later one on a tie). Finished vertices met on the
    // way leave the list and do not count towards the 16: the files are written
    // that way, and a window that counted them picks other vertices.
    std::int64_t nextActive() {
        std::size_t start = _active.size();
        std::size_t live = 0;
        while (start > 0 && live < kActiveWindow) {
            --start;
            if (!_vertices[_active[start]].finished) ++live;
        }
        // Drop the finished ones of the scanned tail in one pass, so each
        // finished vertex costs one move however long the list is.
        std::size_t out = start;
        for (std::size_t i = start; i < _active.size(); ++i) {
            if (!_vertices[_active[i]].finished) _active[out++] = _active[i];
        }
        _active.resize(out);
        std::int64_t best = -1;
        for (std::size_t i = _active.size(); i-- > start;) {
            const std::int64_t f = _active[i];
            if (best < 0 || _vertices[f].empty < _vertices[best].empty) best = f;
        }
        return best;
    }

    // The attribute record of polygon p's corner at vertex f: the last record
    // whose mask bit lies at or before p's slot, else the vertex's last record.
    std::int64_t recordOf(std::int64_t f, std::int64_t p) {
        const Vertex& v = _vertices[f];
        if (v.degree > kFreeSearch) _budget.charge(v.degree, _at);
        std::int64_t counter = -1;
        for (std::uint32_t k = 0; k < v.degree; ++k) {
            if (maskBit(v, k)) ++counter;
            if (_vertexSlots[v.first + k] == p) {
                if (counter < 0) counter = static_cast<std::int64_t>(v.records) - 1;
                return counter < 0 ? -1 : static_cast<std::int64_t>(v.recordFirst) + counter;
            }
        }
        return -1;
    }

    RebuiltMesh output() {
        RebuiltMesh mesh;
        mesh.vertexCount = _vertices.size();
        mesh.recordCount = _recordCount;
        mesh.polygonStarts.push_back(0);
        for (std::size_t p = 0; p < _polygons.size(); ++p) {
            const Polygon& poly = _polygons[p];
            if (poly.group < 0) continue;
            for (std::uint32_t k = 0; k < poly.valence; ++k) {
                const std::int64_t f = _polygonSlots[poly.first + k];
                if (f < 0) _at.fail("mesh polygon with an open corner");
                mesh.corners.push_back(static_cast<std::uint32_t>(f));
                mesh.cornerRecords.push_back(recordOf(f, static_cast<std::int64_t>(p)));
            }
            mesh.polygonStarts.push_back(mesh.corners.size());
        }
        return mesh;
    }

    const TopologyStreams& _s;
    Budget& _budget;
    const Cursor& _at;
    Stream _valences, _groups, _flags, _splitFaces, _splitPositions;
    std::vector<Stream> _degrees, _masks, _maskHigh;
    std::size_t _highDegreeUsed = 0;
    std::vector<Polygon> _polygons;
    std::vector<std::int64_t> _polygonSlots;
    std::vector<Vertex> _vertices;
    std::vector<std::int64_t> _vertexSlots;
    std::vector<std::uint32_t> _maskWords;
    std::size_t _recordCount = 0;
    std::vector<std::int64_t> _active;
};

}  // namespace

RebuiltMesh rebuildMesh(const TopologyStreams& streams, Budget& budget, const Cursor& at) {
    return Decoder(streams, budget, at).run();
}

}  // namespace jt
}  // namespace jtk
