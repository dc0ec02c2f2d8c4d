// Texture files reached by many names in one import (hard links, symbolic links, the same
// name again), texture work against the import's work meter, and texture names that are
// not UTF-8 or hold a NUL byte.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "importer/ImportContext.h"
#include "importer/ImportState.h"
#include "importer/ImportTestSupport.h"
#include "importer/TextureImages.h"
#include "importer/TextureImagesTestSupport.h"
#include "ostrel/WorkMeter.h"
#include "platform/jtk/WorkUnits.h"
#include "support/TestSupport.h"

using testsupport::TempDir;

namespace {

// The image members of a package, found by their own first bytes (JPEG or PNG) with
// Python's zipfile, and the texture resources its descriptors list.
struct PackageImages {
    int members = -1;
    int resources = -1;
};

PackageImages imagesIn(const std::string& package) {
    static const char* const kCount = R"PY(
import sys, zipfile, xml.etree.ElementTree as ET
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None, 'crc'
members = 0
resources = 0
for info in z.infolist():
    data = z.read(info.filename)
    if data[:3] == b'\xff\xd8\xff' or data[:8] == b'\x89PNG\r\n\x1a\n':
        members += 1
    if info.filename.endswith('descriptor.xml'):
        resources += sum(1 for e in ET.fromstring(data).iter() if e.get('role') == 'texture')
print(members, resources)
)PY";
    PackageImages images;
    std::string output;
    EXPECT_EQ(testsupport::runPython(kCount, {package}, &output), 0) << output;
    std::sscanf(output.c_str(), "%d %d", &images.members, &images.resources);
    return images;
}

using importtest::quoted;

// A text model of one part per texture name (parts P1, P2, ...) under an assembly, and a
// comment of `padding` bytes: a larger file allows the import more work.
std::string texturedModel(const std::vector<std::string>& names, std::size_t padding = 0) {
    std::string model = "jtstandin 1\n";
    if (padding > 0) model += "# " + std::string(padding, 'x') + "\n";
    model += "node a assembly \"A\" {";
    for (std::size_t i = 0; i < names.size(); ++i) model += " child p" + std::to_string(i + 1);
    model += " }\n";
    for (std::size_t i = 0; i < names.size(); ++i) {
        model += "node p" + std::to_string(i + 1) + " part \"P" + std::to_string(i + 1) + "\" { texture { file " +
                 quoted(names[i]) + " }\n  shapes strips tb=1 { prim v 0 0 0 1 0 0 0 1 0  t 0 0 1 0 0 1 } }\n";
    }
    return model + "root a\n";
}

// A binary PPM of width x height pixels, its pixels a hole of the file (zeros on no disk).
std::uint64_t writeHollowPpm(const std::string& path, int width, int height) {
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    testsupport::writeFile(path, header);
    const std::uint64_t size = header.size() + std::uint64_t{3} * width * height;
    EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    return size;
}

struct Imported {
    HRESULT result = E_FAIL;
    long long bytesRead = -1;  // by the process during the import; -1 where the system does not tell
    std::vector<std::pair<LONG, std::string>> log;
    std::vector<int> codes;
    double work = 0;
};

Imported import(const std::string& model, const std::string& output) {
    Imported run;
    ImportState::BeginImport(nullptr);
    JtkStandin::setMessageSink(&ImportLog::ToolkitMessage);
    const long long before = testsupport::bytesRead();
    run.result = RunImport(importtest::u16(model), importtest::u16(output));
    const long long after = testsupport::bytesRead();
    JtkStandin::setMessageSink(nullptr);
    if (before >= 0 && after >= 0) run.bytesRead = after - before;
    run.log = ImportLog::Entries();
    run.codes = importtest::codes();
    run.work = ImportState::WorkSpent();
    ImportState::EndImport();
    return run;
}

