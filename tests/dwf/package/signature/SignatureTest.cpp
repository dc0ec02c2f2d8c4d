// The signature model built by reading documents, its checks, and every digest, sign and
// verify path, which raise their engine messages because no crypto engine is registered.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "dwf/package/PackageTestHelpers.h"
#include "dwf/package/signature/Signature.h"
#include "dwf/package/signature/SignatureRequest.h"
#include "dwf/package/signature/X509Data.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/BufferOutputStream.h"
#include "ostrel/DigestOutputStream.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLParser.h"
#include "support/TestSupport.h"

using namespace Ostrel;
using namespace Parvane;
using packagetest::Utf8;

namespace {

// Parses a whole document into the given reader; parser exceptions pass to the caller, which
// ReferenceRules relies on.
void Read(DWFSignatureReader& rReader, const std::string& document) {
    // The stream reads from the string's own buffer, which stays alive for the whole call because
    // document is a reference held by the caller.
    DWFBufferInputStream input(document.data(), document.size());
    DWFXMLParser parser(&rReader);
    parser.parseDocument(input);
}

// Runs f and requires an exception of type E whose message equals message exactly.
template <class E, class F>
void ExpectMessage(F f, const std::string& message) {
    try {
        f();
        // Reached only when f returned normally; an exception of another type is not caught here
        // and fails the test through gtest.
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (E& e) {
        EXPECT_EQ(Utf8(DWFString(e.message())), message);
    }
}

// Full algorithm identifiers; MethodTables shows the tables match only these exact strings.
const std::string kSha1 = "http://www.w3.org/2000/09/xmldsig#sha1";
const std::string kMd5 = "http://www.w3.org/2000/09/xmldsig#md5";
const std::string kRsa = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
const std::string kDsa = "http://www.w3.org/2000/09/xmldsig#dsa-sha1";

// An empty key type, so a non-null key pointer can be passed; with no engine registered, nothing
// ever uses it as a key.
class StubKey : public DWFCryptoKey {};

}  // namespace

// Reads a complete signature document and checks each part of the model: references in document
// order, digest values, signature method, signature value, key name and X509Data blocks.
TEST(SignatureTest, BuildsModelFromDocument) {
    DWFSignature signature;
    Read(signature, "<Signature><SignedInfo><SignatureMethod Algorithm='" + kRsa +
                        "'/><Reference uri='a.w2d'><DigestMethod Algorithm='" + kMd5 +
                        "'/><DigestValue>AAAA</DigestValue></Reference><Reference uri='b.xml'>"
                        "<DigestMethod Algorithm='" + kSha1 + "'/><DigestValue>BBBB</DigestValue></Reference>"
                        "</SignedInfo><SignatureValue>SIG=</SignatureValue><KeyInfo><KeyName>key</KeyName>"
                        "<X509Data><X509SKI>s</X509SKI></X509Data><X509Data><X509CRL>c</X509CRL></X509Data>"
                        "</KeyInfo></Signature>");
    ASSERT_EQ(signature.references().size(), 2u);
    EXPECT_EQ(Utf8(signature.references()[0]->getURI()), "a.w2d");
    EXPECT_EQ(Utf8(signature.references()[0]->getDigestValue()->value()), "AAAA");
    EXPECT_EQ(Utf8(signature.references()[1]->getDigestValue()->value()), "BBBB");
    // Every parsed Reference points back to the signature that read it.
    EXPECT_EQ(signature.references()[1]->getSignature(), &signature);
    // The first DigestMethod decides.
    ASSERT_NE(signature.getDigestMethod(), nullptr);
    // The second reference names sha1, yet the signature keeps md5 from the first DigestMethod
    // element.
    EXPECT_EQ(Utf8(signature.getDigestMethod()->algorithmIdentifier()), kMd5);
    // The engine type is the value the method table gives for md5; the dsa/sha1 case below shows
    // the sha1 value.
    EXPECT_EQ(signature.getDigestMethod()->engineType(), 302);
    ASSERT_NE(signature.getSignatureMethod(), nullptr);
    EXPECT_EQ(Utf8(signature.getSignatureMethod()->algorithmIdentifier()), kRsa);
    EXPECT_EQ(Utf8(signature.getSignatureValue()->value()), "SIG=");
    EXPECT_EQ(Utf8(signature.getKeyName()), "key");
    // Each X509Data element counts on its own, whatever it holds, so two elements give two
    // entries.
    EXPECT_EQ(signature.x509Data().size(), 2u);
}

// Each case feeds one SignatureMethod and one DigestMethod identifier and states which method, if
// any, the signature ends up with.
TEST(SignatureTest, MethodTables) {
    struct Case {
        std::string signatureMethod;
        std::string digestMethod;
        const char* expectSignature;  // identifier, or null for none
        const char* expectDigest;
        int digestType;
    };
    // The first two rows are known identifiers; the rest show that a bare fragment, a trailing
    // space, an upper-case scheme or an empty string each match nothing.
    const Case cases[] = {
        {kDsa, kSha1, "#dsa-sha1", "#sha1", 314},
        {kRsa, kMd5, "#rsa-sha1", "#md5", 302},
        {"#rsa-sha1", "#sha1", nullptr, nullptr, 0},  // identifiers are compared whole
        {kRsa + " ", "HTTP://www.w3.org/2000/09/xmldsig#sha1", nullptr, nullptr, 0},
        {"", "", nullptr, nullptr, 0},
    };
    // A fresh signature per case, so a method found in one case cannot carry into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signatureMethod + " / " + c.digestMethod);
        DWFSignature signature;
        Read(signature, "<Signature><SignedInfo><SignatureMethod Algorithm='" + c.signatureMethod +
                            "'/><Reference uri='u'><DigestMethod Algorithm='" + c.digestMethod +
                            "'/></Reference></SignedInfo><SignatureValue>S</SignatureValue></Signature>");
        if (c.expectSignature == nullptr) {
            EXPECT_EQ(signature.getSignatureMethod(), nullptr);
        } else {
            ASSERT_NE(signature.getSignatureMethod(), nullptr);
            // A found method reports the full identifier: the shared prefix plus the fragment, for
            // example "#dsa-sha1" gives kDsa.
            EXPECT_EQ(Utf8(signature.getSignatureMethod()->algorithmIdentifier()),
                      "http://www.w3.org/2000/09/xmldsig" + std::string(c.expectSignature));
        }
        if (c.expectDigest == nullptr) {
            EXPECT_EQ(signature.getDigestMethod(), nullptr);
        } else {
            ASSERT_NE(signature.getDigestMethod(), nullptr);
            EXPECT_EQ(signature.getDigestMethod()->engineType(), c.digestType);
        }
    }
    // A later SignatureMethod outside the table leaves none; validation then says so.
    DWFSignature signature;
    // kRsa is read first, then "x"; the later unknown identifier replaces the known method with
    // none.
    Read(signature, "<Signature><SignedInfo><SignatureMethod Algorithm='" + kRsa +
                        "'/><SignatureMethod Algorithm='x'/><Reference uri='u'><DigestMethod Algorithm='" + kSha1 +
                        "'/></Reference></SignedInfo><SignatureValue>S</SignatureValue></Signature>");
    EXPECT_EQ(signature.getSignatureMethod(), nullptr);
    // With no key given, validation still reports the missing signing method, so that check comes
    // before any use of the key.
    ExpectMessage<DWFInvalidArgumentException>([&] { signature.validateSignedInfo(nullptr); },
                                               "No signing method set.");
}

