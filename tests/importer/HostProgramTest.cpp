// The host program kestrin-host over the real component, as a user meets it: an
// interrupt at any stage of an import leaves everything as it was, failures say
// what they are about, the progress log without a terminal, and the component's
// codes for what the host now refuses before an import starts.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "importer/ImportContext.h"
#include "importer/ImportState.h"
#include "importer/ImportTestSupport.h"
#include "platform/jtk/jt/JtPropertyFiles.h"
#include "support/TestSupport.h"

extern char** environ;

namespace {

using importtest::kBin;
using importtest::kComponent;
using importtest::kHost;
using importtest::kSample;

using importtest::filesIn;
using importtest::scatteredStripModel;

using testsupport::linesStartingWith;

using namespace std::string_literals;

// The line the tests' copy of the component prints once KESTRIN_TEST_HOLD_PARTIAL holds it.
const std::string kHeld = "kestrin-test: held with the partial file made\n";

// Where a terminal would act on what a program printed: the offsets of bytes below 0x20 but
// the newline, of DEL, and of C1 controls (U+0080 to U+009F) in UTF-8.
std::vector<std::size_t> controlBytes(const std::string& text) {
    std::vector<std::size_t> found;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        const bool c1 = c == 0xc2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) <= 0x9f;
        if ((c < 0x20 && c != '\n') || c == 0x7f || c1) found.push_back(at);
    }
    return found;
}

struct Interrupted {
    int exit = -1;
    int signal = 0;  // the signal that ended the host, if one did
    std::string output;
    bool sent = false;
};

// Runs the host (its stdout and stderr one pipe) with extra environment, and sends
// signal (times times in a row) once the nth progress line of at least percent has appeared.
// With ignoredAtStart the host starts with that signal ignored, as nohup or a shell leaves it.
Interrupted runAndInterrupt(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                            int signal, long percent, int nth, int times = 1, bool ignoredAtStart = false) {
    Interrupted result;
    int seen = 0;
    const testsupport::Watched run = testsupport::runWatching(
        kHost, arguments, environment,
        [&](const std::string& line, pid_t child) {
            if (!result.sent && line.rfind("progress ", 0) == 0 && std::atol(line.c_str() + 9) >= percent &&
                ++seen == nth) {
                ::kill(child, signal);
                result.sent = true;
            } else if (result.sent && times > 1 && line.find("interrupt again") != std::string::npos) {
                // The first one was taken (signals sent together would merge into one): the next.
                for (int k = 1; k < times; ++k) ::kill(child, signal);
            }
        },
        ignoredAtStart ? signal : 0);
    result.exit = run.exit;
    result.signal = run.signal;
    result.output = run.output;
    return result;
}

class HostProgram : public ::testing::Test {
protected:
    // The host over the real component with the test's temporary folder; arguments as given.
    std::pair<int, std::string> host(const std::string& arguments) {
        std::string output;
        const int exit = testsupport::run("TMP='" + tmp.path() + "' JTK_STANDIN_FAULTS= '" + kHost + "' --module '" +
                                              kComponent + "' " + arguments,
                                          &output);
        return {exit, output};
    }
    testsupport::TempDir dir, tmp;
};

}  // namespace

