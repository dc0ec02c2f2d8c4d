#pragma once
// Helpers of the DWFx tests: whole-stream reads, streams over text, UTF-8 of texts.
#include <memory>
#include <string>
#include <vector>

#include "../opc/OPCTestUtil.h"

#include "ostrel/BufferInputStream.h"
#include "ostrel/InputStream.h"
#include "ostrel/Iterator.h"
#include "ostrel/String.h"

namespace dwfxtest {

using opctest::readAll;
using opctest::utf8;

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
