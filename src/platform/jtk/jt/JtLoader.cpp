#include "platform/jtk/jt/JtLoader.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "ostrel/WorkMeter.h"
#include "platform/jtk/NodeText.h"
#include "platform/jtk/WarningSink.h"
#include "platform/jtk/WorkUnits.h"
#include "platform/jtk/jt/JtData.h"
#include "platform/jtk/jt/JtTopoShape.h"

namespace jtk {

namespace {

using jt::Budget;
using jt::Cursor;
using jt::Guid;
using jt::Predictor;
using jt::guidFrom;

// Largest inflated segment, whatever the compressed size.
constexpr std::size_t kMaxInflated = std::size_t{512} << 20;

const Guid kEndOfElements = guidFrom("ffffffff-ffff-ffff-ffff-ffffffffffff");
const Guid kBaseNode = guidFrom("10dd1035-2ac8-11d1-9b6b-0080c7bb5997");
const Guid kGroupNode = guidFrom("10dd101b-2ac8-11d1-9b6b-0080c7bb5997");
const Guid kPartitionNode = guidFrom("10dd103e-2ac8-11d1-9b6b-0080c7bb5997");
const Guid kInstanceNode = guidFrom("10dd102a-2ac8-11d1-9b6b-0080c7bb5997");
const Guid kPartNode = guidFrom("ce357244-38fb-11d1-a506-006097bdc6e1");
const Guid kMetaDataNode = guidFrom("ce357245-38fb-11d1-a506-006097bdc6e1");
const Guid kLodNode = guidFrom("10dd102c-2ac8-11d1-9b6b-0080c7bb5997");
const Guid kRangeLodNode = guidFrom("10dd104c-2ac8-11d1-9b6b-0080c7bb5997");
const Guid kSwitchNode = guidFrom("10dd10f3-2ac8-11d1-9b6b-0080c7bb5997");
const Guid kTriStripNode = guidFrom("10dd1077-2ac8-11d1-9b6b-0080c7bb5997");
const Guid kPolylineNode = guidFrom("10dd1046-2ac8-11d1-9b6b-0080c7bb5997");
const Guid kPointSetNode = guidFrom("98134716-0010-0818-1998-080009835d5a");
const Guid kPolygonNode = guidFrom("10dd1048-2ac8-11d1-9b6b-0080c7bb5997");
const Guid kTransformAttribute = guidFrom("10dd1083-2ac8-11d1-9b6b-0080c7bb5997");
const Guid kMaterialAttribute = guidFrom("10dd1030-2ac8-11d1-9b6b-0080c7bb5997");
const Guid kTextureAttribute = guidFrom("10dd1073-2ac8-11d1-9b6b-0080c7bb5997");
const Guid kStringAtom = guidFrom("10dd106e-2ac8-11d1-9b6b-0080c7bb5997");
const Guid kIntegerAtom = guidFrom("10dd102b-2ac8-11d1-9b6b-0080c7bb5997");
const Guid kFloatAtom = guidFrom("10dd1019-2ac8-11d1-9b6b-0080c7bb5997");
const Guid kDateAtom = guidFrom("ce357246-38fb-11d1-a506-006097bdc6e1");
const Guid kLateLoadedAtom = guidFrom("e0b05be5-fbbd-11d1-a3a7-00aa00d10954");
const Guid kTriStripLod = guidFrom("10dd10ab-2ac8-11d1-9b6b-0080c7bb5997");
const Guid kPolylineLod = guidFrom("10dd10a1-2ac8-11d1-9b6b-0080c7bb5997");
const Guid kPointSetLod = guidFrom("98134716-0011-0818-1998-080009835d5a");
const Guid kPolygonLod = guidFrom("10dd109f-2ac8-11d1-9b6b-0080c7bb5997");
const Guid kVertexShapeLod = guidFrom("10dd10b0-2ac8-11d1-9b6b-0080c7bb5997");
const Guid kPropertyProxy = guidFrom("ce357247-38fb-11d1-a506-006097bdc6e1");

constexpr int kPointShapes = -2;  // a point set: no shape set type of the toolkit fits

enum class Kind { Container, Partition, Part, Instance, Lod, Switch, Shape, Leaf };

struct GraphNode {
    Kind kind = Kind::Leaf;
    Guid type{};
    bool unknown = false;  // a base node of a kind this loader does not know
    int shapeType = 0;  // shapes: toolkit set type, or kPointShapes
    std::vector<std::int32_t> attributes;
    std::vector<std::int32_t> children;
    std::int32_t selected = -1;  // switch nodes
    bool hasBox = false;
    std::array<float, 6> box{};
};

enum class AttributeKind { Transform, Material, Texture };

struct Attribute {
    AttributeKind kind = AttributeKind::Transform;
    std::array<float, 16> matrix{};
    Material material;
    Texture texture;
};

enum class AtomKind { String, Integer, Float, Date, LateLoaded, Other };

struct Atom {
    AtomKind kind = AtomKind::Other;
    std::string text;
    std::int32_t integer = 0;
    float real = 0.0f;
    std::array<std::int16_t, 6> date{};
    Guid segment{};
    std::int32_t segmentType = 0;
};

// The properties a meta data segment gives, each key once, and the keys of the
// float properties left out for not being finite.
struct MetaProperties {
    std::vector<Property> properties;
    std::vector<std::string> notFinite;
};

// One property a node keeps, where its key and value already are (nothing is
// copied): a value atom of the scene graph, or a property of a meta data segment.
struct KeptProperty {
    const std::string* key = nullptr;
    const Atom* atom = nullptr;
    const Property* meta = nullptr;
};

// The properties a node keeps, in order, one per key; the texts naming the node
// and its units, when a property gives them; the keys of float properties left out.
struct NodeProperties {
    std::vector<KeptProperty> kept;
    const std::string* name = nullptr;
    const std::string* units = nullptr;
    std::vector<const std::string*> notFinite;
};

struct TocEntry {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    std::uint32_t type = 0;
};

struct Element {
    Guid type{};
    std::uint8_t base = 0;
    std::int32_t id = -1;  // from the header (9.x, 10.x)
    Cursor body;
};

std::array<float, 16> identity() {
    std::array<float, 16> m{};
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    return m;
}

std::array<float, 16> multiply(const std::array<float, 16>& a, const std::array<float, 16>& b) {
    std::array<float, 16> r{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += static_cast<double>(a[i * 4 + k]) * b[k * 4 + j];
            r[i * 4 + j] = static_cast<float>(s);
        }
    }
    return r;
}

// A double as a float; one beyond the float's range becomes the infinity of its
// sign, which the finiteness checks then find.
float narrow(double value) {
    if (value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (value < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

bool finiteValues(const float* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) return false;
    }
    return true;
}

template <std::size_t N>
bool finiteValues(const std::array<float, N>& values) {
    return finiteValues(values.data(), N);
}

// Why a material or texture attribute cannot be used (a value that is not a finite
// number); empty when it can, and for transforms, which are checked where they place.
std::string attributeFault(const Attribute& attribute) {
    if (attribute.kind == AttributeKind::Material) return materialFault(true, attribute.material);
    if (attribute.kind == AttributeKind::Texture) return textureMatrixFault(attribute.texture);
    return std::string();
}

int unitsCode(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::pair<const char*, int> kUnits[] = {
        {"micrometers", 1}, {"millimeters", 2}, {"centimeters", 3}, {"decimeters", 4},
        {"meters", 5},      {"kilometers", 6},  {"inches", 7},      {"feet", 8},
        {"yards", 9},       {"miles", 10},      {"mils", 11}};
    for (const auto& unit : kUnits) {
        if (text == unit.first) return unit.second;
    }
    return 0;
}

// Inflates zlib (algorithm 2) or xz (algorithm 3) data a piece at a time, so
// that a reader takes only as much as it reads, and takes the compressed bytes a
// piece at a time too: only as many are read as the inflated bytes asked for need.
class Inflater {
public:
    // Points piece at the compressed bytes from offset on and answers how many are
    // there (at least one while offset is below the size); they stay until the next call.
    using Input = std::function<std::size_t(std::size_t offset, const std::uint8_t*& piece)>;

    Inflater(unsigned algorithm, const std::uint8_t* data, std::size_t size, const Cursor& at)
        : Inflater(algorithm, size,
                   [data, size](std::size_t offset, const std::uint8_t*& piece) {
                       piece = data + offset;
                       return size - offset;
                   },
                   at) {}
    Inflater(unsigned algorithm, std::size_t size, Input input, const Cursor& at)
        : _xz(algorithm == 3), _at(at), _size(size), _input(std::move(input)) {
        if (_xz) {
            if (lzma_auto_decoder(&_lzma, std::uint64_t{256} << 20, 0) != LZMA_OK) at.fail("cannot start the LZMA decoder");
        } else {
            if (inflateInit(&_zlib) != Z_OK) at.fail("cannot start zlib");
        }
    }
    ~Inflater() {
        if (_xz) lzma_end(&_lzma); else inflateEnd(&_zlib);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    bool ended() const { return _ended; }

    // Appends up to `room` inflated bytes to `out`, fewer only at the stream's end;
    // damaged or truncated data fails.
    void more(std::vector<std::uint8_t>& out, std::size_t room) {
        const std::size_t old = out.size();
        out.resize(old + room);
        std::size_t left = room;
        while (left > 0 && !_ended) {
            if ((_xz ? _lzma.avail_in : _zlib.avail_in) == 0) feed();
            if (_xz) {
                _lzma.next_out = out.data() + old + (room - left);
                _lzma.avail_out = left;
                const lzma_ret rc = lzma_code(&_lzma, _given < _size ? LZMA_RUN : LZMA_FINISH);
                left = _lzma.avail_out;
                if (rc == LZMA_STREAM_END) _ended = true;
                else if (rc != LZMA_OK) _at.fail("damaged LZMA data");
            } else {
                _zlib.next_out = out.data() + old + (room - left);
                _zlib.avail_out = static_cast<uInt>(std::min<std::size_t>(left, 0x7FFFFFFF));
                const uInt offered = _zlib.avail_out;
                const int rc = inflate(&_zlib, Z_NO_FLUSH);
                left -= offered - _zlib.avail_out;
                if (rc == Z_STREAM_END) _ended = true;
                else if (rc != Z_OK) _at.fail("damaged zlib data");
            }
        }
        out.resize(old + room - left);
    }

private:
    // Gives the decoder the next piece of the compressed bytes, if any are left.
    void feed() {
        if (_given >= _size) return;
        const std::uint8_t* piece = nullptr;
        const std::size_t n = std::min<std::size_t>(std::min(_input(_given, piece), _size - _given), 0x7FFFFFFF);
        _given += n;
        if (_xz) {
            _lzma.next_in = piece;
            _lzma.avail_in = n;
        } else {
            _zlib.next_in = const_cast<Bytef*>(piece);
            _zlib.avail_in = static_cast<uInt>(n);
        }
    }

    bool _xz;
    bool _ended = false;
    Cursor _at;
    std::size_t _size;    // of the compressed bytes
    std::size_t _given = 0;  // of them handed to the decoder
    Input _input;
    z_stream _zlib{};
    lzma_stream _lzma = LZMA_STREAM_INIT;
};

// Inflates zlib data whole, failing beyond `cap` bytes.
std::vector<std::uint8_t> inflateZlib(const std::uint8_t* data, std::size_t size, std::size_t cap,
                                      const Cursor& at) {
    Inflater z(2, data, size, at);
    std::vector<std::uint8_t> out;
    while (!z.ended()) {
        if (out.size() >= cap) at.fail("compressed segment inflates beyond its bounds");
        z.more(out, std::min<std::size_t>(cap - out.size(), std::max<std::size_t>(std::min<std::size_t>(65536, size * 4 + 4096), out.size())));
    }
    return out;
}

// The element stream of one segment, read through one cursor: plain bytes read
// from the file, compressed ones inflated, each only as far as the reader asks. A
// segment can hold or inflate to far more than its elements use; what is not read
// is never read from the file nor inflated.
class SegmentStream {
public:
    using Charge = std::function<void(std::size_t bytes, const Cursor& at)>;

    // The `size` plain bytes at `from` in the file.
    SegmentStream(const ModelSource& source, std::size_t from, std::size_t size, bool msb, std::string where,
                  std::size_t origin)
        : _in(nullptr, 0, msb, where, origin),
          _msb(msb),
          _where(std::move(where)),
          _origin(origin),
          _source(source),
          _from(from),
          _plain(size) {}

    // The `size` bytes at `from` in the file, compressed by `algorithm` (2 zlib,
    // 3 xz), inflating to at most `cap` bytes; `charge` is told of every piece inflated.
    SegmentStream(unsigned algorithm, const ModelSource& source, std::size_t from, std::size_t size,
                  std::size_t cap, bool msb, std::string where, std::size_t origin, const Cursor& at, Charge charge)
        : _in(nullptr, 0, msb, where, origin),
          _msb(msb),
          _where(std::move(where)),
          _origin(origin),
          _source(source),
          _from(from),
          _packedSize(size),
          _inflater(std::make_unique<Inflater>(algorithm, size,
                                               [this](std::size_t offset, const std::uint8_t*& piece) {
                                                   return readPacked(offset, piece);
                                               },
                                               at)),
          _cap(cap),
          _firstPiece(std::min<std::size_t>(65536, size * 4 + 4096)),
          _at(at),
          _charge(std::move(charge)) {}

    // The cursor, with `bytes` bytes after it inflated (as many as the stream
    // has, if fewer). It stays the same object; only what it reads grows.
    Cursor& need(std::size_t bytes) {
        if (_in.remaining() >= bytes) return _in;
        if (_inflater == nullptr) return readPlain(bytes);
        if (_inflater->ended()) return _in;
        const std::size_t at = _in.offset();
        const std::size_t target = bytes > _cap - std::min(_cap, at) ? _cap + 1 : at + bytes;
        while (_bytes.size() < target && !_inflater->ended()) {
            if (_bytes.size() >= _cap) _at.fail("compressed segment inflates beyond its bounds");
            // Pieces growing with what is inflated: few calls, and never much more
            // made than there is, however many bytes an element claims.
            const std::size_t before = _bytes.size();
            _inflater->more(_bytes, std::min(_cap - before, std::max(_firstPiece, before / 2)));
            _charge(_bytes.size() - before, _at);
        }
        _in = Cursor(_bytes.data(), _bytes.size(), _msb, _where, _origin);
        _in.seek(at);
        return _in;
    }
    Cursor& cursor() { return _in; }

    // True once every byte of the stream is read.
    bool atEnd() { return need(1).atEnd(); }

    // The bytes read (plain) or inflated so far.
    std::vector<std::uint8_t> takeInflated() { return std::move(_bytes); }

private:
    // Pieces of the file read at a time: plain bytes at least so many more than held
    // (and half as many again as held, so few reads), and compressed ones so many.
    static constexpr std::size_t kFilePiece = std::size_t{64} << 10;

    // The cursor with `bytes` plain bytes after it read from the file (all the
    // segment has, if fewer).
    Cursor& readPlain(std::size_t bytes) {
        const std::size_t at = _in.offset();
        const std::size_t held = _bytes.size();
        if (held >= _plain) return _in;
        const std::size_t asked = bytes > _plain - at ? _plain : at + bytes;
        const std::size_t target = std::min(_plain, std::max(asked, held + std::max(kFilePiece, held / 2)));
        _bytes.resize(target);
        _source.read(_from + held, target - held, _bytes.data() + held);
        _in = Cursor(_bytes.data(), _bytes.size(), _msb, _where, _origin);
        _in.seek(at);
        return _in;
    }

    // The compressed bytes from offset on, a piece read from the file.
    std::size_t readPacked(std::size_t offset, const std::uint8_t*& piece) {
        _packed.resize(std::min(kFilePiece, _packedSize - offset));
        _source.read(_from + offset, _packed.size(), _packed.data());
        piece = _packed.data();
        return _packed.size();
    }

    Cursor _in;
    bool _msb;
    std::string _where;
    std::size_t _origin;
    const ModelSource& _source;
    std::size_t _from;       // where the segment's stream starts in the file
    std::size_t _plain = 0;  // plain bytes in the stream (none when compressed)
    std::size_t _packedSize = 0;  // compressed bytes in the stream (none when plain)
    std::vector<std::uint8_t> _packed;  // the piece of compressed bytes being inflated
    std::unique_ptr<Inflater> _inflater;
    std::vector<std::uint8_t> _bytes;
    std::size_t _cap = 0;
    std::size_t _firstPiece = 0;
    Cursor _at{nullptr, 0, false, std::string()};
    Charge _charge;
};

class JtFile {
public:
    JtFile(const ModelSource& source, const LoadProgress& progress, const PlacementCheck& placements)
        : _source(source),
          _size(source.boundBytes()),
          _progress(progress),
          _placements(placements),
          _budget(_size * kJtValuesPerFileByte + kJtValuesAnyFile) {}

    Model load(JtLoadCounts& counts) {
        _counts = &counts;
        LoadMeter meter(_size);
        readHeader();
        readToc();
        readLsg();
        report(10);
        std::vector<std::int32_t> ids;
        std::size_t root = 0;
        const PlacementGraph graph = placementGraph(ids, root);
        const double placed = countPlacedNodes(graph, root);
        if (!_placements(placed)) throw PlacementRefused(placed);
        meter.placed(placed);
        checkPlacedText(graph, ids, root, placed);
        buildModel();
        return std::move(_model);
    }

    // The end of the last of the header, the table of contents and the segments it names.
    std::size_t namedBytes() {
        readHeader();
        readToc();
        std::size_t end = std::min<std::size_t>(_size, kHeaderBytes);
        end = std::max(end, _tocEnd);
        for (const auto& entry : _toc) {
            end = std::max(end, static_cast<std::size_t>(entry.second.offset) + entry.second.length);
        }
        return std::min(end, _size);
    }

private:
    // The file header: version text, byte order, a reserved word, the offset of the table
    // of contents (64 bits from 10.x on) and the scene graph's id.
    static constexpr std::size_t kHeaderBytes = 80 + 1 + 4 + 8 + 16;

    // ---- header, TOC, segments ----
    // The file is read where its structure points: the header, the table of contents
    // (each entry checked against the file's size), then each segment as it is decoded.

    void readHeader() {
        // Its version text, byte order, a reserved word, the offset of the table of
        // contents (64 bits from 10.x on) and the scene graph's id, as far as the file has them.
        std::vector<std::uint8_t> header(std::min<std::size_t>(_size, kHeaderBytes));
        _source.read(0, header.size(), header.data());
        Cursor in(header.data(), header.size(), false, "file header");
        in.need(80);
        const std::string text(reinterpret_cast<const char*>(header.data()), 80);
        if (text.compare(0, 8, "Version ") != 0) in.fail("not a JT file");
        int minor = 0;
        if (std::sscanf(text.c_str() + 8, "%d.%d", &_major, &minor) < 1) in.fail("no version number");
        if (_major < 8 || _major > 10) in.fail("JT version " + std::to_string(_major) + " is not supported");
        in.skip(80);
        const unsigned order = in.u8();
        if (order > 1) in.fail("byte order " + std::to_string(order));
        _msb = order == 1;
        Cursor h(header.data(), header.size(), _msb, "file header");
        h.skip(81);
        h.i32();  // reserved
        _tocOffset = _major >= 10 ? h.u64() : static_cast<std::uint32_t>(h.i32());
        _lsgId = h.guid();
    }

    void readToc() {
        if (_tocOffset >= _size) {
            Cursor(nullptr, 0, _msb, "table of contents").fail("table of contents lies outside the file");
        }
        const std::size_t toc = static_cast<std::size_t>(_tocOffset);
        // Its count, which the entries after it must fit in.
        std::uint8_t count[4];
        const std::size_t after = _size - toc;
        _source.read(toc, std::min<std::size_t>(after, 4), count);
        Cursor head(count, std::min<std::size_t>(after, 4), _msb, "table of contents", toc);
        const std::int32_t n = head.i32();
        if (n < 0) head.fail("negative count " + std::to_string(n));
        const std::size_t unit = _major >= 10 ? 32 : 28;
        const std::size_t entries = static_cast<std::size_t>(n);
        if (entries > (after - 4) / unit) head.fail("count " + std::to_string(n) + " exceeds the data present");
        // The entries a piece at a time, each checked as it comes: a table that claims
        // more than its file holds is refused at its first bad entry.
        constexpr std::size_t kEntriesPerRead = 2048;
        std::vector<std::uint8_t> piece;
        std::size_t at = toc + 4;
        for (std::size_t done = 0; done < entries;) {
            const std::size_t many = std::min(kEntriesPerRead, entries - done);
            piece.resize(many * unit);
            _source.read(at, piece.size(), piece.data());
            Cursor in(piece.data(), piece.size(), _msb, "table of contents", at);
            for (std::size_t i = 0; i < many; ++i) {
                const Guid id = in.guid();
                TocEntry e;
                e.offset = _major >= 10 ? in.u64() : static_cast<std::uint32_t>(in.i32());
                e.length = in.u32();
                e.type = in.u32() >> 24;
                if (e.offset > _size || e.length > _size - e.offset || e.length < 24) {
                    in.fail("segment " + jt::guidText(id) + " lies outside the file");
                }
                _toc[id] = e;
            }
            done += many;
            at += piece.size();
        }
        _tocEnd = at;
    }

    static bool compressible(std::uint32_t type) {
        return type < 6 || type == 17 || type == 18 || type == 20 || type == 24 || type == 31;
    }

    // The element stream of a segment, inflated as it is read when compressed.
    // `name` and `origin` name the stream and its offsets in messages.
    std::unique_ptr<SegmentStream> openSegment(const Guid& id, const std::string& name, std::size_t origin) {
        const auto found = _toc.find(id);
        if (found == _toc.end()) throw ModelError("JT: segment " + jt::guidText(id) + " is not in the table of contents");
        const TocEntry& e = found->second;
        // The segment's header and compression header first; the elements after them
        // are read from the file as the stream is.
        const std::size_t from = static_cast<std::size_t>(e.offset);
        std::uint8_t header[24 + 9];
        const std::size_t headerBytes = std::min<std::size_t>(e.length, sizeof header);
        _source.read(from, headerBytes, header);
        Cursor in(header, headerBytes, _msb, "segment " + jt::guidText(id), from);
        const Guid own = in.guid();
        const std::uint32_t type = static_cast<std::uint32_t>(in.i32());
        const std::uint32_t length = static_cast<std::uint32_t>(in.i32());
        if (own != id || length != e.length) in.fail("segment header disagrees with the table of contents");
        if (compressible(type)) {
            const std::uint32_t flag = in.u32();
            const std::int32_t packed = in.i32();
            const unsigned algorithm = in.u8();
            if (flag == 2 || flag == 3) {
                if (packed < 1 || static_cast<std::size_t>(packed - 1) > e.length - in.offset()) {
                    in.fail("compressed length outside the segment");
                }
                if (algorithm != 2 && algorithm != 3) in.fail("unknown compression algorithm " + std::to_string(algorithm));
                const std::size_t n = static_cast<std::size_t>(packed - 1);
                // Beyond what the algorithm can reach from n bytes (zlib at most about 1032:1).
                const std::size_t cap = std::min(kMaxInflated, n * (algorithm == 2 ? 1100 : 8000) + 65536);
                return std::make_unique<SegmentStream>(algorithm, _source, from + in.offset(), n, cap, _msb, name,
                                                       origin, in,
                                                       [this](std::size_t bytes, const Cursor& at) { inflated(bytes, at); });
            }
        }
        return std::make_unique<SegmentStream>(_source, from + in.offset(), e.length - in.offset(), _msb, name, origin);
    }

    // Counts bytes inflated against what the file may inflate to.
    void inflated(std::size_t bytes, const Cursor& at) {
        const std::size_t limit = _size * kMaxInflatedPerByte + kMaxInflatedFloor;
        _counts->inflatedBytes += bytes;
        if (_counts->inflatedBytes > limit) {
            at.fail("the compressed segments inflate to more than " + std::to_string(limit) +
                    " bytes, more than a file of " + std::to_string(_size) + " bytes may inflate to");
        }
    }

    // The element stream of a shape segment as far as its first element, the
    // one a shape is read from: nothing after it is inflated. `where` names it.
    std::vector<std::uint8_t> segmentBytes(const Guid& id, std::string& where) {
        where = "segment " + jt::guidText(id);
        const std::unique_ptr<SegmentStream> stream = openSegment(id, where, 0);
        Cursor ahead = stream->need(4);
        const std::int64_t length = ahead.remaining() >= 4 ? ahead.i32() : 0;
        const std::size_t first = 4 + static_cast<std::size_t>(std::max<std::int64_t>(length, 0));
        const Cursor& in = stream->need(first);
        return std::vector<std::uint8_t>(in.here(), in.here() + std::min(first, in.remaining()));
    }

    // Reads one element of a segment's stream, inflated as far as the element ends.
    bool readElement(SegmentStream& stream, Element& out) {
        Cursor ahead = stream.need(4);
        const std::int32_t length = ahead.remaining() >= 4 ? ahead.i32() : 0;
        if (length > 0) stream.need(4 + static_cast<std::size_t>(length));
        return readElement(stream.cursor(), out);
    }

    // Reads one element header; answers false at an End-Of-Elements marker.
    bool readElement(Cursor& in, Element& out) {
        const std::int32_t length = in.i32();
        if (length < 16) in.fail("element length " + std::to_string(length));
        Cursor body = in.take(static_cast<std::size_t>(length));
        out.type = body.guid();
        if (out.type == kEndOfElements) return false;
        out.base = body.u8();
        out.id = _major >= 9 ? body.i32() : -1;
        out.body = body;
        return true;
    }

    // Version fields added at every class level from 9.x on.
    void version(Cursor& in) const {
        if (_major == 9) in.i16();
        if (_major >= 10) in.u8();
    }
    // Version fields present in every release (I16, U8 from 10.x on).
    void versionAlways(Cursor& in) const {
        if (_major >= 10) in.u8(); else in.i16();
    }

    std::int32_t objectId(Element& e) {
        return _major >= 9 ? e.id : e.body.i32();
    }

    // ---- the scene graph ----

    void readBaseNode(Element& e, std::int32_t& id, GraphNode& node) {
        id = objectId(e);
        version(e.body);
        e.body.u32();  // node flags
        const std::size_t n = e.body.count(4);
        for (std::size_t i = 0; i < n; ++i) node.attributes.push_back(e.body.i32());
    }

    void readGroup(Element& e, std::int32_t& id, GraphNode& node) {
        readBaseNode(e, id, node);
        version(e.body);
        const std::size_t n = e.body.count(4);
        for (std::size_t i = 0; i < n; ++i) node.children.push_back(e.body.i32());
    }

    std::array<float, 6> box(Cursor& in) {
        std::array<float, 6> b{};
        for (float& v : b) v = in.f32();
        return b;
    }

    void readGraphElement(Element& e) {
        GraphNode node;
        std::int32_t id = -1;
        const Guid& t = e.type;
        if (t == kPartitionNode) {
            node.kind = Kind::Partition;
            readGroup(e, id, node);
            if (_major >= 10) e.body.u8();
            const std::uint32_t flags = e.body.u32();
            e.body.mbString();  // the file the partition stands for
            node.box = box(e.body);
            node.hasBox = true;
            e.body.skip(4 + 24);
            if (_major < 10 && (flags & 1u) != 0) node.box = box(e.body);
        } else if (t == kGroupNode || t == kMetaDataNode || t == kPartNode) {
            node.kind = t == kPartNode ? Kind::Part : Kind::Container;
            readGroup(e, id, node);
        } else if (t == kLodNode || t == kRangeLodNode) {
            node.kind = Kind::Lod;
            readGroup(e, id, node);
        } else if (t == kSwitchNode) {
            node.kind = Kind::Switch;
            readGroup(e, id, node);
            versionAlways(e.body);
            node.selected = e.body.i32();
        } else if (t == kInstanceNode) {
            node.kind = Kind::Instance;
            readBaseNode(e, id, node);
            version(e.body);
            node.children.push_back(e.body.i32());
        } else if (t == kTriStripNode || t == kPolylineNode || t == kPointSetNode || t == kPolygonNode ||
                   e.base == 2) {
            node.kind = Kind::Shape;
            node.shapeType = t == kTriStripNode  ? kTriStripSetType
                             : t == kPolylineNode ? kPolylineSetType
                             : t == kPolygonNode  ? kPolygonSetType
                             : t == kPointSetNode ? kPointShapes
                                                  : 0;
            readBaseNode(e, id, node);
            version(e.body);
            if (_major < 10) e.body.skip(24);  // transformed box
            node.box = box(e.body);
            node.hasBox = true;
        } else if (e.base == 1) {
            node.kind = Kind::Container;  // unknown group kind: still walked through its children
            readGroup(e, id, node);
        } else if (e.base == 0 || e.base == 255 || t == kBaseNode) {
            node.kind = Kind::Leaf;
            node.unknown = t != kBaseNode;
            readBaseNode(e, id, node);
        } else if (e.base == 3) {
            readAttribute(e);
            return;
        } else {
            // Not a graph element this loader uses; remembered so that a node
            // naming it as a child can say what was left out.
            if (_major >= 9) {
                _otherElements[e.id] = e.type;
            } else if (e.body.remaining() >= 4) {
                _otherElements[e.body.i32()] = e.type;
            }
            return;
        }
        node.type = t;
        if (_nodes.count(id) != 0 || _attributes.count(id) != 0) e.body.fail("object id " + std::to_string(id) + " used twice");
        if (_root < 0) _root = id;
        _nodes[id] = std::move(node);
    }

    void readAttribute(Element& e) {
        const std::int32_t id = objectId(e);
        version(e.body);
        e.body.u8();   // state flags
        e.body.u32();  // field inhibit flags
        if (_major >= 10) e.body.u32();
        Attribute a;
        Cursor& in = e.body;
        if (e.type == kTransformAttribute) {
            version(in);
            const std::uint16_t mask = in.u16();
            int stored = 0;
            for (int bit = 0; bit < 16; ++bit) stored += (mask >> bit) & 1;
            // 8.x stores single, later releases double precision; the element length tells.
            const bool wide = _major >= 9 && in.remaining() >= static_cast<std::size_t>(stored) * 8;
            a.kind = AttributeKind::Transform;
            a.matrix = identity();
            for (int k = 0; k < 16; ++k) {
                if ((mask >> (15 - k)) & 1u) a.matrix[k] = wide ? narrow(in.f64()) : in.f32();
            }
        } else if (e.type == kMaterialAttribute) {
            version(in);
            const std::uint16_t flags = in.u16();
            auto colour = [&](std::uint16_t own) {
                std::array<float, 4> c{};
                if (_major < 9 && (flags & 1u) != 0 && (flags & own) != 0) {
                    c[0] = c[1] = c[2] = in.f32();
                    c[3] = 1.0f;
                } else {
                    for (float& v : c) v = in.f32();
                }
                return c;
            };
            colour(0x0002);  // ambient
            std::array<float, 4> diffuse{};
            for (float& v : diffuse) v = in.f32();
            const std::array<float, 4> specular = colour(0x0008);
            const std::array<float, 4> emission = colour(0x0004);
            in.f32();  // shininess
            a.kind = AttributeKind::Material;
            a.material.hasDiffuse = a.material.hasSpecular = a.material.hasEmission = true;
            a.material.diffuse = diffuse;
            a.material.specular = {specular[0], specular[1], specular[2]};
            a.material.emission = {emission[0], emission[1], emission[2]};
        } else if (e.type == kTextureAttribute) {
            if (!readTexture(in, a.texture)) return;
            a.kind = AttributeKind::Texture;
        } else {
            return;  // draw styles, lights, shaders: nothing of them reaches the model
        }
        if (_nodes.count(id) != 0 || _attributes.count(id) != 0) in.fail("object id " + std::to_string(id) + " used twice");
        _attributes[id] = std::move(a);
    }

    // The texture image attribute as the 8.x reference lays it out; later
    // layouts are not known and are skipped with a warning.
    bool readTexture(Cursor& in, Texture& texture) {
        if (_major >= 9) {
            warn("a texture image of a JT " + std::to_string(_major) + " file was skipped (layout not known)");
            return false;
        }
        const std::int16_t textureVersion = in.i16();
        const std::size_t bytes = in.count(1);
        if (bytes > 0) {
            const std::uint32_t format = in.u32();
            const std::uint32_t dataType = in.u32();
            in.i16();
            const std::int32_t width = in.i32();
            const std::int32_t height = in.i32();
            in.u32();
            in.u32();
            const std::uint8_t* texels = in.here();
            in.skip(bytes);
            in.skip(5 * 4 + 16);
            takePixels(texture, format, dataType, width, height, 1, texels, bytes);
            readTextureMatrix(in, texture);
            return true;
        }
        if (textureVersion < 2) return false;
        in.i32();  // texture type
        in.skip(8 * 4 + 32);
        readTextureMatrix(in, texture);
        in.skip(4 * 4 + 4 * 16 + 4 + 4);
        const std::uint32_t inlineFlag = in.u32();
        const std::size_t images = in.count(4);
        if (images == 0) return true;
        if (inlineFlag == 0) {
            texture.fileName = in.mbString();
            return true;
        }
        const std::uint32_t format = in.u32();
        const std::uint32_t dataType = in.u32();
        in.i16();
        const int align = in.i16();
        const int width = in.i16();
        const int height = in.i16();
        in.skip(2 + 2 + 4);
        const std::size_t mipmaps = static_cast<std::uint16_t>(in.i16());
        in.i32();  // total bytes
        if (mipmaps == 0) return true;
        const std::size_t first = in.count(1);
        takePixels(texture, format, dataType, width, height, align, in.here(), first);
        return true;
    }

    void readTextureMatrix(Cursor& in, Texture& texture) {
        for (float& v : texture.matrix) v = in.f32();
        texture.hasMatrix = true;
    }

    void takePixels(Texture& texture, std::uint32_t format, std::uint32_t dataType, std::int64_t width,
                    std::int64_t height, int align, const std::uint8_t* texels, std::size_t bytes) {
        const int channels = format == 1 ? 3 : format == 2 ? 4 : format == 3 ? 1 : 0;
        if (channels == 0 || dataType != 3 || width <= 0 || height <= 0 || width > 65536 || height > 65536 ||
            (align != 1 && align != 2 && align != 4 && align != 8)) {
            warn("a texture image in a pixel format the importer does not take was skipped");
            return;
        }
        const std::size_t row = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
        const std::size_t stride = (row + static_cast<std::size_t>(align) - 1) / static_cast<std::size_t>(align) *
                                   static_cast<std::size_t>(align);
        if (stride * static_cast<std::size_t>(height) > bytes) {
            warn("a texture image holds fewer bytes than its size needs and was skipped");
            return;
        }
        texture.hasPixels = true;
        texture.pixelFormat = static_cast<int>(format);
        texture.width = static_cast<int>(width);
        texture.height = static_cast<int>(height);
        for (std::int64_t y = 0; y < height; ++y) {
            const std::uint8_t* p = texels + static_cast<std::size_t>(y) * stride;
            texture.pixels.insert(texture.pixels.end(), p, p + row);
        }
    }

    void readAtom(Element& e) {
        if (e.base != 5 && e.base != 8) return;
        const std::int32_t id = objectId(e);
        Cursor& in = e.body;
        version(in);
        in.u32();  // state flags
        Atom atom;
        if (e.type == kStringAtom) {
            version(in);
            atom.kind = AtomKind::String;
            atom.text = in.mbString();
        } else if (e.type == kIntegerAtom) {
            version(in);
            atom.kind = AtomKind::Integer;
            atom.integer = in.i32();
        } else if (e.type == kFloatAtom) {
            version(in);
            atom.kind = AtomKind::Float;
            atom.real = in.f32();
        } else if (e.type == kDateAtom) {
            version(in);
            atom.kind = AtomKind::Date;
            for (std::int16_t& v : atom.date) v = in.i16();
        } else if (e.type == kLateLoadedAtom) {
            version(in);
            atom.kind = AtomKind::LateLoaded;
            atom.segment = in.guid();
            atom.segmentType = in.i32();
        }
        _atoms[id] = std::move(atom);
    }

    void readLsg() {
        auto found = _toc.find(_lsgId);
        if (found == _toc.end()) throw ModelError("JT: the scene graph segment is not in the table of contents");
        const std::unique_ptr<SegmentStream> stream =
            openSegment(_lsgId, "scene graph (segment " + jt::guidText(_lsgId) + ", inflated)", 0);
        Element e{Guid{}, 0, -1, stream->cursor()};
        while (readElement(*stream, e)) {
            readGraphElement(e);
            worked();
        }
        while (readElement(*stream, e)) {
            readAtom(e);
            worked();
        }
        if (_root < 0) stream->cursor().fail("the scene graph has no nodes");
        readPropertyTable(*stream);
        _lsgBytes = stream->takeInflated();
    }

    // The property table: per node, pairs of key and value atom ids up to a zero
    // key. Repeats of a pair are merged as they are read: a node keeps the first
    // and the last place of each distinct pair, which is all that anything
    // taking a node's properties looks at (its name is the first of a key, the
    // package keeps the last at its place), so a node holds what its distinct
    // pairs need, however often the table repeats them.
    void readPropertyTable(SegmentStream& stream) {
        struct Places {
            std::size_t first, last;
        };
        std::map<std::int32_t, std::unordered_map<std::uint64_t, Places>> merged;
        Cursor& in = stream.need(6);
        in.i16();  // property table version: I16 in every release
        const std::int32_t tables = in.i32();
        if (tables < 0) in.fail("property table count " + std::to_string(tables));
        std::size_t place = 0;
        for (std::int32_t i = 0; i < tables; ++i) {
            const std::int32_t node = stream.need(4).i32();
            std::unordered_map<std::uint64_t, Places>& pairs = merged[node];
            for (std::size_t given = 1;; ++given) {
                Cursor& at = stream.need(8);
                const std::int32_t key = at.i32();
                if (key == 0) break;
                const std::int32_t value = at.i32();
                countProperties(1, [&] {
                    return "the property table gives node " + std::to_string(node) + " " + std::to_string(given) +
                           " property pairs";
                });
                const std::uint64_t pair = std::uint64_t{static_cast<std::uint32_t>(key)} << 32 | static_cast<std::uint32_t>(value);
                const auto added = pairs.emplace(pair, Places{place, place});
                if (!added.second) added.first->second.last = place;
                ++place;
                decoded(1);
            }
            worked();
        }
        for (const auto& node : merged) {
            std::vector<std::pair<std::size_t, std::uint64_t>> kept;
            for (const auto& pair : node.second) {
                kept.emplace_back(pair.second.first, pair.first);
                if (pair.second.last != pair.second.first) kept.emplace_back(pair.second.last, pair.first);
            }
            std::sort(kept.begin(), kept.end());
            _counts->propertyPairsKept += kept.size();
            std::vector<std::pair<std::int32_t, std::int32_t>>& pairs = _properties[node.first];
            for (const auto& k : kept) {
                pairs.emplace_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(k.second >> 32)),
                                   static_cast<std::int32_t>(static_cast<std::uint32_t>(k.second)));
            }
        }
    }

    // Counts property entries against what the file may hold (kMaxPropertiesPerByte);
    // `what` says where the count went beyond.
    template <typename What>
    void countProperties(std::size_t entries, const What& what) {
        const std::size_t limit =
            static_cast<std::size_t>(static_cast<double>(_size) * kMaxPropertiesPerByte) + kMaxPropertiesFloor;
        _counts->propertyEntries += entries;
        // Each entry costs its node's property lists, and later the package, far more than
        // a decoded value.
        charge(static_cast<double>(entries) * kUnitsPerPropertyEntry, Work::ePropertyEntry);
        if (_counts->propertyEntries > limit) {
            throw ModelError("JT: " + what() + ", " + std::to_string(_counts->propertyEntries) +
                             " property entries in all, more than the " + std::to_string(limit) + " a file of " +
                             std::to_string(_size) + " bytes may have");
        }
    }

    // ---- building the model ----

    // The tree as modelNode would build it from the scene graph (every graph node
    // it reaches becomes an assembly, part or instance), so that a model beyond
    // what the caller takes is refused before it is built. ids[i] is the graph
    // node of index i; root is the root's index.
    PlacementGraph placementGraph(std::vector<std::int32_t>& ids, std::size_t& root) const {
        std::unordered_map<std::int32_t, std::size_t> index;
        index.reserve(_nodes.size());
        ids.reserve(_nodes.size());
        for (const auto& entry : _nodes) {
            index.emplace(entry.first, index.size());
            ids.push_back(entry.first);
        }
        PlacementGraph graph;
        graph.offsets.reserve(_nodes.size() + 1);
        auto edge = [&](std::int32_t id) {
            const auto found = index.find(id);
            if (found != index.end()) graph.targets.push_back(found->second);
        };
        for (const auto& entry : _nodes) {
            const GraphNode& node = entry.second;
            if (node.kind == Kind::Instance) {
                if (!node.children.empty()) edge(node.children.front());
            } else if (node.kind != Kind::Part && node.kind != Kind::Shape) {
                for (std::int32_t child : walkedChildren(node)) edge(child);
            }
            graph.offsets.push_back(graph.targets.size());
        }
        graph.placed.assign(_nodes.size(), true);
        root = index.at(_root);
        return graph;
    }

    // Refuses the file when its placed nodes would carry more text than its size
    // allows (see kTextBytesPerFileByte), naming the node that carries the most.
    // Each node's properties are merged here, once, for fillNode to take.
    void checkPlacedText(const PlacementGraph& graph, const std::vector<std::int32_t>& ids, std::size_t root,
                         double placedNodes) {
        _textLimit = textLimit(_size, placedNodes);
        auto textOf = [&](std::size_t index) {
            worked();
            const NodeProperties& kept = _nodeProperties[ids[index]] = nodeProperties(ids[index]);
            CarriedText text;
            if (kept.name != nullptr) text.name = written(*kept.name);
            for (const KeptProperty& p : kept.kept) {
                const std::string* value = textValue(p);
                text.properties += written(*p.key) + (value != nullptr ? written(*value) : 0);
            }
            return text;
        };
        const Placements placed = jtk::countPlacements(graph, root, textOf, _textLimit);
        _counts->placedText = placed.text;
        const std::string fault = placedTextFault(placed, _size);
        if (!fault.empty()) throw ModelError("JT: " + nodeLabel(ids[placed.heaviest]) + ": " + fault);
    }

    // The bytes a text of the file takes once written (writtenTextBytes), each text
    // measured once however many nodes carry it.
    double written(const std::string& text) {
        const auto known = _writtenBytes.find(&text);
        if (known != _writtenBytes.end()) return known->second;
        decoded(text.size() / 4 + 1);
        return _writtenBytes[&text] = writtenTextBytes(text);
    }

    // The text of a kept property's value, or null for a value of another kind.
    static const std::string* textValue(const KeptProperty& p) {
        if (p.meta != nullptr) return p.meta->kind == kTextProperty ? &p.meta->text : nullptr;
        return p.atom->kind == AtomKind::String ? &p.atom->text : nullptr;
    }

    // A key about to be looked up while a node's properties merge. Its bytes count
    // against twice the text a file may carry (a key the node keeps counts there
    // too, where it is refused first): one node may repeat a long key under many
    // values, which the merge keeps once but would otherwise hash every time.
    std::string_view lookedUp(const std::string& key, std::int32_t id) {
        _keyBytes += static_cast<double>(key.size());
        const double limit = 2 * _textLimit;
        if (_keyBytes > limit) {
            throw ModelError("JT: " + nodeLabel(id) + ": the keys of the nodes' properties pass " +
                             std::to_string(static_cast<std::uint64_t>(_keyBytes)) + " bytes, more than the " +
                             std::to_string(static_cast<std::uint64_t>(limit)) + " a file of " +
                             std::to_string(_size) + " bytes and its placed nodes may carry");
        }
        return key;
    }

    // The properties a node keeps: the scene graph's, then those of the meta data
    // segments it refers to whose keys the scene graph does not give (looked up by
    // key); of one key the last stays, at its place, as the package merges them,
    // and the first text property of a key names the node, as the file gives them.
    NodeProperties nodeProperties(std::int32_t id) {
        NodeProperties out;
        std::vector<KeptProperty> given;
        for (const auto& pair : propertiesOf(id)) {
            switch (pair.second->kind) {
                case AtomKind::String:
                case AtomKind::Integer:
                case AtomKind::Date:
                    break;
                case AtomKind::Float:
                    if (std::isfinite(pair.second->real)) break;
                    out.notFinite.push_back(&pair.first->text);
                    continue;
                default: continue;  // references to other segments are the loader's business
            }
            given.push_back({&pair.first->text, pair.second, nullptr});
        }
        std::unordered_set<std::string_view> known;
        for (const KeptProperty& p : given) known.insert(lookedUp(*p.key, id));
        for (const auto& pair : propertiesOf(id)) {
            if (pair.first->text != "JT_LLPROP_METADATA" || pair.second->kind != AtomKind::LateLoaded) continue;
            const MetaProperties& meta = metaProperties(pair.second->segment, id);
            countProperties(meta.properties.size(), [&] {
                return "node " + std::to_string(id) + " takes " + std::to_string(meta.properties.size()) +
                       " properties from meta data segment " + jt::guidText(pair.second->segment);
            });
            for (const Property& p : meta.properties) {
                ++_counts->keyChecks;
                if (known.insert(lookedUp(p.key, id)).second) given.push_back({&p.key, nullptr, &p});
            }
            for (const std::string& key : meta.notFinite) out.notFinite.push_back(&key);
        }
        auto text = [&](const char* key) -> const std::string* {
            for (const KeptProperty& p : given) {
                if (*p.key == key) return textValue(p);
            }
            return nullptr;
        };
        out.name = text("JT_PROP_NAME");
        if (out.name == nullptr) out.name = text("Name::");
        out.units = text("JT_PROP_MEASUREMENT_UNITS");
        std::unordered_set<std::string_view> later;
        for (auto p = given.rbegin(); p != given.rend(); ++p) {
            if (later.insert(*p->key).second) out.kept.push_back(*p);
        }
        std::reverse(out.kept.begin(), out.kept.end());
        return out;
    }

    // Whether a node (or a part, from a node below it) may take its own copy of a
    // texture. Many nodes may name one texture attribute, each taking its pixels
    // and file name, and the importer codes the image again for each part: every
    // copy counts against the budget as decoded values do (one per four bytes of
    // pixels, one per byte of the name). A copy beyond it is left out with a warning.
    bool copiesTexture(const Texture& texture, const std::string& label) {
        const std::size_t values = texture.pixels.size() / 4 + texture.fileName.size() + 1;
        try {
            _budget.charge(values, Cursor(_lsgBytes.data(), 0, _msb, "texture of " + label));
        } catch (const WorkOverBound& over) {
            warn(label + ": its texture was left out: " + over.what());
            return false;
        } catch (const ModelError&) {
            warn(label + ": its texture was left out: its copy would pass the decoded values the file's size allows");
            return false;
        }
        return true;
    }

    // A kept property as the model holds it.
    static Property modelProperty(const KeptProperty& kept) {
        if (kept.meta != nullptr) return *kept.meta;
        Property p;
        p.key = *kept.key;
        const Atom& value = *kept.atom;
        switch (value.kind) {
            case AtomKind::String: p.kind = kTextProperty; p.text = value.text; break;
            case AtomKind::Integer: p.kind = kIntegerProperty; p.integer = value.integer; break;
            case AtomKind::Float: p.kind = kFloatProperty; p.real = value.real; break;
            case AtomKind::Date: p.kind = kDateProperty; p.date = value.date; break;
            default: break;
        }
        return p;
    }

    // Tells the caller the percentage when it rises.
    void report(int percent) {
        if (percent <= _percent) return;
        _percent = percent;
        if (!_progress(percent)) throw LoadStopped();
    }

    using Work = Ostrel::DWFWorkMeter;

    // Work of the load about to be done, charged to the load's meter (LoadMeter), which
    // asks the host by the clock; its stop ends the load. Work that would pass the bound
    // and is no part of the model that can be left out refuses the file.
    static void charge(double units, Work::teKind kind) { chargeLoad(units, kind, "JT: loading the model"); }

    // A node or element read, built or walked; a child followed.
    void worked() { charge(kUnitsPerNode, Work::eLoadedNode); }

    void decoded(std::size_t values) {
        charge(static_cast<double>(values) * kUnitsPerDecodedValue, Work::eDecodedValue);
    }

    // Charges the warning's bytes and hands it to the current warning sink as it is made:
    // a file can give a warning per element it names, and an import keeps only those it
    // shows. A load outside any sink keeps each text once, looked up by an index.
    void warn(const std::string& text, Loss loss = Loss::Detail) {
        ++_counts->warningChecks;
        charge(static_cast<double>(text.size()) * kUnitsPerWarningByte, Work::eWarningByte);
        if (WarningSink* sink = WarningSink::current()) {
            sink->warning(text, loss);
        } else if (_warned.insert(text).second) {
            _model.warnings.push_back(text);
        }
    }

    const Atom* atom(std::int32_t id) const {
        const auto found = _atoms.find(id);
        return found == _atoms.end() ? nullptr : &found->second;
    }

    // The property pairs of a node whose key and value both exist (dangling ids occur).
    std::vector<std::pair<const Atom*, const Atom*>> propertiesOf(std::int32_t node) const {
        std::vector<std::pair<const Atom*, const Atom*>> out;
        const auto found = _properties.find(node);
        if (found == _properties.end()) return out;
        for (const auto& pair : found->second) {
            const Atom* key = atom(pair.first);
            const Atom* value = atom(pair.second);
            if (key != nullptr && value != nullptr && key->kind == AtomKind::String) out.emplace_back(key, value);
        }
        return out;
    }

    void fillNode(std::int32_t id, Node& out) {
        out.id = std::to_string(id);
        // Merged when the text was counted (a node the count did not reach, here).
        NodeProperties merged;
        const auto counted = _nodeProperties.find(id);
        if (counted != _nodeProperties.end()) {
            merged = std::move(counted->second);
            _nodeProperties.erase(counted);
        } else {
            merged = nodeProperties(id);
        }
        if (merged.name != nullptr) out.name = *merged.name;
        if (merged.units != nullptr) out.units = unitsCode(*merged.units);
        out.properties.reserve(merged.kept.size());
        for (const KeptProperty& p : merged.kept) out.properties.push_back(modelProperty(p));
        for (const std::string* notFinite : merged.notFinite) {
            const std::string& key = *notFinite;
            warn(nodeText(id, out) + ": the float property " + jtk::quotedText(key, "key") +
                 " holds a value that is not a finite number; it was left out");
        }
        const GraphNode& node = _nodes.at(id);
        const NodeAttributes& attributes = attributesOf(id, node);
        // A material or texture matrix that is not finite is left out, as a box is.
        for (const std::string& fault : attributes.faults) warn(nodeText(id, out) + ": " + fault + "; it was left out");
        // What the node's transforms compose to, as the toolkit composes them: one
        // matrix however many the node names (see attributesOf).
        if (attributes.fault.empty() && attributes.transforms == 1) out.transforms.push_back(attributes.single);
        if (attributes.fault.empty() && attributes.transforms > 1) out.transforms.push_back(attributes.composed);
        if (attributes.material != nullptr) {
            out.hasMaterial = true;
            out.material = *attributes.material;
        }
        for (const Texture* texture : attributes.textures) {
            if (copiesTexture(*texture, nodeText(id, out))) {
                out.hasTexture = true;
                out.texture = *texture;
            }
        }
        if (node.hasBox && node.kind == Kind::Partition) {
            if (finiteValues(node.box)) {
                out.hasBBox = true;
                std::copy(node.box.begin(), node.box.end(), out.bbox.begin());
            } else {
                warn(nodeText(id, out) + ": the bounding box holds a value that is not a finite number; "
                     "it was left out");
            }
        }
    }

    // The graph node an id names, or null after a warning that names what the
    // parent loses: a child that is not a graph node is left out, never the file.
    const GraphNode* childNode(std::int32_t id, const std::string& parent) {
        worked();
        const auto found = _nodes.find(id);
        if (found != _nodes.end()) {
            if (found->second.unknown) {
                warn("node " + std::to_string(id) + " of " + parent + " is of the unknown kind " +
                     jt::guidText(found->second.type) + "; only its attributes and properties were read");
            }
            return &found->second;
        }
        const auto other = _otherElements.find(id);
        if (other != _otherElements.end()) {
            warn("a child of " + parent + " is an element of kind " + jt::guidText(other->second) +
                 " (object " + std::to_string(id) + "), not a graph node this loader reads; it was left out");
        } else {
            warn("a child of " + parent + " refers to object " + std::to_string(id) +
                 ", which is not in the file; it was left out");
        }
        return nullptr;
    }

    static std::string nodeText(std::int32_t id, const Node& out) {
        return jtk::nodeText(std::to_string(id), out.name);
    }

    std::vector<std::int32_t> walkedChildren(const GraphNode& node) const {
        if (node.kind == Kind::Lod) {
            // The first child is the finest level of detail.
            return node.children.empty() ? node.children : std::vector<std::int32_t>{node.children.front()};
        }
        if (node.kind == Kind::Switch) {
            if (node.selected >= 0 && static_cast<std::size_t>(node.selected) < node.children.size()) {
                return {node.children[static_cast<std::size_t>(node.selected)]};
            }
            return {};
        }
        return node.children;
    }

    // The model node of a graph node, made once: a node under several parents
    // is one model node, so the model grows with the file, not with its paths.
    std::size_t modelNode(std::int32_t id, const GraphNode& node, std::size_t depth) {
        const Cursor at(_lsgBytes.data(), 0, _msb, "scene graph");
        if (depth > kMaxModelDepth) at.fail("the scene graph nests too deeply");
        const auto done = _mapped.find(id);
        if (done != _mapped.end()) return done->second;
        if (!_visiting.insert(id).second) at.fail("the scene graph has a cycle through node " + std::to_string(id));
        worked();
        const std::size_t index = _model.nodes.size();
        _model.nodes.emplace_back();
        Node out;
        fillNode(id, out);
        if (node.kind == Kind::Part || node.kind == Kind::Shape) {
            out.type = kPartType;
            PartWalk walk;
            walk.part = &out;
            walk.partId = id;
            PartState state;
            state.transform = identity();
            if (node.kind == Kind::Shape) {
                addShape(id, node, state, walk);
            } else {
                if (countPlacements(id, node, nodeText(id, out), depth)) {
                    for (std::int32_t child : walkedChildren(node)) {
                        if (const GraphNode* c = childNode(child, "part " + nodeText(id, out)))
                            collectShapes(child, *c, state, walk, depth + 1);
                    }
                } else {
                    walk.shapeData = true;  // the warning says why it has none
                }
            }
            if (walk.repeats > 0) {
                warn("part " + nodeText(id, out) + ": " + std::to_string(walk.repeats) +
                     " further uses of its shapes at the same place and in the same material were imported once");
            }
            // A part whose shapes could not be read has its warnings already.
            if (out.shapes.empty() && !walk.shapeData) noteWithoutShapes(id, out);
        } else if (node.kind == Kind::Instance) {
            const GraphNode* original =
                node.children.empty() ? nullptr : childNode(node.children.front(), "instance " + nodeText(id, out));
            if (original != nullptr && !placed(node.children.front(), *original)) original = nullptr;
            if (original != nullptr) {
                out.type = kInstanceType;
                out.original = modelNode(node.children.front(), *original, depth + 1);
            } else {
                out.type = kAssemblyType;  // an instance of nothing places nothing
            }
        } else {
            out.type = kAssemblyType;
            for (std::int32_t child : walkedChildren(node)) {
                const GraphNode* c = childNode(child, nodeText(id, out));
                if (c != nullptr && placed(child, *c)) out.children.push_back(modelNode(child, *c, depth + 1));
            }
        }
        _model.nodes[index] = std::move(out);
        _visiting.erase(id);
        _mapped[id] = index;
        return index;
    }

    // The name a node's scene graph properties give it, as nodeText shows it.
    std::string nodeLabel(std::int32_t id) const {
        const std::string* name = nullptr;
        for (const char* key : {"JT_PROP_NAME", "Name::"}) {
            for (const auto& pair : propertiesOf(id)) {
                if ((name == nullptr || name->empty()) && pair.first->text == key &&
                    pair.second->kind == AtomKind::String)
                    name = &pair.second->text;
            }
        }
        return jtk::nodeText(std::to_string(id), name != nullptr ? *name : std::string());
    }

    // Matrix products (or copies) made between two charges of them.
    static constexpr std::size_t kProductsPerCharge = 1024;

    // What a node's attributes give, made once per node (attributesOf).
    struct NodeAttributes {
        std::size_t transforms = 0;     // transform attributes named, repeats included
        std::array<float, 16> single{};  // the one transform, when there is one
        // Two or more: their product as the toolkit composes them (the identity times
        // the last, ..., times the first), and as a part's walk applies them to the
        // state it hands on (the last times ... times the first).
        std::array<float, 16> composed{};
        std::array<float, 16> walked{};
        // Why the transforms place nothing at finite coordinates outside a part (see
        // transformFault), or empty; a transform that is not finite is also in walkFault.
        std::string fault;
        std::string walkFault;
        std::vector<std::string> faults;  // of materials and texture matrices, each once
        const Material* material = nullptr;  // the last usable one
        std::vector<const Texture*> textures;  // usable ones, each attribute once, in order
    };

    // What a node's attributes give, worked out the first time it is asked for. A node
    // may name one attribute a million times and be placed or walked through many
    // times: its transforms are multiplied once here, each product charged on the
    // import's meter, and every later use takes the product. Products that would pass
    // the import's bound are not made: the node is then left out with what it places.
    const NodeAttributes& attributesOf(std::int32_t id, const GraphNode& node) {
        const auto known = _nodeAttributes.find(id);
        if (known != _nodeAttributes.end()) return known->second;
        NodeAttributes& out = _nodeAttributes[id];
        std::vector<const Attribute*> transforms;
        std::unordered_set<std::int32_t> seen;
        // Each reference looked up is charged as a matrix copied, in runs, so a stop is heard.
        std::size_t looked = 0;
        for (std::int32_t a : node.attributes) {
            if (++looked % kProductsPerCharge == 0) {
                charge(kProductsPerCharge * kUnitsPerMatrixProduct, Work::eMatrixProduct);
            }
            const auto found = _attributes.find(a);
            if (found == _attributes.end()) continue;
            const Attribute& attribute = found->second;
            if (attribute.kind == AttributeKind::Transform) {
                transforms.push_back(&attribute);
                continue;
            }
            const std::string fault = attributeFault(attribute);
            if (!fault.empty()) {
                if (std::find(out.faults.begin(), out.faults.end(), fault) == out.faults.end()) out.faults.push_back(fault);
            } else if (attribute.kind == AttributeKind::Material) {
                out.material = &attribute.material;
            } else if (seen.insert(a).second) {
                out.textures.push_back(&attribute.texture);
            }
        }
        out.transforms = transforms.size();
        if (transforms.empty()) return out;
        for (const Attribute* t : transforms) {
            if (!finiteValues(t->matrix)) {
                out.fault = out.walkFault = "a transform holds a value that is not a finite number";
                return out;
            }
        }
        out.single = transforms.front()->matrix;
        if (transforms.size() == 1) return out;
        // Two products per transform: the toolkit's and the walk's, all charged at once
        // before any is made, so none is made when they would pass the bound.
        if (!chargedLoad(2 * static_cast<double>(transforms.size()) * kUnitsPerMatrixProduct, Work::eMatrixProduct)) {
            out.fault = out.walkFault = "its " + std::to_string(transforms.size()) +
                                        " transforms would pass the work the import may do";
            return out;
        }
        // A stop is heard among them, in runs.
        constexpr double kRun = kProductsPerCharge * kUnitsPerMatrixProduct;
        out.composed = identity();
        for (std::size_t k = transforms.size(); k-- > 0;) {
            out.composed = multiplyTransforms(out.composed, transforms[k]->matrix);
            if (k % kProductsPerCharge == 0) loadDoing(kRun);
        }
        if (!finiteValues(out.composed)) out.fault = "its transforms multiply to a value that is not a finite number";
        out.walked = transforms.front()->matrix;
        for (std::size_t k = 1; k < transforms.size(); ++k) {
            out.walked = multiply(transforms[k]->matrix, out.walked);
            if (k % kProductsPerCharge == 0) loadDoing(kRun);
        }
        return out;
    }

    // Why the transforms of a node outside any part place nothing at finite
    // coordinates (see transformFault), or empty.
    std::string placementFault(std::int32_t id, const GraphNode& node) { return attributesOf(id, node).fault; }

    // False, after one warning naming it, for a node whose transforms place
    // nothing at finite coordinates: it is left out with everything it places.
    bool placed(std::int32_t id, const GraphNode& node) {
        const std::string& fault = placementFault(id, node);
        if (fault.empty()) return true;
        warn(nodeLabel(id) + ": " + fault + "; it was left out with what it places", Loss::Subtree);
        return false;
    }

    // Counts, before a part's collecting walk, the (node, state) pairs the walk
    // can keep; false, after a warning naming the part, when the parts walked so
    // far and this one would keep more than kMaxPartPlacements: groups shared
    // inside a part with different placements on each side double the pairs at
    // every level, and nothing else bounds them. That part's shapes are then left
    // out (it is not walked, and its pairs are not counted); the rest imports. The count takes time in proportion to the nodes
    // and child references under the part. A node's states are those its parents
    // hand it, changed by its own transform or material: it has at most as many
    // as its distinct parents' together, and exactly its only parent's set when
    // it changes nothing (so a group named twice by one parent, or reached
    // through groups that change nothing, adds nothing).
    bool countPlacements(std::int32_t partId, const GraphNode& part, const std::string& label, std::size_t depth) {
        std::map<std::int32_t, std::size_t> index;  // nodes under the part: their place in `order`
        std::vector<std::int32_t> order;            // in post-order
        std::set<std::int32_t> onPath;
        for (std::int32_t child : walkedChildren(part)) orderBelow(child, depth + 1, index, order, onPath);
        std::vector<std::vector<std::size_t>> incoming(order.size());  // sets handed to each node
        std::vector<double> sizes{1.0};                                // at most this many states per set
        for (std::int32_t child : walkedChildren(part)) {
            const auto at = index.find(child);
            if (at != index.end()) incoming[at->second].push_back(0);
        }
        double pairs = 0;
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            std::vector<std::size_t>& sets = incoming[index.at(*it)];
            std::sort(sets.begin(), sets.end());
            sets.erase(std::unique(sets.begin(), sets.end()), sets.end());
            const GraphNode& node = _nodes.at(*it);
            std::size_t own = sets.empty() ? 0 : sets.front();
            if (sets.size() != 1 || changesState(*it, node)) {
                double size = 0;
                for (std::size_t s : sets) size += sizes[s];
                own = sizes.size();
                sizes.push_back(size);
            }
            pairs += sizes[own];
            std::vector<std::size_t>().swap(sets);
            if (node.kind == Kind::Shape) continue;
            for (std::int32_t child : walkedChildren(node)) {
                const auto at = index.find(child);
                if (at != index.end()) incoming[at->second].push_back(own);
            }
        }
        if (_partPlacements + pairs > kMaxPartPlacements) {
            warn("part " + label + " (node " + std::to_string(partId) + "): its shapes were left out: the shape "
                 "walks of the parts would keep " + countText(_partPlacements + pairs) +
                 " placements of nodes, more than the " + countText(kMaxPartPlacements) + " a file may have");
            return false;
        }
        // The walk is charged whole, a node's worth per placement it keeps, before any of it
        // is done: a walk that would pass the bound leaves the part's shapes out.
        if (!chargedLoad(pairs * kUnitsPerNode, Work::eLoadedNode)) {
            Ostrel::DWFWorkMeter* meter = Meter();
            warn("part " + label + " (node " + std::to_string(partId) + "): its shapes were left out: " +
                 meter->overBoundText("its shape walk of " + countText(pairs) + " placements"));
            return false;
        }
        _partPlacements += pairs;
        return true;
    }