TEST_F(HostProgram, AnInterruptAtAnyStageLeavesEverythingAsItWas) {
    testsupport::writeFile(dir.file("model.jt"), scatteredStripModel(40, 4000));
    struct Stage {
        const char* name;
        long percent;  // the signal goes once the nth report of at least this percentage came
        int nth;
    } stages[] = {
        {"load", 0, 2},      // the first of the load's polls
        {"publish", 40, 1},  // a part published, more to come
        {"writing", 100, 1}, // the walks are done: the package is being written
    };
    for (const Stage& stage : stages) {
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            // A closed terminal (SIGHUP) cancels like Ctrl-C; once is enough to see it.
            if (signal == SIGHUP && std::string(stage.name) != "publish") continue;
            SCOPED_TRACE(std::string(stage.name) + " " + strsignal(signal));
            // An earlier package in the output's place stays as it was.
            testsupport::writeFile(dir.file("out.dwf"), std::string("an earlier package"));
            const Interrupted run = runAndInterrupt(
                {"--verbose", "--module", kComponent, dir.file("model.jt"), dir.file("out.dwf")},
                {"TMP=" + tmp.path(), "JTK_STANDIN_FAULTS="}, signal, stage.percent, stage.nth);
            ASSERT_TRUE(run.sent) << run.output;
            EXPECT_EQ(run.exit, 1) << run.output;
            EXPECT_EQ(linesStartingWith(run.output, "cancelled: nothing written").size(), 1u) << run.output;
            const std::vector<std::string> progress = linesStartingWith(run.output, "progress");
            ASSERT_FALSE(progress.empty());
            EXPECT_NE(progress.back().find("-> stop"), std::string::npos) << run.output;
            EXPECT_TRUE(filesIn(tmp.path()).empty()) << "temporary files left";
            EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"model.jt", "out.dwf"})) << run.output;
            const std::vector<unsigned char> kept = testsupport::readFile(dir.file("out.dwf"));
            EXPECT_EQ(std::string(kept.begin(), kept.end()), "an earlier package");
        }
    }
}

TEST_F(HostProgram, ASignalIgnoredAtTheStartStaysIgnored) {
    testsupport::writeFile(dir.file("model.jt"), scatteredStripModel(40, 4000));
    struct Case {
        const char* name;
        int signal;
    } cases[] = {
        {"a hangup under nohup", SIGHUP},
        {"an interrupt a shell keeps from a background job", SIGINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(dir.file("out.dwf").c_str());
        const Interrupted run =
            runAndInterrupt({"--verbose", "--module", kComponent, dir.file("model.jt"), dir.file("out.dwf")},
                            {"TMP=" + tmp.path(), "JTK_STANDIN_FAULTS="}, c.signal, 40, 1, 1, true);
        ASSERT_TRUE(run.sent) << run.output;
        EXPECT_EQ(run.exit, 0) << run.output;
        EXPECT_EQ(linesStartingWith(run.output, "wrote ").size(), 1u) << run.output;
        EXPECT_EQ(run.output.find("-> stop"), std::string::npos) << run.output;
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"model.jt", "out.dwf"})) << run.output;
    }
}

TEST_F(HostProgram, ASecondInterruptEndsAtOnceAndLeavesNothing) {
    testsupport::writeFile(dir.file("model.jt"), scatteredStripModel(20, 3000));
    struct Stage {
        const char* name;
        long percent;
        int nth;
    } stages[] = {
        {"publish", 40, 1},  // the model's stream is in the temporary folder
        {"writing", 100, 1}, // the partial package is beside the output
    };
    for (const Stage& stage : stages) {
        SCOPED_TRACE(stage.name);
        testsupport::writeFile(dir.file("out.dwf"), std::string("an earlier package"));
        const Interrupted run = runAndInterrupt(
            {"--verbose", "--module", kComponent, dir.file("model.jt"), dir.file("out.dwf")},
            {"TMP=" + tmp.path(), "JTK_STANDIN_FAULTS="}, SIGINT, stage.percent, stage.nth, 2);
        ASSERT_TRUE(run.sent) << run.output;
        // Either the second interrupt ended the host, or the first one's cancel was done before it came.
        EXPECT_TRUE(run.signal == SIGINT || run.exit == 1) << run.exit << " " << run.signal << "\n" << run.output;
        EXPECT_TRUE(filesIn(tmp.path()).empty()) << "temporary files left";
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"model.jt", "out.dwf"})) << run.output;
        const std::vector<unsigned char> kept = testsupport::readFile(dir.file("out.dwf"));
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "an earlier package");
    }
}

