// What kestrin-host does with the files around an import, through the real program in a
// scratch folder: outputs and inputs that are not regular files, linked and private
// outputs, closed standard streams, full disks, long names and the partial files of
// killed imports.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "importer/ImportTestSupport.h"
#include "support/TestSupport.h"

namespace {

using importtest::kBin;
using importtest::kComponent;
using importtest::kHost;
using importtest::kSample;

using importtest::filesIn;
using importtest::scatteredStripModel;
using testsupport::linesStartingWith;

// True when the file is a whole zip archive by Python's zipfile (every member's CRC checked).
bool wholePackage(const std::string& path) {
    std::string output;
    const int status = testsupport::runPython(
        "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nsys.exit(0 if z.testzip() is None and "
        "z.namelist() else 1)\n",
        {path}, &output);
    return status == 0;
}

mode_t modeOf(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

class HostFiles : public ::testing::Test {
protected:
    // The host over the real component with the test's temporary folder; the shell command
    // around it may redirect its streams. Answers the exit status, output in run.
    int host(const std::string& arguments, std::string* output = nullptr, const std::string& before = "",
             const std::string& after = "") {
        // Braced, so that redirections given here win over the merge of the streams.
        return testsupport::run("{ " + before + " TMP='" + tmp.path() + "' JTK_STANDIN_FAULTS= '" + kHost +
                                    "' --module '" + kComponent + "' " + arguments + " " + after + "; }",
                                output);
    }
    std::string quoted(const std::string& path) { return "'" + path + "'"; }
    testsupport::TempDir dir, tmp;
};

}  // namespace

TEST_F(HostFiles, OutputsThatAreNotRegularFilesAreRefusedAndStayAsTheyWere) {
    ASSERT_EQ(testsupport::run("mkfifo '" + dir.file("fifo") + "' && mkdir '" + dir.file("folder") + "' && ln -s fifo '" +
                               dir.file("to-fifo") + "'"),
              0);
    // A device node like /dev/null: only root may make one.
    const bool device = testsupport::run("mknod '" + dir.file("null") + "' c 1 3 2>/dev/null") == 0;
    struct Case {
        const char* name;
        std::string output, message;
    } cases[] = {
        {"device", "null", "cannot write '" + dir.file("null") + "': it is a character device"},
        {"FIFO", "fifo", "cannot write '" + dir.file("fifo") + "': it is a FIFO (named pipe)"},
        {"folder", "folder", "cannot write '" + dir.file("folder") + "': it is a folder"},
        {"link to a FIFO", "to-fifo",
         "cannot write '" + dir.file("to-fifo") + "': it links to '" + dir.file("fifo") + "', which is a FIFO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!device && c.output == "null") continue;
        const mode_t before = modeOf(dir.file(c.output));
        std::string output;
        EXPECT_EQ(host(quoted(kSample) + " " + quoted(dir.file(c.output)), &output), 2) << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        EXPECT_TRUE(linesStartingWith(output, "progress").empty()) << "the import started\n" << output;
        EXPECT_EQ(modeOf(dir.file(c.output)), before);
    }
    const std::vector<std::string> kept = {"fifo", "folder", "to-fifo"};
    std::vector<std::string> expected = kept;
    if (device) expected.insert(expected.begin() + 2, "null");
    EXPECT_EQ(filesIn(dir.path()), expected);
    if (!device) GTEST_SKIP() << "no device node could be made here; the other kinds were checked";
}

TEST_F(HostFiles, ALinkedOutputIsWrittenThroughAndAReplacedOutputKeepsItsMode) {
    ASSERT_EQ(testsupport::run("mkdir '" + dir.file("real") + "' && ln -s real/kept.dwf '" + dir.file("link.dwf") + "'"),
              0);
    testsupport::writeFile(dir.file("real/kept.dwf"), std::string("an earlier package"));
    ASSERT_EQ(::chmod(dir.file("real/kept.dwf").c_str(), 0600), 0);
    std::string output;
    ASSERT_EQ(host(quoted(kSample) + " " + quoted(dir.file("link.dwf")), &output), 0) << output;
    EXPECT_TRUE(S_ISLNK(modeOf(dir.file("link.dwf"))));
    EXPECT_TRUE(wholePackage(dir.file("real/kept.dwf")));
    EXPECT_EQ(modeOf(dir.file("real/kept.dwf")) & 07777, 0600u);
    EXPECT_EQ(filesIn(dir.file("real")), std::vector<std::string>{"kept.dwf"});
    // A new output has the mode the umask leaves.
    ASSERT_EQ(host(quoted(kSample) + " " + quoted(dir.file("new.dwf")), &output, "umask 027;"), 0) << output;
    EXPECT_EQ(modeOf(dir.file("new.dwf")) & 07777, 0640u);
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"link.dwf", "new.dwf", "real"}));
}

