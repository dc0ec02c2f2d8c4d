// A stop asked at any stage of an import of the inputs that once ran long is answered at
// once: every loop the import runs charges its work meter, which asks the host (here at
// every reading of its clock, every few hundred units), so the host is asked at short
// intervals of CPU time throughout, and once it answered stop nothing more is charged and
// the import ends as a cancel with nothing left behind.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "importer/ImportContext.h"
#include "importer/ImportState.h"
#include "importer/ImportTestSupport.h"
#include "ostrel/WorkMeter.h"
#include "platform/jtk/JtkToolkit.h"
#include "support/TestSupport.h"

namespace {

using importtest::codes;
using importtest::filesIn;
using importtest::u16;

double threadSeconds() {
    struct timespec now;
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Answers stop from the first report at which the import's meter has charged `stopAfter`
// units and the percentage shown is at least `fromPercent`; keeps the longest stretch of
// CPU time between two reports and the units charged when it answered stop.
class StoppingHost final : public importtest::ProgressOnlyHost {
public:
    StoppingHost(double stopAfter, long fromPercent) : _stopAfter(stopAfter), _fromPercent(fromPercent) {}
    HRESULT put_ImportProgress(LONG percent) override {
        const double now = threadSeconds();
        if (_reports > 0) longestGap = std::max(longestGap, now - _last);
        _last = now;
        ++_reports;
        if (percent > 100) return S_OK;
        const Ostrel::DWFWorkMeter* meter = Ostrel::DWFWorkMeter::current();
        const double spent = meter != nullptr ? meter->spent() : 0.0;
        if (!stopped && spent >= _stopAfter && percent >= _fromPercent) {
            stopped = true;
            spentAtStop = spent;
        }
        return stopped ? S_FALSE : S_OK;
    }

    bool stopped = false;
    double spentAtStop = 0;
    double longestGap = 0;  // CPU seconds

private:
    double _stopAfter;
    long _fromPercent;
    int _reports = 0;
    double _last = 0;
};

}  // namespace

TEST(ImportStop, AStopAtAnyStageOfALongImportIsAnsweredAtOnce) {
    const char* files[] = {"wfn-990-999-100.jt", "af1r100.jt", "nf100k-ctl.jt", "jt8-huffman-1m-vertices.jt",
                           "part-fan-20.jt"};
    // Where the host stops: the units charged and the percentage shown by then (the load
    // shows 0; counting ends at 15; publishing the tree and writing the package follow).
    const struct {
        const char* stage;
        double units;
        long percent;
    } stops[] = {{"load", 1e5, 0}, {"walks", 0, 16}, {"package", 0, 60}};
    std::size_t tried = 0;
    for (const char* name : files) {
        const std::string path = std::string(KESTRIN_REPRO_DIR) + "/" + name;
        if (testsupport::readFile(path).empty()) continue;
        for (const auto& stop : stops) {
            SCOPED_TRACE(std::string(name) + ", " + stop.stage);
            testsupport::TempDir out, tmp;
            const importtest::ScopedTmp tmpVariable(tmp.path());
            StoppingHost host(stop.units, stop.percent);
            ImportState::BeginImport(&host);
            // The warnings go to the import log, as the component sends them.
            JtkStandin::setMessageSink(&ImportLog::ToolkitMessage);
            const HRESULT result = RunImport(u16(path), u16(out.file("out.dwf")));
            JtkStandin::setMessageSink(nullptr);
            if (host.stopped) {
                ++tried;
                EXPECT_EQ(result, E_FAIL);
                EXPECT_FALSE(ImportState::Continue()) << "a cancel";
                EXPECT_TRUE(codes().empty()) << testing::PrintToString(codes());
                // Nothing charged once the host answered stop, but what one clock reading
                // lets pass.
                EXPECT_LE(ImportState::WorkSpent() - host.spentAtStop, Ostrel::DWFWorkMeter::kUnitsPerClockRead);
                EXPECT_TRUE(filesIn(out.path()).empty());
                EXPECT_TRUE(filesIn(tmp.path()).empty());
            }
            // However long the import, the host is asked again within a small stretch of CPU
            // time (a few hundred units' worth; a second is far beyond, even under sanitizers).
            EXPECT_LT(host.longestGap, 1.0);
            ImportState::EndImport();
        }
    }
    if (tried == 0) GTEST_SKIP() << "the inputs are kept outside the repository, in ../shared/repro";
}