    static std::string countText(double count) {
        char text[64];
        if (count < 1e18) {
            std::snprintf(text, sizeof text, "%.0f", count);
        } else {
            std::snprintf(text, sizeof text, "%.3g", count);
        }
        return text;
    }

    // Whether a node's attributes change the state the walk hands its children.
    bool changesState(std::int32_t id, const GraphNode& node) {
        const NodeAttributes& attributes = attributesOf(id, node);
        if (attributes.material != nullptr || !attributes.walkFault.empty()) return true;
        return attributes.transforms == 1   ? attributes.single != identity()
               : attributes.transforms > 1 ? attributes.walked != identity()
                                           : false;
    }

    // Adds the nodes the collecting walk reaches from `id` to `order`, each once
    // and after everything below it; fails where the walk would (a cycle, or a
    // depth beyond the model's).
    void orderBelow(std::int32_t id, std::size_t depth, std::map<std::int32_t, std::size_t>& index,
                    std::vector<std::int32_t>& order, std::set<std::int32_t>& onPath) {
        worked();
        const auto found = _nodes.find(id);
        if (found == _nodes.end() || index.count(id) != 0) return;
        const Cursor at(_lsgBytes.data(), 0, _msb, "scene graph");
        if (depth > kMaxModelDepth) at.fail("the scene graph nests too deeply");
        if (_visiting.count(id) != 0 || !onPath.insert(id).second) {
            at.fail("the scene graph has a cycle through node " + std::to_string(id));
        }
        if (found->second.kind != Kind::Shape) {
            for (std::int32_t child : walkedChildren(found->second)) orderBelow(child, depth + 1, index, order, onPath);
        }
        onPath.erase(id);
        index[id] = order.size();
        order.push_back(id);
    }

