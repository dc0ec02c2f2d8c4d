// The binary JT loader (8.x shape data, the 9.x/10.x topologically compressed
// meshes, meta data segments): any input either loads to a model that passes
// validation or ends with a ModelError; it never crashes, hangs or allocates
// beyond what the bytes can hold.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>

#include "../tests/platform/jtk/jt/ConrodVariants.h"
#include "../tests/platform/jtk/jt/JtMeshFiles.h"
#include "../tests/platform/jtk/jt/JtStripShapes.h"
#include "../tests/platform/jtk/jt/JtPropertyFiles.h"
#include "FuzzSupport.h"
#include "platform/jtk/ModelLoader.h"
#include "platform/jtk/jt/JtLoader.h"

std::vector<std::string> FuzzSeeds() {
    // A bare header whose table of contents is empty, and the real sample when
    // KESTRIN_JT_SAMPLE names it (it is fetched, never committed).
    std::string header = "Version 8.0" + std::string(69, ' ');
    header += std::string("\0\0\0\0\0\x69\0\0\0", 9) + std::string(16, '\0') + std::string(4, '\0');
    std::vector<std::string> seeds{header};
    // JT 9 and JT 10 files with a topologically compressed mesh and a meta data
    // segment, so the fuzzer starts inside the later releases' shape data; the
    // uncompressed forms let mutations reach the scene graph and meta data too.
    for (int major : {9, 10}) {
        for (bool compress : {true, false}) {
            const std::vector<std::uint8_t> file = jtmesh::Writer(major, compress).file();
            seeds.emplace_back(file.begin(), file.end());
        }
    }
    // Node properties: a table repeating pairs, a meta data segment with a float
    // that is not finite, and scene graph and meta data segments padded with
    // zeros after their elements (inflated only as far as they are read).
    for (int major : {9, 10}) {
        jtprops::File file(major);
        const std::int32_t name = file.text("JT_PROP_NAME"), value = file.text("Bracket");
        const std::int32_t mass = file.text("Mass"), nan = file.real(std::numeric_limits<float>::quiet_NaN());
        const std::size_t meta = file.meta({{"Density", 3, "", 0, std::numeric_limits<float>::infinity()},
                                            {"Count", 2, "", 7, 0.0f},
                                            {"Count", 1, "again", 0, 0.0f}},
                                           4096);
        std::vector<std::pair<std::int32_t, std::int32_t>> pairs(64, {name, value});
        pairs.emplace_back(mass, nan);
        pairs.emplace_back(file.text("JT_LLPROP_METADATA"), file.metaReference(meta));
        file.table(1, pairs).lsgPadding(4096);
        const std::vector<std::uint8_t> bytes = file.bytes();
        seeds.emplace_back(bytes.begin(), bytes.end());
    }
    if (const char* path = std::getenv("KESTRIN_JT_SAMPLE")) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!bytes.empty()) {
            seeds.push_back(bytes);
            // Groups shared inside a part (many paths to its shapes) and a damaged
            // shape segment among good ones.
            try {
                const conrodvariants::Bytes sample(bytes.begin(), bytes.end());
                const conrodvariants::Bytes diamond = conrodvariants::diamondGraph(sample, 6);
                const conrodvariants::Bytes damaged = conrodvariants::damagedShape(sample, 1);
                seeds.emplace_back(diamond.begin(), diamond.end());
                seeds.emplace_back(damaged.begin(), damaged.end());
                // A first shape whose strip indices take no bits, and one of
                // deflated lossless vertices: the budget's forms.
                for (stripshapes::Form form : {stripshapes::Form::Huffman, stripshapes::Form::LosslessDeflated}) {
                    const conrodvariants::Bytes strip = stripshapes::withFirstShape(sample, form, 1000);
                    seeds.emplace_back(strip.begin(), strip.end());
                }
            } catch (const std::exception&) {
                // Not conrod.jt: its variants cannot be made.
            }
        }
    }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const jtk::JtModelLoader loader;
    try {
        jtk::Model model = loader.load(data, size, [](int) { return true; }, [](double) { return true; });
        jtk::validateModel(model);
    } catch (const jtk::ModelError&) {
    }
    return 0;
}
