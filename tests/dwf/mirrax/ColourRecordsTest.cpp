/*
 * Checks the colour attribute records: RGB colour, the multi-channel material colour, colour by
 * index, float index or value, and colour maps. Each case builds a handler, writes it through the
 * harness, compares the bytes and reads them back. The geometry mask goes out a byte at a time,
 * where 0x80 in a byte says another byte follows. Channel names carry a one-byte length, with 0xFF
 * as an escape to a 32-bit length only for diffuse. In the cases shown, a length or version that
 * cannot be represented makes the write fail before any byte is emitted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <typeinfo>

#include "dwf/mirrax/AttributeTestSupport.h"
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/ColourRecords.h"

using attrtest::cat;
using attrtest::f32;
using attrtest::text;
using attrtest::u32;
using harness::Bytes;
using harness::bytes;

namespace {

// NaN compares false with everything, so it checks that clamping still settles on a byte; it is
// written as 0.
const float NaN = std::numeric_limits<float>::quiet_NaN();

struct RgbCase {
    const char* what;
    int mask;
    float r, g, b;
    int target;
    Bytes expected;
    int mask_read;  // mask after reading it back
};

TEST(TkAttrColorRGB, BytesVersionsAndRoundTrip) {
    // 0.8f lands on 0xCC and 0.5f on 0x7F rather than 0x80, so halves are not rounded up, and
    // out-of-range values clamp to 0xFF and 0x00. 0x180 goes out as 0x80 then 0x01. Bit 0x200000
    // survives only from 1550, where its byte becomes 0xA0 and, carrying its own marker, is
    // followed by a 0x00 byte. Below 1550 the bit is dropped, and a mask left empty writes no
    // record at all.
    const RgbCase cases[] = {
        {"importer root colour", 0x05, 0.8f, 0.8f, 0.8f, 1555, bytes({0x7E, 0x05, 0xCC, 0xCC, 0xCC}), 0x05},
        {"1.0 and 0.5", 0x04, 1.0f, 0.5f, 0.0f, 1555, bytes({0x7E, 0x04, 0xFF, 0x7F, 0x00}), 0x04},
        {"out of range clamps", 0x01, 1.5f, -0.25f, NaN, 1555, bytes({0x7E, 0x01, 0xFF, 0x00, 0x00}), 0x01},
        {"two mask bytes", 0x180, 0.0f, 0.0f, 0.0f, 1555, bytes({0x7E, 0x80, 0x01, 0, 0, 0}), 0x180},
        {"four mask bytes", 0x01808080, 0.0f, 0.0f, 0.0f, 1555,
         bytes({0x7E, 0x80, 0x80, 0x80, 0x01, 0, 0, 0}), 0x01808080},
        {"0x200000 kept from 1550", 0x808080 | 0x200000, 0.0f, 0.0f, 0.0f, 1550,
         bytes({0x7E, 0x80, 0x80, 0xA0, 0x00, 0, 0, 0}), 0xA08080},
        {"0x200000 dropped below 1550", 0x200001, 0.0f, 0.0f, 0.0f, 1549, bytes({0x7E, 0x01, 0, 0, 0}), 0x01},
        {"nothing left below 1550", 0x200000, 1.0f, 1.0f, 1.0f, 1549, Bytes{}, 0},
        // A marker without the marker of the byte before it announces nothing.
        {"stray upper marker", 0x8001, 0.0f, 0.0f, 0.0f, 1555, bytes({0x7E, 0x01, 0, 0, 0}), 0x01},
    };
    for (const RgbCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto make = [&c] {
            auto h = std::make_unique<TK_Color_RGB>();
            h->geometry_mask = c.mask;
            h->RGB[0] = c.r, h->RGB[1] = c.g, h->RGB[2] = c.b;
            return h;
        };
        Bytes written = harness::check_write(make, attrtest::target(c.target));
        EXPECT_EQ(written, c.expected) << harness::hex(written);
        // A record dropped for its version has nothing to read back.
        if (written.empty()) continue;
        harness::check_read_back(written, make, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            auto& rgb = static_cast<TK_Color_RGB&>(h);
            EXPECT_EQ(rgb.geometry_mask, c.mask_read);
            // The written bytes, not the given floats, are the reference, since 1.5 and NaN cannot
            // survive clamping.
            for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(rgb.RGB[i], written[written.size() - 3 + i] / 255.0f);
        }, attrtest::target(c.target));
    }
}

TEST(TkAttrColorRGB, VersionRuleLeavesHandlerMaskStripped) {
    TK_Color_RGB rgb;
    rgb.geometry_mask = 0x200001;
    // Writing at 1549 drops 0x200000 from the handler's own geometry_mask, not just from the
    // bytes. A later write of the same handler at a newer version would therefore lose it too.
    auto w = attrtest::write_with(rgb, 1549);
    EXPECT_EQ(w.status, StreamStatus::Ok);
    EXPECT_EQ(rgb.geometry_mask, 0x01);
}

struct MaskCase {
    int given;
    int stored;
    Bytes mask_bytes;
};

TEST(TkAttrColor, SetGeometryMaskAddsMarkers) {
    // SetGeometryMask sets the 0x80 marker in every byte below the highest one in use, so 0x10000
    // is stored as 0x18080 and writes as three bytes. 0x80 given alone is a marker, not a kind, so
    // it is dropped and nothing is left to write.
    const MaskCase cases[] = {
        {0x05, 0x05, bytes({0x05})},
        {0x100, 0x180, bytes({0x80, 0x01})},
        {0x10000, 0x18080, bytes({0x80, 0x80, 0x01})},
        {0x1000000, 0x1808080, bytes({0x80, 0x80, 0x80, 0x01})},
        {0x80, 0x00, Bytes{}},  // markers themselves are not geometry kinds
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.given);
        TK_Color color;
        color.SetGeometryMask(c.given);
        EXPECT_EQ(color.geometry_mask, c.stored);
        if (c.mask_bytes.empty()) continue;
        // Gloss is set only to give the record a body. The expected bytes are opcode 0x22, the
        // mask bytes, channel byte 0x20 and the gloss float.
        color.channels = TK_Color::Gloss_Bit;
        color.Gloss = 2.0f;
        auto w = attrtest::write_with(color);
        EXPECT_EQ(w.bytes, cat({bytes({0x22}), c.mask_bytes, bytes({0x20}), f32(2.0f)})) << harness::hex(w.bytes);
    }
}

struct ColorCase {
    const char* what;
    // make calls fill on each fresh handler, so every handler built for one case starts the same.
    std::function<void(TK_Color&)> fill;
    Bytes expected;  // empty: compare nothing, only round trip
};

std::string repeat(char c, int n) { return std::string((size_t)n, c); }

TEST(TkAttrColor, ChannelLayoutsRoundTrip) {
    // These lengths sit on each side of the one-byte length limit.
    const std::string d254 = repeat('d', 254), d255 = repeat('d', 255), s255 = repeat('s', 255);
    // The expected bytes show these channel bits: diffuse 0x01, specular 0x02, transmission 0x08,
    // emission 0x10, gloss 0x20 and index 0x40. A channel byte with 0x80 set is followed by a
    // second channel byte holding environment 0x01 and bump 0x02. A colour goes as a zero length
    // byte and three colour bytes; a name goes as its length and text.
    const ColorCase cases[] = {
        {"diffuse colour and index",
         [](TK_Color& c) {
             c.SetGeometryMask(1);
             c.channels = TK_Color::Diffuse | TK_Color::Index_Bit;
             c.diffuse.RGB[0] = 1.0f, c.diffuse.RGB[1] = 0.5f;
             c.Index = 1.5f;
         },
         cat({bytes({0x22, 0x01, 0x41, 0x00, 0xFF, 0x7F, 0x00}), f32(1.5f)})},
        {"diffuse texture of 254",
         [&](TK_Color& c) {
             c.SetGeometryMask(1);
             c.set_channel_name(c.diffuse, d254.c_str(), 0);
         },
         cat({bytes({0x22, 0x01, 0x01, 0xFE}), text(d254)})},
        {"diffuse texture of 255 takes the long length",
         [&](TK_Color& c) {
             c.SetGeometryMask(1);
             c.set_channel_name(c.diffuse, d255.c_str(), 0);
         },
         cat({bytes({0x22, 0x01, 0x01, 0xFF}), u32(255), text(d255)})},
        {"specular texture of 255",
         [&](TK_Color& c) {
             c.SetGeometryMask(1);
             c.set_channel_name(c.specular, s255.c_str(), 1);
         },
         cat({bytes({0x22, 0x01, 0x02, 0xFF}), text(s255)})},
        {"transmission colour, emission texture, gloss",
         [](TK_Color& c) {
             c.SetGeometryMask(1);
             c.channels = TK_Color::Transmission | TK_Color::Gloss_Bit;
             c.transmission.RGB[2] = 1.0f;
             // The last argument is the channel's bit position in channels (emission is 4), and
             // the setter turns that bit on beside the ones set by hand.
             c.set_channel_name(c.emission, "glow", 4);
             c.Gloss = 0.25f;
         },
         cat({bytes({0x22, 0x01, 0x38, 0x00, 0x00, 0x00, 0xFF, 0x04}), text("glow"), f32(0.25f)})},
        // The channel setter does not set the marker of the high byte; the writer does.
        {"environment and bump",
         [](TK_Color& c) {
             c.SetGeometryMask(1);
             c.set_channel_name(c.environment, "env", 8);
             c.set_channel_name(c.bump, "bp", 9);
         },
         cat({bytes({0x22, 0x01, 0x80, 0x03, 0x03}), text("env"), bytes({0x02}), text("bp")})},
        {"environment bit without a name", [](TK_Color& c) {
             c.SetGeometryMask(1);
             // With the bit set and no name, environment writes a zero length byte, which reads
             // back as an empty name rather than a colour.
             c.channels = TK_Color::Environment;
         },
         bytes({0x22, 0x01, 0x80, 0x01, 0x00})},
    };
    for (const ColorCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto make = [&c] {
            auto h = std::make_unique<TK_Color>();
            c.fill(*h);
            return h;
        };
        Bytes written = harness::check_write(make);
        EXPECT_EQ(written, c.expected) << harness::hex(written);
        // A second, unwritten handler holds the values to compare against, since writing may
        // change the handler that was written.
        std::unique_ptr<TK_Color> original = make();
        harness::check_read_back(written, make, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            auto& read = static_cast<TK_Color&>(h);
            EXPECT_EQ(read.geometry_mask, original->geometry_mask);
            // Extended is left out because the writer sets it whenever the second channel byte is
            // needed, so it may differ from what fill set.
            EXPECT_EQ(read.channels & ~TK_Color::Extended, original->channels & ~TK_Color::Extended);
            const TK_Color::Channel* a[7] = {&original->diffuse, &original->specular, &original->mirror,
                                             &original->transmission, &original->emission,
                                             &original->environment, &original->bump};
            const TK_Color::Channel* b[7] = {&read.diffuse, &read.specular, &read.mirror, &read.transmission,
                                             &read.emission, &read.environment, &read.bump};
            for (int i = 0; i < 7; ++i) {
                // Maps the array slot to its channel bit. Slots 0 to 4 use bits 0 to 4, while
                // environment and bump use bits 8 and 9, past the gloss, index and marker bits.
                int bit = i < 5 ? 1 << i : 1 << (i + 3);
                if (!(original->channels & bit)) continue;
                SCOPED_TRACE(i);
                if (a[i]->name) {
                    EXPECT_STREQ(b[i]->name, a[i]->name);
                } else if (i >= 5) {
                    EXPECT_STREQ(b[i]->name, "");
                } else {
                    for (int k = 0; k < 3; ++k)
                        EXPECT_FLOAT_EQ(b[i]->RGB[k], (int)(a[i]->RGB[k] * 255.999f) / 255.0f);
                }
            }
            if (original->channels & TK_Color::Gloss_Bit) {
                EXPECT_EQ(read.Gloss, original->Gloss);
            }
            if (original->channels & TK_Color::Index_Bit) {
                EXPECT_EQ(read.Index, original->Index);
            }
        }, nullptr);
        attrtest::expect_prefixes_pending(written, make);
    }
}

// A channel name set to the empty text has length 0 on the stream, which the reader takes
// as "a colour follows": the writer must send the colour, or every later field slips.
TEST(TkAttrColor, EmptyNameTravelsAsColour) {
    auto make = [] {
        auto c = std::make_unique<TK_Color>();
        c->SetGeometryMask(1);
        c->set_channel_name(c->diffuse, "", 0);
        c->diffuse.RGB[0] = 1.0f;
        c->set_channel_name(c->specular, "", 1);
        c->specular.RGB[2] = 1.0f;
        c->channels |= TK_Color::Gloss_Bit;
        c->Gloss = 0.5f;
        return c;
    };
    Bytes written = harness::check_write(make);
    // The channel byte 0x23 is diffuse, specular and gloss. Each channel with an empty name goes
    // as a zero length followed by its three colour bytes.
    EXPECT_EQ(written, cat({bytes({0x22, 0x01, 0x23, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF}), f32(0.5f)}))
        << harness::hex(written);
    harness::check_read_back(written, make, [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        auto& read = static_cast<TK_Color&>(h);
        // The reader takes the zero length as a colour, so the name comes back null rather than
        // empty.
        EXPECT_EQ(read.diffuse.name, nullptr);
        EXPECT_EQ(read.diffuse.RGB[0], 1.0f);
        EXPECT_EQ(read.specular.RGB[2], 1.0f);
        EXPECT_EQ(read.Gloss, 0.5f);
    }, nullptr);
}

TEST(TkAttrColor, RefusesLongNamesBeforeWritingAnything) {
    const std::string n256 = repeat('x', 256);
    struct Case {
        int bit;
        TK_Color::Channel TK_Color::*channel;
        const char* message;
    };
    const Case cases[] = {
        {1, &TK_Color::specular, ">255 specular texture not yet supported"},
        {2, &TK_Color::mirror, ">255 mirror texture not yet supported"},
        {3, &TK_Color::transmission, ">255 transmission texture not yet supported"},
        {4, &TK_Color::emission, ">255 emission texture not yet supported"},
        {8, &TK_Color::environment, ">255 environment texture not yet supported"},
        {9, &TK_Color::bump, ">255 bump texture not yet supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TK_Color color;
        color.SetGeometryMask(1);
        // The bit positions match the channel layout above, and only the channel under test gets
        // the 256-character name.
        color.set_channel_name(color.*c.channel, n256.c_str(), c.bit);
        auto w = attrtest::write_with(color);
        EXPECT_EQ(w.status, StreamStatus::Error);
        EXPECT_EQ(w.error, c.message);
        // Each refusal names its channel and emits no bytes, so nothing partial reaches the
        // stream.
        EXPECT_TRUE(w.bytes.empty());
    }
    // A diffuse name has no such limit.
    TK_Color color;
    color.SetGeometryMask(1);
    color.set_channel_name(color.diffuse, n256.c_str(), 0);
    // A diffuse name of 256 fits through the 0xFF escape and its 32-bit length.
    EXPECT_EQ(attrtest::write_with(color).status, StreamStatus::Ok);
}

TEST(TkAttrColor, CommaInDiffuseNameNeeds1450) {
    const struct {
        const char* name;
        int target;
        unsigned int required;
    } cases[] = {{"a,b", 1555, 1450}, {"a,b", 1449, 0}, {"ab", 1555, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TK_Color color;
        color.SetGeometryMask(1);
        color.set_channel_name(color.diffuse, c.name, 0);
        attrtest::write_with(color, c.target);
        // With a comma in the diffuse name and target 1555, RequiredVersion becomes 1450. At
        // target 1449, or with no comma, it stays 0.
        EXPECT_EQ(color.RequiredVersion(), c.required);
    }
}

TEST(TkAttrColor, CopyKeepsChannelsAndMarker) {
    TK_Color color;
    color.SetGeometryMask(0x100);
    color.set_channel_name(color.diffuse, "tex.png", 0);
    color.set_channel_name(color.bump, "bump.png", 9);
    color.transmission.RGB[1] = 0.5f;
    color.channels |= TK_Color::Transmission;
    // The copy keeps the 0x180 mask stored from 0x100 and holds its own name text, as the pointer
    // comparison shows. Its channels include Extended beside the three channel bits.
    TK_Color copy(color);
    EXPECT_EQ(copy.geometry_mask, 0x180);
    EXPECT_EQ(copy.channels, TK_Color::Diffuse | TK_Color::Transmission | TK_Color::Bump | TK_Color::Extended);
    ASSERT_NE(copy.diffuse.name, color.diffuse.name);
    EXPECT_STREQ(copy.diffuse.name, "tex.png");
    EXPECT_STREQ(copy.bump.name, "bump.png");
    EXPECT_EQ(copy.transmission.RGB[1], 0.5f);
    // Clearing a name clears its bit too.
    copy.set_channel_name(copy.bump, nullptr, 9);
    EXPECT_EQ(copy.bump.name, nullptr);
    EXPECT_EQ(copy.channels & TK_Color::Bump, 0);
}

TEST(TkAttrColor, CorruptDiffuseLengthIsRefused) {
    auto make = [] { return std::make_unique<TK_Color>(); };
    // Both 32-bit lengths after the 0xFF escape make the read fail.
    auto r = attrtest::read_once(cat({bytes({0x22, 0x01, 0x01, 0xFF}), u32(0x1000001)}), make);
    EXPECT_EQ(r.status, StreamStatus::Error);
    r = attrtest::read_once(cat({bytes({0x22, 0x01, 0x01, 0xFF}), u32(0xFFFFFFFF)}), make);
    EXPECT_EQ(r.status, StreamStatus::Error);
}

TEST(TkAttrColorByIndex, OneAndTwoByteIndices) {
    const struct {
        unsigned char opcode;
        int index;
        Bytes expected;
        int after;
    } cases[] = {
        {0x08, 0x1FF, bytes({0x08, 0x01, 0xFF}), 0xFF},
        {0x09, 0x12345, bytes({0x09, 0x01, 0x45, 0x23}), 0x2345},
        {0x09, 0xFFFF, bytes({0x09, 0x01, 0xFF, 0xFF}), 0xFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        auto make = [&c] {
            auto h = std::make_unique<TK_Color_By_Index>(c.opcode);
            h->geometry_mask = 1;
            h->Index = c.index;
            return h;
        };
        Bytes written = harness::check_write(make);
        EXPECT_EQ(written, c.expected) << harness::hex(written);
        auto h = make();
        attrtest::write_with(*h);
        EXPECT_EQ(h->Index, c.after);
        harness::check_read_back(written, make, [&](BStreamFileToolkit&, BBaseOpcodeHandler& r) {
            EXPECT_EQ(static_cast<TK_Color_By_Index&>(r).Index, c.after);  // unsigned on reading
        }, nullptr);
    }
    // Any other opcode on this handler fails.
    TK_Color_By_Index wrong(0x0A);
    wrong.geometry_mask = 1;
    EXPECT_EQ(attrtest::write_with(wrong).status, StreamStatus::Error);
}

// A clone is a fresh handler of the same class and opcode: the two index records differ
// only by opcode.
TEST(TkAttrColorByIndex, ClonesKeepTheirOpcode) {
    harness::RecordingToolkit tk;
    ASSERT_NO_FATAL_FAILURE(attrtest::expect_clones_keep_opcode(
        tk, {0x22, 0x7E, 0x0B, 0x08, 0x09, 0x0A, 0x0C}));
    TK_Color_By_Index sixteen(0x09);
    sixteen.geometry_mask = 1;
    sixteen.Index = 0x1234;
    BBaseOpcodeHandler* copy = nullptr;
    ASSERT_EQ(sixteen.clone(tk, &copy), StreamStatus::Ok);
    std::unique_ptr<BBaseOpcodeHandler> owned(copy);
    // The clone copies no state, so Index starts at -1 and the mask at 0.
    EXPECT_EQ(static_cast<TK_Color_By_Index*>(copy)->Index, -1);
    EXPECT_EQ(static_cast<TK_Color_By_Index*>(copy)->geometry_mask, 0);
}

TEST(TkAttrColorByValue, SpaceAndValuesRoundTrip) {
    auto make = [] {
        auto h = std::make_unique<TK_Color_By_Value>();
        h->geometry_mask = 0x04;
        h->Space = 2;
        h->Value[0] = 120.0f, h->Value[1] = 0.5f, h->Value[2] = -1.0f;
        return h;
    };
    Bytes written = harness::check_write(make);
    // This is opcode 0x0B, the mask byte and one Space byte, then three raw floats. The floats are
    // not clamped, so 120 and -1 survive.
    EXPECT_EQ(written, cat({bytes({0x0B, 0x04, 0x02}), f32(120.0f), f32(0.5f), f32(-1.0f)}));
    harness::check_read_back(written, make, [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        auto& v = static_cast<TK_Color_By_Value&>(h);
        EXPECT_EQ(v.geometry_mask, 0x04);
        EXPECT_EQ(v.Space, 2);
        EXPECT_EQ(v.Value[0], 120.0f);
        EXPECT_EQ(v.Value[2], -1.0f);
    }, nullptr);

    auto makeF = [] {
        auto h = std::make_unique<TK_Color_By_FIndex>();
        h->geometry_mask = 0x01;
        h->Index = 3.25f;
        return h;
    };
    written = harness::check_write(makeF);
    // The float index record is opcode 0x0A, the mask byte and one float.
    EXPECT_EQ(written, cat({bytes({0x0A, 0x01}), f32(3.25f)}));
    harness::check_read_back(written, makeF, [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        EXPECT_EQ(static_cast<TK_Color_By_FIndex&>(h).Index, 3.25f);
    }, nullptr);
}

TEST(TkAttrColorMap, ValueAndTextMapsRoundTrip) {
    auto makeValues = [] {
        auto h = std::make_unique<TK_Color_Map>();
        const float triples[6] = {1.0f, 0.0f, 0.5f, 0.2f, 0.4f, 0.6f};
        EXPECT_TRUE(h->SetValues(2, triples));
        return h;
    };
    Bytes written = harness::check_write(makeValues);
    // A value map has no mask: format byte 0, a 32-bit count, then three bytes per colour. Here
    // 0.2, 0.4 and 0.6 become 0x33, 0x66 and 0x99 (51, 102 and 153).
    EXPECT_EQ(written, cat({bytes({0x0C, 0x00}), u32(2), bytes({0xFF, 0x00, 0x7F, 0x33, 0x66, 0x99})}));
    harness::check_read_back(written, makeValues, [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        auto& map = static_cast<TK_Color_Map&>(h);
        EXPECT_EQ(map.Length, 2);
        EXPECT_FLOAT_EQ(map.Values[1][2], 0x99 / 255.0f);
    }, nullptr);

    auto makeText = [] {
        auto h = std::make_unique<TK_Color_Map>();
        h->SetString("red,green");
        h->Format = 1;
        return h;
    };
    written = harness::check_write(makeText);
    // A text map is format byte 1, a 32-bit text length of 9, then the text.
    EXPECT_EQ(written, cat({bytes({0x0C, 0x01}), u32(9), text("red,green")}));
    harness::check_read_back(written, makeText, [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        auto& map = static_cast<TK_Color_Map&>(h);
        EXPECT_EQ(map.Format, 1);
        EXPECT_STREQ(map.String, "red,green");
    }, nullptr);
    attrtest::expect_prefixes_pending(written, makeText);

    // Text maps need 1345.
    auto old = harness::write_record(makeText, 1 << 16, attrtest::target(1344));
    EXPECT_EQ(old.status, StreamStatus::Error);
    EXPECT_EQ(old.error, "String Color Maps not supported in this file version");
    EXPECT_TRUE(old.bytes.empty());
}

TEST(TkAttrColorMap, LengthsThatDoNotFitAreRefused) {
    TK_Color_Map map;
    // SetValues accepts 256 entries but refuses 257 and a negative count; a null array is
    // accepted.
    EXPECT_FALSE(map.SetValues(257, nullptr));
    EXPECT_FALSE(map.SetValues(-1, nullptr));
    EXPECT_TRUE(map.SetValues(256, nullptr));

    map.Length = 300;  // set directly past the 256 entries
    // Write checks Length itself, so a value past 256 set directly still fails before any byte
    // goes out.
    auto w = attrtest::write_with(map);
    EXPECT_EQ(w.status, StreamStatus::Error);
    EXPECT_TRUE(w.bytes.empty());

    auto make = [] { return std::make_unique<TK_Color_Map>(); };
    const struct {
        int format;
        unsigned int length;
        StreamStatus status;
    } cases[] = {
        {0, 257, StreamStatus::Error},         // more colours than the map holds
        {0, 0xFFFFFFFF, StreamStatus::Error},
        {1, 65537, StreamStatus::Error},
        {1, 65536, StreamStatus::Pending},     // allowed; waits for its text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        auto r = attrtest::read_once(cat({bytes({0x0C, c.format}), u32(c.length)}), make);
        EXPECT_EQ(r.status, c.status);
        if (c.status == StreamStatus::Error) {
            EXPECT_EQ(r.error, "bad Color Map length");
        }
    }
}

}  // namespace