    struct PartState {
        std::array<float, 16> transform{};
        bool hasMaterial = false;
        Material material;
    };

    // One part's collecting walk: the (node, state) pairs already walked. A node
    // met again with the same state adds only shapes the part already has at the
    // same place, so it is not walked again: the walk visits each pair once,
    // whatever the number of paths through groups shared inside the part.
    struct PartWalk {
        Node* part = nullptr;
        std::int32_t partId = -1;
        std::set<std::string> walked;
        std::size_t repeats = 0;
        bool shapeData = false;  // some shape node named shape data
    };

    static std::string stateKey(std::int32_t id, const PartState& state) {
        std::string key(reinterpret_cast<const char*>(&id), sizeof id);
        key.append(reinterpret_cast<const char*>(state.transform.data()), sizeof state.transform);
        if (state.hasMaterial) {
            const Material& m = state.material;
            key += static_cast<char>(1 | (m.hasDiffuse ? 2 : 0) | (m.hasSpecular ? 4 : 0) | (m.hasEmission ? 8 : 0));
            key.append(reinterpret_cast<const char*>(m.diffuse.data()), sizeof m.diffuse);
            key.append(reinterpret_cast<const char*>(m.specular.data()), sizeof m.specular);
            key.append(reinterpret_cast<const char*>(m.emission.data()), sizeof m.emission);
        }
        return key;
    }

