/*
 * Tests the "jtstandin 1" text model through the byte-array loadModel and writeTextModel.
 * Malformed input must throw ModelError whose message starts with an expected prefix, usually
 * naming the line. Input that is not a text model, or is empty, is refused. Every prefix of a
 * valid model either loads or throws ModelError. A chain deeper than kMaxModelDepth is refused.
 * Written text reads back and writes again unchanged. A node's transform lines load folded into
 * their product.
 */
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "platform/jtk/ModelLoader.h"
#include "platform/jtk/TextModel.h"

using namespace jtk;

namespace {

// Hands the string's bytes to the byte-array loadModel with a null third argument, so each test
// loads text as it would a file's bytes; any refusal reaches the caller as ModelError.
Model loadText(const std::string& text) {
    return loadModel(reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr);
}

// Three nodes in this order: assembly a placing p and i, part p, and instance i of p. The part has
// one text property, one strip shape set of three vertices with three normals, and a box primitive
// set with a material and nine parameters. The checks at 641 and 647 rely on p being nodes[1].
const char* const kSmall = R"(jtstandin 1
node a assembly "A" { child p child i }
node p part "P" { property text "k" "v"
  shapes strips nb=1 { prim v 0 0 0 1 0 0 0 1 0 n 0 0 1 0 0 1 0 0 1 }
  primset box material diffuse 1 0 0 1 { prim p 0 0 0 par 1 2 3 4 5 6 7 8 9 } }
node i instance "I" of p { }
root a
)";

}  // namespace

TEST(TextModel, MalformedModelsGiveAnErrorNamingTheLine) {
    struct Case {
        const char* text;
        const char* error;  // expected start of the message
    };
    // Problems found while parsing name their line. Problems found once the whole model is read
    // name a node instead, such as a cycle, too few pixel bytes, vertices not in groups of 3, or
    // transforms whose product is not finite.
    const Case cases[] = {
        {"jtstandin 2\n", "line 1: unsupported text model version"},
        {"jtstandin 1\nnode a part \"A\" { }\n", "line 2: the model names no root"},
        {"jtstandin 1\nnode a part \"A\" {\n", "line 2: expected '}'"},
        {"jtstandin 1\nnode a part \"A\" { units x }\nroot a\n", "line 2: expected a units code"},
        {"jtstandin 1\nnode a part \"A { }\nroot a\n", "line 2: string not closed"},
        {"jtstandin 1\nnode a part \"\\q\" { }\nroot a\n", "line 2: unknown escape"},
        {"jtstandin 1\nnode a part \"A\" { }\nnode a part \"B\" { }\nroot a\n",
         "line 3: node id 'a' is used twice"},
        {"jtstandin 1\nnode a assembly \"A\" {\n child b }\nroot a\n", "line 3: unknown child node 'b'"},
        {"jtstandin 1\nnode a instance \"A\" of z { }\nroot a\n", "line 2: unknown instanced node 'z'"},
        {"jtstandin 1\nnode a part \"A\" { }\nroot b\n", "line 3: unknown root node 'b'"},
        {"jtstandin 1\nnode a part \"A\" { child a }\nroot a\n", "line 2: only an assembly has children"},
        {"jtstandin 1\nnode a assembly \"A\" { shapes strips { } }\nroot a\n",
         "line 2: only a part has shape sets"},
        {"jtstandin 1\nnode a part \"A\" { transform 1 2 3 }\nroot a\n",
         "line 2: expected a transform value, found '}'"},
        {"jtstandin 1\nnode a part \"A\" { bbox 0 0 0 1 1 inf }\nroot a\n",
         "line 2: a bounding box coordinate 'inf' is not a finite number"},
        {"jtstandin 1\nnode a part \"A\" { transform 1 0 0 0 0 1 0 0 0 0 1 0 nan 0 0 1 }\nroot a\n",
         "line 2: a transform value 'nan' is not a finite number"},
        // Each finite, but their product as the toolkit composes them is not.
        {"jtstandin 1\nnode a part \"A\" { transform 3e38 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n"
         "  transform 2 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 }\nroot a\n",
         "node 'a': its transforms multiply to a value that is not a finite number"},
        {"jtstandin 1\nnode a part \"A\" { exact 4 { } }\nroot a\n",
         "line 2: the exact geometry test must be 1, 2 or 3"},
        {"jtstandin 1\nnode a part \"A\" { texture { pixels rgb 1 1 ff00 } }\nroot a\n",
         "node 'a': texture image holds 2 bytes of pixels, its size needs 3"},
        {"jtstandin 1\nnode a part \"A\" { texture { pixels rgb 1 1 fg0000 } }\nroot a\n",
         "line 2: 'fg0000' is not hex pixel data"},
        {"jtstandin 1\nnode a part \"A\" { shapes strips { prim v 0 0 } }\nroot a\n",
         "node 'a': vertices do not come in groups of 3"},
        {"jtstandin 1\nnode a part \"A\" { users -2 }\nroot a\n",
         "line 2: the count of users cannot be negative"},
        {"jtstandin 1\nnode a assembly \"A\" { child b }\nnode b assembly \"B\" { child a }\nroot a\n",
         "node 'a': the model's tree contains a cycle"},
        {"jtstandin 1\nnode a instance \"A\" of a { }\nroot a\n",
         "node 'a': the model's tree contains a cycle"},
        {"jtstandin 1\nnode a part \"A\" { flavour 3 }\nroot a\n", "line 2: unknown node item, found 'flavour'"},
        {"jtstandin 1\nnode a part \"A\" { property list \"k\" }\nroot a\n",
         "line 2: expected a property kind"},
        {"jtstandin 1\nnode a part \"A\" { property date \"k\" 1 2 3 4 5 99999 }\nroot a\n",
         "line 2: expected a date field"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            loadText(c.text);
            ADD_FAILURE() << "loaded";
        } catch (const ModelError& error) {
            // rfind(c.error, 0) is 0 only when the message begins with c.error, so text after the
            // prefix may vary; otherwise it is npos and the whole message is printed.
            EXPECT_EQ(std::string(error.what()).rfind(c.error, 0), 0u) << error.what();
        }
    }
}

