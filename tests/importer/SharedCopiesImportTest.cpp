// What many parts or places share, imported through the host program: a texture file
// that many parts name is stored in the package once and every part's texture record
// names that one image (Python's zipfile reads the package back); a group that names
// one transform attribute 200,000 times and is placed 100 times imports; parts that
// share a shape past the decoded-value budget lose that shape, each with a warning
// naming the part, and the rest of the file imports.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "HostImport.h"
#include "PackageCheck.h"
#include "platform/jtk/jt/ConrodVariants.h"
#include "support/TestSupport.h"

namespace {

using namespace hostimport;

class SharedCopies : public HostImport {
protected:
    // The image names of the package's texture resources, and the image each texture
    // record of its W3D stream names.
    void texturesOf(std::vector<std::string>& images, std::vector<std::string>& named) {
        testsupport::TempDir members;
        std::vector<std::string> resources;
        const std::map<std::string, std::string> files = checkPackage(dir.file("out.dwf"), members.path(), &resources);
        ASSERT_FALSE(files.empty());
        for (const std::string& line : resources) images.push_back(line.substr(0, line.find(' ')));
        modeltest::Recorder::Inspect inspect = [&](const modeltest::SeenRecord& r) {
            if (r.opcode == TKE_Texture) named.push_back(static_cast<TK_Texture*>(r.handler)->Image);
        };
        modeltest::read_back(memberEndingWith(files, ".w3d"), inspect);
    }
};

// A binary PPM of 100 x 100 pixels of one colour.
std::string ppm(unsigned char red) {
    std::string image = "P6\n100 100\n255\n";
    for (int i = 0; i < 100 * 100; ++i) image += std::string{static_cast<char>(red), '\x40', '\x80'};
    return image;
}

using conrodvariants::Bytes;

// A part element (8.x) holding the given children.
Bytes partElement(std::uint32_t id, const std::vector<std::uint32_t>& children) {
    Bytes e = conrodvariants::groupElement(id, children);
    const Bytes part = conrodvariants::guidBytes("ce357244-38fb-11d1-a506-006097bdc6e1");
    std::copy(part.begin(), part.end(), e.begin() + 4);
    return e;
}

}  // namespace

TEST_F(SharedCopies, ATextureFileNamedByManyPartsIsStoredOnce) {
    if (!testsupport::haveTool("python3")) GTEST_SKIP() << "needs python3";
    struct Case {
        const char* what;
        std::vector<std::string> files;  // named by the parts in turn
        int parts;
        std::size_t images;  // stored in the package
    };
    const Case cases[] = {
        {"1,500 parts name one file", {"t.ppm"}, 1500, 1},
        {"two files of the same pixels", {"t.ppm", "same.ppm"}, 10, 1},
        {"two files of other pixels", {"t.ppm", "other.ppm"}, 10, 2},
    };
    write("t.ppm", ppm(0x10));
    write("same.ppm", ppm(0x10));
    write("other.ppm", ppm(0x20));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string model = "jtstandin 1\nnode t assembly \"\" {";
        for (int i = 0; i < c.parts; ++i) model += " child " + std::to_string(i);
        model += " }\n";
        for (int i = 0; i < c.parts; ++i) {
            model += "node " + std::to_string(i) + " part \"\" { texture { file \"" +
                     c.files[static_cast<std::size_t>(i) % c.files.size()] +
                     "\" } shapes polygons tb=1 { prim v 0 0 0 1 0 0 1 1 0 t 0 0 1 0 1 1 } }\n";
        }
        model += "root t\n";
        const HostRun run = import(write("model.jt", model));
        ASSERT_EQ(run.exit, 0) << run.output;
        std::vector<std::string> images, named;
        texturesOf(images, named);
        EXPECT_EQ(images.size(), c.images);
        // Every part keeps its texture, and each names an image the package holds.
        EXPECT_EQ(named.size(), static_cast<std::size_t>(c.parts));
        const std::set<std::string> stored(images.begin(), images.end());
        EXPECT_EQ(std::set<std::string>(named.begin(), named.end()), stored);
    }
}

