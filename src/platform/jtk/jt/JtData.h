#pragma once
// Bounded reading of JT data: a cursor over a byte range that checks every read
// against the range, in the file's byte order, and the decoders of the
// compressed integer packets (codecs, predictors, quantisers, normals) that
// shape data is stored in. Everything here treats its input as hostile: a
// fault throws jtk::ModelError naming where it was found.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/jtk/Model.h"

namespace jtk {
namespace jt {

using Guid = std::array<std::uint8_t, 16>;

// Formats a GUID the usual way (first three fields as numbers).
std::string guidText(const Guid& guid);
// Parses "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" into the in-memory form.
Guid guidFrom(const char* text);

// A checked cursor over [begin, end) of one buffer. `where` names the buffer
// in messages; offsets in messages are relative to `origin`.
class Cursor {
public:
    Cursor(const std::uint8_t* data, std::size_t size, bool msbFirst, std::string where,
           std::size_t origin = 0);

    std::size_t offset() const { return _pos; }  // relative to the buffer start
    std::size_t remaining() const { return _end - _pos; }
    bool atEnd() const { return _pos == _end; }
    bool msbFirst() const { return _msb; }
    const std::uint8_t* here() const { return _data + _pos; }

    [[noreturn]] void fail(const std::string& what) const;
    void need(std::size_t bytes) const;
    void skip(std::size_t bytes);
    // A cursor over the next `bytes` bytes; this one moves past them.
    Cursor take(std::size_t bytes);
    void seek(std::size_t offset);  // within the buffer

    std::uint8_t u8();
    std::uint16_t u16();
    std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
    std::uint32_t u32();
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::uint64_t u64();
    float f32();
    double f64();
    Guid guid();
    // I32 count then that many 16-bit units, returned as UTF-8.
    std::string mbString();
    // A count read from the file, checked to be non-negative and to fit in the
    // remaining bytes at `unitBytes` each.
    std::size_t count(std::size_t unitBytes);

private:
    const std::uint8_t* _data;
    std::size_t _pos = 0;
    std::size_t _end;
    bool _msb;
    std::string _where;
    std::size_t _origin;
};

// Limits what decoding can produce, in proportion to the input: every decoded
// value is charged (packet values, inflated vertex data, mesh slots, and the
// vertices a shape is expanded to), and a charge that would go beyond fails.
class Budget {
public:
    explicit Budget(std::size_t values) : _total(values), _left(values) {}
    // Told of every charge once it is granted, and of charged-ahead work as it is done.
    void onCharge(std::function<void(std::size_t values)> told) { _told = std::move(told); }
    // Fails (naming the count and the budget) when `values` more would pass it. Work done
    // is charged to the load's work meter too (kUnitsPerDecodedValue a value), which asks
    // whether to go on while a long shape decodes: its stop throws LoadStopped, and work
    // that would pass its bound WorkOverBound (a ModelError: the shape is left out).
    void charge(std::size_t values, const Cursor& at);
    // Charges work that is then done in runs: the whole is checked and taken at
    // once (so a shape beyond the budget fails before it takes any of it), and
    // each run is told with `done` as it is done.
    void chargeAhead(std::size_t values, const Cursor& at);
    // Tells of `values` of charged-ahead work done.
    void done(std::size_t values);
    std::size_t spent() const { return _total - _left; }

private:
    std::size_t _total;
    std::size_t _left;
    std::function<void(std::size_t)> _told;
};

// What a shape's primitive is charged beside its vertices' values: its own
// arrays here, and a record of its own further on in the import.
constexpr std::size_t kValuesPerPrimitive = 8;

// Predictor codes of integer packets.
enum class Predictor { Lag1 = 0, Lag2, Stride1, Stride2, StripIndex, Ramp, Xor1, Xor2, Null };

// Turns residuals into values in place.
void unpredict(std::vector<std::int32_t>& values, Predictor predictor);

// Reads one compressed integer packet (the 8.x form) and returns its values
// with the predictor applied.
std::vector<std::int32_t> readInt32Packet8(Cursor& in, Budget& budget, Predictor predictor);

// One entry of a probability table.
struct ProbabilityEntry {
    std::int32_t symbol = 0;      // -2 is the escape symbol
    std::uint32_t occurrences = 0;
    std::int32_t value = 0;
    std::uint32_t nextContext = 0;
};
using ProbabilityTable = std::vector<ProbabilityEntry>;

// Reads the 8.x probability contexts (U8 table count, then the bit-packed tables).
std::vector<ProbabilityTable> readProbabilityContexts8(Cursor& in, Budget& budget);

// Bits of a code text: 32-bit words, consumed from bit 31 of the first word.
class CodeText {
public:
    CodeText(std::vector<std::uint32_t> words, std::size_t bits) : _words(std::move(words)), _bits(bits) {}
    std::size_t size() const { return _bits; }
    std::size_t used() const { return _pos; }
    bool exhausted() const { return _pos >= _bits; }
    // The next bit; past the end answers 0 (the arithmetic decoder relies on it).
    unsigned bit();
    // `n` bits (0..32), most significant first; fails past the end.
    std::uint32_t bits(unsigned n, const Cursor& at);

private:
    std::vector<std::uint32_t> _words;
    std::size_t _bits;
    std::size_t _pos = 0;
};

// The three entropy decoders. They return the decoded output values (escapes
// resolved from the out-of-band values), `symbols` being how many symbols to decode.
std::vector<std::int32_t> decodeBitlength8(CodeText& code, std::size_t valueCount, const Cursor& at);
std::vector<std::int32_t> decodeHuffman(CodeText& code, const std::vector<ProbabilityTable>& tables,
                                        std::size_t symbols, const std::vector<std::int32_t>& outOfBand,
                                        const Cursor& at);
std::vector<std::int32_t> decodeArithmetic(CodeText& code, const std::vector<ProbabilityTable>& tables,
                                           std::size_t symbols, const std::vector<std::int32_t>& outOfBand,
                                           const Cursor& at);

// Data whose form is known to exist but that this reader cannot decode (a codec
// no file was seen to use in that release). Callers may skip the enclosing
// shape with a warning instead of ending the load.
class Unsupported : public ModelError {
public:
    using ModelError::ModelError;
};

// The packet forms of later releases: Mk. 2 (9.x) and Mk. 3 (10.x).
enum class PacketForm { Mk2, Mk3 };

// Reads one compressed integer packet in the given later form and returns its
// values with the predictor applied. An empty packet (value count 0 or less)
// is only its count field.
std::vector<std::int32_t> readInt32PacketMk(Cursor& in, Budget& budget, Predictor predictor, PacketForm form);

// The single probability table of a Mk. 2 or Mk. 3 arithmetic packet.
ProbabilityTable readProbabilityTableMk(Cursor& in, Budget& budget, PacketForm form);

// The bit length codec of the later forms (fixed or variable field width).
std::vector<std::int32_t> decodeBitlengthMk(CodeText& code, std::size_t valueCount, PacketForm form,
                                            const Cursor& at);

// A uniform quantiser: min, max and the code width in bits.
struct Quantiser {
    float min = 0.0f;
    float max = 0.0f;
    unsigned bits = 0;
    double value(std::uint32_t code) const;
};

// A normal from its Deering code parts, with `bits` bits per angle.
std::array<float, 3> deeringNormal(std::uint32_t sextant, std::uint32_t octant, std::uint32_t theta,
                                   std::uint32_t psi, unsigned bits);

}  // namespace jt
}  // namespace jtk
