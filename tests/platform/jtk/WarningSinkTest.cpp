// A load inside an import keeps no warning: each goes to the current warning sink as it is
// made, marked when it says a node was left out with what it places, and charges the
// current work meter, so that a stop is answered amid a long run of them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "ostrel/WorkMeter.h"
#include "platform/jtk/ModelLoader.h"
#include "platform/jtk/WarningSink.h"
#include "platform/jtk/WorkUnits.h"
#include "platform/jtk/jt/ConrodVariants.h"

namespace {

using conrodvariants::Bytes;

Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class Collected final : public jtk::WarningSink {
public:
    void warning(const std::string& text, jtk::Loss loss) override {
        texts.push_back(text);
        subtrees += loss == jtk::Loss::Subtree ? 1 : 0;
    }
    std::vector<std::string> texts;
    std::size_t subtrees = 0;
};

jtk::Model load(const Bytes& file, Collected& sink, Ostrel::DWFWorkMeter& meter) {
    const jtk::WarningSink::Scope current(sink);
    const Ostrel::DWFWorkMeter::Scope metered(meter);
    return jtk::loadModel(file.data(), file.size(), nullptr);
}

}  // namespace

TEST(WarningSink, ALoadHandsEachWarningOnAsItIsMadeAndKeepsNone) {
    const Bytes conrod = readBytes(KESTRIN_SAMPLE_DIR "/conrod.jt");
    if (conrod.empty()) GTEST_SKIP() << "conrod.jt not available (run scripts/fetch-sample.sh)";
    constexpr std::uint32_t kChildren = 2000;
    const Bytes dangling = conrodvariants::danglingGroup(conrod, kChildren);
    const double unbounded = std::numeric_limits<double>::infinity();
    {
        SCOPED_TRACE("2,000 children that name no element");
        Collected sink;
        Ostrel::DWFWorkMeter meter(unbounded);
        const jtk::Model model = load(dangling, sink, meter);
        EXPECT_TRUE(model.warnings.empty());
        // The texts a load outside any sink keeps, in the order made.
        EXPECT_EQ(sink.texts, jtk::loadModel(dangling.data(), dangling.size(), nullptr).warnings);
        ASSERT_EQ(sink.texts.size(), kChildren);
        EXPECT_EQ(sink.subtrees, 0u);
        double bytes = 0;
        for (const std::string& text : sink.texts) bytes += static_cast<double>(text.size());
        EXPECT_GE(meter.spent(), bytes * jtk::kUnitsPerWarningByte);
    }
    {
        SCOPED_TRACE("a transform that is not finite");
        const Bytes lost = conrodvariants::withTransformValue(conrod, 0, std::numeric_limits<float>::quiet_NaN());
        Collected sink;
        Ostrel::DWFWorkMeter meter(unbounded);
        load(lost, sink, meter);
        ASSERT_EQ(sink.texts.size(), 1u);
        EXPECT_EQ(sink.subtrees, 1u) << sink.texts[0];
    }
    {
        SCOPED_TRACE("a meter told to stop");
        Collected sink;
        Ostrel::DWFWorkMeter meter(unbounded, [](void*) { return false; });
        ASSERT_FALSE(meter.ask());
        EXPECT_THROW(load(dangling, sink, meter), jtk::LoadStopped);
        EXPECT_LE(sink.texts.size(), 1u);
    }
}