TEST_F(SharedCopies, ReferencesAndSharedShapesOfConrod) {
    const std::vector<unsigned char> conrod = testsupport::readFile(KESTRIN_SAMPLE_DIR "/conrod.jt");
    if (conrod.empty()) GTEST_SKIP() << "conrod.jt not available (run scripts/fetch-sample.sh)";
    using conrodvariants::kFirstNewId;
    const conrodvariants::Graph g = conrodvariants::readGraph(conrod);
    const std::uint32_t wide = kFirstNewId, shared = kFirstNewId + 1, transform = kFirstNewId + 2;

    // A group naming one transform attribute 200,000 times, listed 100 times.
    Bytes after = conrodvariants::groupElement(shared, std::vector<std::uint32_t>(200000, transform), {});
    const Bytes translation = conrodvariants::transformElement(transform, 12, 1.0f);
    after.insert(after.end(), translation.begin(), translation.end());
    const Bytes references = conrodvariants::withFirstChildGroup(conrod, g, g.elements.front(), wide,
                                                                std::vector<std::uint32_t>(100, shared), after);
    // 60 parts that each hold conrod's first group of shapes.
    const std::uint32_t groupOfShapes = conrodvariants::get32(g.plain, g.target + 21);
    std::vector<std::uint32_t> parts;
    Bytes partElements;
    for (std::uint32_t i = 0; i < 60; ++i) {
        parts.push_back(kFirstNewId + 10 + i);
        const Bytes e = partElement(parts.back(), {groupOfShapes});
        partElements.insert(partElements.end(), e.begin(), e.end());
    }
    const Bytes partShare = conrodvariants::withFirstChildGroup(conrod, g, g.elements.front(), wide, parts, partElements);

    struct Case {
        const char* what;
        const Bytes& file;
        bool shapesLeftOut;
    };
    for (const Case& c : {Case{"transform references", references, false}, Case{"parts sharing shapes", partShare, true}}) {
        SCOPED_TRACE(c.what);
        const HostRun run = import(write("model.jt", std::string(c.file.begin(), c.file.end())));
        ASSERT_EQ(run.exit, 0) << run.output;
        testsupport::TempDir members;
        EXPECT_FALSE(checkPackage(dir.file("out.dwf"), members.path()).empty());
        const std::vector<std::string> warnings = linesStartingWith(run.output, "warning:");
        if (!c.shapesLeftOut) {
            EXPECT_TRUE(warnings.empty()) << run.output;
            continue;
        }
        // Each warning names a part whose shape passed the budget: copies the new parts
        // make (listed first), and then shapes of conrod's own parts.
        ASSERT_FALSE(warnings.empty()) << run.output;
        std::set<std::string> named;
        for (const std::string& warning : warnings) {
            const std::size_t at = warning.find(": part ");
            const std::size_t end = warning.find(": a shape was left out: ");
            ASSERT_TRUE(at != std::string::npos && end != std::string::npos && at < end) << warning;
            named.insert(warning.substr(at + 7, end - at - 7));
        }
        // Most of the new parts import with their shapes.
        EXPECT_LT(named.size(), parts.size() / 2);
    }
}

// The inputs that showed these faults (in ../shared/repro): a group naming one transform
// 1,000,000 times listed 100 times imports without a warning; a group named by 120
// control characters placed 100,000 times is refused at once for the text it would
// write; 1,500 parts naming one PPM make a package of a few members; 60 parts sharing
// one of conrod's shapes import, losing only copies past the budget.
TEST_F(SharedCopies, ReproducedInputs) {
    if (!testsupport::haveTool("python3")) GTEST_SKIP() << "needs python3";
    const struct {
        const char* file;
        int exit;
        const char* expected;  // in every warning, or in the reason; null: no warning
        std::size_t members;   // of the package; 0: none written
    } cases[] = {
        {"af1r100.jt", 0, nullptr, 7},
        {"nf100k-ctl.jt", 2, "bytes of names and properties into the import", 0},
        {"texfan/texfan.jt", 0, nullptr, 8},
        {"partshare60.jt", 0, ": a shape was left out: its copy of ", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = std::string(KESTRIN_REPRO_DIR) + "/" + c.file;
        if (testsupport::readFile(path).empty())
            GTEST_SKIP() << path << " not available (kept outside the repository, in ../shared/repro)";
        std::remove(dir.file("out.dwf").c_str());
        const HostRun run = import(path);
        EXPECT_EQ(run.exit, c.exit) << run.output;
        const std::vector<std::string> warnings = linesStartingWith(run.output, "warning:");
        EXPECT_EQ(warnings.empty(), c.exit != 0 || c.expected == nullptr) << run.output;
        for (const std::string& warning : warnings) EXPECT_NE(warning.find(c.expected), std::string::npos) << warning;
        if (c.exit != 0) {
            EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
            EXPECT_FALSE(importtest::exists(dir.file("out.dwf")));
            continue;
        }
        testsupport::TempDir members;
        EXPECT_EQ(checkPackage(dir.file("out.dwf"), members.path()).size(), c.members);
    }
}
