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
    // Work nothing can cut is taken past the bound.
    EXPECT_TRUE(meter.spend(10));
    EXPECT_EQ(meter.spent(), 110);
    meter.setBound(200);
    EXPECT_EQ(meter.charge(90), DWFWorkMeter::eGoOn);
}

// The interval is set rather than waited for: an hour that no run lasts, then none.
TEST(WorkMeter, AsksByTheClockNotByTheCountOfUnits) {
    Asked asked;
    DWFWorkMeter::setAskInterval(std::chrono::hours(1));
    DWFWorkMeter meter(HUGE_VAL, &Asked::ask, &asked);
    // However many units, nothing is asked before the interval has passed.
    for (int i = 0; i < 100000; ++i) ASSERT_TRUE(meter.spend(1));
    EXPECT_TRUE(meter.spend(1e9));
    EXPECT_EQ(asked.calls, 0);
    // Once it has passed, one charge of many units reads the clock, and asks, at once.
    DWFWorkMeter::setAskInterval(std::chrono::nanoseconds(0));
    EXPECT_TRUE(meter.spend(1e9));
    EXPECT_EQ(asked.calls, 1);
    DWFWorkMeter::setAskInterval(DWFWorkMeter::kAskInterval);
}

TEST(WorkMeter, AStopIsAnsweredByEveryLaterChargeAndIsNotAskedAgain) {
    Asked asked;
    asked.answer = false;
    DWFWorkMeter meter(1000, &Asked::ask, &asked);
    EXPECT_FALSE(meter.ask());
    EXPECT_TRUE(meter.stopped());
    EXPECT_FALSE(meter.spend(1));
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
    for (int i = 0; i < 10 * static_cast<int>(DWFWorkMeter::kUnitsPerClockRead); ++i) ASSERT_TRUE(meter.spend(1));
    EXPECT_EQ(asked.calls, 10);
    DWFWorkMeter::setAskInterval(DWFWorkMeter::kAskInterval);
    meter.stop();
    EXPECT_FALSE(meter.spend(0));
    EXPECT_EQ(meter.charge(1), DWFWorkMeter::eStop);
    EXPECT_EQ(asked.calls, 10);
    // The current meter's spend answers the same; with none, work always goes on.
    {
        DWFWorkMeter::Scope current(meter);
        EXPECT_FALSE(DWFWorkMeter::spendCurrent(1));
    }
    EXPECT_TRUE(DWFWorkMeter::spendCurrent(1));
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
