// A model file is read by what it holds: the JT file header and table of contents first,
// each segment as the load decodes it, and a text model as it is parsed. A file of a few
// real bytes and a large hole is answered from those bytes, however large its size says it
// is; a real model followed by a hole loads as the model does; and a model read from its
// file loads as the same bytes in memory do.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/jtk/Model.h"
#include "platform/jtk/ModelLoader.h"
#include "platform/jtk/TextModel.h"
#include "support/TestSupport.h"

namespace {

using testsupport::TempDir;

const std::string kConrod = KESTRIN_SAMPLE_DIR "/conrod.jt";
const std::string kHole = "3G";  // what the files of holes are made up to (truncate -s)

// Kilobytes the process's resident memory has peaked at.
long peakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmHWM:") == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// The bytes as a file, then made up to kHole with a hole.
void writeHoled(const std::string& path, const std::string& bytes) {
    testsupport::writeFile(path, bytes);
    ASSERT_EQ(testsupport::run("truncate -s " + kHole + " '" + path + "'"), 0);
}

// A JT 8 file (least significant byte first) whose table of contents, at byte 105, has
// `entries` entries: the first names a scene graph segment of `length` bytes at byte 4096
// whose header (and compression header: `flag`, then `algorithm`) is all the file holds of it.
std::string jtHead(std::int32_t entries, std::uint32_t length, std::uint32_t flag, std::uint8_t algorithm) {
    const auto word = [](std::string& out, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
    };
    std::string id;
    for (int i = 1; i <= 16; ++i) id.push_back(static_cast<char>(i));
    std::string file = "Version 8.1 JT";
    file.resize(80, ' ');
    file.push_back('\0');  // byte order
    word(file, 0);         // reserved
    word(file, 105);       // the table of contents
    file += id;            // the scene graph segment
    word(file, static_cast<std::uint32_t>(entries));
    file += id;
    word(file, 4096);
    word(file, length);
    word(file, 1u << 24);  // a scene graph segment
    file.resize(4096, '\0');
    file += id;
    word(file, 1);
    word(file, length);
    word(file, flag);
    word(file, length - 33 + 1);  // the compressed bytes: the rest of the segment
    file.push_back(static_cast<char>(algorithm));
    return file;
}

// Opens and loads the file at path; the load's refusal, or "" when it loads.
std::string refusal(const std::string& path) {
    try {
        const jtk::ModelFile file = jtk::openModelFile(path, "holes.jt");
        jtk::loadModel(file, nullptr);
        return std::string();
    } catch (const jtk::ModelError& error) {
        return error.what();
    }
}

// The few real bytes are all a load reads: it is refused by what they say, having read a
// block or two of the file and grown by little, however large the hole after them. Each case
// runs in a child whose memory is held low where the sanitizers allow and that an alarm ends,
// should a fault read the whole hole.
TEST(ModelHoles, AFewRealBytesBeforeAHoleAreAnsweredFromThemAlone) {
    TempDir dir;
    std::string conrodStart(64, '\0');
    {
        std::ifstream in(kConrod, std::ios::binary);
        if (!in.read(&conrodStart[0], 64)) GTEST_SKIP() << "conrod.jt not available";
    }
    const std::uint32_t toTheEnd = (3u << 30) - 4096;  // a segment reaching the end of the file
    const std::uint32_t packed = 1u << 30;  // one whose compressed size a signed word holds
    struct Case {
        const char* what;
        std::string bytes;
        std::string refusal;  // a part of the message
    } cases[] = {
        {"the first 64 bytes of a JT file", conrodStart, "count 1936876886 exceeds the data present"},
        {"a text model's first line", "jtstandin 1\n", "line 2: unexpected character outside a string"},
        {"a table of contents of a hundred million entries", jtHead(100000000, toTheEnd, 0, 0),
         "lies outside the file"},
        {"a plain scene graph segment", jtHead(1, toTheEnd, 0, 0), "element length 0"},
        {"a zlib scene graph segment", jtHead(1, packed, 2, 2), "damaged zlib data"},
        // Zeros read as an empty .lzma stream.
        {"an xz scene graph segment", jtHead(1, packed, 2, 3), "data ends early"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("holes.jt");
        writeHoled(path, c.bytes);
        const auto loadAndExit = [&]() {
            const rlimit cpu{60, 60};  // should a fault read on
            ::setrlimit(RLIMIT_CPU, &cpu);
#if !defined(__SANITIZE_ADDRESS__)
            const rlimit memory{rlim_t{1} << 31, rlim_t{1} << 31};
            ::setrlimit(RLIMIT_AS, &memory);
#endif
            const long peak = peakKilobytes();
            const long long before = testsupport::bytesRead();
            const std::string why = refusal(path);
            const long long read = testsupport::bytesRead() - before;
            const long grown = peakKilobytes() - peak;
            std::fprintf(stderr, "[%s] read %lld bytes, grew %ld KB\n", why.c_str(), read, grown);
            const bool refused = why.find(c.refusal) != std::string::npos;
            const bool fewRead = before >= 0 && read <= 512 * 1024;
            const bool small = peak < 0 || grown <= 64 * 1024;
            std::_Exit(refused && fewRead && small ? 0 : 1);
        };
        EXPECT_EXIT(loadAndExit(), ::testing::ExitedWithCode(0), "");
    }
}

// The model as text, with its warnings: what a load made of it.
std::string modelText(const jtk::Model& model) {
    std::ostringstream text;
    jtk::writeTextModel(model, text, false);
    for (const std::string& warning : model.warnings) text << "warning: " << warning << '\n';
    return text.str();
}

// A real model read from its file loads as its bytes in memory do, reading each byte it
// needs about once (the segments it decodes, never a copy of the whole). A JT model loads
// the same with a hole after it: its structure names none of the hole, so none of it is
// read (a text model's hole is text, refused where it starts). Both loads of an import read
// the one file opened.
TEST(ModelHoles, RealModelsLoadFromTheirFilesAsFromTheirBytesAndAHoleAfterThemChangesNothing) {
    TempDir dir;
    const std::string samples[] = {kConrod, KESTRIN_JT_SAMPLES_DIR "/CoffeeMaker.jt",
                                   KESTRIN_JT_SAMPLES_DIR "/opening_protection_plate1_jt9.5.jt",
                                   // The examples lie beside the tests' own data.
                                   KESTRIN_TEST_DATA_DIR "/../../examples/bicycle.jt"};
    int loaded = 0;
    for (const std::string& sample : samples) {
        SCOPED_TRACE(sample);
        const std::vector<unsigned char> bytes = testsupport::readFile(sample);
        if (bytes.empty()) continue;
        ++loaded;
        const std::string inMemory = modelText(jtk::loadModel(bytes.data(), bytes.size(), nullptr));
        std::vector<std::string> paths{sample};
        if (bytes[0] == 'V') {
            paths.push_back(dir.file("holed.jt"));
            writeHoled(paths.back(), std::string(bytes.begin(), bytes.end()));
        }
        for (const std::string& path : paths) {
            SCOPED_TRACE(path);
            const jtk::ModelFile file = jtk::openModelFile(path);
            // The bounds count what the structure names, never the hole.
            EXPECT_LE(file.boundBytes(), bytes.size());
            for (int load = 0; load < 2; ++load) {
                const long long before = testsupport::bytesRead();
                std::string text;
                ASSERT_NO_THROW(text = modelText(jtk::loadModel(file, nullptr)));
                const long long read = testsupport::bytesRead() - before;
                EXPECT_EQ(text, inMemory);
                EXPECT_LE(read, static_cast<long long>(bytes.size()) + 64 * 1024) << "load " << load;
            }
        }
    }
    if (loaded == 0) GTEST_SKIP() << "no sample model available";
}

// A file that shrinks after its size was taken is refused where a load reads past its end,
// naming where it ended; one that grows is refused when it is opened.
TEST(ModelHoles, AModelThatShrankIsRefusedWhereTheLoadFindsItsEnd) {
    TempDir dir;
    const std::vector<unsigned char> bytes = testsupport::readFile(kConrod);
    if (bytes.empty()) GTEST_SKIP() << "conrod.jt not available";
    const std::string path = dir.file("m.jt");
    const std::string size = std::to_string(bytes.size());
    struct Case {
        std::size_t now;  // what the file holds by the time it is read
        std::string refusal;
    } cases[] = {
        {30000, "cannot read 'shown.jt': it ended after 30000 of the " + size +
                    " bytes its size says (it shrank while it was read)"},
        {bytes.size() + 1, "cannot read 'shown.jt': it gives more bytes than its size of " + size +
                               " says (it grew while it was read, or it is a kernel file whose size says nothing)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        testsupport::writeFile(path, bytes);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.now)), 0);
        std::string why;
        try {
            const jtk::ModelFile file = jtk::openModelFile(fd, bytes.size(), "shown.jt");
            jtk::loadModel(file, nullptr);
        } catch (const jtk::ModelError& error) {
            why = error.what();
        }
        EXPECT_EQ(why, c.refusal);
        ::close(fd);
    }
}

}  // namespace
