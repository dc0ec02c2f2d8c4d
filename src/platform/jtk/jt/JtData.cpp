/*
 * Reads the binary data of JT files. Cursor gives bounded, byte-order-aware reads over a buffer
 * and reports each failure as a ModelError naming the place and the offset in the file. The packet
 * readers decode compressed int32 arrays in two layouts (readInt32Packet8, and readInt32PacketMk
 * with its Mk2 and Mk3 forms) by null, bit-length, Huffman, arithmetic, chopper or move-to-front
 * codecs, then undo a predictor with unpredict. Announced value counts are charged to the
 * file-size Budget and the thread's work meter before memory or time is spent on them. Guid text
 * conversion, Quantiser and deeringNormal turn raw codes into usable values.
 */
#include "platform/jtk/jt/JtData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "ostrel/WorkMeter.h"
#include "platform/jtk/WorkUnits.h"

namespace jtk {
namespace jt {

namespace {

// Out-of-band packets nest; real files go three deep at most.
constexpr int kMaxPacketDepth = 4;

// Encodes one code point as UTF-8 in one to four bytes. For example, 0xE9 becomes C3 A9, and any
// value below 0x10000, a lone surrogate included, takes at most three bytes.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

// Prints bytes 0-3 as one little-endian 32-bit number and bytes 4-5 and 6-7 as little-endian
// 16-bit numbers, then the last 8 bytes one by one, giving 36 characters in the 8-4-4-4-12 layout.
// The buffer of 40 holds them and the terminator.
std::string guidText(const Guid& g) {
    char text[40];
    const unsigned long a = static_cast<unsigned long>(g[0]) | (static_cast<unsigned long>(g[1]) << 8) |
                            (static_cast<unsigned long>(g[2]) << 16) | (static_cast<unsigned long>(g[3]) << 24);
    std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", a,
                  unsigned(g[4] | g[5] << 8), unsigned(g[6] | g[7] << 8), g[8], g[9], g[10], g[11], g[12],
                  g[13], g[14], g[15]);
    return text;
}

// Reverses guidText: the three leading fields are split back into bytes, least significant first.
// Fields that do not parse keep their zero start.
Guid guidFrom(const char* text) {
    unsigned long a = 0;
    unsigned b = 0, c = 0, d[8] = {};
    std::sscanf(text, "%8lx-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &a, &b, &c, &d[0], &d[1], &d[2], &d[3], &d[4],
                &d[5], &d[6], &d[7]);
    Guid g{};
    for (int i = 0; i < 4; ++i) g[i] = static_cast<std::uint8_t>(a >> (8 * i));
    g[4] = static_cast<std::uint8_t>(b);
    g[5] = static_cast<std::uint8_t>(b >> 8);
    g[6] = static_cast<std::uint8_t>(c);
    g[7] = static_cast<std::uint8_t>(c >> 8);
    for (int i = 0; i < 8; ++i) g[8 + i] = static_cast<std::uint8_t>(d[i]);
    return g;
}

// _origin is where this data starts within the whole file; it is added to positions only so that
// failures report file offsets.
Cursor::Cursor(const std::uint8_t* data, std::size_t size, bool msbFirst, std::string where, std::size_t origin)
    : _data(data), _end(size), _msb(msbFirst), _where(std::move(where)), _origin(origin) {}

// Each read failure ends here. For example, a sub-cursor taken at position 100 of a cursor with
// origin 16 that fails at its own position 4 reports offset 120.
void Cursor::fail(const std::string& what) const {
    throw ModelError("JT " + _where + ", offset " + std::to_string(_origin + _pos) + ": " + what);
}

void Cursor::need(std::size_t bytes) const {
    // Comparing with _end - _pos, not _pos + bytes, keeps a huge request from overflowing; this
    // relies on _pos never passing _end, which seek and need keep.
    if (bytes > _end - _pos) fail("data ends early (" + std::to_string(bytes) + " bytes needed)");
}

void Cursor::skip(std::size_t bytes) {
    need(bytes);
    _pos += bytes;
}

// Gives a cursor over the next bytes with the same byte order and label, its origin shifted so its
// failures still report file offsets, and moves this cursor past them. The sub-cursor points into
// the same buffer, which must outlive it.
Cursor Cursor::take(std::size_t bytes) {
    need(bytes);
    Cursor sub(_data + _pos, bytes, _msb, _where, _origin + _pos);
    _pos += bytes;
    return sub;
}

void Cursor::seek(std::size_t offset) {
    // The offset is relative to this cursor's data; seeking to exactly _end is allowed and leaves
    // nothing to read.
    if (offset > _end) fail("offset " + std::to_string(offset) + " lies outside the data");
    _pos = offset;
}

std::uint8_t Cursor::u8() {
    need(1);
    return _data[_pos++];
}

std::uint16_t Cursor::u16() {
    need(2);
    const std::uint8_t* p = _data + _pos;
    _pos += 2;
    // Bytes 12 34 read as 0x1234 when most significant first, 0x3412 otherwise.
    return _msb ? static_cast<std::uint16_t>(p[0] << 8 | p[1]) : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

std::uint32_t Cursor::u32() {
    need(4);
    const std::uint8_t* p = _data + _pos;
    _pos += 4;
    std::uint32_t v = 0;
    // Byte i of the result, counted from the least significant, comes from p[3 - i] when most
    // significant first, so 01 02 03 04 gives 0x01020304, or 0x04030201 otherwise.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[_msb ? 3 - i : i]) << (8 * i);
    return v;
}

std::uint64_t Cursor::u64() {
    need(8);
    const std::uint8_t* p = _data + _pos;
    _pos += 8;
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p[_msb ? 7 - i : i]) << (8 * i);
    return v;
}

float Cursor::f32() {
    // The bits are ordered first, then moved into the float by memcpy, so the float follows the
    // same byte order as the integers.
    const std::uint32_t bits = u32();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

double Cursor::f64() {
    const std::uint64_t bits = u64();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

Guid Cursor::guid() {
    // First three fields follow the byte order; the in-memory form is LSB first.
    Guid g{};
    const std::uint32_t a = u32();
    const std::uint16_t b = u16();
    const std::uint16_t c = u16();
    for (int i = 0; i < 4; ++i) g[i] = static_cast<std::uint8_t>(a >> (8 * i));
    g[4] = static_cast<std::uint8_t>(b);
    g[5] = static_cast<std::uint8_t>(b >> 8);
    g[6] = static_cast<std::uint8_t>(c);
    g[7] = static_cast<std::uint8_t>(c >> 8);
    // The last 8 bytes are copied as they stand, whatever the byte order.
    need(8);
    std::memcpy(g.data() + 8, _data + _pos, 8);
    _pos += 8;
    return g;
}

// Reads a count of 16-bit units (count checks they fit, at 2 bytes each) and converts UTF-16 to
// UTF-8. A high surrogate followed by a low one is combined, e.g. D83D DE00 gives 0x1F600;
// otherwise the cursor steps back and the high surrogate is written alone.
std::string Cursor::mbString() {
    const std::size_t n = count(2);
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t c = u16();
        // i + 1 < n keeps the pairing inside the announced count, so a high surrogate in the last
        // place never reads past the string.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) {
            const std::size_t mark = _pos;
            const std::uint32_t low = u16();
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else {
                _pos = mark;
            }
        }
        appendUtf8(out, c);
    }
    return out;
}

// Refuses a negative count, and a count whose units could not fit in the remaining bytes; dividing
// remaining() instead of multiplying avoids overflow. With unitBytes 0 only the sign is checked.
std::size_t Cursor::count(std::size_t unitBytes) {
    const std::int32_t n = i32();
    if (n < 0) fail("negative count " + std::to_string(n));
    const std::size_t un = static_cast<std::size_t>(n);
    if (unitBytes > 0 && un > remaining() / unitBytes) {
        fail("count " + std::to_string(n) + " exceeds the data present");
    }
    return un;
}

// Deducts from the file-size budget first, so that a failure there reports the cursor's offset,
// and then charges the work meter.
void Budget::charge(std::size_t values, const Cursor& at) {
    chargeAhead(values, at);
    done(values);
}

// Passes the count to the optional _told callback, then charges the work meter one unit per value,
// which may throw LoadStopped or WorkOverBound.
void Budget::done(std::size_t values) {
    if (_told) _told(values);
    chargeLoad(static_cast<double>(values) * kUnitsPerDecodedValue, Ostrel::DWFWorkMeter::eDecodedValue,
               "JT: decoding the shape data");
}

// Deducts from what the file's size allows without charging the meter, which done does separately.
// It fails rather than letting _left wrap: with _total 1000 and _left 100, asking for 150 fails
// and names 900 spent.
void Budget::chargeAhead(std::size_t values, const Cursor& at) {
    if (values > _left) {
        at.fail(std::to_string(values) + " more decoded values would pass the " + std::to_string(_total) +
                " the file's size allows (" + std::to_string(_total - _left) + " spent)");
    }
    _left -= values;
}

// Undoes a predictor in place. Each value from index 4 on is its stored residual combined with a
// prediction from values already restored, so the loop must run forwards. The first four values
// pass unchanged; no predictor looks back further than four.
void unpredict(std::vector<std::int32_t>& v, Predictor predictor) {
    if (predictor == Predictor::Null) return;
    // Wrapping 32-bit arithmetic, done unsigned so it is defined.
    auto u = [&](std::size_t i) { return static_cast<std::uint32_t>(v[i]); };
    for (std::size_t i = 4; i < v.size(); ++i) {
        const std::uint32_t r = u(i);
        std::uint32_t p = 0;
        // For example, Stride1 with restored values 10 and 13 predicts 13 + 3 = 16, and a residual
        // of 1 restores 17.
        switch (predictor) {
            case Predictor::Lag1:
            case Predictor::Xor1:
                p = u(i - 1);
                break;
            case Predictor::Lag2:
            case Predictor::Xor2:
                p = u(i - 2);
                break;
            case Predictor::Stride1:
                p = u(i - 1) + (u(i - 1) - u(i - 2));
                break;
            case Predictor::Stride2:
                p = u(i - 2) + (u(i - 2) - u(i - 4));
                break;
            case Predictor::StripIndex: {
                // The difference is taken in 64 bits so it cannot overflow. The Stride2 prediction
                // is used only for a step between -7 and 7; otherwise the prediction is the value
                // two back plus 2.
                const std::int64_t d = static_cast<std::int64_t>(v[i - 2]) - v[i - 4];
                p = (d > -8 && d < 8) ? u(i - 2) + (u(i - 2) - u(i - 4)) : u(i - 2) + 2u;
                break;
            }
            case Predictor::Ramp:
                // Predicts the index itself, so residual 0 at index 7 restores 7.
                p = static_cast<std::uint32_t>(i);
                break;
            case Predictor::Null:
                break;
        }
        const bool isXor = predictor == Predictor::Xor1 || predictor == Predictor::Xor2;
        // The Xor predictors combine by exclusive or; all others by wrapping addition.
        v[i] = static_cast<std::int32_t>(isXor ? (r ^ p) : (r + p));
    }
}

// Reads bits most significant first from 32-bit words. Past _bits it returns 0 yet still advances
// _pos, so decodeArithmetic, which reads through bit() directly, takes zeros after the text ends
// instead of failing.
unsigned CodeText::bit() {
    if (_pos >= _bits) {
        ++_pos;
        return 0;
    }
    // Bit 0 is the top bit of word 0; _pos 33 reads bit 30 of word 1.
    const unsigned b = (_words[_pos / 32] >> (31 - _pos % 32)) & 1u;
    ++_pos;
    return b;
}

std::uint32_t CodeText::bits(unsigned n, const Cursor& at) {
    if (n > 32) at.fail("field of " + std::to_string(n) + " bits");
    // Fails before reading if fewer than n bits remain; min keeps the subtraction from wrapping
    // once bit() has moved _pos past _bits.
    if (n > _bits - std::min(_pos, _bits)) at.fail("code text ends early");
    std::uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = (v << 1) | bit();
    return v;
}

namespace {

// Bit-packed fields, most significant bit first, in consecutive bytes.
class ByteBits {
public:
    // Counts bits from the cursor's offset at construction. Each bit read seeks the cursor to the
    // byte holding it, and need(1) fails once that byte lies past the data.
    explicit ByteBits(Cursor& in) : _in(in), _start(in.offset()) {}
    std::uint32_t bits(unsigned n) {
        std::uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i) {
            const std::size_t byte = _bit / 8;
            _in.seek(_start + byte);
            _in.need(1);
            const unsigned b = (_in.here()[0] >> (7 - _bit % 8)) & 1u;
            v = (v << 1) | b;
            ++_bit;
        }
        // Leaves the cursor on the partly used byte, so callers must call finish to step past it.
        _in.seek(_start + _bit / 8);
        return v;
    }
    // Bits from the next unread bit to the end of the cursor's data; the table readers use it to
    // refuse entry counts that could not fit.
    std::size_t bitsLeft() const { return (_in.remaining() + (_in.offset() - _start)) * 8 - _bit; }
    // Moves the cursor past the last partly used byte.
    void finish() { _in.seek(_start + (_bit + 7) / 8); }

private:
    Cursor& _in;
    std::size_t _start;
    std::size_t _bit = 0;
};

// Reads the low width bits as two's complement through (v ^ sign) - sign: with width 4, 1110 gives
// (14 ^ 8) - 8 = -2 and 0110 gives 6. Width 0 gives 0; widths of 32 and over return v unchanged.
std::int32_t signExtend(std::uint32_t v, unsigned width) {
    if (width == 0) return 0;
    if (width >= 32) return static_cast<std::int32_t>(v);
    const std::uint32_t sign = 1u << (width - 1);
    return static_cast<std::int32_t>((v ^ sign) - sign);
}

}  // namespace

// Reads one or two bit-packed probability tables. The first gives the widths of its value and
// next-context fields and stores values as offsets above a 32-bit minimum; the second reads only a
// next-context width and takes its values from the first by symbol. Symbols are stored 2 above
// their value, so a stored 0 is the escape symbol -2 that emit treats specially.
std::vector<ProbabilityTable> readProbabilityContexts8(Cursor& in, Budget& budget) {
    const unsigned tableCount = in.u8();
    if (tableCount != 1 && tableCount != 2) in.fail("probability context count " + std::to_string(tableCount));
    std::vector<ProbabilityTable> tables;
    // The value of each symbol of the first table (its first entry with it), so
    // that the second table finds them in one step each, not a search of the first.
    std::unordered_map<std::int32_t, std::int32_t> firstValues;
    ByteBits bits(in);
    for (unsigned t = 0; t < tableCount; ++t) {
        const std::uint32_t entries = bits.bits(32);
        const unsigned symbolBits = bits.bits(6);
        const unsigned occurrenceBits = bits.bits(6);
        unsigned valueBits = 0;
        std::int32_t minimum = 0;
        unsigned nextBits = 0;
        if (t == 0) {
            valueBits = bits.bits(6);
            nextBits = bits.bits(6);
            minimum = static_cast<std::int32_t>(bits.bits(32));
        } else {
            nextBits = bits.bits(6);
        }
        // The width fields are 6 bits, so they can announce up to 63.
        if (symbolBits > 32 || occurrenceBits > 32 || valueBits > 32 || nextBits > 32) {
            in.fail("probability table field wider than 32 bits");
        }
        const std::size_t entryBits = symbolBits + occurrenceBits + valueBits + nextBits;
        // Refuses an empty table and any table whose entries could not fit in the bits left, e.g.
        // 1000 entries of 20 bits with 800 bits left. Zero-width entries are accepted only for a
        // single entry, as the data bounds no more of them.
        if (entries == 0 || (entryBits == 0 ? entries > 1 : entries > bits.bitsLeft() / entryBits)) {
            in.fail("probability table of " + std::to_string(entries) + " entries");
        }
        // Charged before reserve, so a large announced table is refused before its memory is
        // taken.
        budget.charge(entries, in);
        ProbabilityTable table;
        table.reserve(entries);
        for (std::uint32_t e = 0; e < entries; ++e) {
            ProbabilityEntry entry;
            entry.symbol = static_cast<std::int32_t>(bits.bits(symbolBits)) - 2;
            entry.occurrences = bits.bits(occurrenceBits);
            if (t == 0) {
                // The addition wraps in 32 bits: a minimum of 0xFFFFFFFF with a stored 3 gives 2.
                entry.value = static_cast<std::int32_t>(bits.bits(valueBits) + static_cast<std::uint32_t>(minimum));
                firstValues.emplace(entry.symbol, entry.value);
            } else {
                // The second table carries no values: they are those of the first
                // table's entry with the same symbol.
                const auto first = firstValues.find(entry.symbol);
                if (first != firstValues.end()) entry.value = first->second;
            }
            entry.nextContext = bits.bits(nextBits);
            table.push_back(entry);
        }
        tables.push_back(std::move(table));
    }
    // Steps past the last partly used byte so the cursor sits on the following field.
    bits.finish();
    // Checked only after both tables are read, since entries of the first table may point to the
    // second. The Huffman and arithmetic decoders index tables by these contexts unchecked.
    for (const ProbabilityTable& table : tables) {
        for (const ProbabilityEntry& entry : table) {
            if (entry.nextContext >= tables.size()) in.fail("next context outside the tables");
        }
    }
    return tables;
}

// Each value is preceded by a width change. A 0 bit keeps the width; a 1 bit and a direction bit
// move it by 2 up or down, and each further bit equal to the direction moves it by 2 more until a
// differing bit ends the run. Width starts at 0, so 1 1 1 0 sets width 4, and the value follows in
// that many bits, sign-extended.
std::vector<std::int32_t> decodeBitlength8(CodeText& code, std::size_t valueCount, const Cursor& at) {
    std::vector<std::int32_t> out;
    int width = 0;
    // The number of values comes from the code text itself, so it is checked against valueCount
    // while reading and again at the end.
    while (!code.exhausted()) {
        if (code.bits(1, at) != 0) {
            const unsigned up = code.bits(1, at);
            const int step = up ? 2 : -2;
            width += step;
            while (code.bits(1, at) == up) {
                width += step;
                // Checked inside the run so that a long run of equal bits fails at once instead of
                // counting on.
                if (width < 0 || width > 32) at.fail("bit length field width out of range");
            }
        }
        if (width < 0 || width > 32) at.fail("bit length field width out of range");
        if (out.size() >= valueCount) at.fail("bit length code text holds more values than announced");
        out.push_back(signExtend(code.bits(static_cast<unsigned>(width), at), static_cast<unsigned>(width)));
    }
    if (out.size() != valueCount) at.fail("bit length code text holds fewer values than announced");
    return out;
}

namespace {

// Output of one decoded entry: its value, or for an escape in context 0 the
// next out-of-band value; an escape elsewhere outputs nothing.
void emit(const ProbabilityEntry& entry, std::size_t context, const std::vector<std::int32_t>& outOfBand,
          std::size_t& nextOutOfBand, std::vector<std::int32_t>& out, const Cursor& at) {
    // nextOutOfBand is shared across calls, so escapes in context 0 take the out-of-band values in
    // order, and fail once they are used up.
    if (entry.symbol != -2) {
        out.push_back(entry.value);
    } else if (context == 0) {
        if (nextOutOfBand >= outOfBand.size()) at.fail("escape without an out-of-band value");
        out.push_back(outOfBand[nextOutOfBand++]);
    }
}

// A leaf has entry set to its table index and no children; an inner node has entry -1 and the
// indices of two nodes in the same vector.
struct HuffmanNode {
    std::uint64_t count = 0;
    int left = -1;
    int right = -1;
    int entry = -1;
};

// A min-heap with the exact tie rules the writer's trees depend on.
class HuffmanHeap {
public:
    // Keeps a reference to the vector, not to its elements, so decodeHuffman can append merged
    // nodes while the heap is in use.
    explicit HuffmanHeap(const std::vector<HuffmanNode>& nodes) : _nodes(nodes) {}
    bool empty() const { return _heap.empty(); }
    std::size_t size() const { return _heap.size(); }
    void insert(int node) {
        _heap.push_back(node);
        std::size_t i = _heap.size() - 1;
        while (i > 0) {
            const std::size_t parent = (i - 1) / 2;
            // Moves up only while the parent's count is strictly greater, so a new node with an
            // equal count stays below its parent.
            if (count(parent) <= count(i)) break;
            std::swap(_heap[parent], _heap[i]);
            i = parent;
        }
    }
    // Must not be called on an empty heap.
    int remove() {
        const int top = _heap.front();
        _heap.front() = _heap.back();
        _heap.pop_back();
        std::size_t i = 0;
        for (;;) {
            const std::size_t l = 2 * i + 1, r = l + 1;
            if (l >= _heap.size()) break;
            std::size_t c = l;
            // The right child is chosen only when strictly smaller, and the moved node keeps
            // sinking past a child of equal count; the trees depend on these tie rules.
            if (r < _heap.size() && count(r) < count(l)) c = r;
            if (count(i) < count(c)) break;
            std::swap(_heap[i], _heap[c]);
            i = c;
        }
        return top;
    }

private:
    std::uint64_t count(std::size_t i) const { return _nodes[static_cast<std::size_t>(_heap[i])].count; }
    const std::vector<HuffmanNode>& _nodes;
    std::vector<int> _heap;
};

}  // namespace

// Builds a Huffman tree for each table from its occurrence counts by merging the two least
// frequent nodes, the first removed becoming the left child. Each symbol is then decoded by
// walking from the current context's root, 1 to the left and 0 to the right, until a leaf; its
// entry emits a value and names the context of the next symbol.
std::vector<std::int32_t> decodeHuffman(CodeText& code, const std::vector<ProbabilityTable>& tables,
                                        std::size_t symbols, const std::vector<std::int32_t>& outOfBand,
                                        const Cursor& at) {
    std::vector<std::vector<HuffmanNode>> trees(tables.size());
    std::vector<int> roots(tables.size());
    for (std::size_t t = 0; t < tables.size(); ++t) {
        std::vector<HuffmanNode>& nodes = trees[t];
        HuffmanHeap heap(nodes);
        for (std::size_t e = 0; e < tables[t].size(); ++e) {
            nodes.push_back({tables[t][e].occurrences, -1, -1, static_cast<int>(e)});
        }
        // All leaves are appended before any merge, so a leaf's node index equals its entry index.
        for (std::size_t e = 0; e < tables[t].size(); ++e) heap.insert(static_cast<int>(e));
        while (heap.size() > 1) {
            const int a = heap.remove();
            const int b = heap.remove();
            nodes.push_back({nodes[static_cast<std::size_t>(a)].count + nodes[static_cast<std::size_t>(b)].count, a,
                             b, -1});
            heap.insert(static_cast<int>(nodes.size() - 1));
        }
        // Both table readers refuse empty tables, so there is always a root; a table of one entry
        // has a leaf as its root, and its symbols take no bits.
        roots[t] = heap.remove();
    }
    std::vector<std::int32_t> out;
    std::size_t nextOutOfBand = 0;
    std::size_t context = 0;
    for (std::size_t s = 0; s < symbols; ++s) {
        const std::vector<HuffmanNode>& nodes = trees[context];
        int node = roots[context];
        while (nodes[static_cast<std::size_t>(node)].entry < 0) {
            const HuffmanNode& n = nodes[static_cast<std::size_t>(node)];
            node = code.bits(1, at) ? n.left : n.right;
        }
        const ProbabilityEntry& entry = tables[context][static_cast<std::size_t>(nodes[static_cast<std::size_t>(node)].entry)];
        emit(entry, context, outOfBand, nextOutOfBand, out, at);
        context = entry.nextContext;
    }
    return out;
}

// A 16-bit arithmetic decoder: each entry of a table owns the interval from its cumulative start
// to start plus occurrences, out of the table's total. For each symbol the value is rescaled into
// that scale to find the entry, the range [low, high] is narrowed to the entry's share, and
// settled or underflowing bits are shifted out.
std::vector<std::int32_t> decodeArithmetic(CodeText& code, const std::vector<ProbabilityTable>& tables,
                                           std::size_t symbols, const std::vector<std::int32_t>& outOfBand,
                                           const Cursor& at) {
    std::vector<std::vector<std::uint64_t>> cumulative(tables.size());
    std::vector<std::uint64_t> totals(tables.size());
    for (std::size_t t = 0; t < tables.size(); ++t) {
        std::uint64_t sum = 0;
        for (const ProbabilityEntry& entry : tables[t]) {
            cumulative[t].push_back(sum);
            sum += entry.occurrences;
        }
        // A zero total leaves no symbol to choose. With the range at most 2^16, a total of at most
        // 32 bits keeps range * cumulative within 64 bits.
        if (sum == 0 || sum > 0xFFFFFFFFu) at.fail("probability table with an unusable total");
        totals[t] = sum;
    }
    std::uint32_t low = 0, high = 0xFFFF, value = 0;
    // Primes value with the first 16 code bits; bit() supplies zeros if the text is shorter.
    for (int i = 0; i < 16; ++i) value = (value << 1) | code.bit();
    std::vector<std::int32_t> out;
    std::size_t nextOutOfBand = 0;
    std::size_t context = 0;
    for (std::size_t s = 0; s < symbols; ++s) {
        const ProbabilityTable& table = tables[context];
        const std::uint64_t total = totals[context];
        const std::uint64_t range = static_cast<std::uint64_t>(high) - low + 1;
        if (value < low || value > high) at.fail("arithmetic code out of range");
        // Maps value into the table's count scale: with low 0, high 0xFFFF, a total of 4 and value
        // 0x8000, (32769 * 4 - 1) / 65536 gives 2.
        const std::uint64_t rescaled = ((static_cast<std::uint64_t>(value) - low + 1) * total - 1) / range;
        const std::vector<std::uint64_t>& cum = cumulative[context];
        // upper_bound finds the first entry starting above rescaled, so the entry before it is the
        // one whose interval can hold it.
        std::size_t e = static_cast<std::size_t>(std::upper_bound(cum.begin(), cum.end(), rescaled) - cum.begin());
        if (e == 0) at.fail("arithmetic code matches no symbol");
        --e;
        // Entries with no occurrences share a start with the next one.
        while (e > 0 && table[e].occurrences == 0) --e;
        // Confirms rescaled really lies inside the chosen entry's interval.
        if (rescaled >= cum[e] + table[e].occurrences) at.fail("arithmetic code matches no symbol");
        // high is computed before low changes, since both use the old low.
        high = static_cast<std::uint32_t>(low + range * (cum[e] + table[e].occurrences) / total - 1);
        low = static_cast<std::uint32_t>(low + range * cum[e] / total);
        for (;;) {
            // Equal top bits: that bit is settled and shifted out by the empty branch falling
            // through. low 01... with high 10...: underflow, so the second bit is dropped from all
            // three. Otherwise the range is wide enough to decode the next symbol.
            if (((high ^ low) & 0x8000u) == 0) {
            } else if ((low & 0x4000u) != 0 && (high & 0x4000u) == 0) {
                value ^= 0x4000u;
                low &= 0x3FFFu;
                high |= 0x4000u;
            } else {
                break;
            }
            low = (low << 1) & 0xFFFFu;
            high = ((high << 1) | 1u) & 0xFFFFu;
            value = ((value << 1) | code.bit()) & 0xFFFFu;
        }
        // The next symbol is decoded in the context this entry names.
        emit(table[e], context, outOfBand, nextOutOfBand, out, at);
        context = table[e].nextContext;
    }
    return out;
}

namespace {

// Reads one packet of the JT 8 layout: a codec byte (0 stored, 1 bit length, 2 Huffman, 3
// arithmetic), for codecs 2 and 3 the tables and an optional nested packet of out-of-band values,
// then the bit, value and, with two tables, symbol counts, and the code text as a counted run of
// 32-bit words.
std::vector<std::int32_t> readPacket8(Cursor& in, Budget& budget, int depth) {
    if (depth > kMaxPacketDepth) in.fail("compressed packets nest too deeply");
    const unsigned codec = in.u8();
    if (codec > 3) in.fail("unknown packet codec " + std::to_string(codec));
    std::vector<ProbabilityTable> tables;
    std::vector<std::int32_t> outOfBand;
    if (codec == 2 || codec == 3) {
        tables = readProbabilityContexts8(in, budget);
        const std::int32_t outOfBandCount = in.i32();
        if (outOfBandCount < 0) in.fail("negative out-of-band count");
        if (outOfBandCount > 0) {
            // Out-of-band values are a packet one level deeper, and the depth limit stops endless
            // nesting.
            outOfBand = readPacket8(in, budget, depth + 1);
            if (outOfBand.size() != static_cast<std::size_t>(outOfBandCount)) {
                in.fail("out-of-band packet holds another number of values than announced");
            }
        }
    }
    std::int32_t codeBits = 0, valueCount = 0, symbolCount = 0;
    if (codec != 0) {
        codeBits = in.i32();
        valueCount = in.i32();
        if (tables.size() == 2) symbolCount = in.i32();
        if (codeBits < 0 || valueCount < 0 || symbolCount < 0) in.fail("negative packet count");
    }
    // count(4) checks that the announced words fit in the bytes left before reserve takes memory.
    const std::size_t words = in.count(4);
    std::vector<std::uint32_t> text;
    text.reserve(words);
    for (std::size_t i = 0; i < words; ++i) text.push_back(in.u32());
    if (codec == 0) {
        // A stored packet's words are its values; they are charged after reading, as count already
        // bounded them by the data.
        budget.charge(words, in);
        return std::vector<std::int32_t>(text.begin(), text.end());
    }
    if (static_cast<std::size_t>(codeBits) > words * 32) in.fail("code text shorter than its bit length");
    budget.charge(static_cast<std::size_t>(valueCount), in);
    if (tables.size() == 2) budget.charge(static_cast<std::size_t>(symbolCount), in);
    // With no code bits, a packet whose values all came out-of-band returns them as they are.
    if (codeBits == 0 && outOfBand.size() == static_cast<std::size_t>(valueCount)) return outOfBand;
    CodeText code(std::move(text), static_cast<std::size_t>(codeBits));
    std::vector<std::int32_t> out;
    // With two tables, an escape outside context 0 emits nothing, so the symbol count to decode
    // can exceed the value count.
    const std::size_t symbols = static_cast<std::size_t>(tables.size() == 2 ? symbolCount : valueCount);
    if (codec == 1) {
        out = decodeBitlength8(code, static_cast<std::size_t>(valueCount), in);
    } else if (codec == 2) {
        out = decodeHuffman(code, tables, symbols, outOfBand, in);
    } else {
        out = decodeArithmetic(code, tables, symbols, outOfBand, in);
    }
    // The decoders stop after the number of symbols given, so only this check holds the packet to
    // its announced value count.
    if (out.size() != static_cast<std::size_t>(valueCount)) {
        in.fail("packet decodes to " + std::to_string(out.size()) + " values, " + std::to_string(valueCount) +
                " announced");
    }
    return out;
}

}  // namespace

std::vector<std::int32_t> readInt32Packet8(Cursor& in, Budget& budget, Predictor predictor) {
    // The predictor is undone only after the whole packet is decoded, since it needs the earlier
    // restored values.
    std::vector<std::int32_t> values = readPacket8(in, budget, 0);
    unpredict(values, predictor);
    return values;
}

namespace {

// Bits needed to write `range` as an unsigned number (0 for 0).
unsigned bitsNeeded(std::uint32_t range) {
    unsigned n = 0;
    // For example, 5 (binary 101) needs 3 bits and 8 needs 4.
    while (range != 0) {
        ++n;
        range >>= 1;
    }
    return n;
}

// A "nibble number": 4-bit groups, least significant first, each followed by a
// continuation bit; sign-extended from the bits read.
std::int32_t nibbleNumber(CodeText& code, const Cursor& at) {
    // For example, 0101 1 0011 0 reads groups 5 and then 3, giving 0x35 in 8 bits, which stays 53;
    // a single group 1110 0 gives -2. A ninth group would shift past 32 bits, so it is refused.
    std::uint32_t v = 0;
    unsigned groups = 0;
    for (;;) {
        if (groups == 8) at.fail("nibble number wider than 32 bits");
        v |= code.bits(4, at) << (4 * groups);
        ++groups;
        if (code.bits(1, at) == 0) break;
    }
    return signExtend(v, 4 * groups);
}

}  // namespace

// Reads the one probability table of the Mk forms: a 16-bit entry count, in Mk2 a 6-bit symbol
// width, a 6-bit occurrence width, a value width of 6 bits in Mk2 and 7 otherwise, and a 32-bit
// minimum, then the entries. No next-context field is read.
ProbabilityTable readProbabilityTableMk(Cursor& in, Budget& budget, PacketForm form) {
    ByteBits bits(in);
    const std::uint32_t entries = bits.bits(16);
    unsigned symbolBits = 0, valueBits = 0;
    const bool mk2 = form == PacketForm::Mk2;
    if (mk2) symbolBits = bits.bits(6);
    const unsigned occurrenceBits = bits.bits(6);
    valueBits = bits.bits(mk2 ? 6 : 7);
    const std::uint32_t minimum = bits.bits(32);
    if (symbolBits > 32 || occurrenceBits > 32 || valueBits > 32) in.fail("probability table field wider than 32 bits");
    // Outside Mk2 each entry spends one bit on the escape flag in place of a symbol.
    const std::size_t entryBits = (mk2 ? symbolBits : 1) + occurrenceBits + valueBits;
    // Entries of no bits at all are possible; the 16-bit count bounds them.
    if (entries == 0 || (entryBits != 0 && entries > bits.bitsLeft() / entryBits)) {
        in.fail("probability table of " + std::to_string(entries) + " entries");
    }
    // Charged before reserve, so a large announced table is refused before its memory is taken.
    budget.charge(entries, in);
    ProbabilityTable table;
    table.reserve(entries);
    for (std::uint32_t e = 0; e < entries; ++e) {
        ProbabilityEntry entry;
        if (mk2) {
            entry.symbol = static_cast<std::int32_t>(bits.bits(symbolBits)) - 2;
        } else {
            // The 10.x table marks the escape with a flag; other entries only need
            // a symbol that is not the escape's.
            entry.symbol = bits.bits(1) != 0 ? -2 : 0;
        }
        entry.occurrences = bits.bits(occurrenceBits);
        // The value wraps in 32 bits above the minimum, as in readProbabilityContexts8.
        entry.value = static_cast<std::int32_t>(bits.bits(valueBits) + minimum);
        table.push_back(entry);
    }
    bits.finish();
    return table;
}

// The first bit picks the layout. With 0, every value is an unsigned field of one width above a
// minimum; with 1, the values come in runs of signed fields around a mean, the width changed by
// deltas before each run. Both must use the code text exactly.
std::vector<std::int32_t> decodeBitlengthMk(CodeText& code, std::size_t valueCount, PacketForm form,
                                            const Cursor& at) {
    const bool mk2 = form == PacketForm::Mk2;
    std::vector<std::int32_t> out;
    if (code.bits(1, at) == 0) {
        // Fixed width: every value is an unsigned field above the minimum.
        std::int32_t minimum = 0;
        unsigned width = 0;
        if (mk2) {
            const unsigned minBits = code.bits(6, at);
            const unsigned maxBits = code.bits(6, at);
            if (minBits > 32 || maxBits > 32) at.fail("bit length bounds wider than 32 bits");
            minimum = signExtend(code.bits(minBits, at), minBits);
            const std::int32_t maximum = signExtend(code.bits(maxBits, at), maxBits);
            if (maximum < minimum) at.fail("bit length maximum below its minimum");
            // The width is what the span from minimum to maximum needs: minimum -3 and maximum 4
            // give span 7 and width 3.
            width = bitsNeeded(static_cast<std::uint32_t>(maximum) - static_cast<std::uint32_t>(minimum));
        } else {
            minimum = nibbleNumber(code, at);
            nibbleNumber(code, at);  // maximum: the width follows from the bits left
            const std::size_t left = code.size() - code.used();
            // For example, 30 bits left over 10 values gives width 3. Bits that do not divide
            // evenly are left over, which the final check refuses, and valueCount 0 is refused
            // here, before the division.
            if (valueCount == 0 || left / valueCount > 32) at.fail("bit length field wider than 32 bits");
            width = static_cast<unsigned>(left / valueCount);
        }
        for (std::size_t i = 0; i < valueCount; ++i) {
            // The unsigned addition wraps instead of overflowing.
            out.push_back(static_cast<std::int32_t>(code.bits(width, at) + static_cast<std::uint32_t>(minimum)));
        }
    } else {
        // Variable width: runs of signed values around the mean, the width
        // changed by deltas before each run.
        std::int32_t mean = 0;
        // Outside Mk2 the delta and run fields keep these 4-bit widths and only the mean is read.
        unsigned deltaBits = 4, runBits = 4;
        if (mk2) {
            mean = static_cast<std::int32_t>(code.bits(32, at));
            deltaBits = code.bits(3, at);
            runBits = code.bits(3, at);
        } else {
            mean = nibbleNumber(code, at);
        }
        // A delta at either extreme (7 or -8 with 4 bits) means another delta follows, so a width
        // change of 10 is written as 7 then 3.
        const std::int32_t largest = deltaBits == 0 ? 0 : (1 << (deltaBits - 1)) - 1;
        const std::int32_t smallest = deltaBits == 0 ? 0 : -(1 << (deltaBits - 1));
        // Kept in 64 bits so each addition of a delta can be checked before the width is used.
        std::int64_t width = 0;
        while (out.size() < valueCount) {
            if (deltaBits > 0) {
                std::int32_t delta = 0;
                do {
                    delta = signExtend(code.bits(deltaBits, at), deltaBits);
                    width += delta;
                    if (width < 0 || width > 32) at.fail("bit length field width out of range");
                } while (delta == largest || delta == smallest);
            }
            const std::uint32_t run = code.bits(runBits, at);
            // With no delta bits a zero run would read nothing and never end, so it is refused;
            // with deltas each pass still reads bits, and the code text's end stops it.
            if (run == 0 && deltaBits == 0) at.fail("bit length run that reads nothing");
            // Keeps a run from passing valueCount; the subtraction cannot wrap, as the loop runs
            // only while fewer values are read.
            if (run > valueCount - out.size()) at.fail("bit length code text holds more values than announced");
            const unsigned w = static_cast<unsigned>(width);
            for (std::uint32_t k = 0; k < run; ++k) {
                // Each value is a signed field of the current width added to the mean: width 3,
                // field 110 (-2) and mean 100 give 98.
                out.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(signExtend(code.bits(w, at), w)) +
                                                        static_cast<std::uint32_t>(mean)));
            }
        }
    }
    if (code.used() != code.size()) at.fail("bit length code text holds more bits than its values use");
    return out;
}

