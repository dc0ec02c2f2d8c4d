// The component libkestrin.so driven by the host program kestrin-host, as a
// user runs it: registration, the sample model, each error code with its exit
// code, progress and text, and cancels.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "PackageCheck.h"
#include "dwf/publisher/model/ModelTestSupport.h"
#include "support/TestSupport.h"

namespace {

const std::string kBin = KESTRIN_BIN_DIR;
const std::string kHost = kBin + "/kestrin-host";
const std::string kComponent = kBin + "/libkestrin.so";
const std::string kSample = std::string(KESTRIN_EXAMPLES_DIR) + "/bicycle.jt";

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

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class ImportEndToEnd : public ::testing::Test {
protected:
    // Runs the host with its registry, temporary folder and toolkit faults of the test.
    HostRun host(const std::string& arguments, const std::string& environment = std::string()) {
        HostRun run;
        const std::string env = "KESTRIN_REGISTRY='" + dir.file("reg.ini") + "' TMP='" + tmp.path() +
                                "' JTK_STANDIN_FAULTS= " + environment;
        run.exit = testsupport::run(env + " '" + kHost + "' --quiet " + arguments, &run.output);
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
        {"101 no model stream", threeParts, "", "TMP='" + tmp.path() + "/missing'",
         {"error: The DWF package could not be started."}},
        {"103 no such file", dir.file("missing.jt"), "", "", {imported, read}},
        {"104 no exporter", exactOnly, "", "JTK_STANDIN_FAULTS=no-exporter",
         {imported, "error: The JT tessellator could not be started."}},
        {"105 copy unreadable", exactOnly, "", "JTK_STANDIN_FAULTS=copy-unloadable",
         {imported, "error: The tessellated copy of the JT file could not be read."}},
        {"103 reload fails", exactOnly, "", "JTK_STANDIN_FAULTS=reload-fails", {imported, read}},
        {"109 package not written", threeParts, "", "", {"error: The DWF package could not be written."}},
        {"110 texture without pixels", texture, "", "", {"error: A texture of the JT file could not be translated."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string model = c.model;
        HostRun run;
        if (std::string(c.what).rfind("109", 0) == 0) {
            // The package goes into a folder that does not exist.
            run = host("--module '" + kComponent + "' '" + model + "' '" + dir.file("no/such/out.dwf") + "'");
        } else {
            run = import(model, c.options, c.environment);
        }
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
    // Reports: the start, the load's polls, the counting, the export of the brake's
    // copy and the publishing; stop in each stretch.
    for (int report : {1, 5, 16, 20, 24, 28, 31}) {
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
