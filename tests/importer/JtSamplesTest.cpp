// Two real JT 9.5 assemblies (read from ../shared/jt-samples, never committed)
// imported through the host program as a user does: the package passes the
// outside checks, its W3D stream places every instance's triangles inside the
// box the file declares, and every part's name and properties reach the content.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "HostImport.h"
#include "PackageCheck.h"
#include "importer/ImportTestSupport.h"
#include "platform/jtk/ModelLoader.h"
#include "support/TestSupport.h"

namespace {

using namespace hostimport;

class JtSamples : public HostImport {};

const std::string kDir = KESTRIN_JT_SAMPLES_DIR;

struct Sample {
    const char* file;
    long shellTriangles;   // each part's mesh once
    long placedTriangles;  // over every instance
    long shellUses;        // shape instances
    float box[6];          // the box the placed triangles span
    float tolerance;       // on each side of it
};

// CoffeeMaker: 44 parts at their _nTrisLODs level 0 figures, 64 uses; its root
// partition declares the box (-3.184, -3.78, -0.125)..(3.184, 11.28, 7.749), of
// which the triangles span all but the x range. The plate: 172 triangles and a
// screw of 314 used twice, spanning the box of the assembly exported as JT 8.0.
const Sample kSamples[] = {
    {"CoffeeMaker.jt", 46936, 72991, 64, {-2.503f, -3.78f, -0.125f, 2.456f, 11.282f, 7.749f}, 1e-3f},
    {"opening_protection_plate1_jt9.5.jt", 486, 800, 3, {-15, -40, -20, 15, 40, 25}, 1e-3f},
};

// The model as the toolkit loads it: every part's name and every property key
// and text value, and the box the root declares.
struct ModelFacts {
    std::set<std::string> texts;
    std::array<double, 6> rootBox{};
};

ModelFacts modelFacts(const std::string& path) {
    const std::vector<unsigned char> bytes = testsupport::readFile(path);
    const jtk::Model model = jtk::loadModel(bytes.data(), bytes.size(), nullptr);
    ModelFacts facts;
    EXPECT_TRUE(model.nodes[model.root].hasBBox);
    facts.rootBox = model.nodes[model.root].bbox;
    for (const jtk::Node& node : model.nodes) {
        if (node.type != jtk::kPartType) continue;
        facts.texts.insert(node.name);
        for (const jtk::Property& p : node.properties) {
            facts.texts.insert(p.key);
            if (p.kind == jtk::kTextProperty && !p.text.empty()) facts.texts.insert(p.text);
        }
    }
    return facts;
}

// Which of the texts (UTF-8, hex-coded one a line in argv[1]) no attribute value
// or element text of the XML members (argv[2:]) holds, as ElementTree reads them.
const char* const kTextsMissing = R"PY(
import sys, xml.etree.ElementTree as ET
wanted = [bytes.fromhex(line.strip()).decode('utf-8') for line in open(sys.argv[1]) if line.strip()]
seen = []
for path in sys.argv[2:]:
    for element in ET.parse(path).iter():
        seen.extend(element.attrib.values())
        if element.text:
            seen.append(element.text)
seen = '\n'.join(seen)
for text in wanted:
    if text not in seen:
        print('missing', text.encode('utf-8').hex())
print('ok')
)PY";

