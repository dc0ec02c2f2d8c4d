// The bound on a JT file's property entries is near what real files carry (0.003
// to 0.008 per byte): a file of 199 KB whose meta data give four nodes 48,000
// integer properties each (240,000 entries, which took the import 6.5 seconds) is
// refused as the fourth node takes them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/jtk/ModelLoader.h"
#include "platform/jtk/jt/JtLoader.h"
#include "platform/jtk/WorkUnits.h"
#include "platform/jtk/jt/JtPropertyFiles.h"
#include "support/MeteredWork.h"

namespace {

// A file of `nodes` groups that each take one meta data segment of `each` integer properties.
std::vector<std::uint8_t> metaDataFile(std::int32_t nodes, int each) {
    jtprops::File file(10);
    file.groups(nodes);
    std::vector<jtprops::File::MetaProperty> properties;
    for (int i = 0; i < each; ++i) properties.push_back({"Key" + std::to_string(i), 2, "", i, 0.0f});
    const std::int32_t key = file.text("JT_LLPROP_METADATA");
    const std::int32_t reference = file.metaReference(file.meta(properties));
    for (std::int32_t node = 2; node < 2 + nodes; ++node) file.table(node, {{key, reference}});
    return file.bytes();
}

}  // namespace

TEST(JtPropertyBound, FourNodesOf48000MetaDataPropertiesIn199KBAreRefused) {
    std::vector<std::uint8_t> bytes = metaDataFile(4, 48000);
    // Bytes after the last segment, which no reader looks at, make up the size.
    bytes.resize(199000, 0x5a);
    static const jtk::JtModelLoader loader;
    jtk::JtLoadCounts counts;
    try {
        loader.load(bytes.data(), bytes.size(), [](int) { return true; }, [](double) { return true; }, counts);
        ADD_FAILURE() << "loaded";
    } catch (const jtk::ModelError& e) {
        EXPECT_NE(std::string(e.what()).find(" takes 48000 properties from meta data segment "), std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find(" property entries in all, more than the 110741 a file of 199000 bytes "
                                             "may have"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_LE(counts.propertyEntries, 110741u + 48000u);
}

// Each property entry costs the import far more than a decoded value: the load charges the
// import's meter for each as it counts them, whatever else it charges.
TEST(JtPropertyBound, EveryPropertyEntryIsChargedOnTheImportsMeter) {
    const std::vector<std::uint8_t> bytes = metaDataFile(3, 20000);
    static const jtk::JtModelLoader loader;
    jtk::JtLoadCounts counts;
    testsupport::MeteredWork work;
    loader.load(bytes.data(), bytes.size(), [](int) { return true; }, [](double) { return true; }, counts);
    EXPECT_GE(counts.propertyEntries, 60000u);
    EXPECT_GE(work.spent(), static_cast<double>(counts.propertyEntries) * jtk::kUnitsPerPropertyEntry);
}
