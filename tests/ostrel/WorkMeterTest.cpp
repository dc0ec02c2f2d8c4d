#include "ostrel/WorkMeter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

using Ostrel::DWFWorkMeter;

namespace {

struct Asked {
    int calls = 0;
    bool answer = true;
    static bool ask(void* context) {
        Asked& asked = *static_cast<Asked*>(context);
        ++asked.calls;
        return asked.answer;
    }
};

}  // namespace

TEST(WorkMeter, WorkThatWouldPassTheBoundIsRefusedWholeAndTakesNothing) {
    DWFWorkMeter meter(100);
    EXPECT_EQ(meter.charge(60), DWFWorkMeter::eGoOn);
    EXPECT_EQ(meter.charge(41), DWFWorkMeter::eOverBound);
    EXPECT_EQ(meter.spent(), 60);
    EXPECT_EQ(meter.charge(40), DWFWorkMeter::eGoOn);
    // No charge of any kind is taken past the bound, however small.
    for (int kind = 0; kind < DWFWorkMeter::eKinds; ++kind) {
        EXPECT_EQ(meter.charge(0.001, static_cast<DWFWorkMeter::teKind>(kind)), DWFWorkMeter::eOverBound);
    }
    EXPECT_EQ(meter.charge(std::nan(""), DWFWorkMeter::eDecodedValue), DWFWorkMeter::eOverBound);
    EXPECT_EQ(meter.spent(), 100);
    meter.setBound(200);
    EXPECT_EQ(meter.charge(90), DWFWorkMeter::eGoOn);
    EXPECT_LE(meter.spent(), meter.bound());
}

// The units of each kind are kept apart, and the kind of the last charge taken is known
// (what a benchmark attributes the work going on to); a refused charge counts for neither.
TEST(WorkMeter, KeepsTheUnitsOfEachKindAndTheLastKindTaken) {
    DWFWorkMeter meter(1000);
    EXPECT_EQ(meter.charge(10, DWFWorkMeter::eDecodedValue), DWFWorkMeter::eGoOn);
    EXPECT_EQ(meter.charge(20, DWFWorkMeter::eWalkedNode), DWFWorkMeter::eGoOn);
    EXPECT_EQ(meter.charge(5, DWFWorkMeter::eDecodedValue), DWFWorkMeter::eGoOn);
    EXPECT_EQ(meter.charge(2000, DWFWorkMeter::eWarningByte), DWFWorkMeter::eOverBound);
    EXPECT_EQ(meter.spentOn(DWFWorkMeter::eDecodedValue), 15);
    EXPECT_EQ(meter.spentOn(DWFWorkMeter::eWalkedNode), 20);
    EXPECT_EQ(meter.spentOn(DWFWorkMeter::eWarningByte), 0);
    EXPECT_EQ(meter.spent(), 35);
    EXPECT_EQ(meter.lastKind(), DWFWorkMeter::eDecodedValue);
    for (int kind = 0; kind < DWFWorkMeter::eKinds; ++kind) {
        EXPECT_STRNE(DWFWorkMeter::kindName(static_cast<DWFWorkMeter::teKind>(kind)), "?");
    }
}

// A refusal where nothing can be cut names the bound and whose work it allows.
TEST(WorkMeter, SaysWhatWouldPassTheBound) {
    DWFWorkMeter meter(100);
    EXPECT_EQ(meter.overBoundText("writing the package"),
              "writing the package would pass the 100 units of work the task may do");
    meter.setBound(2500000, "an import of a file of 90503 bytes placing 107 nodes may do");
    EXPECT_EQ(meter.overBoundText("JT: loading the model"),
              "JT: loading the model would pass the 2500000 units of work an import of a file of 90503 bytes "
              "placing 107 nodes may do");
}

// The interval is set rather than waited for: an hour that no run lasts, then none.
TEST(WorkMeter, AsksByTheClockNotByTheCountOfUnits) {
    Asked asked;
    DWFWorkMeter::setAskInterval(std::chrono::hours(1));
    DWFWorkMeter meter(HUGE_VAL, &Asked::ask, &asked);
    // However many units, nothing is asked before the interval has passed.
    for (int i = 0; i < 100000; ++i) ASSERT_EQ(meter.charge(1), DWFWorkMeter::eGoOn);
    EXPECT_EQ(meter.charge(1e9), DWFWorkMeter::eGoOn);
    EXPECT_EQ(asked.calls, 0);
    // Once it has passed, one charge of many units reads the clock, and asks, at once.
    DWFWorkMeter::setAskInterval(std::chrono::nanoseconds(0));
    EXPECT_EQ(meter.charge(1e9), DWFWorkMeter::eGoOn);
    EXPECT_EQ(asked.calls, 1);
    DWFWorkMeter::setAskInterval(DWFWorkMeter::kAskInterval);
}

