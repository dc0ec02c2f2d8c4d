// The import's work meter asks the host by the clock; in these tests it asks at every
// reading of the clock instead (every few hundred units of work), so that what a test
// counts does not depend on the machine's speed. Tests of the clock itself set the interval
// back; tests through the host program ask the same of the tests' copy of the component
// with KESTRIN_TEST_ASK_INTERVAL_MS=0.
#include <gtest/gtest.h>

#include <chrono>

#include "ostrel/WorkMeter.h"

namespace {

class AskEveryClockRead : public ::testing::Environment {
public:
    void SetUp() override {
        Ostrel::DWFWorkMeter::setAskInterval(std::chrono::nanoseconds(0));
    }
};

const ::testing::Environment* const kAskEveryClockRead =
    ::testing::AddGlobalTestEnvironment(new AskEveryClockRead);

}  // namespace
