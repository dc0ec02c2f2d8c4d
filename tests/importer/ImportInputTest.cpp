// The files an import reads by the names it is given, the model and its texture files: each
// is looked up once, and what that look-up found is what is read. Another user who may
// write the folder swaps the name for a link to a FIFO or a device right after the look-up
// (a library preloaded into the host program makes the swap at that exact moment): the
// import must neither open what the link leads to nor wait on it, and must end promptly.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "importer/ImportTestSupport.h"
#include "support/TestSupport.h"

namespace {

using importtest::kComponent;
using importtest::kHost;
using importtest::kSample;
using testsupport::linesStartingWith;

const std::string kPreload = KESTRIN_SWAP_NAME_PRELOAD;

// A run that a fault keeps reading is ended at this much CPU time; a sound one takes a second
// or two. One that a fault keeps waiting on the FIFO is let go by a writer that comes.
constexpr int kRunCpuSeconds = 60;

// Opens the FIFO to write while it lives, so that a reader that opens it (a fault) does not
// wait for a writer: its open ends, and the preload says the FIFO was opened. The writer
// waits for a reader, not for a time; at the end the test is the reader that lets it go.
class FifoWriter {
public:
    explicit FifoWriter(const std::string& fifo)
        : _fifo(fifo), _writer([fifo] {
              const int opened = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
              if (opened >= 0) ::close(opened);
          }) {}
    ~FifoWriter() {
        const int reader = ::open(_fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        _writer.join();
        if (reader >= 0) ::close(reader);
    }
    FifoWriter(const FifoWriter&) = delete;
    FifoWriter& operator=(const FifoWriter&) = delete;

private:
    std::string _fifo;
    std::thread _writer;
};

struct HostRun {
    int exit = -1;
    std::string output;
};

class ImportInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
        struct stat zero;
        if (::stat("/dev/zero", &zero) != 0 || !S_ISCHR(zero.st_mode)) {
            GTEST_SKIP() << "needs /dev/zero, a character device";
        }
        if (::access("/proc/self/fd", X_OK) != 0) GTEST_SKIP() << "needs /proc mounted (the import reads through it)";
    }

    // Imports model into out.dwf from a folder of its own (relative texture names find nothing
    // there). With name given, the preload swaps name for a link to target right after the
    // host first looks name up (after "lookup": any stat or open of it; after "open": an open),
    // and says so on standard error when anything opens target for reading or writing.
    HostRun import(const std::string& model, const std::string& name = std::string(),
               const std::string& target = std::string(), const char* after = "lookup") {
        std::string preload;
        if (!name.empty()) {
            const std::string link = dir.file("swap-link");
            ::unlink(link.c_str());
            EXPECT_EQ(::symlink(target.c_str(), link.c_str()), 0);
            preload = "LD_PRELOAD='" + kPreload + "' SWAP_NAME='" + name + "' SWAP_LINK='" + link +
                      "' SWAP_AFTER=" + after + " SWAP_WATCH='" + target + "' ";
        }
        // A fault that reads /dev/zero for ever ends when memory runs out, which is held low.
#if defined(__SANITIZE_ADDRESS__)
        const std::string memory;
#else
        const std::string memory = "ulimit -v " + std::to_string(memoryMb * 1024) + "; ";
#endif
        HostRun run;
        const FifoWriter writer(dir.file("fifo"));
        run.exit = testsupport::run(
            "cd '" + elsewhere.path() + "' && " + memory + "ulimit -t " + std::to_string(kRunCpuSeconds) +
                "; KESTRIN_REGISTRY='" + dir.file("reg.ini") + "' TMP='" + tmp.path() + "' JTK_STANDIN_FAULTS= env " +
                preload + "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:hard_rss_limit_mb=" + std::to_string(memoryMb - 1024) + "\" '" +
                kHost + "' --module '" + kComponent + "' '" + model + "' '" + dir.file("out.dwf") + "'",
            &run.output);
        if (!name.empty()) {
            struct stat swapped;
            EXPECT_TRUE(::lstat(name.c_str(), &swapped) == 0 && S_ISLNK(swapped.st_mode)) << "no swap was made";
            EXPECT_EQ(run.output.find("swap-preload: the swap failed"), std::string::npos) << run.output;
        }
        return run;
    }