namespace {

// A window whose entries move to the front when used. Entries never used stay
// in their original order behind those that were, so taking the next unused
// entry (the common case) costs nothing; any other move is paid from the budget.
class MoveToFront {
public:
    // _tail holds the window in its first order, its leading _first entries already used; _front
    // holds used entries with the most recent last. Indices below _front.size() address _front
    // from the most recent; higher indices address the unused tail entries in order.
    MoveToFront(std::vector<std::int32_t> window, Budget& budget, const Cursor& at)
        : _tail(std::move(window)), _budget(budget), _at(at) {}
    std::int32_t take(std::size_t index) {
        std::int32_t value = 0;
        if (index < _front.size()) {
            const std::size_t at = _front.size() - 1 - index;  // _front holds the front last
            value = _front[at];
            // Erasing from _front shifts the index entries after it, so index 0, the most recent,
            // costs nothing.
            _budget.charge(index, _at);
            _front.erase(_front.begin() + static_cast<std::ptrdiff_t>(at));
        } else {
            // For example, with 2 entries used, index 3 is the second unused tail entry, at _first
            // + 1.
            const std::size_t at = _first + (index - _front.size());
            if (at >= _tail.size()) _at.fail("move-to-front index " + std::to_string(index) + " outside the window");
            value = _tail[at];
            if (at == _first) {
                // The next unused entry is passed just by advancing _first.
                ++_first;
            } else {
                // Charges the distance past the first unused entry before erasing from inside the
                // tail.
                _budget.charge(at - _first, _at);
                _tail.erase(_tail.begin() + static_cast<std::ptrdiff_t>(at));
            }
        }
        // The value taken becomes the most recent, index 0 for the next take.
        _front.push_back(value);
        return value;
    }

private:
    std::vector<std::int32_t> _front;
    std::vector<std::int32_t> _tail;
    std::size_t _first = 0;
    Budget& _budget;
    const Cursor& _at;
};

std::vector<std::uint32_t> codeWords(Cursor& in, std::size_t bits) {
    // Rounds the bit count up to whole 32-bit words (33 bits take 2) and checks they fit in what
    // remains before reserving.
    const std::size_t words = bits / 32 + (bits % 32 != 0 ? 1 : 0);
    if (words > in.remaining() / 4) in.fail("code text of " + std::to_string(bits) + " bits exceeds the data present");
    std::vector<std::uint32_t> text;
    text.reserve(words);
    for (std::size_t i = 0; i < words; ++i) text.push_back(in.u32());
    return text;
}

// Reads one packet of the Mk forms: an int32 value count, where zero or below gives an empty
// packet with nothing more read, then a codec byte and that codec's data. Nested packets use the
// same form and one more level of depth.
std::vector<std::int32_t> readPacketMk(Cursor& in, Budget& budget, int depth, PacketForm form) {
    if (depth > kMaxPacketDepth) in.fail("compressed packets nest too deeply");
    const std::int32_t count = in.i32();
    if (count <= 0) return {};
    const std::size_t n = static_cast<std::size_t>(count);
    const unsigned codec = in.u8();
    // Charging n before the codec is read refuses a huge count before any memory is taken.
    budget.charge(n, in);
    // Reads a nested packet that must hold exactly n values.
    auto nested = [&](const char* what) {
        std::vector<std::int32_t> v = readPacketMk(in, budget, depth + 1, form);
        if (v.size() != n) in.fail(std::string(what) + " packet holds another number of values than announced");
        return v;
    };
    if (codec == 4) {
        // Chopper: values split into high and low parts, each its own packet.
        const unsigned chop = in.u8();
        // A chop of 0 leaves the values as the one nested packet, with no bias or span read.
        if (chop == 0) return nested("chopped");
        const std::uint32_t bias = in.u32();
        const unsigned span = in.u8();
        // chop is the width of the high part within span bits; the low part takes the other span -
        // chop bits.
        if (span > 32 || chop > span) in.fail("chopper of " + std::to_string(chop) + " of " + std::to_string(span) + " bits");
        const std::vector<std::int32_t> high = nested("high part");
        const std::vector<std::int32_t> low = nested("low part");
        std::vector<std::int32_t> out(n);
        for (std::size_t i = 0; i < n; ++i) {
            // For example, chop 4, span 12, high 3, low 5 and bias 100 give (3 << 8) | 5 = 773,
            // then 873.
            const std::uint64_t h = static_cast<std::uint64_t>(static_cast<std::uint32_t>(high[i])) << (span - chop);
            out[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(low[i]) | static_cast<std::uint32_t>(h)) ;
            out[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(out[i]) + bias);
        }
        return out;
    }
    if (codec == 5 && form == PacketForm::Mk3) {
        // Move-to-front: offsets into a window of values.
        std::vector<std::int32_t> window = readPacketMk(in, budget, depth + 1, form);
        const std::vector<std::int32_t> offsets = nested("move-to-front offset");
        MoveToFront mtf(std::move(window), budget, in);
        std::vector<std::int32_t> out;
        out.reserve(n);
        std::size_t next = 0;
        // An offset of -1 takes index next, which counts up from 0 by one on each -1; -2 to -8
        // name indices 6 down to 0; offsets of 0 and up are indices as given.
        for (std::int32_t o : offsets) {
            std::size_t index = 0;
            if (o == -1) {
                index = next++;
            } else if (o < 0) {
                if (o < -8) in.fail("move-to-front offset " + std::to_string(o));
                index = static_cast<std::size_t>(8 + o);
            } else {
                index = static_cast<std::size_t>(o);
            }
            out.push_back(mtf.take(index));
        }
        return out;
    }
    if (codec == 0) {
        // Null codec: the values as stored (a byte count in Mk. 2, a bit count in Mk. 3).
        const std::int32_t size = in.i32();
        if (size < 0) in.fail("negative null packet size");
        // In Mk2, size 10 gives 2 whole words, and the 2 bytes past them are skipped after
        // reading; in Mk3, 70 bits round up to 3 words or 12 bytes.
        const std::size_t words = form == PacketForm::Mk2 ? static_cast<std::size_t>(size) / 4
                                                          : (static_cast<std::size_t>(size) + 31) / 32;
        const std::size_t bytes = form == PacketForm::Mk2 ? static_cast<std::size_t>(size) : words * 4;
        if (words < n) in.fail("null packet holds fewer values than announced");
        // The whole stored size must be present before reading, so the final skip cannot fail
        // halfway.
        in.need(bytes);
        std::vector<std::int32_t> out;
        out.reserve(n);
        for (std::size_t i = 0; i < n; ++i) out.push_back(in.i32());
        // bytes - n * 4 cannot wrap, since words >= n and bytes >= words * 4.
        in.skip(bytes - n * 4);
        return out;
    }
    // Huffman packets are refused as unsupported, not as malformed data.
    if (codec == 2) throw Unsupported("JT packet: Huffman packets of JT 9 and later are not read");
    if (codec != 1 && codec != 3) in.fail("unknown packet codec " + std::to_string(codec));
    const std::int32_t codeBits = in.i32();
    if (codeBits < 0) in.fail("negative code text length");
    std::vector<std::uint32_t> text = codeWords(in, static_cast<std::size_t>(codeBits));
    ProbabilityTable table;
    std::vector<std::int32_t> outOfBand;
    // An arithmetic packet always has an out-of-band packet in Mk2; in Mk3 only when some entry is
    // the escape.
    if (codec == 3) {
        table = readProbabilityTableMk(in, budget, form);
        const bool escapes = std::any_of(table.begin(), table.end(), [](const ProbabilityEntry& e) { return e.symbol == -2; });
        if (form == PacketForm::Mk2 || escapes) outOfBand = readPacketMk(in, budget, depth + 1, form);
    }
    // As in the JT 8 layout, a packet whose values all came out-of-band returns them without
    // decoding.
    if (codeBits == 0 && outOfBand.size() == n) return outOfBand;
    CodeText code(std::move(text), static_cast<std::size_t>(codeBits));
    std::vector<std::int32_t> out = codec == 1 ? decodeBitlengthMk(code, n, form, in)
                                               : decodeArithmetic(code, {table}, n, outOfBand, in);
    if (out.size() != n) {
        in.fail("packet decodes to " + std::to_string(out.size()) + " values, " + std::to_string(n) + " announced");
    }
    return out;
}

}  // namespace

