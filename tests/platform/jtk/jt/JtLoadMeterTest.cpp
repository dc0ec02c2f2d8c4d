// Every load has a work meter: a load outside an import (the loader alone, as its fuzz
// target runs it, or a direct toolkit load) makes its own with the import's bound, so its
// work is bounded as an import's is; within an import, the load charges the import's meter.
// The files are the inputs that showed the faults (../shared/repro) and conrod.jt (fetched
// by scripts/fetch-sample.sh, never committed).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ostrel/WorkMeter.h"
#include "platform/jtk/ModelLoader.h"
#include "platform/jtk/WorkUnits.h"
#include "platform/jtk/jt/JtLoader.h"
#include "support/MeteredWork.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

jtk::Model loadAlone(const Bytes& bytes) {
    const jtk::JtModelLoader loader;
    return loader.load(bytes.data(), bytes.size(), [](int) { return true; }, [](double) { return true; });
}

bool anyHas(const std::vector<std::string>& texts, const std::string& part) {
    for (const std::string& text : texts) {
        if (text.find(part) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

// The loader alone once walked this part 16-23 s, holding up to 1,000,000 keyed states: its
// own meter's bound now leaves the part's shapes out before the walk begins.
TEST(JtLoadMeter, TheLoaderAloneLeavesOutAWalkThatWouldPassItsBound) {
    const Bytes bytes = readFile(std::string(KESTRIN_REPRO_DIR) + "/jtl-timeout-e6665c.jt");
    if (bytes.empty()) GTEST_SKIP() << "kept outside the repository, in ../shared/repro";
    ASSERT_EQ(Ostrel::DWFWorkMeter::current(), nullptr);
    const jtk::Model model = loadAlone(bytes);
    EXPECT_TRUE(anyHas(model.warnings,
                       "its shapes were left out: its shape walk of 786441 placements would pass the " +
                           std::to_string(static_cast<long long>(jtk::ImportBound(bytes.size(), 2))) +
                           " units of work an import of a file of 6482 bytes placing 2 nodes may do"))
        << testing::PrintToString(model.warnings);
    // The load's own meter was current for the load only.
    EXPECT_EQ(Ostrel::DWFWorkMeter::current(), nullptr);
}

// Work nothing can cut refuses the file, as the import would: the 2,000,000 children of a
// group, each naming a missing id, would pass the bound.
TEST(JtLoadMeter, TheLoaderAloneRefusesWorkThatWouldPassItsBoundWhereNothingCanBeCut) {
    const Bytes bytes = readFile(std::string(KESTRIN_REPRO_DIR) + "/wf1-tpart-2.jt");
    if (bytes.empty()) GTEST_SKIP() << "kept outside the repository, in ../shared/repro";
    try {
        loadAlone(bytes);
        ADD_FAILURE() << "loaded";
    } catch (const jtk::WorkOverBound& refused) {
        EXPECT_EQ(std::string(refused.what()),
                  "JT: loading the model would pass the " +
                      std::to_string(static_cast<long long>(jtk::ImportBound(bytes.size(), 107))) +
                      " units of work an import of a file of 90503 bytes placing 107 nodes may do");
    }
    EXPECT_EQ(Ostrel::DWFWorkMeter::current(), nullptr);
}

// Within a task that has a meter the load charges that one, of each kind it does, and
// leaves its bound as the task set it.
TEST(JtLoadMeter, ALoadWithinATaskChargesTheTasksMeter) {
    const Bytes bytes = readFile(std::string(KESTRIN_SAMPLE_DIR) + "/conrod.jt");
    if (bytes.empty()) GTEST_SKIP() << "conrod.jt not available (run scripts/fetch-sample.sh)";
    testsupport::MeteredWork work;
    loadAlone(bytes);
    Ostrel::DWFWorkMeter& meter = work.meter();
    EXPECT_GT(meter.spentOn(Ostrel::DWFWorkMeter::eDecodedValue), 0.0);
    EXPECT_GT(meter.spentOn(Ostrel::DWFWorkMeter::eLoadedNode), 0.0);
    EXPECT_GT(meter.spentOn(Ostrel::DWFWorkMeter::ePropertyEntry), 0.0);
    EXPECT_EQ(meter.bound(), HUGE_VAL);
    EXPECT_EQ(Ostrel::DWFWorkMeter::current(), &meter);
    // The real sample's load takes a small part of the bound an import of it has.
    EXPECT_LT(meter.spent(), jtk::ImportBound(bytes.size(), 0) / 10);
}