    // What the package holds for a viewer, as Python's zipfile reads it: the W3D stream's and
    // the images' bytes (the XML members carry identifiers new to each package).
    std::string packageContent() {
        std::string out;
        const int status = testsupport::runPython(R"(import hashlib, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as package:
    for kind in ('.w3d', '.jpg', '.png'):
        for name in sorted(n for n in package.namelist() if n.endswith(kind)):
            print(kind, hashlib.sha256(package.read(name)).hexdigest())
)",
                                                  {dir.file("out.dwf")}, &out);
        EXPECT_EQ(status, 0) << out;
        ::unlink(dir.file("out.dwf").c_str());
        return out;
    }

    testsupport::TempDir dir, tmp, elsewhere;
    // The address space of an import (its resident memory, under the sanitizers, a gigabyte less).
    long memoryMb = 4096;
};

// The figures of the summary line, without the size and the seconds.
std::string figures(const std::string& output) {
    const std::vector<std::string> wrote = linesStartingWith(output, "wrote ");
    if (wrote.size() != 1) return "no summary line";
    const std::size_t from = wrote[0].find(" bytes, ");
    const std::size_t to = wrote[0].rfind(", ");
    return from == std::string::npos || to <= from ? wrote[0] : wrote[0].substr(from + 8, to - from - 8);
}

// The sample, whose brake has exact geometry only, is loaded twice (the load, and again
// after its tessellated copy is exported). A swap right after the first look-up by name
// (the host's check) meets the import's own look-up: the import refuses what the name now
// leads to. A swap right after the first open by name comes too late to matter: every read
// of the model goes through what that open found, and the package is the one an import
// without the swap writes.
TEST_F(ImportInput, AModelNameSwappedForALinkNeverLeadsTheImportAway) {
    const std::string model = dir.file("bicycle.jt");
    const std::vector<unsigned char> sample = testsupport::readFile(kSample);
    ASSERT_FALSE(sample.empty());
    testsupport::writeFile(model, sample);
    const HostRun plain = import(model);
    ASSERT_EQ(plain.exit, 0) << plain.output;
    const std::string expected = packageContent();
    ASSERT_NE(expected.find(".w3d "), std::string::npos) << expected;

    struct Case {
        const char* after;
        std::string target;
        const char* refusal;  // the reason's end, or null for an import that succeeds
    } cases[] = {
        {"lookup", dir.file("fifo"), "it is a FIFO (named pipe); only a regular file can be imported"},
        {"lookup", "/dev/zero", "it is a character device; only a regular file can be imported"},
        {"open", dir.file("fifo"), nullptr},
        {"open", "/dev/zero", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("swapped after the first ") + c.after + " for a link to " + c.target);
        ::unlink(model.c_str());
        testsupport::writeFile(model, sample);
        const HostRun run = import(model, model, c.target, c.after);
        EXPECT_EQ(run.output.find("swap-preload: opened"), std::string::npos) << run.output;
        if (c.refusal != nullptr) {
            EXPECT_EQ(run.exit, 2) << run.output;
            EXPECT_EQ(linesStartingWith(run.output, "reason: "),
                      std::vector<std::string>{"reason: " + model + ": " + c.refusal})
                << run.output;
            EXPECT_EQ(::access(dir.file("out.dwf").c_str(), F_OK), -1) << "a package was written";
        } else {
            EXPECT_EQ(run.exit, 0) << run.output;
            EXPECT_EQ(figures(run.output), figures(plain.output)) << run.output;
            EXPECT_EQ(packageContent(), expected);
        }
    }
}

