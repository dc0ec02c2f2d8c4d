#pragma once
// Attribute lookup for the presentation elements: names are compared exactly, with no
// prefix taken off, and the first occurrence of a name is the one that counts.
#include <cstring>

#include "ostrel/Exception.h"
#include "ostrel/String.h"

namespace Parvane {

struct DWFExactAttributes {
    // The value of the first attribute named exactly zName in the parser's list (names and
    // values alternating, ended by a null name), or null.
    static const char* find(const char** ppAttributeList, const char* zName) {
        for (const char** pp = ppAttributeList; pp[0] != nullptr; pp += 2) {
            if (std::strcmp(pp[0], zName) == 0) {
                return pp[1] != nullptr ? pp[1] : "";
            }
        }
        return nullptr;
    }

    // Raises "No attributes provided" for a null list.
    static void require(const char** ppAttributeList, const char* zFunction) {
        if (ppAttributeList == nullptr) {
            OSTREL_THROW(Ostrel::DWFInvalidArgumentException, u"No attributes provided", zFunction);
        }
    }

    // A flag attribute is set exactly when its text is "true".
    static bool isTrue(const char* zValue) { return zValue != nullptr && std::strcmp(zValue, "true") == 0; }
};

}  // namespace Parvane
