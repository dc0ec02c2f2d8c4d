#pragma once
// DWFNruStrategy: pages out the least recently used contents in one store transaction.
#include "ostrel/paging/PagingStrategyBase.h"

namespace Ostrel {

// Not-recently-used paging: when the high mark is exceeded, the contents with the oldest
// stamps are paged out until the low mark is reached, the whole batch in one transaction.
class DWFNruStrategy : public DWFPagingStrategyBase, virtual public OstrelMemory {
public:
    static const std::uint32_t kDefaultHighMark = 10240;
    static const std::uint32_t kDefaultLowMark = 5120;

    // Writes to and reads from the store behind the two adapters (not owned).
    DWFNruStrategy(DWFInputAdapter& rInput, DWFOutputAdapter& rOutput) noexcept;
    ~DWFNruStrategy() override {}

    DWFNruStrategy(const DWFNruStrategy&) = delete;
    DWFNruStrategy& operator=(const DWFNruStrategy&) = delete;

    // Saves every changed content of the batch, commits, then frees the contents. A failed
    // save or commit rolls the batch back and passes the exception on with every content
    // still resident, so nothing is lost.
    void pageOut(DWFMemoryManager& rManager) override;
    // Nothing to do: contents are paged in on demand.
    void onLowUsage(DWFMemoryManager&) override {}

    // Lowers the low mark with it when n is below it; an attached manager takes the change.
    void setHighMark(std::uint32_t n);
    // Raises the high mark with it when n is above it; an attached manager takes the change.
    void setLowMark(std::uint32_t n);
    std::uint32_t highMark() const override { return _nHighMark; }
    std::uint32_t lowMark() const override { return _nLowMark; }

    void attach(DWFMemoryManager& rManager) override { _pManager = &rManager; }
    void detach() override { _pManager = nullptr; }
    bool isAttached() const override { return _pManager != nullptr; }

    DWFInputAdapter* inputAdapter() const override { return _pInput; }
    DWFOutputAdapter* outputAdapter() const override { return _pOutput; }

private:
    DWFMemoryManager* _pManager;
    std::uint32_t _nHighMark;
    std::uint32_t _nLowMark;
    DWFInputAdapter* _pInput;
    DWFOutputAdapter* _pOutput;
};

}  // namespace Ostrel
