#pragma once
// JT 8 tri-strip shapes written here for the budget's tests and as fuzz seeds:
// one strip of n vertices whose indices (into a one-vertex pool) are n zeros in
// one of the coded forms of an integer packet (Huffman or arithmetic with one
// table entry, so the codes take no bits; bit-packed fields of width 0; raw
// words), or whose vertices are lossless, a repeating pattern deflated; and
// conrod.jt with its first shape segment replaced by such a strip, written at
// the end of the file.
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "ConrodVariants.h"

namespace stripshapes {

using conrodvariants::Bytes;

struct Out {
    Bytes b;
    void u8(unsigned v) { b.push_back(static_cast<unsigned char>(v)); }
    void i16(int v) { u8(v & 0xFF), u8((v >> 8) & 0xFF); }
    void i32(std::int64_t v) { conrodvariants::append32(b, static_cast<std::uint32_t>(v)); }
    void f32(float v) {
        b.resize(b.size() + 4);
        conrodvariants::putFloat(b, b.size() - 4, v);
    }
    void add(const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
};

// MSB-first bit fields, padded to a whole byte, as the probability tables are stored.
struct Bits {
    Bytes b;
    int used = 8;
    void put(std::uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (used == 8) b.push_back(0), used = 0;
            b.back() = static_cast<unsigned char>(b.back() | (((v >> i) & 1u) << (7 - used)));
            ++used;
        }
    }
};

// The coded forms of n zeros in an 8.x integer packet, and of a shape:
// LosslessDeflated its vertex data, EmptyPrimitives n primitives of no vertex
// (the primitive list n + 1 zeros in a Huffman packet).
enum class Form { Huffman, BitPacked, Arithmetic, Raw, LosslessDeflated, EmptyPrimitives };

inline const char* formName(Form form) {
    switch (form) {
        case Form::Huffman: return "Huffman, one entry: codes of no bits";
        case Form::BitPacked: return "bit-packed, zero-width fields";
        case Form::Arithmetic: return "arithmetic, one entry: no bits";
        case Form::Raw: return "raw words";
        case Form::LosslessDeflated: return "lossless vertices, deflated";
        case Form::EmptyPrimitives: return "primitives of no vertex";
    }
    return "";
}

inline Bytes zeros(Form form, std::size_t n) {
    Out out;
    if (form == Form::Raw) {
        out.u8(0);
        out.i32(static_cast<std::int64_t>(n));
        for (std::size_t i = 0; i < n; ++i) out.i32(0);
        return out.b;
    }
    if (form == Form::BitPacked) {
        // Each value is a 0 (the width stays 0) and no value bits.
        out.u8(1);
        out.i32(static_cast<std::int64_t>(n));
        out.i32(static_cast<std::int64_t>(n));
        const std::size_t words = (n + 31) / 32;
        out.i32(static_cast<std::int64_t>(words));
        for (std::size_t i = 0; i < words; ++i) out.i32(0);
        return out.b;
    }
    out.u8(form == Form::Huffman ? 2 : 3);
    out.u8(1);  // one probability table
    Bits t;
    t.put(1, 32);  // entries
    t.put(2, 6);   // symbol bits
    t.put(1, 6);   // occurrence bits
    t.put(0, 6);   // value bits
    t.put(0, 6);   // next-context bits
    t.put(0, 32);  // minimum value
    t.put(2, 2);   // symbol 0 (2 is added to symbols)
    t.put(1, 1);   // one occurrence
    out.add(t.b);
    out.i32(0);  // out-of-band values
    out.i32(0);  // code bits
    out.i32(static_cast<std::int64_t>(n));
    out.i32(0);  // words
    return out.b;
}

// A JT 8 tri-strip shape element (one strip of n vertices) in its segment:
// quantised with a one-vertex pool and the strip indices in `form`, or
// lossless, the vertex data deflated; or n empty strips.
inline Bytes stripSegment(const Bytes& guid, Form form, std::size_t n) {
    Out body;
    body.i16(0), body.i32(0), body.i32(0), body.i16(0), body.i16(0);
    const bool lossless = form == Form::LosslessDeflated;
    body.u8(0), body.u8(0), body.u8(0);  // normal, texture and colour bindings: none
    body.u8(lossless ? 0 : 12);          // bits per vertex (0: lossless)
    body.u8(0), body.u8(0), body.u8(0);
    if (form == Form::EmptyPrimitives) {
        body.add(zeros(Form::Huffman, n + 1));
    } else {
        body.u8(0), body.i32(2), body.i32(0), body.i32(static_cast<std::int64_t>(n));  // primitive list 0, n
    }
    if (lossless) {
        // A repeating pattern deflates about a thousandfold.
        Out plain;
        for (std::size_t i = 0; i < n; ++i) plain.f32(static_cast<float>(i % 4)), plain.f32(1), plain.f32(2);
        uLongf packed = compressBound(plain.b.size());
        Bytes deflated(packed);
        if (compress2(deflated.data(), &packed, plain.b.data(), plain.b.size(), 9) != Z_OK) {
            throw std::runtime_error("strip shape: compress2 failed");
        }
        deflated.resize(packed);
        body.i32(static_cast<std::int64_t>(plain.b.size()));
        body.i32(static_cast<std::int64_t>(deflated.size()));
        body.add(deflated);
    } else {
        for (int k = 0; k < 3; ++k) body.f32(0), body.f32(1), body.u8(12);  // quantisers
        body.i32(1);  // one vertex in the pool
        for (int k = 0; k < 3; ++k) body.u8(0), body.i32(1), body.i32(k);  // its codes
        body.add(form == Form::EmptyPrimitives ? zeros(Form::Raw, 0) : zeros(form, n));
    }
    Out element;
    element.i32(static_cast<std::int64_t>(17 + body.b.size()));
    element.add(conrodvariants::guidBytes("10dd10ab-2ac8-11d1-9b6b-0080c7bb5997"));
    element.u8(0);
    element.add(body.b);
    Out segment;
    segment.add(guid);
    segment.i32(7);
    segment.i32(static_cast<std::int64_t>(24 + element.b.size()));
    segment.add(element.b);
    return segment.b;
}

// conrod.jt whose first shape segment is replaced by a strip of n vertices in
// `form`, written at the end of the file (the table of contents points at it).
inline Bytes withFirstShape(const Bytes& file, Form form, std::size_t n) {
    for (const conrodvariants::TocEntry& e : conrodvariants::toc(file)) {
        if (e.type != 7) continue;
        Bytes out = file;
        const Bytes segment = stripSegment(e.guid, form, n);
        conrodvariants::put32(out, e.at + 16, static_cast<std::uint32_t>(out.size()));
        conrodvariants::put32(out, e.at + 20, static_cast<std::uint32_t>(segment.size()));
        out.insert(out.end(), segment.begin(), segment.end());
        return out;
    }
    throw std::runtime_error("conrod.jt without a shape segment");
}

}  // namespace stripshapes