    void collectShapes(std::int32_t id, const GraphNode& node, PartState state, PartWalk& walk, std::size_t depth) {
        const Cursor at(_lsgBytes.data(), 0, _msb, "scene graph");
        if (depth > kMaxModelDepth) at.fail("the scene graph nests too deeply");
        if (!_visiting.insert(id).second) at.fail("the scene graph has a cycle through node " + std::to_string(id));
        loadDoing(kUnitsPerNode);  // charged whole by countPlacements
        Node& part = *walk.part;
        const NodeAttributes& attributes = attributesOf(id, node);
        if (attributes.transforms > 0) {
            // A placement that is not finite leaves out what it places.
            std::string fault = attributes.walkFault;
            if (fault.empty() && !chargedLoad(kUnitsPerMatrixProduct, Work::eMatrixProduct)) {
                fault = "its transforms would pass the work the import may do";
            }
            if (fault.empty()) {
                state.transform = multiply(attributes.transforms == 1 ? attributes.single : attributes.walked,
                                           state.transform);
                if (!finiteValues(state.transform)) {
                    fault = "its transforms and those above it in the part multiply to a value that is not a "
                            "finite number";
                }
            }
            if (!fault.empty()) {
                warn("part " + nodeText(walk.partId, part) + ": " + nodeLabel(id) + ": " + fault +
                     "; it was left out with what it places",
                     Loss::Subtree);
                _visiting.erase(id);
                return;
            }
        }
        for (const std::string& fault : attributes.faults) {
            warn("part " + nodeText(walk.partId, part) + ": " + nodeLabel(id) + ": " + fault + "; it was left out");
        }
        if (attributes.material != nullptr) {
            state.hasMaterial = true;
            state.material = *attributes.material;
        }
        for (const Texture* texture : attributes.textures) {
            if (!part.hasTexture && copiesTexture(*texture, "part " + nodeText(walk.partId, part))) {
                part.hasTexture = true;
                part.texture = *texture;
            }
        }
        if (!walk.walked.insert(stateKey(id, state)).second) {
            ++walk.repeats;
        } else if (node.kind == Kind::Shape) {
            addShape(id, node, state, walk);
        } else {
            for (std::int32_t child : walkedChildren(node)) {
                if (const GraphNode* c = childNode(child, "part " + nodeText(walk.partId, part)))
                    collectShapes(child, *c, state, walk, depth + 1);
            }
        }
        _visiting.erase(id);
    }

