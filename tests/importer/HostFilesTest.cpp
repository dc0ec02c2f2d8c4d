// What kestrin-host does with the files around an import, through the real program in a
// scratch folder: outputs and inputs that are not regular files, linked and private
// outputs, closed standard streams, full disks, long names and the partial files of
// killed imports.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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

// The environment that has the preloaded library move swap over out when the package writer
// looks out up, once the host's checks have passed (the import's temporary folder holds files).
std::string swapAtWrite(const std::string& out, const std::string& swap, const std::string& temporary) {
    return "LD_PRELOAD='" + std::string(KESTRIN_SWAP_NAME_PRELOAD) +
           "' ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" SWAP_NAME='" + out +
           "' SWAP_LINK='" + swap + "' SWAP_AFTER=before-open SWAP_WHILE='" + temporary + "'";
}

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

// The same kinds put at a new output's name while the import runs, once the host's checks
// have passed (the preload swaps them in at the writer's own look-up of the name, while the
// import's temporary folder exists): the writer refuses them with the host's words, exit 2,
// and each stays as it was, the name itself or the file a link there leads to.
TEST_F(HostFiles, AnOutputPointedAtWhatIsNoRegularFileWhileTheImportRunsIsLeftAsItWas) {
    const bool device = testsupport::run("mknod '" + dir.file("probe") + "' c 1 3 2>/dev/null") == 0;
    std::remove(dir.file("probe").c_str());
    struct Kind {
        const char* name;
        std::string make;  // a command that makes the file at the path put in place of PATH
    } kinds[] = {
        {"a character device", "mknod PATH c 1 3"},  // as /dev/null is, made in the test's own folder
        {"a FIFO (named pipe)", "mkfifo PATH"},
        {"a socket", "python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' PATH"},
    };
    int n = 0;
    for (const Kind& kind : kinds) {
        for (const bool link : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (link ? ", through a link" : ""));
            if (!device && kind.make.rfind("mknod", 0) == 0) continue;
            const std::string folder = dir.file("case" + std::to_string(++n));
            const std::string thing = folder + "/thing", out = folder + "/out.dwf";
            ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
            std::string make = kind.make;
            make.replace(make.find("PATH"), 4, quoted(thing));
            ASSERT_EQ(testsupport::run(make), 0);
            std::string swap = thing;
            if (link) {
                swap = folder + "/swap";
                ASSERT_EQ(::symlink(thing.c_str(), swap.c_str()), 0);
            }
            struct stat before, after;
            ASSERT_EQ(::lstat(thing.c_str(), &before), 0);
            std::string output;
            const int exit = host(quoted(kSample) + " " + quoted(out), &output, swapAtWrite(out, swap, tmp.path()));
            EXPECT_EQ(exit, 2) << output;
            EXPECT_EQ(output.find("swap-preload"), std::string::npos) << output;
            const std::string words = link ? "cannot write '" + out + "': it links to '" + thing + "', which is " +
                                                 kind.name
                                           : "cannot write '" + out + "': it is " + kind.name;
            bool said = false;
            for (const std::string& line : linesStartingWith(output, "reason: ")) {
                said = said || line.find(words) != std::string::npos;
            }
            EXPECT_TRUE(said) << output;
            EXPECT_NE(output.find("failed: nothing written to " + out), std::string::npos) << output;
            // As it was: the same file of the same kind, at the name or behind the link there.
            ASSERT_EQ(::lstat((link ? thing : out).c_str(), &after), 0);
            EXPECT_EQ(after.st_dev, before.st_dev);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_rdev, before.st_rdev);
            EXPECT_EQ(after.st_size, before.st_size);
            if (link) {
                EXPECT_TRUE(S_ISLNK(modeOf(out)));
            }
            EXPECT_EQ(filesIn(folder), link ? (std::vector<std::string>{"out.dwf", "thing"})
                                            : std::vector<std::string>{"out.dwf"});
            EXPECT_TRUE(filesIn(tmp.path()).empty()) << "temporary files left";
        }
    }
    if (!device) GTEST_SKIP() << "no device node could be made here; the other kinds were checked";
}

