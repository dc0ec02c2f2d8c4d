// The signature reader over documents of our own, hostile documents and an enveloping
// signature made by xmlsec1 over an openssl certificate; the X509 data written back.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "dwf/package/PackageTestHelpers.h"
#include "dwf/package/signature/SignatureReader.h"
#include "dwf/package/signature/X509Data.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLParser.h"
#include "support/TestSupport.h"

using namespace Ostrel;
using namespace Parvane;
using packagetest::Utf8;

namespace {

// What one X509 item holds, as "Kind:value" (issuer serial: "IssuerSerial:name|serial text|as
// a 32-bit number").
std::string Describe(X509DataItem* pItem) {
    // Issuer serial is tested first because it has three parts. The other four kinds share
    // `X509ValueItem`, so once `dynamic_cast` confirms the kind, `static_cast` reaches `getValue`.
    // "?" matches no expected text, so an unknown item fails the comparison.
    if (auto* p = dynamic_cast<X509IssuerSerial*>(pItem)) {
        return "IssuerSerial:" + Utf8(p->getIssuerName()) + "|" + Utf8(p->getSerialNumberText()) + "|" +
               std::to_string(p->getSerialNumber());
    }
    if (dynamic_cast<X509SKI*>(pItem)) return "SKI:" + Utf8(static_cast<X509ValueItem*>(pItem)->getValue());
    if (dynamic_cast<X509SubjectName*>(pItem))
        return "SubjectName:" + Utf8(static_cast<X509ValueItem*>(pItem)->getValue());
    if (dynamic_cast<X509Certificate*>(pItem))
        return "Certificate:" + Utf8(static_cast<X509ValueItem*>(pItem)->getValue());
    if (dynamic_cast<X509CRL*>(pItem)) return "CRL:" + Utf8(static_cast<X509ValueItem*>(pItem)->getValue());
    return "?";
}

// Records every value offered, in order, and leaves the X509 data to the reader (so the
// reader must delete it: LeakSanitizer checks).
class Recorder : public DWFSignatureReader {
public:
    // Holds one entry per value offered, in call order. Tests compare the whole vector, so both
    // order and count matter.
    std::vector<std::string> seen;

    // Each string provider records its value and returns it unchanged, so the reader gets back
    // exactly what it offered.
    DWFString provideSignatureId(const DWFString& z) override { return note("Id", z); }
    DWFString provideReference(const DWFString& z) override { return note("Reference", z); }
    DWFString provideSignatureMethod(const DWFString& z) override { return note("SignatureMethod", z); }
    DWFString provideSignatureValue(const DWFString& z) override { return note("SignatureValue", z); }
    DWFString provideDigestMethod(const DWFString& z) override { return note("DigestMethod", z); }
    DWFString provideDigestValue(const DWFString& z) override { return note("DigestValue", z); }
    DWFString provideKeyName(const DWFString& z) override { return note("KeyName", z); }
    // A null pointer and data with no items both record just "X509Data:". Returning the pointer
    // gives it back to the reader.
    X509Data* provideX509Data(X509Data* pData) override {
        std::string text = "X509Data:";
        if (pData != nullptr) {
            std::unique_ptr<X509Data::tIterator> it(pData->items());
            for (; it->valid(); it->next()) text += "[" + Describe(it->get()) + "]";
        }
        seen.push_back(text);
        return pData;
    }
    // Returns the same reference it was handed, after recording the modulus and exponent joined by
    // '|'.
    const tRSAKeyValue& provideRSAKeyValue(const tRSAKeyValue& r) override {
        seen.push_back("RSA:" + Utf8(r.zModulus) + "|" + Utf8(r.zExponent));
        return r;
    }
    const tDSAKeyValue& provideDSAKeyValue(const tDSAKeyValue& r) override {
        seen.push_back("DSA:" + Utf8(r.zP) + "|" + Utf8(r.zQ) + "|" + Utf8(r.zG) + "|" + Utf8(r.zY) + "|" +
                       Utf8(r.zJ) + "|" + Utf8(r.zSeed) + "|" + Utf8(r.zPgenCounter));
        return r;
    }

private:
    // Records "Kind=value", so an empty value reads as "Kind=".
    DWFString note(const char* zWhat, const DWFString& z) {
        seen.push_back(std::string(zWhat) + "=" + Utf8(z));
        return z;
    }
};

// The reader is the parser's handler, so its provide calls happen during `parseDocument`.
// Malformed input surfaces from there as a `DWFException`, as the failure tests expect.
void Read(DWFSignatureReader& rReader, const std::string& document) {
    DWFBufferInputStream input(document.data(), document.size());
    DWFXMLParser parser(&rReader);
    parser.parseDocument(input);
}

// Uses a fresh `Recorder` per document, so no state carries over between cases.
std::vector<std::string> ReadAll(const std::string& document) {
    Recorder reader;
    Read(reader, document);
    return reader.seen;
}

// Reads the named fixture from the signature folder of the test data directory as raw bytes.
std::string Fixture(const std::string& name) {
    const std::vector<unsigned char> bytes = testsupport::readFile(std::string(KESTRIN_TEST_DATA_DIR) + "/signature/" + name);
    return std::string(bytes.begin(), bytes.end());
}

// The content of the first element named zName in the text.
std::string Content(const std::string& text, const std::string& name) {
    std::smatch match;
    // `[^<]*` takes only text with no markup inside. If nothing matches, the `EXPECT` fails and
    // `match[1]`, left unmatched, gives an empty string.
    EXPECT_TRUE(std::regex_search(text, match, std::regex("<" + name + ">([^<]*)</" + name + ">"))) << name;
    return match[1];
}

}  // namespace

