// The DWF 6 package writer: whole packages checked by outside tools, the version chosen from
// what the package holds, member levels, manifest properties, and failed writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <typeinfo>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "PackageCheck.h"
#include "dwf/package/PackageTestSupport.h"
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/ControlRecords.h"
#include "dwf/mirrax/SegmentRecords.h"
#include "dwf/mirrax/W3DStreamWriter.h"
#include "dwf/package/Content.h"
#include "dwf/package/ContentManager.h"
#include "dwf/package/CustomSection.h"
#include "dwf/package/EModelSection.h"
#include "dwf/package/EPlotSection.h"
#include "dwf/package/Entity.h"
#include "dwf/package/GlobalSection.h"
#include "dwf/package/GraphicResource.h"
#include "dwf/package/ImageResource.h"
#include "dwf/package/Interface.h"
#include "dwf/package/Manifest.h"
#include "dwf/package/Object.h"
#include "dwf/package/Property.h"
#include "dwf/package/PropertySet.h"
#include "dwf/package/SectionContentResource.h"
#include "dwf/package/Units.h"
#include "dwf/package/writer/DWF6PackageWriter.h"
#include "dwf/package/writer/PackageFileDescriptor.h"
#include "dwf/package/reader/PackageReader.h"
#include "dwf/package/writer/extensions/PackageVersionExtensions.h"
#include "dwf/presentation/ContentPresentation.h"
#include "dwf/presentation/ContentPresentationResource.h"
#include "dwf/presentation/ContentPresentationView.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"
#include "ostrel/OutputStream.h"
#include "ostrel/posix/ReplacedFile.h"
#include "ostrel/posix/SystemFailure.h"
#include "ostrel/zip/ZippingOutputStream.h"
#include "support/TestSupport.h"

using namespace Parvane;
using Ostrel::DWFFile;
using Ostrel::DWFString;

namespace {

// Shorthand for a DWFString built from a narrow literal.
DWFString S(const char* z) { return DWFString(z); }

// The type ids the writer puts in the name of the empty TYPEINFO member that comes first in a
// model or plot package.
const char kEModelTypeID[] = "75E513A9-6C41-4C91-BAA6-81E593FAAC10";
const char kEPlotTypeID[] = "715941D4-1AC2-4545-8185-BC40E053B551";

// A small W3D stream: header, one segment, the end.
std::string smallW3D() {
    // An output stream that keeps every byte written in memory; write always accepts all n bytes
    // and flush has nothing to do.
    struct Memory : Ostrel::DWFOutputStream {
        std::string zBytes;
        size_t write(const void* p, size_t n) override {
            zBytes.append(static_cast<const char*>(p), n);
            return n;
        }
        void flush() override {}
    } oMemory;
    BStreamFileToolkit oToolkit;
    // Records reach the stream in notify order: the header, opening and closing a segment named
    // "root", then the terminator; close finishes the stream.
    W3DStreamWriter oWriter(oMemory, oToolkit);
    oWriter.open(0);
    TK_Header oHeader;
    oWriter.notify(&oHeader, 0);
    TK_Open_Segment oOpen;
    oOpen.SetName("root");
    oWriter.notify(&oOpen, 0);
    TK_Close_Segment oClose;
    oWriter.notify(&oClose, 0);
    TK_Terminator oEnd(TKE_Termination);
    oWriter.notify(&oEnd, 0);
    oWriter.close();
    // These bytes are stored as the graphic resource and compared byte for byte with the member
    // read back from the package.
    return oMemory.zBytes;
}

// A 1x1 PNG.
const unsigned char kPNG[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                              0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                              0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78,
                              0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D, 0xB4, 0x00,
                              0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// A stream over a copy of the bytes, owned by the stream.
Ostrel::DWFInputStream* streamOf(const std::string& zBytes) {
    // An empty string still gets a one-byte buffer, so the stream never holds a null pointer;
    // memcpy then copies zero bytes.
    char* pCopy = new char[zBytes.size() ? zBytes.size() : 1];
    std::memcpy(pCopy, zBytes.data(), zBytes.size());
    // The length given is the string's, not the buffer's, so an empty string gives a stream of
    // zero bytes.
    return new Ostrel::DWFBufferInputStream(pCopy, zBytes.size(), true);
}

// A stream that hands out its bytes but says none are left, and may fail after some.
class ReluctantStream : public Ostrel::DWFInputStream {
public:
    // nFailAfter -1 never fails; otherwise every read made once _nAt has reached nFailAfter
    // throws.
    ReluctantStream(std::string zBytes, long nFailAfter = -1) : _zBytes(std::move(zBytes)), _nFailAfter(nFailAfter) {}
    // Reporting 0 available means a writer cannot learn the length here and must keep reading
    // until read returns 0.
    size_t available() const override { return 0; }
    size_t read(void* pBuffer, size_t nBytes) override {
        // The check comes before any bytes are copied: with nFailAfter 2000 the first two reads
        // return 1000 bytes each and the third throws at 2000.
        if (_nFailAfter >= 0 && long(_nAt) >= _nFailAfter) {
            OSTREL_THROW(Ostrel::DWFIOException, u"The source went away", "ReluctantStream::read");
        }
        // At most 1000 bytes per call and never past the end, so a read at the end returns 0.
        size_t n = std::min<size_t>(std::min<size_t>(nBytes, 1000), _zBytes.size() - _nAt);
        std::memcpy(pBuffer, _zBytes.data() + _nAt, n);
        _nAt += n;
        return n;
    }
    // Seeking is ignored and always answers 0.
    off_t seek(int, off_t) override { return 0; }

private:
    std::string _zBytes;
    long _nFailAfter;
    size_t _nAt = 0;
};

// Repeats one phrase and cuts the result to exactly n characters; the repetition makes it deflate
// well, which the level checks use.
std::string text(std::size_t n) {
    std::string z;
    while (z.size() < n) z += "compressible text, ";
    return z.substr(0, n);
}

// A 3D model section as the import road builds it: a W3D stream, a texture under it, the
// section part of the content, and a navigation presentation.
struct ModelPackage {
    // Kept so a test can add resources to the section after build and find the graphic.
    DWFEModelSection* pSection = nullptr;
    DWFGraphicResource* pGraphic = nullptr;
    // The W3D bytes given to the graphic, kept for comparison with the stored member.
    std::string zW3D;

    // zName and zValue go into the content (object label, property value).
    void build(DWF6PackageWriter& rWriter, const DWFString& zName, const DWFString& zValue,
               bool bPresentation = true) {
        DWFContentManager* pManager = rWriter.getContentManager();
        DWFContent* pContent = pManager->getContent();
        // One entity and one object in the primary content; zName becomes both the label and a
        // property name, and zValue the value of "Material", so both texts reach the content XML.
        DWFEntity* pEntity = pContent->addEntity(nullptr);
        DWFObject* pObject = pContent->addObject(pEntity, nullptr);
        pObject->setLabel(zName);
        pObject->addProperty(S("Material"), zValue, S("Part"));
        pObject->addProperty(zName, S("42"), S("Part"));

        // The name and title are empty; PlotOrdersNamesAndTheAddingRules shows the writer gives an
        // added model section a type-plus-id name.
        pSection = new DWFEModelSection(S(""), S(""), 1.0, DWFSource(S("gear.jt"), S("JT"), S("")), nullptr);
        zW3D = smallW3D();
        pGraphic = new DWFGraphicResource(S("Gear"), S("3d streaming graphics"), S("application/x-w3d"));
        // The stream owns its own copy of zW3D, and the length given is exact.
        pGraphic->setInputStream(streamOf(zW3D), zW3D.size());
        pSection->addResource(pGraphic, true);
        DWFImageResource* pTexture = new DWFImageResource(S("texture"), S("texture"), S("image/png"));
        pTexture->setInputStream(streamOf(std::string(reinterpret_cast<const char*>(kPNG), sizeof(kPNG))),
                                 sizeof(kPNG));
        // The texture is added with pGraphic as its last argument; the package test stores the
        // .png member right after the .w3d one.
        pSection->addResource(pTexture, true, false, false, pGraphic);
        DWFSectionContentResource* pContentResource = new DWFSectionContentResource(pContent);
        // The instance ties pObject to the object id of the section content resource.
        pContent->addInstance(pContentResource->objectID(), pObject, 1, DWFInstance::eVisible, -1);
        pSection->addResource(pContentResource, true, false, false, pGraphic);
        // Passing false leaves out the presentation resource, one member fewer.
        if (bPresentation) {
            DWFContentPresentationResource* pPresentations =
                new DWFContentPresentationResource(S("content presentation"));
            DWFContentPresentation* pPresentation = new DWFContentPresentation(S("Navigation"));
            pPresentation->addView(new DWFContentPresentationView(S("Front")));
            pPresentations->addPresentation(pPresentation, true);
            pSection->addResource(pPresentations, true);
        }
        // The section is added only after all its resources are in place.
        rWriter.addSection(pSection);
    }
};

// Each test gets a fresh temporary folder; zPath is the target package and folder() lists what is
// left there, which shows whether a partial file remained.
struct WriterTest : ::testing::Test {
    testsupport::TempDir oDir;
    std::string zPath = oDir.file("out.dwf");

    // Entries of the folder other than "." and "..".
    std::vector<std::string> folder() {
        std::string zOut;
        // ls -A leaves out "." and ".."; the output is cut at each newline.
        testsupport::run("ls -A '" + oDir.path() + "'", &zOut);
        std::vector<std::string> oNames;
        std::size_t nAt = 0;
        while (nAt < zOut.size()) {
            std::size_t nEnd = zOut.find('\n', nAt);
            if (nEnd == std::string::npos) nEnd = zOut.size();
            // Empty pieces are skipped, so the trailing newline adds no empty name.
            if (nEnd > nAt) oNames.push_back(zOut.substr(nAt, nEnd - nAt));
            nAt = nEnd + 1;
        }
        return oNames;
    }
};

// Writes with empty texts and the same last argument every time, so only the writer's contents
// differ between tests.
void writeEmpty(DWF6PackageWriter& rWriter) { rWriter.write(S(""), S(""), S(""), S(""), S(""), 9); }

// The full model package: header, member order and names, deflate (zip method 8) for every member,
// no local extra field, and flag level 0 only for the PNG.
TEST_F(WriterTest, HandBuiltModelPackagePassesTheOutsideCheck) {
    ModelPackage oModel;
    {
        DWF6PackageWriter oWriter(DWFFile(zPath.c_str()));
        oModel.build(oWriter, S("Gear"), S("Steel"));
        writeEmpty(oWriter);
    }
    // The header text that comes before the zip data names the version.
    EXPECT_EQ("(DWF V06.20)", packagecheck::header(zPath));
    packagecheck::expectZipToolsAccept(zPath);
    const std::vector<packagecheck::Member> oMembers = packagecheck::members(zPath);
    // Eight members: the TYPEINFO, the manifest, the content, the descriptor, the W3D, the PNG,
    // then the two XML resources.
    ASSERT_EQ(8u, oMembers.size());
    // The upper-case 8-4-4-4-12 hex form of the ids the writer makes.
    const std::regex kID("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    const std::string zSection = "com.velmora.dwf.eModel_";
    EXPECT_EQ(std::string(kEModelTypeID) + ".TYPEINFO", oMembers[0].zName);
    EXPECT_EQ(0, oMembers[0].nSize);
    EXPECT_EQ("manifest.xml", oMembers[1].zName);
    EXPECT_TRUE(std::regex_match(oMembers[2].zName.substr(0, 36), kID) &&
                oMembers[2].zName.substr(36) == ".content.xml")
        << oMembers[2].zName;
    // Section members sit under a folder named by the section, split off at the backslash; the
    // folder is the section type, "_" and an id.
    const std::string zFolder = oMembers[3].zName.substr(0, oMembers[3].zName.find('\\'));
    EXPECT_EQ(zSection, zFolder.substr(0, zSection.size()));
    EXPECT_TRUE(std::regex_match(zFolder.substr(zSection.size()), kID)) << zFolder;
    EXPECT_EQ(zFolder + "\\descriptor.xml", oMembers[3].zName);
    EXPECT_EQ(".w3d", oMembers[4].zName.substr(oMembers[4].zName.size() - 4));
    EXPECT_EQ(".png", oMembers[5].zName.substr(oMembers[5].zName.size() - 4));
    // The content definition, then the content presentation (role order), both XML.
    EXPECT_EQ(".xml", oMembers[6].zName.substr(oMembers[6].zName.size() - 4));
    EXPECT_EQ(".xml", oMembers[7].zName.substr(oMembers[7].zName.size() - 4));
    for (const auto& rMember : oMembers) {
        SCOPED_TRACE(rMember.zName);
        EXPECT_EQ(8, rMember.nMethod);
        EXPECT_EQ(0, rMember.nLocalExtra);
        // Every member but the PNG carries level 2 in its flag bits;
        // ResourceLevelsFollowTypeAndOwnMode shows images are stored at level 0.
        EXPECT_EQ(rMember.zName.find(".png") != std::string::npos ? 0 : 2, rMember.nFlagLevel);
    }
    const std::string zStored = packagecheck::member(zPath, oMembers[4].zName);
    EXPECT_EQ(oModel.zW3D, zStored);
    // The stored stream reads to its end through the toolkit.
    BStreamFileToolkit oReader;
    // The toolkit parses the whole stored stream in one chunk and reports Complete, so the
    // terminator record survived storage.
    EXPECT_EQ(StreamStatus::Complete, oReader.ParseChunk(zStored.data(), int(zStored.size())));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kPNG), sizeof(kPNG)),
              packagecheck::member(zPath, oMembers[5].zName));
    // The last checks, done by outside tools, cover every member's XML and the manifest's
    // agreement with what is stored.
    packagecheck::expectWellFormedAndConsistent(zPath);
}