TEST_F(HostFiles, AnOutputPointedAtTheInputWhileTheImportRunsLeavesTheInputAsItWas) {
    // The host refuses an output that is the input before the import; the writer decides
    // again on what the output's name leads to when it writes.
    const std::string input = dir.file("model.jt"), out = dir.file("out.dwf"), swap = dir.file("swap");
    testsupport::writeFile(input, testsupport::readFile(kSample));
    ASSERT_EQ(::symlink(input.c_str(), swap.c_str()), 0);
    struct stat before, after;
    ASSERT_EQ(::stat(input.c_str(), &before), 0);
    std::string output;
    const int exit = host(quoted(input) + " " + quoted(out), &output, swapAtWrite(out, swap, tmp.path()));
    EXPECT_EQ(exit, 2) << output;
    bool said = false;
    for (const std::string& line : linesStartingWith(output, "reason: ")) {
        said = said || line.find("'" + out + "' is the input file '" + input + "'; it is not replaced") !=
                           std::string::npos;
    }
    EXPECT_TRUE(said) << output;
    ASSERT_EQ(::stat(input.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(testsupport::readFile(input), testsupport::readFile(kSample));
    EXPECT_TRUE(S_ISLNK(modeOf(out)));
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"model.jt", "out.dwf"}));
    EXPECT_TRUE(filesIn(tmp.path()).empty()) << "temporary files left";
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
    const std::string full = dir.file("full"), twoPages = dir.file("two-pages");
    ASSERT_EQ(testsupport::run("mkdir '" + full + "' '" + twoPages + "'"), 0);
    // One page: the first file the import writes there fills it.
    if (testsupport::run("mount -t tmpfs -o size=4k tmpfs '" + full + "' 2>/dev/null") != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted here (needs root and a mount namespace that allows it)";
    }
    struct Unmount {
        std::string path;
        ~Unmount() { testsupport::run("umount -l '" + path + "'"); }
    } unmount{full};
    // Two pages: the package's first members fit, a later one does not.
    ASSERT_EQ(testsupport::run("mount -t tmpfs -o size=8k tmpfs '" + twoPages + "'"), 0);
    Unmount unmountTwo{twoPages};
    struct Case {
        const char* name;
        std::string before, output, file;
    } cases[] = {
        {"full temporary folder", "TMPDIR='" + full + "' TMP=", dir.file("out.dwf"), "cannot write '" + full + "/kestrin_"},
        {"full output folder", "", full + "/out.dwf", "cannot write '" + full + "/out.dwf.~"},
        {"output folder that fills", "", twoPages + "/out.dwf", "cannot write '" + twoPages + "/out.dwf.~"},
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
        EXPECT_TRUE(filesIn(twoPages).empty());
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

TEST_F(HostFiles, OnlyPartialFilesNoWriterHoldsAndThatBeginAsAPackageGo) {
    // A process id that no process has now: a shell that has ended. A writer in another
    // process-id namespace may still have it, and holds a lock on its partial file.
    // Process ids far above the ones in use here stand for the others.
    std::string text;
    ASSERT_EQ(testsupport::run("sh -c 'echo $$'", &text), 0);
    const long dead = std::stol(text), other = 3999990;
    const std::string begun = std::string("(DWF V06.00)PK\x03\x04", 16) + "members";
    ASSERT_EQ(::symlink("victim", dir.file("victim-link").c_str()), 0);
    struct Case {
        const char* name;
        std::string file, content;
        bool locked, goes;
    } cases[] = {
        {"a killed import's", "out.dwf.~" + std::to_string(dead) + ".tmp", begun, false, true},
        {"a killed import's, empty", "out.dwf.~" + std::to_string(other + 1) + ".tmp", "", false, true},
        {"a killed import's, header only", "out.dwf.~" + std::to_string(other + 2) + ".tmp", "(DWF V06.", false, true},
        {"a killed import's, named at random", "out.dwf.~" + std::to_string(dead) + ".x7Rq2ZkA.tmp", begun, false, true},
        {"a live import's elsewhere", "out.dwf.~" + std::to_string(other + 3) + ".tmp", begun, true, false},
        {"a user's own file", "out.dwf.~4000000.tmp", "my notes", false, false},
        {"another output's", "other.dwf.~" + std::to_string(dead) + ".tmp", begun, false, false},
    };
    std::vector<int> locks;
    std::vector<std::string> kept = {"victim-link"};
    for (const Case& c : cases) {
        testsupport::writeFile(dir.file(c.file), c.content);
        if (c.locked) {
            const int held = ::open(dir.file(c.file).c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::flock(held, LOCK_EX), 0);
            locks.push_back(held);
        }
        if (!c.goes) kept.push_back(c.file);
    }
    // A link under a partial file's name is never followed nor removed.
    testsupport::writeFile(dir.file("victim"), begun);
    const std::string linked = "out.dwf.~" + std::to_string(other + 4) + ".tmp";
    ASSERT_EQ(::symlink("victim", dir.file(linked).c_str()), 0);
    kept.push_back(linked);
    kept.push_back("victim");
    kept.push_back("out.dwf");
    std::sort(kept.begin(), kept.end());
    std::string output;
    ASSERT_EQ(host("--quiet " + quoted(kSample) + " " + quoted(dir.file("out.dwf")), &output), 0) << output;
    for (int held : locks) ::close(held);
    EXPECT_EQ(filesIn(dir.path()), kept);
    const std::vector<unsigned char> victim = testsupport::readFile(dir.file("victim"));
    EXPECT_EQ(std::string(victim.begin(), victim.end()), begun);
}

// A second import to the same output from another process-id namespace, where the first
// import's process id names no process, while the first is held with its partial file made
// and open (the tests' copy of the component waits there while the hold file exists): the
// partial file is the first import's (its lock says so), so it stays and the first import
// still moves its package into place.
TEST_F(HostFiles, APartialFileOfALiveImportInAnotherNamespaceStays) {
    if (testsupport::run("unshare --pid --fork --mount-proc true 2>/dev/null") != 0) {
        GTEST_SKIP() << "unshare --pid is refused here, so no import can run in another namespace";
    }
    const std::string faultComponent = std::string(KESTRIN_TEST_BIN_DIR) + "/libkestrin.so";
    const std::string hold = tmp.file("hold");
    testsupport::writeFile(hold, std::string());
    const std::string common = "TMP='" + tmp.path() + "' JTK_STANDIN_FAULTS= ";
    const std::string program = "'" + kHost + "' --quiet --module ";
    const std::string output = quoted(dir.file("same.dwf"));
    // The first import runs until it is held with its partial file (it says so on standard
    // error); the second runs whole in a new namespace; then the first is let go. The script
    // prints "held" and the partial files once the first import is held, each import's exit
    // status, and anything else the first import said.
    const testsupport::TempDir logs;
    const std::string partial = "ls " + quoted(dir.path()) + " | grep -c '^same\\.dwf\\.~.*\\.tmp$'";
    const std::string script =
        common + "KESTRIN_TEST_HOLD_PARTIAL=" + quoted(hold) + " " + program + quoted(faultComponent) + " " +
        quoted(kSample) + " " + output + " >/dev/null 2>" + quoted(logs.file("first")) + " & first=$!\n" +
        "until grep -q '^kestrin-test: held' " + quoted(logs.file("first")) +
        "; do kill -0 $first 2>/dev/null || break; sleep 0.01; done\n"
        "echo held $(" + partial + ")\n" +
        common + "unshare --pid --fork --mount-proc " + program + quoted(kComponent) + " " + quoted(kSample) +
        " " + output + " >/dev/null\n"
        "echo second $?\n"
        "echo $(" + partial + ")\n"
        "rm " + quoted(hold) + "\n"
        "wait $first; echo first $?\n"
        "grep -v '^kestrin-test: held' " + quoted(logs.file("first")) + " || true\n";
    std::string text;
    ASSERT_EQ(testsupport::run("sh -c '" + [&] {
        std::string escaped;
        for (char c : script) escaped += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return escaped;
    }() + "'", &text), 0) << text;
    EXPECT_EQ(text, "held 1\nsecond 0\n1\nfirst 0\n");
    EXPECT_TRUE(wholePackage(dir.file("same.dwf")));
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"same.dwf"});
}