// An enveloping signature made by xmlsec1 (RSA-SHA1, SHA1) with X509 data from openssl.
// The reader takes the form our packages write: the standard "Id" and "URI" attributes are
// not the "id" and "uri" it reads, so no id is offered and the reference URI reads empty.
// Every value comes without the indentation around it, and the 160-bit serial of the
// certificate is the one openssl reads from it, kept whole and written back unchanged.
TEST(SignatureReaderTest, ReadsSignatureMadeByXmlsec1) {
    const std::string document = Fixture("xmlsec1-signed.xml");
    const std::string digest = Content(document, "DigestValue");
    const std::string signature = Content(document, "SignatureValue");
    std::string certificate = Content(document, "X509Certificate");
    ASSERT_EQ(digest.size(), 28u);  // Base64 of the 20 bytes of a SHA-1 digest
    // In the fixture the certificate text ends with a newline. Removing it makes the expected
    // value match, since the reader drops white space around values.
    ASSERT_EQ(certificate.back(), '\n');
    certificate.pop_back();

    // Serial, issuer and subject as openssl reads them from the certificate itself.
    testsupport::TempDir dir;
    // The PEM armour lets openssl read the Base64 body that was taken from the document.
    testsupport::writeFile(dir.file("cert.pem"),
                           "-----BEGIN CERTIFICATE-----\n" + certificate + "\n-----END CERTIFICATE-----\n");
    std::string fromOpenssl;
    // openssl prints "serial=HEX", so the text after the first '=' is taken and turned from hex
    // into decimal. Issuer and subject use the RFC2253 form. The three fields are printed joined
    // by '|'. On failure, the script's output is shown.
    ASSERT_EQ(0, testsupport::runPython(
                     "import sys, subprocess\n"
                     "def field(name):\n"
                     "    out = subprocess.run(['openssl', 'x509', '-in', sys.argv[1], '-noout', '-' + name,\n"
                     "                          '-nameopt', 'RFC2253'], capture_output=True, text=True, check=True)\n"
                     "    return out.stdout.strip().split('=', 1)[1]\n"
                     "print('%d|%s|%s' % (int(field('serial'), 16), field('issuer'), field('subject')), end='')\n",
                     {dir.file("cert.pem")}, &fromOpenssl))
        << fromOpenssl;
    // The serial is all digits, so the first '|' ends it. The subject takes everything after the
    // second '|'.
    const std::size_t bar = fromOpenssl.find('|');
    const std::string serial = fromOpenssl.substr(0, bar);
    const std::size_t bar2 = fromOpenssl.find('|', bar + 1);
    const std::string issuer = fromOpenssl.substr(bar + 1, bar2 - bar - 1);
    const std::string subject = fromOpenssl.substr(bar2 + 1);
    // 2^32 is 4294967296, ten digits, so a serial of more than ten decimal digits cannot fit in 32
    // bits.
    ASSERT_GT(serial.size(), 10u) << "a serial past 32 bits";

    // No "Id=" entry and an empty reference follow from the uppercase attribute names. The 32-bit
    // serial reads -1 because the real serial does not fit.
    const std::vector<std::string> expected = {
        "SignatureMethod=http://www.w3.org/2000/09/xmldsig#rsa-sha1",
        "Reference=",
        "DigestMethod=http://www.w3.org/2000/09/xmldsig#sha1",
        "DigestValue=" + digest,
        "SignatureValue=" + signature,
        "KeyName=test key",
        "X509Data:[IssuerSerial:" + issuer + "|" + serial + "|-1][SubjectName:" + subject + "][Certificate:" +
            certificate + "]",
    };

    // The X509 data read, written back: the serial element holds the serial as read.
    class Keeper : public Recorder {
    public:
        // Keeps the data for the write-back below. Returning null leaves the reader nothing to
        // release.
        X509Data* provideX509Data(X509Data* pData) override {
            Recorder::provideX509Data(pData);
            kept.reset(pData);
            return nullptr;  // taken over
        }
        std::unique_ptr<X509Data> kept;
    };
    Keeper reader;
    Read(reader, document);
    EXPECT_EQ(reader.seen, expected);
    ASSERT_NE(reader.kept, nullptr);
    DWFUUID ids;
    DWFBufferOutputStream memory(256, -1);
    DWFXMLSerializer serializer(ids);
    serializer.attach(memory);
    // An empty prefix writes unprefixed element names, which the search below relies on.
    reader.kept->serializeXML(serializer, DWFString(""));
    serializer.detach();
    // The buffer is read only after `detach`, once writing has ended.
    const std::string written(static_cast<const char*>(memory.rawBuffer()), memory.bytes());
    // The decimal serial text is written back exactly as read, every digit kept, though its 32-bit
    // number is -1.
    EXPECT_NE(written.find("<X509IssuerSerial><X509IssuerName>" + issuer + "</X509IssuerName><X509SerialNumber>" +
                           serial + "</X509SerialNumber></X509IssuerSerial>"),
              std::string::npos)
        << written;
}