TEST_F(WriterTest, ContentPresentationMemberFollowsTheContentDefinition) {
    ModelPackage oModel;
    {
        DWF6PackageWriter oWriter(DWFFile(zPath.c_str()));
        oModel.build(oWriter, S("Gear"), S("Steel"));
        writeEmpty(oWriter);
    }
    // The descriptor names the two XML resources: the content definition is stored first.
    const std::vector<packagecheck::Member> oMembers = packagecheck::members(zPath);
    // The script maps each href in the descriptor to its role and prints, in stored order, the
    // role of each member, or "-" for members the descriptor does not name.
    std::string zOut;
    ASSERT_EQ(0, testsupport::runPython(
                     "import sys, zipfile\nimport xml.etree.ElementTree as ET\n"
                     "z = zipfile.ZipFile(sys.argv[1]); names = z.namelist()\n"
                     "d = [n for n in names if n.endswith('descriptor.xml')][0]\n"
                     "roles = dict((r.get('href'), r.get('role')) for r in ET.fromstring(z.read(d)).iter() if r.get('href'))\n"
                     "print(' '.join(roles.get(n, '-') for n in names))\n",
                     {zPath}, &zOut));
    // The TYPEINFO, manifest, content and descriptor are not named by the descriptor; the named
    // ones follow in the order checked above.
    EXPECT_EQ("- - - - 3d streaming graphics texture content definition content presentation\n", zOut);
    EXPECT_EQ(8u, oMembers.size());
}

TEST_F(WriterTest, NonASCIIAndForbiddenCharactersStillParse) {
    // A control character, a non-character and a lone surrogate beside real non-ASCII text.
    const char16_t zName[] = {u'Z', 0x00FC, u'r', 0x20AC, 0xD834, 0xDD1E, 0x0001, 0xFFFF, u'x', 0xDC00, u'<', u'&', 0};
    const char16_t zValue[] = {0x65E5, 0x672C, 0x0008, u'"', 0x001F, u'>', 0};
    ModelPackage oModel;
    {
        DWF6PackageWriter oWriter(DWFFile(zPath.c_str()));
        oModel.build(oWriter, DWFString(zName), DWFString(zValue));
        // The same text is also a manifest property name, which is where the Python check looks
        // for it.
        oWriter.getManifestProperties().addProperty(DWFString(zName), DWFString(zValue));
        writeEmpty(oWriter);
    }
    packagecheck::expectZipToolsAccept(zPath);
    packagecheck::expectWellFormedAndConsistent(zPath);
    // The real characters survive; the forbidden ones became the replacement character.
    std::string zOut;
    // The wanted name keeps ü, € and the pair (as one character), turns 0x0001, 0xFFFF and the
    // lone surrogate into U+FFFD each, and keeps "<" and "&". On a miss, print returns None, so
    // "None or 1" exits 1 after printing the names.
    EXPECT_EQ(0, testsupport::runPython(
                     "import sys, zipfile\nimport xml.etree.ElementTree as ET\n"
                     "z = zipfile.ZipFile(sys.argv[1])\n"
                     "m = ET.fromstring(z.read('manifest.xml'))\n"
                     "names = [p.get('name') for p in m.iter('{DWF-Manifest:6.0}Property')]\n"
                     "want = 'Z\\u00fcr\\u20ac\\U0001D11E\\ufffd\\ufffdx\\ufffd<&'\n"
                     "sys.exit(0 if want in names else print(ascii(names)) or 1)\n",
                     {zPath}, &zOut))
        << zOut;
}

// The version in the header is chosen from what the package holds, and with it the TYPEINFO member
// that comes first.
TEST_F(WriterTest, VersionFollowsWhatThePackageHolds) {
    struct Row {
        const char* zCase;
        int nEModel;
        int nEPlot;
        bool bContent;
        bool bMarkup;
        const char* zHeader;
        std::string zTypeInfo;
    };
    // Content alone gives 6.20 and a "3D markup" resource 6.21; a single model without content
    // gives 6.01; two models, or a plot with a model, give 6.11; no model gives 6.00 and no
    // TYPEINFO member. With a plot present, the TYPEINFO is the plot's.
    const Row aRows[] = {
        {"the road", 1, 0, true, false, "(DWF V06.20)", std::string(kEModelTypeID) + ".TYPEINFO"},
        {"3D markup", 1, 0, true, true, "(DWF V06.21)", std::string(kEModelTypeID) + ".TYPEINFO"},
        {"one model", 1, 0, false, false, "(DWF V06.01)", std::string(kEModelTypeID) + ".TYPEINFO"},
        {"two models", 2, 0, false, false, "(DWF V06.11)", std::string(kEModelTypeID) + ".TYPEINFO"},
        {"plot and model", 1, 1, false, false, "(DWF V06.11)", std::string(kEPlotTypeID) + ".TYPEINFO"},
        {"no model", 0, 0, false, false, "(DWF V06.00)", ""},
    };
    for (const Row& rRow : aRows) {
        SCOPED_TRACE(rRow.zCase);
        // Each row writes its own file, so rows cannot see each other's output.
        const std::string zFile = oDir.file(std::string(rRow.zCase) + ".dwf");
        {
            DWF6PackageWriter oWriter(DWFFile(zFile.c_str()));
            // Every package gets an interface, since IncompletePackagesAreRefusedWithoutAFile
            // shows a manifest without one is refused.
            oWriter.addInterface(new DWFInterface(S("x"), S("y"), S("AAAAAAAA-0000-0000-0000-000000000000")));
            if (rRow.bContent) {
                // Asking for the primary content creates it; that alone moves the version from
                // 6.01 to 6.20.
                oWriter.getContentManager()->getContent();
            }
            for (int i = 0; i < rRow.nEPlot; ++i) {
                // Plot sections are added before model sections.
                oWriter.addSection(new DWFEPlotSection(S("plot"), S("P1"), 0.0, DWFSource(), 0x00FFFFFF, nullptr));
            }
            for (int i = 0; i < rRow.nEModel; ++i) {
                DWFEModelSection* pModel = new DWFEModelSection(S(""), S(""), 1.0, DWFSource(), nullptr);
                if (rRow.bMarkup) {
                    DWFResource* pMarkup = new DWFResource(S(""), S("3D markup"), S("text/xml"));
                    pMarkup->setInputStream(streamOf("<m/>"), 4);
                    pModel->addResource(pMarkup, true);
                }
                oWriter.addSection(pModel);
            }
            writeEmpty(oWriter);
        }
        EXPECT_EQ(rRow.zHeader, packagecheck::header(zFile));
        const auto oMembers = packagecheck::members(zFile);
        ASSERT_FALSE(oMembers.empty());
        // Without a TYPEINFO member the manifest is the first member.
        if (rRow.zTypeInfo.empty()) {
            EXPECT_EQ("manifest.xml", oMembers[0].zName);
        } else {
            EXPECT_EQ(rRow.zTypeInfo, oMembers[0].zName);
            EXPECT_EQ(0, oMembers[0].nSize);
            EXPECT_EQ("manifest.xml", oMembers[1].zName);
        }
        packagecheck::expectZipToolsAccept(zFile);
    }
}

