#pragma once
// Helpers of the stream, file and XML writer tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ostrel/Exception.h"
#include "ostrel/InputStream.h"
#include "ostrel/OutputStream.h"
#include "ostrel/String.h"

namespace streamstest {

// Runs a statement that must throw ExceptionClass with exactly the given message.
#define STREAMS_EXPECT_THROW(statement, ExceptionClass, zMessage)                              \
    do {                                                                                      \
        bool bCaught = false;                                                                 \
        try {                                                                                 \
            statement;                                                                        \
        } catch (const Ostrel::ExceptionClass& e) {                                           \
            bCaught = true;                                                                   \
            EXPECT_EQ(std::u16string(e.message()), std::u16string(zMessage));                 \
        }                                                                                     \
        EXPECT_TRUE(bCaught) << "expected " #ExceptionClass " from " #statement;              \
    } while (0)

// Records every write and flush it receives, and counts its own destruction.
class RecordingOutputStream : public Ostrel::DWFOutputStream {
public:
    explicit RecordingOutputStream(int* pDestroyed = nullptr) : _pDestroyed(pDestroyed) {}
    ~RecordingOutputStream() override {
        if (_pDestroyed) {
            ++*_pDestroyed;
        }
    }
    void flush() override { ++flushes; }
    size_t write(const void* pBuffer, size_t nBytes) override {
        const char* p = static_cast<const char*>(pBuffer);
        writes.emplace_back(p, p + nBytes);
        bytes.append(p, nBytes);
        return nBytes;
    }

    std::vector<std::string> writes;
    std::string bytes;
    int flushes = 0;

private:
    int* _pDestroyed;
};

// An output stream whose every operation fails.
class FailingOutputStream : public Ostrel::DWFOutputStream {
public:
    void flush() override { OSTREL_THROW(Ostrel::DWFIOException, u"Disk full", "streamstest::flush"); }
    size_t write(const void*, size_t) override {
        OSTREL_THROW(Ostrel::DWFIOException, u"Disk full", "streamstest::write");
    }
};

// The UTF-16 text of a UTF-8 literal.
inline Ostrel::DWFString Text(const char* zUTF8) {
    return Ostrel::DWFString(zUTF8);
}

// Everything left in an input stream.
inline std::string ReadAll(Ostrel::DWFInputStream& rStream) {
    std::string result;
    char buffer[7];
    size_t n;
    while ((n = rStream.read(buffer, sizeof(buffer))) > 0) {
        result.append(buffer, n);
    }
    return result;
}

}  // namespace streamstest
