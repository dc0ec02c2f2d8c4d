// Node properties of binary JT files: repeats of the property table merge as
// the package merges them (the first of a key names the node, the last stays),
// the table and the meta data segments are bounded in proportion to the file,
// meta data properties merge into a node by one look-up per key, compressed
// segments are inflated only as far as their elements are read, and a float
// property that is not finite is left out with one warning naming the node and
// the key. The counts a load reports (JtLoadCounts) bound the work, not the time, and
// so do the comparisons of text the C library makes (TextComparisons.h), which a search
// through a list of keys or warnings would multiply.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "platform/jtk/ModelLoader.h"
#include "platform/jtk/jt/JtLoader.h"
#include "platform/jtk/jt/JtPropertyFiles.h"
#define KESTRIN_COUNT_TEXT_COMPARISONS
#include "support/TextComparisons.h"

namespace {

using Pairs = std::vector<std::pair<std::int32_t, std::int32_t>>;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
constexpr std::size_t kMiB = std::size_t{1} << 20;

std::vector<unsigned char> repro(const std::string& name) {
    std::ifstream in(std::string(KESTRIN_REPRO_DIR) + "/" + name, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

#define NEED_REPRO(bytes, name) \
    if ((bytes).empty()) GTEST_SKIP() << name << " not available (kept outside the repository, in ../shared/repro)"

jtk::Model load(const std::vector<unsigned char>& bytes, jtk::JtLoadCounts& counts) {
    static const jtk::JtModelLoader loader;
    jtk::Model model = loader.load(bytes.data(), bytes.size(), [](int) { return true; }, [](double) { return true; },
                                   counts);
    jtk::validateModel(model);
    return model;
}

jtk::Model load(const std::vector<unsigned char>& bytes) {
    jtk::JtLoadCounts counts;
    return load(bytes, counts);
}

// The message of the ModelError the load ends with, or empty when it loads.
std::string refusal(const std::vector<unsigned char>& bytes, jtk::JtLoadCounts& counts) {
    try {
        load(bytes, counts);
    } catch (const jtk::ModelError& e) {
        return e.what();
    }
    return std::string();
}

// A node's properties as "key=value" (floats as %g, "kind:key" for others).
std::vector<std::string> shown(const jtk::Node& node) {
    std::vector<std::string> out;
    for (const jtk::Property& p : node.properties) {
        if (p.kind == jtk::kTextProperty) {
            out.push_back(p.key + "=" + p.text);
        } else if (p.kind == jtk::kIntegerProperty) {
            out.push_back(p.key + "=" + std::to_string(p.integer));
        } else if (p.kind == jtk::kFloatProperty) {
            char text[32];
            std::snprintf(text, sizeof text, "%g", p.real);
            out.push_back(p.key + "=" + text);
        } else {
            out.push_back(std::to_string(p.kind) + ":" + p.key);
        }
    }
    return out;
}

std::vector<unsigned char> bytesOf(const jtprops::File& file) {
    const std::vector<std::uint8_t> b = file.bytes();
    return std::vector<unsigned char>(b.begin(), b.end());
}

// The real samples hold far fewer property entries than the bound and inflate
// to less than their own size; none repeats a pair of its property table (the
// pairs, counted by Python, are all kept).
TEST(JtProperties, RealSamplesStayWellInsideTheBounds) {
    const struct {
        std::string path;
        std::size_t pairs;
    } samples[] = {{KESTRIN_SAMPLE_DIR "/conrod.jt", 201},
                   {KESTRIN_JT_SAMPLES_DIR "/CoffeeMaker.jt", 1089},
                   {KESTRIN_JT_SAMPLES_DIR "/opening_protection_plate1_jt9.5.jt", 57}};
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.path);
        std::ifstream in(sample.path, std::ios::binary);
        const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
        if (bytes.empty()) {
            std::printf("%s not available (conrod.jt: scripts/fetch-sample.sh; the others: ../shared/jt-samples)\n",
                        sample.path.c_str());
            continue;
        }
        jtk::JtLoadCounts counts;
        load(bytes, counts);
        EXPECT_EQ(counts.propertyPairsKept, sample.pairs);
        EXPECT_LT(counts.propertyEntries * 100, bytes.size());
        EXPECT_LT(counts.inflatedBytes, bytes.size());
    }
}

// Repeats of the table merge as they are read: what reaches the model is what the
// package keeps (the last pair of a key, at its place), the name is the first.
TEST(JtProperties, RepeatedPairsMergeAsTheyAreRead) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> pairs;  // one round
        std::size_t rounds;
        std::vector<std::string> expected;
        const char* name;
        std::size_t kept;  // pairs the node keeps: first and last place of each distinct pair
    };
    const Case cases[] = {
        {"one pair", {{"Maker", "ACME"}}, 20000, {"Maker=ACME"}, "", 2},
        {"keys in turn", {{"A", "1"}, {"B", "2"}, {"A", "3"}}, 1000, {"B=2", "A=3"}, "", 6},
        {"two names", {{"JT_PROP_NAME", "first"}, {"JT_PROP_NAME", "second"}}, 1000,
         {"JT_PROP_NAME=second"}, "first", 4},
        {"once each", {{"A", "1"}, {"B", "2"}}, 1, {"A=1", "B=2"}, "", 2},
    };
    for (int major : {9, 10}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", JT " + std::to_string(major));
            jtprops::File file(major);
            std::map<std::string, std::int32_t> atoms;
            auto atom = [&](const std::string& text) {
                if (atoms.count(text) == 0) atoms[text] = file.text(text);
                return atoms[text];
            };
            Pairs round;
            for (const auto& pair : c.pairs) round.emplace_back(atom(pair.first), atom(pair.second));
            Pairs pairs;
            for (std::size_t i = 0; i < c.rounds; ++i) pairs.insert(pairs.end(), round.begin(), round.end());
            file.table(1, pairs);
            jtk::JtLoadCounts counts;
            const jtk::Model model = load(bytesOf(file), counts);
            const jtk::Node& root = model.nodes[model.root];
            EXPECT_EQ(shown(root), c.expected);
            EXPECT_EQ(root.name, c.name);
            EXPECT_EQ(counts.propertyPairsKept, c.kept);
            EXPECT_EQ(counts.propertyEntries, pairs.size());
        }
    }
}