// One texture file, 17 MB of pixels (or 69 MB, past the 64 MiB of pixels kept to compare
// images by), reached by 12 names: its hard links, symbolic links to it (relative and
// absolute, and a link to a link), and one name given again and again. The import reads the
// file once (the bytes the process read come to one file's and the model's, not twelve
// files') and the package holds its image once, which all twelve parts' texture records name.
TEST(TextureFiles, AFileReachedByManyNamesIsReadAndStoredOnce) {
    struct Case {
        const char* name;
        int width, height;
        std::vector<std::string> names;  // besides decal.ppm itself, made as links below
        std::vector<std::string> model;  // the names the parts give
    } cases[] = {
        {"hard links", 2400, 2400, {"h1.ppm", "h2.ppm", "h3.ppm"}, {}},
        {"symbolic links", 2400, 2400, {"s1.ppm", "s2.ppm", "s3.ppm"}, {}},
        {"the same name", 2400, 2400, {}, {}},
        {"every kind, 69 MB of pixels", 4800, 4800, {"h1.ppm", "s1.ppm", "s2.ppm"}, {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir, tmp;
        const importtest::ScopedTmp tmpVariable(tmp.path());
        const std::uint64_t fileBytes = writeHollowPpm(dir.file("decal.ppm"), c.width, c.height);
        ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
        for (const std::string& name : c.names) {
            if (name[0] == 'h') {
                ASSERT_EQ(::link(dir.file("decal.ppm").c_str(), dir.file(name).c_str()), 0);
            } else if (name == "s1.ppm") {
                ASSERT_EQ(::symlink("decal.ppm", dir.file(name).c_str()), 0);
            } else if (name == "s2.ppm") {
                ASSERT_EQ(::symlink(dir.file("decal.ppm").c_str(), dir.file(name).c_str()), 0);
            } else {
                ASSERT_EQ(::symlink("../s1.ppm", dir.file("sub/" + name).c_str()), 0);
            }
        }
        std::vector<std::string> named;
        for (int i = 0; named.size() < 12; ++i) {
            if (c.names.empty() || i % 4 == 0) {
                named.push_back(i % 8 == 0 ? "decal.ppm" : dir.file("decal.ppm"));
            } else {
                const std::string& name = c.names[static_cast<std::size_t>(i % 4 - 1)];
                named.push_back(name == "s3.ppm" ? "sub/s3.ppm" : name);
            }
        }
        // Enough file for the one read and coding of the image to fit the import's work.
        const std::string model = texturedModel(named, static_cast<std::size_t>(fileBytes / 32) + 65536);
        testsupport::writeFile(dir.file("model.jt"), model);
        const Imported run = import(dir.file("model.jt"), dir.file("out.dwf"));
        ASSERT_EQ(run.result, S_OK) << testing::PrintToString(run.codes);
        EXPECT_EQ(run.log, (std::vector<std::pair<LONG, std::string>>{}));
        if (run.bytesRead >= 0) {
            // The model is read twice; the rest is what else the process reads meanwhile.
            EXPECT_LT(run.bytesRead, static_cast<long long>(fileBytes + 2 * model.size()) + (4 << 20));
        }
        const PackageImages images = imagesIn(dir.file("out.dwf"));
        EXPECT_EQ(images.members, 1);
        EXPECT_EQ(images.resources, 1);
    }
}

// A texture file whose read and coding would pass the work the import may do (a small
// model naming 17 MB of pixels through three names) is left out unread: each part says so
// in a warning naming the file, the rest imports, and the work stays within the bound.
TEST(TextureFiles, ATextureBeyondTheWorkTheImportMayDoIsLeftOutUnread) {
    TempDir dir, tmp;
    const importtest::ScopedTmp tmpVariable(tmp.path());
    const std::uint64_t fileBytes = writeHollowPpm(dir.file("decal.ppm"), 2400, 2400);
    ASSERT_EQ(::link(dir.file("decal.ppm").c_str(), dir.file("h.ppm").c_str()), 0);
    ASSERT_EQ(::symlink("decal.ppm", dir.file("s.ppm").c_str()), 0);
    const std::string model = texturedModel({"decal.ppm", "h.ppm", "s.ppm"});
    testsupport::writeFile(dir.file("model.jt"), model);
    const Imported run = import(dir.file("model.jt"), dir.file("out.dwf"));
    ASSERT_EQ(run.result, S_OK) << testing::PrintToString(run.codes);
    const std::string why = "' would pass the work the import may do";
    EXPECT_EQ(run.log, (std::vector<std::pair<LONG, std::string>>{
                           {kImportLogWarning, "'P1': its texture was left out: reading and coding texture file '" +
                                                   dir.file("decal.ppm") + why},
                           {kImportLogWarning,
                            "'P2': its texture was left out: reading and coding texture file '" + dir.file("h.ppm") + why},
                           {kImportLogWarning,
                            "'P3': its texture was left out: reading and coding texture file '" + dir.file("s.ppm") + why},
                       }));
    if (run.bytesRead >= 0) {
        EXPECT_LT(run.bytesRead, static_cast<long long>(2 * model.size()) + (4 << 20));
    }
    EXPECT_LT(run.work, jtk::ImportBound(model.size(), 1000));
    EXPECT_LT(run.work, static_cast<double>(fileBytes) * jtk::kUnitsPerTextureByte);
    const PackageImages images = imagesIn(dir.file("out.dwf"));
    EXPECT_EQ(images.members, 0);
    EXPECT_EQ(images.resources, 0);
}

// Texture names the way a model may give them: bytes that are not UTF-8, a NUL byte, no
// name at all. Each is looked up as it is written or refused by its own bytes (escaped in
// the log as a terminal line shows them), and none leads to the model's folder or to
// another file (the folder holds decal.ppm and a file named as the name's start).
TEST(TextureFiles, ATextureNameIsLookedUpAsWrittenOrRefusedByItsOwnBytes) {
    const std::string kNulName("decal.ppm\0.png", 14);
    struct Case {
        const char* what;
        std::string name;
        std::string file;  // made beside the model, a small image; empty for none
        HRESULT result;
        int images;
        std::vector<std::pair<LONG, std::string>> log;  // "DIR/" stands for the model's folder
    } cases[] = {
        {"a missing name that is not UTF-8", "nosuch\x9b.ppm", "", E_FAIL, -1,
         {{kImportLogReason,
           "texture file 'DIR/nosuch\\x9b.ppm' named by part 'P1' could not be read: No such file or directory"}}},
        {"an image named by bytes that are not UTF-8", "decal\x9b.ppm", "decal\x9b.ppm", S_OK, 1, {}},
        {"a Latin-1 name", "d\xe9" "cor.ppm", "d\xe9" "cor.ppm", S_OK, 1, {}},
        {"a name that starts as UTF-16 does", "\xff\xfe" "decal.ppm", "\xff\xfe" "decal.ppm", S_OK, 1, {}},
        {"a UTF-8 name", "d\xc3\xa9" "cor.ppm", "d\xc3\xa9" "cor.ppm", S_OK, 1, {}},
        {"a name cut by a NUL byte", kNulName, "", S_OK, 0,
         {{kImportLogWarning, "texture file '" + kNulName +
                                  "' of part 'P1' was not read: its name holds a NUL byte, which no file name can"}}},
        {"no name", "", "", S_OK, 0,
         {{kImportLogWarning, "'P1': its texture was left out: it holds no pixels and names no image file"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir, tmp;
        const importtest::ScopedTmp tmpVariable(tmp.path());
        writeHollowPpm(dir.file("decal.ppm"), 4, 4);
        if (!c.file.empty()) {
            testsupport::writeFile(dir.file(c.file), "P6\n2 2\n255\n" + std::string(12, '\x7f'));
        }
        testsupport::writeFile(dir.file("model.jt"), texturedModel({c.name}));
        const Imported run = import(dir.file("model.jt"), dir.file("out.dwf"));
        EXPECT_EQ(run.result, c.result) << testing::PrintToString(run.codes);
        std::vector<std::pair<LONG, std::string>> expected = c.log;
        for (auto& entry : expected) {
            const std::size_t at = entry.second.find("DIR/");
            if (at != std::string::npos) entry.second.replace(at, 4, dir.path() + "/");
        }
        EXPECT_EQ(run.log, expected);
        for (const auto& entry : run.log) {
            EXPECT_EQ(entry.second.find("'" + dir.path() + "/'"), std::string::npos) << "the folder: " << entry.second;
        }
        if (c.images >= 0) {
            const PackageImages images = imagesIn(dir.file("out.dwf"));
            EXPECT_EQ(images.members, c.images);
        }
    }
}

// Coding an image charges the work meter every kTexturePollBytes of pixels and keeps its
// bound: a charge that would pass it is not taken, the coding ends there (PNG answers 1,
// JPEG raises), and the host was not asked to stop (the continue flag stays set).
TEST(TextureFiles, CodingAnImageKeepsTheMetersBound) {
    constexpr int kWidth = 1024, kHeight = 4096;  // 12 MiB of RGB, 16 MiB of RGBA
    const std::vector<unsigned char> pixels(std::size_t{kWidth} * kHeight * 4, 0);
    const double block = static_cast<double>(kTexturePollBytes) * jtk::kUnitsPerTextureByte;
    for (const ImageCoder& c : imageCoders(kWidth, kHeight, pixels.data())) {
        SCOPED_TRACE(c.format);
        // Room for two blocks and a half: the third charge would pass the bound.
        for (double bound : {2.5 * block, HUGE_VAL}) {
            SCOPED_TRACE(bound);
            TempDir dir;
            ImportState::BeginImport(nullptr);
            Ostrel::DWFWorkMeter meter(bound);
            const Ostrel::DWFWorkMeter::Scope metering(meter);
            std::FILE* file = std::fopen(dir.file("image").c_str(), "wb");
            ASSERT_NE(file, nullptr);
            const bool whole = c.code(file);
            std::fclose(file);
            EXPECT_EQ(whole, bound == HUGE_VAL);
            EXPECT_LE(meter.spent(), bound);
            if (bound != HUGE_VAL) {
                EXPECT_EQ(meter.spent(), 2 * block);
            }
            EXPECT_TRUE(ImportState::Continue());
            ImportState::EndImport();
        }
    }
}

}  // namespace
