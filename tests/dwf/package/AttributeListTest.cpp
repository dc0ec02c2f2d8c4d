/*
 * Tests DWFAttributeList: lookup of attributes in a null-terminated name/value array, with
 * prefixes stripped according to a mode, and its static converters for integers, booleans, lists
 * of doubles and whitespace-separated words. Each test builds its inputs as literal arrays and
 * checks exact results, including the exceptions raised on integer overflow.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dwf/package/utility/AttributeList.h"
#include "ostrel/Exception.h"

using namespace Ostrel;
using Parvane::DWFAttributeList;

namespace {

TEST(AttributeListTest, PrefixesAndFirstOccurrence) {
    const char* attributes[] = {"dwf:role",   "first",  "role",      "second", "foo:title", "x",
                                "eModel:mime", "m",     "ePlot:href", "h",     "eCommon:size", "5",
                                "dwf:eModel:id", "twice", nullptr};
    // ePackagePrefixes strips one "dwf:", "eModel:", "ePlot:" or "eCommon:" prefix, but not
    // "foo:". The first match wins, so "role" gives "first", not "second".
    const DWFAttributeList all(attributes, DWFAttributeList::ePackagePrefixes);
    EXPECT_STREQ(all.find("role"), "first");
    EXPECT_EQ(all.find("title"), nullptr);
    EXPECT_STREQ(all.find("foo:title"), "x");
    EXPECT_STREQ(all.find("mime"), "m");
    EXPECT_STREQ(all.find("href"), "h");
    EXPECT_STREQ(all.find("size"), "5");
    // Only one prefix is taken off.
    EXPECT_STREQ(all.find("eModel:id"), "twice");
    // indexOf counts name/value pairs from zero, so "eModel:mime", the fourth pair, is at index 3.
    EXPECT_EQ(all.indexOf("mime"), 3);

    // eDWFPrefixOnly strips only "dwf:", so other prefixed names must be looked up in full.
    const DWFAttributeList dwfOnly(attributes, DWFAttributeList::eDWFPrefixOnly);
    EXPECT_STREQ(dwfOnly.find("role"), "first");
    EXPECT_EQ(dwfOnly.find("mime"), nullptr);
    EXPECT_STREQ(dwfOnly.find("ePlot:href"), "h");

    // A null array gives an empty list instead of raising.
    const DWFAttributeList none(nullptr, DWFAttributeList::ePackagePrefixes);
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(none.find("role"), nullptr);
}

TEST(AttributeListTest, Integers) {
    struct Row {
        const char* text;
        std::int32_t value;
    } rows[] = {{"0", 0},           {"42", 42},       {" 17", 17},          {"-5", -5},
                {"+7", 7},          {"12abc", 12},    {"abc", 0},           {"", 0},
                {"2147483647", 2147483647},           {"-2147483648", INT32_MIN},
                {"0000000000000000000000000001", 1}};
    // Rows show that Integer skips leading spaces, accepts a sign, stops at the first non-digit,
    // and gives 0 when there are no digits. Leading zeros do not count toward overflow.
    for (const Row& row : rows) {
        EXPECT_EQ(DWFAttributeList::Integer(row.text), row.value) << row.text;
    }
    // One past either int32 limit raises, as does a very long value, rather than wrapping.
    for (const char* text : {"2147483648", "-2147483649", "99999999999999999999999"}) {
        EXPECT_THROW(DWFAttributeList::Integer(text), DWFOverflowException) << text;
    }
}

TEST(AttributeListTest, BooleansDoublesAndWords) {
    for (const char* text : {"1", "true", "True", "yes", "Y", "t"}) {
        EXPECT_TRUE(DWFAttributeList::Boolean(text)) << text;
    }
    // " true" is false: unlike Integer, Boolean does not skip leading spaces.
    for (const char* text : {"0", "false", "", "no", " true"}) {
        EXPECT_FALSE(DWFAttributeList::Boolean(text)) << text;
    }

    double values[4] = {9, 9, 9, 9};
    // Doubles returns how many values it parsed and writes at most the given count. With six
    // numbers and room for 4, it returns 4.
    EXPECT_EQ(DWFAttributeList::Doubles("  1.5 -2  3e+02 ", values, 4), 3u);
    EXPECT_EQ(values[0], 1.5);
    EXPECT_EQ(values[1], -2.0);
    EXPECT_EQ(values[2], 300.0);
    EXPECT_EQ(values[3], 9.0);  // short list: the rest keeps its value
    EXPECT_EQ(DWFAttributeList::Doubles("1 2 3 4 5 6", values, 4), 4u);
    EXPECT_EQ(values[3], 4.0);

    // Words splits on runs of spaces, ignores leading and trailing ones, and decodes the UTF-8
    // bytes into é.
    const std::vector<DWFString> words = DWFAttributeList::Words(" a  b\xC3\xA9 ");
    ASSERT_EQ(words.size(), 2u);
    EXPECT_TRUE(words[0] == DWFString(u"a"));
    EXPECT_TRUE(words[1] == DWFString(u"b\u00E9"));
}

}  // namespace