// Covers the form this library writes: lowercase "id" and "uri", two references each offered in
// order with their digests, both key-value kinds, every X509 item kind and an empty `X509Data`.
// `CanonicalizationMethod` offers nothing. "&amp;" arrives decoded. The serial text "0042" is kept
// with its zeros, while its number is 42.
TEST(SignatureReaderTest, ReadsOwnForm) {
    const std::string document =
        "<Signature id='S1'><SignedInfo><CanonicalizationMethod/>"
        "<SignatureMethod Algorithm='http://www.w3.org/2000/09/xmldsig#dsa-sha1'/>"
        "<Reference uri='a/b.w2d'><DigestMethod Algorithm='#md5'/><DigestValue>AAAA</DigestValue></Reference>"
        "<Reference uri='c.xml'><DigestMethod Algorithm='#sha1'/><DigestValue>BBBB</DigestValue></Reference>"
        "</SignedInfo><SignatureValue>SIG=</SignatureValue>"
        "<KeyInfo><KeyName>k</KeyName><KeyValue><RSAKeyValue><Modulus>M</Modulus><Exponent>E</Exponent>"
        "</RSAKeyValue></KeyValue><KeyValue><DSAKeyValue><P>p</P><Q>q</Q><G>g</G><Y>y</Y><J>j</J>"
        "<Seed>s</Seed><PgenCounter>c</PgenCounter></DSAKeyValue></KeyValue>"
        "<X509Data><X509IssuerSerial><X509IssuerName>CN=a &amp; b</X509IssuerName>"
        "<X509SerialNumber>0042</X509SerialNumber></X509IssuerSerial><X509SKI>ski</X509SKI>"
        "<X509SubjectName>CN=s</X509SubjectName><X509Certificate>MIIC</X509Certificate><X509CRL>crl</X509CRL>"
        "</X509Data><X509Data/></KeyInfo></Signature>";
    const std::vector<std::string> expected = {
        "Id=S1",
        "SignatureMethod=http://www.w3.org/2000/09/xmldsig#dsa-sha1",
        "Reference=a/b.w2d",
        "DigestMethod=#md5",
        "DigestValue=AAAA",
        "Reference=c.xml",
        "DigestMethod=#sha1",
        "DigestValue=BBBB",
        "SignatureValue=SIG=",
        "KeyName=k",
        "RSA:M|E",
        "DSA:p|q|g|y|j|s|c",
        "X509Data:[IssuerSerial:CN=a & b|0042|42][SKI:ski][SubjectName:CN=s][Certificate:MIIC][CRL:crl]",
        "X509Data:",
    };
    EXPECT_EQ(ReadAll(document), expected);
}

