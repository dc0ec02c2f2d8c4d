/*
 * Tests how a DWFContentManager files, makes, hands back and lists its contents. Contents are
 * filed by id; the first filed, or the one getContent() makes on demand, is the primary, and
 * removing it passes that role on. Ownership goes through DWFOwner: the manager deletes contents
 * it owns but returns one that another owner has taken over, and that owner and the manager may be
 * destroyed in either order. Writing the manager under one flag value lists every content with the
 * primary first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

#include "PackageTestSupport.h"
#include "dwf/package/ContentManager.h"
#include "dwf/package/reader/PackageReader.h"
#include "ostrel/Exception.h"

using namespace Ostrel;
using namespace Parvane;
using packagetest::serialize;
using packagetest::utf8;

namespace {

DWFString S(const char* z) { return DWFString(z); }

// Writes the manager with the given flags and returns the text.
std::string written(DWFContentManager& rManager, unsigned int nFlags) {
    return serialize([&](DWFXMLSerializer& s) { rManager.serializeXML(s, nFlags); });
}

// A package reader with nothing in it: every extract gives null and the password length is 0; it
// lets a manager and a content be bound to a package.
class NoPackage : public DWFPackageReader {
public:
    DWFInputStream* extract(const DWFString&, bool) override { return nullptr; }
    std::size_t getPackagePassword(DWFString&) override { return 0; }
};

// Stands for an object that takes a content over from the manager and deletes it itself.
class Holder : public DWFOwner {
public:
    DWFContent* pContent = nullptr;
    // Once setOwner names the holder, the manager no longer deletes the content; the holder's
    // destructor must.
    void take(DWFContent* p) {
        pContent = p;
        p->setOwner(this);
    }
    ~Holder() override { delete pContent; }
};

}  // namespace

// A manager without a package makes its primary on demand, with a generated id in uppercase hex
// groups of 8-4-4-4-12 characters, and returns the same one afterwards.
TEST(ContentManager, ThePrimaryContentIsMadeOnDemandWhenWriting) {
    DWFContentManager oManager;
    EXPECT_EQ(nullptr, oManager.getContent(S("unknown")));
    DWFContent* pPrimary = oManager.getContent();
    ASSERT_NE(nullptr, pPrimary);
    EXPECT_TRUE(std::regex_match(utf8(pPrimary->getID()),
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    EXPECT_EQ(pPrimary, oManager.getContent());
    EXPECT_EQ(pPrimary, oManager.getContent(pPrimary->getID()));
    EXPECT_EQ(&oManager, pPrimary->getOwner());
    EXPECT_EQ(&oManager.getIDProvider(), &pPrimary->getIDProvider());

    NoPackage oPackage;
    // Bound to a package, a manager makes nothing on demand; the first content added becomes the
    // primary, starts unloaded, and adding the same id again returns the filed one.
    DWFContentManager oReading(&oPackage);
    EXPECT_EQ(nullptr, oReading.getContent());
    DWFContent* pRead = oReading.addContent(S("r"), &oPackage);
    EXPECT_EQ(&oReading, pRead->getContentManager());
    EXPECT_FALSE(pRead->isLoaded());
    EXPECT_EQ(pRead, oReading.addContent(S("r")));
    EXPECT_EQ(pRead, oReading.getContent());
}

TEST(ContentManager, InsertingAndRemovingContents) {
    DWFContentManager oManager;
    DWFContent* pA = oManager.addContent(S("a"));
    DWFContent* pB = new DWFContent(&oManager, S("b"));
    // Inserting a content with a new id files it, and the manager takes ownership of it.
    EXPECT_EQ(pB, oManager.insertContent(pB));
    EXPECT_EQ(pA, oManager.getContent()) << "the primary stays";
    std::unique_ptr<DWFContent> pTwin(new DWFContent(&oManager, S("b")));
    EXPECT_EQ(pB, oManager.insertContent(pTwin.get())) << "the filed one answers; the twin stays ours";
    EXPECT_EQ(nullptr, pTwin->getOwner());
    // Lookup by href goes through the name "<id>.content.xml".
    EXPECT_EQ(pB, oManager.findContentByHRef(S("b.content.xml")));
    EXPECT_EQ(nullptr, oManager.findContentByHRef(S("c.content.xml")));

    // A new primary that is not filed is refused before anything changes.
    try {
        oManager.removeContent(S("a"), S("nope"), true);
        FAIL();
    } catch (const DWFUnexpectedException& e) {
        EXPECT_EQ(std::u16string(u"Could not set primary content since the requested content was not found"),
                  std::u16string(e.message()));
    }
    EXPECT_EQ(pA, oManager.getContent(S("a")));
    EXPECT_EQ(pA, oManager.getContent());
    // The content being removed cannot be named as the new primary either.
    EXPECT_THROW(oManager.removeContent(S("a"), S("a"), true), DWFUnexpectedException);

    // Removing the primary hands the role on; removing a non-primary ignores the new id.
    EXPECT_EQ(nullptr, oManager.removeContent(S("a"), S(""), true)) << "deleted";
    EXPECT_EQ(pB, oManager.getContent());
    DWFContent* pC = oManager.addContent(S("c"));
    // A non-primary is handed back unowned, so the caller must delete it.
    EXPECT_EQ(pC, oManager.removeContent(S("c"), S("nope"), false));
    EXPECT_EQ(nullptr, pC->getOwner());
    delete pC;

    // A content owned by another object is handed back, never deleted.
    Holder oHolder;
    oHolder.take(oManager.addContent(S("d")));
    EXPECT_EQ(oHolder.pContent, oManager.removeContent(S("d"), S(""), true));

    // Every remaining content is handed back unowned and no primary is left.
    DWFContentManager::tContentList oAll;
    oManager.removeContents(oAll);
    ASSERT_EQ(1u, oAll.size());
    EXPECT_EQ(pB, oAll[0]);
    EXPECT_EQ(nullptr, pB->getOwner());
    EXPECT_EQ(nullptr, oManager.getPrimaryContent());
    delete pB;
}

TEST(ContentManager, AContentDeletedByItsOwnerLeavesTheManagerInEitherOrder) {
    // The owner goes first: the manager forgets the content and picks another primary.
    {
        DWFContentManager oManager;
        DWFContent* pPrimary = oManager.addContent(S("z"));
        DWFContent* pOther = oManager.addContent(S("y"));
        Holder* pHolder = new Holder;
        pHolder->take(pPrimary);
        pPrimary->setID(S("renamed"));  // filed under its old id
        delete pHolder;
        EXPECT_EQ(nullptr, oManager.getContent(S("z")));
        EXPECT_EQ(pOther, oManager.getContent());
        // The renamed content is gone from the list, even though it was filed under its old id,
        // and y has become the primary.
        EXPECT_EQ("<dwf:Contents><dwf:Content href=\"y.content.xml\" contentId=\"y\" mime=\"text/xml\"/></dwf:Contents>",
                  written(oManager, 0x100));
    }
    // The manager goes first: the owner's content no longer reaches back to it.
    {
        Holder oHolder;
        {
            DWFContentManager oManager;
            oHolder.take(oManager.getContent());
            oHolder.pContent->addClass();
        }
        // Once the manager is gone, the content keeps no link to it, and operations that need one
        // throw DWFNullPointerException.
        EXPECT_EQ(nullptr, oHolder.pContent->getContentManager());
        EXPECT_THROW(oHolder.pContent->addClass(), DWFNullPointerException);
    }
}

// An empty manager writes nothing; with contents it still writes nothing under 0x1000, and under
// 0x100 lists them in filing order, zz first because it was filed first and so is the primary.
TEST(ContentManager, ManifestListWithThePrimaryFirst) {
    DWFContentManager oManager;
    EXPECT_EQ("", written(oManager, 0x100)) << "no contents";
    oManager.addContent(S("zz"));
    oManager.addContent(S("aa"));
    oManager.addContent(S("mm"));
    EXPECT_EQ("", written(oManager, 0x1000));
    const std::string zList = written(oManager, 0x100);
    EXPECT_EQ("<dwf:Contents>"
              "<dwf:Content href=\"zz.content.xml\" contentId=\"zz\" mime=\"text/xml\"/>"
              "<dwf:Content href=\"aa.content.xml\" contentId=\"aa\" mime=\"text/xml\"/>"
              "<dwf:Content href=\"mm.content.xml\" contentId=\"mm\" mime=\"text/xml\"/>"
              "</dwf:Contents>",
              zList);
    packagetest::expectWellFormed(packagetest::wrapFragment(zList));
    // The manager refuses extra namespaces with a DWFNotImplementedException.
    try {
        oManager.addNamespace(S("p"), S("u"));
        FAIL();
    } catch (const DWFNotImplementedException& e) {
        EXPECT_EQ(std::u16string(u"This serializable entity does not support additional namespaces."),
                  std::u16string(e.message()));
    }
}
