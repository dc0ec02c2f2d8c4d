// The component libkestrin.so driven by the host program kestrin-host, as a
// user runs it: registration, the sample model, each error code with its exit
// code, progress and text, and cancels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "HostImport.h"
#include "PackageCheck.h"
#include "dwf/mirrax/MatrixRecords.h"
#include "dwf/mirrax/TextureRecords.h"
#include "dwf/publisher/model/ModelTestSupport.h"
#include "importer/ImportContext.h"
#include "importer/ImportState.h"
#include "importer/ImportTestSupport.h"
#include "importer/ShapeGeometry.h"
#include "platform/jtk/ModelLoader.h"
#include "support/TestSupport.h"

namespace {

using namespace hostimport;

class ImportEndToEnd : public HostImport {};

const std::string kSample = std::string(KESTRIN_EXAMPLES_DIR) + "/bicycle.jt";
// The tests' own copy of the component, built with the toolkit's fault switches.
const std::string kFaultComponent = std::string(KESTRIN_TEST_BIN_DIR) + "/libkestrin.so";

using importtest::filesIn;
using importtest::u16;

TEST_F(ImportEndToEnd, TheComponentExportsItsFourEntryPointsOnly) {
    if (!testsupport::haveTool("nm")) GTEST_SKIP() << "nm missing";
    std::string output;
    ASSERT_EQ(testsupport::run("nm -D --defined-only '" + kComponent + "' | awk '$2 == \"T\" {print $3}' | sort",
                               &output),
              0);
    EXPECT_EQ(output, "DllCanUnloadNow\nDllGetClassObject\nDllRegisterServer\nDllUnregisterServer\n");
}

TEST_F(ImportEndToEnd, RegisteredComponentIsFoundByItsName) {
    ASSERT_EQ(host("register '" + kComponent + "'").exit, 0);
    std::vector<unsigned char> bytes = testsupport::readFile(dir.file("reg.ini"));
    const std::string text(bytes.begin(), bytes.end());
    for (const char* expected : {"Kestrin.KestrinImplementor.1", "CKestrinImplementor Object", "Kestrin.DLL",
                                 "ThreadingModel=apartment", "Kestrin 1.0 Type Library", "libkestrin.so"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    HostRun run = host("--progid Kestrin.KestrinImplementor '" + dir.file("none.jt") + "' '" +
                       dir.file("out.dwf") + "'");
    EXPECT_EQ(run.exit, 2) << run.output;  // found and run: the file is missing
    ASSERT_EQ(host("unregister '" + kComponent + "'").exit, 0);
    bytes = testsupport::readFile(dir.file("reg.ini"));
    const std::string after(bytes.begin(), bytes.end());
    EXPECT_EQ(after.find("Kestrin"), std::string::npos) << after;
    EXPECT_EQ(host("--progid Kestrin.KestrinImplementor a.jt b.dwf").exit, 3);
}

TEST_F(ImportEndToEnd, EachFailureEndsWithItsCodesNewestFirst) {
    const std::string threeParts = write("three.jt", R"(jtstandin 1
node a assembly "A" { child p child q child r }
node p part "P" { shapes strips { prim v 0 0 0 1 0 0 0 1 0 } }
node q part "Q" { shapes strips { prim v 0 0 0 1 0 0 0 1 0 } }
node r part "R" { shapes strips { prim v 0 0 0 1 0 0 0 1 0 } }
root a
)");
    const std::string exactOnly = write("exact.jt", R"(jtstandin 1
node p part "P" { exact 2 { shapes strips { prim v 0 0 0 1 0 0 0 1 0 } } }
root p
)");
    const std::string texture = write("texture.jt", R"(jtstandin 1
node p part "P" { texture { file "gone.ppm" } shapes polygons { prim v 0 0 0 1 0 0 0 1 0 } }
root p
)");
    const std::string read = "error: The JT file could not be read.";
    const std::string imported = "error: The JT file could not be imported.";
    struct Case {
        const char* what;
        std::string model, options, environment;
        std::vector<std::string> errors;
    } cases[] = {
        // A case with fault switches runs the tests' copy of the component: the product ignores them.
        // 101 (no temporary folder) and 109 (no output folder) are refused by the host before
        // the import starts: see HostProgramTest for both.
        {"103 no such file", dir.file("missing.jt"), "", "", {imported, read}},
        {"104 no exporter", exactOnly, "", "JTK_STANDIN_FAULTS=no-exporter",
         {imported, "error: The JT tessellator could not be started."}},
        {"105 copy unreadable", exactOnly, "", "JTK_STANDIN_FAULTS=copy-unloadable",
         {imported, "error: The tessellated copy of the JT file could not be read."}},
        {"103 reload fails", exactOnly, "", "JTK_STANDIN_FAULTS=reload-fails", {imported, read}},
        {"110 texture without pixels", texture, "", "", {"error: A texture of the JT file could not be translated."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string& component = c.environment.empty() ? kComponent : kFaultComponent;
        const HostRun run = host(c.options + " --module '" + component + "' '" + c.model + "' '" +
                                     dir.file("out.dwf") + "'",
                                 c.environment);
        EXPECT_EQ(run.exit, 2) << run.output;
        EXPECT_NE(run.output.find("ImportDwf -> 0x80004005 (E_FAIL)"), std::string::npos) << run.output;
        EXPECT_EQ(linesStartingWith(run.output, "error"), c.errors) << run.output;
        const std::vector<std::string> progress = linesStartingWith(run.output, "progress");
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.front(), "progress 0");
        EXPECT_EQ(progress.back(), "progress 101") << "the failure closes the host's display";
        EXPECT_TRUE(filesIn(tmp.path()).empty()) << "temporary files left";
        EXPECT_TRUE(filesIn(dir.path()) == std::vector<std::string>({"exact.jt", "texture.jt", "three.jt"}))
            << "no package is left";
    }
}

TEST_F(ImportEndToEnd, OnlyTheTestsCopyOfTheComponentObeysTheFaultSwitches) {
    // The component any configure builds (bin/) must never fail on purpose; the tests' copy
    // (test-bin/) must, or the failure cases above test nothing.
    struct Case {
        const char* what;
        std::string component;
        int exit;
    } cases[] = {
        {"the product", kComponent, 0},
        {"the tests' copy", kFaultComponent, 2},
    };
    const std::string model =
        write("one.jt", "jtstandin 1\nnode p part \"P\" { shapes strips { prim v 0 0 0 1 0 0 0 1 0 } }\nroot p\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HostRun run = host("--module '" + c.component + "' '" + model + "' '" + dir.file("out.dwf") + "'",
                                 "JTK_STANDIN_FAULTS=load-fails");
        EXPECT_EQ(run.exit, c.exit) << run.output;
        ::unlink(dir.file("out.dwf").c_str());
    }
    // Nor does the product's component carry the variable's name at all, where the tests' does.
    if (!testsupport::haveTool("grep")) GTEST_SKIP() << "grep missing";
    EXPECT_EQ(testsupport::run("grep -qa JTK_STANDIN_FAULTS '" + kComponent + "'"), 1);
    EXPECT_EQ(testsupport::run("grep -qa JTK_STANDIN_FAULTS '" + kFaultComponent + "'"), 0);
}

TEST_F(ImportEndToEnd, ANumberInPlaceOfThePathIsRefused) {
    HostRun run = import(kSample, "--variant-i4");
    EXPECT_NE(run.output.find("E_INVALIDARG"), std::string::npos) << run.output;
    EXPECT_TRUE(linesStartingWith(run.output, "progress").empty());
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

TEST_F(ImportEndToEnd, CancellingAtSeveralPointsLeavesNothing) {
    // Reports: the start (1), the load's polls (to 13), the counting (to 27), the
    // export of the brake's copy (to 33) and the publishing; stop in each stretch.
    for (int report : {1, 5, 16, 22, 29, 32, 36}) {
        SCOPED_TRACE(report);
        HostRun run = import(kSample, "--cancel-at-report " + std::to_string(report));
        EXPECT_EQ(run.exit, 1) << run.output;
        EXPECT_NE(run.output.find("ImportDwf -> 0x00000001 (S_FALSE)"), std::string::npos) << run.output;
        EXPECT_TRUE(linesStartingWith(run.output, "error").empty()) << run.output;
        const std::vector<std::string> progress = linesStartingWith(run.output, "progress");
        // The start's own report is not a poll: a stop there is seen at the load's first.
        EXPECT_EQ(static_cast<int>(progress.size()), report == 1 ? 2 : report) << run.output;
        EXPECT_NE(progress.back().find("-> stop"), std::string::npos);
        EXPECT_TRUE(filesIn(tmp.path()).empty()) << "temporary files left";
        EXPECT_TRUE(filesIn(dir.path()).empty()) << "a package was left";
    }
}

}  // namespace

TEST_F(ImportEndToEnd, TheSampleBecomesAWholePackage) {
    HostRun run = import(kSample);
    ASSERT_EQ(run.exit, 0) << run.output;
    EXPECT_NE(run.output.find("ImportDwf -> 0x00000000 (S_OK)"), std::string::npos);
    EXPECT_TRUE(linesStartingWith(run.output, "error").empty()) << run.output;
    std::vector<long> progress;
    for (const std::string& line : linesStartingWith(run.output, "progress")) progress.push_back(std::stol(line.substr(9)));
    ASSERT_GE(progress.size(), 4u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end() - 2)) << run.output;
    EXPECT_EQ(std::vector<long>(progress.end() - 2, progress.end()), (std::vector<long>{100, 101}));
    EXPECT_TRUE(filesIn(tmp.path()).empty()) << "temporary files left";

    testsupport::TempDir members;
    const std::map<std::string, std::string> files = checkPackage(dir.file("out.dwf"), members.path());
    ASSERT_FALSE(files.empty());
    const modeltest::Bytes stream = memberEndingWith(files, ".w3d");
    ASSERT_FALSE(stream.empty());
    const StreamContent content = readStream(stream);
    // The wheel (an assembly) with its tyre and hub, and the pedal: written once each.
    EXPECT_EQ(content.includeSegments.size(), 4u);
    EXPECT_EQ(content.includeReferences.size(), 9u);  // wheel, tyre, hub twice; the pedal three times
    EXPECT_EQ(content.textures, 1);
    EXPECT_EQ(content.triangles, modelTriangles(kSample));
    // The summary line tells what the package holds.
    const std::vector<std::string> summary = linesStartingWith(run.output, "wrote ");
    ASSERT_EQ(summary.size(), 1u) << run.output;
    long bytes = 0, parts = 0, shells = 0, triangles = 0, warnings = -1;
    const std::string prefix = "wrote " + dir.file("out.dwf") + ": ";
    ASSERT_EQ(summary[0].rfind(prefix, 0), 0u) << summary[0];
    ASSERT_EQ(std::sscanf(summary[0].c_str() + prefix.size(),
                          "%ld bytes, %ld parts, %ld shells, %ld triangles, %ld warnings", &bytes, &parts, &shells,
                          &triangles, &warnings),
              5)
        << summary[0];
    EXPECT_EQ(bytes, static_cast<long>(testsupport::readFile(dir.file("out.dwf")).size()));
    EXPECT_EQ(shells, content.shells);
    // Triangles as the stream holds them, repeated corners included (each polygon's
    // closing corner makes one), as kestrin-w3dinfo counts them from the package.
    EXPECT_EQ(triangles, content.heldTriangles);
    EXPECT_GT(content.heldTriangles, content.triangles);
    std::string info;
    ASSERT_EQ(testsupport::run("'" + kBin + "/kestrin-w3dinfo' '" + memberPathEndingWith(files, ".w3d") + "'", &info),
              0)
        << info;
    const std::vector<std::string> counted = linesStartingWith(info, "triangles: ");
    ASSERT_EQ(counted.size(), 1u) << info;
    EXPECT_EQ(counted[0], "triangles: " + std::to_string(triangles)) << info;
    EXPECT_EQ(warnings, 0);
    EXPECT_GT(parts, 0);

    // The texture decodes, the properties reach the content.
    const modeltest::Bytes jpeg = memberEndingWith(files, ".jpg");
    ASSERT_FALSE(jpeg.empty());
    if (testsupport::haveTool("djpeg")) {
        testsupport::writeFile(members.file("t.jpg"), jpeg);
        std::string output;
        EXPECT_EQ(testsupport::run("djpeg -pnm '" + members.file("t.jpg") + "' > /dev/null", &output), 0) << output;
    }
    const std::string xml = xmlMembers(files);
    // The mass 2.35 is a float: written with 10 significant digits it reads 2.349999905.
    for (const char* text : {"Kestrin Cycles", "Aluminium", "2.349999905", "2024.3.1  10:30:00", "PD-7", "28 x 1.75"})
        EXPECT_NE(xml.find(text), std::string::npos) << text;
}

// conrod.jt, a real JT 8.0 file (fetched by scripts/fetch-sample.sh, never committed),
// becomes a whole package through the host.
TEST_F(ImportEndToEnd, TheRealSampleBecomesAWholePackage) {
    const std::string sample = std::string(KESTRIN_SAMPLE_DIR) + "/conrod.jt";
    if (testsupport::readFile(sample).empty())
        GTEST_SKIP() << "conrod.jt not available (run scripts/fetch-sample.sh)";
    HostRun run = import(sample);
    ASSERT_EQ(run.exit, 0) << run.output;
    EXPECT_TRUE(linesStartingWith(run.output, "error").empty()) << run.output;
    EXPECT_TRUE(filesIn(tmp.path()).empty()) << "temporary files left";

    testsupport::TempDir members;
    const std::map<std::string, std::string> files = checkPackage(dir.file("out.dwf"), members.path());
    ASSERT_FALSE(files.empty());
    const modeltest::Bytes stream = memberEndingWith(files, ".w3d");
    const Placed placed = placeShells(stream);
    std::printf("conrod.jt: %ld shells, %ld triangles (%ld zero-area) written; %ld shell uses, %ld triangles "
                "(%ld zero-area); box %g %g %g .. %g %g %g\n",
                placed.shells, placed.shellTriangles, placed.shellZeroArea, placed.shellUses, placed.triangles,
                placed.zeroArea, placed.box[0], placed.box[1], placed.box[2], placed.box[3], placed.box[4],
                placed.box[5]);
    // Each of the file's 9 shapes is written once, every triangle of its strips kept:
    // the zero-area triangles that stitch strips together too (two equal corners).
    EXPECT_EQ(placed.shells, 9);
    EXPECT_EQ(placed.shellTriangles, 17943);
    EXPECT_EQ(placed.shellZeroArea, 2357);
    EXPECT_EQ(placed.shellTriangles, modelTriangles(sample));
    // Through the include references, all 29 shape instances are in the tree, with
    // the file's 56,669 strip triangles (7,487 of them zero-area).
    EXPECT_EQ(placed.shellUses, 29);
    EXPECT_EQ(placed.triangles, 56669);
    EXPECT_EQ(placed.zeroArea, 7487);
    // The 8 parts are used 25 times (conn_rod has two shapes): 22 times through the
    // include segments of the shared subtrees, and three parts used once (end_1,
    // cyl_3, end_2) are written in place.
    EXPECT_EQ(placed.partUses, 22);
    EXPECT_EQ(placed.inPlaceUses, 3);
    // The world box of the placed vertices.
    const float box[6] = {-77.985f, -65.0f, -77.853f, 67.5f, 363.0f, 250.082f};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(placed.box[i], box[i], 0.01) << i;

    // The parts' names and properties reach the content.
    const std::string xml = xmlMembers(files);
    for (const char* part : {"conn_rod_new_SOLIDS", "cyl_1_SOLIDS", "cyl_2_SOLIDS", "cyl_3_SOLIDS", "end_1_SOLIDS",
                             "end_2_SOLIDS", "lever_SOLIDS", "rod-axis_SOLIDS", "_nTrisLODs"})
        EXPECT_NE(xml.find(part), std::string::npos) << part;
}

TEST_F(ImportEndToEnd, ASecondImportInTheSameProcessGivesTheSamePackage) {
    std::vector<StreamContent> streams;
    std::vector<modeltest::Bytes> textures;
    std::vector<size_t> counts;
    const importtest::ScopedTmp tmpVariable(tmp.path());
    for (const char* name : {"first.dwf", "second.dwf"}) {
        ImportState::BeginImport(nullptr);
        const HRESULT result = RunImport(u16(kSample), u16(dir.file(name)));
        ImportState::EndImport();
        ASSERT_EQ(result, S_OK) << ErrorCodeList::Count();
        testsupport::TempDir members;
        const std::map<std::string, std::string> files = checkPackage(dir.file(name), members.path());
        counts.push_back(files.size());
        streams.push_back(readStream(memberEndingWith(files, ".w3d")));
        textures.push_back(memberEndingWith(files, ".jpg"));
    }
    EXPECT_EQ(counts[0], counts[1]);
    EXPECT_EQ(streams[0].shape, streams[1].shape) << "the streams differ beyond their keys";
    EXPECT_EQ(textures[0], textures[1]);
    EXPECT_TRUE(filesIn(tmp.path()).empty());
}