// Prefixes, placement by depth, serial numbers and odd documents, each read in full.
TEST(SignatureReaderTest, EdgeCases) {
    struct Case {
        const char* name;
        std::string document;
        std::vector<std::string> expected;
    };
    // Serial rule from the rows: the text kept is the leading signed decimal part ("-17abc" keeps
    // "-17"). No digits give text "0" and number 0. The number is that value when it lies in the
    // 32-bit range from INT_MIN to 2147483647, and -1 past it. No issuer name is written, so the
    // issuer part is empty.
    const auto serial = [](const std::string& text) {
        return "<Signature><KeyInfo><X509Data><X509IssuerSerial><X509SerialNumber>" + text +
               "</X509SerialNumber></X509IssuerSerial></X509Data></KeyInfo></Signature>";
    };
    // Depth decides placement, counting Signature as 1: `DigestValue` and `X509SKI` are read at
    // depth 4 and `SignatureMethod` at depth 3, so depths 2, 3 and 5 are ignored. X509 items also
    // need an open `X509Data`. Only the "dwf:" and "Signatures:" prefixes are removed, so "ds:"
    // elements match nothing.
    const std::vector<Case> cases = {
        {"Signatures: prefix",
         "<Signatures:Signature xmlns:Signatures='x' id='i'><Signatures:SignedInfo><Signatures:Reference uri='u'>"
         "<Signatures:DigestValue>d</Signatures:DigestValue></Signatures:Reference></Signatures:SignedInfo>"
         "</Signatures:Signature>",
         {"Id=i", "Reference=u", "DigestValue=d"}},
        {"dwf: prefix", "<dwf:Signature xmlns:dwf='x'><dwf:SignatureValue>v</dwf:SignatureValue></dwf:Signature>",
         {"SignatureValue=v"}},
        {"ds: prefix is not taken off",
         "<ds:Signature xmlns:ds='x' id='i'><ds:SignedInfo><ds:Reference uri='u'/></ds:SignedInfo>"
         "<ds:SignatureValue>v</ds:SignatureValue></ds:Signature>",
         {}},
        {"other root offers no id", "<Other id='i'><SignatureValue>v</SignatureValue></Other>",
         {"SignatureValue=v"}},
        {"SKI outside X509Data", "<Signature><KeyInfo><X><X509SKI>s</X509SKI></X></KeyInfo></Signature>", {}},
        {"issuer serial outside X509Data",
         "<Signature><KeyInfo><X><X509IssuerSerial><X509IssuerName>n</X509IssuerName></X509IssuerSerial></X>"
         "</KeyInfo></Signature>",
         {}},
        {"elements at the wrong depth are ignored",
         "<Signature><SignatureMethod Algorithm='a'/><X><DigestValue>d</DigestValue><Y><Z><DigestValue>e"
         "</DigestValue></Z></Y></X></Signature>",
         {}},
        {"parents are not checked",
         "<Signature><A><B><DigestValue>d</DigestValue></B></A><A><X509Data><X509SKI>s</X509SKI></X509Data></A>"
         "</Signature>",
         {"DigestValue=d", "X509Data:[SKI:s]"}},
        {"white space around a value is not part of it",
         "<Signature><SignedInfo><Reference uri='u'><DigestMethod Algorithm='m'/>\n  <DigestValue>\r\n\t d e \n"
         "</DigestValue></Reference></SignedInfo><SignatureValue> s </SignatureValue><KeyInfo>\n <KeyName>\n k\n"
         "</KeyName><X509Data>\n<X509IssuerSerial>\n<X509IssuerName>\n CN=i \n</X509IssuerName>\n<X509SerialNumber>"
         "\n 7 \n</X509SerialNumber></X509IssuerSerial>\n<X509SubjectName> CN=s\n</X509SubjectName></X509Data>"
         "</KeyInfo></Signature>",
         {"Reference=u", "DigestMethod=m", "DigestValue=d e", "SignatureValue=s", "KeyName=k",
          "X509Data:[IssuerSerial:CN=i|7|7][SubjectName:CN=s]"}},
        {"white space alone is an empty value",
         "<Signature><KeyInfo><KeyName> \n\t</KeyName></KeyInfo></Signature>", {"KeyName="}},
        {"absent algorithm and uri read empty",
         "<Signature><SignedInfo><SignatureMethod/><Reference><DigestMethod/></Reference></SignedInfo></Signature>",
         {"SignatureMethod=", "Reference=", "DigestMethod="}},
        {"first id attribute only", "<Signature ID='x' id='y'/>", {"Id=y"}},
        // The decimal text is kept as written; the 32-bit number is -1 where it does not fit.
        {"serial 0042", serial("0042"), {"X509Data:[IssuerSerial:|0042|42]"}},
        {"serial empty", serial(""), {"X509Data:[IssuerSerial:|0|0]"}},
        {"serial with trailing text", serial("-17abc"), {"X509Data:[IssuerSerial:|-17|-17]"}},
        {"serial largest", serial("2147483647"), {"X509Data:[IssuerSerial:|2147483647|2147483647]"}},
        {"serial smallest", serial("-2147483648"),
         {"X509Data:[IssuerSerial:|-2147483648|" + std::to_string(INT_MIN) + "]"}},
        {"serial one past", serial("2147483648"), {"X509Data:[IssuerSerial:|2147483648|-1]"}},
        {"serial of 20 bytes", serial("1461501637330902918203684832716283019655932542975"),
         {"X509Data:[IssuerSerial:|1461501637330902918203684832716283019655932542975|-1]"}},
        {"serial of many digits", serial(std::string(5000, '9')),
         {"X509Data:[IssuerSerial:|" + std::string(5000, '9') + "|-1]"}},
        {"serial not a number", serial("x12"), {"X509Data:[IssuerSerial:|0|0]"}},
        {"serial sign alone", serial("-"), {"X509Data:[IssuerSerial:|0|0]"}},
        {"unicode text", "<Signature><KeyInfo><KeyName>\xC3\xA9\xF0\x9F\x98\x80</KeyName></KeyInfo></Signature>",
         {"KeyName=\xC3\xA9\xF0\x9F\x98\x80"}},
    };
    for (const Case& c : cases) {
        // Each case runs on a fresh reader. The trace names the case on failure.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadAll(c.document), c.expected);
    }
}

