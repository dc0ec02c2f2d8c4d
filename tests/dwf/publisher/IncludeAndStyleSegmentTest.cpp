/*
 * Tests include and style segments by writing them through one StreamBuilder, reading the result
 * back as records of an opcode and a text, and comparing the records with an expected list. An
 * include segment registers a published object with the factory under its key, and another segment
 * refers to it by a path under "?Include Library/". A style segment takes its name from its index
 * under "?Style Library/", and another segment refers to it by that name. Each segment must be
 * opened before its handlers are used and before it is closed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dwf/publisher/PublishedContentElement.h"
#include "dwf/publisher/PublisherTestSupport.h"
#include "dwf/publisher/StreamBuilder.h"
#include "dwf/publisher/model/IncludeSegment.h"
#include "dwf/publisher/model/Segment.h"
#include "dwf/publisher/model/StyleSegment.h"
#include "ostrel/Exception.h"

using namespace Parvane;
using namespace publishtest;
using Ostrel::DWFString;

namespace {

// Builds one expected record; the text defaults to empty for opcodes that carry none, such as ')'.
Record R(int nOpcode, const std::string& zText = "") { return Record{nOpcode, zText}; }

}  // namespace

TEST(IncludeSegment, NamedUnderItsKeyAndReferencedByThatPath) {
    StreamBuilder oBuilder;
    DWFPublishedContentElement::Factory oFactory;
    DWFIncludeSegment oInclude(oBuilder, oBuilder, oBuilder, oBuilder, oFactory);
    // A name is required, so opening with null throws before anything is written.
    expectThrow<Ostrel::DWFInvalidArgumentException>([&] { oInclude.open(nullptr); },
                                                     u"Include segments must be named");
    // The published-edges flag never reaches an include segment.
    oInclude.open(S("Bracket"), true);
    EXPECT_EQ(nullptr, oInclude.parentObject());
    // The factory now holds an object under the segment's key, marked as an include definition and
    // named after the segment.
    DWFPublishedObject& rObject = oFactory.findPublishedObject(oInclude.key());
    EXPECT_TRUE(rObject.isIncludeDefinition());
    EXPECT_EQ(S("Bracket"), rObject.name());
    EXPECT_EQ(&rObject, oInclude.publishedObject());
    // A child of an include segment hangs under the definition's object.
    DWFSegment oChild = oInclude.openSegment();
    EXPECT_EQ(&rObject, oChild.parentObject());
    expectThrow<Ostrel::DWFNotImplementedException>([&] { oInclude.setContentEntity(nullptr); },
                                                    u"This method is not implemented yet.");
    expectThrow<Ostrel::DWFNotImplementedException>([&] { oInclude.setContentObject(nullptr); },
                                                    u"This method is not implemented yet.");
    oInclude.close();

    // oUser shares the builder and the factory, so its records follow the include's records in the
    // same stream.
    DWFSegment oUser(oBuilder, oBuilder, oBuilder, oBuilder, oFactory);
    oUser.open(S("user"));
    oUser.include(oInclude.key(), true);
    oUser.close();

    StreamReader oReader;
    const std::vector<Record> oRecords = oReader.read(oBuilder.finish());
    // The include is written and referenced under this path, for example "?Include Library/5" for
    // key 5.
    const std::string zPath = "?Include Library/" + std::to_string(oInclude.key());
    const std::vector<Record> oExpected = {
        R('(', zPath), R('q', "0"), R('U', "node"), R(')'),
        R('(', std::to_string(oUser.key())), R('q', "1"), R('U', "node"), R('<', zPath), R(')')};
    EXPECT_EQ(oExpected, oRecords);
}

TEST(StyleSegment, NamedByIndexAndReferencedByName) {
    StreamBuilder oBuilder;
    DWFPublishedContentElement::Factory oFactory;
    // The third argument is the index that names the segment once it is open.
    DWFStyleSegment oFirst(oBuilder, oBuilder, 0);
    DWFStyleSegment oSecond(oBuilder, oBuilder, 1);
    // Before open the name is empty, and both handlers and close require an open segment.
    EXPECT_TRUE(oFirst.name().empty());
    expectThrow<Ostrel::DWFUnexpectedException>([&] { oSecond.getColorRGBHandler(); }, u"Segment must be open");
    expectThrow<Ostrel::DWFUnexpectedException>([&] { oSecond.close(); }, u"Segment must be open");

    // The second is opened first: names follow the index, not the order of opening.
    oSecond.open();
    EXPECT_EQ(S("?Style Library/1"), oSecond.name());
    TK_Color_RGB* pColour = oSecond.getColorRGBHandler();
    pColour->geometry_mask = 4;
    pColour->RGB[1] = 1.0f;
    // The colour is written into the open segment; it shows as the '~' record in the expected
    // list, which the first segment lacks.
    pColour->serialize(0);
    oSecond.close();
    // A closed style segment cannot be opened again.
    expectThrow<Ostrel::DWFUnexpectedException>([&] { oSecond.open(); }, u"Segment already open");
    expectThrow<Ostrel::DWFUnexpectedException>([&] { oSecond.getColorRGBHandler(); }, u"Segment must be open");
    // Some handlers throw in this builder, whether or not the segment is open.
    expectThrow<Ostrel::DWFNotImplementedException>([&] { oSecond.getViewHandler(); },
                                                    u"Handler not available in this builder");
    expectThrow<Ostrel::DWFNotImplementedException>([&] { oSecond.openLocalLightAttributes(); },
                                                    u"Handler not available in this builder");
    oFirst.open();
    EXPECT_EQ(S("?Style Library/0"), oFirst.name());
    oFirst.close();

    // Copies carry the name, so they can be referenced like the original.
    DWFStyleSegment oCopy(oSecond);
    EXPECT_EQ(oSecond.name(), oCopy.name());
    DWFStyleSegment oAssigned(oBuilder, oBuilder, 7);
    // Assignment replaces both the name and the index, so the index 7 becomes 0.
    oAssigned = oFirst;
    EXPECT_EQ(S("?Style Library/0"), oAssigned.name());
    EXPECT_EQ(0u, oAssigned.index());

    DWFSegment oUser(oBuilder, oBuilder, oBuilder, oBuilder, oFactory);
    oUser.open(S("user"));
    oUser.style(oCopy);
    oUser.style(oAssigned);
    // A never-opened style segment has an empty name, so style() refuses it.
    DWFStyleSegment oNeverOpened(oBuilder, oBuilder, 2);
    expectThrow<Ostrel::DWFUnexpectedException>([&] { oUser.style(oNeverOpened); }, u"Style segments must be named");
    oUser.close();

    StreamReader oReader;
    const std::vector<Record> oRecords = oReader.read(oBuilder.finish());
    EXPECT_TRUE(oReader.bComplete);
    // Style segments are untagged and carry no user options.
    const std::vector<Record> oExpected = {
        R('(', "?Style Library/1"), R('~'), R(')'),
        R('(', "?Style Library/0"), R(')'),
        R('(', std::to_string(oUser.key())), R('q', "0"), R('U', "node"),
        R('{', "?Style Library/1"), R('{', "?Style Library/0"), R(')')};
    EXPECT_EQ(oExpected, oRecords);
}
