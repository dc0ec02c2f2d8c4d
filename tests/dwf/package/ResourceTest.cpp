/*
 * Tests DWFResource itself: its manifest and descriptor XML forms under each flag, reading
 * attributes back, package paths and object ids, relationship ownership, input streams, size
 * overflow and href notifications. Resources built from four strings act as publishers, handing
 * out a stream set on them only once. Resources built with a reader pointer read their bytes from
 * MemoryPackageReader by href. HugeStream and RecordingSink are test doubles for the overflow and
 * notification cases, and Bytes gives repeatable non-text data.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

#include "PackageTestSupport.h"
#include "dwf/package/Resource.h"
#include "dwf/package/ResourceRelationship.h"
#include "ostrel/Exception.h"
#include "ostrel/zip/ZipCryptKeys.h"

using namespace Ostrel;
using namespace Parvane;
using namespace packagetest;

namespace {

const unsigned kManifest = DWFXMLSerializable::eManifest;
const unsigned kDescriptor = DWFXMLSerializable::eDescriptor;
// Tells serializeXML that the caller has already opened the element, so the resource adds
// attributes to it.
const unsigned kOpen = DWFXMLSerializable::eElementOpen;
const unsigned kEModel = DWFXMLSerializable::eEModelSection;

// A stream that claims more bytes than a resource size can hold.
class HugeStream : public DWFInputStream {
public:
    // One past the largest signed 32-bit value; serializing a resource that holds this stream must
    // throw an overflow. read returns 0, so nothing is ever consumed.
    size_t available() const override { return size_t(INT32_MAX) + 1; }
    size_t read(void*, size_t) override { return 0; }
    off_t seek(int, off_t) override { return 0; }
};

// Records the href changes it is told about.
class RecordingSink : public DWFResource::NotificationSink {
public:
    // Each href change adds a "will:" entry with the old href, then a "did:" entry with the new
    // one.
    std::vector<std::string> events;
    void hrefWillChange(DWFResource& r) override { events.push_back("will:" + Utf8(r.href())); }
    void hrefChanged(DWFResource& r) override { events.push_back("did:" + Utf8(r.href())); }
};

// Byte i is i*7+3 cut to its low eight bits: i=0 gives 3, i=1 gives 10, and i=37 gives 262, whose
// low byte is 6.
std::string Bytes(size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        bytes[i] = char(i * 7 + 3);
    }
    return bytes;
}

TEST(ResourceTest, ManifestAndDescriptorFormsArePinned) {
    // The title holds '&' and angle brackets to check that they are escaped as &amp;, &lt; and
    // &gt;.
    DWFResource resource(u"Model & <parts>", u"3d streaming graphics", u"application/x-w3d", u"model.w3d");
    const std::string data = Bytes(1234);
    resource.setInputStream(new DWFBufferInputStream(data.data(), data.size()));
    resource.setObjectID(u"OBJ");
    resource.setInternalID(u"int");
    EXPECT_TRUE(resource.addContentID(u"c1"));
    EXPECT_TRUE(resource.addContentID(u"c2"));
    // Adding a content id that is already present returns false and adds nothing, so only c1 and
    // c2 are written.
    EXPECT_FALSE(resource.addContentID(u"c1"));
    DWFResource parent(u"", u"thumbnail", u"image/png", u"p.png");
    parent.setObjectID(u"PARENT");
    // The parent's object id is written as parentObjectId; the relationship below writes the
    // target's object id.
    resource.setParent(&parent);
    DWFResource target(u"", u"texture", u"image/png", u"t.png");
    target.setObjectID(u"TARGET");
    resource.addRelationship(&target, u"refers");

    const std::string manifest = Serialize(resource, kManifest);
    EXPECT_EQ(manifest, "<dwf:Resource role=\"3d streaming graphics\" mime=\"application/x-w3d\" href=\"model.w3d\"/>");
    const std::string descriptor = Serialize(resource, kDescriptor | kEModel);
    // Content ids are each followed by a blank, giving "c1 c2 ", and size=1234 is the pending
    // stream's byte count.
    EXPECT_EQ(descriptor,
              "<eModel:Resource role=\"3d streaming graphics\" mime=\"application/x-w3d\" href=\"model.w3d\" "
              "title=\"Model &amp; &lt;parts&gt;\" size=\"1234\" internalId=\"int\" objectId=\"OBJ\" "
              "parentObjectId=\"PARENT\" contentIds=\"c1 c2 \"><eModel:Relationships>"
              "<eModel:Relationship objectId=\"TARGET\" type=\"refers\"/></eModel:Relationships></eModel:Resource>");
    // The size was taken from the pending stream without consuming it.
    EXPECT_EQ(resource.size(), 1234);
    // The pending stream is handed out once; the second call gives null.
    EXPECT_EQ(ReadAll(resource.getInputStream()), data);
    EXPECT_EQ(resource.getInputStream(), nullptr);

    resource.setParent(nullptr);
    resource.addProperty(u"Author", u"me", u"info");
    const std::string withProperties = Serialize(resource, kDescriptor);
    ExpectWellFormed({manifest, descriptor, withProperties});
    std::vector<ParsedElement> elements = Parse(withProperties);
    // With the descriptor flag alone the prefix is dwf:, properties come right after the resource
    // element and relationships come last.
    ASSERT_GE(elements.size(), 3u);
    EXPECT_EQ(elements[0].name, "dwf:Resource");
    EXPECT_EQ(elements[1].name, "dwf:Properties");
    EXPECT_EQ(elements[2].name, "dwf:Property");
    EXPECT_EQ(elements.back().name, "dwf:Relationship");
}

TEST(ResourceTest, FormsByRoleAndFlags) {
    // Each row gives a role and flags and the exact text expected; an empty string means nothing
    // is written.
    struct Row {
        const char16_t* role;
        unsigned flags;
        const char* expected;
    } rows[] = {
        {u"descriptor", kManifest, "<dwf:Resource role=\"descriptor\" mime=\"text/xml\" href=\"h\"/>"},
        {u"descriptor", kDescriptor, ""},
        {u"note", kDescriptor, "<dwf:Resource role=\"note\" mime=\"text/xml\" href=\"h\"/>"},
        {u"note", kDescriptor | DWFXMLSerializable::eEPlotSection,
         "<ePlot:Resource role=\"note\" mime=\"text/xml\" href=\"h\"/>"},
        {u"note", kDescriptor | DWFXMLSerializable::eDataSection,
         "<Data:Resource role=\"note\" mime=\"text/xml\" href=\"h\"/>"},
        {u"note", DWFXMLSerializable::eContent, ""},
        {u"note", 0, ""},
    };
    std::vector<std::string> fragments;
    for (const Row& row : rows) {
        DWFResource resource(u"", row.role, u"text/xml", u"h");
        const std::string text = Serialize(resource, row.flags);
        EXPECT_EQ(text, row.expected) << row.flags;
        fragments.push_back(text);
    }
    ExpectWellFormed(fragments);

    // With the element opened by the caller only the attributes are written, no children.
    DWFResource resource(u"T", u"note", u"text/xml", u"h");
    resource.addProperty(u"a", u"b");
    resource.addRelationship(new DWFResourceRelationship(DWFString(u"X"), DWFString(u"t")));
    DWFUUID ids;
    DWFBufferOutputStream memory(256, -1);
    DWFXMLSerializer serializer(ids);
    serializer.attach(memory);
    // The element is opened with the dwf: prefix, so it is written as dwf:Mine.
    serializer.startElement(DWFString(u"Mine"), DWFString(u"dwf:"));
    // Only attributes are written: the property and relationship added above are omitted, and
    // endElement closes the tag as empty.
    resource.serializeXML(serializer, kDescriptor | kOpen);
    serializer.endElement();
    serializer.detach();
    EXPECT_EQ(std::string(static_cast<const char*>(memory.rawBuffer()), memory.bytes()),
              "<dwf:Mine role=\"note\" mime=\"text/xml\" href=\"h\" title=\"T\"/>");

    // Object definitions carry no properties in the descriptor.
    DWFResource definition(u"", u"object definition", u"text/xml", u"d.xml");
    definition.addProperty(u"a", u"b");
    // Even with a property added, the object definition role writes a bare element.
    EXPECT_EQ(Serialize(definition, kDescriptor),
              "<dwf:Resource role=\"object definition\" mime=\"text/xml\" href=\"d.xml\"/>");
}

TEST(ResourceTest, ReadsWhatItWrites) {
    MemoryPackageReader reader;
    // A non-ASCII title and a backslash in the href must both survive the round trip.
    DWFResource original(u"t\u00E9tle", u"3d streaming graphics", u"application/x-w3d", u"a\\b.w3d");
    // A null stream with an explicit size records size=77 without any bytes.
    original.setInputStream(nullptr, 77);
    original.setObjectID(u"O1");
    original.setInternalID(u"I1");
    original.addContentID(u"x");
    original.addContentID(u"y");
    DWFResource parent(u"", u"r", u"m", u"p");
    parent.setObjectID(u"P1");
    original.setParent(&parent);
    original.addRelationship(new DWFResourceRelationship(DWFString(u"R1"), DWFString(u"link")));
    const std::string written = Serialize(original, kDescriptor | kEModel);

    std::vector<ParsedElement> elements = Parse(written);
    // Three elements: the resource, eModel:Relationships and one eModel:Relationship.
    ASSERT_EQ(elements.size(), 3u);
    DWFResource copy(&reader);
    copy.parseAttributeList(elements[0].list());
    EXPECT_TRUE(copy.title() == original.title());
    EXPECT_TRUE(copy.role() == original.role());
    EXPECT_TRUE(copy.mime() == original.mime());
    EXPECT_TRUE(copy.href() == original.href());
    EXPECT_TRUE(copy.objectID() == DWFString(u"O1"));
    EXPECT_TRUE(copy.internalID() == DWFString(u"I1"));
    EXPECT_TRUE(copy.parentObjectID() == DWFString(u"P1"));
    EXPECT_EQ(copy.size(), 77);
    EXPECT_EQ(copy.contentIDs(), original.contentIDs());
    // The mime has no "-p" suffix, so the entry is not marked encrypted.
    EXPECT_FALSE(copy.encryptedEntry());
    // Written back, the read resource gives the same element.
    EXPECT_EQ(Serialize(copy, kDescriptor | kEModel).substr(0, written.find('>')), written.substr(0, written.find('>')));

    DWFResourceRelationship relationship;
    relationship.parseAttributeList(elements[2].list());
    EXPECT_TRUE(relationship.resourceID() == DWFString(u"R1"));
    EXPECT_TRUE(relationship.type() == DWFString(u"link"));
}

TEST(ResourceTest, AttributeRules) {
    struct Row {
        std::vector<const char*> attributes;
        const char* role;
        const char* mime;
        bool encrypted;
        int size;
    } rows[] = {
        {{"mime", "application/x-w3d-p"}, "", "application/x-w3d", true, 0},
        {{"mime", "-p"}, "", "", true, 0},
        {{"mime", "p"}, "", "p", false, 0},
        {{"mime", "text/xml-q"}, "", "text/xml-q", false, 0},
        {{"foo:role", "no", "eModel:role", "yes", "role", "later"}, "yes", "", false, 0},
        {{"ePlot:size", "12abc", "size", "99"}, "", "", false, 12},
        {{"eCommon:size", "abc"}, "", "", false, 0},
        {{"dwf:role", "r", "unknown", "x"}, "r", "", false, 0},
    };
    for (Row& row : rows) {
        // The rows hold name/value pairs only, so two nulls are added to end the list.
        row.attributes.push_back(nullptr);
        row.attributes.push_back(nullptr);
        DWFResource resource(static_cast<DWFPackageReader*>(nullptr));
        resource.parseAttributeList(row.attributes.data());
        EXPECT_EQ(Utf8(resource.role()), row.role) << row.attributes[0];
        EXPECT_EQ(Utf8(resource.mime()), row.mime) << row.attributes[0];
        EXPECT_EQ(resource.encryptedEntry(), row.encrypted) << row.attributes[0];
        EXPECT_EQ(resource.size(), row.size) << row.attributes[0];
    }

    // "contentIds" or "contentId", whichever comes first; the trailing blank survives a round trip.
    const char* ids[] = {"contentId", "one", "contentIds", "two three ", nullptr, nullptr};
    DWFResource first(static_cast<DWFPackageReader*>(nullptr));
    first.parseAttributeList(ids);
    // contentId comes first here, so only its single id is kept and contentIds is ignored.
    ASSERT_EQ(first.contentIDs().size(), 1u);
    const char* ids2[] = {"contentIds", "two three ", nullptr, nullptr};
    DWFResource second(u"", u"note", u"text/xml", u"h");
    second.parseAttributeList(ids2);
    // "two three " splits on blanks into two ids, and writing them back gives the same trailing
    // blank.
    ASSERT_EQ(second.contentIDs().size(), 2u);
    EXPECT_NE(Serialize(second, kDescriptor).find("contentIds=\"two three \""), std::string::npos);

    DWFResource failing(static_cast<DWFPackageReader*>(nullptr));
    EXPECT_THROW(failing.parseAttributeList(nullptr), DWFInvalidArgumentException);
    // 2147483648 is one past INT32_MAX, so parsing it throws an overflow instead of wrapping.
    const char* huge[] = {"size", "2147483648", nullptr, nullptr};
    EXPECT_THROW(failing.parseAttributeList(huge), DWFOverflowException);
}

TEST(ResourceTest, PackageIdentity) {
    struct Row {
        const char16_t* mime;
        const char16_t* objectId;
        const char16_t* requested;
        const char* expectedPath;
        const char* expectedObjectId;
    } rows[] = {
        {u"application/x-w3d", u"", u"", "sec\\ID1.w3d", "ID1"},
        {u"image/png", u"KEEP", u"", "sec\\ID1.png", "KEEP"},
        {u"application/unknown", u"", u"", "sec\\ID1", "ID1"},
        {u"", u"", u"", "sec\\ID1", "ID1"},
        {u"text/xml", u"", u"asked", "", "ID1"},
    };
    for (const Row& row : rows) {
        DWFResource resource(u"", u"note", row.mime, u"h");
        resource.setObjectID(row.objectId);
        resource.setRequestedName(row.requested);
        resource.setPackageIdentity(u"sec", u"ID1");
        EXPECT_EQ(Utf8(resource.packagePath()), row.expectedPath);
        EXPECT_EQ(Utf8(resource.objectID()), row.expectedObjectId);
    }
    // A second identity keeps the object id but moves the path; the manifest names the path.
    DWFResource resource(u"", u"note", u"text/xml", u"h");
    // The second identity keeps object id "A" from the first, but the path follows "B" with .xml
    // for text/xml.
    resource.setPackageIdentity(u"sec", u"A");
    resource.setPackageIdentity(u"sec", u"B");
    EXPECT_EQ(Utf8(resource.objectID()), "A");
    EXPECT_EQ(Serialize(resource, kManifest), "<dwf:Resource role=\"note\" mime=\"text/xml\" href=\"sec\\B.xml\"/>");
}

TEST(ResourceTest, Relationships) {
    DWFResource resource(u"", u"note", u"text/xml", u"h");
    // Null relationships are rejected both when added and when removed.
    EXPECT_THROW(resource.addRelationship(nullptr), DWFInvalidArgumentException);
    EXPECT_THROW(resource.removeRelationship(nullptr, true), DWFInvalidArgumentException);

    DWFResource target(u"", u"texture", u"image/png", u"t");
    DWFResourceRelationship toTarget(&target, u"uses");
    // A relationship that points at a resource reads that resource's object id at call time, so it
    // throws while the id is empty and gives "T" once it is set.
    EXPECT_THROW(toTarget.resourceID(), DWFInvalidArgumentException);
    target.setObjectID(u"T");
    EXPECT_EQ(Utf8(toTarget.resourceID()), "T");
    EXPECT_EQ(toTarget.resource(), &target);
    DWFResourceRelationship own(DWFString(u"OWN"), DWFString(u"uses"));
    EXPECT_EQ(Utf8(own.resourceID()), "OWN");
    EXPECT_THROW(DWFResourceRelationship().parseAttributeList(nullptr), DWFInvalidArgumentException);

    // This overload creates the relationship itself; it is the first one the iterator returns, so
    // order is insertion order.
    resource.addRelationship(&target, u"a");
    DWFResourceRelationship* kept = new DWFResourceRelationship(DWFString(u"K"), DWFString(u"b"));
    resource.addRelationship(kept);
    std::unique_ptr<DWFResource::tRelationshipIterator> it(resource.getRelationships());
    ASSERT_TRUE(it->valid());
    DWFResourceRelationship* first = it->get();
    EXPECT_EQ(Utf8(first->type()), "a");
    ASSERT_TRUE(it->next());
    EXPECT_EQ(it->get(), kept);
    EXPECT_FALSE(it->next());
    // Taken off without deleting, the caller owns it again; the other one dies with the resource.
    resource.removeRelationship(kept, false);
    std::unique_ptr<DWFResourceRelationship> hold(kept);
    resource.removeRelationship(first, true);
    EXPECT_FALSE(resource.hasRelationships());
    // The relationship added last stays for the resource to free.
    resource.addRelationship(&target, u"c");
}

TEST(ResourceTest, InputStreams) {
    MemoryPackageReader reader;
    // Members are keyed by href, with backslashes as written.
    reader.members["sec\\plain.xml"] = "<x/>";

    // A reading resource draws its bytes from the reader by href, every time.
    DWFResource plain(&reader);
    const char* plainAttributes[] = {"href", "sec\\plain.xml", "mime", "text/xml", nullptr, nullptr};
    plain.parseAttributeList(plainAttributes);
    // A reading resource gives a fresh stream on each call, unlike a publishing one whose stream
    // is handed out once.
    EXPECT_EQ(ReadAll(plain.getInputStream()), "<x/>");
    EXPECT_EQ(ReadAll(plain.getInputStream(true)), "<x/>");
    // The size comes from the member's four bytes; no role is written because none was parsed.
    EXPECT_EQ(Serialize(plain, kDescriptor), "<dwf:Resource mime=\"text/xml\" href=\"sec\\plain.xml\" size=\"4\"/>");

    // An encrypted entry is deciphered with the package password, then inflated; its size is
    // the inflated length.
    const std::string payload = std::string(5000, 'a') + Bytes(3000);
    // compressBound plus 64 spare bytes, so one Z_FINISH call fits the whole output.
    std::string deflated(compressBound(uLong(payload.size())) + 64, '\0');
    z_stream z;
    std::memset(&z, 0, sizeof(z));
    // Level 9 with negative window bits gives raw deflate with no zlib header or checksum.
    ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.data()));
    z.avail_in = uInt(payload.size());
    z.next_out = reinterpret_cast<Bytef*>(&deflated[0]);
    z.avail_out = uInt(deflated.size());
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // Trims the buffer to the bytes actually produced before encrypting.
    deflated.resize(z.total_out);
    deflateEnd(&z);
    ZipCryptKeys keys;
    zipCryptInitKeys("s3cret", keys);
    // Encrypts in place with keys derived from the password, which the reader must then carry to
    // decrypt.
    zipCryptEncode(reinterpret_cast<unsigned char*>(&deflated[0]), deflated.size(), keys);
    reader.members["sec\\enc.w3d"] = deflated;
    reader.password = DWFString(u"s3cret");

    DWFResource encrypted(&reader);
    // The "-p" mime marks the entry encrypted, so reading decrypts and then inflates it.
    const char* encryptedAttributes[] = {"href", "sec\\enc.w3d", "mime", "application/x-w3d-p", nullptr, nullptr};
    encrypted.parseAttributeList(encryptedAttributes);
    EXPECT_TRUE(encrypted.encryptedEntry());
    EXPECT_EQ(ReadAll(encrypted.getInputStream()), payload);
    // The size is the inflated length, 5000 + 3000 = 8000, not the stored length.
    EXPECT_NE(Serialize(encrypted, kDescriptor).find("size=\"8000\""), std::string::npos);

    // A member the reader lacks gives no stream and no size.
    DWFResource missing(&reader);
    // The "-p" is still stripped, so text/xml is written, but with no member there is no stream
    // and no size.
    const char* missingAttributes[] = {"href", "none", "mime", "text/xml-p", nullptr, nullptr};
    missing.parseAttributeList(missingAttributes);
    EXPECT_EQ(missing.getInputStream(), nullptr);
    EXPECT_EQ(Serialize(missing, kDescriptor), "<dwf:Resource mime=\"text/xml\" href=\"none\"/>");

    // A publishing resource without a stream has none to give.
    DWFResource publishing(u"", u"note", u"text/xml", u"h");
    EXPECT_EQ(publishing.getInputStream(), nullptr);
    // A stream set again replaces (and frees) the one still pending.
    publishing.setInputStream(new DWFBufferInputStream("ab", 2), 2);
    // The second call replaces the pending "ab" stream, so only "xyz" is read.
    publishing.setInputStream(new DWFBufferInputStream("xyz", 3), 3);
    EXPECT_EQ(ReadAll(publishing.getInputStream()), "xyz");

    // Sizes beyond 32 bits are refused rather than wrapped.
    EXPECT_THROW(publishing.setInputStream(nullptr, size_t(INT32_MAX) + 1), DWFOverflowException);
    DWFResource huge(u"", u"note", u"text/xml", u"h");
    huge.setInputStream(new HugeStream);
    EXPECT_THROW(Serialize(huge, kDescriptor), DWFOverflowException);

    // The flag and the mode are stored as given and read back unchanged.
    huge.setZipMode(true, 0);
    EXPECT_TRUE(huge.zipModeSet());
    EXPECT_EQ(huge.zipMode(), 0);
}

TEST(ResourceTest, NotificationSinks) {
    RecordingSink first, second;
    DWFResource resource(static_cast<DWFPackageReader*>(nullptr));
    resource.addNotificationSink(&first);
    // Adding a sink twice still notifies it only once, and a null sink is ignored, as the event
    // counts below show.
    resource.addNotificationSink(&first);
    resource.addNotificationSink(nullptr);
    resource.addNotificationSink(&second);
    const char* attributes[] = {"href", "new", nullptr, nullptr};
    resource.parseAttributeList(attributes);
    // The old href is empty before the first parse, giving "will:" then "did:new".
    EXPECT_EQ(first.events, (std::vector<std::string>{"will:", "did:new"}));
    EXPECT_EQ(second.events, first.events);
    resource.removeNotificationSink(&first);
    resource.parseAttributeList(attributes);
    EXPECT_EQ(first.events.size(), 2u);
    // Parsing the same href again still notifies, so second gets a second pair while the removed
    // first does not.
    EXPECT_EQ(second.events.size(), 4u);
}

}  // namespace