    void noteWithoutShapes(std::int32_t id, const Node& part) {
        for (const auto& pair : propertiesOf(id)) {
            if (pair.second->kind == AtomKind::LateLoaded &&
                (pair.second->segmentType == 17 || pair.second->segmentType == 2)) {
                warn("part " + nodeText(id, part) +
                     " has only exact (B-rep) geometry and is imported without geometry");
                return;
            }
        }
    }

    void addShape(std::int32_t id, const GraphNode& node, const PartState& state, PartWalk& walk) {
        Node& part = *walk.part;
        const std::string label = "part " + nodeText(walk.partId, part);
        const Atom* impl = nullptr;
        for (const auto& pair : propertiesOf(id)) {
            if (pair.first->text == "JT_LLPROP_SHAPEIMPL" && pair.second->kind == AtomKind::LateLoaded) {
                impl = pair.second;
            }
        }
        if (impl == nullptr) {
            warn("a shape node of " + label + " refers to no shape data");
            return;
        }
        if (node.shapeType == kPointShapes) {
            warn("point sets have no shape set type in the toolkit; those of " + label + " were skipped");
            return;
        }
        walk.shapeData = true;
        DecodedShape& decoded = shapeData(impl->segment, label);
        if (!decoded.ok) return;
        // The decoded set is kept once per segment; a use copies it only when it
        // moves it or gives it another type or material, and a copy beyond the
        // first use counts against the budget like decoded values do. A copy beyond
        // the budget costs only that shape of that part.
        ShapeSet set;
        const std::array<float, 16>& m = state.transform;
        if (decoded.uses > 0) {
            try {
                _budget.charge(decoded.values, Cursor(_lsgBytes.data(), 0, _msb, "shape of " + label));
            } catch (const WorkOverBound& over) {
                warn(label + ": a shape was left out: " + over.what());
                return;
            } catch (const ModelError&) {
                warn(label + ": a shape was left out: its copy of " + std::to_string(decoded.values) +
                     " values would pass the decoded values the file's size allows");
                return;
            }
        }
        ++decoded.uses;
        set = decoded.set;
        // The mesh form of later releases says itself whether it holds only triangles.
        if (node.shapeType != 0 && _major < 9) set.type = node.shapeType;
        if (state.hasMaterial) {
            set.hasMaterial = true;
            set.material = state.material;
        }
        if (m != identity()) {
            for (Primitive& p : set.primitives) {
                for (std::size_t i = 0; i + 2 < p.vertices.size(); i += 3) transformPoint(m, &p.vertices[i], true);
                for (std::size_t i = 0; i + 2 < p.normals.size(); i += 3) transformPoint(m, &p.normals[i], false);
            }
            // Finite values placed far enough overflow.
            const std::string fault = shapeSetFault(set);
            if (!fault.empty()) {
                warn(label + ": a shape was left out: where the part's transforms place it, its " + fault);
                return;
            }
        }
        std::array<float, 6> b = node.box;
        if (m != identity()) b = transformedBox(m, b);
        // A box the file gives that is not finite (or not once placed) is that of the vertices.
        if (!finiteValues(b) && !boxOf(set, b)) {
            part.shapes.push_back(std::move(set));
            return;
        }
        if (!part.hasBBox) {
            part.hasBBox = true;
            std::copy(b.begin(), b.end(), part.bbox.begin());
        } else {
            for (int k = 0; k < 3; ++k) {
                part.bbox[k] = std::min<double>(part.bbox[k], b[k]);
                part.bbox[k + 3] = std::max<double>(part.bbox[k + 3], b[k + 3]);
            }
        }
        part.shapes.push_back(std::move(set));
    }