TEST_F(HostFiles, OutputNamesNoFileCanHaveAreRefusedBeforeTheImport) {
    struct Case {
        const char* name;
        std::string output, message;
        int exit;
    } cases[] = {
        {"empty", "''", "the output name is empty", 3},
        {"longer than a name may be", quoted(dir.file(std::string(252, 'n') + ".dwf")), "File name too long", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output;
        EXPECT_EQ(host(quoted(kSample) + " " + c.output, &output), c.exit) << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        EXPECT_TRUE(linesStartingWith(output, "progress").empty()) << "the import started\n" << output;
        EXPECT_TRUE(filesIn(dir.path()).empty());
    }
}

TEST_F(HostFiles, LinksTheKernelWouldNotFollowAreRefusedBeforeTheImport) {
    ASSERT_EQ(testsupport::run("cd '" + dir.path() + "' && ln -s self self && ln -s b a && ln -s a b"), 0);
    struct Case {
        const char* name;
        std::string output, before, after, message;
    } cases[] = {
        // As cp and a shell's redirection do.
        {"a link to itself", dir.file("self"), "", "",
         "cannot write '" + dir.file("self") + "': Too many levels of symbolic links"},
        {"two links to each other", dir.file("a"), "", "",
         "cannot write '" + dir.file("a") + "': Too many levels of symbolic links"},
        // The pipe behind standard output is not a file a package can go into.
        {"standard output into a pipe", "/dev/stdout", "{", "; } | cat", "cannot write '/dev/stdout': it is a FIFO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output;
        // The host's diagnostics and exit status go to a file: its standard output may be a pipe.
        EXPECT_EQ(host(quoted(kSample) + " " + quoted(c.output), &output, c.before,
                       "2>'" + dir.file("err") + "'; echo \"exit $?\" >>'" + dir.file("err") + "'" + c.after),
                  0)
            << output;
        const std::vector<unsigned char> bytes = testsupport::readFile(dir.file("err"));
        const std::string err(bytes.begin(), bytes.end());
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_NE(err.find("exit 2"), std::string::npos) << err;
        EXPECT_TRUE(linesStartingWith(output, "progress").empty()) << "the import started\n" << output;
        std::remove(dir.file("err").c_str());
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"a", "b", "self"}));
        for (const char* link : {"a", "b", "self"}) EXPECT_TRUE(S_ISLNK(modeOf(dir.file(link))));
    }
}

