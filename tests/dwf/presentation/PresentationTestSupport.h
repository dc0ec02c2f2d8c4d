#pragma once
// Helpers of the presentation tests: writing an object into memory as text.
#include <string>

#include "dwf/package/PackageTestSupport.h"
#include "dwf/package/XMLSerializable.h"
#include "ostrel/BufferOutputStream.h"
#include "ostrel/UUID.h"
#include "ostrel/XMLSerializer.h"

namespace presentationtest {

using packagetest::Attributes;
using packagetest::CommaLocale;
using packagetest::expectWellFormed;
using packagetest::utf8;

// What serializeXML writes for nFlags, as text (ids drawn from rIds).
inline std::string write(Ostrel::DWFUUID& rIds, Parvane::DWFXMLSerializable& rObject, unsigned int nFlags) {
    return packagetest::serialize(rIds, [&](Ostrel::DWFXMLSerializer& rSerializer) {
        rObject.serializeXML(rSerializer, nFlags);
    });
}
inline std::string write(Parvane::DWFXMLSerializable& rObject, unsigned int nFlags) {
    Ostrel::DWFUUID oIds;
    return write(oIds, rObject, nFlags);
}

// The message of a library exception as UTF-8.
template <class E>
std::string message(const E& rException) {
    return utf8(Ostrel::DWFString(rException.message()));
}

}  // namespace presentationtest

// Expects the statement to raise exception class E with exactly the message text.
#define EXPECT_DWF_THROW(statement, E, text)                                          \
    do {                                                                              \
        try {                                                                         \
            statement;                                                                \
            ADD_FAILURE() << "no exception from " #statement;                         \
        } catch (const E& rCaught) {                                                  \
            EXPECT_EQ(std::string(text), presentationtest::message(rCaught)) << #statement; \
        }                                                                             \
    } while (0)
