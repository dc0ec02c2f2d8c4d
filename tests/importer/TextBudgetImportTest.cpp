// One string of a million characters (a kilobyte compressed) given to many nodes of
// a JT file: as the key and value of a property of 100 groups, or as the name of a
// group placed 100 times. The import wrote 200 MB of XML and took 600 MB; now the
// host refuses the file at once, naming the node, in little memory and with little
// output.
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>

#include "importer/ImportTestSupport.h"
#include "platform/jtk/jt/JtPropertyFiles.h"
#include "support/TestSupport.h"

namespace {

struct HostExit {
    int exit = -1;
    long peakKilobytes = -1;
};

// Runs the host from a small Python process, which reports the host's exit code and
// peak memory (its own, not that of this test's process); its standard error goes to
// errors, its standard output nowhere.
HostExit run(const std::string& errors, const std::string& arguments) {
    std::string output;
    testsupport::run("python3 -c 'import resource, subprocess, sys; "
                     "code = subprocess.run(sys.argv[2:], stdout=subprocess.DEVNULL, stderr=open(sys.argv[1], \"w\"))"
                     ".returncode; "
                     "print(code, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' '" +
                         errors + "' " + arguments,
                     &output);
    HostExit out;
    EXPECT_EQ(std::sscanf(output.c_str(), "%d %ld", &out.exit, &out.peakKilobytes), 2) << output;
    return out;
}

}  // namespace

TEST(TextBudgetImport, ALongStringGivenToManyNodesIsRefusedAtOnce) {
    for (const char* kind : {"property of 100 groups", "name of a group placed 100 times"}) {
        SCOPED_TRACE(kind);
        const jtprops::File file = jtprops::oneLongStringFile(kind[0] == 'p');
        const std::vector<std::uint8_t> bytes = file.bytes();
        testsupport::TempDir dir, tmp;
        testsupport::writeFile(dir.file("model.jt"), std::string(bytes.begin(), bytes.end()));
        if (!testsupport::haveTool("python3")) GTEST_SKIP() << "needs python3 to measure the host's memory";
        const HostExit host = run(dir.file("err"), "env KESTRIN_REGISTRY='" + dir.file("reg.ini") + "' TMP='" +
                                                       tmp.path() + "' '" + importtest::kHost + "' --quiet --module '" +
                                                       importtest::kComponent + "' '" + dir.file("model.jt") + "' '" +
                                                       dir.file("out.dwf") + "'");
        const std::string err = testsupport::readText(dir.file("err"));
        EXPECT_EQ(host.exit, 2) << err;
        EXPECT_NE(err.find("bytes of names and properties into the import"), std::string::npos) << err;
        EXPECT_FALSE(importtest::exists(dir.file("out.dwf")));
        // The node is named with its name cut: the message stays short.
        EXPECT_LT(err.size(), 4096u);
        // Far above what the refusal needs (13 MB, 160 with the sanitizers), far
        // below the 600 MB the copies took.
        EXPECT_LT(host.peakKilobytes, 256 * 1024) << err;
    }
}

// A group placed 2,000 times, named by 120 characters: as letters the file imports; as
// control characters or letters beyond ASCII, each of which the package's XML writes as
// a reference of 8 bytes, the same file is refused, though the bytes it reads are as few
// (the text budget counts text as it will be written).
TEST(TextBudgetImport, NamesAreCountedAsThePackageWritesThem) {
    if (!testsupport::haveTool("python3")) GTEST_SKIP() << "needs python3 to measure the host's memory";
    struct Case {
        const char* what;
        std::string name;
        int exit;
    };
    const Case cases[] = {
        {"letters", std::string(120, 'x'), 0},
        {"control characters", std::string(120, '\x01'), 2},
        {"letters beyond ASCII", std::string(120, '\xE9'), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        jtprops::File file(9);
        file.groups(1).uses(2000).table(2, {{file.text("JT_PROP_NAME"), file.text(c.name)}});
        const std::vector<std::uint8_t> bytes = file.bytes();
        testsupport::TempDir dir, tmp;
        testsupport::writeFile(dir.file("model.jt"), std::string(bytes.begin(), bytes.end()));
        const HostExit host = run(dir.file("err"), "env KESTRIN_REGISTRY='" + dir.file("reg.ini") + "' TMP='" +
                                                       tmp.path() + "' '" + importtest::kHost + "' --quiet --module '" +
                                                       importtest::kComponent + "' '" + dir.file("model.jt") + "' '" +
                                                       dir.file("out.dwf") + "'");
        const std::string err = testsupport::readText(dir.file("err"));
        EXPECT_EQ(host.exit, c.exit) << err;
        EXPECT_EQ(importtest::exists(dir.file("out.dwf")), c.exit == 0);
        if (c.exit != 0) {
            EXPECT_NE(err.find("placed 2000 times, it carries 3864000 bytes of names and properties into the import"),
                      std::string::npos)
                << err;
        }
    }
}