// Malformed, truncated and hostile documents end in the parser's exception; what the
// reader held is released (LeakSanitizer) and nothing is offered twice.
TEST(SignatureReaderTest, HostileDocumentsRaise) {
    // Each document fails in a different way: empty input, truncation inside an open value or X509
    // item, a mismatched end tag, a repeated attribute, a self-referencing entity, bytes that are
    // not valid text, and a long run of '<'.
    const std::vector<std::string> documents = {
        "",
        "<Signature><KeyInfo><X509Data><X509SKI>abc",
        "<Signature><KeyInfo><X509Data><X509IssuerSerial><X509IssuerName>n",
        "<Signature><KeyInfo><X><X509IssuerSerial>",
        "<Signature><SignedInfo><Reference uri='u'></SignedInfo></Signature>",
        "<Signature id='a' id='b'/>",
        "<Signature><KeyInfo><X509Data></KeyInfo>",
        "<!DOCTYPE a [<!ENTITY e \"&e;\">]><Signature>&e;</Signature>",
        "<Signature>\xFF\xFE</Signature>",
        std::string(20000, '<'),
    };
    for (const std::string& document : documents) {
        SCOPED_TRACE(document.substr(0, 80));
        // A fresh recorder per document, so a failed parse leaves nothing behind for the next one.
        Recorder reader;
        EXPECT_THROW(Read(reader, document), DWFException);
    }
    // An external entity is never loaded.
    for (const std::string& value :
         ReadAll("<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><Signature><SignatureValue>&x;"
                 "</SignatureValue></Signature>")) {
        // This document must parse without throwing, and no offered value may contain the file's
        // text.
        EXPECT_EQ(value.find("root:"), std::string::npos);
    }
    // Deep nesting is read without recursion.
    std::string deep = "<Signature>";
    // 20000 levels of nesting with no values inside, so a successful read offers nothing.
    for (int i = 0; i < 20000; ++i) deep += "<KeyInfo>";
    for (int i = 0; i < 20000; ++i) deep += "</KeyInfo>";
    deep += "</Signature>";
    EXPECT_TRUE(ReadAll(deep).empty());
}