TEST_F(HostFiles, ALinkAnotherUserPlantedInAStickyFolderIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
    testsupport::ProtectedSymlinks protect;
    if (!protect.on) GTEST_SKIP() << "fs.protected_symlinks is not 1 and cannot be set here";
    // Another user's link in a sticky folder anyone may write (as /tmp), to a private file and
    // to a name in a private folder.
    ASSERT_EQ(testsupport::run("cd '" + dir.path() + "' && mkdir -m 1777 shared && mkdir -m 700 private && "
                               "echo secret > private/victim && chmod 600 private/victim && "
                               "ln -s ../private/victim shared/out.dwf && ln -s ../private/made.dwf shared/new.dwf && "
                               "chown -h 65534:65534 shared/out.dwf shared/new.dwf"),
              0);
    for (const char* link : {"out.dwf", "new.dwf"}) {
        SCOPED_TRACE(link);
        const std::string path = dir.file("shared/") + link;
        // The kernel refuses a shell's redirection through it.
        EXPECT_NE(testsupport::run("echo x 2>/dev/null > '" + path + "'"), 0);
        std::string output;
        EXPECT_EQ(host(quoted(kSample) + " " + quoted(path), &output), 2) << output;
        EXPECT_NE(output.find("cannot write '" + path + "': Permission denied"), std::string::npos) << output;
        EXPECT_TRUE(linesStartingWith(output, "progress").empty()) << "the import started\n" << output;
        EXPECT_TRUE(S_ISLNK(modeOf(path)));
        EXPECT_EQ(filesIn(dir.file("private")), std::vector<std::string>{"victim"});
        EXPECT_EQ(modeOf(dir.file("private/victim")) & 07777, 0600u);
        const std::vector<unsigned char> victim = testsupport::readFile(dir.file("private/victim"));
        EXPECT_EQ(std::string(victim.begin(), victim.end()), "secret\n");
    }
}

