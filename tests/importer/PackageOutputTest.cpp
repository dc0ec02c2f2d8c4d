// A whole package written through the package target, checked from outside: zip, XML,
// images decoded by djpeg and a PNG reader, properties read back from the content
// document, the default view read back from the W3D member.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dwf/mirrax/CameraRecords.h"
#include "dwf/publisher/model/Model.h"
#include "dwf/publisher/model/ModelTestSupport.h"
#include "dwf/publisher/model/Segment.h"
#include "importer/ImportState.h"
#include "importer/ImportTestSupport.h"
#include "importer/NodeAttributes.h"
#include "importer/PackageCheck.h"
#include "importer/PackageTarget.h"
#include "importer/ShapeGeometry.h"
#include "importer/TextureImages.h"
#include "importer/TextureImagesTestSupport.h"
#include "support/TestSupport.h"

namespace {

using importtest::codes;
using importtest::exists;
using importtest::hex;

// Builds size*size RGB pixels: red ramps 0..255 across x, green ramps 0..255 down y, blue is fixed
// at 100. With size 8, red runs 0, 36, 72, ... 255. size must be at least 2, since size-1 is a
// divisor.
std::vector<unsigned char> smooth(int size) {
    std::vector<unsigned char> rgb;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            rgb.push_back(static_cast<unsigned char>(x * 255 / (size - 1)));
            rgb.push_back(static_cast<unsigned char>(y * 255 / (size - 1)));
            rgb.push_back(static_cast<unsigned char>(100));
        }
    return rgb;
}

// An assembly of nested transforms with parts carrying materials, properties of every
// kind and textures: embedded RGB and RGBA pixels, an image file, an image of a format
// that has no encoder.
std::string model() {
    // The root's bbox (0 0 0)..(4 2 1) is the box the default-view check frames. wood.ppm is not
    // part of the model; each test writes it into jt.dir before publishing.
    return "node r assembly \"Bike\" { units 5 bbox 0 0 0 4 2 1 child f child w }\n"
           "node f assembly \"Frame \\xC3\\xA9\" { transform 1 0 0 0 0 1 0 0 0 0 1 0 0 1 0 1 child a child b child c }\n"
           "node a part \"Tube\" { transform 0 1 0 0 -1 0 0 0 0 0 1 0 0 0 0 1\n"
           "  material diffuse 0.2 0.4 0.6 0.25 specular 1 1 1 emission 0 0.5 0\n"
           "  property text \"Maker\" \"\\xC3\\xA9tude \\xE2\\x82\\xAC\" property text \"Note\" \"a\\x09b\\x01c\"\n"
           "  property int \"Count\" -7 property float \"Mass\" 2.5 property date \"Made\" 2004 5 7 9 3 0\n"
           "  texture { pixels rgb 16 16 " + hex(smooth(16)) + " } }\n"
           "node b part \"Glass\" { texture { pixels rgba 2 1 ff000080 00ff00ff } }\n"
           "node c part \"Grey\" { texture { pixels fmt=3 1 1 7f } }\n"
           "node w part \"Wheel\" { texture { file \"wood.ppm\" } }\n"
           "root r\n";
}

class Package : public importtest::LoadedModel {
public:
    // The model text is loaded on construction, so root and folder() are ready before any publish
    // call.
    Package() : LoadedModel(model()) {}

