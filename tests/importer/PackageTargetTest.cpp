/*
 * Exercises CPackageTarget, which opens a model for an output path, maps the JT unit code to the
 * model's units and keeps a stack of open segments. Each target owns a private folder inside the
 * temporary folder named by TMP. That folder holds the model's stream file and the numbered
 * texture images, and it is removed when the target is destroyed. The tests follow one call order:
 * Open, then CreateDefaultView if wanted, OpenRootSegment, Push/PopSegment around each child,
 * Model()->close(), and reading the finished stream through getInputStream and
 * modeltest::read_back. Failures are reported through ErrorCodeList codes such as 101 and 110, and
 * through DWFOverflowException.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dwf/mirrax/CameraRecords.h"
#include "dwf/mirrax/ColourRecords.h"
#include "dwf/mirrax/MatrixRecords.h"
#include "dwf/mirrax/TextureRecords.h"
#include "dwf/mirrax/W3DImage.h"
#include "dwf/publisher/model/Model.h"
#include "dwf/publisher/model/ModelTestSupport.h"
#include "dwf/publisher/model/Segment.h"
#include "importer/ImportState.h"
#include "importer/ImportTestSupport.h"
#include "ostrel/Exception.h"
#include "importer/NodeAttributes.h"
#include "importer/PackageTarget.h"
#include "importer/ShapeGeometry.h"
#include "importer/TextureImages.h"
#include "importer/TextureImagesTestSupport.h"
#include "support/TestSupport.h"

namespace {

using importtest::codes;
using importtest::exists;
using importtest::hex;

// JT unit codes 3, 5, 7 and 8 map to model units 1 to 4. Every other code, negative and
// out-of-range ones included, falls back to 0.
TEST(PackageTarget, JtUnitsMapToTheModelsUnits) {
    modeltest::ScopedTempFolder temp;
    const struct {
        int jt, model;
    } cases[] = {{3, 1}, {5, 2}, {7, 3}, {8, 4}, {2, 0}, {0, 0}, {1, 0}, {99, 0}, {-1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jt);
        // A fresh target for each case, destroyed at the end of each pass, so every case starts
        // without the previous one's private folder.
        CPackageTarget target;
        ASSERT_TRUE(target.Open(Ostrel::DWFString((temp.path() + "/out.dwf").c_str()), c.jt));
        EXPECT_EQ(target.Model()->getUnits(), c.model);
    }
    // Nothing of the targets stays behind.
    EXPECT_TRUE(temp.files().empty());
}

TEST(PackageTarget, TheModelsStreamFileLivesInTheImportsPrivateFolder) {
    // One removal of the private folder then covers every file of the import.
    modeltest::ScopedTempFolder temp;
    testsupport::TempDir dir;
    {
        CPackageTarget target;
        ASSERT_TRUE(target.Open(Ostrel::DWFString(dir.file("out.dwf").c_str()), 5));
        // The target's private folder is the one entry the target makes in the scoped temporary
        // folder.
        const std::vector<std::string> top = temp.files();
        ASSERT_EQ(top.size(), 1u);
        // TempFolder ends in a slash, so image names such as "1.jpg" are appended directly, as the
        // texture test does.
        EXPECT_EQ(target.TempFolder(), temp.path() + "/" + top[0] + "/");
        const std::vector<std::string> inside = importtest::filesIn(target.TempFolder());
        ASSERT_EQ(inside.size(), 1u);
        // rfind with start position 0 is a starts-with test: the stream file's name begins with
        // "model_w3d_".
        EXPECT_EQ(inside[0].rfind("model_w3d_", 0), 0u) << inside[0];
    }
    // Destroying the target removes the private folder together with the stream file inside it.
    EXPECT_TRUE(temp.files().empty());
}

// A refused Open must report exactly code 101 and leave neither temporary files nor the output
// package.
TEST(PackageTarget, ModelThatCannotOpenGives101AndLeavesNoFile) {
    testsupport::TempDir dir;
    modeltest::ScopedTempFolder temp;
    // The model's stream needs a temporary file; a missing temporary folder refuses it.
    ::setenv("TMP", (temp.path() + "/missing").c_str(), 1);
    ErrorCodeList::Clear();
    {
        CPackageTarget target;
        EXPECT_FALSE(target.Open(Ostrel::DWFString(dir.file("out.dwf").c_str()), 5));
        EXPECT_EQ(codes(), std::vector<int>{101});
    }
    ::setenv("TMP", temp.path().c_str(), 1);
    EXPECT_TRUE(temp.files().empty());
    EXPECT_FALSE(exists(dir.file("out.dwf")));
    ErrorCodeList::Clear();
}

// A PPM (format 1) and a grey PAM (format 3, no image) as image files of a model.
std::string ppm(int width, int height, const std::vector<unsigned char>& rgb) {
    // Binary PPM: "P6", the width and height, a maximum of 255, then the raw bytes. The caller
    // supplies width x height x 3 of them, for example 192 for 8 x 8.
    return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" +
           std::string(rgb.begin(), rgb.end());
}

// Five children, one per texture source: inline 16 x 16 RGB with a matrix whose first entry scales
// u by 2, inline 2 x 1 RGBA, a relative file in a subfolder, a greyscale PAM, and a file that does
// not exist. The root's units 5 and box feed Open and the default view.
const char* const kTexturedModel =
    "node r assembly \"Root\" { units 5 bbox -1 -2 -3 3 2 1 child a child b child c child d child e }\n"
    "node a part \"RGB\" { texture { pixels rgb 16 16 %RGB% "
    "matrix 2 0 0 0 0 2 0 0 0 0 1 0 0 0 0 1 } }\n"
    "node b part \"RGBA\" { texture { pixels rgba 2 1 ff000080 00ff00ff } }\n"
    "node c part \"File\" { texture { file \"images/wood.ppm\" } }\n"
    "node d part \"Grey\" { texture { file \"grey.pam\" } }\n"
    "node e part \"Missing\" { texture { file \"nowhere.ppm\" } }\n"
    "root r\n";

// A smooth 16 x 16 RGB picture, as the JPEG coder likes them.
std::vector<unsigned char> smooth() {
    // Red rises 0..240 along x, green 0..240 along y, blue falls 255..135 along x. There are no
    // sharp edges, so the JPEG round trip stays within 12 levels.
    std::vector<unsigned char> rgb;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            rgb.push_back(static_cast<unsigned char>(x * 16));
            rgb.push_back(static_cast<unsigned char>(y * 16));
            rgb.push_back(static_cast<unsigned char>(255 - x * 8));
        }
    return rgb;
}

std::string texturedModel() {
    std::string model = kTexturedModel;
    // The five-character placeholder "%RGB%" becomes the hex text of the 768 bytes (16 x 16 x 3)
    // of the smooth picture.
    model.replace(model.find("%RGB%"), 5, hex(smooth()));
    return model;
}


TEST(PackageTarget, StreamCarriesTheDefaultViewTheRootColourAndTheTextures) {
    modeltest::ScopedTempFolder temp;
    std::vector<unsigned char> wood;
    // Wood pixel i has red i*4 (up to 252), green 200-i (down to 137) and blue 60: 64 pixels, 192
    // bytes.
    for (int i = 0; i < 8 * 8; ++i) {
        wood.push_back(static_cast<unsigned char>(i * 4));
        wood.push_back(static_cast<unsigned char>(200 - i));
        wood.push_back(static_cast<unsigned char>(60));
    }
    importtest::LoadedModel jt(texturedModel());
    ::mkdir(jt.dir.file("images").c_str(), 0700);
    testsupport::writeFile(jt.dir.file("images/wood.ppm"), ppm(8, 8, wood));
    // A 1 x 1 greyscale PAM with a single sample: it is accepted without an error code but yields
    // no image and no texture id.
    testsupport::writeFile(jt.dir.file("grey.pam"),
                           "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n\x7f");

    ErrorCodeList::Clear();
    std::string folder;
    modeltest::Bytes stream;
    {
        CPackageTarget target;
        ASSERT_TRUE(target.Open(Ostrel::DWFString(jt.dir.file("out.dwf").c_str()), 5));
        // The view is made from the root's bounding box before any segment is open.
        CreateDefaultView(jt.root, *target.Model());
        target.OpenRootSegment();
        std::vector<TextureState> states(5);
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            // Each child gets a new segment opened under the top of the stack, pushed for the
            // duration of its texture and popped afterwards, so the root stays on top between
            // children.
            target.PushSegment(new Parvane::DWFSegment(target.TopSegment()->openSegment()));
            target.TopSegment()->open(nullptr, false);
            JtkTextureImage* image = nullptr;
            ASSERT_EQ(jt.child(i)->getTexImage(image), 1);
            // TranslateTexture writes the id and matrix into this child's state; jt.folder() is
            // the base for relative file names.
            bool translated = TranslateTexture(*target.TopSegment(), image, target, states[i].textureId, states[i].matrix, jt.folder());
            // Only the missing file (child 4) makes TranslateTexture return false; the grey image
            // returns true though it sets no texture.
            EXPECT_EQ(translated, i != 4);
            target.PopSegment();
        }
        EXPECT_EQ(codes(), std::vector<int>{110});  // the missing file only
        // Texture ids are negative and follow the order in which images were written: -1, -2, -3.
        // The inline RGB keeps its matrix (first entry 2), the RGBA gets identity (1).
        EXPECT_EQ(states[0].textureId, -1);
        EXPECT_EQ(states[0].matrix[0], 2.0f);
        EXPECT_EQ(states[1].textureId, -2);
        EXPECT_EQ(states[1].matrix[0], 1.0f);
        EXPECT_EQ(states[2].textureId, -3);
        EXPECT_EQ(states[3].textureId, 0);  // grey: untextured
        EXPECT_EQ(states[4].textureId, 0);
        // Three images were written, because the grey and the missing sources produced none.
        EXPECT_EQ(target.ImageCounter(), 3);

        // The image files: RGB as JPEG, RGBA as PNG (still named .jpg), the file's pixels as JPEG.
        folder = target.TempFolder();
        // The JPEG checks run only where djpeg is installed; the PNG check for image 2 runs
        // always.
        if (testsupport::haveTool("djpeg")) {
            DecodedImage first = decodeWithDjpeg(folder + "1.jpg");
            EXPECT_EQ(first.width, 16);
            EXPECT_EQ(first.height, 16);
            // JPEG is lossy, so the decoded pixels are compared with a tolerance of 12 levels out
            // of 255, and 24 for the wood picture below.
            EXPECT_LE(maxDifference(first.pixels, smooth()), 12);
            DecodedImage third = decodeWithDjpeg(folder + "3.jpg");
            EXPECT_EQ(third.width, 8);
            EXPECT_LE(maxDifference(third.pixels, wood), 24);
        }
        DecodedImage second = decodeWithPython(folder + "2.jpg");
        EXPECT_EQ(second.channels, 4);
        // The RGBA pixels come back exactly, alpha included, because PNG is lossless.
        EXPECT_EQ(second.pixels, (std::vector<unsigned char>{255, 0, 0, 128, 0, 255, 0, 255}));
        // No fourth image exists, matching ImageCounter of 3.
        EXPECT_FALSE(exists(folder + "4.jpg"));

        // The root segment is popped before the model is closed, so the stream ends with its
        // close.
        target.PopSegment();  // the root
        target.Model()->close();
        std::unique_ptr<Ostrel::DWFInputStream> input(target.Model()->getInputStream());
        stream = modeltest::read_all(*input);
        // The image files stay until the target goes.
        EXPECT_TRUE(exists(folder + "1.jpg"));
    }
    EXPECT_FALSE(exists(folder));
    EXPECT_TRUE(temp.files().empty());
    ErrorCodeList::Clear();

    std::vector<std::string> views, textures, images;
    bool grey = false;
    std::vector<float> camera;
    // read_back calls the lambda once per record of the stream, with the record's opcode and a
    // handler holding its decoded fields.
    modeltest::read_back(stream, [&](const modeltest::SeenRecord& record) {
        if (record.opcode == TKE_View) {
            auto* view = static_cast<TK_Camera*>(record.handler);
            views.push_back(view->GetName() != nullptr ? view->GetName() : "");
            // The first 11 settings are position, target, up vector and the two field values;
            // projection is appended as the twelfth.
            camera.assign(view->Setting, view->Setting + 11);
            camera.push_back(view->Projection);
        } else if (record.opcode == TKE_Color_RGB) {
            auto* color = static_cast<TK_Color_RGB*>(record.handler);
            // Colours travel as bytes: 0.8 is 204 of 255.
            grey = std::fabs(color->RGB[0] - 0.8f) < 0.002f && std::fabs(color->RGB[1] - 0.8f) < 0.002f &&
                   std::fabs(color->RGB[2] - 0.8f) < 0.002f && (color->geometry_mask & 0x7F) == 5;
        } else if (record.opcode == TKE_Texture) {
            auto* texture = static_cast<TK_Texture*>(record.handler);
            textures.push_back(std::string(texture->Name) + "/" + texture->Image);
        } else if (record.opcode == TKE_W3D_Image) {
            images.push_back(static_cast<W3D_Image*>(record.handler)->GetName());
        }
    });
    ASSERT_EQ(views, std::vector<std::string>{"default"});
    // Position, target, up vector, field, projection: the box (-1 -2 -3)..(3 2 1).
    const float d = static_cast<float>(std::sqrt(16.0 + 16.0 + 16.0));
    const std::vector<float> expected = {1, 0, -1 + d, 1, 0, -1, 0, 1, 0, d, d, 0};
    ASSERT_EQ(camera.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(camera[i], expected[i]) << i;
    EXPECT_TRUE(grey);
    // Each texture's name is its negative id and its image is the image's number, so "-1/1" links
    // texture -1 to image 1.
    EXPECT_EQ(textures, (std::vector<std::string>{"-1/1", "-2/2", "-3/3"}));
    EXPECT_EQ(images, (std::vector<std::string>{"1", "2", "3"}));
}

TEST(PackageTarget, SegmentsTakeTransformsMaterialsAndPropertiesOfEveryKind) {
    modeltest::ScopedTempFolder temp;
    importtest::LoadedModel jt(
        "node r assembly \"Root\" { child p }\n"
        "node p part \"Gr\\xC3\\xB6\\xC3\\x9Fe\" { transform 1 0 0 0 0 1 0 0 0 0 1 0 1 2 3 1\n"
        "  material diffuse 0.2 0.4 0.6 0.25 specular 1 1 1 emission 0 0.5 0\n"
        "  property text \"Maker\" \"\\xC3\\xA9tude\\x01\\x09x\" property int \"Count\" 7\n"
        "  property float \"Mass\" 2.5 property date \"Made\" 2004 5 7 9 3 0 property kind=7 \"Odd\" }\n"
        "root r\n");
    modeltest::Bytes stream;
    {
        CPackageTarget target;
        // Unit code 0, which maps to model units 0 as in the unit test.
        ASSERT_TRUE(target.Open(Ostrel::DWFString(jt.dir.file("out.dwf").c_str()), 0));
        target.OpenRootSegment();
        JtkHierarchy* part = jt.child(0);
        JtkString name;
        part->getName(name);
        target.PushSegment(new Parvane::DWFSegment(target.TopSegment()->openSegment()));
        Parvane::DWFSegment& segment = *target.TopSegment();
        // The part's name, converted by ToDwfString, becomes the segment's name.
        segment.open(ToDwfString(name), false);
        // ApplyNodeTransform returns a heap array the caller owns; a part with a transform yields
        // a non-null one.
        std::unique_ptr<float[]> matrix(ApplyNodeTransform(part, segment));
        ASSERT_NE(matrix, nullptr);
        JtkMaterial* material = nullptr;
        part->getMaterial(material);
        // The diffuse alpha of 0.25 is expected to come out as a transmission of 0.75 in the
        // stream.
        ApplyMaterial(material, segment);
        // Properties are fetched by index; each one is translated onto the segment on its own.
        for (int i = 0; i < part->numProperties(); ++i) {
            JtkString key;
            JtkProperty* property = nullptr;
            part->getProperty(i, key, property);
            TranslateProperty(property, segment);
        }
        // Expected texts: control characters and the tab stay in the text. 7 and 2.5 become
        // decimal text. The date 2004 5 7 9 3 0 becomes "2004.5.7  09:03:00", with month and day
        // unpadded, two spaces, and hour, minute and second padded to two digits.
        const struct {
            const char16_t *name, *value;
        } expected[] = {{u"Maker", u"\u00E9tude\x01\tx"}, {u"Count", u"7"}, {u"Mass", u"2.5"},
                        {u"Made", u"2004.5.7  09:03:00"}};
        for (const auto& e : expected) {
            Parvane::DWFProperty* found = segment.findProperty(Ostrel::DWFString(e.name));
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(std::u16string(static_cast<const char16_t*>(found->value())), e.value);
        }
        // The property of kind 7 is not turned into a segment property.
        EXPECT_EQ(segment.findProperty(Ostrel::DWFString(u"Odd")), nullptr);
        target.PopSegment();
        // The part's segment is popped first, then the root.
        target.PopSegment();
        target.Model()->close();
        std::unique_ptr<Ostrel::DWFInputStream> input(target.Model()->getInputStream());
        stream = modeltest::read_all(*input);
    }
    std::vector<float> written;
    int channels = 0;
    float transmission = 0.0f;
    modeltest::read_back(stream, [&](const modeltest::SeenRecord& record) {
        if (record.opcode == TKE_Modelling_Matrix) {
            auto* m = static_cast<TK_Matrix*>(record.handler);
            written.assign(m->Matrix, m->Matrix + 16);
        } else if (record.opcode == TKE_Color) {
            auto* color = static_cast<TK_Color*>(record.handler);
            // Only the low byte of channels holds the channel flags compared below.
            channels = color->channels & 0xFF;
            transmission = color->transmission.RGB[1];
        }
    });
    EXPECT_EQ(written, (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}));
    // Transmission is among the channels because the diffuse alpha is below 1; specular and
    // emission are written because the material gives them.
    EXPECT_EQ(channels, TK_Color::Diffuse | TK_Color::Transmission | TK_Color::Specular | TK_Color::Emission);
    EXPECT_NEAR(transmission, 0.75f, 0.002f);
}

TEST(PackageTarget, AbsoluteImageNamesStayAndImagesTheCoderRefusesGive110) {
    modeltest::ScopedTempFolder temp;
    testsupport::TempDir images;
    // A 3 x 3 image of grey value 90, small enough for the JPEG coder.
    std::vector<unsigned char> small(3 * 3 * 3, 90);
    testsupport::writeFile(images.file("small.ppm"), ppm(3, 3, small));
    // Wider than the JPEG coder's limit of 65500 pixels.
    testsupport::writeFile(images.file("wide.ppm"), ppm(70000, 1, std::vector<unsigned char>(70000 * 3, 7)));
    // The file names are absolute paths in a folder other than the model's.
    importtest::LoadedModel jt("node r assembly \"R\" { child a child b }\n"
                 "node a part \"A\" { texture { file \"" + images.file("small.ppm") + "\" } }\n"
                 "node b part \"B\" { texture { file \"" + images.file("wide.ppm") + "\" } }\nroot r\n");
    ErrorCodeList::Clear();
    std::string folder;
    {
        CPackageTarget target;
        ASSERT_TRUE(target.Open(Ostrel::DWFString(jt.dir.file("out.dwf").c_str()), 0));
        target.OpenRootSegment();
        TextureState state;
        JtkTextureImage* image = nullptr;
        jt.child(0)->getTexImage(image);
        // The folder given for relative names does not matter for an absolute one.
        EXPECT_TRUE(TranslateTexture(*target.TopSegment(), image, target, state.textureId, state.matrix, "/nonexistent/"));
        // The absolute name is used as it stands, so the image is found and gets the first id, -1.
        EXPECT_EQ(state.textureId, -1);
        jt.child(1)->getTexImage(image);
        // The 70000-pixel-wide image is refused with a single code 110 and a false result.
        EXPECT_FALSE(TranslateTexture(*target.TopSegment(), image, target, state.textureId, state.matrix, "/nonexistent/"));
        EXPECT_EQ(codes(), std::vector<int>{110});
        // After the refused call, the state still holds -1.
        EXPECT_EQ(state.textureId, -1);
        folder = target.TempFolder();
        // The accepted image was written as 1.jpg in the target's private folder.
        EXPECT_TRUE(exists(folder + "1.jpg"));
    }
    EXPECT_FALSE(exists(folder));
    EXPECT_TRUE(temp.files().empty());
    ErrorCodeList::Clear();
}

// MakeTempImagePath(n) is TempFolder() followed by n and ".jpg"; a path longer than 260 bytes
// throws instead of being truncated.
TEST(PackageTarget, ImagePathsAreNamedByNumberAndATooLongFolderIsRefused) {
    modeltest::ScopedTempFolder temp;
    {
        CPackageTarget target;
        const std::string folder = target.TempFolder();
        // The private folder lies directly inside the folder that TMP names.
        EXPECT_EQ(folder.rfind(temp.path() + "/", 0), 0u);
        EXPECT_EQ(target.MakeTempImagePath(12), folder + "12.jpg");
    }
    // A temporary folder whose private folder passes 260 bytes.
    const std::string deep = temp.path() + "/" + std::string(250, 'd');
    // 250 characters plus the scoped path and the private folder's name take the image path past
    // 260 bytes.
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
    ::setenv("TMP", deep.c_str(), 1);
    {
        CPackageTarget target;
        // Constructing the target succeeded; only building the image path throws.
        EXPECT_THROW(target.MakeTempImagePath(1), Ostrel::DWFOverflowException);
        std::vector<unsigned char> rgb(3, 1);
        // AddJpegTexture throws the same overflow, because it builds its image path the same way.
        EXPECT_THROW(target.AddJpegTexture(1, 1, rgb.data()), Ostrel::DWFOverflowException);
    }
    ::setenv("TMP", temp.path().c_str(), 1);
    ::rmdir(deep.c_str());
    // Both targets have gone, so both private folders have been removed.
    EXPECT_TRUE(temp.files().empty());
}

// Without a bounding box on the root, CreateDefaultView writes no view, while the root segment is
// still written.
TEST(PackageTarget, RootWithoutBoundingBoxGivesNoView) {
    modeltest::ScopedTempFolder temp;
    importtest::LoadedModel jt("node r assembly \"R\" { }\nroot r\n");
    modeltest::Bytes stream;
    {
        CPackageTarget target;
        ASSERT_TRUE(target.Open(Ostrel::DWFString(jt.dir.file("out.dwf").c_str()), 0));
        CreateDefaultView(jt.root, *target.Model());
        target.OpenRootSegment();
        target.PopSegment();
        target.Model()->close();
        std::unique_ptr<Ostrel::DWFInputStream> input(target.Model()->getInputStream());
        stream = modeltest::read_all(*input);
    }
    // opcodes gives one character per record, so find tests whether a record kind occurs anywhere
    // in the stream.
    std::string opcodes = modeltest::opcodes(modeltest::read_back(stream));
    EXPECT_EQ(opcodes.find(static_cast<char>(TKE_View)), std::string::npos);
    EXPECT_NE(opcodes.find(static_cast<char>(TKE_Open_Segment)), std::string::npos);
}

}  // namespace