// conrod.jt whose table gives one node 1,000,000 pairs of the same atoms (80 KB):
// refused once the pairs pass what the file's size allows, naming the node and
// the count, having inflated little more than the pairs it read.
TEST(JtProperties, ReproducedMillionPairsAreRefused) {
    const std::vector<unsigned char> bytes = repro("conrod-1m-property-pairs.jt");
    NEED_REPRO(bytes, "conrod-1m-property-pairs.jt");
    jtk::JtLoadCounts counts;
    const std::string message = refusal(bytes, counts);
    const std::size_t limit = bytes.size() * jtk::kMaxPropertiesPerByte + jtk::kMaxPropertiesFloor;
    EXPECT_NE(message.find("the property table gives node "), std::string::npos) << message;
    EXPECT_NE(message.find(" property pairs, " + std::to_string(limit + 1) + " property entries in all, more than the " +
                           std::to_string(limit) + " a file of " + std::to_string(bytes.size()) + " bytes may have"),
              std::string::npos)
        << message;
    EXPECT_EQ(counts.propertyEntries, limit + 1);
    EXPECT_LT(counts.inflatedBytes, 2 * kMiB);
}

// The bound on entries, at both sides and wherever entries come from: pairs of
// one node, pairs spread over many nodes, a meta data segment offered to many nodes.
TEST(JtProperties, EntriesAreBoundedByTheFileSize) {
    for (int major : {9, 10}) {
        SCOPED_TRACE("JT " + std::to_string(major));
        {
            jtprops::File file(major);
            const std::int32_t key = file.text("Maker"), value = file.text("ACME");
            file.table(1, Pairs(60000, {key, value}));
            const jtk::Model model = load(bytesOf(file));
            EXPECT_EQ(shown(model.nodes[model.root]), std::vector<std::string>{"Maker=ACME"});
        }
        {
            jtprops::File file(major);
            const std::int32_t key = file.text("Maker"), value = file.text("ACME");
            file.table(1, Pairs(300000, {key, value}));
            const std::vector<unsigned char> bytes = bytesOf(file);
            const std::size_t limit = bytes.size() * jtk::kMaxPropertiesPerByte + jtk::kMaxPropertiesFloor;
            jtk::JtLoadCounts counts;
            const std::string message = refusal(bytes, counts);
            EXPECT_NE(message.find("the property table gives node 1 " + std::to_string(limit + 1) + " property pairs"),
                      std::string::npos)
                << message;
            EXPECT_EQ(counts.propertyEntries, limit + 1);
            EXPECT_LT(counts.inflatedBytes, 2 * kMiB);
        }
        {
            jtprops::File file(major);
            file.groups(2000);
            const std::int32_t key = file.text("Maker"), value = file.text("ACME");
            for (std::int32_t node = 2; node < 2002; ++node) file.table(node, Pairs(60, {key, value}));
            const std::vector<unsigned char> bytes = bytesOf(file);
            const std::size_t limit = bytes.size() * jtk::kMaxPropertiesPerByte + jtk::kMaxPropertiesFloor;
            ASSERT_LT(limit, 120000u);
            jtk::JtLoadCounts counts;
            const std::string message = refusal(bytes, counts);
            EXPECT_NE(message.find(" property pairs, " + std::to_string(limit + 1) + " property entries in all"),
                      std::string::npos)
                << message;
        }
        {
            // One meta data segment of 100 properties named by 2,000 nodes: each
            // node that takes them counts them.
            jtprops::File file(major);
            file.groups(2000);
            std::vector<jtprops::File::MetaProperty> properties;
            for (int i = 0; i < 100; ++i) properties.push_back({"Key" + std::to_string(i), 2, "", i, 0.0f});
            const std::int32_t key = file.text("JT_LLPROP_METADATA");
            const std::int32_t reference = file.metaReference(file.meta(properties));
            for (std::int32_t node = 2; node < 2002; ++node) file.table(node, {{key, reference}});
            const std::vector<unsigned char> bytes = bytesOf(file);
            const std::size_t limit = bytes.size() * jtk::kMaxPropertiesPerByte + jtk::kMaxPropertiesFloor;
            ASSERT_LT(limit, 200000u);
            jtk::JtLoadCounts counts;
            const std::string message = refusal(bytes, counts);
            EXPECT_NE(message.find(" takes 100 properties from meta data segment "), std::string::npos) << message;
            EXPECT_GT(counts.propertyEntries, limit);
            EXPECT_LE(counts.propertyEntries, limit + 100);
        }
    }
}