// Each resource's level comes from its MIME type unless it has its own zip mode; the flag level
// and the compressed size show which was used.
TEST_F(WriterTest, ResourceLevelsFollowTypeAndOwnMode) {
    {
        DWF6PackageWriter oWriter(DWFFile(zPath.c_str()));
        DWFSection* pSection = new DWFCustomSection(S("custom"), S("c"), S(""), 1.0, 7.0, DWFSource());
        // All three behavior flags are off; the test expects the section stored as "custom_Stuff"
        // and no descriptor member for it.
        pSection->setBehavior(DWFSection::tBehavior{false, false, false});
        pSection->rename(S("Stuff"));
        // 20000 characters of repetitive text: deflated it shrinks far below 2000 bytes, stored it
        // does not shrink at all.
        const std::string zText = text(20000);
        struct Case {
            const char* zHRef;
            const char* zMIME;
            int nOwnMode;
        };
        // PNG, JPEG and XML resources at their default levels, and one more PNG with its own mode
        // 5.
        for (const Case& rCase : {Case{"a.png", "image/png", -1}, Case{"b.jpg", "image/jpeg", -1},
                                  Case{"c.xml", "text/xml", -1}, Case{"d.png", "image/png", 5}}) {
            DWFResource* pResource = new DWFResource(S(""), S("data"), S(rCase.zMIME), S(rCase.zHRef));
            pResource->setInputStream(streamOf(zText), zText.size());
            // Only d.png gets a zip mode of its own.
            if (rCase.nOwnMode >= 0) pResource->setZipMode(true, rCase.nOwnMode);
            pSection->addResource(pResource, true);
        }
        oWriter.addInterface(new DWFInterface(S("x"), S("y"), S("AAAAAAAA-0000-0000-0000-000000000000")));
        oWriter.addSection(pSection);
        writeEmpty(oWriter);
    }
    packagecheck::expectZipToolsAccept(zPath);
    std::map<std::string, packagecheck::Member> oByName;
    for (const auto& rMember : packagecheck::members(zPath)) oByName[rMember.zName] = rMember;
    // A section without descriptor stores its resources as "<name>\<href>".
    ASSERT_EQ(1u, oByName.count("custom_Stuff\\a.png"));
    EXPECT_EQ(0u, oByName.count("custom_Stuff\\descriptor.xml"));
    // Level 0 stores the bytes in stored deflate blocks (a little larger than the bytes).
    EXPECT_GE(oByName["custom_Stuff\\a.png"].nCompressed, oByName["custom_Stuff\\a.png"].nSize);
    EXPECT_GE(oByName["custom_Stuff\\b.jpg"].nCompressed, oByName["custom_Stuff\\b.jpg"].nSize);
    // XML resources are deflated at level 2 and the text shrinks below 2000 bytes.
    EXPECT_EQ(2, oByName["custom_Stuff\\c.xml"].nFlagLevel);
    EXPECT_LT(oByName["custom_Stuff\\c.xml"].nCompressed, 2000);
    // d.png's own mode compresses it, though its flag bits still read level 0.
    EXPECT_EQ(0, oByName["custom_Stuff\\d.png"].nFlagLevel);
    EXPECT_LT(oByName["custom_Stuff\\d.png"].nCompressed, 2000);
}

// Manifest properties come from the write call's texts, the core property set and the other
// property set.
TEST_F(WriterTest, ManifestPropertiesFromProductTextsAndSets) {
    {
        DWF6PackageWriter oWriter(DWFFile(zPath.c_str()));
        ModelPackage oModel;
        oModel.build(oWriter, S("Gear"), S("Steel"), false);
        DWFPropertySet oCore;
        // The core set is accepted only with this schema id.
        oCore.setSchemaID(S("6B241FB3-E174-4B01-9685-60381F320DA7"));
        oCore.addProperty(S("title"), S("second"), S("b"));
        // Two "title" properties; the manifest keeps only the later one, "first", and drops the
        // "unknown" name entirely.
        oCore.addProperty(S("title"), S("first"), S("a"));
        oCore.addProperty(S("unknown"), S("x"), S("a"));
        oWriter.setCoreProperties(&oCore);
        DWFPropertySet oWrong;
        // An id that differs from the core schema id in one character is refused.
        oWrong.setSchemaID(S("6B241FB6-E174-4B01-9685-60381F320DA7"));
        try {
            oWriter.setCoreProperties(&oWrong);
            ADD_FAILURE() << "a set of another schema was taken";
        } catch (const Ostrel::DWFUnexpectedException& e) {
            EXPECT_EQ(DWFString(u"The PropertySet does not have the CoreProperties SchemaID"), DWFString(e.message()));
        }
        {
            // The caller's container may go before the write.
            DWFPropertySet oOther;
            oOther.addProperty(S("Sheet"), S("A1"), S("x"));
            // The set goes out of scope before the write, yet "Sheet" appears in the manifest
            // under category "x".
            oWriter.setOtherProperties(&oOther);
        }
        // The second text is written as SourceProductName and the fourth as DWFProductVendor; the
        // writer adds its own version property.
        oWriter.write(S(""), S("JT"), S(""), S("Velmora"), S(""), 9);
    }
    std::string zOut;
    EXPECT_EQ(0, testsupport::runPython(
                     "import sys, zipfile\nimport xml.etree.ElementTree as ET\n"
                     "m = ET.fromstring(zipfile.ZipFile(sys.argv[1]).read('manifest.xml'))\n"
                     "p = sorted((e.get('category') or '', e.get('name'), e.get('value')) for e in "
                     "m.iter('{DWF-Manifest:6.0}Property'))\n"
                     "print(p)\n",
                     {zPath}, &zOut));
    EXPECT_EQ("[('', 'DWFProductVendor', 'Velmora'), ('', 'ParvaneVersion', '7.7.1.15'), "
              "('', 'SourceProductName', 'JT'), ('6B241FB3-E174-4B01-9685-60381F320DA7', 'title', 'first'), "
              "('x', 'Sheet', 'A1')]\n",
              zOut);
}

// A write that fails partway leaves only the target, with its earlier bytes.
TEST_F(WriterTest, FailedWriteLeavesNothingAndKeepsAnEarlierFile) {
    testsupport::writeFile(zPath, std::string("an earlier package"));
    {
        DWF6PackageWriter oWriter(DWFFile(zPath.c_str()));
        ModelPackage oModel;
        oModel.build(oWriter, S("Gear"), S("Steel"), false);
        DWFResource* pBroken = new DWFResource(S(""), S("texture"), S("image/png"));
        // The length given is 5000, but the stream throws once 2000 bytes have been read.
        pBroken->setInputStream(new ReluctantStream(text(5000), 2000), 5000);
        oModel.pSection->addResource(pBroken, true);
        EXPECT_THROW(writeEmpty(oWriter), Ostrel::DWFIOException);
    }
    // Only out.dwf is listed, so no partial file was left beside it.
    EXPECT_EQ(std::vector<std::string>{"out.dwf"}, folder());
    const auto oBytes = testsupport::readFile(zPath);
    EXPECT_EQ("an earlier package", std::string(oBytes.begin(), oBytes.end()));
}

// Two incomplete writers; neither may leave any file in the folder.
TEST_F(WriterTest, IncompletePackagesAreRefusedWithoutAFile) {
    {
        DWF6PackageWriter oEmpty(DWFFile(zPath.c_str()));
        try {
            // A writer given nothing at all has no manifest and raises a null-pointer exception.
            writeEmpty(oEmpty);
            ADD_FAILURE() << "a writer without manifest wrote";
        } catch (const Ostrel::DWFNullPointerException& e) {
            EXPECT_EQ(DWFString(u"Cannot write package - no manifest exists"), DWFString(e.message()));
        }
    }
    {
        // A section without interface leaves the manifest without one: it fails half-written.
        DWF6PackageWriter oWriter(DWFFile(zPath.c_str()));
        DWFSection* pSection = new DWFCustomSection(S("custom"), S(""), S(""), 1.0, 0.0, DWFSource());
        // A section but no interface: writing starts and then fails on the manifest.
        oWriter.addSection(pSection);
        try {
            writeEmpty(oWriter);
            ADD_FAILURE() << "a manifest without interface was written";
        } catch (const Ostrel::DWFDoesNotExistException& e) {
            EXPECT_EQ(DWFString(u"There must be at least one document interface"), DWFString(e.message()));
        }
        // A second write on the writer that failed is refused as an illegal state.
        EXPECT_THROW(writeEmpty(oWriter), Ostrel::DWFIllegalStateException);
    }
    EXPECT_TRUE(folder().empty());
}

