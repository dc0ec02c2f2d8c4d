// Checks of part names and relationship targets read from a package.
#include <gtest/gtest.h>

#include "OPCTestUtil.h"
#include "dwf/opc/PartName.h"

using namespace Ostrel;
using namespace Parvane;

TEST(OPCPartNameTest, Validity) {
    struct Row {
        const char* zName;
        bool bValid;
    };
    const Row aRows[] = {
        {"/a.xml", true},
        {"/dwf/documents/x/manifest.xml", true},
        {"/[Content_Types].xml", true},
        {"/a%20b.xml", true},
        {"", false},
        {"/", false},
        {"a.xml", false},
        {"/dir/", false},
        {"//a.xml", false},
        {"/a//b.xml", false},
        {"/../a.xml", false},
        {"/a/../b.xml", false},
        {"/./a.xml", false},
        {"/a./b", false},
        {"/a.", false},
        {"/a\\b", false},
        {"/a%2Fb", false},
        {"/a%5cb", false},
        {"/a%2", false},
        {"/a%zzb", false},
        {"/a/%2e%2e/b.xml", false},
        {"/%2E%2E/b.xml", false},
        {"/%41.xml", false},
        {"/a%7Eb", false},
        {"/a%25b", true},
        {"/a?b", false},
        {"/a#b", false},
        {"/c:/x", false},
        {"/a\tb", false},
    };
    // Each row's name is streamed into the failure message, so a failing row can be found without
    // counting rows.
    for (const Row& r : aRows) {
        EXPECT_EQ(OPCPartName::isValid(DWFString(r.zName)), r.bValid) << r.zName;
    }
}

// resolve joins a target onto the folder of its source part and returns "" when the result is not
// a valid part name. For example, "/word/document.xml" with "../docProps/core.xml" takes the
// folder "/word", and ".." steps up to "/", giving "/docProps/core.xml". With "/a.xml" and
// "../b.xml" the folder is already "/", so ".." would climb above the root and the result is "".
// An empty source or "/" resolves against the root.
TEST(OPCPartNameTest, ResolvesTargetsOrRefusesThem) {
    struct Row {
        const char* zSource;
        const char* zTarget;
        const char* zResult;  // "" names no part
    };
    // Targets that carry a scheme, a share ("//"), a drive, backslashes, escaped slashes or
    // escaped dots, an empty segment, a trailing '/' or nothing at all are all refused, not
    // resolved.
    const Row aRows[] = {
        {"", "word/document.xml", "/word/document.xml"},
        {"/", "/word/document.xml", "/word/document.xml"},
        {"/word/document.xml", "styles.xml", "/word/styles.xml"},
        {"/word/document.xml", "media/image1.png", "/word/media/image1.png"},
        {"/word/document.xml", "../docProps/core.xml", "/docProps/core.xml"},
        {"/word/document.xml", "./a/./b.xml", "/word/a/b.xml"},
        {"/a.xml", "../b.xml", ""},
        {"/word/document.xml", "../../../etc/passwd", ""},
        {"/", "/../etc/passwd", ""},
        {"/", "a//b.xml", ""},
        {"/", "dir/", ""},
        {"/", "", ""},
        {"/", "file:///etc/passwd", ""},
        {"/", "https://example.com/x", ""},
        {"/", "//server/share/x", ""},
        {"/", "C:/Windows/x", ""},
        {"/", "a\\..\\..\\b", ""},
        {"/", "a%2F..%2F..%2Fb", ""},
        {"/a/b.xml", "%2e%2e/%2e%2e/etc/passwd", ""},
    };
    for (const Row& r : aRows) {
        // Both sides are compared as UTF-8 std::string, so a refused target must come back as an
        // empty string to match "".
        EXPECT_EQ(opctest::utf8(OPCPartName::resolve(DWFString(r.zSource), DWFString(r.zTarget))), r.zResult)
            << r.zSource << " + " << r.zTarget;
    }
}
