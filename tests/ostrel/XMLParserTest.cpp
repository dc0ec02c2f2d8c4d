/*
 * Checks DWFXMLParser against Python's SAX reader and against expat. A Python script writes
 * documents and the event lines it expects for each. A Recorder turns every callback into the same
 * line format through escaped(), and the two lists are compared line by line. Other tests feed
 * bytes through TrickleStream to split reads at awkward offsets, and probe block boundaries
 * through kBlockSize. They also check which exception type and text each malformed, truncated or
 * rejected document raises. After any failed parse the parser refuses further work until
 * initializeParser() is called, which several tests rely on; tests needing python3 are skipped
 * without it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLParser.h"
#include "support/TestSupport.h"

using namespace Ostrel;
using testsupport::TempDir;

namespace {

// Bytes as one printable line: the same escaping the Python oracle below uses.
std::string escaped(const char* p, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        // Printable ASCII other than the backslash passes through unchanged. Everything else, the
        // backslash included, becomes \xNN, matching esc() in the script, which also excludes 92.
        // So a literal backslash reads \x5c and a UTF-8 byte 0xC3 reads \xc3, and the two outputs
        // stay comparable byte for byte.
        if (c >= 32 && c < 127 && c != '\\') {
            s += static_cast<char>(c);
        } else {
            // Eight bytes hold the four characters of \xNN plus the terminating zero written by
            // snprintf.
            char aHex[8];
            std::snprintf(aHex, sizeof(aHex), "\\x%02x", c);
            s += aHex;
        }
    }
    return s;
}
// Overload for the zero-terminated names and attribute values that the parser hands to the
// callbacks.
std::string escaped(const char* z) {
    return escaped(z, std::strlen(z));
}

// Records every event as a line; adjacent pieces of character data are joined.
class Recorder : public DWFXMLCallback {
public:
    // One line per event: "S name k=v ..." for a start tag, "E name" for an end tag, "T text" for
    // character data, and a bare "namespace" for either namespace event.
    std::vector<std::string> oEvents;
    std::vector<std::string> oPieces;  // character data as delivered, piece by piece
    // Zero, the default, never matches because the count starts at one. A positive value makes
    // that start tag throw before anything is recorded for it.
    int nThrowAtStart = 0;             // the start tag with this number (from 1) raises

    void notifyStartElement(const char* zName, const char** ppAttributes) override {
        // The count rises before the comparison, so nThrowAtStart = 2 throws on the second start
        // tag, and that tag never reaches oEvents.
        if (++_nStarts == nThrowAtStart) {
            OSTREL_THROW(DWFInvalidArgumentException, u"Rejected by the reader", "Recorder");
        }
        std::string s = "S " + escaped(zName);
        // Attributes arrive as a null-terminated array of name/value pairs, so the pointer steps
        // by two. A null array records just the element name.
        for (const char** pp = ppAttributes; pp && *pp; pp += 2) {
            s += " " + escaped(pp[0]) + "=" + escaped(pp[1]);
        }
        oEvents.push_back(s);
    }
    void notifyEndElement(const char* zName) override { oEvents.push_back("E " + escaped(zName)); }
    // Namespace events leave only a marker. The script turns the namespace feature off, so any
    // such line would make the two lists differ.
    void notifyStartNamespace(const char*, const char*) override { oEvents.push_back("namespace"); }
    void notifyEndNamespace(const char*) override { oEvents.push_back("namespace"); }
    void notifyCharacterData(const char* zData, int nLength) override {
        oPieces.emplace_back(zData, static_cast<std::size_t>(nLength));
        std::string s = escaped(zData, static_cast<std::size_t>(nLength));
        // Joining onto a preceding T line mirrors Rec.characters in the script. Both parsers may
        // split one run of text into several calls, at different places, and joining hides that
        // difference.
        if (!oEvents.empty() && oEvents.back().compare(0, 2, "T ") == 0) {
            oEvents.back() += s;
        } else {
            oEvents.push_back("T " + s);
        }
    }

private:
    int _nStarts = 0;
};

// A stream handing out at most a fixed number of bytes per read.
class TrickleStream : public DWFInputStream {
public:
    // nStep caps every read whatever buffer size is asked for. A step of 1 hands out single bytes,
    // splitting every multi-byte character and every UTF-16 unit across reads.
    TrickleStream(const std::string& s, std::size_t nStep) : _s(s), _nStep(nStep) {}
    size_t available() const override { return _s.size() - _nAt; }
    size_t read(void* pBuffer, size_t nBytes) override {
        std::size_t n = std::min({nBytes, _nStep, _s.size() - _nAt});
        std::memcpy(pBuffer, _s.data() + _nAt, n);
        _nAt += n;
        return n;
    }
    // Seeking moves nothing and always reports position 0.
    off_t seek(int, off_t) override { return 0; }

private:
    std::string _s;
    std::size_t _nStep, _nAt = 0;
};

// Parses a document held in memory.
void parse(DWFXMLParser& rParser, const std::string& sDocument) {
    // The size is passed explicitly, so embedded zero bytes stay part of the document.
    DWFBufferInputStream oStream(sDocument.data(), sDocument.size());
    rParser.parseDocument(oStream);
}

// Exception texts are ASCII.
std::string narrow(const DWFWChar* z) {
    // Each wide character is cut to its low byte, which loses nothing only because the messages
    // are ASCII.
    std::string s;
    for (; *z; ++z)
        s += static_cast<char>(*z);
    return s;
}

// Concatenates every entry, so a search can look across all the events at once.
std::string joined(const std::vector<std::string>& o) {
    std::string s;
    for (const std::string& r : o)
        s += r;
    return s;
}

bool xmllintAccepts(const std::string& sPath) {
    // Single quotes around the path keep it one shell word. xmllint's errors are discarded and
    // only its exit status counts.
    return testsupport::run("xmllint --noout '" + sPath + "' 2>/dev/null") == 0;
}

// Writes documents and, through Python's own XML reader, the events expected of each.
const char* kDocumentScript = R"PY(
import sys, os, io, xml.sax, xml.sax.handler
out = sys.argv[1]

def esc(b):
    return ''.join(chr(c) if 32 <= c < 127 and c != 92 else '\\x%02x' % c for c in b)

docs = {}
# Large document: many elements, attributes with references, multi-byte text, CDATA,
# comments, processing instructions, CRLF line ends and tabs in attribute values.
parts = ['<?xml version="1.0" encoding="UTF-8"?>\r\n<!-- generated -->\r\n<root xmlns:dwf="urn:x">']
for i in range(4000):
    parts.append('<dwf:item id="%d" name="a&amp;b &lt;%d&gt; &quot;q&quot; &#x263A;" note="tab\there\r\nline">' % (i, i))
    parts.append('text %d \u00fc\u4e2d\U0001F600 &amp; more' % i)
    if i % 7 == 0:
        parts.append('<![CDATA[raw <not> & markup %d]]>' % i)
    if i % 11 == 0:
        parts.append('<?pi data %d?><!-- c -->' % i)
    parts.append('<empty/></dwf:item>\n')
parts.append('</root>')
docs['large'] = ''.join(parts).encode('utf-8')
# A multi-byte character across the first block boundary.
pad = '<r>' + 'x' * (16384 - 3 - 1)
docs['boundary'] = (pad + '\u4e2d\u00fc</r>').encode('utf-8')
# Encodings the document declares itself.
docs['latin1'] = '<?xml version="1.0" encoding="ISO-8859-1"?><a v="\u00e9t\u00e9">caf\u00e9 \u00fc</a>'.encode('latin-1')
docs['utf16'] = '<?xml version="1.0" encoding="UTF-16"?><a v="\u4e2d">\u00fc\u4e2d\U0001F600</a>'.encode('utf-16')
# UTF-16 ends in a zero byte; big-endian without a byte order mark starts with one.
docs['utf16be'] = '<?xml version="1.0" encoding="UTF-16"?><a>\u00fc</a>'.encode('utf-16-be')
# Internal entities, character references, whitespace-only text.
docs['entities'] = b'<!DOCTYPE a [<!ENTITY e "expanded &#65;">]>\n<a>\n  <b x="&e;">&e;&#x10348;</b>\n</a>\n'

class Rec(xml.sax.handler.ContentHandler):
    def __init__(self): self.ev = []
    def startElement(self, name, attrs):
        s = 'S ' + esc(name.encode())
        for k in attrs.getNames(): s += ' ' + esc(k.encode()) + '=' + esc(attrs[k].encode())
        self.ev.append(s)
    def endElement(self, name): self.ev.append('E ' + esc(name.encode()))
    def characters(self, t):
        e = esc(t.encode())
        if self.ev and self.ev[-1].startswith('T '): self.ev[-1] += e
        else: self.ev.append('T ' + e)

for name, data in docs.items():
    with open(os.path.join(out, name + '.xml'), 'wb') as f: f.write(data)
    r = Rec()
    p = xml.sax.make_parser()
    p.setFeature(xml.sax.handler.feature_namespaces, False)
    p.setContentHandler(r)
    src = xml.sax.xmlreader.InputSource(); src.setByteStream(io.BytesIO(data))
    p.parse(src)
    with open(os.path.join(out, name + '.events'), 'w') as f: f.write('\n'.join(r.ev) + '\n')

)PY";

// Prints, for each document named on the command line, expat's text and line for its error.
const char* kErrorScript = R"PY(
import sys, xml.parsers.expat as expat
for path in sys.argv[1:]:
    p = expat.ParserCreate()
    try:
        p.Parse(open(path, 'rb').read(), True)
        print('well-formed')
    except expat.ExpatError as e:
        print('%s [line: %d]' % (expat.ErrorString(e.code), e.lineno))
)PY";

std::vector<std::string> lines(const std::string& sText) {
    // Splits on newlines; the scripts' final newline yields no empty last entry, so each event or
    // message maps to exactly one element.
    std::vector<std::string> o;
    std::istringstream in(sText);
    for (std::string s; std::getline(in, s);)
        o.push_back(s);
    return o;
}

}  // namespace

TEST(XMLParserDocuments, EventsMatchPythonsReaderInOrder) {
    if (!testsupport::haveTool("python3"))
        GTEST_SKIP() << "python3 missing";
    TempDir oDir;
    // The script writes name.xml and name.events into the temporary directory for every entry of
    // docs.
    ASSERT_EQ(0, testsupport::runPython(kDocumentScript, {oDir.path()}));
    bool bXmllint = testsupport::haveTool("xmllint");
    for (const char* zName : {"large", "boundary", "latin1", "utf16", "utf16be", "entities"}) {
        SCOPED_TRACE(zName);
        std::string sPath = oDir.file(std::string(zName) + ".xml");
        if (bXmllint) {
            // Every generated document must also be well-formed to a second, independent parser.
            EXPECT_TRUE(xmllintAccepts(sPath));
        }
        std::vector<unsigned char> oBytes = testsupport::readFile(sPath);
        std::vector<unsigned char> oExpected =
            testsupport::readFile(oDir.file(std::string(zName) + ".events"));
        std::vector<std::string> oExpectedEvents =
            lines(std::string(oExpected.begin(), oExpected.end()));

        Recorder oRecorder;
        DWFXMLParser oParser(&oRecorder);
        DWFBufferInputStream oStream(oBytes.data(), oBytes.size());
        // A parser exception becomes a test failure carrying its message, rather than escaping the
        // test with no context.
        try {
            oParser.parseDocument(oStream);
        } catch (const DWFException& e) {
            FAIL() << narrow(e.message());
        }

        // An empty expectation would make the comparison below vacuous.
        ASSERT_FALSE(oExpectedEvents.empty());
        // Comparing the common prefix first reports the first differing event together with its
        // index. The size check afterwards catches events missing or extra at the end.
        std::size_t nCommon = std::min(oExpectedEvents.size(), oRecorder.oEvents.size());
        for (std::size_t i = 0; i < nCommon; ++i) {
            ASSERT_EQ(oExpectedEvents[i], oRecorder.oEvents[i]) << "event " << i;
        }
        EXPECT_EQ(oExpectedEvents.size(), oRecorder.oEvents.size());
    }
}

TEST(XMLParserDocuments, CharacterDataAcrossBlocksArrivesInPiecesThatJoin) {
    // The text is 3B/2 bytes for a block size B: it starts in the first block right after "<r>"
    // and spills into the second.
    const std::string sText(3 * DWFXMLParser::kBlockSize / 2, 'y');
    Recorder oRecorder;
    DWFXMLParser oParser(&oRecorder);
    parse(oParser, "<r>" + sText + "</r>");
    ASSERT_GE(oRecorder.oPieces.size(), 2u);
    // The first block ends inside the text: its piece stops exactly there.
    EXPECT_EQ(DWFXMLParser::kBlockSize - 3, oRecorder.oPieces[0].size());
    // However the text was cut into pieces, the pieces must rejoin into the exact text, and the
    // Recorder's joining must give one T event.
    EXPECT_EQ(sText, joined(oRecorder.oPieces));
    EXPECT_EQ((std::vector<std::string>{"S r", "T " + sText, "E r"}), oRecorder.oEvents);
}

TEST(XMLParserDocuments, TokensLongerThanManyBlocksArriveWhole) {
    // An attribute, a comment and text each many blocks long, read through a stream that hands
    // out at most one block per read; the document after them still parses block by block.
    const std::string sLong(40 * DWFXMLParser::kBlockSize + 5, 'v');
    std::string sTail;
    // 5000 empty elements follow the long tokens. Each gives a start and an end event, hence 3 + 2
    // * 5000 events in all: S a, T, the pairs, and E a.
    for (int i = 0; i < 5000; ++i) sTail += "<b i=\"" + std::to_string(i) + "\"/>";
    Recorder oRecorder;
    DWFXMLParser oParser(&oRecorder);
    // A step of kBlockSize - 7 never lines up with a block, so each long token spans reads that
    // end at shifting offsets.
    TrickleStream oStream("<a k=\"" + sLong + "\"><!--" + sLong + "-->" + sLong + sTail + "</a>",
                          DWFXMLParser::kBlockSize - 7);
    ASSERT_NO_THROW(oParser.parseDocument(oStream));
    ASSERT_EQ(3u + 2 * 5000, oRecorder.oEvents.size());
    EXPECT_EQ("S a k=" + sLong, oRecorder.oEvents[0]);
    // The comment produces no event, so the long text directly follows the start tag.
    EXPECT_EQ("T " + sLong, oRecorder.oEvents[1]);
    EXPECT_EQ("S b i=4999", oRecorder.oEvents[oRecorder.oEvents.size() - 3]);
    EXPECT_EQ("E a", oRecorder.oEvents.back());
}

TEST(XMLParserDocuments, TrailingZeroByteOfABlockIsDropped) {
    // A zero as the very last byte, and a zero ending the first block: both parse as if absent.
    const std::string sPadding(DWFXMLParser::kBlockSize - 4, 'x');
    // The first document is nine bytes with the zero as its last byte. The second puts the zero at
    // offset 3 + (kBlockSize - 4) = kBlockSize - 1, the last byte of the first block.
    const std::string aDocuments[] = {
        std::string("<a>t</a>\0", 9),
        "<a>" + sPadding + std::string(1, '\0') + "</a>",
    };
    for (const std::string& sDocument : aDocuments) {
        Recorder oRecorder;
        DWFXMLParser oParser(&oRecorder);
        EXPECT_NO_THROW(parse(oParser, sDocument));
        // Reaching the root's end tag shows that the zero did not cut the document short.
        EXPECT_EQ("E a", oRecorder.oEvents.back());
    }
}

TEST(XMLParserDocuments, UTF16DocumentsGiveTheSameEventsHoweverTheReadsSplitThem) {
    // UTF-16 text of an ASCII-and-Latin-1 document, with or without a byte order mark.
    auto utf16 = [](const std::string& sLatin1, bool bBigEndian, bool bMark) {
        std::string s;
        // Writes one 16-bit unit in the chosen byte order. A Latin-1 byte maps to the same code
        // point, so 0xE9 becomes E9 00 little-endian or 00 E9 big-endian.
        auto unit = [&](unsigned u) {
            s += static_cast<char>(bBigEndian ? u >> 8 : u & 0xFF);
            s += static_cast<char>(bBigEndian ? u & 0xFF : u >> 8);
        };
        // 0xFEFF is the byte order mark; without it a big-endian document's first byte is zero.
        if (bMark) unit(0xFEFF);
        for (unsigned char c : sLatin1) unit(c);
        return s;
    };
    const std::string sDocument = "<a k=\"v\xE9\">text<b/>\xE9t\xE9</a>";
    // Expected values are UTF-8, so the Latin-1 byte 0xE9 arrives as the two bytes \xc3\xa9
    // whatever encoding was read.
    const std::vector<std::string> oExpected = {"S a k=v\\xc3\\xa9", "T text", "S b", "E b",
                                                "T \\xc3\\xa9t\\xc3\\xa9", "E a"};
    for (bool bBigEndian : {false, true}) {
        for (bool bMark : {true, false}) {
            const std::string sBytes = utf16(sDocument, bBigEndian, bMark);
            // Steps of 1, 2 and 3 split the mark and the units at every offset. The last step
            // hands over the whole document in a single read.
            for (std::size_t nStep : {std::size_t(1), std::size_t(2), std::size_t(3), sBytes.size()}) {
                SCOPED_TRACE((bBigEndian ? "big-endian, step " : "little-endian, step ") +
                             std::to_string(nStep) + (bMark ? ", marked" : ""));
                Recorder oRecorder;
                DWFXMLParser oParser(&oRecorder);
                TrickleStream oStream(sBytes, nStep);
                EXPECT_NO_THROW(oParser.parseDocument(oStream));
                EXPECT_EQ(oExpected, oRecorder.oEvents);
            }
        }
    }
}

TEST(XMLParserErrors, MalformedDocumentsRaiseWithExpatsTextAndLine) {
    if (!testsupport::haveTool("python3"))
        GTEST_SKIP() << "python3 missing";
    struct Case {
        const char* zName;
        std::string sDocument;
        // True where expat's error is a duplicate attribute; only those cases must raise
        // DWFXMLDuplicateAttributeException.
        bool bDuplicate;
    };
    const Case aCases[] = {
        {"empty", "", false},
        {"mismatched", "<a>\n<b>\n</a>", false},
        {"unclosed", "<a>\n<b>text", false},
        {"undefined entity", "<a>\n\n&nope;</a>", false},
        {"junk after root", "<a/>\n<b/>", false},
        {"bad name", "<a>\n<1/></a>", false},
        {"duplicate attribute", "<a>\n\n<b x='1' y='2' x='3'/></a>", true},
        {"duplicate deep in a large document",
         "<a>" + std::string(40000, '\n') + "<b k='1' k='1'/></a>", true},
    };
    TempDir oDir;
    std::vector<std::string> oPaths;
    for (std::size_t i = 0; i < sizeof(aCases) / sizeof(aCases[0]); ++i) {
        oPaths.push_back(oDir.file("case" + std::to_string(i) + ".xml"));
        testsupport::writeFile(oPaths.back(), aCases[i].sDocument);
    }
    std::string sOutput;
    // One output line per path, in order: expat's message with its line, or "well-formed".
    ASSERT_EQ(0, testsupport::runPython(kErrorScript, oPaths, &sOutput));
    std::vector<std::string> oExpected = lines(sOutput);
    // A count mismatch means the script stopped partway, so its output is printed to show why.
    ASSERT_EQ(oPaths.size(), oExpected.size()) << sOutput;

    bool bXmllint = testsupport::haveTool("xmllint");
    for (std::size_t i = 0; i < oPaths.size(); ++i) {
        SCOPED_TRACE(aCases[i].zName);
        if (bXmllint) {
            // Every case must also be rejected by the second, independent parser.
            EXPECT_FALSE(xmllintAccepts(oPaths[i]));
        }
        Recorder oRecorder;
        DWFXMLParser oParser(&oRecorder);
        try {
            parse(oParser, aCases[i].sDocument);
            ADD_FAILURE() << "parsed";
        } catch (const DWFIOException& e) {
            std::u16string sMessage(e.message());
            // The expected line is ASCII, so widening each byte gives the UTF-16 message to
            // compare.
            EXPECT_EQ(std::u16string(oExpected[i].begin(), oExpected[i].end()), sMessage)
                << oExpected[i];
            // The dynamic_cast checks for the subclass both ways: duplicates must raise the
            // subtype, and other errors must not.
            EXPECT_EQ(aCases[i].bDuplicate,
                      dynamic_cast<const DWFXMLDuplicateAttributeException*>(&e) != nullptr);
        }
    }
}

TEST(XMLParserErrors, AfterAnErrorTheParserMustBeInitializedAgain) {
    Recorder oRecorder;
    DWFXMLParser oParser(&oRecorder);
    EXPECT_THROW(parse(oParser, "<a><b></a>"), DWFIOException);
    // Once a parse has failed, every later parseDocument raises DWFUnexpectedException, the second
    // time as well as the first.
    EXPECT_THROW(parse(oParser, "<ok/>"), DWFUnexpectedException);
    EXPECT_THROW(parse(oParser, "<ok/>"), DWFUnexpectedException);

    // initializeParser() clears the failed state. The recorder is emptied so that only the new
    // events are compared.
    oParser.initializeParser();
    oRecorder.oEvents.clear();
    parse(oParser, "<ok/>");
    EXPECT_EQ((std::vector<std::string>{"S ok", "E ok"}), oRecorder.oEvents);
}

TEST(XMLParserErrors, ExceptionsOfTheCallbackAndTheStreamPassUnchanged) {
    // A reader that rejects the second element, deep into the second block.
    std::string sDocument = "<a>" + std::string(20000, ' ') + "<b/><c/></a>";
    Recorder oRecorder;
    oRecorder.nThrowAtStart = 2;
    DWFXMLParser oParser(&oRecorder);
    try {
        parse(oParser, sDocument);
        ADD_FAILURE() << "parsed";
    } catch (const DWFInvalidArgumentException& e) {
        // The message arrives unchanged, so the parser let the callback's own exception through
        // instead of wrapping it.
        EXPECT_EQ(std::u16string(u"Rejected by the reader"), e.message());
    }
    EXPECT_EQ("S a", oRecorder.oEvents.front());
    EXPECT_EQ(std::string::npos, joined(oRecorder.oEvents).find("S c"));
    // A callback exception leaves the parser needing initialization, just as a parse error does.
    EXPECT_THROW(parse(oParser, "<ok/>"), DWFUnexpectedException);

    // A stream that fails after its first block.
    class FailingStream : public DWFInputStream {
    public:
        // available() always claims a byte, so the parser keeps reading and reaches the second
        // read, which throws.
        size_t available() const override { return 1; }
        size_t read(void* pBuffer, size_t nBytes) override {
            if (_bDone)
                OSTREL_THROW(DWFIOException, u"Device gone", "FailingStream::read");
            _bDone = true;
            // Six bytes make an unfinished document, so the parser must ask for more.
            std::memcpy(pBuffer, "<a><b>", std::min<size_t>(6, nBytes));
            return std::min<size_t>(6, nBytes);
        }
        off_t seek(int, off_t) override { return 0; }

    private:
        bool _bDone = false;
    } oFailing;
    oParser.initializeParser();
    try {
        oParser.parseDocument(oFailing);
        ADD_FAILURE() << "parsed";
    } catch (const DWFIOException& e) {
        EXPECT_EQ(std::u16string(u"Device gone"), e.message());
    }
    // A stream failure, too, leaves the parser refusing work until it is initialized again.
    EXPECT_THROW(parse(oParser, "<ok/>"), DWFUnexpectedException);
}

TEST(XMLParser, NullCallbackIsRefused) {
    try {
        DWFXMLParser oParser(nullptr);
        ADD_FAILURE() << "constructed";
    } catch (const DWFNullPointerException& e) {
        // The expected message includes its trailing space.
        EXPECT_EQ(std::u16string(u"Callback Pointer is Null "), e.message());
    }
}

TEST(XMLParser, ParsingAgainAfterACompleteDocumentReturnsAtOnce) {
    Recorder oRecorder;
    DWFXMLParser oParser(&oRecorder);
    parse(oParser, "<a>x</a>");
    std::vector<std::string> oEvents = oRecorder.oEvents;

    const std::string sGarbage = "not xml at all <<<";
    DWFBufferInputStream oStream(sGarbage.data(), sGarbage.size());
    // A second parse after a complete document returns without reading. The stream still holds
    // every byte, and no event is added.
    oParser.parseDocument(oStream);
    EXPECT_EQ(sGarbage.size(), oStream.available());
    EXPECT_EQ(oEvents, oRecorder.oEvents);
}

TEST(XMLParser, DocumentIsReadThroughTheCallbacksFilter) {
    class CountingFilter : public DWFBufferInputStream {
    public:
        // Built with no source stream of its own. The count grows only by what the base read
        // returns, so nFiltered equals the document size only if the parser reads every byte
        // through this filter.
        explicit CountingFilter(std::size_t* pCount)
            : DWFBufferInputStream(static_cast<DWFInputStream*>(nullptr)), _pCount(pCount) {}
        size_t read(void* pBuffer, size_t nBytes) override {
            size_t n = DWFBufferInputStream::read(pBuffer, nBytes);
            *_pCount += n;
            return n;
        }

    private:
        std::size_t* _pCount;
    };
    std::size_t nFiltered = 0;
    Recorder oRecorder;
    oRecorder.setStreamFilter(new CountingFilter(&nFiltered), true);  // deleted by the callback
    DWFXMLParser oParser(&oRecorder);
    // 30000 text bytes make the document span more than one read.
    const std::string sDocument = "<a><b c='d'/>" + std::string(30000, 't') + "</a>";
    parse(oParser, sDocument);
    EXPECT_EQ(sDocument.size(), nFiltered);
    EXPECT_EQ("E a", oRecorder.oEvents.back());
}

TEST(XMLParser, ExternalEntitiesAreNeverLoadedAndExpansionIsBounded) {
    TempDir oDir;
    // The file really exists, so its text would show up in an event if the parser resolved the
    // system identifier.
    testsupport::writeFile(oDir.file("secret.txt"), std::string("SECRET"));
    Recorder oRecorder;
    DWFXMLParser oParser(&oRecorder);
    parse(oParser,
          "<!DOCTYPE a [<!ENTITY e SYSTEM 'file://" + oDir.file("secret.txt") + "'>]><a>[&e;]</a>");
    EXPECT_EQ(std::string::npos, joined(oRecorder.oEvents).find("SECRET"));

    // Ten levels of ten references each: far more text than any document may expand to.
    std::string sLaughs = "<!DOCTYPE l [<!ENTITY l0 'lol'>";
    for (int i = 1; i <= 10; ++i) {
        sLaughs += "<!ENTITY l" + std::to_string(i) + " '";
        for (int j = 0; j < 10; ++j)
            sLaughs += "&l" + std::to_string(i - 1) + ";";
        sLaughs += "'>";
    }
    // &l10; expands to 10^10 copies of "lol", thirty billion bytes. That must raise DWFIOException
    // rather than be produced.
    sLaughs += "]><l>&l10;</l>";
    Recorder oLaughs;
    DWFXMLParser oLaughsParser(&oLaughs);
    EXPECT_THROW(parse(oLaughsParser, sLaughs), DWFIOException);
}

TEST(XMLParserErrors, EveryTruncatedPrefixFailsCleanly) {
    // Declaration, attributes, references, CDATA, a comment, a processing instruction and
    // multi-byte characters: each proper prefix must raise, never crash or leak.
    const std::string sDocument =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<dwf:Content xmlns:dwf='urn:x' v=\"a&lt;b\"><e id='1'>t&amp;\xC3\xA9\xE4\xB8\xAD&#x1F600;</e>"
        "<![CDATA[<raw>]]><!-- note --><?pi data?><f/></dwf:Content>";
    {
        Recorder oRecorder;
        DWFXMLParser oParser(&oRecorder);
        // The full document must parse first, so each failure below comes from truncation alone.
        parse(oParser, sDocument);
        EXPECT_EQ("E dwf:Content", oRecorder.oEvents.back());
    }
    // n runs from 0 to size - 1, every proper prefix, the empty document included.
    for (std::size_t n = 0; n < sDocument.size(); ++n) {
        SCOPED_TRACE(n);
        Recorder oRecorder;
        DWFXMLParser oParser(&oRecorder);
        EXPECT_THROW(parse(oParser, sDocument.substr(0, n)), DWFIOException);
    }
}