// A content held by another manager is stored under its own id in this package, but is never taken
// out of that manager.
TEST_F(WriterTest, GatheredContentIsStoredAndGivenBack) {
    DWFContentManager oOther;
    DWFContent* pBorrowed = oOther.addContent(S("BORROWED-CONTENT"));
    pBorrowed->addEntity(nullptr);
    {
        DWF6PackageWriter oWriter(DWFFile(zPath.c_str()));
        // Merge mode 0 leaves the borrowed content as a content of its own rather than folding it
        // into the primary.
        oWriter.setContentMergeMode(0);
        DWFEModelSection* pSection = new DWFEModelSection(S(""), S(""), 1.0, DWFSource(), nullptr);
        pSection->setContentManager(&oOther);
        DWFResource* pGraphic = new DWFResource(S(""), S("3d streaming graphics"), S("application/x-w3d"));
        pGraphic->setInputStream(streamOf("W3D"), 3);
        // The graphic's content id is what makes the writer look up the borrowed content in the
        // section's manager.
        pGraphic->addContentID(S("BORROWED-CONTENT"));
        // An id that no manager holds is passed over.
        pGraphic->addContentID(S("NOWHERE"));
        pSection->addResource(pGraphic, true);
        oWriter.addSection(pSection);
        writeEmpty(oWriter);
        // After the write the writer's manager does not hold the borrowed content.
        EXPECT_EQ(nullptr, oWriter.getContentManager()->getContent(S("BORROWED-CONTENT")));
    }
    // The borrowed content is still in its own manager and still points back to it.
    EXPECT_EQ(pBorrowed, oOther.getContent(S("BORROWED-CONTENT")));
    EXPECT_EQ(&oOther, pBorrowed->getContentManager());
    bool bStored = false;
    for (const auto& rMember : packagecheck::members(zPath)) {
        // The content is stored as "<id>.content.xml".
        bStored = bStored || rMember.zName == "BORROWED-CONTENT.content.xml";
    }
    EXPECT_TRUE(bStored);
    packagecheck::expectZipToolsAccept(zPath);
}

// Given a password, the writer encrypts every member so that standard zip tools can open them with
// it.
TEST_F(WriterTest, PasswordEncryptsEveryMemberForZipTools) {
    {
        DWF6PackageWriter oWriter(DWFFile(zPath.c_str()), S("s3cret"));
        ModelPackage oModel;
        oModel.build(oWriter, S("Gear"), S("Steel"));
        writeEmpty(oWriter);
    }
    std::string zOut;
    // unzip tests every member with the right password and fails with a wrong one.
    EXPECT_EQ(0, testsupport::run("unzip -P s3cret -tq '" + zPath + "'", &zOut)) << zOut;
    EXPECT_NE(0, testsupport::run("unzip -P wrong -tq '" + zPath + "'", &zOut)) << zOut;
    // The script lists members without the zip encryption bit (flag bit 0) and needs the manifest
    // to parse once the password is set.
    EXPECT_EQ(0, testsupport::runPython(
                     "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                     "bad = [i.filename for i in z.infolist() if not i.flag_bits & 1]\n"
                     "z.setpassword(b's3cret')\n"
                     "import xml.etree.ElementTree as ET\nET.fromstring(z.read('manifest.xml'))\n"
                     "print(bad); sys.exit(1 if bad else 0)\n",
                     {zPath}, &zOut))
        << zOut;
}

TEST_F(WriterTest, UndeclaredMembersAreStoredAfterTheSections) {
    // A provider that hands the writer two extra members during the write, in this order.
    struct Provider : DWFPackageWriter::UndeclaredResource {
        void provide(Receiver& rReceiver) override {
            // The stream is freed when provide returns, so the receiver must read it fully inside
            // receive; it says 0 bytes are available and hides its length.
            std::unique_ptr<Ostrel::DWFInputStream> pStream(new ReluctantStream(text(30000)));
            rReceiver.receive(S("extra/notes.txt"), pStream.get(), 9);
            // A null stream with length 0 is stored as an empty member.
            rReceiver.receive(S("extra/empty"), nullptr, 0);
        }
    } oProvider;
    {
        DWF6PackageWriter oWriter(DWFFile(zPath.c_str()));
        ModelPackage oModel;
        oModel.build(oWriter, S("Gear"), S("Steel"), false);
        oWriter.setUndeclaredResourceProvider(&oProvider);
        writeEmpty(oWriter);
    }
    packagecheck::expectZipToolsAccept(zPath);
    const auto oMembers = packagecheck::members(zPath);
    ASSERT_GE(oMembers.size(), 2u);
    // The extra members come last, in the order given, with all 30000 bytes of the text.
    EXPECT_EQ("extra/notes.txt", oMembers[oMembers.size() - 2].zName);
    EXPECT_EQ(30000, oMembers[oMembers.size() - 2].nSize);
    EXPECT_EQ("extra/empty", oMembers.back().zName);
    EXPECT_EQ(0, oMembers.back().nSize);
    EXPECT_EQ(text(30000), packagecheck::member(zPath, "extra/notes.txt"));
}

TEST_F(WriterTest, NonASCIITargetPathIsWrittenAndReplacesAnEarlierFile) {
    // The literal is split after "\xA4" so the following "de" is not read as more hex digits of
    // the same escape.
    const std::string zTarget = oDir.file("Zahnr\xC3\xA4" "der \xE2\x82\xAC.dwf");
    testsupport::writeFile(zTarget, std::string("old"));
    {
        DWF6PackageWriter oWriter(DWFFile(zTarget.c_str()));
        ModelPackage oModel;
        oModel.build(oWriter, S("Gear"), S("Steel"), false);
        writeEmpty(oWriter);
    }
    EXPECT_EQ("(DWF V06.20)", packagecheck::header(zTarget));
    packagecheck::expectZipToolsAccept(zTarget);
    // One entry: the earlier file under the same name was replaced, and no partial file remains.
    EXPECT_EQ(1u, folder().size());
}

TEST_F(WriterTest, MergeModeWithOnlyThePrimaryContentWritesAsUsual) {
    {
        DWF6PackageWriter oWriter(DWFFile(zPath.c_str()));
        ModelPackage oModel;
        oModel.build(oWriter, S("Gear"), S("Steel"), false);
        // Merge mode 2 with only the primary content has nothing to merge, and the package must
        // still pass every check.
        oWriter.setContentMergeMode(2);
        writeEmpty(oWriter);
    }
    packagecheck::expectZipToolsAccept(zPath);
    packagecheck::expectWellFormedAndConsistent(zPath);
}

// A model section whose graphic and section content name zContent, which holds one instance
// of pObject.
DWFEModelSection* sectionNaming(DWFContent* pContent, DWFObject* pObject) {
    // A model section whose graphic names pContent by id and whose section content holds one
    // visible instance of pObject; the caller adds it to a writer.
    DWFEModelSection* pSection = new DWFEModelSection(S(""), S(""), 1.0, DWFSource(), nullptr);
    const std::string zW3D = smallW3D();
    DWFGraphicResource* pGraphic = new DWFGraphicResource(S("Part"), S("3d streaming graphics"), S("application/x-w3d"));
    pGraphic->setInputStream(streamOf(zW3D), zW3D.size());
    // The content id on the graphic is what links the section to pContent.
    pGraphic->addContentID(pContent->getID());
    pSection->addResource(pGraphic, true);
    DWFSectionContentResource* pContentResource = new DWFSectionContentResource(pContent);
    pContent->addInstance(pContentResource->objectID(), pObject, 1, DWFInstance::eVisible, -1);
    pSection->addResource(pContentResource, true, false, false, pGraphic);
    return pSection;
}

// Sections that bring three contents: the primary and a second content of the writer's own
// manager, and a content of another package's manager. "SHARED" is in the first two with
// different values of "Material".
struct MergedContents {
    // A manager standing for another package; its content is read during the write but must stay
    // where it is.
    DWFContentManager oForeign;
    DWFContent* pForeign = nullptr;
    DWFString zPrimaryID;

    // Builds the three contents and four sections; the merge mode is set after the two sections of
    // the writer's own manager.
    void build(DWF6PackageWriter& rWriter, int nMode) {
        DWFContentManager* pOwn = rWriter.getContentManager();
        DWFContent* pPrimary = pOwn->getContent();
        zPrimaryID = pPrimary->getID();
        // The primary holds entity "E-SHARED" and object "SHARED" with Material Steel and Only
        // Primary.
        DWFObject* pShared = pPrimary->addObject(pPrimary->addEntity(nullptr, S("E-SHARED")), nullptr, S("SHARED"));
        pShared->addProperty(S("Material"), S("Steel"), S("Part"));
        pShared->addProperty(S("Only"), S("Primary"), S("Part"));
        rWriter.addSection(sectionNaming(pPrimary, pShared));

        DWFContent* pSecond = pOwn->addContent(S("SECOND-CONTENT"));
        // The second content repeats the same ids with Material Brass and Finish Matte, so merging
        // must give one SHARED holding all three properties.
        DWFObject* pAgain = pSecond->addObject(pSecond->addEntity(nullptr, S("E-SHARED")), nullptr, S("SHARED"));
        pAgain->addProperty(S("Material"), S("Brass"), S("Part"));
        pAgain->addProperty(S("Finish"), S("Matte"), S("Part"));
        DWFObject* pSecondOnly =
            pSecond->addObject(pSecond->addEntity(nullptr, S("E-SECOND")), nullptr, S("SECOND-ONLY"));
        // Two resources of this section name the second content: the later one still has to
        // follow it into the primary content.
        rWriter.addSection(sectionNaming(pSecond, pSecondOnly));

        // Sections added so far are recorded with the writer's manager; later ones with theirs.
        rWriter.setContentMergeMode(nMode);
        pForeign = oForeign.addContent(S("FOREIGN-CONTENT"));
        // The foreign object has ids found in no other content, so each must appear exactly once
        // after merging.
        DWFObject* pOak = pForeign->addObject(pForeign->addEntity(nullptr, S("E-FOREIGN")), nullptr, S("FOREIGN-ONLY"));
        pOak->addProperty(S("Material"), S("Oak"), S("Part"));
        for (int i = 0; i < 2; ++i) {
            // The same foreign content met in two sections is merged once.
            DWFEModelSection* pSection = sectionNaming(pForeign, pOak);
            // Each foreign section is recorded with the foreign manager.
            pSection->setContentManager(&oForeign);
            rWriter.addSection(pSection);
        }
    }
};

