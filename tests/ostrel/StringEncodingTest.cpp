/*
 * Tests DWFString's static converters: UTF-8 encode and decode, Base64 in the standard and
 * squashed alphabets, XML escaping of wide and byte text, RepairDecimalSeparators and
 * StringToDouble. Where python3 is present, expected bytes come from Python's codecs and base64
 * module, and escaped text is parsed back by Python's XML parser; otherwise those tests skip. The
 * rest use fixed tables. Buffer-taking calls are tried as a size query, with an exact buffer and
 * with one too small. Every exception check goes through messageOf, so a single comparison covers
 * both class and message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ostrel/Exception.h"
#include "ostrel/String.h"
#include "support/TestSupport.h"

using namespace Ostrel;
using testsupport::haveTool;
using testsupport::runPython;

namespace {

// Reads the text two hex digits at a time, so "41e9" gives {0x41, 0xE9}. A trailing odd digit is
// dropped because the loop needs i + 1 < size.
std::vector<unsigned char> fromHex(const std::string& hex) {
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back((unsigned char)std::stoul(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// Joins little-endian byte pairs into units, low byte first, so 0xAC 0x20 gives 0x20AC. An odd
// trailing byte is dropped.
std::u16string unitsFromUTF16LE(const std::vector<unsigned char>& bytes) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units += char16_t(bytes[i] | (bytes[i + 1] << 8));
    }
    return units;
}

std::string asString(const std::vector<unsigned char>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Runs a Python script and returns its output lines, each split at blanks (an empty field
// stays as "").
std::vector<std::vector<std::string>> pythonRows(const std::string& script) {
    std::string output;
    // A non-zero exit fails the test, but whatever output came back is still split into rows.
    EXPECT_EQ(runPython(script, {}, &output), 0) << output;
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        // Each blank ends one field, so two blanks in a row give an empty field. On the last field
        // find returns npos, and npos - start makes substr take the rest of the line.
        while (true) {
            std::size_t blank = line.find(' ', start);
            fields.push_back(line.substr(start, blank - start));
            if (blank == std::string::npos) break;
            start = blank + 1;
        }
        rows.push_back(fields);
    }
    return rows;
}

// Returns the message of an E, "wrong class: " plus the type of any other DWFException, or
// "nothing thrown". Exceptions that do not derive from DWFException are not caught here.
template <class E>
std::u16string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const E& e) {
        return e.message();
    } catch (const DWFException& e) {
        return u"wrong class: " + std::u16string(e.type());
    }
    return u"nothing thrown";
}

// Sizes passed to EncodeXML are in bytes, two per unit. The first call, with no output, yields the
// needed byte count. The second gets at least needed / 2 + 1 units, which leaves room for a
// terminator. For "<", 8 bytes of "&lt;" give a buffer of 5 units.
std::u16string escapeWide(const std::u16string& input, bool bEscapeNonASCII) {
    std::size_t nNeeded =
        DWFString::EncodeXML(input.data(), 2 * input.size(), nullptr, 0, bEscapeNonASCII);
    // The output may not be smaller than the input, even when escaping drops units.
    std::vector<DWFWChar> out(std::max(nNeeded / 2 + 1, input.size()), u'#');
    std::size_t nWritten = DWFString::EncodeXML(input.data(), 2 * input.size(), out.data(),
                                                2 * out.size(), bEscapeNonASCII);
    EXPECT_EQ(nWritten, nNeeded);
    // The buffer is prefilled with '#', so a zero found right after the output proves the encoder
    // wrote the terminator itself.
    EXPECT_EQ(out[nWritten / 2], 0) << "terminated";
    return std::u16string(out.data(), nWritten / 2);
}

// The same round of size query, filled buffer and terminator check as escapeWide, with sizes
// counted in chars.
std::string escapeBytes(const std::string& input) {
    std::size_t nNeeded = DWFString::EncodeXML(input.data(), input.size(), nullptr, 0);
    std::vector<char> out(std::max(nNeeded + 1, input.size()), '#');
    std::size_t nWritten = DWFString::EncodeXML(input.data(), input.size(), out.data(), out.size());
    EXPECT_EQ(nWritten, nNeeded);
    EXPECT_EQ(out[nWritten], 0) << "terminated";
    return std::string(out.data(), nWritten);
}

}  // namespace

// Expected bytes come from Python's codecs at test time.
TEST(OstrelStringEncoding, Utf8AgreesWithPythonBothWays) {
    if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
    // Each Python line prints one text as UTF-16LE hex and as UTF-8 hex. The texts sit at the
    // edges of the one- to four-byte UTF-8 forms and include surrogate pairs, 13 in all.
    auto rows = pythonRows(R"(
texts = ["A", "\x7f", "\x80", "\u00e9", "\u07ff", "\u0800", "\u20ac", "\ud7ff\ue000", "\uffff",
         "\U00010000", "\U0001F600", "\U0010FFFF", "h\u00e9llo \u20ac \U0001F600 \u4e2d end"]
for t in texts:
    print(t.encode('utf-16-le').hex(), t.encode('utf-8').hex())
)");
    ASSERT_EQ(rows.size(), 13u);
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 2u);
        std::u16string units = unitsFromUTF16LE(fromHex(row[0]));
        std::string utf8 = asString(fromHex(row[1]));

        // With no output and a zero size, EncodeUTF8 returns the byte count without the
        // terminator.
        EXPECT_EQ(DWFString::EncodeUTF8(units.data(), 2 * units.size(), nullptr, 0), utf8.size());
        // One byte of room for the terminator. The 'x' fill means std::string(out.data()) stops at
        // the right place only if a terminator was written.
        std::vector<char> out(utf8.size() + 1, 'x');
        EXPECT_EQ(DWFString::EncodeUTF8(units.data(), 2 * units.size(), out.data(), out.size()),
                  utf8.size());
        EXPECT_EQ(std::string(out.data()), utf8) << row[1];
        // No room for the terminator.
        EXPECT_EQ(messageOf<DWFOverflowException>([&] {
                      // A buffer of exactly the encoded length leaves no room for the terminator,
                      // so it overflows. The encoder's message has no full stop, while the
                      // decoder's below has one.
                      DWFString::EncodeUTF8(units.data(), 2 * units.size(), out.data(),
                                            utf8.size());
                  }),
                  u"Buffer too small");

        // Exactly sized output: the sanitizer build catches any write past it.
        std::vector<DWFWChar> wide(units.size() + 1, u'#');
        // DecodeUTF8 takes and returns sizes in bytes. The buffer holds the units plus a
        // terminator, and the result counts the units only, two bytes each.
        EXPECT_EQ(DWFString::DecodeUTF8(utf8.data(), utf8.size(), wide.data(), 2 * wide.size()),
                  2 * units.size());
        EXPECT_EQ(std::u16string(wide.data()), units) << row[1];
        EXPECT_EQ(messageOf<DWFOverflowException>([&] {
                      // One byte short of the exact size, an odd count, must overflow.
                      DWFString::DecodeUTF8(utf8.data(), utf8.size(), wide.data(),
                                            2 * wide.size() - 1);
                  }),
                  u"Buffer too small.");

        // The char constructor decodes its argument as UTF-8 and must give the same units.
        DWFString s(utf8.c_str());
        EXPECT_EQ(std::u16string(static_cast<const DWFWChar*>(s)), units);
    }
}

TEST(OstrelStringEncoding, Utf8EdgeInputs) {
    struct EncodeRow {
        std::u16string units;
        std::string utf8;
    } encodeRows[] = {
        {u"\u20AC", "\xE2\x82\xAC"},
        {std::u16string(1, char16_t(0xD83D)), "\xED\xA0\xBD"},      // lone high surrogate
        {std::u16string(1, char16_t(0xDE00)), "\xED\xB8\x80"},      // lone low surrogate
        {std::u16string(u"ab\0cd", 5), "ab"},                         // stops at a zero unit
    };
    // Lone surrogates are encoded as three-byte sequences on their own rather than rejected, and a
    // zero unit ends encoding before the count is used up.
    for (const auto& row : encodeRows) {
        char out[16];
        EXPECT_EQ(DWFString::EncodeUTF8(row.units.data(), 2 * row.units.size(), out, sizeof(out)),
                  row.utf8.size());
        EXPECT_EQ(std::string(out), row.utf8);
    }
    // The euro sign needs three bytes plus a terminator, so a three-byte buffer overflows.
    char three[3];
    EXPECT_EQ(messageOf<DWFOverflowException>(
                  [&] { DWFString::EncodeUTF8(u"\u20AC", 2, three, sizeof(three)); }),
              u"Buffer too small");

    struct DecodeRow {
        const char* what;
        std::string utf8;
        std::u16string units;
    } decodeRows[] = {
        {"three-byte surrogates as written by older encoders", "\xED\xA0\xBD\xED\xB8\x80",
         u"\U0001F600"},
        {"lead byte as the last input byte", std::string("ab\xC3"), u"ab"},
        {"three-byte sequence cut short", std::string("a\xE2\x82"), u"a"},
        {"four-byte sequence cut short", std::string("a\xF0\x9F\x98"), u"a"},
        {"stray continuation byte takes the two-byte rule", std::string("\x80\x41z"),
         u"\u0001z"},
        {"embedded zero byte", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    // A truncated sequence at the end of the input is dropped, and the characters decoded before
    // it are kept.
    for (const auto& row : decodeRows) {
        // Input in an exactly sized heap block: nothing past the count may be read.
        std::vector<char> input(row.utf8.begin(), row.utf8.end());
        std::vector<DWFWChar> out(input.size() + 1);
        std::size_t n = DWFString::DecodeUTF8(input.data(), input.size(), out.data(),
                                              2 * out.size());
        // n is a byte count, so n / 2 units are compared.
        EXPECT_EQ(std::u16string(out.data(), n / 2), row.units) << row.what;
    }
    // DecodeUTF8 has no size-query form: null output with zero size throws, unlike EncodeUTF8 and
    // DecodeBase64.
    EXPECT_EQ(messageOf<DWFOverflowException>([] { DWFString::DecodeUTF8("a", 1, nullptr, 0); }),
              u"Buffer too small.");
}

// Expected characters come from Python's base64 at test time; the squashed form is the
// standard one with '_' for '/' and no padding.
TEST(OstrelStringEncoding, Base64AgreesWithPython) {
    if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
    // Each line gives the bytes' hex, the standard encoding and the squashed one: five fixed
    // samples plus 23 seeded random ones of lengths 1 to 23, which makes 28 rows.
    auto rows = pythonRows(R"(
import base64, random
random.seed(5)
samples = [b"a", b"ab", b"abc", bytes(range(256)), bytes(16 * [0xff])]
samples += [bytes(random.randrange(256) for _ in range(n)) for n in range(1, 24)]
for b in samples:
    std = base64.b64encode(b)
    print(b.hex(), std.decode(), std.replace(b'/', b'_').rstrip(b'=').decode())
)");
    ASSERT_EQ(rows.size(), 28u);
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 3u);
        std::vector<unsigned char> bytes = fromHex(row[0]);
        for (bool bStandard : {true, false}) {
            const std::string& expected = bStandard ? row[1] : row[2];
            EXPECT_EQ(DWFString::EncodeBase64(bytes.data(), bytes.size(), nullptr, 0, bStandard),
                      expected.size());
            // Sized to the text exactly, with no room for a terminator. The exact-size call must
            // succeed, so EncodeBase64 writes none.
            std::vector<char> chars(expected.size());
            EXPECT_EQ(DWFString::EncodeBase64(bytes.data(), bytes.size(), chars.data(),
                                              chars.size(), bStandard),
                      expected.size());
            EXPECT_EQ(std::string(chars.begin(), chars.end()), expected);
            // The check is skipped for an empty expected text, where chars.size() - 1 would wrap
            // to the largest size_t.
            if (!expected.empty()) {
                EXPECT_EQ(messageOf<DWFOverflowException>([&] {
                              DWFString::EncodeBase64(bytes.data(), bytes.size(), chars.data(),
                                                      chars.size() - 1, bStandard);
                          }),
                          u"Buffer too small");
            }

            // With no output and a zero size, DecodeBase64 returns the exact byte count.
            EXPECT_EQ(DWFString::DecodeBase64(expected.data(), expected.size(), nullptr, 0,
                                              bStandard),
                      bytes.size());
            // Both the usual size query + 1 and an exactly sized buffer (sanitizer-checked).
            for (std::size_t nExtra : {1, 0}) {
                std::vector<unsigned char> decoded(bytes.size() + nExtra, 0xAA);
                EXPECT_EQ(DWFString::DecodeBase64(expected.data(), expected.size(),
                                                  decoded.data(), decoded.size(), bStandard),
                          bytes.size());
                // Drops the spare 0xAA byte before comparing.
                decoded.resize(bytes.size());
                EXPECT_EQ(decoded, bytes) << expected;
            }
        }
    }
}

// Decoding stops at '=', at a zero byte, or at any character outside the alphabet, and keeps each
// byte completed before the stop. In "YW!j", 'Y' and 'W' supply 12 bits: one whole byte, 'a', plus
// four bits that are discarded.
TEST(OstrelStringEncoding, Base64EdgeInputs) {
    struct Row {
        const char* what;
        std::string chars;
        bool bStandard;
        std::size_t expected;
        std::string bytes;
    } rows[] = {
        {"padding ends decoding", "YWI=", true, 2, "ab"},
        {"squashed without padding", "YWI", false, 2, "ab"},
        {"stop in the middle", "YW!j", true, 1, "a"},
        {"stop on a group boundary keeps the group", "YWJj!YQ", true, 3, "abc"},
        {"stop at the start", "=", true, 0, ""},
        {"zero byte ends decoding", std::string("YWJj\0YQ==", 9), true, 3, "abc"},
        {"'/' is not squashed", "YW/j", false, 1, "a"},
        {"squashed stop counts only decoded characters", "YWJjY!Q", false, 3, "abc"},
        {"squashed stop at the start", "!YWI", false, 0, ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(DWFString::DecodeBase64(row.chars.data(), row.chars.size(), nullptr, 0,
                                          row.bStandard),
                  row.expected)
            << row.what;
        std::vector<unsigned char> out(row.expected + 1, 0xAA);
        EXPECT_EQ(DWFString::DecodeBase64(row.chars.data(), row.chars.size(), out.data(),
                                          out.size(), row.bStandard),
                  row.expected)
            << row.what;
        // Only the expected prefix is compared, because the spare byte stays 0xAA.
        EXPECT_EQ(std::string(out.begin(), out.begin() + row.bytes.size()), row.bytes) << row.what;
    }
    // Null input gives zero even when the stated length is 16.
    EXPECT_EQ(DWFString::EncodeBase64(nullptr, 16, nullptr, 0, true), 0u);
    unsigned char sixteen[16] = {};
    // Sixteen bytes form five full groups, 20 characters, and one leftover byte, which takes two
    // characters plus two '=': 24 in all. The squashed form drops the padding, leaving 22.
    EXPECT_EQ(DWFString::EncodeBase64(sixteen, 16, nullptr, 0, true), 24u);
    EXPECT_EQ(DWFString::EncodeBase64(sixteen, 16, nullptr, 0, false), 22u);
    unsigned char two[2];
    // "YWJj" decodes to three bytes, so a two-byte buffer overflows.
    EXPECT_EQ(messageOf<DWFOverflowException>(
                  [&] { DWFString::DecodeBase64("YWJj", 4, two, sizeof(two), true); }),
              u"Buffer too small");
}

// The rows show named entities for the five XML specials and numeric references for controls. With
// bEscapeNonASCII, references use four uppercase hex digits, or eight above the BMP. Without it,
// newline and carriage return get the short lowercase form and non-ASCII text passes through.
TEST(OstrelStringEncoding, XmlEscapingOfWideText) {
    struct Row {
        std::u16string input;
        bool bEscapeNonASCII;
        std::u16string expected;
    } rows[] = {
        {u"a<b&\u00E9", true, u"a&lt;b&amp;&#x00E9;"},
        {u"a<b&\u00E9", false, u"a&lt;b&amp;\u00E9"},
        {u"\"q\" 'a' >", false, u"&quot;q&quot; &apos;a&apos; &gt;"},
        {u"\n\r", false, u"&#xa;&#xd;"},
        {u"\n\r\t", true, u"&#x000A;&#x000D;&#x0009;"},
        {u"\u20AC\u007F~", true, u"&#x20AC;\u007F~"},
        {u"\U0001F600", true, u"&#x0001F600;"},
        {std::u16string(u"ab\0cd", 5), true, u"ab"},
        // Characters XML cannot carry, even as references, become the replacement character.
        {u"\u0001\u001F\u000B\uFFFE\uFFFF", true, u"&#xFFFD;&#xFFFD;&#xFFFD;&#xFFFD;&#xFFFD;"},
        {std::u16string(1, char16_t(0xDC00)), true, u"&#xFFFD;"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(escapeWide(row.input, row.bEscapeNonASCII), row.expected);
    }

    // A high surrogate followed by a non-surrogate is rejected with an exception, while a lone low
    // surrogate in the rows above becomes U+FFFD.
    const std::u16string lone = std::u16string(u"a") + char16_t(0xD800) + u"b";
    EXPECT_EQ(messageOf<DWFInvalidArgumentException>(
                  [&] { DWFString::EncodeXML(lone.data(), 2 * lone.size(), nullptr, 0, true); }),
              u"Not a valid Unicode string");
    const std::u16string highAtEnd = std::u16string(u"a") + char16_t(0xD800);
    EXPECT_EQ(messageOf<DWFInvalidArgumentException>([&] {
                  DWFString::EncodeXML(highAtEnd.data(), 2 * highAtEnd.size(), nullptr, 0, true);
              }),
              u"Not a valid Unicode string");
    // Both a null input and a zero length are rejected as invalid arguments.
    EXPECT_EQ(messageOf<DWFInvalidArgumentException>(
                  [] { DWFString::EncodeXML(static_cast<const DWFWChar*>(nullptr), 2, nullptr, 0); }),
              u"Invalid argument");
    EXPECT_EQ(messageOf<DWFInvalidArgumentException>(
                  [] { DWFString::EncodeXML(u"a", 0, nullptr, 0); }),
              u"Invalid argument");
    DWFWChar out[9];  // room for "&lt;&lt;" and its terminator, the last call's 18 bytes
    // "abcdef" needs 12 bytes plus a 2-byte terminator, far more than 10.
    EXPECT_EQ(messageOf<DWFOverflowException>(
                  [&] { DWFString::EncodeXML(u"abcdef", 12, out, 10); }),
              u"XML buffer provided is too small");
    // "&lt;&lt;" needs 16 bytes and the terminator 2 more.
    EXPECT_EQ(messageOf<DWFOverflowException>(
                  [&] { DWFString::EncodeXML(u"<<", 4, out, 16); }),
              u"XML buffer provided is too small");
    // With 18 bytes the call succeeds and returns 16, which does not count the terminator.
    EXPECT_EQ(DWFString::EncodeXML(u"<<", 4, out, 18), 16u);
}

// The escaped text, encoded as UTF-8 inside an element, must parse with Python's XML parser
// and give back the original characters (with the unrepresentable ones replaced).
TEST(OstrelStringEncoding, EscapedTextParsesAsXmlInPython) {
    if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
    std::u16string input, expected;
    // Every unit from 1 to 0x7F. XML 1.0 allows tab, newline, carriage return and everything from
    // 0x20 up; the rest are expected back as U+FFFD.
    for (char16_t u = 1; u < 0x80; ++u) {
        input += u;
        bool bAllowed = u >= 0x20 || u == 0x09 || u == 0x0A || u == 0x0D;
        expected += bAllowed ? u : u'\uFFFD';
    }
    // "]]>" and a literal "&amp;" must survive as text. After Python's one round of unescaping,
    // the second comes back as the five characters "&amp;". U+FFFE and the lone low surrogate
    // become U+FFFD.
    const std::u16string tail = std::u16string(u"\u00E9\u20AC\U0001F600\uFFFE") +
                                char16_t(0xDC00) + u"]]>&amp;";
    input += tail;
    expected += std::u16string(u"\u00E9\u20AC\U0001F600\uFFFD\uFFFD]]>&amp;");

    std::u16string escaped = escapeWide(input, true);
    DWFString document(u"<a>");
    document.append(escaped.c_str());
    document.append(u"</a>");
    char* pUTF8 = nullptr;
    // getUTF8 allocates the UTF-8 copy and returns its length; the copy is released with delete[]
    // once written out.
    std::size_t n = document.getUTF8(&pUTF8);
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("doc.xml"), std::string(pUTF8, n));
    delete[] pUTF8;

    std::string output;
    // surrogatepass lets any surrogate in the parsed text reach the comparison instead of failing
    // the Python encode.
    ASSERT_EQ(runPython("import sys, xml.etree.ElementTree as ET\n"
                        "t = ET.parse(sys.argv[1]).getroot().text\n"
                        "print(t.encode('utf-16-le', 'surrogatepass').hex())\n",
                        {dir.file("doc.xml")}, &output),
              0)
        << output;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    EXPECT_EQ(unitsFromUTF16LE(fromHex(output)), expected);
}

// Byte input is escaped one byte at a time, using two-digit references, so 0xE9 becomes "&#xE9;"
// rather than being read as UTF-8.
TEST(OstrelStringEncoding, XmlEscapingOfBytes) {
    struct Row {
        std::string input;
        std::string expected;
    } rows[] = {
        {"\n", "&#x0A;"},
        {"\xE9", "&#xE9;"},
        {"\t\r", "&#x09;&#x0D;"},
        {std::string("a\0b", 3), "ab"},
        {"<>&\"'", "&lt;&gt;&amp;&quot;&apos;"},
        {"plain text ~", "plain text ~"},
        // Controls XML cannot carry, even as references.
        {"\x01\x1F", "&#xFFFD;&#xFFFD;"},
    };
    for (const auto& row : rows) EXPECT_EQ(escapeBytes(row.input), row.expected);

    char out[8];
    EXPECT_EQ(messageOf<DWFInvalidArgumentException>(
                  [&] { DWFString::EncodeXML(static_cast<const char*>(nullptr), 1, out, 8); }),
              u"Invalid argument");
    // "abc" needs four bytes with the terminator, so two bytes overflow.
    EXPECT_EQ(messageOf<DWFOverflowException>(
                  [&] { DWFString::EncodeXML("abc", 3, out, 2); }),
              u"XML buffer provided is too small");
    // "&lt;&lt;" needs eight bytes plus the terminator, one more than the buffer has.
    EXPECT_EQ(messageOf<DWFOverflowException>(
                  [&] { DWFString::EncodeXML("<<", 2, out, 8); }),
              u"XML buffer provided is too small");
}

// The rows show the rule. A comma or U+066B becomes '.' only between two digits, and only once per
// number, as "1,2,3" shows. A separator with nothing after it, a blank after it, or 0x7F in its
// place is left unchanged. The call works in place and returns its argument.
TEST(OstrelStringEncoding, RepairDecimalSeparators) {
    struct Row {
        std::u16string input;
        std::u16string expected;
    } rows[] = {
        {u"3,14", u"3.14"},          {u"3, 14", u"3, 14"},    {u"a,b", u"a,b"},
        {u"1,2,3", u"1.2,3"},        {u"-0,5e+02", u"-0.5e+02"}, {u"1e+020", u"1e+020"},
        {u"12345", u"12345"},        {u"1\u066B5", u"1.5"},   {u"1\u007F5", u"1\u007F5"},
        {u"7,", u"7,"},              {u"", u""},
    };
    for (const auto& row : rows) {
        std::u16string wide = row.input;
        EXPECT_EQ(std::u16string(DWFString::RepairDecimalSeparators(&wide[0])), row.expected);
        // Rows containing U+066B are skipped for narrow text, since narrowing each unit to a char
        // would truncate that unit.
        if (row.input.find(u'\u066B') == std::u16string::npos) {
            std::string narrow(row.input.begin(), row.input.end());
            std::string expected(row.expected.begin(), row.expected.end());
            EXPECT_EQ(std::string(DWFString::RepairDecimalSeparators(&narrow[0])), expected);
        }
    }
    // 8-bit text formatted under a UTF-8 locale carries a multi-byte separator (U+066B is
    // D9 AB); the whole sequence becomes the point, so the number reads back whole.
    struct NarrowRow {
        std::string input;
        std::string expected;
    } narrowRows[] = {
        {"1\xD9\xAB" "5", "1.5"},
        {"-12\xD9\xAB" "25e+02 3\xD9\xAB" "5", "-12.25e+02 3.5"},
        {"1\xE2\x80\xAF" "5", "1.5"},            // a three-byte sequence
        {"1\xD9" "5", "1.5"},                      // a stray lead byte is one character
        {"1\xD9\xAB", "1\xD9\xAB"},            // no digit after it
    };
    for (auto& row : narrowRows) {
        std::string narrow = row.input;
        EXPECT_EQ(std::string(DWFString::RepairDecimalSeparators(&narrow[0])), row.expected);
        // The repaired text must read back to the same double as the expected text.
        EXPECT_EQ(DWFString::StringToDouble(narrow.c_str()),
                  DWFString::StringToDouble(row.expected.c_str()));
    }
}

// The rows show that a comma serves as the decimal point, reading stops at the first character
// that cannot continue the number, and an exponent marker without digits is ignored. Overflow
// gives a signed HUGE_VAL, underflow gives zero, and an exponent too long for any integer type
// still saturates correctly.
TEST(OstrelStringEncoding, StringToDouble) {
    const double kInf = HUGE_VAL;
    struct Row {
        std::string text;
        double expected;
    } rows[] = {
        {"3.25", 3.25},
        {"3,25", 3.25},
        {"-1.5e+002", -150.0},
        {"2e-001", 0.2},
        {"12abc", 12.0},
        {"5e", 5.0},
        {"5e-", 5.0},
        {"-0.5", -0.5},
        {"", 0.0},
        {"1e+999999999", kInf},
        {"-1e+999999999", -kInf},
        {"1e-999999999", 0.0},
        {"1e+99999999999999999999999999999", kInf},
        {"0.000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000",
         0.0},
        // Correctly rounded, as the serializer's "%.17g" texts need (python3 float() agrees).
        {"-0.22011162828125236", -0.22011162828125236},
        {"0,1000000000000000055511151231257827", 0.1},
        {"1.7976931348623157e+308", 1.7976931348623157e308},
        {"1.7976931348623159e+308", kInf},
        {"2.2250738585072014e-308", 2.2250738585072014e-308},
        {"4.9406564584124654e-324", 4.9406564584124654e-324},
        {"2e-324", 0.0},
        {"000123.4500e+002", 12345.0},
        {"-0.0", -0.0},
        // Exactly halfway between 1 and the next double: ties to even, and any later
        // non-zero digit, however far out, decides upwards.
        {"1.00000000000000011102230246251565404236316680908203125", 1.0},
        {"1.00000000000000011102230246251565404236316680908203125" + std::string(900, '0') + "1",
         1.0000000000000002},
        {"1" + std::string(900, '0') + "e-900", 1.0},
    };
    for (const auto& row : rows) {
        // An exactly sized heap copy: reading past the terminator would be reported.
        std::vector<char> narrow(row.text.begin(), row.text.end());
        narrow.push_back(0);
        EXPECT_EQ(DWFString::StringToDouble(narrow.data()), row.expected) << row.text;
        // Each char widens to one unit, so both overloads see the same text.
        std::vector<DWFWChar> wide(row.text.begin(), row.text.end());
        wide.push_back(0);
        EXPECT_EQ(DWFString::StringToDouble(wide.data()), row.expected) << row.text;
    }
    // A very long fraction stays a number.
    std::string third = "0." + std::string(400, '3');
    // Four hundred threes must round to the double nearest one third, not drift or fail on the
    // length.
    EXPECT_EQ(DWFString::StringToDouble(third.c_str()), 1.0 / 3.0);
}

namespace {

// Switches LC_NUMERIC for one scope and restores it.
class NumericLocale {
public:
    // The old name is copied, because the string setlocale returns may be overwritten by the next
    // setlocale call. switched() is false when the system lacks the named locale.
    explicit NumericLocale(const char* zName) {
        const char* zOld = std::setlocale(LC_NUMERIC, nullptr);
        _old = zOld ? zOld : "C";
        _bSwitched = std::setlocale(LC_NUMERIC, zName) != nullptr;
    }
    ~NumericLocale() { std::setlocale(LC_NUMERIC, _old.c_str()); }
    bool switched() const { return _bSwitched; }

private:
    std::string _old;
    bool _bSwitched;
};

std::string format(const char* zFormat, double d) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), zFormat, d);
    return buffer;
}

}  // namespace

TEST(OstrelStringEncoding, NumberTextIsTheSameUnderADecimalCommaLocale) {
    const double values[] = {0.0, 1.0, -1.5, 3.14159265358979, 1e20, -2.5e-7, 123456.789, 0.1};
    const char* const formats[] = {"%.9g", "%.17g", "%g", "%f", "%e", "%.3f"};
    std::vector<std::string> plain;
    std::vector<double> plainValues;  // the C library's reading of the "C" text
    // The reference texts and their strtod readings are taken under the "C" locale, before the
    // switch below.
    for (const char* zFormat : formats) {
        for (double d : values) {
            plain.push_back(format(zFormat, d));
            plainValues.push_back(std::strtod(plain.back().c_str(), nullptr));
        }
    }

    NumericLocale german("de_DE.UTF-8");
    if (!german.switched()) GTEST_SKIP() << "locale de_DE.UTF-8 not available";
    // Skipping is needed because a locale of that name may still format with a point.
    if (format("%.1f", 0.5) != "0,5") GTEST_SKIP() << "de_DE.UTF-8 does not use a decimal comma";

    std::size_t k = 0;
    for (const char* zFormat : formats) {
        for (double d : values) {
            std::string local = format(zFormat, d);
            std::string repaired = local;
            // After repair, each text formatted under the comma locale must equal the "C" text
            // character for character.
            DWFString::RepairDecimalSeparators(&repaired[0]);
            EXPECT_EQ(repaired, plain[k]) << zFormat << " " << local;

            std::u16string wide(local.begin(), local.end());
            DWFString::RepairDecimalSeparators(&wide[0]);
            EXPECT_EQ(std::string(wide.begin(), wide.end()), plain[k]);

            // Read back without consulting the locale, from the local and the repaired text.
            double dExpected = plainValues[k];
            // A relative tolerance of 1e-14. For 0.0 it is zero, so that value must match exactly.
            double dTolerance = std::fabs(dExpected) * 1e-14;
            EXPECT_NEAR(DWFString::StringToDouble(local.c_str()), dExpected, dTolerance) << local;
            // The local text and the "C" text must read to identical doubles, so StringToDouble
            // does not depend on LC_NUMERIC.
            EXPECT_EQ(DWFString::StringToDouble(local.c_str()),
                      DWFString::StringToDouble(plain[k].c_str()));
            ++k;
        }
    }
}
