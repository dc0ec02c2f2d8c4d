// Throughput of the XML writer on a content-like document, next to a plain fwrite
// of the same final bytes measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ostrel/BufferOutputStream.h"
#include "ostrel/UUID.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace {

const int kElements = 200000;

struct Element {
    DWFString id;
    DWFString name;
    DWFString value;
};

// Texts prepared up front so that both runs measure writing only.
const std::vector<Element>& Elements() {
    static std::vector<Element> elements = [] {
        std::vector<Element> list;
        list.reserve(kElements);
        for (int i = 0; i < kElements; ++i) {
            std::string n = std::to_string(i);
            // One character per element that needs escaping.
            list.push_back({DWFString(("e" + n).c_str()), DWFString(("Part & Assembly " + n).c_str()),
                            DWFString(("Steel S235 grade " + n).c_str())});
        }
        return list;
    }();
    return elements;
}

// Element and attribute names come from a shared table of texts, as in the package writers.
void WriteDocument(DWFXMLSerializer& serializer) {
    static const DWFString kContent("Content"), kPrefix("dwf:"), kVersion("version"), kVersionValue("1.0"),
        kObject("Object"), kId("id"), kName("name"), kMaterial("material");
    serializer.startElement(kContent, kPrefix);
    serializer.addAttribute(kVersion, kVersionValue);
    for (const Element& element : Elements()) {
        serializer.startElement(kObject);
        serializer.addAttribute(kId, element.id);
        serializer.addAttribute(kName, element.name);
        serializer.addAttribute(kMaterial, element.value);
        serializer.endElement();
    }
    serializer.endElement();
}

std::string SerializedBytes() {
    DWFUUID ids;
    DWFBufferOutputStream memory(16384, -1);
    DWFXMLSerializer serializer(ids);
    serializer.attach(memory);
    WriteDocument(serializer);
    serializer.detach();
    return std::string(static_cast<const char*>(memory.rawBuffer()), memory.bytes());
}

void BM_XMLSerializer(benchmark::State& state) {
    Elements();
    size_t nBytes = 0;
    for (auto _ : state) {
        DWFUUID ids;
        DWFBufferOutputStream memory(16384, -1);
        DWFXMLSerializer serializer(ids);
        serializer.attach(memory);
        WriteDocument(serializer);
        serializer.detach();
        nBytes = memory.bytes();
        benchmark::DoNotOptimize(memory.rawBuffer());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(nBytes));
    state.counters["document_bytes"] = static_cast<double>(nBytes);
}

// The reference: the same final bytes written with fwrite in 16384-byte blocks to a
// memory file of the document's size.
void BM_FwriteReference(benchmark::State& state) {
    const std::string bytes = SerializedBytes();
    std::vector<char> target(bytes.size() + 1);
    for (auto _ : state) {
        FILE* pFile = fmemopen(target.data(), target.size(), "w");
        for (size_t i = 0; i < bytes.size(); i += 16384) {
            size_t n = bytes.size() - i < 16384 ? bytes.size() - i : 16384;
            std::fwrite(bytes.data() + i, 1, n, pFile);
        }
        std::fclose(pFile);
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

}  // namespace

BENCHMARK(BM_XMLSerializer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FwriteReference)->Unit(benchmark::kMillisecond);