// For each mode, every content the sections name ends up in the primary, and each id appears once.
TEST_F(WriterTest, MergeModesFoldEveryNamedContentIntoThePrimary) {
    // Mode 1 keeps what the primary content holds; any other non-zero mode lets the merged
    // value win.
    const struct {
        int nMode;
        const char* zMaterial;
    } aCases[] = {{1, "Steel"}, {2, "Brass"}, {-3, "Brass"}};
    for (const auto& rCase : aCases) {
        SCOPED_TRACE(rCase.nMode);
        // Each case starts without an earlier package at zPath.
        std::remove(zPath.c_str());
        MergedContents oContents;
        {
            DWF6PackageWriter oWriter(DWFFile(zPath.c_str()));
            oContents.build(oWriter, rCase.nMode);
            writeEmpty(oWriter);
            // After the write the writer's manager holds only the primary content; the second
            // content was folded in and removed.
            const DWFContentManager::tContentList oLeft = oWriter.getContentManager()->getContents();
            ASSERT_EQ(1u, oLeft.size());
            EXPECT_EQ(oContents.zPrimaryID, oLeft[0]->getID());
            // Another package's content is read, never taken.
            EXPECT_EQ(oContents.pForeign, oContents.oForeign.getContent(S("FOREIGN-CONTENT")));
        }
        EXPECT_EQ("(DWF V06.20)", packagecheck::header(zPath));
        packagecheck::expectZipToolsAccept(zPath);
        packagecheck::expectWellFormedAndConsistent(zPath);
        std::string zOut;
        // The script checks that the manifest lists only the primary content, that each object and
        // entity id appears once in it, that SHARED has the expected properties, that every
        // descriptor names only the primary, that every Instance refers to a known id, and that
        // there are four sections.
        EXPECT_EQ(0, testsupport::runPython(R"PY(
import sys, zipfile
import xml.etree.ElementTree as ET
z = zipfile.ZipFile(sys.argv[1]); primary = sys.argv[2]; material = sys.argv[3]
problems = []
local = lambda e: e.tag.split('}')[-1]
m = ET.fromstring(z.read('manifest.xml'))
contents = [c for c in m.iter() if local(c) == 'Content']
if [c.get('contentId') for c in contents] != [primary]:
    problems.append('manifest contents %r' % [c.get('contentId') for c in contents])
doc = ET.fromstring(z.read(primary + '.content.xml'))
ids = [e.get('id') for e in doc.iter() if e.get('id')]
for want in ('SHARED', 'SECOND-ONLY', 'FOREIGN-ONLY', 'E-SHARED', 'E-SECOND', 'E-FOREIGN'):
    if ids.count(want) != 1:
        problems.append('%s present %d times' % (want, ids.count(want)))
shared = [e for e in doc.iter() if e.get('id') == 'SHARED']
props = dict((p.get('name'), p.get('value')) for e in shared for p in e.iter() if local(p) == 'Property')
if props != {'Material': material, 'Only': 'Primary', 'Finish': 'Matte'}:
    problems.append('SHARED properties %r' % props)
sections = 0
for n in z.namelist():
    if n.endswith('descriptor.xml'):
        sections += 1
        for r in ET.fromstring(z.read(n)).iter():
            if r.get('contentIds') is not None and r.get('contentIds').split() != [primary]:
                problems.append('%s names %r' % (n, r.get('contentIds')))
    elif n.endswith('.xml') and n != 'manifest.xml' and not n.endswith('.content.xml'):
        for i in ET.fromstring(z.read(n)).iter():
            if local(i) == 'Instance' and i.get('refs', i.get('renderableRef')) not in ids:
                problems.append('%s instance of unknown %r' % (n, i.attrib))
if sections != 4:
    problems.append('%d sections' % sections)
for p in problems:
    print(p)
sys.exit(1 if problems else 0)
)PY",
                                            {zPath, packagetest::utf8(oContents.zPrimaryID), rCase.zMaterial},
                                            &zOut))
            << zOut;
    }
}

TEST_F(WriterTest, UnwritableFolderReportsAndLeavesNothing) {
    // The folder "missing" does not exist, so the package file cannot be opened.
    const std::string zMissing = oDir.file("missing/out.dwf");
    DWF6PackageWriter oWriter(DWFFile(zMissing.c_str()));
    ModelPackage oModel;
    oModel.build(oWriter, S("Gear"), S("Steel"), false);
    try {
        writeEmpty(oWriter);
        ADD_FAILURE() << "the write passed";
    } catch (const Ostrel::DWFIOException& e) {
        EXPECT_EQ(DWFString(u"Failed to open DWF package for writing"), DWFString(e.message()));
    }
    // Nothing was created, not even the missing folder.
    EXPECT_TRUE(folder().empty());
}

TEST_F(WriterTest, ResourceWithoutBytesFailsTheWrite) {
    DWF6PackageWriter oWriter(DWFFile(zPath.c_str()));
    ModelPackage oModel;
    oModel.build(oWriter, S("Gear"), S("Steel"), false);
    // A resource given no stream at all makes the whole write fail, and no file is left.
    oModel.pSection->addResource(new DWFResource(S(""), S("texture"), S("image/png")), true);
    try {
        writeEmpty(oWriter);
        ADD_FAILURE() << "the write passed";
    } catch (const Ostrel::DWFUnexpectedException& e) {
        EXPECT_EQ(DWFString(u"Error acquiring streams"), DWFString(e.message()));
    }
    EXPECT_TRUE(folder().empty());
}

// A stream with no length given that also says none are available is still stored whole.
TEST_F(WriterTest, StreamThatHidesItsLengthIsCopiedWhole) {
    const std::string zBytes = text(50000);
    {
        DWF6PackageWriter oWriter(DWFFile(zPath.c_str()));
        ModelPackage oModel;
        oModel.build(oWriter, S("Gear"), S("Steel"), false);
        DWFResource* pResource = new DWFResource(S(""), S("texture"), S("text/plain"));
        pResource->setInputStream(new ReluctantStream(zBytes));
        oModel.pSection->addResource(pResource, true);
        writeEmpty(oWriter);
    }
    bool bFound = false;
    for (const auto& rMember : packagecheck::members(zPath)) {
        // The member is found by its size, since its name is made by the writer.
        if (rMember.nSize == long(zBytes.size())) {
            bFound = true;
            EXPECT_EQ(zBytes, packagecheck::member(zPath, rMember.zName));
        }
    }
    EXPECT_TRUE(bFound);
}

TEST_F(WriterTest, RefusingExtensionWritesNothingAndRaisesNothing) {
    // An extension whose prewrite answers false stops the write quietly: no exception and no file.
    struct Refusing : DWFPackageVersion620Extension {
        Refusing() : DWFPackageVersion620Extension(DWFString()) {}
        bool prewrite(const DWFString&, const DWFString&, const DWFString&, const DWFString&, const DWFString&,
                      int) override {
            return false;
        }
    };
    // The extension is handed to the writer when it is built, with an empty type.
    DWF6PackageWriter oWriter(DWFFile(zPath.c_str()), DWFString(), new Refusing());
    ModelPackage oModel;
    oModel.build(oWriter, S("Gear"), S("Steel"), false);
    EXPECT_NO_THROW(writeEmpty(oWriter));
    EXPECT_TRUE(folder().empty());
}

// With a password, package-specific encryption and a 6.20 extension of the model type, the
// TYPEINFO member gets no local extra field.
TEST_F(WriterTest, ExtensionTypeInfoUsesTheStandardSchemeWhateverTheWriter) {
    {
        DWF6PackageWriter oWriter(DWFFile(zPath.c_str()), S("secret"),
                                  new DWFPackageVersion620Extension(S(kEModelTypeID)), true);
        oWriter.setPackageSpecificEncryption(true);
        ModelPackage oModel;
        oModel.build(oWriter, S("Gear"), S("Steel"), false);
        writeEmpty(oWriter);
    }
    const auto oMembers = packagecheck::members(zPath);
    ASSERT_GE(oMembers.size(), 2u);
    EXPECT_EQ(std::string(kEModelTypeID) + ".TYPEINFO", oMembers[0].zName);
    EXPECT_EQ(0, oMembers[0].nLocalExtra);
    // The writer's own members carry the package marker.
    EXPECT_EQ(4, oMembers[1].nLocalExtra);
}