// An exception of a provide operation leaves the parser as it is and reaches the caller.
TEST(SignatureReaderTest, ProvideExceptionsPassThrough) {
    // Throws on the first digest value. The reference before it is recorded, and the SKI after it
    // is never offered.
    class Refuser : public Recorder {
    public:
        DWFString provideDigestValue(const DWFString&) override {
            OSTREL_THROW(DWFInvalidArgumentException, u"No Reference active.", "test");
        }
    };
    Refuser reader;
    try {
        Read(reader,
             "<Signature><SignedInfo><Reference uri='u'><DigestValue>d</DigestValue></Reference></SignedInfo>"
             "<KeyInfo><X509Data><X509SKI>s</X509SKI></X509Data></KeyInfo></Signature>");
        FAIL() << "no exception";
    } catch (DWFInvalidArgumentException& e) {
        EXPECT_EQ(Utf8(DWFString(e.message())), "No Reference active.");
    }
    EXPECT_EQ(reader.seen, std::vector<std::string>{"Reference=u"});
}

// A filter sees every value first and its answer is what the reader's own operation gets;
// the context text reaches every filter of the chain and is cleared when the root ends.
TEST(SignatureReaderTest, FilterChain) {
    // Gives a different digest answer, and keeps the X509 data by returning null. The reader
    // behind it therefore gets "replaced" and a null `X509Data`, which records as "X509Data:" with
    // no items.
    class Replacer : public Recorder {
    public:
        DWFString provideDigestValue(const DWFString& z) override {
            Recorder::provideDigestValue(z);
            return DWFString("replaced");
        }
        X509Data* provideX509Data(X509Data* pData) override {
            Recorder::provideX509Data(pData);
            kept.reset(pData);
            return nullptr;
        }
        std::unique_ptr<X509Data> kept;
    };
    Recorder reader;
    Replacer filter;
    Recorder last;
    // Context text set on the reader passes down the whole chain, both when the filter is attached
    // and on a later `setContextText`.
    filter.setFilter(&last);
    reader.setContextText(DWFString("object-1"));
    reader.setFilter(&filter);
    EXPECT_EQ(Utf8(filter.getContextText()), "object-1");
    EXPECT_EQ(Utf8(last.getContextText()), "object-1");
    reader.setContextText(DWFString("object-2"));
    EXPECT_EQ(Utf8(last.getContextText()), "object-2");

    Read(reader,
         "<Signature><SignedInfo><Reference uri='u'><DigestValue>d</DigestValue></Reference></SignedInfo>"
         "<KeyInfo><X509Data><X509CRL>c</X509CRL></X509Data></KeyInfo></Signature>");
    // The filter records the original values, while the reader records the filter's answers. The
    // filter's own filter, `last`, is offered nothing during the read even though it received the
    // context text.
    EXPECT_EQ(filter.seen, (std::vector<std::string>{"Reference=u", "DigestValue=d", "X509Data:[CRL:c]"}));
    EXPECT_EQ(reader.seen, (std::vector<std::string>{"Reference=u", "DigestValue=replaced", "X509Data:"}));
    ASSERT_NE(filter.kept, nullptr);
    EXPECT_TRUE(reader.getContextText().empty());
    EXPECT_TRUE(last.seen.empty());

    // A chain that loops back is walked once.
    Recorder a, b;
    // a and b filter each other. Setting the context on a must still end and reach b.
    a.setFilter(&b);
    b.setFilter(&a);
    a.setContextText(DWFString("x"));
    EXPECT_EQ(Utf8(b.getContextText()), "x");
}

