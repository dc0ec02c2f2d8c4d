#pragma once
// DWFAttributeList: the attributes of a parsed element as the package records read them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ostrel/Core.h"
#include "ostrel/String.h"

namespace Parvane {

// A parsed attribute list (alternating UTF-8 names and values, ended by a null name) with one
// known prefix taken off each name. Lookups answer the first attribute of a bare name, so a
// repeated name is read once and later repeats are ignored, whatever prefixes they carry.
class DWFAttributeList : virtual public Ostrel::OstrelMemory {
public:
    // Which leading prefixes a reader ignores in front of a name.
    enum tePrefixes {
        // "dwf:", "eCommon:", "ePlot:" or "eModel:" (resources and most records).
        ePackagePrefixes,
        // "dwf:" only (interfaces, the manifest).
        eDWFPrefixOnly
    };

    // A null list gives an empty list. The texts are not copied: the list must outlive this.
    DWFAttributeList(const char** ppAttributeList, tePrefixes ePrefixes);

    // Index of the first attribute whose bare name is zName, or -1.
    long indexOf(const char* zName) const;
    // Value of the first attribute whose bare name is zName, or null.
    const char* find(const char* zName) const;

    // The number of attributes, and a bare name and value by index.
    std::size_t size() const { return _oPairs.size(); }
    const char* name(std::size_t i) const { return _oPairs[i].zName; }
    const char* value(std::size_t i) const { return _oPairs[i].zValue; }

    // UTF-8 value text as a string.
    static Ostrel::DWFString Text(const char* zValue);
    // A plain decimal integer: optional blanks, an optional sign, the leading digits (none
    // give 0); what follows is ignored. A value outside 32 bits raises DWFOverflowException
    // rather than wrapping.
    static std::int32_t Integer(const char* zValue);
    // True when the value begins with '1', 't', 'T', 'y' or 'Y'.
    static bool Boolean(const char* zValue);
    // Splits the value at blanks and reads each number with the locale-independent
    // conversion into at most nMax slots of pValues; slots past the numbers found keep their
    // contents. Returns how many were read.
    static std::size_t Doubles(const char* zValue, double* pValues, std::size_t nMax);
    // Splits the value at blanks and reads each word as Integer does, into at most nMax slots;
    // returns how many were read.
    static std::size_t Integers(const char* zValue, std::int32_t* pValues, std::size_t nMax);
    // Splits the value at blanks into its words, in order (empty words are dropped).
    static std::vector<Ostrel::DWFString> Words(const char* zValue);

private:
    struct tPair {
        const char* zName;
        const char* zValue;
    };
    std::vector<tPair> _oPairs;
};

}  // namespace Parvane