TEST_F(HostFiles, InputsThatAreNotRegularFilesAreRefusedBeforeAnyRead) {
    ASSERT_EQ(testsupport::run("mkfifo '" + dir.file("fifo.jt") + "'"), 0);
    struct Case {
        const char* name;
        std::string command, message;
    } cases[] = {
        // Read, it would never end.
        {"endless device", quoted("/dev/zero"), "cannot import '/dev/zero': it is a character device"},
        // Opened, it would wait for a writer for ever.
        {"FIFO without a writer", quoted(dir.file("fifo.jt")),
         "cannot import '" + dir.file("fifo.jt") + "': it is a FIFO (named pipe)"},
        // Read once only; the import reads the model twice.
        {"pipe", "/dev/stdin", "cannot import '/dev/stdin': it is a FIFO (named pipe)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output;
        EXPECT_EQ(host(c.command + " " + quoted(dir.file("out.dwf")), &output, "cat '" + kSample + "' |"), 2)
            << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        EXPECT_TRUE(linesStartingWith(output, "progress").empty()) << output;
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"fifo.jt"});
    }
}

TEST_F(HostFiles, ClosedStandardStreamsNeverTouchTheImport) {
    testsupport::writeFile(dir.file("model.jt"), scatteredStripModel(16, 2000));
    const std::string import = quoted(dir.file("model.jt")) + " " + quoted(dir.file("out.dwf"));
    struct Case {
        const char* name;
        std::string before, after;
    } cases[] = {
        // The first files the import opens would take descriptor 1 and get the progress lines.
        {"closed standard output", "", ">&- 2>&-"},
        {"closed standard input and error", "", "<&- 2>&-"},
        // The reader goes after the first line; the import goes on without its progress.
        {"reader that stops early", "{", "; echo $? > '" + dir.file("status") + "'; } | head -1 >/dev/null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(dir.file("out.dwf").c_str());
        testsupport::writeFile(dir.file("status"), std::string("0\n"));
        std::string output;
        EXPECT_EQ(host(import, &output, c.before, c.after), 0) << output;
        const std::vector<unsigned char> status = testsupport::readFile(dir.file("status"));
        EXPECT_EQ(std::string(status.begin(), status.end()), "0\n");
        EXPECT_TRUE(wholePackage(dir.file("out.dwf")));
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"model.jt", "out.dwf", "status"}));
        EXPECT_TRUE(filesIn(tmp.path()).empty());
    }
}

TEST_F(HostFiles, DiagnosticsGoToStandardErrorAndResultsToStandardOutput) {
    const std::string missing = quoted(dir.file("none.jt")) + " " + quoted(dir.file("out.dwf"));
    std::string out, err;
    EXPECT_EQ(host(missing, &out, "", "2>/dev/null"), 2);
    for (const char* kind : {"error", "reason", "failed"}) EXPECT_TRUE(linesStartingWith(out, kind).empty()) << out;
    EXPECT_EQ(host(missing, &err, "", ">/dev/null"), 2);
    for (const char* kind : {"error: ", "reason: ", "failed: "}) EXPECT_FALSE(linesStartingWith(err, kind).empty()) << err;
    // A cancel is a diagnostic too; the summary of a good import is the result.
    EXPECT_EQ(host("--cancel-at-report 3 " + quoted(kSample) + " " + quoted(dir.file("out.dwf")), &out, "",
                   "2>/dev/null"),
              1);
    EXPECT_TRUE(linesStartingWith(out, "cancelled").empty()) << out;
    EXPECT_EQ(host("--quiet " + quoted(kSample) + " " + quoted(dir.file("out.dwf")), &out, "", "2>/dev/null"), 0);
    EXPECT_EQ(linesStartingWith(out, "wrote ").size(), 1u) << out;
}

