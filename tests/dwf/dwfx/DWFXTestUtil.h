#pragma once
// Helpers of the DWFx tests: whole-stream reads, streams over text, UTF-8 of texts.
#include <memory>
#include <string>
#include <vector>

#include "ostrel/BufferInputStream.h"
#include "ostrel/InputStream.h"
#include "ostrel/Iterator.h"
#include "ostrel/String.h"

namespace dwfxtest {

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

// The texts an iterator walks (deleting it), as UTF-8.
inline std::vector<std::string> texts(Ostrel::DWFIterator<Ostrel::DWFString>* pIterator) {
    std::unique_ptr<Ostrel::DWFIterator<Ostrel::DWFString> > p(pIterator);
    std::vector<std::string> o;
    for (; p && p->valid(); p->next()) o.push_back(utf8(p->get()));
    return o;
}

// A stream over a copy of the text.
class TextStream : public Ostrel::DWFBufferInputStream {
public:
    explicit TextStream(const std::string& s) : TextStream(new std::string(s)) {}
    ~TextStream() override { delete _pText; }

private:
    explicit TextStream(std::string* p) : Ostrel::DWFBufferInputStream(p->data(), p->size()), _pText(p) {}
    std::string* _pText;
};

}  // namespace dwfxtest
