// JT files whose transforms or boxes are not finite numbers, or so large that
// what is computed from them overflows, imported through the host program: the
// import succeeds with one warning naming what was left out, and every float of
// the package's W3D stream that comes from a placement or a box (modelling
// matrices, shell points and normals, the view's camera, boxes) is finite as the
// project's reader reads it back. A part whose groups fan out beyond what an
// import takes loses its shapes, with a warning giving the count and the limit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "HostImport.h"
#include "PackageCheck.h"
#include "dwf/mirrax/CameraRecords.h"
#include "dwf/mirrax/GeometryRecords.h"
#include "platform/jtk/jt/ConrodVariants.h"
#include "platform/jtk/jt/JtMeshFiles.h"
#include "support/TestSupport.h"

namespace {

using namespace hostimport;

// The records of the stream that hold a float that is not finite, as "opcode: field".
std::vector<std::string> notFinite(const modeltest::Bytes& stream, long& views) {
    std::vector<std::string> found;
    auto check = [&found](const modeltest::SeenRecord& r, const char* field, const float* values, long count) {
        for (long i = 0; values != nullptr && i < count; ++i) {
            if (!std::isfinite(values[i])) {
                found.push_back(std::string(1, static_cast<char>(r.opcode)) + ": " + field);
                return;
            }
        }
    };
    modeltest::Recorder::Inspect inspect = [&](const modeltest::SeenRecord& r) {
        if (r.opcode == TKE_Modelling_Matrix) {
            check(r, "matrix", static_cast<TK_Matrix*>(r.handler)->Matrix, 16);
        } else if (r.opcode == TKE_Shell) {
            const auto* shell = static_cast<TK_Shell*>(r.handler);
            check(r, "points", shell->GetPoints(), 3L * shell->GetPointCount());
            check(r, "normals", shell->GetVertexNormals(), 3L * shell->GetVertexNormalCount());
            check(r, "parameters", shell->GetVertexParameters(),
                  static_cast<long>(shell->GetVertexParameterWidth()) * shell->GetVertexParameterCount());
        } else if (r.opcode == TKE_View || r.opcode == TKE_Camera) {
            ++views;
            check(r, "camera", static_cast<TK_Camera*>(r.handler)->Setting, 11);
        } else if (r.opcode == TKE_Bounding_Info) {
            check(r, "box", static_cast<TK_Bounding*>(r.handler)->Values, 6);
        }
    };
    modeltest::read_back(stream, inspect);
    return found;
}

class NonFiniteInput : public HostImport {
protected:
    // Imports the file; answers its warnings and, through *views, the cameras of
    // the stream. Fails the test when the import fails or a float is not finite.
    std::vector<std::string> importFinite(const std::string& path, long* views = nullptr) {
        HostRun run = import(path);
        EXPECT_EQ(run.exit, 0) << run.output;
        EXPECT_TRUE(linesStartingWith(run.output, "error").empty()) << run.output;
        testsupport::TempDir members;
        const std::map<std::string, std::string> files = checkPackage(dir.file("out.dwf"), members.path());
        EXPECT_FALSE(files.empty());
        long seen = 0;
        EXPECT_EQ(notFinite(memberEndingWith(files, ".w3d"), seen), std::vector<std::string>());
        if (views != nullptr) *views = seen;
        return linesStartingWith(run.output, "warning: ");
    }
};

// Inputs that showed the fault (in ../shared/repro, never committed: made from
// conrod.jt): one transform value, one partition box value set to NaN.
TEST_F(NonFiniteInput, ReproducedInputsImportFinite) {
    const struct {
        const char* file;
        const char* warning;
    } cases[] = {
        {"conrod-transform-nan.jt", "a transform holds a value that is not a finite number; it was left out"},
        {"conrod-partition-bbox-nan.jt", "the bounding box holds a value that is not a finite number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = std::string(KESTRIN_REPRO_DIR) + "/" + c.file;
        if (testsupport::readFile(path).empty())
            GTEST_SKIP() << path << " not available (kept outside the repository, in ../shared/repro)";
        const std::vector<std::string> warnings = importFinite(path);
        ASSERT_EQ(warnings.size(), 1u) << testing::PrintToString(warnings);
        EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
    }
}

// Fans of 20 and 22 levels of groups inside one part of conrod.jt (in
// ../shared/repro): that part's shapes are left out before the walk that would keep
// millions of node placements, with the count and the limit in the warning, and the
// rest imports.
TEST_F(NonFiniteInput, ReproducedPartFansLoseThatPartsShapes) {
    for (const char* file : {"part-fan-20.jt", "part-fan-22.jt"}) {
        SCOPED_TRACE(file);
        const std::string path = std::string(KESTRIN_REPRO_DIR) + "/" + file;
        if (testsupport::readFile(path).empty())
            GTEST_SKIP() << path << " not available (kept outside the repository, in ../shared/repro)";
        HostRun run = import(path);
        EXPECT_EQ(run.exit, 0) << run.output;
        EXPECT_EQ(linesStartingWith(run.output, "warning:").size(), 1u) << run.output;
        EXPECT_NE(run.output.find("its shapes were left out: the shape walks of the parts would keep "),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("placements of nodes, more than the 1000000 a file may have"), std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("out of memory"), std::string::npos) << run.output;
    }
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// conrod.jt (JT 8.0) with a value of each kind in its first transform (outside
// any part), in a transform inside a part (a group scaling along x beside one
// that does not), or in the root partition's largest z. What is not finite is
// left out with a warning; a finite 3e38 stays where nothing computed from it
// overflows, and where something would (the part's placed vertices, the view of
// a box reaching 3e38) that is left out instead.
TEST_F(NonFiniteInput, Jt8TransformsAndBoxes) {
    const std::vector<unsigned char> bytes = testsupport::readFile(KESTRIN_SAMPLE_DIR "/conrod.jt");
    if (bytes.empty()) GTEST_SKIP() << "conrod.jt not available (run scripts/fetch-sample.sh)";
    const struct {
        const char* kind;
        float value;
        const char* nodeWarning;   // the transform outside a part; null: none
        const char* partWarning;   // inside a part
        const char* boxWarning;    // the partition's box
        long views;                // with that box
    } cases[] = {
        {"NaN", kNaN, "'rod-assy4.asm;16;0:': a transform holds", "node 200001: a transform holds", "the bounding box holds", 0},
        {"+inf", kInf, "'rod-assy4.asm;16;0:': a transform holds", "node 200001: a transform holds", "the bounding box holds", 0},
        {"-inf", -kInf, "'rod-assy4.asm;16;0:': a transform holds", "node 200001: a transform holds", "the bounding box holds", 0},
        {"3e38", 3e38f, nullptr, "a shape was left out: where the part's transforms place it", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string node = dir.file("variant.jt");
        const auto outside = conrodvariants::withTransformValue(bytes, 0, c.value);
        testsupport::writeFile(node, outside);
        std::vector<std::string> warnings = importFinite(node);
        ASSERT_EQ(warnings.size(), c.nodeWarning != nullptr ? 1u : 0u) << testing::PrintToString(warnings);
        if (c.nodeWarning != nullptr) {
            EXPECT_NE(warnings[0].find(c.nodeWarning), std::string::npos) << warnings[0];
        }

        const auto inside = conrodvariants::fanGraph(bytes, 1, 0, c.value, 1, true);
        testsupport::writeFile(node, inside);
        warnings = importFinite(node);
        ASSERT_EQ(warnings.size(), 1u) << testing::PrintToString(warnings);
        EXPECT_NE(warnings[0].find(c.partWarning), std::string::npos) << warnings[0];

        const auto box = conrodvariants::withPartitionBoxValue(bytes, 5, c.value);
        testsupport::writeFile(node, box);
        long views = -1;
        warnings = importFinite(node, &views);
        ASSERT_EQ(warnings.size(), c.boxWarning != nullptr ? 1u : 0u) << testing::PrintToString(warnings);
        if (c.boxWarning != nullptr) {
            EXPECT_NE(warnings[0].find(c.boxWarning), std::string::npos) << warnings[0];
        }
        EXPECT_EQ(views, c.views);
    }
    // The intact file has its view.
    testsupport::writeFile(dir.file("intact.jt"), bytes);
    long views = 0;
    EXPECT_TRUE(importFinite(dir.file("intact.jt"), &views).empty());
    EXPECT_EQ(views, 1);
}

// JT 9.5 files written here, whose transforms are doubles: a value of each kind
// (and one beyond the float range) on the part or on its shape node.
TEST_F(NonFiniteInput, Jt95Transforms) {
    const struct {
        const char* kind;
        double value;
        const char* partWarning;
        const char* shapeWarning;
    } cases[] = {
        {"NaN", std::nan(""), "'Plate': a transform holds", "'Plate': node 2: a transform holds"},
        {"+inf", std::numeric_limits<double>::infinity(), "'Plate': a transform holds", "'Plate': node 2: a transform holds"},
        {"-inf", -std::numeric_limits<double>::infinity(), "'Plate': a transform holds", "'Plate': node 2: a transform holds"},
        {"1e300", 1e300, "'Plate': a transform holds", "'Plate': node 2: a transform holds"},
        {"3e38", 3e38, nullptr, "a shape was left out: where the part's transforms place it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto part = jtmesh::Writer(9).partTransform(0, c.value).file();
        testsupport::writeFile(dir.file("part.jt"), part);
        std::vector<std::string> warnings = importFinite(dir.file("part.jt"));
        ASSERT_EQ(warnings.size(), c.partWarning != nullptr ? 1u : 0u) << testing::PrintToString(warnings);
        if (c.partWarning != nullptr) {
            EXPECT_NE(warnings[0].find(c.partWarning), std::string::npos) << warnings[0];
        }

        const auto shape = jtmesh::Writer(9).shapeTransform(0, c.value).file();
        testsupport::writeFile(dir.file("shape.jt"), shape);
        warnings = importFinite(dir.file("shape.jt"));
        ASSERT_EQ(warnings.size(), 1u) << testing::PrintToString(warnings);
        EXPECT_NE(warnings[0].find(c.shapeWarning), std::string::npos) << warnings[0];
    }
}

}  // namespace