    // The box of a set's vertices; false for a set without any.
    static bool boxOf(const ShapeSet& set, std::array<float, 6>& box) {
        bool any = false;
        for (const Primitive& p : set.primitives) {
            for (std::size_t i = 0; i + 2 < p.vertices.size(); i += 3) {
                for (int k = 0; k < 3; ++k) {
                    const float v = p.vertices[i + static_cast<std::size_t>(k)];
                    box[k] = any ? std::min(box[k], v) : v;
                    box[k + 3] = any ? std::max(box[k + 3], v) : v;
                }
                any = true;
            }
        }
        return any;
    }

    static void transformPoint(const std::array<float, 16>& m, float* p, bool point) {
        const double x = p[0], y = p[1], z = p[2];
        double r[3];
        for (int j = 0; j < 3; ++j) r[j] = x * m[j] + y * m[4 + j] + z * m[8 + j] + (point ? m[12 + j] : 0.0);
        if (!point) {
            const double len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
            if (len > 0) for (double& v : r) v /= len;
        }
        for (int j = 0; j < 3; ++j) p[j] = static_cast<float>(r[j]);
    }

    static std::array<float, 6> transformedBox(const std::array<float, 16>& m, const std::array<float, 6>& b) {
        std::array<float, 6> out{};
        for (int c = 0; c < 8; ++c) {
            float p[3] = {b[(c & 1) ? 3 : 0], b[(c & 2) ? 4 : 1], b[(c & 4) ? 5 : 2]};
            transformPoint(m, p, true);
            for (int k = 0; k < 3; ++k) {
                out[k] = c == 0 ? p[k] : std::min(out[k], p[k]);
                out[k + 3] = c == 0 ? p[k] : std::max(out[k + 3], p[k]);
            }
        }
        return out;
    }

