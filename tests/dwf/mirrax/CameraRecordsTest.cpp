/*
 * Checks the camera, view and window records byte for byte. Each case builds a handler and writes
 * it through the harness at a chosen target version. It then compares the bytes with hand-built
 * expectations and reads them back into a fresh handler. The projection byte decides which
 * optional floats follow the eleven setting floats, and the target version may strip bits or
 * refuse the record. A view differs from a camera by its opcode and a length-prefixed name.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dwf/mirrax/CameraRecords.h"
#include "dwf/mirrax/GeometryTestSupport.h"

using harness::Bytes;
using tkgeom::Build;

namespace {

// Eleven setting floats are written in order after the projection byte, and the same array checks
// every read-back.
const float kSetting[11] = {0, 0, 10, 0, 0, 0, 0, 1, 0, 2.5f, 2};

// Every optional float gets a distinct value, so a field read into the wrong slot shows up. A null
// name leaves the handler unnamed, and SetName must succeed for the rest of the case to hold.
std::unique_ptr<TK_Camera> camera(int opcode, unsigned char projection,
                                  const char* name = nullptr) {
    auto h = std::make_unique<TK_Camera>((unsigned char)opcode);
    std::memcpy(h->Setting, kSetting, sizeof kSetting);
    h->Projection = projection;
    h->Camera_Oblique_Y = 0.25f;
    h->Camera_Oblique_X = 0.5f;
    h->Camera_Near_Limit = 0.125f;
    if (name) {
        EXPECT_TRUE(h->SetName(name));
    }
    return h;
}

TEST(TkGeomCamera, ProjectionBitsDecideTheOptionalFloats) {
    struct Case {
        int opcode;
        unsigned char projection;
        int target;
        const char* name;
        Bytes expected;
    };
    const Bytes setting = Build().f32(kSetting, 11);
    // The layout is opcode, projection byte as written, settings, then floats in the order oblique
    // Y, oblique X, near limit, each only if its bit is set. 0x15 sends 0.25 and 0.125, while 0x0C
    // sends 0.25 and 0.5. A view adds a one-byte name length, and at 609 a view writes nothing
    // while a camera still does.
    const Case cases[] = {
        {TKE_Camera, 0x01, 1555, nullptr, Build().u8('>').u8(0x01).raw(setting)},
        {TKE_Camera, 0x15, 1555, nullptr,
         Build().u8('>').u8(0x15).raw(setting).f32({0.25f, 0.125f})},
        // The near limit is unknown before 1001: its bit and its float are left out.
        {TKE_Camera, 0x15, 1000, nullptr, Build().u8('>').u8(0x05).raw(setting).f32({0.25f})},
        {TKE_Camera, 0x0C, 1555, nullptr, Build().u8('>').u8(0x0C).raw(setting).f32({0.25f, 0.5f})},
        {TKE_Camera, 0x00, 609, nullptr, Build().u8('>').u8(0x00).raw(setting)},
        {TKE_View, 0x01, 1555, "default",
         Build().u8('}').u8(0x01).raw(setting).u8(7).text("default")},
        {TKE_View, 0x00, 610, "", Build().u8('}').u8(0x00).raw(setting).u8(0)},
        {TKE_View, 0x01, 609, "default", Bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.opcode << " projection " << (int)c.projection << " at " << c.target);
        auto make = [&] { return camera(c.opcode, c.projection, c.name); };
        Bytes data = harness::check_write(
            make, [&](BStreamFileToolkit& tk) { tk.SetTargetVersion(c.target); });
        EXPECT_EQ(data, c.expected);
        // A record refused for its version has nothing to read back.
        if (data.empty()) continue;
        harness::check_read_back(data, make, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            auto& cam = static_cast<TK_Camera&>(h);
            // This compares with the written projection byte, not the one given, so at 1000 the
            // reader must see 0x05 without the near-limit bit.
            EXPECT_EQ(cam.Projection, c.expected[1]);
            for (int i = 0; i < 11; ++i) EXPECT_EQ(cam.Setting[i], kSetting[i]);
            if (cam.Projection & TK_Camera::Oblique_Y) {
                EXPECT_EQ(cam.Camera_Oblique_Y, 0.25f);
            }
            if (cam.Projection & TK_Camera::Oblique_X) {
                EXPECT_EQ(cam.Camera_Oblique_X, 0.5f);
            }
            if (cam.Projection & TK_Camera::Near_Limit) {
                EXPECT_EQ(cam.Camera_Near_Limit, 0.125f);
            }
            if (c.opcode == TKE_View) {
                ASSERT_NE(cam.GetName(), nullptr);
                EXPECT_EQ(std::string(cam.GetName()), c.name);
            }
        }, [&](BStreamFileToolkit& tk) { tk.SetTargetVersion(c.target); });
    }
}

TEST(TkGeomCamera, ViewNameOverOneByteIsRefusedWithoutBytes) {
    const std::string name(256, 'v');
    tkgeom::Once once = tkgeom::write_once(*camera(TKE_View, 1, name.c_str()));
    // A name longer than one length byte can count fails the write with no partial bytes.
    EXPECT_EQ(once.status, StreamStatus::Error);
    EXPECT_TRUE(once.bytes.empty());
    const std::string longest(255, 'v');
    // The 46 bytes are opcode, projection and 11 floats of 4 bytes. The 255-character name adds
    // one length byte plus its text.
    EXPECT_EQ(tkgeom::write_once(*camera(TKE_View, 1, longest.c_str())).bytes.size(),
              46u + 1 + 255);
}

TEST(TkGeomCamera, CloneOfViewIsACamera) {
    harness::RecordingToolkit tk;
    BBaseOpcodeHandler* made = nullptr;
    ASSERT_EQ(camera(TKE_View, 1, "v")->clone(tk, &made), StreamStatus::Ok);
    std::unique_ptr<BBaseOpcodeHandler> owned(made);
    // Cloning a view yields a plain camera handler, with opcode TKE_Camera and no name carried
    // over.
    EXPECT_EQ(made->Opcode(), TKE_Camera);
    EXPECT_EQ(static_cast<TK_Camera*>(made)->GetName(), nullptr);
}

TEST(TkGeomWindow, FourFloats) {
    auto make = [] {
        auto h = std::make_unique<TK_Window>();
        h->Window[0] = -1, h->Window[1] = 1, h->Window[2] = -0.5f, h->Window[3] = 0.5f;
        return h;
    };
    Bytes data = harness::check_round_trip(make, [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        EXPECT_EQ(static_cast<TK_Window&>(h).Window[3], 0.5f);
    });
    // The window record is opcode 'W' followed by the four floats in order.
    EXPECT_EQ(data, Bytes(Build().u8('W').f32({-1, 1, -0.5f, 0.5f})));
    tkgeom::check_truncations(data);
}

}  // namespace
