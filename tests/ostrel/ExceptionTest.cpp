/*
 * Tests the exception family raised with OSTREL_THROW: each class's type name, which classes are
 * also caught as DWFIOException, the recorded message, function, file and line, the 511-unit cut
 * on messages, and that copies and assignment keep every field. throwAndCatch throws one class
 * inside an inner handler for DWFIOException that notes the catch and rethrows, so the outer
 * DWFException handler reads the type in every case.
 */
#include <gtest/gtest.h>

#include <string>

#include "ostrel/Exception.h"

using namespace Ostrel;

namespace {

// A null pointer gives an empty string.
std::u16string text(const DWFWChar* z) { return z ? std::u16string(z) : std::u16string(); }

struct ThrownFacts {
    std::u16string type;
    bool caughtAsIO = false;
};

// Only classes derived from DWFIOException reach the inner handler; the bare throw rethrows the
// same object, so the outer handler sees the same dynamic type.
template <class E>
ThrownFacts throwAndCatch() {
    ThrownFacts facts;
    try {
        try {
            OSTREL_THROW(E, u"boom", "Ostrel::Test::raise");
        } catch (DWFIOException&) {
            facts.caughtAsIO = true;
            throw;
        }
    } catch (DWFException& e) {
        facts.type = e.type();
    }
    return facts;
}

struct FamilyRow {
    ThrownFacts (*raise)();
    const char16_t* expectedType;
    bool isIO;
};

}  // namespace

// The table sets out which classes derive from DWFIOException: DWFIOException itself, the zlib
// data exception and the duplicate XML attribute exception.
TEST(OstrelException, EveryClassNamesItselfAndOnlyIOKindsCatchAsIO) {
    const FamilyRow rows[] = {
        {throwAndCatch<DWFMemoryException>, u"DWFMemoryException", false},
        {throwAndCatch<DWFOverflowException>, u"DWFOverflowException", false},
        {throwAndCatch<DWFUnexpectedException>, u"DWFUnexpectedException", false},
        {throwAndCatch<DWFInvalidArgumentException>, u"DWFInvalidArgumentException", false},
        {throwAndCatch<DWFNotImplementedException>, u"DWFNotImplementedException", false},
        {throwAndCatch<DWFDoesNotExistException>, u"DWFDoesNotExistException", false},
        {throwAndCatch<DWFIllegalStateException>, u"DWFIllegalStateException", false},
        {throwAndCatch<DWFIOException>, u"DWFIOException", true},
        {throwAndCatch<DWFStringException>, u"DWFStringException", false},
        {throwAndCatch<DWFNullPointerException>, u"DWFNullPointerException", false},
        {throwAndCatch<DWFTypeMismatchException>, u"DWFTypeMismatchException", false},
        {throwAndCatch<DWFInvalidTypeException>, u"DWFInvalidTypeException", false},
        {throwAndCatch<DWFInvalidPasswordException>, u"DWFInvalidPasswordException", false},
        {throwAndCatch<DWFZlibDataException>, u"DWFZlibDataException", true},
        {throwAndCatch<DWFXMLDuplicateAttributeException>, u"DWFXMLDuplicateAttributeException",
         true},
    };
    for (const auto& row : rows) {
        ThrownFacts facts = row.raise();
        EXPECT_EQ(facts.type, std::u16string(row.expectedType));
        // The type is narrowed unit by unit only for the failure text.
        EXPECT_EQ(facts.caughtAsIO, row.isIO) << std::string(facts.type.begin(), facts.type.end());
    }
}

TEST(OstrelException, ThrowRecordsMessageFunctionFileAndLine) {
    int nLine = 0;
    try {
        // This is set on the line before the throw, so it is the throw's line number; OSTREL_THROW
        // must record __LINE__ where it is expanded.
        nLine = __LINE__ + 1;
        OSTREL_THROW(DWFIOException, u"Failed to open file", "Ostrel::DWFFile::open");
        FAIL() << "nothing thrown";
    } catch (const DWFException& e) {
        EXPECT_EQ(text(e.message()), u"Failed to open file");
        EXPECT_STREQ(e.function(), "Ostrel::DWFFile::open");
        std::u16string file = text(e.file());
        // Only the file name is checked, since the recorded path depends on how the build names
        // the source.
        EXPECT_NE(file.find(u"ExceptionTest.cpp"), std::u16string::npos);
        EXPECT_EQ(e.line(), nLine);
    }
}

// Lengths around the limit: up to 511 units are kept whole, and anything longer keeps only its
// first 511 units; for example, 600 letters keep 511.
TEST(OstrelException, MessagesAreCutAt511Units) {
    struct Row {
        std::size_t length;
        std::size_t kept;
    } rows[] = {{0, 0}, {1, 1}, {510, 510}, {511, 511}, {512, 511}, {600, 511}, {5000, 511}};
    for (const auto& row : rows) {
        std::u16string message;
        // The letters cycle a to z, so a cut in the wrong place changes the text that is compared.
        for (std::size_t i = 0; i < row.length; ++i) message += char16_t(u'a' + i % 26);
        DWFOverflowException e(message.c_str(), "f", u"file", 1);
        EXPECT_EQ(text(e.message()), message.substr(0, row.kept)) << row.length;
        // The copy a throw makes is cut the same way.
        DWFOverflowException copy(e);
        EXPECT_EQ(text(copy.message()), message.substr(0, row.kept)) << row.length;
    }
}

TEST(OstrelException, NullMessageIsEmptyAndCopiesKeepEveryField) {
    // Every argument is null; the message must still be a valid empty string, not a null pointer.
    DWFStringException empty(nullptr, nullptr, nullptr, 0);
    ASSERT_NE(empty.message(), nullptr);
    EXPECT_EQ(text(empty.message()), u"");

    DWFZlibDataException original(u"ZLIB data error occured", "Ostrel::Zip::read", u"zip.cpp", 42);
    DWFZlibDataException copy(original);
    DWFZlibDataException assigned(u"other", "other", u"other", 1);
    assigned = original;
    for (const DWFException* e : {static_cast<const DWFException*>(&copy),
                                  static_cast<const DWFException*>(&assigned)}) {
        EXPECT_EQ(text(e->message()), u"ZLIB data error occured");
        EXPECT_STREQ(e->function(), "Ostrel::Zip::read");
        // The file is compared by pointer value, so a copy must return the same pointer as the
        // original.
        EXPECT_EQ(e->file(), original.file());
        EXPECT_EQ(e->line(), 42);
        EXPECT_EQ(text(e->type()), u"DWFZlibDataException");
    }
}
