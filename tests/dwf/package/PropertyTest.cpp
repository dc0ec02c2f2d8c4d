/*
 * Tests DWFProperty: the element it writes under different flag values and default namespaces,
 * reading attribute lists back into the same property, refusal of incomplete pairs, shared text
 * storage, copy and assignment, owner and observer notices, and paging of its content through the
 * memory manager. mass() builds the sample property most checks serialize. Recorder appends each
 * notice it gets to a shared log, so a test can compare the order of events. The PropertyPaging
 * fixture installs an NRU strategy over a store that counts its saves for each test, and restores
 * the earlier strategy afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "PackageTestSupport.h"
#include "dwf/package/Property.h"
#include "dwf/package/PropertyContainer.h"
#include "ostrel/Exception.h"
#include "ostrel/paging/MemoryManager.h"
#include "ostrel/paging/NruStrategy.h"
#include "ostrel/paging/SqliteAdapter.h"

using namespace Ostrel;
using namespace Parvane;
using packagetest::Attributes;
using packagetest::Serialize;
using packagetest::utf8;

namespace {

// The example property: an empty type and one extra attribute.
std::unique_ptr<DWFProperty> mass() {
    // Category is third and units fifth; the fourth argument, type, is empty, so the written
    // element has no type attribute.
    std::unique_ptr<DWFProperty> p(new DWFProperty(DWFString("Mass"), DWFString("12.5"), DWFString("Physical"),
                                                   DWFString(), DWFString("kg")));
    // The extra attribute is written after the built-in ones as ns1:source, and nothing in the
    // element declares ns1, which the well-formedness check in the first test expects to report.
    p->addXMLAttribute(DWFXMLNamespace(DWFString("ns1"), DWFString("urn:ns1")), DWFString("source"), DWFString("scan"));
    return p;
}

// Records the notices it is sent.
class Recorder : public DWFOwner {
public:
    // Holds a reference to the log, so the vector must outlive the recorder; each notice appends
    // the recorder's name followed by lost or deleted.
    explicit Recorder(std::vector<std::string>& rLog, const char* zName) : _rLog(rLog), _zName(zName) {}
    void onOwnershipLost(DWFOwnable*) override { _rLog.push_back(_zName + " lost"); }
    void onOwnableDeleted(DWFOwnable*) override { _rLog.push_back(_zName + " deleted"); }

private:
    std::vector<std::string>& _rLog;
    std::string _zName;
};

}  // namespace

// Every row expects the same attribute order (name, value, category, units, then the extra one);
// only the element prefix changes: dwf, eModel, ePlot, Data or none, as the rows list.
TEST(Property, ElementPrefixAndAttributeOrderFollowTheFlags) {
    struct Row {
        unsigned int nFlags;
        const char* zExpected;
    } const kRows[] = {
        {0x1000, R"(<dwf:Property name="Mass" value="12.5" category="Physical" units="kg" ns1:source="scan"/>)"},
        {0x1002, R"(<eModel:Property name="Mass" value="12.5" category="Physical" units="kg" ns1:source="scan"/>)"},
        {0x0401, R"(<ePlot:Property name="Mass" value="12.5" category="Physical" units="kg" ns1:source="scan"/>)"},
        {0x2008, R"(<Data:Property name="Mass" value="12.5" category="Physical" units="kg" ns1:source="scan"/>)"},
        {0x0100, R"(<dwf:Property name="Mass" value="12.5" category="Physical" units="kg" ns1:source="scan"/>)"},
        {0x0102, R"(<dwf:Property name="Mass" value="12.5" category="Physical" units="kg" ns1:source="scan"/>)"},
        {0, R"(<Property name="Mass" value="12.5" category="Physical" units="kg" ns1:source="scan"/>)"},
        {0x0200, R"(<Property name="Mass" value="12.5" category="Physical" units="kg" ns1:source="scan"/>)"},
    };
    std::unique_ptr<DWFProperty> p = mass();
    for (const Row& r : kRows) {
        // Streaming the flags in hex tags a failing row with its flag value.
        EXPECT_EQ(r.zExpected, Serialize(*p, r.nFlags)) << std::hex << r.nFlags;
    }
    // Its own namespace is used when no section flag chooses one.
    p->setDefaultNamespace(DWFString("own:"));
    // The 0x1000 row writes dwf:, so this shows a set default namespace taking precedence over the
    // prefix that row chose.
    EXPECT_EQ(R"(<own:Property name="Mass" value="12.5" category="Physical" units="kg" ns1:source="scan"/>)",
              Serialize(*p, 0x1000));
    // The fragment is wrapped into a document before checking, and the one listed error, the
    // undeclared ns1 prefix, is the expected outcome.
    packagetest::expectWellFormed(packagetest::wrapFragment(Serialize(*mass(), 0x1000)),
                                  {"Namespace prefix ns1 for source on Property is not defined"});
    // Values come from model files and may hold characters XML cannot carry.
    DWFProperty oOdd(DWFString("odd\x01name"), DWFString("tab\there\x02\x1f <&> \"q\""));
    // The name holds a control byte and the value holds a tab, control bytes, <, &, > and quotes;
    // no error list is given, so the written element must check as well formed.
    packagetest::expectWellFormed(Serialize(oOdd, 0));
}

// Each row gives a flat name/value list as a parser hands it over, the fields it must fill, and
// the element written back with flags 0.
TEST(Property, ParsedAttributesAreReadAndWrittenBack) {
    struct Row {
        std::vector<const char*> oList;
        const char* zName;
        const char* zValue;
        const char* zCategory;
        const char* zType;
        const char* zUnits;
        const char* zWritten;  // with flags 0
    } const kRows[] = {
        {{"name", "A", "dwf:name", "B"}, "A", "", "", "", "", R"(<Property name="A" unknown:name="B"/>)"},
        {{"ePlot:category", "C", "eCommon:units", "u", "type", "t", "eModel:value", "v", "dwf:name", "n"},
         "n", "v", "C", "t", "u", R"(<Property name="n" value="v" category="C" type="t" units="u"/>)"},
        {{"xyz:foo", "1"}, "", "", "", "", "", R"(<Property xyz:foo="1"/>)"},
        {{"Data:foo", "1", "Signatures:bar", "2"}, "", "", "", "", "", R"(<Property Data:foo="1" Signatures:bar="2"/>)"},
        // Both become unknown:foo; the element must not repeat it.
        {{"foo", "1", "eModel:foo", "2"}, "", "", "", "", "", R"(<Property unknown:foo="1"/>)"},
        {{"name", "a", "dwf:name", "b", "unknown:name", "c"}, "a", "", "", "", "", R"(<Property name="a" unknown:name="b"/>)"},
        {{"Name", "x", "eModel:Value", "y"}, "", "", "", "", "", R"(<Property unknown:Name="x" unknown:Value="y"/>)"},
        {{":odd", "1"}, "", "", "", "", "", R"(<Property unknown::odd="1"/>)"},
        {{"value", "caf\xC3\xA9 & <b>"}, "", "caf\xC3\xA9 & <b>", "", "", "", R"(<Property value="caf&#x00E9; &amp; &lt;b&gt;"/>)"},
    };
    // The rows show: the first occurrence of a known name wins, whether bare or under dwf, eModel,
    // ePlot or eCommon; a later repeat becomes unknown:name; a third repeat of an existing
    // unknown:name is dropped; names differing in case are unknown; other prefixes are kept;
    // non-ASCII text is written as a character reference.
    for (const Row& r : kRows) {
        std::vector<const char*> oList(r.oList);
        // parseAttributeList reads pairs until a null pointer, so each list gets one at its end.
        oList.push_back(nullptr);
        DWFProperty oParsed;
        oParsed.parseAttributeList(oList.data());
        EXPECT_EQ(r.zName, utf8(oParsed.name()));
        EXPECT_EQ(r.zValue, utf8(oParsed.value()));
        EXPECT_EQ(r.zCategory, utf8(oParsed.category()));
        EXPECT_EQ(r.zType, utf8(oParsed.type()));
        EXPECT_EQ(r.zUnits, utf8(oParsed.units()));
        const std::string zWritten = Serialize(oParsed, 0);
        EXPECT_EQ(r.zWritten, zWritten);

        // What is written reads back, through the library's parser, into the same property.
        DWFProperty oFresh;
        // The library's parser hands the callback each start tag with its null-terminated
        // attribute array; the written text has only the one Property element.
        packagetest::StartTags::parse(zWritten, [&](const std::string& zElement, const char** ppAttributes) {
            EXPECT_EQ("Property", zElement);
            oFresh.parseAttributeList(ppAttributes);
        });
        // A second round trip must give identical text, so the prefix choice and duplicate
        // dropping are stable.
        EXPECT_EQ(zWritten, Serialize(oFresh, 0));
    }
}

// The second pair, foo with an empty value, throws; name A, read before it, stays, and value V,
// after it, is never read.
TEST(Property, ExtraAttributeWithoutValueIsRefusedAndEarlierPairsStay) {
    DWFProperty oProperty;
    Attributes oList{"name", "A", "foo", "", "value", "V"};
    try {
        oProperty.parseAttributeList(oList);
        // Reached only if nothing is thrown.
        FAIL();
    } catch (const DWFInvalidArgumentException& e) {
        EXPECT_EQ(std::u16string(u"Attribute name and value parameters must be provided."), std::u16string(e.message()));
    }
    EXPECT_EQ("A", utf8(oProperty.name()));
    EXPECT_TRUE(oProperty.value().empty());
    // An empty attribute name is refused the same way and adds nothing to the extra attributes.
    EXPECT_THROW(oProperty.addXMLAttribute(DWFXMLNamespace(DWFString("p"), DWFString("u")), DWFString(), DWFString("v")),
                 DWFInvalidArgumentException);
    EXPECT_TRUE(oProperty.xmlAttributes().empty());
}

// The address comparisons show that equal texts share one stored object: Geometry and 1 are the
// same object in both properties, while setting b's value to 2 gives b another object and leaves
// a's 1 untouched.
TEST(Property, TextsAreInterned) {
    DWFProperty a(DWFString("Length"), DWFString("1"), DWFString("Geometry"));
    DWFProperty b(DWFString("Width"), DWFString("1"), DWFString("Geometry"));
    EXPECT_EQ(&a.category(), &b.category());
    EXPECT_EQ(&a.value(), &b.value());
    b.setValue(DWFString("2"));
    EXPECT_NE(&a.value(), &b.value());
    EXPECT_EQ("1", utf8(a.value()));
}

// A copy takes the texts and extra attributes but starts with no owner, no observers and no
// default namespace, so it writes like a fresh mass() with dwf: instead of own:.
TEST(Property, CopyTakesTextsAndAttributesButNoOwnershipOrNamespace) {
    std::vector<std::string> oLog;
    Recorder oOwner(oLog, "owner"), oWatcher(oLog, "watcher");
    std::unique_ptr<DWFProperty> pSource = mass();
    pSource->setDefaultNamespace(DWFString("own:"));
    pSource->setOwner(&oOwner);
    pSource->addObserver(&oWatcher);
    {
        DWFProperty oCopy(*pSource);
        EXPECT_EQ(nullptr, oCopy.getOwner());
        EXPECT_EQ(Serialize(*mass(), 0x1000), Serialize(oCopy, 0x1000));
    }
    // Destroying the copy at the block end sends no notice, since the watcher was added only to
    // the source.
    EXPECT_TRUE(oLog.empty()) << "a copy has no observers to tell";

    // Assignment takes the texts and keeps the target's owner, observers and namespace.
    DWFProperty oTarget(DWFString("Old"), DWFString("0"));
    oTarget.setDefaultNamespace(DWFString("t:"));
    oTarget.setOwner(&oOwner);
    oTarget.addObserver(&oWatcher);
    // The target keeps its t: prefix, owner and observers; the written element shows only the
    // source's texts and attributes.
    oTarget = *pSource;
    EXPECT_EQ(&oOwner, oTarget.getOwner());
    EXPECT_EQ(R"(<t:Property name="Mass" value="12.5" category="Physical" units="kg" ns1:source="scan"/>)",
              Serialize(oTarget, 0x1000));
    oLog.clear();
    pSource.reset();
    // Deleting the source tells only the watcher; its owner gets no notice, and oTarget, still
    // alive, sends nothing.
    EXPECT_EQ(std::vector<std::string>({"watcher deleted"}), oLog);
}

// Assigning a temporary into a property held by the container must keep the container as owner and
// keep the same object findable by name.
TEST(Property, AssignedPropertyStaysOwnedByItsContainer) {
    // The container deletes what it owns; losing ownership on assignment would leak it.
    DWFPropertyContainer oContainer;
    DWFProperty* p = oContainer.addProperty(DWFString("a"), DWFString("1"));
    *p = DWFProperty(DWFString("a"), DWFString("2"));
    EXPECT_EQ(&oContainer, p->getOwner());
    EXPECT_EQ(p, oContainer.findProperty(DWFString("a")));
}

// Two property lifetimes trace owner changes, failed releases and observer registration against
// the log.
TEST(Property, OwnershipNotices) {
    std::vector<std::string> oLog;
    Recorder a(oLog, "a"), b(oLog, "b"), w(oLog, "w");
    {
        DWFProperty p(DWFString("n"), DWFString("v"));
        p.setOwner(&a);
        // Setting the same owner again sends nothing, so the log starts with a single a lost.
        p.setOwner(&a);
        p.setOwner(&b);                       // a is told, and stays an observer
        // Releasing a recorder that is not the owner returns false and changes nothing.
        EXPECT_FALSE(p.releaseOwner(&a, true));
        EXPECT_FALSE(p.removeObserver(&b));   // the owner cannot stop observing
        p.addObserver(&b);
        p.addObserver(&w);
        p.addObserver(&w);
        // After a double add, one removal and one re-add, w is told of the deletion exactly once.
        EXPECT_TRUE(p.removeObserver(&w));
        p.addObserver(&w);
        EXPECT_EQ(&b, p.getOwner());
    }
    // Deletion tells every observer but the owner, once.
    std::vector<std::string> oExpected{"a lost", "a deleted", "w deleted"};
    // Only the first entry has a fixed place; the deletion notices are sorted so the check does
    // not depend on the order observers are told.
    std::sort(oLog.begin() + 1, oLog.end());
    EXPECT_EQ(oExpected, oLog);

    oLog.clear();
    {
        DWFProperty p(DWFString("n"), DWFString("v"));
        p.setOwner(&a);
        // Releasing with false returns true and clears the owner while a keeps observing;
        // releasing b with true drops b as observer too.
        EXPECT_TRUE(p.releaseOwner(&a, false));  // stays an observer
        EXPECT_EQ(nullptr, p.getOwner());
        p.setOwner(&b);
        EXPECT_TRUE(p.releaseOwner(&b, true));   // forgets b entirely
    }
    // Each release sends the released owner a lost notice, and only a, kept as observer, hears of
    // the deletion.
    EXPECT_EQ(std::vector<std::string>({"a lost", "b lost", "a deleted"}), oLog);
}

namespace {

// Pages with tiny marks over a store that counts its traffic, in place of the process-wide
// strategy, for the length of one test.
class ProbeStore : public DWFSqliteAdapter {
public:
    // The key returned by each save, in order, so a test can count writes per key.
    std::vector<std::uint32_t> oSavedKeys;
    // The bytes of the latest save, used to build cut images.
    std::vector<unsigned char> oLastImage;
    std::uint32_t save(const void* pBytes, std::size_t nBytes, std::uint32_t nKey) override {
        oLastImage.assign(static_cast<const unsigned char*>(pBytes), static_cast<const unsigned char*>(pBytes) + nBytes);
        // The base adapter stores the bytes and returns the key actually used, which is what gets
        // recorded.
        const std::uint32_t nUsed = DWFSqliteAdapter::save(pBytes, nBytes, nKey);
        oSavedKeys.push_back(nUsed);
        return nUsed;
    }
    long savesUnder(std::uint32_t nKey) const { return std::count(oSavedKeys.begin(), oSavedKeys.end(), nKey); }
};

// For each test it swaps the process-wide manager's strategy for an NRU one with high mark 3 and
// low mark 1 over the probe store.
class PropertyPaging : public ::testing::Test {
protected:
    DWFMemoryManager& rManager = DWFMemoryManager::instance();
    ProbeStore oStore;
    // oStore is given for both of the strategy's store arguments.
    DWFNruStrategy oStrategy{oStore, oStore};
    DWFPagingStrategyBase* pPrevious = nullptr;

    void SetUp() override {
        oStrategy.setHighMark(3);
        oStrategy.setLowMark(1);
        // The manager is shared by all tests, so a resident leftover would change which contents
        // get paged out.
        ASSERT_EQ(0u, rManager.residentCount()) << "an earlier test left contents resident";
        pPrevious = rManager.strategy();
        rManager.setStrategy(&oStrategy);
    }
    // Restores the earlier strategy so the local one, destroyed with the fixture, is not left
    // installed.
    void TearDown() override { rManager.setStrategy(pPrevious); }

    // Touches enough fresh properties to page every other content out.
    void crowdOut() {
        // Six properties with content go through the manager and are destroyed on return; with the
        // marks set in SetUp this pages earlier contents out.
        std::vector<std::unique_ptr<DWFProperty>> oCrowd;
        for (int i = 0; i < 6; ++i) {
            oCrowd.emplace_back(new DWFProperty(DWFString("crowd"), DWFString("x")));
        }
    }
};

}  // namespace

// Eight properties with multi-byte texts and three extra attributes in two namespaces are paged
// out, read back in reverse order and compared with the text written before paging.
TEST_F(PropertyPaging, ContentsSurvivePagingOutAndBackIn) {
    std::vector<std::string> oLog;
    Recorder oOwner(oLog, "owner"), oWatcher(oLog, "watcher");
    const int kCount = 8;
    std::vector<std::unique_ptr<DWFProperty>> oProperties;
    std::vector<std::string> oExpected;
    for (int i = 0; i < kCount; ++i) {
        const std::string zI = std::to_string(i);
        oProperties.emplace_back(new DWFProperty(DWFString(("name" + zI).c_str()), DWFString(("\xE2\x82\xAC" + zI).c_str()),
                                                 DWFString("cat"), DWFString("type"), DWFString("mm")));
        DWFProperty& p = *oProperties.back();
        p.addXMLAttribute(DWFXMLNamespace(DWFString("ns"), DWFString("u")), DWFString("a"), DWFString(("\xF0\x9F\x98\x80" + zI).c_str()));
        p.addXMLAttribute(DWFXMLNamespace(DWFString("ns"), DWFString("u")), DWFString("b"), DWFString("2"));
        p.addXMLAttribute(DWFXMLNamespace(DWFString("aa"), DWFString("u")), DWFString("c"), DWFString("3"));
        p.setOwner(&oOwner);
        p.addObserver(&oWatcher);
        oExpected.push_back(Serialize(p, 0));
    }
    crowdOut();
    for (int i = 0; i < kCount; ++i) {
        // Paged out now: no longer resident, and each has a nonzero page key.
        EXPECT_FALSE(oProperties[i]->isResident()) << i;
        EXPECT_NE(0u, oProperties[i]->pageId()) << i;
    }
    for (int i = kCount - 1; i >= 0; --i) {
        EXPECT_EQ(oExpected[i], Serialize(*oProperties[i], 0)) << i;
        EXPECT_EQ(&oOwner, oProperties[i]->getOwner()) << i;
    }
    // Paging them out again means each destructor works on content read back from the store.
    crowdOut();
    oProperties.clear();
    // Each property, read back from the store, still knew its watcher but not its owner.
    EXPECT_EQ(std::vector<std::string>(kCount, "watcher deleted"), oLog);
}

// A property never touched gets no content, and reading a stored one pages it in without writing
// it again.
TEST_F(PropertyPaging, ReadingDoesNotRewriteAndAnUnusedPropertyStoresNothing) {
    DWFProperty oUnused;
    DWFProperty oRead(DWFString("n"), DWFString("v"));
    crowdOut();
    // oRead's content was saved when crowded out; its key is fixed from here on.
    const std::uint32_t nKey = oRead.pageId();
    ASSERT_NE(0u, nKey);
    EXPECT_FALSE(oUnused.isResident());
    // A page key of zero marks a property that was never stored.
    EXPECT_EQ(0u, oUnused.pageId());

    // One save under that key so far.
    EXPECT_EQ(1, oStore.savesUnder(nKey));
    EXPECT_EQ("v", utf8(oRead.value()));  // paged in, not changed
    crowdOut();
    EXPECT_FALSE(oRead.isResident());
    EXPECT_EQ(nKey, oRead.pageId());
    EXPECT_EQ(1, oStore.savesUnder(nKey)) << "an unchanged content is not written again";

    // A change is written again, under the same key.
    oRead.setValue(DWFString("w"));
    crowdOut();
    EXPECT_EQ(nKey, oRead.pageId());
    EXPECT_EQ(2, oStore.savesUnder(nKey));
    EXPECT_EQ("w", utf8(oRead.value()));
    EXPECT_TRUE(oUnused.name().empty());  // the first access makes an empty content
}

// An empty content with one extra attribute is archived, then each shorter prefix of its image is
// stored and loaded back.
TEST_F(PropertyPaging, DamagedImagesAreRefused) {
    DWFProperty::tPropertyArchive oArchive;
    DWFProperty::tPropertyContent oContent;
    oContent.oAttributes[DWFString("ns")].emplace_back(DWFString("a"), DWFString("b"));
    oArchive.save(oStore, oContent, 0);
    const std::vector<unsigned char> oImage = oStore.oLastImage;
    // Every cut image, the empty one included, is refused without reading past its end.
    for (std::size_t n = 0; n < oImage.size(); ++n) {
        // save returns the key the cut bytes are filed under, which load then reads.
        const std::uint32_t nKey = oStore.save(oImage.data(), n, 0);
        DWFProperty::tPropertyContent oLoaded;
        try {
            // Each length from 0 to one byte short must throw this exception with this message;
            // any other exception fails the test.
            oArchive.load(oStore, nKey, oLoaded);
            ADD_FAILURE() << "image cut to " << n << " bytes was accepted";
        } catch (const DWFUnexpectedException& e) {
            EXPECT_EQ(std::u16string(u"The Adapter returned invalid data, data source may be damaged"),
                      std::u16string(e.message()));
        }
    }
}

// Each checker's verdict field is expected to be nonzero for this input, which holds unknown:foo
// twice.
TEST(Property, TheOutsideCheckersRejectARepeatedAttribute) {
    // What the dedup of extra attributes protects against, and proof that the checks bite.
    const packagetest::XMLVerdict oVerdict = packagetest::checkXML(R"(<Property unknown:foo="1" unknown:foo="2"/>)");
    EXPECT_NE(0, oVerdict.nXmllint);
    EXPECT_NE(0, oVerdict.nExpat);
}
