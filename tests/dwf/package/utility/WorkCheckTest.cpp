// The package layer's work units charge the thread's current work meter: a stop the meter
// answers raises at the tick that asked, while the program's own check still steps every
// nEvery units; with no meter current, ticks never raise.
#include "dwf/package/utility/WorkCheck.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "ostrel/Exception.h"
#include "support/MeteredWork.h"

using Parvane::DWFWorkCheck;

namespace {

struct Steps {
    int calls = 0;
    static void step(void* context) { ++static_cast<Steps*>(context)->calls; }
};

}  // namespace

TEST(DWFWorkCheck, TicksChargeTheMeterAndItsStopRaises) {
    // Ticks that make one clock reading's worth of units.
    const int ticksPerRead = static_cast<int>(Ostrel::DWFWorkMeter::kUnitsPerClockRead / DWFWorkCheck::kMeterUnitsPerTick);
    Steps steps;
    {
        const DWFWorkCheck::Scope check(&Steps::step, &steps, 10);
        testsupport::MeteredWork work(3);  // stop at the third ask
        int ticks = 0;
        try {
            for (; ticks < 100 * ticksPerRead; ++ticks) DWFWorkCheck::tick();
            ADD_FAILURE() << "the stop raised nothing";
        } catch (const Ostrel::DWFIOException&) {
        }
        EXPECT_EQ(ticks, 3 * ticksPerRead - 1) << "raised at the tick that asked";
        EXPECT_EQ(work.spent(), 3 * Ostrel::DWFWorkMeter::kUnitsPerClockRead);
        EXPECT_EQ(steps.calls, 3 * ticksPerRead / 10);
    }
    // No meter: work goes on.
    for (int i = 0; i < 100 * ticksPerRead; ++i) DWFWorkCheck::tick();
}

namespace {

std::string narrow(const Ostrel::DWFWChar* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) out += static_cast<char>(*text);
    return out;
}

}  // namespace

// Nothing of a package being written can be left out: a tick that would pass the meter's
// bound takes nothing and raises, saying what would pass which bound.
TEST(DWFWorkCheck, ATickThatWouldPassTheBoundRaisesSayingSo) {
    testsupport::MeteredWork work;
    work.meter().setBound(10 * DWFWorkCheck::kMeterUnitsPerTick, "an import of a file of 5 bytes may do");
    int ticks = 0;
    try {
        for (; ticks < 100; ++ticks) DWFWorkCheck::tick();
        ADD_FAILURE() << "the bound raised nothing";
    } catch (const Ostrel::DWFIOException& refused) {
        EXPECT_EQ(narrow(refused.message()),
                  "writing the package would pass the 640 units of work an import of a file of 5 bytes may do");
    }
    EXPECT_EQ(ticks, 10);
    EXPECT_EQ(work.spent(), 10 * DWFWorkCheck::kMeterUnitsPerTick);
    EXPECT_EQ(work.meter().spentOn(Ostrel::DWFWorkMeter::ePackageObject), work.spent());
}
