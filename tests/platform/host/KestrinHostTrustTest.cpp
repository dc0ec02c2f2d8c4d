// What the host program trusts, and that what it checked is what it uses: the registry file,
// reached only through folders no other user could change and no larger than a registry
// gets; the temporary folder; the module, run from the descriptor it was checked by. Names
// are swapped at the exact moment a race would need by a preloaded library
// (tests/preload/SwapName.c).
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "support/TestSupport.h"

namespace {

const std::string kBin = KESTRIN_BIN_DIR;
const std::string kHost = kBin + "/kestrin-host";
const std::string kComponent = kBin + "/libkestrin-testcomponent.so";

const char kModel[] = "jtstandin 1\nnode p part \"P\" { }\nroot p\n";
const char kEarlier[] = "[HKEY_LOCAL_MACHINE\\Earlier]\nx=1\n";

struct HostRun {
    int exit;
    std::string err;  // standard error only
};

HostRun host(const std::string& environment, const std::string& arguments) {
    HostRun run;
    run.exit =
        testsupport::run("{ " + environment + " '" + kHost + "' " + arguments + " 2>&1 >/dev/null; }", &run.err);
    return run;
}

// The environment that has the preloaded library make the renames (from|to|...) right before
// or right after the program's first open of path. A sanitized host is told that its
// runtime need not come first.
std::string swapping(const std::string& path, const std::string& renames, const char* when) {
    return "LD_PRELOAD='" + std::string(KESTRIN_SWAP_NAME_PRELOAD) +
           "' ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" SWAP_NAME='" + path +
           "' SWAP_RENAMES='" + renames + "' SWAP_AFTER=" + (std::strcmp(when, "before") == 0 ? "before-open" : "open");
}

std::string otherUser() {
    const struct passwd* other = ::getpwuid(65534);
    return "uid 65534" + (other != nullptr ? std::string(" (") + other->pw_name + ")" : std::string());
}

// A file as it is now: replaced or rewritten, it differs.
std::string fileState(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return "missing";
    return std::to_string(info.st_ino) + " " + std::to_string(info.st_size) + " " +
           std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

}  // namespace

// A registry file another user could change through its folder (a link they put there to a
// file of root's, which register would rewrite), or far larger than any registry (read whole,
// it ran out of memory), is refused before anything is loaded or written: exit 3 for
// --progid, 2 for register and unregister, the file named with the reason.
TEST(KestrinHostTrust, ARegistryFileOthersCouldChangeOrFarTooLargeIsRefused) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("model.jt"), std::string(kModel));
    struct Case {
        const char* name;
        std::string setup;     // shell commands run in the test's folder
        const char* registry;  // the registry path there
        const char* file;      // the file it reaches
        std::string reason;    // '@' stands for the test's folder
        bool root;             // needs root, to give a folder to another user (uid 65534)
    } cases[] = {
        {"a link to root's file in a folder anyone may write", "mkdir -m 777 open && ln -s ../real.ini open/reg.ini",
         "open/reg.ini", "real.ini",
         "the folder '@/open' may be written by every user (mode 0777) and is not sticky, so they could rename or "
         "replace what is in it",
         false},
        {"a file of three gigabytes", "truncate -s 3G real.ini", "real.ini", "real.ini",
         "it is 3221225472 bytes, more than any registry file holds (1048576 at most)", false},
        {"another user's link to root's file in their folder",
         "mkdir -m 755 theirs && ln -s ../real.ini theirs/reg.ini && chown 65534 theirs", "theirs/reg.ini", "real.ini",
         "the folder '@/theirs' belongs to " + otherUser() + ", who could rename or replace what is in it", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.root && ::geteuid() != 0) {
            std::printf("skipped '%s': needs root, to give a folder to another user (uid 65534)\n", c.name);
            continue;
        }
        testsupport::run("cd '" + dir.path() + "' && rm -rf open theirs real.ini out.dwf");
        testsupport::writeFile(dir.file("real.ini"), std::string(kEarlier));
        ASSERT_EQ(::chmod(dir.file("real.ini").c_str(), 0644), 0);
        ASSERT_EQ(testsupport::run("cd '" + dir.path() + "' && " + c.setup), 0);
        const std::string before = fileState(dir.file(c.file));
        std::string reason;
        for (char k : c.reason) reason += k == '@' ? dir.path() : std::string(1, k);
        const std::string registry = dir.file(c.registry);
        const std::string env = "KESTRIN_REGISTRY='" + registry + "'";
        for (const char* command : {"register", "unregister"}) {
            const HostRun run = host(env, std::string(command) + " '" + kComponent + "'");
            EXPECT_EQ(run.exit, 2) << run.err;
            EXPECT_EQ(run.err, "kestrin-host: " + std::string(command) + " failed: refusing the registry file '" +
                                   registry + "': " + reason + "\n");
        }
        const HostRun byName = host(env, "--quiet --progid Kestrin.KestrinImplementor.1 '" + dir.file("model.jt") +
                                             "' '" + dir.file("out.dwf") + "'");
        EXPECT_EQ(byName.exit, 3) << byName.err;
        EXPECT_EQ(byName.err, "kestrin-host: cannot load 'Kestrin.KestrinImplementor.1': refusing the registry file '" +
                                  registry + "': " + reason + "\n");
        EXPECT_EQ(fileState(dir.file(c.file)), before) << "the file was written";
    }
}

