/*
 * Exercises the specialised resource kinds (graphic, image, font and signature) by writing each
 * with DWFXMLSerializable flag combinations through the shared Serialize helper. Each result is
 * checked as exact text, as a substring, or as the element names Parse returns. Fresh objects
 * built with a null DWFPackageReader then read the attribute lists back, so only parsing and
 * accessors run, never stream access. ExpectWellFormed checks the collected fragments together.
 * The locale test changes the process-wide LC_NUMERIC and restores it before any assertion runs.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>
#include <vector>

#include "PackageTestSupport.h"
#include "dwf/package/CoordinateSystem.h"
#include "dwf/package/FontResource.h"
#include "dwf/package/GraphicResource.h"
#include "dwf/package/ImageResource.h"
#include "dwf/package/ResourceContainer.h"
#include "dwf/package/ResourceRelationship.h"
#include "dwf/package/SignatureResource.h"
#include "ostrel/Exception.h"

using namespace Ostrel;
using namespace Parvane;
using namespace packagetest;

namespace {

// Flags are combined with bitwise or: the manifest flag gives the short dwf:Resource form, and the
// descriptor flag with a section flag picks that section's element prefix.
const unsigned kManifest = DWFXMLSerializable::eManifest;
const unsigned kDescriptor = DWFXMLSerializable::eDescriptor;
const unsigned kEModel = DWFXMLSerializable::eEModelSection;
// Identity 4x4 transform that a graphic resource writes when configureGraphic was never called;
// the plain case appends it to its expected text.
const char* const kIdentity = "transform=\"1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\"";

TEST(ResourceKindsTest, GraphicDescriptorForms) {
    DWFGraphicResource plain(u"Model", u"3d streaming graphics", u"application/x-w3d");
    const std::string plainText = Serialize(plain, kDescriptor | kEModel);
    // In the descriptor form the title follows role and mime, and the default transform is written
    // even though none was set.
    EXPECT_EQ(plainText, std::string("<eModel:GraphicResource role=\"3d streaming graphics\" mime=\"application/x-w3d\" "
                                     "title=\"Model\" ") + kIdentity + "/>");
    // The manifest form keeps only role and mime, with no title or transform.
    EXPECT_EQ(Serialize(plain, kManifest), "<dwf:Resource role=\"3d streaming graphics\" mime=\"application/x-w3d\"/>");

    // The four extra strings come out as author, description, creationTime and modificationTime,
    // in that order.
    DWFGraphicResource full(u"T", u"2d streaming graphics", u"application/x-w2d", u"me", u"a drawing", u"yesterday",
                            u"today");
    const double transform[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
    const double extents[4] = {0, 0, 100, 50};
    const double clip[4] = {1, 1, 9, 9};
    // Arguments are transform, extents, clip, show, zOrder, effectiveResolution and orientation,
    // as the expected attribute values below confirm.
    full.configureGraphic(transform, extents, clip, false, 3, 300, DWFGraphicResource::eAlwaysDifferent);
    const double origin[3] = {0, 0, 0};
    full.addCoordinateSystem(new DWFCoordinateSystem(DWFCoordinateSystem::ePublished, origin, nullptr, u"cs", u"CS1"));
    // A null coordinate system is accepted; only one eModel:CoordinateSystem element is written,
    // and the iterator is empty after the real one is removed.
    full.addCoordinateSystem(nullptr);
    full.addProperty(u"p", u"v");
    full.addRelationship(new DWFResourceRelationship(DWFString(u"R"), DWFString(u"t")));
    const std::string fullText = Serialize(full, kDescriptor | kEModel);
    // Cuts through the first '>' so only the opening tag is compared exactly; the children are
    // checked by name below.
    const std::string start = fullText.substr(0, fullText.find('>') + 1);
    EXPECT_EQ(start,
              "<eModel:GraphicResource role=\"2d streaming graphics\" mime=\"application/x-w2d\" title=\"T\" author=\"me\" "
              "description=\"a drawing\" creationTime=\"yesterday\" modificationTime=\"today\" "
              "orientation=\"alwaysDifferent\" show=\"false\" zOrder=\"3\" clip=\"1 1 9 9\" extents=\"0 0 100 50\" "
              "transform=\"2 0 0 0 0 2 0 0 0 0 2 0 1 2 3 1\" effectiveResolution=\"300\">");
    std::vector<std::string> names;
    for (const ParsedElement& e : Parse(fullText)) {
        names.push_back(e.name);
    }
    // Children come in a fixed order: properties, then coordinate systems, then relationships,
    // each wrapper holding its one child.
    EXPECT_EQ(names, (std::vector<std::string>{"eModel:GraphicResource", "eModel:Properties", "eModel:Property",
                                               "eModel:CoordinateSystems", "eModel:CoordinateSystem",
                                               "eModel:Relationships", "eModel:Relationship"}));
    ExpectWellFormed({plainText, fullText});

    // Orientation codes beyond the named ones are written "decoupled" and read back as such.
    DWFGraphicResource odd(u"", u"r", u"m");
    // Orientation 7 matches no named value; show is true, and the next check shows no show
    // attribute is written in that case.
    odd.configureGraphic(nullptr, nullptr, nullptr, true, 0, 0, 7);
    const std::string oddText = Serialize(odd, kDescriptor);
    EXPECT_NE(oddText.find("orientation=\"decoupled\""), std::string::npos);
    EXPECT_EQ(oddText.find("show="), std::string::npos);
    // The cast selects the constructor that takes a package reader, giving a reading-side object
    // with no reader behind it.
    DWFGraphicResource oddRead(static_cast<DWFPackageReader*>(nullptr));
    // list() yields the first element's attributes as a null-terminated name/value array, the form
    // parseAttributeList takes.
    oddRead.parseAttributeList(Parse(oddText)[0].list());
    EXPECT_EQ(oddRead.orientation(), DWFGraphicResource::eDecoupled);

    // configureGraphic with null arrays changes only the scalars.
    full.configureGraphic(nullptr, nullptr, nullptr, true, 0, 0, 0);
    // Index 12 still holds 1 from the earlier transform {2,0,0,0, 0,2,0,0, 0,0,2,0, 1,2,3,1};
    // extents[2] is 100 and clip[3] is 9 from before.
    EXPECT_EQ(full.transform()[12], 1);
    EXPECT_EQ(full.extents()[2], 100);
    EXPECT_EQ(full.clip()[3], 9);
    EXPECT_TRUE(full.show());
    EXPECT_EQ(full.orientation(), 0);

    // Coordinate systems come and go.
    std::unique_ptr<DWFGraphicResource::tCoordinateSystemIterator> it(full.getCoordinateSystems());
    ASSERT_TRUE(it->valid());
    DWFCoordinateSystem* system = it->get();
    // Removing with false returns ownership to the caller, and kept takes it.
    full.removeCoordinateSystem(system, false);
    std::unique_ptr<DWFCoordinateSystem> kept(system);
    std::unique_ptr<DWFGraphicResource::tCoordinateSystemIterator> none(full.getCoordinateSystems());
    EXPECT_FALSE(none->valid());
    // This one is left in place for the resource to release when full goes out of scope.
    full.addCoordinateSystem(new DWFCoordinateSystem);
}

TEST(ResourceKindsTest, GraphicAndImageReadWhatTheyWrite) {
    DWFImageResource image(u"12", u"texture", u"image/png");
    const double transform[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16.5};
    const double extents[4] = {0, 0, 640, 480};
    // The clip is null, so it stays all zeros after reading back; zOrder may be negative.
    image.configureGraphic(transform, extents, nullptr, false, -2, 96, DWFGraphicResource::eAlwaysInSync);
    const double original[4] = {0.5, 0.25, 2, 3};
    // Arguments are colorDepth, scanned, invertColors, scannedResolution and originalExtents; the
    // descriptor writes them as scanned, invertColors, scannedResolution, colorDepth,
    // originalExtents.
    image.configureImage(32, true, true, 300, original);
    const std::string text = Serialize(image, kDescriptor | kEModel);
    EXPECT_EQ(text.find("<eModel:ImageResource "), 0u);
    EXPECT_NE(text.find("scanned=\"true\" invertColors=\"true\" scannedResolution=\"300\" colorDepth=\"32\" "
                        "originalExtents=\"0.5 0.25 2 3\""),
              std::string::npos);
    ExpectWellFormed({text});

    DWFImageResource read(static_cast<DWFPackageReader*>(nullptr));
    read.parseAttributeList(Parse(text)[0].list());
    EXPECT_EQ(Utf8(read.title()), "12");
    EXPECT_EQ(Utf8(read.role()), "texture");
    EXPECT_FALSE(read.show());
    EXPECT_EQ(read.zOrder(), -2);
    EXPECT_EQ(read.effectiveResolution(), 96);
    EXPECT_EQ(read.orientation(), DWFGraphicResource::eAlwaysInSync);
    for (int i = 0; i < 16; ++i) {
        // The last transform entry, 16.5, must come back exact, so numbers are written at full
        // precision.
        EXPECT_EQ(read.transform()[i], transform[i]);
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(read.extents()[i], extents[i]);
        EXPECT_EQ(read.clip()[i], 0);
        EXPECT_EQ(read.originalExtents()[i], original[i]);
    }
    EXPECT_TRUE(read.scanned());
    EXPECT_TRUE(read.invertColors());
    EXPECT_EQ(read.colorDepth(), 32);
    EXPECT_EQ(read.scannedResolution(), 300);
    // Re-serialising the read object must reproduce the original text byte for byte.
    EXPECT_EQ(Serialize(read, kDescriptor | kEModel), text);

    // Attribute order does not matter; a colour depth is kept in 8 bits; short lists keep
    // what they do not reach.
    const char* attributes[] = {"colorDepth", "280", "eModel:scannedResolution", "150", "transform", "5 6",
                                "show", "0", nullptr, nullptr};
    DWFImageResource other(static_cast<DWFPackageReader*>(nullptr));
    other.parseAttributeList(attributes);
    EXPECT_EQ(other.colorDepth(), 24);
    EXPECT_EQ(other.scannedResolution(), 150);
    EXPECT_EQ(other.transform()[0], 5);
    EXPECT_EQ(other.transform()[1], 6);
    EXPECT_EQ(other.transform()[5], 1);
    EXPECT_FALSE(other.show());
    // A null attribute list is rejected with an exception, not ignored.
    EXPECT_THROW(other.parseAttributeList(nullptr), DWFInvalidArgumentException);
}

// Numbers are written and read the same way under a decimal-comma locale.
TEST(ResourceKindsTest, NumbersIgnoreTheLocale) {
    // Copied into a std::string because the pointer setlocale returns may be overwritten by the
    // next setlocale call.
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
    // Tries two common spellings of a German locale and skips the test if neither is installed.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr && std::setlocale(LC_NUMERIC, "de_DE.utf8") == nullptr) {
        GTEST_SKIP() << "no decimal-comma locale";
    }
    DWFImageResource image(u"", u"texture", u"image/jpeg");
    const double extents[4] = {0.5, 1.25, -2.75, 1e-7};
    image.configureGraphic(nullptr, extents, nullptr, true, 0, 0, 0);
    image.configureImage(24, false, false, 0, extents);
    const std::string text = Serialize(image, kDescriptor);
    DWFImageResource read(static_cast<DWFPackageReader*>(nullptr));
    read.parseAttributeList(Parse(text)[0].list());
    // Restored straight after writing and parsing, so the checks and later tests run under the
    // original locale.
    std::setlocale(LC_NUMERIC, old.c_str());
    // The decimal separator stays a point, and 1e-7 is written with seventeen significant digits,
    // enough for the exact round trip checked below.
    EXPECT_NE(text.find("extents=\"0.5 1.25 -2.75 9.9999999999999995e-08\""), std::string::npos) << text;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(read.extents()[i], extents[i]);
        EXPECT_EQ(read.originalExtents()[i], extents[i]);
    }
}

TEST(ResourceKindsTest, FontResources) {
    // Arguments are request, privilege, characterCode, canonicalName and logfontName; role and
    // mime are fixed by the font kind, as the next two checks show.
    DWFFontResource font(7, DWFFontResource::eInstallable, DWFFontResource::eSymbol, u"Canon", u"Log");
    EXPECT_EQ(Utf8(font.role()), "font");
    EXPECT_EQ(Utf8(font.mime()), "application/x-font");
    // logfontName is written before canonicalName, the reverse of the constructor's order.
    EXPECT_EQ(Serialize(font, kDescriptor | DWFXMLSerializable::eEPlotSection),
              "<ePlot:FontResource role=\"font\" mime=\"application/x-font\" request=\"7\" privilege=\"installable\" "
              "characterCode=\"symbol\" logfontName=\"Log\" canonicalName=\"Canon\"/>");
    // As with other resources, the manifest form drops everything but role and mime.
    EXPECT_EQ(Serialize(font, kManifest), "<dwf:Resource role=\"font\" mime=\"application/x-font\"/>");

    // Each row pairs a privilege and character code with the attribute text it must produce; 0 for
    // both gives noEmbedding and glyphIdx.
    struct Row {
        int privilege, code;
        const char* expected;
    } rows[] = {
        {0, 0, "request=\"0\" privilege=\"noEmbedding\" characterCode=\"glyphIdx\""},
        {DWFFontResource::ePreviewPrint, DWFFontResource::eUnicode,
         "request=\"0\" privilege=\"previewPrint\" characterCode=\"unicode\""},
        {DWFFontResource::eEditable, DWFFontResource::eGlyphIndex,
         "request=\"0\" privilege=\"editable\" characterCode=\"glyphIdx\""},
    };
    std::vector<std::string> fragments;
    for (const Row& row : rows) {
        DWFFontResource f(0, row.privilege, row.code, u"", u"");
        const std::string text = Serialize(f, kDescriptor);
        EXPECT_NE(text.find(row.expected), std::string::npos) << text;
        fragments.push_back(text);
    }

    // Read without privilege and character code: the reading defaults are written back.
    const char* bare[] = {"role", "font", "href", "f.ef_", nullptr, nullptr};
    DWFFontResource read(static_cast<DWFPackageReader*>(nullptr));
    read.parseAttributeList(bare);
    EXPECT_NE(Serialize(read, kDescriptor).find("request=\"0\" privilege=\"noEmbedding\" characterCode=\"unicode\""),
              std::string::npos);

    // A full round trip, including properties written inside the element.
    font.addProperty(u"k", u"v");
    const std::string text = Serialize(font, kDescriptor);
    fragments.push_back(text);
    ExpectWellFormed(fragments);
    std::vector<ParsedElement> e = Parse(text);
    // Three elements: the font resource, dwf:Properties, and its one dwf:Property.
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[1].name, "dwf:Properties");
    DWFFontResource copy(static_cast<DWFPackageReader*>(nullptr));
    copy.parseAttributeList(e[0].list());
    EXPECT_EQ(copy.request(), 7);
    EXPECT_EQ(copy.privilege(), DWFFontResource::eInstallable);
    EXPECT_EQ(copy.characterCode(), DWFFontResource::eSymbol);
    EXPECT_EQ(Utf8(copy.canonicalName()), "Canon");
    EXPECT_EQ(Utf8(copy.logfontName()), "Log");

    // Unknown words leave the fields.
    const char* unknown[] = {"privilege", "everything", "characterCode", "ascii", nullptr, nullptr};
    copy.parseAttributeList(unknown);
    EXPECT_EQ(copy.privilege(), DWFFontResource::eInstallable);
    EXPECT_EQ(copy.characterCode(), DWFFontResource::eSymbol);
}

TEST(ResourceKindsTest, SignatureResourcesStayOutOfTheManifest) {
    DWFResourceContainer section;
    DWFSignatureResource* signature = new DWFSignatureResource;
    EXPECT_EQ(Utf8(signature->role()), "signature");
    EXPECT_EQ(Utf8(signature->mime()), "text/xml");
    // The container takes both resources; the manifest written from it must leave out the
    // signature and keep the font.
    section.addResource(signature, true);
    section.addResource(new DWFResource(u"", u"font", u"application/x-font", u"f"), true);
    const std::string toc = Serialize(section.getSerializable(), kManifest);
    EXPECT_EQ(toc.find("signature"), std::string::npos);
    EXPECT_NE(toc.find("role=\"font\""), std::string::npos);

    // The eSignatures flag gives the Signatures: prefix, and the href written is the resource's
    // package path.
    const std::string descriptor = Serialize(section.getSerializable(), kDescriptor | DWFXMLSerializable::eSignatures);
    EXPECT_NE(descriptor.find("<Signatures:SignatureResource role=\"signature\" mime=\"text/xml\" href=\"" +
                              Utf8(signature->packagePath()) + "\""),
              std::string::npos);
    ExpectWellFormed({toc, descriptor});

    DWFSignatureResource read(static_cast<DWFPackageReader*>(nullptr));
    std::vector<ParsedElement> elements = Parse(descriptor);  // Resources, then by role: font, signature
    ASSERT_EQ(elements.size(), 3u);
    read.parseAttributeList(elements[2].list());
    // Reading back restores both the href and the object id the original carried.
    EXPECT_TRUE(read.href() == signature->packagePath());
    EXPECT_TRUE(read.objectID() == signature->objectID());
    EXPECT_THROW(read.parseAttributeList(nullptr), DWFInvalidArgumentException);
}

}  // namespace
