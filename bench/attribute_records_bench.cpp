// Writing and reading the attribute records an import puts on every segment: a modelling
// matrix, a plain colour, a material colour with a texture name, a visibility word and the
// user options text. The reference, measured in the same run, copies the same bytes with
// memcpy, so the ratio shows what the stage machines cost over moving the bytes. As on the
// import road, each record is filled, written and reset (which frees its texts) every time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/ColourRecords.h"
#include "dwf/mirrax/HeuristicsRecords.h"
#include "dwf/mirrax/MatrixRecords.h"
#include "dwf/mirrax/UserOptionRecords.h"

namespace {

struct SegmentAttributes {
    TK_Matrix matrix{0x25};
    TK_Color_RGB rgb;
    TK_Color color;
    TK_Visibility visibility;
    TK_User_Options options;

    SegmentAttributes() { fill(); }

    void fill() {
        float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
        matrix.SetMatrix(m);
        rgb.geometry_mask = 0x05;
        rgb.RGB[0] = rgb.RGB[1] = rgb.RGB[2] = 0.8f;
        color.SetGeometryMask(0x01);
        color.set_channel_name(color.diffuse, "texture_0001.png", 0);
        visibility.Mask = 0x7F;
        visibility.Value = 0x05;
        options.SetOptions("node,edges");
    }

    BBaseOpcodeHandler* all[5] = {&matrix, &rgb, &color, &visibility, &options};
};

// Fills and writes every record of the set once into tk's chunk, resetting each after it
// is written; returns the bytes written.
int write_all(BStreamFileToolkit& tk, SegmentAttributes& set) {
    set.fill();
    for (BBaseOpcodeHandler* h : set.all) {
        h->Write(tk);
        h->Reset();
    }
    return tk.CurrentBufferLength();
}

void BM_WriteSegmentAttributes(benchmark::State& state) {
    BStreamFileToolkit tk;
    SegmentAttributes set;
    std::vector<char> chunk(4096);
    int written = 0;
    for (auto _ : state) {
        tk.set_output_chunk(chunk.data(), (int)chunk.size());
        written = write_all(tk, set);
        benchmark::DoNotOptimize(chunk.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * written);
}
BENCHMARK(BM_WriteSegmentAttributes);

void BM_ReadSegmentAttributes(benchmark::State& state) {
    BStreamFileToolkit writer;
    SegmentAttributes set;
    std::vector<char> chunk(4096);
    writer.set_output_chunk(chunk.data(), (int)chunk.size());
    int length = write_all(writer, set);
    std::vector<unsigned char> data(chunk.begin(), chunk.begin() + length);

    BStreamFileToolkit tk;
    tk.SetFileVersion(TK_File_Format_Version);
    for (auto _ : state) {
        tk.GetByteBuffer().set_input(data.data(), (int)data.size());
        for (int record = 0; record < 5; ++record) {
            tk.GetCurrentHandler()->Read(tk);
            tk.SetCurrentHandler(tk.GetDefaultHandler());
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * length);
}
BENCHMARK(BM_ReadSegmentAttributes);

// Reference: the same bytes moved by memcpy.
void BM_ReferenceMemcpy(benchmark::State& state) {
    BStreamFileToolkit writer;
    SegmentAttributes set;
    std::vector<char> chunk(4096), copy(4096);
    writer.set_output_chunk(chunk.data(), (int)chunk.size());
    int length = write_all(writer, set);
    for (auto _ : state) {
        std::memcpy(copy.data(), chunk.data(), (size_t)length);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * length);
}
BENCHMARK(BM_ReferenceMemcpy);

}  // namespace