    // Publishes node below the top segment, as the publishing walk does.
    void publish(CPackageTarget& target, JtkHierarchy* node) {
        JtkString name;
        node->getName(name);
        // A new segment is opened below the current top and pushed. The pop at the end of the
        // method brings the parent back, so siblings open under the same parent and recursion
        // nests children.
        target.PushSegment(new Parvane::DWFSegment(target.TopSegment()->openSegment()));
        Parvane::DWFSegment& segment = *target.TopSegment();
        segment.open(ToDwfString(name), false);
        // The transform is written before material, properties and textures. The returned cache is
        // freed when this call returns.
        std::unique_ptr<float[]> matrix(ApplyNodeTransform(node, segment));
        JtkMaterial* material = nullptr;
        if (node->getMaterial(material) == 1) ApplyMaterial(material, segment);
        for (int i = 0; i < node->numProperties(); ++i) {
            JtkString key;
            JtkProperty* property = nullptr;
            node->getProperty(i, key, property);
            TranslateProperty(property, segment);
        }
        // Nodes whose type id is 35 are walked as assemblies and recursed into. Every other node
        // gets its texture translated, with a fresh TextureState per node.
        if (node->typeID() == 35) {
            auto* assembly = static_cast<JtkAssembly*>(node);
            for (int i = 0; i < assembly->numChildren(); ++i) {
                JtkHierarchy* child = nullptr;
                assembly->getChild(i, child);
                publish(target, child);
            }
        } else {
            JtkTextureImage* image = nullptr;
            TextureState state;
            if (node->getTexImage(image) == 1 && image != nullptr) {
                EXPECT_TRUE(TranslateTexture(segment, image, target, state.textureId, state.matrix, folder()));
            }
        }
        target.PopSegment();
    }
};

const char* const kContentProperties = R"PY(
import sys, xml.etree.ElementTree as ET
for element in ET.parse(sys.argv[1]).iter():
    if element.tag.split('}')[-1].split(':')[-1] == 'Property':
        print(ascii((element.get('name'), element.get('value'))))
)PY";

