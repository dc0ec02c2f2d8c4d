/*
 * Builds a lookup over the name/value array an XML parser hands over, taking at most one known
 * prefix off each name, and provides static readers that turn value text into a string, a 32-bit
 * integer, a flag, or arrays of numbers and words. The pairs point into the caller's array and
 * nothing is copied, so lookups stay valid only while that array lives. The numeric and word
 * readers share one scan: skip blanks, then take the run up to the next blank or the end.
 */
#include "dwf/package/utility/AttributeList.h"

#include <cstring>
#include <string>

#include "ostrel/Exception.h"

using namespace Ostrel;

namespace Parvane {

namespace {

// The prefixes a package reader ignores, "dwf:" first.
const char* const kPrefixes[] = {"dwf:", "eCommon:", "ePlot:", "eModel:"};

// Tries the prefixes in order and removes only the first that matches, returning a pointer into
// zName itself. With eDWFPrefixOnly only "dwf:" is tried, so "ePlot:title" stays whole; with
// ePackagePrefixes it becomes "title".
const char* stripPrefix(const char* zName, DWFAttributeList::tePrefixes ePrefixes) {
    const std::size_t nPrefixes = ePrefixes == DWFAttributeList::eDWFPrefixOnly ? 1 : 4;
    for (std::size_t i = 0; i < nPrefixes; ++i) {
        const std::size_t nLength = std::strlen(kPrefixes[i]);
        if (std::strncmp(zName, kPrefixes[i], nLength) == 0) {
            return zName + nLength;
        }
    }
    return zName;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

DWFAttributeList::DWFAttributeList(const char** ppAttributeList, tePrefixes ePrefixes) {
    if (ppAttributeList == nullptr) {
        return;
    }
    // Steps two slots at a time and stops at the first null name.
    for (const char** pp = ppAttributeList; pp[0] != nullptr; pp += 2) {
        // A name without its value would end the list one slot too late; take it as empty.
        const char* zValue = pp[1] != nullptr ? pp[1] : "";
        _oPairs.push_back(tPair{stripPrefix(pp[0], ePrefixes), zValue});
        // Stopping here keeps the next step of two from reading past the null that ends the list.
        if (pp[1] == nullptr) {
            break;
        }
    }
}

long DWFAttributeList::indexOf(const char* zName) const {
    // Linear search in list order, so the first of several attributes with the same bare name
    // wins.
    for (std::size_t i = 0; i < _oPairs.size(); ++i) {
        if (std::strcmp(_oPairs[i].zName, zName) == 0) {
            return long(i);
        }
    }
    return -1;
}

const char* DWFAttributeList::find(const char* zName) const {
    const long i = indexOf(zName);
    return i < 0 ? nullptr : _oPairs[std::size_t(i)].zValue;
}

DWFString DWFAttributeList::Text(const char* zValue) { return DWFString(zValue != nullptr ? zValue : ""); }

// Example: "2147483648" accumulates to -2147483648, which fits, but negating it gives a value
// above INT32_MAX and throws; "-2147483648" returns INT32_MIN. A lone "-" or "abc" reads no digits
// and gives 0.
std::int32_t DWFAttributeList::Integer(const char* zValue) {
    if (zValue == nullptr) {
        return 0;
    }
    const char* p = zValue;
    while (isBlank(*p)) {
        ++p;
    }
    bool bNegative = false;
    if (*p == '-' || *p == '+') {
        bNegative = *p == '-';
        ++p;
    }
    // Accumulate as a negative number, whose range holds INT32_MIN as well.
    std::int64_t nValue = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        nValue = nValue * 10 - (*p - '0');
        if (nValue < std::int64_t(INT32_MIN)) {
            OSTREL_THROW(DWFOverflowException, u"Integer value does not fit in 32 bits",
                         "Parvane::DWFAttributeList::Integer");
        }
    }
    if (!bNegative) {
        if (-nValue > std::int64_t(INT32_MAX)) {
            OSTREL_THROW(DWFOverflowException, u"Integer value does not fit in 32 bits",
                         "Parvane::DWFAttributeList::Integer");
        }
        return std::int32_t(-nValue);
    }
    return std::int32_t(nValue);
}

bool DWFAttributeList::Boolean(const char* zValue) {
    if (zValue == nullptr) {
        return false;
    }
    const char c = zValue[0];
    // Only the first character counts, so "true", "yes" and "1x" are all true; an empty string
    // reads its terminator and is false.
    return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
}

std::size_t DWFAttributeList::Doubles(const char* zValue, double* pValues, std::size_t nMax) {
    std::size_t nRead = 0;
    if (zValue == nullptr) {
        return 0;
    }
    const char* p = zValue;
    std::string oWord;
    // With nMax of 0 the loop never runs and 0 is returned without looking at the text.
    while (nRead < nMax) {
        while (isBlank(*p)) {
            ++p;
        }
        if (*p == 0) {
            break;
        }
        const char* pStart = p;
        while (*p != 0 && !isBlank(*p)) {
            ++p;
        }
        // The word is copied so the converter sees it nul-terminated and stops at the word's end,
        // not at the end of the whole value.
        oWord.assign(pStart, std::size_t(p - pStart));
        pValues[nRead++] = DWFString::StringToDouble(oWord.c_str());
    }
    return nRead;
}

std::size_t DWFAttributeList::Integers(const char* zValue, std::int32_t* pValues, std::size_t nMax) {
    std::size_t nRead = 0;
    if (zValue == nullptr) {
        return 0;
    }
    const char* p = zValue;
    std::string oWord;
    while (nRead < nMax) {
        while (isBlank(*p)) {
            ++p;
        }
        if (*p == 0) {
            break;
        }
        const char* pStart = p;
        while (*p != 0 && !isBlank(*p)) {
            ++p;
        }
        oWord.assign(pStart, std::size_t(p - pStart));
        // A word out of 32-bit range throws from Integer; the slots filled before it keep their
        // new values.
        pValues[nRead++] = Integer(oWord.c_str());
    }
    return nRead;
}

// Unlike Doubles and Integers, there is no cap on how many words are returned.
std::vector<DWFString> DWFAttributeList::Words(const char* zValue) {
    std::vector<DWFString> oWords;
    if (zValue == nullptr) {
        return oWords;
    }
    const char* p = zValue;
    for (;;) {
        while (isBlank(*p)) {
            ++p;
        }
        if (*p == 0) {
            break;
        }
        const char* pStart = p;
        while (*p != 0 && !isBlank(*p)) {
            ++p;
        }
        oWords.push_back(DWFString(pStart, std::size_t(p - pStart)));
    }
    return oWords;
}

}  // namespace Parvane
