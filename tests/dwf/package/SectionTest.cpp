// Sections, their builder, the 3D model and global kinds, and the section content resource.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>

#include "PackageTestSupport.h"
#include "dwf/package/Content.h"
#include "dwf/package/ContentManager.h"
#include "dwf/package/EModelSection.h"
#include "dwf/package/GlobalSection.h"
#include "dwf/package/GraphicResource.h"
#include "dwf/package/ImageResource.h"
#include "dwf/package/Interface.h"
#include "dwf/package/Object.h"
#include "dwf/package/SectionBuilder.h"
#include "dwf/package/SectionContentResource.h"
#include "dwf/package/Units.h"
#include "dwf/package/utility/WebHost.h"
#include "ostrel/Exception.h"
#include "ostrel/UUID.h"
#include "support/TestSupport.h"

using namespace Parvane;
using packagetest::expectPythonTree;
using Ostrel::DWFString;

namespace {

// Wraps a C string as a DWFString.
DWFString S(const char* z) { return DWFString(z); }

// Serializes the object with the given flags into a string. It uses a fresh id generator unless
// the caller passes one, so tests that need related ids can share a generator.
std::string written(DWFXMLSerializable& rObject, unsigned int nFlags, Ostrel::DWFUUID* pIds = nullptr) {
    Ostrel::DWFUUID oIds;
    return packagetest::serialize(pIds != nullptr ? *pIds : oIds,
                                  [&](Ostrel::DWFXMLSerializer& rSerializer) { rObject.serializeXML(rSerializer, nFlags); });
}

// kPlainID matches the upper-case hyphenated id form; kSquashedID matches the 22-character form
// with + and _.
const std::regex kPlainID("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
const std::regex kSquashedID("[0-9A-Za-z+_]{22}");

// A 3D model section with a W3D stream, a texture, hidden label values and the section part
// of a content holding one instance.
struct ModelFixture {
    // Declared before oSection, so it is destroyed after the section, whose content resource was
    // built on this manager's content.
    DWFContentManager oManager;
    DWFEModelSection oSection;
    // These point into resources that were added to oSection.
    DWFSectionContentResource* pContentResource;
    DWFImageResource* pIcon;

    ModelFixture()
        : oSection(S("Gear"), S("model-1"), 1.0, DWFSource(S("gear.jt"), S("JT"), S("src-1")), nullptr),
          pContentResource(nullptr), pIcon(nullptr) {
        // A fixed id makes the manifest name predictable: the type, an underscore, then this id.
        oSection.rename(S("00000000-0000-0000-0000-000000000001"));
        DWFContent* pContent = oManager.getContent();
        DWFObject* pObject = pContent->addObject(pContent->addEntity(nullptr, S("E")), nullptr, S("O"));
        oSection.addResource(new DWFGraphicResource(S("Gear"), S("3d streaming graphics"), S("application/x-w3dstream")),
                             true);
        pIcon = new DWFImageResource(S("icon"), S("thumbnail"), S("image/png"));
        oSection.addResource(pIcon, true);
        pContentResource = new DWFSectionContentResource(pContent);
        // Node 7 is the value the content document test expects on its one Instance.
        pContent->addInstance(pContentResource->objectID(), pObject, 7, 1, -1);
        oSection.addResource(pContentResource, true);
        // The < and & in the label check escaping in the written descriptor.
        oSection.setLabel(S("Gear <A&B>"));
        // The icon's object id is written as the _LabelIconResourceID value.
        oSection.setLabelIconResource(pIcon);
        oSection.setInitialURI(S("view://front"));
    }
};

}  // namespace

TEST(Section, ModelDescriptorIsWellFormedAndCarriesTheSection) {
    ModelFixture f;
    const std::string zDescriptor = written(f.oSection, DWFXMLSerializable::eDescriptor);
    packagetest::expectWellFormed(zDescriptor);
    // The Python script checks the root, the hidden properties, and the three resources, including
    // that the icon id refers to one of them.
    expectPythonTree(zDescriptor,
                     "NS = '{DWF-eModel:1.0}'\n"
                     "assert root.tag == NS + 'Space', root.tag\n"
                     "assert root.get('version') == '1.0' and root.get('plotOrder') == '1', root.attrib\n"
                     "assert root.get('name') == 'Gear' and root.get('objectId') is None, root.attrib\n"
                     "props = {p.get('name'): p for p in root.iter(NS + 'Property')}\n"
                     "assert props['_Label'].get('value') == 'Gear <A&B>' and props['_Label'].get('category') == 'hidden'\n"
                     "assert props['_InitialURI'].get('value') == 'view://front'\n"
                     "icon = props['_LabelIconResourceID'].get('value')\n"
                     "assert re.fullmatch('[0-9A-Za-z+_]{22}', icon), icon\n"
                     "res = list(root.find(NS + 'Resources'))\n"
                     "assert len(res) == 3, [r.tag for r in res]\n"
                     "assert icon in [r.get('objectId') for r in res]\n"
                     "content = [r for r in res if r.get('role') == 'content definition']\n"
                     "assert len(content) == 1 and content[0].get('mime') == 'text/xml'\n"
                     "assert int(content[0].get('size')) > 0\n");
    // Writing again replaces the hidden properties instead of adding more.
    EXPECT_EQ(zDescriptor, written(f.oSection, DWFXMLSerializable::eDescriptor));
}

TEST(Section, ManifestEntryListsSourceAndResources) {
    ModelFixture f;
    const std::string zEntry = written(f.oSection, DWFXMLSerializable::eManifest);
    // The entry is a fragment that uses the dwf prefix, so it is wrapped in a root that declares
    // that namespace before it is parsed.
    packagetest::expectWellFormed("<r xmlns:dwf=\"DWF-Manifest:6.0\">" + zEntry + "</r>");
    // Every resource href must start with the section name followed by a backslash.
    expectPythonTree("<r xmlns:dwf=\"DWF-Manifest:6.0\">" + zEntry + "</r>",
                     "NS = '{DWF-Manifest:6.0}'\n"
                     "s = root.find(NS + 'Section')\n"
                     "assert s.get('type') == 'com.velmora.dwf.eModel' and s.get('title') == 'Gear'\n"
                     "assert s.get('name') == 'com.velmora.dwf.eModel_00000000-0000-0000-0000-000000000001'\n"
                     "assert s.find(NS + 'Source').get('href') == 'gear.jt'\n"
                     "hrefs = [r.get('href') for r in s.iter(NS + 'Resource')]\n"
                     "assert len(hrefs) == 3, hrefs\n"
                     "for h in hrefs:\n"
                     "    assert h.startswith(s.get('name') + '\\\\'), h\n");

    // Without the list-resources flag the entry keeps its source but lists nothing.
    DWFSection::tBehavior oBehavior = f.oSection.getBehavior();
    // Turning off resource publishing is the only change before writing the entry again.
    oBehavior.bPublishResourcesToManifest = false;
    f.oSection.setBehavior(oBehavior);
    const std::string zBare = written(f.oSection, DWFXMLSerializable::eManifest);
    EXPECT_NE(std::string::npos, zBare.find("<dwf:Source"));
    EXPECT_EQ(std::string::npos, zBare.find("Toc"));
    EXPECT_EQ(std::string::npos, zBare.find("Resource"));
}

TEST(Section, SmallModelDescriptorText) {
    const DWFUnits oUnits(0);
    // Plot order 2.0 is written as "2"; the given units give the single Units element.
    DWFEModelSection oSection(S("Part"), S("id"), 2.0, DWFSource(), &oUnits);
    EXPECT_EQ("<eModel:Space xmlns:eModel=\"DWF-eModel:1.0\" version=\"1.0\" name=\"Part\" plotOrder=\"2\">"
              "<eModel:Units type=\"mm\"/></eModel:Space>",
              written(oSection, DWFXMLSerializable::eDescriptor));
    // Nothing hidden is written for a section without label, icon or initial URI.
    EXPECT_EQ(std::string::npos, written(oSection, DWFXMLSerializable::eDescriptor).find("Propert"));
}

TEST(Section, RenamingAndIdentifiersFollowTheirForms) {
    Ostrel::DWFUUID oIds;
    // Two successive ids come from one generator.
    const std::string zFirst = packagetest::utf8(oIds.next(false));
    const std::string zSecond = packagetest::utf8(oIds.next(false));
    DWFEModelSection oSection(S("t"), S("o"), 1.0, DWFSource());
    oSection.rename(DWFString(zFirst.c_str()));
    const std::string zName = packagetest::utf8(oSection.name());
    ASSERT_EQ(0u, zName.find("com.velmora.dwf.eModel_"));
    // Skip the 23-character type prefix checked above, and the rest must be a plain id.
    EXPECT_TRUE(std::regex_match(zName.substr(23), kPlainID)) << zName;
    // Successive identifiers step the first field by one.
    const unsigned long nFirst = std::strtoul(zFirst.substr(0, 8).c_str(), nullptr, 16);
    const unsigned long nSecond = std::strtoul(zSecond.substr(0, 8).c_str(), nullptr, 16);
    EXPECT_EQ((nFirst + 1) & 0xFFFFFFFFul, nSecond);
    EXPECT_EQ(zFirst.substr(8), zSecond.substr(8));

    // Section content resources draw squashed ids from their content's source, one per resource.
    DWFContentManager oManager;
    // Both resources draw their ids from the same content, yet the ids differ.
    DWFSectionContentResource oA(oManager.getContent());
    DWFSectionContentResource oB(oManager.getContent());
    EXPECT_TRUE(std::regex_match(packagetest::utf8(oA.objectID()), kSquashedID));
    EXPECT_TRUE(std::regex_match(packagetest::utf8(oB.objectID()), kSquashedID));
    EXPECT_NE(packagetest::utf8(oA.objectID()), packagetest::utf8(oB.objectID()));
}

// Whole numbers are written without a fraction, while 2.5 keeps its fraction.
TEST(Section, PlotOrdersAreWrittenAsNumbers) {
    const struct {
        double nPlotOrder;
        const char* zText;
    } aCases[] = {{1.0, "plotOrder=\"1\""}, {2.0, "plotOrder=\"2\""}, {2.5, "plotOrder=\"2.5\""}};
    for (const auto& rCase : aCases) {
        // The section starts at 0.0, so the written value must come from setPlotOrder.
        DWFEModelSection oSection(S("t"), S("o"), 0.0, DWFSource());
        oSection.setPlotOrder(rCase.nPlotOrder);
        EXPECT_NE(std::string::npos, written(oSection, DWFXMLSerializable::eDescriptor).find(rCase.zText))
            << rCase.zText;
    }
}

TEST(Section, ContentMappingFollowsResources) {
    DWFSection oSection(S("t"), S("title"), S("o"), 1.0, 1.0, DWFSource());
    DWFResource* pResource = new DWFResource(S("r"), S("role"), S("text/xml"));
    pResource->setObjectID(S("R"));
    pResource->addContentID(S("C1"));
    oSection.addResource(pResource, true);
    // Replaces C1 with C2 on resource R, both in the section's mapping and on the resource itself.
    oSection.updateResourceContentMapping(S("R"), S("C1"), S("C2"));
    std::set<std::pair<DWFString, DWFString> > oPairs;
    oSection.getResourceContentIDs(oPairs);
    ASSERT_EQ(1u, oPairs.size());
    EXPECT_EQ(S("C2"), oPairs.begin()->second);
    ASSERT_EQ(1u, pResource->contentIDs().size());
    EXPECT_EQ(S("C2"), pResource->contentIDs()[0]);
    // An unknown resource id throws a null-pointer exception.
    EXPECT_THROW(oSection.updateResourceContentMapping(S("missing"), S(""), S("C3")), Ostrel::DWFNullPointerException);
    oSection.removeResource(pResource, true);
    oPairs.clear();
    oSection.getResourceContentIDs(oPairs);
    EXPECT_TRUE(oPairs.empty());
    // With its only resource removed, a plain section refuses readDescriptor with an
    // invalid-argument exception.
    EXPECT_THROW(oSection.readDescriptor(), Ostrel::DWFInvalidArgumentException);
}

TEST(Section, ReadDescriptorWithoutDescriptorResource) {
    // The eModel section instead reports that it has no descriptor, with this exact message.
    DWFEModelSection oSection(S("name"), S("title"), nullptr);
    try {
        oSection.readDescriptor();
        FAIL();
    } catch (const Ostrel::DWFDoesNotExistException& e) {
        EXPECT_EQ(std::u16string(u"This section does not have a descriptor"), std::u16string(e.message()));
    }
}

TEST(SectionBuilder, BuildsByTypeAndHandsBackReplacedFactories) {
    DWFSectionBuilder oBuilder;
    // The first factory for a type returns null; the second hands back the one it replaced, which
    // the caller must delete.
    EXPECT_EQ(nullptr, oBuilder.addFactory(new DWFEModelSection::Factory()));
    std::unique_ptr<DWFSection::Factory> pFirst(oBuilder.addFactory(new DWFEModelSection::Factory()));
    EXPECT_NE(nullptr, pFirst);
    // A null factory is refused.
    EXPECT_THROW(oBuilder.addFactory(nullptr), Ostrel::DWFInvalidArgumentException);

    // dwf:name wins over a plain name attribute, as the expected n1 shows.
    packagetest::Attributes oModel{"dwf:name", "n1", "type", "com.velmora.dwf.eModel", "title", "T", "name", "ignored"};
    std::unique_ptr<DWFSection> pModel(oBuilder.buildSection(oModel, nullptr));
    EXPECT_NE(nullptr, dynamic_cast<DWFEModelSection*>(pModel.get()));
    EXPECT_EQ(S("n1"), pModel->name());
    EXPECT_EQ(S("T"), pModel->title());

    // An unknown type still builds a plain DWFSection that keeps the type string.
    packagetest::Attributes oOther{"type", "com.example.unknown", "name", "n2"};
    std::unique_ptr<DWFSection> pPlain(oBuilder.buildSection(oOther, nullptr));
    EXPECT_EQ(nullptr, dynamic_cast<DWFEModelSection*>(pPlain.get()));
    EXPECT_EQ(S("com.example.unknown"), pPlain->type());
    // Null attributes are refused.
    EXPECT_THROW(oBuilder.buildSection(nullptr, nullptr), Ostrel::DWFInvalidArgumentException);
}

TEST(Section, InterfacesAreNewEachTime) {
    DWFEModelSection oSection(S("t"), S("o"), 1.0, DWFSource());
    // Each call returns a new interface owned by the caller, but both describe the same viewer.
    std::unique_ptr<DWFInterface> pA(oSection.buildInterface());
    std::unique_ptr<DWFInterface> pB(oSection.buildInterface());
    ASSERT_TRUE(pA && pB);
    EXPECT_NE(pA.get(), pB.get());
    EXPECT_EQ(S("75E513A9-6C41-4C91-BAA6-81E593FAAC10"), pA->objectID());
    EXPECT_EQ(S("eModel"), pA->name());
    EXPECT_EQ(std::string(DWFWebHost::kAddress) + "/viewers", packagetest::utf8(pA->href()));
}

TEST(GlobalSection, KindsWriteGlobalAndThePlainClassRefuses) {
    // Properties are written, and no Bookmark element appears.
    DWFEPlotGlobalSection oGlobal(S("global-1"), S("Sheets"), DWFSource());
    oGlobal.addProperty(S("Author"), S("me"));
    const std::string zDescriptor = written(oGlobal, DWFXMLSerializable::eDescriptor);
    packagetest::expectWellFormed(zDescriptor);
    expectPythonTree(zDescriptor,
                     "NS = '{DWF-ePlot:1.0}'\n"
                     "assert root.tag == NS + 'Global', root.tag\n"
                     "assert root.get('name') == 'global-1' and root.get('version') == '1.0'\n"
                     "assert root.find(NS + 'Properties') is not None\n"
                     "assert root.find(NS + 'Bookmark') is None\n");
    DWFEModelGlobalSection oModelGlobal(S("g2"), S("t"), DWFSource());
    // Position 0 means the output begins with the eModel Global element.
    EXPECT_EQ(0u, written(oModelGlobal, DWFXMLSerializable::eDescriptor).find("<eModel:Global"));

    // The plain global class cannot write a descriptor and throws illegal-state.
    DWFGlobalSection oPlain(S("com.example.global"), S("g"), S("t"), 1.0, DWFSource());
    EXPECT_THROW(written(oPlain, DWFXMLSerializable::eDescriptor), Ostrel::DWFIllegalStateException);
}

TEST(SectionContentResource, DocumentHoldsTheSectionInstances) {
    ModelFixture f;
    // Each call serializes the content again into its own stream.
    std::unique_ptr<Ostrel::DWFInputStream> pFirst(f.pContentResource->getInputStream());
    std::unique_ptr<Ostrel::DWFInputStream> pSecond(f.pContentResource->getInputStream());
    ASSERT_TRUE(pFirst && pSecond);
    // The first stream stays readable after the second serialization, and both agree.
    const std::string zFirst = packagetest::ReadAll(pFirst.release());
    const std::string zSecond = packagetest::ReadAll(pSecond.release());
    EXPECT_EQ(zFirst, zSecond);
    // The mandated schema location value holds a blank, which xmllint reports as a URI.
    packagetest::expectWellFormed(zFirst, {"xmlns:schemaLocation"});
    expectPythonTree(zFirst,
                     "NS = '{DWF-ContentResource:1.0}'\n"
                     "assert root.tag == NS + 'SectionContent' and root.get('version') == '1.0', root.tag\n"
                     "inst = list(root.iter(NS + 'Instance'))\n"
                     "assert len(inst) == 1 and inst[0].get('nodes', inst[0].get('node')) == '7', inst[0].attrib\n");
    // A section content resource needs a content; null throws.
    EXPECT_THROW(DWFSectionContentResource(static_cast<DWFContent*>(nullptr)), Ostrel::DWFNullPointerException);
}

TEST(SectionContentResource, RenamingMovesTheInstances) {
    DWFContentManager oManager;
    DWFContent* pContent = oManager.getContent();
    DWFObject* pObject = pContent->addObject(pContent->addEntity(nullptr, S("E")), nullptr, S("O"));
    DWFSectionContentResource oResource(pContent);
    // The instance is stored under the resource's original id.
    pContent->addInstance(oResource.objectID(), pObject, 3, 0, -1);
    oResource.setObjectID(S("renamed"));
    // Renaming the resource moves its instances to the new id.
    EXPECT_TRUE(pContent->hasResourceInstances(S("renamed")));
    std::unique_ptr<Ostrel::DWFInputStream> pStream(oResource.getInputStream());
    ASSERT_TRUE(pStream);
    // The document written after renaming still holds the instance.
    EXPECT_NE(std::string::npos, packagetest::ReadAll(pStream.release()).find("Instance"));
}