TEST(TextModel, NotATextModelIsNotRecognised) {
    // None of these begins with a "jtstandin 1" line: the first is another header, the second
    // splits the version onto its own line, and the third has no bytes at all.
    EXPECT_THROW(loadText("Version 8.0 JT"), ModelError);
    EXPECT_THROW(loadText("jtstandin\n1\n"), ModelError);
    EXPECT_THROW(loadText(""), ModelError);
}

// There is no expectation, so the test passes if every prefix, from empty to one byte short,
// either loads or throws ModelError; any other exception or a crash fails it.
TEST(TextModel, EveryTruncationFailsCleanlyOrLoads) {
    const std::string text = kSmall;
    for (std::size_t length = 0; length < text.size(); ++length) {
        try {
            loadText(text.substr(0, length));
        } catch (const ModelError&) {
        }
    }
}

TEST(TextModel, TooDeepNestingIsRefused) {
    std::ostringstream text;
    text << "jtstandin 1\n";
    // This writes kMaxModelDepth + 1 assemblies, n0 to n(kMaxModelDepth), each the sole parent of
    // the next. The part from 626 ends the chain, so reaching it from root n0 takes kMaxModelDepth
    // + 1 child links.
    for (std::size_t i = 0; i <= kMaxModelDepth; ++i) {
        text << "node n" << i << " assembly \"\" { child n" << i + 1 << " }\n";
    }
    text << "node n" << kMaxModelDepth + 1 << " part \"\" { }\nroot n0\n";
    EXPECT_THROW(loadText(text.str()), ModelError);
}

TEST(TextModel, WriterOutputReadsBackToTheSameText) {
    // Read, write, read the written text into a fresh model and write again:
    // both written texts agree, and every field of the small model survives.
    const Model first = loadText(kSmall);
    std::ostringstream once;
    writeTextModel(first, once, false);
    const Model second = loadText(once.str());
    std::ostringstream twice;
    writeTextModel(second, twice, false);
    // The two written texts are compared rather than kSmall itself, whose hand layout the writer
    // need not reproduce.
    EXPECT_EQ(once.str(), twice.str());
    ASSERT_EQ(second.nodes.size(), 3u);
    const Node& part = second.nodes[1];
    EXPECT_EQ(part.properties.at(0).text, "v");
    EXPECT_EQ(part.shapes.at(0).normalBinding, 1);
    // Three vertices of three coordinates each give nine normal values, one normal per vertex.
    EXPECT_EQ(part.shapes.at(0).primitives.at(0).normals.size(), 9u);
    EXPECT_TRUE(part.primitiveShapes.at(0).hasMaterial);
    EXPECT_EQ(part.primitiveShapes.at(0).primitives.at(0).parameters.size(), 9u);
    // Instance i refers to p, which is nodes[1], so original holds the index 1.
    EXPECT_EQ(second.nodes[2].original, 1u);
}

// A node's transform lines load as their product, as the importer composes them (the
// identity times the last, ..., times the first): placing the node costs one matrix
// however many lines it has. One line stays as written; lines that are not finite stay
// for the model's check to refuse.
TEST(TextModel, ANodesTransformLinesLoadAsTheirProduct) {
    const std::string lines = "transform 2 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 transform 1 0 0 0 0 1 0 0 0 0 1 0 3 0 0 1 ";
    const Model model = loadText("jtstandin 1\nnode a assembly \"A\" { " + lines + "child b }\n"
                                 "node b assembly \"B\" { transform 1 0 0 0 0 1 0 0 0 0 1 0 0 5 0 1 }\nroot a\n");
    const std::array<float, 16> first{2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const std::array<float, 16> second{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1};
    std::array<float, 16> identity{};
    identity[0] = identity[5] = identity[10] = identity[15] = 1.0f;
    // The expected matrix is built with multiplyTransforms itself, in the importer's order
    // (identity times the last line, times the first). The test therefore checks the order of
    // composition, not the arithmetic of the multiplication.
    const std::vector<std::array<float, 16>> product{multiplyTransforms(multiplyTransforms(identity, second), first)};
    EXPECT_EQ(model.nodes[0].transforms, product);
    // Node b's single line stays as one matrix. Index 13 is the fourteenth value written, the 5.
    EXPECT_EQ(model.nodes[1].transforms.size(), 1u);
    EXPECT_EQ(model.nodes[1].transforms[0][13], 5.0f);
    // A nan line after the two finite lines must still make the load throw.
    EXPECT_THROW(loadText("jtstandin 1\nnode a assembly \"A\" { " + lines +
                          "transform nan 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 }\nroot a\n"),
                 ModelError);
}