std::vector<std::int32_t> readInt32PacketMk(Cursor& in, Budget& budget, Predictor predictor, PacketForm form) {
    // The form chosen here holds for all nested packets; the predictor is undone once, on the
    // outermost values.
    std::vector<std::int32_t> values = readPacketMk(in, budget, 0, form);
    unpredict(values, predictor);
    return values;
}

// Maps a code linearly from 0 to 2^bits - 1 onto min to max: with 2 bits, min 0 and max 3, codes 0
// to 3 give 0, 1, 2 and 3. Zero bits or min equal to max give min; 32 bits or more use 2^32 - 1
// steps so the shift cannot overflow.
double Quantiser::value(std::uint32_t code) const {
    if (bits == 0 || min == max) return min;
    const double steps = bits >= 32 ? 4294967295.0 : static_cast<double>((std::uint64_t{1} << bits) - 1);
    return static_cast<double>(min) + static_cast<double>(code) * (static_cast<double>(max) - min) / steps;
}

// Rebuilds a unit normal from a sextant, an octant and two angle codes of the given bits. theta
// and psi are scaled to angles, an odd sextant moving theta by one step, and give a vector in one
// fixed region. The sextant then permutes its components (0 and above 5 keep them), and each clear
// octant bit negates x (4), y (2) or z (1).
std::array<float, 3> deeringNormal(std::uint32_t sextant, std::uint32_t octant, std::uint32_t theta,
                                   std::uint32_t psi, unsigned bits) {
    const double psiMax = 0.615479709;
    const double n = std::ldexp(1.0, static_cast<int>(bits));
    double t = theta;
    if (sextant & 1u) t += 1.0;
    const double th = std::asin(std::tan(psiMax * (n - t) / n));
    const double ps = psiMax * psi / n;
    const double x0 = std::cos(th) * std::cos(ps);
    const double y0 = std::sin(ps);
    const double z0 = std::sin(th) * std::cos(ps);
    double x = x0, y = y0, z = z0;
    switch (sextant) {
        case 1: x = z0; z = x0; break;
        case 2: x = y0; y = z0; z = x0; break;
        case 3: x = y0; y = x0; break;
        case 4: x = z0; y = x0; z = y0; break;
        case 5: y = z0; z = y0; break;
        default: break;
    }
    if ((octant & 4u) == 0) x = -x;
    if ((octant & 2u) == 0) y = -y;
    if ((octant & 1u) == 0) z = -z;
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}

}  // namespace jt
}  // namespace jtk