TEST(VersionExtensions, TypeInfoNeedsATypeAndThe620OneDoesNot) {
    testsupport::TempDir oDir;
    // The descriptor is opened at major 6, minor 1; that pair is what its header shows.
    DWFPackageFileDescriptor oDescriptor(DWFFile(oDir.file("p.dwf").c_str()), 9, 6, 1);
    oDescriptor.open();
    // This writer is only an argument to prewriteManifest; its file is never written.
    DWF6PackageWriter oWriter(DWFFile(oDir.file("unused.dwf").c_str()));
    Ostrel::DWFUUID oIds;
    Ostrel::DWFXMLSerializer oSerializer(oIds);
    DWFPackageVersionTypeInfoExtension oTypeInfo((DWFString()));
    try {
        // The type-info extension refuses an empty document type.
        oTypeInfo.prewriteManifest(oWriter, oDescriptor, oSerializer, DWFString());
        ADD_FAILURE() << "an empty type was taken";
    } catch (const Ostrel::DWFInvalidTypeException& e) {
        EXPECT_EQ(DWFString(u"A document type must be specified"), DWFString(e.message()));
    }
    DWFPackageVersion620Extension o620((DWFString()));
    // The 6.20 extension with an empty type adds no member: the closed file holds only its header
    // and an empty archive.
    o620.prewriteManifest(oWriter, oDescriptor, oSerializer, DWFString());
    oDescriptor.close();
    EXPECT_EQ("(DWF V06.01)", packagecheck::header(oDir.file("p.dwf")));
    EXPECT_TRUE(packagecheck::members(oDir.file("p.dwf")).empty());
    // Each extension reports major 6 and its own minor version, and accepts null sections and null
    // global sections.
    const struct {
        DWF6PackageVersionExtension* pExtension;
        int nMinor;
    } aVersions[] = {{new DWFPackageVersion60Extension(), 0},
                     {new DWFPackageVersionTypeInfoExtension(S("t")), 1},
                     {new DWFPackageVersion611Extension(S("t")), 11},
                     {new DWFPackageVersion620Extension(S("t")), 20}};
    for (const auto& rVersion : aVersions) {
        // unique_ptr takes each raw pointer, so every extension is freed after its row.
        std::unique_ptr<DWF6PackageVersionExtension> pHeld(rVersion.pExtension);
        EXPECT_EQ(6, pHeld->majorVersion());
        EXPECT_EQ(rVersion.nMinor, pHeld->minorVersion());
        EXPECT_TRUE(pHeld->acceptSection(nullptr, nullptr));
        EXPECT_TRUE(pHeld->acceptGlobalSection(nullptr));
    }
}

// The archive accepts 65535 members; the next one is refused, and the file still closes as a valid
// zip holding all 65535.
TEST(PackageFileDescriptor, RefusesMoreMembersThanTheArchiveCanCount) {
    testsupport::TempDir oDir;
    const std::string zPath = oDir.file("many.dwf");
    DWFPackageFileDescriptor oDescriptor(DWFFile(zPath.c_str()), 0, 6, 21);
    oDescriptor.open();
    // Opening an already open descriptor throws.
    EXPECT_THROW(oDescriptor.open(), Ostrel::DWFIOException);
    for (unsigned int i = 0; i < 0xFFFFu; ++i) {
        // Each member stream is destroyed at the end of its pass, before the next member is begun.
        std::unique_ptr<Ostrel::DWFZippingOutputStream> pMember(
            oDescriptor.zip(DWFString(std::to_string(i).c_str()), DWFString(), true));
    }
    try {
        oDescriptor.zip(S("one too many"), DWFString(), true);
        ADD_FAILURE() << "a 65,536th member was begun";
    } catch (const Ostrel::DWFOverflowException& e) {
        EXPECT_EQ(DWFString(u"A package holds at most 65535 members"), DWFString(e.message()));
    }
    oDescriptor.close();
    // The header shows the 6 and 21 given to the constructor.
    EXPECT_EQ("(DWF V06.21)", packagecheck::header(zPath));
    std::string zOut;
    EXPECT_EQ(0, testsupport::runPython("import sys, zipfile\nprint(len(zipfile.ZipFile(sys.argv[1]).infolist()))\n",
                                        {zPath}, &zOut));
    EXPECT_EQ("65535\n", zOut);
}

