/*
 * Checks that geometry, light, clip, NURBS, image, poly-cylinder and user-index records survive
 * the tagged text form, and that bad or partial text fails or waits as expected. The `at`, `field`
 * and `element` helpers build toolkit settings and the exact text lines. The hsxtest and harness
 * helpers do the writing and reading: the round-trip helper returns the text it produced,
 * `write_text` returns the writer's output, and `read_text` reports the status and error message.
 * The heap-probe tests compare the sanitizer's allocated-byte count before and after a partial
 * read, so an announced count cannot reserve memory unnoticed.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "dwf/mirrax/ClipRecords.h"
#include "dwf/mirrax/GeometryRecords.h"
#include "dwf/mirrax/ImageRecords.h"
#include "dwf/mirrax/LightRecords.h"
#include "dwf/mirrax/NurbsRecords.h"
#include "dwf/mirrax/PolyCylinder.h"
#include "dwf/mirrax/PolyPolypoint.h"
#include "dwf/mirrax/PrimitiveRecords.h"
#include "dwf/mirrax/UserOptionRecords.h"
#include "dwf/mirrax/text/HSXTestSupport.h"
#include "support/TestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
// Heap statistics of the address sanitizer's runtime.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
// Defined only in address-sanitizer builds. Without it, the heap test skips and the poly-cylinder
// document test drops its memory check but still checks the parse results.
#define KESTRIN_HEAP_PROBE 1
#endif

namespace {

using harness::Configure;
using harness::HandlerFactory;
using harness::with;
using harness::with_opcode;

// Sets target and file version to the same number so that writer and reader agree on which fields
// a version carries. Write flags default to 0.
Configure at(int version, unsigned int write_flags = 0) {
    return [version, write_flags](BStreamFileToolkit& tk) {
        tk.SetTargetVersion(version);
        tk.SetFileVersion(version);
        tk.SetWriteFlags(write_flags);
    };
}

// Builds one field line exactly as the writer lays it out, for example field("Count", "2") gives
// two tabs, <Count>, a space, "2" in quotes, a space, </Count> and CRLF.
std::string field(const char* tag, const std::string& value) {
    return std::string("\t\t<") + tag + "> \"" + value + "\" </" + tag + ">\r\n";
}

// Wraps field lines in an opening and closing TKE_ element, each on its own line indented by one
// tab.
std::string element(const char* name, const std::string& fields) {
    return std::string("\t<TKE_") + name + ">\r\n" + fields + "\t</TKE_" + name + ">\r\n";
}

// Every row must round-trip at its version, and rows with non-empty pinned text must also match
// that text exactly. An empty pinned string checks only the round trip.
TEST(HsxGeometry, RecordsSurviveTheTextForm) {
    struct Row {
        const char* name;
        HandlerFactory make;
        int version;
        std::string pinned;
    };
    // The polygon with no points pins a Points line holding a single quote. The local light at
    // 1160 loses its Options line, and the circle at 1200 loses Flags and Center, which the 1555
    // arc keeps.
    const std::vector<Row> rows = {
        {"polyline of two points",
         with_opcode<TK_Polypoint>(TKE_Polyline, [](TK_Polypoint& p) {
             // Two points give Count 2 and six numbers. List values print in short form (1.5,
             // 0.25), while scalar floats such as Radius print with six decimals.
             const float points[6] = {0, 0, 0, 1.5f, -2, 0.25f};
             p.SetPoints(2, points);
         }),
         1555, element("Polyline", field("Count", "2") + field("Points", "0 0 0 1.5 -2 0.25"))},
        {"polygon without points", with_opcode<TK_Polypoint>(TKE_Polygon, [](TK_Polypoint&) {}), 1555,
         element("Polygon", field("Count", "0") + "\t\t<Points> \" </Points>\r\n")},
        {"line", with<TK_Line>([](TK_Line& l) { l.Points[3] = 1; l.Points[5] = -1; }), 1555,
         element("Line", field("Points", "0 0 0 1 0 -1"))},
        {"infinite line", with<TK_Infinite_Line>([](TK_Infinite_Line& l) { l.Points[1] = 2; }), 1555, ""},
        {"marker", with_opcode<TK_Point>(TKE_Marker, [](TK_Point& p) { p.Point[0] = 3; }), 1555,
         element("Marker", field("Point", "3 0 0"))},
        {"distant light", with_opcode<TK_Point>(TKE_Distant_Light, [](TK_Point& p) { p.Point[2] = -1; p.Options = 2; }),
         1555, element("Distant_Light", field("Point", "0 0 -1") + field("Options", "2"))},
        {"local light before options", with_opcode<TK_Point>(TKE_Local_Light, [](TK_Point& p) { p.Options = 2; }),
         1160, element("Local_Light", field("Point", "0 0 0"))},
        {"bounding box", with_opcode<TK_Bounding>(TKE_Bounding, [](TK_Bounding& b) { b.Values[3] = b.Values[4] = b.Values[5] = 2; }),
         1555, element("Bounding", field("Type", "0") + field("Values", "0 0 0 2 2 2"))},
        {"bounding sphere", with_opcode<TK_Bounding>(TKE_Bounding_Info, [](TK_Bounding& b) {
             // A sphere bounding writes Type 1 and four values, against six values for the default
             // box type.
             b.Type = TK_Bounding::Sphere_Type;
             b.Values[3] = 4;
         }),
         1555, element("Bounding_Info", field("Type", "1") + field("Values", "0 0 0 4"))},
        {"circle before flags", with_opcode<TK_Circle>(TKE_Circle, [](TK_Circle& c) { c.Start[0] = 1; c.Flags = 1; }), 1200,
         element("Circle", field("Start", "1 0 0") + field("Middle", "0 0 0") + field("End", "0 0 0"))},
        {"arc with centre", with_opcode<TK_Circle>(TKE_Circular_Arc, [](TK_Circle& c) {
             // With Flags set to 1 at version 1555, the text gains a hexadecimal Flags line and a
             // Center line after Start, Middle and End.
             c.Start[0] = 1;
             c.Middle[1] = 1;
             c.End[0] = -1;
             c.Flags = 1;
             c.Center[2] = 0.5f;
         }),
         1555,
         element("Circular_Arc", field("Start", "1 0 0") + field("Middle", "0 1 0") + field("End", "-1 0 0") +
                                     field("Flags", "0x00000001") + field("Center", "0 0 0.5"))},
        {"elliptical arc", with_opcode<TK_Ellipse>(TKE_Elliptical_Arc, [](TK_Ellipse& e) {
             // Elliptical arc and ellipse rows pin no text, so only the round trip is checked.
             e.Major[0] = 2;
             e.Minor[1] = 1;
             e.Limits[1] = 0.5f;
         }),
         1555, ""},
        {"ellipse", with_opcode<TK_Ellipse>(TKE_Ellipse, [](TK_Ellipse& e) { e.Major[0] = 2; }), 1555, ""},
        {"sphere with its own axes", with<TK_Sphere>([](TK_Sphere& s) {
             // The default sphere below is pinned with Flags 0x00000001 and no axis lines. Here
             // Flags is cleared and explicit axes are set, and only the round trip checks them.
             s.Flags = 0;
             s.Radius = 2;
             s.Axis[0] = 1;
             s.Axis[1] = 0;
             s.Ortho[0] = 0;
             s.Ortho[2] = 1;
         }),
         1555, ""},
        {"sphere with default axes", with<TK_Sphere>([](TK_Sphere& s) { s.Radius = 1.5f; }), 1555,
         element("Sphere", field("Flags", "0x00000001") + field("Center", "0 0 0") + field("Radius", "1.500000"))},
        {"cylinder", with<TK_Cylinder>([](TK_Cylinder& c) { c.Axis[5] = 3; c.Radius = 0.5f; c.Flags = 3; }), 1555,
         element("Cylinder", field("Axis", "0 0 0 0 0 3") + field("Radius", "0.500000") + field("Flags", "0x00000003"))},
        {"grid", with<TK_Grid>([](TK_Grid& g) { g.Type = 1; g.Ref1[0] = 1; g.Ref2[1] = 1; g.Counts[0] = 4; g.Counts[1] = -2; }),
         1555, ""},
        {"spot light", with<TK_Spot_Light>([](TK_Spot_Light& s) {
             // Target stays zero but is still written. Options 0x21 prints as 0x00000021, and
             // Outer and Concentration print with six decimals.
             s.Position[2] = 5;
             s.Options = 0x21;
             s.Outer = 30;
             s.Concentration = 2;
         }),
         1555,
         element("Spot_Light", field("Position", "0 0 5") + field("Target", "0 0 0") + field("Options", "0x00000021") +
                                   field("Outer", "30.000000") + field("Concentration", "2.000000"))},
        {"area light", with<TK_Area_Light>([](TK_Area_Light& a) {
             // Three points of three floats each, nine values in all.
             const float points[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
             a.SetPoints(3, points);
             a.Options = 1;
         }),
         1555, ""},
        {"three cutting planes", with<TK_Cutting_Plane>([](TK_Cutting_Plane& c) {
             // Three planes of four numbers each give twelve values and a Count line of 3.
             const float planes[12] = {1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1, 2.5f};
             c.SetPlanes(3, planes);
         }),
         1555, element("Cutting_Plane", field("Count", "3") + field("Planes", "1 0 0 0 0 1 0 -1 0 0 1 2.5"))},
    };
    for (const Row& row : rows) {
        // Names the failing row in gtest output, since all rows share one loop.
        SCOPED_TRACE(row.name);
        std::string text = hsxtest::check_binary_round_trip(row.make, at(row.version));
        if (!row.pinned.empty()) {
            EXPECT_EQ(text, row.pinned);
        }
    }
}

// Degree 3 with 4 control points needs 4 + 3 + 1 = 8 knots. With weights, knots, start 0.25 and
// end 0.75 all given, the Optionals line reads 0x0000000F.
TEST(HsxGeometry, NurbsCurves) {
    auto curve = with<TK_NURBS_Curve>([](TK_NURBS_Curve& c) {
        const float points[12] = {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0};
        const float knots[8] = {0, 0, 0, 0, 1, 1, 1, 1};
        const float weights[4] = {1, 0.5f, 0.5f, 1};
        c.SetCurve(3, 4, points, weights, knots, 0.25f, 0.75f);
    });
    std::string text = hsxtest::check_binary_round_trip(curve, at(1555));
    EXPECT_NE(text.find(field("Knots", "0 0 0 0 1 1 1 1")), std::string::npos) << text;
    EXPECT_NE(text.find(field("Optionals", "0x0000000F")), std::string::npos) << text;
    // Without start and end lines the reader keeps 0 and 1.
    auto plain = with<TK_NURBS_Curve>([](TK_NURBS_Curve& c) {
        const float points[6] = {0, 0, 0, 1, 1, 1};
        // Degree 1 and two points, with no weights, knots, start or end.
        c.SetCurve(1, 2, points);
    });
    std::string plain_text = hsxtest::check_binary_round_trip(plain, at(1555), [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        auto& c = static_cast<TK_NURBS_Curve&>(h);
        EXPECT_EQ(c.GetStart(), 0.0f);
        EXPECT_EQ(c.GetEnd(), 1.0f);
    });
    EXPECT_EQ(plain_text.find("Start"), std::string::npos);
    // 16777217 is one above 16777216, the count the heap test uses as the largest accepted, so
    // reading stops with the curve's count error before any control points.
    hsxtest::ReadResult r = hsxtest::read_text(
        "\t<TKE_NURBS_Curve>\r\n" + field("Optionals", "0x00000000") + field("Degree", "3") +
            field("Control_Point_Count", "16777217"),
        [] { return std::make_unique<TK_NURBS_Curve>(); });
    EXPECT_EQ(r.status, StreamStatus::Error);
    EXPECT_EQ(r.error, "bad NURBS Curve count");
}

// Version 1200 writes only the first plane and no Count line, and reading that text back at 1200
// yields one plane. At 1100 a sphere writes nothing, and so does a cylinder at 600.
TEST(HsxGeometry, OlderTargetsCarryLess) {
    auto planes = with<TK_Cutting_Plane>([](TK_Cutting_Plane& c) {
        const float v[12] = {1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1, 2.5f};
        c.SetPlanes(3, v);
    });
    EXPECT_EQ(hsxtest::write_text(planes, at(1200)), element("Cutting_Plane", field("Planes", "1 0 0 0")));
    harness::read_record(harness::bytes(element("Cutting_Plane", field("Planes", "1 0 0 0"))), 1,
                         [] { return std::make_unique<TK_Cutting_Plane>(); },
                         [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                             EXPECT_EQ(static_cast<TK_Cutting_Plane&>(h).GetCount(), 1);
                         },
                         hsxtest::text(at(1200)));
    EXPECT_EQ(hsxtest::write_text(with<TK_Sphere>([](TK_Sphere&) {}), at(1100)), "");
    EXPECT_EQ(hsxtest::write_text(with<TK_Cylinder>([](TK_Cylinder&) {}), at(600)), "");
}

// With write flags 0x20 and a last key of 7, a line record ends with an empty TKE_Tag element.
// Bounding and text-path records write no Tag even under these settings.
TEST(HsxGeometry, RecordsAreTaggedButBoundingsAndTextPathsAreNot) {
    auto tagging = [](BStreamFileToolkit& tk) {
        tk.SetWriteFlags(0x20);
        tk.SetLastKey(7);
    };
    const std::string tag = "\t<TKE_Tag/>\r\n";
    std::string line = hsxtest::write_text(with<TK_Line>([](TK_Line&) {}), tagging);
    EXPECT_EQ(line.substr(line.size() - tag.size()), tag);
    std::string bounding = hsxtest::write_text(with_opcode<TK_Bounding>(TKE_Bounding, [](TK_Bounding&) {}), tagging);
    EXPECT_EQ(bounding.find("Tag"), std::string::npos);
    std::string path = hsxtest::write_text(with_opcode<TK_Point>(TKE_Text_Path, [](TK_Point&) {}), tagging);
    EXPECT_EQ(path.find("Tag"), std::string::npos);
}

// Reading a Bounding_Info record fills the toolkit's world bounding. The -1 at index 0 and the 3
// at index 5 must come back there.
TEST(HsxGeometry, BoundingInfoSetsTheWorldBounding) {
    auto info = with_opcode<TK_Bounding>(TKE_Bounding_Info, [](TK_Bounding& b) {
        b.Values[0] = -1;
        b.Values[5] = 3;
    });
    std::string text = hsxtest::write_text(info);
    harness::read_record(harness::bytes(text), 1, [] { return std::make_unique<TK_Bounding>(TKE_Bounding_Info); },
                         [](BStreamFileToolkit& tk, BBaseOpcodeHandler&) {
                             ASSERT_NE(tk.GetWorldBounding(), nullptr);
                             EXPECT_EQ(tk.GetWorldBounding()[0], -1.0f);
                             EXPECT_EQ(tk.GetWorldBounding()[5], 3.0f);
                         },
                         hsxtest::text());
}

// Each text must end in Error with exactly the given message. A count of -1 and one above 16777216
// both fail, 4000000000 is out of 32-bit signed range, and the truncated point list expects an
// empty message.
TEST(HsxGeometry, HostileGeometryText) {
    struct Case {
        const char* name;
        HandlerFactory make;
        std::string text;
        const char* message;
    };
    // For the wrapping case, 3 + 2147483647 + 2147483647 + 4 = 4294967301, which modulo 2^32 is 5,
    // the announced point count. Only a sum kept wider than 32 bits sees the mismatch.
    const std::vector<Case> cases = {
        {"negative polyline count", with_opcode<TK_Polypoint>(TKE_Polyline, [](TK_Polypoint&) {}),
         "\t<TKE_Polyline>\r\n" + field("Count", "-1"), "bad Polypoint count"},
        {"huge polyline count", with_opcode<TK_Polypoint>(TKE_Polyline, [](TK_Polypoint&) {}),
         "\t<TKE_Polyline>\r\n" + field("Count", "16777217"), "bad Polypoint count"},
        {"huge area light", with<TK_Area_Light>([](TK_Area_Light&) {}),
         "\t<TKE_Area_Light>\r\n" + field("Count", "4000000000"), "bad Area Light count"},
        {"huge cutting plane count", with<TK_Cutting_Plane>([](TK_Cutting_Plane&) {}),
         "\t<TKE_Cutting_Plane>\r\n" + field("Count", "100000000"), "bad Cutting Plane count"},
        {"truncated point list", with_opcode<TK_Polypoint>(TKE_Polyline, [](TK_Polypoint&) {}),
         "\t<TKE_Polyline>\r\n" + field("Count", "2") + field("Points", "1 2 3"), ""},
        {"wrong tag", with<TK_Line>([](TK_Line&) {}), "\t<TKE_Line>\r\n" + field("Point", "0 0 0 0 0 0"),
         "expected Points not found"},
        // Lengths whose 32-bit sum wraps back to the point count.
        {"multi-polyline lengths that wrap", with<TK_PolyPolypoint>([](TK_PolyPolypoint&) {}),
         "\t<TKE_PolyPolyline>\r\n" + field("Suboptions", "2") + field("Point_Count", "5") +
             field("Primitive_Count", "4") + field("Length", "3 2147483647 2147483647 4"),
         "invalid data in TK_PolyPolypoint: sum of lengths should be equal to the point count"},
    };
    for (const Case& c : cases) {
        hsxtest::ReadResult r = hsxtest::read_text(c.text, c.make);
        EXPECT_EQ(r.status, StreamStatus::Error) << c.name;
        EXPECT_EQ(r.error, c.message) << c.name;
    }
}

// A count at the limit with a short list line: the reader waits for the rest without holding
// memory for all of it.
TEST(HsxGeometry, AnnouncedCountsDoNotReserveMemory) {
#ifndef KESTRIN_HEAP_PROBE
    GTEST_SKIP() << "needs the address sanitizer's heap statistics";
#else
    // 16777216 is the largest count these records accept. Each case announces it and then breaks
    // off inside a list line before its closing quote, so Read must return Pending.
    const std::string most = "16777216";
    const struct {
        const char* name;
        HandlerFactory make;
        std::string text;
    } cases[] = {
        {"polyline", with_opcode<TK_Polypoint>(TKE_Polyline, [](TK_Polypoint&) {}),
         "\t<TKE_Polyline>\r\n" + field("Count", most) + "\t\t<Points> \"1 2 3"},
        {"area light", with<TK_Area_Light>([](TK_Area_Light&) {}),
         "\t<TKE_Area_Light>\r\n" + field("Count", most) + "\t\t<Points> \"1 2 3"},
        {"cutting planes", with<TK_Cutting_Plane>([](TK_Cutting_Plane&) {}),
         "\t<TKE_Cutting_Plane>\r\n" + field("Count", most) + "\t\t<Planes> \"1 2 3"},
        {"clip region", with<TK_Clip_Region>([](TK_Clip_Region&) {}),
         "\t<TKE_Clip_Region>\r\n" + field("Options", "0x00000000") + field("Count", most) + "\t\t<Points> \"1 2 3"},
        {"NURBS curve", with<TK_NURBS_Curve>([](TK_NURBS_Curve&) {}),
         "\t<TKE_NURBS_Curve>\r\n" + field("Optionals", "0x00000000") + field("Degree", "3") +
             field("Control_Point_Count", most) + "\t\t<Control_Points> \"1 2 3"},
        {"NURBS surface", with<TK_NURBS_Surface>([](TK_NURBS_Surface&) {}),
         "\t<TKE_NURBS_Surface>\r\n" + field("Optionals", "0x00000000") + field("Degree", "1 1") +
             field("Size", most + " 1") + "\t\t<Control_Points> \"1 2 3"},
        {"NURBS trim", with<TK_NURBS_Surface>([](TK_NURBS_Surface&) {}),
         "\t<TKE_NURBS_Surface>\r\n" + field("Optionals", "0x00000004") + field("Degree", "1 1") +
             field("Size", "1 1") + field("Control_Points", "0 0 0") + field("Type", "0x00000002") +
             field("Options", "0x00000000") + field("Count", most) + "\t\t<Points> \"1 2"},
        {"image pixels", with<TK_Image>([](TK_Image&) {}),
         "\t<TKE_Image>\r\n" + field("Position", "0 0 0") + field("Format_Options", "0x00000003") +
             field("Size", "4096 4096") + field("Compression", "0") + "\t\t<Data> \"ff 00"},
        {"poly-cylinder points", with<TK_PolyCylinder>([](TK_PolyCylinder&) {}),
         "\t<TKE_PolyCylinder>\r\n" + field("Count", most) + "\t\t<Points> \"1 2 3"},
        {"poly-cylinder radii", with<TK_PolyCylinder>([](TK_PolyCylinder&) {}),
         "\t<TKE_PolyCylinder>\r\n" + field("Count", "1") + field("Points", "1 2 3") + field("Radius_Count", most) +
             "\t\t<Radii> \"1 2 3"},
        {"user index", with<TK_User_Index>([](TK_User_Index&) {}),
         "\t<TKE_User_Index>\r\n" + field("Count", most) + "\t\t<Indices> \"1 2 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses a fresh toolkit in text mode. The handler is registered under its own
        // opcode, and the toolkit takes ownership through release.
        harness::RecordingToolkit tk;
        tk.SetFileVersion(TK_File_Format_Version);
        hsxtest::text()(tk);
        std::unique_ptr<BBaseOpcodeHandler> reader = c.make();
        const int opcode = reader->Opcode();
        tk.SetOpcodeHandler(opcode, reader.release());
        // For a sense of scale, 16777216 points of three 4-byte floats would be 201326592 bytes,
        // far above the 1 MiB allowed for growth.
        const std::size_t before = __sanitizer_get_current_allocated_bytes();
        tk.GetByteBuffer().set_input(reinterpret_cast<const unsigned char*>(c.text.data()), (int)c.text.size());
        EXPECT_EQ(tk.GetCurrentHandler()->Read(tk), StreamStatus::Pending) << tk.last_error();
        const std::size_t after = __sanitizer_get_current_allocated_bytes();
        // Counts a heap that shrank as zero growth, so the unsigned subtraction cannot wrap.
        EXPECT_LT(after > before ? after - before : 0, (std::size_t)1 << 20);
        // Puts the default handler back as current after the pending read.
        tk.SetCurrentHandler(tk.GetDefaultHandler());
    }
#endif
}

// A whole document whose poly-cylinder announces 16,777,216 points and gives three: up to
// the third number the reader waits without memory for the rest, and then refuses the line.
TEST(HsxGeometry, PolyCylinderDocumentWithAShortPointLine) {
    // The document announces 16,777,216 poly-cylinder points but gives a point line of only three
    // numbers.
    const std::vector<unsigned char> file =
        testsupport::readFile(std::string(KESTRIN_TEST_DATA_DIR) + "/mirrax/hsx-polycylinder-announced-count.hsx");
    const std::string text(file.begin(), file.end());
    // The first chunk is cut + 1 bytes, ending just after the "3", so the closing quote is not yet
    // seen and parsing must pend.
    const size_t cut = text.find("3\" </Points>");
    ASSERT_NE(cut, std::string::npos);
    BStreamFileToolkit tk;
    // HSX mode makes ParseChunk read the tagged text form instead of binary.
    tk.SetHSXMode(true);
#ifdef KESTRIN_HEAP_PROBE
    const std::size_t before = __sanitizer_get_current_allocated_bytes();
#endif
    EXPECT_EQ(tk.ParseChunk(text.data(), (int)cut + 1), StreamStatus::Pending);
#ifdef KESTRIN_HEAP_PROBE
    const std::size_t after = __sanitizer_get_current_allocated_bytes();
    EXPECT_LT(after > before ? after - before : 0, (std::size_t)1 << 20);
#endif
    // The rest of the document closes the short point line, which the reader must refuse.
    EXPECT_EQ(tk.ParseChunk(text.data() + cut + 1, (int)(text.size() - cut - 1)), StreamStatus::Error);
}

}  // namespace
