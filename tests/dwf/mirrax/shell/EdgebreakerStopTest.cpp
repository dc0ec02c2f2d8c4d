// A stop asked for while a large shell is compressed: the encoder asks the toolkit's work
// check as it goes, a check that raises ends the encoding at that ask, and a shell record
// whose encoding was stopped puts out no byte. With a check that never stops, the block is
// the same as without one.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/ModelStream.h"
#include "dwf/mirrax/Shell.h"
#include "dwf/mirrax/WorkCheck.h"
#include "dwf/mirrax/shell/Edgebreaker.h"
#include "ostrel/Exception.h"
#include "ostrel/WorkMeter.h"

namespace {

// An n x n grid of points as one triangle strip per row (the form the importer's shapes
// take), or as quads.
struct Grid {
    std::vector<float> points;
    std::vector<int> faces;
    int point_count() const { return static_cast<int>(points.size() / 3); }
};

Grid grid(int n, bool strips) {
    Grid g;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            g.points.insert(g.points.end(), {static_cast<float>(x), static_cast<float>(y), 0.01f * ((x * y) % 7)});
    for (int y = 0; y + 1 < n; ++y) {
        if (strips) {
            g.faces.push_back(2 * n);
            for (int x = 0; x < n; ++x) {
                g.faces.push_back(y * n + x);
                g.faces.push_back((y + 1) * n + x);
            }
        } else {
            for (int x = 0; x + 1 < n; ++x)
                g.faces.insert(g.faces.end(), {4, y * n + x, y * n + x + 1, (y + 1) * n + x + 1, (y + 1) * n + x});
        }
    }
    return g;
}

struct Stop {};

// Counts its calls and raises at call number stopAt (0: never).
struct CountingCheck {
    std::size_t calls = 0;
    std::size_t stopAt = 0;
    static void call(void* context) {
        auto* self = static_cast<CountingCheck*>(context);
        if (++self->calls == self->stopAt) throw Stop();
    }
};

struct Block {
    int result = 0;
    std::vector<unsigned char> bytes;
    std::vector<int> map;
};

Block compress(const Grid& g, bool strips) {
    EdgebreakerConfig config;
    if (strips) config.flags = EdgebreakerConfig::kStripMode;
    int size = 0, map_length = 0;
    Block out;
    if (!EdgebreakerSizeEstimate(g.point_count(), static_cast<int>(g.faces.size()), g.faces.data(), &config, &size,
                                 &map_length))
        return out;
    out.bytes.assign(static_cast<std::size_t>(size), 0);
    out.map.assign(static_cast<std::size_t>(map_length) + 1, -1);
    int used = size, vertices = 0;
    out.result = EdgebreakerCompress(g.point_count(), g.points.data(), nullptr, static_cast<int>(g.faces.size()),
                                     g.faces.data(), &used, out.bytes.data(), &vertices, out.map.data(), &config);
    out.bytes.resize(static_cast<std::size_t>(used));
    out.map.resize(static_cast<std::size_t>(vertices));
    return out;
}

constexpr int kSide = 160;           // 25,600 points, 50,562 triangles
constexpr std::size_t kEvery = 1000;  // units of work between two asks

// Every pass of the encoder asks as it goes: over a shell's encoding, the asks come in
// proportion to its triangles, a stop at any of them (the first, halfway, the last) ends
// the encoding there, and the block of an encoding that was asked but not stopped is the
// block of one with no check at all.
TEST(EdgebreakerStop, TheEncoderAsksAsItGoesAndStopsAtTheAsk) {
    for (bool strips : {true, false}) {
        SCOPED_TRACE(strips ? "strips" : "quads");
        const Grid g = grid(kSide, strips);
        const std::size_t triangles = 2u * (kSide - 1) * (kSide - 1);
        const Block plain = compress(g, strips);
        ASSERT_EQ(plain.result, 1);

        CountingCheck counting;
        Block asked;
        {
            TK_WorkCheck::Scope scope(&CountingCheck::call, &counting, kEvery);
            asked = compress(g, strips);
        }
        EXPECT_EQ(asked.result, 1);
        EXPECT_EQ(asked.bytes, plain.bytes);
        EXPECT_EQ(asked.map, plain.map);
        // Several units for every triangle: each pass over them counts.
        EXPECT_GE(counting.calls, 4 * triangles / kEvery) << counting.calls;

        for (std::size_t stopAt : {std::size_t{1}, counting.calls / 2, counting.calls}) {
            SCOPED_TRACE(stopAt);
            CountingCheck stopping;
            stopping.stopAt = stopAt;
            TK_WorkCheck::Scope scope(&CountingCheck::call, &stopping, kEvery);
            EXPECT_THROW(compress(g, strips), Stop);
            EXPECT_EQ(stopping.calls, stopAt);
        }
    }
}

// A compressed shell written through the stream writer while a check asks to stop: the
// raise leaves the writer, nothing of the record reaches the stream, the handler is left
// reset, and once the check is gone the same shell is written as by a writer never stopped.
TEST(EdgebreakerStop, AStoppedShellRecordPutsOutNothing) {
    const Grid g = grid(kSide, true);
    auto fill = [&](TK_Shell& shell, BStreamFileToolkit& tk) {
        shell.init_subop_from_toolkit(tk, 0, true);
        shell.SetSubop(static_cast<unsigned char>(shell.GetSubop() | TK_Polyhedron::TKSH_TRISTRIPS |
                                                  TK_Polyhedron::TKSH_CONNECTIVITY_COMPRESSION));
        shell.set_points(g.point_count(), g.points.data());
        shell.set_faces(static_cast<int>(g.faces.size()), g.faces.data());
    };

    modelstream::MemoryStream clean;
    {
        BStreamFileToolkit tk;
        W3DStreamWriter writer(clean, tk);
        writer.open(0);
        TK_Shell shell;
        fill(shell, tk);
        writer.notify(&shell, 0);
        writer.close();
    }

    modelstream::MemoryStream stopped;
    BStreamFileToolkit tk;
    W3DStreamWriter writer(stopped, tk);
    writer.open(0);
    TK_Shell shell;
    fill(shell, tk);
    CountingCheck check;
    check.stopAt = 3;
    {
        TK_WorkCheck::Scope scope(&CountingCheck::call, &check, kEvery);
        EXPECT_THROW(writer.notify(&shell, 0), Stop);
    }
    EXPECT_EQ(check.calls, 3u);
    EXPECT_EQ(shell.GetStage(), 0);
    EXPECT_EQ(tk.CurrentBufferLength(), 0) << "no byte of the record put out";
    fill(shell, tk);
    writer.notify(&shell, 0);
    writer.close();
    EXPECT_EQ(stopped.bytes, clean.bytes);
    // The block is the compressed one, not the plain form a failed encoding falls back to.
    EXPECT_LT(clean.bytes.size(), 12u * static_cast<std::size_t>(g.point_count()));
}

}  // namespace

// Nothing of a shell record can be left out once its encoding began: a compression whose
// work would pass the current meter's bound raises, saying so, and the meter never takes
// units past its bound.
TEST(EdgebreakerStop, ACompressionThatWouldPassTheBoundRaisesSayingSo) {
    const Grid g = grid(kSide, true);
    Ostrel::DWFWorkMeter meter(1000);
    {
        const Ostrel::DWFWorkMeter::Scope current(meter);
        try {
            compress(g, true);
            ADD_FAILURE() << "the bound raised nothing";
        } catch (const Ostrel::DWFIOException& refused) {
            std::string text;
            for (const Ostrel::DWFWChar* c = refused.message(); *c != 0; ++c) text += static_cast<char>(*c);
            EXPECT_EQ(text, "compressing a shell would pass the 1000 units of work the task may do");
        }
    }
    EXPECT_GT(meter.spentOn(Ostrel::DWFWorkMeter::eShellWork), 0.0);
    EXPECT_LE(meter.spent(), meter.bound());
}
