/*
 * Tests two output stream stages: an XML escaping stage that writes UTF-16 text with markup
 * characters, line feeds and non-ASCII characters turned into entities or hexadecimal character
 * references, and a UTF-8 stage that re-encodes UTF-16 as UTF-8. Each stage is first checked alone
 * against a recording target. The two are then chained, with escaping feeding UTF-8 and UTF-8
 * filling a memory buffer. Finally the missing-target errors and the deletion of owned targets are
 * checked.
 */
#include <gtest/gtest.h>

#include <string>

#include "StreamTestHelpers.h"
#include "ostrel/BufferOutputStream.h"
#include "ostrel/UTF8EncodingOutputStream.h"
#include "ostrel/XMLEncodingOutputStream.h"

using namespace Ostrel;
using streamstest::RecordingOutputStream;

namespace {

// Writes the whole text as one block of text.size() * 2 bytes, two per char16_t unit, through a
// stream that does not own the target, and returns the raw bytes that reached it.
template <class Stream>
std::string Encode(const std::u16string& text) {
    RecordingOutputStream target;
    Stream stream(&target, false);
    stream.write(text.data(), text.size() * 2);
    return target.bytes;
}

}  // namespace

TEST(StreamsEncoding, EscapesAndEncodesEachBlock) {
    struct Row {
        const char* what;
        std::u16string input;
        std::u16string xml;  // the escaping stage writes wide text on to the UTF-8 stage
        std::string utf8;
    };
    const Row rows[] = {
        {"markup and non-ASCII", u"a<\u00e9", u"a&lt;&#x00E9;", "a<\xC3\xA9"},
        {"all five entities", u"<>&\"'", u"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
        {"line feed", u"a\nb", u"a&#x000A;b", "a\nb"},
        {"euro sign", u"\u20ac", u"&#x20AC;", "\xE2\x82\xAC"},
        {"astral character", u"\U0001F600", u"&#x0001F600;", "\xF0\x9F\x98\x80"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string xml = Encode<DWFXMLEncodingOutputStream>(row.input);
        // The escaping stage emits UTF-16, so its bytes are read back as half as many char16_t
        // units; the astral character's surrogate pair becomes one reference, &#x0001F600;.
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(xml.data()), xml.size() / 2), row.xml);
        // The UTF-8 stage does no escaping, so markup passes through unchanged.
        EXPECT_EQ(Encode<DWFUTF8EncodingOutputStream>(row.input), row.utf8);
    }
}

TEST(StreamsEncoding, ChainedIntoMemory) {
    DWFBufferOutputStream memory(256, -1);
    {
        // utf8 is declared before xml, so xml is destroyed first and never outlives the stage it
        // writes to; the block ends both before memory is read.
        DWFUTF8EncodingOutputStream utf8(&memory, false);
        DWFXMLEncodingOutputStream xml(&utf8, false);
        std::u16string text = u"x&y";
        xml.write(text.data(), text.size() * 2);
        // A long block after a short one makes the scratch buffers grow.
        std::u16string longText(5000, u'\u00e9');
        xml.write(longText.data(), longText.size() * 2);
        xml.flush();
    }
    std::string expected = "x&amp;y";
    // Each é becomes an eight-character ASCII reference that the UTF-8 stage passes on unchanged,
    // so the buffer holds 7 + 5000 × 8 = 40007 bytes.
    for (int i = 0; i < 5000; ++i) expected += "&#x00E9;";
    EXPECT_EQ(std::string(static_cast<const char*>(memory.rawBuffer()), memory.bytes()), expected);
}

TEST(StreamsEncoding, TargetsRequiredAndOwned) {
    DWFXMLEncodingOutputStream xml(nullptr, false);
    DWFUTF8EncodingOutputStream utf8(nullptr, false);
    STREAMS_EXPECT_THROW(xml.write(u"a", 2), DWFNullPointerException, u"No stream to write to");
    STREAMS_EXPECT_THROW(xml.flush(), DWFNullPointerException, u"No stream to flush");
    STREAMS_EXPECT_THROW(utf8.write(u"a", 2), DWFNullPointerException, u"No stream to write to");
    STREAMS_EXPECT_THROW(utf8.flush(), DWFNullPointerException, u"No stream to flush");

    // Each RecordingOutputStream bumps the counter when it is deleted. Attaching to an owning
    // stream deletes the owned target at once, which gives 1 and then 2, and the two owners delete
    // their current targets at scope end, which gives 4.
    int destroyed = 0;
    {
        DWFXMLEncodingOutputStream owner(new RecordingOutputStream(&destroyed), true);
        owner.attach(new RecordingOutputStream(&destroyed), true);
        EXPECT_EQ(destroyed, 1);
        DWFUTF8EncodingOutputStream owner8(new RecordingOutputStream(&destroyed), true);
        owner8.attach(new RecordingOutputStream(&destroyed), true);
        EXPECT_EQ(destroyed, 2);
    }
    EXPECT_EQ(destroyed, 4);
}
