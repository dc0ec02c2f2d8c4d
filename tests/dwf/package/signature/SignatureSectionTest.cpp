// The signatures section: its descriptor written (checked by outside parsers) and read
// into a fresh section, and signatures read from its signature resources.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dwf/package/Interface.h"
#include "dwf/package/PackageTestHelpers.h"
#include "dwf/package/Property.h"
#include "dwf/package/SignatureResource.h"
#include "dwf/package/Source.h"
#include "dwf/package/signature/Signature.h"
#include "dwf/package/signature/SignatureSection.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLParser.h"

using namespace Ostrel;
using namespace Parvane;
using packagetest::Utf8;

// Builds a signatures section with one property and one signature resource, writes its descriptor,
// parses that text into a section made by the factory, and checks that the title, object id,
// version and resource come back on the fresh section.
TEST(SignatureSectionTest, DescriptorWritesAndReadsBack) {
    // The title "Sigs" and the object id "obj-1" passed here must show up twice: in the opening
    // tag of the written text and on the section parsed from it.
    DWFSignatureSection section(DWFString("Sigs"), DWFString("obj-1"), 3.0, DWFSource());
    EXPECT_EQ(Utf8(section.type()), "com.velmora.dwf.signatures");
    EXPECT_FALSE(section.getBehavior().bRenameOnPublish);
    EXPECT_TRUE(section.getBehavior().bPublishDescriptor);
    EXPECT_TRUE(section.getBehavior().bPublishResourcesToManifest);
    section.addProperty(DWFString("p"), DWFString("v"), DWFString("c"), DWFString(), DWFString());
    auto* pResource = new DWFSignatureResource();
    pResource->setObjectID(DWFString("sig-obj"));
    section.addResource(pResource, true);

    // rfind with a start position of 0 can only match at position 0, so the expectation is a
    // prefix test: the result is 0 when the text opens with this exact tag and npos otherwise. The
    // version written is "1.0", not the 3.0 given to the constructor.
    const std::string descriptor = packagetest::Serialize(section, DWFXMLSerializable::eDescriptor);
    EXPECT_EQ(descriptor.rfind("<Signatures:Section xmlns:Signatures=\"DWF-Signatures:1.0\" version=\"1.0\" "
                               "objectId=\"obj-1\" name=\"Sigs\"",
                               0),
              0u)
        << descriptor;
    packagetest::ExpectWellFormed({descriptor});

    DWFSignatureSection::Factory factory;
    // The factory is given no package (nullptr); the dynamic_cast below proves the built section
    // is a signatures section before it is used as a descriptor reader.
    std::unique_ptr<DWFSection> pFresh(factory.build(DWFString("n"), DWFString("t"), nullptr));
    auto* pReader = dynamic_cast<DWFSignatureSection*>(pFresh.get());
    ASSERT_NE(pReader, nullptr);
    DWFBufferInputStream input(descriptor.data(), descriptor.size());
    // The cast picks the section's descriptor-reader base, so the parser hands its element
    // callbacks to that reader and they fill in pReader.
    DWFXMLParser parser(static_cast<DWFSignatureSectionDescriptorReader*>(pReader));
    parser.parseDocument(input);
    EXPECT_EQ(Utf8(pReader->title()), "Sigs");
    EXPECT_EQ(Utf8(pReader->objectID()), "obj-1");
    // 1.0 is the version attribute from the written tag, which is all the fresh section ever saw.
    EXPECT_EQ(pReader->version(), 1.0);
    std::unique_ptr<DWFSection::ResourceIterator> it(pReader->findResourcesByRole(DWFString("signature")));
    ASSERT_TRUE(it && it->valid());
    // The resource found by role is rebuilt as a signature resource, not a plain one, and keeps
    // the object id set on the original.
    EXPECT_NE(dynamic_cast<DWFSignatureResource*>(it->get()), nullptr);
    EXPECT_EQ(Utf8(it->get()->objectID()), "sig-obj");

    // The interface comes from the original section; its name and object id are fixed values that
    // do not follow the section's own title or id.
    std::unique_ptr<DWFInterface> pInterface(section.buildInterface());
    EXPECT_EQ(Utf8(pInterface->name()), "Signatures");
    EXPECT_EQ(Utf8(pInterface->objectID()), "22D1F3EE-1178-4C8F-A706-F27E156F7522");

    // No descriptor resource.
    try {
        // pReader was built without a package and holds no descriptor resource, so this must
        // throw; reaching the next line records a failure.
        pReader->readDescriptor();
        ADD_FAILURE();
    } catch (DWFDoesNotExistException& e) {
        EXPECT_EQ(Utf8(DWFString(e.message())), "This section does not have a descriptor");
    }
}

