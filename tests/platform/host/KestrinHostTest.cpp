/*
 * Runs the kestrin-host program as a child process against a small model and a test component, and
 * checks its exit status, its progress, error, warning and summary lines, and the files it leaves
 * behind. Each test builds its command line through host() or the fixture's import(), which join
 * an environment prefix, the quoted host path, the module and the input and output paths in a
 * per-test temporary folder. SetUp writes the model and points KESTRIN_REGISTRY at a registry file
 * in that folder before each test. Variables such as KESTRIN_TEST_CODES, KESTRIN_TEST_WARNINGS and
 * KESTRIN_TEST_HOLD steer the run into chosen failures, warnings or pauses. Tests that need root
 * or tools such as nm, script, setfacl or unzip skip themselves, or single cases, when these are
 * missing.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <cstdio>
#include <string>
#include <vector>

#include "support/TestSupport.h"

extern char** environ;

using testsupport::linesStartingWith;
using testsupport::TempDir;

namespace {

// KESTRIN_BIN_DIR is a macro that expands to a string; the host and the test component are both
// looked up in that folder.
const std::string kBin = KESTRIN_BIN_DIR;
const std::string kHost = kBin + "/kestrin-host";
const std::string kComponent = kBin + "/libkestrin-testcomponent.so";

// An assembly of three parts.
const char* const kModel = R"(jtstandin 1
node a assembly "A" { child p child q child r }
node p part "P" { }
node q part "Q" { }
node r part "R" { }
root a
)";

// The first n lines, then another (the report that asked to stop, or the close).
std::vector<std::string> stopAt(const std::vector<std::string>& lines, std::size_t n,
                                const std::string& last) {
    // n must not exceed lines.size(), or the iterator runs past the end; for example, n = 6 on the
    // full list keeps the five "progress 0" lines and "progress 5".
    std::vector<std::string> result(lines.begin(), lines.begin() + static_cast<long>(n));
    result.push_back(last);
    return result;
}

// exit holds whatever testsupport::run returns for the shell command; output holds the text it
// captured.
struct HostRun {
    int exit;
    std::string output;
};

// The environment is pasted in front as shell assignments (NAME=value ...), so they apply to the
// host alone. Arguments are pasted unquoted, so each caller quotes its own paths.
HostRun host(const std::string& arguments, const std::string& environment = std::string()) {
    HostRun run;
    run.exit = testsupport::run(environment + " '" + kHost + "' " + arguments, &run.output);
    return run;
}

class KestrinHost : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::writeFile(dir.file("model.jt"), std::string(kModel));
        // The trailing empty KESTRIN_TEST_CODES= lets a test append a code straight after it (env
        // + "109"). A later assignment of the same name in the same prefix overrides it, so a
        // case's own KESTRIN_TEST_CODES=109 still takes effect.
        env = "KESTRIN_REGISTRY='" + dir.file("reg.ini") + "' KESTRIN_TEST_CODES=";
    }
    // Every import writes to out.dwf in the test's folder; only the input name changes, so a
    // missing input is just a name that was never written.
    std::string import(const std::string& options, const std::string& input = "model.jt") {
        return options + " --module '" + kComponent + "' '" + dir.file(input) + "' '" +
               dir.file("out.dwf") + "'";
    }
    TempDir dir;
    std::string env;
};

using testsupport::Watched;

// Runs the host with its standard output and error on one pipe and extra environment
// (NAME=value); answer sees each line as it comes, with the host's process id.
Watched runWatching(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                    const std::function<void(const std::string&, pid_t)>& answer) {
    // The host's path is fixed here, so callers pass only the arguments and the NAME=value
    // strings.
    return testsupport::runWatching(kHost, arguments, environment, answer);
}

}  // namespace

TEST_F(KestrinHost, ExitCodesProgressLinesAndErrorText) {
    testsupport::writeFile(dir.file("bad.jt"), std::string("jtstandin 1\nnode a part \"A\" { units }\nroot a\n"));
    struct Case {
        const char* name;
        std::string arguments;
        std::string environment;
        int exit;
        std::vector<std::string> progress;  // every "progress" line
        std::vector<std::string> errors;    // every "error" line
    };
    // Start and four load polls send 0; the counting walk 5, 10, 15 and the
    // assembly's end 15; one step per part of 0.85 / 3; then 100 and 101.
    const std::vector<std::string> full = {
        "progress 0",  "progress 0",  "progress 0",   "progress 0",   "progress 0",
        "progress 5",  "progress 10", "progress 15",  "progress 15",  "progress 43",
        "progress 71", "progress 100", "progress 100", "progress 101"};
    // Each stopped list is the full list cut after the reports that ran. Cancel at report 7 keeps
    // six lines, the five zeros and 5, then marks the seventh, "progress 10", as the stop. Cancel
    // at percent 40 keeps nine lines, up to the second 15, and stops at 43, the first report at or
    // over 40. Code 109 keeps twelve lines, up to the first 100, and then only the close report
    // 101 follows.
    const Case cases[] = {
        {"success", import("--verbose"), "", 0, full, {}},
        {"chosen code", import("--verbose"), "KESTRIN_TEST_CODES=109", 2,
         stopAt(full, 12, "progress 101"),
         {"error: The DWF package could not be written."}},
        {"missing file", import("--verbose", "none.jt"), "", 2, {"progress 0", "progress 101"},
         {"error: The JT file could not be imported.", "error: The JT file could not be read."}},
        {"cancel at report", import("--verbose --cancel-at-report 7"), "", 1,
         stopAt(full, 6, "progress 10 -> stop"), {}},
        {"cancel during load", import("--verbose --cancel-at-report 3"), "", 1,
         {"progress 0", "progress 0", "progress 0 -> stop"}, {}},
        {"cancel at percent", import("--verbose --cancel-at-percent 40"), "", 1,
         stopAt(full, 9, "progress 43 -> stop"), {}},
        {"no manager", import("--no-manager"), "", 0, {}, {}},
        {"no manager interface", import("--no-manager-interface"), "", 0, {}, {}},
        {"number for a path", import("--variant-i4"), "", 2, {}, {"error=NULL"}},
        {"missing component", "--module '" + dir.file("none.so") + "' a b", "", 3, {}, {}},
        {"wrong arguments", "--quiet only-one", "", 3, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's environment comes after the fixture's, so its assignments win over the
        // fixture's empty KESTRIN_TEST_CODES.
        const HostRun run = host(c.arguments, env + " " + c.environment);
        EXPECT_EQ(run.exit, c.exit) << run.output;
        // Only whole lines that begin with the prefix are compared, so the verbose lines in
        // between do not disturb the order checked.
        EXPECT_EQ(linesStartingWith(run.output, "progress"), c.progress) << run.output;
        std::vector<std::string> errors = linesStartingWith(run.output, "error");
        EXPECT_EQ(errors, c.errors) << run.output;
    }
    // A malformed model: the reason names the line.
    const HostRun bad = host(import("--verbose", "bad.jt"), env);
    EXPECT_EQ(bad.exit, 2);
    // The reason must carry the input's file name and line number, not just a general failure.
    EXPECT_NE(bad.output.find("bad.jt: line 2: expected a units code"), std::string::npos) << bad.output;
    // Success writes the output; the component is free to unload afterwards.
    const HostRun good = host(import("--verbose"), env);
    // These three verbose lines are the ones that ProgressLinesSummaryAndWarnings expects to be
    // missing without --verbose.
    EXPECT_NE(good.output.find("ImportDwf -> 0x00000000 (S_OK)"), std::string::npos);
    EXPECT_NE(good.output.find("DllCanUnloadNow -> 0x00000000 (S_OK)"), std::string::npos);
    EXPECT_NE(good.output.find("SelfManaged=0"), std::string::npos);
    // The same package size is expected wherever an import of these models succeeds in this file.
    EXPECT_EQ(testsupport::readFile(dir.file("out.dwf")).size(), 22u);
}

TEST_F(KestrinHost, ComponentExportsOnlyTheFourEntryPoints) {
    if (!testsupport::haveTool("nm")) GTEST_SKIP() << "nm is not installed";
    std::string output;
    // With --defined-only, nm -D prints the address, type and name of each defined dynamic symbol.
    // awk keeps the name, and sort makes the order fixed, so any extra export or missing entry
    // point changes the text.
    ASSERT_EQ(testsupport::run("nm -D --defined-only '" + kComponent + "' | awk '{print $3}' | sort", &output), 0);
    EXPECT_EQ(output, "DllCanUnloadNow\nDllGetClassObject\nDllRegisterServer\nDllUnregisterServer\n");
}

TEST_F(KestrinHost, RegisterFindByProgIdAndUnregister) {
    // register writes into the file KESTRIN_REGISTRY names, which is the temporary reg.ini, so the
    // machine's own registry is never touched.
    EXPECT_EQ(host("register '" + kComponent + "'", env).exit, 0);
    const std::vector<unsigned char> bytes = testsupport::readFile(dir.file("reg.ini"));
    const std::string registry(bytes.begin(), bytes.end());
    EXPECT_NE(registry.find("[HKEY_CLASSES_ROOT\\Kestrin.KestrinImplementor.1\\CLSID]"), std::string::npos);
    EXPECT_NE(registry.find("ThreadingModel=apartment"), std::string::npos);

    // The same import command is run before and after unregister; only the registry's contents
    // differ between the two runs.
    const std::string byName = "--quiet --progid Kestrin.KestrinImplementor.1 '" + dir.file("model.jt") +
                               "' '" + dir.file("out.dwf") + "'";
    EXPECT_EQ(host(byName, env).exit, 0);
    EXPECT_EQ(host("unregister '" + kComponent + "'", env).exit, 0);
    const HostRun gone = host(byName, env);
    // Exit 3 is the one the other tests get when the component cannot be loaded or the command
    // line is wrong, not the import failure 2.
    EXPECT_EQ(gone.exit, 3);
    EXPECT_NE(gone.output.find("is not registered"), std::string::npos);
}

TEST_F(KestrinHost, ErrorTextFollowsTheRegistryLocale) {
    // A private copy of the component with a German text folder beside it.
    ASSERT_EQ(testsupport::run("cp '" + kComponent + "' '" + dir.path() + "/' && cp -r '" + kBin + "/ENU' '" +
                               dir.path() + "/' && mkdir '" + dir.file("DEU") + "'"),
              0);
    // The tab separates the code, 109, from its text, which is the same code that env + "109" asks
    // the run to fail with.
    testsupport::writeFile(dir.file("DEU/KestrinRes.txt"), std::string("109\tPaket nicht geschrieben\n"));
    // Only the locale value is written here. The registry file is replaced, so nothing is
    // registered in it; the module is given by path instead.
    testsupport::writeFile(dir.file("reg.ini"),
                           std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Vistrel\\Settings]\nLocale=deu\n"));
    const std::string arguments = "--quiet --module '" + dir.file("libkestrin-testcomponent.so") + "' '" +
                                  dir.file("model.jt") + "' '" + dir.file("out.dwf") + "'";
    // The component is the private copy, so its text folders are the ones this test creates and
    // removes beside it.
    HostRun run = host(arguments, env + "109");
    EXPECT_EQ(linesStartingWith(run.output, "error"), std::vector<std::string>{"error: Paket nicht geschrieben"});
    // Without the German file the English texts answer.
    ASSERT_EQ(std::remove(dir.file("DEU/KestrinRes.txt").c_str()), 0);
    run = host(arguments, env + "109");
    EXPECT_EQ(linesStartingWith(run.output, "error"),
              std::vector<std::string>{"error: The DWF package could not be written."});
    // Without any text file: E_FAIL and no text.
    ASSERT_EQ(testsupport::run("rm -r '" + dir.file("ENU") + "'"), 0);
    // Once neither text file exists there is no message to look up, so the error line reads
    // "error=NULL" while the exit stays 2.
    run = host(arguments, env + "109");
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(linesStartingWith(run.output, "error"), std::vector<std::string>{"error=NULL"});
}

TEST_F(KestrinHost, ProgressBarOnATerminal) {
    if (!testsupport::haveTool("script")) GTEST_SKIP() << "script is not installed";
    // script runs the host on a pseudo-terminal; --verbose turns the bar back into lines.
    for (const char* options : {"", "--verbose"}) {
        SCOPED_TRACE(options);
        // script -qec runs the quoted command on a pseudo-terminal, keeps quiet and returns the
        // command's exit status; /dev/null throws away its typescript. Its terminal output is what
        // run captures.
        const std::string command = env + " script -qec \"'" + kHost + "' " + import(options) + "\" /dev/null";
        std::string output;
        EXPECT_EQ(testsupport::run(command, &output), 0) << output;
        // An empty options string means the plain run, which should draw the bar; "--verbose"
        // should print lines instead.
        const bool bar = *options == 0;
        // The bar is redrawn in place with a carriage return; at 100% all forty cells are filled.
        EXPECT_EQ(output.find("\r[########################################] 100%") != std::string::npos, bar)
            << output;
        EXPECT_EQ(output.find("progress 100") != std::string::npos, !bar) << output;
    }
}

TEST_F(KestrinHost, HelpAndUsage) {
    struct Case {
        const char* arguments;
        int exit;
        bool onStdout;  // the usage text goes to standard output when asked for
    } cases[] = {{"--help", 0, true}, {"-h", 0, true}, {"--quiet --help a b", 0, true}, {"", 3, false},
                 {"--no-such-option a b", 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::string out;
        // 2>/dev/null drops standard error, so out has standard output only; the usage text
        // appears in it just when it was asked for.
        const int exit = testsupport::run("{ '" + kHost + "' " + c.arguments + " 2>/dev/null; }", &out);
        EXPECT_EQ(exit, c.exit);
        EXPECT_EQ(out.find("usage: kestrin-host") != std::string::npos, c.onStdout) << out;
        // host() finds the exit-code table even in the failing cases, where the usage goes to
        // standard error, so its capture must take both streams.
        const HostRun both = host(c.arguments);
        EXPECT_NE(both.output.find("exit codes:\n  0  the import succeeded"), std::string::npos) << both.output;
    }
}

TEST_F(KestrinHost, AWrongCommandLineSaysWhatWasWrongBeforeTheUsage) {
    struct Case {
        const char* arguments;
        const char* first;  // the first line on standard error
    } cases[] = {
        {"", "kestrin-host: no arguments given"},
        {"--foo a b", "kestrin-host: unknown option '--foo'"},
        {"a b c", "kestrin-host: two files expected, three given"},
        {"only-one", "kestrin-host: two files expected, one given"},
        {"--quiet --module", "kestrin-host: option '--module' needs a value"},
        {"--cancel-at-report 0 a b", "kestrin-host: option '--cancel-at-report' takes a whole number from 1, not '0'"},
        {"--module m --progid p a b", "kestrin-host: give either --module or --progid, not both"},
        {"register", "kestrin-host: register takes one module, none given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::string err;
        // The redirections are applied left to right. Standard error first joins the captured
        // pipe, and only then is standard output sent to /dev/null, so err holds standard error
        // alone.
        EXPECT_EQ(testsupport::run("{ '" + kHost + "' " + c.arguments + " 2>&1 >/dev/null; }", &err), 3);
        EXPECT_EQ(err.substr(0, err.find('\n')), c.first) << err;
        // The usage must start right after the first newline, so the reason is exactly one line
        // and it comes first.
        EXPECT_EQ(err.find("usage: kestrin-host"), err.find('\n') + 1) << err;
    }
}

TEST_F(KestrinHost, AFailedRegistrationSaysWhereAndWhy) {
    std::string err;
    // The folder none is never created, so the registry file cannot be opened for writing.
    const std::string registry = dir.file("none/reg.ini");
    EXPECT_EQ(testsupport::run("{ KESTRIN_REGISTRY='" + registry + "' '" + kHost + "' register '" + kComponent +
                                   "' 2>&1 >/dev/null; }",
                               &err),
              2);
    // The whole of standard error is compared, so the folder's name and the system's reason text
    // must be the only details given.
    EXPECT_EQ(err, "kestrin-host: register failed: cannot write the registry file '" + registry + "': its folder '" +
                       dir.file("none") + "': No such file or directory\n");
}

TEST_F(KestrinHost, ProgressLinesSummaryAndWarnings) {
    // The '|' separates the two warnings, which come back as two warning lines in the same order.
    const std::string warnings = " KESTRIN_TEST_WARNINGS='shape 3 of part P left out|node kind 99 unknown'";
    // Without a terminal: a line per new whole percentage, no close report.
    HostRun run = host(import(""), env + warnings);
    EXPECT_EQ(run.exit, 0) << run.output;
    // Without a terminal and without --verbose, a percentage is printed only when it is new, so
    // the five leading zeros collapse into one, the repeated 15 and 100 appear once, and the close
    // report 101 is left out.
    EXPECT_EQ(linesStartingWith(run.output, "progress"),
              (std::vector<std::string>{"progress 0", "progress 5", "progress 10", "progress 15", "progress 43",
                                        "progress 71", "progress 100"}));
    EXPECT_EQ(linesStartingWith(run.output, "warning"),
              (std::vector<std::string>{"warning: shape 3 of part P left out", "warning: node kind 99 unknown"}));
    // The lines for tests come only with --verbose.
    for (const char* verboseOnly : {"SelfManaged", "ImportDwf ->", "DllCanUnloadNow"}) {
        EXPECT_TRUE(linesStartingWith(run.output, verboseOnly).empty()) << run.output;
    }
    const std::vector<std::string> summary = linesStartingWith(run.output, "wrote ");
    ASSERT_EQ(summary.size(), 1u) << run.output;
    const std::string expected =
        "wrote " + dir.file("out.dwf") + ": 22 bytes, 3 parts, 0 shells, 0 triangles, 2 warnings, ";
    // Only the part up to the last field is fixed; that last field varies between runs, so it is
    // checked only by its final character.
    EXPECT_EQ(summary[0].substr(0, expected.size()), expected);
    EXPECT_EQ(summary[0].back(), 's');
    // --quiet: no progress at all, the summary still.
    run = host(import("--quiet"), env);
    EXPECT_TRUE(linesStartingWith(run.output, "progress").empty()) << run.output;
    EXPECT_EQ(linesStartingWith(run.output, "wrote ").size(), 1u) << run.output;
}

TEST_F(KestrinHost, PathsThatWouldFailOrDoHarmAreRefusedBeforeTheImport) {
    const std::string model = dir.file("model.jt");
    // link.jt and hard.jt reach the same file as model.jt, one by a symbolic and one by a hard
    // link, so comparing names alone would not catch them. folder.dwf is a directory where the
    // output file should go.
    ASSERT_EQ(testsupport::run("mkdir '" + dir.file("sub") + "' && ln -s '" + model + "' '" + dir.file("link.jt") +
                               "' && ln '" + model + "' '" + dir.file("hard.jt") + "' && mkdir '" +
                               dir.file("folder.dwf") + "'"),
              0);
    testsupport::writeFile(dir.file("locked.dwf"), std::string("kept"));
    // A temporary folder of 299 bytes.
    std::string deep = dir.path();
    while (deep.size() < 299) deep += "/" + std::string(std::min<std::size_t>(60, 299 - deep.size() - 1), 't');
    ASSERT_EQ(deep.size(), 299u);
    ASSERT_EQ(testsupport::run("mkdir -p '" + deep + "'"), 0);
    // A mode of 0444 has no write bit for anyone; the test expects the host to refuse on that mode
    // and leave the four bytes "kept" in place.
    ASSERT_EQ(::chmod(dir.file("locked.dwf").c_str(), 0444), 0);
    const std::string module = " --module '" + kComponent + "' ";
    auto paths = [&](const std::string& in, const std::string& out) { return module + "'" + in + "' '" + out + "'"; };
    struct Case {
        const char* name;
        std::string arguments, environment, message;
    } cases[] = {
        {"same path", paths(model, model), "", "is the input file"},
        {"another path", paths(model, dir.file("sub/../model.jt")), "", "is the input file"},
        {"a symbolic link", paths(dir.file("link.jt"), model), "", "is the input file"},
        {"a hard link", paths(model, dir.file("hard.jt")), "", "is the input file"},
        {"read-only output", paths(model, dir.file("locked.dwf")), "", "'" + dir.file("locked.dwf") + "' is read-only"},
        {"output is a folder", paths(model, dir.file("folder.dwf")), "", "'" + dir.file("folder.dwf") + "': it is a folder"},
        {"missing output folder", paths(model, dir.file("none/out.dwf")), "",
         "cannot write into the output folder '" + dir.file("none") + "': No such file or directory"},
        {"output folder is a file", paths(model, dir.file("model.jt/out.dwf")), "",
         "output folder '" + model + "': Not a directory"},
        {"missing TMP", paths(model, dir.file("out.dwf")), "TMP='" + dir.file("gone") + "'",
         "temporary folder '" + dir.file("gone") + "' ($TMP): No such file or directory"},
        {"missing TMPDIR", paths(model, dir.file("out.dwf")), "TMP= TMPDIR='" + dir.file("gone") + "'",
         "temporary folder '" + dir.file("gone") + "' ($TMPDIR): No such file or directory"},
        // The model's copy in the private folder would pass the toolkit's 260 bytes.
        {"overlong TMPDIR", paths(model, dir.file("out.dwf")), "TMP= TMPDIR='" + deep + "'",
         "temporary folder '" + deep + "' ($TMPDIR): the import's files in it would have paths of " +
             std::to_string(deep.size() + 16 + 8) + " bytes; the JT toolkit takes at most 260"},
        {"input not a regular file", paths("/dev/zero", dir.file("out.dwf")), "",
         "cannot import '/dev/zero': it is a character device; only a regular file can be imported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With --verbose any progress line would show; none may appear, which proves each refusal
        // came before the import started.
        const HostRun run = host("--verbose" + c.arguments, env + " " + c.environment);
        EXPECT_EQ(run.exit, 2) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_TRUE(linesStartingWith(run.output, "progress").empty()) << "the import started\n" << run.output;
        // The model's size and the locked file's size are checked after each case, so a refused
        // run that still wrote over either one fails at that case.
        EXPECT_EQ(testsupport::readFile(model).size(), std::string(kModel).size());
        EXPECT_EQ(testsupport::readFile(dir.file("locked.dwf")).size(), 4u);
    }
}

// Root loads the module the registry names and runs its code: a registry file or a module
// that another user could change is refused, with the path and the reason, before anything
// of the module runs; so is a folder the module is found through that another user could
// put another file into. A sticky folder (as /tmp) is taken: others cannot move what is not theirs.
TEST_F(KestrinHost, RegistryFilesAndModulesOthersCouldChangeAreRefused) {
    // Only root can chown files to uid 65534, so the test skips for anyone else.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: gives the registry file and the module to another user (nobody)";
    const std::string folder = dir.file("lib");
    const std::string module = folder + "/libkestrin-testcomponent.so";
    const std::string registry = dir.file("reg.ini");
    ASSERT_EQ(testsupport::run("mkdir -m 0755 '" + folder + "' && cp '" + kComponent + "' '" + folder +
                               "/' && cp -r '" + kBin + "/ENU' '" + folder + "/' && chmod 0755 '" + module + "'"),
              0);
    ASSERT_EQ(host("register '" + module + "'", env).exit, 0);
    // A registry file that register creates may not already be 0644; this sets the mode that the
    // last case expects to be accepted.
    ASSERT_EQ(::chmod(registry.c_str(), 0644), 0);
    // getpwuid can return null when no account has that id; the expected text then leaves out the
    // name in brackets.
    const struct passwd* other = ::getpwuid(65534);
    const std::string nobody = "user 65534" + (other != nullptr ? std::string(" (") + other->pw_name + ")" : "") +
                               ", not by root or the running user";
    const std::string owner = "uid 65534" + (other != nullptr ? std::string(" (") + other->pw_name + ")" : "");
    // Adding an entry for nobody and then removing every entry shows whether this file system
    // takes ACLs at all; if it does not, the ACL case is skipped.
    const bool acl = testsupport::haveTool("setfacl") &&
                     testsupport::run("setfacl -m u:nobody:r '" + registry + "' && setfacl -b '" + registry + "'") == 0;
    const std::string byName = "--quiet --progid Kestrin.KestrinImplementor.1 '" + dir.file("model.jt") + "' '" +
                               dir.file("out.dwf") + "'";
    const std::string refusingFile = "kestrin-host: cannot load 'Kestrin.KestrinImplementor.1': refusing the "
                                     "registry file '" + registry + "': ";
    const std::string refusingModule =
        "kestrin-host: refusing the module '" + module + "' named by the registry file '" + registry + "': ";
    struct Case {
        const char* name;
        std::string change, undo;  // shell commands
        std::string message;       // the whole of standard error; empty when the import runs
    } cases[] = {
        {"registry file owned by another user", "chown 65534 '" + registry + "'", "chown 0 '" + registry + "'",
         refusingFile + "it is owned by " + nobody},
        {"registry file writable by all", "chmod 0666 '" + registry + "'", "chmod 0644 '" + registry + "'",
         refusingFile + "any user may write it (mode 0666)"},
        {"registry file with an ACL granting another user write", "setfacl -m u:nobody:rw '" + registry + "'",
         "setfacl -b '" + registry + "' && chmod 0644 '" + registry + "'",
         refusingFile + "its ACL lets users other than its owner write it (mode 0664)"},
        {"module owned by another user", "chown 65534 '" + module + "'", "chown 0 '" + module + "'",
         refusingModule + "it is owned by " + nobody},
        {"module writable by all", "chmod 0757 '" + module + "'", "chmod 0755 '" + module + "'",
         refusingModule + "any user may write it (mode 0757)"},
        {"module's folder writable by all", "chmod 0777 '" + folder + "'", "chmod 0755 '" + folder + "'",
         refusingModule + "the folder '" + folder +
             "' may be written by every user (mode 0777) and is not sticky, so they could rename or replace what "
             "is in it"},
        {"module's folder owned by another user", "chown 65534 '" + folder + "'", "chown 0 '" + folder + "'",
         refusingModule + "the folder '" + folder + "' belongs to " + owner + ", who could rename or replace what is in it"},
        {"module's folder sticky and writable by all", "chmod 1777 '" + folder + "'", "chmod 0755 '" + folder + "'",
         ""},
        {"root's own files, 0644 and 0755", "true", "true", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.change.find("setfacl") != std::string::npos && !acl) {
            std::printf("skipped '%s': setfacl is missing or the file system has no ACLs\n", c.name);
            continue;
        }
        // A package from an earlier accepted case is removed, so the empty read in a refused case
        // shows that this run wrote nothing.
        std::remove(dir.file("out.dwf").c_str());
        ASSERT_EQ(testsupport::run(c.change), 0);
        std::string err;
        // Only standard error is captured, and it must be exactly the refusal, or empty when the
        // import is allowed.
        const int exit = testsupport::run("{ " + env + " '" + kHost + "' " + byName + " 2>&1 >/dev/null; }", &err);
        // The change is undone before any expectation is checked, so each case starts from root's
        // own 0644 file and 0755 module and folder.
        ASSERT_EQ(testsupport::run(c.undo), 0);
        if (c.message.empty()) {
            EXPECT_EQ(exit, 0) << err;
            EXPECT_EQ(testsupport::readFile(dir.file("out.dwf")).size(), 22u);
        } else {
            // A refused registry file or module fails the load, so it gets the load's exit 3 and
            // not the import's 2.
            EXPECT_EQ(exit, 3) << err;
            EXPECT_EQ(err, c.message + "\n");
            EXPECT_TRUE(testsupport::readFile(dir.file("out.dwf")).empty()) << "the module ran";
        }
    }
}

// register into a file another user owns or may write would leave them able to change the
// module path afterwards: refused, and the file kept as it was; so is naming a module that
// the registry's readers would refuse.
TEST_F(KestrinHost, RegisterRefusesFilesAndModulesOthersCouldChange) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: gives the registry file to another user (nobody)";
    const std::string registry = dir.file("reg.ini");
    const std::string earlier = "[HKEY_LOCAL_MACHINE\\Earlier]\nx=1\n";
    const std::string module = dir.file("libkestrin-testcomponent.so");
    // The private module is left at 0757, so registering it must fail, while kComponent itself is
    // used for the cases about the registry file.
    ASSERT_EQ(testsupport::run("cp '" + kComponent + "' '" + module + "' && cp -r '" + kBin + "/ENU' '" + dir.path() +
                               "/' && chmod 0757 '" + module + "'"),
              0);
    const struct passwd* other = ::getpwuid(65534);
    const std::string nobody = "user 65534" + (other != nullptr ? std::string(" (") + other->pw_name + ")" : "") +
                               ", not by root or the running user";
    struct Case {
        const char* name;
        std::string command;
        uid_t owner;
        mode_t mode;
        std::string message;
    } cases[] = {
        {"register into another user's file", "register '" + kComponent + "'", 65534, 0644,
         "kestrin-host: register failed: refusing the registry file '" + registry + "': it is owned by " + nobody},
        {"unregister from another user's file", "unregister '" + kComponent + "'", 65534, 0644,
         "kestrin-host: unregister failed: refusing the registry file '" + registry + "': it is owned by " + nobody},
        {"register into a file writable by all", "register '" + kComponent + "'", 0, 0666,
         "kestrin-host: register failed: refusing the registry file '" + registry +
             "': any user may write it (mode 0666)"},
        {"register a module writable by all", "register '" + module + "'", 0, 0644,
         "kestrin-host: register failed: refusing the module '" + module + "': any user may write it (mode 0757)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is made afresh in each case, with known contents, owner and mode, before the
        // host sees it.
        std::remove(registry.c_str());
        testsupport::writeFile(registry, earlier);
        ASSERT_EQ(::chmod(registry.c_str(), c.mode), 0);
        // The owner id also serves as the group id, so 65534 stands for the other user in both
        // places.
        ASSERT_EQ(::chown(registry.c_str(), c.owner, c.owner), 0);
        std::string err;
        EXPECT_EQ(testsupport::run("{ " + env + " '" + kHost + "' " + c.command + " 2>&1 >/dev/null; }", &err), 2);
        EXPECT_EQ(err, c.message + "\n");
        const std::vector<unsigned char> bytes = testsupport::readFile(registry);
        // On a refusal the earlier contents stay byte for byte, and the owner and mode are left as
        // they were set.
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), earlier);
        struct stat info;
        ASSERT_EQ(::stat(registry.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, c.owner);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
    }
    // Root's own 0644 file takes the registration.
    ASSERT_EQ(::chown(registry.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(registry.c_str(), 0644), 0);
    EXPECT_EQ(host("register '" + kComponent + "'", env).exit, 0);
}

// Interrupts once the new package has replaced the output (the real import, then held by
// the test component until the test lets it go): the program says each time that the
// package is in place and kept, finishes, and its exit status says it was written.
TEST_F(KestrinHost, InterruptsAfterThePackageIsInPlaceSayItIsKept) {
    // A separate folder for TMP means any temporary file the host leaves behind shows up in its
    // own listing.
    TempDir tmp;
    testsupport::writeFile(dir.file("three.jt"), std::string(R"(jtstandin 1
node a assembly "A" { child p child q child r }
node p part "P" { shapes strips { prim v 0 0 0 1 0 0 0 1 0 } }
node q part "Q" { shapes strips { prim v 0 0 0 1 0 0 0 1 0 } }
node r part "R" { shapes strips { prim v 0 0 0 1 0 0 0 1 0 } }
root a
)"));
    // The component stays held while this file exists; the test creates it before the run and
    // removes it to let the run finish.
    const std::string hold = dir.file("hold");
    const std::string placed = "kestrin-host: the package is already in place and is kept; finishing";
    struct Case {
        const char* name;
        int signal;
        bool earlier;  // an earlier package in the output's place
    } cases[] = {
        {"Ctrl-C twice over an earlier package", SIGINT, true},
        {"SIGTERM twice into a new output", SIGTERM, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(dir.file("out.dwf").c_str());
        if (c.earlier) testsupport::writeFile(dir.file("out.dwf"), std::string("an earlier package"));
        testsupport::writeFile(hold, std::string());
        int notes = 0;
        const Watched run = runWatching(
            {"--verbose", "--module", kComponent, dir.file("three.jt"), dir.file("out.dwf")},
            {"KESTRIN_TEST_HOLD=" + hold, "TMP=" + tmp.path(), "KESTRIN_REGISTRY=" + dir.file("reg.ini")},
            [&](const std::string& line, pid_t host) {
                // progress 101 is the import's close, after the package has replaced the output,
                // so the first signal arrives while the component is still held.
                if (line == "progress 101\n") {
                    ::kill(host, c.signal);  // the import's close: the package is in place
                } else if (line.find(placed) == 0 || line.find("interrupt again") != std::string::npos) {
                    // The first note sends the same signal a second time; the second note removes
                    // the hold file, so the component finishes. Two notes are therefore expected,
                    // each saying the package is kept.
                    if (++notes == 1) {
                        ::kill(host, c.signal);
                    } else {
                        std::remove(hold.c_str());
                    }
                }
            });
        // The hold file is removed again in case the callback never reached its second note, so
        // the next case starts without a leftover hold.
        std::remove(hold.c_str());
        // A signal of 0 and an exit of 0 mean the host handled both interrupts itself and still
        // reports that the package was written.
        EXPECT_EQ(run.signal, 0) << run.output;
        EXPECT_EQ(run.exit, 0) << run.output;
        EXPECT_EQ(linesStartingWith(run.output, placed).size(), 2u) << run.output;
        EXPECT_EQ(linesStartingWith(run.output, "wrote " + dir.file("out.dwf")).size(), 1u) << run.output;
        const std::string kept = "kestrin-host: the interrupt came after the package was written; it is kept";
        EXPECT_EQ(linesStartingWith(run.output, kept).size(), 1u) << run.output;
        EXPECT_TRUE(linesStartingWith(run.output, "cancelled").empty()) << run.output;
        std::string listing, temporary;
        testsupport::run("ls -A '" + dir.path() + "'", &listing);
        testsupport::run("ls -A '" + tmp.path() + "'", &temporary);
        // Only the inputs and the package may be in the folder. An earlier package was replaced,
        // not kept beside it, and no registry file appears because nothing was registered.
        EXPECT_EQ(listing, "model.jt\nout.dwf\nthree.jt\n");
        EXPECT_EQ(temporary, "") << "temporary files left";
        if (!testsupport::haveTool("unzip")) {
            std::printf("the package was not tested: unzip is not installed\n");
            continue;
        }
        std::string tested;
        // unzip -t reads every entry and checks it, so a package cut short by the interrupts would
        // fail here.
        EXPECT_EQ(testsupport::run("unzip -t '" + dir.file("out.dwf") + "'", &tested), 0) << tested;
    }
}
