#pragma once
// Helpers of the OPC tests: whole-stream reads and streams over text.
#include <string>

#include "ostrel/BufferInputStream.h"
#include "ostrel/InputStream.h"
#include "ostrel/String.h"

namespace opctest {

// Every byte left in rStream.
inline std::string readAll(Ostrel::DWFInputStream& rStream) {
    std::string s;
    char a[4096];
    for (;;) {
        std::size_t n = rStream.read(a, sizeof a);
        if (n == 0) break;
        s.append(a, n);
    }
    return s;
}

// The text as UTF-8.
inline std::string utf8(const Ostrel::DWFString& z) {
    if (z.empty()) return std::string();
    char* p = nullptr;
    z.getUTF8(&p);
    std::string s(p);
    delete[] p;
    return s;
}

}  // namespace opctest