// Meta data properties merge into a node by one look-up per key, keeping what
// the scene graph gives and the first of a key the segment repeats.
TEST(JtProperties, MetaDataMergeLooksUpEachKeyOnce) {
    for (int major : {9, 10}) {
        SCOPED_TRACE("JT " + std::to_string(major));
        jtprops::File file(major);
        const std::size_t meta = file.meta({{"A", 1, "meta", 0, 0.0f},
                                            {"B", 2, "", 1, 0.0f},
                                            {"C", 3, "", 0, 2.5f},
                                            {"B", 2, "", 3, 0.0f},
                                            {"JT_PROP_NAME", 1, "Not this one", 0, 0.0f}});
        file.table(1, {{file.text("JT_PROP_NAME"), file.text("Bracket")},
                       {file.text("A"), file.text("graph")},
                       {file.text("JT_LLPROP_METADATA"), file.metaReference(meta)}});
        jtk::JtLoadCounts counts;
        const jtk::Model model = load(bytesOf(file), counts);
        const jtk::Node& root = model.nodes[model.root];
        EXPECT_EQ(shown(root), (std::vector<std::string>{"JT_PROP_NAME=Bracket", "A=graph", "B=1", "C=2.5"}));
        EXPECT_EQ(root.name, "Bracket");
        EXPECT_EQ(counts.keyChecks, 4u);  // the segment's four distinct keys
    }
    {
        // 20,000 distinct keys of one length: a key compared with each one merged before
        // it would take some 200 million comparisons of text, a look-up by hash none.
        constexpr int kKeys = 20000;
        jtprops::File file(10);
        std::vector<jtprops::File::MetaProperty> properties;
        for (int i = 0; i < kKeys; ++i) properties.push_back({"Key" + std::to_string(100000 + i), 2, "", i, 0.0f});
        const std::size_t meta = file.meta(properties);
        file.table(1, {{file.text("JT_LLPROP_METADATA"), file.metaReference(meta)}});
        const std::vector<unsigned char> bytes = bytesOf(file);
        jtk::JtLoadCounts counts;
        jtk::Model model;
        const std::size_t comparisons = testsupport::textComparisons([&] { model = load(bytes, counts); });
        ASSERT_EQ(model.nodes[model.root].properties.size(), 20000u);
        EXPECT_EQ(model.nodes[model.root].properties[19999].key, "Key119999");
        EXPECT_EQ(counts.keyChecks, 20000u);
        EXPECT_LT(comparisons, 20u * kKeys) << "a key compared with the keys before it";
    }
}

