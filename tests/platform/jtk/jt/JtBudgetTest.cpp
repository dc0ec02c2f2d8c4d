// The decoded-value budget of a JT file: every coded form of shape data is
// charged against the one budget the file's size allows (Huffman packets whose
// codes take no bits, bit-packed and arithmetic packets, deflated lossless
// vertices, the vertices a strip's indices expand to, the meshes of later
// releases), a shape beyond it is left out with a warning naming its part and
// the count, and a long vertex build asks whether to go on as it runs. The
// files are conrod.jt (fetched by scripts/fetch-sample.sh, never committed) with
// its first shape segment replaced by one built here, and the inputs that showed
// the faults (../shared/repro).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/jtk/ModelLoader.h"
#include "platform/jtk/jt/ConrodVariants.h"
#include "platform/jtk/jt/JtData.h"
#include "platform/jtk/jt/JtLoader.h"
#include "platform/jtk/WorkUnits.h"
#include "platform/jtk/jt/JtStripShapes.h"
#include "support/MeteredWork.h"

namespace {

using conrodvariants::Bytes;
using stripshapes::Form;
using stripshapes::formName;
using stripshapes::withFirstShape;
using stripshapes::zeros;
using jtk::jt::Budget;
using jtk::jt::Cursor;
using jtk::jt::Predictor;

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

#define NEED_CONROD(bytes) \
    if ((bytes).empty()) GTEST_SKIP() << "conrod.jt not available (run scripts/fetch-sample.sh)"

std::size_t budgetOf(const Bytes& file) { return file.size() * jtk::kJtValuesPerFileByte + jtk::kJtValuesAnyFile; }

// Vertices of the model's strips over every part (each part once), and
// (withPrimitives) the strips too.
std::size_t vertices(const jtk::Model& model, bool withPrimitives = false) {
    std::size_t n = 0;
    for (const jtk::Node& node : model.nodes) {
        for (const jtk::ShapeSet& set : node.shapes) {
            for (const jtk::Primitive& p : set.primitives) n += p.vertices.size() / 3 + (withPrimitives ? 1 : 0);
        }
    }
    return n;
}

std::size_t countWith(const std::vector<std::string>& lines, const std::string& part) {
    std::size_t n = 0;
    for (const std::string& line : lines) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
}

// Each coded form, in a packet on its own: every value it decodes is charged,
// whatever its code costs in bits, and a budget one value short of the charge
// refuses the packet, naming the count and the budget.
TEST(JtBudget, EveryCodedFormOfAPacketIsCharged) {
    constexpr std::size_t kValues = 100000;
    for (Form form : {Form::Huffman, Form::BitPacked, Form::Arithmetic, Form::Raw}) {
        SCOPED_TRACE(formName(form));
        const Bytes packet = zeros(form, kValues);
        Budget enough(10 * kValues);
        Cursor in(packet.data(), packet.size(), false, "test");
        EXPECT_EQ(jtk::jt::readInt32Packet8(in, enough, Predictor::StripIndex).size(), kValues);
        EXPECT_GE(enough.spent(), kValues);
        Budget short1(enough.spent() - 1);
        Cursor again(packet.data(), packet.size(), false, "test");
        try {
            jtk::jt::readInt32Packet8(again, short1, Predictor::StripIndex);
            ADD_FAILURE() << "decoded beyond its budget";
        } catch (const jtk::ModelError& e) {
            EXPECT_NE(std::string(e.what()).find("decoded values would pass the " +
                                                 std::to_string(enough.spent() - 1)),
                      std::string::npos)
                << e.what();
        }
    }
}

// The same forms as a file's first shape, and a shape of empty primitives: a
// strip of the length the file's budget allows imports whole; one whose
// vertices (each index three coordinates, each deflated vertex three values) or
// primitives pass it is left out with a warning naming the part and the count,
// and the other shapes still import.
TEST(JtBudget, EveryCodedFormOfAShapeIsChargedAgainstTheFilesBudget) {
    const Bytes conrod = readFile(KESTRIN_SAMPLE_DIR "/conrod.jt");
    NEED_CONROD(conrod);
    const jtk::Model whole = jtk::loadModel(conrod.data(), conrod.size(), nullptr);
    const std::size_t wholeSize = vertices(whole, true);
    for (Form form :
         {Form::Huffman, Form::BitPacked, Form::Arithmetic, Form::LosslessDeflated, Form::EmptyPrimitives}) {
        SCOPED_TRACE(formName(form));
        const Bytes small = withFirstShape(conrod, form, 100000);
        const jtk::Model fits = jtk::loadModel(small.data(), small.size(), nullptr);
        EXPECT_EQ(fits.warnings, whole.warnings);
        EXPECT_GT(vertices(fits, true), 100000u);

        // At least three values a vertex (its coordinates), four where a packet
        // value or a deflated one is charged too, nine an empty primitive; the
        // bit-packed indices take a bit each, which the budget of the bytes they
        // add pays two values for.
        const std::size_t n = budgetOf(withFirstShape(conrod, form, 1)) * 3 / 5;
        const Bytes large = withFirstShape(conrod, form, n);
        ASSERT_LT(large.size(), 256000u);
        const jtk::Model model = jtk::loadModel(large.data(), large.size(), nullptr);
        EXPECT_LT(vertices(model, true), wholeSize) << "the large shape was not left out";
        std::vector<std::string> leftOut;
        for (const std::string& w : model.warnings) {
            if (w.find("a shape was left out") != std::string::npos) leftOut.push_back(w);
        }
        ASSERT_EQ(leftOut.size(), 1u) << testing::PrintToString(model.warnings);
        EXPECT_EQ(leftOut[0].rfind("part '", 0), 0u) << leftOut[0];
        EXPECT_NE(leftOut[0].find("JT segment "), std::string::npos) << leftOut[0];
        EXPECT_NE(leftOut[0].find("decoded values would pass the " + std::to_string(budgetOf(large))),
                  std::string::npos)
            << leftOut[0];
    }
}

// The inputs that showed the faults: one million strip indices coded in no bits,
// and one million lossless vertices deflated into 97 KB. The shape is left out
// with a warning naming the count; the rest of conrod.jt imports.
TEST(JtBudget, ReproducedMillionVertexShapesAreLeftOut) {
    for (const char* name : {"jt8-huffman-1m-vertices.jt", "jt8-lossless-1m-vertices.jt"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(KESTRIN_REPRO_DIR) + "/" + name;
        const Bytes bytes = readFile(path);
        if (bytes.empty()) GTEST_SKIP() << path << " not available (kept outside the repository, in ../shared/repro)";
        testsupport::MeteredWork work;
        const jtk::Model model = jtk::loadModel(bytes.data(), bytes.size(), nullptr);
        EXPECT_LT(vertices(model), 200000u);
        EXPECT_EQ(countWith(model.warnings, "a shape was left out"), 1u) << testing::PrintToString(model.warnings);
        EXPECT_EQ(countWith(model.warnings, "decoded values would pass the " + std::to_string(budgetOf(bytes))), 1u)
            << testing::PrintToString(model.warnings);
        // The load charged the decoded values it paid for, not the shape it left out.
        EXPECT_LT(work.spent(), static_cast<double>(budgetOf(bytes)) * jtk::kUnitsPerDecodedValue) << work.spent();
    }
}

// A long strip within the budget: its vertices are charged to the work meter as they are
// built (three coordinates an index beyond the index itself), so the meter asks throughout
// the build, and a stop answered at any of those asks ends the load at that ask.
TEST(JtBudget, ALongVertexBuildAsksAndStopsAsItGoes) {
    const Bytes conrod = readFile(KESTRIN_SAMPLE_DIR "/conrod.jt");
    NEED_CONROD(conrod);
    constexpr std::size_t kShort = 1000, kLong = 300000;
    auto asksOf = [](const Bytes& file) {
        testsupport::MeteredWork work;
        jtk::loadModel(file.data(), file.size(), nullptr);
        return work.asks();
    };
    const Bytes shortStrip = withFirstShape(conrod, Form::Huffman, kShort);
    const Bytes longStrip = withFirstShape(conrod, Form::Huffman, kLong);
    const std::size_t base = asksOf(shortStrip), all = asksOf(longStrip);
    ASSERT_GT(all, base);
    const std::size_t extra = all - base;
    // At least an ask for each run of vertices built.
    EXPECT_GE(extra, (kLong - kShort) / jtk::kLoadValuesPerUnit - 8) << extra;
    for (std::size_t stopAt : {base + extra / 4, base + extra / 2, all - 2}) {
        testsupport::MeteredWork work(stopAt);
        EXPECT_THROW(jtk::loadModel(longStrip.data(), longStrip.size(), nullptr), jtk::LoadStopped);
        EXPECT_EQ(work.asks(), stopAt);
        EXPECT_LE(work.spentAfterStop(), Ostrel::DWFWorkMeter::kUnitsPerClockRead);
    }
}

// In a child: reads the probability tables of `bytes` under a limit of 20 s of
// CPU time, and exits 0 when they hold `entries` each.
void readTablesWithin20Seconds(const Bytes& bytes, std::uint32_t entries) {
    const rlimit cpu{20, 20};
    setrlimit(RLIMIT_CPU, &cpu);
    Cursor in(bytes.data(), bytes.size(), false, "test");
    Budget budget(2 * entries);
    const auto tables = jtk::jt::readProbabilityContexts8(in, budget);
    std::exit(tables.size() == 2 && tables[0].size() == entries && tables[1].size() == entries && in.atEnd() ? 0 : 1);
}

// Two probability tables of 400,000 one-bit entries each (100 KB), no symbol
// of the second in the first: each entry of the second finds its value in one
// step, so reading them is work in proportion to their bytes. A search of the
// first table for each (160 billion steps) runs past the limit of CPU time the
// child is given.
TEST(JtBudget, ProbabilityTablesAreReadInProportionToTheirBytes) {
    constexpr std::uint32_t kEntries = 400000;
    Bytes bytes{2};
    stripshapes::Bits t;
    t.put(kEntries, 32);
    t.put(1, 6), t.put(0, 6), t.put(0, 6), t.put(0, 6);  // symbol, occurrence, value, next-context bits
    t.put(0, 32);                                         // minimum value
    for (std::uint32_t e = 0; e < kEntries; ++e) t.put(0, 1);  // the escape symbol
    t.put(kEntries, 32);
    t.put(1, 6), t.put(0, 6), t.put(0, 6);
    for (std::uint32_t e = 0; e < kEntries; ++e) t.put(1, 1);  // symbol -1
    bytes.insert(bytes.end(), t.b.begin(), t.b.end());
    EXPECT_EXIT(readTablesWithin20Seconds(bytes, kEntries), testing::ExitedWithCode(0), "");
}

}  // namespace
