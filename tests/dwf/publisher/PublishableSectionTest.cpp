/*
 * Tests the base behaviour of a publishable section through PlainSection, a subclass that fixes
 * the abstract members and adds list() so that a test can fill the base's coordinate-system list.
 * The tests cover the constructor strings and their setters, the generated object id and section
 * name, the default refusal of fonts and resources, and the removal of coordinate systems while an
 * iterator over them is still open.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "dwf/package/CoordinateSystem.h"
#include "dwf/publisher/PublishableSection.h"
#include "ostrel/Exception.h"

using Ostrel::DWFString;
using Parvane::DWFCoordinateSystem;
using Parvane::DWFPublishableSection;

namespace {

// A section kind that supports nothing beyond the base, with a way to list coordinate
// systems (no operation of the base adds them).
class PlainSection : public DWFPublishableSection {
public:
    PlainSection() : DWFPublishableSection(u"com.example.kind", u"title", u"provider", u"oid", u"href", u"label") {}
    const DWFString& getMIMEType() override {
        static const DWFString k_mime(u"application/octet-stream");
        return k_mime;
    }
    Ostrel::DWFInputStream* getInputStream() override { return nullptr; }
    void publish(Parvane::DWFPublisher&) override {}
    double getVersion() const override { return 1.0; }
    // list appends without any check, so the caller must not add the same system twice.
    void list(DWFCoordinateSystem* pSystem) { _oCoordinateSystems.push_back(pSystem); }
};

// Returns the message of any DWFException the call throws, or a marker text when nothing is
// thrown, so a missing exception fails the comparison and does not escape the test.
std::u16string message_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const Ostrel::DWFException& e) {
        return e.message();
    }
    return u"(no exception)";
}

TEST(PublisherPublishableSection, StringsAndNames) {
    PlainSection section;
    EXPECT_EQ(section.getType(), DWFString(u"com.example.kind"));
    EXPECT_EQ(section.getTitle(), DWFString(u"title"));
    EXPECT_EQ(section.getSourceProvider(), DWFString(u"provider"));
    EXPECT_EQ(section.getSourceObjectID(), DWFString(u"oid"));
    EXPECT_EQ(section.getSourceHRef(), DWFString(u"href"));
    EXPECT_EQ(section.getLabel(), DWFString(u"label"));
    EXPECT_TRUE(section.getLabelIconResourceID().empty());
    section.setLabel(u"other");
    section.setLabelIconResourceID(u"icon");
    EXPECT_EQ(section.getLabel(), DWFString(u"other"));
    EXPECT_EQ(section.getLabelIconResourceID(), DWFString(u"icon"));

    // A fresh plain identifier per section.
    const DWFString& zID = section.getObjectID();
    // The id has 36 characters with its first '-' at position 8, the textual UUID layout
    // 8-4-4-4-12.
    ASSERT_EQ(zID.chars(), 36u);
    EXPECT_EQ(zID.find(DWFString(u"-")), 8);
    DWFString zExpected(u"com.example.kind_");
    zExpected.append(zID);
    // The section name joins the type, an underscore and the object id, for example
    // "com.example.kind_" followed by the 36-character id.
    EXPECT_EQ(section.getSectionName(), zExpected);
    PlainSection other;
    // Each section generates its own id, so two sections never share one here.
    EXPECT_NE(other.getObjectID(), zID);
}

TEST(PublisherPublishableSection, ExtrasAreRefusedByDefault) {
    PlainSection section;
    EXPECT_EQ(message_of([&] { section.embedFont(nullptr); }), u"Font embedding not supported by this object");
    EXPECT_EQ(message_of([&] { section.addResource(static_cast<Parvane::DWFPublishableResource*>(nullptr)); }),
              u"Additional resources are not supported by this object");
    EXPECT_EQ(message_of([&] { section.getResources(); }), u"Additional resources are not supported by this object");
    EXPECT_THROW(section.getResources(), Ostrel::DWFNotImplementedException);
}

TEST(PublisherPublishableSection, CoordinateSystemsMoveOut) {
    PlainSection section;
    const double origin[3] = {1, 2, 3};
    const double rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The systems are heap-allocated because the section deletes the ones it still holds.
    DWFCoordinateSystem* pKept = new DWFCoordinateSystem(0, origin, rotation, u"kept", u"k");
    DWFCoordinateSystem* pMoved = new DWFCoordinateSystem(0, origin, rotation, u"moved", u"m");
    DWFCoordinateSystem* pDeleted = new DWFCoordinateSystem(0, origin, rotation, u"deleted", u"d");
    section.list(pKept);
    section.list(pMoved);
    section.list(pDeleted);

    std::unique_ptr<Ostrel::DWFIterator<DWFCoordinateSystem*>> pWalk(section.getCoordinateSystems());
    // The walk is over a copy: taking systems out meanwhile does not disturb it.
    section.removeCoordinateSystem(pMoved, false);
    section.removeCoordinateSystem(pDeleted, true);
    section.removeCoordinateSystem(pDeleted, true);  // not held any more: nothing happens
    int n = 0;
    for (; pWalk->valid(); pWalk->next()) ++n;
    // The earlier iterator still counts all three systems, including the deleted one, whose
    // pointer it only passes over and never dereferences.
    EXPECT_EQ(n, 3);
    std::unique_ptr<Ostrel::DWFIterator<DWFCoordinateSystem*>> pLeft(section.getCoordinateSystems());
    ASSERT_TRUE(pLeft->valid());
    EXPECT_EQ(pLeft->get(), pKept);
    // next returns false once it moves past the last element, so pKept is the only system left.
    EXPECT_FALSE(pLeft->next());
    delete pMoved;  // the caller's now; pKept goes with the section
}

}  // namespace
