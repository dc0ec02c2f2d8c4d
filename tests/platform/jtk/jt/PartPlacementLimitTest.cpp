// The placement limit of a JT file's parts (kMaxPartPlacements) holds over all the parts
// walked so far, not over each part alone: parts that each keep fewer placements than the
// limit, but together more, import up to the limit and the part that would take the walks
// past it loses its shapes with a warning naming the count and the limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/jtk/ModelLoader.h"
#include "platform/jtk/jt/ConrodVariants.h"
#include "platform/jtk/jt/JtLoader.h"

namespace {

using conrodvariants::Bytes;

Bytes conrod() {
    std::ifstream in(KESTRIN_SAMPLE_DIR "/conrod.jt", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The groups whose children are all shape nodes: in conrod.jt each part holds one, below
// its level of detail.
std::vector<std::size_t> groupsOfShapes(const conrodvariants::Graph& g) {
    using conrodvariants::get32;
    const Bytes group = conrodvariants::guidBytes("10dd101b-2ac8-11d1-9b6b-0080c7bb5997");
    const Bytes triStrip = conrodvariants::guidBytes("10dd1077-2ac8-11d1-9b6b-0080c7bb5997");
    auto isShape = [&](std::uint32_t id) {
        for (std::size_t e : g.elements) {
            if (get32(g.plain, e + 21) == id) return conrodvariants::typeAt(g.plain, e) == triStrip;
        }
        return false;
    };
    std::vector<std::size_t> out;
    for (std::size_t e : g.elements) {
        if (conrodvariants::typeAt(g.plain, e) != group) continue;
        const std::size_t countAt = e + 33 + 4 * get32(g.plain, e + 29);
        const std::uint32_t count = get32(g.plain, countAt);
        bool shapes = count > 0;
        for (std::uint32_t c = 0; c < count; ++c) shapes = shapes && isShape(get32(g.plain, countAt + 4 + 4 * c));
        if (shapes) out.push_back(e);
    }
    return out;
}

// conrod.jt with one fan of k levels (each a group holding a group translated along x by
// 2^i and one not, both holding the next level; the last level empty) made one more child
// of the groups of shapes of its first `parts` parts: the shape walk of each such part
// keeps 4 x 2^k - 1 placements of the fan's nodes besides its own few.
Bytes fanInParts(const Bytes& file, int k, std::size_t parts) {
    using conrodvariants::append32;
    using conrodvariants::get32;
    using conrodvariants::put32;
    const conrodvariants::Graph g = conrodvariants::readGraph(file);
    const Bytes& plain = g.plain;
    std::vector<std::size_t> fanned = groupsOfShapes(g);
    if (fanned.size() < parts) throw std::runtime_error("fewer groups of shapes than parts to fan");
    fanned.resize(parts);
    auto level = [](int i) { return static_cast<std::uint32_t>(200000 + 3 * i); };
    Bytes graph;
    for (std::size_t i = 0; i < g.elements.size(); ++i) {
        const std::size_t at = g.elements[i];
        const std::size_t end = i + 1 < g.elements.size() ? g.elements[i + 1] : g.endOfGraph;
        bool fan = false;
        for (std::size_t e : fanned) fan = fan || e == at;
        if (!fan) {
            graph.insert(graph.end(), plain.begin() + static_cast<std::ptrdiff_t>(at),
                         plain.begin() + static_cast<std::ptrdiff_t>(end));
            continue;
        }
        const std::size_t countAt = at + 33 + 4 * get32(plain, at + 29);
        const std::uint32_t count = get32(plain, countAt);
        const std::size_t childrenEnd = countAt + 4 + 4 * count;
        Bytes element(plain.begin() + static_cast<std::ptrdiff_t>(at),
                      plain.begin() + static_cast<std::ptrdiff_t>(childrenEnd));
        put32(element, 0, get32(plain, at) + 4);
        put32(element, countAt - at, count + 1);
        append32(element, level(0));
        element.insert(element.end(), plain.begin() + static_cast<std::ptrdiff_t>(childrenEnd),
                       plain.begin() + static_cast<std::ptrdiff_t>(end));
        graph.insert(graph.end(), element.begin(), element.end());
    }
    auto add = [&graph](const Bytes& e) { graph.insert(graph.end(), e.begin(), e.end()); };
    for (int i = 0; i < k; ++i) {
        const std::uint32_t attribute = static_cast<std::uint32_t>(300000 + i);
        add(conrodvariants::groupElement(level(i), {}, {level(i) + 1, level(i) + 2}));
        add(conrodvariants::groupElement(level(i) + 1, {attribute}, {level(i + 1)}));
        add(conrodvariants::groupElement(level(i) + 2, {}, {level(i + 1)}));
        add(conrodvariants::transformElement(attribute, 12, std::ldexp(1.0f, i)));
    }
    add(conrodvariants::groupElement(level(k), {}, {}));
    graph.insert(graph.end(), plain.begin() + static_cast<std::ptrdiff_t>(g.endOfGraph), plain.end());
    return conrodvariants::withGraph(file, graph);
}

std::size_t countWith(const std::vector<std::string>& lines, const std::string& part) {
    std::size_t n = 0;
    for (const std::string& line : lines) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
}

std::size_t partsWithoutShapes(const jtk::Model& model) {
    std::size_t n = 0;
    for (const jtk::Node& node : model.nodes) n += node.type == jtk::kPartType && node.shapes.empty() ? 1 : 0;
    return n;
}

std::string countText(double count) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", count);
    return text;
}

}  // namespace

// Each fanned part alone keeps fewer placements than the limit, two of them more: the first
// part walked imports whole, and every later fanned part, each of which would take the walks
// of the parts past the limit, loses its shapes with one warning; the other parts import.
TEST(PartPlacementLimit, CountsThePlacementsOfThePartsWalkedSoFar) {
    const Bytes bytes = conrod();
    if (bytes.empty()) GTEST_SKIP() << "conrod.jt not available (run scripts/fetch-sample.sh)";
    // The fewest levels whose fan, in two parts, passes the limit.
    int k = 0;
    while (2 * (4 * std::ldexp(1.0, k) - 1) <= jtk::kMaxPartPlacements) ++k;
    const double perPart = 4 * std::ldexp(1.0, k) - 1;
    ASSERT_LT(perPart, jtk::kMaxPartPlacements);

    const jtk::Model intact = jtk::loadModel(bytes.data(), bytes.size(), nullptr);
    ASSERT_EQ(partsWithoutShapes(intact), 0u);
    const std::string leftOut = "): its shapes were left out: the shape walks of the parts would keep ";
    const std::string limit =
        " placements of nodes, more than the " + countText(jtk::kMaxPartPlacements) + " a file may have";
    // The first fanned part walked imports whole, so one fan alone stays inside the limit.
    for (std::size_t parts : {2u, 3u}) {
        SCOPED_TRACE(std::to_string(parts) + " parts fanned with " + std::to_string(k) + " levels");
        const Bytes file = fanInParts(bytes, k, parts);
        jtk::Model model;
        ASSERT_NO_THROW(model = jtk::loadModel(file.data(), file.size(), nullptr));
        EXPECT_EQ(countWith(model.warnings, leftOut), parts - 1) << testing::PrintToString(model.warnings);
        EXPECT_EQ(countWith(model.warnings, limit), parts - 1) << testing::PrintToString(model.warnings);
        EXPECT_EQ(partsWithoutShapes(model), parts - 1);
        EXPECT_EQ(model.nodes.size(), intact.nodes.size());
    }
}
