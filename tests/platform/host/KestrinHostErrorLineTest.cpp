// The host's error lines carry the component's text, which may hold what a file name or a
// message file put there: each is shown as every diagnostic is (ostrel/TerminalText.h), so
// that no byte in it can act on the terminal or start a line of its own.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/host/HostTestSupport.h"
#include "support/TestSupport.h"

using hosttest::kComponent;
using hosttest::kHost;
using hosttest::kModel;

TEST(KestrinHostErrorLine, AnErrorTextWithControlBytesIsShownEscaped) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("model.jt"), std::string(kModel));
    // A private copy of the component whose text for code 109 names a file with a title
    // change, a bell, a screen clear, a carriage return and a lone C1 control in it.
    ASSERT_EQ(testsupport::run("cp '" + kComponent + "' '" + dir.path() + "/' && mkdir '" + dir.file("ENU") + "'"), 0);
    const std::string text = "cannot write s\x1b]0;T\x07\x1b[2J\rforged\xc2\x9b.dwf";
    testsupport::writeFile(dir.file("ENU/KestrinRes.txt"), "109\t" + text + "\n");
    const std::string shown = "cannot write s\\x1b]0;T\\x07\\x1b[2J\\rforged\\u009b.dwf";
    std::string err;
    const int exit = testsupport::run("{ KESTRIN_REGISTRY='" + dir.file("reg.ini") + "' KESTRIN_TEST_CODES=109 '" +
                                          kHost + "' --quiet --module '" + dir.file("libkestrin-testcomponent.so") +
                                          "' '" + dir.file("model.jt") + "' '" + dir.file("out.dwf") +
                                          "' 2>&1 >/dev/null; }",
                                      &err);
    EXPECT_EQ(exit, 2) << err;
    EXPECT_EQ(testsupport::linesStartingWith(err, "error"), std::vector<std::string>{"error: " + shown}) << err;
    std::size_t controls = 0;
    for (char c : err) controls += static_cast<unsigned char>(c) < 0x20 && c != '\n' ? 1 : 0;
    EXPECT_EQ(controls, 0u) << "control bytes reached the terminal:\n" << err;
}