    // ---- shape data ----

    // A shape segment, decoded once however many shape nodes name it.
    struct DecodedShape {
        bool ok = false;
        ShapeSet set;
        std::size_t values = 0;  // floats it holds
        std::size_t uses = 0;
        std::string failure;     // why it could not be decoded
        bool damaged = false;    // failed on damage, not on a form that is not read
    };

    // The decoded shape of a segment. A segment that cannot be decoded leaves its
    // shape out with a warning naming the part (`label`) and the reason; the rest
    // of the file still loads.
    DecodedShape& shapeData(const Guid& segment, const std::string& label) {
        const auto cached = _shapes.find(segment);
        if (cached != _shapes.end()) {
            if (!cached->second.failure.empty()) {
                const bool damaged = cached->second.damaged;
                warn(label + (damaged ? ": a shape was left out: " : ": a shape was skipped: ") + cached->second.failure);
            }
            return cached->second;
        }
        DecodedShape& decoded = _shapes[segment];
        ++_shapesTried;
        try {
            decoded.ok = decodeShape(segment, decoded.set);
            // What the model's check would refuse the whole file for (a value that
            // is not a finite number) costs only this shape.
            if (decoded.ok) {
                const std::string fault = shapeSetFault(decoded.set);
                if (!fault.empty()) throw ModelError("JT segment " + jt::guidText(segment) + ": " + fault);
            }
        } catch (const ModelReadError&) {
            throw;  // the file could not be read, which is no damage of this shape
        } catch (const jt::Unsupported& unsupported) {
            // Data of a form not read is no damage: it does not count as a failure.
            decoded.ok = false;
            decoded.set = ShapeSet{};
            decoded.failure = unsupported.what();
            warn(label + ": a shape was skipped: " + decoded.failure);
        } catch (const ModelError& error) {
            decoded.ok = false;
            decoded.damaged = true;
            decoded.set = ShapeSet{};
            decoded.failure = error.what();
            if (_firstShapeFailure.empty()) _firstShapeFailure = decoded.failure;
            warn(label + ": a shape was left out: " + decoded.failure);
        }
        if (decoded.ok) {
            ++_shapesDecoded;
            for (const Primitive& p : decoded.set.primitives) {
                decoded.values += p.vertices.size() + p.normals.size() + p.colors.size() + p.texCoords.size();
            }
        }
        ++_shapesRead;
        report(10 + static_cast<int>(std::min<std::size_t>(89, _shapesRead * 89 / std::max<std::size_t>(1, _toc.size()))));
        return decoded;
    }

    bool decodeShape(const Guid& segment, ShapeSet& set) {
        std::string where;
        const std::vector<std::uint8_t> bytes = segmentBytes(segment, where);
        const TocEntry& entry = _toc.at(segment);
        Cursor in(bytes.data(), bytes.size(), _msb, where, static_cast<std::size_t>(entry.offset) + 24);
        Element e{Guid{}, 0, -1, in};
        bool ok = false;
        if (!readElement(in, e)) in.fail("shape segment without a shape element");
        const bool vertexBased = e.type == kTriStripLod || e.type == kPolylineLod || e.type == kPolygonLod ||
                                 e.type == kVertexShapeLod || e.type == kPointSetLod;
        if (!vertexBased) {
            warn("shape data of type " + jt::guidText(e.type) + " is not read");
        } else if (_major >= 9 && e.type != kTriStripLod) {
            // Polyline, point and polygon sets of these releases have no layout known well enough.
            warn("polyline, point and polygon shape data of JT " + std::to_string(_major) + " files is not read");
        } else if (_major >= 9) {
            // A form this loader does not read (jt::Unsupported) reaches shapeData,
            // which names the part.
            jt::readTopoTriStripLod(e.body, _major, _budget, [this](const std::string& w) { warn(w); }, set);
            ok = true;
        } else {
            set.type = e.type == kPolylineLod ? kPolylineSetType
                       : e.type == kPolygonLod ? kPolygonSetType
                                               : kTriStripSetType;
            readVertexShape8(e.body, set);
            ok = true;
        }
        return ok;
    }

