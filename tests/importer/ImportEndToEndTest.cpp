// The component libkestrin.so driven by the host program kestrin-host, as a
// user runs it: registration, the sample model, each error code with its exit
// code, progress and text, and cancels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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

const std::string kBin = KESTRIN_BIN_DIR;
const std::string kHost = kBin + "/kestrin-host";
const std::string kComponent = kBin + "/libkestrin.so";
const std::string kSample = std::string(KESTRIN_EXAMPLES_DIR) + "/bicycle.jt";

using importtest::filesIn;
using importtest::u16;

struct HostRun {
    int exit;
    std::string output;
};

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    }
    return lines;
}

class ImportEndToEnd : public ::testing::Test {
protected:
    // Runs the host with its registry, temporary folder and toolkit faults of the test.
    HostRun host(const std::string& arguments, const std::string& environment = std::string()) {
        HostRun run;
        const std::string env = "KESTRIN_REGISTRY='" + dir.file("reg.ini") + "' TMP='" + tmp.path() +
                                "' JTK_STANDIN_FAULTS= " + environment;
        run.exit = testsupport::run(env + " '" + kHost + "' --verbose " + arguments, &run.output);
        return run;
    }
    HostRun import(const std::string& model, const std::string& options = std::string(),
                   const std::string& environment = std::string()) {
        return host(options + " --module '" + kComponent + "' '" + model + "' '" + dir.file("out.dwf") + "'",
                    environment);
    }
    std::string write(const std::string& name, const std::string& text) {
        testsupport::writeFile(dir.file(name), text);
        return dir.file(name);
    }

    testsupport::TempDir dir, tmp;
};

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
        const HostRun run = import(c.model, c.options, c.environment);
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

