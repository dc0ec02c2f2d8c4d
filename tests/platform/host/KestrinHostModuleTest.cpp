// Every way the host program loads a module (an import given --module, one through the
// registry's --progid, register, unregister) runs the module's code in the host's process,
// as root where root runs it: each checks the module on the same terms, and a module another
// user could have put in place is refused before any of its code runs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/host/HostTestSupport.h"
#include "support/TestSupport.h"

using hosttest::kBin;
using hosttest::kComponent;
using hosttest::kHost;
using hosttest::kModel;

TEST(KestrinHostModule, EveryWayOfLoadingAModuleRefusesOneOthersCouldChange) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("model.jt"), std::string(kModel));
    const std::string folder = dir.file("lib"), module = folder + "/libkestrin-testcomponent.so";
    const std::string registry = dir.file("reg.ini");
    const std::string env = "KESTRIN_REGISTRY='" + registry + "' TMP='" + dir.path() + "'";
    const std::string out = dir.file("out.dwf");
    ASSERT_EQ(testsupport::run("mkdir -m 755 '" + folder + "' && cp '" + kComponent + "' '" + module + "' && cp -r '" +
                               kBin + "/ENU' '" + folder + "/'"),
              0);
    // Registered while nothing is wrong, so that the registry names the module.
    ASSERT_EQ(testsupport::run(env + " '" + kHost + "' register '" + module + "' >/dev/null 2>&1"), 0);
    const std::string registered = testsupport::readText(registry);
    ASSERT_NE(registered.find("libkestrin-testcomponent.so"), std::string::npos) << registered;

    struct Unsafe {
        const char* name;
        std::string change, undo;  // shell commands
        std::string reason;
    } unsafe[] = {
        {"the module's folder may be written by every user", "chmod 0777 '" + folder + "'",
         "chmod 0755 '" + folder + "'",
         "the folder '" + folder +
             "' may be written by every user (mode 0777) and is not sticky, so they could rename or replace what is in "
             "it"},
        {"the module may be written by every user", "chmod 0757 '" + module + "'", "chmod 0755 '" + module + "'",
         "any user may write it (mode 0757)"},
    };
    struct Way {
        const char* name;
        std::string arguments;
        int exit;
        std::string refusal;  // before the reason
    } ways[] = {
        {"an import given --module", "--quiet --module '" + module + "' '" + dir.file("model.jt") + "' '" + out + "'",
         3, "kestrin-host: refusing the module '" + module + "': "},
        {"an import given --progid",
         "--quiet --progid Kestrin.KestrinImplementor.1 '" + dir.file("model.jt") + "' '" + out + "'", 3,
         "kestrin-host: refusing the module '" + module + "' named by the registry file '" + registry + "': "},
        {"unregister", "unregister '" + module + "'", 2, "kestrin-host: unregister failed: refusing the module '" +
                                                             module + "': "},
        {"register", "register '" + module + "'", 2, "kestrin-host: register failed: refusing the module '" + module +
                                                         "': "},
    };
    for (const Unsafe& u : unsafe) {
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(way.name) + ", " + u.name);
            ASSERT_EQ(testsupport::run(u.change), 0);
            std::string err;
            const int exit =
                testsupport::run("{ " + env + " '" + kHost + "' " + way.arguments + " 2>&1 >/dev/null; }", &err);
            ASSERT_EQ(testsupport::run(u.undo), 0);
            EXPECT_EQ(exit, way.exit) << err;
            EXPECT_EQ(err, way.refusal + u.reason + "\n");
            // None of the module's code ran: no package, the registration as it was.
            EXPECT_TRUE(testsupport::readFile(out).empty()) << "the module ran";
            EXPECT_EQ(testsupport::readText(registry), registered) << "the module ran";
        }
    }
    // As it is, every way takes it.
    for (const Way& way : ways) {
        SCOPED_TRACE(std::string(way.name) + ", as it is");
        std::remove(out.c_str());
        std::string err;
        EXPECT_EQ(testsupport::run("{ " + env + " '" + kHost + "' " + way.arguments + " 2>&1 >/dev/null; }", &err), 0)
            << err;
        EXPECT_EQ(err, "");
    }
}
