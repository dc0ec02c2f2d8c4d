// The texture file name of a text model: its bytes as the string gives them, whatever they
// are (bytes that are not UTF-8, a NUL byte), and written back the same.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/jtk/ModelLoader.h"
#include "platform/jtk/TextModel.h"

namespace {

TEST(TextModelTextureName, TheNameKeepsEveryByteTheStringGives) {
    const struct {
        const char* what;
        std::string written;  // in the string's quotes
        std::string name;
    } cases[] = {
        {"ASCII", "decal.ppm", "decal.ppm"},
        {"a byte that is not UTF-8", "nosuch\\x9b.ppm", "nosuch\x9b.ppm"},
        {"a Latin-1 name", "d\\xe9" "cor.ppm", "d\xe9" "cor.ppm"},
        {"UTF-8", "d\\xc3\\xa9" "cor.ppm", "d\xc3\xa9" "cor.ppm"},
        {"a NUL byte", "decal.ppm\\x00.png", std::string("decal.ppm\0.png", 14)},
        {"a quote and a backslash", "a\\\"b\\\\c", "a\"b\\c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = "jtstandin 1\nnode p part \"P\" { texture { file \"" + c.written + "\" } }\nroot p\n";
        const jtk::Model model =
            jtk::loadModel(reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr);
        ASSERT_EQ(model.nodes.size(), 1u);
        ASSERT_TRUE(model.nodes[0].hasTexture);
        EXPECT_EQ(model.nodes[0].texture.fileName, c.name);
        // Written and read again: the same bytes.
        std::ostringstream again;
        jtk::writeTextModel(model, again, false);
        const std::string rewritten = again.str();
        const jtk::Model reread =
            jtk::loadModel(reinterpret_cast<const unsigned char*>(rewritten.data()), rewritten.size(), nullptr);
        ASSERT_EQ(reread.nodes.size(), 1u);
        EXPECT_EQ(reread.nodes[0].texture.fileName, c.name);
    }
}

}  // namespace