TEST_F(HostFiles, APartialFileSwappedForALinkNeverReachesAnotherFile) {
    // Another user who may write the output's folder swaps the partial file's name for a link
    // to a private file, again and again, while the import runs.
    ASSERT_EQ(testsupport::run("mkdir -m 700 '" + dir.file("private") + "' && echo secret > '" +
                               dir.file("private/victim") + "' && chmod 600 '" + dir.file("private/victim") + "'"),
              0);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        testsupport::writeFile(dir.file("out.dwf"), std::string("an earlier package"));
        ASSERT_EQ(::chmod(dir.file("out.dwf").c_str(), 0666), 0);
        const pid_t importer = ::fork();
        ASSERT_GE(importer, 0);
        if (importer == 0) {
            const std::string command = "exec env TMP='" + tmp.path() + "' JTK_STANDIN_FAULTS= '" + kHost +
                                        "' --quiet --module '" + kComponent + "' '" + kSample + "' '" +
                                        dir.file("out.dwf") + "' >/dev/null 2>&1";
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The partial file's name cannot be foretold: it is looked for in the folder.
        const std::string begins = "out.dwf.~" + std::to_string(importer) + ".";
        const std::string staged = dir.file(".l");
        const std::string victimPath = dir.file("private/victim");
        const pid_t attacker = ::fork();
        ASSERT_GE(attacker, 0);
        if (attacker == 0) {
            // The first round swaps any name of a partial file, the later ones only a partial
            // file already made.
            for (;;) {
                DIR* folder = ::opendir(dir.path().c_str());
                if (folder == nullptr) continue;
                while (const struct dirent* entry = ::readdir(folder)) {
                    const std::string name = entry->d_name;
                    if (name.rfind(begins, 0) != 0) continue;
                    const std::string partial = dir.file(name);
                    struct stat info;
                    if (round > 0 && (::lstat(partial.c_str(), &info) != 0 || !S_ISREG(info.st_mode))) continue;
                    ::symlink(victimPath.c_str(), staged.c_str());
                    ::rename(staged.c_str(), partial.c_str());
                }
                ::closedir(folder);
            }
        }
        int status = 0;
        ASSERT_EQ(::waitpid(importer, &status, 0), importer);
        ::kill(attacker, SIGKILL);
        ::waitpid(attacker, nullptr, 0);
        EXPECT_EQ(modeOf(victimPath) & 07777, 0600u);
        const std::vector<unsigned char> victim = testsupport::readFile(victimPath);
        EXPECT_EQ(std::string(victim.begin(), victim.end()), "secret\n");
        // A success means the package is in place.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            EXPECT_TRUE(S_ISREG(modeOf(dir.file("out.dwf"))));
            EXPECT_TRUE(wholePackage(dir.file("out.dwf")));
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
        }
        for (const std::string& name : filesIn(dir.path())) {
            if (name.rfind(begins, 0) == 0) std::remove(dir.file(name).c_str());
        }
        std::remove(staged.c_str());
        std::remove(dir.file("out.dwf").c_str());
    }
}

TEST_F(HostFiles, AReplacedOutputKeepsItsOwnerGroupAndEveryModeBit) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the output to another user";
    struct Case {
        const char* name;
        uid_t owner;
        gid_t group;
        mode_t mode;
    } cases[] = {
        {"another user's, set-group-id", 65534, 65534, 02640},
        {"root's, another group, set-user-id", 0, 65534, 04750},
        {"another user's, anyone may write", 65534, 0, 0666},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.file("out.dwf");
        testsupport::writeFile(out, std::string("an earlier package"));
        ASSERT_EQ(::chown(out.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(out.c_str(), c.mode), 0);
        std::string output;
        ASSERT_EQ(host("--quiet " + quoted(kSample) + " " + quoted(out), &output), 0) << output;
        struct stat info;
        ASSERT_EQ(::stat(out.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, c.owner);
        EXPECT_EQ(info.st_gid, c.group);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        EXPECT_TRUE(wholePackage(out));
        std::remove(out.c_str());
    }
}

TEST_F(HostFiles, ATemporaryFolderAnotherUserCouldChangeIsRefusedAndLeftEmpty) {
    // The import's private folder would sit where the other user may rename it and put a
    // link in its place; the program says which folder and why, and writes nothing. (A model
    // with shapes of its own: the component's refusal comes with the package's start.)
    testsupport::writeFile(dir.file("three.jt"), std::string(R"(jtstandin 1
node a assembly "A" { child p child q }
node p part "P" { shapes strips { prim v 0 0 0 1 0 0 0 1 0 } }
node q part "Q" { shapes strips { prim v 0 0 0 1 0 0 0 1 0 } }
root a
)"));
    struct Case {
        const char* name;
        std::string setup, reason;
        bool needsRoot;
    } cases[] = {
        {"anyone may write it", "chmod 777 " + quoted(tmp.path()),
         "the folder '" + tmp.path() + "' may be written by every user (mode 0777) and is not sticky", false},
        {"another user's", "chmod 700 " + quoted(tmp.path()) + " && chown 65534 " + quoted(tmp.path()),
         "'" + tmp.path() + "' belongs to uid 65534", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            std::printf("skipped '%s': needs root to give the folder to another user (uid 65534)\n", c.name);
            continue;
        }
        ASSERT_EQ(testsupport::run(c.setup), 0);
        std::string output;
        EXPECT_EQ(host(quoted(dir.file("three.jt")) + " " + quoted(dir.file("out.dwf")), &output), 2) << output;
        EXPECT_NE(output.find(c.reason), std::string::npos) << output;
        EXPECT_TRUE(filesIn(tmp.path()).empty());
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"three.jt"});
        ASSERT_EQ(testsupport::run("chown 0 " + quoted(tmp.path()) + " 2>/dev/null; chmod 700 " + quoted(tmp.path())),
                  0);
    }
}