TEST(PackageOutput, WrittenPackagePassesTheOutsideCheck) {
    modeltest::ScopedTempFolder temp;
    Package jt;
    std::vector<unsigned char> wood = smooth(8);
    testsupport::writeFile(jt.dir.file("wood.ppm"),
                           "P6\n8 8\n255\n" + std::string(wood.begin(), wood.end()));
    const std::string out = jt.dir.file("out.dwf");
    // Error codes are cleared first, so codes() afterwards holds only what this publish and Finish
    // recorded.
    ErrorCodeList::Clear();
    std::string folder;
    {
        CPackageTarget target;
        ASSERT_TRUE(target.Open(Ostrel::DWFString(out.c_str()), 5));
        // The default view is built from the root before the root segment opens. Each child of the
        // root is then published beneath the root segment.
        CreateDefaultView(jt.root, *target.Model());
        target.OpenRootSegment();
        JtkAssembly* root = static_cast<JtkAssembly*>(jt.root);
        for (int i = 0; i < root->numChildren(); ++i) {
            JtkHierarchy* child = nullptr;
            root->getChild(i, child);
            jt.publish(target, child);
        }
        folder = target.TempFolder();
        // Finish runs inside the block: the image files must still exist afterwards, and the temp
        // folder must be gone only once the target is destroyed.
        ASSERT_TRUE(target.Finish()) << codes().size();
        // The image files stay until the target goes.
        EXPECT_TRUE(exists(folder + "1.jpg"));
    }
    EXPECT_TRUE(codes().empty());
    EXPECT_FALSE(exists(folder));
    EXPECT_TRUE(temp.files().empty());

    testsupport::TempDir extracted;
    std::vector<std::string> textures;
    std::map<std::string, std::string> members = checkPackage(out, extracted.path(), &textures);
    ASSERT_FALSE(members.empty());
    // The descriptor lines are sorted so the check does not depend on member order. The Tube and
    // wood images come out as 24-bit JPEGs and Glass's RGBA pixels as a 32-bit PNG. Only three
    // textures are listed for four textured parts, so Grey's one-pixel fmt=3 image yields none.
    std::sort(textures.begin(), textures.end());
    EXPECT_EQ(textures, (std::vector<std::string>{"1 image/jpeg 24 0 0 16 16", "2 image/png 32 0 0 2 1",
                                                  "3 image/jpeg 24 0 0 8 8"}));

    // Textures: two JPEGs and a PNG, decoding to the given pixels.
    std::vector<DecodedImage> jpegs, pngs;
    std::string content, w3d;
    for (const auto& member : members) {
        const std::string& name = member.first;
        auto endsWith = [&](const std::string& tail) {
            return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
        };
        if (endsWith(".jpg") && testsupport::haveTool("djpeg")) jpegs.push_back(decodeWithDjpeg(member.second));
        if (endsWith(".png")) pngs.push_back(decodeWithPython(member.second));
        if (endsWith(".content.xml")) content = member.second;
        if (endsWith(".w3d")) w3d = member.second;
    }
    // The JPEG checks run only when djpeg is installed. The PNG check uses Python and always runs.
    if (testsupport::haveTool("djpeg")) {
        ASSERT_EQ(jpegs.size(), 2u);
        // JPEG keeps colour at half resolution: on the 8-pixel gradient, whose neighbours
        // differ by 36 levels, that alone moves a value by up to 24 (cjpeg -quality 100 agrees).
        for (const DecodedImage& image : jpegs) {
            EXPECT_LE(maxDifference(image.pixels, smooth(image.width)), 24) << image.width;
        }
    }
    ASSERT_EQ(pngs.size(), 1u);
    // The PNG is lossless: its pixels equal the embedded bytes ff000080 00ff00ff exactly.
    EXPECT_EQ(pngs[0].pixels, (std::vector<unsigned char>{255, 0, 0, 128, 0, 255, 0, 255}));

    // Properties of every kind in the content document.
    ASSERT_FALSE(content.empty());
    std::string properties;
    ASSERT_EQ(testsupport::runPython(kContentProperties, {content}, &properties), 0) << properties;
    for (const char* expected :
         {"('Maker', '\\xe9tude \\u20ac')", "('Count', '-7')", "('Mass', '2.5')",
          "('Made', '2004.5.7  09:03:00')"}) {
        EXPECT_NE(properties.find(expected), std::string::npos) << expected << "\n" << properties;
    }
    // A control character XML cannot carry arrives replaced, the tab as it was.
    EXPECT_TRUE(properties.find("('Note', 'a\\tb\\ufffdc')") != std::string::npos ||
                properties.find("('Note', 'a\\tb\\x01c')") != std::string::npos)
        << properties;

    // The default view in the W3D member frames the bounding box (0 0 0)..(4 2 1).
    ASSERT_FALSE(w3d.empty());
    std::vector<float> camera;
    std::vector<std::string> views;
    modeltest::read_back(testsupport::readFile(w3d), [&](const modeltest::SeenRecord& record) {
        if (record.opcode == TKE_View) {
            auto* view = static_cast<TK_Camera*>(record.handler);
            views.push_back(view->GetName() != nullptr ? view->GetName() : "");
            camera.assign(view->Setting, view->Setting + 11);
        }
    });
    ASSERT_EQ(views, std::vector<std::string>{"default"});
    // d = sqrt(4² + 2² + 1²) = sqrt(21) ≈ 4.583, the box's diagonal. The camera looks at the
    // centre (2, 1, 0.5) from d along +z, with up along y and d for the last two values.
    const float d = static_cast<float>(std::sqrt(16.0 + 4.0 + 1.0));
    const std::vector<float> expected = {2, 1, 0.5f + d, 2, 1, 0.5f, 0, 1, 0, d, d};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(camera[i], expected[i]) << i;
}

// The output path lies in folders that do not exist, so Open still succeeds but Finish must fail.
// It must record only code 109, remove the temp folder and leave no output file. Here the root
// itself is published, not just its children.
TEST(PackageOutput, PackageThatCannotBeWrittenGives109AndLeavesNoFile) {
    modeltest::ScopedTempFolder temp;
    Package jt;
    testsupport::writeFile(jt.dir.file("wood.ppm"), std::string("P6\n1 1\n255\nabc"));
    const std::string out = jt.dir.file("missing/folder/out.dwf");
    ErrorCodeList::Clear();
    std::string folder;
    {
        CPackageTarget target;
        ASSERT_TRUE(target.Open(Ostrel::DWFString(out.c_str()), 0));
        target.OpenRootSegment();
        jt.publish(target, jt.root);
        folder = target.TempFolder();
        EXPECT_FALSE(target.Finish());
        EXPECT_EQ(codes(), std::vector<int>{109});
    }
    EXPECT_FALSE(exists(folder));
    EXPECT_TRUE(temp.files().empty());
    EXPECT_FALSE(exists(out));
    // Cleared again, so the 109 left here does not show up in later tests' codes().
    ErrorCodeList::Clear();
}

}  // namespace