// The registry file is written where it was checked. Its folder swapped for another between
// the check and the write (as only root or the running user could, but a write by the name
// again would follow): the write is refused, and neither file changes.
TEST(KestrinHostTrust, TheRegistryFileIsWrittenInTheFolderChecked) {
    testsupport::TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("checked").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("other").c_str(), 0755), 0);
    testsupport::writeFile(dir.file("checked/reg.ini"), std::string(kEarlier));
    testsupport::writeFile(dir.file("other/reg.ini"), std::string("[HKEY_LOCAL_MACHINE\\Other]\ny=2\n"));
    ASSERT_EQ(::chmod(dir.file("checked/reg.ini").c_str(), 0644), 0);
    ASSERT_EQ(::chmod(dir.file("other/reg.ini").c_str(), 0644), 0);
    const std::string registry = dir.file("checked/reg.ini");
    // The write opens the file by its path first; the check before it never does.
    const std::string swap = swapping(registry, dir.file("checked") + "|" + dir.file("moved") + "|" +
                                                    dir.file("other") + "|" + dir.file("checked"),
                                      "before");
    const HostRun run = host(swap + " KESTRIN_REGISTRY='" + registry + "'", "register '" + kComponent + "'");
    EXPECT_EQ(run.exit, 2) << run.err;
    EXPECT_EQ(run.err.find("swap-on-open"), std::string::npos) << run.err;
    ASSERT_TRUE(testsupport::readFile(dir.file("other/reg.ini")).empty()) << "the swap was not made";
    EXPECT_EQ(testsupport::readText(dir.file("moved/reg.ini")), kEarlier);
    EXPECT_EQ(testsupport::readText(dir.file("checked/reg.ini")), "[HKEY_LOCAL_MACHINE\\Other]\ny=2\n");
    EXPECT_EQ(testsupport::readText(dir.file("checked/reg.ini")).find("Kestrin"), std::string::npos);
}

// A temporary folder others may write, though its group may not, is refused before the
// import starts, naming it and why.
TEST(KestrinHostTrust, ATemporaryFolderOnlyOthersMayWriteIsRefused) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("model.jt"), std::string(kModel));
    ASSERT_EQ(::mkdir(dir.file("tmp").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(dir.file("tmp").c_str(), 0703), 0);
    const std::string tmp = dir.file("tmp");
    const HostRun run = host("TMP='" + tmp + "' KESTRIN_REGISTRY='" + dir.file("reg.ini") + "'",
                             "--quiet --module '" + kComponent + "' '" + dir.file("model.jt") + "' '" +
                                 dir.file("out.dwf") + "'");
    EXPECT_EQ(run.exit, 2) << run.err;
    EXPECT_NE(run.err.find("kestrin-host: cannot use the temporary folder '" + tmp + "' ($TMP): the folder '" + tmp +
                           "' may be written by every user (mode 0703)"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(fileState(dir.file("out.dwf")), "missing");
}

// The module runs from the descriptor it was checked by, and only while its name still holds
// it. Its name swapped for another file right after the checked open: an import given
// --module, register (which names the module's path in the registry) and unregister alike
// refuse a path that no longer holds the file checked, and run nothing.
TEST(KestrinHostTrust, TheModuleThatRunsIsTheFileChecked) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("model.jt"), std::string(kModel));
    const std::string module = dir.file("lib/libkestrin-testcomponent.so");
    const std::string impostor = dir.file("impostor.so");
    struct Case {
        const char* name;
        std::string arguments;
        int exit;
        std::string err;  // the whole of standard error
    } cases[] = {
        {"an import", "--quiet --module '" + module + "' '" + dir.file("model.jt") + "' '" + dir.file("out.dwf") + "'",
         3, "kestrin-host: refusing the module '" + module + "': it was moved while it was checked\n"},
        {"register", "register '" + module + "'", 2,
         "kestrin-host: register failed: refusing the module '" + module + "': it was moved while it was checked\n"},
        {"unregister", "unregister '" + module + "'", 2,
         "kestrin-host: unregister failed: refusing the module '" + module + "': it was moved while it was checked\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(testsupport::run("cd '" + dir.path() + "' && rm -rf lib out.dwf reg.ini && mkdir -m 755 lib && cp '" +
                                   kComponent + "' lib/ && cp -r '" + kBin + "/ENU' lib/"),
                  0);
        testsupport::writeFile(impostor, std::string("not a module\n"));
        const HostRun run =
            host(swapping(module, impostor + "|" + module, "after") + " KESTRIN_REGISTRY='" + dir.file("reg.ini") + "'",
                 c.arguments);
        EXPECT_EQ(run.exit, c.exit) << run.err;
        EXPECT_EQ(run.err, c.err);
        ASSERT_EQ(testsupport::readText(module), "not a module\n") << "the swap was not made";
        EXPECT_EQ(fileState(dir.file("out.dwf")) != "missing", c.exit == 0);
        EXPECT_EQ(fileState(dir.file("reg.ini")), "missing");
    }
}