// A Reference belongs to one signature and is added once: null and re-use are refused, and a
// refused add leaves both lists as they were.
TEST(SignatureTest, ReferenceRules) {
    DWFSignature first;
    DWFSignature second;
    ExpectMessage<DWFInvalidArgumentException>([&] { first.addReference(nullptr); }, "No Reference provided");
    // Created with new and handed to first, which the test then treats as the reference's only
    // holder.
    auto* pReference = new DWFSignature::Reference;
    first.addReference(pReference);
    ExpectMessage<DWFInvalidArgumentException>([&] { first.addReference(pReference); }, "Can't re-use References.");
    ExpectMessage<DWFInvalidArgumentException>([&] { second.addReference(pReference); }, "Can't re-use References.");
    EXPECT_EQ(first.references().size(), 1u);
    EXPECT_TRUE(second.references().empty());

    // A DigestValue before any Reference.
    DWFSignature early;
    // The DigestValue sits inside an unknown element with no Reference open, so the reader raises
    // while parsing and Read passes the exception on.
    ExpectMessage<DWFInvalidArgumentException>(
        [&] { Read(early, "<Signature><SignedInfo><X><DigestValue>d</DigestValue></X></SignedInfo></Signature>"); },
        "No Reference active.");
}

// No engine is registered: every digest, sign and verify path raises its message, after
// the argument checks in their order; nothing answers "valid".
TEST(SignatureTest, WithoutEnginesEveryComputationRaises) {
    // Both digest methods fail the same way when asked to wrap an output or an input stream, since
    // no engine with a digest interface is registered.
    DWFSignature::DigestMethodSHA1 sha1;
    DWFSignature::DigestMethodMD5 md5;
    for (DWFSignature::DigestMethod* pMethod : {static_cast<DWFSignature::DigestMethod*>(&sha1),
                                                static_cast<DWFSignature::DigestMethod*>(&md5)}) {
        DWFBufferOutputStream out(16, -1);
        ExpectMessage<DWFInvalidTypeException>([&] { pMethod->chainOutputStream(&out, false); },
                                               "The cryptoengine provider did not return an engine with a digest "
                                               "interface");
        // An owned stream is released when the chain cannot be made... by the caller.
        DWFBufferInputStream in("abc", 3);
        // The input stream is a local on the stack; the false passed with it is the same flag as
        // for the output stream above.
        ExpectMessage<DWFInvalidTypeException>([&] { pMethod->chainInputStream(&in, false); },
                                               "The cryptoengine provider did not return an engine with a digest "
                                               "interface");
    }

    DWFSignature::SignatureMethodRSA rsa;
    DWFSignature::SignatureMethodDSA dsa;
    // With no engine, neither signature method has an algorithm object.
    EXPECT_EQ(rsa.algorithm(), nullptr);
    EXPECT_EQ(dsa.algorithm(), nullptr);
    DWFSignature::DigestValue digest(DWFString("AAAA"));
    DWFSignature::SignatureValue value;
    StubKey key;
    // Each row names the one argument left null; the row with an empty name passes all four and so
    // reaches the engine lookup, showing that every argument check comes before it.
    const std::string sign[][2] = {
        {"digest", "No DigestValue given."}, {"method", "No DigestMethod given."},
        {"key", "No PrivateKey given."},     {"value", "No SignatureValue given."},
        {"", "No signing algorithm available."},
    };
    for (const auto& c : sign) {
        SCOPED_TRACE(c[0]);
        ExpectMessage<DWFInvalidArgumentException>(
            [&] {
                // c[0] picks which of the four arguments is null; the others get real objects.
                rsa.signDigest(c[0] == "digest" ? nullptr : &digest, c[0] == "method" ? nullptr : &sha1,
                               c[0] == "key" ? nullptr : &key, c[0] == "value" ? nullptr : &value);
            },
            c[1]);
    }
    // After every failed signing the signature value is still empty: no failure wrote a value into
    // it.
    EXPECT_TRUE(value.value().empty());  // nothing invented
    // For verifying, a null key gives the same message as passing everything, so the key is not
    // checked before the algorithm lookup.
    const std::string verify[][2] = {
        {"value", "No signature value given."},
        {"digest", "No digest value given."},
        {"method", "No digest method given."},
        {"", "No DWFAsymmetricAlgorithm algorithm available."},
        {"key", "No DWFAsymmetricAlgorithm algorithm available."},
    };
    for (const auto& c : verify) {
        SCOPED_TRACE(c[0]);
        ExpectMessage<DWFInvalidArgumentException>(
            [&] {
                dsa.verifyDigest(c[0] == "digest" ? nullptr : &digest, c[0] == "method" ? nullptr : &sha1,
                                 c[0] == "key" ? nullptr : &key, c[0] == "value" ? nullptr : &value);
            },
            c[1]);
    }

    // Validation: the checks in their order, then the engine message.
    DWFSignature signature;
    // A fresh signature reports the missing signature value first, even with a key;
    // validateReferences with no package reports the missing digest method.
    ExpectMessage<DWFInvalidArgumentException>([&] { signature.validateSignedInfo(&key); }, "No signature value set.");
    ExpectMessage<DWFInvalidArgumentException>([&] { signature.validateReferences(nullptr); },
                                               "No digest method set.");
    // Supplying one missing piece at a time moves the message along: value, then digest method,
    // then signing method, then the engine.
    signature.setSignatureValue(new DWFSignature::SignatureValue(DWFString("S")));
    ExpectMessage<DWFInvalidArgumentException>([&] { signature.validateSignedInfo(&key); }, "No digest method set.");
    signature.setDigestMethod(new DWFSignature::DigestMethodSHA1);
    ExpectMessage<DWFInvalidArgumentException>([&] { signature.validateSignedInfo(&key); }, "No signing method set.");
    signature.setSignatureMethod(new DWFSignature::SignatureMethodRSA);
    ExpectMessage<DWFInvalidTypeException>([&] { signature.validateSignedInfo(&key); },
                                           "The cryptoengine provider did not return an engine with a digest "
                                           "interface");

    // References: none covers nothing and is not valid; one needs the digest engine.
    EXPECT_FALSE(signature.validateReferences(nullptr));
    packagetest::MemoryPackageReader package;
    package.members["a.w2d"] = "content";
    // Reading into the same signature adds its Reference while keeping the methods set above.
    Read(signature, "<Signature><SignedInfo><Reference uri='a.w2d'><DigestValue>x</DigestValue></Reference>"
                    "</SignedInfo></Signature>");
    ExpectMessage<DWFInvalidTypeException>([&] { signature.validateReferences(&package); },
                                           "The cryptoengine provider did not return an engine with a digest "
                                           "interface");
    // The referenced member is extracted once before the engine lookup fails, so extraction comes
    // first.
    EXPECT_EQ(package.extractions, 1);

    // Without a digest method the SignedInfo digest is left as it was.
    DWFSignature bare;
    DWFSignature::DigestValue untouched(DWFString("keep"));
    // With no digest method set, the DigestValue passed in keeps its text.
    bare.digestSignedInfo(untouched, DWFString());
    EXPECT_EQ(Utf8(untouched.value()), "keep");
}