namespace {

// Triangles the model's geometry makes: strips one per corner after the second,
// polygons a fan (their repeated first corner adds none), primitives as tessellated.
long modelTriangles(const std::string& path) {
    const std::vector<unsigned char> bytes = testsupport::readFile(path);
    jtk::Model model = jtk::loadModel(bytes.data(), bytes.size(), [](int) { return true; });
    long count = 0;
    auto sets = [&](const std::vector<jtk::ShapeSet>& shapes) {
        for (const jtk::ShapeSet& set : shapes) {
            if (set.type != kStripSetType && set.type != kPolygonSetType) continue;
            for (const jtk::Primitive& p : set.primitives) {
                const long n = static_cast<long>(p.vertices.size() / 3);
                if (n >= 3) count += n - 2;
            }
        }
    };
    for (const jtk::Node& node : model.nodes) {
        sets(node.shapes);
        sets(node.exactShapes);
        for (const jtk::PrimitiveShapeSet& set : node.primitiveShapes) {
            for (const jtk::PrimitiveShape& p : set.primitives) {
                PrimitiveGeometry g = TessellatePrimitive(set.type, p.points.data(),
                                                          static_cast<int>(p.points.size() / 3),
                                                          p.parameters.data(),
                                                          static_cast<int>(p.parameters.size()));
                for (const ShellGeometry& shell : g.shells) {
                    for (size_t at = 0; at < shell.faces.size(); at += shell.faces[at] + 1) {
                        count += shell.faces[at] - 2;
                    }
                }
            }
        }
    }
    return count;
}

// What the W3D stream of a package holds, read back with the project's reader.
struct StreamContent {
    std::vector<std::string> includeSegments, includeReferences;
    long shells = 0, triangles = 0, textures = 0;
    std::vector<std::string> shape;  // opcodes and names, identifiers replaced by their order
};

StreamContent readStream(const modeltest::Bytes& stream) {
    StreamContent out;
    std::vector<std::string> keys;
    auto canonical = [&keys](const std::string& name) {
        const size_t digits = name.find_first_of("0123456789");
        if (digits == std::string::npos) return name;
        const std::string number = name.substr(digits);
        auto at = std::find(keys.begin(), keys.end(), number);
        if (at == keys.end()) at = keys.insert(keys.end(), number);
        return name.substr(0, digits) + "#" + std::to_string(at - keys.begin());
    };
    modeltest::Recorder::Inspect inspect = [&](const modeltest::SeenRecord& r) {
        if (r.opcode == TKE_Open_Segment && r.name.rfind("?Include Library/", 0) == 0)
            out.includeSegments.push_back(r.name);
        if (r.opcode == TKE_Include_Segment) out.includeReferences.push_back(r.name);
        if (r.opcode == TKE_Texture) ++out.textures;
        if (r.opcode == TKE_Shell) {
            auto* shell = static_cast<TK_Shell*>(r.handler);
            ++out.shells;
            const int* f = shell->GetFaceList();
            const bool strips = (shell->GetSubop() & TK_Polyhedron::TKSH_TRISTRIPS) != 0;
            for (int at = 0; at < shell->GetFaceListLength(); at += std::abs(f[at]) + 1) {
                const int n = f[at];
                for (int k = 0; k + 2 < n; ++k) {
                    const int a = strips ? f[at + 1 + k] : f[at + 1], b = f[at + 2 + k], c = f[at + 3 + k];
                    if (a != b && b != c && a != c) ++out.triangles;
                }
            }
        }
        if (r.opcode != TKE_Tag) out.shape.push_back(std::string(1, static_cast<char>(r.opcode)) + canonical(r.name));
    };
    modeltest::read_back(stream, inspect);
    return out;
}

// What a viewer of the stream shows: each shell at each place the tree puts it,
// through nested segments, their modelling matrices and the include references.
struct Placed {
    long shellUses = 0, triangles = 0, zeroArea = 0;  // over every use
    long shells = 0, shellTriangles = 0, shellZeroArea = 0;  // each shell once
    float box[6] = {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
    long partUses = 0;     // include references that place shells
    long inPlaceUses = 0;  // shells placed outside any include segment
};

Placed placeShells(const modeltest::Bytes& stream) {
    struct Shell {
        std::vector<float> points;
        long triangles = 0, zeroArea = 0;
    };
    struct Segment {
        std::string name;
        std::vector<float> matrix;  // empty when the segment has none
        std::vector<int> children, shells;
        std::vector<std::string> includes;
    };
    std::vector<Segment> segments;
    std::vector<Shell> shells;
    std::vector<int> open, roots;
    Placed out;
    modeltest::Recorder::Inspect inspect = [&](const modeltest::SeenRecord& r) {
        if (r.opcode == TKE_Open_Segment) {
            (open.empty() ? roots : segments[open.back()].children).push_back(static_cast<int>(segments.size()));
            open.push_back(static_cast<int>(segments.size()));
            segments.push_back({r.name, {}, {}, {}, {}});
        } else if (r.opcode == TKE_Close_Segment) {
            if (!open.empty()) open.pop_back();
        } else if (open.empty()) {
            return;
        } else if (r.opcode == TKE_Modelling_Matrix) {
            const float* m = static_cast<TK_Matrix*>(r.handler)->Matrix;
            segments[open.back()].matrix.assign(m, m + 16);
        } else if (r.opcode == TKE_Include_Segment) {
            segments[open.back()].includes.push_back(r.name);
        } else if (r.opcode == TKE_Shell) {
            auto* handler = static_cast<TK_Shell*>(r.handler);
            Shell shell;
            shell.points.assign(handler->GetPoints(), handler->GetPoints() + 3 * handler->GetPointCount());
            const int* f = handler->GetFaceList();
            const bool strips = (handler->GetSubop() & TK_Polyhedron::TKSH_TRISTRIPS) != 0;
            const int count = handler->GetPointCount();
            auto same = [&shell, count](int a, int b) {
                if (a < 0 || b < 0 || a >= count || b >= count) return false;
                return std::equal(&shell.points[3 * a], &shell.points[3 * a + 3], &shell.points[3 * b]);
            };
            for (int at = 0; at < handler->GetFaceListLength(); at += std::abs(f[at]) + 1) {
                for (int k = 0; k + 2 < f[at]; ++k) {
                    const int a = strips ? f[at + 1 + k] : f[at + 1], b = f[at + 2 + k], c = f[at + 3 + k];
                    ++shell.triangles;
                    if (same(a, b) || same(b, c) || same(a, c)) ++shell.zeroArea;
                }
            }
            ++out.shells;
            out.shellTriangles += shell.triangles;
            out.shellZeroArea += shell.zeroArea;
            segments[open.back()].shells.push_back(static_cast<int>(shells.size()));
            shells.push_back(std::move(shell));
        }
    };
    modeltest::read_back(stream, inspect);

    std::map<std::string, int> includeSegments;
    for (int root : roots)
        if (segments[root].name.rfind("?Include Library/", 0) == 0) includeSegments[segments[root].name] = root;
    // Row vectors: a point is p * M, and a segment's matrix comes before its parent's.
    auto multiply = [](const std::vector<float>& a, const std::vector<float>& b) {
        std::vector<float> m(16, 0.0f);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 4; ++k) m[4 * i + j] += a[4 * i + k] * b[4 * k + j];
        return m;
    };
    const std::vector<float> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::function<void(int, const std::vector<float>&, int, bool)> place = [&](int index,
                                                                               const std::vector<float>& outer,
                                                                               int depth, bool included) {
        if (depth > 64) return;
        const Segment& segment = segments[index];
        const std::vector<float> m = segment.matrix.empty() ? outer : multiply(segment.matrix, outer);
        for (int s : segment.shells) {
            const Shell& shell = shells[s];
            ++out.shellUses;
            if (!included) ++out.inPlaceUses;
            out.triangles += shell.triangles;
            out.zeroArea += shell.zeroArea;
            for (size_t p = 0; p + 2 < shell.points.size(); p += 3) {
                for (int axis = 0; axis < 3; ++axis) {
                    const float v = shell.points[p] * m[axis] + shell.points[p + 1] * m[4 + axis] +
                                    shell.points[p + 2] * m[8 + axis] + m[12 + axis];
                    out.box[axis] = std::min(out.box[axis], v);
                    out.box[3 + axis] = std::max(out.box[3 + axis], v);
                }
            }
        }
        for (int child : segment.children) place(child, m, depth + 1, included);
        for (const std::string& name : segment.includes) {
            auto found = includeSegments.find(name);
            if (found == includeSegments.end()) continue;
            const long before = out.shellUses;
            place(found->second, m, depth + 1, true);
            if (out.shellUses > before) ++out.partUses;
        }
    };
    for (int root : roots)
        if (includeSegments.count(segments[root].name) == 0) place(root, identity, 0, false);
    return out;
}

modeltest::Bytes memberEndingWith(const std::map<std::string, std::string>& members, const std::string& end) {
    for (const auto& m : members)
        if (m.first.size() >= end.size() && m.first.compare(m.first.size() - end.size(), end.size(), end) == 0)
            return testsupport::readFile(m.second);
    return {};
}

// Every XML member of a package, one after another.
std::string xmlMembers(const std::map<std::string, std::string>& members) {
    std::string xml;
    for (const auto& m : members) {
        if (m.first.size() > 4 && m.first.compare(m.first.size() - 4, 4, ".xml") == 0) {
            const modeltest::Bytes b = testsupport::readFile(m.second);
            xml.append(b.begin(), b.end());
        }
    }
    return xml;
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
    EXPECT_EQ(triangles, content.triangles);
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
    const char* oldTmp = std::getenv("TMP");
    const std::string savedTmp = oldTmp != nullptr ? oldTmp : "";
    ::setenv("TMP", tmp.path().c_str(), 1);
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
    if (oldTmp != nullptr) {
        ::setenv("TMP", savedTmp.c_str(), 1);
    } else {
        ::unsetenv("TMP");
    }
    EXPECT_EQ(counts[0], counts[1]);
    EXPECT_EQ(streams[0].shape, streams[1].shape) << "the streams differ beyond their keys";
    EXPECT_EQ(textures[0], textures[1]);
    EXPECT_TRUE(filesIn(tmp.path()).empty());
}
