#pragma once
// Helpers shared by the container tests.
#include <gtest/gtest.h>

#include <string>

#include "ostrel/Exception.h"
#include "ostrel/String.h"

namespace containers_test {

// The message of a foundation exception as a standard string, for readable failures.
inline std::u16string messageOf(const Ostrel::DWFException& e) { return std::u16string(e.message()); }

// A DWFString's wide text (an empty string may have no buffer).
inline std::u16string textOf(const Ostrel::DWFString& s) {
    const Ostrel::DWFWChar* z = static_cast<const Ostrel::DWFWChar*>(s);
    return z ? std::u16string(z) : std::u16string();
}

}  // namespace containers_test

// Expects stmt to throw ExceptionClass with exactly the message zMessage (a u"" literal).
#define EXPECT_DWF_THROW(stmt, ExceptionClass, zMessage)                                  \
    do {                                                                                  \
        bool bThrown_ = false;                                                            \
        try {                                                                             \
            stmt;                                                                         \
        } catch (const ExceptionClass& e_) {                                              \
            bThrown_ = true;                                                              \
            EXPECT_TRUE(containers_test::messageOf(e_) == std::u16string(zMessage))       \
                << "unexpected message";                                                  \
        }                                                                                 \
        EXPECT_TRUE(bThrown_) << "expected " #ExceptionClass " from " #stmt;              \
    } while (0)