// Values hold bytes as base64 text: five bytes give eight characters, four for the first three
// bytes and four, ending in one '=', for the last two.
TEST(SignatureTest, Base64Values) {
    DWFSignature::DigestValue value;
    const unsigned char bytes[] = {0xFB, 0xFF, 0x00, 0x10, 0x20};
    value.setBytes(bytes, sizeof(bytes));
    EXPECT_EQ(Utf8(value.value()), "+/8AECA=");
    unsigned char* pDecoded = nullptr;
    // bytes() decodes into a new array and returns its length; the caller frees the array, here
    // through unique_ptr<unsigned char[]>.
    const std::size_t n = value.bytes(pDecoded);
    std::unique_ptr<unsigned char[]> owned(pDecoded);
    ASSERT_EQ(n, sizeof(bytes));
    EXPECT_EQ(std::memcmp(pDecoded, bytes, n), 0);

    // Empty text, a lone pad, characters outside the alphabet and text led by whitespace all
    // decode to zero bytes; only the four valid characters of "QUJD" decode, to three bytes.
    for (const char* text : {"", "=", "!!!!", "\n  AAAA", "QUJD"}) {
        SCOPED_TRACE(text);
        DWFSignature::SignatureValue odd{DWFString(text)};
        unsigned char* p = nullptr;
        const std::size_t count = odd.bytes(p);
        std::unique_ptr<unsigned char[]> o(p);
        EXPECT_EQ(count, std::string(text) == "QUJD" ? 3u : 0u);
    }
}

