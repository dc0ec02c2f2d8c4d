/*
 * Tests DWFString: construction from UTF-8, UTF-16 and wchar_t sources, appends including long
 * queued runs, assignment, equality and order, searches, substrings, UTF-8 export, and the
 * fixed-ASCII mode. That mode can only be reached through the protected _store, which the
 * StoreString subclass exposes. The helper text() reads chars() units from the string's buffer and
 * turns a null buffer into empty text. The helper messageOf runs an action and reduces the outcome
 * to one string, so each check is a single comparison.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "ostrel/Exception.h"
#include "ostrel/String.h"

using namespace Ostrel;

namespace {

// Reaches the internal store operation, the only way to make a fixed-ASCII string.
class StoreString : public DWFString {
public:
    using DWFString::DWFString;
    // With the last two flags false then true, the bytes are stored unchanged as a fixed-ASCII
    // string; setting both flags is rejected, as the final test shows.
    void storeFixedASCII(const char* p, std::size_t n) { _store(p, n, false, true); }
    void storeDecodingFixed(const char* p, std::size_t n) { _store(p, n, true, true); }
};

std::u16string text(const DWFString& s) {
    const DWFWChar* z = s;
    // An empty string exposes a null buffer, so this branch avoids building a u16string from null.
    return z ? std::u16string(z, s.chars()) : std::u16string();
}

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

// Every wide-only operation on a fixed-ASCII string must fail with exactly this message.
const char16_t* const kFixedASCII = u"This method is not available for fixed ASCII strings.";

}  // namespace

// For a wide pointer the count is in bytes: u"abcd" with 4 keeps two units, and 3 also gives two.
// The wchar_t source turns the emoji into a surrogate pair, so x, pair, y is 4 units and 8 bytes.
TEST(OstrelString, ConstructionFromEverySource) {
    struct Row {
        const char* what;
        DWFString value;
        std::u16string expected;
    } rows[] = {
        {"default", DWFString(), u""},
        {"null utf-8", DWFString(static_cast<const char*>(nullptr)), u""},
        {"empty utf-8", DWFString(""), u""},
        {"utf-8", DWFString("h\xC3\xA9llo"), u"h\u00E9llo"},
        {"utf-8 with count", DWFString("abcdef", 3), u"abc"},
        {"utf-8 count 0", DWFString("abc", 0), u""},
        {"wide", DWFString(u"wide"), u"wide"},
        {"null wide", DWFString(static_cast<const DWFWChar*>(nullptr)), u""},
        {"wide with byte count", DWFString(u"abcd", 4), u"ab"},
        {"odd byte count rounds up", DWFString(u"abcd", 3), std::u16string(u"ab", 2)},
        {"32-bit wide text", DWFString(L"x\U0001F600y"), u"x\U0001F600y"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(text(row.value), row.expected) << row.what;
        EXPECT_EQ(row.value.chars(), row.expected.size()) << row.what;
        // For wide text bytes() is always twice chars(); "h\xC3\xA9llo" decodes two UTF-8 bytes
        // into one unit, giving 5 units and 10 bytes.
        EXPECT_EQ(row.value.bytes(), 2 * row.expected.size()) << row.what;
    }
    // An odd byte count keeps only the low byte of the last unit.
    DWFString odd(u"a\u4142", 3);
    // The third byte still yields a whole second unit, so the count is 2, not 1.
    ASSERT_EQ(odd.chars(), 2u);
    EXPECT_EQ(static_cast<const DWFWChar*>(odd)[1], DWFWChar(0x42));
}

TEST(OstrelString, EmptyStringHasNoBuffer) {
    DWFString s;
    EXPECT_EQ(static_cast<const DWFWChar*>(s), nullptr);
    EXPECT_EQ(s.chars(), 0u);
    EXPECT_EQ(s.bytes(), 0u);
    EXPECT_TRUE(s.empty());
    // For an empty string a null buffer with size 0 returns 0 instead of throwing, unlike the
    // non-empty case tested later.
    EXPECT_EQ(s.getUTF8(nullptr, 0), 0u);
    char* pUTF8 = nullptr;
    EXPECT_EQ(s.getUTF8(&pUTF8), 0u);
    // The allocating form still returns a one-byte terminated buffer for empty text, which the
    // caller frees with delete[].
    ASSERT_NE(pUTF8, nullptr);
    EXPECT_EQ(pUTF8[0], 0);
    delete[] pUTF8;

    s = u"text";
    s = u"";
    EXPECT_EQ(static_cast<const DWFWChar*>(s), nullptr) << "assigning empty text clears";
    s = "text";
    s.clear();
    // clear() drops the buffer just as assigning empty text does.
    EXPECT_EQ(static_cast<const DWFWChar*>(s), nullptr);
}

TEST(OstrelString, AppendsOfEveryFormReadBack) {
    struct Row {
        const char* what;
        std::function<void(DWFString&)> step;
        std::u16string expected;
    } rows[] = {
        {"wide onto one character", [](DWFString& s) { s.append(u"b"); }, u"ab"},
        {"utf-8 run", [](DWFString& s) { s.append("bcde"); }, u"abcde"},
        {"utf-8 multi-byte", [](DWFString& s) { s.append("\xE2\x82\xAC!"); }, u"a\u20AC!"},
        {"utf-8 four-byte", [](DWFString& s) { s.append("\xF0\x9F\x98\x80"); },
         u"a\U0001F600"},
        {"utf-8 with count", [](DWFString& s) { s.append("xyz", 2); }, u"axy"},
        {"wide with byte count", [](DWFString& s) { s.append(u"xyz", 4); }, u"axy"},
        {"another string", [](DWFString& s) { s.append(DWFString(u"bc")); }, u"abc"},
        {"itself", [](DWFString& s) { s.append(s); s.append(s); }, u"aaaa"},
        {"null and nothing", [](DWFString& s) {
             s.append(static_cast<const char*>(nullptr));
             s.append(static_cast<const DWFWChar*>(nullptr));
             s.append("", 0);
             s.append(DWFString());
         }, u"a"},
    };
    for (const auto& row : rows) {
        DWFString s(u"a");
        // Each row starts from "a". The self row appends the string to itself twice, a to aa to
        // aaaa, so the source must be read correctly while it grows.
        row.step(s);
        EXPECT_EQ(text(s), row.expected) << row.what;
        EXPECT_EQ(s.chars(), row.expected.size()) << row.what;
    }
    // Appending to an empty string stores.
    DWFString empty;
    empty.append("\xC3\xA9");
    EXPECT_EQ(text(empty), u"\u00E9");
}

TEST(OstrelString, LongRunsOfSmallAppendsReadBackExactly) {
    // A fixed seed makes each run repeatable; nReadEvery 0 reads only at the end, 1 reads after
    // every append.
    std::mt19937 random(7);
    const char16_t* const pieces[] = {u"a", u"bc", u"\u00E9", u"\U0001F600", u"xyz0123", u" "};
    const char* const utf8Pieces[] = {"q", "\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC", "12345678"};
    const char16_t* const utf8Wide[] = {u"q", u"\u00E9t\u00E9", u"\u20AC", u"12345678"};
    for (int nReadEvery : {0, 1, 7, 1000}) {
        DWFString s(u"start");
        std::u16string expected = u"start";
        // Reading after every append joins the whole text each time; keep that run shorter.
        const int nAppends = nReadEvery == 1 ? 3000 : 20000;
        for (int i = 1; i <= nAppends; ++i) {
            // About one append in three takes the UTF-8 path; utf8Wide holds the same texts
            // decoded, index for index.
            if (random() % 3 == 0) {
                std::size_t k = random() % 4;
                s.append(utf8Pieces[k]);
                expected += utf8Wide[k];
            } else {
                std::size_t k = random() % 6;
                s.append(pieces[k]);
                expected += pieces[k];
            }
            // Reading joins the pending chunks; later appends queue again.
            if (nReadEvery && i % nReadEvery == 0) {
                ASSERT_EQ(s.chars(), expected.size());
            }
        }
        EXPECT_EQ(text(s), expected) << nReadEvery;
        DWFString copy(s);
        // The copy and == must see the fully joined text, not only the first chunk.
        EXPECT_EQ(text(copy), expected);
        EXPECT_TRUE(copy == s);
    }
}

TEST(OstrelString, AssignmentReplacesPendingTextAndReusesSmallBuffers) {
    DWFString s(u"a");
    for (int i = 0; i < 10; ++i) s.append(u"bcdefgh");
    // The ten queued appends must be discarded, and the following append starts from "x".
    s = u"x";
    EXPECT_EQ(text(s), u"x");
    s.append("yz");
    EXPECT_EQ(text(s), u"xyz");

    DWFString small(u"0123456789");
    const DWFWChar* pBefore = small;
    small = u"abcde";
    // Shrinking from 10 units to 5 keeps the existing allocation, which the unchanged pointer
    // proves.
    EXPECT_EQ(static_cast<const DWFWChar*>(small), pBefore) << "a small buffer is reused";
    EXPECT_EQ(text(small), u"abcde");

    // Assigning the string's own text, whole or in part, keeps it intact.
    DWFString self(u"hello world");
    // The source points into the string's own buffer: "hello world" plus 6 is "world", so the old
    // text must not be freed before it is copied.
    self = static_cast<const DWFWChar*>(self) + 6;
    EXPECT_EQ(text(self), u"world");
    self = self;
    EXPECT_EQ(text(self), u"world");
    DWFString moved(std::move(self));
    EXPECT_EQ(text(moved), u"world");
    self = std::move(moved);
    EXPECT_EQ(text(self), u"world");
}

TEST(OstrelString, EqualityAndOrder) {
    const DWFString empty, a(u"a"), ab(u"ab"), b(u"b"), Z(u"Z"), z(u"z"), eAcute(u"\u00E9");
    // A null pointer, an empty C string and an empty DWFString all equal the empty string.
    EXPECT_TRUE(empty == static_cast<const DWFWChar*>(nullptr));
    EXPECT_TRUE(empty == u"");
    EXPECT_TRUE(empty == DWFString(u""));
    EXPECT_FALSE(a == u"");
    EXPECT_FALSE(a == static_cast<const DWFWChar*>(nullptr));
    EXPECT_TRUE(ab == u"ab");
    EXPECT_FALSE(ab == u"abc");
    EXPECT_FALSE(ab == u"a");
    EXPECT_TRUE(ab != b);

    // A zero unit inside the text ends no comparison early, and the C string is never read
    // past its terminator (an exactly sized heap copy lets the sanitizer see an overread).
    const DWFWChar withZero[] = {u'a', 0, u'b'};
    const DWFString embedded(withZero, sizeof(withZero));
    std::unique_ptr<DWFWChar[]> prefix(new DWFWChar[2]{u'a', 0});
    // embedded is a, 0, b, three units; the two-unit C string ends after "a", so the lengths
    // differ and the result is unequal.
    EXPECT_FALSE(embedded == prefix.get());
    EXPECT_FALSE(embedded == u"a");
    EXPECT_TRUE(embedded == DWFString(withZero, sizeof(withZero)));

    struct Row {
        const DWFString* left;
        const DWFString* right;
        bool less;
    } rows[] = {
        {&empty, &a, true}, {&a, &empty, false}, {&empty, &empty, false},
        {&ab, &b, true},    {&a, &ab, true},     {&ab, &a, false},
        {&Z, &a, true},     {&z, &eAcute, true}, {&eAcute, &z, false},
        {&a, &a, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(*row.left < *row.right, row.less)
            << std::string(text(*row.left).begin(), text(*row.left).end()) << " < "
            << std::string(text(*row.right).begin(), text(*row.right).end());
    }
}

TEST(OstrelString, SearchesForwardsAndBackwards) {
    const DWFString hello(u"hello");
    struct Row {
        const char* what;
        long result;
        long expected;
    } rows[] = {
        {"lo in hello", hello.find(DWFString(u"lo")), 3},
        {"lo in hel", DWFString(u"hel").find(DWFString(u"lo")), -1},
        {"ll after a failed candidate", hello.find(DWFString(u"ll")), 2},
        {"substring longer than the rest", hello.find(DWFString(u"lop")), -1},
        {"substring from offset", DWFString(u"abcabc").find(DWFString(u"bc"), 2), 4},
        {"empty substring", hello.find(DWFString()), -1},
        {"in empty text", DWFString().find(DWFString(u"a")), -1},
        {"character", hello.find(u'l'), 2},
        {"character from offset", hello.find(u'l', 3), 3},
        {"offset at the length", hello.find(u'h', 5), -1},
        {"last l", hello.findLast(u'l'), 3},
        {"backward l skipping one", hello.find(u'l', 1, true), 3},
        {"backward l skipping two", hello.find(u'l', 2, true), 2},
        {"backward h", hello.find(u'h', 4, true), 0},
        {"backward substring", DWFString(u"abcabc").find(DWFString(u"bc"), 0, true), 4},
        {"backward substring skipping", DWFString(u"abcabc").find(DWFString(u"bc"), 2, true), 1},
        {"static on null text", DWFString::Find(nullptr, u'a'), -1},
        {"static null substring", DWFString::Find(u"abc", static_cast<const DWFWChar*>(nullptr)),
         -1},
    };
    // Every miss gives -1, including an empty substring and an offset equal to the length.
    // Backwards, the offset counts units skipped from the end: for 'l' in "hello", skipping one
    // leaves "hell" and finds index 3. For "bc" in "abcabc", skipping two leaves "abca" and finds
    // index 1.
    for (const auto& row : rows) EXPECT_EQ(row.result, row.expected) << row.what;

    const char16_t* kOffset = u"iOffset must be greater than or equal to zero.";
    // A negative offset is rejected with the same message by the character, substring and static
    // forms.
    EXPECT_EQ(messageOf<DWFInvalidArgumentException>([&] { hello.find(u'l', -1); }), kOffset);
    EXPECT_EQ(messageOf<DWFInvalidArgumentException>([&] { hello.find(DWFString(u"l"), -1); }),
              kOffset);
    EXPECT_EQ(messageOf<DWFInvalidArgumentException>([] { DWFString::Find(nullptr, u'a', -1); }),
              kOffset);
}

TEST(OstrelString, Substrings) {
    const DWFString abc(u"abc");
    EXPECT_EQ(text(abc.substring(1)), u"bc");
    // The count is clamped to the remaining units, so 10 from position 1 of "abc" gives "bc".
    EXPECT_EQ(text(abc.substring(1, 10)), u"bc");
    EXPECT_EQ(text(abc.substring(0, 2)), u"ab");
    EXPECT_EQ(text(abc.substring(2, 1)), u"c");
    // A start equal to the length is refused, so even the empty string refuses position 0.
    EXPECT_EQ(messageOf<DWFInvalidArgumentException>([&] { abc.substring(3); }),
              u"Invalid starting position");
    EXPECT_EQ(messageOf<DWFInvalidArgumentException>([] { DWFString().substring(0); }),
              u"Invalid starting position");
}

TEST(OstrelString, Utf8IntoCallerAndAllocatedBuffers) {
    DWFString s(u"h\u00E9\u20AC\U0001F600");
    const std::string expected = "h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // Python: .encode('utf-8')
    char buffer[64];
    std::memset(buffer, 'x', sizeof(buffer));
    // The buffer is prefilled with 'x', so reading it as a C string passes only if a terminator
    // was written; the return excludes the terminator.
    EXPECT_EQ(s.getUTF8(buffer, sizeof(buffer)), expected.size());
    EXPECT_EQ(std::string(buffer), expected);

    char* pAllocated = nullptr;
    EXPECT_EQ(s.getUTF8(&pAllocated), expected.size());
    EXPECT_EQ(std::string(pAllocated), expected);
    delete[] pAllocated;

    // The encoding is 1+2+3+4 = 10 bytes; a 10-byte buffer leaves no room for the terminator and
    // overflows.
    EXPECT_EQ(messageOf<DWFOverflowException>([&] { s.getUTF8(buffer, expected.size()); }),
              u"Buffer too small");
    // A null buffer and a zero size are both treated as a missing buffer.
    EXPECT_EQ(messageOf<DWFInvalidArgumentException>([&] { s.getUTF8(nullptr, 10); }),
              u"No output buffer provided");
    EXPECT_EQ(messageOf<DWFInvalidArgumentException>([&] { s.getUTF8(buffer, 0); }),
              u"No output buffer provided");
    EXPECT_EQ(messageOf<DWFInvalidArgumentException>([&] { s.getUTF8(nullptr); }),
              u"No output buffer provided");
}

TEST(OstrelString, FixedASCIIStringsKeepTheirBytesAndRefuseWideUse) {
    StoreString fixed;
    fixed.storeFixedASCII("ab\xE9", 3);
    EXPECT_TRUE(fixed.isFixedASCII());
    // A fixed-ASCII string holds one byte per character, so chars() and bytes() are both 3.
    EXPECT_EQ(fixed.chars(), 3u);
    EXPECT_EQ(fixed.bytes(), 3u);

    DWFString copy(fixed);
    EXPECT_TRUE(copy.isFixedASCII());
    EXPECT_TRUE(copy == fixed);
    DWFString assigned;
    assigned = fixed;
    EXPECT_TRUE(assigned.isFixedASCII());

    // The byte 0xE9 and the unit U+00E9 would read alike, yet the modes differ, so they compare
    // unequal.
    EXPECT_FALSE(fixed == DWFString(u"ab\u00E9")) << "wide and fixed-ASCII never equal";
    EXPECT_FALSE(fixed == u"ab\u00E9");

    char raw[8];
    std::memset(raw, 'x', sizeof(raw));
    // Raw bytes are copied with no terminator, and a 2-byte buffer truncates quietly instead of
    // throwing as wide text does.
    EXPECT_EQ(fixed.getUTF8(raw, sizeof(raw)), 3u);
    EXPECT_EQ(std::string(raw, 4), std::string("ab\xE9x")) << "raw bytes, no terminator";
    EXPECT_EQ(fixed.getUTF8(raw, 2), 2u);
    char* pAllocated = nullptr;
    EXPECT_EQ(fixed.getUTF8(&pAllocated), 3u);
    EXPECT_EQ(std::string(pAllocated), std::string("ab\xE9"));
    delete[] pAllocated;

    DWFString wide(u"b");
    std::function<void()> refused[] = {
        [&] { static_cast<void>(static_cast<const DWFWChar*>(fixed)); },
        [&] { fixed.append(u"x"); },
        [&] { fixed.append("x"); },
        [&] { wide.append(fixed); },
        [&] { fixed.find(u'a'); },
        [&] { fixed.findLast(u'a'); },
        [&] { fixed.find(DWFString(u"a")); },
        [&] { fixed.substring(0); },
        [&] { static_cast<void>(wide < fixed); },
    };
    for (const auto& action : refused) {
        // The refused list includes appending a fixed string onto a wide one and wide < fixed; the
        // next check confirms the refused append left wide unchanged.
        EXPECT_EQ(messageOf<DWFNotImplementedException>(action), kFixedASCII);
    }
    EXPECT_EQ(text(wide), u"b");
    // In the other direction the comparison does not throw: it returns false, while an empty left
    // operand still sorts first.
    EXPECT_FALSE(fixed < wide) << "a fixed-ASCII left operand is never less";
    EXPECT_TRUE(DWFString() < fixed);

    // Reassigning wide text makes the string wide again.
    fixed = u"wide";
    // Assigning wide text through operator= clears the fixed-ASCII mode.
    EXPECT_FALSE(fixed.isFixedASCII());
    EXPECT_EQ(text(fixed), u"wide");

    StoreString both;
    // Decoding and fixed-ASCII storage together are refused before anything is stored.
    EXPECT_EQ(messageOf<DWFInvalidArgumentException>([&] { both.storeDecodingFixed("a", 1); }),
              u"Usage of these parameters cannot be combined.");
}