// example_block (JT 10.3) whose meta data segments are one property proxy of
// 20,000 integer properties: every key reaches its node, each looked up once.
TEST(JtProperties, ReproducedTwentyThousandMetaKeysMergeLinearly) {
    const std::vector<unsigned char> bytes = repro("jt10-meta-20k-keys.jt");
    NEED_REPRO(bytes, "jt10-meta-20k-keys.jt");
    jtk::JtLoadCounts counts;
    const jtk::Model model = load(bytes, counts);
    std::size_t most = 0;
    for (const jtk::Node& node : model.nodes) most = std::max(most, node.properties.size());
    EXPECT_GE(most, 20000u);
    EXPECT_LE(counts.keyChecks, 2 * 20000u + 1000u);
}

// Compressed segments with zero bytes after their elements: only what the
// elements use (and one piece beyond) is inflated; the model is the same.
TEST(JtProperties, SegmentsInflateOnlyAsFarAsRead) {
    struct Case {
        const char* what;
        int major;
        std::size_t lsgPadding, metaPadding;
    };
    const Case cases[] = {
        {"zlib scene graph", 9, 16 * kMiB, 0},
        {"xz scene graph", 10, 16 * kMiB, 0},
        {"zlib meta data", 9, 0, 16 * kMiB},
        {"xz meta data", 10, 0, 16 * kMiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        jtprops::File file(c.major);
        const std::size_t meta = file.meta({{"Mass", 3, "", 0, 2.5f}}, c.metaPadding);
        file.table(1, {{file.text("Maker"), file.text("ACME")}, {file.text("JT_LLPROP_METADATA"), file.metaReference(meta)}});
        file.lsgPadding(c.lsgPadding);
        const std::vector<unsigned char> bytes = bytesOf(file);
        ASSERT_LT(bytes.size(), 200000u);
        jtk::JtLoadCounts counts;
        const jtk::Model model = load(bytes, counts);
        EXPECT_EQ(shown(model.nodes[model.root]), (std::vector<std::string>{"Maker=ACME", "Mass=2.5"}));
        EXPECT_LT(counts.inflatedBytes, kMiB);
    }
}

// A shape segment whose header calls it compressible, its element followed by
// 16 MiB of zeros (zlib): the shape decodes as the plain one does, and only its
// element is inflated.
TEST(JtProperties, AShapeSegmentInflatesOnlyItsElement) {
    const jtmesh::Writer writer(9);
    const std::vector<std::uint8_t> plain = writer.file();
    const std::vector<std::size_t> at = writer.segmentOffsets();  // scene graph, shape, meta data
    std::vector<std::uint8_t> content(plain.begin() + static_cast<std::ptrdiff_t>(at[1] + 24),
                                      plain.begin() + static_cast<std::ptrdiff_t>(at[2]));
    content.resize(content.size() + 16 * kMiB, 0);
    std::vector<std::uint8_t> packed(content.size() / 100 + 65536);
    uLongf size = static_cast<uLongf>(packed.size());
    ASSERT_EQ(compress2(packed.data(), &size, content.data(), static_cast<uLong>(content.size()), 9), Z_OK);
    jtmesh::Out segment;
    segment.b.assign(plain.begin() + static_cast<std::ptrdiff_t>(at[1]), plain.begin() + static_cast<std::ptrdiff_t>(at[1] + 16));
    segment.u32(1);  // a type whose segments may be compressed
    segment.u32(static_cast<std::uint32_t>(24 + 9 + size));
    segment.u32(2);
    segment.u32(static_cast<std::uint32_t>(size + 1));
    segment.u8(2);
    segment.b.insert(segment.b.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(size));
    std::vector<unsigned char> file(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(at[1]));
    file.insert(file.end(), segment.b.begin(), segment.b.end());
    file.insert(file.end(), plain.begin() + static_cast<std::ptrdiff_t>(at[2]), plain.end());
    // The table of contents (after the 105-byte header and its count): the shape
    // segment's length, the meta data segment's offset.
    auto put = [&](std::size_t where, std::size_t value) {
        for (int i = 0; i < 4; ++i) file[where + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    put(105 + 4 + 28 + 20, segment.b.size());
    put(105 + 4 + 2 * 28 + 16, at[2] - (at[2] - at[1]) + segment.b.size());
    const jtk::Model expected = load(std::vector<unsigned char>(plain.begin(), plain.end()));
    jtk::JtLoadCounts counts;
    const jtk::Model model = load(file, counts);
    std::size_t shapes = 0, vertices = 0;
    for (const jtk::Node& node : model.nodes) {
        for (const jtk::ShapeSet& set : node.shapes) {
            ++shapes;
            for (const jtk::Primitive& p : set.primitives) vertices += p.vertices.size();
        }
    }
    std::size_t expectedVertices = 0;
    for (const jtk::Node& node : expected.nodes) {
        for (const jtk::ShapeSet& set : node.shapes) {
            for (const jtk::Primitive& p : set.primitives) expectedVertices += p.vertices.size();
        }
    }
    EXPECT_EQ(shapes, 1u);
    EXPECT_EQ(vertices, expectedVertices);
    EXPECT_GT(vertices, 0u);
    EXPECT_EQ(model.warnings, expected.warnings);
    EXPECT_LT(counts.inflatedBytes, kMiB);
}

// An element that claims more than the file may inflate to is refused before
// it is inflated whole.
TEST(JtProperties, InflationIsBoundedByTheFileSize) {
    jtprops::File file(9);
    file.paddedElement(40 * kMiB);
    file.table(1, {{file.text("Maker"), file.text("ACME")}});
    const std::vector<unsigned char> bytes = bytesOf(file);
    const std::size_t limit = bytes.size() * jtk::kMaxInflatedPerByte + jtk::kMaxInflatedFloor;
    ASSERT_LT(limit, 40 * kMiB);
    jtk::JtLoadCounts counts;
    const std::string message = refusal(bytes, counts);
    EXPECT_NE(message.find("the compressed segments inflate to more than " + std::to_string(limit) + " bytes"),
              std::string::npos)
        << message;
    EXPECT_LT(counts.inflatedBytes, 2 * limit);
}

// example_block (JT 10.3) whose xz scene graph inflates to 500 MiB, its own
// elements first: loads as the intact file does, inflating a few pieces.
TEST(JtProperties, ReproducedScenegraphOfZerosIsNotInflated) {
    const std::vector<unsigned char> bytes = repro("jt10-lsg-inflates-500mb.jt");
    NEED_REPRO(bytes, "jt10-lsg-inflates-500mb.jt");
    jtk::JtLoadCounts counts;
    const jtk::Model model = load(bytes, counts);
    EXPECT_GT(model.nodes.size(), 1u);
    EXPECT_LT(counts.inflatedBytes, 4 * kMiB);
}

// A float property that is not finite, from the scene graph or a meta data
// segment, is left out with one warning naming the node and the key; finite
// ones, however large, stay.
TEST(JtProperties, FloatPropertiesThatAreNotFiniteAreLeftOut) {
    const struct {
        const char* what;
        float value;
        bool finite;
    } values[] = {{"NaN", kNaN, false}, {"+inf", kInf, false}, {"-inf", -kInf, false}, {"3e38", 3e38f, true}};
    for (int major : {9, 10}) {
        for (const auto& v : values) {
            SCOPED_TRACE(std::string(v.what) + ", JT " + std::to_string(major));
            jtprops::File file(major);
            const std::size_t meta = file.meta({{"Density", 3, "", 0, v.value}, {"Count", 2, "", 7, 0.0f}});
            const std::int32_t mass = file.text("Mass"), value = file.real(v.value);
            Pairs pairs{{file.text("JT_PROP_NAME"), file.text("Bracket")},
                        {file.text("Size"), file.real(2.5f)},
                        {file.text("JT_LLPROP_METADATA"), file.metaReference(meta)}};
            for (int i = 0; i < 3; ++i) pairs.emplace_back(mass, value);  // one warning, however often
            file.table(1, pairs);
            const jtk::Model model = load(bytesOf(file));
            const jtk::Node& root = model.nodes[model.root];
            if (v.finite) {
                EXPECT_EQ(shown(root), (std::vector<std::string>{"JT_PROP_NAME=Bracket", "Size=2.5", "Mass=3e+38",
                                                                 "Density=3e+38", "Count=7"}));
                EXPECT_TRUE(model.warnings.empty()) << testing::PrintToString(model.warnings);
            } else {
                EXPECT_EQ(shown(root), (std::vector<std::string>{"JT_PROP_NAME=Bracket", "Size=2.5", "Count=7"}));
                EXPECT_EQ(model.warnings,
                          (std::vector<std::string>{
                              "'Bracket': the float property 'Mass' holds a value that is not a finite number; it was left out",
                              "'Bracket': the float property 'Density' holds a value that is not a finite number; it "
                              "was left out"}));
            }
        }
    }
}

// Warnings are kept once each by one look-up per warning: 3,000 nodes with a
// float property that is not finite give 3,000 warnings, 3,000 look-ups. Most of
// them are of one length: a warning compared with each one kept before it would
// take millions of comparisons of text, a look-up by hash one per repeat.
TEST(JtProperties, EachWarningIsLookedUpOnce) {
    jtprops::File file(9);
    const std::uint32_t nodes = 3000;
    file.groups(nodes);
    const std::int32_t key = file.text("Mass"), nan = file.real(kNaN);
    for (std::uint32_t node = 2; node < 2 + nodes; ++node) file.table(static_cast<std::int32_t>(node), {{key, nan}, {key, nan}});
    const std::vector<unsigned char> bytes = bytesOf(file);
    jtk::JtLoadCounts counts;
    jtk::Model model;
    const std::size_t comparisons = testsupport::textComparisons([&] { model = load(bytes, counts); });
    ASSERT_EQ(model.warnings.size(), nodes);
    EXPECT_EQ(model.warnings[nodes - 1],
              "node 3001: the float property 'Mass' holds a value that is not a finite number; it was left out");
    EXPECT_EQ(counts.warningChecks, 2 * nodes);  // the first and the last of each node's pair
    EXPECT_LT(comparisons, 20u * nodes) << "a warning compared with the warnings before it";
}

// conrod.jt with one float property atom set to NaN: left out with one warning.
TEST(JtProperties, ReproducedFloatPropertyNaNIsLeftOut) {
    const std::vector<unsigned char> bytes = repro("conrod-float-property-nan.jt");
    NEED_REPRO(bytes, "conrod-float-property-nan.jt");
    const jtk::Model model = load(bytes);
    std::size_t floats = 0;
    for (const jtk::Node& node : model.nodes) {
        for (const jtk::Property& p : node.properties) {
            if (p.kind != jtk::kFloatProperty) continue;
            ++floats;
            EXPECT_TRUE(std::isfinite(p.real)) << p.key;
        }
    }
    EXPECT_GT(floats, 0u);
    std::size_t warned = 0;
    for (const std::string& w : model.warnings) {
        if (w.find("holds a value that is not a finite number; it was left out") != std::string::npos &&
            w.find("the float property '") != std::string::npos)
            ++warned;
    }
    EXPECT_EQ(warned, 1u) << testing::PrintToString(model.warnings);
}

// The model check refuses a float property that is not finite, whoever built the model.
TEST(JtProperties, ModelCheckRefusesFloatPropertiesThatAreNotFinite) {
    for (float value : {kNaN, kInf, -kInf}) {
        jtk::Model model;
        model.nodes.emplace_back();
        jtk::Property p;
        p.kind = jtk::kFloatProperty;
        p.key = "Mass";
        p.real = value;
        model.nodes[0].properties.push_back(p);
        try {
            jtk::validateModel(model);
            ADD_FAILURE() << value << " passed";
        } catch (const jtk::ModelError& e) {
            EXPECT_NE(std::string(e.what()).find("the float property 'Mass' holds a value that is not a finite number"),
                      std::string::npos)
                << e.what();
        }
        model.nodes[0].properties[0].real = 3e38f;
        EXPECT_NO_THROW(jtk::validateModel(model));
    }
}

}  // namespace
