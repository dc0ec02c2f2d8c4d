// Float properties of JT files in the package, imported through the host program:
// a float property atom of NaN, +inf or -inf (of the scene graph or of a meta
// data segment) is left out with one warning naming the node and the key, and
// every property value of the content XML, as Python's ElementTree reads it, is
// what the file gives; no value of a float property is anything but a finite number.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "HostImport.h"
#include "PackageCheck.h"
#include "platform/jtk/jt/JtPropertyFiles.h"
#include "support/TestSupport.h"

namespace {

using namespace hostimport;

// Every property of the content document, "name=value", then every value that
// reads as a number that is not finite ("nan", "inf", "-inf" in any case).
const char* const kContentProperties = R"PY(
import sys, math, xml.etree.ElementTree as ET
for element in ET.parse(sys.argv[1]).iter():
    if element.tag.split('}')[-1].split(':')[-1] == 'Property':
        name, value = element.get('name'), element.get('value')
        print('property %s=%s' % (name, value))
        try:
            if not math.isfinite(float(value)):
                print('not finite %s=%s' % (name, value))
        except ValueError:
            pass
)PY";

class FloatPropertyImport : public HostImport {
protected:
    // Imports the file; answers its warnings and, through lines, what
    // kContentProperties prints of the package's content document.
    std::vector<std::string> importProperties(const std::string& path, std::vector<std::string>& lines) {
        HostRun run = import(path);
        EXPECT_EQ(run.exit, 0) << run.output;
        testsupport::TempDir members;
        const std::map<std::string, std::string> files = checkPackage(dir.file("out.dwf"), members.path());
        const std::string content = memberPathEndingWith(files, "content.xml");
        EXPECT_FALSE(content.empty()) << "no content document";
        std::string output;
        if (!content.empty()) {
            EXPECT_EQ(testsupport::runPython(kContentProperties, {content}, &output), 0) << output;
        }
        lines = testsupport::linesStartingWith(output, "");
        return linesStartingWith(run.output, "warning: ");
    }
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

bool has(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines) {
        if (l == line) return true;
    }
    return false;
}

std::size_t startingWith(const std::vector<std::string>& lines, const std::string& head) {
    std::size_t n = 0;
    for (const std::string& l : lines) n += l.compare(0, head.size(), head) == 0 ? 1 : 0;
    return n;
}

// NaN, +inf and -inf in the scene graph and in a meta data segment of a JT 9
// and a JT 10 file: left out, one warning each naming the node and the key; the
// finite 3e38 is written as the float it is.
TEST_F(FloatPropertyImport, ValuesThatAreNotFiniteAreLeftOut) {
    for (int major : {9, 10}) {
        SCOPED_TRACE("JT " + std::to_string(major));
        jtprops::File file(major);
        file.groups(1);
        const std::size_t meta = file.meta({{"Density", 3, "", 0, kNaN}, {"Weight", 3, "", 0, -kInf}, {"Count", 2, "", 7, 0.0f}});
        file.table(2, {{file.text("JT_PROP_NAME"), file.text("Bracket")},
                       {file.text("Size"), file.real(2.5f)},
                       {file.text("Mass"), file.real(kNaN)},
                       {file.text("Volume"), file.real(kInf)},
                       {file.text("Area"), file.real(-kInf)},
                       {file.text("Big"), file.real(3e38f)},
                       {file.text("JT_LLPROP_METADATA"), file.metaReference(meta)}});
        const std::vector<std::uint8_t> bytes = file.bytes();
        testsupport::writeFile(dir.file("model.jt"), bytes);
        std::vector<std::string> lines;
        const std::vector<std::string> warnings = importProperties(dir.file("model.jt"), lines);
        EXPECT_EQ(startingWith(lines, "not finite "), 0u) << testing::PrintToString(lines);
        // Python's reading of the 10 significant digits the importer writes.
        for (const char* expected : {"property JT_PROP_NAME=Bracket", "property Size=2.5", "property Big=3.000000005e+38",
                                     "property Count=7"}) {
            EXPECT_TRUE(has(lines, expected)) << expected << "\n" << testing::PrintToString(lines);
        }
        EXPECT_EQ(startingWith(lines, "property "), 4u) << testing::PrintToString(lines);
        std::vector<std::string> expected;
        for (const char* key : {"Mass", "Volume", "Area", "Density", "Weight"}) {
            expected.push_back(std::string("'Bracket': the float property '") + key +
                               "' holds a value that is not a finite number; it was left out");
        }
        ASSERT_EQ(warnings.size(), expected.size()) << testing::PrintToString(warnings);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_NE(warnings[i].find(expected[i]), std::string::npos) << warnings[i];
        }
    }
}

// conrod.jt with one float property atom set to NaN (in ../shared/repro): one
// warning, and every float property of the content document finite.
TEST_F(FloatPropertyImport, ReproducedNaNPropertyIsLeftOut) {
    const std::string path = std::string(KESTRIN_REPRO_DIR) + "/conrod-float-property-nan.jt";
    if (testsupport::readFile(path).empty())
        GTEST_SKIP() << path << " not available (kept outside the repository, in ../shared/repro)";
    std::vector<std::string> lines;
    const std::vector<std::string> warnings = importProperties(path, lines);
    EXPECT_EQ(startingWith(lines, "not finite "), 0u) << testing::PrintToString(lines);
    EXPECT_GT(startingWith(lines, "property "), 0u);
    ASSERT_EQ(warnings.size(), 1u) << testing::PrintToString(warnings);
    EXPECT_NE(warnings[0].find("holds a value that is not a finite number; it was left out"), std::string::npos)
        << warnings[0];
}

}  // namespace
