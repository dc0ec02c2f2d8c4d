// Paging 20,000 contents of about 100 bytes through the process-wide memory manager (high
// mark 4,094, low mark 409): every pass writes them all and reads them all back, so most
// accesses page a content in and others out. The reference, measured in the same run, is
// the paging store alone saving and loading the same images in batches of the same size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ostrel/paging/MemoryManager.h"
#include "ostrel/paging/Proxy.h"
#include "ostrel/paging/SqliteAdapter.h"

using namespace Ostrel;

namespace {

const int kContents = 20000;
const std::size_t kBatch = DWFMemoryManager::kHighMark + 1 - DWFMemoryManager::kLowMark;

struct Content {
    std::string sText;
};

struct Archive {
    std::uint32_t save(DWFOutputAdapter& rAdapter, const Content& rContent, std::uint32_t nKey) {
        return rAdapter.save(rContent.sText.data(), rContent.sText.size(), nKey);
    }
    void load(DWFInputAdapter& rAdapter, std::uint32_t nKey, Content& rContent) {
        std::vector<unsigned char> oBytes;
        rAdapter.load(nKey, oBytes);
        rContent.sText.assign(oBytes.begin(), oBytes.end());
    }
};

typedef DWFProxy<Content, DWFProxyAllocator<Content>, Archive>::tInfoHolderImp Holder;

std::string textOf(int i) {
    return std::string(96, 'p') + std::to_string(i);
}

void BM_ProxyWriteAndReadAll(benchmark::State& state) {
    std::vector<std::unique_ptr<Holder>> oHolders;
    for (int i = 0; i < kContents; ++i)
        oHolders.emplace_back(new Holder);
    for (auto _ : state) {
        for (int i = 0; i < kContents; ++i)
            oHolders[i]->writeContent()->sText = textOf(i);
        std::size_t nTotal = 0;
        for (int i = 0; i < kContents; ++i)
            nTotal += oHolders[i]->readContent()->sText.size();
        benchmark::DoNotOptimize(nTotal);
    }
    state.SetItemsProcessed(state.iterations() * kContents * 2);
}
BENCHMARK(BM_ProxyWriteAndReadAll)->Unit(benchmark::kMillisecond);

// The same traffic straight to a store: every image saved in batches, then loaded.
void BM_StoreReference(benchmark::State& state) {
    DWFSqliteAdapter oStore;
    std::vector<std::uint32_t> oKeys(kContents, 0);
    std::vector<unsigned char> oBuffer;
    for (auto _ : state) {
        for (int i = 0; i < kContents;) {
            oStore.begin();
            for (std::size_t n = 0; n < kBatch && i < kContents; ++n, ++i) {
                std::string s = textOf(i);
                oKeys[i] = oStore.save(s.data(), s.size(), oKeys[i]);
            }
            oStore.commit();
        }
        std::size_t nTotal = 0;
        for (int i = 0; i < kContents; ++i) {
            oStore.load(oKeys[i], oBuffer);
            nTotal += oBuffer.size();
        }
        benchmark::DoNotOptimize(nTotal);
    }
    state.SetItemsProcessed(state.iterations() * kContents * 2);
}
BENCHMARK(BM_StoreReference)->Unit(benchmark::kMillisecond);

}  // namespace
