/*
 * Checks W3D_Image records and W3DCamera values. Each image case is built by a factory lambda and
 * written and read back through the harness. The read handler's fields are compared with what was
 * set, and the written bytes are compared with a fixed expectation. Further cases cover a tagged
 * write, the refusal of an over-long name, and the camera's defaults, copy construction and copy
 * assignment.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/RecordHarness.h"
#include "dwf/mirrax/W3DCamera.h"
#include "dwf/mirrax/W3DImage.h"

using harness::Bytes;
using harness::bytes;

namespace {

TEST(TkW3DImage, WritesNameSizeAndDepth) {
    struct Case {
        const char* name;
        int width, height;
        unsigned char bits;
        Bytes expected;
    };
    // The second case pairs an empty name with a different size and depth, so its record is
    // shorter than the first case's.
    const Case cases[] = {
        {"a.png", 2, 3, 24,
         bytes({0xE0, 0x05, 0x61, 0x2E, 0x70, 0x6E, 0x67, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00,
                0x00, 0x18})},
        {"", 1, 1, 32, bytes({0xE0, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x20})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = c.name;
        // make builds a fresh handler from this iteration's values on each call, reading
        // name.c_str() from the string local to the iteration.
        auto make = [&] {
            auto h = std::make_unique<W3D_Image>();
            h->SetName(name.c_str());
            h->SetSize(c.width, c.height);
            h->SetBitsPerPixel(c.bits);
            return h;
        };
        Bytes data = harness::check_round_trip(make, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            auto& image = static_cast<W3D_Image&>(h);
            EXPECT_EQ(std::string(image.GetName()), name);
            EXPECT_EQ(image.GetNameLength(), (int)name.size());
            EXPECT_EQ(image.GetWidth(), c.width);
            EXPECT_EQ(image.GetHeight(), c.height);
            EXPECT_EQ(image.GetBitsPerPixel(), c.bits);
        });
        EXPECT_EQ(data, c.expected) << harness::hex(data);
    }
}

TEST(TkW3DImage, TaggedWhenAskedAndLongNamesRefused) {
    auto tagged = [] {
        auto h = std::make_unique<W3D_Image>();
        h->SetName("t");
        h->SetNeedsTag(true);
        return h;
    };
    // The toolkit's last key is set to 9 before the tagged handler is written; the result is
    // expected to be 13 bytes ending in 'q'.
    auto configure = [](BStreamFileToolkit& tk) { tk.SetLastKey(9); };
    Bytes data = harness::check_write(tagged, configure);
    ASSERT_EQ(data.size(), 13u);
    EXPECT_EQ(data.back(), 'q');

    // A 256-character name is refused: write_record reports Error and hands back no bytes, so
    // nothing partial reaches the output.
    const std::string long_name(256, 'i');
    auto too_long = [&] {
        auto h = std::make_unique<W3D_Image>();
        h->SetName(long_name.c_str());
        return h;
    };
    harness::Written written = harness::write_record(too_long, 4096);
    EXPECT_EQ(written.status, StreamStatus::Error);
    EXPECT_TRUE(written.bytes.empty());
}

TEST(TkW3DCamera, DefaultsAndCopies) {
    W3DCamera camera;
    // The outputs start at -1, so a getter that left them untouched would show as a nonzero sum.
    float x = -1, y = -1, z = -1, w = -1, h = -1;
    camera.getPosition(x, y, z);
    EXPECT_EQ(x + y + z, 0.0f);
    camera.getTarget(x, y, z);
    EXPECT_EQ(x + y + z, 0.0f);
    camera.getUpVector(x, y, z);
    EXPECT_EQ(x + y + z, 0.0f);
    camera.getField(w, h);
    EXPECT_EQ(w + h, 0.0f);
    EXPECT_EQ(camera.getProjection(), 1);

    // The expectations below show the argument order: position, target, up vector, field width and
    // height, then projection. Weighting each triple as x*100 + y*10 + z turns it into one number;
    // for example, position (1, 2, 3) gives 123, which also checks the component order.
    W3DCamera full(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0);
    // The copy is then assigned into the default camera, so both the copy constructor and
    // assignment must carry every field across.
    W3DCamera copy(full);
    camera = copy;
    camera.getPosition(x, y, z);
    EXPECT_EQ(x * 100 + y * 10 + z, 123.0f);
    camera.getTarget(x, y, z);
    EXPECT_EQ(x * 100 + y * 10 + z, 456.0f);
    camera.getUpVector(x, y, z);
    EXPECT_EQ(x * 100 + y * 10 + z, 789.0f);
    camera.getField(w, h);
    EXPECT_EQ(w, 10.0f);
    EXPECT_EQ(h, 11.0f);
    EXPECT_EQ(camera.getProjection(), 0);
}

}  // namespace
