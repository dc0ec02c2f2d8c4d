// Parsing a document whose one attribute value is N MiB long, through the parser wrapper:
// the time per byte should stay flat as N grows (expat scans an unfinished token again with
// every block it is handed, so fixed-size blocks would make it grow with N).
#include <benchmark/benchmark.h>
#include <expat.h>

#include <string>

#include "XMLParseBench.h"
#include "ostrel/XMLParser.h"

using namespace Ostrel;

namespace {

class Counter : public DWFXMLCallback {
public:
    std::size_t nBytes = 0;
    void notifyStartElement(const char*, const char** ppAttributes) override {
        for (const char** pp = ppAttributes; pp && *pp; pp += 2) {
            nBytes += std::char_traits<char>::length(pp[1]);
        }
    }
    void notifyEndElement(const char*) override {}
    void notifyStartNamespace(const char*, const char*) override {}
    void notifyEndNamespace(const char*) override {}
    void notifyCharacterData(const char*, int) override {}
};

void BM_LongAttribute(benchmark::State& state) {
    const std::size_t nLength = static_cast<std::size_t>(state.range(0)) << 20;
    const std::string s = "<Content><Class id=\"c\" classRefs=\"" + std::string(nLength, 'a') + "\"/></Content>";
    xmlbench::parseThroughWrapper(state, s, &Counter::nBytes);
}
BENCHMARK(BM_LongAttribute)->Arg(1)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_LongComment(benchmark::State& state) {
    const std::size_t nLength = static_cast<std::size_t>(state.range(0)) << 20;
    const std::string s = "<Content><!--" + std::string(nLength, 'a') + "--></Content>";
    xmlbench::parseThroughWrapper(state, s, &Counter::nBytes);
}
BENCHMARK(BM_LongComment)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

// The reference: expat driven directly in fixed blocks of kBlockSize, as the wrapper did before
// it grew its blocks.
void BM_LongAttributeFixedBlocks(benchmark::State& state) {
    const std::size_t nLength = static_cast<std::size_t>(state.range(0)) << 20;
    const std::string s = "<Content><Class id=\"c\" classRefs=\"" + std::string(nLength, 'a') + "\"/></Content>";
    for (auto _ : state) {
        XML_Parser pParser = XML_ParserCreate(nullptr);
        xmlbench::parseInFixedBlocks(pParser, s);
        XML_ParserFree(pParser);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.size()));
}
BENCHMARK(BM_LongAttributeFixedBlocks)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
