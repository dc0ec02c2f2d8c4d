/*
 * Tests TK_Polyhedron's attribute list, which ends at a 0 sub-opcode, how a read resumes when
 * input runs short, and how point storage is copied, zero-filled, refused and reset. It also
 * checks the opcodes reported by the mesh and shell handlers.
 */
#include <gtest/gtest.h>

#include <memory>

#include "dwf/mirrax/RecordHarness.h"
#include "dwf/mirrax/ShellRecords.h"

// With no optional attribute the list is its 0 sub-opcode alone.
TEST(MirraxPolyhedron, EmptyAttributeListRoundTrip) {
    auto make = [] { return std::unique_ptr<BBaseOpcodeHandler>(new TK_Polyhedron(TKE_Shell)); };
    harness::Bytes written = harness::check_write(make);
    EXPECT_EQ(written, harness::bytes({0x00}));
    // Read directly: the list follows the record's own fields, after its opcode.
    harness::RecordingToolkit tk;
    TK_Polyhedron reader(TKE_Shell);
    unsigned char end = 0x00;
    // With zero bytes available Read must report Pending rather than fail, so it can resume once
    // more input arrives.
    tk.GetByteBuffer().set_input(&end, 0);
    EXPECT_EQ(reader.Read(tk), StreamStatus::Pending);
    tk.GetByteBuffer().set_input(&end, 1);
    EXPECT_EQ(reader.Read(tk), StreamStatus::Ok);
    // No room left means the 0x00 terminator was consumed.
    EXPECT_EQ(tk.GetByteBuffer().room(), 0);
}

TEST(MirraxPolyhedron, UnknownSubOpcodeIsRefused) {
    harness::RecordingToolkit tk;
    TK_Polyhedron reader(TKE_Shell);
    unsigned char sub_opcode = 0x30;  // no attribute has this sub-opcode
    tk.GetByteBuffer().set_input(&sub_opcode, 1);
    EXPECT_EQ(reader.Read(tk), StreamStatus::Error);
    // The error text names the function that hit the unknown case.
    EXPECT_EQ(tk.last_error(), "unrecognized case in TK_Polyhedron::Read");
}

TEST(MirraxPolyhedron, SetPointsCopiesOrClears) {
    TK_Polyhedron cylinder(TKE_PolyCylinder);
    EXPECT_EQ(cylinder.Opcode(), TKE_PolyCylinder);
    const float points[6] = {1, 2, 3, 4, 5, 6};
    // Two points copy six floats and 0 reports success.
    EXPECT_EQ(cylinder.set_points(2, points), 0);
    EXPECT_EQ(cylinder.GetPointCount(), 2);
    EXPECT_EQ(cylinder.GetPoints()[5], 6.0f);
    // A null source allocates 3 points, 9 floats, all zeroed, so index 8 is the last one.
    EXPECT_EQ(cylinder.set_points(3, nullptr), 0);
    EXPECT_EQ(cylinder.GetPoints()[8], 0.0f);
    // A negative count returns 1.
    EXPECT_EQ(cylinder.set_points(-1, points), 1);
    EXPECT_EQ(cylinder.GetPointCount(), 3);  // a refused count changes nothing
    cylinder.set_points(2, points);
    // Reset frees the points and brings the count back to zero.
    cylinder.Reset();
    EXPECT_EQ(cylinder.GetPointCount(), 0);
    EXPECT_EQ(cylinder.GetPoints(), nullptr);
    TK_Mesh mesh;
    EXPECT_EQ(mesh.Opcode(), TKE_Mesh);
    EXPECT_EQ(mesh.GetRows(), 0);
    EXPECT_EQ(TK_Shell().Opcode(), TKE_Shell);
}