std::string hex(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST_F(JtSamples, ImportWholeThroughTheHost) {
    for (const Sample& sample : kSamples) {
        const std::string path = kDir + "/" + sample.file;
        SCOPED_TRACE(sample.file);
        if (testsupport::readFile(path).empty()) {
            GTEST_SKIP() << path << " not available (the real JT samples are kept outside the repository, in "
                                    "../shared/jt-samples)";
        }
        HostRun run = import(path);
        ASSERT_EQ(run.exit, 0) << run.output;
        EXPECT_NE(run.output.find("ImportDwf -> 0x00000000 (S_OK)"), std::string::npos) << run.output;
        EXPECT_TRUE(linesStartingWith(run.output, "error").empty()) << run.output;
        EXPECT_TRUE(linesStartingWith(run.output, "warning").empty()) << run.output;
        EXPECT_TRUE(importtest::filesIn(tmp.path()).empty()) << "temporary files left";

        testsupport::TempDir members;
        const std::map<std::string, std::string> files = checkPackage(dir.file("out.dwf"), members.path());
        ASSERT_FALSE(files.empty());
        const Placed placed = placeShells(memberEndingWith(files, ".w3d"));
        std::printf("%s: %ld shells, %ld triangles written; %ld shell uses, %ld triangles placed; box %g %g %g .. "
                    "%g %g %g\n",
                    sample.file, placed.shells, placed.shellTriangles, placed.shellUses, placed.triangles,
                    placed.box[0], placed.box[1], placed.box[2], placed.box[3], placed.box[4], placed.box[5]);
        // Closed meshes of triangles: none of zero area.
        EXPECT_EQ(placed.shellTriangles, sample.shellTriangles);
        EXPECT_EQ(placed.shellTriangles, modelTriangles(path));
        EXPECT_EQ(placed.triangles, sample.placedTriangles);
        EXPECT_EQ(placed.zeroArea, 0);
        EXPECT_EQ(placed.shellUses, sample.shellUses);
        // Inside the box the root declares, and spanning the expected one.
        const ModelFacts facts = modelFacts(path);
        for (int k = 0; k < 3; ++k) {
            EXPECT_GE(placed.box[k], facts.rootBox[k] - 1e-4) << k;
            EXPECT_LE(placed.box[k + 3], facts.rootBox[k + 3] + 1e-4) << k;
            EXPECT_NEAR(placed.box[k], sample.box[k], sample.tolerance) << k;
            EXPECT_NEAR(placed.box[k + 3], sample.box[k + 3], sample.tolerance) << k;
        }
        // Every part name and property reaches the content.
        std::string wanted;
        for (const std::string& text : facts.texts) wanted += hex(text) + "\n";
        testsupport::writeFile(members.file("wanted.txt"), wanted);
        std::vector<std::string> arguments{members.file("wanted.txt")};
        for (const auto& member : files) {
            if (member.first.size() > 4 && member.first.compare(member.first.size() - 4, 4, ".xml") == 0)
                arguments.push_back(member.second);
        }
        std::string missing;
        EXPECT_EQ(testsupport::runPython(kTextsMissing, arguments, &missing), 0) << missing;
        EXPECT_EQ(missing, "ok\n");
    }
}

// CoffeeMaker.jt with one shape segment that decodes to coordinates that are not
// finite numbers (in ../shared/repro, never committed): the import succeeds without
// that shape, says so in one warning naming its part, and writes the other 43.
TEST_F(JtSamples, AShapeThatIsNotFiniteIsLeftOutOfTheImport) {
    const std::string path = std::string(KESTRIN_REPRO_DIR) + "/coffeemaker-one-shape-not-finite.jt";
    if (testsupport::readFile(path).empty())
        GTEST_SKIP() << path << " not available (kept outside the repository, in ../shared/repro)";
    HostRun run = import(path);
    ASSERT_EQ(run.exit, 0) << run.output;
    EXPECT_TRUE(linesStartingWith(run.output, "error").empty()) << run.output;
    const std::vector<std::string> warnings = linesStartingWith(run.output, "warning: ");
    ASSERT_EQ(warnings.size(), 1u) << run.output;
    EXPECT_NE(warnings[0].find("part 'thermo_base': a shape was left out: "), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("not a finite number"), std::string::npos) << warnings[0];
    const std::vector<std::string> summary = linesStartingWith(run.output, "wrote ");
    ASSERT_EQ(summary.size(), 1u) << run.output;
    EXPECT_NE(summary[0].find(" 43 shells, "), std::string::npos) << summary[0];
    EXPECT_NE(summary[0].find(" 1 warnings, "), std::string::npos) << summary[0];

    testsupport::TempDir members;
    const std::map<std::string, std::string> files = checkPackage(dir.file("out.dwf"), members.path());
    ASSERT_FALSE(files.empty());
    const Placed placed = placeShells(memberEndingWith(files, ".w3d"));
    EXPECT_EQ(placed.shells, 43);
    EXPECT_EQ(placed.zeroArea, 0);
}

}  // namespace