// The root's end restores the provider flags that another root cleared.
TEST(SignatureReaderTest, ProviderFlagsReturnAfterRoot) {
    Recorder reader;
    // A root that is not Signature ends normally, and the flags read 0xFF afterwards.
    Read(reader, "<Other/>");
    EXPECT_EQ(reader.getProviderFlags(), 0xFF);
    Recorder quiet;
    EXPECT_THROW(Read(quiet, "<Other>"), DWFException);
    EXPECT_EQ(quiet.getProviderFlags(), 0);  // never ended: flags stay cleared
}

// Items are written in insertion order. SKI and CRL are written even when empty, while an empty
// subject name or certificate is left out. The null item adds nothing. Markup characters in the
// issuer name are escaped, and the non-ASCII subject character is written as a character
// reference.
TEST(X509DataTest, WritesItemsAndReadsThemBack) {
    X509Data data;
    auto* pSerial = new X509IssuerSerial;
    pSerial->setIssuerName(DWFString("CN=a <&> \"b\""));
    pSerial->setSerialNumber(42);
    data.addItem(pSerial);
    auto* pSKI = new X509SKI;
    data.addItem(pSKI);  // written although empty
    data.addItem(new X509SubjectName);  // empty: left out
    auto* pSubject = new X509SubjectName;
    pSubject->setValue(DWFString(u"CN=\u00E9"));
    data.addItem(pSubject);
    data.addItem(new X509Certificate);  // empty: left out
    auto* pCertificate = new X509Certificate;
    pCertificate->setValue(DWFString("MIIC"));
    data.addItem(pCertificate);
    data.addItem(new X509CRL);  // written although empty
    data.addItem(nullptr);

    // Writes one `X509Data` with the given prefix into memory and returns the bytes produced.
    const auto write = [](X509Data& rData, const char* zPrefix) {
        DWFUUID ids;
        DWFBufferOutputStream memory(256, -1);
        DWFXMLSerializer serializer(ids);
        serializer.attach(memory);
        rData.serializeXML(serializer, DWFString(zPrefix));
        serializer.detach();
        return std::string(static_cast<const char*>(memory.rawBuffer()), memory.bytes());
    };
    const std::string plain = write(data, "");
    EXPECT_EQ(plain,
              "<X509Data><X509IssuerSerial><X509IssuerName>CN=a &lt;&amp;&gt; &quot;b&quot;</X509IssuerName>"
              "<X509SerialNumber>42</X509SerialNumber></X509IssuerSerial><X509SKI></X509SKI>"
              "<X509SubjectName>CN=&#x00E9;</X509SubjectName><X509Certificate>MIIC</X509Certificate>"
              "<X509CRL></X509CRL></X509Data>");
    const std::string prefixed = write(data, "Signatures:");
    // The prefixed form is checked only for being well formed and, below, by reading it back.
    packagetest::ExpectWellFormed({plain, prefixed});

    // Read back through a fresh reader, with and without the prefix.
    for (const std::string& form : {plain, prefixed}) {
        // Both forms read back to the same items. The empty subject and certificate, never
        // written, do not return, and the character reference comes back as UTF-8 text.
        EXPECT_EQ(ReadAll("<Signature xmlns:Signatures='s'><KeyInfo>" + form + "</KeyInfo></Signature>"),
                  std::vector<std::string>{"X509Data:[IssuerSerial:CN=a <&> \"b\"|42|42][SKI:][SubjectName:CN=\xC3\xA9]"
                                           "[Certificate:MIIC][CRL:]"});
    }

    X509Data empty;
    // Data with no items writes nothing at all, while data whose only item is empty writes an
    // empty self-closing element.
    EXPECT_EQ(write(empty, ""), "");
    X509Data onlyEmptySubject;
    onlyEmptySubject.addItem(new X509SubjectName);
    EXPECT_EQ(write(onlyEmptySubject, ""), "<X509Data/>");

    X509IssuerSerial fresh;
    // A new issuer serial starts with number -1, serial text "-1" and an empty issuer name.
    EXPECT_EQ(fresh.getSerialNumber(), -1);
    EXPECT_EQ(Utf8(fresh.getSerialNumberText()), "-1");
    EXPECT_TRUE(fresh.getIssuerName().empty());
}