// The request's signature document, checked by xmllint and Python's ElementTree and read
// back through a fresh signature.
TEST(SignatureRequestTest, WritesDocumentThatReadsBack) {
    // Builds a request with two references, both methods and one X509 subject, then writes its
    // signature document in the forms the flags select.
    DWFSignatureRequest request;
    auto* pConcrete = new DWFSignatureRequest::ConcreteReference;
    // A ConcreteReference with no resource set refuses to give one.
    ExpectMessage<DWFInvalidArgumentException>([&] { pConcrete->resource(); }, "No resource specified.");
    // The space and ampersand test escaping: ElementTree reads the URI back unchanged, so the "&"
    // was written escaped.
    pConcrete->setURI(DWFString("section/a & b.w2d"));
    request.addReference(pConcrete);
    auto* pManifest = new DWFSignatureRequest::ManifestReference;
    pManifest->setURI(DWFString("manifest.xml"));
    // The manifest reference carries its own digest value, which is written as given; the concrete
    // one has none and, without an engine, is written with the "No digest value available" text.
    pManifest->setDigestValue(new DWFSignature::DigestValue(DWFString("AAAA")));
    request.addReference(pManifest);
    request.setDigestMethod(new DWFSignature::DigestMethodSHA1);  // no engine: digest raises
    request.setSignatureMethod(new DWFSignature::SignatureMethodRSA);
    auto* pData = new X509Data;
    auto* pSubject = new X509SubjectName;
    pSubject->setValue(DWFString("CN=test"));
    pData->addItem(pSubject);
    request.addX509Data(pData);
    EXPECT_NE(request.getSignatureResource(), nullptr);
    // getSignatureResource gives the same object on every call.
    EXPECT_EQ(request.getSignatureResource(), request.getSignatureResource());

    // With a digest method but no digest engine, the document cannot be written.
    ExpectMessage<DWFInvalidTypeException>(
        [&] { packagetest::Serialize(request, DWFSignatureRequest::eSignatureDocument); },
        "The cryptoengine provider did not return an engine with a digest interface");

    // Without a digest method the SignedInfo digest is empty and said to be so.
    request.setDigestMethod(nullptr);
    // With the digest method cleared the document can be written, and it carries a debug element
    // saying no digest was computed.
    const std::string document = packagetest::Serialize(request, DWFSignatureRequest::eSignatureDocument);
    EXPECT_NE(document.find("<Debug_ExpectedDigestValue>No digest value available</Debug_ExpectedDigestValue>"),
              std::string::npos)
        << document;
    testsupport::TempDir dir;
    const std::string file = dir.file("signature.xml");
    testsupport::writeFile(file, document);
    // xmllint is used only where it is installed; the Python check below always runs.
    if (testsupport::haveTool("xmllint")) {
        std::string output;
        EXPECT_EQ(testsupport::run("xmllint --noout --nonet '" + file + "'", &output), 0) << output;
    }
    std::string output;
    // The script prints the root's children, the SignedInfo children, the signature algorithm,
    // each reference's uri, DigestMethod attributes and digest text, the repr of SignatureValue's
    // text and KeyInfo's children.
    EXPECT_EQ(testsupport::runPython(
                  "import sys, xml.etree.ElementTree as ET\n"
                  "r = ET.parse(sys.argv[1]).getroot()\n"
                  "print(r.tag, [c.tag for c in r])\n"
                  "si = r.find('SignedInfo')\n"
                  "print([c.tag for c in si])\n"
                  "print(si.find('SignatureMethod').get('Algorithm'))\n"
                  "for ref in si.findall('Reference'):\n"
                  "    print(ref.get('uri'), ref.find('DigestMethod').attrib, ref.find('DigestValue').text)\n"
                  "print(repr(r.find('SignatureValue').text))\n"
                  "print([c.tag for c in r.find('KeyInfo')], r.find('KeyInfo/X509Data/X509SubjectName').text)\n",
                  {file}, &output),
              0)
        << output;
    // "{}" shows each DigestMethod was written without an Algorithm attribute; "None" shows
    // SignatureValue was written with no text.
    EXPECT_EQ(output,
              "Signature ['SignedInfo', 'Debug_ExpectedDigestValue', 'SignatureValue', 'KeyInfo']\n"
              "['CanonicalizationMethod', 'SignatureMethod', 'Reference', 'Reference']\n"
              "http://www.w3.org/2000/09/xmldsig#rsa-sha1\n"
              "section/a & b.w2d {} No digest value available\n"
              "manifest.xml {} AAAA\n"
              "None\n"
              "['X509Data'] CN=test\n");

    // Read back, the written document gives both references and the signature method, but no
    // digest method, since no DigestMethod carried an algorithm.
    DWFSignature fresh;
    Read(fresh, document);
    ASSERT_EQ(fresh.references().size(), 2u);
    EXPECT_EQ(Utf8(fresh.references()[0]->getURI()), "section/a & b.w2d");
    EXPECT_EQ(Utf8(fresh.references()[1]->getDigestValue()->value()), "AAAA");
    ASSERT_NE(fresh.getSignatureMethod(), nullptr);
    EXPECT_EQ(fresh.getDigestMethod(), nullptr);
    ASSERT_EQ(fresh.x509Data().size(), 1u);

    // A private key needs the signing engine: nothing is signed with an invented value.
    request.setDigestMethod(new DWFSignature::DigestMethodMD5);
    // With a digest method and a private key, writing needs both engines; with none registered it
    // raises instead of writing any value.
    request.setPrivateKey(new StubKey);
    EXPECT_THROW(packagetest::Serialize(request, DWFSignatureRequest::eSignatureDocument), DWFInvalidTypeException);

    // The descriptor form: an empty element, or only its end when the caller opened it.
    EXPECT_EQ(packagetest::Serialize(request, DWFXMLSerializable::eDescriptor | DWFXMLSerializable::eSignatures),
              "<Signatures:SignatureResource/>");
    // With neither the descriptor nor the document form selected, nothing is written.
    EXPECT_EQ(packagetest::Serialize(request, 0), "");
}
