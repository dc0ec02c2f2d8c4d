// Parsing a 4 MB document through the parser wrapper against expat driven directly over the
// same bytes in the same 16,384-byte blocks with handlers that do nothing (the reference,
// measured in the same run).
#include <benchmark/benchmark.h>
#include <expat.h>

#include <string>

#include "XMLParseBench.h"
#include "ostrel/XMLParser.h"

using namespace Ostrel;

namespace {

// Built once on first use. Objects are appended until the text reaches 4 MiB, so it ends slightly
// above that, plus the closing tag. Each object carries one &amp; entity reference.
const std::string& document() {
    static const std::string sDocument = [] {
        std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Content>";
        for (int i = 0; s.size() < 4u * 1024 * 1024; ++i) {
            s += "<Object id=\"o" + std::to_string(i) + "\" name=\"Part &amp; " +
                 std::to_string(i) +
                 "\"><Properties><Property name=\"Mass\" value=\"12.5\" category=\"Physical\" "
                 "units=\"kg\"/></Properties>some text</Object>";
        }
        return s + "</Content>";
    }();
    return sDocument;
}

// Counts start tags, end tags and character-data callbacks, the same three events the expat
// handlers below count.
class Counter : public DWFXMLCallback {
public:
    std::size_t nEvents = 0;
    void notifyStartElement(const char*, const char**) override { ++nEvents; }
    void notifyEndElement(const char*) override { ++nEvents; }
    void notifyStartNamespace(const char*, const char*) override {}
    void notifyEndNamespace(const char*) override {}
    void notifyCharacterData(const char*, int) override { ++nEvents; }
};

void BM_DWFXMLParser(benchmark::State& state) {
    const std::string& s = document();
    xmlbench::parseThroughWrapper(state, s, &Counter::nEvents);
}
BENCHMARK(BM_DWFXMLParser)->Unit(benchmark::kMillisecond);

// The reference handlers only increment the counter passed in as expat's user data.
void XMLCALL onStart(void* p, const XML_Char*, const XML_Char**) {
    ++*static_cast<std::size_t*>(p);
}
void XMLCALL onEnd(void* p, const XML_Char*) {
    ++*static_cast<std::size_t*>(p);
}
void XMLCALL onText(void* p, const XML_Char*, int) {
    ++*static_cast<std::size_t*>(p);
}

void BM_ExpatReference(benchmark::State& state) {
    const std::string& s = document();
    for (auto _ : state) {
        std::size_t nEvents = 0;
        // The parser is created and freed inside the loop, so that cost is part of each measured
        // iteration.
        XML_Parser pParser = XML_ParserCreate(nullptr);
        XML_SetUserData(pParser, &nEvents);
        XML_SetElementHandler(pParser, onStart, onEnd);
        XML_SetCharacterDataHandler(pParser, onText);
        xmlbench::parseInFixedBlocks(pParser, s);
        XML_ParserFree(pParser);
        // Passing the count to DoNotOptimize keeps the handler calls from being optimized away.
        benchmark::DoNotOptimize(nEvents);
    }
    // Bytes are the document's length, so MB/s compares with the wrapper run.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.size()));
}
BENCHMARK(BM_ExpatReference)->Unit(benchmark::kMillisecond);

}  // namespace