// A texture file is looked up once, checked there and read through that look-up. Swapped
// right after the look-up, an image is still read; swapped right after a file that holds
// no image was opened, the failure's reason comes from what the reader found, naming the
// file and the part, with nothing opened again. Neither the FIFO nor the device is ever
// opened (opening a device may act on it: /dev/ptmx makes a terminal).
TEST_F(ImportInput, ATextureNameSwappedForALinkIsNeverOpenedThroughIt) {
    const std::string texture = dir.file("swapped-texture.ppm");
    const std::string model = dir.file("texture.jt");
    testsupport::writeFile(model, std::string(R"(jtstandin 1
node p part "Tyre" { texture { file "swapped-texture.ppm" } shapes polygons { prim v 0 0 0 1 0 0 0 1 0 } }
root p
)"));
    const std::string image = std::string("P6 2 1 255\n") + std::string("\xff\x00\x00\x00\xff\x00", 6);
    struct Case {
        const char* after;
        std::string target;
        std::string content;
        const char* reason;  // after "texture file '...' named by part 'Tyre' ", or null for a success
    } cases[] = {
        {"lookup", dir.file("fifo"), image, nullptr},
        {"lookup", "/dev/zero", image, nullptr},
        {"open", dir.file("fifo"), "no image at all\n", "holds no image the import takes"},
        {"open", "/dev/zero", "no image at all\n", "holds no image the import takes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("swapped after the first ") + c.after + " for a link to " + c.target);
        ::unlink(texture.c_str());
        testsupport::writeFile(texture, c.content);
        const HostRun run = import(model, texture, c.target, c.after);
        EXPECT_EQ(run.output.find("swap-preload: opened"), std::string::npos) << run.output;
        if (c.reason == nullptr) {
            EXPECT_EQ(run.exit, 0) << run.output;
            EXPECT_TRUE(linesStartingWith(run.output, "warning: ").empty()) << run.output;
            EXPECT_NE(packageContent().find(".jpg "), std::string::npos) << "the texture was read";
        } else {
            EXPECT_EQ(run.exit, 2) << run.output;
            EXPECT_EQ(linesStartingWith(run.output, "reason: "),
                      std::vector<std::string>{"reason: texture file '" + texture + "' named by part 'Tyre' " +
                                               c.reason})
                << run.output;
        }
    }
}

}  // namespace

// A model is read only as far as its size, and only once its first bytes are known to be a
// model's: a link to a kernel file that says it holds nothing and gives hundreds of gigabytes,
// and a sparse file of three gigabytes that is no model, are each refused at once, the import
// held to far less memory than either would take to read. A model is read by what it holds:
// a JT file's first bytes or a text model's first line before such a hole are refused by what
// they say, at once too.
TEST_F(ImportInput, AModelIsReadNoFurtherThanItsSizeNorPastItsFirstBytesWhenNoModel) {
    ASSERT_EQ(::symlink("/proc/self/pagemap", dir.file("pagemap.jt").c_str()), 0);
    ASSERT_EQ(testsupport::run("truncate -s 3G '" + dir.file("sparse.jt") + "'"), 0);
    ASSERT_EQ(testsupport::run("printf 'Version 8.0 JT' > '" + dir.file("jtholes.jt") + "' && truncate -s 3G '" +
                               dir.file("jtholes.jt") + "' && printf 'jtstandin 1\\n' > '" +
                               dir.file("textholes.jt") + "' && truncate -s 3G '" + dir.file("textholes.jt") + "'"),
              0);
    memoryMb = 1536;
    struct Case {
        std::string model;
        std::string reason;
    } cases[] = {
        {dir.file("pagemap.jt"), dir.file("pagemap.jt") + ": cannot read '" + dir.file("pagemap.jt") +
                                     "': it gives more bytes than its size of 0 says (it grew while it was read, "
                                     "or it is a kernel file whose size says nothing)"},
        {dir.file("sparse.jt"), dir.file("sparse.jt") + ": not a model file of any known format"},
        {dir.file("jtholes.jt"), dir.file("jtholes.jt") + ": JT table of contents, offset 4: count 1936876886 "
                                                           "exceeds the data present"},
        {dir.file("textholes.jt"), dir.file("textholes.jt") + ": line 2: unexpected character outside a string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const HostRun run = import(c.model);
        EXPECT_EQ(run.exit, 2) << run.output;
        EXPECT_EQ(linesStartingWith(run.output, "reason: "), std::vector<std::string>{"reason: " + c.reason})
            << run.output;
        EXPECT_EQ(::access(dir.file("out.dwf").c_str(), F_OK), -1) << "a package was written";
    }
}

// A JT model followed by a hole imports as the model does: its structure names none of the
// hole, so none of it is read, and the import is held to the memory the model alone takes.
TEST_F(ImportInput, AJtModelFollowedByAHoleImportsAsTheModelDoes) {
    const std::string conrod = KESTRIN_SAMPLE_DIR "/conrod.jt";
    if (::access(conrod.c_str(), R_OK) != 0) GTEST_SKIP() << "conrod.jt not available";
    ASSERT_EQ(testsupport::run("cp '" + conrod + "' '" + dir.file("holed.jt") + "' && truncate -s 3G '" +
                               dir.file("holed.jt") + "'"),
              0);
    memoryMb = 1536;
    const HostRun plain = import(conrod);
    ASSERT_EQ(plain.exit, 0) << plain.output;
    const std::string expected = packageContent();
    const HostRun holed = import(dir.file("holed.jt"));
    ASSERT_EQ(holed.exit, 0) << holed.output;
    EXPECT_EQ(packageContent(), expected);
}