// An output reached through a link to a name where nothing is yet: the kernel makes the
// file there empty when the package is begun. An interrupt while the package is written is
// a cancel, not a package in place, and the empty file goes with it.
TEST_F(HostProgram, AnInterruptIntoALinkToANewNameIsACancel) {
    testsupport::writeFile(dir.file("model.jt"), scatteredStripModel(20, 3000));
    ASSERT_EQ(::symlink("made.dwf", dir.file("out.dwf").c_str()), 0);
    const Interrupted run =
        runAndInterrupt({"--verbose", "--module", kComponent, dir.file("model.jt"), dir.file("out.dwf")},
                        {"TMP=" + tmp.path(), "JTK_STANDIN_FAULTS="}, SIGINT, 100, 1);
    ASSERT_TRUE(run.sent) << run.output;
    EXPECT_EQ(run.exit, 1) << run.output;
    EXPECT_EQ(run.output.find("already in place"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("cancelled: nothing written"), std::string::npos) << run.output;
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"model.jt", "out.dwf"})) << run.output;
    EXPECT_TRUE(filesIn(tmp.path()).empty()) << "temporary files left";
}

// Interrupts while the import is held with its partial file made, open and taken for removal
// (the tests' copy of the component waits there while the hold file exists, and says so): the
// first one is a cancel and the second ends the program at once, leaving nothing of the
// import, whatever file another user put at the output's name meanwhile.
TEST_F(HostProgram, AnotherFileAtTheOutputsNameIsNoPackageAndASecondInterruptLeavesNothing) {
    testsupport::writeFile(dir.file("model.jt"), scatteredStripModel(20, 3000));
    const std::string faultComponent = std::string(KESTRIN_TEST_BIN_DIR) + "/libkestrin.so";
    const std::string hold = tmp.file("hold"), partials = dir.file("partials");
    ASSERT_EQ(::mkdir(partials.c_str(), 0755), 0);
    struct Case {
        const char* name;
        std::string output;  // in partials/
        bool link;           // the output is a link to a name there where nothing is
        bool theirs;         // another user puts a file at the name written meanwhile
        int signal;
        std::vector<std::string> left;
    } cases[] = {
        {"another user's file at a new output's name, then SIGTERM twice", "new.dwf", false, true, SIGTERM,
         {"new.dwf"}},
        {"through a link to a name where nothing was, then Ctrl-C twice", "link.dwf", true, false, SIGINT,
         {"link.dwf"}},
        {"through a link, another user's file in place of the one made, then Ctrl-C twice", "link.dwf", true, true,
         SIGINT, {"link.dwf", "made.dwf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = partials + "/" + c.output;
        if (c.link) {
            ASSERT_EQ(::symlink("made.dwf", output.c_str()), 0);
        }
        testsupport::writeFile(hold, std::string());
        int notes = 0;
        const testsupport::Watched run = testsupport::runWatching(
            kHost, {"--verbose", "--module", faultComponent, dir.file("model.jt"), output},
            {"TMP=" + tmp.path(), "JTK_STANDIN_FAULTS=", "KESTRIN_TEST_HOLD_PARTIAL=" + hold},
            [&](const std::string& line, pid_t child) {
                if (line == kHeld && notes == 0) {
                    // Held with its partial file made and taken for removal: it cannot go on
                    // until the hold goes.
                    EXPECT_EQ(filesIn(partials).size(), c.link ? 3u : 1u);
                    if (c.theirs) {
                        testsupport::writeFile(partials + "/theirs", std::string("theirs"));
                        ::rename((partials + "/theirs").c_str(), (partials + (c.link ? "/made.dwf" : "/new.dwf")).c_str());
                    }
                    ::kill(child, c.signal);
                } else if (line.find("interrupt again") != std::string::npos ||
                           line.find("already in place") != std::string::npos) {
                    // The first one was taken: the second (signals sent together would merge).
                    // Where an interrupt said the package is in place, the import is let go.
                    if (++notes == 1) {
                        ::kill(child, c.signal);
                    } else {
                        std::remove(hold.c_str());
                    }
                }
            });
        std::remove(hold.c_str());
        EXPECT_EQ(run.signal, c.signal) << run.output;
        EXPECT_EQ(run.output.find("already in place"), std::string::npos) << run.output;
        EXPECT_EQ(filesIn(partials), c.left) << run.output;
        if (c.theirs) {
            const std::vector<unsigned char> kept = testsupport::readFile(output);
            EXPECT_EQ(std::string(kept.begin(), kept.end()), "theirs");
        }
        EXPECT_EQ(filesIn(tmp.path()), std::vector<std::string>{}) << "temporary files left";
        for (const std::string& name : filesIn(partials)) std::remove((partials + "/" + name).c_str());
    }
}

// Another user links a new output's name to the import's own partial file while the import
// is held with it made: what the name leads to is not what is at the name, so the package is
// not in place, and an interrupt cancels the import and leaves the link alone.
TEST_F(HostProgram, ALinkToThePartialFileAtANewOutputsNameIsNoPackageInPlace) {
    testsupport::writeFile(dir.file("model.jt"), scatteredStripModel(20, 3000));
    const std::string faultComponent = std::string(KESTRIN_TEST_BIN_DIR) + "/libkestrin.so";
    const std::string hold = tmp.file("hold"), theirs = dir.file("theirs"), output = theirs + "/new.dwf";
    ASSERT_EQ(::mkdir(theirs.c_str(), 0755), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);  // their folder, their link
    }
    testsupport::writeFile(hold, std::string());
    bool sent = false;
    const testsupport::Watched run = testsupport::runWatching(
        kHost, {"--verbose", "--module", faultComponent, dir.file("model.jt"), output},
        {"TMP=" + tmp.path(), "JTK_STANDIN_FAULTS=", "KESTRIN_TEST_HOLD_PARTIAL=" + hold},
        [&](const std::string& line, pid_t child) {
            if (line == kHeld && !sent) {
                const std::vector<std::string> partial = filesIn(theirs);
                if (partial.size() == 1) {
                    EXPECT_EQ(::symlink(partial[0].c_str(), output.c_str()), 0);
                    if (root) {
                        EXPECT_EQ(::lchown(output.c_str(), 65534, 65534), 0);
                    }
                }
                ::kill(child, SIGINT);
                sent = true;
            } else if (line.find("interrupt again") != std::string::npos ||
                       line.find("already in place") != std::string::npos) {
                std::remove(hold.c_str());
            }
        });
    std::remove(hold.c_str());
    ASSERT_TRUE(sent) << run.output;
    EXPECT_EQ(run.exit, 1) << run.output;
    EXPECT_EQ(run.output.find("already in place"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("cancelled: nothing written"), std::string::npos) << run.output;
    // Only their link stays, leading nowhere now.
    EXPECT_EQ(filesIn(theirs), std::vector<std::string>{"new.dwf"}) << run.output;
    struct stat info;
    EXPECT_TRUE(::lstat(output.c_str(), &info) == 0 && S_ISLNK(info.st_mode));
    EXPECT_TRUE(filesIn(tmp.path()).empty()) << "temporary files left";
}

// register makes a registry file that the host then takes (an import through it, a second
// register, unregister), whatever the umask or the folder's default access list would let
// others write; a register that fails part way leaves no new file.
TEST_F(HostProgram, RegisterMakesARegistryFileTheHostTakesOrNone) {
    const bool lists = testsupport::haveTool("getfacl") && testsupport::haveTool("setfacl") &&
                       testsupport::run("setfacl -d -m g::rw '" + dir.path() + "' 2>/dev/null && setfacl -k '" +
                                        dir.path() + "'") == 0;
    struct Case {
        const char* name;
        std::string umask, list;  // the umask, and the folder's default access list (setfacl -d -m)
    } cases[] = {
        {"umask 002", "002", ""},
        {"umask 000", "000", ""},
        {"a default list that grants the group and a named user write", "022", "u::rw,g::rw,u:65534:rw,o::r"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.list.empty() && !lists) continue;
        const std::string folder = dir.file("r" + std::to_string(++n)), registry = folder + "/reg.ini";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        if (!c.list.empty()) {
            ASSERT_EQ(testsupport::run("setfacl -d -m " + c.list + " '" + folder + "'"), 0);
        }
        const std::string host = "umask " + c.umask + "; TMP='" + tmp.path() + "' KESTRIN_REGISTRY='" + registry +
                                 "' JTK_STANDIN_FAULTS= '" + kHost + "' ";
        std::string output;
        ASSERT_EQ(testsupport::run(host + "register '" + kComponent + "'", &output), 0) << output;
        struct stat info;
        ASSERT_EQ(::stat(registry.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 022, 0u) << std::oct << info.st_mode;
        EXPECT_EQ(testsupport::run(host + "--progid Kestrin.KestrinImplementor '" + kSample + "' '" +
                                       folder + "/out.dwf'", &output), 0) << output;
        EXPECT_EQ(testsupport::run(host + "register '" + kComponent + "'", &output), 0) << output;
        EXPECT_EQ(testsupport::run(host + "unregister '" + kComponent + "'", &output), 0) << output;
        if (!c.list.empty()) {
            // The access list holds the named user's entry, but its mask lets no one write.
            std::string list;
            ASSERT_EQ(testsupport::run("getfacl -p -c '" + registry + "'", &list), 0);
            EXPECT_NE(list.find("mask::r--"), std::string::npos) << list;
        }
    }
    // The module's own path cannot be stored (a line break in its folder's name): register
    // fails after its first keys were written, and takes away the file it made.
    const std::string odd = dir.file("line\nbreak"), module = odd + "/libkestrin.so";
    ASSERT_EQ(testsupport::run("mkdir '" + odd + "' && cp '" + kComponent + "' '" + module + "'"), 0);
    const std::string registry = dir.file("new.ini");
    std::string output;
    EXPECT_EQ(testsupport::run("KESTRIN_REGISTRY='" + registry + "' '" + kHost + "' register '" + module + "'",
                               &output),
              2)
        << output;
    EXPECT_NE(output.find("register failed"), std::string::npos) << output;
    struct stat info;
    EXPECT_NE(::lstat(registry.c_str(), &info), 0) << "a failed register left a new registry file";
    // An existing registry file is kept by a failed register, as its last write left it.
    testsupport::writeFile(registry, std::string("[HKEY_LOCAL_MACHINE\\Earlier]\nx=1\n"));
    ASSERT_EQ(::chmod(registry.c_str(), 0644), 0);
    EXPECT_EQ(testsupport::run("KESTRIN_REGISTRY='" + registry + "' '" + kHost + "' register '" + module + "'",
                               &output),
              2)
        << output;
    EXPECT_NE(testsupport::readText(registry).find("[HKEY_LOCAL_MACHINE\\Earlier]\nx=1\n"), std::string::npos);
}

TEST_F(HostProgram, FailuresSayWhatTheyAreAbout) {
    testsupport::writeFile(dir.file("texture.jt"), std::string(R"(jtstandin 1
node p part "Tyre" { texture { file "gone.ppm" } shapes polygons { prim v 0 0 0 1 0 0 0 1 0 } }
root p
)"));
    // A readable model behind a path longer than the toolkit's 260 bytes.
    const std::string deep = dir.file(std::string(120, 'a') + "/" + std::string(120, 'b'));
    ASSERT_EQ(testsupport::run("mkdir -p '" + deep + "' && cp '" + kSample + "' '" + deep + "/m.jt'"), 0);
    const std::string longPath = deep + "/m.jt";
    struct Case {
        const char* name;
        std::string model, reason;
    } cases[] = {
        {"missing model", dir.file("none.jt"),
         "reason: " + dir.file("none.jt") + ": cannot open '" + dir.file("none.jt") + "': No such file or directory"},
        {"path too long", longPath,
         "reason: " + longPath + ": the path is " + std::to_string(longPath.size()) +
             " bytes long; the JT toolkit takes at most 260"},
        {"texture file", dir.file("texture.jt"),
         "reason: texture file '" + dir.file("gone.ppm") + "' named by part 'Tyre' could not be read: "
         "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = host("'" + c.model + "' '" + dir.file("out.dwf") + "'");
        EXPECT_EQ(run.first, 2) << run.second;
        EXPECT_FALSE(linesStartingWith(run.second, "error: ").empty()) << run.second;
        EXPECT_EQ(linesStartingWith(run.second, "reason: "), std::vector<std::string>{c.reason}) << run.second;
        EXPECT_EQ(linesStartingWith(run.second, "failed: "),
                  std::vector<std::string>{"failed: nothing written to " + dir.file("out.dwf")});
        EXPECT_TRUE(filesIn(tmp.path()).empty());
    }
}

TEST_F(HostProgram, ProgressWithoutATerminalNamesEachPercentageOnce) {
    const auto run = host("'" + kSample + "' '" + dir.file("out.dwf") + "'");
    ASSERT_EQ(run.first, 0) << run.second;
    std::vector<long> values;
    for (const std::string& line : linesStartingWith(run.second, "progress"))
        values.push_back(std::stol(line.substr(9)));
    ASSERT_GE(values.size(), 3u) << run.second;
    EXPECT_EQ(values.front(), 0);
    for (std::size_t i = 1; i < values.size(); ++i) EXPECT_LT(values[i - 1], values[i]) << run.second;
    EXPECT_EQ(values.back(), 100) << run.second;
    EXPECT_EQ(linesStartingWith(run.second, "wrote ").size(), 1u) << run.second;
}

// The import's counting walk steps back where the end of this model's last assembly
// restores its frame (its two parts showed 15, its end computes 14): the host shows each
// percentage once and never a lower one.
TEST_F(HostProgram, ProgressThatStepsBackIsShownAsTheHighestSoFar) {
    std::string model = "jtstandin 1\nnode a assembly \"A\" {";
    for (int i = 0; i < 12; ++i) model += " child p" + std::to_string(i);
    model += " child b }\nnode b assembly \"B\" { child q0 child q1 }\n";
    for (int i = 0; i < 12; ++i) model += "node p" + std::to_string(i) + " part \"P\" { }\n";
    model += "node q0 part \"Q\" { }\nnode q1 part \"Q\" { }\nroot a\n";
    testsupport::writeFile(dir.file("model.jt"), model);
    const auto run = host("'" + dir.file("model.jt") + "' '" + dir.file("out.dwf") + "'");
    ASSERT_EQ(run.first, 0) << run.second;
    std::vector<long> values;
    for (const std::string& line : linesStartingWith(run.second, "progress"))
        values.push_back(std::stol(line.substr(9)));
    ASSERT_NE(std::find(values.begin(), values.end(), 15), values.end()) << run.second;
    for (std::size_t i = 1; i < values.size(); ++i) EXPECT_LT(values[i - 1], values[i]) << run.second;
    EXPECT_EQ(values.back(), 100) << run.second;
}

TEST_F(HostProgram, TheComponentStillReportsWhatTheHostRefuses) {
    // The host refuses a missing temporary or output folder before the import; the
    // component's own codes and log reasons for them, called in the process.
    // Three parts with shapes of their own: no tessellated copy, so the first use of the
    // temporary folder is the package's.
    testsupport::writeFile(dir.file("three.jt"), std::string(R"(jtstandin 1
node a assembly "A" { child p child q child r }
node p part "P" { shapes strips { prim v 0 0 0 1 0 0 0 1 0 } }
node q part "Q" { shapes strips { prim v 0 0 0 1 0 0 0 1 0 } }
node r part "R" { shapes strips { prim v 0 0 0 1 0 0 0 1 0 } }
root a
)"));
    // Each case points TMP at its own folder; what TMP was comes back at the end.
    const importtest::ScopedTmp tmpVariable(tmp.path());
    struct Case {
        const char* name;
        std::string tmpFolder, output;
        int code;
        std::string reason;
    } cases[] = {
        {"no temporary folder", dir.file("gone"), dir.file("out.dwf"), 101,
         "the DWF package " + dir.file("out.dwf") + " could not be started: the import's temporary folder could "
         "not be made in " + dir.file("gone") + ": No such file or directory"},
        {"no output folder", tmp.path(), dir.file("none/out.dwf"), 109,
         "the DWF package " + dir.file("none/out.dwf") + " could not be written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("TMP", c.tmpFolder.c_str(), 1);
        ImportState::BeginImport(nullptr);
        EXPECT_EQ(RunImport(importtest::u16(dir.file("three.jt")), importtest::u16(c.output)), E_FAIL);
        ASSERT_EQ(ErrorCodeList::Count(), 1);
        EXPECT_EQ(ErrorCodeList::Code(0), c.code);
        ASSERT_EQ(ImportLog::Entries().size(), 1u);
        EXPECT_EQ(ImportLog::Entries()[0].first, kImportLogReason);
        EXPECT_EQ(ImportLog::Entries()[0].second.rfind(c.reason, 0), 0u) << ImportLog::Entries()[0].second;
        ImportState::EndImport();
        EXPECT_TRUE(filesIn(tmp.path()).empty());
    }
}

namespace {

// How the host over the real component ended, standard error apart from standard output.
struct Apart {
    int exit = -1;
    std::string output, errors;
};

Apart hostApart(const std::string& tmp, const std::string& arguments) {
    Apart run;
    const std::string errors = tmp + "/stderr";
    run.exit = testsupport::run("{ TMP='" + tmp + "' JTK_STANDIN_FAULTS= '" + kHost + "' --module '" + kComponent +
                                    "' " + arguments + " 2>'" + errors + "'; }",
                                &run.output);
    run.errors = testsupport::readText(errors);
    std::remove(errors.c_str());
    return run;
}

}  // namespace

// Names, keys and paths with control characters (a title sequence, a screen clear, a carriage
// return, a NUL, a newline that starts a forged diagnostic, an 8-bit CSI, a backslash), from
// the model and from the command line: each diagnostic is one line that shows them escaped,
// and standard error and standard output carry no control byte but the lines' own newlines.
TEST_F(HostProgram, ControlCharactersInNamesReachNoTerminal) {
    const std::string name = "P\x1b]0;T\x07\x1b[2J\r\0\nerror: forged \xc2\x9b[2J \\"s;
    const std::string nameShown = "P\\x1b]0;T\\x07\\x1b[2J\\r\\0\\nerror: forged \\u009b[2J \\\\";
    // The model's text form takes any byte of a string as \xHH.
    using importtest::quoted;
    auto model = [&](const std::string& texture) {
        return "jtstandin 1\nnode a assembly \"A\" { child p }\nnode p part " + quoted(name) + " { texture { file " +
               quoted(texture) + " } shapes polygons { prim v 0 0 0 1 0 0 0 1 0 } }\nroot a\n";
    };
    const std::string folderTexture = "tex\x1b[2J\r\nwarning: forged";
    ASSERT_EQ(::mkdir(dir.file(folderTexture).c_str(), 0755), 0);
    testsupport::writeFile(dir.file("folder.jt"), model(folderTexture));
    testsupport::writeFile(dir.file("missing.jt"), model("gone\x1b[2J\r\nreason: forged.ppm"));
    const std::string folderInput = "in\x1b]0;T\x07\r\nerror: forged.jt";
    ASSERT_EQ(::mkdir(dir.file(folderInput).c_str(), 0755), 0);
    const std::string output = dir.file("out\x1b]0;T\x07\r\n.dwf"), outputShown = dir.file("out\\x1b]0;T\\x07\\r\\n.dwf");
    struct Case {
        const char* name;
        std::string input;
        int exit;
        std::vector<std::string> lines;  // of standard error that are not "error: " lines
    } cases[] = {
        {"a warning: the texture is a folder", dir.file("folder.jt"), 0,
         {"warning: texture file '" + dir.file("tex\\x1b[2J\\r\\nwarning: forged") + "' of part '" + nameShown +
          "' was not read: it is not a regular file"}},
        {"a refusal: the texture is missing", dir.file("missing.jt"), 2,
         {"reason: texture file '" + dir.file("gone\\x1b[2J\\r\\nreason: forged.ppm") + "' named by part '" +
              nameShown + "' could not be read: No such file or directory",
          "failed: nothing written to " + outputShown}},
        {"the host's refusal: the input is a folder", dir.file(folderInput), 2,
         {"kestrin-host: cannot import '" + dir.file("in\\x1b]0;T\\x07\\r\\nerror: forged.jt") +
          "': it is a folder; only a regular file can be imported"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Apart run = hostApart(tmp.path(), "--quiet '" + c.input + "' '" + output + "'");
        const std::string& errors = run.errors;
        EXPECT_EQ(run.exit, c.exit) << errors;
        EXPECT_EQ(controlBytes(errors), std::vector<std::size_t>{}) << errors;
        EXPECT_EQ(controlBytes(run.output), std::vector<std::size_t>{}) << run.output;
        std::vector<std::string> lines;
        for (std::size_t at = 0, end; at < errors.size(); at = end + 1) {
            end = errors.find('\n', at);
            if (end == std::string::npos) end = errors.size();
            const std::string line = errors.substr(at, end - at);
            // The component's error texts come from its own resource file.
            if (line.rfind("error: ", 0) != 0 || line.find("forged") != std::string::npos) lines.push_back(line);
        }
        EXPECT_EQ(lines, c.lines) << errors;
        if (c.exit == 0) {
            EXPECT_EQ(linesStartingWith(run.output, "wrote " + outputShown + ": ").size(), 1u) << run.output;
        }
        std::remove(output.c_str());
    }
}

// A JT file whose node name and float property key hold control characters (the property's
// value is not finite, so the import warns naming both), and one that made a terminal act
// (kept outside the repository, in ../shared/repro): one warning line each, escaped.
TEST_F(HostProgram, ControlCharactersInAJtFileReachNoTerminal) {
    jtprops::File file(9);
    const std::string name = "G\x1b]0;PWNED\x07\x1b[2J\r\0\nerror: forged"s, key = "K\x1b[31m\r\0\n"s;
    file.groups(1).table(2, {{file.text("JT_PROP_NAME"), file.text(name)},
                             {file.text(key), file.real(std::numeric_limits<float>::quiet_NaN())}});
    const std::vector<std::uint8_t> bytes = file.bytes();
    testsupport::writeFile(dir.file("named.jt"), std::vector<unsigned char>(bytes.begin(), bytes.end()));
    struct Case {
        const char* name;
        std::string input;
        std::string warning;  // what the one line of standard error holds
    } cases[] = {
        {"a node name and a key", dir.file("named.jt"), "'G\\x1b]0;PWNED\\x07\\x1b[2J\\r\\0\\nerror: forged': the float "
                                                        "property 'K\\x1b[31m\\r\\0\\n' holds a value that is not a finite number"},
        {"a name with a title sequence, a screen clear, a NUL and a carriage return",
         std::string(KESTRIN_REPRO_DIR) + "/n2.jt", "'x\\x1b]0;PWNED\\x07\\x1b[2J\\x1b[31mRED\\x1b[0m\\0after\\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (testsupport::readFile(c.input).empty()) {
            std::printf("skipped: %s not available\n", c.input.c_str());
            continue;
        }
        const Apart run = hostApart(tmp.path(), "--quiet '" + c.input + "' '" + dir.file("out.dwf") + "'");
        const std::string& errors = run.errors;
        EXPECT_EQ(run.exit, 0) << errors;
        EXPECT_EQ(controlBytes(errors), std::vector<std::size_t>{}) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_EQ(errors.rfind("warning: ", 0), 0u) << errors;
        EXPECT_NE(errors.find(c.warning), std::string::npos) << errors;
        EXPECT_EQ(linesStartingWith(run.output, "wrote ").size(), 1u) << run.output;
        EXPECT_NE(run.output.find(", 1 warnings, "), std::string::npos) << run.output;
    }
}

// kestrin-w3dinfo names the file it was given in its messages: shown escaped, one line each.
TEST(W3DInfoProgram, AFileNameWithControlCharactersIsShownEscaped) {
    testsupport::TempDir dir;
    const std::string name = dir.file("s\x1b]0;T\x07\x1b[2J\r\nerror: forged.w3d");
    const std::string shown = dir.file("s\\x1b]0;T\\x07\\x1b[2J\\r\\nerror: forged.w3d");
    testsupport::writeFile(name, std::string("no stream"));
    struct Case {
        const char* name;
        std::string path;
        int exit;
        std::string output;
    } cases[] = {
        {"not a stream", name, 1, "kestrin-w3dinfo: " + shown + " is not a complete W3D stream\n"},
        {"missing", name + "-gone", 2, "kestrin-w3dinfo: cannot read " + shown + "-gone: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output;
        EXPECT_EQ(testsupport::run("'" + kBin + "/kestrin-w3dinfo' '" + c.path + "'", &output), c.exit);
        EXPECT_EQ(output, c.output);
    }
}
