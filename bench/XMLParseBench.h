// The two ways the XML benchmarks parse a document: through the parser wrapper, and with
// expat driven directly in the wrapper's fixed block size (the reference).
#pragma once

#include <benchmark/benchmark.h>
#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "ostrel/BufferInputStream.h"
#include "ostrel/XMLParser.h"

namespace xmlbench {

// Parses s through the wrapper once per iteration into a fresh Callback, keeping the
// callback's tally (its member pResult) alive so the work is not optimised away.
template <class Callback, class Tally>
void parseThroughWrapper(benchmark::State& state, const std::string& s, Tally Callback::*pResult) {
    for (auto _ : state) {
        Callback oCallback;
        Ostrel::DWFXMLParser oParser(&oCallback);
        Ostrel::DWFBufferInputStream oStream(s.data(), s.size());
        oParser.parseDocument(oStream);
        benchmark::DoNotOptimize(oCallback.*pResult);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.size()));
}

// Hands s to the parser in blocks of the wrapper's fixed block size, then ends the document.
inline void parseInFixedBlocks(XML_Parser pParser, const std::string& s) {
    for (std::size_t nAt = 0; nAt < s.size(); nAt += Ostrel::DWFXMLParser::kBlockSize) {
        std::size_t n = std::min(Ostrel::DWFXMLParser::kBlockSize, s.size() - nAt);
        XML_Parse(pParser, s.data() + nAt, static_cast<int>(n), XML_FALSE);
    }
    XML_Parse(pParser, "", 0, XML_TRUE);
}

}  // namespace xmlbench