// Hostile descriptors end in the parser's exception or read as nothing; nothing leaks.
TEST(SignatureSectionTest, HostileDescriptors) {
    // Each document is cut off, has the wrong root, or carries empty or unparseable attributes.
    const std::string documents[] = {
        "<Signatures:Section xmlns:Signatures='x'><Resources><SignatureResource role='signature'>",
        "<Section><Resources><Resource href='a'><Properties><Property name='n'/></Properties></Resource>",
        "<Other name='x'><Resources><Resource href='a'/></Resources></Other>",
        "<Section version='nan' name=''><Properties><Property/></Properties></Section>",
    };
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        // A new section per document, so whatever one document left behind cannot affect the next.
        DWFSignatureSection section(DWFString("n"), DWFString("t"), nullptr);
        DWFBufferInputStream input(document.data(), document.size());
        DWFXMLParser parser(static_cast<DWFSignatureSectionDescriptorReader*>(&section));
        try {
            // Any DWFException the parser raises is swallowed; the test only demands that parsing
            // ends without a crash, and under a leak checker without a leak.
            parser.parseDocument(input);
        } catch (DWFException&) {
        }
    }
}

// A package held in memory gives readSignature its bytes: "sig.xml" is a complete signature,
// "bad.xml" has a DigestValue outside any Reference.
TEST(SignatureSectionTest, ReadsSignatureResources) {
    packagetest::MemoryPackageReader package;
    package.members["sig.xml"] = "<Signature><SignedInfo><Reference uri='a'><DigestValue>AAAA</DigestValue>"
                                 "</Reference></SignedInfo><KeyInfo><KeyName>k</KeyName></KeyInfo></Signature>";
    package.members["bad.xml"] = "<Signature><SignedInfo><X><DigestValue>d</DigestValue></X></SignedInfo></Signature>";
    DWFSignatureSection section(DWFString("n"), DWFString("t"), &package);

    // Makes a resource bound to the package by parsing an attribute list; role and href vary, the
    // object id is always "o1".
    const auto resource = [&](const char* zRole, const char* zHRef) {
        auto* p = new DWFResource(&package);
        // Attributes alternate name then value, and the list ends with a pair of nulls.
        const char* attributes[] = {"role", zRole, "href", zHRef, "objectId", "o1", nullptr, nullptr};
        p->parseAttributeList(attributes);
        return std::unique_ptr<DWFResource>(p);
    };
    std::unique_ptr<DWFResource> pSignatureResource = resource("signature", "sig.xml");
    // The test takes ownership of the returned signature; one reference and the key name "k" come
    // from sig.xml.
    std::unique_ptr<DWFSignature> pSignature(section.readSignature(pSignatureResource.get()));
    ASSERT_NE(pSignature, nullptr);
    ASSERT_EQ(pSignature->references().size(), 1u);
    EXPECT_EQ(Utf8(pSignature->getKeyName()), "k");
    EXPECT_TRUE(pSignature->getContextText().empty());

    std::unique_ptr<DWFResource> pOther = resource("descriptor", "sig.xml");
    // A resource whose role is not "signature", or no resource at all, gives null rather than an
    // exception, even when the member holds a valid signature.
    EXPECT_EQ(section.readSignature(pOther.get()), nullptr);
    EXPECT_EQ(section.readSignature(nullptr), nullptr);

    std::unique_ptr<DWFResource> pBad = resource("signature", "bad.xml");
    // The malformed member raises through the parser as an invalid argument; a member the package
    // does not hold raises does-not-exist instead.
    EXPECT_THROW(section.readSignature(pBad.get()), DWFInvalidArgumentException);
    std::unique_ptr<DWFResource> pMissing = resource("signature", "none.xml");
    EXPECT_THROW(section.readSignature(pMissing.get()), DWFDoesNotExistException);
}