    void readVertexShape8(Cursor& in, ShapeSet& set) {
        in.i16();
        in.i32();
        in.skip(4);
        in.i16();  // set version
        in.i16();
        const unsigned normalBinding = in.u8();
        const unsigned textureBinding = in.u8();
        const unsigned colourBinding = in.u8();
        const unsigned bitsPerVertex = in.u8();
        in.skip(3);
        const std::vector<std::int32_t> starts = jt::readInt32Packet8(in, _budget, Predictor::Stride1);
        if (starts.empty()) in.fail("shape without a primitive list");
        std::vector<float> xyz, normals, colours, uv;
        std::size_t vertices = 0;
        if (bitsPerVertex == 0) {
            vertices = lossless8(in, normalBinding, textureBinding, colourBinding, starts, xyz, normals, colours, uv);
        } else {
            vertices = lossy8(in, normalBinding, textureBinding, colourBinding, xyz, normals, colours, uv);
        }
        set.normalBinding = normals.empty() ? 0 : 1;
        set.colorBinding = colours.empty() ? 0 : 1;
        set.textureBinding = uv.empty() ? 0 : 1;
        if (starts.front() != 0 || static_cast<std::size_t>(starts.back()) != vertices) {
            in.fail("primitive list does not cover the vertices");
        }
        _budget.chargeAhead((starts.size() - 1) * jt::kValuesPerPrimitive, in);
        for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
            if (starts[i + 1] < starts[i]) in.fail("primitive list not ascending");
            const std::size_t a = static_cast<std::size_t>(starts[i]), b = static_cast<std::size_t>(starts[i + 1]);
            _budget.done(jt::kValuesPerPrimitive);
            Primitive p;
            p.vertices.assign(xyz.begin() + a * 3, xyz.begin() + b * 3);
            if (!normals.empty()) p.normals.assign(normals.begin() + a * 3, normals.begin() + b * 3);
            if (!colours.empty()) p.colors.assign(colours.begin() + a * 3, colours.begin() + b * 3);
            if (!uv.empty()) p.texCoords.assign(uv.begin() + a * 2, uv.begin() + b * 2);
            set.primitives.push_back(std::move(p));
        }
    }

    std::size_t lossless8(Cursor& in, unsigned nb, unsigned tb, unsigned cb, const std::vector<std::int32_t>& starts,
                          std::vector<float>& xyz, std::vector<float>& normals, std::vector<float>& colours,
                          std::vector<float>& uv) {
        const std::int32_t plain = in.i32();
        const std::int32_t packed = in.i32();
        std::vector<std::uint8_t> data;
        // The vertex data are 32-bit values, charged before they are inflated (a
        // repeating pattern deflates a thousandfold) and told as they are read.
        if (packed < 0) {
            const std::size_t n = static_cast<std::size_t>(-static_cast<std::int64_t>(packed));
            in.need(n);
            _budget.chargeAhead(n / 4, in);
            data.assign(in.here(), in.here() + n);
            in.skip(n);
        } else {
            in.need(static_cast<std::size_t>(packed));
            if (plain < 0) in.fail("negative vertex data size");
            _budget.chargeAhead(static_cast<std::size_t>(plain) / 4, in);
            data = inflateZlib(in.here(), static_cast<std::size_t>(packed),
                               std::min<std::size_t>(static_cast<std::size_t>(plain),
                                                     static_cast<std::size_t>(packed) * 1100 + 65536),
                               in);
            in.skip(static_cast<std::size_t>(packed));
        }
        if (nb > 1 || tb > 1 || cb > 1) warn("per-facet or per-primitive vertex data is not read");
        const std::size_t width = (tb == 1 ? 2 : 0) + (cb == 1 ? 3 : 0) + (nb == 1 ? 3 : 0) + 3;
        const std::int32_t last = starts.back();
        if (last < 0) in.fail("negative vertex count");
        const std::size_t count = static_cast<std::size_t>(last);
        if (count > data.size() / (width * 4)) in.fail("vertex data shorter than the primitive list needs");
        Cursor v(data.data(), data.size(), _msb, "vertex data");
        for (std::size_t i = 0; i < count; ++i) {
            if (i % kLoadValuesPerUnit == 0) _budget.done(std::min(kLoadValuesPerUnit, count - i) * width);
            if (tb == 1) for (int k = 0; k < 2; ++k) uv.push_back(v.f32());
            if (cb == 1) for (int k = 0; k < 3; ++k) colours.push_back(v.f32());
            if (nb == 1) for (int k = 0; k < 3; ++k) normals.push_back(v.f32());
            for (int k = 0; k < 3; ++k) xyz.push_back(v.f32());
        }
        return count;
    }

    jt::Quantiser quantiser(Cursor& in) {
        jt::Quantiser q;
        q.min = in.f32();
        q.max = in.f32();
        q.bits = in.u8();
        if (q.bits > 32) in.fail("quantiser of " + std::to_string(q.bits) + " bits");
        return q;
    }

    std::vector<std::int32_t> packet(Cursor& in, Predictor p, std::size_t expected) {
        std::vector<std::int32_t> v = jt::readInt32Packet8(in, _budget, p);
        if (v.size() != expected) in.fail("packet of " + std::to_string(v.size()) + " values where " + std::to_string(expected) + " belong");
        return v;
    }

    std::size_t lossy8(Cursor& in, unsigned nb, unsigned tb, unsigned cb, std::vector<float>& xyz,
                       std::vector<float>& normals, std::vector<float>& colours, std::vector<float>& uv) {
        jt::Quantiser q[3];
        for (jt::Quantiser& one : q) one = quantiser(in);
        const std::int32_t unique = in.i32();
        if (unique < 0) in.fail("negative vertex count");
        const std::size_t n = static_cast<std::size_t>(unique);
        std::vector<std::int32_t> codes[3];
        for (auto& c : codes) c = packet(in, Predictor::Lag1, n);
        std::vector<std::int32_t> normalCodes[4];
        std::size_t normalCount = 0;
        unsigned angleBits = 0;
        if (nb != 0) {
            angleBits = in.u8();
            if (angleBits > 13) in.fail("normal angle of " + std::to_string(angleBits) + " bits");
            const std::int32_t count = in.i32();
            if (count < 0) in.fail("negative normal count");
            normalCount = static_cast<std::size_t>(count);
            for (auto& c : normalCodes) c = packet(in, Predictor::Lag1, normalCount);
        }
        jt::Quantiser tq[2];
        std::vector<std::int32_t> uvCodes[2];
        std::size_t uvCount = 0;
        if (tb != 0) {
            for (jt::Quantiser& one : tq) one = quantiser(in);
            in.u8();
            uvCodes[0] = jt::readInt32Packet8(in, _budget, Predictor::Lag1);
            uvCount = uvCodes[0].size();
            uvCodes[1] = packet(in, Predictor::Lag1, uvCount);
        }
        std::vector<float> colourPool;
        if (cb != 0) colourPool = lossyColours(in);
        const std::vector<std::int32_t> indices = jt::readInt32Packet8(in, _budget, Predictor::StripIndex);
        if (nb > 1 || tb > 1 || cb > 1) warn("per-facet or per-primitive vertex data is not read");
        const bool useNormals = nb == 1, useUv = tb == 1, useColours = cb == 1 && !colourPool.empty();
        // Each index becomes a vertex of its own (three coordinates and the
        // attributes bound): that, not the index, is what the rest of the import
        // pays for. It is charged before the build, and told a run at a time as
        // it is built, so a long strip is asked about (and can be stopped) as it goes.
        const std::size_t perVertex = 3 + (useNormals ? 3 : 0) + (useUv ? 2 : 0) + (useColours ? 3 : 0);
        _budget.chargeAhead(indices.size() * perVertex, in);
        for (std::size_t at = 0; at < indices.size(); ++at) {
            if (at % kLoadValuesPerUnit == 0) _budget.done(std::min(kLoadValuesPerUnit, indices.size() - at) * perVertex);
            const std::int32_t index = indices[at];
            if (index < 0 || static_cast<std::size_t>(index) >= n) in.fail("vertex index " + std::to_string(index) + " outside the vertex pool");
            const std::size_t i = static_cast<std::size_t>(index);
            for (int k = 0; k < 3; ++k) xyz.push_back(static_cast<float>(q[k].value(static_cast<std::uint32_t>(codes[k][i]))));
            if (useNormals) {
                if (i >= normalCount) in.fail("vertex index outside the normal pool");
                const auto nv = jt::deeringNormal(static_cast<std::uint32_t>(normalCodes[0][i]) , static_cast<std::uint32_t>(normalCodes[1][i]),
                                                  static_cast<std::uint32_t>(normalCodes[2][i]), static_cast<std::uint32_t>(normalCodes[3][i]), angleBits);
                if (static_cast<std::uint32_t>(normalCodes[0][i]) > 5 || static_cast<std::uint32_t>(normalCodes[1][i]) > 7) {
                    in.fail("normal code outside its range");
                }
                normals.insert(normals.end(), nv.begin(), nv.end());
            }
            if (useUv) {
                if (i >= uvCount) in.fail("vertex index outside the texture coordinate pool");
                for (int k = 0; k < 2; ++k) uv.push_back(static_cast<float>(tq[k].value(static_cast<std::uint32_t>(uvCodes[k][i]))));
            }
            if (useColours) {
                if (i >= colourPool.size() / 3) in.fail("vertex index outside the colour pool");
                colours.insert(colours.end(), colourPool.begin() + i * 3, colourPool.begin() + i * 3 + 3);
            }
        }
        return indices.size();
    }

    std::vector<float> lossyColours(Cursor& in) {
        const bool hsv = in.u8() != 0;
        jt::Quantiser q[4];
        if (hsv) {
            for (int k = 0; k < 4; ++k) {
                q[k].bits = in.u8();
                if (q[k].bits > 32) in.fail("colour quantiser too wide");
                q[k].min = 0.0f;
                q[k].max = k == 0 ? 6.0f : 1.0f;
            }
        } else {
            for (jt::Quantiser& one : q) one = quantiser(in);
        }
        in.u8();  // bits
        in.u8();  // colour floats
        const bool arrays = in.u8() != 0;
        if (!arrays) {
            jt::readInt32Packet8(in, _budget, Predictor::Null);
            warn("packed colour codes are not read; the colours were dropped");
            return {};
        }
        std::vector<std::int32_t> c[4];
        c[0] = jt::readInt32Packet8(in, _budget, Predictor::Lag1);
        for (int k = 1; k < 4; ++k) c[k] = packet(in, Predictor::Lag1, c[0].size());
        std::vector<float> out;
        for (std::size_t i = 0; i < c[0].size(); ++i) {
            double v[3];
            for (int k = 0; k < 3; ++k) v[k] = q[k].value(static_cast<std::uint32_t>(c[k][i]));
            if (hsv) {
                const double h = std::fmod(std::max(0.0, v[0]), 6.0), s = v[1], val = v[2];
                const int sector = static_cast<int>(h);
                const double f = h - sector, p = val * (1 - s), qq = val * (1 - s * f), t = val * (1 - s * (1 - f));
                const double rgb[6][3] = {{val, t, p}, {qq, val, p}, {p, val, t}, {p, qq, val}, {t, p, val}, {val, p, qq}};
                for (int k = 0; k < 3; ++k) v[k] = rgb[sector % 6][k];
            }
            for (double x : v) out.push_back(static_cast<float>(x));
        }
        return out;
    }

    // The properties of a meta data segment: its property proxy elements, as
    // key and typed value pairs; other elements are skipped by their lengths.
    // A key given again adds nothing (the first stays, as a node merges them);
    // a float that is not finite is left out. `node` is the node that asks first.
    const MetaProperties& metaProperties(const Guid& segment, std::int32_t node) {
        const auto cached = _metaProperties.find(segment);
        if (cached != _metaProperties.end()) return cached->second;
        MetaProperties& out = _metaProperties[segment];
        if (_toc.count(segment) == 0) {
            warn("a meta data segment named by the scene graph is not in the file");
            return out;
        }
        const std::unique_ptr<SegmentStream> stream =
            openSegment(segment, "segment " + jt::guidText(segment) + " (meta data)", 0);
        std::unordered_set<std::string> keys;
        std::size_t read = 0;
        Element e{Guid{}, 0, -1, stream->cursor()};
        while (!stream->atEnd() && readElement(*stream, e)) {
            if (e.type != kPropertyProxy) continue;
            Cursor& body = e.body;
            if (_major >= 9) versionAlways(body);
            for (;;) {
                Property p;
                p.key = body.mbString();
                if (p.key.empty()) break;
                countProperties(1, [&] {
                    return "meta data segment " + jt::guidText(segment) + " of node " + std::to_string(node) +
                           " gives " + std::to_string(read + 1) + " properties";
                });
                ++read;
                const unsigned type = body.u8();
                if (type == 1) {
                    p.kind = kTextProperty;
                    p.text = body.mbString();
                } else if (type == 2) {
                    p.kind = kIntegerProperty;
                    p.integer = body.i32();
                } else if (type == 3) {
                    p.kind = kFloatProperty;
                    p.real = body.f32();
                } else if (type == 4) {
                    p.kind = kDateProperty;
                    for (std::int16_t& v : p.date) v = body.i16();
                } else {
                    // The value's size is unknown, so nothing after it can be found.
                    warn("a meta data property of value type " + std::to_string(type) +
                         " and the properties after it were skipped");
                    break;
                }
                if (p.kind == kFloatProperty && !std::isfinite(p.real)) {
                    out.notFinite.push_back(p.key);
                } else if (keys.insert(p.key).second) {
                    out.properties.push_back(std::move(p));
                }
                decoded(1);
            }
        }
        return out;
    }

    void buildModel() {
        const std::string rootFault = placementFault(_root, _nodes.at(_root));
        if (!rootFault.empty()) {
            throw ModelError("JT: the root node " + std::to_string(_root) + ": " + rootFault +
                             "; it places the whole model, so nothing is left to import");
        }
        _model.root = modelNode(_root, _nodes.at(_root), 0);
        // A file whose every shape fails to decode has nothing to show: that
        // ends the load; a file with some good shapes loads without the others.
        if (_shapesTried > 0 && _shapesDecoded == 0 && !_firstShapeFailure.empty()) {
            throw ModelError(_firstShapeFailure);
        }
        _shapes.clear();
        report(100);
    }

    const ModelSource& _source;
    std::size_t _size;  // the file's, as its status gave it
    const LoadProgress& _progress;
    const PlacementCheck& _placements;
    int _percent = 0;
    Budget _budget;
    int _major = 0;
    bool _msb = false;
    std::uint64_t _tocOffset = 0;
    Guid _lsgId{};
    std::map<Guid, TocEntry> _toc;
    std::size_t _tocEnd = 0;  // where the table of contents ends
    std::vector<std::uint8_t> _lsgBytes;
    std::map<std::int32_t, GraphNode> _nodes;
    std::map<std::int32_t, Attribute> _attributes;
    std::map<std::int32_t, Atom> _atoms;
    std::map<std::int32_t, std::vector<std::pair<std::int32_t, std::int32_t>>> _properties;
    JtLoadCounts* _counts = nullptr;
    std::unordered_set<std::string> _warned;
    std::int32_t _root = -1;
    std::map<std::int32_t, std::size_t> _mapped;
    std::set<std::int32_t> _visiting;
    std::map<Guid, DecodedShape> _shapes;
    std::size_t _shapesTried = 0;
    std::size_t _shapesDecoded = 0;
    std::string _firstShapeFailure;
    std::map<std::int32_t, Guid> _otherElements;
    std::map<Guid, MetaProperties> _metaProperties;
    std::unordered_map<std::int32_t, NodeProperties> _nodeProperties;  // merged by the text count
    std::unordered_map<std::int32_t, NodeAttributes> _nodeAttributes;  // made by attributesOf
    std::unordered_map<const std::string*, double> _writtenBytes;  // made by written
    double _keyBytes = 0;  // bytes of property keys looked up while merging
    double _textLimit = 0;  // what the placed nodes' text may come to (textLimit)
    std::size_t _shapesRead = 0;
    double _partPlacements = 0;  // what the parts' collecting walks may keep (countPlacements)
    Model _model;
};

}  // namespace

bool JtModelLoader::recognises(const unsigned char* data, std::size_t size) const {
    return size >= 9 && std::memcmp(data, "Version ", 8) == 0 && std::isdigit(data[8]) != 0;
}

Model JtModelLoader::load(const ModelSource& source, const LoadProgress& progress,
                          const PlacementCheck& placements) const {
    JtLoadCounts counts;
    return load(source, progress, placements, counts);
}

std::size_t JtModelLoader::boundBytes(const ModelSource& source) const {
    try {
        return JtFile(source, nullptr, nullptr).namedBytes();
    } catch (const ModelError&) {
        return source.size();  // the load refuses what is wrong with it
    }
}

Model JtModelLoader::load(const ModelSource& source, const LoadProgress& progress, const PlacementCheck& placements,
                          JtLoadCounts& counts) const {
    counts = JtLoadCounts();
    return JtFile(source, progress, placements).load(counts);
}

Model JtModelLoader::load(const unsigned char* data, std::size_t size, const LoadProgress& progress,
                          const PlacementCheck& placements, JtLoadCounts& counts) const {
    return load(ModelBytes(data, size), progress, placements, counts);
}

}  // namespace jtk