TEST_F(HostFiles, AFullDiskSaysNoSpaceLeftOnDeviceAndTheFile) {
    const std::string full = dir.file("full");
    ASSERT_EQ(testsupport::run("mkdir '" + full + "'"), 0);
    // One page: the first file the import writes there fills it.
    if (testsupport::run("mount -t tmpfs -o size=4k tmpfs '" + full + "' 2>/dev/null") != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted here (needs root and a mount namespace that allows it)";
    }
    struct Unmount {
        std::string path;
        ~Unmount() { testsupport::run("umount -l '" + path + "'"); }
    } unmount{full};
    struct Case {
        const char* name;
        std::string before, output, file;
    } cases[] = {
        {"full temporary folder", "TMPDIR='" + full + "' TMP=", dir.file("out.dwf"), "cannot write '" + full + "/kestrin_"},
        {"full output folder", "", full + "/out.dwf", "cannot write '" + full + "/out.dwf.~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output;
        // The variables given after the host's own settings win.
        const int exit = testsupport::run("TMP='" + tmp.path() + "' JTK_STANDIN_FAULTS= " + c.before + " '" + kHost +
                                              "' --quiet --module '" + kComponent + "' '" + kSample + "' '" +
                                              c.output + "'",
                                          &output);
        EXPECT_EQ(exit, 2) << output;
        bool told = false;
        for (const std::string& line : linesStartingWith(output, "reason: ")) {
            told = told || (line.find(c.file) != std::string::npos &&
                            line.find("': No space left on device") != std::string::npos);
        }
        EXPECT_TRUE(told) << output;
        EXPECT_EQ(linesStartingWith(output, "failed: "), std::vector<std::string>{"failed: nothing written to " + c.output});
        EXPECT_TRUE(filesIn(full).empty());
        EXPECT_TRUE(filesIn(tmp.path()).empty());
    }
}

TEST_F(HostFiles, EveryValidOutputNameWorks) {
    for (std::size_t length : {std::size_t(250), std::size_t(255)}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 4, 'n') + ".dwf";
        std::string output;
        EXPECT_EQ(host("--quiet " + quoted(kSample) + " " + quoted(dir.file(name)), &output), 0) << output;
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{name});
        EXPECT_TRUE(wholePackage(dir.file(name)));
        std::remove(dir.file(name).c_str());
    }
}

TEST_F(HostFiles, APartialFileOfAKilledImportGoesWithTheNextImportToTheSameOutput) {
    // A process id that no process has now: a shell that has ended.
    std::string text;
    ASSERT_EQ(testsupport::run("sh -c 'echo $$'", &text), 0);
    const std::string dead = std::to_string(std::stol(text));
    const std::string live = std::to_string(::getpid());
    const std::vector<std::string> left = {
        "out.dwf.~" + dead + ".tmp",   // a killed import's: goes
        "out.dwf.~" + live + ".tmp",   // a running process's: stays
        "other.dwf.~" + dead + ".tmp", // another output's: stays
    };
    for (const std::string& name : left) testsupport::writeFile(dir.file(name), std::string("partial"));
    std::string output;
    ASSERT_EQ(host("--quiet " + quoted(kSample) + " " + quoted(dir.file("out.dwf")), &output), 0) << output;
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"other.dwf.~" + dead + ".tmp", "out.dwf",
                                                             "out.dwf.~" + live + ".tmp"}));
}