// Sections added to a writer get plot orders and names from it; a second global section, a null
// interface, a null section and a null signature request are refused.
TEST(PackageWriterBase, PlotOrdersNamesAndTheAddingRules) {
    testsupport::TempDir oDir;
    DWF6PackageWriter oWriter(DWFFile(oDir.file("p.dwf").c_str()));
    std::vector<DWFEModelSection*> oSections;
    for (int i = 0; i < 3; ++i) {
        // Built with plot order 7.0, yet the writer gives the three sections 1, 2 and 3.
        oSections.push_back(new DWFEModelSection(S(""), S(""), 7.0, DWFSource(), nullptr));
        oWriter.addSection(oSections.back());
    }
    DWFSection* pCustom = new DWFCustomSection(S("custom"), S(""), S(""), 1.0, 9.0, DWFSource());
    oWriter.addSection(pCustom);
    // The model name is the section type, "_" and an id; the group holds the id's first eight hex
    // digits.
    const std::regex kName("com\\.velmora\\.dwf\\.eModel_([0-9A-F]{8})-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    unsigned long nPrevious = 0;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(double(i + 1), oSections[i]->plotOrder());
        std::smatch oMatch;
        const std::string zName = packagetest::utf8(oSections[i]->name());
        ASSERT_TRUE(std::regex_match(zName, oMatch, kName)) << zName;
        const unsigned long nFirst = std::stoul(oMatch[1].str(), nullptr, 16);
        if (i > 0) {
            // Each section's first id field is one more than the previous; the mask lets FFFFFFFF
            // be followed by 00000000.
            EXPECT_EQ((nPrevious + 1) & 0xFFFFFFFFul, nFirst);
        }
        nPrevious = nFirst;
        // Each model section gets a descriptor resource whose href is its name followed by
        // "\descriptor.xml".
        DWFResourceContainer::ResourceIterator* pDescriptors = oSections[i]->findResourcesByRole(S("descriptor"));
        ASSERT_TRUE(pDescriptors->valid());
        EXPECT_EQ(zName + "\\descriptor.xml", packagetest::utf8(pDescriptors->get()->href()));
        delete pDescriptors;
    }
    // The custom section is renamed, keeps its plot order and gets no descriptor resource.
    EXPECT_EQ(9.0, pCustom->plotOrder());
    EXPECT_TRUE(std::regex_match(packagetest::utf8(pCustom->name()),
                                 std::regex("custom_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    std::unique_ptr<DWFResourceContainer::ResourceIterator> pNone(pCustom->findResourcesByRole(S("descriptor")));
    EXPECT_FALSE(pNone->valid());
    // Only the three model sections advanced the counter, so the next plot order is 4.
    EXPECT_EQ(4.0, oWriter.nextPlotOrder());

    oWriter.addGlobalSection(new DWFEModelGlobalSection(S("g"), S(""), DWFSource()));
    DWFEModelGlobalSection* pSecond = new DWFEModelGlobalSection(S("h"), S(""), DWFSource());
    try {
        oWriter.addGlobalSection(pSecond);
        ADD_FAILURE() << "a second global section was taken";
    } catch (const Ostrel::DWFUnexpectedException& e) {
        EXPECT_EQ(DWFString(u"Global section already exists [com.velmora.dwf.eModelGlobal]"), DWFString(e.message()));
    }
    // The refused section was never taken by the writer, so the test frees it.
    delete pSecond;

    DWFInterface* pFirst = oWriter.addInterface(new DWFInterface(S("a"), S("b"), S("ID-1")));
    // An interface whose id is already present is not added; the call gives back the one added
    // first.
    EXPECT_EQ(pFirst, oWriter.addInterface(new DWFInterface(S("c"), S("d"), S("ID-1"))));
    EXPECT_THROW(oWriter.addInterface(nullptr), Ostrel::DWFInvalidArgumentException);
    EXPECT_THROW(oWriter.addSection(nullptr), Ostrel::DWFInvalidArgumentException);
    EXPECT_THROW(oWriter.addSignatureRequest(nullptr), Ostrel::DWFInvalidArgumentException);
}

// Every XML member of the package parses (ElementTree: an empty member or one of two roots
// fails), and no member of a section in zSections is a descriptor.
void expectXMLMembersAndNoDescriptors(const std::string& zPath, const std::vector<std::string>& oSections) {
    // Passes the package path and the section names to Python, which checks every member ending in
    // .xml.
    std::string zOut;
    std::vector<std::string> oArgs{zPath};
    oArgs.insert(oArgs.end(), oSections.begin(), oSections.end());
    EXPECT_EQ(0, testsupport::runPython("import sys, zipfile\nimport xml.etree.ElementTree as ET\n"
                                        "z = zipfile.ZipFile(sys.argv[1])\n"
                                        "bad = []\n"
                                        "for n in z.namelist():\n"
                                        "    if n.endswith('.xml'):\n"
                                        "        try: ET.fromstring(z.read(n))\n"
                                        "        except ET.ParseError as e: bad.append('%s: %s' % (n, e))\n"
                                        "    if n.split('\\\\')[0] in sys.argv[2:] and n.endswith('descriptor.xml'):\n"
                                        "        bad.append('descriptor ' + n)\n"
                                        "print('\\n'.join(bad))\n"
                                        "sys.exit(1 if bad else 0)\n",
                                        oArgs, &zOut))
        << zOut;
}

// A plain section (a type without a factory) and a custom section write no descriptor of
// their own: none is stored for them. Read back, both are plain sections; written again, they
// still store none, and every XML member parses.
TEST_F(WriterTest, SectionsWithoutADescriptorDocumentStoreNone) {
    // Section names are taken after the write, because the writer renames the sections it is
    // given.
    std::vector<std::string> oNames;
    {
        DWF6PackageWriter oWriter(DWFFile(zPath.c_str()));
        ModelPackage oModel;
        oModel.build(oWriter, S("Gear"), S("Steel"), false);
        // A plain section of a type that has no factory, with one property and a text resource.
        DWFSection* pPlain = new DWFSection(S("com.example.notes"), S("Notes"), S("n-1"), 1.0, 0.0, DWFSource());
        pPlain->addProperty(S("Kind"), S("notes"), S("Notes"));
        DWFResource* pNotes = new DWFResource(S("notes"), S("metadata"), S("text/plain"));
        pNotes->setInputStream(streamOf("first note"), 10);
        pPlain->addResource(pNotes, true);
        oWriter.addSection(pPlain);
        DWFSection* pCustom = new DWFCustomSection(S("com.example.custom"), S("Custom"), S(""), 1.0, 0.0, DWFSource());
        oWriter.addSection(pCustom);
        writeEmpty(oWriter);
        // The names are read inside the block, after the write and while the writer still exists.
        oNames = {packagetest::utf8(pPlain->name()), packagetest::utf8(pCustom->name())};
    }
    packagecheck::expectZipToolsAccept(zPath);
    packagecheck::expectWellFormedAndConsistent(zPath);
    expectXMLMembersAndNoDescriptors(zPath, oNames);

    const std::string zAgain = oDir.file("again.dwf");
    {
        // The package just written is read back; the model section reads back as its own type and
        // is skipped by the exact-type test below.
        DWFPackageReader oReader(DWFFile(zPath.c_str()));
        DWFManifest* pManifest = oReader.getManifest();
        ASSERT_NE(nullptr, pManifest);
        DWF6PackageWriter oWriter(DWFFile(zAgain.c_str()));
        ModelPackage oModel;
        oModel.build(oWriter, S("Gear"), S("Steel"), false);
        oNames.clear();
        std::unique_ptr<DWFManifest::SectionIterator> pSections(pManifest->getSections());
        for (; pSections->valid(); pSections->next()) {
            DWFSection* pRead = pSections->get();
            // Only sections whose dynamic type is exactly DWFSection are added, which here are the
            // plain and the custom section.
            if (typeid(*pRead) == typeid(DWFSection)) {
                oWriter.addSection(pRead);
                oNames.push_back(packagetest::utf8(pRead->name()));
            }
        }
        ASSERT_EQ(2u, oNames.size());
        writeEmpty(oWriter);
    }
    packagecheck::expectZipToolsAccept(zAgain);
    packagecheck::expectWellFormedAndConsistent(zAgain);
    expectXMLMembersAndNoDescriptors(zAgain, oNames);
    // The manifest written again still names the plain section's type.
    EXPECT_NE(std::string::npos, packagecheck::member(zAgain, "manifest.xml").find("com.example.notes"));
}

// A package from another writer whose section type has no factory: read back, the section is
// a plain one holding its own descriptor. Written again, the table of contents names every
// member stored, the descriptor included, and each resource reads back with its bytes.
TEST_F(WriterTest, SectionOfATypeWithoutAFactoryStaysReadableWhenWrittenAgain) {
    // A package made by hand: the header text, then a zip with the manifest, a descriptor and one
    // note, member names using backslash folders.
    const std::string zForeign = oDir.file("foreign.dwf");
    // The "\\" in the C++ literal puts one backslash into the href.
    const std::string zDescriptor = "<Notes version=\"1.0\"><Note href=\"com.example.notes_A1\\n1.txt\"/></Notes>";
    const std::string zNote = "first note";
    std::string zOut;
    ASSERT_EQ(0, testsupport::runPython(
                     "import sys, zipfile\n"
                     "path, descriptor, note = sys.argv[1:4]\n"
                     "s = 'com.example.notes_A1'\n"
                     "manifest = ('<?xml version=\"1.0\" encoding=\"UTF-8\"?><dwf:Manifest xmlns:dwf=\"DWF-Manifest:6.0\" '\n"
                     "  'dwf:version=\"6.0\" dwf:objectId=\"3F2504E0-4F89-11D3-9A0C-0305E82C3301\"><dwf:Interfaces/>'\n"
                     "  '<dwf:Sections><dwf:Section type=\"com.example.notes\" name=\"%s\" title=\"Notes\">'\n"
                     "  '<dwf:Toc><dwf:Resource role=\"descriptor\" mime=\"text/xml\" href=\"%s\\\\descriptor.xml\"/>'\n"
                     "  '<dwf:Resource role=\"metadata\" mime=\"text/plain\" href=\"%s\\\\n1.txt\"/></dwf:Toc>'\n"
                     "  '</dwf:Section></dwf:Sections></dwf:Manifest>') % (s, s, s)\n"
                     "with open(path, 'wb') as f:\n"
                     "    f.write(b'(DWF V06.00)')\n"
                     "    with zipfile.ZipFile(f, 'w', zipfile.ZIP_DEFLATED) as z:\n"
                     "        z.writestr('manifest.xml', manifest)\n"
                     "        z.writestr(s + '\\\\descriptor.xml', descriptor)\n"
                     "        z.writestr(s + '\\\\n1.txt', note)\n",
                     {zForeign, zDescriptor, zNote}, &zOut))
        << zOut;

    const std::string zAgain = oDir.file("again.dwf");
    {
        DWFPackageReader oReader(DWFFile(zForeign.c_str()));
        DWFManifest* pManifest = oReader.getManifest();
        ASSERT_NE(nullptr, pManifest);
        DWFSection* pRead = pManifest->findSectionByName(S("com.example.notes_A1"));
        ASSERT_NE(nullptr, pRead);
        // The section type has no factory, so the reader gives a plain DWFSection.
        ASSERT_EQ(typeid(DWFSection), typeid(*pRead));
        DWF6PackageWriter oWriter(DWFFile(zAgain.c_str()));
        ModelPackage oModel;
        oModel.build(oWriter, S("Gear"), S("Steel"), false);
        oWriter.addSection(pRead);
        writeEmpty(oWriter);
    }
    packagecheck::expectZipToolsAccept(zAgain);
    packagecheck::expectWellFormedAndConsistent(zAgain);

    DWFPackageReader oReader(DWFFile(zAgain.c_str()));
    DWFManifest* pManifest = oReader.getManifest();
    ASSERT_NE(nullptr, pManifest);
    DWFSection* pSection = nullptr;
    std::unique_ptr<DWFManifest::SectionIterator> pSections(pManifest->getSections());
    for (; pSections->valid(); pSections->next()) {
        // The section is found by type, because the writer may rename it.
        if (pSections->get()->type() == S("com.example.notes")) {
            pSection = pSections->get();
        }
    }
    ASSERT_NE(nullptr, pSection);
    std::map<std::string, std::string> oByRole;
    // Each resource's bytes are read by role; a stream that cannot be had records its error
    // message instead, so the map comparison shows what went wrong.
    std::unique_ptr<DWFResourceContainer::ResourceKVIterator> pResources(pSection->getResourcesByRole());
    for (; pResources->valid(); pResources->next()) {
        std::string& rBytes = oByRole[packagetest::utf8(pResources->key())];
        try {
            Ostrel::DWFInputStream* pInput = pResources->value()->getInputStream();
            rBytes = pInput != nullptr ? packagetest::ReadAll(pInput) : "(no stream)";
        } catch (const Ostrel::DWFException& e) {
            rBytes = packagetest::utf8(DWFString(e.message()));
        }
    }
    // Both the descriptor and the note read back with their own bytes.
    const std::map<std::string, std::string> oExpected{{"descriptor", zDescriptor}, {"metadata", zNote}};
    EXPECT_EQ(oExpected, oByRole);
}

// A presentation given to a writer that never writes is freed with it; under a leak checker
// nothing leaks.
TEST(PackageWriterBase, PresentationsOfAWriterNeverWrittenAreFreed) {
    testsupport::TempDir oDir;
    DWF6PackageWriter oWriter(DWFFile(oDir.file("p.dwf").c_str()));
    oWriter.addPresentation(new DWFContentPresentation(S("p")), true);
}

TEST_F(WriterTest, PackagePresentationsAreListedAndStored) {
    {
        DWF6PackageWriter oWriter(DWFFile(zPath.c_str()));
        ModelPackage oModel;
        oModel.build(oWriter, S("Gear"), S("Steel"), false);
        DWFContentPresentation* pPresentation = new DWFContentPresentation(S("Package view"));
        pPresentation->addView(new DWFContentPresentationView(S("All")));
        oWriter.addPresentation(pPresentation, true);
        writeEmpty(oWriter);
    }
    packagecheck::expectZipToolsAccept(zPath);
    packagecheck::expectWellFormedAndConsistent(zPath);
    const auto oMembers = packagecheck::members(zPath);
    ASSERT_GE(oMembers.size(), 4u);
    // The package presentation is stored as the fourth member, after the TYPEINFO, the manifest
    // and the content.
    EXPECT_NE(std::string::npos, oMembers[3].zName.find(".presentations.xml")) << oMembers[3].zName;
}

}  // namespace

namespace {

// lstat reports a link itself rather than what it points to; a name that does not exist gives 0,
// which the tests use both for S_ISLNK and for absence.
mode_t modeOf(const std::string& zPath) {
    struct stat oInfo;
    return ::lstat(zPath.c_str(), &oInfo) == 0 ? oInfo.st_mode : 0;
}

std::string contentOf(const std::string& zPath) { return testsupport::readText(zPath); }

}  // namespace

// While the write runs, the partial file has no group or other permission bits and is locked;
// afterwards the target keeps its earlier mode.
TEST_F(WriterTest, ThePartialFileIsPrivateAndLockedWhileItIsWritten) {
    // Whatever the umask allows, no one else may read a package while it is written, and a
    // clean-up by another writer sees it held.
    const mode_t nMask = ::umask(0);
    testsupport::writeFile(zPath, std::string("an earlier package"));
    // The earlier package is group-readable; the replaced file must keep that mode, 0640.
    ASSERT_EQ(::chmod(zPath.c_str(), 0640), 0);
    DWF6PackageWriter oWriter(DWFFile(zPath.c_str()));
    ModelPackage oModel;
    oModel.build(oWriter, S("Gear"), S("Steel"), false);
    std::string zPartial;
    // The writer reports the partial file's path once it has made it.
    oWriter.setPartialFileMade([&](const Ostrel::DWFReplacedFile& rFile) { zPartial = rFile.partialPath(); });
    int nChecks = 0;
    // Called once for each member, with a flag for the last; each call checks the partial file's
    // permission bits and tries to lock it from a separate descriptor.
    oWriter.setMemberCheck([&](std::uint64_t, bool) {
        ++nChecks;
        EXPECT_EQ(modeOf(zPartial) & 077, 0u);
        const int hOther = ::open(zPartial.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(hOther, 0);
        // A non-blocking exclusive flock from another descriptor fails, showing the writer holds a
        // lock on the partial file.
        EXPECT_NE(::flock(hOther, LOCK_EX | LOCK_NB), 0);
        ::close(hOther);
    });
    writeEmpty(oWriter);
    ::umask(nMask);
    EXPECT_GT(nChecks, 0);
    EXPECT_EQ(modeOf(zPath) & 07777, 0640u);
    // After the write only out.dwf remains, so the partial file was moved into place.
    EXPECT_EQ(std::vector<std::string>{"out.dwf"}, folder());
}

// A link put over the partial file's name before it is moved into place makes the write fail; the
// link is neither followed nor moved, and both the victim and the earlier package stay as they
// were.
TEST_F(WriterTest, APartialFileSwappedForALinkIsNeitherFollowedNorMovedIntoPlace) {
    // Another user who may write the folder puts a link to a private file under the partial
    // file's name just before it is moved into place.
    const std::string zVictim = oDir.file("victim");
    testsupport::writeFile(zVictim, std::string("secret"));
    ASSERT_EQ(::chmod(zVictim.c_str(), 0600), 0);
    testsupport::writeFile(zPath, std::string("an earlier package"));
    ASSERT_EQ(::chmod(zPath.c_str(), 0666), 0);
    {
        DWF6PackageWriter oWriter(DWFFile(zPath.c_str()));
        ModelPackage oModel;
        oModel.build(oWriter, S("Gear"), S("Steel"), false);
        std::string zPartial;
        oWriter.setPartialFileMade([&](const Ostrel::DWFReplacedFile& rFile) { zPartial = rFile.partialPath(); });
        oWriter.setMemberCheck([&](std::uint64_t, bool bLast) {
            // Only at the last member is the partial file swapped.
            if (!bLast) return;
            // The link is made under another name and then renamed over the partial file, so the
            // swap happens in one step.
            ASSERT_EQ(::symlink("victim", oDir.file(".l").c_str()), 0);
            ASSERT_EQ(::rename(oDir.file(".l").c_str(), zPartial.c_str()), 0);
        });
        EXPECT_THROW(writeEmpty(oWriter), Ostrel::DWFIOException);
        // The partial name still holds the link.
        EXPECT_TRUE(S_ISLNK(modeOf(zPartial)));
    }
    EXPECT_EQ(modeOf(zVictim) & 07777, 0600u);
    EXPECT_EQ(contentOf(zVictim), "secret");
    EXPECT_EQ(contentOf(zPath), "an earlier package");
}

TEST_F(WriterTest, ThePackageGoesThroughTheDescriptorThePartialFileWasMadeWith) {
    // Another user who may write the folder moves the partial file away the moment it is
    // made and puts a file of their own, or a link to a private file, under its name: the
    // package still goes into the file made, never into what the name holds now, and is not
    // moved into place.
    const std::string zVictim = oDir.file("victim");
    // A private file that must be neither read through nor changed.
    testsupport::writeFile(zVictim, std::string("secret"));
    ASSERT_EQ(::chmod(zVictim.c_str(), 0600), 0);
    struct Case {
        const char* zName;
        bool bLink;
    } aCases[] = {{"another user's file", false}, {"a link to a private file", true}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.zName);
        testsupport::writeFile(zPath, std::string("an earlier package"));
        std::string zPartial;
        {
            DWF6PackageWriter oWriter(DWFFile(zPath.c_str()));
            ModelPackage oModel;
            oModel.build(oWriter, S("Gear"), S("Steel"), false);
            oWriter.setPartialFileMade([&](const Ostrel::DWFReplacedFile& rFile) {
                const std::string zMade = rFile.partialPath();
                zPartial = zMade;
                // The partial file is moved to "moved" the moment it is made, and the name then
                // gets a file of another's or a link.
                ASSERT_EQ(::rename(zMade.c_str(), oDir.file("moved").c_str()), 0);
                if (c.bLink) {
                    ASSERT_EQ(::symlink("victim", zMade.c_str()), 0);
                } else {
                    testsupport::writeFile(zMade, std::string("their own"));
                }
            });
            Ostrel::ClearSystemFailure();
            // The write raises, and the last system failure names the partial path.
            EXPECT_THROW(writeEmpty(oWriter), Ostrel::DWFIOException);
            EXPECT_EQ(Ostrel::LastSystemFailure().zPath, zPartial);
        }
        // "moved" is a valid zip, so the package went into the file made first, not into whatever
        // the name held later.
        packagecheck::expectZipToolsAccept(oDir.file("moved"));
        EXPECT_EQ(c.bLink ? std::string("secret") : std::string("their own"),
                  contentOf(c.bLink ? zVictim : zPartial));
        EXPECT_EQ(modeOf(zVictim) & 07777, 0600u);
        EXPECT_EQ(contentOf(zPath), "an earlier package");
        // Both leftovers are removed so the next case starts in the same state.
        std::remove(zPartial.c_str());
        std::remove(oDir.file("moved").c_str());
    }
}

TEST_F(WriterTest, TargetsTheKernelDoesNotFollowAreRefusedAndLeftAsTheyWere) {
    // Sets up a link to itself and two links to each other in the test folder.
    ASSERT_EQ(testsupport::run("cd '" + oDir.path() + "' && ln -s self self && ln -s b a && ln -s a b"), 0);
    struct Case {
        const char* zName;
        std::string zTarget;
        int nError;
    } aCases[] = {
        {"a link to itself", oDir.file("self"), ELOOP},
        {"two links to each other", oDir.file("a"), ELOOP},
        {"a name longer than the folder takes", oDir.file(std::string(256, 'n')), ENAMETOOLONG},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.zName);
        DWF6PackageWriter oWriter(DWFFile(c.zTarget.c_str()));
        ModelPackage oModel;
        oModel.build(oWriter, S("Gear"), S("Steel"), false);
        Ostrel::ClearSystemFailure();
        EXPECT_THROW(writeEmpty(oWriter), Ostrel::DWFIOException);
        // The failure carries the kernel's own error, ELOOP or ENAMETOOLONG.
        EXPECT_EQ(Ostrel::LastSystemFailure().nError, c.nError);
        // The folder holds only the three links, so nothing was written or replaced.
        EXPECT_EQ((std::vector<std::string>{"a", "b", "self"}), folder());
    }
}

TEST_F(WriterTest, ALinkAnotherUserPlantedInAStickyFolderIsNotFollowed) {
    // Giving a link to another user needs root, so the test is skipped otherwise.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
    testsupport::ProtectedSymlinks oProtect;
    if (!oProtect.on) GTEST_SKIP() << "fs.protected_symlinks is not 1 and cannot be set here";
    // A world-writable sticky folder holds two links owned by another user: one to an existing
    // private file and one to a file that does not exist yet.
    ASSERT_EQ(testsupport::run("cd '" + oDir.path() + "' && mkdir -m 1777 shared && mkdir -m 700 private && "
                               "echo secret > private/victim && chmod 600 private/victim && "
                               "ln -s ../private/victim shared/out.dwf && ln -s ../private/made.dwf shared/new.dwf && "
                               "chown -h 65534:65534 shared/out.dwf shared/new.dwf"),
              0);
    for (const char* zLink : {"shared/out.dwf", "shared/new.dwf"}) {
        SCOPED_TRACE(zLink);
        DWF6PackageWriter oWriter(DWFFile(oDir.file(zLink).c_str()));
        ModelPackage oModel;
        oModel.build(oWriter, S("Gear"), S("Steel"), false);
        Ostrel::ClearSystemFailure();
        EXPECT_THROW(writeEmpty(oWriter), Ostrel::DWFIOException);
        // Both are refused with EACCES: the link stays, the private file keeps its text, and
        // made.dwf is never created.
        EXPECT_EQ(Ostrel::LastSystemFailure().nError, EACCES);
        EXPECT_TRUE(S_ISLNK(modeOf(oDir.file(zLink))));
        EXPECT_EQ(contentOf(oDir.file("private/victim")), "secret\n");
        EXPECT_FALSE(modeOf(oDir.file("private/made.dwf")));
    }
}

// Replacing an earlier file keeps its owner, group and all twelve mode bits, including the set-id
// and sticky bits.
TEST_F(WriterTest, AReplacedFileKeepsItsOwnerGroupAndEveryModeBit) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
    struct Case {
        uid_t nOwner;
        gid_t nGroup;
        mode_t nMode;
    } aCases[] = {{65534, 65534, 02640}, {0, 65534, 04750}, {65534, 0, 01666}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.nMode);
        testsupport::writeFile(zPath, std::string("an earlier package"));
        ASSERT_EQ(::chown(zPath.c_str(), c.nOwner, c.nGroup), 0);
        ASSERT_EQ(::chmod(zPath.c_str(), c.nMode), 0);
        DWF6PackageWriter oWriter(DWFFile(zPath.c_str()));
        ModelPackage oModel;
        oModel.build(oWriter, S("Gear"), S("Steel"), false);
        writeEmpty(oWriter);
        struct stat oInfo;
        ASSERT_EQ(::stat(zPath.c_str(), &oInfo), 0);
        EXPECT_EQ(oInfo.st_uid, c.nOwner);
        EXPECT_EQ(oInfo.st_gid, c.nGroup);
        EXPECT_EQ(oInfo.st_mode & 07777, c.nMode);
        // Only out.dwf remains after each replacement.
        EXPECT_EQ(std::vector<std::string>{"out.dwf"}, folder());
    }
}
