// Texture image files read by the toolkit layer: a large file that is no image is
// refused from its first bytes, an image is read whole into the texture however its
// pixels fall against the header's block, and pixels beyond the memory fail as
// memory running out does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "platform/jtk/Document.h"
#include "platform/jtk/JtkToolkit.h"
#include "support/TestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc)(const volatile void*, std::size_t),
                                                         void (*free)(const volatile void*));
#endif

namespace {

using testsupport::bytesRead;

// Restores the default memory limit whatever a test did.
struct MemoryLimit {
    explicit MemoryLimit(std::uint64_t bytes) { jtk::setImageMemoryLimit(bytes); }
    ~MemoryLimit() { jtk::setImageMemoryLimit(UINT64_MAX); }
};

const char* const kNotAnImage = "it is not a PPM or PAM image of 8-bit RGB, RGBA or grey pixels";

// Files of 1 GiB (sparse: they take no disk) that are no image the import takes:
// each is refused after reading a small part of it.
TEST(ImageFile, ALargeFileThatIsNoImageIsRefusedFromItsHeader) {
    testsupport::TempDir dir;
    const off_t gib = off_t{1} << 30;
    struct Case {
        const char* name;
        std::string head;
    } cases[] = {
        {"zeros", ""},
        {"text", "not an image at all\n"},
        {"a PPM of 16-bit values", "P6 8192 8192 65535\n"},
        // 1 GiB of pixels announced, one header's worth more than the file holds.
        {"a PAM longer than the file", "P7\nWIDTH 16384\nHEIGHT 16384\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".pam");
        testsupport::writeFile(path, c.head);
        ASSERT_EQ(::truncate(path.c_str(), gib), 0);
        const long long before = bytesRead();
        jtk::Texture texture;
        std::string reason;
        EXPECT_EQ(jtk::readImageFile(path, texture, reason), jtk::ImageFileResult::Unreadable);
        EXPECT_EQ(reason, kNotAnImage);
        EXPECT_FALSE(texture.hasPixels);
        const long long after = bytesRead();
        if (before >= 0 && after >= 0) {
            EXPECT_LE(after - before, 1 << 20);
        }
    }
    if (bytesRead() < 0) {
        GTEST_SKIP() << "/proc/self/io cannot be read here, so the bytes read were not measured "
                        "(ImageFileRead counts them through read() instead)";
    }
}

// Pixels that run past the header's block of 64 KiB, as PAM and PPM, with a header
// comment: every byte lands in the texture, in order.
TEST(ImageFile, PixelsBeyondTheHeaderBlockAreReadWhole) {
    testsupport::TempDir dir;
    const char* const script = R"(
import sys
d, w, h = sys.argv[1], 300, 200
pixels = bytes((i * 7 + i // 251) % 256 for i in range(w * h * 4))
open(d + '/big.pam', 'wb').write(b'P7\n# made for a test\nWIDTH 300\nHEIGHT 200\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n' + pixels)
open(d + '/big.ppm', 'wb').write(b'P6\n# made for a test\n300 200\n255\n' + pixels[:w * h * 3])
)";
    ASSERT_EQ(testsupport::runPython(script, {dir.path()}), 0);
    struct Case {
        const char* file;
        int format, channels;
    } cases[] = {{"big.pam", jtk::kRgbaPixels, 4}, {"big.ppm", jtk::kRgbPixels, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        jtk::Texture texture;
        std::string reason;
        ASSERT_EQ(jtk::readImageFile(dir.file(c.file), texture, reason), jtk::ImageFileResult::Read) << reason;
        EXPECT_TRUE(texture.hasPixels);
        EXPECT_EQ(texture.pixelFormat, c.format);
        EXPECT_EQ(texture.width, 300);
        EXPECT_EQ(texture.height, 200);
        const std::size_t count = std::size_t{300} * 200 * static_cast<std::size_t>(c.channels);
        ASSERT_EQ(texture.pixels.size(), count);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (texture.pixels[i] != static_cast<unsigned char>((i * 7 + i / 251) % 256)) ++wrong;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// An image whose pixels need more memory than there is fails as memory running
// out does, not as a file that is no image.
TEST(ImageFile, PixelsBeyondTheMemoryFailAsMemoryRunningOut) {
    testsupport::TempDir dir;
    const std::string path = dir.file("small.pam");
    testsupport::writeFile(path, "P7\nWIDTH 16\nHEIGHT 16\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
                                     std::string(16 * 16 * 4, '\x7f'));
    jtk::Texture texture;
    std::string reason;
    {
        MemoryLimit limit(16 * 16 * 4 - 1);
        EXPECT_THROW(jtk::readImageFile(path, texture, reason), std::bad_alloc);
        EXPECT_FALSE(texture.hasPixels);
    }
    EXPECT_EQ(jtk::readImageFile(path, texture, reason), jtk::ImageFileResult::Read) << reason;
    EXPECT_EQ(texture.pixels.size(), 16u * 16 * 4);
}

#if defined(__SANITIZE_ADDRESS__)
// Allocations of at least this many bytes while set (0: none counted).
std::atomic<std::size_t> gCountFrom{0};
std::atomic<int> gLarge{0};

void countLarge(const volatile void*, std::size_t size) {
    const std::size_t from = gCountFrom.load();
    if (from != 0 && size >= from) ++gLarge;
}
void ignoreFree(const volatile void*) {}
#endif

// An image file's pixels are held once on their way from the file to the
// description the importer encodes: one allocation of their size, no copy.
TEST(ImageFile, AnImageFileIsHeldOnceOnItsWayToTheDescription) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "counts allocations through the address sanitizer's hooks";
#else
    static const int installed = __sanitizer_install_malloc_and_free_hooks(countLarge, ignoreFree);
    ASSERT_NE(installed, 0);
    testsupport::TempDir dir;
    const std::size_t bytes = std::size_t{512} * 512 * 4;
    std::string pixels(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i) pixels[i] = static_cast<char>(i * 13 % 256);
    testsupport::writeFile(dir.file("decal.pam"),
                           "P7\nWIDTH 512\nHEIGHT 512\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" + pixels);
    testsupport::writeFile(dir.file("model.jt"), "jtstandin 1\nnode p part \"P\" { texture { file \"" +
                                                     dir.file("decal.pam") + "\" } }\nroot p\n");
    JtkEntityFactory::init(1, 0, nullptr);
    JtkCADImporter* importer = JtkEntityFactory::createCADImporter();
    importer->ref();
    JtkHierarchy* root = importer->load(dir.file("model.jt").c_str());
    ASSERT_NE(root, nullptr);
    root->ref();
    importer->unref();
    JtkTextureImage* texture = nullptr;
    ASSERT_EQ(root->getTexImage(texture), 1);
    JtkTexImageDescription* description = JtkEntityFactory::createTexImageDescription();
    description->ref();
    gLarge = 0;
    gCountFrom = bytes;
    texture->fillDescription(description);
    gCountFrom = 0;
    EXPECT_EQ(gLarge.load(), 1);
    ASSERT_NE(description->getImage(0), nullptr);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), description->getImage(0),
                           [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; }));
    description->unref();
    root->unref();
    JtkEntityFactory::fini();
#endif
}

}  // namespace