TEST(WorkMeter, AStopIsAnsweredByEveryLaterChargeAndIsNotAskedAgain) {
    Asked asked;
    asked.answer = false;
    DWFWorkMeter meter(1000, &Asked::ask, &asked);
    EXPECT_FALSE(meter.ask());
    EXPECT_TRUE(meter.stopped());
    EXPECT_EQ(meter.charge(1), DWFWorkMeter::eStop);
    EXPECT_EQ(meter.charge(5000), DWFWorkMeter::eStop);
    EXPECT_EQ(asked.calls, 1);
}

// A stop the driving program answered elsewhere (stop()) is answered by the next charge,
// without an ask; with no interval the meter asks at every reading of its clock, so the
// asks follow the units charged, not the clock.
TEST(WorkMeter, AStopFromElsewhereAndAsksAtEveryClockReading) {
    Asked asked;
    DWFWorkMeter meter(HUGE_VAL, &Asked::ask, &asked);
    DWFWorkMeter::setAskInterval(std::chrono::nanoseconds(0));
    for (int i = 0; i < 10 * static_cast<int>(DWFWorkMeter::kUnitsPerClockRead); ++i) {
        ASSERT_EQ(meter.charge(1), DWFWorkMeter::eGoOn);
    }
    EXPECT_EQ(asked.calls, 10);
    DWFWorkMeter::setAskInterval(DWFWorkMeter::kAskInterval);
    meter.stop();
    EXPECT_EQ(meter.charge(0), DWFWorkMeter::eStop);
    EXPECT_EQ(meter.charge(1), DWFWorkMeter::eStop);
    EXPECT_EQ(asked.calls, 10);
    // The current meter's charge answers the same; with none, work always goes on.
    {
        DWFWorkMeter::Scope current(meter);
        EXPECT_EQ(DWFWorkMeter::chargeCurrent(1), DWFWorkMeter::eStop);
    }
    EXPECT_EQ(DWFWorkMeter::chargeCurrent(1), DWFWorkMeter::eGoOn);
}

TEST(WorkMeter, TheCurrentMeterIsThisThreadsAndIsRestored) {
    EXPECT_EQ(DWFWorkMeter::current(), nullptr);
    DWFWorkMeter outer(1), inner(2);
    {
        DWFWorkMeter::Scope a(outer);
        {
            DWFWorkMeter::Scope b(inner);
            EXPECT_EQ(DWFWorkMeter::current(), &inner);
            DWFWorkMeter* other = &outer;
            std::thread([&other] { other = DWFWorkMeter::current(); }).join();
            EXPECT_EQ(other, nullptr);
        }
        EXPECT_EQ(DWFWorkMeter::current(), &outer);
    }
    EXPECT_EQ(DWFWorkMeter::current(), nullptr);
}

// Work charged whole before it began asks as it goes, by the same clock readings, and takes
// nothing more; a stop heard there is answered as at a charge.
TEST(WorkMeter, WorkChargedWholeAsksAsItGoesAndTakesNothingMore) {
    Asked asked;
    DWFWorkMeter meter(1000, &Asked::ask, &asked);
    DWFWorkMeter::setAskInterval(std::chrono::nanoseconds(0));
    EXPECT_EQ(meter.charge(1000, DWFWorkMeter::eLoadedNode), DWFWorkMeter::eGoOn);
    const int before = asked.calls;
    for (int i = 0; i < 10 * static_cast<int>(DWFWorkMeter::kUnitsPerClockRead); ++i) ASSERT_TRUE(meter.doing(1));
    EXPECT_EQ(asked.calls, before + 10);
    EXPECT_EQ(meter.spent(), 1000);
    asked.answer = false;
    for (int i = 0; i < static_cast<int>(DWFWorkMeter::kUnitsPerClockRead) && meter.doing(1); ++i) {
    }
    EXPECT_TRUE(meter.stopped());
    EXPECT_FALSE(meter.doing(1));
    EXPECT_EQ(meter.spent(), 1000);
    DWFWorkMeter::setAskInterval(DWFWorkMeter::kAskInterval);
}
