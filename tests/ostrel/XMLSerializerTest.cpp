/*
 * Tests DWFXMLSerializer by writing into memory through Serialize() and comparing the exact bytes.
 * Documents are also read back with Python's ElementTree, and checked with xmllint when it is
 * present. The calls follow one order: attach a stream, emitXMLHeader, startElement, addAttribute
 * while the tag is still open, then text or children, endElement, and detach. detach hands over
 * the bytes still buffered. Further tests cover misuse that must raise, flushing on re-attach and
 * on destruction, a decimal-comma locale, numbers that read back exactly, non-ASCII names, and the
 * serializable and buildable base classes.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <clocale>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "StreamTestHelpers.h"
#include "support/TestSupport.h"
#include "ostrel/BufferOutputStream.h"
#include "ostrel/UUID.h"
#include "ostrel/XMLBuildable.h"
#include "ostrel/XMLNamespaceBase.h"
#include "ostrel/XMLSerializableBase.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;
using streamstest::FailingOutputStream;
using streamstest::RecordingOutputStream;
using streamstest::Text;

namespace {

// Serializes through a fresh serializer into memory and returns the bytes.
std::string Serialize(const std::function<void(DWFXMLSerializer&)>& body) {
    DWFUUID ids;
    DWFBufferOutputStream memory(1024, -1);
    DWFXMLSerializer serializer(ids);
    serializer.attach(memory);
    body(serializer);
    // detach() must come before the buffer is read: it delivers what the serializer still holds,
    // as BufferingAttachAndDetach shows.
    serializer.detach();
    // The length comes from bytes(), so the result may hold any byte, not just those up to a zero.
    return std::string(static_cast<const char*>(memory.rawBuffer()), memory.bytes());
}

// Switches LC_NUMERIC to a decimal-comma locale for a scope; ok() is false when none exists.
class CommaLocale {
public:
    // The current setting is saved before any change; setlocale with a null name only queries it.
    CommaLocale() : _old(std::setlocale(LC_NUMERIC, nullptr)) {
        // Two common spellings of the same locale are tried, and the first that exists is kept.
        _ok = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr || std::setlocale(LC_NUMERIC, "de_DE.utf8");
    }
    // The saved name is restored on scope exit, so a skipped test leaves the locale as it found
    // it.
    ~CommaLocale() { std::setlocale(LC_NUMERIC, _old.c_str()); }
    bool ok() const { return _ok; }

private:
    std::string _old;
    bool _ok;
};

// A document with every kind of content: names with prefixes, escaped and non-ASCII
// values, numbers of each kind, character data and nested elements.
const float kFloats[] = {0.1f, -3.5e-7f, 16777216.0f, 1.17549435e-38f, 3.4028235e38f};
// Includes 0.1, which needs 17 significant digits, the smallest subnormal and the largest finite
// double, so the number text must carry every bit.
const double kDoubles[] = {0.1, -1.0 / 3.0, 6.02214076e23, 5e-324, 1.7976931348623157e308, 123456789.125};
// The minimum is written as -2147483647 - 1 because the literal 2147483648 does not fit in an int.
const int kInts[] = {0, -1, 2147483647, -2147483647 - 1};
// Markup characters, both quotes, multi-byte UTF-8, tab, newline and carriage return: each must
// come back unchanged after escaping.
const char* const kValue = "a<b>c&d\"e'f \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 tab\tnl\ncr\r";

void WriteRichDocument(DWFXMLSerializer& s) {
    // Used by both the Python read-back and the locale test. kValue goes into an attribute and
    // into text, so both escapings are checked against the same bytes.
    s.emitXMLHeader();
    s.startElement(Text("Content"), Text("dwf:"));
    s.addAttribute(Text("xmlns:dwf"), Text("DWF-Content:1.0"));
    s.addAttribute(Text("text"), Text(kValue));
    // An empty value is left out entirely, which is why Python later reads this attribute as None.
    s.addAttribute(Text("empty"), DWFString());
    s.addAttribute(Text("floats"), kFloats, sizeof(kFloats) / sizeof(kFloats[0]));
    s.addAttribute(Text("doubles"), kDoubles, sizeof(kDoubles) / sizeof(kDoubles[0]));
    s.addAttribute(Text("ints"), kInts, sizeof(kInts) / sizeof(kInts[0]));
    s.addAttribute(Text("one"), 2.5f);
    s.startElement(Text("Note"));
    s.addCData(Text(kValue));
    s.startElement(Text("Empty"), Text("dwf:"));
    s.endElement();
    s.endElement();
    s.startElement(Text("Control"));
    // U+0001 cannot appear in XML 1.0; Python later reads the replacement character in its place.
    s.addAttribute(Text("v"), DWFString(u"x\u0001y"));
    s.endElement();
    s.endElement();
}

}  // namespace

TEST(StreamsXMLSerializer, ExactBytes) {
    struct Row {
        const char* what;
        std::function<void(DWFXMLSerializer&)> body;
        std::string expected;
    };
    const Row rows[] = {
        {"declaration and an empty element",
         [](DWFXMLSerializer& s) {
             s.emitXMLHeader();
             s.startElement(Text("Content"), Text("dwf:"));
             s.addAttribute(Text("version"), Text("1.0"));
             s.endElement();
         },
         "<?xml version=\"1.0\" encoding=\"utf-8\" ?><dwf:Content version=\"1.0\"/>"},
        {"empty values are left out, others escaped",
         [](DWFXMLSerializer& s) {
             s.startElement(Text("A"));
             // An empty value writes nothing at all, not even empty quotes.
             s.addAttribute(Text("empty"), Text(""));
             s.addAttribute(Text("v"), Text("a<b"));
             // A non-ASCII value becomes a hex character reference: four digits for the two-byte
             // character, eight for the four-byte one.
             s.addAttribute(Text("e"), Text("\xC3\xA9"), Text("p:"));
             s.addAttribute(Text("smile"), Text("\xF0\x9F\x98\x80"));
             s.endElement();
         },
         "<A v=\"a&lt;b\" p:e=\"&#x00E9;\" smile=\"&#x0001F600;\"/>"},
        {"numbers",
         [](DWFXMLSerializer& s) {
             const int ints[] = {1, 2, 3};
             s.startElement(Text("N"));
             // A float needs nine significant digits and a double seventeen, so 0.1 reads back as
             // the same value of each type; 1e20 keeps its exponent form.
             s.addAttribute(Text("f"), 0.1f);
             s.addAttribute(Text("d"), 0.1);
             s.addAttribute(Text("i"), ints, 3);
             s.addAttribute(Text("big"), 1e20);
             s.addAttribute(Text("n"), -7);
             s.endElement();
         },
         "<N f=\"0.100000001\" d=\"0.10000000000000001\" i=\"1 2 3\" big=\"1e+20\" n=\"-7\"/>"},
        {"text then a child",
         [](DWFXMLSerializer& s) {
             s.startElement(Text("A"));
             // Text closes the start tag with ">", so the element then needs a full end tag.
             s.addCData(Text("x"));
             s.startElement(Text("B"));
             s.endElement();
             s.endElement();
         },
         "<A>x<B/></A>"},
        {"nested children and empty text",
         [](DWFXMLSerializer& s) {
             s.startElement(Text("R"), Text("dwf:"));
             s.startElement(Text("C"));
             s.addAttribute(Text("k"), 1);
             s.startElement(Text("D"));
             s.endElement();
             s.endElement();
             s.startElement(Text("E"));
             // Even empty text closes the start tag, giving <E></E> rather than <E/>.
             s.addCData(DWFString());
             s.endElement();
             s.endElement();
         },
         "<dwf:R><C k=\"1\"><D/></C><E></E></dwf:R>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Serialize(row.body), row.expected);
    }
}

TEST(StreamsXMLSerializer, MisuseIsRefused) {
    DWFUUID ids;
    DWFXMLSerializer detached(ids);
    const int one = 1;
    // Every writing call refuses before any stream is attached.
    STREAMS_EXPECT_THROW(detached.emitXMLHeader(), DWFUnexpectedException, u"No output stream attached");
    STREAMS_EXPECT_THROW(detached.startElement(Text("A")), DWFUnexpectedException, u"No output stream attached");
    STREAMS_EXPECT_THROW(detached.addAttribute(Text("a"), Text("b")), DWFUnexpectedException,
                         u"No output stream attached");
    STREAMS_EXPECT_THROW(detached.addAttribute(Text("a"), &one, 1), DWFUnexpectedException,
                         u"No output stream attached");
    STREAMS_EXPECT_THROW(detached.addCData(Text("x")), DWFUnexpectedException, u"No output stream attached");
    STREAMS_EXPECT_THROW(detached.endElement(), DWFUnexpectedException, u"No output stream attached");

    std::string out = Serialize([&](DWFXMLSerializer& s) {
        s.startElement(Text("A"));
        // A null array and a zero count are both treated as no values.
        STREAMS_EXPECT_THROW(s.addAttribute(Text("n"), static_cast<const int*>(nullptr), 1),
                             DWFInvalidArgumentException, u"No values provided for attribute");
        STREAMS_EXPECT_THROW(s.addAttribute(Text("n"), &one, 0), DWFInvalidArgumentException,
                             u"No values provided for attribute");
        s.addCData(Text("x"));
        // A second text call on the same element is refused with the same message, and "y" never
        // reaches the output.
        STREAMS_EXPECT_THROW(s.addCData(Text("y")), DWFUnexpectedException, u"No open element");
        // An attribute after content would make the document malformed.
        STREAMS_EXPECT_THROW(s.addAttribute(Text("late"), Text("v")), DWFUnexpectedException, u"No open element");
        s.addAttribute(Text("late"), Text(""));  // an empty value writes nothing and is harmless
        s.endElement();
        // More ends than starts: refused instead of reading past the element stack.
        STREAMS_EXPECT_THROW(s.endElement(), DWFUnexpectedException, u"No open element");
    });
    EXPECT_EQ(out, "<A>x</A>");

    // An empty namespace URI is refused at construction.
    STREAMS_EXPECT_THROW(DWFXMLNamespaceBase(Text("dwf"), DWFString()), DWFInvalidArgumentException,
                         u"The full namespace definition must be provided.");
    DWFXMLNamespaceBase ns(Text("dwf"), Text("DWF-Content:1.0"));
    EXPECT_EQ(ns.prefix(), Text("dwf"));
    EXPECT_EQ(ns.xmlns(), Text("DWF-Content:1.0"));
}

TEST(StreamsXMLSerializer, BufferingAttachAndDetach) {
    DWFUUID ids;
    RecordingOutputStream first;
    RecordingOutputStream second;
    {
        DWFXMLSerializer serializer(ids);
        serializer.attach(first);
        serializer.startElement(Text("One"));
        EXPECT_TRUE(first.bytes.empty());  // held in the write-behind buffer
        // Re-attaching delivers the old stream's bytes and starts a new document.
        serializer.attach(second);
        // The old stream receives "<One" with no ">" and no end tag: the open tag is left as it
        // stood.
        EXPECT_EQ(first.bytes, "<One");
        EXPECT_GE(first.flushes, 1);
        serializer.startElement(Text("Two"));
        serializer.endElement();
        std::u16string id = serializer.nextUUID(true).operator const DWFWChar*();
        EXPECT_EQ(id.size(), 22u);
    }
    // The destructor detaches.
    EXPECT_EQ(second.bytes, "<Two/>");
    EXPECT_GE(second.flushes, 1);

    // A stream that fails while the serializer is destroyed does not end the process.
    FailingOutputStream failing;
    {
        DWFXMLSerializer serializer(ids);
        serializer.attach(failing);
        serializer.startElement(Text("Lost"));
        // The write-behind buffer flushes at detach, so the stream's failure surfaces there rather
        // than at startElement.
        STREAMS_EXPECT_THROW(serializer.detach(), DWFIOException, u"Disk full");
    }
    SUCCEED();

    // Large documents pass through the buffer in blocks, byte for byte.
    std::string expected;
    // 3000 items of at least 13 bytes each far exceed the 1024 passed to the buffer stream, so the
    // output crosses many blocks.
    std::string big = Serialize([&](DWFXMLSerializer& s) {
        s.startElement(Text("Root"));
        expected = "<Root>";
        for (int i = 0; i < 3000; ++i) {
            s.startElement(Text("Item"));
            s.addAttribute(Text("n"), i);
            s.endElement();
            expected += "<Item n=\"" + std::to_string(i) + "\"/>";
        }
        s.endElement();
        expected += "</Root>";
    });
    EXPECT_EQ(big, expected);
}

TEST(StreamsXMLSerializer, OutsideParsersReadBackWhatWasWritten) {
    if (!testsupport::haveTool("python3")) GTEST_SKIP() << "python3 missing";
    testsupport::TempDir dir;
    const std::string path = dir.file("rich.xml");
    const std::string document = Serialize(WriteRichDocument);
    testsupport::writeFile(path, document);
    EXPECT_EQ(document.find('\n'), std::string::npos);  // no line breaks, escaped or not

    if (testsupport::haveTool("xmllint")) {
        std::string out;
        EXPECT_EQ(testsupport::run("xmllint --noout '" + path + "'", &out), 0) << out;
    }

    // Python reports each text as UTF-8 hex and each number in its shortest round-trip form.
    const char* script = R"PY(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
print(root.tag)
print(root.get('text').encode('utf-8').hex())
print(root.get('empty'))
for name in ('floats', 'doubles', 'ints', 'one'):
    print(' '.join(repr(float(v)) for v in root.get(name).split(' ')))
note = root.find('Note')
print(note.text.encode('utf-8').hex())
print(len(list(note)), note[0].tag)
print(root.find('Control').get('v').encode('utf-8').hex())
)PY";
    std::string out;
    ASSERT_EQ(testsupport::runPython(script, {path}, &out), 0) << out;
    std::istringstream lines(out);
    std::string line;
    auto hex = [](const std::string& bytes) {
        std::string h;
        char two[3];
        for (unsigned char c : bytes) {
            snprintf(two, sizeof(two), "%02x", c);
            h += two;
        }
        return h;
    };
    auto numbers = [](const std::string& text) {
        std::vector<double> values;
        std::istringstream in(text);
        std::string word;
        while (in >> word) {
            double v = 0;
            // On a failed parse from_chars leaves v at 0, so a bad word shows up as a wrong value
            // in the checks below.
            std::from_chars(word.data(), word.data() + word.size(), v);
            values.push_back(v);
        }
        return values;
    };

    std::getline(lines, line);
    // ElementTree puts the namespace URI in braces before the local name, proving the dwf prefix
    // mapping held.
    EXPECT_EQ(line, "{DWF-Content:1.0}Content");
    std::getline(lines, line);
    EXPECT_EQ(line, hex(kValue));  // tab, line feed and carriage return survive as references
    std::getline(lines, line);
    // The empty attribute was never written.
    EXPECT_EQ(line, "None");
    std::getline(lines, line);
    std::vector<double> floats = numbers(line);
    ASSERT_EQ(floats.size(), sizeof(kFloats) / sizeof(kFloats[0]));
    // Python parsed each text as a double; narrowing back to float must give the value that was
    // written.
    for (size_t i = 0; i < floats.size(); ++i) EXPECT_EQ(static_cast<float>(floats[i]), kFloats[i]) << i;
    std::getline(lines, line);
    std::vector<double> doubles = numbers(line);
    ASSERT_EQ(doubles.size(), sizeof(kDoubles) / sizeof(kDoubles[0]));
    for (size_t i = 0; i < doubles.size(); ++i) EXPECT_EQ(doubles[i], kDoubles[i]) << i;
    std::getline(lines, line);
    std::vector<double> ints = numbers(line);
    ASSERT_EQ(ints.size(), sizeof(kInts) / sizeof(kInts[0]));
    for (size_t i = 0; i < ints.size(); ++i) EXPECT_EQ(ints[i], static_cast<double>(kInts[i])) << i;
    std::getline(lines, line);
    EXPECT_EQ(line, "2.5");
    std::getline(lines, line);
    EXPECT_EQ(line, hex(kValue));
    std::getline(lines, line);
    // One child, the Empty element, in the dwf namespace even though Note itself has no prefix.
    EXPECT_EQ(line, "1 {DWF-Content:1.0}Empty");
    std::getline(lines, line);
    // A control character XML cannot carry arrives as the replacement character.
    EXPECT_EQ(line, hex("x\xEF\xBF\xBDy"));
}

TEST(StreamsXMLSerializer, DecimalCommaLocaleChangesNothing) {
    // The reference document is written before the locale changes.
    const std::string plain = Serialize(WriteRichDocument);
    CommaLocale comma;
    if (!comma.ok()) GTEST_SKIP() << "no de_DE.UTF-8 locale";
    char probe[16];
    snprintf(probe, sizeof(probe), "%.1f", 0.5);
    ASSERT_STREQ(probe, "0,5");  // the locale really writes a comma
    EXPECT_EQ(Serialize(WriteRichDocument), plain);
    // The first float keeps its point, and a space separates it from the next number in the list.
    EXPECT_NE(plain.find("0.100000001 "), std::string::npos);
}

namespace {

class PlainSerializable : public DWFXMLSerializableBase {
public:
    void serializeXML(DWFXMLSerializer& s, unsigned int) override {
        // The namespace comes from namespaceXML(), which returns what setDefaultNamespace stored,
        // here "my:".
        s.startElement(Text("P"), namespaceXML(0));
        s.endElement();
    }
    DWFString namespaceXML(unsigned int) const override { return _zDefaultNamespace; }
};

class PlainBuildable : public DWFXMLBuildable {
public:
    using DWFXMLBuildable::parseAttributeList;
    // The using declaration keeps the base's two-argument overload visible beside this override.
    // The override counts name/value pairs, stepping by two to the null entry.
    void parseAttributeList(const char** ppAttributes) override {
        for (; ppAttributes && *ppAttributes; ppAttributes += 2) ++count;
    }
    int count = 0;
};

}  // namespace

TEST(StreamsXMLSerializer, SerializableAndBuildableBases) {
    PlainSerializable object;
    object.setDefaultNamespace(Text("my:"));
    EXPECT_EQ(Serialize([&](DWFXMLSerializer& s) { object.serializeXML(s, 0); }), "<my:P/>");
    STREAMS_EXPECT_THROW(object.addNamespace(Text("x"), Text("urn:x")), DWFNotImplementedException,
                         u"This serializable entity does not support additional namespaces.");

    PlainBuildable built;
    const char* attributes[] = {"a", "1", "b", "2", nullptr};
    DWFXMLBuildable::tUnresolvedList unresolved;
    built.parseAttributeList(attributes, unresolved);  // does nothing by default
    EXPECT_EQ(built.count, 0);
    built.parseAttributeList(attributes);
    // The array holds two pairs, so the count is 2.
    EXPECT_EQ(built.count, 2);
    EXPECT_TRUE(unresolved.empty());
}

TEST(StreamsXMLSerializer, LongNumberArrays) {
    // Far more text than the first number buffer holds: it grows and keeps what came before.
    std::vector<double> values;
    std::string expected = "<M v=\"";
    for (int i = 0; i < 300; ++i) {
        // -1/(i+3) gives values such as -0.33333333333333331 that need all 17 digits, so 300 of
        // them far pass the first number buffer.
        values.push_back(-1.0 / (i + 3));
        char text[32];
        // %.17g gives the expected text; the serializer must write the same digits, separated by
        // single spaces.
        snprintf(text, sizeof(text), "%.17g", values.back());
        expected += (i ? " " : "") + std::string(text);
    }
    expected += "\"/>";
    EXPECT_EQ(Serialize([&](DWFXMLSerializer& s) {
                  s.startElement(Text("M"));
                  s.addAttribute(Text("v"), values.data(), values.size());
                  s.endElement();
              }),
              expected);
}

TEST(StreamsXMLSerializer, DoublesReadBackBitExact) {
    // Random bit patterns cover every exponent, subnormals included; values near 1 cover the
    // texts a model writes most. Each one written by the serializer must read back identical.
    std::mt19937_64 random(20261214);
    std::uniform_real_distribution<double> near(-2.0, 2.0);
    std::vector<double> values;
    while (values.size() < 100000) {
        double d;
        // Even positions take random bit patterns; odd positions take values in [-2, 2) from the
        // distribution.
        if (values.size() % 2 == 0) {
            std::uint64_t bits = random();
            std::memcpy(&d, &bits, sizeof(d));
            // Infinities and NaNs are skipped and redrawn, so only finite values are written.
            if (!std::isfinite(d)) continue;
        } else {
            d = near(random);
        }
        values.push_back(d);
    }
    const std::string document = Serialize([&](DWFXMLSerializer& s) {
        s.startElement(Text("M"));
        s.addAttribute(Text("v"), values.data(), values.size());
        s.endElement();
    });
    // The attribute is the only quoted value, so the text between the first and last quote is the
    // whole list.
    const std::size_t begin = document.find('"') + 1;
    std::istringstream texts(document.substr(begin, document.rfind('"') - begin));
    std::string text;
    std::size_t index = 0, mismatches = 0;
    while (texts >> text) {
        ASSERT_LT(index, values.size());
        const double read = DWFString::StringToDouble(text.c_str());
        // memcmp compares bits, so even -0.0 against 0.0 would count. Every mismatch is counted,
        // but only the first five are reported.
        if (std::memcmp(&read, &values[index], sizeof(read)) != 0 && ++mismatches <= 5) {
            ADD_FAILURE() << text << " read as " << read;
        }
        ++index;
    }
    // Equal counts rule out numbers that were dropped or run together.
    EXPECT_EQ(values.size(), index);
    EXPECT_EQ(0u, mismatches);
}

// Character references are not allowed inside names: a non-ASCII element or attribute name
// must reach the document as its UTF-8 bytes, or no parser accepts it.
TEST(StreamsXMLSerializer, NonASCIINamesStayWellFormed) {
    const std::string document = Serialize([](DWFXMLSerializer& s) {
        // Names are passed as wide strings, so the serializer must turn them into UTF-8 itself.
        s.startElement(DWFString(u"Pi\u00E8ce"), DWFString(u"n\u00E9:"));
        s.addAttribute(DWFString(u"xmlns:n\u00E9"), Text("urn:x"));
        s.addAttribute(DWFString(u"gr\u00F6\u00DFe"), Text("\xE2\x82\xAC"));
        s.startElement(DWFString(u"\u6A21\u578B"));
        s.addCData(Text("x"));
        s.endElement();
        s.endElement();
    });
    // Names appear as raw UTF-8 bytes, while the attribute's non-ASCII value still becomes a
    // character reference.
    EXPECT_EQ(document,
              "<n\xC3\xA9:Pi\xC3\xA8" "ce xmlns:n\xC3\xA9=\"urn:x\" gr\xC3\xB6\xC3\x9F" "e=\"&#x20AC;\">"
              "<\xE6\xA8\xA1\xE5\x9E\x8B>x</\xE6\xA8\xA1\xE5\x9E\x8B></n\xC3\xA9:Pi\xC3\xA8" "ce>");
    if (!testsupport::haveTool("python3")) GTEST_SKIP() << "python3 missing";
    testsupport::TempDir dir;
    const std::string path = dir.file("names.xml");
    testsupport::writeFile(path, document);
    const char* script = R"PY(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
print(root.tag.encode('utf-8').hex(), root.get('gr\u00f6\u00dfe').encode('utf-8').hex(), root[0].text)
)PY";
    std::string out;
    ASSERT_EQ(testsupport::runPython(script, {path}, &out), 0) << out;
    // The first word is the hex of the namespaced tag Python reports. The second is the attribute
    // value's UTF-8 bytes unchanged, and the third is the child's text.
    EXPECT_EQ(out, "7b75726e3a787d5069c3a86365 e282ac x\n");
}
